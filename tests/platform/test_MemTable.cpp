// The dataset's own behaviour: fields and values, states and events, navigation, locate,
// bookmarks and index order.
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A small rules-like table: ID, CLIENT_ID, WORD, ACCOUNT, AMOUNT, ACTIVE.
std::unique_ptr<TMemTable> MakeRules()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_ID", ftSmallint);
    t->AddField("WORD", ftString, 80, true);
    t->AddField("ACCOUNT", ftString, 80);
    t->AddField("AMOUNT", ftCurrency);
    t->AddField("ACTIVE", ftBoolean).DefaultValue = true;
    t->CreateDataSet();
    return t;
}

void AddRow(TMemTable &t, int id, int client, const QString &word, const QString &account = {})
{
    t.Append();
    t.FieldByName("ID").SetAsInteger(id);
    t.FieldByName("CLIENT_ID").SetAsInteger(client);
    t.FieldByName("WORD").SetAsString(word);
    if (!account.isEmpty())
        t.FieldByName("ACCOUNT").SetAsString(account);
    t.Post();
}

QStringList Column(TMemTable &t, const QString &field)
{
    QStringList out;
    for (t.First(); !t.Eof(); t.Next())
        out << t.FieldByName(field).AsString();
    return out;
}

} // namespace

TEST(MemTable, FieldValuesConvertBetweenKinds)
{
    auto t = MakeRules();
    t->Append();
    EXPECT_TRUE(t->FieldByName("ACTIVE").AsBoolean()) << "the default applies to a new row";
    EXPECT_TRUE(t->FieldByName("ACCOUNT").IsNull());
    EXPECT_EQ(t->FieldByName("ACCOUNT").AsString(), QString());
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 0);

    t->FieldByName("ID").SetAsString(" 812 ");
    t->FieldByName("AMOUNT").SetAsString("$1,234.5");
    t->FieldByName("WORD").SetAsString("ACME");
    t->FieldByName("CLIENT_ID").SetAsVariant(QVariant(7.0));
    t->Post();

    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 812);
    EXPECT_EQ(t->FieldByName("ID").AsString(), "812");
    EXPECT_EQ(t->FieldByName("AMOUNT").AsCurrency(), Currency::FromRaw(12345000));
    EXPECT_EQ(t->FieldByName("AMOUNT").AsString(), "1234.5");
    EXPECT_EQ(t->FieldByName("AMOUNT").DisplayText(), "1,234.50");
    EXPECT_EQ(t->FieldByName("CLIENT_ID").AsVariant(), QVariant(7));
    EXPECT_EQ(t->FieldByName("ACTIVE").AsString(), "True");
    EXPECT_EQ(t->FieldByName("word").FieldName(), "WORD") << "names ignore case";

    t->Edit();
    // A value that is not a number for a number field is refused and changes nothing.
    EXPECT_THROW(t->FieldByName("ID").SetAsString("abc"), EDatabaseError);
    EXPECT_THROW(t->FieldByName("CLIENT_ID").SetAsInteger(70000), EDatabaseError) << "16-bit range";
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 812);
    t->Cancel();

    EXPECT_THROW(t->FieldByName("NOPE"), EDatabaseError);
    EXPECT_EQ(t->FindField("NOPE"), nullptr);
    EXPECT_THROW(t->FieldByName("ID").SetAsInteger(1), EDatabaseError) << "browse state is read-only";
}

