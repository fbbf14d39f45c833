#pragma once

// The advanced rules box above a keyword page's grid: the header, the links "+ New advanced
// rule", "Edit", "Move up", "Move down" and "Delete", and the list of the side's advanced rules in
// check order (number, name, line of plain language). It shows what TRulesAdvancedList holds for
// its page and moves the keyword grid down by the box's height; without rules the box hides, the
// grid goes back to its designed place and a stand-alone "+ New advanced rule" link shows. GUI
// thread.

#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;
class QTableView;

class TRulesAdvancedBox : public QWidget
{
    Q_OBJECT

public:
    // page: 0 journal, 1 deposit, 2 debit; panel: the page's panel; grid: its keyword grid as designed.
    TRulesAdvancedBox(int page, QWidget *panel, QTableView *grid);

    // Shows the page's rows of the list and lays the page out.
    void Fill();
    // Hides the box and puts the keyword grid back to its designed place.
    void Restore();

    // The list row selected, -1 for none.
    int SelectedRow() const;
    void SelectRow(int row);

    void NewClick();
    void EditClick();
    void MoveClick(bool up);
    void DeleteClick();

    // After a change made here (every page's box is filled again by the window).
    std::function<void()> OnChanged;

    QTableWidget *List() const { return FList; }
    QLabel *Header() const { return FHeader; }
    QLabel *StandAloneNewLink() const { return FNewAlone; }   // the rules window keeps its count line clear of it
    QLabel *Link(const QString &caption) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *MakeLink(QWidget *parent, const QString &caption, const QColor &colour);
    void Layout(int shown);
    void Changed();

    int FPage = 0;
    QWidget *FPanel = nullptr;
    QTableView *FGrid = nullptr;
    int FGridTop = 0;
    int FGridHeight = 0;
    QLabel *FHeader = nullptr;
    QLabel *FNewAlone = nullptr;
    QList<QLabel *> FLinks;   // + New advanced rule, Edit, Move up, Move down, Delete
    QTableWidget *FList = nullptr;
};
