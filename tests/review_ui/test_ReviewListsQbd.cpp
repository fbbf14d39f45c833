// The review against a QuickBooks Desktop client's lists in tavrel-qbd (with the cloud stand-in
// taking the server log): the statement's destination settled from the company's own accounts (a
// name spelled otherwise, a card account named on a bank statement, a name QuickBooks lacks resumed
// from the interrupted send), the unreadable list that posts to the file's account (and the card of a
// header click meanwhile), and the list read of the review meeting a QuickBooks that is not ready; an
// account set on a line from the company's accounts, undone, set again and still there when the
// statement opens again, and lists that cannot be read for it. The set-account notes and the cards
// are pictured under build/artifacts/review_rules/.
#include "Artifacts.h"
#include "DemoFirm.h"
#include "DesktopClientFixture.h"
#include "ReviewListsFixture.h"
#include "ReviewWindowFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "clients/uClientLists.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "data/uData.h"
#include "platform/uDesktopWindows.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAcctRead.h"
#include "review/uDestination.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uSetAccount.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uRuleCheckUi.h"
#include "review_ui/uSelectionBar.h"
#include "review_ui/uSetAccountUi.h"
#include "review_ui/uGridActions.h"
#include "rules/uLineChoices.h"
#include "rules_ui/uRuleNote.h"
#include "review_ui/uLineFind.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

namespace {

class ReviewListsQbd : public DesktopClientTest
{
protected:
    void SetUp() override
    {
        DesktopClientTest::SetUp();
        AddAccount(QStringLiteral("Chase Checking"), atBank);
        AddAccount(QStringLiteral("AMEX GOLD"), atCreditCard);
        AddAccount(QStringLiteral("Office"), atExpense);
        Module = DesktopClientModule(Qbd.Describe().value(QStringLiteral("main_file")).toString());
    }
    void SetBusy(bool busy) { ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"busy", busy}})); }

    // The review window over the statement's lines (no account yet), checked as an opening checks them.
    std::unique_ptr<TfReviewTransactions> OpenReview(std::initializer_list<std::array<QString, 4>> rows)
    {
        Stmt.Lines = MakeRuleLines(rows);
        if (Stmt.Task->IsEmpty())
            Stmt.AddRow(QStringLiteral("SA-41"), false, "0.00", "0.00");
        auto w = std::make_unique<TfReviewTransactions>();
        w->SetHost(&Host);
        w->SetTables(Stmt.Tables());
        w->SetWorkingOnCaption(Host.WorkingOn);
        w->resize(1018, 648);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        RunReviewRuleCheck(*w);
        return w;
    }
    QString AccountOf(const char *desc)
    {
        TMemTable &lines = *Stmt.Lines;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (lines.FieldByName(QStringLiteral("Description")).AsString() == QLatin1String(desc))
                return lines.FieldByName(QStringLiteral("Account")).AsString();
        }
        return QStringLiteral("(no such line)");
    }
    QString KeyOf(const char *desc)
    {
        TMemTable &lines = *Stmt.Lines;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (lines.FieldByName(QStringLiteral("Description")).AsString() == QLatin1String(desc))
                return TReviewModel::LineKey(lines);
        }
        return {};
    }

    TListCards Cards;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
};

