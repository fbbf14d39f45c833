// Ridir Idezi against tavrel-cloud and tavrel-qbd: the industry picker when the client has none,
// the proposal without what the chart has, creating with refusals and again, the message pages,
// polls that fail, and the cancel sent when the window closes before anything was created.

#include "SmartStartFixture.h"

#include "ui/uMessageCard.h"

using namespace rulecloud;

// Client 41 has no industry here, so opening the window brings up the picker by itself. The hook
// only counts it and chooses nothing.
TEST_F(SmartStartJourneyTest, WithoutAnIndustryThePickerOpensAndCancellingLeavesItNotSet)
{
    int picks = 0;
    OnCard = [&picks](const TCardShowing &card) {
        if (card.Key == QLatin1String(kIndustryPickKey))
            ++picks;   // answered with no choice: cancelled
    };
    QString shown;
    bool startEnabled = true;
    // The window can be reached only while Drive runs, so what is to be checked later is copied
    // out here.
    Drive = [&](TfSmartStart &w) {
        shown = w.FIndLbl->text();
        startEnabled = w.FBStart->isEnabled();
    };
    EXPECT_FALSE(OpenSmartStart(41, QStringLiteral("Northwind Hardware")));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(shown, QStringLiteral("not set"));
    EXPECT_FALSE(startEnabled);
    // The start button is disabled, and nothing may have been asked of the service either.
    EXPECT_TRUE(Requests(QStringLiteral("/v1/smart/start")).isEmpty());
}

// Nothing is created in this test: the window is closed from the pick page, which is why a cancel
// is expected at the end.
TEST_F(SmartStartJourneyTest, TheProposalLeavesOutWhatTheChartHasAndLessSureAccountsUnticked)
{
    SetIndustry(QStringLiteral("Restaurants"));
    Drive = [](TfSmartStart &w) { ASSERT_TRUE(ProposeAndWait(w)); };
    EXPECT_FALSE(OpenSmartStart(41, QStringLiteral("Northwind Hardware")));
    // Checked again out here because an assertion that fails inside Drive leaves only that
    // function, and the indexes below need the full list.
    ASSERT_EQ(Seen.Page, TStartPage::tpPick);
    EXPECT_EQ(ItemNames(Seen.Items),
              (QStringList{QStringLiteral("Cost of Goods Sold:Food Costs"), QStringLiteral("Cost of Goods Sold:Beverage Costs"),
                           QStringLiteral("Kitchen Supplies"), QStringLiteral("Linen Service"), QStringLiteral("Staff Meals"),
                           QStringLiteral("Licenses and Permits"), QStringLiteral("Late Payment Penalties")}))
        << "Bank Service Charges and OFFICE-SUPPLIES are in the chart";
    // Linen Service is the one less sure account, so the fourth tick is the only one off.
    EXPECT_EQ(Seen.Ticked, (QList<bool>{true, true, true, false, true, true, true}));
    EXPECT_EQ(Seen.Items[5].AType, QStringLiteral("Expense")) << "no type";
    EXPECT_EQ(Seen.Items[6].AType, QStringLiteral("OtherExpense"));

    // The request is taken from what the service received, so this covers the sending too and not
    // only the building of it.
    const QJsonObject start = LastBody(QStringLiteral("/v1/smart/start"));
    EXPECT_EQ(start.value("kind").toString(), QStringLiteral("START"));
    EXPECT_EQ(start.value("industry").toString(), QStringLiteral("Restaurants"));
    EXPECT_EQ(start.value("title").toString(), QStringLiteral("Ridir Idezi: Restaurants"));
    EXPECT_EQ(start.value("qb").toString(), QStringLiteral("QBD"));
    EXPECT_EQ(start.value("client_id").toInteger(), 41);
    EXPECT_FALSE(start.value("chart").toArray().isEmpty());
    EXPECT_EQ(Requests(QStringLiteral("/v1/smart/cancel")).size(), 1) << "closed before anything was created";
}

