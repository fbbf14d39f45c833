#pragma once

// Ticking or unticking every line of the statement, with the questions that come first: select all
// asks once when lines unticked at the opening (they may already be in QuickBooks) would be ticked;
// deselect all asks when anything is ticked. GUI thread.

#include <QString>

#include <functional>

class TMemTable;
class TReviewModel;
class QWidget;

// The number of lines unticked now whose key, framed by "\n", is in openedUnticked.
int CountOpenedUnticked(TMemTable &lines, const QString &openedUnticked);
QString SelectAllQuestionBody(int count);
QString DeselectAllQuestionBody(int ticked);

// Writes every line's tick with the line normaliser off, keeps the row arrays, the gap analysis,
// the balance, the no-account count, the investment net and the tick count in step. The current
// line, the normaliser and the grid's controls come back also when it fails.
void SetAllSendFlags(TReviewModel &model, bool value);

// What the commands ask of the window around them. Unset members are skipped.
struct TSelectAllHooks
{
    std::function<void()> Refresh;                 // account pills and RefreshGridKeepPlace
    std::function<QString()> ActivityTarget;       // client name + " " + account name
};

// Select all (true) or deselect all (false), with the activity record.
void SetAllTicks(TReviewModel &model, bool value, const TSelectAllHooks &hooks);
// The menu commands: ask when needed, then SetAllTicks. openedUnticked is emptied after "Select all".
void SelectAllClick(TReviewModel &model, QString &openedUnticked, const TSelectAllHooks &hooks, QWidget *owner);
void DeselectAllClick(TReviewModel &model, const TSelectAllHooks &hooks, QWidget *owner);
