// The statement upload against the cloud stand-in's FTP endpoint (pyftpdlib) and its reader: the
// logins per file, the task rows, the failures that leave the queue consistent, the card, and the
// texts and period wordings of the second read and the empty statements.
#include "DemoFirm.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uKeptLines.h"
#include "processing/uSecondRead.h"
#include "processing/uUpload.h"
#include "posting/uAutoResume.h"
#include "platform/qbd/uQBKitTypes.h"
#include "ui/uWorkCard.h"
#include "ui/uWorkCardFace.h"
#include "platform/uClock.h"

#include "Artifacts.h"
#include "app/uProgramWiring.h"
#include "StandinProcess.h"
#include "WorkstationViews.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "services/uShutdown.h"
#include "platform/uFtpClient.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"

#include "../quickbooks/test_QBDFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// --- texts and names --------------------------------------------------------------------------

TEST(UploadTexts, RemoteNamesLoginsAndLiveTexts)
{
    const QString uid = QStringLiteral("17-12-26--07-30-00-000--ROOT--P1--ID--abcdefghij0123456789");
    EXPECT_EQ(RemoteStatementName(uid, QStringLiteral("/tmp/x/Jan^March.PDF")), uid + QStringLiteral(".PDF"));
    EXPECT_EQ(RemoteStatementName(uid, QStringLiteral("/tmp/x/visa.csv")), uid + QStringLiteral(".csv"));
    EXPECT_EQ(RemoteStatementName(uid, QStringLiteral("/tmp/x/noext")), uid);

    EXPECT_TRUE(UsesAdvancedLogin(true, QStringLiteral("a.pdf")));
    EXPECT_FALSE(UsesAdvancedLogin(true, QStringLiteral("a.CsV")));
    EXPECT_FALSE(UsesAdvancedLogin(false, QStringLiteral("a.pdf")));

    EXPECT_EQ(SendingStatementText(1, 1), QStringLiteral("Sending your statement"));
    EXPECT_EQ(SendingStatementText(1000, 1200), QStringLiteral("Sending statement 1,000 of 1,200"));

    EXPECT_EQ(ReadingLiveText(false, 3, 5), QStringLiteral("2 of 5 statements read"));
    EXPECT_EQ(ReadingLiveText(false, 5, 5), QStringLiteral("Reading 5 statements"));
    EXPECT_EQ(ReadingLiveText(false, 1, 1), QStringLiteral("Reading your statement"));
    EXPECT_EQ(ReadingLiveText(true, 1, 1), QStringLiteral("Taking a closer look, a few more minutes"));
}

TEST(UploadTexts, EmptyStatementPeriods)
{
    const struct
    {
        const char *from, *to, *text;
    } cases[] = {
        {"3/1/24", "3/31/24", "March 1 to 31, 2024"},
        {"12/5/23", "1/4/24", "December 5, 2023 to January 4, 2024"},
        {"02/01/2024", "03/15/2024", "February 1 to March 15, 2024"},
        {"13/1/24", "3/31/24", "13/1/24 to 3/31/24"},   // no month 13: shown as given
        {"", " 3/31/24 ", "3/31/24"},
        {"3/1/1999", "3/31/1999", "3/1/1999 to 3/31/1999"},   // before 2000
        // A day past the month's end names the month written, as written.
        {"2/30/24", "2/31/24", "February 30 to 31, 2024"},
        {"2/1/24", "2/30/24", "February 1 to 30, 2024"},
        {"4/31/24", "5/2/24", "April 31 to May 2, 2024"},
        {"12/31/23", "12/32/23", "12/31/23 to 12/32/23"},   // no day 32: shown as given
    };
    for (const auto &c : cases)
        EXPECT_EQ(EmptyStatementPeriod(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), QString::fromLatin1(c.text))
            << c.from << " " << c.to;
}

TEST(UploadTexts, ShortFolders)
{
    const QString folder80 = QStringLiteral("/home/firm/") + QString(69, QLatin1Char('f'));
    ASSERT_EQ(folder80.size(), 80);
    EXPECT_EQ(ShortFolder(folder80 + QLatin1Char('/')), folder80.left(18) + QStringLiteral("…") + folder80.right(37));
    EXPECT_EQ(ShortFolder(QStringLiteral("/home/firm/statements/")), QStringLiteral("/home/firm/statements"));
}

TEST(UploadSettings, MissingSettingsAreNamedAndTheFileIsOwnerOnly)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tavrel.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Upload]\nHost=127.0.0.1\nStandardPassword=one\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    try {
        ReadUploadSettings(ini);
        FAIL() << "a missing password was accepted";
    } catch (const EUploadSettings &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("AdvancedPassword")));
    }
    EXPECT_FALSE(QFile(ini).permissions() & QFileDevice::ReadOther);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("AdvancedPassword=two\n");
    f.close();
    const TUploadSettings s = ReadUploadSettings(ini);
    EXPECT_EQ(s.Standard.User, QStringLiteral("Bank-Processor-V1"));
    EXPECT_EQ(s.Advanced.User, QStringLiteral("Bank-Processor-V2"));
    EXPECT_EQ(s.Standard.Port, 3321);
    EXPECT_FALSE(s.Standard.RequireTls);
}

// --- against the cloud stand-in -----------------------------------------------------------------

class UploadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm, {QStringLiteral("--ftp-port"), QStringLiteral("0"), QStringLiteral("--read-delay-ms"),
                                      QStringLiteral("50")});
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        TLocaleService::PinForTests(TLocaleFormats::US());
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        Clear(QStringLiteral("TV_TASKS_WITHDRAWN"));
        WriteSettings({});
        Module = ProcessingCenterModule(Data.path(), Partner());
        ContinueSettingsIni() = Ini();
        if (!fCommunication())
            CreateCommunicationWindow(false);
        fCommunication()->MemoCommunication()->SetLines({});
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            CardTitles << card.Title;
            QStringList texts;
            for (const QLabel *label : card.Window->findChildren<QLabel *>())
                texts << label->text();
            for (const QTextEdit *edit : card.Window->findChildren<QTextEdit *>())
                texts << edit->toPlainText();
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                texts << label->Caption();
            CardDetails << texts.join(QLatin1Char('\n'));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing"), CardFile(card.Title)));
            return 1;
        });
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->show();
    }

    void TearDown() override
    {
        DashboardFtp().Disconnect();
        Window.reset();
        SetCardAnswerHook({});
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
        ResetBridgeForTests();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    static QString CardFile(QString title)
    {
        return QStringLiteral("card_") + title.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    }
    static QJsonArray Rows(const QString &resource) { return FirmRows(Partner(), resource); }
    static void Clear(const QString &resource) { ClearFirmRows(Partner(), resource); }
    static void Control(const QString &path, const QJsonObject &body)
    {
        BridgeCall(QStringLiteral("POST"), path, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    static QJsonArray Uploads()
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/uploads")).toUtf8()).array();
    }

    // The [Upload] settings of this stand-in's FTP endpoint, with extra lines.
    void WriteSettings(const QStringList &extra)
    {
        ASSERT_TRUE(WriteUploadSettings(*Cloud, Ini(), extra)) << Cloud->startOutput().toStdString();
    }
    QString Ini() const { return Data.filePath(QStringLiteral("tavrel.ini")); }

    QString NewUid() const { return TestStatementUid(Partner()); }

    // A statement file in the test folder; CSV files get two lines.
    QString MakeFile(const QString &name)
    {
        const QString path = Files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            f.write("\xEF\xBB\xBF" "Date,Amount,Description\n03/05/2024,-4.50,COFFEE\n03/09/2024,100.00,DEPOSIT\n");
        else
            f.write("%PDF-1.4\n% not a real statement\n");
        return path;
    }

    // A send-queue row of workstation 1 for the file; its unique id.
    QString Queue(const QString &path, const QString &account = QStringLiteral("Checking"), bool card = false,
                  const QString &clientId = QStringLiteral("1"))
    {
        const QString uid = QueueStatementFile(Partner(), path, account, card, clientId);
        Module->Table_Send2Server->Refresh();
        return uid;
    }

    // A PDF statement with a text layer in the demo layout.
    QString MakePdf(const QString &name, const QStringList &lines)
    {
        const QString path = Files.filePath(name);
        QPdfWriter pdf(path);
        QPainter painter(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(10);
        painter.setFont(font);
        const int step = painter.fontMetrics().height() * 2;
        int y = step;
        for (const QString &line : lines) {
            painter.drawText(200, y, line);
            y += step;
        }
        return path;
    }
    static QStringList PdfLines()
    {
        return {QStringLiteral("Bank: First Demo Bank"), QStringLiteral("Account: 1234"),
                QStringLiteral("Account type: Checking"), QStringLiteral("Period: 03/01/2024 to 03/31/2024"),
                QStringLiteral("Opening balance: 1,000.00"), QStringLiteral("Closing balance: 1,095.50"),
                QStringLiteral("03/05/2024 COFFEE SHOP -4.50 995.50"), QStringLiteral("03/09/2024 DEPOSIT 100.00 1,095.50")};
    }

    QJsonObject TaskOf(const QString &uid)
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject();
        return {};
    }

    int SentCount()
    {
        int sent = 0;
        for (const QJsonValue &row : Rows(QStringLiteral("TV_SEND_QUEUE")))
            sent += row.toObject().value("SENT").toBool() ? 1 : 0;
        return sent;
    }

    // QuickBooks Desktop's stand-in with another company file open (busy: it answers no company
    // read either), for the test's life; the program's address of QuickBooks is put back after it.
    struct TOtherCompanyFile
    {
        QString Before = QBDesktopAddress();
        QBDStandin Qbd;
        ~TOtherCompanyFile() { SetQBDesktopAddress(Before); }
    };
    static void OpenAnotherCompanyFile(TOtherCompanyFile &qbd, bool busy = false)
    {
        ASSERT_TRUE(qbd.Qbd.Start()) << qbd.Qbd.Error().toStdString();
        QJsonObject state{{"open_file", "/srv/books/Another Company.qbw"}};
        if (busy)
            state.insert(QStringLiteral("busy"), true);
        ASSERT_EQ(200, qbd.Qbd.Control(QStringLiteral("state"), state));
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QTemporaryDir Data;
    QTemporaryDir Files;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QStringList CardTitles;
    QStringList CardDetails;
};

TEST_F(UploadTest, AdvancedReadModeConnectsPerLoginKindAndWritesTheTaskFields)
{
    Window->SetAdvancedReadBox(true);
    const QString pdf1 = Queue(MakeFile(QStringLiteral("Jan^March.PDF")));
    const QString csv = Queue(MakeFile(QStringLiteral("visa.csv")), QStringLiteral("Visa"), true);
    const QString pdf2 = Queue(MakeFile(QStringLiteral("feb.pdf")));
    const int before = DashboardFtp().ConnectionsOpened();
    bool pictured = false;
    SetWaitPassObserverForTests([&](qint64) {
        if (pictured)
            return;
        pictured = true;   // the window while the first file goes up
        RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("processing"), QStringLiteral("upload_under_way")));
    });
    UploadQueuedFiles(*Window, Ini());
    SetWaitPassObserverForTests({});

    EXPECT_EQ(DashboardFtp().ConnectionsOpened() - before, 3) << "advanced, standard, advanced";
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 0);
    EXPECT_TRUE(Window->CurrentBatchHasCSV);
    EXPECT_TRUE(Window->Timer_UpdateDatabase->Enabled());
    QStringList stored;
    for (const QJsonValue &u : Uploads())
        stored << u.toObject().value("name").toString() + QLatin1Char(' ') + u.toObject().value("user").toString();
    EXPECT_TRUE(stored.contains(pdf1 + QStringLiteral(".PDF Bank-Processor-V2"))) << stored.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stored.contains(csv + QStringLiteral(".csv Bank-Processor-V1")));

    const struct
    {
        QString uid;
        const char *csvFlag;
        int version;   // 0: not set
        const char *card;
    } expected[] = {{pdf1, "1", 2, "0"}, {csv, "1", 0, "1"}, {pdf2, "1", 2, "0"}};   // the advanced login's files are "CSV"
    for (const auto &e : expected) {
        const QJsonObject task = TaskOf(e.uid);
        ASSERT_FALSE(task.isEmpty()) << e.uid.toStdString();
        EXPECT_EQ(task.value("PARTNER_ID").toString(), Partner());
        EXPECT_EQ(task.value("CLIENT_ID").toInteger(), 1);
        EXPECT_EQ(task.value("CSV").toVariant().toString(), QString::fromLatin1(e.csvFlag));
        EXPECT_EQ(task.value("CREDITCARD").toVariant().toString(), QString::fromLatin1(e.card));
        EXPECT_EQ(task.value("VERSION").toInt(), e.version);
        EXPECT_EQ(task.value("DELETE_REQUEST").toInt(), 0);
        EXPECT_FALSE(task.value("FILE_RECEIVED").toString().isEmpty());
    }
    const QStringList memo = fCommunication()->MemoCommunication()->Lines();
    EXPECT_EQ(memo.first(), QStringLiteral("Connecting to the Tavrel cloud..."));
    EXPECT_TRUE(memo.contains(QStringLiteral("to work its magic!")));
}

TEST_F(UploadTest, TheReaderFillsTheTaskFromTheCsvFile)
{
    const QString uid = Queue(MakeFile(QStringLiteral("checking.csv")));
    UploadQueuedFiles(*Window, Ini());
    QJsonObject task;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        task = TaskOf(uid);
        return task.value("COMPLETED").toString() == QLatin1String("1");
    }, 10000));
    // When it was read, as the service writes its times: ending in Z or an offset from UTC, so that
    // it names one moment wherever it is read.
    const QString converted = task.value("FILE_CONVERTED").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("T\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)$")).match(converted).hasMatch())
        << converted.toStdString();
    EXPECT_LE(qAbs(QDateTime::fromString(converted, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTimeUtc())), 60)
        << converted.toStdString();
    EXPECT_EQ(task.value("STARTED").toString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(task.value("CREDITS_TOTAL").toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(task.value("DEBITS_TOTAL").toDouble(), 4.5);
    EXPECT_EQ(task.value("TRANSACTIONS").toInt(), 2);
    // The reading time in seconds: a quick read is a fraction of one, never "0".
    bool seconds = false;
    const double took = task.value("PROCESSING_TIME").toString().toDouble(&seconds);
    EXPECT_TRUE(seconds && took > 0) << task.value("PROCESSING_TIME").toString().toStdString();
    const QByteArray table = QByteArray::fromBase64(task.value("TRANSACTIONS_TABLE").toString().remove(QStringLiteral("\r\n")).toLatin1());
    EXPECT_EQ(StatementBytesRowCount(table), 2);
}

TEST_F(UploadTest, AFailureOnTheThirdOfFiveLeavesTwoSentAndTheCard)
{
    const struct
    {
        const char *name;
        QJsonObject control;
    } failures[] = {{"refused login", {{"refuse_login", true}}},
                    {"452", {{"fail_store", true}}},
                    {"cut store", {{"cut_after", 10}}}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        Module->Table_Send2Server->Refresh();
        Module->Table_Tasks->Refresh();
        CardTitles.clear();
        const int uploadsAtStart = int(Uploads().size());
        Queue(MakeFile(QStringLiteral("one.csv")));
        Queue(MakeFile(QStringLiteral("two.csv")));
        UploadQueuedFiles(*Window, Ini());
        // The stand-in notes a stored file when its FTP server reports it, just after the
        // transfer ended: both are counted before the failing run starts.
        const int uploadsBefore = uploadsAtStart + 2;
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(Uploads().size()) == uploadsBefore; }, 5000));
        for (const char *name : {"three.csv", "four.csv", "five.csv"})
            Queue(MakeFile(QString::fromLatin1(name)));
        Control(QStringLiteral("/__test/ftp"), f.control);
        try {
            UploadQueuedFiles(*Window, Ini());
            ADD_FAILURE() << "the upload did not fail";
        } catch (...) {
            ReportUploadFailure(*Window, std::current_exception());
        }
        EXPECT_EQ(Rows(QStringLiteral("TASKS")).size(), 2);
        EXPECT_EQ(SentCount(), 2);
        EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 3);
        EXPECT_EQ(int(Uploads().size()), uploadsBefore) << "a failed store never lands";
        EXPECT_EQ(CardTitles, QStringList{QStringLiteral("The statements were not sent")});
        EXPECT_TRUE(Window->bSend2Server2->isEnabled());
        EXPECT_EQ(Window->Panel_WorkingOn->text(), TfDashboard::IdleClientLine());
    }
}

