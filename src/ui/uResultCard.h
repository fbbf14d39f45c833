#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QColor;
class QTableWidget;
class QWidget;
class TBrandBar;
class TCapsLabel;
class TCardImage;
class TInkLabel;

// A result card: one page of a code-built dialog with a picture at the left, a title, a body, an
// optional extra control, a tinted box with a capitals heading over a scrolling list, a note, a
// status line and the buttons along the bottom right. While the operation it describes runs, the
// card switches to progress mode: the buttons hide (and are remembered), a brand bar and a counter
// of done and total appear and the status line carries the current step.
//
// The record only refers to controls owned by the owner passed to BuildResultCard and parented to
// the page; it is copied freely and never frees anything. The caller fills texts, picture, extra
// and buttons, lays the card out for a width and sizes its form to the height returned. The only
// state besides the controls is the mask of the buttons hidden by progress mode, kept on Count.
// Main thread only.
struct TResultCard
{
    QWidget *Page = nullptr;
    TCardImage *Art = nullptr;
    TInkLabel *Title = nullptr;
    TInkLabel *Body = nullptr;
    TCapsLabel *ListHead = nullptr;
    TInkLabel *Note = nullptr;
    TInkLabel *Status = nullptr;
    QTableWidget *List = nullptr;
    QWidget *Box = nullptr;
    QWidget *Extra = nullptr;
    QList<QWidget *> Buttons;   // most important first: the first visible one sits at the far right
    TInkLabel *Count = nullptr;
    TBrandBar *Bar = nullptr;
};

// A word-wrapping, transparent label of the card font at a pixel height (negative as written).
TInkLabel *MakeCardLabel(QWidget *owner, QWidget *parent, int fontHeight, bool bold, const QColor &color);

// Creates the controls in the order picture, title, body, list box, heading, list, note, status,
// counter, bar, all owned by owner and parented to page (the heading and list to the box).
TResultCard BuildResultCard(QWidget *owner, QWidget *page);

// The heading upper-cased and one list row per line (trailing blanks and breaks cut first); the
// box shows exactly when there is a line.
void SetResultCardList(TResultCard &card, const QString &heading, const QString &lines);
// The first `maximum` lines joined by line breaks, and a last line "and N more" when lines were left
// out. The cards pass every line (INT_MAX); a shorter list is the caller's choice.
QString JoinFirstLines(const QStringList &lines, int maximum);

// Places every control for a page of the width; answers the height the page needs.
int LayOutResultCard(TResultCard &card, int width);

// Enters progress mode on the first call; then updates the bar, the counter and the status.
void ShowResultCardProgress(TResultCard &card, const QString &status, int done, int total);
// Leaves progress mode and brings back the buttons that were visible when it began.
void EndResultCardProgress(TResultCard &card);
bool ResultCardInProgress(const TResultCard &card);

// The text shortened inside its first pair of double quotes ("…" before the closing quote) until it
// fits the width in the font; unchanged when it fits, the width is 0 or less, or it has no pair.
QString FitQuotedText(const QFont &font, const QString &text, int maxWidth);
QString FitQuotedTextBy(const QString &text, int maxWidth, const std::function<int(const QString &)> &widthOf);
