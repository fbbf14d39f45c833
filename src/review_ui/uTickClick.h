#pragma once

// A plain click in the grid's tick column: the line's tick flips. Ticking a line that was unticked
// when the statement opened (it may already be in QuickBooks) asks first, once per line. GUI thread.

#include <QString>

#include <functional>

class QWidget;
class TReviewModel;

// Flips the current line's tick; false when nothing changed (no line, or the user left it
// unticked). openedUnticked holds the keys unticked at the opening, each framed by "\n"; a line
// the user ticked after the question leaves it. refreshPills runs after the change.
bool ToggleCurrentTick(TReviewModel &model, QString &openedUnticked, QWidget *owner,
                       const std::function<void()> &refreshPills = {});
