// The cloud stand-in's reader of an uploaded statement (built twice: for CSV files and for PDF
// files, by the extension the file gets), and the transactions table it makes of the lines read.
// The whole input is the file.
#include "FuzzSupport.h"

#include "StatementReader.h"
#include "StatementTables.h"

#ifndef TAVREL_FUZZ_EXTENSION
#error "TAVREL_FUZZ_EXTENSION names the file's extension (\"csv\" or \"pdf\")"
#endif

namespace {

QString GName;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    GName = QStringLiteral("upload." TAVREL_FUZZ_EXTENSION);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::WriteFile(GName, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // The reader never raises; the lines it read are amounts the table writer takes.
    const cloud::StatementRead read = cloud::readStatementFile(path);
    if (read.hasText)
        cloud::transactionsTableBlob(read.lines);
    return 0;
}
