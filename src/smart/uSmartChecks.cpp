/*
 * Judges a suggestion before it becomes a rule and picks the one sentence the user reads about it.
 * ItemAdvice handles the unchanged rule first, then takes the hard problem from ItemProblem, then
 * the keyword warnings, then plain information, and stops at the first that applies. The tests
 * read the item's final values (the Fin fields), not the original suggestion, and change nothing
 * in the item. Keywords and bank lines meet only after NormalizeMatchText, so both sides of a
 * comparison have the same form. TKeywordCatcher stands apart: it is built once from a list of
 * words and then asked for each new keyword.
 */
#include "uSmartChecks.h"

#include "uSmartItems.h"

#include "rules/uKeywordScan.h"
#include "rules/uMatchText.h"
#include "rules/uRuleWording.h"

#include <QSet>

#include <unordered_set>

namespace {

// "Office:Postage" gives "Postage". Without a colon lastIndexOf returns -1, so mid starts at 0 and
// the whole name comes back.
QString LastLevel(const QString &account)
{
    const QString t = account.trimmed();
    return t.mid(t.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
}

} // namespace

// Tests run in a fixed order and the first hit is returned, so a missing account hides a missing
// keyword until it is filled in. Lengths are taken after trimming.
QString ItemProblem(const TSmartItems &items, const TSmartItem &item)
{
    const QString account = item.FinAccount.trimmed();
    const QString keyword = item.FinKeyword.trimmed();
    const QString entity = item.FinEntity.trimmed();
    const bool keywordRule = items.HasKeywordRule(item);
    if (account.isEmpty())
        return QStringLiteral("Pick the account to post to.");
    if (items.SameAsRule(item))
        return QStringLiteral("This is the account your rule posts to now. Pick another one to change the rule.");
    // An item that has a keyword rule keeps that rule's own keyword, so none is asked for here.
    if (!keywordRule && keyword.isEmpty())
        return QStringLiteral("Type the keyword: words only this payee has.");
    // The limit itself is allowed: 80 characters pass, 81 do not.
    if (keyword.size() > kRuleFieldMax)
        return QStringLiteral("The keyword is too long (%1 characters at most).").arg(kRuleFieldMax);
    if (account.size() > kRuleFieldMax)
        return QStringLiteral("The account name is too long for a rule (%1 characters at most).").arg(kRuleFieldMax);
    if (entity.size() > kRuleFieldMax)
        return QStringLiteral("The name is too long for a rule (%1 characters at most).").arg(kRuleFieldMax);
    // Only a name that is still to be added is measured; one that QuickBooks already holds needs
    // no check. With an existing keyword rule no name is added either.
    if (item.FinEntityNew && !keywordRule && !items.IsQBO && entity.size() > kQbdNameMax)
        return QStringLiteral("QuickBooks Desktop takes names of %1 characters at most: shorten \"%2\".")
            .arg(kQbdNameMax)
            .arg(entity);
    // Only the last level counts against the limit: "Office Expenses:Postage" is measured as the 7
    // characters of "Postage".
    if (item.FinIsNew && !items.IsQBO && LastLevel(account).size() > kQbdAccountMax)
        return QStringLiteral("QuickBooks Desktop takes account names of %1 characters at most: shorten \"%2\".")
            .arg(kQbdAccountMax)
            .arg(LastLevel(account));
    return {};
}

// Counts by substring on the normalised row text. With five lines and the keyword in three of them
// the result is 2. An empty keyword gives 0, because ItemProblem reports that case.
int RowsMissingKeyword(const TSmartItems &items, const TSmartItem &item)
{
    const QString keyword = item.FinKeyword.trimmed();
    if (keyword.isEmpty())
        return 0;
    const QString norm = NormalizeMatchText(keyword);
    int missing = 0;
    for (int r : item.RowIdx)
        if (!items.RowNorm(r).contains(norm))
            ++missing;
    return missing;
}

int OtherLinesWithKeyword(const TSmartItems &items, const TSmartItem &item)
{
    const QString norm = NormalizeMatchText(item.FinKeyword.trimmed());
    // A keyword can normalise to nothing. An empty text is contained in every string, so without
    // this test each other line would be counted.
    if (norm.trimmed().isEmpty())
        return 0;
    // The item's own lines are left out twice, by row index and by key, so a row that shares a key
    // with the item is not counted as foreign even when its index is not in RowIdx.
    const std::unordered_set<int> own(item.RowIdx.begin(), item.RowIdx.end());
    const QSet<QString> ownKeys(item.RowKeys.begin(), item.RowKeys.end());
    int count = 0;
    const QList<TSmartRow> &rows = items.Rows();
    for (int r = 0; r < rows.size(); ++r) {
        const TSmartRow &row = rows[r];
        if (!row.White || row.Side != item.Side || own.count(r) || ownKeys.contains(row.Key))
            continue;
        if (items.RowNorm(r).contains(norm))
            ++count;
    }
    return count;
}

// The whole keyword must equal one of the words: "check" is generic, "CHECK ACME" is not.
bool IsGenericBankWord(const QString &keyword)
{
    static const QSet<QString> kWords = {
        QStringLiteral("CHECK"),         QStringLiteral("CHK"),      QStringLiteral("CHECK #"),
        QStringLiteral("DEPOSIT"),       QStringLiteral("MOBILE DEPOSIT"), QStringLiteral("ATM"),
        QStringLiteral("POS"),           QStringLiteral("DEBIT"),    QStringLiteral("CREDIT"),
        QStringLiteral("TRANSFER"),      QStringLiteral("ONLINE TRANSFER"), QStringLiteral("PAYMENT"),
        QStringLiteral("ACH"),           QStringLiteral("WITHDRAWAL"), QStringLiteral("PURCHASE"),
        QStringLiteral("CARD PURCHASE"), QStringLiteral("FEE"),      QStringLiteral("WIRE"),
        QStringLiteral("ZELLE")};
    return kWords.contains(keyword.trimmed().toUpper());
}

// Each replacement swallows the blank after the mark, so no line starts with a space. Trimming
// comes first, so a text ending in ". " gets no empty last line.
QString HintLineBreaks(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1String(". "), QLatin1String(".\r\n"));
    t.replace(QLatin1String("; "), QLatin1String(";\r\n"));
    t.replace(QLatin1String(": these lines"), QLatin1String(":\r\nthese lines"));
    return t;
}

