#pragma once

// Finding a line again by its key, showing a line clear of what floats over the grid, making a line
// flash for a moment, and the grid's fixed column widths. GUI thread.

#include <QObject>
#include <QString>

#include <functional>

class QTableView;
class QTimer;
class QWidget;
class TMemTable;

// Moves the lines table to the line with that key: true without moving when the current line has
// it, else the first line that has it; false (the table back on its line) when none does, for an
// empty key, or a table that is closed or not browsing.
bool GotoLineKey(TMemTable &lines, const QString &key);

// Scrolls the grid so that the lines table's current line is in view (nothing for an empty or
// closed table or a grid without a model).
void ShowCurrentRow(QTableView *grid, const TMemTable *lines);

// Scrolls the grid so that its display row is in view and clear of a control floating over the
// grid (the find bar over its top rows): below the control when the grid can scroll that far. False
// when the row stays under the control (one of the first rows, above which the grid cannot scroll);
// true for a row outside the grid or a hidden control.
bool ShowRowClearOf(QTableView *grid, int row, const QWidget *cover);

// The flash of one line: 2.6 s from its last start; a new flash moves to the new line and starts
// the time again. Changed runs whenever the flashing line changes (the grid drops its colour cache
// and repaints).
class TLineFlash : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFlashMs = 2600;
    explicit TLineFlash(QObject *parent = nullptr);

    void Flash(const QString &key);
    void Tick();
    QString Key() const { return FKey; }
    bool Active() const;

    std::function<void()> Changed;

private:
    QString FKey;
    QTimer *FTimer = nullptr;
};

// The fixed width of a grid column by its field ("Send" 30, "Date" 90, "Total" 100, "Account" 160,
// the balance column 104); 0 for the stretching Description and for columns that keep theirs.
int FixedColumnWidth(const QString &field, bool balanceColumn);
