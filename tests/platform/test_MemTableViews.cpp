// What a dataset's cursor sees: master-detail, filters, clones, aggregates, calculated and lookup
// fields, copying rows between datasets.
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

std::unique_ptr<TMemTable> MakeClients()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_NAME", ftString, 50);
    t->CreateDataSet();
    for (auto [id, name] : {std::pair{7, "Acme"}, {8, "Beta"}, {9, "Gamma"}}) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(id);
        t->FieldByName("CLIENT_NAME").SetAsString(name);
        t->Post();
    }
    t->First();
    return t;
}

std::unique_ptr<TMemTable> MakeQueue()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_ID", ftString, 20);   // text, as in the send queue
    t->AddField("SENT", ftBoolean);
    t->AddField("TRANSACTIONS", ftSmallint);
    t->AddField("TOTAL", ftCurrency);
    t->AddField("NAME", ftString, 50);
    t->CreateDataSet();
    struct TRow
    {
        int Id;
        const char *Client;
        QVariant Sent;
        QVariant Tx;
        const char *Total;
        const char *Name;
    };
    const TRow rows[] = {
        {1, "7", false, 10, "10.10", "O'Brien"},
        {2, "8", true, 5, "0.20", "acme"},
        {3, "7", true, QVariant(), "-3.3333", "Beta"},
        {4, "9", QVariant(), 2, "100", "beta corp"},
    };
    for (const TRow &r : rows) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(r.Id);
        t->FieldByName("CLIENT_ID").SetAsString(r.Client);
        t->FieldByName("SENT").SetAsVariant(r.Sent);
        t->FieldByName("TRANSACTIONS").SetAsVariant(r.Tx);
        t->FieldByName("TOTAL").SetAsString(r.Total);
        t->FieldByName("NAME").SetAsString(r.Name);
        t->Post();
    }
    t->First();
    return t;
}

QStringList Ids(TMemTable &t)
{
    QStringList out;
    const TBookmark mark = t.GetBookmark();
    for (t.First(); !t.Eof(); t.Next())
        out << t.FieldByName("ID").AsString();
    if (t.BookmarkValid(mark))
        t.GotoBookmark(mark);
    return out;
}

} // namespace

TEST(MemTableViews, DetailFollowsTheMasterRow)
{
    auto clients = MakeClients();
    auto queue = MakeQueue();
    int detailScrolls = 0;
    queue->AfterScroll = [&](TMemTable &) { ++detailScrolls; };
    queue->SetIndexFieldNames("CLIENT_ID");
    queue->SetMasterFields("ID");
    queue->SetMasterSource(clients.get());
    EXPECT_EQ(Ids(*queue), QStringList({"1", "3"}));

    detailScrolls = 0;
    clients->Next();
    EXPECT_EQ(Ids(*queue), QStringList({"2"})) << "the detail follows without being asked";
    EXPECT_GE(detailScrolls, 1);

    // A new detail row takes the master's key.
    queue->Append();
    EXPECT_EQ(queue->FieldByName("CLIENT_ID").AsString(), "8");
    queue->FieldByName("ID").SetAsInteger(5);
    queue->Post();
    EXPECT_EQ(Ids(*queue), QStringList({"2", "5"}));

    // While the master's controls are disabled the detail does not follow; it catches up after.
    clients->DisableControls();
    clients->Next();
    EXPECT_EQ(Ids(*queue), QStringList({"2", "5"}));
    clients->EnableControls();
    EXPECT_EQ(Ids(*queue), QStringList({"4"}));

    // A master in insert state has no key yet: the detail is empty.
    clients->Append();
    EXPECT_EQ(queue->RecordCount(), 0);
    clients->Cancel();
    EXPECT_EQ(Ids(*queue), QStringList({"4"}));

    // Detaching shows every row again; the master going away detaches too.
    queue->SetMasterSource(nullptr);
    EXPECT_EQ(queue->RecordCount(), 5);
    queue->SetMasterSource(clients.get());
    clients.reset();
    EXPECT_EQ(queue->MasterSource(), nullptr);
}

