#pragma once

class QAbstractItemView;
class QPoint;

// The keyboard's ways to a list's context menu. X delivers the Menu key as a keyboard request for a
// context menu; Shift+F10, the other key a user knows for it, comes as a plain key. Main thread only.

// Makes Shift+F10 on the view send the view the same keyboard request as the Menu key (a
// QContextMenuEvent with reason Keyboard, where Qt places the Menu key's). The filter is owned by
// the view.
void SendMenuKeyRequests(QAbstractItemView *view);

// Where a keyboard menu of the view opens: the centre of the current cell, else of the view's
// area, in global coordinates.
QPoint CurrentCellMenuPoint(const QAbstractItemView *view);
