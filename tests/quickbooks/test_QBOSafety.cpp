// Request ids derived from statement lines, the index of a statement's rows, and the check-number test.

#include "quickbooks/uQBOSafety.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(QBOSafety, RequestIdIsAStableDigestOfKeyAndSuffix)
{
    // A blank key gives no id at all. A digest of nothing but the suffix would be shared by
    // unrelated lines.
    EXPECT_EQ(QBORequestId(QStringLiteral("   "), QStringLiteral("0")), QString());
    const QString id = QBORequestId(QStringLiteral("stmt|2025-01-05|PAYROLL|120.00"), QStringLiteral("0"));
    // The 16 bytes of the digest make 32 lower-case hex digits, grouped 8-4-4-4-12.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    // The MD5 digest of the trimmed key, "|" and the suffix.
    EXPECT_EQ(QBORequestId(QStringLiteral("abc"), QString()).remove(QLatin1Char('-')),
              QString::fromLatin1(QCryptographicHash::hash("abc|", QCryptographicHash::Md5).toHex()));
    // Blanks around the key do not change the id.
    EXPECT_EQ(QBORequestId(QStringLiteral("  stmt|2025-01-05|PAYROLL|120.00 "), QStringLiteral("0")), id);
    EXPECT_NE(QBORequestId(QStringLiteral("stmt|2025-01-05|PAYROLL|120.00"), QStringLiteral("1")), id);
    // The suffix is not trimmed: " 0" and "0" are different suffixes and give different ids.
    EXPECT_NE(QBORequestId(QStringLiteral("stmt|2025-01-05|PAYROLL|120.00"), QStringLiteral(" 0")), id);
    // A send resumed by another build of the program must meet the same ids: one of them written out.
    EXPECT_EQ(QBORequestId(QString::fromUtf8("stmt-42|2025-01-05|CAF\xc3\x89 \xc3\x9c" "BER|120.00"), QStringLiteral("3")),
              QStringLiteral("bf1dbea5-fea9-92de-bc06-117fb701daa8"));
}

TEST(QBOSafety, PlacedCountsUntickedRowsAndMarkSingleMovesOneOut)
{
    // The last field is the Send tick. Three rows share date, description and total, two of them
    // already unticked; the FEE row has a key of its own.
    const QVector<TQBOReqRow> rows = {
        {QStringLiteral("01/05/2025"), QStringLiteral("PAYROLL"), QStringLiteral("120.00"), false},
        {QStringLiteral("01/05/2025"), QStringLiteral("PAYROLL"), QStringLiteral("120.00"), false},
        {QStringLiteral("01/05/2025"), QStringLiteral("PAYROLL"), QStringLiteral("120.00"), true},
        {QStringLiteral("01/06/2025"), QStringLiteral("FEE"), QStringLiteral("5.00"), true},
    };
    TQBOReqIndex index(rows, true);
    EXPECT_EQ(index.Count(), 4);
    const QString d = QStringLiteral("01/05/2025"), t = QStringLiteral("120.00");
    // Placed counts the unticked rows of a key, so the third PAYROLL row, still ticked, is left
    // out.
    EXPECT_EQ(index.Placed(d, QStringLiteral("PAYROLL"), t, false), 2);
    EXPECT_EQ(index.Placed(d, QStringLiteral("OTHER"), t, true), 2);   // a check counts by date and total
    EXPECT_EQ(index.Placed(d, QStringLiteral("OTHER"), t, false), 0);
    // Unticks one ticked row of the key. Row 2 is the only candidate, so the count rises from 2 to
    // 3.
    index.MarkSingle(d, QStringLiteral("PAYROLL"), t);
    EXPECT_EQ(index.Placed(d, QStringLiteral("PAYROLL"), t, false), 3);
    EXPECT_FALSE(index.Row(2).Send);
    index.MarkSingle(d, QStringLiteral("PAYROLL"), t);   // nothing ticked is left
    EXPECT_EQ(index.Placed(d, QStringLiteral("PAYROLL"), t, false), 3);
    // A mark on the PAYROLL key must not reach a row with another key, even when no PAYROLL row is
    // left to take it.
    EXPECT_TRUE(index.Row(3).Send);
}