TEST(MemTableViews, FilterTextsSelectRows)
{
    auto t = MakeQueue();
    struct TCase
    {
        const char *Filter;
        TFilterOptions Options;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"SENT=False", 0, {"1"}},
        {"Sent = True", 0, {"2", "3"}},
        {"SENT <> True", 0, {"1", "4"}},                 // a null is unequal to every value
        {"SENT IS NULL", 0, {"4"}},
        {"SENT = NULL", 0, {"4"}},
        {"CLIENT_ID = 7", 0, {"1", "3"}},                // a number against a text field
        {"CLIENT_ID = '7' and SENT = true", 0, {"3"}},
        {"(CLIENT_ID = '8' OR CLIENT_ID = '9') AND NOT SENT = TRUE", 0, {"4"}},
        {"TRANSACTIONS >= 5", 0, {"1", "2"}},
        {"TOTAL < 0", 0, {"3"}},
        {"TOTAL > 10.1", 0, {"4"}},
        {"NAME = 'O''Brien'", 0, {"1"}},
        {"NAME = \"beta\"", 0, {}},
        {"NAME = 'beta'", foCaseInsensitive, {"3"}},
        {"NAME = 'beta*'", foCaseInsensitive, {"3", "4"}},
        {"NAME = 'beta*'", foCaseInsensitive | foNoPartialCompare, {}},
        {"[NAME] <> 'acme'", 0, {"1", "3", "4"}},
        {"'b' < NAME", 0, {"4"}},                        // the constant first: the order turned round
        {"5 <= TRANSACTIONS", 0, {"1", "2"}},
        {"0 > TOTAL", 0, {"3"}},
        {"'acme' = NAME", foCaseInsensitive, {"2"}},
        {"ID = 2", 0, {"2"}},                            // one integer field against a number
        {" [id]=3 ", 0, {"3"}},
        {"ID = -2", 0, {}},
        {"TRANSACTIONS = 2", 0, {"4"}},                  // a null of the field is no match
        {"TRANSACTIONS = 0", 0, {}},
        {"", 0, {"1", "2", "3", "4"}},
    };
    for (const TCase &c : cases) {
        t->SetFiltered(false);
        t->SetFilterOptions(c.Options);
        t->SetFilter(c.Filter);
        t->SetFiltered(true);
        EXPECT_EQ(Ids(*t), c.Expected) << c.Filter;
    }

    // A text that does not parse raises and keeps the filter that was there.
    t->SetFilterOptions(0);
    t->SetFilter("SENT = True");
    for (const char *bad : {"SENT = ", "NOPE = 1", "ID = 'x'", "(SENT = True", "ID == 1", "NAME = 'open"})
        EXPECT_THROW(t->SetFilter(bad), EDatabaseError) << bad;
    EXPECT_EQ(t->Filter(), "SENT = True");
    EXPECT_EQ(Ids(*t), QStringList({"2", "3"}));
}

TEST(MemTableViews, FilteredViewFollowsEditsAndPredicate)
{
    auto t = MakeQueue();
    t->SetFilter("SENT = False");
    t->SetFiltered(true);
    ASSERT_EQ(Ids(*t), QStringList({"1"}));
    // A row posted out of the filter leaves the view.
    t->Edit();
    t->FieldByName("SENT").SetAsBoolean(true);
    t->Post();
    EXPECT_EQ(t->RecordCount(), 0);

    // The typed predicate works alone and together with the text.
    t->SetFilter("");
    t->OnFilterRecord = [](TMemTable &ds) { return ds.FieldByName("TRANSACTIONS").AsInteger() > 4; };
    t->Refilter();
    EXPECT_EQ(Ids(*t), QStringList({"1", "2"}));
    t->SetFilter("CLIENT_ID = '8'");
    EXPECT_EQ(Ids(*t), QStringList({"2"}));
    // An "ID = n" text and the predicate both decide.
    t->SetFilter("ID = 1");
    EXPECT_EQ(Ids(*t), QStringList({"1"}));
    t->SetFilter("ID = 4");
    EXPECT_EQ(Ids(*t), QStringList());
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), 4);
}

