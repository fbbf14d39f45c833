/*
 * Covers the lines grid with a look-alike widget while its model is detached from the transactions
 * table. LinesFreeze measures the grid, takes its picture, lays the cover over it and detaches the
 * model; CoverShowFirstLines can then swap the picture for the table's first rows; RemoveCover
 * attaches the model again and deletes the cover. The cover holds its own copies of widths,
 * titles, field names, fonts and colours, so painting it needs neither the grid nor the table. No
 * pointer to it is stored: it is looked up by object name among the children of the grid's parent.
 */
#include "uLinesCover.h"

#include "uDashboard.h"

#include "data/uData.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBDTiming.h"
#include "ui/uDataSetModel.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace {

const QString kCoverName = QStringLiteral("LinesShot");
// Images are filled with this colour before rendering, so a pixel that still has it afterwards was
// not painted.
constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QColor kColumnLine(0x85, 0x85, 0x85);
constexpr int kMostRows = 60;

// Maps k and j from 0 to 9 onto the image, edges included: at width 901, k = 1 gives x = 100 and k
// = 9 gives x = 900, the last column.
QRect SampleGrid(const QImage &image, int k, int j)
{
    return QRect((k * (image.width() - 1)) / 9, (j * (image.height() - 1)) / 9, 1, 1);
}

QImage MagentaImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(kMagenta));
    return image;
}

// QFont::pointSize() is -1 for a font sized in pixels; such a size is skipped and the default one
// stays.
QFont SizedFont(const QString &family, int pointSize)
{
    QFont font(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(false);
    return font;
}

// A column narrower than the caller's padding gives a zero or negative width, and nothing is drawn
// for it.
void DrawCellText(QPainter &p, const QRect &cell, const QString &text)
{
    if (cell.width() <= 0)
        return;
    const QString cut = p.fontMetrics().elidedText(text, Qt::ElideRight, cell.width());
    p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cut);
}

QTableView *LinesGrid(TfDashboard &dash)
{
    return dash.Grid_Client_Trans_Dashboard;
}

// Null when there is no grid, no model, or a model of another class; callers then skip attaching
// and detaching.
TDataSetModel *LinesModel(TfDashboard &dash)
{
    QTableView *grid = LinesGrid(dash);
    return grid ? qobject_cast<TDataSetModel *>(grid->model()) : nullptr;
}

}   // namespace

TLinesShot::TLinesShot(QWidget *parent) : QWidget(parent)
{
    setObjectName(kCoverName);
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover the whole
    // rectangle itself; both of its branches start with a full fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

// Which of three looks is drawn follows from Bmp and Rows: a picture without rows is shown alone,
// rows are drawn as a table, and with neither there is a header over one quiet line. Rows win over
// a picture if both are set.
void TLinesShot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 1. The picture alone.
    if (!Bmp.isNull() && Rows.empty()) {
        p.fillRect(rect(), RingColor);
        p.drawImage(0, 0, Bmp);
        return;
    }
    // 2. Ring, frame, header band.
    p.fillRect(rect(), RingColor);
    const QRect frame = rect().adjusted(1, 1, -1, -1);
    p.fillRect(frame, Qt::white);
    p.setPen(QColor(0x96, 0x9E, 0xA8));
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so
    // both are reduced by one to keep the line inside the frame.
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    const int top = inner.top();
    for (int y = top; y < top + HeadH && y <= inner.bottom(); ++y) {
        // Shades the header from light to slightly darker: with HeadH 20 the level runs from 252
        // at the top to 252 - 18 * 9 / 18 = 243. Below 3 the shade is flat, which also avoids
        // dividing by zero at HeadH 2.
        const int level = HeadH < 3 ? 252 : 252 - (y - top) * 9 / (HeadH - 2);
        p.setPen(QColor(level, level, level));
        p.drawLine(inner.left(), y, inner.right(), y);
    }
    // With HeadH 0 (hidden header) this is top - 1, so the body below starts right at top.
    const int headBottom = top + HeadH - 1;
    p.setPen(QColor(0xA5, 0xAB, 0xB2));
    p.drawLine(inner.left(), headBottom, inner.right(), headBottom);

    // 3. Header titles and the lines between columns.
    p.save();
    p.setClipRect(inner);
    p.setFont(SizedFont(HeadFont, HeadSize));
    int x = inner.left();
    for (size_t c = 0; c < ColW.size(); ++c) {
        const int w = ColW[c];
        p.setPen(Disabled ? CardColors::DisabledText : CardColors::Text);
        // Titles may be shorter than ColW; the missing ones are drawn empty. The cells of a row
        // below are treated the same way.
        DrawCellText(p, QRect(x + 4, top, w - 6, HeadH - 1), c < size_t(Titles.size()) ? Titles[qsizetype(c)] : QString());
        p.setPen(kColumnLine);
        p.drawLine(x + w - 1, top + 2, x + w - 1, headBottom);
        x += w;
    }
    p.restore();

    // 4. The body: the quiet line, or the first lines.
    const QRect body(inner.left(), headBottom + 1, inner.width(), inner.bottom() - headBottom);
    if (body.height() <= 0)
        return;
    p.save();
    p.setClipRect(body);
    p.setFont(SizedFont(BodyFont, BodySize));
    if (Rows.empty()) {
        p.setPen(CardColors::Secondary);
        p.drawText(body, Qt::AlignCenter, QStringLiteral("The transactions are on their way to QuickBooks."));
        p.restore();
        return;
    }
    // At least 1, or y would not advance in the loop below.
    const int rowH = std::max(1, RowH);
    int y = body.top();
    for (size_t r = 0; r < Rows.size() && y <= body.bottom(); ++r, y += rowH) {
        p.fillRect(QRect(body.left(), y, body.width(), rowH), r % 2 == 0 ? BandA : BandB);
        p.setPen(LineColor);
        p.drawLine(body.left(), y + rowH - 1, body.right(), y + rowH - 1);
        int cx = body.left();
        for (size_t c = 0; c < ColW.size(); ++c) {
            const int w = ColW[c];
            p.setPen(kColumnLine);
            const QStringList &cells = Rows[r];
            DrawCellText(p, QRect(cx + 4, y, w - 7, rowH), c < size_t(cells.size()) ? cells[qsizetype(c)] : QString());
            p.setPen(LineColor);
            p.drawLine(cx + w - 1, y, cx + w - 1, y + rowH - 1);
            cx += w;
        }
    }
    p.restore();
}

