// The Advanced View's decisions without a window: what a reload keeps, the stage shown first, the
// buttons per stage and user, the support details, the column fit, the wrapping, and the items and
// facts the Processing Center's source makes of task rows and lines.
#include "processing/uAdvancedView.h"
#include "processing/uDashAVSource.h"
#include "processing/uQueueView.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// The tests check the Advanced View in three layers. Most of them call its plain functions:
// ApplySnapshot puts a snapshot into a TAVListState, and PlanActions and SupportDetails then read
// that state, so a state has to be filled before it is asked for buttons or text. A second group
// turns rows of an in-memory table into items and facts with TaskItem and OpenLinesOf, under a
// pinned locale that is shared state and is reset afterwards. The last group runs the real panel
// over a fake source that counts its calls, with the timer ticks made by hand.
TAVItem Item(qint64 key, QStringList cells = {}, QString uid = {})
{
    TAVItem item;
    item.Key = key;
    // The default text carries the key, so two default items with different keys also differ in
    // their cells. An empty list is replaced too, so this helper cannot make an item without
    // cells.
    item.Cells = cells.isEmpty() ? QStringList{QStringLiteral("row %1").arg(key)} : cells;
    item.UID = uid;
    return item;
}

// The counts are indexed by stage in the order upload, server, ready, open. Admin is not set here,
// so a test that depends on the user's rights sets it on the result.
TAVSnapshot Snap(QList<TAVItem> items, bool valid = true, std::array<int, 4> counts = {})
{
    TAVSnapshot snap;
    snap.Valid = valid;
    snap.Items = std::move(items);
    snap.Counts = counts;
    // A filled diagnostic by default lets a test tell a kept text from a cleared one.
    snap.Diag = QStringLiteral("Data folder  /d/  \u00B7  Workstation 1");
    return snap;
}

// --- reload ---------------------------------------------------------------------------------------

TEST(AdvancedViewReload, KeepsTheSelectionByKeyOrMovesToTheFirstItem)
{
    TAVListState state;
    EXPECT_TRUE(ApplySnapshot(state, Snap({Item(10), Item(20), Item(30)})));
    EXPECT_EQ(0, state.Sel) << "a first list selects its first item";
    state.Sel = 2;

    EXPECT_FALSE(ApplySnapshot(state, Snap({Item(10), Item(20), Item(30)}))) << "an unchanged list is not rebuilt";
    EXPECT_EQ(2, state.Sel);

    // Key 30 is at index 2 both before and after this step, so it alone does not tell following
    // the key from keeping the index. The next snapshot does: 30 moves to index 1 and the
    // selection goes with it.
    EXPECT_TRUE(ApplySnapshot(state, Snap({Item(5), Item(10), Item(30)})));
    EXPECT_EQ(2, state.Sel) << "the item with key 30 stays selected where it moved";
    EXPECT_TRUE(ApplySnapshot(state, Snap({Item(5), Item(30), Item(40)})));
    EXPECT_EQ(1, state.Sel);

    EXPECT_TRUE(ApplySnapshot(state, Snap({Item(7), Item(8)})));
    EXPECT_EQ(0, state.Sel) << "the selected item left: the first item";
    // An empty list has no first item to fall back to, so the selection becomes -1, the value that
    // also turns off the buttons which need a selected item.
    EXPECT_TRUE(ApplySnapshot(state, Snap({})));
    EXPECT_EQ(-1, state.Sel);
}

// Pending holds the keys of items whose removal was asked for. A reload keeps only those still in
// the list, so the set cannot grow with items that are gone.
TEST(AdvancedViewReload, ACellChangeRebuildsAndPendingKeysLeaveWithTheirItems)
{
    TAVListState state;
    ApplySnapshot(state, Snap({Item(1), Item(2)}));
    state.Pending = {1, 2};
    // The keys are the same and one cell differs, which is enough for a rebuild. Both keys are
    // still listed, so both stay pending.
    EXPECT_TRUE(ApplySnapshot(state, Snap({Item(1, {"changed"}), Item(2)})));
    EXPECT_EQ(QSet<qint64>({1, 2}), state.Pending);
    ApplySnapshot(state, Snap({Item(2)}));
    EXPECT_EQ(QSet<qint64>({2}), state.Pending) << "key 1 left the list";
}

TEST(AdvancedViewReload, AnInvalidSnapshotKeepsTheListAndTakesCountsAndDiag)
{
    TAVListState state;
    ApplySnapshot(state, Snap({Item(1), Item(2)}));
    state.Sel = 1;
    // The snapshot a source gives while it cannot read: no items and not valid. Taking its empty
    // list would blank the window and lose the selection, so only the counts, the valid flag and a
    // non-empty diagnostic are taken over.
    TAVSnapshot busy = Snap({}, false, {1, 2, 3, 4});
    busy.Diag.clear();
    EXPECT_FALSE(ApplySnapshot(state, busy));
    EXPECT_EQ(2, state.Snap.Items.size());
    EXPECT_EQ(1, state.Sel);
    EXPECT_FALSE(state.Snap.Valid);
    EXPECT_EQ(3, state.Snap.Counts[avReady]);
    EXPECT_FALSE(state.Snap.Diag.isEmpty()) << "an empty diagnostic keeps the last one";
}

