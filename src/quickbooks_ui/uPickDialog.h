#pragma once

#include "quickbooks/uPickState.h"

class QWidget;

// The destination account pick dialog: lists the client's QuickBooks accounts of the statement's
// kind with the most likely first, lets the user search them or name a new account, and answers
// the choice. It writes nothing: creating the account and storing the link are the caller's steps.
// Main thread only.

// Shows the dialog modally (through ExecCard, key "acct_pick"); true when the user confirmed a
// non-empty choice. AResult is reset first. See TPickState for the arguments.
bool PickDestinationAccount(TAcctPickMode AMode, const QString &AFileAcct, TAcctKind AKind,
                            const QStringList &AAccounts, TAcctPickResult &AResult, QWidget *AOwner = nullptr,
                            const QString &ACurrent = {}, const QString &APending = {},
                            const QString &AClientName = {}, const QString &AExistingLink = {});