// Prefers the real height of the second row to the default: default 30 with five rows and row 1 at
// 22 gives 22. With fewer than two rows, or a row 1 of 8 or less, the default stays. A result
// under 12 becomes 26.
int CoverRowHeight(int defaultRowHeight, int rowCount, int row1Height)
{
    int h = defaultRowHeight;
    if (rowCount > 1 && row1Height > 8)
        h = row1Height;
    return h < 12 ? 26 : h;
}

// Counts the rows needed to fill the space under the header, including one cut off at the bottom:
// height 400, header 24 and row height 22 give 376 / 22 + 1 = 18. A grid lower than its header
// gives 1, and kMostRows limits how many rows are read for a very tall one.
int CoverRowCount(int gridHeight, int headH, int rowH)
{
    if (rowH < 12)
        rowH = 26;
    const int room = gridHeight - headH;
    const int rows = room < 0 ? 1 : room / rowH + 1;
    return std::clamp(rows, 1, kMostRows);
}

// Result is the number of unpainted points out of 100, so it reads as a percentage. A null image
// counts as wholly unpainted, which makes callers reject it.
int MagentaSamples(const QImage &image)
{
    if (image.isNull())
        return 100;
    int magenta = 0;
    for (int k = 0; k < 10; ++k)
        for (int j = 0; j < 10; ++j) {
            const QRect at = SampleGrid(image, k, j);
            // The alpha byte is forced on before comparing, so that only red, green and blue
            // decide.
            magenta += (image.pixel(at.topLeft()) | 0xFF000000) == kMagenta;
        }
    return magenta;
}

// Tries two ways of rendering and reports whether either was good enough. The picture is emptied
// first, so after false it is a null image and the cover paints its drawn header instead.
bool TakeGridPicture(QWidget *grid, QImage &picture)
{
    picture = QImage();
    if (!grid || !grid->isVisible() || grid->width() < 20 || grid->height() < 20)
        return false;
    // 1. The grid's own painting.
    QImage own = MagentaImage(grid->size());
    grid->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    // The grid's own painting is accepted only without a single magenta sample; otherwise the
    // second way gets its chance.
    if (MagentaSamples(own) == 0) {
        picture = own;
        return true;
    }
    // 2. Its parent's painting, cut to the grid's bounds.
    QWidget *parent = grid->parentWidget();
    if (!parent)
        return false;
    QImage whole = MagentaImage(parent->size());
    parent->render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
    // geometry() is in the parent's coordinates, which are also those of the rendered image, so it
    // cuts out exactly the grid's area.
    QImage cut = whole.copy(grid->geometry());
    const int magenta = MagentaSamples(cut);
    // This last attempt may have some gaps: up to 24 of 100 samples are tolerated and whitened
    // below, from 25 on the picture is refused.
    if (magenta >= 25)
        return false;
    if (magenta > 0) {
        for (int y = 0; y < cut.height(); ++y) {
            // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what allows this cast;
            // copy() keeps the format.
            auto *line = reinterpret_cast<QRgb *>(cut.scanLine(y));
            for (int x = 0; x < cut.width(); ++x)
                if ((line[x] | 0xFF000000) == kMagenta)
                    line[x] = 0xFFFFFFFF;
        }
    }
    picture = cut;
    return true;
}

