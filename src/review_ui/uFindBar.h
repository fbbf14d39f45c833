#pragma once

// The review's find bar: a rounded bar over the top of the grid with one edit. Every keystroke
// searches all lines (uFindLines), marks the matches for the grid, moves to the first and shows
// "i of n"; Enter and Shift+Enter (F3 too) step through the matches, Esc closes. GUI thread.

#include "uFindLines.h"

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class TMemTable;

class TFindBar : public QFrame
{
    Q_OBJECT
public:
    TFindBar(TMemTable &lines, QWidget *parent = nullptr);

    TLineSearch Search;
    // The grid repaints (matches changed) and keeps its place after a move (RefreshGridKeepPlace).
    std::function<void()> Repaint;
    std::function<void()> KeepPlace;
    // After a move to a match: the grid shows the match clear of the bar.
    std::function<void()> ShowMatch;

    void Open();
    // Clears the search and hides the bar (a recalculation, the window closing).
    void CloseBar();
    void ClearSearch();
    // Recomputes the matches of the term; quiet: after a reorder, without moving.
    void RunSearch(bool quiet = false);
    void GotoMatch(int index);
    QLineEdit *Edit() const { return FEdit; }
    QString CountText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void TermChanged(const QString &text);
    void UpdateArrows();

    TMemTable &FLines;
    QLineEdit *FEdit = nullptr;
    QLabel *FCount = nullptr;
    QToolButton *FPrev = nullptr;
    QToolButton *FNext = nullptr;
    QToolButton *FClose = nullptr;
};
