#pragma once

// The whole QuickBooks Desktop kit in one include.

#include "qbd/uQBAccount.h"
#include "qbd/uQBCardCharge.h"
#include "qbd/uQBCardCredit.h"
#include "qbd/uQBCheck.h"
#include "qbd/uQBCompany.h"
#include "qbd/uQBCustomer.h"
#include "qbd/uQBDeposit.h"
#include "qbd/uQBJournalEntry.h"
#include "qbd/uQBKitTypes.h"
#include "qbd/uQBObjSearch.h"
#include "qbd/uQBRequestProcessor.h"
#include "qbd/uQBVendor.h"