// A text read in place is the text AsString gives, null and empty apart, for rows that share one
// stored text, while a row is edited, after another row's edit has let go of a text they shared and
// after so many edits that the stored texts were compacted; a view held while another row is edited
// stays right until that edit is posted.
TEST(MemTable, TextViewsReadEachRowsTextInPlace)
{
    auto t = MakeRules();
    AddRow(*t, 1, 7, "ACME", "Office");
    AddRow(*t, 2, 7, "ACME", "Office");
    AddRow(*t, 3, 7, "Zed", "");
    t->Edit();
    t->FieldByName("ACCOUNT").SetAsString(QString(""));
    t->Post();
    AddRow(*t, 4, 7, "Null account");
    TField &word = t->FieldByName("WORD");
    TField &account = t->FieldByName("ACCOUNT");
    const auto expectEveryRowAsStored = [&](const char *when) {
        for (t->First(); !t->Eof(); t->Next()) {
            for (TField *f : {&word, &account}) {
                const QStringView view = f->TextView();
                EXPECT_EQ(f->AsString(), view.toString()) << when << ", row " << t->RecNo();
                EXPECT_EQ(f->IsNull(), view.isNull()) << when << ", row " << t->RecNo();
            }
        }
    };
    expectEveryRowAsStored("as added");
    t->SetRecNo(3);
    EXPECT_TRUE(account.TextView().isEmpty());
    EXPECT_FALSE(account.TextView().isNull()) << "an empty text is not a null";
    t->SetRecNo(4);
    EXPECT_TRUE(account.TextView().isNull());

    t->First();
    const QStringView first = word.TextView();
    t->Next();
    t->Edit();
    word.SetAsString("BETA");
    EXPECT_EQ(u"BETA", word.TextView()) << "the edit's own text while editing";
    EXPECT_EQ(u"ACME", first) << "held while another row is edited";
    t->Post();
    expectEveryRowAsStored("after the shared text's row changed");
    t->First();
    EXPECT_EQ(u"ACME", word.TextView());

    t->SetRecNo(2);
    for (int i = 0; i < 300; ++i) {
        t->Edit();
        word.SetAsString(QStringLiteral("Edit number %1 of the second row's keyword").arg(i));
        t->Post();
    }
    expectEveryRowAsStored("after the texts were compacted");

    EXPECT_THROW(t->FieldByName("ID").TextView(), EDatabaseError) << "not a text field";
}

