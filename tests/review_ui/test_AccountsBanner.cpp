// The accounts banner of a statement holding several accounts: the pill layout, the note's chips and
// the hint line as tables, then the banner on a review window over a two-account statement (and its
// pictures under build/artifacts/review/).

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "review/uAcctMap.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "review/uAcctState.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uInfoBoxFigures.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewPanels.h"
#include "review_ui/uLineFind.h"
#include "review_ui/uSendChecks.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// n accounts whose pill texts are `pill` wide (bold 10 wider) and destination captions `dest` wide.
TAcctPillMetrics Metrics(int n, int pill, int dest, std::vector<bool> selected = {})
{
    TAcctPillMetrics m;
    m.FullW.assign(size_t(n), pill + 60);
    m.FullBoldW.assign(size_t(n), pill + 70);
    m.ShortW.assign(size_t(n), pill);
    m.ShortBoldW.assign(size_t(n), pill + 10);
    m.DestW.assign(size_t(n), dest);
    m.Selected = selected.empty() ? std::vector<bool>(size_t(n), false) : selected;
    m.LinkW = 120;
    m.AllW = 110;
    return m;
}

} // namespace

TEST(AcctBannerLayout, ColumnsFollowTheCountAndTheWidth)
{
    // widest short pill = 100 + 10 + 44 = 154; a column needs 154 + 182 = 336.
    struct Case
    {
        int N, Width, Cols, Rows;
        bool Short;
    } cases[] = {
        {2, 1400, 1, 2, false},   // full labels fit beside their buttons
        {2, 500, 1, 2, true},     // narrow: short labels
        {4, 3000, 1, 4, false},   // four accounts always stay in one column
        {5, 700, 1, 5, false},    // (682 - 100 - 28) / 2 = 277 < 336: one column, full labels fit
        {5, 900, 2, 3, true},     // (882 - 128) / 2 = 377: two columns
        {8, 3000, 2, 4, true},    // five to eight: never more than two
        {9, 3000, 3, 3, true},    // nine or more: at most three
        {9, 900, 2, 5, true},     // three do not fit, two do
    };
    for (const Case &c : cases) {
        const TAcctPillLayout l = LayoutAcctPills(Metrics(c.N, 100, 90), c.Width);
        EXPECT_EQ(l.Cols, c.Cols) << c.N << " at " << c.Width;
        EXPECT_EQ(l.Rows, c.Rows) << c.N << " at " << c.Width;
        EXPECT_EQ(l.Short, c.Short) << c.N << " at " << c.Width;
        EXPECT_EQ(AcctBannerHeight(l.Rows), 92 + 28 * (c.Rows - 1));
    }
}

TEST(AcctBannerLayout, PillsButtonsAndShowAll)
{
    // Two accounts, one column, full labels: pills at (100, 36) and (100, 64), buttons after the widest pill.
    const TAcctPillLayout l = LayoutAcctPills(Metrics(2, 100, 90, {true, false}), 1400);
    ASSERT_EQ(l.Pills.size(), 2u);
    EXPECT_EQ(l.Pills[0], QRect(100, 36, 170 + 44, 24));   // selected: bold full text
    EXPECT_EQ(l.Pills[1], QRect(100, 64, 160 + 44, 24));
    const int pillW = 170 + 44;
    EXPECT_EQ(l.Dests[1], QRect(100 + pillW + 32, 64, 90 + 34, 24));
    // "Show all accounts" 14 pixels right of the last button, on its row.
    EXPECT_EQ(l.AllPill, QRect(l.Dests[1].right() + 1 + 14, 64, 110 + 24, 24));
    EXPECT_EQ(l.Rows, 2);

    // Nothing selected: no link.
    EXPECT_TRUE(LayoutAcctPills(Metrics(2, 100, 90), 1400).AllPill.isEmpty());

    // Too narrow for the link on the last row: a row of its own at x 100.
    const TAcctPillLayout narrow = LayoutAcctPills(Metrics(2, 100, 90, {false, true}), 640);
    EXPECT_EQ(narrow.AllPill.topLeft(), QPoint(100, 36 + 2 * 28));
    EXPECT_EQ(narrow.Rows, 3);

    // A long destination caption is cut to the column, never below 80 pixels.
    const TAcctPillLayout cut = LayoutAcctPills(Metrics(2, 100, 900), 700);
    EXPECT_EQ(cut.Dests[0].right() + 1, std::max(cut.Dests[0].left() + 80, 100 + (700 - 120 - 38 - 100)));
}

