#pragma once

// The sliding bar of a load track: a 130-pixel bar that slides across a track, 6 pixels every
// 24 ms, back to the left once it would reach the right end. The thread composes each frame into
// a QImage under its lock and asks the frame presenter to put it on the track, so the bar keeps
// moving while the GUI thread waits in the program's wait loop. The owner (GUI thread) makes the
// track and the thread, and deletes the thread before the track: deleting it stops the thread
// and waits for it. The review's quick rule panel shows the working card instead; the statement
// portal's inbox runs one over its load track.

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QRect>
#include <QThread>
#include <QWidget>

class TQRAnimThread;

// The track: paints the thread's latest frame (the background alone before the first).
class TQRTrack : public QWidget
{
public:
    explicit TQRTrack(QWidget *parent = nullptr);
    void SetAnimation(const TQRAnimThread *thread) { FThread = thread; }
    QColor Background;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const TQRAnimThread *FThread = nullptr;
};

class TQRAnimThread : public QThread
{
public:
    static constexpr int kBarWidth = 130;
    static constexpr int kStep = 6;
    static constexpr int kTickMs = 24;

    // Starts at once over the track (registered with the frame presenter until deletion).
    TQRAnimThread(TQRTrack *ATrack, int AWidth, int AHeight, const QColor &ABG, const QColor &AFG);
    ~TQRAnimThread() override;

    // The latest frame (any thread).
    QImage Frame() const;
    // The bar's left edge after x (returns to -130 once x+6 would reach the width).
    static int NextX(int x, int width);
    // The bar at x over the full height, clipped to the track; empty when outside it.
    static QRect BarRect(int x, int width, int height);
    // One frame of the bar at x.
    static QImage Compose(int x, int width, int height, const QColor &bg, const QColor &fg);

protected:
    void run() override;

private:
    TQRTrack *FTrack;
    const int FWidth, FHeight;
    const QColor FBG, FFG;
    mutable QMutex FLock;
    QImage FFrame;
};