TEST(MemTable, DateAndBlobFieldsKeepTheirValues)
{
    TMemTable t;
    t.AddField("WHEN", ftDateTime);
    t.AddField("DAY", ftDate);
    t.AddField("DATA", ftBlob);
    t.AddField("NOTE", ftMemo);
    t.CreateDataSet();
    const QDateTime when(QDate(2024, 5, 1), QTime(10, 0, 0, 250));
    t.Append();
    t.FieldByName("WHEN").SetAsDateTime(when);
    t.FieldByName("DAY").SetAsString("2024-02-29");
    t.FieldByName("DATA").SetAsBytes(QByteArray("\x00\x01\xff", 3));
    t.FieldByName("NOTE").SetAsString(QString(5000, u'x'));
    t.Post();
    EXPECT_EQ(t.FieldByName("WHEN").AsDateTime(), when);
    EXPECT_EQ(t.FieldByName("WHEN").AsString(), "2024-05-01T10:00:00.250");
    EXPECT_EQ(t.FieldByName("DAY").AsDate(), QDate(2024, 2, 29));
    EXPECT_EQ(t.FieldByName("DATA").AsBytes(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(t.FieldByName("NOTE").AsString().size(), 5000) << "sizes never cut stored text";
}

TEST(MemTable, EventsRunInOrderAroundEachStep)
{
    auto t = MakeRules();
    QStringList log;
    auto note = [&log](const char *name) { return [&log, name](TMemTable &) { log << name; }; };
    t->BeforeInsert = note("BeforeInsert");
    t->AfterInsert = note("AfterInsert");
    t->OnNewRecord = note("OnNewRecord");
    t->BeforeEdit = note("BeforeEdit");
    t->AfterEdit = note("AfterEdit");
    t->BeforePost = note("BeforePost");
    t->AfterPost = note("AfterPost");
    t->BeforeCancel = note("BeforeCancel");
    t->AfterCancel = note("AfterCancel");
    t->BeforeDelete = note("BeforeDelete");
    t->AfterDelete = note("AfterDelete");
    t->BeforeScroll = note("BeforeScroll");
    t->AfterScroll = note("AfterScroll");

    t->Append();
    t->FieldByName("WORD").SetAsString("ACME");
    t->Post();
    EXPECT_EQ(log, QStringList({"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                "AfterScroll", "BeforePost", "AfterPost"}));
    log.clear();
    t->Edit();
    t->FieldByName("WORD").SetAsString("ACME2");
    t->Cancel();
    EXPECT_EQ(log, QStringList({"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));
    EXPECT_EQ(t->FieldByName("WORD").AsString(), "ACME");
    log.clear();
    t->Delete();
    EXPECT_EQ(log, QStringList({"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST(MemTable, AbortInBeforePostKeepsTheRowInEditState)
{
    auto t = MakeRules();
    AddRow(*t, 1, 7, "ACME");
    bool refuse = true;
    int afterPost = 0;
    t->BeforePost = [&](TMemTable &ds) {
        if (refuse && ds.FieldByName("ACCOUNT").IsNull())
            Abort();
    };
    t->AfterPost = [&](TMemTable &) { ++afterPost; };

    t->Edit();
    t->FieldByName("WORD").SetAsString("ACME CORP");
    EXPECT_THROW(t->Post(), EAbort);
    EXPECT_EQ(t->State(), dsEdit);
    EXPECT_EQ(t->FieldByName("WORD").AsString(), "ACME CORP") << "the edit stays open";
    EXPECT_EQ(t->FieldByName("WORD").OldValue().toString(), "ACME") << "nothing was stored";
    EXPECT_EQ(afterPost, 0);

    t->FieldByName("ACCOUNT").SetAsString("Sales");
    t->Post();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(afterPost, 1);

    // An aborted insert leaves the dataset as it was.
    t->BeforeInsert = [](TMemTable &) { Abort(); };
    EXPECT_THROW(t->Append(), EAbort);
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->RecordCount(), 1);
}

TEST(MemTable, OnNewRecordSetsDefaultsThatDoNotCountAsChanges)
{
    auto t = MakeRules();
    t->OnNewRecord = [](TMemTable &ds) { ds.FieldByName("ACCOUNT").SetAsString("Uncategorized"); };
    t->Append();
    EXPECT_EQ(t->FieldByName("ACCOUNT").AsString(), "Uncategorized");
    EXPECT_TRUE(t->FieldByName("ACTIVE").AsBoolean());
    EXPECT_FALSE(t->Modified());
    // An untouched new row is dropped by a scroll, not posted with an empty required field.
    t->First();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST(MemTable, RequiredFieldsRefuseThePost)
{
    auto t = MakeRules();
    t->Append();
    t->FieldByName("ID").SetAsInteger(1);
    try {
        t->Post();
        FAIL() << "posted without WORD";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Field 'WORD' must have a value.");
    }
    t->FieldByName("WORD").SetAsString("");
    EXPECT_THROW(t->Post(), EDatabaseError) << "empty text counts as empty";
    EXPECT_EQ(t->State(), dsInsert);
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST(MemTable, NavigationFlagsAndPositions)
{
    auto t = MakeRules();
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->RecNo(), 0);
    EXPECT_THROW(t->Delete(), EDatabaseError);
    for (int i = 1; i <= 3; ++i)
        AddRow(*t, i, 1, QStringLiteral("W%1").arg(i));
    t->First();
    EXPECT_TRUE(t->Bof());
    EXPECT_FALSE(t->Eof());
    t->Next();
    t->Next();
    EXPECT_EQ(t->RecNo(), 3);
    EXPECT_FALSE(t->Eof());
    t->Next();
    EXPECT_TRUE(t->Eof()) << "Next on the last row sets Eof and stays";
    EXPECT_EQ(t->RecNo(), 3);
    EXPECT_EQ(t->MoveBy(-5), -2);
    EXPECT_TRUE(t->Bof());
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 2);

    // Insert puts the new row before the current one; Append at the end.
    t->Insert();
    t->FieldByName("ID").SetAsInteger(9);
    t->FieldByName("WORD").SetAsString("W9");
    t->Post();
    EXPECT_EQ(Column(*t, "ID"), QStringList({"1", "9", "2", "3"}));

    // Deleting the last row leaves the cursor on the new last row.
    t->Last();
    t->Delete();
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(t->RecordCount(), 3);
}

TEST(MemTable, EditOnAnEmptyDatasetInserts)
{
    auto t = MakeRules();
    t->Edit();
    EXPECT_EQ(t->State(), dsInsert);
}

TEST(MemTable, CloseDiscardsRowsAndOpenStartsEmpty)
{
    auto t = MakeRules();
    AddRow(*t, 1, 1, "A");
    EXPECT_THROW(t->AddField("LATE", ftInteger), EDatabaseError);
    t->Close();
    EXPECT_FALSE(t->Active());
    EXPECT_THROW(t->First(), EDatabaseError);
    EXPECT_THROW((void)t->FieldByName("ID").AsInteger(), EDatabaseError);
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    AddRow(*t, 2, 1, "B");
    t->EmptyDataSet();
    EXPECT_TRUE(t->IsEmpty());
}

TEST(MemTable, LocateFindsByOneOrSeveralFields)
{
    auto t = MakeRules();
    AddRow(*t, 1, 7, "Acme Corp");
    AddRow(*t, 2, 7, "ACME");
    AddRow(*t, 3, 8, "acme");
    AddRow(*t, 4, 8, "Beta");
    t->Append();   // a row without a client
    t->FieldByName("ID").SetAsInteger(5);
    t->FieldByName("WORD").SetAsString("Gamma");
    t->Post();
    t->Last();

    struct TCase
    {
        const char *Fields;
        QVariant Values;
        TLocateOptions Options;
        int ExpectedId;   // 0 = not found
    };
    const TCase cases[] = {
        {"ID", 3, 0, 3},
        {"ID", "3", 0, 3},                      // text converts to the field's type
        {"ID", "x", 0, 0},                      // and a key that cannot convert finds nothing
        {"WORD", "acme", 0, 3},                 // exact case
        {"WORD", "acme", loCaseInsensitive, 1 + 1},
        {"WORD", "Acme C", loPartialKey, 1},
        {"WORD", "acme c", loPartialKey, 0},
        {"WORD", "acme c", loPartialKey | loCaseInsensitive, 1},
        {"CLIENT_ID;WORD", QVariantList{8, "ACME"}, loCaseInsensitive, 3},
        {"CLIENT_ID;WORD", QVariantList{9, "ACME"}, loCaseInsensitive, 0},
        {"ACCOUNT", QVariant(), 0, 1},          // a null key finds a null field
        {"CLIENT_ID", 8, 0, 3},                 // the first of several
        {"CLIENT_ID", 0, 0, 0},                 // an empty field is no number
        {"CLIENT_ID", QVariant(), 0, 5},
        {"WORD;CLIENT_ID", QVariantList{"beta", 8}, loCaseInsensitive, 4},
        {"ID;CLIENT_ID", QVariantList{4, 7}, 0, 0},
        {"ID;CLIENT_ID", QVariantList{4, "8"}, 0, 4},
    };
    for (const TCase &c : cases) {
        const bool found = t->Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(found, c.ExpectedId != 0) << c.Fields << " " << c.Values.toString().toStdString();
        if (found) {
            EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.ExpectedId) << c.Fields;
        }
    }
    // Not found leaves the cursor where it was.
    t->SetRecNo(4);
    EXPECT_FALSE(t->Locate("ID", 99));
    EXPECT_EQ(t->RecNo(), 4);
    EXPECT_THROW(t->Locate("ID;WORD", 1), EDatabaseError) << "two fields need two values";

    EXPECT_EQ(t->Lookup("ID", 2, "WORD").toString(), "ACME");
    EXPECT_EQ(t->Lookup("ID", 2, "WORD;CLIENT_ID").toList(), QVariantList({"ACME", 7}));
    EXPECT_FALSE(t->Lookup("ID", 42, "WORD").isValid());
    EXPECT_EQ(t->RecNo(), 4) << "Lookup does not move";
}

TEST(MemTable, LocateOnTheIndexFieldMatchesTheWalk)
{
    // Binary search is used when the key is the leading index field; it must find what a walk
    // finds, including the first of several equal rows and case variants.
    auto t = MakeRules();
    const QStringList words = {"delta", "Alpha", "charlie", "ALPHA", "bravo", "alpha", "Echo", "", "alp"};
    int id = 0;
    for (const QString &w : words) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(++id);
        t->FieldByName("CLIENT_ID").SetAsInteger(id % 2);
        if (!w.isEmpty())
            t->FieldByName("WORD").SetAsString(w);
        else
            t->FieldByName("WORD").SetAsString(" ");
        t->Post();
    }
    auto probe = [&](const QString &index) {
        t->SetIndexFieldNames(index);
        QStringList out;
        for (const char *key : {"alpha", "ALPHA", "alp", "zulu", "Echo", "b", " "})
            for (TLocateOptions o : {0u, unsigned(loCaseInsensitive), unsigned(loPartialKey),
                                     unsigned(loPartialKey | loCaseInsensitive)})
                out << (t->Locate("WORD", key, o) ? t->FieldByName("ID").AsString() : "-");
        return out;
    };
    const QStringList walked = probe("");
    const QStringList sorted = probe("WORD");
    const QStringList sortedDesc = probe("WORD:D");
    // The first match differs with the order, so compare found/not found, and the values found.
    ASSERT_EQ(walked.size(), sorted.size());
    for (int i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i] == "-", sorted[i] == "-") << i;
        EXPECT_EQ(walked[i] == "-", sortedDesc[i] == "-") << i;
    }
    // On the index, the first of equal keys in index order is found: case variants sort upper
    // case first, then by the next index field.
    t->SetIndexFieldNames("WORD;ID:D");
    ASSERT_TRUE(t->Locate("WORD", "alpha", loCaseInsensitive));
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 4);
    ASSERT_TRUE(t->Locate("WORD", "alpha"));
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 6);
    ASSERT_TRUE(t->Locate("WORD", "Alpha"));
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 2);
}

TEST(MemTable, IndexOrdersBySeveralFieldsAndFollowsChanges)
{
    auto t = MakeRules();
    AddRow(*t, 1, 2, "b");
    AddRow(*t, 2, 1, "B");
    AddRow(*t, 3, 2, "a");
    AddRow(*t, 4, 1, "c");
    AddRow(*t, 5, 1, "b");

    t->SetIndexFieldNames("CLIENT_ID;WORD");
    EXPECT_EQ(Column(*t, "ID"), QStringList({"2", "5", "4", "3", "1"}))
        << "text ignores case first; equal keys keep their natural order";
    t->SetIndexFieldNames("CLIENT_ID:D, WORD");
    EXPECT_EQ(Column(*t, "ID"), QStringList({"3", "1", "2", "5", "4"}));
    EXPECT_THROW(t->SetIndexFieldNames("NOPE"), EDatabaseError);
    EXPECT_EQ(t->IndexFieldNames(), "CLIENT_ID:D, WORD") << "a bad index changes nothing";

    // A posted row moves to its place and the cursor goes with it.
    t->First();
    t->Edit();
    t->FieldByName("CLIENT_ID").SetAsInteger(0);
    t->Post();
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(t->RecNo(), 5);
    AddRow(*t, 6, 3, "z");
    EXPECT_EQ(t->RecNo(), 1);

    // Back to natural order.
    t->SetIndexFieldNames("");
    EXPECT_EQ(Column(*t, "ID"), QStringList({"1", "2", "3", "4", "5", "6"}));
}

TEST(MemTable, BookmarksReturnWhileTheRowExists)
{
    auto t = MakeRules();
    for (int i = 1; i <= 4; ++i)
        AddRow(*t, i, 1, QStringLiteral("W%1").arg(i));
    t->SetRecNo(3);
    const TBookmark mark = t->GetBookmark();
    t->SetIndexFieldNames("ID:D");
    t->First();
    ASSERT_TRUE(t->BookmarkValid(mark));
    t->GotoBookmark(mark);
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 3) << "a bookmark survives a new order";

    t->Delete();
    EXPECT_FALSE(t->BookmarkValid(mark));
    EXPECT_THROW(t->GotoBookmark(mark), EDatabaseError);

    t->First();
    const TBookmark first = t->GetBookmark();
    t->EmptyDataSet();
    AddRow(*t, 1, 1, "again");
    EXPECT_FALSE(t->BookmarkValid(first)) << "emptying invalidates old bookmarks";
    EXPECT_FALSE(t->BookmarkValid(TBookmark()));
}

// In index order a bookmark's row is looked for among the rows of its keys: it is found among many
// equal keys, after other rows and its own row changed their keys through this cursor or a clone.
TEST(MemTable, BookmarksFindTheirRowAmongEqualKeysInIndexOrder)
{
    auto t = MakeRules();
    for (int i = 1; i <= 60; ++i)
        AddRow(*t, i, i % 3, QStringLiteral("W%1").arg(i));
    t->SetIndexFieldNames("CLIENT_ID");
    ASSERT_TRUE(t->Locate("ID", 25));
    const TBookmark mark = t->GetBookmark();
    const auto expectMark = [&](const char *step) {
        t->First();
        ASSERT_TRUE(t->BookmarkValid(mark)) << step;
        t->GotoBookmark(mark);
        EXPECT_EQ(t->FieldByName("ID").AsInteger(), 25) << step;
    };
    expectMark("among twenty rows of one key");

    ASSERT_TRUE(t->Locate("ID", 26));
    t->Edit();
    t->FieldByName("CLIENT_ID").SetAsInteger(1);   // another row joins the key
    t->Post();
    expectMark("another row moved");

    t->GotoBookmark(mark);
    t->Edit();
    t->FieldByName("CLIENT_ID").SetAsInteger(7);   // the row itself moves to the end
    t->Post();
    expectMark("its own key changed here");

    TMemTable clone;
    clone.CloneCursor(*t);
    ASSERT_TRUE(clone.Locate("ID", 25));
    clone.Edit();
    clone.FieldByName("CLIENT_ID").SetAsInteger(0);
    clone.Post();
    expectMark("its own key changed through a clone");

    t->GotoBookmark(mark);
    t->Delete();
    EXPECT_FALSE(t->BookmarkValid(mark));
}

TEST(MemTable, AutoIncrementNumbersNewRows)
{
    TMemTable t;
    t.AddField("Order", ftAutoInc);
    t.AddField("Text", ftString, 20);
    t.CreateDataSet();
    for (const char *s : {"a", "b", "c"}) {
        t.Append();
        t.FieldByName("Text").SetAsString(s);
        t.Post();
    }
    EXPECT_EQ(Column(t, "Order"), QStringList({"1", "2", "3"}));
}

TEST(MemTable, ChangeLogCountsPostedChangesWhileOn)
{
    auto t = MakeRules();
    AddRow(*t, 1, 1, "A");
    EXPECT_EQ(t->ChangeCount(), 1);
    t->SetLogChanges(false);
    AddRow(*t, 2, 1, "B");
    t->Delete();
    EXPECT_EQ(t->ChangeCount(), 1);
    t->SetLogChanges(true);
    t->Delete();
    EXPECT_EQ(t->ChangeCount(), 2);
    t->MergeChangeLog();
    EXPECT_EQ(t->ChangeCount(), 0);
}

// The rows' stamp moves with every stored change and with nothing else, is the same through a
// clone, and never comes back after the rows were emptied or the dataset reopened.
TEST(MemTable, RowsStampMovesWithEachStoredChangeOnly)
{
    auto t = MakeRules();
    std::vector<TRowsStamp> seen{t->RowsStamp()};
    const auto moved = [&](const char *step) {
        const TRowsStamp now = t->RowsStamp();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), now), 0) << step << ": a stamp seen before";
        seen.push_back(now);
    };
    AddRow(*t, 1, 1, "A");
    moved("insert");
    AddRow(*t, 2, 1, "B");
    moved("second insert");

    // Moving, reading, an edit cancelled and a clone's own moves store nothing.
    const TRowsStamp before = t->RowsStamp();
    t->First();
    t->Next();
    (void)t->FieldByName("WORD").AsString();
    t->Edit();
    t->FieldByName("WORD").SetAsString("changed");
    t->Cancel();
    TMemTable clone;
    clone.CloneCursor(*t);
    clone.Last();
    EXPECT_EQ(t->RowsStamp(), before);
    EXPECT_EQ(clone.RowsStamp(), before) << "one stamp for every cursor over the rows";

    t->Edit();
    t->FieldByName("WORD").SetAsString("changed");
    t->Post();
    moved("edit");
    EXPECT_EQ(clone.RowsStamp(), t->RowsStamp()) << "a change through one cursor shows in the other";
    clone.First();
    clone.Delete();
    moved("delete through the clone");
    TMemTable source;
    source.AddField("ID", ftInteger);
    source.AddField("WORD", ftString, 80);
    source.CreateDataSet();
    source.Append();
    source.FieldByName("ID").SetAsInteger(9);
    source.FieldByName("WORD").SetAsString("Z");
    source.Post();
    t->AppendRowsFrom(source);
    moved("rows appended");
    t->EmptyDataSet();
    moved("emptied");
    t->Close();
    EXPECT_EQ(t->RowsStamp(), TRowsStamp{}) << "closed";
    t->Open();
    moved("reopened empty");
}

