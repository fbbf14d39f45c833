#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

class QTableView;
class QWidget;

// Measuring text and laying out code-built dialogs. Main thread only (the ink rows' cache is the
// GUI thread's).

// Pixel width of a single line of text in the font on the screen; 0 for an empty text.
int TextPixelWidth(const QFont &font, const QString &text);

// The first and last pixel rows that a capital H covers in the font, counted from the top of the
// text's line (where a label draws it). Measured once per font name, size and style, drawn on a
// small bitmap, and kept for the life of the program.
struct TInkRows
{
    int Top = 0;
    int Bottom = 0;
};
TInkRows MeasureInkRows(const QFont &font);
// The first row of the capitals' ink.
int InkTop(const QFont &font);
// The row under the capitals' ink: the baseline as it is drawn.
int InkBaseline(const QFont &font);
// How many fonts had their ink rows drawn (each key once); for tests.
int InkRowsDrawnForTests();
// The text height of "Ag" in the font.
int FontLineHeight(const QFont &font);
// Moves the control up or down so that the tops of its capitals line up with the label's (both
// draw their text from the top of their box): control top = label top + InkTop(label's font) -
// InkTop(control's font).
void AlignInkTop(const QWidget *label, QWidget *control);
// Moves the group of the parent's controls below everything else the parent shows (28 pixels under
// the lowest bottom), keeping their offsets to one another, and returns the client height the
// parent then needs (the group's lowest bottom + 26; with an empty group the content's + 26).
int PlaceBelowContent(QWidget *parent, const QList<QWidget *> &controls);

// Height of the text word-wrapped at the width, + 2; 0 when the text is blank.
int WrapHeight(const QFont &font, const QString &text, int width);
// The same for a control's own text (label, button or edit) in its font.
int WrapHeight(const QWidget *control, int width);

// Gives one column of a grid all the width the other columns leave, when that is at least the
// minimum width.
void StretchGridColumn(QTableView *grid, int column, int minimumWidth);

// The new frame rectangle of a window resized to a new client size around its centre and kept
// inside the work area (left and top edges win when it is too big).
QRect ResizeCentredGeometry(const QRect &frame, const QSize &clientNow, const QSize &clientNew, const QRect &workArea);
void ResizeFormCentred(QWidget *form, int clientWidth, int clientHeight);

// Stops a form from painting while it is rebuilt (nested); ends one level with false and repaints
// the whole form when the last level ends. Each form keeps its own depth, so freezing a second form
// never leaves the first one frozen. A false for a form that is not frozen does nothing.
void FreezeFormRedraw(QWidget *form, bool freeze);
int FrozenDepth(const QWidget *form);   // for tests
