#include "uFileChecks.h"

#include "uCsvText.h"
#include "uFileInfo.h"

#include "platform/uOwnFile.h"

#include <QFile>

#include <poppler/qt6/poppler-qt6.h>

#include <memory>

namespace {

constexpr qint64 CsvProbeBytes = 4096;

bool PdfLooksWhole(QFile &file)
{
    if (!file.seek(0) || file.read(5) != "%PDF-")
        return false;
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - PdfEofWindow);
    if (!file.seek(from))
        return false;
    return file.read(size - from).contains("%%EOF");
}

// A binary file renamed to .csv: a NUL byte early on, unless a UTF-16 mark explains it.
bool CsvLooksBinary(QFile &file)
{
    if (!file.seek(0))
        return true;
    const QByteArray head = file.read(CsvProbeBytes);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return false;
    return head.contains('\0');
}

// The unreadable rules over a file that is open.
bool OpenFileLooksUnreadable(QFile &file, const QString &path)
{
    if (file.size() == 0)
        return true;
    if (HasPdfExtension(path))
        return !PdfLooksWhole(file);
    if (HasCsvExtension(path))
        return CsvLooksBinary(file);
    return false;
}

QString TooBigEntry(const QString &path, qint64 size)
{
    return QStringLiteral("%1  (%2 MB)").arg(FileNameOf(path)).arg(double(size) / 1048576.0, 0, 'f', 0);
}

// The limit of the file's kind; 0 for a kind without one.
qint64 SizeLimitOf(const QString &path)
{
    if (HasPdfExtension(path))
        return MaxPdfBytes;
    if (HasCsvExtension(path))
        return MaxCsvBytes;
    return 0;
}

// Opens the PDF with Poppler once, through the open file (Poppler reads only the parts it needs): a
// locked one cannot be read; the page count comes from Poppler when it opens the file, from the
// text only when it does not.
void CheckPdfWithPoppler(TFileCheck &check, QFile &file)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(NameOfOpenFile(file, check.Path));
    if (doc && doc->isLocked()) {
        check.Verdict = TFileVerdict::Unreadable;
        check.Entry = QStringLiteral("%1  (needs a password)").arg(FileNameOf(check.Path));
        return;
    }
    if (doc) {
        check.PdfPages = doc->numPages();
        return;
    }
    check.PdfPages = file.seek(0) ? PdfPageCountInText(file.readAll()) : 0;   // at most MaxPdfBytes
}

// True when the line holds a character other than blanks and U+FEFF (and commas, when asked).
bool HoldsText(QStringView line, bool commasAreBlank)
{
    for (const QChar c : line) {
        if (c.isSpace() || c == QChar(0xFEFF) || (commasAreBlank && c == QLatin1Char(',')))
            continue;
        return true;
    }
    return false;
}

// The first non-empty line of a CSV file (byte-order marks removed, trimmed) and whether any line
// after it holds more than commas and blanks.
struct TCsvHead
{
    QString Header;
    bool HasRows = false;
};

// One pass over the CSV text: the head and, when asked, the count of non-blank lines the info line
// shows. Raises ECsvReadError.
struct TCsvScan
{
    TCsvHead Head;
    qint64 NonBlankLines = 0;
};

TCsvScan ScanCsv(TCsvTextReader &reader, bool countAll)
{
    TCsvScan scan;
    bool haveHeader = false;
    // Each line read in pieces and judged by what its pieces hold, so that a line of many
    // megabytes is never whole in memory (but for the header, which is kept).
    for (;;) {
        bool nonBlank = false, text = false, rowText = false;
        QString header;
        const bool wantHeader = !haveHeader;
        const bool more = reader.ReadLinePieces([&](QStringView piece) {
            nonBlank = nonBlank || !piece.trimmed().isEmpty();
            text = text || HoldsText(piece, false);
            rowText = rowText || HoldsText(piece, true);
            if (wantHeader)
                header += piece;
        });
        if (!more)
            break;
        if (countAll && nonBlank)
            ++scan.NonBlankLines;
        if (scan.Head.HasRows)
            continue;
        if (!haveHeader) {
            if (!text)
                continue;
            scan.Head.Header = header.remove(QChar(0xFEFF)).trimmed();
            haveHeader = true;
            continue;
        }
        if (rowText) {
            scan.Head.HasRows = true;
            if (!countAll)
                break;
        }
    }
    return scan;
}

void CheckCsvHead(TFileCheck &check, QFile &file, qint64 &rows)
{
    TCsvScan scan;
    try {
        TCsvTextReader reader(file);
        if (!reader.Open())
            throw ECsvReadError(reader.ErrorText());
        scan = ScanCsv(reader, true);
    } catch (const ECsvReadError &) {
        check.Verdict = TFileVerdict::Unreadable;   // a read error spoils this file only
        check.Entry = FileNameOf(check.Path);
        return;
    }
    rows = std::max<qint64>(0, scan.NonBlankLines - 1);
    if (!scan.Head.HasRows) {
        check.Verdict = TFileVerdict::EmptyCsv;
        check.Entry = FileNameOf(check.Path);
    } else if (!IsTemplateCsvHeader(scan.Head.Header)) {
        check.Verdict = TFileVerdict::OffTemplate;
        check.Entry = check.Path;
    }
}

} // namespace

bool IsTemplateCsvHeader(const QString &header)
{
    return header == QLatin1String("Date,Amount,Description") || header == QLatin1String("DATE,AMOUNT,DESCRIPTION")
        || header == QLatin1String("date,amount,description");
}

QString FileNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

bool HasPdfExtension(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }
bool HasCsvExtension(const QString &path) { return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive); }

TFileCheck CheckStatementFile(const QString &path)
{
    TFileCheck check;
    check.Path = path;
    check.Csv = HasCsvExtension(path);
    QFile file;
    const TOwnFileResult opened = OpenOwnFile(path, file);
    if (opened.Outcome == TOwnFileOpen::LinkOutside) {
        check.Verdict = TFileVerdict::LinkOutside;
        check.Entry = QStringLiteral("%1  (a link to %2)").arg(FileNameOf(path), opened.Target);
        return check;
    }
    if (opened.Outcome != TOwnFileOpen::Opened) {
        check.Verdict = TFileVerdict::Unreadable;
        check.Entry = FileNameOf(path);
        return check;
    }
    const qint64 size = file.size();
    const qint64 limit = SizeLimitOf(path);
    if (limit > 0 && size > limit) {
        check.Verdict = TFileVerdict::TooBig;
        check.Entry = TooBigEntry(path, size);
        return check;
    }
    if (OpenFileLooksUnreadable(file, path)) {
        check.Verdict = TFileVerdict::Unreadable;
        check.Entry = FileNameOf(path);
        return check;
    }
    qint64 csvRows = -1;
    if (HasPdfExtension(path))
        CheckPdfWithPoppler(check, file);
    else if (HasCsvExtension(path))
        CheckCsvHead(check, file, csvRows);
    if (check.Verdict != TFileVerdict::Unreadable)
        StoreFileInfoLine(path, FileInfoLine(path, check.PdfPages, csvRows));
    return check;
}
