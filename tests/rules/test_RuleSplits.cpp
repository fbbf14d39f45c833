// Split postings of an advanced rule, for QuickBooks Desktop amounts and QuickBooks Online lines.

#include "rules/uRuleSplits.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

// A percentage line has the flag true and its amount left at the default; Amt is the reverse, with
// the flag false and a percentage of 0.
TSplitLine Pct(const char *account, double pct) { return TSplitLine{QString::fromLatin1(account), QString(), true, pct, {}}; }
TSplitLine Amt(const char *account, const char *amount, const char *party = "")
{
    return TSplitLine{QString::fromLatin1(account), QString::fromLatin1(party), false, 0, Money(amount)};
}

// Writes the postings as one text such as "Own 66.67, A 33.33", so that one comparison covers
// count, order, accounts and amounts. The party is not part of it and is checked separately.
QString Postings(const QList<TSplitPosting> &postings)
{
    QStringList parts;
    for (const TSplitPosting &p : postings)
        parts << QStringLiteral("%1 %2").arg(p.Account, p.Amount.ToFixed(2));
    return parts.join(QStringLiteral(", "));
}

TEST(RuleSplits, SplitAmounts)
{
    struct TCase { const char *Name; QList<TSplitLine> Splits; const char *Total; const char *Expected; };
    // Splits are served in order, each from what is left; the rest goes to Own, which is listed
    // first. Half of 99.99 is 49.995, rounded to 50.00 for A, so B is cut from 50.00 to the 49.99
    // left. With 50 fixed and 50 percent of 80.00, B would get 40.00 but just 30.00 is left. Own
    // is dropped when nothing remains, except when it would be the only line, as for a zero total.
    const TCase cases[] = {
        {"two halves", {Pct("A", 50), Pct("B", 50)}, "100.00", "A 50.00, B 50.00"},
        {"a third", {Pct("A", 33.333)}, "100.00", "Own 66.67, A 33.33"},
        {"99.99 in halves: half a cent to even, B capped", {Pct("A", 50), Pct("B", 50)}, "99.99", "A 50.00, B 49.99"},
        {"99.99 in three parts", {Pct("A", 33.33), Pct("B", 33.33), Pct("C", 33.34)}, "99.99", "A 33.33, B 33.33, C 33.33"},
        {"99.99: a third each and the rest", {Pct("A", 33.333), Pct("B", 33.333)}, "99.99", "Own 33.33, A 33.33, B 33.33"},
        {"negative line, amount capped", {Amt("A", "100.00")}, "-80.00", "A 80.00"},
        {"zero line", {Pct("A", 50), Amt("B", "10")}, "0.00", "Own 0.00"},
        {"amounts until the line runs out", {Amt("A", "30"), Amt("B", "30"), Amt("C", "30")}, "75.00", "A 30.00, B 30.00, C 15.00"},
        {"a split with nothing left makes no line", {Amt("A", "75"), Amt("B", "5")}, "75.00", "A 75.00"},
        {"percentages of the whole, not of the rest", {Amt("A", "50"), Pct("B", 50)}, "80.00", "A 50.00, B 30.00"},
        {"blank account skipped", {Amt("  ", "10"), Pct("B", 0)}, "20.00", "Own 20.00"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(Postings(SplitAmounts(QStringLiteral("Own"), QStringLiteral("Party"), c.Splits, Money(c.Total))),
                  QString::fromLatin1(c.Expected)) << c.Name;
    }

    // The own line carries the party; split lines carry their own.
    const QList<TSplitPosting> p = SplitAmounts(QStringLiteral("Own"), QStringLiteral("Party"),
                                                {Amt("A", "10", "Joe")}, Money("25"));
    // The 10 for A leaves 15 of the 25, so there is an own line, and it comes first.
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].Entity, QStringLiteral("Party"));
    EXPECT_EQ(p[1].Entity, QStringLiteral("Joe"));
}

