// The Revaz Odizuzidud window against tavrel-cloud and tavrel-qbd: through the terms to READY, Stop
// before and after a session exists, an open session picked up or started again, failed and closed
// sessions, another company file, an empty chart and a turn-off the service refuses.

#include "SmartFixture.h"

#include "smart/uSmartBoard.h"
#include "smart/uSmartConsent.h"
#include "smart/uIndustryPick.h"
#include "ui/uCardTestHook.h"

#include "data/uData.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uResultCard.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace smarttest {
namespace {

// The window is driven from inside the card hook. Answer installs the hook, Open runs the
// program's own entry point, and each card that comes up is passed to the hook, whose value
// becomes the card's result. Expectations inside drive therefore run while Open is still on the
// stack, and they do not run at all if the window never opens. Cards gathers the titles over
// several openings until a test clears it.
class SmartWindow : public SmartFixture
{
protected:
    // Answers every card with its OK button unless answer says otherwise; the Smart window is driven
    // by drive, which returns the window's result.
    void Answer(std::function<int(TfSmart &)> drive, std::function<std::optional<int>(const TCardShowing &)> answer = {})
    {
        // Both functions are copied into the hook because it runs later, during Open, when Answer
        // has already returned. Anything a test's lambda captures by reference must still be alive
        // at that point.
        SetCardAnswerHook([this, drive, answer](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            if (card.Key == QLatin1String(kSmartWindowKey))
                return drive(*static_cast<TfSmart *>(card.Window));
            // Decided before the test's own answer is asked, so a test using this helper cannot
            // answer the industry picker. The run goes on without an industry.
            if (card.Key == QLatin1String(kIndustryPickKey))
                return QDialog::Rejected;
            Snap(card.Window, CardPictureName(QStringLiteral("card_"), card.Title));
            // An answer without a value means the test has no opinion on this card, and the
            // default of 1 below applies.
            if (answer)
                if (const std::optional<int> a = answer(card))
                    return a;
            return 1;
        });
    }
    bool Open(TSmartKind kind = skSmart)
    {
        return OpenSmartCategorize(kClient, kClientName, kTitle, Lines(), false, kind);
    }
    QString MessageTitle(TfSmart &w) { return w.FMsgCard->Title->text(); }
    // What the board shows of each item: its number, caption, account and keyword.
    static QStringList BoardItems(TfSmart &w)
    {
        // Reads the board's model rather than its labels and keeps the order, so comparing two
        // lists also compares the order of the items.
        QStringList out;
        for (const TSmartItem &it : SmartBoardOf(w).M.Items.Items)
            out << QStringLiteral("%1 %2 %3 %4").arg(it.ID).arg(it.Caption, it.FinAccount, it.FinKeyword);
        return out;
    }
    // The board answered the session: its list, or its page for a session without suggestions.
    bool BoardAnswered(TfSmart &w) { return w.FPage == spBoard || (w.FPage == spMessage && MessageTitle(w) == "Nothing to suggest"); }
    QString MessageBody(TfSmart &w) { return w.FMsgCard->Body->text(); }
    static void Click(QWidget *w)
    {
        // Posted rather than sent, so the click waits in the event queue until the code under test
        // pumps events. That lets it land in the middle of a call such as StartJob. Qt owns a
        // posted event and deletes it, hence new without delete.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        // The release names the left button as its cause but no button as still held, which is the
        // state Qt reports once the button is up.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    QStringList Cards;
};

// The client has no industry, so the picker opens on the way in. Esc on it goes back: no
// Revaz Odizuzidud window opens (Esc once opened it). Its Cancel button goes on without an industry.
TEST_F(SmartWindow, EscOnTheIndustryPickerGoesBackAndCancelGoesOnWithoutOne)
{
    AddChart();
    const struct
    {
        const char *how;
        std::function<void(QDialog *)> act;
        bool windowOpens;
    } cases[] = {
        {"Esc", [](QDialog *pick) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pick, Qt::Key_Escape); },
         false},
        {"Cancel", [](QDialog *pick) { static_cast<TfIndustryPick *>(pick)->BCancel->click(); }, true},
    };
    // Each round installs a fresh hook with its own counters. The picker must come up once in both
    // cases, and only the way it is left decides whether the window follows.
    for (const auto &c : cases) {
        int picks = 0, windows = 0;
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            if (card.Key == QLatin1String(kSmartWindowKey)) {
                // Only the number of openings matters here, so the window is answered at once
                // instead of being driven.
                ++windows;
                return 2;
            }
            if (card.Key != QLatin1String(kIndustryPickKey))
                return 1;
            ++picks;
            // The pointer clears itself when the dialog is destroyed, and the dialog is also the
            // timer's context, so the call is dropped if the picker is gone before the timer
            // fires.
            QPointer<QDialog> pick = card.Window;
            // The key or click has to reach a picker that is already running. The hook returns no
            // value so that the dialog really runs, and the zero timer fires from the event loop
            // once control is back there.
            QTimer::singleShot(0, pick, [pick, act = c.act] {
                pick->activateWindow();
                act(pick);
            });
            return std::nullopt;
        });
        Open();
        EXPECT_EQ(picks, 1) << c.how;
        EXPECT_EQ(windows, c.windowOpens ? 1 : 0) << c.how;
    }
    // The last hook refers to picks, windows and c, which ended with the loop. It is removed so
    // that a later card cannot reach them.
    SetCardAnswerHook({});
}