// Each file goes up while the one before it is recorded (its task and its Sent mark): a store that
// fails meanwhile leaves the file before recorded and marked, itself and the rest queued, and the
// next run sends each of them once.
TEST_F(UploadTest, AStoreThatFailsWhileTheFileBeforeIsRecordedLeavesThatOneSentAndTheRestQueued)
{
    const QString one = Queue(MakeFile(QStringLiteral("one.csv")));
    const QString two = Queue(MakeFile(QStringLiteral("two.csv")));
    const QString three = Queue(MakeFile(QStringLiteral("three.csv")));
    const int uploadsBefore = int(Uploads().size());
    // Armed while the first file goes up: the next store, the second file's, is refused.
    std::atomic<bool> armed{false};
    SetFtpStoreProbeForTests([&armed](qint64) {
        if (!armed.exchange(true))
            Control(QStringLiteral("/__test/ftp"), {{"fail_store", true}});
    });
    try {
        UploadQueuedFiles(*Window, Ini());
        ADD_FAILURE() << "the upload did not fail";
    } catch (...) {
        ReportUploadFailure(*Window, std::current_exception());
    }
    SetFtpStoreProbeForTests({});
    EXPECT_FALSE(TaskOf(one).isEmpty());
    EXPECT_TRUE(TaskOf(two).isEmpty());
    EXPECT_TRUE(TaskOf(three).isEmpty());
    EXPECT_EQ(SentCount(), 1);
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 2);
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("The statements were not sent")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(Uploads().size()) == uploadsBefore + 1; }, 5000)) << "only the first file landed";

    CardTitles.clear();
    UploadQueuedFiles(*Window, Ini());
    EXPECT_TRUE(CardTitles.isEmpty()) << CardTitles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(SentCount(), 3);
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("TASKS")).size(), 3);
    EXPECT_FALSE(TaskOf(two).isEmpty());
    EXPECT_FALSE(TaskOf(three).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(Uploads().size()) == uploadsBefore + 3; }, 5000));
    QStringList names;
    for (const QJsonValue &u : Uploads())
        names << u.toObject().value("name").toString();
    for (const QString &uid : {one, two, three})
        EXPECT_EQ(names.count(uid + QStringLiteral(".csv")), 1) << uid.toStdString();
}

// While a file is recorded the next one goes up by itself, and no further: held once each file's
// task is written, the run lets the next file land and begins no store after it until the file is
// marked sent, so a failure never leaves more than one file stored without its task.
TEST_F(UploadTest, WhileAFileIsRecordedOnlyTheNextOneGoesUp)
{
    QStringList uids;
    for (const char *name : {"one.csv", "two.csv", "three.csv", "four.csv"})
        uids << Queue(MakeFile(QString::fromLatin1(name)));
    const int uploadsBefore = int(Uploads().size());
    std::atomic<int> begun{0};
    SetFtpStoreProbeForTests([&begun](qint64 taken) {
        if (taken == 0)
            ++begun;
    });
    QStringList seen;
    SetUploadTaskProbeForTests([&](const QString &uid) {
        const int k = int(uids.indexOf(uid)) + 1;
        if (k >= uids.size())
            return;
        const auto landed = [&] {
            for (const QJsonValue &u : Uploads())
                if (u.toObject().value("name").toString() == uids.at(k) + QStringLiteral(".csv"))
                    return true;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (!landed() && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen << QStringLiteral("%1: next landed %2, stores begun %3").arg(k).arg(landed()).arg(begun.load());
    });
    const auto unset = qScopeGuard([] {
        SetUploadTaskProbeForTests({});
        SetFtpStoreProbeForTests({});
    });
    UploadQueuedFiles(*Window, Ini());

    EXPECT_EQ(seen, (QStringList{QStringLiteral("1: next landed 1, stores begun 2"), QStringLiteral("2: next landed 1, stores begun 3"),
                                 QStringLiteral("3: next landed 1, stores begun 4")}));
    EXPECT_EQ(SentCount(), 4);
    EXPECT_EQ(int(Uploads().size()), uploadsBefore + 4);
}

TEST_F(UploadTest, AMissingFileLeavesTheQueueAndAnExistingTaskIsOnlyMarkedSent)
{
    const QString gone = MakeFile(QStringLiteral("moved.pdf"));
    Queue(gone);
    QFile::remove(gone);
    // A run that stopped after writing the task: the task is there, the row is still queued.
    const QString file = MakeFile(QStringLiteral("again.csv"));
    const QString uid = Queue(file);
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=%1").arg(Partner()),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"UNIQUE_ID", uid}, {"WORKSTATION", 1}, {"CLIENT_ID", 1},
                                                           {"STARTED", "0"}, {"COMPLETED", "0"}})
                                     .toJson(QJsonDocument::Compact)));
    Module->Table_Tasks->Refresh();
    const int uploadsBefore = int(Uploads().size());
    UploadQueuedFiles(*Window, Ini());

    EXPECT_EQ(int(Uploads().size()), uploadsBefore) << "nothing stored twice, nothing stored from a missing file";
    EXPECT_EQ(Rows(QStringLiteral("TV_SEND_QUEUE")).size(), 1) << "the missing file's row left the queue";
    EXPECT_EQ(SentCount(), 1);
    EXPECT_EQ(Rows(QStringLiteral("TASKS")).size(), 1);
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("A statement file is missing")});
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("  • moved.pdf")));
}

TEST_F(UploadTest, AnEmptyQueueOpensNoConnection)
{
    const int before = DashboardFtp().ConnectionsOpened();
    QFile::remove(Ini());   // no settings are needed when nothing goes up
    UploadQueuedFiles(*Window, Ini());
    EXPECT_EQ(DashboardFtp().ConnectionsOpened(), before);
    EXPECT_TRUE(Window->Timer_UpdateDatabase->Enabled());
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("Files Sent.")));
}

