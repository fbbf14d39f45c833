/*
 * Writes a finished report grid to a file, either as a landscape PDF drawn with QPainter or as a
 * one-sheet Excel workbook made with libxlsxwriter. Both writers take the same TInsightsExport,
 * share the title and time stamp, and trim each cell, which removes the indent used on screen.
 * They return false and fill the error text when the file cannot be opened or finished; on success
 * the error text is left untouched.
 */
#include "uInsightsExport.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>

namespace {

QString Title(const TInsightsExport &data)
{
    return QStringLiteral("Tavrel Dashboard  ·  ") + data.ViewName;
}

// Without an AM/PM mark in the format Qt writes hours from 00 to 23, such as "10/17/2026 14:05".
QString Stamp(const QDateTime &now)
{
    return now.toString(QStringLiteral("MM/dd/yyyy hh:mm"));
}

// Column widths in proportion to the longest text of each column, at least its header's.
QList<qreal> ColumnWidths(const TReportGrid &grid, const QFontMetricsF &metrics, qreal total)
{
    // Measures each column's natural width, then scales them all by one factor to fill the total
    // exactly: 100 and 300 on a total of 800 become 200 and 600. The same step shrinks columns
    // that are too wide together.
    QList<qreal> widths;
    qreal sum = 0;
    for (int c = 0; c < grid.Header.size(); ++c) {
        qreal w = metrics.horizontalAdvance(grid.Header[c]) + 24;
        // value() returns an empty text for a line with fewer cells than the header.
        for (const QStringList &line : grid.Lines)
            w = std::max(w, metrics.horizontalAdvance(line.value(c).trimmed()) + 24);
        widths.append(w);
        sum += w;
    }
    // The lower limit of 1 guards the division against a sum of zero.
    for (qreal &w : widths)
        w = w * total / std::max<qreal>(sum, 1);
    return widths;
}

} // namespace

bool WriteInsightsPdf(const TInsightsExport &data, const QString &path, QString &error)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    // Set before painting starts and before the page is measured, so every size below is in units
    // of 1/96 inch.
    pdf.setResolution(96);
    pdf.setTitle(Title(data));
    pdf.setCreator(QStringLiteral("Tavrel"));
    QPainter painter;
    // Starting the painter opens the file, so a path that cannot be written shows up here.
    if (!painter.begin(&pdf)) {
        error = QStringLiteral("The PDF file could not be written: ") + path;
        return false;
    }
    const QRectF page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    const qreal width = page.width();
    const qreal height = page.height();
    QFont body(UiFontFamily());
    body.setPixelSize(12);
    QFont bold = body;
    bold.setBold(true);
    QFont heading = body;
    heading.setPixelSize(16);
    heading.setBold(true);
    // Measured in bold because the header row is drawn in it; the other rows use the same size in
    // normal weight.
    const QList<qreal> widths = ColumnWidths(data.Grid, QFontMetricsF(bold), width);
    const qreal rowHeight = 22;
    const QString header = Title(data) + QStringLiteral("  (") + data.FilterLabel + QStringLiteral(")");
    const QString footer = QStringLiteral("Generated ") + Stamp(data.Now) + QStringLiteral(" by Tavrel");

    // Draws one row at height y. Font and pen are set every time because the painter keeps
    // whatever was used last, and each cell leaves 6 units free on both sides so that neighbouring
    // texts do not touch.
    const auto drawRow = [&](qreal y, const QStringList &cells, bool isHeader, bool shaded) {
        const QRectF band(0, y, width, rowHeight);
        if (isHeader)
            painter.fillRect(band, CardColors::Brand);
        else if (shaded)
            painter.fillRect(band, CardColors::ShadeFill);
        painter.setFont(isHeader ? bold : body);
        painter.setPen(isHeader ? Qt::white : CardColors::Text);
        qreal x = 0;
        for (int c = 0; c < widths.size(); ++c) {
            painter.drawText(QRectF(x + 6, y, widths[c] - 12, rowHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             cells.value(c).trimmed());
            x += widths[c];
        }
    };
    // Draws what each page repeats: the heading, the footer in the bottom 20 units and the column
    // header at 36. It returns the height of the first data row, 36 + 22 = 58.
    const auto startPage = [&]() -> qreal {
        painter.setFont(heading);
        painter.setPen(CardColors::Brand);
        painter.drawText(QRectF(0, 0, width, 28), Qt::AlignLeft | Qt::AlignVCenter, header);
        painter.setFont(body);
        painter.setPen(CardColors::Secondary);
        painter.drawText(QRectF(0, height - 20, width, 20), Qt::AlignLeft | Qt::AlignVCenter, footer);
        drawRow(36, data.Grid.Header, true, false);
        return 36 + rowHeight;
    };
    qreal y = startPage();
    for (int i = 0; i < data.Grid.Lines.size(); ++i) {
        // Keeps 26 units free at the bottom, 20 for the footer and 6 as a gap. The check comes
        // before drawing, so a row is never split; a page holds about 29 rows.
        if (y + rowHeight > height - 26) {
            pdf.newPage();
            y = startPage();
        }
        // Shading follows the line's number in the whole report, so the alternation carries on
        // across pages.
        drawRow(y, data.Grid.Lines[i], false, i % 2 == 1);
        y += rowHeight;
    }
    // Finishing the document can still fail after all rows were drawn, so success is reported only
    // after this.
    if (!painter.end()) {
        error = QStringLiteral("The PDF file could not be written: ") + path;
        return false;
    }
    return true;
}