TEST_F(SmartWindow, ThroughTheTermsToReadyHandsTheSameItemsToTheBoardOnTwoRuns)
{
    AddChart();
    // Filled once per opening and kept outside the hook, so that the two runs can be compared
    // after both windows are gone.
    QList<QStringList> handed;
    int run = 0;
    const auto startAgain = [](const TCardShowing &card) -> std::optional<int> {
        if (card.Key == QLatin1String("smart_continue"))
            return 2;   // the first run's ready session: start again
        return std::nullopt;
    };
    Answer([&](TfSmart &w) {
        ++run;
        EXPECT_EQ(w.FPage, spSetup);
        EXPECT_EQ(w.FHeadTitle, "Revaz Odizuzidud");
        EXPECT_EQ(w.FScopeLbl->text(), QStringLiteral("2 transactions with no rule yet  \u00B7  ") + kTitle);
        EXPECT_EQ(w.FIndLbl->text(), "Industry:  not set yet (suggestions are better with one)");
        if (run == 1) {
            Snap(&w, "setup_terms_unticked");
            EXPECT_FALSE(w.FTermsCb->isHidden()) << "the terms were never accepted on this computer";
            EXPECT_FALSE(w.FBStart->isEnabled());
            EXPECT_EQ(w.FStartWhy->text(), "Tick \"I agree to the Revaz Odizuzidud terms\" first.");
            // Ticking the box is what enables Start. The acceptance outlives this window, so the
            // second run finds the box hidden and Start enabled from the beginning.
            w.FTermsCb->setChecked(true);
        } else {
            EXPECT_TRUE(w.FTermsCb->isHidden()) << "accepted on the first run";
            EXPECT_EQ(w.FTermsTxt->text(), "You agreed to the");
            Snap(&w, "setup");
        }
        EXPECT_TRUE(w.FBStart->isEnabled());
        // StartJob returns with the session already started, so the work page and the session id
        // can be checked at once. Only the progress after it has to be waited for.
        w.StartJob();
        EXPECT_EQ(w.FPage, spWork);
        EXPECT_FALSE(w.FSession.isEmpty());
        int maxStep = -1;
        bool snapped = false;
        EXPECT_TRUE(WaitFor([&] {
            maxStep = std::max(maxStep, w.FPollState.StageIdx);
            // Takes one picture, at a step after the first and before the end. If the polls jump
            // over those steps there is no picture, and the test does not fail for it.
            if (!snapped && w.FPollState.StageIdx >= 1 && w.FPollState.StageIdx < kSmartStepCount) {
                Snap(&w, "work");
                snapped = true;
            }
            return w.FPage == spBoard;
        }));
        handed << BoardItems(w);
        // Sets the result that is returned to the hook below. The window object still exists after
        // done, so its poll state and chart names can be read.
        w.done(QDialog::Rejected);
        EXPECT_EQ(w.FPollState.Progress, 100);
        EXPECT_EQ(w.FChartNames, (QStringList{"Meals", "Sales", "Supplies"}));
        return w.result();
    }, startAgain);
    // The first opening leaves its ready session behind, so the second is asked whether to
    // continue and answers 2 through startAgain. Without that answer the default of 1 would pick
    // up the old session and skip the setup page.
    EXPECT_FALSE(Open());
    EXPECT_FALSE(Open());
    ASSERT_EQ(handed.size(), 2);
    EXPECT_FALSE(handed.at(0).isEmpty());
    EXPECT_EQ(handed.at(0), handed.at(1)) << "the service gives the same work the same items";
    EXPECT_TRUE(SmartTermsAcceptedHere());
    // The last body is that of the second run. Its two rows match the number the setup page
    // announced, and its three chart entries match the names checked in the window.
    const QJsonObject request = LastBody(QStringLiteral("/v1/smart/start"));
    EXPECT_EQ(request.value("kind").toString(), "SMART");
    EXPECT_EQ(request.value("rows").toArray().size(), 2) << "no blue line without the option";
    EXPECT_EQ(request.value("chart").toArray().size(), 3);
}