TEST_F(SmartStartJourneyTest, TwoRefusedOfFiveStayOnThePageAndASecondClickFinishes)
{
    SetIndustry(QStringLiteral("Restaurants"));
    QString summary, caption, caption2;
    TStartPage afterFirst = TStartPage::tpIntro;
    Drive = [&](TfSmartStart &w) {
        ASSERT_TRUE(ProposeAndWait(w));
        ASSERT_EQ(w.FPage, TStartPage::tpPick);
        w.ToggleItem(0);   // Food Costs and Beverage Costs off, Linen Service on: five ticked
        w.ToggleItem(1);
        w.ToggleItem(3);
        caption = w.FBCreate->text();
        // The refusals hit the first two adds, and accounts are created in row order, so Kitchen
        // Supplies and Linen Service fail while the three after them succeed.
        Qbd.FailNextAdds(3170, 2);
        // The click returns only when all five adds have been tried, so the page and its texts can
        // be read straight away.
        w.CreateClick();
        afterFirst = w.FPage;
        summary = w.FCreateTxt->text();
        caption2 = w.FBCreate->text();
        // The refused rows are still ticked and the created ones no longer count, so this click
        // tries just the two.
        w.CreateClick();
    };
    EXPECT_TRUE(OpenSmartStart(41, QStringLiteral("Northwind Hardware")));
    EXPECT_EQ(caption, QStringLiteral("Create 5 accounts"));
    EXPECT_EQ(afterFirst, TStartPage::tpPick);
    EXPECT_EQ(summary, QStringLiteral("3 created, 2 not: each one says why. Click Create to try those again."));
    EXPECT_EQ(caption2, QStringLiteral("Create 2 accounts"));
    EXPECT_EQ(Seen.Page, TStartPage::tpDone);
    EXPECT_EQ(Seen.Created, 5);

    const QJsonArray reports = Requests(QStringLiteral("/v1/rules/apply"));
    // One report for each click, holding only what that click created: 3 and then 2. The size is
    // asserted because the lines below index into the array.
    ASSERT_EQ(reports.size(), 2);
    // The service logs a request's body as text, so it has to be parsed again before its fields
    // can be read.
    const auto created = [&](int i) {
        return QJsonDocument::fromJson(reports[i].toObject().value("body").toString().toUtf8())
            .object()
            .value("accounts_created")
            .toArray();
    };
    EXPECT_EQ(created(0).size(), 3);
    EXPECT_EQ(created(1).size(), 2);
    EXPECT_EQ(created(1)[0].toObject().value("name").toString(), QStringLiteral("Kitchen Supplies"));
    EXPECT_TRUE(Requests(QStringLiteral("/v1/smart/cancel")).isEmpty()) << "accounts were created";
    // Reads back what the service has stored for the client. Kitchen Supplies was only in the
    // second report, so finding it once shows that this report was added and nothing was stored
    // twice.
    const QJsonArray sessions = QJsonDocument::fromJson(
        BridgeGet(QStringLiteral("/v1/rules/sessions?partner=%1&client=41").arg(kPartner)).toUtf8()).array();
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(QJsonDocument(sessions).toJson().count("Kitchen Supplies"), 1) << "both reports are kept";
}

