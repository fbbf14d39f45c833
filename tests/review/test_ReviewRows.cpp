// The line key, the order helpers and the row arrays: snapshot, remap after a reorder (duplicates
// in turn), and single tick changes.
#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

class ReviewRows : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }
};

TEST_F(ReviewRows, LineKeyFollowsTheRegionalFormats)
{
    struct Case
    {
        TPinnedLocale Locale;
        const char *Date;
        const char *Total;
        const char *Key;
    } cases[] = {
        {TPinnedLocale::US, "1/5/2024", "-12.50", "01/05/24|ACME SUPPLY 0042|-12.5"},
        {TPinnedLocale::US, "1/5/2024", "-100", "01/05/24|ACME SUPPLY 0042|-100"},
        {TPinnedLocale::US, "2024-01-05", "0.1", "2024-01-05|ACME SUPPLY 0042|0.1"},
        {TPinnedLocale::US, "13/45/2024", "7", "13/45/2024|ACME SUPPLY 0042|7"},
        // Day first: read day first, written month first ("mm/dd/yy"); the decimal comma of the
        // dot format.
        {TPinnedLocale::DayFirstSlash, "5/1/2024", "-12.50", "01/05/24|ACME SUPPLY 0042|-12.5"},
        {TPinnedLocale::DayFirstDot, "05.01.2024", "-12.50", "05.01.2024|ACME SUPPLY 0042|-12,5"},
    };
    for (const Case &c : cases) {
        TLocaleService::PinForTests(c.Locale);
        TModelFixture f;
        FillLines(*f.Lines, {{c.Date, "ACME SUPPLY 0042", c.Total}});
        EXPECT_EQ(TReviewModel::LineKey(*f.Lines), QString::fromUtf8(c.Key)) << c.Date << " " << c.Total;
        // The snapshot keys through the same builder, so they match the work-state files.
        f.Model->RebuildRows();
        ASSERT_EQ(f.Model->Rows.Count(), 1);
        EXPECT_EQ(f.Model->Rows.Keys[0], QString::fromUtf8(c.Key));
    }
}

TEST_F(ReviewRows, OrderHelpersPutTheAccountFirstOnlyWithAMap)
{
    TModelFixture f;
    EXPECT_EQ(f.Model->DefaultLineOrder(), QStringLiteral("Order, Date, Description"));
    f.Model->Multi.Labels = {QStringLiteral("Checking ending 1111"), QStringLiteral("Savings ending 2222")};
    EXPECT_EQ(f.Model->DefaultLineOrder(), QStringLiteral("Order, Date, Description"));   // no line map yet
    f.Model->Multi.AcctOf.insert(QStringLiteral("k"), 1);
    EXPECT_EQ(f.Model->WithAcctOrder(QStringLiteral("Date")), QStringLiteral("AcctIx, Date"));
    EXPECT_FALSE(f.Model->OrderedByAcct());
    f.Lines->SetIndexFieldNames(f.Model->DefaultLineOrder());
    EXPECT_TRUE(f.Model->OrderedByAcct());
}

TEST_F(ReviewRows, SnapshotReadsEveryLineAndKeepsTheDateOrder)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/03/2026", "B", "-5.00"},
                         {"not a date", "X", "1.00", false},
                         {"01/01/2026", "A", "10.00"},
                         {"01/03/2026", "C", "2.50"}});
    f.Lines->Last();   // the current line is put back
    f.Model->RebuildRows();
    const TReviewRows &r = f.Model->Rows;
    ASSERT_EQ(r.Count(), 4);
    EXPECT_TRUE(r.Consistent());
    EXPECT_EQ(f.Lines->RecNo(), 4);
    EXPECT_EQ(r.Amts[0], Money("-5"));
    EXPECT_EQ(r.Ticks[1], 0);
    EXPECT_EQ(r.Recs, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.RecRow[3], 2);
    // A then B and C (same date, row order), the unreadable date last.
    EXPECT_EQ(r.DateOrder, (std::vector<int>{2, 0, 3, 1}));
}

