// A send to QuickBooks Desktop cut short by a killed process: a child process posts a statement to
// the tavrel-qbd stand-in and is killed (SIGKILL) at one of the awkward moments; the parent then
// does what the program does on its next start (saved ticks applied, the duplicate guard's check,
// the send again) and finds every line in QuickBooks exactly once.
#include "QBDPostingFixture.h"
#include "posting/uStatementClaim.h"

#include "posting/uPostMarks.h"
#include "data/uPostingGuard.h"
#include "data/uWorkState.h"
#include "posting/uGuardCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>

namespace {

using namespace qbdposting;

// Both sides of the crash: the child posts, the parent kills it and sends again.
class QBDCrashTest : public QBDPostingTest
{
protected:
    void SetUp() override
    {
        QBDPostingTest::SetUp();
        WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=1\r\n"));
        // No cloud service here: the task is this data folder's alone, so its posting marker goes
        // through the copy and the marker file (a row of the service would be claimed there, and
        // with no service to confirm the claim nothing would be sent).
        Module->Table_Completed->SetResource(QString());
        // The client's company file is the one QuickBooks has open, so the guard may look in it.
        const QString open = Qbd.Describe().value(QStringLiteral("open_file")).toString();
        const QString file = IsChild() ? qEnvironmentVariable("TAVREL_QBD_FILE") : open;
        OpenFile = file;
        if (qEnvironmentVariable("TAVREL_QBD_LINES") == QLatin1String("long"))
            UseLongStatement();
        LoadClient(qEnvironmentVariable("TAVREL_QBD_JOURNAL") == QLatin1String("1"));
    }
    // The client row, posting to the open company file, as one entry or line by line.
    void LoadClient(bool journal)
    {
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QString::fromUtf8(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 7}, {"CLIENT_NAME", "Acme"}, {"QB_FILE_PATH", ""},
                                                 {"QB_FILE_NAME", OpenFile}, {"GENERAL_JOURNAL", journal}}})
                .toJson(QJsonDocument::Compact)));
        Module->Table_Quickbooks->First();
        Journaled = journal;
    }

    // The long statement, sent as a journal entry in parts.
    void UseLongStatement()
    {
        Statement = LongStatement();
        LongLines = true;
    }

    // The child's send: the posting marker, then the lines.
    void ChildSend()
    {
        Lines(Statement);
        TStatementContext context = StatementContextOf(Posting());
        TPostingGuard(context).MarkPostingStarted(ClaimStaleMs());
        Post();
    }

    void StartChild(QProcess &child, const char *body)
    {
        QBDPostingTest::StartChild(child, QStringLiteral("QBDCrashChild.") + QLatin1String(body), OpenFile,
                                   {{"TAVREL_QBD_JOURNAL", Journaled ? "1" : "0"}, {"TAVREL_QBD_LINES", LongLines ? "long" : ""}});
    }
    int Txns() { return int(Qbd.Transactions().size()); }

    // The next start: the saved ticks, the guard's check of what QuickBooks has, the send again.
    void Resume()
    {
        Lines(Statement);
        TStatementContext context = StatementContextOf(Posting());
        TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
        ASSERT_NE(2, GuardReconcile(Posting(), true)) << "the guard could look in QuickBooks";
        Post();
    }
    // Every line of the statement is in QuickBooks exactly once, and nothing is left ticked.
    void ExpectEachLineOnce()
    {
        ExpectEachLineInOnce(Statement);
        EXPECT_EQ(0, Ticked());
    }

    QString OpenFile;
    bool Journaled = false;
    bool LongLines = false;
    QList<TLine> Statement = kCrashLines;
};

// Child bodies (kept out of the test list; the parent starts them).
class QBDCrashChild : public QBDCrashTest
{
};

TEST_F(QBDCrashChild, Sends)
{
    ChildSend();
}

TEST_F(QBDCrashChild, DiesBeforeTheSecondMark)
{
    int marks = 0;
    SetPostMarkAppendProbeForTests([&marks](const QString &) {
        if (++marks == 2)
            ::raise(SIGKILL);
    });
    ChildSend();
}

TEST_F(QBDCrashTest, KilledAfterAnAddAnsweredButUnmarked)
{
    QProcess child;
    StartChild(child, "DiesBeforeTheSecondMark");
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(QProcess::CrashExit, child.exitStatus());
    ASSERT_EQ(2, Txns()) << "two adds went in";
    EXPECT_EQ(1, SavedKeys()) << "only the first was recorded";
    Resume();
    ExpectEachLineOnce();
}

TEST_F(QBDCrashTest, KilledAfterAMarkBeforeTheNextAdd)
{
    // The third add is held before QuickBooks runs it, and never runs.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess child;
    StartChild(child, "Sends");
    ASSERT_TRUE(KillWhen(child, [this] { return SavedKeys() == 2; }));
    ASSERT_EQ(2, Txns());
    Resume();
    ExpectEachLineOnce();
}

TEST_F(QBDCrashTest, KilledWithAnAddHeld)
{
    // The third add is carried out and its answer never reaches the child.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", true}}));
    QProcess child;
    StartChild(child, "Sends");
    ASSERT_TRUE(KillWhen(child, [this] { return Txns() == 3; }));
    EXPECT_EQ(2, SavedKeys());
    Resume();
    ExpectEachLineOnce();
}

TEST_F(QBDCrashTest, KilledInTheWaitAfterA699)
{
    // The first add goes in but QuickBooks answers 699; the child waits before it tries again.
    Qbd.FailNextAdds(699, 1, true);
    QProcess child;
    StartChild(child, "Sends");
    ASSERT_TRUE(KillWhen(child, [this] { return Txns() == 1; }));
    EXPECT_EQ(0, SavedKeys());
    Resume();
    ExpectEachLineOnce();
}

TEST_F(QBDCrashTest, KilledWithTheJournalEntryHeld)
{
    LoadClient(true);
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"carry_out", true}}));
    QProcess child;
    StartChild(child, "Sends");
    ASSERT_TRUE(KillWhen(child, [this] { return Txns() == 1; }));
    Resume();
    EXPECT_EQ(1, Txns()) << "the entry is not added again";
    ExpectEachLineOnce();
}

TEST_F(QBDCrashTest, KilledBetweenJournalParts)
{
    UseLongStatement();
    LoadClient(true);
    // The second part is carried out and its answer held: the first part is recorded, the second
    // is in QuickBooks without the child knowing.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", true}}));
    QProcess child;
    StartChild(child, "Sends");
    ASSERT_TRUE(KillWhen(child, [this] { return Txns() == 2; }));
    Resume();
    EXPECT_EQ(2, Txns()) << "the part in is not added again";
    ExpectEachLineOnce();
}

} // namespace
