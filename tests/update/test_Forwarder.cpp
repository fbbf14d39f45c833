// The forwarder: its update switch, where it finds the new program (and what root refuses), the
// run in both modes, and the real program's exit code, argument list and failure line.
#include "uForwarder.h"
#include "uForwarderBox.h"

#include "Artifacts.h"
#include "ui/uCardTestHook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Std(const QString &text)
{
    return text.toStdString();
}

// A fake program: writes its arguments one a line to <its folder>/args.txt and its working folder
// to cwd.txt, prints "updater done" and ends with the code it is given.
void WriteFakeProgram(const QString &path, int exitCode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.txt\"\npwd > \"$d/cwd.txt\"\n"
                              "echo 'updater done'\nexit %1\n")
                   .arg(exitCode)
                   .toUtf8());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

void WriteText(const QString &path, const QByteArray &text, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class ForwarderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Old.isValid() && New.isValid() && Standard.isValid());
        Setup.OwnPath = Std(Old.filePath(QStringLiteral("tavrel")));
        Setup.StandardInstallPath = Std(Standard.filePath(QStringLiteral("bin/tavrel")));
        Setup.ShowMovedMessage = [this] { ++MovedShown; };
    }
    void Point(const QString &target, mode_t mode = 0644)
    {
        WriteText(Old.filePath(QStringLiteral("v2path.txt")), (target + QStringLiteral("\n")).toUtf8(), mode);
    }
    QString NewProgram() const { return New.filePath(QStringLiteral("tavrel")); }
    QString StandardProgram() const { return Standard.filePath(QStringLiteral("bin/tavrel")); }

    QTemporaryDir Old, New, Standard;
    fwd::TForwarderSetup Setup;
    int MovedShown = 0;
};

} // namespace

TEST(ForwarderSwitch, OnlyASwitchNamedUpdateStartsTheUpdateMode)
{
    struct Case
    {
        const char *Argument;
        bool Update;
    } cases[] = {
        {"/update", true}, {"-update", true}, {"--UPDATE", true}, {" /Update:quiet ", true}, {"//update=1", true},
        {"update=1", false}, {"/updater", false}, {"/quiet", false}, {"", false}, {"-", false}, {"/ update", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fwd::IsUpdateSwitch(c.Argument), c.Update) << c.Argument;
    EXPECT_TRUE(fwd::IsUpdateMode({"a", "-x", "/update"}));
    EXPECT_FALSE(fwd::IsUpdateMode({}));
}

TEST_F(ForwarderTest, ResolvesTheTargetAsThePointerTheModeAndRootAllow)
{
    WriteFakeProgram(NewProgram(), 0);
    WriteFakeProgram(StandardProgram(), 0);
    const std::string pointed = Std(NewProgram());
    const std::string standard = Setup.StandardInstallPath;

    // No pointer: normal mode has nothing, update mode the standard path.
    EXPECT_EQ(fwd::ResolveTarget(Setup, false), std::string());
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), standard);

    // A pointer to a missing file: the same.
    Point(Old.filePath(QStringLiteral("gone/tavrel")));
    EXPECT_EQ(fwd::ResolveTarget(Setup, false), std::string());
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), standard);

    // A pipe in the pointer's place is not read (it would hang the forwarder).
    QFile::remove(Old.filePath(QStringLiteral("v2path.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Old.filePath(QStringLiteral("v2path.txt"))).constData(), 0644), 0);
    EXPECT_EQ(fwd::ReadTarget(Std(Old.path() + QLatin1Char('/'))), std::string());
    QFile::remove(Old.filePath(QStringLiteral("v2path.txt")));

    // The pointer, trimmed.
    WriteText(Old.filePath(QStringLiteral("v2path.txt")), ("  " + pointed + "  \r\nsecond line\n").c_str());
    EXPECT_EQ(fwd::ResolveTarget(Setup, false), pointed);
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), pointed);

    if (geteuid() != 0)
        return;
    // As root, a pointer others can write is not followed: the standard path instead.
    Setup.Root = true;
    Point(NewProgram(), 0666);
    EXPECT_EQ(fwd::ResolveTarget(Setup, false), standard);
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), standard);
    // ...nor one whose target others can write.
    Point(NewProgram(), 0644);
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), pointed);
    ASSERT_EQ(::chmod(QFile::encodeName(NewProgram()).constData(), 0777), 0);
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), standard);
    ASSERT_EQ(::chmod(QFile::encodeName(NewProgram()).constData(), 0755), 0);
    // ...nor one in a folder others can write.
    ASSERT_EQ(::chmod(QFile::encodeName(Old.path()).constData(), 0777), 0);
    EXPECT_EQ(fwd::ResolveTarget(Setup, true), standard);
    ASSERT_EQ(::chmod(QFile::encodeName(Old.path()).constData(), 0700), 0);
}

TEST_F(ForwarderTest, UpdateModeRunsTheStandardProgramWithTheSameArgumentsAndItsExitCode)
{
    // /update and /quiet, a pointer to a missing file, the program in the standard folder.
    Point(Old.filePath(QStringLiteral("gone/tavrel")));
    WriteFakeProgram(StandardProgram(), 5);
    EXPECT_EQ(fwd::RunForwarder(Setup, {"/update", "/quiet"}), 5);
    EXPECT_EQ(ReadLines(Standard.filePath(QStringLiteral("bin/args.txt"))),
              (QStringList{QStringLiteral("/update"), QStringLiteral("/quiet")}));
    EXPECT_EQ(ReadLines(Standard.filePath(QStringLiteral("bin/cwd.txt"))),
              QStringList{QFileInfo(Standard.filePath(QStringLiteral("bin"))).canonicalFilePath()});
    EXPECT_EQ(MovedShown, 0);
}

