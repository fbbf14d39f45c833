// Bulk loading: staged rows reach the dataset only on Commit, values convert as the field setters
// convert them, and new rows start as Append starts them.
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TMemTable> MakeTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("SEQ", ftAutoInc);
    t->AddField("ID", ftInteger);
    t->AddField("SMALL", ftSmallint);
    t->AddField("WORD", ftString, 80, true);
    t->AddField("AMOUNT", ftCurrency);
    t->AddField("ACTIVE", ftBoolean).DefaultValue = true;
    t->AddField("AT", ftDateTime);
    t->CreateDataSet();
    return t;
}

} // namespace

TEST(MemTableLoader, RowsArriveOnlyOnCommitWithDefaultsNumbersAndOneChange)
{
    auto t = MakeTable();
    int posts = 0;
    t->BeforePost = [&](TMemTable &) { ++posts; };
    t->Append();
    t->FieldByName("WORD").SetAsString("OLD");
    t->Post();
    posts = 0;
    {
        TMemTableLoader loader(*t);
        loader.BeginRow();
        loader.SetInteger(1, 10);
        loader.SetText(3, QStringLiteral("A"));
        loader.SetCurrency(4, Currency::FromRaw(12345));
        loader.EndRow();
        loader.BeginRow();
        loader.SetInteger(1, 11);
        loader.DropRow();
        EXPECT_EQ(loader.RowCount(), 1);
        EXPECT_EQ(t->RecordCount(), 1);   // nothing reaches the dataset before Commit
    }
    EXPECT_EQ(t->RecordCount(), 1);       // a loader given up leaves the rows as they were

    TMemTableLoader loader(*t);
    for (int id : {20, 21}) {
        loader.BeginRow();
        loader.SetInteger(1, id);
        loader.SetText(3, QStringLiteral("W%1").arg(id));   // WORD is required: not checked here
        loader.EndRow();
    }
    EXPECT_EQ(loader.Commit(), 2);
    EXPECT_EQ(posts, 0);
    ASSERT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 21);   // the cursor is on the last row loaded
    EXPECT_TRUE(t->FieldByName("ACTIVE").AsBoolean());  // the default value
    EXPECT_EQ(t->FieldByName("SEQ").AsInteger(), 3);    // numbered after the stored row
    t->Append();
    EXPECT_EQ(t->FieldByName("SEQ").AsInteger(), 4);
    t->Cancel();
    EXPECT_THROW(loader.Commit(), EDatabaseError);

    TMemTableLoader replace(*t, TMemTableLoader::TMode::Replace);
    replace.BeginRow();
    replace.SetText(3, QStringLiteral("ONLY"));
    replace.EndRow();
    replace.Commit();
    ASSERT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName("WORD").AsString(), QStringLiteral("ONLY"));
    EXPECT_EQ(t->FieldByName("SEQ").AsInteger(), 1);   // numbers start again
}

