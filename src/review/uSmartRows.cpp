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
        r.Date = read.isValid() ? read.toString(Qt::ISODate) : d;
        if (read.isValid() && (!earliest.isValid() || read < earliest))
            earliest = read;
        const Currency amount = total.AsCurrency();
        const double magnitude = amount.Abs().ToDouble();
        r.Amount = IsMoneyOut(isCard, r.Desc, amount) ? -magnitude : magnitude;
        const TRuleSide side = RuleSideOfLine(journal, isCard, r.Desc, amount);
        r.Side = SideLetter(side);
        const QString id = ruleId.AsString().trimmed();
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
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].Key = QStringLiteral("r%1").arg(i + 1);
    if (earliest.isValid())
        fullTitle += QStringLiteral(", ") + QLocale(QLocale::English).toString(earliest, QStringLiteral("MMMM yyyy"));
    return rows;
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

TSmartEntryHooks &SmartEntryHooks()
{
    static TSmartEntryHooks hooks;
    return hooks;
}
