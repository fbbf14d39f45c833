// A downloaded release archive (tar) as the update unpacks it into a fresh folder, and as the
// command-line updater reads the version of the program in it. The whole input is the archive.
#include "FuzzSupport.h"

#include "update/release/uReleaseArchive.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString tar = Fuzz::WriteFile(QStringLiteral("release.tar"),
                                        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    ReleaseFileVersion(tar);
    const QString folder = Fuzz::WorkDir() + QStringLiteral("/unpacked");
    TReleaseManifest manifest;
    QString error;
    const bool unpacked = UnpackRelease(tar, folder, manifest, &error);
    // A refused release leaves nothing of itself in the folder.
    if (!unpacked && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        std::fprintf(stderr, "fuzz: a refused release (%s) left files behind\n", qPrintable(error));
        std::abort();
    }
    QDir(folder).removeRecursively();
    return 0;
}