TEST_F(SmartWindow, StopWhileTheChartIsReadSendsNothingAndStopWhileWorkingCancels)
{
    AddChart();
    AcceptTermsHere();
    Answer([&](TfSmart &w) {
        Click(w.FBStop);   // held until the chart read's pump points deliver it to Stop
        w.StartJob();
        // Stop arrived during the chart read, so StartJob came back without a session. With no
        // session there is nothing to cancel either, which is why both call counts below are 0.
        EXPECT_TRUE(w.FStopAsked);
        EXPECT_TRUE(w.FSession.isEmpty());
        return w.result();
    });
    Open();
    EXPECT_EQ(Calls(QStringLiteral("/v1/smart/start")), 0);
    EXPECT_EQ(Calls(QStringLiteral("/v1/smart/cancel")), 0);

    // Steps now take 60000 ms, a full minute, so the session is still under way when Stop is
    // clicked.
    Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 60000}});
    QString session;
    Answer([&](TfSmart &w) {
        w.StartJob();
        // Copied out because Stop empties FSession, while the service is asked about this session
        // after the window has closed.
        session = w.FSession;
        EXPECT_FALSE(session.isEmpty());
        w.FBStop->click();
        EXPECT_TRUE(w.FSession.isEmpty());
        return w.result();
    });
    Open();
    EXPECT_EQ(SessionStatus(session), "CANCELLED");
}

