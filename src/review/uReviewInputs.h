#pragma once

// What the review's model reads from the parts around it, as plain values with the defaults of a
// statement that holds one account. The review window fills the printed figures, the bank
// comparison fills the gap context, the accounts map fills the multi-account state, and the
// Processing Center answers through TReviewHost. Everything here is for the GUI thread.

#include "platform/uCurrency.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;

// The tables the review reads: the statement's lines and the task rows. Completed's current row is
// the statement under review; Queue holds this workstation's statements in progress.
struct TReviewTables
{
    TMemTable *Lines = nullptr;
    TMemTable *Completed = nullptr;
    TMemTable *Queue = nullptr;
};

// The Processing Center as the review sees it. Tests give their own.
class TReviewHost
{
public:
    virtual ~TReviewHost() = default;
    // The current statement's card mark: "Yes" for a credit card.
    virtual QString CreditCard() const = 0;
    // The lines came back from a stopped send (they keep their ticks and are never converted).
    virtual bool LinesKept() const = 0;
};

// The figures the bank printed, as the info box read them from the task.
struct TPrintedFigures
{
    bool HasOpen = false;
    bool HasClose = false;
    Currency Open;
    Currency Close;
    int InfoAcct = -1;   // the account the figures belong to; -1: the whole statement
};

// The bank comparison's inputs of the gap analysis.
struct TGapContext
{
    bool Readable = false;   // the context is filled
    bool DepStated = false;
    bool DebStated = false;
    bool BalStated = false;   // both the opening and the closing balance were printed
    Currency BankDep;
    Currency BankDeb;
    Currency Open;
    Currency Close;
    bool IsCard = false;
    QString UID;             // trimmed UNIQUE_ID the context was computed for
    bool OneAcct = false;    // the context belongs to account Acct alone
    int Acct = -1;
};

// A statement whose file holds several accounts. Empty for one account.
struct TMultiAccountState
{
    QHash<QString, int> AcctOf;   // line key to account index
    QStringList Labels;
    int Own = 0;                  // the statement's own account
    QSet<int> Sel;                // accounts selected in the accounts banner
    QList<Currency> Open, Close;
    QList<bool> HasOpen, HasClose;
    QList<Currency> Dep, Deb;     // printed credits and debits (debits as printed)
    QList<bool> HasDep, HasDeb;
    QList<bool> IsCard;
    int BillMain = -1;            // one bill for several cards: the main card, else -1
    int InfoAcct = -1;            // the account the statement's printed figures belong to, else -1

    bool Several() const { return Labels.size() > 1; }
    bool ValidAcct(int index) const { return index >= 0 && index < Labels.size(); }
    // -1 when unknown or when there is no map.
    int AcctIndexOf(const QString &key) const { return AcctOf.isEmpty() ? -1 : AcctOf.value(key, -1); }
    bool AcctIsCard(int index) const { return index >= 0 && index < IsCard.size() && IsCard.at(index); }
    int SelectedAcctCount() const { return int(Sel.size()); }
    bool AcctSelected(int index) const { return Sel.contains(index); }
    // The only selected account; -1 when none or several.
    int SoleSelectedAcct() const { return Sel.size() == 1 ? *Sel.cbegin() : -1; }
};

// What the model asks the review's other parts to repaint or refresh (the window's own refreshes
// go through its view, uReviewView). Unset members are skipped.
struct TReviewRepaint
{
    std::function<void()> AcctBanner;
    std::function<void(int count)> NoAcctPill;
    // Re-runs the find bar's search after the rows were remapped.
    std::function<void()> RunSearch;
    // Steps of other parts that follow a snapshot (card payments, refund suggestions, the
    // no-account view's refill), in this order.
    std::function<void()> AfterRows;
};

// --- card statements ------------------------------------------------------------------------------

// The statement is a credit card: the host's CreditCard is "Yes", or the task's ACCOUNT_TYPE holds
// "credit" or "card". False when the task table is closed.
bool IsCardStatement(const TReviewHost *host, const TMemTable *completed);
// A card statement whose list totals fit the printed ones better crossed (money in against the
// printed debits).
bool CardTotalsSwapped(bool isCard, Currency listDeb, Currency listDep, Currency bankDeb, Currency bankDep);
// -1 not a card; 1 a version-two statement with printed totals that are not crossed; else 0.
int CardTotalsOrder(bool isCard, bool versionTwo, bool hasPrinted, bool swappedV2);
// The absolute amounts differ by less than a cent.
bool SameAmount(Currency a, Currency b);
