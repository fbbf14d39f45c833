// The load track's sliding bar: where the bar is after each step (the wrap back to the left, the
// clipping at both ends), a composed frame, and a running thread whose frames reach the track.

#include "ui/uQRAnimThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(QRAnimThread, BarStepsWrapsAndIsClipped)
{
    struct
    {
        int X, Width, Next;
        QRect Bar;
    } cases[] = {
        {-130, 520, -124, QRect()},               // wholly left of the track: nothing drawn
        {-124, 520, -118, QRect(0, 0, 6, 8)},     // coming in at the left
        {0, 520, 6, QRect(0, 0, 130, 8)},
        {450, 520, 456, QRect(450, 0, 70, 8)},    // clipped at the right end
        {513, 520, 519, QRect(513, 0, 7, 8)},     // 513 + 6 < 520: one more step ...
        {514, 520, -130, QRect(514, 0, 6, 8)},    // ... 514 + 6 reaches the width: back to the left
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TQRAnimThread::BarRect(c.X, c.Width, 8), c.Bar) << c.X;
        EXPECT_EQ(TQRAnimThread::NextX(c.X, c.Width), c.Next) << c.X;
    }
}

TEST(QRAnimThread, FrameHasTheBarOnTheBackground)
{
    const QColor bg(0xE2, 0xEA, 0xF0), fg(0x00, 0x2D, 0xA5);
    const QImage frame = TQRAnimThread::Compose(100, 520, 8, bg, fg);
    EXPECT_EQ(frame.size(), QSize(520, 8));
    EXPECT_EQ(QColor(frame.pixel(99, 4)), bg);
    EXPECT_EQ(QColor(frame.pixel(100, 4)), fg);
    EXPECT_EQ(QColor(frame.pixel(229, 7)), fg);
    EXPECT_EQ(QColor(frame.pixel(230, 0)), bg);
}

TEST(QRAnimThread, RunningThreadComposesFramesAndStopsWhenDeleted)
{
    TQRTrack track;
    track.resize(520, 8);
    auto thread = std::make_unique<TQRAnimThread>(&track, 520, 8, QColor(0xE2, 0xEA, 0xF0), QColor(0x00, 0x2D, 0xA5));
    QElapsedTimer waited;
    waited.start();
    while (thread->Frame().isNull() && waited.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_FALSE(thread->Frame().isNull());
    EXPECT_EQ(thread->Frame().size(), QSize(520, 8));
    thread.reset();   // stops and waits
    QCoreApplication::processEvents();
}