// Taking a filter off shows the rows as they are then, in the order of that moment, the cursor on
// the first: whatever happened while the filter was on (the view from before the filter is given
// back only while nothing changed), in natural order and in index order.
TEST(MemTableViews, TakingTheFilterOffShowsTheRowsAsTheyAreThen)
{
    struct TCase
    {
        const char *Name;
        std::function<void(TMemTable &)> WhileFiltered;
        QStringList Natural, ByName;
    };
    const auto append = [](TMemTable &t) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(5);
        t.FieldByName("NAME").SetAsString("Zed");
        t.Post();
    };
    const TCase cases[] = {
        {"nothing", [](TMemTable &) {}, {"1", "2", "3", "4"}, {"2", "3", "4", "1"}},
        {"a row added", append, {"1", "2", "3", "4", "5"}, {"2", "3", "4", "1", "5"}},
        {"a row changed through a clone",
         [](TMemTable &t) {
             TMemTable clone;
             clone.CloneCursor(t);
             ASSERT_TRUE(clone.Locate("ID", 4));
             clone.Edit();
             clone.FieldByName("NAME").SetAsString("Aardvark");
             clone.Post();
             clone.Delete();
         },
         {"1", "2", "3"}, {"2", "3", "1"}},
        {"another order", [](TMemTable &t) { t.SetIndexFieldNames("ID:D"); }, {"4", "3", "2", "1"}, {"4", "3", "2", "1"}},
        {"the shown row deleted", [](TMemTable &t) { t.Delete(); }, {"2", "3", "4"}, {"2", "3", "4"}},
    };
    for (const char *index : {"", "NAME"}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " / order \"" + index + "\"");
            auto t = MakeQueue();
            t->SetIndexFieldNames(index);
            t->SetFilter("ID = 1");
            t->SetFiltered(true);
            ASSERT_EQ(Ids(*t), QStringList({"1"}));
            c.WhileFiltered(*t);
            t->SetFiltered(false);
            EXPECT_EQ(t->RecNo(), 1);
            EXPECT_EQ(Ids(*t), *index ? c.ByName : c.Natural);
        }
    }
}

TEST(MemTableViews, ClonesShareRowsButNotTheCursor)
{
    auto t = MakeQueue();
    t->SetRecNo(2);
    TMemTable clone;
    clone.CloneCursor(*t);
    EXPECT_TRUE(clone.IsClone());
    EXPECT_EQ(clone.RecordCount(), 4);
    clone.SetIndexFieldNames("ID:D");
    clone.First();
    EXPECT_EQ(clone.FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), 2) << "the source stays where it was";

    // Changes made through either are seen by both.
    clone.Edit();
    clone.FieldByName("NAME").SetAsString("changed");
    clone.Post();
    ASSERT_TRUE(t->Locate("ID", 4));
    EXPECT_EQ(t->FieldByName("NAME").AsString(), "changed");
    t->Append();
    t->FieldByName("ID").SetAsInteger(10);
    t->Post();
    EXPECT_EQ(clone.RecordCount(), 5);
    clone.First();
    EXPECT_EQ(clone.FieldByName("ID").AsInteger(), 10) << "the clone keeps its own order";
    t->Locate("ID", 1);
    t->Delete();
    EXPECT_EQ(Ids(clone), QStringList({"10", "4", "3", "2"}));

    // keepSettings copies the filter; a closed clone lets go and the source keeps its rows.
    t->SetFilter("SENT = True");
    t->SetFiltered(true);
    TMemTable filteredClone;
    filteredClone.CloneCursor(*t, true);
    EXPECT_EQ(Ids(filteredClone), QStringList({"2", "3"}));
    clone.Close();
    EXPECT_EQ(t->RecordCount(), 2);
    // The source closing leaves the clone its rows.
    t->Close();
    EXPECT_EQ(filteredClone.RecordCount(), 2);
}

