#pragma once

// The rule grids of the rules window: their look, the fitting of the columns to the grid's width,
// and the painting of every cell (the account's type under the account, the badge with the number
// of other spellings beside the keyword, the warning colour of keywords bank statements cannot
// print, the selection bar, the green of a row just changed). The grids are read-only. GUI thread.

#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;
class TDataSetModel;

// What the delegate asks the window for each row.
struct TRuleCellSource
{
    // Upper-cased account name -> type caption.
    std::function<QString(const QString &accountUpper)> AccountType;
    // The number of spellings of the rule on a display row (at least 1).
    std::function<int(int displayRow)> SpellingCount;
    // Whether a display row is the one highlighted after a change.
    std::function<bool(int displayRow)> Flashing;
};

class TRuleCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TRuleCellDelegate(TDataSetModel *model, TRuleCellSource source, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TDataSetModel *FModel;
    TRuleCellSource FSource;
};

// The grid's look: single border, white rows of 46 pixels, bold brown titles, column titles by
// field, column lines without row lines.
void StyleRulesGrid(QTableView *grid);
// Fits the columns now: the first column takes what the others leave (at least 220).
void FitRuleColumns(QTableView *grid);
// The column title of a rule field.
QString RuleColumnTitle(const QString &field);
