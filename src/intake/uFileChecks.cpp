#include "uFileChecks.h"

#include "uCsvText.h"
#include "uFileInfo.h"

#include <QFile>
#include <QFileInfo>

#include <poppler/qt6/poppler-qt6.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr qint64 CsvProbeBytes = 4096;

bool PdfLooksWhole(QFile &file)
{
    if (file.read(5) != "%PDF-")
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
    const QByteArray head = file.read(CsvProbeBytes);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return false;
    return head.contains('\0');
}

QString TooBigEntry(const QString &path, qint64 size)
{
    return QStringLiteral("%1  (%2 MB)").arg(FileNameOf(path)).arg(double(size) / 1048576.0, 0, 'f', 0);
}

// Opens the PDF with Poppler once: a locked one cannot be read; the page count comes from Poppler
// when it opens the file, from the text only when it does not.
void CheckPdfWithPoppler(TFileCheck &check)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(check.Path);
    if (doc && doc->isLocked()) {
        check.Verdict = TFileVerdict::Unreadable;
        check.Entry = QStringLiteral("%1  (needs a password)").arg(FileNameOf(check.Path));
        return;
    }
    if (doc) {
        check.PdfPages = doc->numPages();
        return;
    }
    QFile file(check.Path);
    check.PdfPages = file.open(QIODevice::ReadOnly) ? PdfPageCountInText(file.readAll()) : 0;
}

void CheckCsvHead(TFileCheck &check)
{
    TCsvHead head;
    try {
        head = ReadCsvHead(check.Path);
    } catch (const ECsvReadError &) {
        check.Verdict = TFileVerdict::Unreadable;   // a read error spoils this file only
        check.Entry = FileNameOf(check.Path);
        return;
    }
    if (!head.HasRows) {
        check.Verdict = TFileVerdict::EmptyCsv;
        check.Entry = FileNameOf(check.Path);
    } else if (!IsTemplateCsvHeader(head.Header)) {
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

bool IsRegularFile(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error) && !error;
}

QString FileNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

bool HasPdfExtension(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }
bool HasCsvExtension(const QString &path) { return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive); }

bool LooksUnreadable(const QString &path)
{
    if (!IsRegularFile(path))
        return true;   // a pipe named x.pdf would block the read
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return true;
    if (HasPdfExtension(path))
        return !PdfLooksWhole(file);
    if (HasCsvExtension(path))
        return CsvLooksBinary(file);
    return false;
}

TCsvHead ReadCsvHead(const QString &path)
{
    TCsvHead head;
    TCsvTextReader reader(path);
    if (!reader.Open())
        throw ECsvReadError(reader.ErrorText());
    bool haveHeader = false;
    while (const std::optional<QString> raw = reader.ReadLine()) {
        QString line = *raw;
        line.remove(QChar(0xFEFF));
        line = line.trimmed();
        if (!haveHeader) {
            if (line.isEmpty())
                continue;
            head.Header = line;
            haveHeader = true;
            continue;
        }
        if (!QString(line).remove(QLatin1Char(',')).trimmed().isEmpty()) {
            head.HasRows = true;
            break;
        }
    }
    return head;
}

TFileCheck CheckStatementFile(const QString &path)
{
    TFileCheck check;
    check.Path = path;
    const bool pdf = HasPdfExtension(path);
    const qint64 size = IsRegularFile(path) ? QFileInfo(path).size() : 0;
    if (pdf && size > MaxPdfBytes) {
        check.Verdict = TFileVerdict::TooBig;
        check.Entry = TooBigEntry(path, size);
        return check;
    }
    if (LooksUnreadable(path)) {
        check.Verdict = TFileVerdict::Unreadable;
        check.Entry = FileNameOf(path);
        return check;
    }
    if (pdf)
        CheckPdfWithPoppler(check);
    else if (HasCsvExtension(path))
        CheckCsvHead(check);
    if (check.Verdict != TFileVerdict::Unreadable)
        StoreFileInfoLine(path, FileInfoLine(path, check.PdfPages));
    return check;
}