TEST(MemTableViews, AggregatesOverTheVisibleRows)
{
    auto t = MakeQueue();
    EXPECT_EQ(t->SumCurrency("TOTAL"), Currency::FromText(u"106.9667"));
    EXPECT_EQ(t->SumInteger("TRANSACTIONS"), 17);
    EXPECT_DOUBLE_EQ(t->SumFloat("TRANSACTIONS"), 17.0);
    EXPECT_EQ(t->Count(), 4);
    EXPECT_EQ(t->Count("TRANSACTIONS"), 3) << "nulls are not counted";
    EXPECT_EQ(t->Min("NAME").toString(), "acme");
    EXPECT_EQ(t->Max("TOTAL").value<Currency>(), Currency::FromUnits(100));
    EXPECT_EQ(t->Aggregate("avg(TOTAL)").value<Currency>(), Currency::FromText(u"26.7417"));
    EXPECT_THROW(t->Aggregate("MEDIAN(TOTAL)"), EDatabaseError);
    EXPECT_THROW(t->Aggregate("SUM(NAME)"), EDatabaseError);

    t->SetFilter("CLIENT_ID = '7'");
    t->SetFiltered(true);
    EXPECT_EQ(t->SumCurrency("TOTAL"), Currency::FromText(u"6.7667"));
    t->SetFilter("CLIENT_ID = '0'");
    EXPECT_FALSE(t->Aggregate("SUM(TRANSACTIONS)").isValid()) << "null over no rows";
    EXPECT_EQ(t->SumCurrency("TOTAL"), Currency());
}

TEST(MemTableViews, AggregateCalculatedAndLookupFields)
{
    auto clients = MakeClients();
    TMemTable t;
    t.AddField("ID", ftInteger);
    t.AddField("CLIENT_ID", ftInteger);
    t.AddField("TRANSACTIONS", ftSmallint);
    t.AddLookupField("CLIENT_NAME", ftString, 50, "CLIENT_ID", clients.get(), "ID", "CLIENT_NAME");
    t.AddCalcField("LABEL", ftString, 80);
    t.AddAggregateField("TOTAL_TRANSACTIONS", "SUM(TRANSACTIONS)");
    int calcCalls = 0;
    t.OnCalcFields = [&](TMemTable &ds) {
        ++calcCalls;
        ds.FieldByName("LABEL").SetAsString(ds.FieldByName("CLIENT_NAME").AsString() + " #"
                                            + ds.FieldByName("ID").AsString());
    };
    t.CreateDataSet();
    EXPECT_TRUE(t.FieldByName("TOTAL_TRANSACTIONS").IsNull()) << "null over an empty view";
    for (auto [id, client, tx] : {std::tuple{1, 7, 3}, {2, 9, 4}, {3, 42, 5}}) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(id);
        t.FieldByName("CLIENT_ID").SetAsInteger(client);
        t.FieldByName("TRANSACTIONS").SetAsInteger(tx);
        t.Post();
    }
    EXPECT_EQ(t.FieldByName("TOTAL_TRANSACTIONS").AsInteger(), 12);
    t.First();
    EXPECT_EQ(t.FieldByName("CLIENT_NAME").AsString(), "Acme");
    EXPECT_EQ(t.FieldByName("LABEL").AsString(), "Acme #1");
    EXPECT_THROW(t.FieldByName("LABEL").SetAsString("x"), EDatabaseError);
    t.Last();
    EXPECT_TRUE(t.FieldByName("CLIENT_NAME").IsNull()) << "no client 42";
    EXPECT_EQ(t.FieldByName("LABEL").AsString(), " #3");

    // The looked-up name follows the clients table on every read.
    clients->Locate("ID", 7);
    clients->Edit();
    clients->FieldByName("CLIENT_NAME").SetAsString("Acme Ltd");
    clients->Post();
    t.First();
    EXPECT_EQ(t.FieldByName("CLIENT_NAME").AsString(), "Acme Ltd");
    EXPECT_EQ(t.DisplayText(1, t.FieldByName("LABEL").Index()), "Gamma #2")
        << "calculated fields of other rows are computed for grids";
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_GT(calcCalls, 0);
}

