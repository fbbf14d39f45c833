// The list generation, the add count and the stamp of the last list read.

#include "quickbooks/uQBListCache.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The cache's state is shared by the whole program, so it is reset before and after each test. The
// sink is set after the reset and captures this, so it must not be called once the fixture is
// gone.
class QBListCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetListCacheForTests();
        SetListNoteSink([this](const QString &text) { FNotes << text; });
    }
    void TearDown() override { ResetListCacheForTests(); }

    QStringList FNotes;
};

TEST_F(QBListCacheTest, StampHoldsForTheSameClientAndCompany)
{
    const int adds = ListAddCount();
    StampListsRead(QStringLiteral("12"), QStringLiteral("QBO:9130350000000001abc"), adds);
    // The same company in another case and with a trailing space must still match the stamp.
    SetOpenListCompany(QStringLiteral("qbo:9130350000000001ABC "));
    int age = -1;
    EXPECT_TRUE(ListsStillValid(QStringLiteral("12"), age));
    EXPECT_EQ(age, 0);
    EXPECT_FALSE(ListsStillValid(QStringLiteral("13"), age));
    EXPECT_FALSE(ListsStillValid(QString(), age));
    // The stamped name comes back in upper case, not as it was passed in.
    EXPECT_EQ(StampedListCompany(), QStringLiteral("QBO:9130350000000001ABC"));
    SetOpenListCompany(QStringLiteral("C:\\Books\\Other.qbw"));
    EXPECT_FALSE(ListsStillValid(QStringLiteral("12"), age));
}

TEST_F(QBListCacheTest, AnAdditionOrANewSendMakesTheListsStale)
{
    StampListsRead(QStringLiteral("12"), QStringLiteral("QBO:1"), ListAddCount());
    SetOpenListCompany(QStringLiteral("QBO:1"));
    int age = 0;
    ASSERT_TRUE(ListsStillValid(QStringLiteral("12"), age));
    NoteListAdded(QStringLiteral("a vendor"));
    EXPECT_FALSE(ListsStillValid(QStringLiteral("12"), age));
    // Exactly one note is expected, for the addition that made a valid stamp stale.
    EXPECT_EQ(FNotes, QStringList{QStringLiteral("Lists: Tavrel added a vendor to QuickBooks, the next statement reads "
                                                 "the lists again")});

    // An addition made while the lists were read also makes them stale: the stamp keeps the count
    // taken before the read.
    const int addsAtStart = ListAddCount();
    NoteListAdded(QStringLiteral("an account"));
    StampListsRead(QStringLiteral("12"), QStringLiteral("QBO:1"), addsAtStart);
    // The company is set again after each stamp, so that a mismatch there cannot be what makes the
    // lists stale.
    SetOpenListCompany(QStringLiteral("QBO:1"));
    EXPECT_FALSE(ListsStillValid(QStringLiteral("12"), age));

    StampListsRead(QStringLiteral("12"), QStringLiteral("QBO:1"), ListAddCount());
    SetOpenListCompany(QStringLiteral("QBO:1"));
    ASSERT_TRUE(ListsStillValid(QStringLiteral("12"), age));
    const int generation = ListGeneration();
    BumpListGeneration();
    EXPECT_EQ(ListGeneration(), generation + 1);
    // Opening the same company again does not revive a stamp from an earlier generation.
    SetOpenListCompany(QStringLiteral("QBO:1"));
    EXPECT_FALSE(ListsStillValid(QStringLiteral("12"), age));
}

TEST_F(QBListCacheTest, NoStampWithoutAClientAndNoNoteWithoutAStamp)
{
    StampListsRead(QString(), QStringLiteral("QBO:1"), ListAddCount());
    SetOpenListCompany(QStringLiteral("QBO:1"));
    int age = 0;
    // An empty client does not match, even though the stamp was made with an empty one.
    EXPECT_FALSE(ListsStillValid(QString(), age));
    const int before = ListAddCount();
    NoteListAdded(QStringLiteral("a customer"));
    // The addition is counted even with no stamp to make stale; only the note is left out.
    EXPECT_EQ(ListAddCount(), before + 1);
    EXPECT_TRUE(FNotes.isEmpty());
}

} // namespace