TEST_F(ReviewListsQbd, DestinationSettledFromTheCompanysAccounts)
{
    // The same account, spelled otherwise by the bank.
    TDestSettle spacing(QStringLiteral("chase  checking"), akBank);
    ASSERT_TRUE(spacing.Settle());
    EXPECT_EQ(spacing.Box, QStringLiteral("Chase Checking"));
    EXPECT_EQ(spacing.Lines,
              QStringList{QStringLiteral("Posting to \"Chase Checking\" (the file says \"chase  checking\").")});
    EXPECT_EQ(spacing.QueueField("ACCOUNT_NAME"), QStringLiteral("Chase Checking"));
    EXPECT_EQ(spacing.QueueField("QB_ACCOUNT"), QStringLiteral("chase  checking"));
    EXPECT_EQ(spacing.Send->FieldByName(QStringLiteral("Account_Name")).AsString(), QStringLiteral("Chase Checking"));
    EXPECT_FALSE(spacing.Header.PillShown);

    // A card account named on a statement sent as a bank statement.
    TDestSettle card(QStringLiteral("Amex Gold"), akBank);
    ASSERT_TRUE(card.Settle());
    EXPECT_EQ(card.Box, QStringLiteral("AMEX GOLD"));
    EXPECT_EQ(card.Lines, QStringList{QStringLiteral("QuickBooks has \"AMEX GOLD\" as a credit card, and this statement "
                                                     "was sent as a bank account statement.")});

    // A name QuickBooks lacks, resumed as the interrupted send recorded it: to be created.
    TDestSettle resume(QStringLiteral("Reserve 77"), akBank);
    resume.State.ResumeAcct = QStringLiteral("Reserve Savings");
    resume.State.ResumeCreate = true;
    ASSERT_TRUE(resume.Settle());
    EXPECT_EQ(resume.Box, QStringLiteral("Reserve Savings"));
    EXPECT_TRUE(resume.Create);
    EXPECT_EQ(resume.Header.PillText, QStringLiteral("NEW IN QUICKBOOKS"));
    EXPECT_EQ(resume.Picks, 0);

    // Nothing fits and the user cancels the pick: nothing is sent.
    TDestSettle cancel(QStringLiteral("Payroll 99"), akCreditCard);
    EXPECT_FALSE(cancel.Settle());
    EXPECT_EQ(cancel.Picks, 1);
    EXPECT_EQ(cancel.Box, QStringLiteral("Payroll 99"));
    EXPECT_EQ(cancel.Lines.last(),
              QStringLiteral("Not sent: no QuickBooks credit card was chosen for \"Payroll 99\"."));
}

TEST_F(ReviewListsQbd, AnUnreadableListPostsToTheFilesAccountWithALogLine)
{
    const qsizetype logged = ServerLogMessagesNow(*Cloud, QStringLiteral("WARN"), QStringLiteral("QB_LIST")).size();
    SetBusy(true);
    TDestSettle busy(QStringLiteral("Chase 1234"), akBank);
    ASSERT_TRUE(busy.Settle());
    EXPECT_TRUE(busy.State.Resolved);
    EXPECT_EQ(busy.Box, QStringLiteral("Chase 1234"));
    EXPECT_EQ(busy.Picks, 0);
    ASSERT_EQ(busy.Lines.size(), 1);
    EXPECT_EQ(busy.Lines.first(), QStringLiteral("Could not read the bank accounts from QuickBooks: QuickBooks is not "
                                                 "ready. Posting to \"Chase 1234\", the account the file names."));
    EXPECT_EQ(ServerLogMessages(*Cloud, QStringLiteral("WARN"), QStringLiteral("QB_LIST"), logged),
              QStringList{QStringLiteral("review: the bank account list could not be read; posting to the account the "
                                         "file names")});

    // A click on the header meanwhile: the card says the list could not be read; nothing changes.
    busy.Run.Inform = [](const QString &title, const QString &subtitle, const QString &body) {
        InformCard(title, subtitle, body, QStringLiteral("Got it"));
    };
    Cards.Titles.clear();
    Cards.Pictures = true;
    ChangeDestination(busy.Run, busy.State);
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("QuickBooks did not answer")});
    EXPECT_EQ(busy.Box, QStringLiteral("Chase 1234"));
    EXPECT_EQ(busy.Picks, 0);
    Cards.Pictures = false;
    // Settled for this opening: a second call reads nothing.
    busy.Lines.clear();
    SetBusy(false);
    ASSERT_TRUE(busy.Settle());
    EXPECT_TRUE(busy.Lines.isEmpty());
}

