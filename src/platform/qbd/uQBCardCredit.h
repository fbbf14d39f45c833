#pragma once

// The kit's credit-card credit object.

#include "qbd/uQBExpenseTxn.h"

class TiqbCCCredit : public TiqbExpenseTxn
{
    TAVREL_IQB_COMPONENT("TiqbCCCredit", EiqbCCCredit)

public:
    TiqbCCCredit() : TiqbExpenseTxn(tkCCCredit) {}
};
