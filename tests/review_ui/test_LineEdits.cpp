// The review's edits and searches over the lines table: the find bar and the find cards, the bulk
// edits of the menu (signs, guessing, cleanup, a new year or month), select all, finding a line by
// key, the flash, and the Excel export read back from the workbook.
#include "uBulkEdits.h"
#include "uExcelExport.h"
#include "uFindLines.h"
#include "uLineFind.h"
#include "uSelectAll.h"

#include "ReviewFixture.h"
#include "TimerSentinel.h"

#include "data/uStatementTable.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "review/uStatementTotals.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the edits and searches over the lines table with small hand-written statements and checks
// the outcome field by field. A test fills a TModelFixture, calls the function under test, then
// reads a whole field back with Column, or parts of the exported workbook with Unzipped. The
// expected dates and amounts are in US form, so the locale is pinned before a test body starts.
// Where a question card would open, a hook answers for the user, and the test that set it has to
// remove it again.
class LineEdits : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override
    {
        // Runs even when an ASSERT leaves the test body early, so a pinned locale or a redirected
        // data folder does not reach the next test.
        TLocaleService::Reset();
        ResetFolderOverrides();
    }
};

// Reads one field from the top to the bottom in the table's present order, so an active index
// shapes the list. The cursor ends on the first line, whatever it was before; check RecNo before
// calling this, not after.
QStringList Column(TMemTable &t, const char *field)
{
    QStringList out;
    t.First();
    for (; !t.Eof(); t.Next())
        out << t.FieldByName(QLatin1String(field)).AsString();
    // The loop stops at Eof, so the cursor is put back on a real line for the code that follows.
    t.First();
    return out;
}

TEST_F(LineEdits, FindBarFoldsMoneyAndWraps)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"06/01/2024", "RENT", "-1250"}, {"06/02/2024", "COFFEE", "-4.50"},
                         {"06/03/2024", "REFUND 1250", "12.50"}, {"06/04/2024", "PAYROLL", "1250.00"}});
    f.Lines->SetRecNo(2);
    TLineSearch s;
    s.Term = QStringLiteral("$1,250");
    ASSERT_TRUE(RunLineSearch(*f.Lines, s));
    EXPECT_EQ(s.Count, 3);   // -1250 and 1250.00 by their amounts, and the description
    EXPECT_EQ(s.MatchRecs, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(f.Lines->RecNo(), 2);   // the search keeps the current line
    // Idx counts from zero within MatchRecs, while MarkOf takes a record number. With Idx 0 the
    // current match is record 1, which gives 2; record 3 is another match, which gives 1; record 2
    // is no match and gives 0.
    s.Idx = 0;
    EXPECT_EQ(s.MarkOf(1), 2);
    EXPECT_EQ(s.MarkOf(3), 1);
    EXPECT_EQ(s.MarkOf(2), 0);
    EXPECT_EQ(s.Wrapped(3), 0);    // Enter on the last goes to the first
    EXPECT_EQ(s.Wrapped(-1), 2);   // Shift+Enter on the first goes to the last
    EXPECT_EQ(s.CountText(false), QStringLiteral("1 of 3"));

    // A term without matches must also empty the set left by the search before it, or old lines
    // would stay marked. Its text is "no matches", whereas a cleared bar shows no text at all.
    s.Term = QStringLiteral("NOWHERE");
    RunLineSearch(*f.Lines, s);
    EXPECT_EQ(s.Count, 0);
    EXPECT_TRUE(s.MatchSet.empty());
    EXPECT_EQ(s.CountText(false), QStringLiteral("no matches"));
    EXPECT_EQ(f.Lines->RecNo(), 2);
    s.Clear();   // a recalculation clears the bar
    EXPECT_EQ(s.CountText(false), QString());
    EXPECT_EQ(s.MarkOf(1), 0);
}

