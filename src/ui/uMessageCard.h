#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

#include "uPalette.h"

class QAbstractScrollArea;
class QDialog;
class QWidget;

// The branded modal message card: blue header with title and subtitle, a large picture at the
// left, the message at the right (plain text with CR LF breaks, or the cards' HTML subset when it
// holds "<b>"), an optional details box that scrolls when it does not fit, and one to three
// rounded buttons. Enter presses the focused button (1 when no button has the focus) and Esc
// answers 2 on every card. The right button (or the third, when there is one) has the focus;
// leftFocused gives it to the left one instead, for a card whose safe answer is on the left.
// Main thread only.

// Modal results of the program.
namespace CardResult {
constexpr int None = 0;
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
} // namespace CardResult

int ShowCard(const QString &title, const QString &subtitle, const QString &body, const QString &leftCaption,
             const QString &rightCaption, int leftResult, int rightResult, const QColor &accent,
             const QString &icon, const QString &details, QWidget *owner, const QString &cardKey,
             const QString &thirdCaption = {}, int thirdResult = 0, bool leftFocused = false);

// While it lives, a card shown ends by itself, with the given result, once over() answers true
// (asked five times a second while the card shows): a card that waits for something finished
// elsewhere, such as a sign in done in a browser, closes when it is done. Scopes nest; the innermost
// holds. Main thread only.
class TCardEndsWhen
{
public:
    TCardEndsWhen(std::function<bool()> over, int result);
    ~TCardEndsWhen();
    TCardEndsWhen(const TCardEndsWhen &) = delete;
    TCardEndsWhen &operator=(const TCardEndsWhen &) = delete;

    std::function<bool()> Over;
    int Result;
    bool Ended = false;   // a card ended by itself (not by the user)
    TCardEndsWhen *Outer;
};

// --- Keys and wheel --------------------------------------------------------------------------------

// The card window's key preview: sees every key pressed in the window before its controls do.
// KeyDown: Enter presses the focused push button (the one whose ring shows) or, when the focus is
// on no button, ends the window with 1; Esc ends it with 2; both consumed; other keys pass.
// EscOnly: Esc alone (2), so Enter reaches the focused control.
class TBrandDlgKeys : public QObject
{
    Q_OBJECT
public:
    enum class TMode { KeyDown, EscOnly };
    TBrandDlgKeys(QDialog *window, TMode mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QDialog> FWindow;
    TMode FMode;
};

// The card window's mouse wheel: while the details box can scroll, one notch moves it three steps
// (60 pixels) wherever the pointer is on the card.
class TBrandCardWheel : public QObject
{
    Q_OBJECT
public:
    TBrandCardWheel(QWidget *window, QAbstractScrollArea *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> FWindow;
    QPointer<QAbstractScrollArea> FBox;
};

// --- Layout ----------------------------------------------------------------------------------------

// The text measures the layout is built on; the default measures with the card fonts. Tests give
// their own numbers.
class TCardMeasurer
{
public:
    virtual ~TCardMeasurer() = default;
    virtual int Drawn(const QString &text, int fontHeight, bool bold, int width) const;
    virtual int Smooth(const QString &text, int fontHeight, bool bold, int width) const;
    virtual int Html(const QString &html, int fontHeight, int width) const;
    virtual int TextWidth(const QString &text, int fontHeight, bool bold) const;
};

struct TCardLayoutInput
{
    QString Body;
    QString Details;
    bool HasThird = false;
    int WorkAreaHeight = 0;
    int CaptionHeight = 0;    // the window's title bar
    int FrameHeight = 0;      // one dialog frame edge
    int ScrollBarWidth = 0;
};

struct TCardLayout
{
    int ClientWidth = 700;
    int ClientHeight = 0;
    int TextWidth = 0;            // W
    int BodyHeight = 0;           // B
    int MeasuredBodyHeight = 0;
    bool BodyRich = false;
    QString Body;                 // after collapsing blank lines
    bool HasDetails = false;
    bool DetailsRich = false;
    bool DetailsList = false;
    QString DetailsPlain;
    int DetailsHeight = 0;        // D
    int BoxHeight = 0;            // X (0 without details)
    bool DetailsScroll = false;
    int ScrollContentHeight = 0;  // C
    int ButtonTop = 0;            // T
    int PictureTop = 0;           // on the body panel
    int Passes = 1;
};

constexpr int CardTextLeft = 224;
constexpr int CardButtonWidth = 216;
constexpr int CardHeaderHeight = 96;

TCardLayout LayoutCard(const TCardLayoutInput &input, const TCardMeasurer &measure);
// The height of a details list (details starting with CardListMarker): one 23-pixel line
// per item, at least as tall as the measured text.
int CardListHeight(const QString &details, const QString &plain, int width, const TCardMeasurer &measure);

struct TCardButtonsLayout
{
    QRect Left;      // empty without a left button
    QRect Right;
    QRect Third;     // empty without a third button
    bool RightSecondary = false;
};

// Button rectangles on the body panel; captions measured with captionWidth (bold, 15 pixels).
TCardButtonsLayout LayoutCardButtons(int clientWidth, int top, const QString &leftCaption,
                                     const QString &rightCaption, const QString &thirdCaption,
                                     const std::function<int(const QString &)> &captionWidth);

// The details text marks a list when it begins with this (case-insensitive).
inline const char *const CardListMarker = "<font color=\"" TAVREL_HEX_DETAILS_INK "\">";