TEST(AdvancedViewReload, StageShownFirst)
{
    struct Case
    {
        std::array<int, 4> Counts;
        TAVStage Expected;
    };
    // The cases set the order of preference: ready, then being read, then the others. With all
    // counts zero the answer is ready, not the first stage of the enumeration.
    const Case cases[] = {
        {{3, 0, 0, 0}, avUpload},  // three uploads only
        {{0, 0, 0, 0}, avReady},   // nothing anywhere
        {{3, 1, 0, 0}, avServer},  // being read comes before waiting to upload
        {{3, 1, 2, 9}, avReady},   // ready comes first
        {{0, 0, 0, 9}, avOpen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, StageToShow(Snap({}, true, c.Counts))) << c.Counts[0] << c.Counts[1] << c.Counts[2] << c.Counts[3];
}

// --- buttons --------------------------------------------------------------------------------------

QString Describe(const TAVActionPlan &plan)
{
    // Hidden buttons are left out and disabled ones are marked "(off)", so one string checks
    // visibility, enabling and order together. The note for users without admin rights comes last.
    QStringList parts;
    for (const TAVButton &b : plan.Buttons)
        if (b.Visible)
            parts << b.Caption + (b.Enabled ? QString() : QStringLiteral(" (off)"));
    if (plan.AdminNote)
        parts << QStringLiteral("note");
    return parts.join(QStringLiteral(", "));
}

TEST(AdvancedViewActions, ButtonsPerStageUserAndSend)
{
    struct Case
    {
        TAVStage Stage;
        bool Admin;
        bool Valid;
        QString Expected;
    };
    const Case cases[] = {
        {avUpload, true, true, "Show the file, Remove from the upload queue"},
        {avUpload, false, true, "Show the file, note"},
        {avServer, true, true, "Copy the Unique ID, Ask the service to remove it"},
        {avServer, false, true, "Copy the Unique ID, note"},
        {avReady, true, true, "Load its lines here, Copy the Unique ID, Ask the service to remove it"},
        {avReady, false, true, "Load its lines here, Copy the Unique ID, note"},
        {avOpen, true, true, "Copy all lines"},
        // a send runs: only the copies stay on
        {avReady, true, false, "Load its lines here (off), Copy the Unique ID, Ask the service to remove it (off)"},
        {avUpload, true, false, "Show the file (off), Remove from the upload queue (off)"},
        {avOpen, false, false, "Copy all lines"},
    };
    for (const Case &c : cases) {
        TAVListState state;
        state.Stage = c.Stage;
        // One item is enough for ApplySnapshot to select index 0. Without a selection the buttons
        // that act on an item would be off in each case, whatever the stage or user.
        TAVSnapshot snap = Snap({Item(1)}, true, {1, 1, 1, 1});
        snap.Admin = c.Admin;
        ApplySnapshot(state, snap);
        // The flag is set after the snapshot was applied. Applying an invalid snapshot to this new
        // state would not bring in its item, and the buttons would then be off for lack of a
        // selection rather than because a send runs.
        state.Snap.Valid = c.Valid;
        EXPECT_EQ(c.Expected, Describe(PlanActions(state))) << int(c.Stage) << c.Admin << c.Valid;
    }
}

TEST(AdvancedViewActions, NothingSelectedOrARemovalPending)
{
    TAVListState state;
    state.Stage = avServer;
    TAVSnapshot snap = Snap({Item(1), Item(2)});
    snap.Admin = true;
    ApplySnapshot(state, snap);
    // Pending takes keys, while Sel is an index. Key 1 is the item at index 0, which is selected,
    // so its removal button is off; Sel = 1 below selects key 2, which is not pending.
    state.Pending.insert(1);
    EXPECT_EQ("Copy the Unique ID, Ask the service to remove it (off)", Describe(PlanActions(state)));
    state.Sel = 1;
    EXPECT_EQ("Copy the Unique ID, Ask the service to remove it", Describe(PlanActions(state)));
    state.Sel = -1;
    EXPECT_EQ("Copy the Unique ID (off), Ask the service to remove it (off)", Describe(PlanActions(state)));

    TAVListState open;
    open.Stage = avOpen;
    ApplySnapshot(open, Snap({}));
    EXPECT_EQ("Copy all lines (off)", Describe(PlanActions(open))) << "no lines open";
    // The result is an index into the plan's buttons, with -1 when there is none to give. In the
    // ready stage the load button is the first one, hence 0.
    EXPECT_EQ(-1, FirstPrimaryButton(PlanActions(open)));
    open.Stage = avReady;
    EXPECT_EQ(0, FirstPrimaryButton(PlanActions(open)));
}

// --- support details --------------------------------------------------------------------------------

TEST(AdvancedViewDetails, SupportDetailsPerStage)
{
    // The time is passed in rather than read from the clock, so the heading line can be compared
    // exactly.
    const QDateTime now(QDate(2026, 3, 4), QTime(9, 5, 7));
    TAVListState state;
    state.Stage = avServer;
    TAVItem item = Item(7, {"03/01/2026 9:00 AM", "Acme", "Checking", ""});
    item.Title = "Acme";
    // Four kinds of entry in one list: only those with a label and a value are printed. The
    // section heading and the text without a tab are left out of the expected text.
    item.Facts = {FactOf("TASK", "7 for workstation 1"), SectionFact("ignored"), "no tab", FactOf("UNIQUE ID", "U-7")};
    ApplySnapshot(state, Snap({item}, true, {1, 2, 3, 0}));
    // The order is heading, diagnostic, counts and stage, then the selected item's title, cells
    // and facts. The empty fourth cell still gets its separator, so the cell line ends with a bar
    // and a space.
    EXPECT_EQ("Tavrel support details (2026-03-04 09:05:07)\n"
              "Data folder  /d/  \u00B7  Workstation 1\n"
              "\n"
              "Waiting to upload 1, being read 2, ready to review and send 3, open statement lines 0\n"
              "Looking at: Being read\n"
              "\n"
              "Acme\n"
              "03/01/2026 9:00 AM | Acme | Checking | \n"
              "TASK: 7 for workstation 1\n"
              "UNIQUE ID: U-7",
              SupportDetails(now, state));

    TAVListState open;
    open.Stage = avOpen;
    TAVSnapshot snap = Snap({}, true, {0, 0, 0, 0});
    // In the open stage the facts come from the snapshot's OpenFacts and not from a selected item,
    // so they are printed even with an empty list.
    snap.OpenFacts = {FactOf("LINES", "0, 0 ticked to send")};
    ApplySnapshot(open, snap);
    EXPECT_TRUE(SupportDetails(now, open).endsWith("Looking at: Open statement\nLINES: 0, 0 ticked to send"));
}

// --- columns and wrapping -------------------------------------------------------------------------

TEST(AdvancedViewColumns, FitReadsTheFirst501ItemsAndSharesTheRest)
{
    // A fixed 7 pixels per character stands in for font metrics, so the expected widths can be
    // worked out by hand and do not depend on installed fonts.
    const auto width = [](const QString &t) { return int(t.size()) * 7; };
    QList<TAVItem> items;
    for (int i = 0; i < 600; ++i)
        items << Item(i, {"01/02/2026 3:04 PM", "Client", "Account", "12", i == 550 ? "a very long check text beyond" : "Passed"});
    const QList<int> w = FitColumnWidths(avReady, items, 800, width, width);
    ASSERT_EQ(5, w.size());
    // The date text has 18 characters: 18 * 7 = 126, plus 18 pixels of padding, gives 144.
    EXPECT_EQ(18 * 7 + 18, w[0]) << "the received column fits its cells";
    EXPECT_EQ(56, w[3]) << "never below its table width";
    // "Passed" needs 6 * 7 + 18 = 60 and the column gets 64. The long text at index 550 needs 29 *
    // 7 + 18 = 221 and would have pushed the column to its limit of 190 had it been read.
    EXPECT_EQ(64, w[4]) << "item 551 is not read";
    EXPECT_EQ(800 - w[0] - w[3] - w[4], w[1] + w[2]) << "the shares take the rest";
    // The fixed columns take 144 + 56 + 64 = 264 of 800, which leaves 536. The client column gets
    // three fifths, rounded down to 321, and the account column the remaining 215.
    EXPECT_EQ((800 - w[0] - w[3] - w[4]) * 3 / 5, w[1]);

    // Index 3 is among the items that are read. Its 40 characters need 298 pixels, so the upper
    // limit applies.
    items[3].Cells[4] = QString(40, 'x');
    EXPECT_EQ(190, FitColumnWidths(avReady, items, 800, width, width)[4]) << "at most 190";
    // The fixed columns alone already need more than 200 pixels, so nothing is left to share. The
    // minimum still holds, and the columns together are then wider than the space given.
    const QList<int> narrow = FitColumnWidths(avReady, items, 200, width, width);
    EXPECT_EQ(40, narrow[1]) << "a share keeps 40 pixels";
    EXPECT_EQ(40, narrow[2]);
}

// The account column is the smaller share: beside long client names it keeps the width of its
// texts ("Checking 0042" whole) as long as the client column keeps the width of its own.
TEST(AdvancedViewColumns, ASharedColumnKeepsTheWidthItsTextsNeedWhenTheOtherCanSpareIt)
{
    const auto width = [](const QString &t) { return int(t.size()) * 7; };
    const QList<TAVItem> items{Item(1, {"01/02/2026 3:04 PM", "Northwind Hardware", "Checking 0042 Business", "12", "Passed"}),
                               Item(2, {"01/02/2026 3:04 PM", "Blue Fern Cafe", "Savings 8810", "5", "Passed"})};
    const QList<int> w = FitColumnWidths(avReady, items, 600, width, width);
    // The fixed columns take 264 again and leave 336. Two fifths would be 134, but the account
    // needs 22 * 7 + 18 = 172. The client needs 144 and still gets 164, so it can spare the
    // difference.
    const int rest = 600 - w[0] - w[3] - w[4];
    ASSERT_LT(rest * 2 / 5, 22 * 7 + 18) << "the case: the account's part alone would cut it";
    EXPECT_EQ(w[2], 22 * 7 + 18) << "the account is whole";
    EXPECT_EQ(w[1] + w[2], rest);
    EXPECT_GE(w[1], 18 * 7 + 18) << "the client is whole too";

    // Not room enough for both: each is cut in proportion to its texts.
    const QList<int> tight = FitColumnWidths(avReady, items, 450, width, width);
    // Here 186 pixels are left for texts that need 144 + 172 = 316. In proportion that is about 85
    // and 101.
    const int tightRest = 450 - tight[0] - tight[3] - tight[4];
    EXPECT_EQ(tight[1] + tight[2], tightRest);
    // The tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(tight[1]) / tight[2], double(18 * 7 + 18) / (22 * 7 + 18), 0.05);
}

// The arguments are the text, the width in pixels, the greatest number of lines (0 for no limit)
// and the measuring function. At 10 pixels per character, a width of 80 holds 8 characters.
TEST(AdvancedViewWrap, WordsPathsAndTheLineLimit)
{
    const auto width = [](const QString &t) { return int(t.size()) * 10; };
    EXPECT_EQ(QStringList({"one two", "three"}), WrapText("one two three", 80, 0, width));
    EXPECT_EQ(QStringList({"/home/anna/", "statements/", "march.pdf"}), WrapText("/home/anna/statements/march.pdf", 120, 0, width))
        << "a path is cut after a slash";
    EXPECT_EQ(QStringList({"abcdefghij", "klmno"}), WrapText("abcdefghijklmno", 100, 0, width)) << "no separator: cut where it fits";
    EXPECT_EQ(QStringList({"a,bcdefghi", "j"}), WrapText("a,bcdefghij", 100, 0, width))
        << "a separator in the first third is not used";
    // Nine characters fit on a line, so "three four" with its ten does not. The second line is the
    // last one allowed and text is left over, so it ends in an ellipsis, which has to fit as well.
    EXPECT_EQ(QStringList({"one two", "three\u2026"}), WrapText("one two three four five six", 90, 2, width));
    EXPECT_EQ(QStringList({"one two", "three four"}), WrapText("one two three four", 100, 2, width)) << "fits: no ellipsis";
    // A width of 5 would not hold a single character. Raised to 20 it holds two, so the wrapping
    // always moves forward.
    EXPECT_EQ(QStringList({"ab", "cd"}), WrapText("abcd", 5, 0, width)) << "the width is at least 20";
}

TEST(AdvancedViewLayout, PlacesAtThePanelsSizes)
{
    EXPECT_FALSE(LayoutFor(QSize(199, 400)).Valid);
    const TAVLayout l = LayoutFor(QSize(1000, 500));
    ASSERT_TRUE(l.Valid);
    // Counted from the right: 1000 - 16 of margin - 200 of width = 784. Refresh stands 10 pixels
    // to its left: 784 - 10 - 100 = 674.
    EXPECT_EQ(QRect(784, 14, 200, 32), l.Copy);
    EXPECT_EQ(QRect(674, 14, 100, 32), l.Refresh);
    // The four tiles share 1000 - 2 * 16 = 968 pixels less three gaps of 26: 890 / 4 is 222
    // rounded down. The last one starts at 16 + 3 * (222 + 26) = 760.
    EXPECT_EQ(QRect(16, 64, 222, 72), l.Tiles[0]);
    EXPECT_EQ(760, l.Tiles[3].left()) << "26 px apart";
    EXPECT_EQ(QRect(648, 150, 336, 300), l.Card);
    // QRect::bottom() and right() give the last pixel inside the rectangle, so 1 is added to get
    // the edge. The bar ends level with the card, whose edge is 150 + 300 = 450.
    EXPECT_EQ(450, l.Bar.bottom() + 1);
    EXPECT_EQ(l.Card.left() - 16, l.Bar.right() + 1);
    EXPECT_EQ(QRect(0, 462, 1000, 38), l.Footer);
    EXPECT_EQ(QRect(844, 467, 140, 28), l.Folder);

    TAVActionPlan plan;
    plan.Buttons = {{"Load", aaLoad, alPrimary}, {"Copy", aaCopyUID, alPlain}, {"Remove", aaRemoveServer, alDanger}};
    const auto width = [](const QString &t) { return int(t.size()) * 10; };
    const QList<QRect> r = PlaceActionButtons(QRect(16, 400, 600, 34), plan, width);
    // A button is its caption's width plus 44: "Load" gives 40 + 44 = 84. The next starts 10
    // pixels after it, at 16 + 84 + 10 = 110.
    EXPECT_EQ(QRect(16, 400, 84, 34), r[0]);
    EXPECT_EQ(QRect(110, 400, 84, 34), r[1]);
    EXPECT_EQ(QRect(616 - 104, 400, 104, 34), r[2]) << "danger from the right edge";
}

// --- the source's items ----------------------------------------------------------------------------

class AdvancedViewItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected dates, times and amounts are in US form, so the locale is pinned before a
        // row is written or read. The pin outlives the fixture, which is why TearDown resets it.
        TLocaleService::PinForTests(TLocaleFormats::US());
        for (const auto &[name, type, size] : std::initializer_list<std::tuple<const char *, TFieldType, int>>{
                 {"ID", ftInteger, 0},           {"CLIENT_ID_NAME", ftString, 250}, {"ACCOUNT_NAME", ftString, 250},
                 {"QB_ACCOUNT", ftString, 250},  {"FILE_RECEIVED", ftTimeStamp, 0}, {"FILENAME", ftWideString, 256},
                 {"PDF_PAGES", ftSmallint, 0},   {"UNIQUE_ID", ftString, 250},      {"ACCOUNT_TYPE", ftWideString, 128},
                 {"BANK", ftWideString, 128},    {"WORKSTATION", ftSmallint, 0},    {"TRANSACTIONS", ftSmallint, 0},
                 {"VALIDATION", ftWideString, 10}, {"STATEMENT_FROM", ftWideString, 12}, {"STATEMENT_TO", ftWideString, 12},
                 {"TRANSACTIONS_DATED_FROM", ftString, 10}, {"TRANSACTIONS_DATED_TO", ftString, 10},
                 {"CREDITS", ftSmallint, 0},     {"DEBITS", ftSmallint, 0},         {"STARTING_BALANCE", ftBCD, 0},
                 {"ENDING_BALANCE", ftBCD, 0},   {"VALIDATION_SUMMARY", ftWideString, 256},
                 {"PROCESSING_TIME", ftWideString, 20},
                 // read by no item, but every task view has them
                 {"CLIENT_ID", ftInteger, 0}, {"FILE_CONVERTED", ftTimeStamp, 0}, {"PARTNER_RECEIVED_FILE", ftTimeStamp, 0},
                 {"TRANSACTIONS_TABLE", ftBlob, 0}, {"SEND2SERVER_ID", ftInteger, 0}, {"DELETE_REQUEST", ftSmallint, 0},
                 {"CREDITCARD", ftSmallint, 0}, {"VERSION", ftSmallint, 0}})
            Tasks.AddField(QString::fromLatin1(name), type, size);
        Tasks.CreateDataSet();
    }
    void TearDown() override { TLocaleService::Reset(); }

    // Adds one row with usual values and then writes the given ones over them by field name. An
    // empty QVariant clears a default, which is how a test gets a task without an account name.
    void AddTask(const QVariantMap &values)
    {
        Tasks.Append();
        Tasks.FieldByName("ID").SetAsInteger(41);
        Tasks.FieldByName("CLIENT_ID_NAME").SetAsString("Acme Corp");
        Tasks.FieldByName("ACCOUNT_NAME").SetAsString("Checking 1234");
        Tasks.FieldByName("UNIQUE_ID").SetAsString("U-41");
        Tasks.FieldByName("WORKSTATION").SetAsInteger(1);
        Tasks.FieldByName("FILE_RECEIVED").SetAsDateTime(QDateTime(QDate(2026, 3, 2), QTime(14, 7)));
        for (auto it = values.begin(); it != values.end(); ++it)
            Tasks.FieldByName(it.key()).SetAsVariant(it.value());
        Tasks.Post();
    }
    static QString FactValue(const TAVItem &item, const QString &label)
    {
        QString l, v;
        for (const QString &fact : item.Facts)
            if (SplitFact(fact, l, v) && l == label)
                return v;
        // A text no fact uses, so that a missing fact can be told from one with an empty value.
        return QStringLiteral("(none)");
    }

    TMemTable Tasks;
};

