#pragma once

// Reading the names of a client's QuickBooks accounts of one kind (bank accounts for a bank
// statement, credit-card accounts for a card statement), from QuickBooks Desktop through the kit's
// object search or from QuickBooks Online through its client: directly on the calling thread
// (posting), or for the review as a job on a worker in the program's wait loop, with a small wait
// card when the read lasts longer than a quarter of a second.
//
// Names come in QuickBooks' order, spelled as QuickBooks spells them (blank names skipped, nothing
// trimmed). A failure answers false with the error text; what it means is the caller's decision.

#include "uAcctNames.h"

#include "bridge/uMainThreadWait.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TQBOClient;

// QuickBooks Desktop, company file ANeedFile: refused with the "different company file" text
// (uClientQB.h) before any search when QuickBooks has another file open; inactive accounts are
// listed too. Opens and closes its own connection. Any thread.
[[nodiscard]] bool ReadDestAccountsQBDFile(const QString &ANeedFile, TAcctKind AKind, QStringList &AList,
                                           QString &AErr);
// QuickBooks Online: the client's active accounts of type "Bank" or "Credit Card" (any letter case)
// by FullyQualifiedName, else Name. Without a client: "no QuickBooks Online connection". Failures of
// the client's calls are raised.
[[nodiscard]] bool ReadDestAccountsQBO(TQBOClient *AClient, TAcctKind AKind, QStringList &AList, QString &AErr);

// The review's read for the current client (QuickBooks Online or Desktop by its USE_QBO) on a
// worker in the wait loop: input stays held, and after 250 ms the wait card shows over AOwner
// (when visible; else over the active window) until the read returns. Refreshed QuickBooks Online
// tokens reach the client row afterwards, also when the read failed. GUI thread.
[[nodiscard]] bool ReadDestinationAccounts(TAcctKind AKind, QStringList &AList, QString &AErr, QWidget *AOwner);

// The wait card's title for the kind: "Reading the credit card accounts" / "Reading the bank accounts".
QString AcctWaitTitle(TAcctKind AKind);

// The wait card, as a window the wait loop shows when the read lasts: built by the UI kit
// (TAcctWaitCard), set at start-up by the wiring unit. Unset: the read waits without a card (logged).
using TAcctWaitCardHook = std::function<TDelayedWindow(QWidget *owner, const QString &title, const QString &sub,
                                                       const QString &client, const QString &where)>;
void SetAcctWaitCardHook(TAcctWaitCardHook AHook);
