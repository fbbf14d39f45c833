#pragma once

#include "uStepStrip.h"

#include "platform/uLocale.h"

#include <QWidget>

#include <initializer_list>
#include <memory>

class TComposer;
class TProgramTimer;

// The send-steps control: a strip of four chevron steps a statement goes through ("SENDING
// STATEMENTS", "EXTRACTING TRANSACTIONS", "PREPARING DATA", "EXPORT TO QUICKBOOKS"). The step in
// progress is animated: a live status line that fades from one text to the next, an elapsed-time
// clock, a thin progress bar (a shimmer while no counts are known), a light band sweeping across
// the step and a ring pulsing from its badge. The animation keeps moving while the GUI thread waits
// in the program's wait loop: a painter thread (uStepsPainter) takes over when the GUI thread has
// not drawn for 120 ms.
//
// How a window uses it: create it as a child (new TAdvSmoothStepControl(parent)), call
// ApplyTavrelLook() (it places itself at 15, 103, 978 x 130 of its parent), and drive it with
// SetActiveStep (a step index as the send goes on, the number of steps when all are done, -1 when
// nothing is under way) and the live-text routines below. Only the first control constructed while
// none is registered animates; any other one paints the plain strip. GUI thread only, except where
// a routine says otherwise.
class TAdvSmoothStepControl : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvSmoothStepControl(QWidget *parent = nullptr);
    ~TAdvSmoothStepControl() override;

    // The program's look: bounds, fills, the four appearances, fonts, captions, badges.
    void ApplyTavrelLook();

    int ActiveStep() const { return FStrip.ActiveStep; }
    // Kept within -1 and the number of steps; only a valid step index animates.
    void SetActiveStep(int value);

    // The steps, their texts and look. Call Invalidate() after changing them.
    TStepStrip &Strip() { return FStrip; }
    const TStepStrip &Strip() const { return FStrip; }
    // The strip changed: the base images are rebuilt on the next frame.
    void Invalidate();

    // Whether this control is the animated one.
    bool IsRegistered() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void TimerTick();
    void StartAnimation();
    void RebuildStepsBase();
    bool WindowShowing() const;
    void DrawBadge(QPainter &painter, int step, const QRectF &rect);
    void WriteStatsLine();
    QSize DeviceSize() const;

    TStepStrip FStrip;
    TProgramTimer *FTimer = nullptr;
    bool FBaseDirty = true;
    bool FDestroying = false;
    std::unique_ptr<TComposer> FComposer;
    qint64 FLastRemoteCheck = 0;

    friend void StepsTimerTickForTests();
};

// Paints the base images of the strip for the shared state's working step (and the step faded
// from, while fading) at deviceSize and scale, and takes the working caption and fonts from the
// strip. Steps lock held.
void RebuildStepsBase(const TStepStrip &strip, QSize deviceSize, double scale);

// The live status line of the working step, from any thread: under the steps lock, a text that
// differs replaces the shown one (which fades out); done is kept at most total (-1: no counts).
void SetStepsLive(const QString &text, int done, int total);
void SetStepsLiveText(const QString &text);
// One more item done, when a total is known.
void AddStepsDone();
// The clock starts again from 0:00 and the next frame is drawn whole.
void RestartStepsClock();
// FormatCounts: platform/uLocale.h.

// Tests.
struct TStepsProbe
{
    bool Running = false;
    bool Fading = false;
    int Working = -1;
    int FadeTile = -1;
    int Done = -1;
    int Total = -1;
    QString Live;
    QString LivePrev;
    int MainFrames = 0;
    int WorkerFrames = 0;
    int Paints = 0;
    int Composes = 0;
    int Rebuilds = 0;
    int Presents = 0;
    bool TimerOn = false;
    int TimerInterval = 0;
    bool Remote = false;
    QImage Frame;
};
TStepsProbe StepsProbe();   // for tests
// Runs the registered control's frame timer once.
void StepsTimerTickForTests();
// Ends the painter, forgets the registered control's claim and clears the shared state.
void ResetStepsForTests();