TEST(AcctBannerChips, MoreChipCountsTheLabelItReplacesAndAllThatFollow)
{
    const auto width = [](const QString &t) { return int(t.size()) * 7; };
    const QStringList labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678"),
                                QStringLiteral("Money market ending 9012"), QStringLiteral("Card ending 3456")};
    const auto wide = LayoutNoteChips(labels, width, 3000);
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[0].Text, QStringLiteral("Checking  \u00B7  ending 1234"));
    EXPECT_EQ(wide[1].Rect.left(), wide[0].Rect.right() + 1 + 8);

    const auto narrow = LayoutNoteChips(labels, width, 520);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_TRUE(narrow[1].More);
    EXPECT_EQ(narrow[1].Text, QStringLiteral("+3 more"));

    // Empty labels draw nothing (a note "2 accounts:" with no labels).
    EXPECT_TRUE(LayoutNoteChips({QString(), QString()}, width, 3000).empty());
}

TEST(AcctBannerTexts, HintLineByState)
{
    const auto in = [](auto change) {
        TAcctHintInputs i;
        i.N = 3;
        i.GridRows = 10;
        i.Ticked = 4;
        change(i);
        return AcctHintLine(i);
    };
    struct Case
    {
        QString Got, Want;
    } cases[] = {
        {in([](TAcctHintInputs &i) {
             i.DestHot = 1;
             i.DestPhrase = "the account ending 5678";
             i.DestName = "Savings 5678";
             i.DestKindWord = "bank account";
         }),
         "The lines of the account ending 5678 go to Savings 5678, a bank account in QuickBooks. Click to choose another."},
        {in([](TAcctHintInputs &i) {
             i.DestHot = 0;
             i.DestPhrase = "the card ending 1111";
             i.DestKindWord = "credit card";
         }),
         "Click to choose the QuickBooks credit card for the lines of the card ending 1111."},
        {in([](TAcctHintInputs &i) {
             i.ShortPills = true;
             i.PillHot = 0;
             i.PillLabel = "Checking ending 1234";
             i.PillLines = 1;
             i.Sel = 1;
         }),
         "Checking ending 1234, 1 line. Click to add its lines."},
        {in([](TAcctHintInputs &i) {
             i.Sel = 2;
             i.Ticked = 0;
             i.Waiting = "the account ending 1234 and the account ending 5678";
         }),
         "No line is ticked, so the account ending 1234 and the account ending 5678 wait in the Processing Center. Tick a "
         "line to send it now."},
        {in([](TAcctHintInputs &i) {
             i.Sel = 2;
             i.Ticked = 1;
             i.Waiting = "the account ending 5678";
         }),
         "1 line ticked. No line of the account ending 5678 is ticked, so it waits in the Processing Center."},
        {in([](TAcctHintInputs &i) { i.Ticked = 0; }), "No line is ticked. Click accounts to tick their lines."},
        {in([](TAcctHintInputs &i) {
             i.Sel = 1;
             i.AutoKept = true;
             i.SelectedText = "the account ending 1234";
         }),
         "Only the account ending 1234 is ticked, the one this statement was sent for. Click another account to add its "
         "lines."},
        {in([](TAcctHintInputs &i) {
             i.Sel = 1;
             i.CardWords = true;
             i.SelectedText = "the card ending 1111";
             i.SelectedTicked = 3;
         }),
         "Picked: the card ending 1111, 3 lines ticked. Click a card again to leave it out, or another to add it."},
        {in([](TAcctHintInputs &) {}),
         "The color in each tick box shows the account of the line. Click accounts to keep only their lines ticked."},
        {in([](TAcctHintInputs &i) { i.Sel = 3; }),
         "The lines of every account are ticked. Click an account again to leave it out."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Got, c.Want);
}

TEST(AcctBannerTexts, TitlesPicturesAndColours)
{
    EXPECT_EQ(AcctBannerTitle(2, false, false), QStringLiteral("This statement holds 2 bank accounts"));
    EXPECT_EQ(AcctBannerTitle(3, false, true), QStringLiteral("This statement holds 3 accounts"));
    EXPECT_EQ(AcctBannerTitle(3, true, true), QStringLiteral("This statement holds 3 accounts"));
    EXPECT_EQ(AcctBannerTitle(2, true, false), QStringLiteral("This statement holds 2 cards"));
    EXPECT_EQ(AcctBannerArt(1), QStringLiteral("TVTWOACCT"));
    EXPECT_EQ(AcctBannerArt(3), QStringLiteral("TVTHREEACCT"));
    EXPECT_EQ(AcctBannerArt(7), QStringLiteral("TVMANYACCT"));
    EXPECT_EQ(AcctPillText(QStringLiteral("ending 1234"), 1), QStringLiteral("ending 1234  \u00B7  1 line"));
    EXPECT_EQ(AcctPhrase(QStringLiteral("Ending 1234"), true), QStringLiteral("the card Ending 1234"));
    EXPECT_EQ(AcctPhrase(QStringLiteral("Savings"), false), QStringLiteral("Savings"));
    // 255 - round(255 * 0.1) = 255 - 26 (25.5 to even is 26); 0x2D: 255 - round(210 * 0.1) = 234.
    EXPECT_EQ(LightenColor(QColor(0x00, 0x2D, 0xA5), 0.1), QColor(229, 234, 246));
    EXPECT_EQ(LightenColor(QColor(0, 0, 0), 0.5), QColor(127, 127, 127));   // 127.5 to even: 128
}

TEST(AcctBannerTexts, ExplanationCards)
{
    const QStringList labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")};
    const TAcctExplainTexts before = ExplainAccountsTexts(2, labels, false, false, QStringLiteral("Checking 1234"));
    EXPECT_EQ(before.Title, QStringLiteral("One PDF, 2 accounts"));
    EXPECT_TRUE(before.Body.startsWith(QStringLiteral("The bank put 2 accounts in this one PDF, and Tavrel read")));
    EXPECT_TRUE(before.Body.contains(QStringLiteral("you post to (Checking 1234) and uncheck the others.")));
    EXPECT_EQ(before.Details, QStringLiteral("Checking ending 1234\r\nSavings ending 5678"));
    const TAcctExplainTexts with = ExplainAccountsTexts(2, labels, true, true, {});
    EXPECT_TRUE(with.Body.startsWith(QStringLiteral("This one PDF holds 2 accounts")));
    EXPECT_TRUE(with.Body.contains(QStringLiteral("waits in the Processing Center as a statement of its own")));

    const TAcctExplainTexts bill = ExplainBillTexts(labels, {QStringLiteral("Amex"), QString()}, false);
    EXPECT_EQ(bill.Title, QStringLiteral("One bill, 2 cards"));
    EXPECT_EQ(bill.Details, QStringLiteral("Checking ending 1234  \u2192  Amex\r\nSavings ending 5678  \u2192  no QuickBooks account yet"));
    EXPECT_TRUE(bill.Body.contains(QStringLiteral("the card of a person")));
    EXPECT_TRUE(ExplainBillTexts(labels, {QStringLiteral("Amex"), QStringLiteral("Amex")}, true)
                    .Body.contains(QStringLiteral("Every card goes to Amex.")));
}

// --- on the review window ------------------------------------------------------------------------------

namespace {

class AccountsBannerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The user's state files of the statements (their ticks) in a folder of this case's own:
        // the cases' statements share a client, and so a state file.
        OverrideFolderForTests(TFolder::RoamingAppData, Roaming.path());
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetAcctMapForTests();
        Cards.PicturePrefix = QStringLiteral("card_acct_banner_");
        Cards.Install();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetAcctMapForTests();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }
    QTemporaryDir Roaming;

    // A two-account statement: three lines of checking, two of savings.
    void TwoAccounts(TReviewStatement &s, const QString &uid, const char *note)
    {
        s.AddRow(uid, false, "1250.00", "1047.24");
        s.Task->Edit();
        s.Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QString::fromLatin1(note));
        s.Task->Post();
        FillLines(*s.Lines, {{"02/01/2026", "PAYROLL ACME", "1250.00"},
                             {"02/03/2026", "STAPLES STORE 0042", "-82.25"},
                             {"02/05/2026", "COMCAST CABLE", "-129.99"},
                             {"02/09/2026", "TRANSFER FROM CHECKING", "300.00"},
                             {"02/28/2026", "INTEREST PAID", "0.42"}});
    }
    static QString Map()
    {
        return QStringLiteral(R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)"
                              R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE 0042"],)"
                              R"([0,"2026-02-05","-129.99","COMCAST CABLE"],[1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],)"
                              R"([1,"2026-02-28","0.42","INTEREST PAID"]]})");
    }

    std::unique_ptr<TfReviewTransactions> Open(TReviewStatement &stmt, int width = 1018)
    {
        auto w = std::make_unique<TfReviewTransactions>();
        w->SetHost(&Host);
        w->SetTables(stmt.Tables());
        ReviewHidesDashboard = true;
        w->resize(width, 648);
        w->FormShow();
        w->FormActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();   // the layouts' requests, which may resize the banner
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !AccountsBannerOf(*w).RelayoutPending(); }, 5000))
            << "the banner's re-layout after the resize";
        QApplication::processEvents();
        return w;
    }
    static void Shot(QWidget &w, const QString &name)
    {
        EXPECT_TRUE(RenderWidgetToPng(&w, ArtifactPng(QStringLiteral("review"), name)));
    }
    static void Click(QWidget &w, QPoint at) { QTest::mouseClick(&w, Qt::LeftButton, {}, at); }

    TFakeReviewHost Host;
    TCardScript Cards;
};

} // namespace