namespace {

class TRecorder : public IDataSetObserver
{
public:
    void DataEvent(TMemTable &, TDataEvent event, int) override { Events.push_back(event); }
    std::vector<TDataEvent> Events;
};

} // namespace

TEST(MemTable, DisabledControlsHearOneChangeWhenEnabledAndNothingOfAWalk)
{
    auto t = MakeRules();
    TRecorder rec;
    t->AddObserver(&rec);
    AddRow(*t, 1, 1, "A");
    EXPECT_FALSE(rec.Events.empty());
    rec.Events.clear();

    t->DisableControls();
    t->DisableControls();
    EXPECT_TRUE(t->ControlsDisabled());
    AddRow(*t, 2, 1, "B");
    t->First();
    // Post still asks edits for their pending text; nothing else is told.
    for (TDataEvent e : rec.Events)
        EXPECT_EQ(e, TDataEvent::UpdateRecord);
    rec.Events.clear();
    t->EnableControls();
    EXPECT_TRUE(rec.Events.empty()) << "still disabled once";
    t->EnableControls();
    EXPECT_FALSE(t->ControlsDisabled());
    EXPECT_EQ(rec.Events, std::vector<TDataEvent>{TDataEvent::DataSetChange});

    // A walk that changes nothing: back where it started, nothing is told; ended on another row,
    // only that the cursor moved (from where it was when the controls were disabled).
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "back where it started" : "ended elsewhere");
        t->First();
        rec.Events.clear();
        std::vector<int> infos;
        struct TInfo : IDataSetObserver
        {
            std::vector<int> *Infos;
            void DataEvent(TMemTable &, TDataEvent, int info) override { Infos->push_back(info); }
        } info;
        info.Infos = &infos;
        t->AddObserver(&info);
        t->DisableControls();
        for (t->First(); !t->Eof(); t->Next())
            (void)t->FieldByName(QStringLiteral("WORD")).AsString();
        if (back)
            t->First();
        else
            t->Last();
        t->EnableControls();
        t->RemoveObserver(&info);
        EXPECT_EQ(rec.Events, back ? std::vector<TDataEvent>{} : std::vector<TDataEvent>{TDataEvent::DataSetScroll});
        EXPECT_EQ(infos, back ? std::vector<int>{} : std::vector<int>{0});
    }
    t->RemoveObserver(&rec);
}

