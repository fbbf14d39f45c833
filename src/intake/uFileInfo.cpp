/*
 * Builds the short text that describes a statement file, and the HTML page that previews a CSV
 * one. Counts come from Poppler, from a scan of the PDF's bytes or from reading CSV lines, unless
 * the caller passes counts it already has. Finished lines go into one mutex-guarded cache, filled
 * on a miss or ahead of time by StoreFileInfoLine. The preview does not use that cache: it samples
 * the lines, picks a delimiter from the header, then splits, escapes and aligns the fields.
 */
#include "uFileInfo.h"

#include "uCsvText.h"

#include "platform/uLocale.h"
#include "ui/uPalette.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <poppler/qt6/poppler-qt6.h>

#include <cmath>
#include <memory>

namespace {

const QString Dot = QStringLiteral("  \u00B7  ");

QString Plural(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

bool IsBlankSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Searches the raw bytes without parsing the PDF, so page objects inside compressed streams are
// not seen and the result can be 0 for a good file; PdfPageCountInText then turns to LargestCount.
// Blanks between the names are optional: "/Type/Page" counts too.
int CountPageObjects(const QByteArray &bytes)
{
    int count = 0;
    const QByteArray type("/Type");
    for (qsizetype at = bytes.indexOf(type); at >= 0; at = bytes.indexOf(type, at + 1)) {
        qsizetype p = at + type.size();
        while (p < bytes.size() && IsBlankSpace(bytes.at(p)))
            ++p;
        if (!QByteArrayView(bytes).sliced(p).startsWith("/Page"))
            continue;
        // The byte after the name decides: "/Page/Parent" and "/Page>>" count, "/Pages" does not.
        // A name that ends the data has no such byte, hence the bounds test.
        const qsizetype after = p + 5;
        if (after < bytes.size() && IsAsciiLetter(bytes.at(after)))
            continue;   // "/Pages"
        ++count;
    }
    return count;
}

// In a page tree each node's count covers all pages below it, so the root has the largest: from 3,
// 5 and 8 the answer is 8. A negative count has no digit right after the marker and is ignored.
int LargestCount(const QByteArray &bytes)
{
    int largest = 0;
    const QByteArray marker("/Count ");
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        qsizetype p = at + marker.size();
        qint64 value = 0;
        bool any = false;
        // The bound stops the loop once value has nine digits, at most 99999999 * 10 + 9 =
        // 999999999, which still fits the int it is cast to below.
        while (p < bytes.size() && bytes.at(p) >= '0' && bytes.at(p) <= '9' && value < 100000000) {
            value = value * 10 + (bytes.at(p) - '0');
            ++p;
            any = true;
        }
        if (any && value > largest)
            largest = int(value);
    }
    return largest;
}

// Lock must be held for every access to Lines. The key is the path text as given, so two spellings
// of one file have separate entries.
struct TInfoCache
{
    QMutex Lock;
    QHash<QString, QString> Lines;
};

TInfoCache &InfoCache()
{
    static TInfoCache cache;
    return cache;
}

// A negative count means not known yet, and only then is the file read here to count. If that
// gives -1 rows or 0 pages, the kind stands without a number.
QString KindPart(const QString &file, int pdfPages, qint64 csvRows)
{
    const QFileInfo info(file);
    if (IsCsvLike(file)) {
        const qint64 rows = csvRows >= 0 ? csvRows : CsvRowCount(file);
        return rows >= 0 ? QStringLiteral("CSV file") + Dot + Plural(rows, "row", "rows") : QStringLiteral("CSV file");
    }
    if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        const int pages = pdfPages >= 0 ? pdfPages : PdfPageCount(file);
        return pages > 0 ? QStringLiteral("PDF") + Dot + Plural(pages, "page", "pages") : QStringLiteral("PDF");
    }
    return info.suffix().left(10).toUpper() + QStringLiteral(" file");
}

// Counts characters over the whole line, quoted ones included. "a;b;c,d" has two semicolons
// against one comma and gives a semicolon; the tie in "a;b,c" goes to the comma. The result is
// never empty, which CsvAsHtml needs for its at(0).
QString CsvDelimiterOf(const QString &line)
{
    const qsizetype commas = line.count(QLatin1Char(','));
    const qsizetype semicolons = line.count(QLatin1Char(';'));
    const qsizetype tabs = line.count(QLatin1Char('\t'));
    if (tabs > std::max(commas, semicolons))
        return QStringLiteral("\t");
    if (semicolons > commas)
        return QStringLiteral(";");
    return QStringLiteral(",");
}