TEST_F(AccountsBannerWindow, NoteOnlyShowsChipsAndTheExplanation)
{
    TReviewStatement s;
    TwoAccounts(s, QStringLiteral("T-2A"), "4 accounts in this file: Checking ending 1234; Savings ending 5678; "
                                           "Money market ending 9012; Reserve ending 3456");
    auto w = Open(s, 760);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.isVisible());
    EXPECT_EQ(b.height(), 92);
    EXPECT_FALSE(b.FState.HasMap());
    Shot(*w, QStringLiteral("accounts_banner_before_map"));
    // Before the map the header already counts the accounts of the note.
    ASSERT_TRUE(w->FInfoBox);
    const TInfoVerdict noted = InfoVerdict(w->FInfoBox->Input, {});
    EXPECT_EQ(noted.Text, QStringLiteral("4 accounts in this PDF"));
    EXPECT_EQ(noted.Note, QStringLiteral("The printed totals cover all 4 accounts, so they are not compared with this list"));
    w->FInfoBox->SetCollapsed(false);
    QApplication::processEvents();
    Shot(*w, QStringLiteral("accounts_info_box_several"));

    Click(b, b.FAcctLink.center());
    EXPECT_EQ(Cards.Count(QStringLiteral("One PDF, 4 accounts")), 1);

    // A statement of one account hides the banner.
    s.Task->Edit();
    s.Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("1 account: Checking"));
    s.Task->Post();
    UpdateAccountsBanner(*w);
    EXPECT_FALSE(b.isVisible());
}

