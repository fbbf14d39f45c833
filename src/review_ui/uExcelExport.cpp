/*
 * Writes the lines table to a one-sheet .xlsx file and supplies the texts and names around it.
 * ExportLinesToExcel creates the workbook and its three shared formats, puts the captions in row
 * 0, and then WalkLines steps through the table while WriteCell writes each column of the current
 * line. Text is passed to the library as UTF-8. The library assembles the file in workbook_close,
 * so the result of that call decides between success and failure.
 */
#include "uExcelExport.h"

#include "platform/uMemTable.h"
#include "review/uReviewRows.h"

#include <xlsxwriter.h>

namespace {

constexpr int kSheetNameMax = 31;
// Column widths in Excel are counted in characters, so a grid column of 64 pixels becomes about
// 9.1.
constexpr double kPixelsPerChar = 7.0;

// The formats belong to the workbook, which frees them when it is closed; they must not be used
// after that.
struct TWorkbookFormats
{
    lxw_format *Header = nullptr;
    lxw_format *Text = nullptr;
    lxw_format *Money = nullptr;
};

lxw_format *BaseFormat(lxw_workbook *book, bool bold)
{
    lxw_format *f = workbook_add_format(book);
    format_set_font_name(f, "Arial");
    format_set_font_size(f, 13);
    format_set_border(f, LXW_BORDER_THIN);
    if (bold)
        format_set_bold(f);
    return f;
}

bool IsMoney(const TField &field) { return IsMoneyType(field.DataType()); }

void WriteCell(lxw_worksheet *sheet, int row, int col, TMemTable &lines, const TExportColumn &column,
               const TWorkbookFormats &fmt)
{
    // The callback speaks for the table's current line, so the table must stand on the line being
    // written. Without a callback the cell gets an empty string.
    if (column.Field.isEmpty()) {
        const QByteArray text = column.Text ? column.Text().toUtf8() : QByteArray();
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.constData(), fmt.Text);
        return;
    }
    TField *field = lines.FindField(column.Field);
    // An unknown field or a null value gives a blank cell that still has its border, and not a 0
    // or FALSE that would look like data.
    if (!field || field->IsNull()) {
        worksheet_write_blank(sheet, lxw_row_t(row), lxw_col_t(col), fmt.Text);
        return;
    }
    // Written as a number so that Excel can calculate with it: 1234.5 shows as $1,234.50 and
    // -1234.5 as -$1,234.50.
    if (IsMoney(*field)) {
        worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), field->AsCurrency().ToDouble(), fmt.Money);
        return;
    }
    if (field->DataType() == ftBoolean) {
        worksheet_write_boolean(sheet, lxw_row_t(row), lxw_col_t(col), field->AsBoolean() ? 1 : 0, fmt.Text);
        return;
    }
    // The remaining types go out as displayed, so a date arrives as text and not as an Excel date.
    const QByteArray text = field->DisplayText().toUtf8();
    worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.constData(), fmt.Text);
}

} // namespace

QString ExcelDialogTitle() { return QStringLiteral("Export Transactions to Excel"); }
QString ExcelFileFilter() { return QStringLiteral("Excel files (*.xlsx)"); }

QString ExcelDefaultFileName(const QString &clientName)
{
    QString name = clientName + QStringLiteral(" \u00B7 Transactions");
    QString clean;
    // Refused characters, the backslash included, are dropped and not replaced: "A/B" becomes
    // "AB".
    for (QChar c : name)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && !c.isNull() && c.category() != QChar::Other_Control)
            clean += c;
    return clean.trimmed();
}

QString ExcelSheetName(const QString &clientName, const QString &destination)
{
    QString name = clientName + QStringLiteral(" | ") + destination;
    for (QChar &c : name)
        if (QStringLiteral("[]:*?/\\").contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    // The cut comes before the trimming and the apostrophe checks, because it can leave a space or
    // an apostrophe at the new end, and Excel refuses an apostrophe at either end of a sheet name.
    name = name.left(kSheetNameMax).trimmed();
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('-');
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('-');
    return name.isEmpty() ? QStringLiteral("Transactions") : name;
}

bool ExportLinesToExcel(TMemTable &lines, const std::vector<TExportColumn> &columns, const QString &sheetName,
                        const QString &path, QString &error)
{
    const QByteArray file = path.toUtf8();
    lxw_workbook *book = workbook_new(file.constData());
    if (!book) {
        error = QStringLiteral("The file %1 could not be created.").arg(path);
        return false;
    }
    const QByteArray sheetText = sheetName.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetText.constData());
    // If the library refuses the name, a null name makes it choose its default one, so the export
    // still goes ahead.
    if (!sheet)
        sheet = workbook_add_worksheet(book, nullptr);
    TWorkbookFormats fmt;
    fmt.Header = BaseFormat(book, true);
    fmt.Text = BaseFormat(book, false);
    fmt.Money = BaseFormat(book, false);
    format_set_num_format(fmt.Money, "$#,##0.00;-$#,##0.00");

    for (size_t c = 0; c < columns.size(); ++c) {
        const TExportColumn &column = columns[c];
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), double(column.WidthPx) / kPixelsPerChar, nullptr);
        const QByteArray caption = column.Caption.toUtf8();
        worksheet_write_string(sheet, 0, lxw_col_t(c), caption.constData(), fmt.Header);
    }
    int row = 1;
    // A closed or empty table still gives a workbook, with just the caption row.
    if (LinesBrowsable(lines) && !lines.IsEmpty())
        WalkLines(lines, [&] {
            for (size_t c = 0; c < columns.size(); ++c)
                WriteCell(sheet, row, int(c), lines, columns[c], fmt);
            ++row;
        });
    // Also frees the workbook with its sheet and formats, whatever it returns, so book must not be
    // used from here on.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        error = QStringLiteral("The file %1 could not be written: %2").arg(path, QString::fromUtf8(lxw_strerror(result)));
        return false;
    }
    return true;
}
