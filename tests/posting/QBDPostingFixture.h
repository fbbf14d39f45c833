#pragma once

// Posting a statement's lines to the tavrel-qbd stand-in: a data module with a small company, a
// client, its settings and a task row, the lines table filled by the test, and the hand-off's
// sorting before PostQBDLines. The posting runs in a session of its own with a recording view and no
// window; a journey that derives from the fixture asks for the Processing Center (WithWindow) and
// posts through the window's session. Crash tests run the same fixture in a child process
// (TAVREL_QBD_CHILD) against the parent's stand-in and data folder.
#include "RecordingPostingView.h"
#include "PostingWiring.h"
#include "processing/uDashboard.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBDSend.h"
#include "posting/uReviewHandOff.h"
#include "posting/uJournalParts.h"
#include "data/uWorkState.h"

#include "../quickbooks/test_QBDFixture.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace qbdposting {

// A server table filled locally, as the service would answer.
inline void Local(TTVBridgeTable *table)
{
    if (!table->Active())
        table->OpenForAppend();
}

struct TLine
{
    const char *Date;
    const char *Desc;
    const char *Total;
    bool Send = true;
};

// The four lines of the crash tests: two deposits, two withdrawals.
inline const QList<TLine> kCrashLines = {{"03/02/2024", "SQUARE DEPOSIT ONE", "110.00"},
                                  {"03/03/2024", "SQUARE DEPOSIT TWO", "220.00"},
                                  {"03/04/2024", "FIRST BANK FEE", "-3.00"},
                                  {"03/05/2024", "OFFICE RENT MARCH", "-900.00"}};

// A statement of identical lines (same date, description and amount), in pairs of deposits and
// withdrawals, and two checks of one day and amount.
inline const QList<TLine> kTwinLines = {
    {"03/02/2024", "CLIENT PAYMENT", "100.00"},  {"03/02/2024", "CLIENT PAYMENT", "100.00"},
    {"03/04/2024", "CHECK 1001", "-50.00"},      {"03/04/2024", "CHECK 1002", "-50.00"},
    {"03/05/2024", "FIRST BANK FEE", "-4.00"},   {"03/05/2024", "FIRST BANK FEE", "-4.00"},
    {"03/06/2024", "CARD SETTLEMENT", "250.00"}, {"03/06/2024", "CARD SETTLEMENT", "250.00"},
    {"03/07/2024", "PAYROLL RUN", "-900.00"},    {"03/07/2024", "PAYROLL RUN", "-900.00"},
    {"03/08/2024", "INTEREST PAID", "0.12"},     {"03/08/2024", "INTEREST PAID", "0.12"},
    {"03/09/2024", "HARDWARE STORE", "-12.34"},  {"03/09/2024", "HARDWARE STORE", "-12.34"},
};

// 1,100 lines: more than one journal entry takes, so it goes in two parts.
inline QList<TLine> LongStatement()
{
    static QList<QByteArray> texts;
    if (texts.isEmpty())
        for (int i = 0; i < 1100; ++i)
            texts << QByteArray("SHOP NUMBER ") + QByteArray::number(1000 + i);
    QList<TLine> lines;
    for (int i = 0; i < 1100; ++i)
        lines.append({"03/02/2024", texts.at(i).constData(), i % 2 ? "-2.00" : "3.00"});
    return lines;
}

class QBDPostingTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        // A child process of a crash test posts to its parent's stand-in and data folder, whose
        // company the parent filled.
        DataPath = IsChild() ? qEnvironmentVariable("TAVREL_QBD_DATA") : Data.path();
        if (IsChild())
            SetQBDesktopAddress(qEnvironmentVariable("TAVREL_QBD_URL"));
        TLocaleService::PinForTests(TLocaleFormats::US());
        OverrideFolderForTests(TFolder::DefaultDataRoot, DataFile(QStringLiteral("root")));
        OverrideFolderForTests(TFolder::RoamingAppData, DataFile(QStringLiteral("roaming")));
        WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\n"));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = DataPath + QLatin1Char('/');
        if (!IsChild()) {
            AddSmallCompany();
            AddAccount(QStringLiteral("Bank Fees"), atExpense);
            AddVendor(QStringLiteral("First Bank"));
        }
        Client(false);
        Local(Module->Table_Settings);
        Module->Table_Settings->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"INCOME_ACCOUNT":"Sales","EXPENSE_ACCOUNT":"Office","CUSTOMER_NAME":"Acme","VENDOR_NAME":"Paper Co"}])"));
        Local(Module->Table_Completed);
        Module->Table_Completed->LoadFromJson(QStringLiteral(
            R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7,"TRANSACTIONS_DATED_TO":"03/28/2024","CREDITS_TOTAL":0,"DEBITS_TOTAL":0}])"));
        MakePostingHost(Module.get(), WithWindow(), View, Window, Session);
        Posting().Statement.Account = QStringLiteral("Checking");
        Posting().Statement.CreditCard = QStringLiteral("No");
        ResetJournalCardUpdatesForTests();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetWorkCardForTests();
        Window.reset();
        Session.reset();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
        TLocaleService::Reset();
        QBDTest::TearDown();
    }

    void WriteIni(const QString &text)
    {
        QFile f(DataFile(QStringLiteral("tavrel.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    void Client(bool journal)
    {
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QStringLiteral(
            R"([{"ID":7,"CLIENT_NAME":"Acme","QB_FILE_PATH":"","QB_FILE_NAME":"","GENERAL_JOURNAL":%1}])")
                                                   .arg(journal ? "true" : "false"));
        Module->Table_Quickbooks->First();
    }
    void Rule(TMemTable *page, const QString &word, const QString &account, const QString &partyField,
              const QString &party)
    {
        page->Append();
        page->FieldByName(QStringLiteral("WORD")).SetAsString(word);
        page->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(account);
        page->FieldByName(partyField).SetAsString(party);
        page->FieldByName(QStringLiteral("EMPTY_") + partyField.left(partyField.indexOf(QLatin1Char('_')))
                          + QStringLiteral("_ACC"))
            .SetAsBoolean(party.isEmpty());
        page->Post();
    }
    void Lines(const QList<TLine> &lines)
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.EmptyDataSet();
        for (const TLine &l : lines) {
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(l.Send);
            t.FieldByName(QStringLiteral("Date")).SetAsString(QLatin1String(l.Date));
            t.FieldByName(QStringLiteral("Description")).SetAsString(QLatin1String(l.Desc));
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(l.Total)));
            t.Post();
        }
    }
    // The hand-off's sorting, then the posting.
    void Post()
    {
        TDataModule1 &dm = *Module;
        SortTickedLines(*dm.Table_Client_Transactions,
                        {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                        Posting().Statement.CreditCard == QLatin1String("Yes"), false);
        PostQBDLines(Posting());
    }
    // The client, with the company file the stand-in has open.
    void ClientWithFile(bool journal)
    {
        const QFileInfo file(QDir(Qbd.DataDir()).absoluteFilePath(QStringLiteral("Tavrel Demo Company.qbw")));
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(
            QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Acme","QB_FILE_PATH":"%1/","QB_FILE_NAME":"%2","GENERAL_JOURNAL":%3}])")
                .arg(file.absolutePath(), file.fileName(), journal ? QStringLiteral("true") : QStringLiteral("false")));
        Module->Table_Quickbooks->First();
    }
    // The hand-off's sorting, then the whole send of the statement (the client with its file);
    // what it raised, if anything.
    std::exception_ptr Send(TQBDSendResult *result = nullptr)
    {
        TDataModule1 &dm = *Module;
        SortTickedLines(*dm.Table_Client_Transactions,
                        {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                        Posting().Statement.CreditCard == QLatin1String("Yes"), false);
        try {
            const TQBDSendResult r = SendStatementToQBD(Posting(), QStringLiteral("U-41"));
            if (result)
                *result = r;
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    int Ticked() { return TickedLineCount(Posting()); }
    static QJsonObject Line(const QJsonObject &txn, int i) { return txn.value("lines").toArray().at(i).toObject(); }

    static bool IsChild() { return qEnvironmentVariableIsSet("TAVREL_QBD_CHILD"); }
    // Starts this test program as a crash test's child running one test (suite.name) against this
    // test's stand-in, data folder and company file, with more environment; under ChildLauncher when
    // that is set (the program and its arguments, the test program's command line after them).
    void StartChild(QProcess &child, const QString &test, const QString &openFile,
                    const QList<std::pair<QString, QString>> &moreEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVREL_QBD_CHILD", "1");
        env.insert("TAVREL_QBD_DATA", DataPath);
        env.insert("TAVREL_QBD_URL", QBDesktopAddress());
        env.insert("TAVREL_QBD_FILE", openFile);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto &[name, value] : moreEnv)
            env.insert(name, value);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList command = ChildLauncher + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + test};
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForStarted());
    }
    // Waits until `done` holds or the child ends, then kills the child and lets the stand-in go on
    // with what it held; answers whether `done` held.
    bool KillWhen(QProcess &child, const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        bool reached = false;
        while (!(reached = done()) && waited.elapsed() < 60000 && child.state() == QProcess::Running)
            child.waitForFinished(50);
        child.kill();
        child.waitForFinished();
        EXPECT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
        return reached;
    }
    // The keys of sent lines in the statement's saved ticks.
    int SavedKeys()
    {
        TStatementContext context = StatementContextOf(Posting());
        QFile f(TWorkState(context).GetTransactionStateFile());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int keys = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            keys += line.trimmed().contains('|') ? 1 : 0;
        return keys;
    }
    // Every line of the statement is in the stand-in's company exactly once: identical lines as
    // often as the statement holds them (descriptions are not parts of one another).
    void ExpectEachLineInOnce(const QList<TLine> &statement)
    {
        QStringList memos;
        for (const QJsonValue &t : Qbd.Transactions())
            for (const QJsonValue &line : t.toObject().value(QStringLiteral("lines")).toArray())
                memos << line.toObject().value(QStringLiteral("memo")).toString();
        QHash<QString, int> wanted;
        for (const TLine &l : statement)
            ++wanted[QString::fromLatin1(l.Desc)];
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            const QString &desc = it.key();
            const auto found = std::count_if(memos.begin(), memos.end(), [&](const QString &m) { return m.contains(desc, Qt::CaseInsensitive); });
            EXPECT_EQ(it.value(), found) << desc.toStdString() << " in " << memos.join(" | ").toStdString();
        }
    }
    QString DataFile(const QString &name) const { return QDir(DataPath).filePath(name); }

    // A journey posts through the Processing Center; the posting suites need no window.
    virtual bool WithWindow() const { return false; }
    // The session the test posts through: the window's when there is one, else the fixture's own.
    TPostingSession &Posting() { return Window ? Window->Posting : *Session; }

    QTemporaryDir Data;
    QString DataPath;
    QStringList ChildLauncher;
    std::unique_ptr<TDataModule1> Module;
    TRecordingPostingView View;
    std::unique_ptr<TPostingSession> Session;
    std::unique_ptr<TfDashboard> Window;
};

} // namespace qbdposting
