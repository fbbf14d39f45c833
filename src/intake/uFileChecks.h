#pragma once

// The checks a statement file passes before it joins the send window's list, run for each picked
// or dropped file on a worker of the wait loop: a file of the user's own (platform/uOwnFile: a link
// that leads out of them is refused), size, a real PDF (header, end marker, opened with Poppler:
// locked or not, pages), a CSV that has rows under the template's first line. Each file is opened
// once and every check reads that one open file. No user interface; any thread.

#include <QString>
#include <QStringList>

#include <optional>

// The largest PDF accepted (50 MiB; the cards say 50 MB).
constexpr qint64 MaxPdfBytes = 52428800;
// The largest CSV file accepted (100 MiB; the cards say 100 MB): about a million transactions,
// far above any statement, and a bound on what one check and one upload may take.
constexpr qint64 MaxCsvBytes = 104857600;
// "%%EOF" must lie within this many bytes of a PDF's end.
constexpr qint64 PdfEofWindow = 2048;

// The first lines of a CSV file in the program's template; compared exactly.
bool IsTemplateCsvHeader(const QString &header);

enum class TFileVerdict { Accepted, TooBig, Unreadable, EmptyCsv, OffTemplate, LinkOutside };

struct TFileCheck
{
    QString Path;
    TFileVerdict Verdict = TFileVerdict::Accepted;
    QString Entry;      // what the refusal card lists: "name  (60 MB)", "name  (needs a password)", ...
    int PdfPages = -1;  // the page count when the file is a PDF that was opened or scanned
    bool Csv = false;   // checked as a CSV file (by the name it was given)
};

// The checks of one file, first rule first: a link that leads out of the user's own files is
// refused (its entry names where it leads); a PDF above MaxPdfBytes or a CSV above MaxCsvBytes is
// too big; a file that cannot be opened or is empty, a ".pdf" without "%PDF-" at the start or
// "%%EOF" within PdfEofWindow of the end, a ".csv" with a NUL byte in its first 4 KB and no UTF-16
// byte-order mark (a renamed binary file), a PDF that needs a password, or a CSV that cannot be
// read is unreadable; a CSV without rows is empty; a CSV whose header is not the template's is
// off-template; else accepted. Also fills the file's info line cache (uFileInfo) so the list's
// hints never read the file again.
TFileCheck CheckStatementFile(const QString &path);

// The last path component of a full path, or the whole text when it has none.
QString FileNameOf(const QString &path);
// True for ".pdf" / ".csv" in any letter case.
bool HasPdfExtension(const QString &path);
bool HasCsvExtension(const QString &path);