// A visit that renames its line moves it among the lines of its date (a case-insensitive order):
// each line is still visited once, in the order shown when the walk began, and the current line
// is put back.
TEST_F(ReviewRows, WalkVisitsEachLineOnceWhileTheVisitMovesIt)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "b", "1.00"},
                         {"01/01/2026", "c", "2.00"},
                         {"01/01/2026", "A", "3.00"},
                         {"01/01/2026", "b", "4.00"},
                         {"01/01/2026", "B", "5.00"}});
    f.Lines->SetIndexFieldNames(QStringLiteral("Date;Description"));
    ASSERT_TRUE(f.Lines->Locate(QStringLiteral("Order"), 1));
    TField &desc = f.Lines->FieldByName(QStringLiteral("Description"));
    TField &total = f.Lines->FieldByName(QStringLiteral("Total"));
    const QHash<QString, QString> renamed{{"A", "z"}, {"b", "a"}, {"B", "Y"}, {"c", "C"}};
    QStringList seen;
    ASSERT_TRUE(WalkLines(*f.Lines, [&] {
        seen << total.AsCurrency().ToFixed(0);
        f.Lines->Edit();
        desc.SetAsString(renamed.value(desc.AsString()));
        f.Lines->Post();
    }));
    EXPECT_EQ(seen, QStringList({"3", "5", "4", "2", "1"})) << "B before b: case breaks the tie";
    EXPECT_EQ(total.AsCurrency().ToFixed(0), QStringLiteral("1"));
    QStringList order;
    for (f.Lines->First(); !f.Lines->Eof(); f.Lines->Next())
        order << desc.AsString();
    EXPECT_EQ(order, QStringList({"a", "C", "Y", "z", "a"}));
}

TEST_F(ReviewRows, RemapAfterASortKeepsEachDuplicateItsOwnBalance)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "DEPOSIT", "10.00"},
                         {"01/02/2026", "FEE", "-1.00"},
                         {"01/02/2026", "FEE", "-1.00"},
                         {"01/03/2026", "SHOP", "-3.00"}});
    f.Model->Printed.HasOpen = true;
    f.Model->Printed.Open = Money("100");
    f.Model->RebuildRows();
    // Balances after each line: 110, 109, 108, 105.
    f.Lines->SetIndexFieldNames(QStringLiteral("Total"));
    f.Model->RemapRowRecs();
    std::vector<Currency> seen;
    for (f.Lines->First(); !f.Lines->Eof(); f.Lines->Next()) {
        Currency balance;
        ASSERT_TRUE(f.Model->BalanceFor(f.Lines->RecNo(), TReviewModel::LineKey(*f.Lines), balance));
        seen.push_back(balance);
    }
    // Sorted by total: SHOP (105), FEE, FEE (109 and 108 in turn), DEPOSIT (110).
    EXPECT_EQ(seen, (std::vector<Currency>{Money("105"), Money("109"), Money("108"), Money("110")}));
}

TEST_F(ReviewRows, SyncRowTickCountsLinesWithoutAnAccount)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "A", "1.00"}, {"01/02/2026", "B", "2.00"}});
    f.Lines->First();
    f.Lines->Edit();
    f.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QString::fromUtf16(kNoRuleYet));
    f.Lines->Post();
    int pill = -1;
    int banners = 0;
    f.Model->Repaint.NoAcctPill = [&](int n) { pill = n; };
    f.Model->Repaint.AcctBanner = [&] { ++banners; };
    f.Model->RebuildRows();
    EXPECT_EQ(pill, 1);
    const QString keyA = f.Model->Rows.Keys[0];
    f.Model->SyncRowTick(keyA, false, 1);
    EXPECT_EQ(pill, 0);
    EXPECT_EQ(banners, 1);
    f.Model->SyncRowTick(keyA, false, 1);   // no change: nothing moves
    EXPECT_EQ(banners, 1);
    // A record number that no longer maps (after a failed remap) falls back to the key.
    f.Model->Rows.RecRow.clear();
    f.Model->SyncRowTick(keyA, true, 1);
    EXPECT_EQ(pill, 1);
    EXPECT_EQ(f.Model->Rows.Ticks[0], 1);
}

} // namespace