// The invariant of every split: its parts add up to the line to the cent, never below 0, each a
// whole number of cents, over odd-cent totals, percentages that do not divide them, fixed amounts
// and splits that ask for more than the line holds. For QuickBooks Desktop the parts as the kit's
// lines carry them (SplitAmountText of each) add up to the line's own amount text; for QuickBooks
// Online the split lines' Amount members add up to the one line's Amount.
TEST(RuleSplits, ThePartsOfEverySplitAddUpToTheLineToTheCent)
{
    // Small odd totals are the hard ones. For 0.03 in two halves each part is 0.015, rounded to
    // 0.02, so B must be cut to 0.01 for the sum to hold. Negative totals are split by their
    // absolute value.
    const char *totals[] = {"10.01", "0.01", "0.03", "0.99", "99.99", "333.33", "1234.57", "-10.01", "-0.05", "100000.01"};
    // Sets with 150 percent, or with 70 and 70, ask for more than the line; 5000 exceeds each
    // total but the largest; 3.335 is not a whole number of cents and has to be rounded.
    const QList<QList<TSplitLine>> splitSets = {
        {Pct("A", 50)},
        {Pct("A", 50), Pct("B", 50)},
        {Pct("A", 33.33), Pct("B", 33.33), Pct("C", 33.34)},
        {Pct("A", 33.333), Pct("B", 33.333)},
        {Pct("A", 1)},
        {Pct("A", 99.99)},
        {Pct("A", 0.5), Pct("B", 0.5)},
        {Pct("A", 12.5), Amt("B", "1.00")},
        {Amt("A", "0.02"), Amt("B", "0.02")},
        {Amt("A", "3.335"), Pct("B", 66.667)},
        {Amt("A", "5000"), Pct("B", 10)},
        {Pct("A", 150), Pct("B", 50)},
        {Pct("A", 70), Pct("B", 70)},
    };
    // Raw counts units of 1/Scale, so Scale / 100 of them make a cent and a remainder means a
    // fraction of a cent.
    const auto cents = [](Currency amount) { return amount.Raw() % (Currency::Scale / 100) == 0; };
    for (const char *total : totals) {
        const Currency line = Money(total);
        for (const QList<TSplitLine> &splits : splitSets) {
            const QList<TSplitPosting> parts = SplitAmounts(QStringLiteral("Own"), QString(), splits, line);
            // Puts the total and its parts into each failure message, as one loop body serves all
            // 130 combinations.
            SCOPED_TRACE(std::string(total) + ": " + Postings(parts).toStdString());
            ASSERT_FALSE(parts.isEmpty());
            Currency sum;
            Currency desktop;
            for (const TSplitPosting &p : parts) {
                EXPECT_GE(p.Amount, Currency());
                EXPECT_TRUE(cents(p.Amount));
                sum += p.Amount;
                // Sums the amounts after a trip through their text, so rounding done while writing
                // the text would show up as a difference.
                desktop += Money(SplitAmountText(p.Amount).toLatin1().constData());
            }
            EXPECT_EQ(sum, line.Abs()) << "the parts add up to the line";
            EXPECT_EQ(SplitAmountText(desktop), SplitAmountText(line.Abs())) << "QuickBooks Desktop's lines";

            // The amount is placed without quotes, because SplitQBOLines needs a JSON number; a
            // text amount is refused, as a later test shows.
            QJsonArray lines = QJsonDocument::fromJson(QStringLiteral(R"([{"DetailType":"DepositLineDetail","Amount":%1,
                "DepositLineDetail":{"AccountRef":{"value":"35"}}}])")
                                                           .arg(line.Abs().ToFixed(2))
                                                           .toUtf8())
                                   .array();
            ASSERT_TRUE(SplitQBOLines(lines, QStringLiteral("Own"), QString(),
                                      [](const QString &name) { return QStringLiteral("id-") + name; }, splits));
            Currency online;
            for (const QJsonValue &v : lines) {
                const std::optional<Currency> amount = Currency::FromJson(v.toObject().value(QLatin1String("Amount")));
                // Asserted before the value is read, since an Amount that cannot be converted
                // leaves the optional empty.
                ASSERT_TRUE(amount.has_value());
                EXPECT_TRUE(cents(*amount));
                online += *amount;
            }
            EXPECT_EQ(online, line.Abs()) << "QuickBooks Online's lines";
        }
    }
}

