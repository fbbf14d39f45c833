// The main of a fuzz target in the ordinary build (g++ or clang, no libFuzzer, no sanitizers): it
// hands each file named on the command line to the target once, the files of a named folder in
// name order, or standard input when nothing is named. The test build compiles every target so, and
// CTest replays the seeds of fuzz/corpus/ through them, so a target cannot stop building or drift
// from the readers it feeds; scripts/fuzz builds the same sources with libFuzzer instead.
//
//   fuzz_<target> [FILE|FOLDER...]      exit 0 when every input ran; a broken promise aborts
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool RunFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    bool ok = true;
    if (argc < 2) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 2;
        const QByteArray bytes = in.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        ++inputs;
    }
    for (int i = 1; i < argc; ++i) {
        const QString named = QFile::decodeName(argv[i]);
        if (!QFileInfo(named).isDir()) {
            ok = RunFile(named) && ok;
            ++inputs;
            continue;
        }
        const QDir folder(named);
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            ok = RunFile(folder.filePath(name)) && ok;
            ++inputs;
        }
    }
    std::printf("fuzz: %d inputs ran\n", inputs);
    return ok ? 0 : 1;
}
