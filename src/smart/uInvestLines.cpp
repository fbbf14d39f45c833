/*
 * Finds the investment lines of a statement by words in their descriptions, groups them, and
 * prepares a rule and an account for each kind. InvestLinesOf turns table records into TInvTx
 * values through InvestLine, which settles side, kind and word; BuildInvRows relies on these and
 * keeps only words whose rule would catch no foreign line. ProposeAccount then fills the account
 * of a finished row from the chart, or a new name. Grouping tests its words with rules from
 * BuildInvRule itself, so the counts reflect what such a rule catches. The word and text tables
 * are constant, and no state is kept between calls.
 */
#include "uInvestLines.h"

#include "platform/uMemTable.h"
#include "review/uInvestment.h"
#include "rules/uMatchText.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"
#include "ui/uCardText.h"

#include <initializer_list>

namespace {

// Indexed by the numeric value of TInvKind, so the entries must stand in the order of that enum.
// The type for a new account is also among the types that fit, so an account created from it can
// be found again by type.
const TInvKindTexts kKindTexts[] = {
    {QStringLiteral("Shares bought and sold"), QStringLiteral("Trades"), QStringLiteral("an investments account"),
     QStringLiteral("OtherCurrentAsset"),
     {QStringLiteral("Investments"), QStringLiteral("Investment Securities"), QStringLiteral("Brokerage Investments")},
     {QStringLiteral("OtherCurrentAsset"), QStringLiteral("OtherAsset")}},
    {QStringLiteral("Dividends"), QStringLiteral("Dividends"), QStringLiteral("dividend income"),
     QStringLiteral("OtherIncome"), {QStringLiteral("Dividend Income"), QStringLiteral("Dividends Received")},
     {QStringLiteral("Income"), QStringLiteral("OtherIncome")}},
    {QStringLiteral("Interest"), QStringLiteral("Interest"), QStringLiteral("interest income"),
     QStringLiteral("OtherIncome"), {QStringLiteral("Interest Income"), QStringLiteral("Interest Earned")},
     {QStringLiteral("Income"), QStringLiteral("OtherIncome")}},
    {QStringLiteral("Fees"), QStringLiteral("Fees"), QStringLiteral("an expense account"),
     QStringLiteral("OtherExpense"), {QStringLiteral("Investment Fees"), QStringLiteral("Investment Advisory Fees")},
     {QStringLiteral("Expense"), QStringLiteral("OtherExpense")}},
    {QStringLiteral("Taxes withheld"), QStringLiteral("Taxes withheld"), QStringLiteral("an expense account"),
     QStringLiteral("OtherExpense"), {QStringLiteral("Taxes Withheld"), QStringLiteral("Foreign Taxes Withheld")},
     {QStringLiteral("Expense"), QStringLiteral("OtherExpense")}},
};

// The words are tried in order and the first hit becomes the line's word, so a longer phrase must
// stand before a word it contains: "YOU BOUGHT" before "BOUGHT", "FEES" before "FEE".
struct TKindWords
{
    TInvKind Kind;
    std::initializer_list<const char *> Words;
};

const TKindWords kTaxWords{TInvKind::ikTax, {"TAX WITHHELD", "WITHHOLDING", "WITHHELD", "FOREIGN TAX", "NRA TAX"}};
const TKindWords kFeeWords{TInvKind::ikFee,
                           {"ADVISORY FEE", "MANAGEMENT FEE", "ACCOUNT FEE", "MAINTENANCE FEE", "SERVICE FEE",
                            "WRAP FEE", "COMMISSION", "FEES", "FEE"}};
// The sale words are here as well as in the list for money in, so a sale that counts as money out
// is still a trade.
const TKindWords kTradeOutWords{TInvKind::ikTrade,
                                {"YOU BOUGHT", "BOUGHT", "PURCHASE", "REINVESTMENT", "REINVEST", "BUY", "YOU SOLD",
                                 "SOLD", "SALE", "SELL"}};
const TKindWords kTradeInWords{TInvKind::ikTrade, {"YOU SOLD", "SOLD", "SALE", "SELL", "REDEMPTION", "REDEEMED"}};
const TKindWords kDividendWords{TInvKind::ikDividend, {"QUALIFIED DIVIDEND", "DIVIDEND", "CAPITAL GAIN", "CAP GAIN"}};
const TKindWords kInterestWords{TInvKind::ikInterest, {"INTEREST"}};

// The order of the lists decides when a description has words of several kinds. For money out,
// "FOREIGN TAX ON SALE" is a tax and not a trade; for money in, trades come before dividends and
// dividends before interest.
const TKindWords *const kMoneyOutLists[] = {&kTaxWords, &kFeeWords, &kTradeOutWords};
const TKindWords *const kMoneyInLists[] = {&kTradeInWords, &kDividendWords, &kInterestWords};

bool FindListWord(const QString &udesc, const TKindWords &list, QString &word)
{
    for (const char *w : list.Words) {
        const QString candidate = QString::fromLatin1(w);
        if (WordStartPos(candidate, udesc) > 0) {
            word = candidate;
            return true;
        }
    }
    return false;
}

bool HasAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (text.contains(QLatin1String(w)))
            return true;
    return false;
}