bool WriteInsightsXlsx(const TInsightsExport &data, const QString &path, QString &error)
{
    // The C library takes the path as bytes; the named QByteArray keeps them alive during the
    // call.
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *book = workbook_new(file.constData());
    if (!book) {
        error = QStringLiteral("The Excel file could not be written: ") + path;
        return false;
    }
    // Excel allows at most 31 characters in a sheet name and forbids the characters replaced
    // below. Each is swapped for a single dash, so the length does not grow.
    QString sheetName = data.ViewName.left(28);
    for (const QChar bad : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
                            QLatin1Char('/'), QLatin1Char('\\')})
        sheetName.replace(bad, QLatin1Char('-'));
    const QByteArray sheetUtf8 = sheetName.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetUtf8.constData());
    // The format belongs to the workbook and is freed with it.
    lxw_format *boldFormat = workbook_add_format(book);
    format_set_bold(boldFormat);
    // Trims the value and writes nothing for an empty one, so blank cells stay truly empty.
    const auto text = [&](int row, int col, const QString &value, lxw_format *format) {
        const QByteArray utf8 = value.trimmed().toUtf8();
        if (!utf8.isEmpty())
            worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(), format);
    };
    text(0, 0, Title(data), boldFormat);
    text(1, 0, data.FilterLabel + QStringLiteral(", generated ") + Stamp(data.Now), nullptr);
    // Grid line n (the header is line 0) goes on sheet row n + 4, column c on column c + 1.
    for (int c = 0; c < data.Grid.Header.size(); ++c)
        text(3, c, data.Grid.Header[c], boldFormat);
    // The library counts rows from 0: title 0, filter 1, an empty row 2, header 3. Lines[0]
    // therefore has index 4, which Excel shows as row 5.
    for (int n = 0; n < data.Grid.Lines.size(); ++n) {
        const QStringList &line = data.Grid.Lines[n];
        for (int c = 0; c < line.size(); ++c) {
            const QString cell = line[c].trimmed();
            if (cell.isEmpty())
                continue;
            // Stored as a real number so that Excel can add it up. No number format is given, so
            // "$1,234.50" appears as 1234.5.
            if (const std::optional<Currency> number = ExcelNumber(cell))
                worksheet_write_number(sheet, lxw_row_t(n + 4), lxw_col_t(c), number->ToDouble(), nullptr);
            else
                text(n + 4, c, cell, nullptr);
        }
    }
    // Widths are in characters; the column that stretches on screen gets the wider one.
    for (int c = 0; c < data.Grid.Header.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), c == data.Grid.StretchCol ? 36 : 16, nullptr);
    // Closing writes the file and frees the workbook, even when it reports an error, so book,
    // sheet and formats must not be used afterwards. A return added between workbook_new and this
    // call would leak the workbook and leave no file.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        error = QStringLiteral("The Excel file could not be written: ") + path + QStringLiteral(" (") +
                QString::fromUtf8(lxw_strerror(result)) + QStringLiteral(")");
        return false;
    }
    return true;
}
