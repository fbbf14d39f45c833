#pragma once

// "Rules that fit this line": the dialog that shows every rule of a line's side that fits it as a
// card (which one decides the line, which would post it elsewhere, which only match inside a word
// or fail their test, and how many lines of the statement each fits) and returns what the user
// chose: edit a rule, or use it first for lines like this. Painted by itself; shown through
// ExecCard (key "rule_fits"), so tests answer it with the card hook. GUI thread only.

#include "rules/uRuleFitRows.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QStringList>

class QScrollArea;
class TCardButton;

class TfRuleFits : public QDialog
{
    Q_OBJECT
public:
    // ATypes: the client's "NAME=type caption" lines (ChartAccountTypeList).
    TfRuleFits(const QString &ADesc, const QList<TRuleFitRow> &ARows, Currency AAmount, const QStringList &ATypes,
               QWidget *AOwner = nullptr);

    // Stores the row and the action and ends the dialog with OK (what a click on Edit or the button does).
    void PickRow(int ARow, TRuleFitAction AAction);
    int Picked() const { return FPick; }
    TRuleFitAction Action() const { return FAction; }
    int Selected() const { return FSel; }
    void SetSelected(int ARow);
    // The row, link or button under the pointer (-1 for none); for pictures of the hot look.
    void SetHot(int ARow, int AHotEdit, int AHotFirst);
    const QList<TFitState> &States() const { return FStates; }   // for tests
    // For tests: the list's click rectangles of a row (empty when the row has no button).
    QRect EditRect(int ARow) const { return FEditRects.value(ARow); }
    QRect FirstRect(int ARow) const { return FFirstRects.value(ARow); }   // for tests
    QWidget *List() const { return FList; }
    bool Scrolls() const { return FScroll != nullptr; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    friend class TRuleFitsList;
    int BandHeight() const;
    void PaintHeader(QPainter &p, int width);
    void PaintBand(QPainter &p, int width);
    void PaintList(QPainter &p, int width);
    void PaintRow(QPainter &p, int i, int width);
    int RowAt(const QPoint &APos) const;
    void ListMouseMove(const QPoint &APos);
    void ListPress(const QPoint &APos);
    void ListLeave();
    void RepaintList();
    void EnsureVisible(int ARow);

    QList<TRuleFitRow> FRows;
    QList<TFitState> FStates;
    QStringList FTypes;
    QString FDesc;
    Currency FAmount;
    int FPick = -1;
    int FSel = -1;
    int FHot = -1;
    int FHotEdit = -1;
    int FHotFirst = -1;
    TRuleFitAction FAction = TRuleFitAction::rfaEdit;
    QList<QRect> FFirstRects;
    QList<QRect> FEditRects;
    QWidget *FHeader = nullptr;
    QWidget *FTop = nullptr;
    QWidget *FList = nullptr;
    QScrollArea *FScroll = nullptr;
    TCardButton *BEdit = nullptr;
};

// Shows the dialog modally and answers the picked row with its action, or -1 when the user closed
// it (the action is then meaningless). The account types are read from the client's chart.
int ShowRuleFits(const QString &ADesc, const QList<TRuleFitRow> &ARows, TRuleFitAction &AAction, Currency AAmount);

// A text cut from its end until it plus "..." fits the width (at least two characters kept).
QString FitTextToWidth(const QString &AText, const QFontMetrics &AMetrics, int AWidth);