TEST_F(UploadTest, TheReaderTakesThePdfLayoutAndAFileWithoutText)
{
    const QString pdf = Queue(MakePdf(QStringLiteral("march.pdf"), PdfLines()));
    const QString blank = Queue(MakePdf(QStringLiteral("scan.pdf"), {}));
    UploadQueuedFiles(*Window, Ini());
    QJsonObject task, none;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        task = TaskOf(pdf);
        none = TaskOf(blank);
        return task.value("COMPLETED").toString() == QLatin1String("1") && none.value("COMPLETED").toString() == QLatin1String("1");
    }, 10000));
    EXPECT_EQ(task.value("BANK").toString(), QStringLiteral("First Demo Bank"));
    EXPECT_EQ(task.value("STATEMENT_FROM").toString(), QStringLiteral("03/01/2024"));
    EXPECT_EQ(task.value("STATEMENT_TO").toString(), QStringLiteral("03/31/2024"));
    EXPECT_DOUBLE_EQ(task.value("STARTING_BALANCE").toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(task.value("ENDING_BALANCE").toDouble(), 1095.5);
    EXPECT_DOUBLE_EQ(task.value("DEBITS_TOTAL").toDouble(), 4.5);
    EXPECT_EQ(task.value("VALIDATION").toString(), QStringLiteral("Passed"));
    EXPECT_EQ(task.value("PDF_PAGES").toInt(), 1);
    EXPECT_TRUE(none.value("TRANSACTIONS_TABLE").isNull() || none.value("TRANSACTIONS_TABLE").toString().isEmpty());
    EXPECT_TRUE(none.value("SUMMARY").toString().contains(QStringLiteral("no text layer")));
}

// A file holding two accounts: the note names them, the map gives every line its account and each
// account its printed figures, and the statement validates account by account. A CSV file's
// Account column does the same.
TEST_F(UploadTest, TheReaderFindsTheAccountsOfAFileHoldingSeveral)
{
    const QString pdf = Queue(MakePdf(QStringLiteral("two.pdf"),
                                      {QStringLiteral("Bank: First Demo Bank"), QStringLiteral("Account: 1234"),
                                       QStringLiteral("Period: 05/01/2024 to 05/31/2024"), QStringLiteral("Checking ending 1234"),
                                       QStringLiteral("Opening balance: 1,000.00"), QStringLiteral("Closing balance: 1,095.50"),
                                       QStringLiteral("Deposits: 100.00"), QStringLiteral("Debits: 4.50"),
                                       QStringLiteral("05/02/2024 DEPOSIT 100.00 1,100.00"),
                                       QStringLiteral("05/05/2024 COFFEE -4.50 1,095.50"), QStringLiteral("Savings ending 5678"),
                                       QStringLiteral("Opening balance: 500.00"), QStringLiteral("Closing balance: 512.50"),
                                       QStringLiteral("05/31/2024 INTEREST PAID 12.50 512.50")}));
    const QString csvPath = Files.filePath(QStringLiteral("cards.csv"));
    {
        QFile f(csvPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,Amount,Description,Account\n05/03/2024,-20.00,LUNCH,Visa card ending 1111\n"
                "05/04/2024,-35.00,TAXI,Visa card ending 2222\n05/09/2024,-5.00,COFFEE,Visa card ending 1111\n");
    }
    const QString csv = Queue(csvPath, QStringLiteral("Visa"), true);
    UploadQueuedFiles(*Window, Ini());
    QJsonObject task, cards;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        task = TaskOf(pdf);
        cards = TaskOf(csv);
        return task.value("COMPLETED").toString() == QLatin1String("1") && cards.value("COMPLETED").toString() == QLatin1String("1");
    }, 10000));
    EXPECT_EQ(task.value("ACCOUNTS_NOTE").toString(), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"));
    EXPECT_EQ(task.value("VALIDATION").toString(), QStringLiteral("Passed"));
    EXPECT_EQ(task.value("TRANSACTIONS").toInt(), 3);
    const QJsonObject map = QJsonDocument::fromJson(BridgeCall(QStringLiteral("GET"), QStringLiteral("/v1/tasks/accounts-map?uid=") + pdf, {}).toUtf8()).object();
    EXPECT_EQ(map.value("accounts").toArray(), (QJsonArray{QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")}));
    EXPECT_EQ(map.value("kinds").toArray(), (QJsonArray{QStringLiteral("bank"), QStringLiteral("bank")}));
    const QJsonArray tx = map.value("tx").toArray();
    ASSERT_EQ(tx.size(), 3);
    EXPECT_EQ(tx.at(1).toArray(), (QJsonArray{0, QStringLiteral("2024-05-05"), QStringLiteral("-4.50"), QStringLiteral("COFFEE")}));
    EXPECT_EQ(tx.at(2).toArray().at(0).toInt(), 1);
    const QJsonObject checking = map.value("summary").toArray().at(0).toObject();
    EXPECT_EQ(checking.value("dep").toString(), QStringLiteral("100.00"));
    EXPECT_EQ(checking.value("deb").toString(), QStringLiteral("4.50"));
    EXPECT_FALSE(map.value("summary").toArray().at(1).toObject().contains(QStringLiteral("dep")));

    EXPECT_EQ(cards.value("ACCOUNTS_NOTE").toString(), QStringLiteral("2 accounts: Visa card ending 1111; Visa card ending 2222"));
    const QJsonObject cardMap = QJsonDocument::fromJson(BridgeCall(QStringLiteral("GET"), QStringLiteral("/v1/tasks/accounts-map?uid=") + csv, {}).toUtf8()).object();
    EXPECT_EQ(cardMap.value("kinds").toArray(), (QJsonArray{QStringLiteral("card"), QStringLiteral("card")}));
    EXPECT_EQ(cardMap.value("tx").toArray().size(), 3);
}

// Kept lines come back after a stop while the service's table is the same one; a table read again
// drops them; a statement that left the queue is forgotten.
TEST_F(UploadTest, KeptLinesRestoredDroppedAndForgotten)
{
    // The Processing Center reads the lines through the program's own wiring: this window is the one.
    const QPointer<TfDashboard> shown = fDashboard;
    fDashboard = Window.get();
    WireKeptLines();
    const auto unhook = qScopeGuard([shown] {
        DashboardHooks().LoadStatementLines = {};
        fDashboard = shown;
    });
    const QString uid = Queue(MakeFile(QStringLiteral("kept.csv")));
    const QString otherPath = Files.filePath(QStringLiteral("other.csv"));
    {
        QFile f(otherPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,Amount,Description\n03/05/2024,-4.50,COFFEE\n03/09/2024,100.00,DEPOSIT\n03/12/2024,-20.00,FUEL\n");
    }
    const QString other = Queue(otherPath);
    UploadQueuedFiles(*Window, Ini());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return TaskOf(uid).value("COMPLETED").toString() == QLatin1String("1") &&
               TaskOf(other).value("COMPLETED").toString() == QLatin1String("1");
    }, 10000));
    TDataModule1 &dm = *Module;
    const auto reload = [&] {
        for (TMemTable *t : {static_cast<TMemTable *>(dm.Table_Tasks), static_cast<TMemTable *>(dm.Table_Queue),
                             static_cast<TMemTable *>(dm.Table_Completed)})
            t->Refresh();
        dm.Table_Completed->Locate(QStringLiteral("UNIQUE_ID"), uid);
        dm.Table_Queue->Locate(QStringLiteral("UNIQUE_ID"), uid);
        Window->bReadTransactionsClick();
    };
    reload();
    TMemTable &lines = *dm.Table_Client_Transactions;
    ASSERT_EQ(lines.RecordCount(), 2);
    EXPECT_FALSE(Window->FLinesKept);
    lines.First();
    lines.Edit();
    lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(false);
    lines.Post();
    KeepLinesAtStop(*Window);

    reload();
    EXPECT_TRUE(Window->FLinesKept);
    lines.First();
    EXPECT_FALSE(lines.FieldByName(QStringLiteral("Send")).AsBoolean()) << "the tick as it was at the stop";
    // The lines are kept for their own statement only.
    EXPECT_TRUE(Window->LinesKept());
    dm.Table_Completed->Locate(QStringLiteral("UNIQUE_ID"), other);
    EXPECT_FALSE(Window->LinesKept()) << "another statement in hand";
    dm.Table_Completed->Locate(QStringLiteral("UNIQUE_ID"), uid);
    EXPECT_TRUE(Window->LinesKept());

    // The service read the statement again: another table.
    BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskOf(uid).value("ID").toInteger()).arg(Partner()),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_TABLE", TaskOf(other).value("TRANSACTIONS_TABLE").toString() +
                                                                                    QStringLiteral("\r\n")}})
                                     .toJson(QJsonDocument::Compact)));
    reload();
    EXPECT_FALSE(Window->FLinesKept);
    EXPECT_EQ(lines.RecordCount(), 3);
    EXPECT_EQ(KeptStatements().count(uid), 0u);

    KeepLinesAtStop(*Window);
    EXPECT_EQ(KeptStatements().count(uid), 1u);
    reload();
    ASSERT_TRUE(Window->FLinesKept);
    // Read again into a table that cannot be read: no lines of it are loaded, and no kept ones.
    BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskOf(uid).value("ID").toInteger()).arg(Partner()),
               QStringLiteral(R"({"TRANSACTIONS_TABLE":""})"));
    reload();
    EXPECT_FALSE(Window->FLinesKept);
    EXPECT_FALSE(Window->LinesKept());
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskOf(uid).value("ID").toInteger()).arg(Partner()),
               QString());
    dm.Table_Completed->Refresh();
    DropStaleSnapshots(*Window);
    EXPECT_EQ(KeptStatements().count(uid), 0u);
}

