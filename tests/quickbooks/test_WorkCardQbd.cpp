// The working card during a real QuickBooks Desktop call: the stand-in holds the request while the
// GUI thread waits in the program's wait loop, and the card thread keeps the card moving, as the
// steps painter keeps a send-steps control beside it moving.
#include "ui/uWorkCard.h"

#include "ui/uFramePresenter.h"
#include "ui/uStepControl.h"

#include "StandinProcess.h"
#include "app/uProgramWiring.h"
#include "bridge/uMainThreadWait.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"
#include "platform/uHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Asks the stand-in to hold the next kit request for ms before answering it.
bool HoldNextRequest(const QString &baseUrl, int ms)
{
    THttpClient http;
    THttpRequest request;
    request.Verb = "POST";
    request.Url = baseUrl + QStringLiteral("/__test/script");
    request.Headers.append(THttpHeader{"Content-Type", "application/json"});
    request.Body = QStringLiteral(R"({"path":"/qbxmlrp/request","method":"POST","delay_ms":%1})").arg(ms).toUtf8();
    return http.Send(request).Status == 200;
}

const QByteArray kCompanyQuery = "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML>"
                                 "<QBXMLMsgsRq onError=\"stopOnError\"><CompanyQueryRq/></QBXMLMsgsRq></QBXML>";

} // namespace

TEST(WorkCardQbd, KeepsMovingThroughAHeldCallAndShowsTheHangHint)
{
    StandinProcess qbd(QStringLiteral("tavrel-qbd"));
    ASSERT_TRUE(qbd.start()) << qPrintable(qbd.errorText());
    ResetWorkCardForTests();
    SetWorkCardManualTicksForTests(false);
    SetForegroundWindowForTests([] { return TForegroundWindow{true, 1, QCoreApplication::applicationPid()}; });
    SetCompositingForTests(false);
    WireQBCallWaiter();   // the program's own waiter of QuickBooks Desktop calls
    TTestClockScope clockScope;
    TTestClock &clock = clockScope.Clock();

    // A window with the send steps, step 2 working, its clock at 0:00.
    ResetStepsForTests();
    auto stepsWindow = std::make_unique<QWidget>();
    stepsWindow->resize(1008, 250);
    auto *steps = new TAdvSmoothStepControl(stepsWindow.get());
    steps->ApplyTavrelLook();
    stepsWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stepsWindow.get()));
    steps->SetActiveStep(1);

    auto processor = NewQBHttpRequestProcessor(qbd.baseUrl());
    ASSERT_NO_THROW(processor->OpenConnection(QStringLiteral("Tavrel")));

    BeginWorkCard({QStringLiteral("Reading your QuickBooks lists"), QStringLiteral("The accounts of this client"),
                   QStringLiteral("Harbor Dental"), QStringLiteral("Checking 4321"), QStringLiteral("QuickBooks Desktop")});
    clock.Advance(399);
    StepWorkCard(QStringLiteral("The accounts of this client"), -1, -1);
    EXPECT_FALSE(WorkCardProbe().Visible);
    clock.Advance(1);
    StepWorkCard(QStringLiteral("The vendors of this client"), -1, -1);
    ASSERT_TRUE(WorkCardProbe().Visible);

    // The call is held 3 s; in the wait the clock runs 15 ms a pass, and after 1 s it jumps 90 s.
    ASSERT_TRUE(HoldNextRequest(qbd.baseUrl(), 3000));
    const TWorkCardProbe before = WorkCardProbe();
    const TStepsProbe stepsBefore = StepsProbe();
    const int stepsPresentsBefore = TFramePresenter::Instance().Presents(steps);
    QElapsedTimer real;
    real.start();
    bool jumped = false;
    bool hintSeen = false;
    bool hintPresented = false;
    bool stayedVisible = true;
    SetWaitPassObserverForTests([&](qint64) {
        clock.Advance(15);
        if (!jumped && real.elapsed() > 1000) {
            clock.Advance(90000);
            jumped = true;
        }
        const TWorkCardProbe probe = WorkCardProbe();
        stayedVisible = stayedVisible && probe.Visible;
        hintSeen = hintSeen || probe.HangHint;
        hintPresented = hintPresented || (probe.HangHint && !probe.Topmost && probe.Geometry.width() == 640);
    });
    try {
        processor->ProcessRequest(kCompanyQuery);
    } catch (const EiqbError &e) {
        ADD_FAILURE() << qPrintable(e.Message());
    }
    SetWaitPassObserverForTests({});
    const TWorkCardProbe after = WorkCardProbe();
    const TStepsProbe stepsAfter = StepsProbe();
    EXPECT_GE(real.elapsed(), 2900);
    EXPECT_TRUE(stayedVisible);
    EXPECT_GT(after.Frames - before.Frames, 30);      // about 75 frames in 3 s
    EXPECT_GT(after.Presents - before.Presents, 30);  // and put on screen in the wait
    EXPECT_GT(after.Phase, before.Phase);
    EXPECT_TRUE(hintSeen);
    EXPECT_TRUE(hintPresented);
    // The steps moved in the same wait: the painter composed, the frames were put on screen, and the
    // clock (top right of the second tile) no longer reads what it read before the call.
    EXPECT_GT(stepsAfter.WorkerFrames - stepsBefore.WorkerFrames, 20);
    EXPECT_GT(TFramePresenter::Instance().Presents(steps) - stepsPresentsBefore, 20);
    // The GUI thread only put frames on screen: its paints in the wait composed nothing.
    EXPECT_GT(stepsAfter.Paints, stepsBefore.Paints);
    EXPECT_EQ(stepsAfter.MainFrames, stepsBefore.MainFrames);
    const QRect clockArea(380, 0, 110, 40);
    EXPECT_NE(stepsBefore.Frame.copy(clockArea), stepsAfter.Frame.copy(clockArea));

    // The call returned: the GUI thread answers the card again, the hint goes and the card is on top
    // again. The card's thread drops the hint and then asks the GUI thread to put the card on top, so
    // the wait is for both.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        clock.Advance(15);
        return !WorkCardProbe().HangHint;
    }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return WorkCardProbe().Topmost; }, 5000));
    EndWorkCard();
    EXPECT_FALSE(WorkCardProbe().Visible);

    processor->CloseConnection();
    SetQBCallWaiter({});
    SetForegroundWindowForTests({});
    SetCompositingForTests(std::nullopt);
    ResetWorkCardForTests();
    stepsWindow.reset();
    ResetStepsForTests();
}
