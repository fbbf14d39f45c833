// The send-steps control on the test clock: when a step change fades, when the animation stops,
// the live text and counts, the painter taking over from a silent GUI thread, and what each frame
// draws (caption choice, shimmer, band, ink, ring, remote sessions).
#include "StepsFixture.h"

#include "ui/uFramePresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST_F(StepControl, ForwardChangesFadeOnlyWhen150msApart)
{
    struct Case { int from; int to; qint64 gap; bool fades; const char *why; };
    const Case cases[] = {
        {0, 1, 100, false, "right after the step began"},
        {0, 1, 149, false, "just under 150 ms"},
        {0, 1, 150, true, "150 ms apart"},
        {0, 3, 2000, true, "a jump forward"},
        {2, 1, 2000, false, "moving back never fades"},
        {3, 4, 2000, true, "the last step to all done"},
    };
    for (const Case &c : cases) {
        FControl->SetActiveStep(-1);
        Clock().Advance(1000);
        FControl->SetActiveStep(c.from);
        Clock().Advance(c.gap);
        FControl->SetActiveStep(c.to);
        const TStepsProbe probe = StepsProbe();
        EXPECT_EQ(probe.Fading, c.fades) << c.why;
        if (c.fades) {
            EXPECT_EQ(probe.FadeTile, c.from) << c.why;
        }
        EXPECT_EQ(probe.Working, c.to < 4 ? c.to : -1) << c.why;
        EXPECT_TRUE(probe.Running) << c.why;
    }
}

TEST_F(StepControl, StoppingAndAllDone)
{
    FControl->SetActiveStep(0);
    EXPECT_TRUE(StepsProbe().TimerOn);
    EXPECT_EQ(StepsProbe().TimerInterval, 50);
    EXPECT_EQ(StepsProbe().Live, QStringLiteral("Sending your statement"));

    // -1 stops the timer at once and the plain strip paints again.
    FControl->SetActiveStep(-1);
    TStepsProbe probe = StepsProbe();
    EXPECT_FALSE(probe.Running);
    EXPECT_FALSE(probe.TimerOn);
    const int paints = probe.Paints;
    FControl->repaint();
    EXPECT_EQ(StepsProbe().Paints, paints);   // not the animated paint

    // From the last step to all done: a 300 ms fade, then the animation stops.
    FControl->SetActiveStep(3);
    Clock().Advance(500);
    FControl->SetActiveStep(4);
    EXPECT_EQ(FControl->ActiveStep(), 4);
    Clock().Advance(150);
    StepsTimerTickForTests();
    EXPECT_TRUE(StepsProbe().Running);
    Clock().Advance(150);
    StepsTimerTickForTests();
    probe = StepsProbe();
    EXPECT_FALSE(probe.Running);
    EXPECT_FALSE(probe.TimerOn);

    // The value is kept within -1 and the number of steps.
    FControl->SetActiveStep(9);
    EXPECT_EQ(FControl->ActiveStep(), 4);
    FControl->SetActiveStep(-7);
    EXPECT_EQ(FControl->ActiveStep(), -1);
}

TEST_F(StepControl, LiveTextAndCounts)
{
    FControl->SetActiveStep(0);
    SetStepsLive(QStringLiteral("Sending %s lines"), 7, 5);
    TStepsProbe probe = StepsProbe();
    EXPECT_EQ(probe.Done, 5);
    EXPECT_EQ(probe.Total, 5);
    EXPECT_EQ(probe.LivePrev, QStringLiteral("Sending your statement"));
    SetStepsLive(QStringLiteral("Sending %s lines"), 2, 5);   // same text: no new fade
    EXPECT_EQ(StepsProbe().LivePrev, QStringLiteral("Sending your statement"));
    AddStepsDone();
    AddStepsDone();
    AddStepsDone();
    AddStepsDone();
    EXPECT_EQ(StepsProbe().Done, 5);                           // never past the total
    SetStepsLiveText(QStringLiteral("Waiting"));
    AddStepsDone();                                            // no total: nothing
    EXPECT_EQ(StepsProbe().Done, -1);
    SetStepsLive(QStringLiteral("Counting"), -1, 3);
    AddStepsDone();                                            // raised to at least 0, then one more
    EXPECT_EQ(StepsProbe().Done, 1);
}

