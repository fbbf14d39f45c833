#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

class QTableView;
class QWidget;

// Measuring text and laying out code-built dialogs.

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