TEST_F(SmartStartJourneyTest, MessagePagesForEachWayTheWorkEnds)
{
    SetIndustry(QStringLiteral("Restaurants"));
    // Before prepares the service or QuickBooks ahead of the opening; AfterStart ends a job that
    // is already running. Either can be empty and is then skipped. Log is filled only where the
    // failure must also reach the service's log.
    struct Case
    {
        const char *What;
        std::function<void()> Before;
        std::function<void(TfSmartStart &)> AfterStart;
        QString Title;
        QString Log;
    } cases[] = {
        {"all in the chart", {},
         [](TfSmartStart &w) { DriveJob(w, {{"status", "READY"}, {"items", QJsonArray{QJsonObject{{"NEW_NAME", "Office Supplies"}}}}}); },
         QStringLiteral("The chart already has what it needs"), {}},
        {"the job failed", {}, [](TfSmartStart &w) { DriveJob(w, {{"error", "No starter chart for this industry"}}); },
         QStringLiteral("Ridir Idezi could not finish"), {}},
        {"not taken",
         [] {
             // A single scripted answer, used up by the next start, so it does not carry over to
             // the case after it.
             rulecloud::Script(QStringLiteral("/v1/smart/start"), QStringLiteral("POST"),
                    QJsonArray{QJsonObject{{"status", 500}, {"body", R"({"error":"busy"})"}}});
         },
         {}, QStringLiteral("Ridir Idezi could not start"), QStringLiteral("Ridir Idezi not taken by the server")},
        {"another company file open",
         [this] {
             ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", "/srv/quickbooks/Other.QBW"}}));
         },
         {}, QStringLiteral("QuickBooks did not answer"), QStringLiteral("chart of accounts not read")},
    };
    for (const Case &c : cases) {
        if (c.Before)
            c.Before();
        QString title, body;
        this->Drive = [&](TfSmartStart &w) {
            w.StartClick();
            // If the chart could not be read or the start was not taken, the window has already
            // left the work page and there is no job to drive.
            if (c.AfterStart && w.FPage == TStartPage::tpWork)
                c.AfterStart(w);
            // The result is not checked here, because a wait that runs out leaves the work page in
            // Seen and fails the page check below.
            WaitFor([&w] { return w.FPage != TStartPage::tpWork; });
            title = w.FMsgCard->Title->text();
        };
        EXPECT_FALSE(OpenSmartStart(41, QStringLiteral("Northwind Hardware"))) << c.What;
        EXPECT_EQ(Seen.Page, TStartPage::tpMessage) << c.What;
        EXPECT_EQ(title, c.Title) << c.What;
        // The one title is the window's own: these endings are told on its message page and not by
        // a card on top.
        EXPECT_TRUE(Titles.size() == 1) << c.What << ": " << Titles.join(" | ").toStdString();
        if (!c.Log.isEmpty()) {
            const QByteArray logs = QJsonDocument(Requests(QStringLiteral("/v1/log"))).toJson();
            EXPECT_TRUE(logs.contains(c.Log.toUtf8())) << c.What;
            EXPECT_TRUE(logs.contains("WARN")) << c.What;
        }
        // Titles keeps growing over openings, so it is emptied for the count in the next case.
        Titles.clear();
        // Puts the right company file back after a case that opened another one; for the other
        // cases this changes nothing.
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
    }
}

TEST_F(SmartStartJourneyTest, SevenFailedPollsGoOnQuietlyAndTheEighthEndsTheWaitWithoutTheCantReachCard)
{
    SetIndustry(QStringLiteral("Restaurants"));
    const QJsonObject failed{{"status", 500}, {"body", R"({"error":"try later"})"}};
    // The two sides of the limit. After seven failures the script is used up, the next poll gets a
    // real answer and the proposal appears. With eight the window gives up first and shows a
    // message.
    for (const int failures : {7, 8}) {
        QJsonArray answers;
        for (int i = 0; i < failures; ++i)
            answers.append(failed);
        rulecloud::Script(QStringLiteral("/v1/smart/session"), QStringLiteral("GET"), answers);
        bool reconnecting = false;
        this->Drive = [&](TfSmartStart &w) {
            w.StartClick();
            WaitFor([&] {
                // The reconnecting text can be gone again by the next look, so having seen it once
                // is remembered. The condition is used for watching as well as for waiting.
                reconnecting = reconnecting || w.FWorkSub->text() == QStringLiteral("Reconnecting to Tavrel's server...");
                return w.FPage != TStartPage::tpWork;
            }, 30000);
        };
        OpenSmartStart(41, QStringLiteral("Northwind Hardware"));
        EXPECT_TRUE(reconnecting) << failures;
        // A service that answers with an error has still been reached, so the card about not
        // reaching it must stay away.
        EXPECT_EQ(Titles, QStringList{QStringLiteral("Ridir Idezi")}) << failures << ": no card but the window";
        EXPECT_EQ(Seen.Page, failures == 7 ? TStartPage::tpPick : TStartPage::tpMessage) << failures;
        Titles.clear();
    }
}

