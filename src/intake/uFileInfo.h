#pragma once

// The one-line description of a statement file that the send window's hints and the preview's
// header show ("PDF  ·  3 pages  ·  412 KB  ·  saved 03/02/2026 9:14 AM"), the counts behind it, and
// the CSV file as an HTML table for the preview. No user interface; any thread.

#include <QString>
#include <QStringList>

// The folder of a file's path, without trailing slashes (a root "/" stays).
QString FolderOfFile(const QString &file);

// ".csv" or ".txt", any letter case.
bool IsCsvLike(const QString &file);

// "1536 bytes" below 1 KB, "2 KB" (rounded, ties to even) below 1 MB, else "1.00 MB".
QString SizeText(qint64 bytes);

// Pages of a PDF as Poppler counts them; when Poppler cannot open the file, the page objects of its
// text ("/Type /Page", not "/Pages"), else the largest "/Count " value; 0 on any failure. A PDF that
// needs a password is counted from its text.
int PdfPageCount(const QString &file);
// The text count alone (the fallback above), over bytes already read.
int PdfPageCountInText(const QByteArray &bytes);

// Non-blank lines minus the header line, never below 0; -1 when the file cannot be read.
qint64 CsvRowCount(const QString &file);

// The line for a file: "The file is not there any more" for a missing file; the kind ("CSV file"
// with its rows, "PDF" with its pages, or "EXT file"), the size and "saved" with the last-write time
// (local, "MM/dd/yyyy h:mm AP"). pdfPages >= 0 and csvRows >= 0 are used instead of counting
// again. A failure ends the line where it happened.
QString FileInfoLine(const QString &file, int pdfPages = -1, qint64 csvRows = -1);

// FileInfoLine made once per path and kept until the program ends (the send window's hints).
// Store puts a line made elsewhere (the file checks' pass) into the cache.
QString CachedFileInfoLine(const QString &file);
void StoreFileInfoLine(const QString &file, const QString &line);
void ClearFileInfoCacheForTests();

// --- the CSV page of the preview --------------------------------------------------------------------

// The header and at most this many data lines are shown.
constexpr int CsvPreviewRows = 300;

QStringList SplitCsvLine(const QString &line, QChar delimiter);
QString HtmlCellText(const QString &text);
// "$1,234.50", "(12.00)" and "99" look like numbers; "12/31/2025" does not.
bool LooksNumeric(const QString &text);
// The whole page: a note with the row count, the header and up to CsvPreviewRows numbered rows.
// Unreadable files give the page with "This file has no lines."
QString CsvAsHtml(const QString &file);