TEST_F(SmartWindow, AnOpenSessionIsPickedUpOrCancelledByStartAgain)
{
    AddChart();
    AcceptTermsHere();
    QString error;
    QString first;
    // The session is started directly, without the window, for the same client and title that Open
    // uses. It is therefore already open when the window is asked for.
    ASSERT_TRUE(StartSmartJob(QJsonObject{{"kind", "SMART"}, {"client_id", kClient}, {"title", kTitle}, {"rows", QJsonArray()}},
                              first, error));
    // Waits for READY before opening, so that continuing meets a finished session rather than one
    // still being worked on.
    ASSERT_TRUE(WaitFor([&] { return SessionStatus(first) == "READY"; }));
    // Continue: the work page picks the ready session up and hands it to the board.
    bool resumedSeen = false;
    Answer(
        [&](TfSmart &w) {
            EXPECT_EQ(w.FPage, spWork);
            EXPECT_EQ(w.FHeadTitle, "Picking up where you left off");
            Snap(&w, "work_picking_up");
            // The session was started with no rows, so it may end on the "Nothing to suggest" page
            // instead of the list. BoardAnswered accepts both.
            resumedSeen = WaitFor([&] { return BoardAnswered(w); });
            EXPECT_TRUE(resumedSeen) << w.FPage << " " << MessageTitle(w).toStdString();
            EXPECT_EQ(w.FSession, first);
            w.done(QDialog::Rejected);
            return w.result();
        },
        [](const TCardShowing &card) -> std::optional<int> {
            if (card.Key == QLatin1String("smart_continue"))
                return 1;   // Continue
            return std::nullopt;
        });
    Open();
    EXPECT_TRUE(Cards.contains("Continue where you left off?"));
    EXPECT_TRUE(resumedSeen);
    // The single call is the one StartSmartJob made above. Continuing must not add another.
    EXPECT_EQ(Calls(QStringLiteral("/v1/smart/start")), 1) << "nothing new was started";

    // Start again: the open session is cancelled before the setup page shows.
    Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 60000}});
    QString second;
    ASSERT_TRUE(StartSmartJob(QJsonObject{{"kind", "SMART"}, {"client_id", kClient}, {"title", kTitle}, {"rows", QJsonArray()}},
                              second, error));
    // The status is checked inside drive, so the cancellation is proved to have happened by the
    // time the setup page is up, and not merely by the end of the run.
    Answer(
        [&](TfSmart &w) {
            EXPECT_EQ(w.FPage, spSetup);
            EXPECT_EQ(SessionStatus(second), "CANCELLED");
            return int(QDialog::Rejected);
        },
        [](const TCardShowing &card) -> std::optional<int> {
            if (card.Key == QLatin1String("smart_continue"))
                return 2;   // Start again
            return std::nullopt;
        });
    Open();
    // The other kind's session is never offered.
    Cards.clear();
    Answer([&](TfSmart &w) { return w.FPage == spSetup ? int(QDialog::Rejected) : -1; });
    // Client and title are the same as in the opening below and only the kind differs, so the kind
    // alone decides whether the continue card appears. The steps still take a minute, which keeps
    // this session open meanwhile.
    ASSERT_TRUE(StartSmartJob(QJsonObject{{"kind", "SMART"}, {"client_id", kClient}, {"title", kTitle}}, second, error));
    Open(skSecond);
    EXPECT_FALSE(Cards.contains("Continue where you left off?"));
}

TEST_F(SmartWindow, FailedAndClosedSessionsEndOnTheMessagePage)
{
    AddChart();
    AcceptTermsHere();
    // With steps of a minute the service does not move the session on by itself, so the states
    // seen below are the ones the test sets.
    Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 60000}});
    // Drive is what the service is told to do to the session, and the other fields are what the
    // window must then show. Retry also selects the case that first passes through a working stage
    // and later presses "Try again".
    struct Case
    {
        QJsonObject Drive;
        QString Title;
        QString BodyStart;
        bool Retry;
        QString Png;
    } cases[] = {
        {{{"error", "The chart had no expense accounts."}}, "Revaz Odizuzidud could not finish",
         "The chart had no expense accounts.\r\n\r\nNothing was changed.", true, "message_failed"},
        {{{"status", "CANCELLED"}}, "This session is closed", "It was stopped or already applied.", false, "message_closed"},
    };
    for (const Case &c : cases) {
        Answer([&](TfSmart &w) {
            w.StartJob();
            if (c.Retry) {
                Control(QStringLiteral("/__test/smart"), QJsonObject{{"partner", kPartner}, {"session", w.FSession}, {"status", "WORKING"},
                                                                     {"stage", "Asking AI about the rest"}, {"progress", 70}});
                // The window turns the service's stage text into a step index, and "Asking AI
                // about the rest" must come out as 3.
                EXPECT_TRUE(WaitFor([&] { return w.FPollState.StageIdx == 3; }));
                EXPECT_EQ(w.FPollState.Progress, 70);
                // Progress jumps to 70 with the poll while the drawn bar follows gradually, so the
                // bar needs a wait of its own before the picture.
                EXPECT_TRUE(WaitFor([&] { return w.FBarShown == 70; })) << "the bar eases to 70";
                Snap(&w, "work");
            }
            // A copy, because the session id is known only after StartJob and the table's cases
            // are const here.
            QJsonObject drive = c.Drive;
            drive.insert("partner", kPartner);
            drive.insert("session", w.FSession);
            Control(QStringLiteral("/__test/smart"), drive);
            EXPECT_TRUE(WaitFor([&] { return w.FPage == spMessage; }));
            EXPECT_EQ(MessageTitle(w), c.Title);
            // Compares the beginning only, because the closed case lists just its first sentence.
            EXPECT_TRUE(MessageBody(w).startsWith(c.BodyStart)) << MessageBody(w).toStdString();
            EXPECT_EQ(w.FMsgRetry, c.Retry);
            Snap(&w, c.Png);
            if (c.Retry) {
                static_cast<TCardButton *>(w.FMsgCard->Buttons.at(0))->click();   // "Try again" returns to the setup page
                EXPECT_EQ(w.FPage, spSetup);
            }
            return int(QDialog::Rejected);
        });
        Open();
    }
}

