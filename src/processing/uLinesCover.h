#pragma once

// The lines cover: while a send runs, a control of its own lies over the Processing Center's lines
// grid and shows a still picture of it, or a drawn copy of its header and first rows, while the
// grid's model is detached from the lines table. The posting can then change the table without the
// grid following every change. Best effort: a cover that cannot be made leaves the grid live, and
// nothing here raises. GUI thread.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "ui/uPalette.h"

class QTableView;
class TfDashboard;
class TMemTable;

class TLinesShot : public QWidget
{
    Q_OBJECT

public:
    explicit TLinesShot(QWidget *parent = nullptr);

    QImage Bmp;                               // the grid's picture; dropped once rows are drawn
    std::vector<QStringList> Rows;            // cell texts of the first lines
    std::vector<int> ColW;
    QStringList Titles;
    QStringList Fields;                       // the field behind each column, for the drawn rows
    std::vector<int> GridWidths;              // every column's width, given back with the model
    int HeadH = 24;
    QColor HeadBg, HeadInk;
    QString HeadFont, BodyFont;
    int HeadSize = 9, BodySize = 9;           // point sizes
    QColor LineColor, FrameColor;
    bool Disabled = false;
    QColor BandA = Qt::white, BandB = CardColors::RowBand;
    int RowH = 26;
    QColor RingColor = QColor(0xF2, 0xF6, 0xF9);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The cover's row height from the grid's: below 12 pixels it is 26.
int CoverRowHeight(int defaultRowHeight, int rowCount, int row1Height);
// How many lines the cover draws under a header of headH in a grid of gridHeight: one more than fit,
// at least 1, at most 60.
int CoverRowCount(int gridHeight, int headH, int rowH);
// The grid's picture: the grid painted into a magenta-filled image, kept when none of 100 sample
// points is magenta; else its parent's painting cut to the grid's bounds, kept when fewer than a
// quarter of the samples are magenta (those pixels become white). False: no picture.
bool TakeGridPicture(QWidget *grid, QImage &picture);
// The samples of the 10 × 10 grid that are pure magenta.
int MagentaSamples(const QImage &image);

// The cover of the Processing Center's lines grid, or none.
TLinesShot *LinesShot(TfDashboard &dash);
// Lays the cover over the lines grid (once) and detaches the grid's model.
void LinesFreeze(TfDashboard &dash);
// Redraws the cover from the first loaded lines.
void CoverShowFirstLines(TfDashboard &dash);
// Takes the cover away and attaches the grid's model again.
void RemoveCover(TfDashboard &dash);