TEST_F(AdvancedViewItems, ReadTaskChecksLinesAndProcessingTime)
{
    struct Case
    {
        QVariantMap Values;
        QString Check;
        int Mark;
        QString Lines;
        QString Read;
    };
    // A processing time of "75" is read as seconds and "0:01:15" as a clock time, and both show as
    // 1 min 15 s; "abc" is shown as written. Credits and debits of zero add no "in" and "out" to
    // the line count.
    const Case cases[] = {
        {{{"VALIDATION", "Unchecked"}, {"TRANSACTIONS", 12}, {"PROCESSING_TIME", "75"}}, "Not checked", 0, "12",
         "received 2:07 PM, read in 1 min 15 s"},
        {{{"VALIDATION", "passed"}, {"TRANSACTIONS", 1200}, {"CREDITS", 0}, {"DEBITS", 0}, {"PROCESSING_TIME", "0:01:15"}}, "Passed", 1,
         "1,200", "received 2:07 PM, read in 1 min 15 s"},
        {{{"VALIDATION", "failed"}, {"TRANSACTIONS", 9}, {"CREDITS", 4}, {"DEBITS", 5}, {"PROCESSING_TIME", "abc"}, {"PDF_PAGES", 3}},
         "Failed", 2, "9: 4 in, 5 out", "3 pages, received 2:07 PM, read in abc"},
    };
    for (const Case &c : cases) {
        // The cases share the fixture's table, so the row of the previous case is removed before
        // TaskItem reads the current one.
        Tasks.EmptyDataSet();
        AddTask(c.Values);
        // The second argument chooses the form: true for a statement that has been read, whose
        // fifth cell is the check, false for one still being read, which has four cells.
        const TAVItem item = TaskItem(Tasks, true);
        EXPECT_EQ(c.Check, item.Cells.value(4));
        EXPECT_EQ(c.Mark, item.Mark) << c.Check.toStdString();
        EXPECT_EQ(c.Lines, FactValue(item, "LINES"));
        EXPECT_EQ(c.Read, FactValue(item, "READ"));
        EXPECT_EQ("41 for workstation 1", FactValue(item, "TASK"));
        EXPECT_EQ("U-41", item.Facts.last().section('\t', 1)) << "the unique id comes last";
    }
}

