#pragma once

// Exporting the review's lines to an Excel workbook (.xlsx, through libxlsxwriter): the grid's
// visible columns in their present order with their captions and widths, one row per line in the
// grid's present order, Total as a number with a money format. Headless. GUI thread.

#include <QString>

#include <functional>
#include <vector>

class TMemTable;

struct TExportColumn
{
    QString Caption;
    QString Field;      // the lines table's field; empty when Text gives the value
    int WidthPx = 64;
    // The cell's text for the table's current line, for a column without a field (the balance).
    std::function<QString()> Text;
};

// The save dialog's texts.
QString ExcelDialogTitle();
QString ExcelFileFilter();
// The default file name: client name + " · Transactions", without "/" and control characters.
QString ExcelDefaultFileName(const QString &clientName);
// The sheet name: client + " | " + destination account, cut to Excel's 31 characters with the
// characters Excel refuses in a sheet name ([ ] : * ? / \) replaced by "-".
QString ExcelSheetName(const QString &clientName, const QString &destination);

// Writes the workbook; false with error set when it cannot be written. The table's current line
// is kept.
bool ExportLinesToExcel(TMemTable &lines, const std::vector<TExportColumn> &columns, const QString &sheetName,
                        const QString &path, QString &error);