// TLS=required: the endpoint's certificate from a test CA the program is told to trust is taken; a
// self-signed one is refused and nothing goes up.
// Disabled: the stand-in's explicit TLS resets the handshake with libcurl (under investigation).
TEST_F(UploadTest, TlsRequiredTakesATrustedCertificateAndRefusesASelfSignedOne)
{
    QTemporaryDir pki;
    const auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(pki.path());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    QFile ext(pki.filePath(QStringLiteral("san.ext")));
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                         "-subj", "/CN=Test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "ftp.key", "-out", "ftp.csr", "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "ftp.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                         "ftp.pem", "-days", "2", "-extfile", "san.ext"}));
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
                         "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));

    const struct
    {
        const char *cert, *key;
        bool goes;
    } cases[] = {{"ftp.pem", "ftp.key", true}, {"self.pem", "self.key", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cert);
        StandinProcess tls(QStringLiteral("tavrel-cloud"),
                           {QStringLiteral("--seed-demo"), QStringLiteral("--ftp-port"), QStringLiteral("0"), QStringLiteral("--ftp-tls"),
                            pki.filePath(QString::fromLatin1(c.cert)), pki.filePath(QString::fromLatin1(c.key))});
        ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
        const auto m = QRegularExpression(QStringLiteral("ftp ftp://([0-9.]+):([0-9]+)")).match(tls.startOutput());
        QFile loginsFile(QDir(tls.dataDir()).filePath(QStringLiteral("ftp-logins.json")));
        ASSERT_TRUE(m.hasMatch() && loginsFile.open(QIODevice::ReadOnly));
        const QJsonArray logins = QJsonDocument::fromJson(loginsFile.readAll()).array();
        TFtpLogin login;
        login.Host = m.captured(1);
        login.Port = m.captured(2).toInt();
        login.User = QStringLiteral("Bank-Processor-V1");
        login.Password = logins.at(0).toObject().value("password").toString();
        login.RequireTls = true;
        login.CaFile = pki.filePath(QStringLiteral("ca.pem"));
        TFtpClient ftp;
        ftp.Connect(login);
        const QString name = NewUid() + QStringLiteral(".csv");
        bool went = true;
        try {
            ftp.Store(MakeFile(QStringLiteral("tls.csv")), name);
        } catch (const EFtpError &e) {
            went = false;
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(login.Password)) << "no password in the error text";
        }
        EXPECT_EQ(went, c.goes);
        EXPECT_EQ(QFileInfo::exists(QDir(tls.dataDir()).filePath(QStringLiteral("uploads/") + name)), c.goes);
    }
}

TEST_F(UploadTest, ContinueWithNothingWaitingShowsOnlyItsCard)
{
    ContinueRun(*Window).Start(false);
    EXPECT_FALSE(ContinueRun(*Window).Running());
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("Nothing to send yet")});
    EXPECT_TRUE(Window->bSend2Server2->isEnabled());
}

// Advanced Read Mode on: a PDF, a CSV and a PDF, an empty statement, files read without lines once
// and twice, and one moved after the upload. Continue uploads, waits, sends two back for a second
// read, takes out "twice" and "file", settles the empty one and loads the first statement's lines.
TEST_F(UploadTest, ContinueReadsAgainSettlesAndLoadsTheFirstLines)
{
    Window->SetAdvancedReadBox(true);
    Control(QStringLiteral("/__test/reader"), {{"account", "Once"}, {"outcomes", QJsonArray{"no-lines"}}});
    Control(QStringLiteral("/__test/reader"), {{"account", "Twice"}, {"outcomes", QJsonArray{"no-lines", "no-lines"}}});
    Control(QStringLiteral("/__test/reader"), {{"account", "Moved"}, {"outcomes", QJsonArray{"no-lines"}}});
    Control(QStringLiteral("/__test/reader"), {{"account", "Empty"}, {"outcomes", QJsonArray{"empty"}}});
    const QString first = Queue(MakePdf(QStringLiteral("march.pdf"), PdfLines()));
    Queue(MakeFile(QStringLiteral("visa.csv")), QStringLiteral("Visa"), true);
    Queue(MakePdf(QStringLiteral("april.pdf"), PdfLines()));
    Queue(MakeFile(QStringLiteral("empty.csv")), QStringLiteral("Empty"));
    Queue(MakeFile(QStringLiteral("once.csv")), QStringLiteral("Once"));
    Queue(MakeFile(QStringLiteral("twice.csv")), QStringLiteral("Twice"));
    const QString moved = MakeFile(QStringLiteral("moved.csv"));
    Queue(moved, QStringLiteral("Moved"));
    const int before = DashboardFtp().ConnectionsOpened();
    Window->StartTasksWatch();
    // The moved file goes once it is up.
    Control(QStringLiteral("/__test/reader"), {{"hold", true}});

    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    EXPECT_EQ(DashboardFtp().ConnectionsOpened() - before, 4) << "V2, V1, V2, then V1 for the other CSV files";
    QFile::remove(moved);
    Control(QStringLiteral("/__test/reader"), {{"hold", false}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000)) << Window->Label_RemoteTasks.toStdString();
    Window->StopTasksWatch();

    const QStringList memo = fCommunication()->MemoCommunication()->Lines();
    const QString all = memo.join(QLatin1Char('\n'));
    QStringList reasons;
    for (const QJsonValue &row : Rows(QStringLiteral("TV_TASKS_WITHDRAWN")))
        reasons << row.toObject().value("REASON").toString();
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("reread-failed-twice"), QStringLiteral("reread-file-missing"),
                                    QStringLiteral("reread-no-transactions"), QStringLiteral("reread-no-transactions")}));
    EXPECT_TRUE(all.contains(QStringLiteral("One statement has no transactions"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("2 statements could not be read and are out of the queue (moved.csv, twice.csv)")))
        << all.toStdString();
    EXPECT_TRUE(CardTitles.contains(QStringLiteral("This statement has no transactions"))) << CardTitles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(CardTitles.contains(QStringLiteral("This statement needs to be sent again")) ||
                CardTitles.contains(QStringLiteral("These statements need to be sent again")));
    // The first statement's lines are the file's.
    EXPECT_EQ(Window->FLinesUID, first);
    EXPECT_EQ(Module->Table_Client_Transactions->RecordCount(), 2);
    EXPECT_TRUE(Window->bSend2Server2->isEnabled());
    EXPECT_TRUE(Window->Chk_Beta->isChecked());
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("processing"), QStringLiteral("continue_lines_loaded")));
}