// Leaves html and body open; CsvAsHtml closes them on both of its return paths. The colour macros
// must expand to string literals to join their neighbours.
const char *CsvPageStyle()
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0;font:13px \"Segoe UI\","
           "sans-serif;color:" TAVREL_HEX_TEXT ";background:#fff}.note{padding:10px 16px;color:" TAVREL_HEX_SECONDARY ";font-size:12px;"
           "border-bottom:1px solid #eee}table{border-collapse:collapse;width:100%}th{position:sticky;top:0;"
           "background:" TAVREL_HEX_HEADING_FILL ";color:" TAVREL_HEX_HEADING_INK ";text-align:left;font-weight:600;padding:7px 10px;border-bottom:"
           "2px solid " TAVREL_HEX_TABLE_HEAD_RULE ";white-space:nowrap}td{padding:6px 10px;border-bottom:1px solid " TAVREL_HEX_TABLE_RULE ";"
           "white-space:nowrap}td.n,th.n{color:#9A9A9A;text-align:right;width:1%}tr:nth-child(even) td{"
           "background:" TAVREL_HEX_PAGE_ROW_BAND "}td.num{text-align:right;font-variant-numeric:tabular-nums}</style></head><body>";
}

// The header and the first data lines as the file has them, and the count of all non-blank lines.
struct TCsvSample
{
    QStringList Kept;
    qint64 Counted = 0;
};

TCsvSample ReadCsvSample(const QString &file)
{
    TCsvSample sample;
    TCsvTextReader reader(file);
    if (!reader.Open())
        return sample;
    try {
        while (const std::optional<QString> raw = reader.ReadLine()) {
            QString line = *raw;
            // Removed before the blank test, because trimmed() does not take U+FEFF for a space
            // and a line holding just the mark would count as text.
            line.remove(QChar(0xFEFF));
            if (line.trimmed().isEmpty())
                continue;
            // The <= leaves room for the header: 1 + 300 lines are kept. Reading goes on past them
            // because the note needs the full count.
            if (sample.Kept.size() <= CsvPreviewRows)
                sample.Kept << line;
            ++sample.Counted;
        }
    } catch (const ECsvReadError &e) {
        // The page shows what was read before the error; the preview has no place for the error.
        qWarning("preview: %s stopped reading: %s", qPrintable(file), e.what());
    }
    return sample;
}

QString CsvRowHtml(int number, const QStringList &fields, qsizetype columns)
{
    QString html = QStringLiteral("<tr><td class=\"n\">%1</td>").arg(number);
    for (qsizetype i = 0; i < std::max(columns, fields.size()); ++i) {
        if (i >= fields.size()) {
            html += QStringLiteral("<td></td>");
            continue;
        }
        const QString text = fields.at(i).trimmed();
        html += (LooksNumeric(text) ? QStringLiteral("<td class=\"num\">") : QStringLiteral("<td>"))
            + HtmlCellText(text) + QStringLiteral("</td>");
    }
    return html + QStringLiteral("</tr>");
}

} // namespace