TEST(MemTableViews, AppendRowsFromCopiesByFieldName)
{
    auto queue = MakeQueue();
    queue->SetFilter("SENT = True");
    queue->SetFiltered(true);
    TMemTable copy;
    copy.AddField("ID", ftLargeint);
    copy.AddField("NAME", ftString, 50);
    copy.AddField("TOTAL", ftString, 20);            // another type converts
    copy.AddField("FLAG", ftBoolean).DefaultValue = true;
    copy.CreateDataSet();
    int inserts = 0;
    copy.BeforeInsert = [&](TMemTable &) { ++inserts; };
    EXPECT_EQ(copy.AppendRowsFrom(*queue), 2) << "only the rows the source shows";
    EXPECT_EQ(inserts, 0) << "no events";
    EXPECT_EQ(Ids(copy), QStringList({"2", "3"}));
    copy.Last();
    EXPECT_EQ(copy.FieldByName("TOTAL").AsString(), "-3.3333");
    EXPECT_TRUE(copy.FieldByName("FLAG").AsBoolean());
    // Appending a dataset to itself doubles it once.
    EXPECT_EQ(copy.AppendRowsFrom(copy), 2);
    EXPECT_EQ(copy.RecordCount(), 4);
}

TEST(MemTableViews, GridRowsWhileInsertingShowTheirOwnValues)
{
    // A grid paints every row while a new one is typed: the row the cursor left keeps its own
    // values (the record buffer holds the new row), wherever the new row is placed.
    struct TCase
    {
        const char *How;
        bool Append;
        const char *Shown;
    };
    const TCase cases[] = {
        {"append", true, "Acme, Beta, Gamma, NEW"},
        {"insert", false, "Acme, NEW, Beta, Gamma"},
    };
    for (const TCase &c : cases) {
        auto t = MakeClients();
        t->Next();   // on Beta
        if (c.Append)
            t->Append();
        else
            t->Insert();
        t->FieldByName("CLIENT_NAME").SetAsString("NEW");
        const int name = t->FieldByName("CLIENT_NAME").Index();
        ASSERT_EQ(t->DisplayRowCount(), 4) << c.How;
        QStringList shown;
        for (int row = 0; row < t->DisplayRowCount(); ++row)
            shown << t->DisplayText(row, name);
        EXPECT_EQ(shown.join(", "), c.Shown) << c.How;
        t->Cancel();
        EXPECT_EQ(t->FieldByName("CLIENT_NAME").AsString(), "Beta") << c.How;
    }
}

namespace {

// Rows with ties: the same client and word, words equal but for case, a client left empty.
std::unique_ptr<TMemTable> MakeWords()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_ID", ftInteger);
    t->AddField("WORD", ftString, 20);
    t->CreateDataSet();
    const std::pair<QVariant, const char *> rows[] = {{2, "b"}, {1, "a"}, {2, "A"}, {2, "a"}, {QVariant(), "a"},
                                                      {3, "c"}, {2, "b"}, {1, "B"}, {2, "a"}, {3, "a"}};
    int id = 0;
    for (const auto &[client, word] : rows) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(++id);
        t->FieldByName("CLIENT_ID").SetAsVariant(client);
        t->FieldByName("WORD").SetAsString(word);
        t->Post();
    }
    return t;
}