TEST_F(ReviewListsQbd, TheListReadMeetsAQuickBooksThatIsNotReady)
{
    const qsizetype logged =
        ServerLogMessagesNow(*Cloud, QStringLiteral("WARN"), QStringLiteral("QB_NOT_READY")).size();
    SetBusy(true);
    const QString title = QStringLiteral("QuickBooks isn't ready");
    Cards.Answers.insert(title, {CardResult::Cancel});
    Cards.Pictures = true;
    EXPECT_THROW(ReadReviewLists(nullptr), EAbort);
    EXPECT_EQ(Cards.Titles.count(title), 1) << Cards.Shown().toStdString();
    const QStringList lines = ServerLogMessages(*Cloud, QStringLiteral("WARN"), QStringLiteral("QB_NOT_READY"), logged);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("review list read: "))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("cannot currently be accessed"))) << lines.first().toStdString();
    EXPECT_TRUE(ClientListsState().ListsClientID.isEmpty());
    for (TMemTable *t : {static_cast<TMemTable *>(Module->Table_ChartofAccounts), static_cast<TMemTable *>(Module->Table_Vendors)})
        EXPECT_FALSE(t->ControlsDisabled());

    // Ready again: the same read fills the lists.
    SetBusy(false);
    Cards.Titles.clear();
    EXPECT_NO_THROW(ReadReviewLists(nullptr));
    EXPECT_TRUE(Cards.Titles.isEmpty()) << Cards.Shown().toStdString();
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));
}

TEST_F(ReviewListsQbd, TheRulesWindowOnALineReadsTheListsUnderTheLoadingOverlay)
{
    auto w = OpenReview({{"02/03/2026", "STAPLES STORE 0042", "-82.25", ""}});
    // The line as a rule of the client matched it.
    Stmt.Lines->First();
    Stmt.Lines->Edit();
    Stmt.Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QStringLiteral("R-17"));
    Stmt.Lines->Post();
    // Each list group the clients window reads moves the overlay on, as the program wires it.
    struct TStepSeen
    {
        QString Stage;
        bool Overlay = false;
        bool Card = false;
    };
    QList<TStepSeen> seen;
    ClientsHubHooks().QuickRuleLoadStep = [&](const QString &stage) {
        const TQuickRulePanel *panel = QuickRulePanelOf(*w);
        seen.append({stage, panel && panel->FQRLoading->isVisible(), WorkCardOpen()});
        QuickRuleLoadStep(*w, stage);
    };
    const auto unhook = qScopeGuard([] { ClientsHubHooks().QuickRuleLoadStep = nullptr; });

    ASSERT_TRUE(ReadListsForRulesWindow(*w)) << Cards.Shown().toStdString();
    EXPECT_EQ(w->Search_Rule, QStringLiteral("R-17"));
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));
    ASSERT_FALSE(seen.isEmpty());
    for (const TStepSeen &step : seen) {
        SCOPED_TRACE(step.Stage.toStdString());
        EXPECT_TRUE(step.Overlay);
        EXPECT_TRUE(step.Card);
    }
    EXPECT_EQ(QuickRuleLoadSteps(*w), std::min<int>(int(seen.size()), kListLoadSteps));
    // All put back: no card, no overlay, no panel.
    const TQuickRulePanel *panel = QuickRulePanelOf(*w);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(WorkCardOpen());
    EXPECT_FALSE(panel->FQRLoading->isVisible());
    EXPECT_FALSE(panel->isVisible());

    // The lists are here now: the user is asked, and keeping them reads nothing.
    const QString ask = QStringLiteral("Use the lists Tavrel already has?");
    Cards.Answers.insert(ask, {CardResult::Ok});
    seen.clear();
    ASSERT_TRUE(ReadListsForRulesWindow(*w));
    EXPECT_EQ(Cards.Titles.count(ask), 1) << Cards.Shown().toStdString();
    EXPECT_TRUE(seen.isEmpty());

    // Reading them again goes under the overlay once more; a failed read puts everything back too.
    Cards.Answers.insert(ask, {CardResult::Cancel});
    ASSERT_TRUE(ReadListsForRulesWindow(*w));
    EXPECT_FALSE(seen.isEmpty());
    SetBusy(true);
    Cards.Answers.insert(QStringLiteral("QuickBooks isn't ready"), {CardResult::Cancel});
    EXPECT_THROW(ReadListsForRulesWindow(*w), EAbort);
    EXPECT_FALSE(WorkCardOpen());
    EXPECT_FALSE(panel->FQRLoading->isVisible());
    EXPECT_FALSE(panel->isVisible());
    SetBusy(false);
}