// A letter sent as a statement and a CSV with one amount that cannot be read (12.3x): both go for
// their second read and come back unread again. The card tells them apart from a passing failure:
// no "others" when none are in the run, the read-twice wording, and what the Tavrel cloud said of
// each file (the CSV's bad row named).
TEST_F(UploadTest, FilesThatCannotBeReadAreTakenOutWithWhatTheCloudSaid)
{
    const QString letter = MakePdf(QStringLiteral("letter.pdf"), {QStringLiteral("Dear client,"),
                                                                   QStringLiteral("Your new card is on its way."),
                                                                   QStringLiteral("Kind regards, First Demo Bank")});
    const QString csv = Files.filePath(QStringLiteral("march.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Date,Amount,Description\n03/05/2024,-4.50,COFFEE\n03/09/2024,12.3x,DEPOSIT\n");
    f.close();
    Queue(letter);
    Queue(csv);
    Window->StartTasksWatch();
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000)) << Window->Label_RemoteTasks.toStdString();
    Window->StopTasksWatch();

    const qsizetype at = CardTitles.indexOf(QStringLiteral("These statements need to be sent again"));
    ASSERT_GE(at, 0) << CardTitles.join(QLatin1Char('|')).toStdString();
    const QString card = CardDetails.at(at);
    EXPECT_FALSE(card.contains(QStringLiteral("The others are on their way"))) << card.toStdString();
    EXPECT_FALSE(card.contains(QStringLiteral("everything else moving"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("not even on a second read"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("Line 3 of the file has no amount that can be read (\"12.3x\")"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("The PDF holds no bank statement"))) << card.toStdString();
}

// A statement for a client on QuickBooks Online while the firm has QuickBooks Online off: nothing
// is sent, the card names the client, and the statement stays queued.
TEST_F(UploadTest, QuickBooksOnlineOffForTheFirmSendsNothing)
{
    // The demo firm has QuickBooks Online on: this workstation sees it switched off.
    TTVBridgeTable &settings = *Module->Table_Settings;
    if (!settings.Active())
        settings.Open();
    ASSERT_TRUE(settings.ApplyRemote(settings.FieldByName(QStringLiteral("ID")).AsLargeInt(), false,
                                     {QStringLiteral("QBO_ENABLED")}, {QVariant(false)}));
    qint64 onlineClient = 0;
    for (const QJsonValue &row : Rows(QStringLiteral("TV_QUICKBOOKS")))
        if (row.toObject().value("USE_QBO").toBool())
            onlineClient = row.toObject().value("ID").toInteger();
    ASSERT_GT(onlineClient, 0) << "the demo firm has a QuickBooks Online client";
    const QString uid = Queue(MakeFile(QStringLiteral("studio.csv")), QStringLiteral("Checking"), false,
                              QString::number(onlineClient));
    const int before = DashboardFtp().ConnectionsOpened();
    ContinueHooks().SupportAddress = [] { return QStringLiteral("support@example.com"); };
    const auto unset = qScopeGuard([] { ContinueHooks().SupportAddress = nullptr; });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000));
    EXPECT_TRUE(CardTitles.contains(QStringLiteral("QuickBooks Online is off for your firm"))) << CardTitles.join('|').toStdString();
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("Affected client(s): Harbor Light Studio")));
    EXPECT_EQ(DashboardFtp().ConnectionsOpened(), before) << "nothing is uploaded";
    Module->Table_Send2Server->Refresh();
    EXPECT_TRUE(Module->Table_Send2Server->Locate(QStringLiteral("UNIQUE_ID"), uid)) << "the statement stays queued";
}

// A statement of the wrong kind leaves the queue to be sent again as the other kind; a statement
// that cannot be withdrawn stays, with its card.
TEST_F(UploadTest, ResendAsOtherKindWithdrawsTheStatementOrSaysItStayed)
{
    const QString uid = Queue(MakeFile(QStringLiteral("visa.csv")), QStringLiteral("Visa"));
    Window->StartTasksWatch();
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000));
    Window->StopTasksWatch();
    TMemTable &completed = *Module->Table_Completed;
    ASSERT_TRUE(completed.Locate(QStringLiteral("UNIQUE_ID"), uid));
    fCommunication()->MemoCommunication()->SetLines({});
    CardTitles.clear();

    EXPECT_TRUE(ResendAsOtherKind(*Window, true));
    QStringList reasons;
    for (const QJsonValue &row : Rows(QStringLiteral("TV_TASKS_WITHDRAWN")))
        if (row.toObject().value("UNIQUE_ID").toString() == uid)
            reasons << row.toObject().value("REASON").toString();
    EXPECT_EQ(reasons, QStringList{QStringLiteral("resend-as-card")});
    EXPECT_FALSE(completed.Locate(QStringLiteral("UNIQUE_ID"), uid));
    const QString memo = fCommunication()->MemoCommunication()->Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(memo.contains(QStringLiteral("Removing this statement from the queue...")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Removed. Send it again as Credit Card Statement."))) << memo.toStdString();
    EXPECT_EQ(Window->Posting.Run.TailNote, QStringLiteral("Send the statement again from the window that just opened."));
    EXPECT_EQ(Window->Label_RemoteTasks, QString::number(Module->Table_Tasks->RecordCount()));
    EXPECT_TRUE(CardTitles.isEmpty());

    // Nothing left to withdraw: the card, and nothing else changes.
    Window->Posting.Run.TailNote.clear();
    completed.Close();
    EXPECT_FALSE(ResendAsOtherKind(*Window, false));
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("The statement wasn't removed")});
    EXPECT_TRUE(Window->Posting.Run.TailNote.isEmpty());
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("Could not remove it.")));
}