TEST_F(SmartWindow, AnotherCompanyFileAndAnEmptyChartSendNothing)
{
    // AddChart is left out on purpose, since the missing accounts are what the first opening is
    // about.
    AcceptTermsHere();
    Answer([&](TfSmart &w) {
        w.StartJob();
        EXPECT_EQ(w.FPage, spMessage);
        EXPECT_EQ(MessageTitle(w), "The chart of accounts is empty");
        Snap(&w, "message_empty_chart");
        return int(QDialog::Rejected);
    });
    Open();
    // The chart still has no accounts, yet the message must now be about the company file. The
    // file is therefore checked before the chart.
    UseClientFile(QStringLiteral("Another Company.qbw"));
    Answer([&](TfSmart &w) {
        w.StartJob();
        EXPECT_EQ(w.FPage, spMessage);
        EXPECT_EQ(MessageTitle(w), "Open this client's company file");
        EXPECT_EQ(static_cast<TCardButton *>(w.FMsgCard->Buttons.at(0))->text(), "Try again");
        Snap(&w, "message_other_company_file");
        return int(QDialog::Rejected);
    });
    Open();
    // Covers both openings, as each must stop before anything goes to the service.
    EXPECT_EQ(Calls(QStringLiteral("/v1/smart/start")), 0);
}

TEST_F(SmartWindow, TheServiceRefusesATurnOffByAUserWhoIsNoAdministrator)
{
    SetSmartAdminForTests(true);   // the program lets the user try; the service decides
    Answer([&](TfSmart &w) {
        EXPECT_FALSE(w.FOffLink->isHidden());
        // The confirmation this raises is answered 1 by the hook, so the request really goes to
        // the service and is refused there.
        QTest::mouseClick(w.FOffLink, Qt::LeftButton);
        EXPECT_EQ(w.result(), 0) << "the window stays open";
        return int(QDialog::Rejected);
    });
    Open();
    EXPECT_TRUE(Cards.contains("Turn Revaz Odizuzidud off?"));
    EXPECT_TRUE(Cards.contains("It is still on"));
    EXPECT_FALSE(Cards.contains("Revaz Odizuzidud is off"));
    // Asks for the setting itself, so the test does not rest on the wording of the cards alone.
    EXPECT_FALSE(GetRulesFeatures(true).SmartOff);
}