TEST_F(StepControl, OnlyTheFirstControlAnimates)
{
    auto second = std::make_unique<TAdvSmoothStepControl>(FHost.get());
    second->ApplyTavrelLook();
    EXPECT_TRUE(FControl->IsRegistered());
    EXPECT_FALSE(second->IsRegistered());
    second->SetActiveStep(1);
    EXPECT_EQ(second->ActiveStep(), 1);
    EXPECT_FALSE(StepsProbe().Running);
    EXPECT_EQ(StepsProbe().Working, -1);

    // Once the registered control goes, a new one may take its place.
    second.reset();
    delete FControl;
    FControl = new TAdvSmoothStepControl(FHost.get());
    EXPECT_TRUE(FControl->IsRegistered());
}

TEST_F(StepControl, ThePainterTakesOverOnlyFromASilentGuiThread)
{
    FControl->SetActiveStep(1);
    Clock().Advance(60);
    StepsTimerTickForTests();                    // the GUI thread draws: heartbeat now
    Clock().Advance(119);
    EXPECT_FALSE(PainterBeat());
    Clock().Advance(1);
    EXPECT_TRUE(PainterBeat());                  // 120 ms silent
    EXPECT_EQ(StepsProbe().WorkerFrames, 1);
    const int presents = StepsProbe().Presents;
    const int onScreen = TFramePresenter::Instance().Presents(FControl);
    EXPECT_GE(BlockFor(2000), 39);               // keeps drawing while the GUI thread waits
    EXPECT_GT(StepsProbe().Presents, presents);
    // What the wait loop does: the window's update request puts the frame on the control, a child
    // of the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_GT(TFramePresenter::Instance().Presents(FControl), onScreen);

    // Hidden: neither thread composes, and the timer slows to 500 ms.
    FHost->hide();
    const int composes = StepsProbe().Composes;
    EXPECT_EQ(BlockFor(500), 0);
    StepsTimerTickForTests();
    EXPECT_EQ(StepsProbe().Composes, composes);
    EXPECT_EQ(StepsProbe().TimerInterval, 500);
    FHost->show();
    StepsTimerTickForTests();
    EXPECT_EQ(StepsProbe().TimerInterval, 50);
}

TEST_F(StepControl, AFadeStartedWhileBlockedPlaysToItsEndOnThePainter)
{
    FControl->SetActiveStep(0);
    Clock().Advance(400);
    StepsTimerTickForTests();
    FControl->SetActiveStep(1);                  // the GUI thread then blocks
    EXPECT_TRUE(StepsProbe().Fading);
    const QImage first = StepsProbe().Frame;
    BlockFor(150);
    const QImage midFade = StepsProbe().Frame;
    EXPECT_GT(Differences(first, midFade, first.rect()), 0);
    BlockFor(300);
    const TStepsProbe after = StepsProbe();
    EXPECT_FALSE(after.Fading);
    EXPECT_TRUE(after.Running);
    EXPECT_EQ(after.Working, 1);
    // The new step alone: outside the working tile the frame is the base.
    const QImage base = BaseImage();
    EXPECT_EQ(Differences(after.Frame, base, QRect(0, 0, 200, after.Frame.height())), 0);
}

TEST_F(StepControl, ALiveTextSetWhileBlockedShowsAndTheClockCounts)
{
    FControl->SetActiveStep(2);
    StepsTimerTickForTests();
    BlockFor(200);
    const QRect clock = FComposer.ClockBox().toAlignedRect().adjusted(-3, -1, 3, 1);
    const QImage before = StepsProbe().Frame;
    SetStepsLiveText(QStringLiteral("Reading page 2 of 9"));
    BlockFor(1000);
    const TStepsProbe after = StepsProbe();
    const QRect live(int(FComposer.LiveX()), int(FComposer.LiveY()), int(FComposer.LiveW1()),
                     int(2 * FComposer.LiveLineHeight()));
    EXPECT_GT(Differences(before, after.Frame, live), 0);      // the new text is on the frame
    EXPECT_GT(Differences(before, after.Frame, clock), 0);     // 0:00 became 0:01
    EXPECT_EQ((FComposer.LastWrap().L1 + QLatin1Char(' ') + FComposer.LastWrap().L2).trimmed(),
              QStringLiteral("Reading page 2 of 9"));
}

