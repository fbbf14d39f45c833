// The send window's checks of a statement file (built twice: as the CSV check and as the PDF
// check, by the extension the file gets): the verdict, the info line the list's hints show, and
// for an accepted CSV the preview's table. The whole input is the file.
#include "FuzzSupport.h"

#include "intake/uFileChecks.h"
#include "intake/uFileInfo.h"

#ifndef TAVREL_FUZZ_EXTENSION
#error "TAVREL_FUZZ_EXTENSION names the file's extension (\"csv\" or \"pdf\")"
#endif

namespace {

QString GPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    GPath = Fuzz::WorkDir() + QStringLiteral("/Statement January." TAVREL_FUZZ_EXTENSION);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::WriteFile(FileNameOf(GPath), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // The checks document no exception: a file they cannot read is a verdict.
    const TFileCheck check = CheckStatementFile(GPath);
    if (check.Verdict == TFileVerdict::Accepted && HasCsvExtension(GPath)) {
        CsvRowCount(GPath);
        CsvAsHtml(GPath);
    }
    if (HasPdfExtension(GPath))
        PdfPageCountInText(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