// A missing column reads as empty text, so the callers need no test of their own.
QString FieldText(const TField *field)
{
    return field ? field->AsString() : QString();
}

// The upper-cased pieces of the statement account longer than three characters.
QStringList AccountPieces(const QString &stmtAccount)
{
    QStringList pieces;
    QString piece;
    // The blank added at the end closes the last piece. "Joint Brokerage-4821" gives JOINT,
    // BROKERAGE and 4821; "IRA 77" gives nothing, as its pieces are too short to tell accounts
    // apart.
    const QString upper = stmtAccount.toUpper();
    for (const QChar c : upper + QLatin1Char(' ')) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('/')
            || c == QLatin1Char(',')) {
            if (piece.size() > 3)
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return pieces;
}

} // namespace

const TInvKindTexts &InvKindTexts(TInvKind kind)
{
    return kKindTexts[static_cast<int>(kind)];
}

// Expects the normalized description, as the words are in capitals. kind and word are written only
// when the answer is true.
bool InvestLineKind(const QString &udesc, bool moneyOut, TInvKind &kind, QString &word)
{
    // Both arrays must have the same length. Otherwise the conditional would yield a plain
    // pointer, and the loop below would not compile.
    const auto &lists = moneyOut ? kMoneyOutLists : kMoneyInLists;
    for (const TKindWords *list : lists) {
        if (FindListWord(udesc, *list, word)) {
            kind = list->Kind;
            return true;
        }
    }
    return false;
}

TInvTx InvestLine(const QString &date, const QString &desc, Currency total, const QString &ruleId, bool isJournal,
                  bool isCard)
{
    TInvTx tx;
    tx.Date = date.trimmed();
    tx.Desc = desc;
    tx.UDesc = NormalizeMatchText(desc);
    tx.Total = total;
    tx.Side = RuleSideOfLine(isJournal, isCard, desc, total);
    tx.White = ruleId.trimmed().isEmpty();
    // Lines that already have a rule and sweep lines keep the default Kind and an empty Word. They
    // stay in the list all the same, because BuildInvRows needs them to see what a word would
    // catch by mistake.
    if (tx.White && !IsSweepLine(tx.UDesc)) {
        TInvKind kind;
        if (InvestLineKind(tx.UDesc, IsMoneyOut(isCard, desc, total), kind, tx.Word))
            tx.Kind = static_cast<int>(kind);
    }
    return tx;
}

QList<TInvTx> InvestLinesOf(TMemTable &lines, bool isJournal, bool isCard)
{
    QList<TInvTx> out;
    if (!lines.Active())
        return out;
    // A clone walks the rows, so the table's own cursor, and every grid over it, stays where it is.
    TMemTable walk;
    walk.CloneCursor(lines, true);
    // A missing column does not stop the walk: its text is empty or its amount zero. Without
    // Rule_ID every line counts as having no rule.
    const TField *date = walk.FindField(QStringLiteral("Date"));
    const TField *desc = walk.FindField(QStringLiteral("Description"));
    const TField *total = walk.FindField(QStringLiteral("Total"));
    const TField *rule = walk.FindField(QStringLiteral("Rule_ID"));
    out.reserve(walk.RecordCount());
    for (walk.First(); !walk.Eof(); walk.Next())
        out << InvestLine(FieldText(date), FieldText(desc), total ? total->AsCurrency() : Currency(),
                          FieldText(rule), isJournal, isCard);
    return out;
}

TAdvRule BuildInvRule(const TInvGroup &group, const QString &stmtAccount, bool scoped, const QString &account,
                      TInvKind kind)
{
    TAdvRule rule = NewKeywordAdvRule(group.Side, group.Words.value(0));
    // Further words become alternatives of the first condition, so one of them is enough. As
    // conditions of their own they would all have to be met at once, since MatchAll is set below.
    if (!rule.WhenC.isEmpty())
        for (qsizetype i = 1; i < group.Words.size(); ++i)
            AddCondAlt(rule.WhenC[0], group.Words[i]);
    const QString bank = stmtAccount.trimmed();
    // A blank statement account gives no bank condition even when scoped, as there would be
    // nothing to compare with. The name leaves it out on the same test.
    const bool bankCond = scoped && !bank.isEmpty();
    if (bankCond)
        rule.WhenC << MakeRuleCond(TCondField::cfBank, TCondOp::coEquals, bank);
    rule.MatchAll = true;
    rule.Name = InvKindTexts(kind).ShortName;
    if (bankCond)
        rule.Name += QStringLiteral(", ") + bank;
    rule.ThenA.Present = true;
    rule.ThenA.Account = account.trimmed();
    rule.ThenA.Entity.clear();
    rule.ThenA.NoEntity = true;
    return rule;
}