TEST_F(LineEdits, FindCardsCountByKind)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"06/30/2024", "ATM WITHDRAWAL", "-25"}, {"06/30/2024", "Deposit", "25"},
                         {"07/01/2024", "ATM FEE", "-2.50"}});
    // A typed minus counts: "-25" finds the withdrawal alone, while "25" finds both the withdrawal
    // and the deposit. "$2.5" equals -2.50 by value. Dates are compared as written, so "06/30"
    // finds two lines and "6/30" none. Words ignore case.
    struct Case
    {
        TFindKind Kind;
        const char *Text;
        int Count;
        const char *FirstDesc;
    } cases[] = {
        {TFindKind::fkAmount, "-25", 1, "ATM WITHDRAWAL"},
        {TFindKind::fkAmount, "25", 2, "ATM WITHDRAWAL"},
        {TFindKind::fkAmount, "$2.5", 1, "ATM FEE"},
        {TFindKind::fkDate, "06/30", 2, "ATM WITHDRAWAL"},
        {TFindKind::fkDate, "6/30", 0, ""},
        {TFindKind::fkWords, "atm", 2, "ATM WITHDRAWAL"},
        {TFindKind::fkWords, "deposit", 1, "Deposit"},
    };
    for (const Case &c : cases) {
        QString key;
        EXPECT_EQ(CountLineMatches(*f.Lines, c.Kind, QString::fromUtf8(c.Text), key), c.Count) << c.Text;
        // The key handed back belongs to the first match, and its second part between the bars is
        // the description. Without a match the key stays empty, hence the empty expected text for
        // "6/30".
        EXPECT_EQ(key.section(QLatin1Char('|'), 1, 1), QString::fromUtf8(c.FirstDesc)) << c.Text;
    }
}

TEST_F(LineEdits, SignsAndGuesses)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "ZERO", "0"}, {"01/02/2026", "STORE", "-12"}, {"01/03/2026", "PAY", "30"}});
    // True makes the amounts positive and false makes them negative, whatever sign they had. The
    // second call starts from the result of the first, so 30 becomes -30, and zero stays "0"
    // without a minus.
    ConvertAllTotals(*f.Lines, true);
    EXPECT_EQ(Column(*f.Lines, "Total"), (QStringList{"0", "12", "30"}));
    ConvertAllTotals(*f.Lines, false);
    EXPECT_EQ(Column(*f.Lines, "Total"), (QStringList{"0", "-12", "-30"}));

    // A bank purchase of 15 becomes -15, while on a card a purchase of -20 becomes 20, so the Card
    // flag reverses the signs. A description without a known word, such as MISC, keeps its amount,
    // and zero stays zero.
    struct Case
    {
        bool Card;
        const char *Desc;
        const char *Total;
        const char *After;
    } cases[] = {
        {false, "CHECK DEPOSIT 123", "-40", "40"},   // debit word CHECK, then credit word DEPOSIT
        {false, "POS PURCHASE", "15", "-15"},
        {false, "MISC", "15", "15"},
        {true, "PURCHASE AMAZON", "-20", "20"},      // a card's purchase is a charge
        {true, "PURCHASE AMAZON", "0", "0"},
        {true, "DEPOSIT THANK YOU", "50", "-50"},     // a card's deposit is a payment
    };
    for (const Case &c : cases) {
        TModelFixture g;
        FillLines(*g.Lines, {{"01/01/2026", c.Desc, c.Total}});
        // A default TGuessWords holds the built-in words, so these cases do not depend on word
        // files on the machine.
        GuessDebitsCredits(*g.Lines, TGuessWords{}, c.Card);
        EXPECT_EQ(Column(*g.Lines, "Total"), QStringList{QString::fromUtf8(c.After)}) << c.Desc;
    }
}

TEST_F(LineEdits, WordFilesFromTheDefaultFolder)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::DefaultDataRoot, dir.path());
    TGuessWords words;
    QString error;
    // The folder is still empty here: missing files are no error, and the built-in words stay in
    // use.
    ASSERT_TRUE(LoadGuessWords(words, error));
    EXPECT_EQ(words.Credit, QStringList{QStringLiteral("DEPOSIT")});
    QFile debit(dir.filePath(QStringLiteral("DEBIT.TXT")));
    ASSERT_TRUE(debit.open(QIODevice::WriteOnly));
    // Windows line ends and an empty line: neither a stray carriage return nor an empty word may
    // get into the list. An empty word would be found in any description.
    debit.write("FEE\r\n\r\nTRANSFER OUT\r\n");
    debit.close();
    ASSERT_TRUE(LoadGuessWords(words, error));
    EXPECT_EQ(words.Debit, (QStringList{QStringLiteral("FEE"), QStringLiteral("TRANSFER OUT")}));
    // A file that exists but cannot be read stops the command before anything changes.
    QDir(dir.path()).mkdir(QStringLiteral("CREDIT.TXT"));
    // A fresh object is needed, because words already holds the list from DEBIT.TXT. That file is
    // still readable, yet kept must end with the built-in PURCHASE first and not FEE: a failed
    // load hands over nothing, not even the half that could be read.
    TGuessWords kept;
    EXPECT_FALSE(LoadGuessWords(kept, error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("CREDIT.TXT")));
    EXPECT_EQ(kept.Debit.first(), QStringLiteral("PURCHASE"));
}

