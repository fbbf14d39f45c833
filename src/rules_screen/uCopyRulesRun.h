#pragma once

// The copy rules wizard's calls: reading the source client's rules and this client's chart, the
// copy itself (names check, accounts created in QuickBooks, one COPY session on the rule service,
// retried with the same request while the user asks) and its undo. Each call waits in the program's
// one wait loop; the cards they ask (names check, can't-reach, server error) go through the card
// layer, so tests answer them by its hook. The window (uCopyRulesDialog) shows what they answer.
//
// GUI thread only.

#include "uCopyRules.h"

#include <functional>

// The data module's tables the wizard reads through clone cursors; no table is moved or filtered.
// The clients' counts of keyword rules (other clients with rules only) and the source's rules.
QList<TCopyClient> LoadCopyClients(qint64 AClientID, QHash<qint64, int> &ACounts);
void ReadCopySourceRules(TCopyState &AState, bool AWithAdvanced);
// This client's keywords of the three keyword-rule tables, read afresh.
QHash<QString, QStringList> ReadClientKeywords(qint64 AClientID);
// The current client row's GENERAL_JOURNAL and USE_QBO (false without a data module).
bool CurrentClientUsesJournal();
bool CurrentClientUsesQBO();

// Reads this client's chart into the state; false with the error, after the WARN server-log line.
bool ReadCopyChart(TCopyState &AState, QString &AError, const std::function<void()> &ATick = {});
// The message page of an unread chart.
QString ChartNotReadBody(const QString &AClientName);

// Progress of a copy: the status text, the steps done and the total.
using TCopyProgress = std::function<void(const QString &AStatus, int ADone, int ATotal)>;

struct TCopyOutcome
{
    bool Copied = false;
    QString Status;           // the red status line when nothing was copied
    QStringList Lines;        // what was copied: the created accounts, then the rules
    QStringList FailedSrc;    // the Src of each account QuickBooks did not add
    int Created = 0;
    int RulesSent = 0;          // rules sent
};
// The copy of the maps' rules (the "Copy the rules" button once the older-stations question, when
// needed, went ahead). Sets AState.Session on the first attempt.
TCopyOutcome RunCopy(TCopyState &AState, const TCopyProgress &AProgress = {});

struct TUndoOutcome
{
    bool Undone = false;
    int Count = 0;
};
// Takes the copy back (the "Undo the copy?" question already answered), asking to try again while
// the service cannot be reached and the user wants to.
TUndoOutcome RunUndoCopy(const TCopyState &AState);