TEST(QBOSafety, MarkCheckPrefersTheCheckRowOnlyWithTheGuard)
{
    // Both rows have the same date and total, and the deposit comes first, so going by row order
    // alone would pick the wrong one for a check.
    const QVector<TQBOReqRow> rows = {
        {QStringLiteral("01/05/2025"), QStringLiteral("MOBILE DEPOSIT"), QStringLiteral("75.25"), true},
        {QStringLiteral("01/05/2025"), QStringLiteral("Check 1001"), QStringLiteral("75.25"), true},
    };
    for (const bool guard : {true, false}) {
        SCOPED_TRACE(guard);
        TQBOReqIndex index(rows, guard);
        index.MarkCheck(QStringLiteral("01/05/2025"), QStringLiteral("75.25"));
        // With the guard, "Check 1001" is unticked and the deposit stays ticked. Without it the
        // first row of the key is unticked, whatever it describes.
        EXPECT_EQ(index.Row(0).Send, guard);
        EXPECT_EQ(index.Row(1).Send, !guard);
        EXPECT_EQ(index.Placed(QStringLiteral("01/05/2025"), QString(), QStringLiteral("75.25"), true), 1);
        index.MarkCheck(QStringLiteral("01/09/2025"), QStringLiteral("75.25"));   // no such key: nothing
        EXPECT_EQ(index.Placed(QStringLiteral("01/05/2025"), QString(), QStringLiteral("75.25"), true), 1);
    }
}

TEST(QBOSafety, CheckPurchasesMatchOnlyTheSameCheck)
{
    const auto array = [](const char *json) { return QJsonDocument::fromJson(json).array(); };
    // A result of 0 means the same check was found, 1 that only other purchases were found, the
    // first of them described in firstOther, and 2 that the list had no purchase to compare.
    const struct
    {
        const char *purchases;
        const char *accountId;
        int result;
        const char *firstOther;
    } cases[] = {
        {R"([{"TxnDate":"2025-01-05","TotalAmt":75.25,"AccountRef":{"value":"35"},"PaymentType":"Check"}])", "35", 0, ""},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":"75.254","AccountRef":{"value":"35"}}])", "35", 0, ""},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":75.25,"AccountRef":{"value":"35"},"PaymentType":"Check","Credit":"TRUE"}])",
         "35", 1, "01/05/2025, $75.25"},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":75.25,"AccountRef":{"value":"36"}}])", "35", 1, "01/05/2025, $75.25"},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":75.25,"AccountRef":{"value":"36"}}])", " ", 0, ""},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":1234.5,"PaymentType":"CreditCard"},
             {"TxnDate":"Jan 9","TotalAmt":-80}])", "", 1, "01/05/2025, $1,234.50"},
        {R"([{"TxnDate":"2025-01-05","TotalAmt":75.26}])", "", 1, "01/05/2025, $75.26"},
        {R"([1, "x"])", "", 2, ""},
        {"[]", "", 2, ""},
    };
    // The cases vary one thing at a time. An amount sent as the text "75.254" still matches 75.25;
    // a Credit of "TRUE" makes the purchase a refund and no match; a blank account id skips the
    // account comparison; 75.26 is a cent off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.purchases);
        const QJsonArray purchases = array(c.purchases);
        // Starts with leftover text, so the call has to clear it for the results that name no
        // other purchase.
        QString other = QStringLiteral("stale");
        // The date comes with blanks and the amount is negative while the purchases hold 75.25, so
        // the match must trim the one and ignore the sign of the other.
        EXPECT_EQ(MatchCheckPurchases(&purchases, QStringLiteral(" 2025-01-05 "), QString::fromLatin1(c.accountId),
                                      Currency::FromText(u"-75.25"), other),
                  c.result);
        EXPECT_EQ(other, QString::fromLatin1(c.firstOther));
    }
    QString other;
    // A null list counts like an empty one: nothing to compare.
    EXPECT_EQ(MatchCheckPurchases(nullptr, QStringLiteral("2025-01-05"), QString(), Currency(), other), 2);
}

} // namespace
