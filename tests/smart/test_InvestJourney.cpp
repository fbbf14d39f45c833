// The accounts for the investment lines from a review, against tavrel-cloud and tavrel-qbd: the
// stop cards before anything is sent, Accept with nothing ticked (a new account shared by two kinds
// is created once, one rule per kind scoped to the statement's account, origin "Q", the rule check
// and the note), a refused account and a failed save, and the chart taken from the clients window.

#include "InvestFixture.h"

#include "processing/uDashboard.h"

using namespace rulecloud;

// Each stop card is the only card, and nothing reaches the service or QuickBooks.
class InvestStopTest : public InvestJourneyTest
{
protected:
    // The stop condition must be set up before the call, because the review is opened in here.
    // Comparing the whole list of titles fails on an extra card as well as on a missing one. The
    // counts are compared with zero and not with an earlier reading, so a test that calls this
    // must not read the chart or save a rule first.
    void ExpectOnlyCard(const QString &title)
    {
        OpenInvestSuggestFor(Review);
        EXPECT_EQ(Titles, QStringList{title});
        EXPECT_TRUE(Requests(QStringLiteral("/v1/rules/apply")).isEmpty());
        EXPECT_EQ(Sent("AccountQueryRq"), 0);
        EXPECT_EQ(RuleChecks, 0);
    }
};

TEST_F(InvestStopTest, NoQuickBooksAccountChosen)
{
    // The account is cleared on the review itself, before the opening reads it.
    Review.StatementAccount.clear();
    ExpectOnlyCard(QStringLiteral("Choose the QuickBooks account first"));
}

TEST_F(InvestStopTest, NoAdvancedRulesForTheFirm)
{
    // The feature is switched off at the service for the partner, so the stop depends on what the
    // service answers and not on the statement.
    Control(QStringLiteral("/__test/features"), {{"partner", kPartner}, {"features", QJsonObject{{"adv_rules", false}}}});
    ExpectOnlyCard(QStringLiteral("Not available for your firm yet"));
}

TEST_F(InvestStopTest, EveryLineHasARule)
{
    // A line that has a rule gets no kind, so giving all the rows one leaves nothing to suggest.
    // Rows are edited and posted one at a time, since the change belongs to the row under the
    // cursor.
    for (Lines->First(); !Lines->Eof(); Lines->Next()) {
        Lines->Edit();
        Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QStringLiteral("9"));
        Lines->Post();
    }
    ExpectOnlyCard(QStringLiteral("No suggestions for this statement"));
}

TEST_F(InvestStopTest, NotAnInvestmentStatementShowsNothing)
{
    // ExpectOnlyCard does not suit this case: it wants one title, and here the list of titles has
    // to stay empty.
    Task->Edit();
    Task->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QStringLiteral("Brokerage Checking"));
    Task->Post();
    OpenInvestSuggestFor(Review);
    EXPECT_TRUE(Titles.isEmpty());
}

