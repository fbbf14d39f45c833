#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <array>
#include <mutex>

#include "uPalette.h"

class QPainter;
class QRectF;
class QWidget;

// The shared state of the animated send steps. Two threads draw the strip's working step: the GUI
// thread (the control's timer, paint and step changes) and the steps painter, which takes over
// while the GUI thread waits. Both read and write this one record and the five image buffers, only
// under StepsLock(); each composes with a composer of its own. Once per process.

struct TStepsState
{
    QWidget *Wnd = nullptr;      // the registered control while it has a window; compared and handed
                                 // to the frame presenter only, never touched off the GUI thread
    bool Showing = false;        // the control is visible and its window not minimised (GUI thread keeps it)
    int W = 0;                   // device pixels of the control when the base images were built
    int H = 0;
    int Count = 0;
    double Scale = 1.0;          // device pixels per layout pixel
    int Working = -1;
    qint64 StepAt = 0;
    QString Caption;
    QString CaptionAlt;
    QString CapFace;
    double CapPt = 0;            // already scaled
    bool CapBold = false;
    QRgb CapColor = 0;
    QString LiveFace;
    double LivePt = 0;
    QRgb LiveColor = 0;
    QString Live;
    QString LivePrev;
    qint64 LiveAt = 0;
    int Done = -1;
    int Total = -1;
    double BarFrac = 0;
    qint64 BarAt = 0;
    bool Fading = false;
    qint64 FadeAt = 0;
    int FadeTile = -1;
    qint64 ChangedAt = -1000000;
    bool Running = false;
    bool FrameStale = false;
    bool PartsOk = false;
    int LastBandL = 0;
    int LastBandR = -1;
    bool BaseOk = false;
    int BaseGen = 0;
    qint64 MainBeat = 0;
    bool Remote = false;
    int MainFrames = 0;
    int WorkerFrames = 0;
    qint64 TotalUs = 0;
    std::array<quint32, 256> Samples{};
    int SampleN = 0;
    int Paints = 0;
    int PaintsComposed = 0;
    int Rebuilds = 0;
    int Composes = 0;
    qint64 LastComposeAt = 0;
    qint64 StatsAt = 0;
    int Presents = 0;            // frames handed to the presenter, and their total time
    qint64 PresentUs = 0;
};

// A 32-bit pixel buffer: premultiplied ARGB, top-down rows. A buffer without an image (never sized)
// makes copies and blends into no-ops and reads as white.
class TDib
{
public:
    QImage Img;

    int W() const { return Img.width(); }
    int H() const { return Img.height(); }
    bool HasBitmap() const { return !Img.isNull(); }
    // Sizes below 1 become 1; the same size keeps the pixels.
    void SetSize(int width, int height);
    // Copies the rectangle from the source at the same position.
    void CopyFrom(const TDib &source, const QRect &rect);
    // Alpha 0 does nothing, 255 copies, anything between blends the source over this buffer with
    // that constant opacity.
    void BlendFrom(const TDib &source, const QRect &rect, int alpha);
    // The colour at a point (opaque RGB); white outside the buffer or without pixels.
    QRgb Pixel(int x, int y) const;   // for tests
};

// Blends an image carrying premultiplied per-pixel alpha onto the target at pos, with a constant
// opacity (0..255) on top. Nothing for a null source, an empty size or opacity 0.
void BlendPremultiplied(QImage &target, const QImage &source, QPoint pos, int opacity);

// The five buffers.
struct TStepsBuffers
{
    TDib Base;       // the strip without the working step's caption, description and badge
    TDib FadeBase;   // the same, also without the processed texts of the step faded from
    TDib Snapshot;   // the last frame shown before a step change
    TDib Frame;      // the composed frame presented to the control
    TDib Scratch;    // a working copy during a fade
};

std::mutex &StepsLock();
TStepsState &StepsState();          // under StepsLock()
TStepsBuffers &StepsBuffers();      // under StepsLock()

// The clock of the animation: the program clock's monotonic milliseconds (no wrap).
qint64 StepsNow();
// 50 ms, or 125 ms in a remote session.
int StepsFrameInterval(bool remote);

double EaseInOut(double t);
double EaseOut(double t);
// c1 at t <= 0, c2 at t >= 1, else each of red, green and blue between them, halves to even.
QRgb MixColor(QRgb c1, QRgb c2, double t);
// Rounds halves to even.
int RoundEven(double v);

enum class TStepBadgeState
{
    Done,
    Active,
    Pending,
};
// A step's badge filling the rectangle, anti-aliased: a green disc with a check mark, a blue one
// with a play triangle, or a plain grey one.
void DrawStepBadge(QPainter &painter, const QRectF &rect, TStepBadgeState state);

namespace StepsColors {
constexpr QRgb Blue = PaletteRgb(TAVREL_HEX_BRAND);
constexpr QRgb Accent = PaletteRgb(TAVREL_HEX_HEADER_TOP);
constexpr QRgb Green = PaletteRgb(TAVREL_HEX_SUCCESS);
constexpr QRgb Pending = 0xFFC3D2DF;
} // namespace StepsColors

// The statistics file (TAVREL_STEPS_STATS, read once; empty: none).
QString StepsStatsPath();

// Tests: clears the state and the buffers (the control and painter must be gone) and reads the
// statistics path again.
void ResetStepsStateForTests();