TEST_F(AdvancedViewItems, ReadTaskPeriodBalancesAndAccountLine)
{
    // Only one end of each date pair is filled: the start comes from the statement's own dates and
    // the end from its transactions. The period must still come out whole, so each end is looked
    // up by itself.
    AddTask({{"STATEMENT_FROM", "2/1/2026"}, {"TRANSACTIONS_DATED_TO", "2/28/2026"}, {"STARTING_BALANCE", "100.5"},
             {"ENDING_BALANCE", "-20"}, {"ACCOUNT_TYPE", "Checking"}, {"BANK", "First Bank"}, {"VALIDATION_SUMMARY", "ok"}});
    const TAVItem item = TaskItem(Tasks, true);
    EXPECT_EQ("Acme Corp", item.Title);
    EXPECT_EQ("Checking 1234, First Bank", item.Sub) << "the type is already in the account";
    EXPECT_EQ("02/01/2026 to 02/28/2026", FactValue(item, "PERIOD"));
    EXPECT_TRUE(FactValue(item, "BALANCES").startsWith("$100.50 at the start, ")) << FactValue(item, "BALANCES").toStdString();
    EXPECT_EQ("(none)", FactValue(item, "CHECK")) << "no validation, no check fact";
    EXPECT_EQ("03/02/2026 2:07 PM", item.Cells.value(0));

    Tasks.EmptyDataSet();
    // With no account name the QB_ACCOUNT text takes its place. The file has a Windows path, and
    // only the part after the last backslash may show, whatever system the test runs on.
    AddTask({{"ACCOUNT_NAME", QVariant()}, {"QB_ACCOUNT", "Visa"}, {"PDF_PAGES", 0}, {"FILENAME", "C:\\in\\visa.pdf"}});
    const TAVItem reading = TaskItem(Tasks, false);
    EXPECT_EQ(QStringList({"03/02/2026 2:07 PM", "Acme Corp", "Visa", ""}), reading.Cells) << "no pages: empty";
    EXPECT_EQ("visa.pdf", FactValue(reading, "FILE"));
    EXPECT_EQ("(none)", FactValue(reading, "PERIOD"));
}

