#pragma once

// Two workstations of one firm on one cloud stand-in, for tests of several people at once.
//
// The test program itself is one workstation; a child process of the same test program is the
// other. Each has a data folder of its own whose tavrel.ini names the service, the firm key and the
// workstation number, as an installation's does. The child runs one body of a suite named
// ...Child (kept out of the test list); it reaches its folder through the environment.
//
// The two interleave their steps by lines, so that their saves meet in the order the test wants:
// the child says it reached a step (TellParent) and waits for the parent's word (AwaitParent); the
// parent waits for that step (WaitForStep) and answers (Tell). Nothing waits for a time window: a
// wait ends on the line or on the child's end; a child that hangs fails the wait after a minute.
//
// Parent:
//   TWorkstationFolder mine(cloudUrl, key, partner, "1");
//   mine.Use();
//   TOtherWorkstation other;
//   other.Start("MySuiteChild.Body", TWorkstationFolder(cloudUrl, key, partner, "2"));
//   ASSERT_TRUE(other.WaitForStep("loaded"));
//   ... this workstation's save ...
//   other.Tell("go");
//   EXPECT_TRUE(other.Finish());
// Child body:
//   if (!TOtherWorkstation::IsChild()) GTEST_SKIP() << "run by the parent";
//   TWorkstationFolder::FromEnvironment().Use();
//   ...; TellParent("loaded"); ASSERT_EQ(AwaitParent(), "go"); ...
//
// The cloud stand-in both use is the suite's: started with CloudInterfaceOnly() (StandinProcess.h)
// it answers only the service's interface, 404 to every other path and query member.
//
// Main thread of each process.

#include "bridge/uBridgeClient.h"
#include "platform/uIniFile.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

// One workstation's data folder: a temporary folder of the process that made it (kept for the
// child while the parent holds it), or the folder the parent handed to the child.
class TWorkstationFolder
{
public:
    TWorkstationFolder(const QString &baseUrl, const QString &key, const QString &partner, const QString &workstation)
        : FOwn(std::make_shared<QTemporaryDir>()), FPath(FOwn->path()), FPartner(partner), FWorkstation(workstation)
    {
        TIniFile ini(QDir(FPath).filePath(QStringLiteral("tavrel.ini")));
        ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("BaseURL"), baseUrl);
        ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("ApiKey"), key);
        ini.WriteString(QStringLiteral("Workstation"), QStringLiteral("Number"), workstation);
    }
    // The child's folder, as the parent handed it over.
    static TWorkstationFolder FromEnvironment()
    {
        return TWorkstationFolder(qEnvironmentVariable("TAVREL_WS_DATA"), qEnvironmentVariable("TAVREL_WS_PARTNER"));
    }

    QString Path() const { return FPath; }
    QString Partner() const { return FPartner; }
    QString Workstation() const { return FWorkstation; }

    // Points this process's bridge at the service through the folder's tavrel.ini, as the data
    // module's start-up does, with the firm's partner id, the workstation number and the user.
    void Use() const
    {
        ResetBridgeForTests();
        LoadBridgeConfig(FPath);
        SetBridgePartnerId(FPartner);
        SetBridgeWorkstation(FWorkstation);
        SetBridgeUser(OsUserName());
    }

private:
    TWorkstationFolder(const QString &path, const QString &partner) : FPath(path), FPartner(partner)
    {
        const TIniFile ini(QDir(FPath).filePath(QStringLiteral("tavrel.ini")));
        FWorkstation = ini.ReadString(QStringLiteral("Workstation"), QStringLiteral("Number"));
    }

    std::shared_ptr<QTemporaryDir> FOwn;
    QString FPath;
    QString FPartner;
    QString FWorkstation;
};

// The other workstation: this test program run again as a child process on its own folder.
class TOtherWorkstation
{
public:
    ~TOtherWorkstation()
    {
        if (FChild.state() != QProcess::NotRunning) {
            FChild.kill();
            FChild.waitForFinished();
        }
    }

    static bool IsChild() { return qEnvironmentVariableIsSet("TAVREL_WS_DATA"); }

    // Starts the child on one test (suite.name) with the folder (which the parent keeps alive).
    bool Start(const QString &test, const TWorkstationFolder &folder)
    {
        FFolder = std::make_unique<TWorkstationFolder>(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREL_WS_DATA"), folder.Path());
        env.insert(QStringLiteral("TAVREL_WS_PARTNER"), folder.Partner());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FChild.setProcessEnvironment(env);
        FChild.setProcessChannelMode(QProcess::ForwardedErrorChannel);   // its report on stdout, here
        FChild.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
        return FChild.waitForStarted();
    }

    // Waits until the child has said it reached the step; false when it ended (or hung) first.
    bool WaitForStep(const QString &step)
    {
        const QByteArray wanted = QByteArray(kStepMark) + step.toUtf8();
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (FChild.canReadLine()) {
                const QByteArray line = FChild.readLine().trimmed();
                FOutput += line + '\n';
                if (line == wanted)
                    return true;
            }
            if (FChild.state() == QProcess::NotRunning || waited.elapsed() > kHungMs)
                break;
            FChild.waitForReadyRead(100);
        }
        FOutput += FChild.readAll();
        return false;
    }

    // Tells the child the next word it waits for.
    void Tell(const QString &word)
    {
        FChild.write(word.toUtf8() + '\n');
        FChild.waitForBytesWritten();
    }

    // Waits for the child to end; true when its test passed.
    bool Finish()
    {
        FChild.closeWriteChannel();
        FChild.waitForFinished(kHungMs);
        FOutput += FChild.readAll();
        return FChild.exitStatus() == QProcess::NormalExit && FChild.exitCode() == 0;
    }

    // Everything the child wrote on its standard output (its test's report), for a failure message.
    std::string Output() const { return FOutput.toStdString(); }

    static constexpr const char *kStepMark = "workstation-step: ";

private:
    static constexpr int kHungMs = 60000;
    QProcess FChild;
    std::unique_ptr<TWorkstationFolder> FFolder;
    QByteArray FOutput;
};

// In the child: tells the parent the step was reached.
inline void TellParent(const QString &step)
{
    std::fputs((QByteArray(TOtherWorkstation::kStepMark) + step.toUtf8() + '\n').constData(), stdout);
    std::fflush(stdout);
}

// In the child: the parent's next word (empty when the parent closed the channel).
inline QString AwaitParent()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return {};
    return QString::fromStdString(line).trimmed();
}
