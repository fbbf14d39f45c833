// Lines already in QuickBooks across a send that stopped part-way: the close lists, the marks at
// the next showing, and the count in words.
#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

class InQuickBooks : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }

    static void SetTicks(TMemTable &lines, const std::vector<bool> &ticks)
    {
        size_t i = 0;
        for (lines.First(); !lines.Eof(); lines.Next(), ++i) {
            lines.Edit();
            lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(ticks.at(i));
            lines.Post();
        }
        lines.First();
    }

    // The review shows the statement: the opened list, the marks, the rows.
    static void Show(TReviewModel &m)
    {
        m.MarkAlreadyInQB(TInQBMarks::UntickedKeyList(*m.Tables.Lines));
        m.RebuildRows();
    }
};

TEST_F(InQuickBooks, SendStoppedAfterThreeLinesMarksExactlyThose)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "A", "1"}, {"01/02/2026", "B", "2"}, {"01/03/2026", "C", "3"},
                         {"01/04/2026", "D", "4"}, {"01/05/2026", "E", "5"}});
    TReviewModel &m = *f.Model;
    // First showing: some lines arrive unticked, nothing is marked.
    SetTicks(*f.Lines, {true, true, true, true, false});
    Show(m);
    EXPECT_TRUE(m.Marks.InQB.isEmpty());
    EXPECT_EQ(m.AlreadyInQBText(), QStringLiteral("Nothing has been sent to QuickBooks"));

    // The user unticks E by hand (already unticked), ticks all but E, closes; the send stops after
    // three lines and unticks them.
    m.RememberCloseTicks();
    SetTicks(*f.Lines, {false, false, false, true, false});
    Show(m);
    EXPECT_EQ(m.Marks.InQB.size(), 3);
    EXPECT_FALSE(m.Marks.InQB.contains(m.Rows.Keys[4]));   // unticked by the user, never marked
    EXPECT_EQ(m.AlreadyInQBText(), QStringLiteral("3 lines are already in QuickBooks. Nothing more has been sent."));

    // Closed and opened again without sending: the same three, now from the earlier stop.
    m.RememberCloseTicks();
    Show(m);
    EXPECT_EQ(m.Marks.InQB.size(), 3);

    // The user confirms ticking A: it is not marked at the next showing.
    f.Lines->First();
    f.Lines->Edit();
    f.Lines->FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
    f.Lines->Post();
    m.RememberCloseTicks();
    Show(m);
    EXPECT_EQ(m.Marks.InQB.size(), 2);
    EXPECT_EQ(m.AlreadyInQBText(), QStringLiteral("2 lines are already in QuickBooks. Nothing more has been sent."));
}

TEST_F(InQuickBooks, AnotherStatementOrNoUidMarksNothing)
{
    TModelFixture f{QString()};
    FillLines(*f.Lines, {{"01/01/2026", "A", "1", false}});
    f.Model->Marks.CloseByUID.insert(QString(), QStringLiteral("\n"));
    f.Model->MarkAlreadyInQB(TInQBMarks::UntickedKeyList(*f.Lines));
    EXPECT_TRUE(f.Model->Marks.InQB.isEmpty());
}

} // namespace
