/*
 * Shows a topmost card whose picture is drawn off the GUI thread. AcctWaitCardWindow supplies a
 * Show callback that builds and starts the card and a Hide callback that finishes and frees it;
 * g_showing links the two. A composing thread renders each image, swaps it into FBmp under FLock
 * and asks the frame presenter to present it, while paintEvent draws the same image when Qt asks.
 * The thread uses the card through a raw pointer, so it must be joined before the card goes.
 */
#include "uAcctWaitCard.h"

#include "uFonts.h"

#include "uCardKit.h"
#include "uFramePresenter.h"
#include "uWorkCard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include <chrono>
#include <memory>

namespace {

constexpr int kTickMs = 40;
constexpr int kPhaseStep = 10;
constexpr qreal kCornerRadius = 12.5;   // a 25 x 25 corner ellipse

QPointer<TAcctWaitCard> g_showing;

bool HasWindowShapes()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

TWorkCardTexts FaceTexts(const TAcctWaitTexts &ATexts)
{
    TWorkCardTexts texts;
    texts.Title = ATexts.Title;
    texts.Step = ATexts.Sub;
    texts.Client = ATexts.Client;
    texts.Where = ATexts.Where;
    return texts;
}

} // namespace

TAcctWaitCard::TAcctWaitCard(const TAcctWaitTexts &ATexts)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    , FTexts(ATexts)
{
    setObjectName(QStringLiteral("TavrelAcctWaitCard"));
    setWindowTitle(QStringLiteral("Tavrel"));
    // Qt clears nothing behind this widget, so paintEvent must cover the whole rectangle itself;
    // that is why it fills white while no frame exists.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowModality(Qt::ApplicationModal);
    setAccessibleName(ATexts.Title);
    setFont(QFont(UiFontFamily()));
    setCursor(Qt::BusyCursor);
}

TAcctWaitCard *TAcctWaitCard::Build(QWidget *AOwner, const TAcctWaitTexts &ATexts)
{
    auto *card = new TAcctWaitCard(ATexts);
    const TWorkCardFaceState face = WorkCardFaceFor(FaceTexts(ATexts), QString(), -1, -1, 0);
    card->resize(face.Width, face.Height);
    QWidget *owner = AOwner && AOwner->isVisible() ? AOwner : QApplication::activeWindow();
    if (owner && owner->isVisible())
        CenterFormIn(card, OwnerWorkArea(owner), owner);
    else
        CenterFormIn(card, OwnerWorkArea(nullptr));
    PrepareCardForm(card);
    TFramePresenter::Instance().Register(card);
    FollowWithCardHalo(card->FHalo, card);
    return card;
}

TAcctWaitCard::~TAcctWaitCard()
{
    // Join first: the thread calls ComposeFrame and the presenter with this card, so neither may
    // be torn down under it.
    StopFrames();
    TFramePresenter::Instance().Unregister(this);
    DestroyCardHalo(FHalo);
}

void TAcctWaitCard::ShowCard()
{
    show();
    raise();
    ApplyShape();
    // A second call while the thread exists just raises the card; assigning over a joinable
    // std::thread would terminate the program.
    if (FTick.joinable())
        return;
    FStop = false;
    // Taken here because widget geometry belongs to the GUI thread; the lambda keeps its own copy.
    const QRect whole(QPoint(0, 0), size());
    FTick = std::thread([this, whole] {
        while (!FStop.load()) {
            ComposeFrame();
            TFramePresenter::Instance().RequestPresent(this, whole);
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            FPos += kPhaseStep;
        }
    });
}

void TAcctWaitCard::Finish()
{
    StopFrames();
    // Must precede close(), since closeEvent ignores the request while FDone is false.
    FDone = true;
    close();
}

QImage TAcctWaitCard::Frame() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FBmp;
}

void TAcctWaitCard::ComposeFrame()
{
    // Rendered before the lock is taken, so a paint waits for the image swap and not for the
    // drawing.
    QImage image = RenderWorkCard(FaceTexts(FTexts), -1, -1, FPos.load());
    std::lock_guard<std::mutex> guard(FLock);
    FBmp = std::move(image);
    ++FFrames;
}

void TAcctWaitCard::StopFrames()
{
    FStop = true;
    if (FTick.joinable())
        FTick.join();
}

void TAcctWaitCard::closeEvent(QCloseEvent *event)
{
    // Neither Esc, Alt+F4 nor the window manager ends the wait early.
    if (!FDone) {
        event->ignore();
        return;
    }
    SyncCardHalo(FHalo, this, true);
    event->accept();
}

void TAcctWaitCard::keyPressEvent(QKeyEvent *event)
{
    event->accept();   // keys do nothing here, Esc included, and go nowhere else
}

void TAcctWaitCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    std::lock_guard<std::mutex> guard(FLock);
    if (FBmp.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(0, 0, FBmp);
}

void TAcctWaitCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ApplyShape();
}

void TAcctWaitCard::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        ApplyShape();
}

void TAcctWaitCard::ApplyShape()
{
    if (!HasWindowShapes())
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

TDelayedWindow AcctWaitCardWindow(QWidget *AOwner, const TAcctWaitTexts &ATexts)
{
    // The owner can be destroyed before Show runs; the pointer then reads null and Build tries the
    // active window.
    QPointer<QWidget> owner(AOwner);
    TDelayedWindow window;
    window.Show = [owner, ATexts] {
        delete g_showing.data();
        g_showing = TAcctWaitCard::Build(owner.data(), ATexts);
        g_showing->ShowCard();
    };
    window.Hide = [] {
        // Takes over ownership, so the card is deleted at the end of this lambda, after Finish has
        // closed it.
        std::unique_ptr<TAcctWaitCard> card(g_showing.data());
        g_showing = nullptr;
        if (card)
            card->Finish();
    };
    return window;
}

TAcctWaitCard *ShowingAcctWaitCard()
{
    return g_showing.data();
}