QString FolderOfFile(const QString &file)
{
    QString folder = QFileInfo(file).path();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool IsCsvLike(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

QString SizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    if (bytes < 1048576)
        return QString::number(qint64(std::nearbyint(double(bytes) / 1024.0))) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

int PdfPageCountInText(const QByteArray &bytes)
{
    const int pages = CountPageObjects(bytes);
    return pages > 0 ? pages : LargestCount(bytes);
}

int PdfPageCount(const QString &file)
{
    // A locked document has no catalog to ask (Poppler crashes on it): its pages come from the text.
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(file);
    // The lock test must come before numPages(). A count of 0 from Poppler is treated like a
    // failed load and sends the file to the text scan.
    if (doc && !doc->isLocked() && doc->numPages() > 0)
        return doc->numPages();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return PdfPageCountInText(f.readAll());
}

qint64 CsvRowCount(const QString &file)
{
    TCsvTextReader reader(file);
    if (!reader.Open())
        return -1;
    qint64 lines = 0;
    try {
        while (const std::optional<QString> line = reader.ReadLine())
            if (!line->trimmed().isEmpty())
                ++lines;
    } catch (const ECsvReadError &) {
        return -1;   // a count cut short would be a wrong count; the info line leaves it out
    }
    // An empty file has 0 lines, and 0 - 1 must not come out as -1, the value for an unreadable
    // file.
    return std::max<qint64>(0, lines - 1);
}

QString FileInfoLine(const QString &file, int pdfPages, qint64 csvRows)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("The file is not there any more");
    QString line = KindPart(file, pdfPages, csvRows);
    line += Dot + SizeText(info.size());
    const QDateTime saved = info.lastModified();
    if (!saved.isValid())
        return line;
    return line + Dot + QStringLiteral("saved ") + TLocaleService::FormatStamp(saved);
}

QString CachedFileInfoLine(const QString &file)
{
    TInfoCache &cache = InfoCache();
    {
        // This lock ends with the block. StoreFileInfoLine takes the same non-recursive mutex, so
        // holding it further would deadlock, and counting a large file would stall other threads.
        // Two threads that miss together both count, and the later insert wins.
        QMutexLocker lock(&cache.Lock);
        const auto found = cache.Lines.constFind(file);
        if (found != cache.Lines.constEnd())
            return *found;
    }
    const QString line = FileInfoLine(file);
    StoreFileInfoLine(file, line);
    return line;
}

void StoreFileInfoLine(const QString &file, const QString &line)
{
    TInfoCache &cache = InfoCache();
    QMutexLocker lock(&cache.Lock);
    cache.Lines.insert(file, line);
}

void ClearFileInfoCacheForTests()
{
    TInfoCache &cache = InfoCache();
    QMutexLocker lock(&cache.Lock);
    cache.Lines.clear();
}

// Splits at delimiters outside quotes and drops the quotes: with a comma, "1,234",x becomes 1,234
// and x. A quote opens anywhere in a field, and an unclosed one takes the rest of the line into
// the last field.
QStringList SplitCsvLine(const QString &line, QChar delimiter)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted && c == QLatin1Char('"')) {
            // Two quotes inside a quoted field stand for one: "a ""b""" gives a "b". The extra ++i
            // skips the second, which would otherwise reopen the quoting.
            const bool doubled = i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"');
            if (doubled) {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (!quoted && c == QLatin1Char('"')) {
            quoted = true;
        } else if (!quoted && c == delimiter) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QString HtmlCellText(const QString &text)
{
    QString html = text;
    // The ampersand goes first; later it would also hit the entities just made and turn &lt; into
    // &amp;lt;.
    html.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    html.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    html.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    html.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return html;
}

bool LooksNumeric(const QString &text)
{
    QString s = text.trimmed();
    s.remove(QLatin1Char('$'));
    s.remove(QLatin1Char(','));
    s.replace(QLatin1Char('('), QLatin1Char('-'));
    s.remove(QLatin1Char(')'));
    return !s.isEmpty() && TLocaleService::ParseNumber(s).has_value();
}

QString CsvAsHtml(const QString &file)
{
    const TCsvSample sample = ReadCsvSample(file);
    QString html = QString::fromLatin1(CsvPageStyle());
    if (sample.Kept.isEmpty())
        return html + QStringLiteral("<div class=\"note\">This file has no lines.</div></body></html>");
    // Kept is not empty here, so Counted is at least 1. With 302 non-blank lines rows is 301, and
    // the note says the first 300 of 301.
    const qint64 rows = sample.Counted - 1;
    if (rows > CsvPreviewRows)
        html += QStringLiteral("<div class=\"note\">The first %1 of %2 rows, as the file has them.</div>")
                    .arg(CsvPreviewRows).arg(rows);
    else
        html += QStringLiteral("<div class=\"note\">%1, as the file has them.</div>").arg(Plural(rows, "row", "rows"));
    const QChar delimiter = CsvDelimiterOf(sample.Kept.first()).at(0);
    const QStringList header = SplitCsvLine(sample.Kept.first(), delimiter);
    html += QStringLiteral("<table><thead><tr><th class=\"n\">#</th>");
    for (const QString &field : header)
        html += QStringLiteral("<th>") + HtmlCellText(field.trimmed()) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead><tbody>");
    for (int r = 1; r < sample.Kept.size(); ++r)
        html += CsvRowHtml(r, SplitCsvLine(sample.Kept.at(r), delimiter), header.size());
    return html + QStringLiteral("</tbody></table></body></html>");
}