// What a new view of the same rows shows with the table's index and filter.
QStringList NewViewIds(TMemTable &t)
{
    TMemTable fresh;
    fresh.CloneCursor(t);
    fresh.OnFilterRecord = t.OnFilterRecord;
    fresh.SetIndexFieldNames(t.IndexFieldNames());
    fresh.SetFilter(t.Filter());
    fresh.SetFiltered(t.Filtered());
    return Ids(fresh);
}

} // namespace

// A filter set, changed and taken off while an index is set, after edits that put rows among
// their ties, and with the order changed while filtered: the rows and their order are always those
// of a new view (ties in the order the rows were added), whether the filter walked the index it
// had or a new one was made.
TEST(MemTableViews, FilterChangesUnderAnIndexGiveTheRowsInTheOrderOfANewView)
{
    const auto filter = [](const char *text) {
        return [text](TMemTable &t) {
            t.SetFilter(text);
            t.SetFiltered(true);
        };
    };
    const auto editWordOf = [](int id, const char *word) {
        return [id, word](TMemTable &t) {
            ASSERT_TRUE(t.Locate("ID", id));
            t.Edit();
            t.FieldByName("WORD").SetAsString(word);
            t.Post();
        };
    };
    struct TStep
    {
        const char *Name;
        std::function<void(TMemTable &)> Do;
        QStringList Ids;
        bool AsANewView = true;
    };
    const TStep steps[] = {
        {"a client and a word", filter("CLIENT_ID = 2 and WORD <> 'b'"), {"3", "4", "9"}},
        {"the client alone", filter("CLIENT_ID = 2"), {"3", "4", "9", "1", "7"}},
        {"the client written first", filter("2 = CLIENT_ID and not (WORD = 'A')"), {"4", "9", "1", "7"}},
        {"an or, no term every row meets", filter("WORD = 'c' or CLIENT_ID = 1"), {"2", "8", "6"}},
        {"an empty client matches no number", filter("CLIENT_ID = 0"), {}},
        {"the filter off", [](TMemTable &t) { t.SetFiltered(false); }, {"5", "2", "8", "3", "4", "9", "1", "7", "10", "6"}},
        {"a tie edited to itself, then filtered", [&](TMemTable &t) { editWordOf(3, "A")(t); filter("CLIENT_ID = 2")(t); },
         {"3", "4", "9", "1", "7"}},
        // An edit puts its row after its ties, where a new view would put it by when it was added.
        {"a row edited into another tie while filtered", editWordOf(1, "a"), {"3", "4", "9", "1", "7"}, false},
        {"the filter changed after that edit", filter("CLIENT_ID = 2 and WORD = 'a'"), {"1", "4", "9"}},
        {"the order changed while filtered", [](TMemTable &t) { t.SetIndexFieldNames("WORD:D;ID"); }, {"1", "4", "9"}},
        {"the filter changed under the new order", filter("CLIENT_ID = 2"), {"7", "1", "4", "9", "3"}},
        {"a row's own filter beside the text", [](TMemTable &t) {
             t.OnFilterRecord = [](TMemTable &d) { return d.FieldByName("ID").AsInteger() != 4; };
             t.Refilter();
         },
         {"7", "1", "9", "3"}},
        {"all off", [](TMemTable &t) {
             t.OnFilterRecord = nullptr;
             t.SetFiltered(false);
             t.SetIndexFieldNames("CLIENT_ID;WORD");
         },
         {"5", "2", "8", "3", "1", "4", "9", "7", "10", "6"}},
    };
    auto t = MakeWords();
    t->SetIndexFieldNames("CLIENT_ID;WORD");
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        step.Do(*t);
        EXPECT_EQ(Ids(*t), step.Ids);
        if (step.AsANewView) {
            EXPECT_EQ(Ids(*t), NewViewIds(*t));
        }
        EXPECT_EQ(t->RecordCount(), step.Ids.size());
    }
}