// One complete line with entity, tax code and description, so a test can see what the own line
// keeps after the split.
QJsonArray OneLine()
{
    return QJsonDocument::fromJson(R"([{"DetailType":"AccountBasedExpenseLineDetail","Amount":120.5,
        "Description":"SHELL 0042","AccountBasedExpenseLineDetail":{"AccountRef":{"value":"77"},
        "Entity":{"Type":"Vendor","EntityRef":{"value":"9"}},"TaxCodeRef":{"value":"NON"}}}])").array();
}

TEST(RuleSplits, SplitQBOLines)
{
    // Records each name looked up, to show which accounts needed an ID.
    QStringList asked;
    const TQBOAccountIdFunc ids = [&](const QString &name) {
        asked << name;
        return QStringLiteral("id-") + name;
    };
    QJsonArray lines = OneLine();
    // 120.5 less the 20.5 for Tips leaves 100 on the own line. The array is changed in place and
    // the own line stays first.
    ASSERT_TRUE(SplitQBOLines(lines, QStringLiteral("fuel"), QString(), ids, {Amt("Tips", "20.5")}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Tips")});   // the own account's id is reused

    const QJsonObject own = lines[0].toObject();
    // 100.0 and 20.5 have exact binary values, so comparing doubles for equality works here.
    EXPECT_EQ(own.value(QLatin1String("Amount")).toDouble(), 100.0);
    EXPECT_EQ(own.value(QLatin1String("Description")).toString(), QStringLiteral("SHELL 0042"));
    const QJsonObject ownDetail = own.value(QLatin1String("AccountBasedExpenseLineDetail")).toObject();
    // The own line keeps its original detail, account 77 and the vendor included.
    EXPECT_EQ(ownDetail.value(QLatin1String("AccountRef")).toObject().value(QLatin1String("value")).toString(),
              QStringLiteral("77"));
    EXPECT_EQ(ownDetail.value(QLatin1String("Entity")).toObject().value(QLatin1String("Type")).toString(),
              QStringLiteral("Vendor"));
    const QJsonObject tips = lines[1].toObject();
    // The new line takes over the detail type of the original, and its account sits under the
    // member of that same name.
    EXPECT_EQ(tips.value(QLatin1String("DetailType")).toString(), QStringLiteral("AccountBasedExpenseLineDetail"));
    EXPECT_EQ(tips.value(QLatin1String("Amount")).toDouble(), 20.5);
    EXPECT_EQ(tips.value(QLatin1String("AccountBasedExpenseLineDetail")).toObject()
                  .value(QLatin1String("AccountRef")).toObject().value(QLatin1String("value")).toString(),
              QStringLiteral("id-Tips"));
}

TEST(RuleSplits, SplitQBOLinesLeavesWhatItCannotSplit)
{
    const TQBOAccountIdFunc ids = [](const QString &name) { return name; };
    QJsonArray two = OneLine();
    two.append(OneLine()[0]);
    // A Qt array copy is independent once either side is written to, so this keeps the state from
    // before the call.
    const QJsonArray twoBefore = two;
    EXPECT_FALSE(SplitQBOLines(two, QStringLiteral("Fuel"), {}, ids, {Pct("A", 50)}));
    EXPECT_EQ(two, twoBefore);

    QJsonArray one = OneLine();
    // False tells the caller that the lines were left as they were, which covers an empty split
    // list as well as lines of the wrong form.
    EXPECT_FALSE(SplitQBOLines(one, QStringLiteral("Fuel"), {}, ids, {}));   // no splits
    QJsonArray textAmount = QJsonDocument::fromJson(R"([{"DetailType":"X","Amount":"12"}])").array();
    EXPECT_FALSE(SplitQBOLines(textAmount, QStringLiteral("Fuel"), {}, ids, {Pct("A", 50)}));

    // A failing account lookup reaches the caller with the lines unchanged.
    const TQBOAccountIdFunc failing = [](const QString &) -> QString { throw std::runtime_error("no such account"); };
    const QJsonArray before = one;
    EXPECT_THROW(SplitQBOLines(one, QStringLiteral("Fuel"), {}, failing, {Pct("A", 50)}), std::runtime_error);
    // The lookup throws in the middle of the work. The array must not have been touched by then,
    // or the caller would be left with a line already reduced and its split part not there.
    EXPECT_EQ(one, before);
}

} // namespace
