/*
 * Slides a bar across a track from a worker thread. The loop in run composes a frame, stores it
 * under FLock and asks the presenter to show it, and paintEvent fetches it through Frame. Delete
 * the thread before its track, since the destructor still uses the track.
 */
#include "uQRAnimThread.h"

#include "ui/uFramePresenter.h"

#include <QMutexLocker>
#include <QPainter>

TQRTrack::TQRTrack(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TQRTrack::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage frame = FThread ? FThread->Frame() : QImage();
    if (frame.isNull())
        p.fillRect(rect(), Background);
    else
        p.drawImage(0, 0, frame);
}

TQRAnimThread::TQRAnimThread(TQRTrack *ATrack, int AWidth, int AHeight, const QColor &ABG, const QColor &AFG)
    : FTrack(ATrack), FWidth(qMax(1, AWidth)), FHeight(qMax(1, AHeight)), FBG(ABG), FFG(AFG)
{
    FTrack->Background = FBG;
    FTrack->SetAnimation(this);
    TFramePresenter::Instance().Register(FTrack);
    start();
}

TQRAnimThread::~TQRAnimThread()
{
    // The loop must have ended before the track is unregistered, or run could still ask to present
    // it. The wait may last one tick, as msleep is not cut short.
    requestInterruption();
    wait();
    TFramePresenter::Instance().Unregister(FTrack);
    FTrack->SetAnimation(nullptr);
}

QImage TQRAnimThread::Frame() const
{
    QMutexLocker lock(&FLock);
    return FFrame;
}

// At width 200, 188 moves to 194, and 194 goes back to -130 because 194 + 6 reaches 200.
int TQRAnimThread::NextX(int x, int width) { return x + kStep >= width ? -kBarWidth : x + kStep; }

QRect TQRAnimThread::BarRect(int x, int width, int height)
{
    return QRect(x, 0, kBarWidth, height).intersected(QRect(0, 0, width, height));
}

QImage TQRAnimThread::Compose(int x, int width, int height, const QColor &bg, const QColor &fg)
{
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(bg);
    const QRect bar = BarRect(x, width, height);
    if (!bar.isEmpty()) {
        QPainter p(&frame);
        p.fillRect(bar, fg);
    }
    return frame;
}

void TQRAnimThread::run()
{
    int x = -kBarWidth;
    while (!isInterruptionRequested()) {
        QImage frame = Compose(x, FWidth, FHeight, FBG, FFG);
        {
            QMutexLocker lock(&FLock);
            FFrame = std::move(frame);
        }
        TFramePresenter::Instance().RequestPresent(FTrack, QRect(0, 0, FWidth, FHeight));
        msleep(kTickMs);
        x = NextX(x, FWidth);
    }
}