TEST_F(ReviewListsQbd, AnAccountSetUndoneAndSetAgainSurvivesAReopen)
{
    // The statement's choices in memory forgotten, its file kept in a folder of the test's own.
    QTemporaryDir choices;
    const auto forgetChoices = [&choices] {
        ResetLineChoicesForTests();
        SetLineChoicesFolder(choices.path());
        SetLineChoicesUserForTests(QStringLiteral("anna"));
    };
    forgetChoices();
    SetAccountUndoStack().clear();
    QStringList offered;
    SetAccountHooks().PickAccount = [&offered](const TSetAccountDialog &d, QString &account) {
        offered = d.Names;
        account = QStringLiteral("Office");
        return true;
    };
    auto w = OpenReview({{"02/03/2026", "HARBOR PAPER 0192", "-42.10", ""}, {"02/03/2026", "CITY WATER", "-80.00", ""}});
    ASSERT_EQ(AccountOf("HARBOR PAPER 0192"), NoRuleYetText());

    // The lists are not this client's yet: read from QuickBooks behind the working card, then the
    // dialog offers the company's accounts.
    SetAccountForKeys(*w, {KeyOf("HARBOR PAPER 0192")}, QString(), QString(), QStringLiteral("menu"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Office"))) << offered.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));
    EXPECT_EQ(AccountOf("HARBOR PAPER 0192"), QStringLiteral("Office"));
    EXPECT_EQ(AccountOf("CITY WATER"), NoRuleYetText());
    QApplication::processEvents();
    RenderWidgetToPng(w.get(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("set_account_note")));

    UndoSetAccount(*w);
    EXPECT_EQ(AccountOf("HARBOR PAPER 0192"), NoRuleYetText());
    EXPECT_TRUE(SetAccountUndoStack().isEmpty());
    QApplication::processEvents();
    RenderWidgetToPng(w.get(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("set_account_undone")));

    // Set again (the lists are this client's now: no second read), then the statement is closed
    // and opened again: the choice comes back from the statement's file.
    const int readsBefore = int(Qbd.RequestBodies().size());
    SetAccountForKeys(*w, {KeyOf("HARBOR PAPER 0192")}, QString(), QString(), QStringLiteral("menu"));
    EXPECT_EQ(int(Qbd.RequestBodies().size()), readsBefore);
    EXPECT_EQ(AccountOf("HARBOR PAPER 0192"), QStringLiteral("Office"));
    w.reset();
    forgetChoices();
    ASSERT_TRUE(QFileInfo::exists(LineChoicesFile(QStringLiteral("SA-41"))));
    w = OpenReview({{"02/03/2026", "HARBOR PAPER 0192", "-42.10", ""}, {"02/03/2026", "CITY WATER", "-80.00", ""}});
    EXPECT_EQ(AccountOf("HARBOR PAPER 0192"), QStringLiteral("Office"));
    EXPECT_EQ(AccountOf("CITY WATER"), NoRuleYetText());
    EXPECT_TRUE(Cards.Titles.isEmpty()) << Cards.Shown().toStdString();

    w.reset();
    SetAccountHooks() = {};
    SetAccountUndoStack().clear();
    ResetLineChoicesForTests();
}

// The line the user set an account on stays the current line after the set and after its undo,
// shown and flashed; its suggestion opens the dialog; the no-account view's last set says so.
TEST_F(ReviewListsQbd, SettingAnAccountKeepsTheUsersPlace)
{
    QTemporaryDir choices;
    ResetLineChoicesForTests();
    SetLineChoicesFolder(choices.path());
    SetLineChoicesUserForTests(QStringLiteral("anna"));
    SetAccountUndoStack().clear();
    QString suggested;
    SetAccountHooks().PickAccount = [&suggested](const TSetAccountDialog &d, QString &account) {
        suggested = d.Suggested;
        account = QStringLiteral("Office");
        return true;
    };
    auto w = OpenReview({{"02/01/2026", "ALPHA MARKET", "-10.00", ""}, {"02/02/2026", "BRAVO FUEL", "-20.00", ""},
                         {"02/03/2026", "CHARLIE PAPER", "-30.00", ""}, {"02/04/2026", "DELTA TOOLS", "-40.00", ""}});
    TMemTable &lines = *Stmt.Lines;
    const QString key = KeyOf("DELTA TOOLS");   // the current line now
    ASSERT_FALSE(key.isEmpty());
    ReviewGridOf(*w).Maps.Suggest.insert(key, QStringLiteral("Office"));
    SetAccountForSelection(*w);
    EXPECT_EQ(suggested, QStringLiteral("Office"));
    EXPECT_EQ(TReviewModel::LineKey(lines), key) << "the set line is the current line";
    EXPECT_EQ(ReviewGridOf(*w).Flash->Key(), key);
    EXPECT_EQ(w->Grid_Quickbooks->currentIndex().row(), lines.RecNo() - 1);
    QApplication::processEvents();
    RenderWidgetToPng(w.get(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("set_account_keeps_place")));

    lines.First();
    UndoSetAccount(*w);
    EXPECT_EQ(TReviewModel::LineKey(lines), key) << "the undone line is the current line";
    EXPECT_EQ(AccountOf("DELTA TOOLS"), NoRuleYetText());

    // Every line shown in the no-account view gets the account: the note says the view is done, and
    // the event says it came from the view.
    SetNoAccountView(*w, true);
    ASSERT_TRUE(ReviewGridOf(*w).NoAcctView);
    {
        std::vector<TActRec> taken;
        int dropped = 0;
        std::lock_guard<std::mutex> lock(ActQueueLock());
        ActTakeQueueLocked(taken, dropped);
    }
    const QStringList shown = ReviewGridOf(*w).VisibleKeys();
    SetAccountForKeys(*w, QSet<QString>(shown.begin(), shown.end()), QString(), QString(), QStringLiteral("menu"));
    ASSERT_NE(RuleNoteWidget(), nullptr);
    EXPECT_EQ(RuleNoteWidget()->Title().toStdString(), "Every ticked line has an account now");
    std::vector<TActRec> events;
    {
        int dropped = 0;
        std::lock_guard<std::mutex> lock(ActQueueLock());
        ActTakeQueueLocked(events, dropped);
    }
    const auto set = std::find_if(events.begin(), events.end(), [](const TActRec &e) { return e.Act == QLatin1String("set_account"); });
    ASSERT_NE(set, events.end());
    EXPECT_TRUE(set->Details.contains(QLatin1String("\"only_view\":true"))) << set->Details.toStdString();

    w.reset();
    SetAccountHooks() = {};
    SetAccountUndoStack().clear();
    ResetLineChoicesForTests();
}

// The selection bar's "Set account for 2 lines" runs after the click, not inside the bar's mouse
// handler; a failure of the set is logged as the line menu's is, and the bar stays usable.
TEST_F(ReviewListsQbd, TheSelectionBarSetsTheAccountAfterItsClickAndLogsAFailure)
{
    QTemporaryDir choices;
    ResetLineChoicesForTests();
    SetLineChoicesFolder(choices.path());
    SetLineChoicesUserForTests(QStringLiteral("anna"));
    SetAccountUndoStack().clear();
    // The grid's mouse and selection as the program wires them; the review log caught here.
    WireReviewForTest();
    QStringList logged;
    ReviewGridHooks().LogReviewEvent = [&logged](const QString &level, const QString &area, const QString &detail,
                                                 const QString &text) {
        logged << level + QLatin1Char('|') + area + QLatin1Char('|') + text + QLatin1Char('|') + detail;
    };
    bool fail = false;
    int asked = 0;
    SetAccountHooks().PickAccount = [&](const TSetAccountDialog &, QString &account) {
        ++asked;
        if (fail)
            throw std::runtime_error("the account picker broke");
        account = QStringLiteral("Office");
        return true;
    };
    const auto reset = qScopeGuard([] {
        UnwireReviewForTest();
        ReviewGridHooks().LogReviewEvent = nullptr;
        SetAccountHooks() = {};
        SetAccountUndoStack().clear();
        ResetLineChoicesForTests();
    });
    auto w = OpenReview({{"02/01/2026", "ALPHA MARKET", "-10.00", ""}, {"02/02/2026", "BRAVO FUEL", "-20.00", ""},
                         {"02/03/2026", "CHARLIE PAPER", "-30.00", ""}});
    QTableView *grid = w->Grid_Quickbooks;
    // The description cell of a line, wherever the grid shows it (a line with an account moves up).
    const auto cell = [grid](const char *desc) {
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, 4).data().toString() == QLatin1String(desc))
                return grid->visualRect(grid->model()->index(row, 4)).center();
        ADD_FAILURE() << "no line " << desc;
        return QPoint();
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell("ALPHA MARKET"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell("CHARLIE PAPER"));
    TSelectionBar *bar = ReviewGridOf(*w).SelBar;
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    bar->repaint();

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->FSelBtnR.center().toPoint());
    ASSERT_EQ(asked, 0) << "the set waits until the bar's click is handled";
    EXPECT_EQ(AccountOf("ALPHA MARKET"), NoRuleYetText());
    QTRY_COMPARE_WITH_TIMEOUT(AccountOf("ALPHA MARKET"), QStringLiteral("Office"), 5000);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(AccountOf("CHARLIE PAPER"), QStringLiteral("Office"));
    EXPECT_EQ(AccountOf("BRAVO FUEL"), NoRuleYetText());
    QApplication::processEvents();
    RenderWidgetToPng(w.get(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("set_account_from_selection_bar")));

    // The set fails: WARN / SET_ACCOUNT / "set account failed" with the error, nothing changed.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell("BRAVO FUEL"));   // a plain click clears the selection
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell("BRAVO FUEL"));
    ASSERT_EQ(ReviewGridOf(*w).Selection.Count(), 1);
    ASSERT_TRUE(bar->isVisible());
    bar->repaint();
    fail = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->FSelBtnR.center().toPoint());
    const auto setAccountRows = [&logged] { return logged.filter(QStringLiteral("|SET_ACCOUNT|")); };
    QTRY_COMPARE_WITH_TIMEOUT(setAccountRows().size(), 1, 5000);
    const QString row = setAccountRows().first();
    EXPECT_TRUE(row.startsWith(QStringLiteral("WARN|SET_ACCOUNT|set account failed|"))) << row.toStdString();
    EXPECT_TRUE(row.endsWith(QStringLiteral(": the account picker broke"))) << row.toStdString();
    EXPECT_EQ(AccountOf("BRAVO FUEL"), NoRuleYetText());
    EXPECT_TRUE(bar->isVisible()) << "the selection stays for another try";
    w.reset();
}