// Lines as a statement wrote their dates (two-digit years, one-digit days) show in the one date
// form of the window, beside the statement's period; a text that is no date stays as it is.
TEST(AdvancedViewOpen, LineDatesInTheOneDateForm)
{
    const struct
    {
        TPinnedLocale locale;
        const char *written;
        const char *shown;
        const char *periodEnd;   // the statement's "2026-11-24" as its period shows it
    } cases[] = {
        {TPinnedLocale::US, "11/02/26", "11/02/2026", "11/24/2026"},
        {TPinnedLocale::US, "3/1/2024", "03/01/2024", "11/24/2026"},
        {TPinnedLocale::US, "no date", "no date", "11/24/2026"},
        {TPinnedLocale::DayFirstSlash, "02/11/26", "02/11/2026", "24/11/2026"},
        {TPinnedLocale::DayFirstDot, "2.11.2026", "02.11.2026", "24.11.2026"},
    };
    for (const auto &c : cases) {
        // Pinned anew for each case before the line is read, since the same text means different
        // days: "02/11/26" is 2 November where the day comes first.
        TLocaleService::PinForTests(c.locale);
        TMemTable lines;
        // The date is a text column here and a real date column in the next test, so OpenLinesOf
        // has to take both. The table also has no description, account or send column, and the
        // line must still be made.
        lines.AddField("Date", ftString, 20);
        lines.AddField("Total", ftBCD);
        lines.CreateDataSet();
        lines.Append();
        lines.FieldByName("Date").SetAsString(QString::fromLatin1(c.written));
        lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QStringLiteral("-4.50")));
        lines.Post();
        const TAVOpenLines open = OpenLinesOf(lines);
        ASSERT_EQ(open.Items.size(), 1);
        EXPECT_EQ(open.Items[0].Cells.value(0), QString::fromLatin1(c.shown)) << c.written;
        // In spite of its name, UsDateOf follows the pinned locale: the day-first cases expect
        // 24/11/2026 and 24.11.2026. That keeps the period and the lines in one form.
        EXPECT_EQ(UsDateOf(QStringLiteral("2026-11-24")), QString::fromLatin1(c.periodEnd)) << c.written;
    }
    TLocaleService::Reset();
}

