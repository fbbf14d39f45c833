#pragma once

// The review grid's glue around its clicks and refreshes: actions queued after a click (so the grid
// has finished with the click first), each guarded by the window and logged instead of raised;
// RefreshGridKeepPlace, which re-syncs the grid with the lines table keeping the current line,
// the scroll position and a focused edit's caret; and the no-account pill's texts. GUI thread.

#include <QString>

#include <functional>

class QObject;
class QTableView;
class TMemTable;

struct TReviewGridHooks
{
    // The categorising half's event log (LogReviewEvent: level, area, row or detail, text). Unset:
    // the event goes to the program's debug log.
    std::function<void(const QString &level, const QString &area, const QString &detail, const QString &text)>
        LogReviewEvent;
};
TReviewGridHooks &ReviewGridHooks();

// Logs through the hook, or to the debug log while it is unset.
void LogGridEvent(const QString &level, const QString &area, const QString &detail, const QString &text);

// Runs action on the main thread after the current event; dropped when window is gone first. A
// failure is logged as "WARN" in area with the exception's text and text; nothing is raised.
void QueueGridAction(QObject *window, const QString &area, const QString &text, std::function<void()> action);

// Re-syncs the grid with the lines table keeping the current line, the scroll position and the
// caret and selection of a focused edit, then repaints. Nothing without a grid or an open table.
void RefreshGridKeepPlace(QTableView *grid, TMemTable *lines);

// --- the no-account pill -------------------------------------------------------------------------
QString NoAcctPillHint(int count, bool inView);
// The pill's text pieces (the count is bold): the longest that fits in room pixels by measure.
struct TNoAcctPillText
{
    QString Lead;   // before the count
    QString Count;
    QString Tail;
};
TNoAcctPillText NoAcctPillText(int count, bool inView, int room,
                               const std::function<int(const TNoAcctPillText &)> &measure);
// Leaving the view when its last line got an account: the note shows unless an account was set or
// undone within the last two seconds.
bool ShowAllLinesNote(qint64 msSinceAccountSet);