// The wait card after 15 minutes without a change (test clock); "Stop for now" leaves all queued.
TEST_F(UploadTest, TheWaitCardComesAfterFifteenQuietMinutes)
{
    TTestClockScope scope;
    TTestClock &clock = scope.Clock();
    Control(QStringLiteral("/__test/reader"), {{"account", "Stall"}, {"outcomes", QJsonArray{"stall"}}});
    Queue(MakeFile(QStringLiteral("slow.csv")), QStringLiteral("Stall"));
    SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
        CardTitles << card.Title;
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing"), CardFile(card.Title)));
        return card.Title == QLatin1String("Taking longer than usual") ? 0 : 1;
    });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(run.Running());
    clock.SetTickCount(clock.TickCount() + 14 * 60000);
    // The wait's next pass writes its line of the minute and then decides on the card, in one go.
    const QString line = QStringLiteral("Still reading, 14 min so far. The statements are safe in the queue.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fCommunication()->MemoCommunication()->Lines().contains(line); }, 5000));
    EXPECT_FALSE(CardTitles.contains(QStringLiteral("Taking longer than usual")));
    clock.SetTickCount(clock.TickCount() + 2 * 60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 5000));
    EXPECT_TRUE(CardTitles.contains(QStringLiteral("Taking longer than usual")));
    EXPECT_EQ(Rows(QStringLiteral("TASKS")).size(), 1) << "the statement stays with the service";
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(
        QStringLiteral("Stopped waiting. The statement stays queued; use Send to Cloud (Continue) to collect it later.")));
}

// The automatic resume counts down after a QuickBooks stop when the user presses Send to Cloud
// (Continue) themselves: their run stops the countdown and closes its busy card first, so no resume
// run follows once theirs is done; from the working look on the run holds the hourglass.
TEST_F(UploadTest, AUserRunStopsTheResumeCountdownFirst)
{
    TTestClockScope scope;
    TTestClock &clock = scope.Clock();
    const auto cards = qScopeGuard([] { ResetWorkCardForTests(); });
    ASSERT_TRUE(TryAutoResume(Window->Posting, std::make_exception_ptr(EiqbError(822, QStringLiteral("822: QuickBooks is busy")))));
    ASSERT_TRUE(ResumeArmed());
    ASSERT_TRUE(WorkCardOpen());
    EXPECT_EQ(WorkCardProbe().Title, QStringLiteral("Waiting for QuickBooks"));
    {
        const TWorkCardProbe probe = WorkCardProbe();
        RenderWorkCard({probe.Title, probe.Step, QString(), QString(), probe.Where}, 0, 0, 0)
            .save(ArtifactPng(QStringLiteral("processing"), QStringLiteral("resume_countdown_before_the_users_run")));
    }
    EXPECT_TRUE(Window->bSend2Server2->isEnabled()) << "the user may start Continue during the countdown";

    Control(QStringLiteral("/__test/reader"), {{"account", "Stall"}, {"outcomes", QJsonArray{"stall"}}});
    Queue(MakeFile(QStringLiteral("slow.csv")), QStringLiteral("Stall"));
    SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
        CardTitles << card.Title;
        return card.Title == QLatin1String("Taking longer than usual") ? 0 : 1;
    });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(run.Running());
    EXPECT_FALSE(ResumeArmed()) << "the user's run stopped the countdown";
    EXPECT_FALSE(Window->Posting.AutoResume.Work);
    EXPECT_FALSE(WorkCardOpen()) << "its busy card is closed";
    EXPECT_EQ(Window->Posting.AutoResume.Try, 0);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "the hourglass while the statements are read";
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("processing"), QStringLiteral("users_run_after_the_countdown_stopped")));

    // Long past the countdown's 5 seconds the user stops waiting: nothing starts by itself.
    clock.SetTickCount(clock.TickCount() + 16 * 60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 5000));
    EXPECT_FALSE(ResumeArmed());
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(Window->Posting.AutoResume.ResumedSend);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back when the run ends";
    EXPECT_EQ(CardTitles, (QStringList{QStringLiteral("QuickBooks ready?"), QStringLiteral("Taking longer than usual")}))
        << "the user's run asks its readiness question; no resume run follows";
}

// The program is left while the cloud still reads the statement: the run ends at its next slice
// and the server log says that Tavrel closed while waiting, with the counts of that moment.
TEST_F(UploadTest, LeavingDuringTheCloudWaitWritesItsLogRow)
{
    Control(QStringLiteral("/__test/reader"), {{"account", "Stall"}, {"outcomes", QJsonArray{"stall"}}});
    Queue(MakeFile(QStringLiteral("left.csv")), QStringLiteral("Stall"));
    const auto logged = [] {
        QStringList rows;
        for (const QJsonValue &v : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array()) {
            const QJsonObject row = v.toObject().value(QStringLiteral("row")).toObject();
            if (row.value(QStringLiteral("category")).toString() == QLatin1String("CLOUDWAIT"))
                rows << row.value(QStringLiteral("msg")).toString();
        }
        return rows;
    };
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(run.Running());
    const qsizetype before = logged().size();
    // The application is told to end (its own quit is the test's: the test goes on).
    SetQuitApplicationForTests([] {});
    const auto reset = qScopeGuard([] { ResetShutdownForTests(); });
    TerminateApplication();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 5000));
    EXPECT_EQ(logged().mid(before), QStringList{QStringLiteral("Tavrel closed while waiting, after 0 min (processing=1 queued=0)")})
        << logged().join('|').toStdString();
    EXPECT_EQ(Rows(QStringLiteral("TASKS")).size(), 1) << "the statement stays with the service";
}

// QuickBooks Desktop has another company file open when the lines are due: the card shows what
// differs, and "Stop for now" pauses with the statement read and still queued.
TEST_F(UploadTest, WrongCompanyFileStopsBeforeTheLinesWithTheStatementQueued)
{
    TOtherCompanyFile qbd;
    ASSERT_NO_FATAL_FAILURE(OpenAnotherCompanyFile(qbd));
    const QString uid = Queue(MakeFile(QStringLiteral("march.csv")));
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        CardTitles << card.Title;
        if (card.Title != QLatin1String("Wrong company file open"))
            return 1;
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing"), QStringLiteral("continue_wrong_company_file")));
        return CardResult::Yes;   // "Stop for now"
    });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000)) << Window->Label_RemoteTasks.toStdString();

    EXPECT_EQ(CardTitles.count(QStringLiteral("Wrong company file open")), 1) << CardTitles.join('|').toStdString();
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("Posting paused, the statement is still queued.")))
        << fCommunication()->MemoCommunication()->Lines().join('|').toStdString();
    EXPECT_TRUE(Window->bSend2Server2->isEnabled());
    EXPECT_FALSE(TaskOf(uid).isEmpty()) << "the statement stays with the service";
}

// The program is being left as the wait hands on to posting: nothing more is posted, not even the
// company file asked for. Before the upload the review's working caption shows no client, as the
// Processing Center's line does.
TEST_F(UploadTest, LeavingAsPostingBeginsPostsNothingAndTheReviewShowsNoClient)
{
    TOtherCompanyFile qbd;
    ASSERT_NO_FATAL_FAILURE(OpenAnotherCompanyFile(qbd));
    const QString uid = Queue(MakeFile(QStringLiteral("march.csv")));
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        CardTitles << card.Title;
        return card.Title == QLatin1String("Wrong company file open") ? std::optional<int>(CardResult::Yes) : std::optional<int>(1);
    });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000)) << Window->Label_RemoteTasks.toStdString();
    ASSERT_EQ(CardTitles.count(QStringLiteral("Wrong company file open")), 1) << "the statement is read and stays queued";

    // The next run: the statement is read already, so the wait hands on at once.
    CardTitles.clear();
    QStringList captionsBeforeTheUpload;
    const auto captions = qScopeGuard([] { UploadHooks().SetWorkingOnCaption = {}; });
    UploadHooks().SetWorkingOnCaption = [&](const QString &caption) {
        if (!fCommunication()->MemoCommunication()->Lines().contains(QStringLiteral("Connecting to the Tavrel cloud...")))
            captionsBeforeTheUpload << caption;
    };
    SetQuitApplicationForTests([] {});
    const auto reset = qScopeGuard([] { ResetShutdownForTests(); });
    TerminateApplication();
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000));
    EXPECT_FALSE(CardTitles.contains(QStringLiteral("Wrong company file open"))) << CardTitles.join('|').toStdString();
    EXPECT_FALSE(Window->Posting.Run.Busy);
    EXPECT_FALSE(TaskOf(uid).isEmpty()) << "the statement stays with the service";
    EXPECT_EQ(captionsBeforeTheUpload, QStringList(2, TfDashboard::IdleClientLine()))
        << "the pending tasks' look and the working look";
}