TEST(AdvancedViewOpen, LinesAndFacts)
{
    TMemTable lines;
    lines.AddField("Date", ftDate);
    lines.AddField("Total", ftBCD);
    lines.AddField("Description", ftString, 100);
    lines.AddField("Account", ftString, 100);
    lines.AddField("Send", ftBoolean);
    lines.CreateDataSet();
    // Adds one line dated February 2026. The account is never set, so its cell is expected empty,
    // and an empty QVariant for send leaves that field null.
    const auto add = [&lines](int day, const char *total, const char *desc, QVariant send) {
        lines.Append();
        lines.FieldByName("Date").SetAsDateTime(QDateTime(QDate(2026, 2, day), QTime()));
        lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QString::fromLatin1(total)));
        lines.FieldByName("Description").SetAsString(desc);
        lines.FieldByName("Send").SetAsVariant(send);
        lines.Post();
    };
    add(3, "-4.50", "COFFEE", true);
    add(9, "100", "DEPOSIT", false);
    add(12, "-10", "FEE", QVariant());
    // Puts the table on its second row, neither the first nor the last, so the row number checked
    // below shows that OpenLinesOf returned to where it started after reading all the rows.
    lines.First();
    lines.Next();
    const TAVOpenLines open = OpenLinesOf(lines);
    EXPECT_EQ(2, lines.RecNo()) << "the table does not move";
    ASSERT_EQ(3, open.Items.size());
    EXPECT_EQ(QStringList({"02/09/2026", "$100.00", "DEPOSIT", "", "No"}), open.Items[1].Cells);
    EXPECT_EQ(2, open.Items[1].Mark);
    EXPECT_EQ("Yes", open.Items[2].Cells[4]) << "a missing tick counts as ticked";
    // The first line is ticked and the third has no value, which counts as ticked; only the second
    // is off.
    EXPECT_EQ(2, open.Ticked);

    // The money fact counts all lines, ticked or not: 4.50 + 10 = 14.50 out, and the unticked
    // deposit is the 100.00 in.
    EXPECT_EQ(QStringList({FactOf("STATEMENT", "No longer in the queue. These lines stay here until another statement opens."),
                           FactOf("LINES", "3, 2 ticked to send"), FactOf("MONEY", "$14.50 out, $100.00 in")}),
              OpenFactsOf(open, "U-1", QString(), false, "XXXX-1234 Checking"))
        << "a destination holding XXXX is not shown";
    EXPECT_EQ(FactOf("POSTS TO", "Checking"), OpenFactsOf(open, "", QString(), false, "Checking").value(0))
        << "no statement fact without LinesUID";
    EXPECT_EQ(FactOf("STATEMENT", "Acme, Checking"), OpenFactsOf(open, "U-1", "Acme, Checking", true, "---").value(0));
    // The three facts are the statement, the lines and the money. "Chart of Accounts" is no real
    // destination, so there is no fourth fact saying where the lines post to.
    EXPECT_EQ(3, OpenFactsOf(open, "U-1", "Acme, Checking", true, "Chart of Accounts").size());
}

} // namespace