TEST(MemTableLoader, ValuesConvertAsTheFieldSettersConvertThem)
{
    auto t = MakeTable();
    TMemTableLoader loader(*t);
    loader.BeginRow();
    EXPECT_THROW(loader.SetInteger(2, 40000), EDatabaseError);                  // beyond a small integer
    EXPECT_THROW(loader.SetInteger(1, qint64(1) << 40), EDatabaseError);        // beyond 32 bits
    EXPECT_THROW(loader.SetText(1, QStringLiteral("abc")), EDatabaseError);     // text in a number field
    EXPECT_THROW(loader.SetDateTime(6, QDateTime()), EDatabaseError);
    loader.SetText(2, QStringLiteral(" 12 "));                                  // converts as SetAsString
    loader.SetInteger(3, 5);                                                    // a number in a text field
    loader.SetBoolean(5, false);
    loader.SetVariant(4, QStringLiteral("1.5"));
    EXPECT_EQ(loader.Value(2).toInt(), 12);
    EXPECT_TRUE(loader.Value(1).isNull());
    loader.EndRow();
    loader.Commit();

    auto same = MakeTable();
    same->Append();
    same->FieldByName("SMALL").SetAsString(QStringLiteral(" 12 "));
    same->FieldByName("WORD").SetAsLargeInt(5);
    same->FieldByName("ACTIVE").SetAsBoolean(false);
    same->FieldByName("AMOUNT").SetAsVariant(QStringLiteral("1.5"));
    same->Post();
    for (const char *name : {"ID", "SMALL", "WORD", "AMOUNT", "ACTIVE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(t->FieldByName(name).AsVariant(), same->FieldByName(name).AsVariant());
        EXPECT_EQ(t->FieldByName(name).IsNull(), same->FieldByName(name).IsNull());
    }
}

TEST(MemTableLoader, CommitKeepsTheIndexOrderAndTellsCloneCursors)
{
    auto t = MakeTable();
    t->SetIndexFieldNames("WORD");
    TMemTable clone;
    clone.CloneCursor(*t);
    TMemTableLoader loader(*t);
    for (const char *word : {"b", "C", "a"}) {
        loader.BeginRow();
        loader.SetText(3, QString::fromLatin1(word));
        loader.EndRow();
    }
    loader.Commit();
    t->First();
    QStringList order;
    for (; !t->Eof(); t->Next())
        order << t->FieldByName("WORD").AsString();
    EXPECT_EQ(order, (QStringList{"a", "b", "C"}));
    EXPECT_EQ(clone.RecordCount(), 3);

    t->Edit();
    EXPECT_THROW(TMemTableLoader{*t}, EDatabaseError);   // not while a row is edited
    t->Cancel();
}

TEST(MemTableLoader, InstantsReadBackInLocalTimeAndSortWithEditedDateTimes)
{
    const qint64 may1 = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    auto t = MakeTable();
    TMemTableLoader loader(*t);
    // A row dropped after its values were set leaves nothing behind for the next row.
    loader.BeginRow();
    loader.SetInteger(1, 99);
    loader.SetInstant(6, may1 + 99);
    loader.DropRow();
    for (const qint64 offset : {qint64(3000), qint64(1000), qint64(2000)}) {
        loader.BeginRow();
        loader.SetInteger(1, static_cast<int>(offset / 1000));
        loader.SetText(3, QStringLiteral("W"));
        loader.SetInstant(6, may1 + offset);
        loader.EndRow();
    }
    loader.BeginRow();   // no date
    loader.SetInteger(1, 4);
    loader.SetText(3, QStringLiteral("W"));
    loader.EndRow();
    loader.Commit();
    ASSERT_EQ(t->RecordCount(), 4);
    ASSERT_FALSE(t->Locate("ID", 99));

    TField &at = t->FieldByName("AT");
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(t->Locate("ID", id));
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(may1 + id * 1000, Qt::LocalTime);
        EXPECT_EQ(at.AsDateTime(), expected);
        EXPECT_EQ(at.AsDateTime().timeSpec(), Qt::LocalTime);
        EXPECT_EQ(at.AsString(), t->FieldByName("AT").AsString());   // made once, read again the same
        EXPECT_EQ(at.AsDateTime().toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
    }
    ASSERT_TRUE(t->Locate("ID", 4));
    EXPECT_TRUE(at.IsNull());

    // Row 2 edited to lie between rows 1 and 3 as a date-time of its own: the index orders kept
    // instants and edited values together.
    ASSERT_TRUE(t->Locate("ID", 2));
    t->Edit();
    at.SetAsDateTime(QDateTime::fromMSecsSinceEpoch(may1 + 2500, Qt::UTC));
    t->Post();
    t->SetIndexFieldNames("AT:D");
    QList<int> order;
    for (t->First(); !t->Eof(); t->Next())
        order << t->FieldByName("ID").AsInteger();
    EXPECT_EQ(order, (QList<int>{3, 2, 1, 4}));

    // Into a field of another type an instant converts as its local date-time does through the field.
    auto other = MakeTable();
    TMemTableLoader text(*other);
    text.BeginRow();
    text.SetInstant(3, may1);
    auto same = MakeTable();
    same->Append();
    same->FieldByName("WORD").SetAsDateTime(QDateTime::fromMSecsSinceEpoch(may1, Qt::LocalTime));
    EXPECT_EQ(text.Value(3), same->FieldByName("WORD").AsVariant());
}