TEST_F(ReviewListsQbd, ListsThatCannotBeReadForASetAccountChangeNothing)
{
    SetAccountHooks().PickAccount = [](const TSetAccountDialog &, QString &account) {
        account = QStringLiteral("Office");
        return true;
    };
    auto w = OpenReview({{"02/03/2026", "HARBOR PAPER 0192", "-42.10", ""}});
    ASSERT_EQ(200, Qbd.Script({{"path", "/qbxmlrp/request"}, {"method", "POST"}, {"status", 500},
                               {"body", "internal error"}, {"count", 20}}));
    Cards.Pictures = true;
    BeginWorkCard({QStringLiteral("An outer step"), QStringLiteral("Working"), {}, {}, {}});   // a card already up
    SetAccountForKeys(*w, {KeyOf("HARBOR PAPER 0192")}, QString(), QString(), QStringLiteral("menu"));
    EXPECT_EQ(WorkCardProbe().Depth, 1) << "the list read's own card ends once; the outer one stays";
    EndWorkCard();
    Cards.Pictures = false;
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("The accounts could not be read")});
    EXPECT_EQ(AccountOf("HARBOR PAPER 0192"), NoRuleYetText());
    EXPECT_TRUE(SetAccountUndoStack().isEmpty());
    w.reset();
    SetAccountHooks() = {};
}

}   // namespace