TEST_F(InvestJourneyTest, AcceptWithNothingTickedSavesEveryKindAndMakesASharedNewAccountOnce)
{
    // With this account in the chart the dividends row has something to match, while the fees and
    // the taxes still need a new account. That gives one existing and one new account in the same
    // run.
    AddAccount(QStringLiteral("Dividend Income"), atOtherIncome);
    // Read after the setup, so that the later check measures what Accept itself sends.
    const int adds = Sent("AccountAddRq");
    // The hook works on the open window. A failed ASSERT leaves just this lambda, so AcceptClick
    // is then not reached while the checks in the test body still run.
    OnInvestWindow = [](TfInvestSuggest &w) {
        ASSERT_EQ(w.FRows.size(), 3);
        EXPECT_EQ(w.FRows[0].Account, QStringLiteral("Dividend Income"));
        EXPECT_FALSE(w.FRows[0].IsNew);
        EXPECT_EQ(w.FRows[1].Account, QStringLiteral("Investment Fees"));
        EXPECT_TRUE(w.FRows[1].IsNew);
        // The taxes go to the fees' new account too; a choice ticks the row, a click unticks it.
        w.AccountPicked(2, QStringLiteral("Investment Fees"), true);
        EXPECT_EQ(w.FBtnAccept->text(), QStringLiteral("Accept 1"));
        w.ToggleRow(2);
        // The button follows the number of ticked rows: one tick reads "Accept 1", and no tick
        // falls back to "Accept all". The account picked for the row stays after the untick, which
        // the stored rules confirm below.
        EXPECT_EQ(w.FBtnAccept->text(), QStringLiteral("Accept all"));
        w.AcceptClick();
    };
    OpenInvestSuggestFor(Review);

    ASSERT_TRUE(Window.Shown) << Titles.join(" | ").toStdString();
    EXPECT_EQ(Window.Result, QDialog::Accepted);
    // Three rules for two accounts: rules are counted by kind, not by account.
    EXPECT_EQ(Window.Saved, 3);
    EXPECT_EQ(Window.Kinds, QStringLiteral("dividends, fees, taxes withheld"));
    EXPECT_TRUE(Titles.contains(QStringLiteral("Create this account in QuickBooks?"))) << Titles.join(" | ").toStdString();
    EXPECT_EQ(Sent("AccountAddRq"), adds + 1) << "the shared new account is created once";
    EXPECT_EQ(RuleChecks, 1);
    EXPECT_EQ(NoteShown(), (QStringList{QStringLiteral("3 rules saved"),
                                        QStringLiteral("Accounts for the dividends, fees, taxes withheld lines")}));
    // Two events are expected in this order, the opening and then the saving. The first has the
    // client's name as its target, the second mentions the statement's account.
    const QList<TInvestEvent> events = TakeInvestEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].Act, QStringLiteral("invest_suggest_open"));
    EXPECT_EQ(events[0].Target, QStringLiteral("Northwind Hardware"));
    EXPECT_EQ(events[0].Result, QStringLiteral("ok"));
    EXPECT_EQ(events[0].Details, (QJsonObject{{"kinds", 3}, {"lines", 3}, {"scoped", true}}));
    EXPECT_EQ(events[1].Act, QStringLiteral("invest_suggest_apply"));
    EXPECT_TRUE(events[1].Target.contains(QStringLiteral("Joint Brokerage"))) << events[1].Target.toStdString();
    EXPECT_EQ(events[1].Result, QStringLiteral("ok"));
    EXPECT_EQ(events[1].Details,
              (QJsonObject{{"saved", 3}, {"kinds", "dividends, fees, taxes withheld"}, {"scoped", true}}));

    // Each saved rule is its own request, so three kinds give three requests and three stored
    // rows.
    const QJsonArray applies = Requests(QStringLiteral("/v1/rules/apply"));
    ASSERT_EQ(applies.size(), 3);
    const QJsonArray stored = StoredAdvRules();
    ASSERT_EQ(stored.size(), 3);
    QStringList accounts;
    for (const QJsonValue &v : stored) {
        const QJsonObject row = v.toObject();
        EXPECT_EQ(row.value("ORIGIN").toString(), QStringLiteral("Q"));
        EXPECT_TRUE(row.value("NAME").toString().endsWith(QStringLiteral(", Joint Brokerage")))
            << row.value("NAME").toString().toStdString();
        const QString def = row.value("DEF").toString();
        // The condition is looked for as literal text, so this also relies on the definition being
        // written without a space after the colon.
        EXPECT_TRUE(def.contains(QStringLiteral(R"("f":"bank")"))) << def.toStdString();
        EXPECT_TRUE(def.contains(QStringLiteral("Joint Brokerage"))) << def.toStdString();
        accounts << QJsonDocument::fromJson(def.toUtf8()).object().value("then").toObject().value("acc").toString();
    }
    // The comparison keeps the order of the rows: dividends, fees, taxes. The fees' account
    // appears twice because the taxes were pointed at it in the window.
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("Dividend Income"), QStringLiteral("Investment Fees"),
                                     QStringLiteral("Investment Fees")}));
}

TEST_F(InvestJourneyTest, ARefusedAccountSkipsItsRowAndAFailedSaveAbandonsTheRest)
{
    AddAccount(QStringLiteral("Dividend Income"), atOtherIncome);
    const int adds = Sent("AccountAddRq");
    // Set after AddAccount, so the refusal is left for an account that Accept asks for.
    Qbd.FailNextAdds(3170, 1);   // QuickBooks refuses the first account it is asked to add
    // Runs for the cards as they show. The "Create" card comes before the refusal and the "not
    // saved" card after the failed save, so both are passed over; arming the failure on the first
    // would already hit the dividends rule, which has to be saved.
    OnCard = [](const TCardShowing &card) {
        // Once the refusal is told, the service refuses the next save; it is not tried again.
        if (!card.Title.contains(QStringLiteral("not saved")) && !card.Title.startsWith(QStringLiteral("Create ")))
            Control(QStringLiteral("/__test/rules/apply-fail"), {{"partner", kPartner}, {"after", 0}});
    };
    OnInvestWindow = [](TfInvestSuggest &w) { w.AcceptClick(); };
    OpenInvestSuggestFor(Review);

    ASSERT_TRUE(Window.Shown);
    EXPECT_EQ(Window.Result, QDialog::Accepted) << "one rule was saved";
    // Rows are worked through in turn: the dividends rule is saved, the fees' account is refused
    // and that row skipped, the taxes' account is created, and then the taxes' save fails.
    EXPECT_EQ(Window.Saved, 1);
    EXPECT_EQ(Window.Kinds, QStringLiteral("dividends"));
    EXPECT_TRUE(Window.Abandoned);
    EXPECT_TRUE(Titles.contains(QStringLiteral("The rule was not saved"))) << Titles.join(" | ").toStdString();
    EXPECT_EQ(StoredAdvRules().size(), 1);
    // A refused request still counts as sent, hence two more and not one.
    EXPECT_EQ(Sent("AccountAddRq"), adds + 2) << Titles.join(" | ").toStdString() << "the fees' account was refused, the taxes' account created";
    EXPECT_TRUE(Window.Rows[1].IsNew) << "the refused account is still new";
    // The taxes' account exists in QuickBooks from now on, although its rule was not saved, so the
    // row must no longer call it new.
    EXPECT_FALSE(Window.Rows[2].IsNew);
    EXPECT_EQ(RuleChecks, 1);
    EXPECT_EQ(NoteShown(), (QStringList{QStringLiteral("Rule saved"), QStringLiteral("Accounts for the dividends lines")}))
        << "the kinds of the abandoned saves are left out";
    const QList<TInvestEvent> events = TakeInvestEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].Act, QStringLiteral("invest_suggest_apply"));
    // One failed save makes the whole result "fail", even with a rule saved; the details still
    // tell what was kept.
    EXPECT_EQ(events[1].Result, QStringLiteral("fail"));
    EXPECT_EQ(events[1].Details, (QJsonObject{{"saved", 1}, {"kinds", "dividends"}, {"scoped", true}}));
}

