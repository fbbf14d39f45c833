// Bulk loading: staged rows reach the dataset only on Commit, values convert as the field setters
// convert them, and new rows start as Append starts them.
#include "platform/uMemTable.h"
#include "platform/uMemTableStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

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

// What the open row holds, read back without a QVariant (as a load's own rule reads it), and
// amounts handed over as QVariants, which a money field keeps as they are and a text field as
// their text.
TEST(MemTableLoader, TheOpenRowReadsBackItsTextsNumbersAndAmounts)
{
    auto t = MakeTable();
    TMemTableLoader loader(*t);
    loader.BeginRow();
    EXPECT_EQ(loader.Number(1), std::nullopt) << "a null";
    EXPECT_EQ(loader.Number(5), 1) << "the default, a boolean";
    EXPECT_TRUE(loader.TextView(3).isNull());
    loader.SetVariant(4, QVariant::fromValue(Currency::FromText(QStringLiteral("-12.3456"))));
    loader.SetVariant(3, QVariant::fromValue(Currency::FromText(QStringLiteral("7.5"))));
    loader.SetInteger(1, -3);
    EXPECT_EQ(loader.Number(4), -123456) << "money in ten-thousandths";
    EXPECT_EQ(loader.Number(1), -3);
    EXPECT_EQ(loader.Number(3), std::nullopt) << "a text is no number";
    EXPECT_EQ(loader.Number(6), std::nullopt) << "nor a date-time";
    EXPECT_EQ(loader.TextView(1), QStringView()) << "nor a number a text";
    const QString wordAsSet = loader.TextView(3).toString();
    loader.SetText(3, QString());
    EXPECT_TRUE(loader.TextView(3).isEmpty());
    EXPECT_FALSE(loader.IsNull(3)) << "an empty text is not a null";
    loader.SetText(3, wordAsSet);
    loader.EndRow();
    loader.Commit();

    auto same = MakeTable();
    same->Append();
    same->FieldByName("AMOUNT").SetAsVariant(QVariant::fromValue(Currency::FromText(QStringLiteral("-12.3456"))));
    same->FieldByName("WORD").SetAsVariant(QVariant::fromValue(Currency::FromText(QStringLiteral("7.5"))));
    same->Post();
    EXPECT_EQ(t->FieldByName("AMOUNT").AsCurrency(), same->FieldByName("AMOUNT").AsCurrency());
    EXPECT_EQ(t->FieldByName("WORD").AsString(), same->FieldByName("WORD").AsString());
    EXPECT_EQ(wordAsSet, same->FieldByName("WORD").AsString());
}

// A column's repeated texts are kept once, whether the texts beside them repeat or not: a column
// of texts that never repeat stops looking its texts up early, one whose texts repeat among many
// keeps doing so, also one that goes through its first few hundred texts before any repeats.
// Read through the staged columns, where a text kept once lies in one place.
TEST(MemTableLoader, RepeatedTextsAreKeptOnceBesideTextsThatNeverRepeat)
{
    TMemTable t;
    t.AddField("DAY", ftString, 20);
    t.AddField("DESC", ftString, 80);
    t.AddField("ACCOUNT", ftString, 80);
    t.AddField("VENDOR", ftString, 80);
    t.CreateDataSet();
    const int rows = 6000;
    std::mt19937 random(20261225);
    std::vector<int> accounts;
    for (int i = 0; i < rows; ++i)
        accounts.push_back(static_cast<int>(random() % 2000));
    const auto day = [](int i) { return QStringLiteral("%1/%2/2024").arg(i % 12 + 1).arg(i % 28 + 1); };
    const auto desc = [](int i) { return QStringLiteral("POS PURCHASE %1 MERCHANT #%2").arg(i).arg(i * 13 % 997); };
    const auto account = [&accounts](int i) { return QStringLiteral("Expenses:Supplies %1").arg(accounts[size_t(i)]); };
    const auto vendor = [](int i) { return QStringLiteral("Vendor %1").arg(i % 900); };
    TMemTableLoader loader(t);
    const memtable::TColumn *days = loader.StagedColumn(0);
    const memtable::TColumn *accountsColumn = loader.StagedColumn(2);
    const memtable::TColumn *vendors = loader.StagedColumn(3);
    ASSERT_TRUE(days && accountsColumn && vendors);
    std::map<QString, const char16_t *> dayPlace, accountPlace, vendorPlace;
    for (int i = 0; i < rows; ++i) {
        const quint32 slot = loader.BeginRow();
        loader.SetText(0, day(i));
        loader.SetText(1, desc(i));
        loader.SetText(2, account(i));
        loader.SetText(3, vendor(i));
        loader.EndRow();
        const char16_t *atDay = days->TextView(slot).utf16();
        const char16_t *atAccount = accountsColumn->TextView(slot).utf16();
        ASSERT_EQ(dayPlace.emplace(day(i), atDay).first->second, atDay) << i;
        ASSERT_EQ(accountPlace.emplace(account(i), atAccount).first->second, atAccount) << i;
        const char16_t *atVendor = vendors->TextView(slot).utf16();
        ASSERT_EQ(vendorPlace.emplace(vendor(i), atVendor).first->second, atVendor) << i;
    }
    EXPECT_EQ(dayPlace.size(), 84u);
    loader.Commit();
    int i = 0;
    for (t.First(); !t.Eof(); t.Next(), ++i) {
        ASSERT_EQ(t.FieldByName("DAY").AsString(), day(i));
        ASSERT_EQ(t.FieldByName("DESC").AsString(), desc(i));
        ASSERT_EQ(t.FieldByName("ACCOUNT").AsString(), account(i));
        ASSERT_EQ(t.FieldByName("VENDOR").AsString(), vendor(i));
    }
    EXPECT_EQ(i, rows);
}