// Null means there is no cover at present, which the other functions use as their test. The search
// is limited to direct children because LinesFreeze creates the cover with the grid's parent as
// its own.
TLinesShot *LinesShot(TfDashboard &dash)
{
    QTableView *grid = LinesGrid(dash);
    if (!grid || !grid->parentWidget())
        return nullptr;
    return grid->parentWidget()->findChild<TLinesShot *>(kCoverName, Qt::FindDirectChildrenOnly);
}

// Does nothing if a cover already exists, so a repeated call does not photograph the cover or
// leave a second one behind. Everything is read from the grid before the model is detached, since
// columns and rows come from that model.
void LinesFreeze(TfDashboard &dash)
{
    QTableView *grid = LinesGrid(dash);
    if (LinesShot(dash) || !grid || !grid->parentWidget())
        return;
    TDataSetModel *model = LinesModel(dash);
    TLinesShot *cover = nullptr;
    try {
        cover = new TLinesShot(grid->parentWidget());
        // 1. The grid's look.
        QHeaderView *header = grid->horizontalHeader();
        // A grid that is not showing has not laid out its header: its size hint then.
        cover->HeadH = !header || header->isHidden() ? 0 : header->isVisible() ? header->height() : header->sizeHint().height();
        const int columns = grid->model() ? grid->model()->columnCount() : 0;
        for (int c = 0; c < columns; ++c) {
            // GridWidths includes hidden columns, so its index is the grid's column number and
            // RemoveCover can use it directly. ColW, Titles and Fields take visible columns and
            // must stay the same length, as the cover reads them by one shared index.
            cover->GridWidths.push_back(grid->columnWidth(c));
            if (grid->isColumnHidden(c))
                continue;
            cover->ColW.push_back(grid->columnWidth(c));
            cover->Titles.append(grid->model()->headerData(c, Qt::Horizontal).toString());
            const TField *field = model ? model->ColumnField(c) : nullptr;
            // A column without a field gets an empty name rather than being left out, which keeps
            // the later columns aligned.
            cover->Fields << (field ? field->FieldName() : QString());
        }
        const QPalette pal = grid->palette();
        cover->HeadBg = header ? header->palette().color(QPalette::Button) : pal.color(QPalette::Button);
        cover->HeadInk = header ? header->palette().color(QPalette::ButtonText) : pal.color(QPalette::ButtonText);
        cover->HeadFont = (header ? header->font() : grid->font()).family();
        cover->HeadSize = (header ? header->font() : grid->font()).pointSize();
        cover->BodyFont = grid->font().family();
        cover->BodySize = grid->font().pointSize();
        cover->LineColor = grid->showGrid() ? pal.color(QPalette::Mid) : QColor(0xD0, 0xD0, 0xD0);
        cover->FrameColor = pal.color(QPalette::WindowText);
        cover->Disabled = !grid->isEnabled();
        if (grid->alternatingRowColors()) {
            cover->BandA = pal.color(QPalette::Base);
            cover->BandB = pal.color(QPalette::AlternateBase);
        }
        const int rowCount = grid->model() ? grid->model()->rowCount() : 0;
        cover->RowH = CoverRowHeight(grid->verticalHeader()->defaultSectionSize(), rowCount,
                                     rowCount > 1 ? grid->rowHeight(1) : 0);
        // 2. The colour around the frame: the screen two pixels left of the grid, at its middle.
        if (grid->isVisible()) {
            if (QScreen *screen = grid->screen()) {
                // grabWindow(0, ...) takes coordinates relative to the screen, so the screen's own
                // origin is subtracted from the global point. If the grab fails, RingColor keeps
                // the value it had.
                const QPoint at = grid->mapToGlobal(QPoint(-2, grid->height() / 2)) - screen->geometry().topLeft();
                const QImage probe = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
                if (!probe.isNull() && probe.width() == 1)
                    cover->RingColor = QColor(probe.pixel(0, 0));
            }
        }
        // 3. The picture.
        if (TakeGridPicture(grid, cover->Bmp))
            QBDTimeNote(QStringLiteral("LinesFreeze: picture of the lines laid over the grid"));
        else
            QBDTimeNote(QStringLiteral("LinesFreeze: no picture, the grid's header with a quiet line covers it"));
        // 4. Over the grid, the model detached.
        cover->setGeometry(grid->geometry());
        // The cover goes up after the picture is taken, or the parent's rendering could include
        // it, and before the model is detached, so the emptied grid is not seen.
        cover->raise();
        cover->show();
        if (model)
            model->SetDataSet(nullptr);
        // repaint() paints at once, without waiting for the event loop, which may not run again
        // for a while when the caller goes on working.
        cover->repaint();
    } catch (const std::exception &e) {
        // Undoes whatever was reached: deleting a null cover is harmless, and the model gets its
        // table back even if it had not been detached yet.
        delete cover;
        if (model && dash.Data())
            model->SetDataSet(dash.Data()->Table_Client_Transactions);
        QBDTimeNote(QStringLiteral("LinesFreeze: no cover (%1)").arg(QString::fromUtf8(e.what())));
    }
}