TEST_F(AccountsBannerWindow, MapGivesPillsThatPickTheLines)
{
    AcctMapPut(QStringLiteral("T-MAP"), Map());
    TReviewStatement s;
    TwoAccounts(s, QStringLiteral("T-MAP"), "2 accounts: Checking ending 1234; Savings ending 5678");
    s.Lines->SetIndexFieldNames(QStringLiteral("Order, Date, Description"));   // the lines' own order
    auto w = Open(s);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.FState.HasMap());
    ASSERT_EQ(b.FLayout.Pills.size(), 2u);
    EXPECT_EQ(b.FState.Count, (std::vector<int>{3, 2}));
    EXPECT_EQ(b.FLayout.Cols, 1);
    Shot(*w, QStringLiteral("accounts_banner_one_column"));

    // Picking savings unticks the three checking lines and shows "Show all accounts"; the grid
    // jumps to the first savings line and flashes it.
    Click(b, b.FLayout.Pills[1].center());
    EXPECT_TRUE(b.FState.AcctSelected(1));
    EXPECT_EQ(s.Lines->FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("TRANSFER FROM CHECKING"));
    ASSERT_TRUE(ReviewGridOf(*w).Flash);
    EXPECT_EQ(ReviewGridOf(*w).Flash->Key(), CurrentLineKey(*s.Lines));

    EXPECT_FALSE(b.FLayout.AllPill.isEmpty());
    int ticked = 0;
    for (s.Lines->First(); !s.Lines->Eof(); s.Lines->Next())
        ticked += s.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? 1 : 0;
    EXPECT_EQ(ticked, 2);
    Shot(*w, QStringLiteral("accounts_banner_selected"));

    b.FlagAttention({0});
    b.repaint();
    Shot(*w, QStringLiteral("accounts_banner_attention"));

    // "Show all accounts" ticks the lines back and clears the pick.
    Click(b, b.FLayout.AllPill.center());
    EXPECT_EQ(s.Lines->FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("PAYROLL ACME"))
        << "the grid goes back to the first line";
    EXPECT_EQ(b.FState.SelectedAcctCount(), 0);
    ticked = 0;
    for (s.Lines->First(); !s.Lines->Eof(); s.Lines->Next())
        ticked += s.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? 1 : 0;
    EXPECT_EQ(ticked, 5);

    Click(b, b.FAcctLink.center());
    EXPECT_EQ(Cards.Count(QStringLiteral("One PDF, 2 accounts")), 1);

    // Read as one bill of two cards going to one QuickBooks account, the link explains the bill
    // and the header carries the bill's summary.
    b.FState.BillMain = 0;
    b.FState.Labels = {QStringLiteral("Visa ending 1234"), QStringLiteral("Visa ending 5678")};
    b.FState.Dest = {QStringLiteral("Harbor Visa"), QStringLiteral("Harbor Visa")};
    Click(b, b.FAcctLink.center());
    EXPECT_EQ(Cards.Count(QStringLiteral("One bill, 2 cards")), 1);
    CopyToModel(b.FState, w->Model().Multi, [](int) { return true; });
    w->ShowBillSummary();
    EXPECT_EQ(InfoVerdict(w->FInfoBox->Input, {}).Note,
              QStringLiteral("One bill, 2 cards: the printed totals cover every card and are compared with all its lines"));
}