namespace {

// The index's order of two texts, written plainly: each unit case-folded (ASCII letters
// lower-cased), then the texts as they stand; a shorter text before a longer one it begins.
int PlainTextOrder(const QString &a, const QString &b)
{
    const auto fold = [](QChar c) {
        return c.unicode() < 128 ? char32_t(QChar(c).toLower().unicode()) : QChar::toCaseFolded(char32_t(c.unicode()));
    };
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// A thousand rows in two loads and some edits, ordered on keys of few distinct texts (kept once
// in each load's texts, so an equal text lies in two places), of texts that share long
// beginnings and differ in one place (ASCII and not, in case or not, either side of every eighth
// unit), nulls and empty texts: each index walks the rows as a plain stable sort of their texts
// orders them, equal keys in the order the rows came.
TEST(MemTable, IndexOrderOfManyRowsFollowsTheirTextsAndKeepsTiesInOrder)
{
    const QString base = QStringLiteral("POS PURCHASE MERCHANT ABCDEFGHIJ");
    QStringList words{base};
    for (const int at : {0, 6, 7, 8, 9, 15, 16, 17, 23, 24, 31}) {
        QString flipped = base, other = base, accented = base, upper = base;
        flipped[at] = flipped[at].isUpper() ? flipped[at].toLower() : flipped[at].toUpper();
        other[at] = QLatin1Char('Q');
        accented[at] = QChar(0x00E9);
        upper[at] = QChar(0x00C9);
        words << flipped << other << accented << upper << base.left(at + 1);
    }
    const QStringList days{"03/07/2024", "03/07/2024 ", "3/7/2024", "03/08/2024", "MAR 7", "Mar 7", "mar 7",
                           QString::fromUtf8("\u00c9t\u00e9"), QString::fromUtf8("\u00e9t\u00e9"), "", "-"};
    TMemTable t;
    t.AddField("ID", ftInteger);
    t.AddField("DAY", ftString, 20);
    t.AddField("WORD", ftString, 80);   // a few dozen texts: ranked
    t.AddField("DESC", ftString, 80);   // hundreds: compared as texts
    t.CreateDataSet();
    struct TRow
    {
        int Id;
        std::optional<QString> Day, Word, Desc;
    };
    std::vector<TRow> rows;
    const auto load = [&](int from, int to) {
        TMemTableLoader loader(t);
        for (int i = from; i < to; ++i) {
            TRow row{i, {}, words[(i * 7) % words.size()], {}};
            if (i % 17 != 5)
                row.Day = days[(i * 5) % days.size()];
            row.Desc = *row.Word + QString::number(i % 5);
            if (i % 31 == 0)
                row.Desc.reset();
            loader.BeginRow();
            loader.SetInteger(0, row.Id);
            for (const auto &[field, text] : {std::pair{1, row.Day}, {2, row.Word}, {3, row.Desc}})
                if (text)
                    loader.SetText(field, *text);
            loader.EndRow();
            rows.push_back(row);
        }
        loader.Commit();
    };
    load(0, 560);
    load(560, 1200);
    t.SetIndexFieldNames("ID");
    for (int id = 3; id < 1200; id += 41) {   // edited texts join the table's texts
        ASSERT_TRUE(t.Locate("ID", id));
        TRow &row = rows[size_t(id)];
        row.Day = days[size_t(id) % days.size()];
        row.Word = words[(id * 3) % words.size()];
        t.Edit();
        t.FieldByName("DAY").SetAsString(*row.Day);
        t.FieldByName("WORD").SetAsString(*row.Word);
        t.Post();
    }
    const auto text = [](const TRow &row, const QString &field) -> const std::optional<QString> & {
        return field == "DAY" ? row.Day : field == "WORD" ? row.Word : row.Desc;
    };
    for (const char *index : {"DAY;WORD", "DAY:D;ID", "WORD;DAY", "WORD:D;DESC", "DESC;DAY", "DESC:D", "DAY"}) {
        SCOPED_TRACE(index);
        std::vector<std::pair<QString, bool>> keys;
        for (const QString &part : QString::fromLatin1(index).split(';'))
            keys.emplace_back(part.section(':', 0, 0), part.endsWith(":D"));
        std::vector<TRow> expected = rows;
        std::stable_sort(expected.begin(), expected.end(), [&](const TRow &a, const TRow &b) {
            for (const auto &[field, desc] : keys) {
                int c;
                if (field == "ID") {
                    c = a.Id < b.Id ? -1 : (a.Id > b.Id ? 1 : 0);
                } else {
                    const std::optional<QString> &x = text(a, field);
                    const std::optional<QString> &y = text(b, field);
                    c = !x || !y ? (bool(x) == bool(y) ? 0 : (!x ? -1 : 1)) : PlainTextOrder(*x, *y);
                }
                if (c != 0)
                    return desc ? c > 0 : c < 0;
            }
            return false;
        });
        t.SetIndexFieldNames(QString::fromLatin1(index));
        std::vector<int> walked;
        for (t.First(); !t.Eof(); t.Next())
            walked.push_back(t.FieldByName("ID").AsInteger());
        std::vector<int> wanted;
        for (const TRow &row : expected)
            wanted.push_back(row.Id);
        EXPECT_EQ(walked, wanted);
    }
}