TEST_F(SmartWindow, GatesExplainWhySmartCannotRun)
{
    struct Case
    {
        QJsonObject Features;
        bool Admin;
        bool Withdraw;
        QString Card;
    } cases[] = {
        {{{"smart", false}}, false, false, "Revaz Odizuzidud is not available yet"},
        {{}, false, true, "Revaz Odizuzidud is off for your firm"},
    };
    for (const Case &c : cases) {
        Control(QStringLiteral("/__test/features"), QJsonObject{{"partner", kPartner}, {"features", c.Features}});
        if (c.Withdraw) {
            // Gives this computer's user an administrator's record first, because the service
            // refuses to turn the feature off for anybody else and the withdrawal below would
            // fail.
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
                       QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"3","IS_ADMIN":true})").arg(OsUserName()));
            QString error;
            ASSERT_TRUE(WithdrawSmartTerms(error)) << error.toStdString();
        }
        // Titles from the previous case would otherwise satisfy or break the checks of this one.
        Cards.clear();
        Answer([](TfSmart &) { return int(QDialog::Rejected); });
        EXPECT_FALSE(Open());
        EXPECT_TRUE(Cards.contains(c.Card)) << Cards.join(", ").toStdString();
        // The list compares whole titles, so the card "Revaz Odizuzidud is off for your firm" does
        // not count as the window, whose title is the bare name.
        EXPECT_FALSE(Cards.contains("Revaz Odizuzidud")) << "the window never opens";
    }
}

TEST_F(SmartWindow, PollsThatFailSayReconnectingFromTheThirdAndPauseAtTheEighth)
{
    AddChart();
    AcceptTermsHere();
    // Keeps the session from advancing while the polls fail, so it can still be found as QUEUED at
    // the end.
    Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 60000}});
    Answer([&](TfSmart &w) {
        w.StartJob();
        const QString session = w.FSession;
        QJsonArray failures;
        // One 503 answer for each of eight polls in a row, exactly as many as it takes to pause
        // the waiting.
        for (int i = 0; i < 8; ++i)
            failures.append(QJsonObject{{"status", 503}, {"body", "{\"error\":\"busy\"}"}});
        Script(QStringLiteral("/v1/smart/session"), QStringLiteral("GET"), failures);
        // Polling every 20 ms lets the failures go by quickly instead of at the window's usual
        // pace.
        w.FPoll->SetInterval(20);
        // The text has to be looked at after the second failure and before the third, since the
        // third is the one that changes it.
        EXPECT_TRUE(WaitFor([&] { return w.FPollState.Fails == 2; }));
        EXPECT_EQ(w.FWorkText->text(), kSmartQueuedText) << "two failed polls change nothing visible";
        // Three or more, because the reconnecting text stays up until the eighth failure and a
        // later poll may already have failed by the time this is checked.
        EXPECT_TRUE(WaitFor([&] { return w.FPollState.Fails >= 3; }));
        EXPECT_EQ(w.FWorkText->text(), kSmartReconnectText);
        Snap(&w, "work_reconnecting");
        EXPECT_TRUE(WaitFor([&] { return w.FPage == spMessage; }));
        EXPECT_EQ(MessageTitle(w), "Waiting paused");
        Snap(&w, "message_waiting_paused");
        // Pausing only ends the polling. The session must not be cancelled, unlike after Stop.
        EXPECT_EQ(SessionStatus(session), "QUEUED") << "the session stays on the service";
        return int(QDialog::Rejected);
    });
    Open();
    EXPECT_TRUE(Cards.contains("The suggestions could not be read"));
}