// A pick's ticks reach the user's state file of the statement; shown again with that file applied,
// the banner picks the same account, and picking the other brings its lines back.
TEST_F(AccountsBannerWindow, APickIsKeptInTheStateFileAndComesBackOnTheNextShowing)
{
    const char *note = "2 accounts: Checking ending 1234; Savings ending 5678";
    AcctMapPut(QStringLiteral("T-KEEP"), Map());
    TReviewStatement s;
    TwoAccounts(s, QStringLiteral("T-KEEP"), note);
    auto w = Open(s);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.FState.HasMap());
    Click(b, b.FLayout.Pills[1].center());
    ASSERT_TRUE(b.FState.AcctSelected(1));
    TStatementContext context = ReviewStatementContext(*w);
    const QString file = TWorkState(context).GetTransactionStateFile();
    const auto keys = [&file] { return ReadStateFile(file).value_or(QStringList()); };
    EXPECT_EQ(keys().size(), 3) << "the three checking lines are left out: " << keys().join(" | ").toStdString();
    w.reset();

    // Shown again: the lines as the Processing Center loads them, with the state file applied.
    TReviewStatement again;
    TwoAccounts(again, QStringLiteral("T-KEEP"), note);
    TStatementContext load;
    load.Lines = again.Lines.get();
    load.Completed = again.Task.get();
    TWorkState(load).ApplyStateFile(file);
    const auto ticks = [&again] {
        int n = 0;
        for (again.Lines->First(); !again.Lines->Eof(); again.Lines->Next())
            n += again.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(ticks(), 2);
    auto w2 = Open(again);
    TAccountsBanner &b2 = AccountsBannerOf(*w2);
    ASSERT_TRUE(b2.FState.HasMap());
    EXPECT_TRUE(b2.FState.AcctSelected(1)) << "the pick comes back from the ticks";
    EXPECT_FALSE(b2.FState.AcctSelected(0));
    EXPECT_EQ(ticks(), 2);

    Click(b2, b2.FLayout.Pills[0].center());
    EXPECT_EQ(ticks(), 5) << "picking checking too ticks its lines again";
    EXPECT_TRUE(keys().isEmpty()) << keys().join(" | ").toStdString();
}