TEST_F(LineEdits, CleanupKeepsWhatIsNotANumberlessCheck)
{
    // Stands in for the firm's own word rules: a description it recognises must survive the
    // cleanup even though it starts like a check without a number.
    const auto firmWords = [](const QString &d) { return d.toUpper().contains(QStringLiteral("CHECK PAID RENT")); };
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "CHECK 1042", "-10"},
                         {"01/02/2026", "CHECK PAID", "-11"},
                         {"01/03/2026", "CHECK CARD PURCHASE", "-12"},
                         {"01/04/2026", "CHECK PAID RENT", "-13"},
                         {"01/05/2026", "Deposit ", "14"},
                         {"01/06/2026", "Deposit 1234", "15"},
                         {"01/07/2026", "DEPOSIT ", "16"}});
    // Of the seven lines just "CHECK PAID" goes. "CHECK 1042" has its number, the card purchase is
    // no paper check, and the rent line is held by firmWords. With false the deposit lines are
    // left alone.
    EXPECT_EQ(DeleteNumberlessChecks(*f.Lines, false, firmWords), 1);
    EXPECT_EQ(Column(*f.Lines, "Description"),
              (QStringList{"CHECK 1042", "CHECK CARD PURCHASE", "CHECK PAID RENT", "Deposit ", "Deposit 1234", "DEPOSIT "}));
    // True adds the deposit stubs. "Deposit " goes, while "Deposit 1234" has a number and "DEPOSIT
    // " differs in case, so both stay.
    EXPECT_EQ(DeleteNumberlessChecks(*f.Lines, true, firmWords), 1);   // the bare stub, as written
    EXPECT_EQ(Column(*f.Lines, "Description"),
              (QStringList{"CHECK 1042", "CHECK CARD PURCHASE", "CHECK PAID RENT", "Deposit 1234", "DEPOSIT "}));
}

TEST_F(LineEdits, NewYearOrMonthIsBuiltWholeBeforeWriting)
{
    struct Case
    {
        TDatePart Part;
        const char *Typed;
        bool Ok;
        // An empty text is contained in any string, so for the accepted cases this check says
        // nothing and the test of plan.Error decides.
        const char *ErrorHas;
    } cases[] = {
        {TDatePart::Year, "2028", true, ""},   // a leap year keeps February 29
        {TDatePart::Year, "25", false, "is not a year"},
        {TDatePart::Year, "2023", false, "The line 02/29/2024 LEAP"},   // February 29 of a common year
        {TDatePart::Month, "13", false, "is not a month"},
        {TDatePart::Month, "abc", false, "is not a month"},
        {TDatePart::Month, "4", false, "The statement's last date 01/31/2024"},   // April has no 31st
        {TDatePart::Month, "3", true, ""},
    };
    for (const Case &c : cases) {
        TModelFixture f;
        // The lines and the period fail separately. For 2023 the period is fine and the leap-day
        // line stops the plan; for month 4 the lines fit, as 04/05 and 04/29, and the period's end
        // on the 31st stops it. The unreadable date must not block the accepted cases.
        FillLines(*f.Lines, {{"01/05/2024", "FIRST", "-1"}, {"02/29/2024", "LEAP", "-2"}, {"bad", "UNREADABLE", "-3"}});
        f.Tasks->Edit();
        f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).SetAsString(QStringLiteral("01/01/2024"));
        f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).SetAsString(QStringLiteral("01/31/2024"));
        f.Tasks->Post();
        const QStringList before = Column(*f.Lines, "Date");
        const TDateChangePlan plan =
            PlanDateChange(*f.Lines, c.Part, QString::fromUtf8(c.Typed), QStringLiteral("01/01/2024"), QStringLiteral("01/31/2024"));
        EXPECT_EQ(plan.Error.isEmpty(), c.Ok) << c.Typed << " " << plan.Error.toStdString();
        EXPECT_TRUE(plan.Error.contains(QString::fromUtf8(c.ErrorHas))) << plan.Error.toStdString();
        // Applied even when planning failed, on purpose: a plan that carries an error must write
        // nothing.
        ApplyDateChange(*f.Lines, f.Tasks.get(), plan);
        if (!c.Ok) {   // nothing changed, neither the period nor a line
            EXPECT_EQ(Column(*f.Lines, "Date"), before);
            EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).AsString(), QStringLiteral("01/01/2024"));
        }
    }
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2024", "FIRST", "-1"}, {"bad", "UNREADABLE", "-3"}});
    // An order set by the user must survive the change of dates, whatever the writing does with
    // the index meanwhile.
    f.Lines->SetIndexFieldNames(QStringLiteral("Description"));
    const TDateChangePlan plan =
        PlanDateChange(*f.Lines, TDatePart::Year, QStringLiteral("2025"), QStringLiteral("01/01/2024"), QStringLiteral("01/31/2024"));
    ApplyDateChange(*f.Lines, f.Tasks.get(), plan);
    EXPECT_EQ(f.Lines->IndexFieldNames(), QStringLiteral("Description"));   // the order comes back
    // Dropping the index lets Column read the lines in the order they were entered. 01/05/2024 has
    // become 01/05/2025 and "bad" is left as it was.
    f.Lines->SetIndexFieldNames(QString());
    EXPECT_EQ(Column(*f.Lines, "Date"), (QStringList{"01/05/2025", "bad"}));
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).AsString(), QStringLiteral("01/31/2025"));
}

