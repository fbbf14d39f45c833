#pragma once

// A home of the tavrel program for the tests that run the program itself: its settings folder, data
// folder and single-instance folder of its own, a tavrel.ini naming the cloud stand-in, and the
// program's log read until a line comes.
#include "StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace program_home {

inline const QString kKey = QStringLiteral("program-test-key-31d7");

// A home for the program: XDG_CONFIG_HOME/Tavrel/ is its data folder (no path.txt beside it).
struct TProgramHome
{
    QTemporaryDir Config;
    QTemporaryDir Data;
    QTemporaryDir Runtime;   // its own single-instance folder: other copies running here don't count

    void WriteSettings(const QString &baseUrl)
    {
        QDir().mkpath(Config.filePath(QStringLiteral("Tavrel")));
        QFile ini(Config.filePath(QStringLiteral("Tavrel/tavrel.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n").arg(baseUrl, kKey).toUtf8());
        QFile identity(Config.filePath(QStringLiteral("Tavrel/identification.ini")));
        ASSERT_TRUE(identity.open(QIODevice::WriteOnly));
        identity.write("[Identification]\r\nRegistration_ID=7002\r\n");
    }

    // cardAnswer: every card is answered so (1 OK, 2 Cancel) instead of waiting for a user. extra:
    // more of the program's environment, over these (offscreen unless it names QT_QPA_PLATFORM).
    std::unique_ptr<QProcess> Start(int cardAnswer = 0, const QProcessEnvironment &extra = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (cardAnswer != 0)
            env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QString::number(cardAnswer));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        process->setProcessEnvironment(env);
        process->start(StandinProcess::binDir() + QStringLiteral("/tavrel"), {});
        return process;
    }
};

// Reads the program's log until it holds text or the program ends (at most two minutes: a loaded machine starts it slowly).
inline QString WaitForLog(QProcess &process, const QString &text)
{
    QString log;
    QElapsedTimer t;
    t.start();
    while (!log.contains(text) && t.elapsed() < 120000) {
        process.waitForReadyRead(100);
        log += QString::fromUtf8(process.readAllStandardError());
        if (process.state() == QProcess::NotRunning) {
            log += QString::fromUtf8(process.readAllStandardError());
            break;
        }
    }
    return log;
}

} // namespace program_home
