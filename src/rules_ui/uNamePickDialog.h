#pragma once

// The QuickBooks name picker and the account type dialog: modal cards shown through ExecCard (keys
// "name_pick" and "account_type"), built on each call and freed before it returns. What they list
// and say comes from rules/uNamePick. Main thread only.

#include "rules/uNamePick.h"

class QWidget;

// Lets the user choose one of args.Candidates. False at once, showing nothing, without candidates;
// true with chosen set when the user confirmed a row. Without types for the kind "account", the
// types come from the client's chart of accounts and deposit accounts. With a check caption a
// check box shows, ticked as *remember says; on confirmation *remember takes its state.
bool PickQuickBooksName(TNamePickArgs args, QString &chosen, bool *remember = nullptr,
                        const QString &checkCaption = {}, QWidget *owner = nullptr);

// Asks the type of the account name about to be created in product ("QuickBooks Desktop" or
// "QuickBooks Online"); true with type set when the user confirmed.
bool ChooseNewAccountType(const QString &name, const QString &clientName, const QString &product, bool income,
                          QString &type, QWidget *owner = nullptr);