// A resume run's busy card says what it does while the statement is got ready: the step it opened
// with is over once the lines load.
TEST_F(UploadTest, AResumeRunsBusyCardSaysTheStatementIsGotReady)
{
    const auto cards = qScopeGuard([] { ResetWorkCardForTests(); });
    Queue(MakeFile(QStringLiteral("march.csv")));
    Window->Posting.AutoResume.Work = true;
    Window->Posting.Cards().BeginWork({QStringLiteral("Going on with the send"), QStringLiteral("Checking that QuickBooks is ready"),
                                       QString(), QString(), QString()});
    // The card's step each time lines were stored in the lines table (a load stores them all at
    // once and tells the table's screens once).
    struct TLinesWatch : IDataSetObserver
    {
        QStringList Steps;
        int Stored = 0;
        void DataEvent(TMemTable &table, TDataEvent event, int) override
        {
            if (event != TDataEvent::DataSetChange || !table.Active() || table.ChangeCount() == Stored)
                return;
            Stored = table.ChangeCount();
            Steps << WorkCardProbe().Step;
        }
    } watch;
    TMemTable &lines = *Module->Table_Client_Transactions;
    watch.Stored = lines.ChangeCount();
    lines.AddObserver(&watch);
    const auto unwatch = qScopeGuard([&] { lines.RemoveObserver(&watch); });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000)) << Window->Label_RemoteTasks.toStdString();
    ASSERT_FALSE(watch.Steps.isEmpty()) << "the statement's lines were loaded";
    EXPECT_EQ(watch.Steps.last(), QStringLiteral("Getting the statement ready")) << watch.Steps.join('|').toStdString();
}

// QuickBooks answers no company read (busy in a window of its own) while another company file is
// open: the open file is still asked for, and the card stops the run before the lines.
TEST_F(UploadTest, AFailedCompanyReadDoesNotPassTheWrongCompanyFile)
{
    TOtherCompanyFile qbd;
    ASSERT_NO_FATAL_FAILURE(OpenAnotherCompanyFile(qbd, true));
    const QString uid = Queue(MakeFile(QStringLiteral("march.csv")));
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        CardTitles << card.Title;
        return card.Title == QLatin1String("Wrong company file open") ? std::optional<int>(CardResult::Yes) : std::optional<int>(1);
    });
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000)) << Window->Label_RemoteTasks.toStdString();

    EXPECT_EQ(CardTitles.count(QStringLiteral("Wrong company file open")), 1) << CardTitles.join('|').toStdString();
    EXPECT_FALSE(TaskOf(uid).isEmpty()) << "the statement stays with the service";
}

// A queued file swapped for a link to a system file after the send window checked it is not sent:
// the upload opens the file once, finds a link out of the user's own files, and takes the row out
// of the queue as it does for a file that is gone.
TEST_F(UploadTest, AQueuedFileSwappedForALinkOutOfTheUsersFilesIsNotSent)
{
    const QString path = MakeFile(QStringLiteral("swapped.csv"));
    Queue(path);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), path));
    UploadQueuedFiles(*Window, Ini());

    EXPECT_TRUE(Rows(QStringLiteral("TASKS")).isEmpty()) << "nothing of the system file went";
    EXPECT_TRUE(Rows(QStringLiteral("TV_SEND_QUEUE")).isEmpty());
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("A statement file is missing")});
}

// The service answers a file it does not read as a statement as unreadable, so the program's own
// path for those runs: a letter without a statement in it and a CSV file whose amount cannot be
// read each go back for a second read once, then out of the queue; neither is settled as a
// statement without money in or out.
TEST_F(UploadTest, ALetterAndABrokenAmountAreUnreadableNotEmpty)
{
    Queue(MakePdf(QStringLiteral("letter.pdf"), {QStringLiteral("Harbor Savings"), QStringLiteral("Account: 0042"),
                                                 QStringLiteral("Dear customer,"), QStringLiteral("Your new card is on its way.")}),
          QStringLiteral("Letter"));
    const QString broken = Files.filePath(QStringLiteral("broken.csv"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,Amount,Description\n03/05/2024,-4.50,COFFEE\n03/09/2024,1O0.00,DEPOSIT\n");
    }
    Queue(broken, QStringLiteral("Broken"));
    Window->StartTasksWatch();
    TContinueRun &run = ContinueRun(*Window);
    run.Start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000)) << Window->Label_RemoteTasks.toStdString();
    Window->StopTasksWatch();

    QStringList reasons;
    for (const QJsonValue &row : Rows(QStringLiteral("TV_TASKS_WITHDRAWN")))
        reasons << row.toObject().value("REASON").toString();
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("reread-failed-twice"), QStringLiteral("reread-failed-twice"),
                                    QStringLiteral("reread-unreadable"), QStringLiteral("reread-unreadable")}));
    const QString memo = fCommunication()->MemoCommunication()->Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(memo.contains(QStringLiteral("2 statements could not be read and are out of the queue"))) << memo.toStdString();
    for (const QString &title : CardTitles)
        EXPECT_FALSE(title.contains(QStringLiteral("no transactions"))) << title.toStdString();
}

// A file above the service's limit is answered before the reader opens it; a statement of a quiet
// month (its period and balances, no line) is still read, as a statement without lines.
TEST_F(UploadTest, TheReaderRefusesAFileAboveTheLimitUnreadAndReadsAQuietMonth)
{
    const QString path = Files.filePath(QStringLiteral("huge.pdf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        ASSERT_TRUE(f.resize(52428800 + 1));
    }
    const QString huge = Queue(path);
    const QString quiet = Queue(MakePdf(QStringLiteral("quiet.pdf"), {QStringLiteral("Bank: First Demo Bank"),
                                                                      QStringLiteral("Period: 04/01/2024 to 04/30/2024"),
                                                                      QStringLiteral("Opening balance: 1,095.50"),
                                                                      QStringLiteral("Closing balance: 1,095.50")}));
    UploadQueuedFiles(*Window, Ini());
    QJsonObject task, month;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        task = TaskOf(huge);
        month = TaskOf(quiet);
        return task.value("COMPLETED").toString() == QLatin1String("1") && month.value("COMPLETED").toString() == QLatin1String("1");
    }, 20000));
    EXPECT_TRUE(task.value("TRANSACTIONS_TABLE").isNull() || task.value("TRANSACTIONS_TABLE").toString().isEmpty());
    EXPECT_EQ(task.value("SUMMARY").toString(), QStringLiteral("The file is bigger than the 50 MB a PDF statement may have."));
    const QByteArray table = QByteArray::fromBase64(month.value("TRANSACTIONS_TABLE").toString().remove(QStringLiteral("\r\n")).toLatin1());
    EXPECT_TRUE(StatementBytesReadable(table));
    EXPECT_EQ(StatementBytesRowCount(table), 0);
    EXPECT_EQ(month.value("STATEMENT_FROM").toString(), QStringLiteral("04/01/2024"));
}

} // namespace