TEST_F(LineEdits, SelectAllAsksOnceAboutLinesUntickedAtTheOpening)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "A", "-1", false}, {"01/02/2026", "B", "-2", false}, {"01/03/2026", "C", "-3", false}});
    f.Model->RebuildRows();
    // Keys stand between line breaks, in the form the opening list uses. A and B are listed and C
    // is not, so the count is 2 although three lines are unticked.
    QString opened = QStringLiteral("\n") + f.Model->Rows.Keys[0] + QStringLiteral("\n") + f.Model->Rows.Keys[1] + QStringLiteral("\n");
    // Line C was unticked by the user after the opening: it does not count.
    EXPECT_EQ(CountOpenedUnticked(*f.Lines, opened), 2);
    EXPECT_TRUE(SelectAllQuestionBody(2).startsWith(QStringLiteral("2 transactions were unticked when this statement opened.")));
    EXPECT_TRUE(SelectAllQuestionBody(1).startsWith(QStringLiteral("One transaction was unticked")));

    int asked = 0;
    SetCardAnswerHook([&](const TCardShowing &) -> std::optional<int> {
        ++asked;
        return CardResult::Yes;
    });
    // Answering Yes ticks all three lines, C included, and empties opened. That empty list is what
    // keeps the second click below from asking again.
    SelectAllClick(*f.Model, opened, {}, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Column(*f.Lines, "Send"), (QStringList{"True", "True", "True"}));
    EXPECT_TRUE(f.Model->Rows.Ticks[2]);
    // Unticks everything first, so the second click again meets unticked lines and stays silent
    // purely because the list is empty.
    SetAllTicks(*f.Model, false, {});
    SelectAllClick(*f.Model, opened, {}, nullptr);   // asked once per showing
    EXPECT_EQ(asked, 1);
    // The hook refers to local variables of this test, so it must be gone before they are.
    SetCardAnswerHook({});
}