// Replaces the cover's picture with text read from the transactions table. The new rows are
// collected in a local list and handed over at the end, so an exception while reading leaves the
// cover as it was.
void CoverShowFirstLines(TfDashboard &dash)
{
    TLinesShot *cover = LinesShot(dash);
    if (!cover)
        return;
    TMemTable *lines = dash.Data() ? dash.Data()->Table_Client_Transactions : nullptr;
    // The loop below moves the table's current record, so it is left alone while a row is being
    // edited or inserted.
    if (!lines || !lines->Active() || lines->State() != dsBrowse) {
        QBDTimeNote(QStringLiteral("LinesFreeze: the lines were not read for the cover (it stays as it was)"));
        return;
    }
    try {
        if (cover->RowH < 12)
            cover->RowH = 26;
        const int rows = CoverRowCount(cover->height(), cover->HeadH, cover->RowH);
        std::vector<const TField *> fields;
        // Looked up once, in the order of the cover's columns. A null entry stands for a column
        // without a field and gives an empty cell, so texts stay under their own titles.
        for (const QString &name : std::as_const(cover->Fields))
            fields.push_back(name.isEmpty() ? nullptr : lines->FindField(name));
        std::vector<QStringList> texts;
        for (lines->First(); !lines->Eof() && int(texts.size()) < rows; lines->Next()) {
            QStringList cells;
            for (const TField *field : fields)
                cells << (field ? LinesCellText(field->FieldName(), field->DisplayText()) : QString());
            texts.push_back(cells);
        }
        // Reading moved the table itself, not a clone, so it is put back on its first record.
        lines->First();
        cover->Rows = std::move(texts);
        // Without this an empty table would still show the old picture, because paintEvent draws
        // Bmp whenever Rows is empty; now it shows the quiet line.
        cover->Bmp = QImage();
        cover->repaint();
        QBDTimeNote(QStringLiteral("LinesFreeze: the cover shows the statement's first %1 lines").arg(cover->Rows.size()));
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("LinesFreeze: the cover was not redrawn (%1)").arg(QString::fromUtf8(e.what())));
    }
}

// Attaches the model and restores the widths while the cover still hides the grid, so the columns
// are not seen jumping. Without a cover it does nothing, so it may be called more than once.
void RemoveCover(TfDashboard &dash)
{
    TLinesShot *cover = LinesShot(dash);
    if (!cover)
        return;
    QTableView *grid = LinesGrid(dash);
    if (TDataSetModel *model = LinesModel(dash); model && dash.Data()) {
        model->SetDataSet(dash.Data()->Table_Client_Transactions);
        // The columns come back with the model: their widths as they were.
        for (size_t c = 0; grid && c < cover->GridWidths.size() && int(c) < model->columnCount(); ++c)
            grid->setColumnWidth(int(c), cover->GridWidths[c]);
    }
    cover->hide();
    // Deleted at once rather than with deleteLater(), so LinesShot no longer finds it and the next
    // LinesFreeze can make a new one.
    delete cover;
    if (grid)
        grid->viewport()->update();
}