// Reads the conditions as all required, so it suits rules with MatchAll set, as BuildInvRule makes
// them. Whether the line already has a rule or a kind plays no part; callers test that themselves.
bool RuleCatchesTx(const TAdvRule &rule, const TInvTx &line, const QString &stmtAccount, bool isCard)
{
    if (line.Side != rule.Side)
        return false;
    TRuleTxn txn;
    txn.Description = line.Desc;
    txn.Total = line.Total;
    txn.IsCard = isCard;
    txn.BankAccount = stmtAccount;
    for (const TRuleCond &cond : rule.WhenC)
        if (!CondPasses(cond, txn, line.UDesc))
            return false;
    return true;
}

// Works per kind and side in two passes: first each word is tried alone and dropped if it catches
// too much, then the kept words together form one rule whose lines are counted. A kind can thus
// end with a group for each side, but has a single row.
QList<TInvRow> BuildInvRows(const QList<TInvTx> &lines, const QString &stmtAccount, bool scoped, bool isCard)
{
    QList<TInvRow> rows;
    for (const TInvKind kind : AllInvKinds) {
        const int k = static_cast<int>(kind);
        TInvRow row;
        row.Kind = kind;
        bool haveExample = false;
        for (const TRuleSide side : AllRuleSides) {
            QStringList words;
            for (const TInvTx &tx : lines)
                if (tx.Kind == k && tx.Side == side && !words.contains(tx.Word))
                    words << tx.Word;
            QStringList kept;
            for (const QString &word : words) {
                // Catching depends on side and conditions only, so the account text has no effect
                // here.
                const TAdvRule test = BuildInvRule(TInvGroup{side, {word}}, stmtAccount, scoped, QStringLiteral("x"), kind);
                bool catchesOther = false;
                for (const TInvTx &tx : lines) {
                    // Only lines of the same side that are of another kind, of no kind, or already
                    // under a rule can speak against a word. If the rule for FEE catches a line
                    // that already has a rule, FEE is dropped.
                    if (tx.Side != side || (tx.Kind == k && tx.White))
                        continue;
                    if (RuleCatchesTx(test, tx, stmtAccount, isCard)) {
                        catchesOther = true;
                        break;
                    }
                }
                if (!catchesOther)
                    kept << word;
            }
            if (kept.isEmpty())
                continue;
            const TInvGroup group{side, kept};
            const TAdvRule rule = BuildInvRule(group, stmtAccount, scoped, QStringLiteral("x"), kind);
            int count = 0;
            for (const TInvTx &tx : lines) {
                // Tested against the joint rule and not by the line's own word, so a line whose
                // word was dropped still counts when a kept word catches it.
                if (tx.Kind != k || tx.Side != side || !RuleCatchesTx(rule, tx, stmtAccount, isCard))
                    continue;
                ++count;
                row.Total += tx.Total;
                // One example per row: the first line caught, taken across both sides.
                if (!haveExample) {
                    haveExample = true;
                    row.Example = tx.Date.trimmed() + InvDot() + tx.Desc.trimmed()
                                + InvDot() + FormatDollars(tx.Total);
                }
            }
            if (count > 0) {
                row.Count += count;
                row.Groups << group;
            }
        }
        // Kinds without a caught line get no row; the others follow the order of AllInvKinds.
        if (row.Count > 0)
            rows << row;
    }
    return rows;
}

bool AccountTypeFitsKind(TInvKind kind, const QString &type)
{
    return InvKindTexts(kind).FitTypes.contains(type);
}

