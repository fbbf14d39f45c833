#pragma once

// The review's state of a statement whose file holds several accounts: the accounts map applied to
// the lines (each line's AcctIx and the key-to-account map), the figures printed per account, the
// one-bill mark, the accounts picked in the banner and each account's QuickBooks destination. The
// review window owns one TAcctState; these functions work on it and on the lines table, with the
// window's surroundings (the Processing Center's card mark and destination box, the account links,
// the trace) passed in. GUI thread (the lines table belongs to it).

#include "uAcctMatch.h"

#include "quickbooks/uAcctNames.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TMemTable;
struct TMultiAccountState;

struct TAcctState
{
    QString MapUid;        // the task whose map was asked for last
    QString MapAcct;       // the account name the statement was sent under
    QString Note;          // the task's ACCOUNTS_NOTE, trimmed
    QStringList Labels;
    QStringList Kinds;
    QHash<QString, int> AcctOf;           // line key to account (the first line of a key fixes it)
    std::vector<int> Count;               // lines mapped to each account
    std::vector<Currency> Net;            // every usable transaction of each account
    TAcctFigures Figures;
    int InfoAcct = -1;
    int BillMain = -1;
    QSet<QString> BillLogged;             // lower-case uids whose one-bill finding was logged

    // The picks of the banner.
    std::vector<bool> Sel;
    QStringList Unticked;                 // kept sorted, duplicates kept
    QString AutoUid;
    bool AutoKept = false;

    // The destinations.
    int Own = -1;
    QStringList Dest;
    std::vector<bool> DestNew;
    int DestHot = -1;

    int N() const { return int(Labels.size()); }
    bool Valid(int i) const { return i >= 0 && i < N(); }
    bool HasMap() const { return !AcctOf.isEmpty() && N() >= 2; }
    int AcctIndexOf(const QString &key) const { return AcctOf.value(key, -1); }

    // Everything of the statement shown before (a new uid): no map, no picks, no destinations.
    void ClearForNewStatement();

    // --- picks ------------------------------------------------------------------------------------
    int SelectedAcctCount() const;
    bool AcctSelected(int i) const { return i >= 0 && i < int(Sel.size()) && Sel[size_t(i)]; }
    int SoleSelectedAcct() const;
};

// What applying a map needs from around the window.
struct TAcctApplyContext
{
    bool HasPrintedOpen = false;          // the statement's own printed balances (information box)
    bool HasPrintedClose = false;
    Currency PrintedOpen;
    Currency PrintedClose;
    // "Order, Date, Description" with the account order in front when the map is in force.
    std::function<QString(const QString &fields)> WithAcctOrder;
    std::function<void(const QString &line)> Trace;
    // The one-bill finding for the server log (message, details).
    std::function<void(const QString &message, const QString &details)> ServerLogInfo;
};

enum class TAcctApplied
{
    Ignored,      // not a map of two or more accounts: nothing but the one-bill mark changed
    LabelsOnly,   // labels, figures and kinds taken; no usable transaction
    NoLines,      // the map is in force but the lines table is closed: no line matched
    Matched,      // lines matched; the follow-up steps of the window are due
};

// Applies an answer of the service to the state and the lines (AcctIx written, the table's order
// and before-post handler put back afterwards, also on failure).
TAcctApplied ApplyAccountsMap(TAcctState &state, const QByteArray &json, TMemTable *lines, const TAcctApplyContext &context);

// The line's account for picks, ticks and figures: its own AcctIx when it holds one, else the map's
// account of its key; -1 when none.
int LineAccount(const TAcctState &state, const TMemTable &lines);

// Whether account i is a credit card. creditCardYes: the Processing Center marks the statement as a
// card; hostKnown: the Processing Center is there to ask.
bool AcctIsCard(const TAcctState &state, int i, bool hostKnown, bool creditCardYes);
inline TAcctKind AcctKindOf(const TAcctState &state, int i, bool hostKnown, bool creditCardYes)
{
    return AcctIsCard(state, i, hostKnown, creditCardYes) ? akCreditCard : akBank;
}
bool IsSentAccount(const TAcctState &state, int i);
QString AcctShortLabel(const TAcctState &state, int i);
QString AcctEndingDigits(const TAcctState &state, int i);
QString AcctLast4(const TAcctState &state, int i);
// "this account"; "the card ending 1234" / "the account ending 1234"; or the label.
QString AcctPhraseOrThis(const TAcctState &state, int i, bool isCard);

// Copies what the review model reads (labels, key map, own account, picks, balances, kinds, the
// one-bill card) into its multi-account state.
void CopyToModel(const TAcctState &state, TMultiAccountState &multi, const std::function<bool(int)> &isCard);

// --- the accounts-picks file ------------------------------------------------------------------------

// stateDir (with or without a trailing separator) + "tavrel_accounts_" + user + ".txt".
QString AcctPicksFile(const QString &stateDir, const QString &user);
bool AcctPicksHas(const QString &file, const QString &uid);
// Appends the uid when missing (at most 300 kept, the oldest go); errors are swallowed.
void RememberAcctPicks(const QString &file, const QString &uid);

// --- destinations -------------------------------------------------------------------------------------

// The name an account's link is stored under: the sent name without its trailing digits (else the
// bank's name), "Account" when empty, then a blank and the account's last four digits.
QString AcctFileName(const TAcctState &state, int i, const QString &bankName);
// The name account i waits under as a statement of its own: the sent name for the sent account;
// for another account its own label ("Savings ending 5678" gives "Savings 5678"), so it does not
// take the sent account's name; AcctFileName when the label names nothing but its digits.
QString AcctWaitingName(const TAcctState &state, int i, const QString &bankName);
// Finds the own account and fills the others from the account links (lookup answers the QuickBooks
// account linked to a statement name and kind; empty when none; it may raise).
void InitAcctDestinations(TAcctState &state, qint64 clientId,
                          const std::function<QString(const QString &fileName, TAcctKind kind)> &lookup,
                          const std::function<TAcctKind(int)> &kindOf, const QString &bankName);
// Where account i posts: the destination box for the own account, the chosen one otherwise, and the
// box for a card of one bill left without a choice. hasBox: the Processing Center is there.
QString AcctDestination(const TAcctState &state, int i, const QString &destBox, bool hasBox);
// "Choose a QuickBooks account", or "<dest>  ·  Bank account[, new]".
QString AcctDestCaption(const TAcctState &state, int i, const QString &destBox, bool hasBox, TAcctKind kind);
// A one-bill statement whose cards all post to the main card's (non-empty) destination and kind.
bool BillPostsAsOne(const TAcctState &state, const QString &destBox, bool hasBox, const std::function<bool(int)> &isCard);