TEST_F(InvestJourneyTest, GoBackOnTheNewAccountsCardKeepsTheWindowOpenAndSendsNothing)
{
    // No account is added in this test, which is why the count of adds below can be compared with
    // zero.
    OnInvestWindow = [](TfInvestSuggest &w) { w.AcceptClick(); };
    AnswerCard = [](const TCardShowing &) { return kRuleCardSecondResult; };   // "Go back"
    OpenInvestSuggestFor(Review);
    ASSERT_TRUE(Window.Shown);
    // The window did open and Accept was clicked, so the result shows that going back does not
    // count as accepting.
    EXPECT_NE(Window.Result, QDialog::Accepted);
    EXPECT_EQ(Window.Saved, 0);
    EXPECT_EQ(Sent("AccountAddRq"), 0);
    EXPECT_TRUE(Requests(QStringLiteral("/v1/rules/apply")).isEmpty());
    EXPECT_EQ(RuleChecks, 0);
    EXPECT_TRUE(NoteShown().isEmpty());
}

// QuickBooks with another company file open: its card, an event with QuickBooks' error, no window.
TEST_F(InvestJourneyTest, AChartThatCannotBeReadEndsWithItsCardAndEvent)
{
    // The status is asserted so that a failed setup is not mistaken for a failed chart read.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", "/srv/quickbooks/Other.QBW"}}));
    OpenInvestSuggestFor(Review);
    EXPECT_FALSE(Window.Shown);
    EXPECT_EQ(Titles, QStringList{QStringLiteral("Open this client's company file")});
    const QList<TInvestEvent> events = TakeInvestEvents();
    // The chart is read before the window is shown, so the failed read is the single event and no
    // opening is recorded.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].Act, QStringLiteral("invest_suggest_chart"));
    EXPECT_EQ(events[0].Target, QStringLiteral("Northwind Hardware"));
    EXPECT_EQ(events[0].Result, QStringLiteral("fail"));
    EXPECT_TRUE(events[0].Details.value("error").toString().contains(QStringLiteral("different company file")))
        << events[0].Details.value("error").toString().toStdString();
    EXPECT_TRUE(Requests(QStringLiteral("/v1/rules/apply")).isEmpty());
}

TEST_F(InvestJourneyTest, TheClientsWindowsTypedListsSpareTheQuickBooksRead)
{
    ClientListsState().ListsClientID = QStringLiteral("41");
    TMemTable *chart = DataModule1->Table_ChartofAccounts;
    // One account with its type filled in, so the whole list is typed and can stand in for the
    // QuickBooks read.
    chart->Append();
    chart->FieldByName(QStringLiteral("Account_Name")).SetAsString(QStringLiteral("Dividend Income"));
    chart->FieldByName(QStringLiteral("Account_Type")).SetAsString(QStringLiteral("Other Income"));
    chart->Post();
    OnInvestWindow = [](TfInvestSuggest &w) {
        // A single entry shows that the chart came from the table filled above.
        ASSERT_EQ(w.FChart.size(), 1);
        EXPECT_EQ(w.FRows[0].Account, QStringLiteral("Dividend Income"));
        w.reject();
    };
    // Compared as a difference, so queries sent earlier do not matter.
    const int before = Sent("AccountQueryRq");
    OpenInvestSuggestFor(Review);
    ASSERT_TRUE(Window.Shown);
    EXPECT_EQ(Sent("AccountQueryRq"), before);

    // Fewer than half typed: the chart comes from QuickBooks.
    for (const char *name : {"Misc 1", "Misc 2"}) {
        // These rows get no type, which leaves 1 typed account out of 3, below half.
        chart->Append();
        chart->FieldByName(QStringLiteral("Account_Name")).SetAsString(QString::fromLatin1(name));
        chart->Post();
    }
    // The first hook expects a chart of one account, which need not hold for a chart read from
    // QuickBooks, so it is replaced.
    OnInvestWindow = [](TfInvestSuggest &w) { w.reject(); };
    OpenInvestSuggestFor(Review);
    // One query or several would do; what matters is that QuickBooks was asked at all.
    EXPECT_GT(Sent("AccountQueryRq"), before);
}