TEST_F(StepControl, CaptionFallsBackToTheInactiveOneThenLosesWords)
{
    struct Case { const char *active; const char *inactive; const char *shown; };
    const Case cases[] = {
        {"EXPORT", "Export", "EXPORT"},
        {"EXPORT TO QUICKBOOKS DESKTOP AND ONLINE COMPANIES", "Export", "Export"},
        {"EXPORT TO QUICKBOOKS DESKTOP AND ONLINE COMPANIES", "Export to QuickBooks Desktop and Online companies",
         "EXPORT TO"},
        {"EXPORTTOQUICKBOOKSDESKTOPANDONLINECOMPANIES", "", "EXPORTTOQUICKBOOKSDESKTOPANDONLINECOMPANIES"},
    };
    for (const Case &c : cases) {
        FControl->SetActiveStep(-1);
        FControl->Strip().Steps[1].Active.Caption = QString::fromLatin1(c.active);
        FControl->Strip().Steps[1].Inactive.Caption = QString::fromLatin1(c.inactive);
        FControl->Invalidate();
        FControl->SetActiveStep(1);
        FrameAt(0);
        const QString shown = FComposer.CapText();
        if (QByteArray(c.shown) == "EXPORT TO") {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("EXPORT")) && shown.size() < int(strlen(c.active))
                        && !shown.endsWith(QLatin1Char(' ')))
                << qPrintable(shown);
        } else {
            EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.active;
        }
    }
}

TEST_F(StepControl, ShimmerOnlyWithoutCountsAndTheBandIsRestoredBehindIt)
{
    FControl->SetActiveStep(1);
    SetStepsLive(QStringLiteral("Sending %s lines"), 0, 10);
    const qint64 quiet = 2500;                    // no band, no ring at this point of the cycles
    QImage frame = FrameAt(quiet);
    const QRect bar = FComposer.BarBox().toAlignedRect().adjusted(-1, -1, 1, 1);
    EXPECT_GT(Differences(frame, FComposer.Layer(true), bar), 0);          // the shimmer runs
    SetStepsLive(QStringLiteral("Sending %s lines"), 1, 10);
    frame = FrameAt(quiet);
    EXPECT_EQ(Differences(frame, FComposer.Layer(true), bar), 0);          // stopped at done 1

    // A frame with the band, then one after it: the band's columns come back from the layer.
    NextFrameAt(3000 + 1500);
    QVector<QRect> dirty;
    frame = NextFrameAt(3000 + quiet, &dirty);
    QRect tile = FComposer.TileRect();
    QImage withoutBadge = frame;
    QImage layer = FComposer.Layer(true).copy();
    const QRect badge = FComposer.Tile().BadgeIn.toAlignedRect().adjusted(-2, -2, 2, 2);
    for (QImage *img : {&withoutBadge, &layer})
        for (int y = badge.top(); y <= badge.bottom(); ++y)
            for (int x = badge.left(); x <= badge.right(); ++x)
                img->setPixel(x, y, 0xFF000000);
    EXPECT_EQ(Differences(withoutBadge, layer, tile), 0);
    ASSERT_FALSE(dirty.isEmpty());
    int dirtyWidth = 0;
    for (const QRect &r : dirty)
        dirtyWidth = std::max(dirtyWidth, r.width());
    EXPECT_LT(dirtyWidth, tile.width());          // only the parts that changed
}