TEST_F(ForwarderTest, NormalModeStartsTheTargetDetachedOrShowsTheMessage)
{
    // Nothing to start: the message, exit code 0.
    EXPECT_EQ(fwd::RunForwarder(Setup, {}), 0);
    EXPECT_EQ(MovedShown, 1);

    // With no arguments the new program gets none; the forwarder does not wait for it.
    WriteFakeProgram(NewProgram(), 9);
    Point(NewProgram());
    EXPECT_EQ(fwd::RunForwarder(Setup, {}), 0);
    const QString args = New.filePath(QStringLiteral("args.txt"));
    for (QDeadlineTimer deadline(60000); !QFileInfo::exists(New.filePath(QStringLiteral("cwd.txt"))) && !deadline.hasExpired();)
        QThread::msleep(10);
    EXPECT_EQ(ReadLines(args), QStringList{QString()});   // printf of no arguments writes one empty line
    EXPECT_EQ(MovedShown, 1);
}

TEST_F(ForwarderTest, AProgramThatCannotStartGivesExitCodeTwo)
{
    WriteText(NewProgram(), "not a program", 0755);
    Point(NewProgram());
    EXPECT_EQ(fwd::RunAndWait(Std(NewProgram()), {"/update"}), fwd::kCannotRun);
    EXPECT_FALSE(fwd::StartDetached(Std(Old.filePath(QStringLiteral("none"))), {}));
}

// The real program, copied into the older folder as "tavrel".
class ForwarderProgramTest : public ForwarderTest
{
protected:
    void SetUp() override
    {
        ForwarderTest::SetUp();
        const QString built = QDir(qEnvironmentVariable("TAVREL_BIN_DIR")).filePath(QStringLiteral("tavrelfwd"));
        ASSERT_TRUE(QFileInfo::exists(built)) << Std(built);
        Forwarder = Old.filePath(QStringLiteral("tavrel"));
        ASSERT_TRUE(QFile::copy(built, Forwarder));
        ASSERT_EQ(::chmod(QFile::encodeName(Forwarder).constData(), 0755), 0);
    }
    // Runs the forwarder with its output redirected to a file; answers its exit code.
    int Run(const QStringList &arguments, const QString &outputFile)
    {
        QProcess process;
        process.setStandardOutputFile(outputFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(Forwarder, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString Forwarder;
};

TEST_F(ForwarderProgramTest, PassesArgumentsUnchangedAndTheExitCodeThrough)
{
    WriteFakeProgram(NewProgram(), 7);
    Point(NewProgram());
    const QString output = Old.filePath(QStringLiteral("out.txt"));
    const QString tricky = QStringLiteral("say \"hi\" to C:\\dir\\");
    EXPECT_EQ(Run({QStringLiteral("/update"), tricky, QStringLiteral("é ü")}, output), 7);
    EXPECT_EQ(ReadLines(New.filePath(QStringLiteral("args.txt"))), (QStringList{QStringLiteral("/update"), tricky, QStringLiteral("é ü")}));
    // The program's own line lands in the same redirected file.
    EXPECT_EQ(ReadLines(output), QStringList{QStringLiteral("updater done")});
}

TEST_F(ForwarderProgramTest, WithoutAnyProgramPrintsTheFailureLineInUtf8AndEndsWithTwo)
{
    const QString folder = Old.filePath(QStringLiteral("Ünïcode"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString moved = folder + QStringLiteral("/tavrel");
    ASSERT_TRUE(QFile::rename(Forwarder, moved));
    Forwarder = moved;
    const QString output = Old.filePath(QStringLiteral("out.txt"));
    if (QFileInfo::exists(QStringLiteral(TAVREL_INSTALLED_PROGRAM)))
        GTEST_SKIP() << "Tavrel is installed in the standard place on this computer";
    EXPECT_EQ(Run({QStringLiteral("-update"), QStringLiteral("/quiet")}, output), 2);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Tavrel update failed: %1 is the old Tavrel 1 shortcut, and %2/v2path.txt does not name "
                             "an installed Tavrel 2. Run %3 /update (exit 2)\n")
                  .arg(moved, folder, QStringLiteral(TAVREL_INSTALLED_PROGRAM)));
}

TEST_F(ForwarderProgramTest, NormalModeWithoutADisplayWritesTheMessageToStandardError)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(Forwarder, {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).startsWith(QStringLiteral("Tavrel has moved to version 2.0")));
}

TEST(ForwarderBox, ThePictureOfTheMovedMessage)
{
    const std::unique_ptr<QMessageBox> box = MakeMovedMessageBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Tavrel"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->text().contains(QStringLiteral("\n\nThis old shortcut could not find the new Tavrel.")));
    // The box lays its text out (wrapped to its width) when it is shown, as exec() shows it.
    box->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(box.get(), ArtifactPng(QStringLiteral("update"), QStringLiteral("forwarder-moved-message"))));
}
