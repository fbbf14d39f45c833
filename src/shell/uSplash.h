#pragma once

// TfSplash (global fSplash): the branded window shown while the program starts, a blue band with
// the wordmark, the start-up lines, the version, a mascot picture and a thin progress bar along the
// bottom that the program start moves. Ten seconds after it is shown it closes itself (six seconds
// when shown again later). In About mode the same window is the About box: no progress bar, no
// timer, other lines, and a click or Esc closes it.
//
// Main thread only.

#include <QImage>
#include <QWidget>

#include <functional>

class TProgramTimer;

class TfSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfSplash(QWidget *parent = nullptr);
    ~TfSplash() override;

    TProgramTimer *Timer1;   // disabled; 10000 ms, then 6000 ms once it has fired

    // The progress bar (0 to 100).
    void SetProgress(int percent);
    int Progress() const { return FProgress; }
    bool ProgressVisible() const { return FProgressVisible; }   // for tests

    // Turns the window into the About box for the rest of the process and shows it in front.
    void ShowAbout();

    // The four parts of the program file's version joined with ".".
    static QString SplashVersionText();

    // Called when the timer fires, before the splash closes (the main window refreshes its dock).
    std::function<void()> OnRefreshDock;

    // The lines the band shows, in the order they are drawn (tests).
    QStringList BandLines() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void StyleSplash();
    void PaintBand(QPainter &painter);
    void Timer1Timer();

    bool FStyled = false;
    bool FAboutMode = false;
    bool FProgressVisible = true;
    int FProgress = 0;
    QImage FMascot;
    QRect FMascotRect;
};

// The one splash; nullptr until CreateSplash.
extern TfSplash *fSplash;
TfSplash *CreateSplash();
void FreeSplash();

// What the start-up asks of the one splash, each a no-op while it is not made: shown in front (the
// events so far handled, so that it paints), its timer started once, and its timer stopped and the
// splash hidden.
void ShowSplashInFront();
void EnableSplashTimer();
void StopSplashAndHide();

// Invalidates every top-level window so that each repaints (the splash's last act).
void RepaintDesktop();