TEST_F(StepControl, TextUnderTheBandKeepsItsInkAndTheRingPulses)
{
    FControl->SetActiveStep(1);
    SetStepsLive(QStringLiteral("Sending %s lines"), 1, 10);
    FrameAt(2500);
    const QRectF cap = FComposer.CapRect();
    // A moment when the band is centred on the caption.
    qint64 at = -1;
    for (qint64 t = 0; t < 2200 && at < 0; t += 10) {
        const TBand band = ComputeBand(FComposer.SweepX0(), FComposer.SweepX1(), FComposer.Tile().W, 1.0, t);
        if (band.Exists() && band.WeightAt(int(cap.left()) + 15) >= 110)
            at = t;
    }
    ASSERT_GE(at, 0);
    const QImage frame = FrameAt(at);
    const QImage &layer = FComposer.Layer(true);
    const QImage base = BaseImage();
    const QRgb ink = StepsColors::Blue;
    int inked = 0;
    int lit = 0;
    for (int y = int(cap.bottom() - 16); y < int(cap.bottom()); ++y)
        for (int x = int(cap.left()); x < int(cap.left()) + 30; ++x) {
            if ((layer.pixel(x, y) | 0xFF000000) == ink) {
                ++inked;
                EXPECT_EQ(frame.pixel(x, y) | 0xFF000000, ink) << x << "," << y;
            } else if (layer.pixel(x, y) == base.pixel(x, y)) {
                lit += frame.pixel(x, y) != layer.pixel(x, y) ? 1 : 0;
            }
        }
    EXPECT_GT(inked, 0);
    EXPECT_GT(lit, 0);

    // The ring: grown out of the badge 200 ms into its cycle, gone at 1300 ms (both moments
    // without the band).
    const TTile &tile = FComposer.Tile();
    const QPoint outside(int(tile.CX + tile.R0 + 1), int(tile.CY));
    const QImage ringOn = FrameAt(5800);
    const QImage ringOff = FrameAt(5500);
    EXPECT_NE(ringOn.pixel(outside), ringOff.pixel(outside));
    EXPECT_EQ(ringOff.pixel(outside), layer.pixel(outside));
}

TEST_F(StepControl, ARemoteSessionDropsBandAndShimmerAndSlowsDown)
{
    qputenv("XRDP_SESSION", "1");
    FControl->SetActiveStep(0);
    TStepsProbe probe = StepsProbe();
    EXPECT_TRUE(probe.Remote);
    EXPECT_EQ(probe.TimerInterval, 125);
    const QImage frame = FrameAt(1100);          // the band would be mid-tile here
    EXPECT_FALSE(FComposer.Band().Exists());
    const QRect bar = FComposer.BarBox().toAlignedRect().adjusted(-1, -1, 1, 1);
    EXPECT_EQ(Differences(frame, FComposer.Layer(true), bar), 0);     // no shimmer
    // The ring breathes at any moment.
    const TTile &tile = FComposer.Tile();
    const QPoint rim(int(tile.CX + tile.R0 + 1), int(tile.CY));
    EXPECT_NE(FrameAt(1200).pixel(rim), FComposer.Layer(true).pixel(rim));
}

TEST_F(StepControl, StatisticsLinesAndAFolderThatDoesNotExist)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/stats.txt"));
    qputenv("TAVREL_STEPS_STATS", missing.toUtf8());
    ResetStepsStateForTests();
    FControl->SetActiveStep(0);
    Clock().Advance(5000);
    StepsTimerTickForTests();
    EXPECT_FALSE(QFile::exists(missing));

    const QString path = dir.filePath(QStringLiteral("stats.txt"));
    qputenv("TAVREL_STEPS_STATS", path.toUtf8());
    ResetStepsStateForTests();
    FControl->SetActiveStep(-1);
    FControl->SetActiveStep(1);
    for (int i = 0; i < 3; ++i) {
        Clock().Advance(2600);
        StepsTimerTickForTests();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);                  // at most one line every 5 s
    const QRegularExpression shape(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d working=1 remote=0 mainframes=\\d+ painterframes=0 paints=\\d+ "
        "paintscomposed=\\d+ rebuilds=\\d+ composes=\\d+ composeus=\\d+ presents=\\d+ presentus=\\d+ median=\\d+$"));
    EXPECT_TRUE(shape.match(lines[0]).hasMatch()) << qPrintable(lines[0]);
}

TEST_F(StepControl, DestroyingTheControlEndsASleepingPainter)
{
    SetStepsPainterManualForTests(false);
    FControl->SetActiveStep(0);
    EXPECT_TRUE(StepsPainterRunning());
    FControl->SetActiveStep(-1);                 // the painter now sleeps without a time-out
    delete FControl;                             // wakes it and waits for it
    FControl = nullptr;
    EXPECT_FALSE(StepsPainterRunning());
}
