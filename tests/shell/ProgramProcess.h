#pragma once

// The real program in a process of its own, as one computer runs it: settings, data and runtime
// folders of its own, the cloud stand-in's address and the firm's key in its settings, its cards
// answered by the test hook, and its log read until a line comes.

#include "StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct TProgramProcess
{
    QTemporaryDir Config;
    QTemporaryDir Data;
    QTemporaryDir Runtime;
    QProcess Program;
    QString Log;

    ~TProgramProcess() { Stop(); }

    // A file of the settings folder.
    void Write(const QString &name, const QByteArray &text)
    {
        QFile file(Config.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The service's address, the firm's key and its registration id.
    void WriteSettings(const QString &cloudUrl, const QString &key, const QString &partner)
    {
        QDir().mkpath(Config.filePath(QStringLiteral("Tavrel")));
        Write(QStringLiteral("Tavrel/tavrel.ini"), QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n").arg(cloudUrl, key).toUtf8());
        Write(QStringLiteral("Tavrel/identification.ini"),
              QStringLiteral("[Identification]\r\nRegistration_ID=%1\r\n").arg(partner).toUtf8());
    }
    void Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QStringLiteral("1"));
        Program.setProcessEnvironment(env);
        Program.setWorkingDirectory(Data.path());
        Program.start(StandinProcess::binDir() + QStringLiteral("/tavrel"), {});
        ASSERT_TRUE(Program.waitForStarted(10000));
    }
    // Reads the program's log until it holds the text (at most two minutes: a loaded machine starts it slowly).
    bool WaitForLog(const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!Log.contains(text) && clock.elapsed() < 120000 && Program.state() != QProcess::NotRunning) {
            Program.waitForReadyRead(100);
            Log += QString::fromUtf8(Program.readAllStandardError());
        }
        Log += QString::fromUtf8(Program.readAllStandardError());
        return Log.contains(text);
    }
    void Stop()
    {
        if (Program.state() == QProcess::NotRunning)
            return;
        Program.terminate();
        if (!Program.waitForFinished(5000))
            Program.kill();
        Program.waitForFinished();
    }
};