TItemAdvice ItemAdvice(const TSmartItems &items, const TSmartItem &item)
{
    const QString account = item.FinAccount.trimmed();
    // Must come before ItemProblem, which reports the same state as a problem; here it is only
    // information. The account can be empty in this state, hence the two texts.
    if (items.SameAsRule(item))
        return {account.isEmpty() ? QStringLiteral("Your rule stays as it is. To change it, pick an account above.")
                                  : QStringLiteral("To change the rule anyway, pick another account above."),
                false};
    const QString problem = ItemProblem(items, item);
    // A missing account is shown as plain information, since the user has simply not chosen yet;
    // with an account filled in, the same text becomes a warning.
    if (!problem.isEmpty())
        return {problem, !account.isEmpty()};
    const int missing = RowsMissingKeyword(items, item);
    if (missing > 0)
        return {QStringLiteral("The keyword is not in %1 of these transactions: the rule would leave %2 without an account.")
                    .arg(missing)
                    .arg(missing == 1 ? QStringLiteral("that one") : QStringLiteral("those")),
                true};
    const bool keywordRule = items.HasKeywordRule(item);
    // These warnings concern a keyword the user can still change, so items with an existing
    // keyword rule skip them.
    if (!keywordRule) {
        const QString keyword = item.FinKeyword.trimmed();
        if (IsGenericBankWord(keyword))
            return {QStringLiteral("\"%1\" is in many bank lines: every one of them would post to %2. Words only this "
                                   "payee has are safer.")
                        .arg(keyword.toUpper(), item.FinAccount),
                    true};
        // Two characters warn, three pass. An empty keyword does not get this far, because
        // ItemProblem has already returned for it.
        if (keyword.size() < 3)
            return {QStringLiteral("A keyword this short turns up in other bank lines by chance. Words only this payee "
                                   "has are safer."),
                    true};
        const QString month = FindMonthInKeyword(item.FinKeyword);
        if (!month.isEmpty())
            return {QStringLiteral("The keyword has the month \"%1\" in it: from next month on, the rule would not match. "
                                   "Keep only the payee's words.")
                        .arg(month),
                    true};
        const int others = OtherLinesWithKeyword(items, item);
        if (others > 0)
            return {QStringLiteral("The keyword is also in %1 other %2 of this statement: the rule would post %3 to %4 too.")
                        .arg(others)
                        .arg(others == 1 ? QStringLiteral("transaction") : QStringLiteral("transactions"),
                             others == 1 ? QStringLiteral("it") : QStringLiteral("them"), item.FinAccount),
                    true};
    }
    const QString party = PartyKind(item.Side) == QLatin1Char('C') ? QStringLiteral("customer") : QStringLiteral("vendor");
    const bool newParty = item.FinEntityNew && !keywordRule;
    // The combined case has to be tested first, or the account's text alone would hide that a
    // customer or vendor is added too.
    if (item.FinIsNew && newParty)
        return {QStringLiteral("The account and the %1 are not in QuickBooks yet: they are added there when you create "
                               "the rules, only if this row is ticked.")
                    .arg(party),
                false};
    if (item.FinIsNew)
        return {QStringLiteral("This account is not in the chart yet: it is created in QuickBooks when you create the "
                               "rules, only if this row is ticked."),
                false};
    if (newParty)
        return {QStringLiteral("\"%1\" is not in QuickBooks yet: it is added as a new %2 when you create the rules, only if "
                               "this row is ticked.")
                    .arg(item.FinEntity, party),
                false};
    if (keywordRule && !item.Ticked())
        return {QStringLiteral("Change the rule only if it should post there from now on."), false};
    if (keywordRule)
        return {QStringLiteral("From now on, your rule posts this payee to %1.").arg(item.FinAccount), false};
    return {};
}

TKeywordCatcher::TKeywordCatcher(const QStringList &words)
{
    // Both lists grow together, blank words included, so an index found in FNorm also names the
    // right entry of FWords.
    for (const QString &w : words) {
        FWords.append(w.trimmed());
        FNorm.append(NormalizeMatchText(w.trimmed()).trimmed());
    }
    FScan = std::make_unique<TKeywordScan>(FNorm);
}

// Defined here because unique_ptr needs the complete TKeywordScan to delete it, and the header
// only declares that class.
TKeywordCatcher::~TKeywordCatcher() = default;

QString TKeywordCatcher::Catching(const QString &keyword) const
{
    const QString norm = NormalizeMatchText(keyword.trimmed()).trimmed();
    if (norm.isEmpty())
        return {};
    // The index only proposes candidates; KeywordCaughtBy decides on the original texts. The first
    // confirmed one is returned, so the order in which Find gives its indexes decides which word
    // is named.
    for (int i : FScan->Find(norm))
        if (KeywordCaughtBy(keyword, FWords[i]))
            return FWords[i];
    return {};
}