// Rates how well an account name suits the kind; 0 means not at all. The first hit returns, so
// stronger words are tested before weaker ones. Scores are only compared within one kind.
int ChartScore(TInvKind kind, const QString &name)
{
    const QString n = name.toUpper();
    switch (kind) {
    case TInvKind::ikTrade:
        if (n.contains(QLatin1String("INVESTMENT")))
            return 10;
        if (HasAny(n, {"SECURITIES", "MARKETABLE"}))
            return 9;
        if (n.contains(QLatin1String("BROKERAGE")))
            return 8;
        return HasAny(n, {"STOCK", "PORTFOLIO", "EQUITIES"}) ? 7 : 0;
    case TInvKind::ikDividend:
        if (n.contains(QLatin1String("DIVIDEND")))
            return 10;
        return HasAny(n, {"INVESTMENT INCOME", "INVESTMENT EARNINGS"}) ? 7 : 0;
    case TInvKind::ikInterest:
        // "Interest Expense" and "Interest Paid" name what is paid out, so they must not pass as
        // interest income.
        if (n.contains(QLatin1String("INTEREST")) && !HasAny(n, {"EXPENSE", "PAID"}))
            return 10;
        return HasAny(n, {"INVESTMENT INCOME", "INVESTMENT EARNINGS"}) ? 6 : 0;
    case TInvKind::ikFee:
        if (HasAny(n, {"INVESTMENT FEE", "INVESTMENT EXPENSE"}))
            return 12;
        if (n.contains(QLatin1String("ADVISORY")))
            return 11;
        if (n.contains(QLatin1String("MANAGEMENT FEE")))
            return 10;
        if (HasAny(n, {"BROKERAGE", "COMMISSION"}))
            return 9;
        if (HasAny(n, {"BANK SERVICE", "BANK CHARGE", "BANK FEE"}))
            return 7;
        return n.contains(QLatin1String("SERVICE CHARGE")) ? 5 : 0;
    case TInvKind::ikTax:
        // Comes first because these names often contain TAX too: "Payroll Tax" would otherwise
        // score 5.
        if (HasAny(n, {"PAYROLL", "SALES", "PROPERTY", "PAYABLE"}))
            return 0;
        if (n.contains(QLatin1String("FOREIGN TAX")))
            return 12;
        if (HasAny(n, {"WITHHELD", "WITHHOLDING"}))
            return 11;
        if (n.contains(QLatin1String("INCOME TAX")))
            return 6;
        return n.contains(QLatin1String("TAX")) ? 5 : 0;
    }
    return 0;
}

// Blanks around the name and case are ignored, so a new account is not proposed beside one that
// differs only in these.
bool ChartHasName(const QList<TChartItem> &chart, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const TChartItem &item : chart)
        if (item.Name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList NewAccountNames(TInvKind kind)
{
    return InvKindTexts(kind).NewNames;
}

void ProposeAccount(TInvRow &row, const QList<TChartItem> &chart, const QString &stmtAccount)
{
    // Cleared first, so a row can be proposed for again, for example with another chart, without
    // keeping old values.
    row.Account.clear();
    row.AType.clear();
    row.IsNew = false;
    const QStringList pieces = AccountPieces(stmtAccount);
    const TChartItem *best = nullptr;
    int bestScore = 0;
    for (const TChartItem &item : chart) {
        if (!AccountTypeFitsKind(row.Kind, item.AType))
            continue;
        int score = ChartScore(row.Kind, item.Name);
        if (score <= 0)
            continue;
        const QString upper = item.Name.toUpper();
        for (const QString &piece : pieces) {
            if (upper.contains(piece)) {
                // Added once, however many pieces match. For a statement account "Joint
                // Brokerage-4821" it lifts "Brokerage 4821" from 8 to 11, ahead of "Investments"
                // with 10.
                score += 3;
                break;
            }
        }
        // On equal scores the shorter name wins, and with equal lengths the earlier one in the
        // chart. best points into the chart, which is not changed during the call.
        if (!best || score > bestScore || (score == bestScore && item.Name.size() < best->Name.size())) {
            best = &item;
            bestScore = score;
        }
    }
    if (best) {
        row.Account = best->Name;
        row.AType = best->AType;
        return;
    }
    row.IsNew = true;
    row.AType = InvKindTexts(row.Kind).NewType;
    const QStringList names = NewAccountNames(row.Kind);
    // The whole chart is searched, whatever the types, since a name may be taken by an account
    // that does not fit. If "Dividend Income" is taken, "Dividends Received" is next.
    for (const QString &name : names) {
        if (!ChartHasName(chart, name)) {
            row.Account = name;
            return;
        }
    }
    // With all names taken, the first one gets a number: "Dividend Income 2", then 3 and so on.
    // The chart is finite, so a free number is found; the name list must not be empty for first().
    for (int n = 2;; ++n) {
        const QString name = names.first() + QLatin1Char(' ') + QString::number(n);
        if (!ChartHasName(chart, name)) {
            row.Account = name;
            return;
        }
    }
}

QString InvDot()
{
    return QStringLiteral("  \u00b7  ");
}

QString InvLinesText(int count)
{
    return count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count);
}

QStringList InvRowWords(const TInvRow &row)
{
    QStringList words;
    // Both sides of a kind can hold the same word, as SOLD does for trades, so it is listed once.
    for (const TInvGroup &group : row.Groups)
        for (const QString &word : group.Words)
            if (!words.contains(word))
                words << word;
    return words;
}