// --- the panel over a source of the test's own -----------------------------------------------------

#include "processing/uAdvancedViewPanel.h"
#include "processing/uStatementRemoval.h"

#include <QApplication>

namespace {

// Stands in for the Processing Center's source and records what the panel asks of it. Only the
// being-read stage has items, while the counts are the same for each stage, and setting Busy makes
// the snapshots invalid.
class FakeSource : public TAVSource
{
public:
    TAVSnapshot Snapshot(TAVStage stage) override
    {
        ++Snapshots;
        TAVSnapshot snap = Snap(stage == avServer ? Items : QList<TAVItem>{}, !Busy, Counts);
        snap.Admin = true;
        return snap;
    }
    bool Act(TAVStage, TAVAction action, const TAVItem &item) override
    {
        // Written as action number and item key, so "3:8" is aaRemoveServer on key 8.
        Acts << QStringLiteral("%1:%2").arg(int(action)).arg(item.Key);
        // The source leaves its done texts in these two fields. The panel shows them as a note and
        // then clears them, so that they do not show again after a later action.
        if (action == aaRemoveServer) {
            DoneTitle = QStringLiteral("Removal requested");
            DoneText = QStringLiteral("soon");
        }
        return action != aaOpenDataFolder;
    }
    int Snapshots = 0;
    QStringList Acts;
    bool Busy = false;
    std::array<int, 4> Counts{0, 2, 0, 0};
    // Keys 7 and 8 differ from their row indexes 0 and 1, so a mix-up of key and index shows in
    // the recorded actions.
    QList<TAVItem> Items{Item(7), Item(8)};
};

TEST(AdvancedViewPanel, TimerReloadsEveryFiveSecondsAndReadsTheServiceEveryThirty)
{
    auto *source = new FakeSource;
    TAdvancedView panel(nullptr, source, true);
    panel.resize(1000, 480);
    // Ticks are called directly, so the test counts them instead of waiting for real time to pass.
    panel.TimerTick();
    EXPECT_EQ(0, source->Snapshots) << "hidden: nothing";
    EXPECT_FALSE(panel.TimerRunning());

    panel.show();
    QApplication::setActiveWindow(&panel);
    // The timer depends on the window being active, which some platforms do not grant to a test.
    // The rest would fail there for a reason outside the panel, so it is skipped.
    if (!panel.isActiveWindow())
        GTEST_SKIP() << "the platform does not activate windows";
    EXPECT_TRUE(panel.TimerRunning()) << "it ticks while it shows in the active window";
    panel.TimerTick();
    EXPECT_EQ(1, source->Snapshots) << "shown again: a reload at once";
    EXPECT_EQ(QStringList{"7:0"}, source->Acts) << "and a read from the service";
    // The count starts after the first tick, which already reloaded. Nine more change nothing, and
    // the tenth brings the second reload.
    for (int i = 0; i < 9; ++i)
        panel.TimerTick();
    EXPECT_EQ(1, source->Snapshots);
    panel.TimerTick();
    EXPECT_EQ(2, source->Snapshots) << "ten ticks: 5 s";
    // With the ten ticks before, these 50 make sixty since the first service read, so the second
    // read is due. A tick therefore stands for half a second.
    for (int i = 0; i < 50; ++i)
        panel.TimerTick();
    EXPECT_EQ(2, source->Acts.size()) << "sixty ticks: 30 s";

    // Another window active, then the panel hidden: no ticks; back in front: a reload at once.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(panel.TimerRunning());
    QApplication::setActiveWindow(&panel);
    EXPECT_TRUE(panel.TimerRunning());
    panel.hide();
    EXPECT_FALSE(panel.TimerRunning());
    panel.show();
    QApplication::setActiveWindow(&panel);
    // Only the difference is compared, because the reloads so far are not the point. A single tick
    // must reload here, without waiting for ten, because the panel was hidden and shown again.
    const int before = source->Snapshots;
    panel.TimerTick();
    EXPECT_EQ(before + 1, source->Snapshots);
}

TEST(AdvancedViewPanel, ActionsPendingKeysNotesAndTheStageChoice)
{
    QStringList notes;
    // The hook is global and holds a reference to the local notes, so it is removed at the end of
    // the test; left in place it would write to a list that no longer exists.
    SetPostingNoteHook([&notes](QWidget *, const QString &title, const QString &line) { notes << title + ": " + line; });
    auto *source = new FakeSource;
    TAdvancedView panel(nullptr, source, true);
    panel.resize(1000, 480);

    panel.ChooseStageOnShow();
    EXPECT_EQ(avServer, panel.Stage()) << "being read has statements";
    // Row 1 is the item with key 8. RunAction then takes the button's index in the plan, where 0
    // is the copy and 1 the removal.
    panel.SelectRow(1);
    panel.RunAction(1);   // "Ask the service to remove it"
    EXPECT_EQ(QStringList{"3:8"}, source->Acts);
    EXPECT_TRUE(panel.State().Pending.contains(8));
    EXPECT_EQ(QStringList{"Removal requested: soon"}, notes);
    EXPECT_FALSE(panel.Plan().Buttons.at(1).Enabled) << "asked once";
    EXPECT_TRUE(source->DoneTitle.isEmpty()) << "the done texts are cleared afterwards";
    EXPECT_TRUE(panel.SupportText().contains("Looking at: Being read"));

    // Key 8, selected and pending, is gone from the service's list. The reload drops its pending
    // mark and moves the selection from index 1 to the first item.
    source->Items = {Item(7)};
    panel.Reload();
    EXPECT_TRUE(panel.State().Pending.isEmpty()) << "the row left the list";
    EXPECT_EQ(0, panel.State().Sel);

    panel.PickStage(avUpload);
    // With three statements ready, the automatic choice would now be the ready stage. Since the
    // user picked a stage, ChooseStageOnShow must leave it alone.
    source->Counts = {0, 0, 3, 0};
    panel.ChooseStageOnShow();
    EXPECT_EQ(avUpload, panel.Stage()) << "a picked stage stays";
    SetPostingNoteHook({});
}

} // namespace