// "Untick every transaction?" comes only when something is ticked, says how much, and has two ways
// out: "Untick all" unticks every line (rows, tick count and the window's refresh with them);
// "Cancel", or the card closed, leaves every tick as it was.
TEST_F(LineEdits, UntickAllAsksWhenSomethingIsTickedAndCancelKeepsEveryTick)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "A", "-1"}, {"01/02/2026", "B", "-2"}, {"01/03/2026", "C", "-3", false}});
    f.Model->RebuildRows();
    TStatementTotals totals(*f.Model);   // the window's tick counter
    struct TAsked
    {
        QString Title, Texts;
    };
    QList<TAsked> asked;
    int answer = CardResult::Cancel;
    // Collects the captions of the labels and the buttons into one text, so the checks below can
    // look for the wording and the choices alike. The answer is read at the time of the call, so
    // changing the variable is enough to play another user.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        QStringList texts;
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
        for (const TCardButton *button : card.Window->findChildren<TCardButton *>())
            texts << button->text();
        asked << TAsked{card.Title, texts.join(QLatin1Char('\n'))};
        return answer;
    });
    int refreshed = 0;
    TSelectAllHooks hooks;
    hooks.Refresh = [&refreshed] { ++refreshed; };
    const QStringList before = Column(*f.Lines, "Send");
    // None is the card closed without a button. Both ways out must leave the table and the rows
    // alone and must not call Refresh.
    for (const int keep : {CardResult::Cancel, CardResult::None}) {
        SCOPED_TRACE(keep);
        asked.clear();
        answer = keep;
        DeselectAllClick(*f.Model, hooks, nullptr);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].Title, QStringLiteral("Untick every transaction?"));
        EXPECT_TRUE(asked[0].Texts.contains(QStringLiteral("Nothing from this statement would go to QuickBooks")));
        EXPECT_TRUE(asked[0].Texts.contains(QStringLiteral("All 2 ticked transactions will be unticked.")));
        EXPECT_TRUE(asked[0].Texts.contains(QStringLiteral("Untick all")));
        EXPECT_TRUE(asked[0].Texts.contains(QStringLiteral("Cancel")));
        EXPECT_EQ(Column(*f.Lines, "Send"), before);
        EXPECT_TRUE(f.Model->Rows.Ticks[0] && f.Model->Rows.Ticks[1] && !f.Model->Rows.Ticks[2]);
        EXPECT_EQ(refreshed, 0);
    }

    asked.clear();
    answer = CardResult::Yes;
    DeselectAllClick(*f.Model, hooks, nullptr);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(Column(*f.Lines, "Send"), (QStringList{"False", "False", "False"}));
    EXPECT_FALSE(f.Model->Rows.Ticks[0] || f.Model->Rows.Ticks[1] || f.Model->Rows.Ticks[2]);
    EXPECT_EQ(refreshed, 1);

    // Nothing ticked: nothing to ask.
    asked.clear();
    // With nothing ticked no card opens, but the click still goes through to Refresh, which takes
    // the count from 1 to 2.
    DeselectAllClick(*f.Model, hooks, nullptr);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(refreshed, 2);

    // One ticked line is told as one.
    f.Lines->First();
    // This tick is written straight into the table, past the model. The rows have to be rebuilt
    // and the ticks counted again before the click, or the card would work from the old state.
    f.Lines->Edit();
    f.Lines->FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
    f.Lines->Post();
    f.Model->RebuildRows();
    totals.CountTicks();
    answer = CardResult::Cancel;
    DeselectAllClick(*f.Model, hooks, nullptr);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].Texts.contains(QStringLiteral("The ticked transaction will be unticked.")));
    EXPECT_EQ(Column(*f.Lines, "Send"), (QStringList{"True", "False", "False"}));
    SetCardAnswerHook({});
}

TEST_F(LineEdits, GotoLineKeyAndTheFlash)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "SAME", "-1"}, {"01/02/2026", "OTHER", "-2"}, {"01/01/2026", "SAME", "-1"}});
    f.Lines->SetRecNo(3);
    const QString same = CurrentLineKey(*f.Lines);
    EXPECT_TRUE(GotoLineKey(*f.Lines, same));
    EXPECT_EQ(f.Lines->RecNo(), 3);   // the current line has the key: no move
    f.Lines->SetRecNo(2);
    EXPECT_TRUE(GotoLineKey(*f.Lines, same));
    EXPECT_EQ(f.Lines->RecNo(), 1);   // else the first
    // A key that is not found, or an empty one, returns false and leaves the cursor where it was.
    EXPECT_FALSE(GotoLineKey(*f.Lines, QStringLiteral("nobody|x|1")));
    EXPECT_EQ(f.Lines->RecNo(), 1);
    EXPECT_FALSE(GotoLineKey(*f.Lines, QString()));

    TLineFlash flash;
    int changes = 0;
    flash.Changed = [&] { ++changes; };
    flash.Flash(QStringLiteral("a"));
    // Past the end of a's 2.6 s (its timer is a coarse one) the flash is still on, on b: the second
    // flash, half-way through the first, moved it and started the 2.6 s again.
    TTimerSentinel pastTheFirst(CoarseDueMs(TLineFlash::kFlashMs));
    TTimerSentinel halfWay(TLineFlash::kFlashMs / 2);
    ASSERT_TRUE(halfWay.Wait());
    // Guards the timing itself: if a busy machine let the longer timer run out already, the checks
    // that follow would prove nothing.
    ASSERT_FALSE(pastTheFirst.Fired());
    flash.Flash(QStringLiteral("b"));
    ASSERT_TRUE(pastTheFirst.Wait());
    EXPECT_EQ(flash.Key(), QStringLiteral("b"));
    EXPECT_TRUE(flash.Active());
    QTRY_VERIFY_WITH_TIMEOUT(flash.Key().isEmpty(), 3000);
    // One call for the flash on a, one for the move to b and one when it goes out. The first timer
    // must not add a fourth.
    EXPECT_EQ(changes, 3);

    // The field name is found whatever its case. Zero is the answer for Description, which has no
    // fixed width.
    EXPECT_EQ(FixedColumnWidth(QStringLiteral("send"), false), 30);
    EXPECT_EQ(FixedColumnWidth(QStringLiteral("Description"), false), 0);
    EXPECT_EQ(FixedColumnWidth(QStringLiteral("Total"), true), 104);
}

