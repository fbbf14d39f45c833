// Pictures of the send steps for a person to look at: idle, each working step with band, ring,
// shimmer or counts, a fade, all done, and a remote session.
#include "StepsFixture.h"

#include "Artifacts.h"

#include <QDir>
#include <QFileInfo>

namespace {

void SavePicture(const QImage &image, const QString &name)
{
    const QString path = ArtifactPng(QStringLiteral("steps"), name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path)) << qPrintable(path);
}

} // namespace

TEST_F(StepControl, PicturesOfTheStrip)
{
    SavePicture(FControl->grab().toImage(), QStringLiteral("idle"));
    const char *const lives[] = {"Sending your statement", "Waiting for the Tavrel cloud", "Picking up your statement",
                                 "Sending %s lines"};
    for (int step = 0; step < 4; ++step) {
        FControl->SetActiveStep(step);
        if (step == 3)
            SetStepsLive(FormatCounts(QString::fromLatin1(lives[step]), {1284}), 312, 1284);
        Clock().Advance(1500);
        StepsTimerTickForTests();
        // The band mid-tile and the ring growing out of the badge.
        SavePicture(FrameAt(7300), QStringLiteral("working_step_%1").arg(step + 1));
    }
    SavePicture(FrameAt(5500), QStringLiteral("working_step_4_quiet"));
    Clock().Advance(500);
    FControl->SetActiveStep(4);
    Clock().Advance(100);
    SavePicture(NextFrameAt(Clock().TickCount() - StepsState().StepAt), QStringLiteral("fading_to_all_done"));
    Clock().Advance(400);
    StepsTimerTickForTests();
    SavePicture(FControl->grab().toImage(), QStringLiteral("all_done"));

    qputenv("XRDP_SESSION", "1");
    FControl->SetActiveStep(-1);
    FControl->SetActiveStep(1);
    SetStepsLiveText(QStringLiteral("Waiting for the Tavrel cloud"));
    SavePicture(FrameAt(1200), QStringLiteral("remote_working_step_2"));
}
