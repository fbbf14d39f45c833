#pragma once

// The small wait card a read of a client's QuickBooks accounts shows over the screen that waits for
// it, when the read lasts longer than a quarter of a second: the working card's face (title,
// subtitle, where the read goes, the client's name, the moving bar), rounded corners and a halo.
//
// The card appears inside the program's wait loop, which holds back all input, so the user cannot
// close it (a close request is refused as well, Esc does nothing); it closes itself when the read
// returns. A thread of its own composes its frames (phase +10 every 40 ms) and hands them to the
// frame presenter, so the card keeps moving while the GUI thread waits. GUI thread only, except
// the composing thread.

#include "uCardHalo.h"

#include "bridge/uMainThreadWait.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <thread>

struct TAcctWaitTexts
{
    QString Title;    // "Reading the bank accounts"
    QString Sub;      // "QuickBooks is listing them. One moment."
    QString Client;   // the client's name
    QString Where;    // "QuickBooks Desktop" / "QuickBooks Online"
};

class TAcctWaitCard : public QWidget
{
public:
    // The card for the texts, sized to its face and centred over the owner when it is visible, else
    // over the work area of the screen; not shown yet.
    static TAcctWaitCard *Build(QWidget *AOwner, const TAcctWaitTexts &ATexts);
    ~TAcctWaitCard() override;

    // Shows the card and starts its frames.
    void ShowCard();
    // The read returned: stops the frames, lets the close through and hides the card.
    void Finish();

    int Phase() const { return FPos.load(); }
    int Frames() const { return FFrames.load(); }
    // The last composed frame (tests and screenshots).
    QImage Frame() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    explicit TAcctWaitCard(const TAcctWaitTexts &ATexts);
    void ApplyShape();
    void ComposeFrame();
    void StopFrames();

    TAcctWaitTexts FTexts;
    mutable std::mutex FLock;
    QImage FBmp;                      // the face last composed, under FLock
    std::thread FTick;                // composes a frame every 40 ms
    std::atomic<bool> FStop{false};
    std::atomic<int> FPos{0};         // the bar's phase
    std::atomic<int> FFrames{0};
    bool FDone = false;
    TCardHalo FHalo;
};

// The wait card as a delayed window of the wait loop: after AfterMs the card is built over the
// owner and shown; when the call returns it is finished and freed.
TDelayedWindow AcctWaitCardWindow(QWidget *AOwner, const TAcctWaitTexts &ATexts);

// For tests: the card the delayed window shows now (nullptr when none), and one to see after a wait.
TAcctWaitCard *ShowingAcctWaitCard();
