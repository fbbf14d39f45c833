#pragma once

// Lines of investment and brokerage statements: the five kinds of line (trades, dividends,
// interest, fees, taxes withheld) recognised by fixed word lists, the keywords that catch each
// kind's lines and nothing else, one advanced rule per kind and side limited to the statement's
// QuickBooks account, and the account of the client's chart proposed for each kind (or a new one
// with a fitting name and type). Plain computation on copies; no service, no window. Any thread,
// as long as the lines table given to InvestLinesOf is not changed meanwhile.

#include "platform/uCurrency.h"
#include "rules/uRuleTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

class TMemTable;

enum class TInvKind { ikTrade, ikDividend, ikInterest, ikFee, ikTax };
inline constexpr TInvKind AllInvKinds[] = {TInvKind::ikTrade, TInvKind::ikDividend, TInvKind::ikInterest,
                                           TInvKind::ikFee, TInvKind::ikTax};

// What each kind is called and where it goes.
struct TInvKindTexts
{
    QString RowTitle;        // "Shares bought and sold"
    QString ShortName;       // "Trades"
    QString GoesTo;          // "an investments account"
    QString NewType;         // the type key a new account gets
    QStringList NewNames;    // names of a new account, in order of preference
    QStringList FitTypes;    // the two chart types that suit the kind
};
const TInvKindTexts &InvKindTexts(TInvKind kind);

// One line of the statement.
struct TInvTx
{
    QString Date;            // trimmed
    QString Desc;            // as read
    QString UDesc;           // as the matcher compares it (NormalizeMatchText)
    Currency Total;
    TRuleSide Side = TRuleSide::rsDebit;
    bool White = false;      // the line has no rule yet
    int Kind = -1;           // a TInvKind, or -1 for none
    QString Word;            // the list word that classified it
};

// The keywords of one kind on one side.
struct TInvGroup
{
    TRuleSide Side = TRuleSide::rsDebit;
    QStringList Words;
};

// One kind as proposed.
struct TInvRow
{
    TInvKind Kind = TInvKind::ikTrade;
    int Count = 0;           // lines its rules catch
    Currency Total;          // their totals summed
    QString Example;         // the first caught line: date  ·  description  ·  amount
    QList<TInvGroup> Groups; // one per side that has keywords
    QString Account;         // proposed or chosen
    QString AType;           // its type key
    bool IsNew = false;      // created when the rules are saved
    bool Ticked = false;
};

// One account of the client's chart.
struct TChartItem
{
    QString Name;            // trimmed
    QString AType;           // AccountTypeKey of its type; may be empty
};

// The text between the parts of an example line and of the window's figures: "  ·  ".
QString InvDot();

// The words of a kind found at a word start of the normalised description; money-out lines know
// taxes, fees and trades, money-in lines trades, dividends and interest (lists in that order).
bool InvestLineKind(const QString &udesc, bool moneyOut, TInvKind &kind, QString &word);

// The statement's lines, read through a clone of the lines table (the table and the grids over it
// keep their row): "Date", "Description", "Total", "Rule_ID". Lines with a rule and sweep lines
// keep Kind -1.
QList<TInvTx> InvestLinesOf(TMemTable &lines, bool isJournal, bool isCard);
// The same classification for one line (the table walk and the benchmark share it).
TInvTx InvestLine(const QString &date, const QString &desc, Currency total, const QString &ruleId, bool isJournal,
                  bool isCard);

// The rows of the kinds whose keywords catch lines, in kind order.
QList<TInvRow> BuildInvRows(const QList<TInvTx> &lines, const QString &stmtAccount, bool scoped, bool isCard);
// The advanced rule of one group: every word as an alternative of one word-start condition, and
// (scoped, with an account) the statement-account condition.
TAdvRule BuildInvRule(const TInvGroup &group, const QString &stmtAccount, bool scoped, const QString &account,
                      TInvKind kind);
bool RuleCatchesTx(const TAdvRule &rule, const TInvTx &line, const QString &stmtAccount, bool isCard);

// Fills Account, AType and IsNew of the row from the chart.
void ProposeAccount(TInvRow &row, const QList<TChartItem> &chart, const QString &stmtAccount);
bool AccountTypeFitsKind(TInvKind kind, const QString &type);
int ChartScore(TInvKind kind, const QString &name);
bool ChartHasName(const QList<TChartItem> &chart, const QString &name);
QStringList NewAccountNames(TInvKind kind);

// "1 line" or "N lines".
QString InvLinesText(int count);
// The distinct keywords of a row's groups, in order.
QStringList InvRowWords(const TInvRow &row);
