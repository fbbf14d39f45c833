#pragma once

// The split at send of a statement holding several accounts: its lines grouped into parts, one per
// QuickBooks destination, the order they go in, each part's own transactions table (written by the
// table stream writer from the task's stored table), its figures and validation summary, the body
// of the service's split request, the part ids and the lines each later part keeps unticked. Plain
// functions; the review window shows the cards and makes the call. GUI thread (the lines table
// belongs to it).

#include "quickbooks/uAcctNames.h"

#include "platform/uCurrency.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TMemTable;
struct TAcctState;

struct TPart
{
    std::vector<int> Accts;
    QString Dest;
    TAcctKind Kind = akBank;
    bool Ticked = false;
    bool NewAcct = false;
    int Lines = 0;
    int TickLines = 0;
    Currency Dep;
    Currency Deb;
    QByteArray Blob;     // the part's table in the stream format (Base64 only in the request)
    QString Summ;
    QString Valid;
};

// Lines and ticked lines of each account (the line's own AcctIx, else its key's; an index outside
// the accounts counts as the own account; lines of no account are left out).
struct TAcctLineCounts
{
    std::vector<bool> HasLines;
    std::vector<int> Ticked;
    int AccountsWithLines() const;
};
TAcctLineCounts CountAccountLines(const TAcctState &state, TMemTable &lines);
// The account a line of the split belongs to; -1 when none.
int SplitLineAccount(const TAcctState &state, const TMemTable &lines);

// What the plan needs of each account.
struct TSplitAccounts
{
    std::function<QString(int)> Dest;        // where account i posts; empty when none
    std::function<TAcctKind(int)> Kind;
    std::function<QString(int)> FileName;    // the name the account waits under
};

// The accounts with ticked lines and no destination, in account order.
std::vector<int> AccountsWithoutDestination(const TAcctState &state, const TAcctLineCounts &counts, const TSplitAccounts &accounts);
// Ticked accounts share a part when they go to the same (normalised) destination with the same kind;
// every account left out is a part of its own.
std::vector<TPart> BuildParts(const TAcctState &state, const TAcctLineCounts &counts, const TSplitAccounts &accounts);
// The part that goes first: the first ticked part of the statement's kind going to the destination
// box, else the first ticked part of that kind; -1 when none.
int ChooseFirstPart(const std::vector<TPart> &parts, TAcctKind statementKind, const QString &destBox);
// The chosen part first, then the others in their order; counters and sums set to zero.
std::vector<TPart> PlanOrder(std::vector<TPart> parts, int first);

// Each part's table from the stored table (its columns, no rows) and the lines of its accounts, in
// the lines table's order; Lines, TickLines, Dep and Deb counted. Raises ETableStreamError for a
// stored table that does not read.
void FillPartTables(std::vector<TPart> &parts, const TAcctState &state, TMemTable &lines, const QByteArray &storedTable);
// The validation summary of a part of exactly one account whose deposits and debits were printed.
void FillPartSummaries(std::vector<TPart> &parts, const TAcctState &state);

// The part at position p (from 0): the statement's own uid for the first, then uid--P2, --P3 ...
QString PartId(const QString &uid, int position);
// The body of POST /v1/tasks/split.
QByteArray SplitBody(const QString &uid, const std::vector<TPart> &parts, const TAcctState &state, const QString &accountNumber);

// The keys each later part keeps unticked when it is opened (index = plan position; the first is
// always empty), and the ticked lines of later parts unticked here (their count).
struct TPartTicks
{
    std::vector<QStringList> Off;
    int Unticked = 0;
};
TPartTicks MoveTicksToParts(const std::vector<TPart> &parts, const TAcctState &state, TMemTable &lines, const QSet<QString> &inQB,
                            const std::function<void(const QString &key, int recNo)> &untickedHere);

// The destination text of a later part in the send's part-accounts list: account, tab, "1" when it
// is to be created, else "0".
QString PartAccountValue(const TPart &part);
// Whether the user chose to create the part's account: a ticked part's NewAcct, and for a part left
// out the choice made for its one account (such a part is not sent now, so its NewAcct stays false).
bool PartCreatesAccount(const TPart &part, const TAcctState &state);
