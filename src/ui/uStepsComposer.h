#pragma once

#include "uStepsEffects.h"
#include "uStepsTile.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

#include <array>

class TDib;
struct TStepsState;

// Draws the working step of the send steps onto a frame: its caption, live status text, clock and
// bar (kept in two cached layer images, one without and one with texts) and the moving effects
// (band, ring, badge, shimmer). Each composing thread owns one composer; every call is made under
// the steps lock and reads the shared state and base image of uStepsState.
class TComposer
{
public:
    // Draws the working step onto target, which already holds a base image. With parts false the
    // whole tile is drawn and its rectangle added to dirty; with parts true only what may have
    // changed since the last frame (band, ring, bar, clock).
    void Overlay(TDib &target, qint64 now, QVector<QRect> &dirty, bool parts, bool withTexts);

    // The working tile's rectangle on screen (the whole control without a tile).
    QRect TileRect() const;

    // What the last layout and frame chose (tests and pictures).
    const TTile &Tile() const { return FTile; }   // for tests
    const QString &CapText() const { return FCapText; }
    const QRectF &CapRect() const { return FCapRect; }
    const QRectF &ClockBox() const { return FTimerBox; }   // for tests
    QRectF BarBox() const { return QRectF(FBarL, FBarT, FBarR - FBarL, FBarB - FBarT); }
    double LiveX() const { return FLiveX; }   // for tests
    double LiveY() const { return FLiveY; }   // for tests
    double LiveLineHeight() const { return FLiveLH; }   // for tests
    double LiveW1() const { return FLiveW1; }   // for tests
    double LiveW2() const { return FLiveW2; }   // for tests
    double RingMax() const { return FRingMax; }   // for tests
    const TOutlineRows &Rows() const { return FRows; }
    int SweepX0() const { return FSweepX0; }   // for tests
    int SweepX1() const { return FSweepX1; }   // for tests
    const TLiveWrap &LastWrap() const { return FLastWrap; }   // for tests
    QRgb LiveFg() const { return FLiveFg; }   // for tests
    const TBand &Band() const { return FBand; }   // for tests
    bool LayerFull() const { return FL1Full; }   // for tests
    bool LayerTimer() const { return FL1Timer; }   // for tests
    bool LayerBarMoved() const { return FL1BarMoved; }   // for tests
    // For tests: the layer with or without texts as last brought up to date.
    const QImage &Layer(bool withTexts) const { return FL1[withTexts ? 1 : 0]; }
    // Measures a text with the live font (after a layout).
    double LiveTextWidth(const QString &text) const;

private:
    void UpdateFonts(const TStepsState &state);
    bool UpdateLayout(const TStepsState &state);
    const QImage &UpdateLayer(TStepsState &state, const QImage &base, qint64 now, bool withTexts);
    const TLiveWrap &Wrap(const QString &text);
    int CaptionInkWidth(const QString &text) const;
    void DrawClock(QImage &layer, const QImage &base, const TStepsState &state, qint64 now);
    void DrawBar(QImage &layer, const QImage &base, const TStepsState &state);
    void DrawTexts(QImage &layer, const TStepsState &state, const TLiveShown &live);
    void MakeEffects();
    QVector<TInkArea> InkAreas() const;

    QFont FCapFont;
    QFont FLiveFont;
    QFont FTimerFont;
    QString FFontKey;

    QString FLayKey;
    TTile FTile;
    QString FCapText;
    QRectF FCapRect;
    QRectF FTimerBox;
    double FLiveX = 0;
    double FLiveY = 0;
    double FLiveLH = 0;
    double FLiveW1 = 0;
    double FLiveW2 = 0;
    double FBarL = 0;
    double FBarR = 0;
    double FBarT = 0;
    double FBarB = 0;
    double FRingMax = 0;
    double FCapLH = 0;
    TOutlineRows FRows;
    int FSweepX0 = 0;
    int FSweepX1 = -1;
    int FControlH = 0;

    std::array<TLiveWrap, 6> FWraps;
    int FWrapNext = 0;
    TLiveWrap FLastWrap;

    std::array<QImage, 2> FL1;
    std::array<QString, 2> FL1Key;
    std::array<qint64, 2> FL1Secs{{-1, -1}};
    std::array<int, 2> FL1Bar{{-1, -1}};
    bool FL1Full = false;
    bool FL1Timer = false;
    bool FL1BarMoved = false;
    QRgb FLiveFg = 0;

    TRingSet FRing;
    QString FRingKey;
    QImage FShimmer;
    QString FShimmerKey;
    QImage FBadge;
    QString FBadgeKey;
    QPoint FBadgePos;
    TBand FBand;
};