// Each click on a pill or on "Show all accounts" recomputes the running balance and the gap
// analysis for the accounts picked by that click: the statement's printed balances belong to
// checking, so the Balance column follows checking unless savings alone is picked; the bank's
// figures for savings leave out its interest, a gap that counts only while savings is ticked.
TEST_F(AccountsBannerWindow, EachPickRecomputesTheBalanceAndTheGapsForItself)
{
    AcctMapPut(QStringLiteral("T-BAL"), Map());
    TReviewStatement s;
    s.Task = std::make_unique<TMemTable>();
    for (const char *name : {"UNIQUE_ID", "BANK", "VALIDATION", "VALIDATION_SUMMARY", "TRANSACTIONS_DATED_FROM",
                             "TRANSACTIONS_DATED_TO", "ACCOUNT_NAME", "ACCOUNTS_NOTE"})
        s.Task->AddField(QLatin1String(name), ftString, 250);
    for (const char *name : {"VERSION", "CSV", "DELETE_REQUEST"})
        s.Task->AddField(QLatin1String(name), ftInteger);
    for (const char *name : {"CREDITS_TOTAL", "DEBITS_TOTAL", "STARTING_BALANCE", "ENDING_BALANCE"})
        s.Task->AddField(QLatin1String(name), ftBCD);
    s.Task->CreateDataSet();
    TwoAccounts(s, QStringLiteral("T-BAL"), "2 accounts: Checking ending 1234; Savings ending 5678");
    s.Task->Edit();
    s.Task->FieldByName(QStringLiteral("STARTING_BALANCE")).SetAsString(QStringLiteral("1000.00"));
    s.Task->FieldByName(QStringLiteral("ENDING_BALANCE")).SetAsString(QStringLiteral("2037.76"));   // 1,000 + checking's lines
    s.Task->Post();
    auto w = Open(s);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.FState.HasMap());
    ASSERT_EQ(b.FState.SelectedAcctCount(), 0);
    TReviewModel &model = w->Model();
    // The savings account's own figures, as the balance proof of the close check leaves them.
    model.Gap.Readable = true;
    model.Gap.UID = QStringLiteral("T-BAL");
    model.Gap.OneAcct = true;
    model.Gap.Acct = 1;
    model.Gap.DepStated = model.Gap.DebStated = model.Gap.BalStated = true;
    model.Gap.BankDep = Currency::FromText(QStringLiteral("300.00"));
    model.Gap.Open = Currency::FromText(QStringLiteral("5000.00"));
    model.Gap.Close = Currency::FromText(QStringLiteral("5300.00"));
    model.RebuildRows();

    // What the grid shows: the descriptions of the lines with a balance and of the gap lines.
    struct TShown
    {
        QStringList Balanced, Gaps;
        bool operator==(const TShown &) const = default;
    };
    const auto shown = [&] {
        TShown t;
        const TReviewRows &rows = model.Rows;
        for (int i = 0; i < rows.Count(); ++i) {
            const QString key = rows.Keys[size_t(i)];
            const QString desc = rows.Descs[size_t(i)];
            Currency balance;
            if (model.Balance.BalanceFor(rows, rows.Recs[size_t(i)], key, balance))
                t.Balanced << desc;
            if (model.GapLines.Why.contains(key))
                t.Gaps << desc;
        }
        t.Balanced.sort();
        t.Gaps.sort();
        return t;
    };
    const QStringList checking{QStringLiteral("COMCAST CABLE"), QStringLiteral("PAYROLL ACME"), QStringLiteral("STAPLES STORE 0042")};
    const QStringList interest{QStringLiteral("INTEREST PAID")};
    ASSERT_EQ(shown(), (TShown{checking, interest}));

    const struct
    {
        const char *click;
        int pill;   // -1: "Show all accounts"
        TShown expected;
    } steps[] = {
        {"checking alone", 0, {checking, {}}},
        {"checking and savings", 1, {checking, interest}},
        {"savings alone", 0, {{}, interest}},
        {"show all accounts", -1, {checking, interest}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.click);
        Click(b, step.pill < 0 ? b.FLayout.AllPill.center() : b.FLayout.Pills[size_t(step.pill)].center());
        const TShown after = shown();
        EXPECT_EQ(after.Balanced, step.expected.Balanced);
        EXPECT_EQ(after.Gaps, step.expected.Gaps);
        if (step.pill == 0 && step.expected.Balanced.isEmpty())
            Shot(*w, QStringLiteral("accounts_banner_savings_alone_no_balance"));
        // The same as a fresh computation with the pick in force.
        model.RebuildRows();
        EXPECT_TRUE(shown() == after);
    }
}

