// The main of every test program: one QApplication for the whole run, so that widget tests and
// queued calls work, then GoogleTest. Tests run on the offscreen platform, find the stand-in programs
// through TAVREL_BIN_DIR and write pictures for a person to look at under TAVREL_ARTIFACT_DIR.
// Each run gets a private XDG_RUNTIME_DIR (0700, removed at the end), so Qt has nothing to warn about.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAVREL_BIN_DIR"))
        qputenv("TAVREL_BIN_DIR", TAVREL_TEST_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("TAVREL_ARTIFACT_DIR"))
        qputenv("TAVREL_ARTIFACT_DIR", TAVREL_TEST_ARTIFACT_DIR);
    // A child started by a test inherits its parent's folder, which lives as long as the parent.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrel-test-runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