// Needs the unzip program on the path. An xlsx file is a zip archive of XML parts, and -p writes
// one part to standard output. If the program cannot start or the part does not exist, the text is
// empty and the caller's check fails.
QString Unzipped(const QString &xlsx, const QString &part)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, part});
    unzip.waitForFinished(10000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

TEST_F(LineEdits, ExcelExportReadBack)
{
    // Characters Excel forbids in a sheet name become dashes. The company part then has 28
    // characters, and adding " | " makes 31, Excel's limit, so nothing of the account fits. The
    // space left at the end is dropped, which gives 30.
    EXPECT_EQ(ExcelSheetName(QStringLiteral("Acme: Holdings [East] / West"), QStringLiteral("Checking*1234?")),
              QStringLiteral("Acme- Holdings -East- - West |"));
    EXPECT_LE(ExcelSheetName(QString(40, QLatin1Char('a')), QStringLiteral("x")).size(), 31);
    EXPECT_EQ(ExcelDefaultFileName(QStringLiteral("A/B\tCo")), QStringLiteral("ABCo \u00B7 Transactions"));

    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "ZEBRA", "-1234.5"}, {"01/03/2026", "APPLE", "20"}});
    // ZEBRA was entered first but APPLE sorts first, so the export shows which order it follows.
    // Last puts the cursor on ZEBRA, record 2, where it must still be afterwards.
    f.Lines->SetIndexFieldNames(QStringLiteral("Description"));   // the grid's present order
    f.Lines->Last();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    // The heading and the field are separate: the Total field appears under "Amount". The column
    // order also differs from that of the test data.
    const std::vector<TExportColumn> columns = {
        {QStringLiteral("Description"), QStringLiteral("Description"), 300, {}},
        {QStringLiteral("Amount"), QStringLiteral("Total"), 100, {}},
        {QStringLiteral("Date"), QStringLiteral("Date"), 90, {}},
    };
    QString error;
    ASSERT_TRUE(ExportLinesToExcel(*f.Lines, columns, ExcelSheetName(QStringLiteral("Acme"), QStringLiteral("Checking")),
                                   path, error))
        << error.toStdString();
    EXPECT_EQ(f.Lines->RecNo(), 2);   // the current line is kept
    EXPECT_TRUE(Unzipped(path, QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("name=\"Acme | Checking\"")));
    QStringList strings;
    const QRegularExpression t(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto m = t.globalMatch(Unzipped(path, QStringLiteral("xl/sharedStrings.xml"))); m.hasNext();)
        strings << m.next().captured(1);
    // The shared strings come in order of first use, row by row, headings first. Dates are among
    // them, so they are written as text; the amounts are missing because they are stored as
    // numbers in the sheet.
    EXPECT_EQ(strings, (QStringList{"Description", "Amount", "Date", "APPLE", "01/03/2026", "ZEBRA", "01/02/2026"}));
    const QString sheet = Unzipped(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>-1234.5</v>")));   // Total as a number
    EXPECT_TRUE(sheet.contains(QStringLiteral("width=\"43.")));      // 300 px wide
    EXPECT_TRUE(Unzipped(path, QStringLiteral("xl/styles.xml")).contains(QStringLiteral("$#,##0.00;-$#,##0.00")));

    // The folder no/such does not exist, so the workbook cannot be written. The export must report
    // this through its result and an error text.
    EXPECT_FALSE(ExportLinesToExcel(*f.Lines, columns, QStringLiteral("x"), dir.filePath(QStringLiteral("no/such/dir.xlsx")), error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