// A filter whose "F = n" term is on the index's first field tests only the rows of that run of the
// order: the rows shown are those of the whole order that meet it, at each end of the order, for a
// value no row holds, and with the empty client first in ascending order and last in descending.
TEST(MemTableViews, AFilterOnTheIndexsFirstFieldShowsTheRowsOfTheWholeOrder)
{
    auto t = MakeWords();
    for (const char *index : {"CLIENT_ID;WORD", "CLIENT_ID:D;WORD", "CLIENT_ID:D;ID:D"}) {
        t->SetFiltered(false);
        t->SetIndexFieldNames(index);
        // Every row in the order, with its client (-1 for none) and word.
        struct TRow
        {
            QString Id;
            int Client;
            QString Word;
        };
        std::vector<TRow> order;
        for (t->First(); !t->Eof(); t->Next())
            order.push_back({t->FieldByName("ID").AsString(),
                             t->FieldByName("CLIENT_ID").IsNull() ? -1 : t->FieldByName("CLIENT_ID").AsInteger(),
                             t->FieldByName("WORD").AsString()});
        for (int client : {1, 2, 3, 0, 4, -5}) {
            for (const bool alone : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1, client %2%3").arg(index).arg(client).arg(alone ? "" : " and a word").toStdString());
                QStringList expected;
                for (const TRow &row : order)
                    if (row.Client == client && (alone || row.Word != "a"))
                        expected << row.Id;
                t->SetFilter(alone ? QStringLiteral("CLIENT_ID = %1").arg(client)
                                   : QStringLiteral("CLIENT_ID = %1 and WORD <> 'a'").arg(client));
                t->SetFiltered(true);
                EXPECT_EQ(Ids(*t), expected);
                t->SetFiltered(false);
            }
        }
    }
}

// The same filter text set again keeps its parse only while it would parse the same: the rows
// shown follow the table as it is then, the options of that moment, and the fields as they are
// defined then (a field gone or of another type makes the same text fail, changing nothing).
TEST(MemTableViews, TheSameFilterTextAgainShowsWhatItWouldShowFirstSet)
{
    const QString text = QStringLiteral("CLIENT_ID = 2 and WORD = 'a'");
    auto t = MakeWords();
    t->SetIndexFieldNames("CLIENT_ID;WORD");
    t->SetFilter(text);
    t->SetFiltered(true);
    ASSERT_EQ(Ids(*t), QStringList({"4", "9"}));

    // The table edited between two settings of the same text.
    t->SetFiltered(false);
    ASSERT_TRUE(t->Locate("ID", 2));
    t->Edit();
    t->FieldByName("CLIENT_ID").SetAsInteger(2);
    t->Post();
    t->SetFilter(text);
    t->SetFiltered(true);
    EXPECT_EQ(Ids(*t), QStringList({"2", "4", "9"}));
    // Edited while filtered, then the same text set again.
    ASSERT_TRUE(t->Locate("ID", 9));
    t->Edit();
    t->FieldByName("WORD").SetAsString("z");
    t->Post();
    t->SetFilter(text);
    EXPECT_EQ(Ids(*t), QStringList({"2", "4"}));

    // The options changed, then the same text.
    t->SetFilterOptions(foCaseInsensitive);
    t->SetFilter(text);
    EXPECT_EQ(Ids(*t), QStringList({"3", "2", "4"}));
    t->SetFilterOptions(0);
    t->SetFilter(text);
    EXPECT_EQ(Ids(*t), QStringList({"2", "4"}));

    // A text that does not parse after the kept one leaves it as it was.
    EXPECT_THROW(t->SetFilter("CLIENT_ID = 2 and WORD = "), EDatabaseError);
    EXPECT_EQ(t->Filter(), text);
    t->SetFilter(text);
    EXPECT_EQ(Ids(*t), QStringList({"2", "4"}));

    // The fields defined anew: the same text names a field that is gone, or one that now holds
    // numbers, and raises; one of the same name and type parses again.
    struct TCase
    {
        const char *Name;
        TFieldType WordType;   // ftUnknown: no WORD field
        bool Parses;
    };
    for (const TCase &c : {TCase{"the word gone", ftUnknown, false}, TCase{"the word a number", ftInteger, false},
                           TCase{"the word a text again", ftString, true}}) {
        SCOPED_TRACE(c.Name);
        TMemTable table;
        table.AddField("ID", ftInteger);
        table.AddField("CLIENT_ID", ftInteger);
        table.AddField("WORD", ftString, 20);
        table.CreateDataSet();
        table.SetFilter(text);
        table.Close();
        table.FieldDefs().Clear();
        table.AddField("ID", ftInteger);
        table.AddField("CLIENT_ID", ftInteger);
        if (c.WordType != ftUnknown)
            table.AddField("WORD", c.WordType, c.WordType == ftString ? 20 : 0);
        if (c.Parses) {
            EXPECT_NO_THROW(table.SetFilter(text));
        } else {
            EXPECT_THROW(table.SetFilter(text), EDatabaseError);
        }
    }
}

