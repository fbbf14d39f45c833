#pragma once

// Creating a missing account the preflight found, in QuickBooks Desktop or QuickBooks Online, chosen
// from the preflight card. A default's account gets the firm's default type; any other asks for the
// type first (the account type dialog, reached through a hook until it is built). The QuickBooks call
// runs on a worker while the main thread waits in the program's wait loop.
//
// Results: 0 created (and added to the client's lists), 1 nothing done (the type was not chosen, or
// the Online account exists but is inactive: a card says how to make it active), 2 QuickBooks said no
// (a card says so; a WARN PREFLIGHT row goes to the server log). Main thread only.

#include "rules/uPreflight.h"

#include <functional>

class TQBOClient;

// Asks the type of a new account: name, client name, "QuickBooks Desktop" or "QuickBooks Online",
// income preselected; false when cancelled. Filled by the account type dialog; until then it is
// logged and counts as cancelled.
using TChooseAccountTypeHook =
    std::function<bool(const QString &name, const QString &clientName, const QString &product, bool income, QString &type)>;
void SetChooseNewAccountTypeHook(TChooseAccountTypeHook hook);

// Creates the name problems' vendors and customers in QuickBooks Desktop with the kit's vendor and
// customer objects, one after another on a worker, and adds each created name to the client's vendor
// or customer list. A refused name is logged and the next follows; at the end one card lists the
// refused names. True when every name was created.
bool CreateMissingNamesQBD(const QList<TPreflightProblem> &AProblems);

TCreateResult CreateMissingAccountQBD(const TPreflightProblem &AProblem, const QString &AClientName);
TCreateResult CreateMissingAccountQBO(TQBOClient &AClient, const TPreflightProblem &AProblem, const QString &AClientName);