TEST_F(AccountsBannerWindow, SixAccountsFlowIntoTwoColumnsWhenWide)
{
    AcctMapPut(QStringLiteral("T-SIX"),
               QStringLiteral(R"({"accounts":["Checking ending 1234","Savings ending 5678","Payroll ending 1111",)"
                              R"("Reserve ending 2222","Tax ending 3333","Escrow ending 4444"],"tx":[)"
                              R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[1,"2026-02-03","-82.25","STAPLES STORE 0042"],)"
                              R"([2,"2026-02-05","-129.99","COMCAST CABLE"],[3,"2026-02-09","300.00","TRANSFER FROM CHECKING"],)"
                              R"([4,"2026-02-28","0.42","INTEREST PAID"]]})"));
    TReviewStatement s;
    TwoAccounts(s, QStringLiteral("T-SIX"), "6 accounts: Checking ending 1234; Savings ending 5678; Payroll ending 1111; "
                                            "Reserve ending 2222; Tax ending 3333; Escrow ending 4444");
    auto w = Open(s, 1300);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.FState.HasMap());
    EXPECT_EQ(b.FLayout.Cols, 2);
    EXPECT_TRUE(b.FLayout.Short);
    EXPECT_EQ(b.height(), AcctBannerHeight(3));
    Shot(*w, QStringLiteral("accounts_banner_two_columns"));
}

TEST_F(AccountsBannerWindow, LinesOfTwoAccountsThatCannotBeSplitAreNamedAtSend)
{
    // A table without the line's account column: the statement cannot be split at send.
    AcctMapPut(QStringLiteral("T-MIX"), Map());
    TReviewStatement s;
    s.Lines = std::make_unique<TMemTable>();
    s.Lines->AddField(QStringLiteral("Send"), ftBoolean);
    s.Lines->AddField(QStringLiteral("Date"), ftString, 20);
    s.Lines->AddField(QStringLiteral("Description"), ftString, 255);
    s.Lines->AddField(QStringLiteral("Amount1"), ftString, 20);
    s.Lines->AddField(QStringLiteral("Amount2"), ftString, 20);
    s.Lines->AddField(QStringLiteral("Total"), ftCurrency);
    s.Lines->AddField(QStringLiteral("Order"), ftInteger);
    s.Lines->AddField(QStringLiteral("Account"), ftString, 140);
    s.Lines->AddField(QStringLiteral("CreditDebit"), ftString, 20);
    s.Lines->AddField(QStringLiteral("Rule_ID"), ftString, 20);
    s.Lines->CreateDataSet();
    TwoAccounts(s, QStringLiteral("T-MIX"), "2 accounts: Checking ending 1234; Savings ending 5678");
    auto w = Open(s);
    TAccountsBanner &b = AccountsBannerOf(*w);
    ASSERT_TRUE(b.FState.HasMap());
    if (!b.FLayout.AllPill.isEmpty())
        Click(b, b.FLayout.AllPill.center());

    const QString mixed = QStringLiteral("Lines of more than one bank account are ticked");
    EXPECT_TRUE(AskReadyToSendCards(*w, 0)) << "Review is the card's default";
    EXPECT_EQ(Cards.Shown, QStringList{mixed});

    // Keeping one account's lines lets the send go on to the next checks.
    Click(b, b.FLayout.Pills[0].center());
    Cards.Shown.clear();
    AskReadyToSendCards(*w, 0);
    EXPECT_EQ(Cards.Count(mixed), 0);
}
