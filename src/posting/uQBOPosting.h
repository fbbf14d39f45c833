#pragma once

// Posting one statement to QuickBooks Online (the Processing Center's PostCurrentTaskToQBO): the
// sign-in made fresh, the statement's account settled, the rules checked, then the ticked lines
// posted one entity each (PostLinesToQBO) or as one journal entry (uQBOJournal). Every line
// QuickBooks Online took, or is found to hold already, is unticked at once; every refusal is
// listed and reported once after the pass.
//
// Each QuickBooks Online call runs on a worker in the program's one wait loop (no slow-network
// toast); what the client reports from the worker (refreshed tokens, an account it may not create)
// is acted on by the GUI thread once the call returned. Tokens never reach a log, card or
// failure text. GUI thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QObject;
class TPostingSession;
class TQBOClient;

// Parts built elsewhere that the posting calls; each is set once by the program's wiring. While
// one is unset its step is logged and skipped as described.
struct TQBOPostingHooks
{
    // The rules screen's check of the client's rules (TfRules.ValidateClick), with its
    // DeferAutoCreate set to deferAutoCreate for the call and back to false afterwards, also when it
    // raises. Unset: skipped.
    std::function<void(bool deferAutoCreate)> ValidateRules;
    // The names the preflight added to QuickBooks Online, as a sentence; empty when none. Unset: none.
    std::function<QString()> NamesAddedText;
};
TQBOPostingHooks &QBOPostingHooks();

// What one call of PostCurrentTaskToQBO shares with the line pass and the journal.
struct TQBOPostContext
{
    QString ClientName;
    bool IsCard = false;
    bool IsJournal = false;
    TQBOClient *Client = nullptr;
    QString DestinationId;
    QStringList Failures;
    int PostedCount = 0;
    bool Result = false;
    // Reported by the client from the worker, taken up on the GUI thread after the call.
    std::atomic<bool> TokensRefreshed{false};
    QStringList RefusedAccounts;
};

// Posts the current statement (task row current, Table_Quickbooks on its client, Statement.Account and
// CreditCard set, work tables filled). True when the pass ran, whatever QuickBooks Online answered
// for each line (Run.OnlineRefused holds the failures); false when it stopped before posting. Other
// failures (the network after the client's retries, a journal entry without an answer) raise.
bool PostCurrentTaskToQBO(TPostingSession &session);

// The pass over the three work tables (line mode).
void PostLinesToQBO(TPostingSession &session, TQBOPostContext &context);

// Runs one call of the context's client on a worker in the wait loop (no toast); afterwards, on the
// GUI thread, refreshed tokens go to the client row and accounts the client may not create are
// told in the Activity window and the server log. Gives the accounts refused during this call.
// Raises what the call raised. here: the call needs no request (it answers from the lists already
// read) and runs on this thread, with no hand-off.
QStringList RunQBOCall(TQBOPostContext &context, const std::function<void()> &call, bool here = false);

// The one line the posting built for a statement row, or in its place the split lines of the
// advanced rule that decides the row (split accounts QuickBooks Online lacks are created with
// accountType while the client may create accounts). Raises EAdvSplitFailed when QuickBooks Online
// did not take the split twice, and when a split account is not there and was not made (its
// message names the account): the row is never sent with an empty account.
QJsonArray QBOLinesOfRow(TQBOPostContext &context, const QJsonObject &line, const QString &accountType);

// An exception's class and message as the logs name them (QuickBooks Online's own, a split
// refused, any other).
QString QBOErrorClass(const std::exception &e);
QString QBOErrorMessage(const std::exception &e);

// The text of a sentence naming an account QuickBooks Online lacks and Tavrel may not create.
QString QBOAccountNotCreatedText(const QString &account);
