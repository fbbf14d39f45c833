// The main of every test program: one QApplication for the whole run, so that widget tests and
// queued calls work, then GoogleTest. Tests run on the offscreen platform, find the stand-in programs
// through TAVREL_BIN_DIR and write pictures for a person to look at under TAVREL_ARTIFACT_DIR.
// Each run gets a private XDG_RUNTIME_DIR (0700, removed at the end), so Qt has nothing to warn about,
// and a private home (PrivateHome.h), so that no test reads or writes the files of the account that
// runs it; a child started by a test shares its parent's. The CTest entry UntouchedHome proves that
// the account's own folders stay as they were.
#include "PrivateHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test programs lie in the build's tests/ folder, beside its bin/ and artifacts/ folders. They are
    // found from the program's own place at run time, so no compile line names the build folder and
    // a second checkout of the project compiles from the cache.
    const QString buildDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path() +
                             QStringLiteral("/..");
    if (qEnvironmentVariableIsEmpty("TAVREL_BIN_DIR"))
        qputenv("TAVREL_BIN_DIR", QFile::encodeName(QDir::cleanPath(buildDir + QStringLiteral("/bin"))));
    if (qEnvironmentVariableIsEmpty("TAVREL_ARTIFACT_DIR"))
        qputenv("TAVREL_ARTIFACT_DIR", QFile::encodeName(QDir::cleanPath(buildDir + QStringLiteral("/artifacts"))));
    // A child started by a test inherits its parent's folder, which lives as long as the parent.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrel-test-runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    const TPrivateHome home;
    if (!home.Ok()) {
        std::fprintf(stderr, "test main: no private home could be made under %s\n", qPrintable(QDir::tempPath()));
        return 2;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