// Comparisons of fields with constants decide on the rows' cells: a null is unequal to every
// constant and neither smaller nor greater, an empty text is a text, with and without the index's
// run, alone and beside a row's own filter (which has the row read through its values).
TEST(MemTableViews, ComparisonsOnTheCellsTreatNullsAndEmptyTextsAsValuesDo)
{
    TMemTable t;
    t.AddField("ID", ftInteger);
    t.AddField("GROUP_ID", ftInteger);
    t.AddField("NAME", ftString, 20);
    t.AddField("AMOUNT", ftCurrency);
    t.CreateDataSet();
    struct TRow
    {
        QVariant Name, Amount;
    };
    const TRow rows[] = {{"b", "1.50"}, {QVariant(), QVariant()}, {"", "0"}, {"B", "-2"}, {"a", QVariant()}};
    int id = 0;
    for (const TRow &r : rows) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(++id);
        t.FieldByName("GROUP_ID").SetAsInteger(1);
        t.FieldByName("NAME").SetAsVariant(r.Name);
        t.FieldByName("AMOUNT").SetAsVariant(r.Amount);
        t.Post();
    }
    struct TCase
    {
        const char *Filter;
        QStringList Ids;
    };
    const TCase cases[] = {
        {"NAME <> 'b'", {"2", "3", "4", "5"}},
        {"NAME = 'b'", {"1"}},
        {"NAME = ''", {"3"}},
        {"NAME <> ''", {"1", "2", "4", "5"}},
        {"NAME > ''", {"1", "4", "5"}},
        {"NAME <= 'B'", {"3", "4"}},
        {"AMOUNT <> 0", {"1", "2", "4", "5"}},
        {"AMOUNT >= 0", {"1", "3"}},
        {"1.5 = AMOUNT and NAME <> 'x'", {"1"}},
        {"AMOUNT < 1 and NAME <> 'B'", {"3"}},
    };
    for (const char *index : {"", "GROUP_ID;ID"}) {
        for (const bool ownFilter : {false, true}) {
            t.SetFiltered(false);
            t.SetIndexFieldNames(index);
            t.OnFilterRecord = ownFilter ? [](TMemTable &) { return true; } : TFilterRecordEvent();
            for (const TCase &c : cases) {
                for (const QString &filter : {QString::fromLatin1(c.Filter), QStringLiteral("GROUP_ID = 1 and %1").arg(c.Filter)}) {
                    SCOPED_TRACE(QStringLiteral("%1 / order \"%2\"%3").arg(filter, index, ownFilter ? " / own filter" : "").toStdString());
                    t.SetFilter(filter);
                    t.SetFiltered(true);
                    EXPECT_EQ(Ids(t), c.Ids);
                    t.SetFiltered(false);
                }
            }
        }
    }
}