// The service out of reach (nothing listens where the bridge points) while the job runs: seven
// polls go on quietly, the eighth asks; "Try again" waits on for the accounts, Cancel ends the wait.
TEST_F(SmartStartJourneyTest, AfterEightPollsThatReachNothingTheCantReachCardAsks)
{
    SetIndustry(QStringLiteral("Restaurants"));
    struct Case
    {
        const char *What;
        int Answer;
        TStartPage Page;
    };
    const Case cases[] = {{"Try again", CardResult::Ok, TStartPage::tpPick},
                          {"Cancel", CardResult::Cancel, TStartPage::tpMessage}};
    for (const Case &c : cases) {
        // Becomes null by itself when the window is destroyed, so the card hook can't touch a dead
        // window; it would record -1 and fail the check.
        QPointer<TfSmartStart> window;
        QList<int> failsAtCard;
        OnCard = [&](const TCardShowing &card) {
            if (card.Key != QLatin1String("cloud_down"))
                return;
            failsAtCard << (window ? window->FPollFails : -1);
            // The right address is put back while the card is up, so after "Try again" the next
            // polls reach the service and the proposal can arrive.
            SetBridgeBaseURL(Cloud()->baseUrl());
        };
        // Only the card about the cloud gets this case's answer; any other card gets the fixture's
        // usual first result.
        AnswerCard = [&c](const TCardShowing &card) {
            return card.Key == QLatin1String("cloud_down") ? c.Answer : kRuleCardFirstResult;
        };
        QString message;
        Drive = [&](TfSmartStart &w) {
            window = &w;
            w.StartClick();
            ASSERT_EQ(w.FPage, TStartPage::tpWork);
            // Changed only after the start was taken. Earlier, the start itself would fail and
            // there would be no polling to test.
            SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
            WaitFor([&w] { return w.FPage != TStartPage::tpWork; }, 40000);
            if (w.FPage == TStartPage::tpMessage)
                message = w.FMsgCard->Title->text();
        };
        OpenSmartStart(41, QStringLiteral("Northwind Hardware"));
        // Put back here as well, in case the card never came; otherwise the next round would begin
        // with an address nobody answers.
        SetBridgeBaseURL(Cloud()->baseUrl());
        // A list with exactly one entry checks two things: the card came once, and it came when
        // the count of failed polls had reached the limit, not before.
        EXPECT_EQ(failsAtCard, QList<int>{kStartPollGiveUp}) << c.What;
        EXPECT_EQ(Titles, (QStringList{QStringLiteral("Ridir Idezi"), QStringLiteral("Can't reach the Tavrel cloud")}))
            << c.What;
        EXPECT_EQ(Seen.Page, c.Page) << c.What;
        // Only the cancelled case ends on a message page, so only there is a title to compare. It
        // is taken from StartMessage, so a change of wording does not break this test.
        if (c.Page == TStartPage::tpMessage) {
            EXPECT_EQ(message, StartMessage(TStartFailure::sfWaitStopped, QStringLiteral("Northwind Hardware"),
                                            QStringLiteral("Restaurants")).Title)
                << c.What;
        }
        Titles.clear();
    }
}

TEST_F(SmartStartJourneyTest, ClosingWhileWaitingCancelsTheSessionOnce)
{
    SetIndustry(QStringLiteral("Restaurants"));
    Drive = [](TfSmartStart &w) {
        w.StartClick();
        // The job is held at work with a stage of its own, so the window can't move on to a result
        // by itself.
        DriveJob(w, {{"status", "WORKING"}, {"stage", "Reading the chart"}});
        ASSERT_EQ(w.FPage, TStartPage::tpWork);
        // Seeing the stage text proves that a poll was answered, so the window is closed in the
        // middle of the wait and not before it began.
        ASSERT_TRUE(WaitFor([&w] { return w.FWorkTxt->text() == QStringLiteral("Reading the chart"); }));
        w.reject();
    };
    EXPECT_FALSE(OpenSmartStart(41, QStringLiteral("Northwind Hardware")));
    const QJsonArray cancels = Requests(QStringLiteral("/v1/smart/cancel"));
    // Exactly one: leaving by reject and the closing that follows must not each send a cancel.
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_TRUE(cancels[0].toObject().value("body").toString().contains(QStringLiteral("\"session\"")));
}

TEST_F(SmartStartJourneyTest, WithoutSmartOnTheServiceOnlyItsCardShows)
{
    // Has to be set before opening, as the gate is decided on the way in.
    Control(QStringLiteral("/__test/features"), {{"partner", kPartner}, {"features", QJsonObject{{"smart", false}}}});
    EXPECT_FALSE(OpenSmartStart(41, QStringLiteral("Northwind Hardware")));
    // The window's own title is missing from the list, which shows that the card came in its place
    // and not on top of it.
    EXPECT_EQ(Titles, QStringList{QStringLiteral("Ridir Idezi is not available yet")});
}