TEST_F(SmartWindow, CheckingAllRulesOpensASecondOpinionOnEveryKeywordRule)
{
    TDataModule1 &dm = Module.Module();
    // Writes one keyword rule for the test's client into the given table. The id matters, because
    // it comes back in the row keys checked at the end.
    auto addRule = [](TMemTable *t, int id, const char *word, const char *account) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(id);
        t->FieldByName("CLIENT_ID").SetAsLargeInt(kClient);
        t->FieldByName("WORD").SetAsString(QString::fromLatin1(word));
        t->FieldByName("ACCOUNT").SetAsString(QString::fromLatin1(account));
        t->Post();
    };
    // One rule in each of the three tables. The key joins a mark for the table with the id, so
    // debit rule 17 becomes uD17, deposit rule 4 becomes uP4 and rule 9 of the third table becomes
    // uJ9.
    addRule(dm.Table_Debit_Rules_Mem, 17, "KING ARTHUR", "Supplies");
    addRule(dm.Table_Deposit_Rules_Mem, 4, "SQUARE", "Sales");
    addRule(dm.Table_Rules_Mem, 9, "TRANSFER", "Savings");
    QList<QStringList> windows;
    Answer([&](TfSmart &w) {
        QStringList keys;
        for (const TSmartRow &r : w.FRows)
            keys << r.Key;
        // Each opening adds one entry made of its title, its kind as sent to the service and its
        // row keys, in that order.
        windows << (QStringList{w.FTitle, SmartKindWire(w.FKind)} + keys);
        // The entry was added just above, so a size of 1 means the first window and 2 the one
        // opened for all rules.
        if (windows.size() == 1) {
            EXPECT_FALSE(w.FAllRulesLink->isHidden());
            // The 3 in the link is the total over the three tables, one rule from each.
            EXPECT_EQ(w.FAllRulesLink->text(), "Check all of this client's rules (3), not only the ones this statement uses");
            // The link only records the wish in FWantAllRules. The second window opens after this
            // one has closed, even though it closes with Rejected.
            QTest::mouseClick(w.FAllRulesLink, Qt::LeftButton);
            EXPECT_TRUE(w.FWantAllRules);
        } else {
            EXPECT_TRUE(w.FAllRulesLink->isHidden()) << "never offered again on an all-rules run";
            EXPECT_EQ(w.FHeadTitle, "Second opinion");
            EXPECT_EQ(w.FScopeLbl->text(), QStringLiteral("3 transactions with a rule  \u00B7  All rules \u00B7 ") + kClientName);
            Snap(&w, "setup_all_rules");
        }
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(Open());
    // A single Open must lead to two windows, the ordinary one and then the one for all rules.
    ASSERT_EQ(windows.size(), 2);
    // The keys follow the order of the tables, debit, deposit and then the third, and not the
    // order of the ids, which run 17, 4, 9.
    EXPECT_EQ(windows.at(1), (QStringList{QStringLiteral("All rules \u00B7 ") + kClientName, "SECOND", "uD17", "uP4", "uJ9"}));
}

TEST_F(SmartWindow, AnAdministratorTurnsSmartOnAgainThroughTheTerms)
{
    LoadStationIdentity();   // the calls go as this computer's user, the firm's first administrator
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
               QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"3","IS_ADMIN":true})").arg(OsUserName()));
    QString error;
    // Puts the firm into the turned-off state that the rest of the test has to undo.
    ASSERT_TRUE(WithdrawSmartTerms(error)) << error.toStdString();
    // Makes the program itself treat the user as an administrator. The record written above does
    // the same on the service's side, and the test sets both.
    SetSmartAdminForTests(true);
    // Shows that the window really came up. The expectation inside drive would otherwise be
    // skipped without a failure.
    bool opened = false;
    Answer(
        [&](TfSmart &w) {
            opened = true;
            EXPECT_FALSE(w.FOffLink->isHidden()) << "an administrator sees the link to turn it off";
            return int(QDialog::Rejected);
        },
        [](const TCardShowing &card) -> std::optional<int> {
            // Only the terms card needs handling of its own. The card saying the feature is off
            // gets the default of 1, which leads on to the terms.
            if (card.Key != QLatin1String(kSmartTermsKey))
                return std::nullopt;
            auto &d = *static_cast<TfSmartConsent *>(card.Window);
            // The box is ticked before the button is clicked, as agreeing comes before confirming.
            // The dialog's own result is returned, so the outcome is the one the click produced.
            d.FCb->setChecked(true);
            d.FBOk->click();
            return d.result();
        });
    Open();
    EXPECT_TRUE(Cards.contains("Revaz Odizuzidud is off for your firm"));
    EXPECT_TRUE(opened);
    // Accepting the terms has two effects, and both are checked: the feature is on again for the
    // firm, and this computer counts as having agreed.
    EXPECT_FALSE(GetRulesFeatures(false).SmartOff);
    EXPECT_TRUE(SmartTermsAcceptedHere());
}

} // namespace
} // namespace smarttest
