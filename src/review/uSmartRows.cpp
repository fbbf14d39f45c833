/*
 * Turns the lines table of the review into a sorted, numbered list of rows for rule suggestions,
 * and supplies texts and pixel positions for the pill and the rule card. Only the row walk moves a
 * table cursor, and it puts the cursor back before it sorts. The rule lookup fetches one row by ID
 * without walking, and the text and layout functions depend on nothing but their arguments. The
 * hooks are one shared object that starts out empty.
 */
#include "uSmartRows.h"

#include "platform/uMemTable.h"
#include "rules/uRuleSide.h"

#include <QDate>
#include <QLocale>

#include <algorithm>

QList<TSmartRow> ReviewSmartRows(TMemTable &lines, bool isCard, bool journal, const QString &title, QString &fullTitle)
{
    QList<TSmartRow> rows;
    fullTitle = title;
    if (!lines.Active())
        return rows;
    // The walk below moves the cursor, so the place is kept and the bound controls are held still.
    // A return added before EnableControls would leave them disabled.
    const TBookmark place = lines.GetBookmark();
    lines.DisableControls();
    QDate earliest;
    const TField &desc = lines.FieldByName(QStringLiteral("Description"));
    const TField &date = lines.FieldByName(QStringLiteral("Date"));
    const TField &total = lines.FieldByName(QStringLiteral("Total"));
    const TField &acc = lines.FieldByName(QStringLiteral("Account"));
    const TField &ruleId = lines.FieldByName(QStringLiteral("Rule_ID"));
    for (lines.First(); !lines.Eof(); lines.Next()) {
        TSmartRow r;
        r.Desc = desc.AsString();
        const QString d = date.AsString().trimmed();
        const QDate read = QDate::fromString(d, QStringLiteral("MM/dd/yyyy"));
        // ISO text sorts in calendar order: 03/05/2024 becomes 2024-03-05. A date that does not
        // parse stays as trimmed text and is sorted as text among the others.
        r.Date = read.isValid() ? read.toString(Qt::ISODate) : d;
        if (read.isValid() && (!earliest.isValid() || read < earliest))
            earliest = read;
        const Currency amount = total.AsCurrency();
        const Currency magnitude = amount.Abs();
        // The sign comes from the direction of the money, not from the stored sign: a line judged
        // money out with a stored 25.00 is handed over as -25.00.
        r.Amount = IsMoneyOut(isCard, r.Desc, amount) ? -magnitude : magnitude;
        const TRuleSide side = RuleSideOfLine(journal, isCard, r.Desc, amount);
        r.Side = SideLetter(side);
        const QString id = ruleId.AsString().trimmed();
        // Only an empty Rule_ID makes a row white. Such a row keeps RuleID 0 and an empty Acc,
        // even when the line itself has an account.
        r.White = id.isEmpty();
        r.RuleID = id.toLongLong();
        if (!r.White) {
            r.Acc = acc.AsString();
            r.RuleTable = r.RuleID < 0 ? QStringLiteral("TV_ADV_RULES") : SideRulesTable(side);
        }
        rows.append(r);
    }
    lines.GotoBookmark(place);
    lines.EnableControls();
    std::stable_sort(rows.begin(), rows.end(), [](const TSmartRow &a, const TSmartRow &b) {
        if (const int c = QString::compare(a.Date, b.Date); c != 0)
            return c < 0;
        if (const int c = QString::compare(a.Desc, b.Desc, Qt::CaseSensitive); c != 0)
            return c < 0;
        return a.Amount < b.Amount;
    });
    // Numbered after the sort, so r1 is the first sorted row. The sort is stable, so rows equal in
    // all three fields keep their table order and the same table gives the same keys.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].Key = QStringLiteral("r%1").arg(i + 1);
    if (earliest.isValid())
        fullTitle += QStringLiteral(", ") + QLocale(QLocale::English).toString(earliest, QStringLiteral("MMMM yyyy"));
    return rows;
}

bool FindKeywordRuleInfo(const TMemTable &rules, qint64 id, bool deposit, const QString &defaultParty,
                         TKeywordRuleInfo &info)
{
    if (!rules.Active())
        return false;
    const QString party = deposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
    const QString noParty = deposit ? QStringLiteral("EMPTY_CUSTOMER_ACC") : QStringLiteral("EMPTY_VENDOR_ACC");
    // The values come back in the order the fields are named here, so v[3] is the party and v[4]
    // the no-party flag.
    const QVariant row = rules.Lookup(QStringLiteral("ID"), id,
                                      QStringLiteral("WORD;RULE_NAME;ACCOUNT;") + party + QLatin1Char(';') + noParty);
    if (!row.isValid())
        return false;
    const QVariantList v = row.toList();
    if (v.size() < 5)
        return false;
    info.Word = v[0].toString();
    info.RuleName = v[1].toString();
    info.Account = v[2].toString();
    // A set flag wins over a name still stored in the party column; a null flag counts as not set.
    info.Party = !v[4].isNull() && v[4].toBool() ? defaultParty : v[3].toString();
    return true;
}

QString KeywordRuleInfoSubtitle(const QString &word)
{
    return QStringLiteral("Keyword \"") + word + QStringLiteral("\" matched its description");
}

QString KeywordRuleInfoBody(const QString &ruleName, const QString &accountWithType, const QString &party)
{
    return QStringLiteral("Rule name:  ") + ruleName + QStringLiteral("\r\nQuickBooks account:  ") + accountWithType +
           QStringLiteral("\r\nVendor or customer:  ") + party +
           QStringLiteral("\r\n\r\nTo adjust it, right-click the transaction and open \"Open or create a new transaction "
                          "rule\" (Ctrl+R).");
}

QString SmartPillHint(int white)
{
    if (white == 1)
        return QStringLiteral("1 transaction has no rule yet. Revaz Odizuzidud suggests one rule for each payee.");
    if (white <= 0)
        return QStringLiteral("Every transaction has a rule. Revaz Odizuzidud can still check the rules this statement uses.");
    return QStringLiteral("%1 transactions have no rule yet. Revaz Odizuzidud suggests one rule for each payee, so the list is "
                          "shorter.")
        .arg(white);
}

TSmartPillLayout SmartPillLayout(int pillWidth, int captionWidth, int numberWidth, int white)
{
    TSmartPillLayout l;
    // With a pill of 300, a caption of 100, a number of 10 and white 3, the badge is 24 wide and
    // content is 156, so Left is 64 and BadgeLeft 202. Without a badge, content is 122 and Left
    // 81. A pill too narrow gives Left 0.
    int content = captionWidth + 22;
    if (white > 0) {
        l.BadgeWidth = std::max(numberWidth + 14, 24);
        content = captionWidth + l.BadgeWidth + 32;
    }
    l.Left = std::max((pillWidth - content - 16) / 2, 0);
    if (white > 0)
        l.BadgeLeft = l.Left + captionWidth + 38;
    return l;
}

TSmartEntryHooks &SmartEntryHooks()
{
    static TSmartEntryHooks hooks;
    return hooks;
}
