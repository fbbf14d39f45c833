// The duplicate statement guard: the sent log's lines and limits, the strip line and its details,
// queued statements of the same dates, and a log write killed halfway.
#include "ReviewFixture.h"

#include "review/uSentLog.h"

#include "platform/uLocale.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <signal.h>

#include <gtest/gtest.h>

namespace {

// One TSentLogContext ties these tests together: Tasks holds the statement under review, Queue the
// statements still to be posted, and a log in a temporary directory what was recorded. Review()
// swaps the single task row, RecordStatementSent adds its line to the log, and CheckSentBefore
// weighs that row against log and queue and returns the note. WriteLog and LogLines go round the
// recording code to seed or read the file directly. The last test runs this same program again as
// a child that records without end, and kills it during a write. E, U+0001, stands on both sides
// of the marked pieces in the expected notes.
const QChar E(0x0001);

class SentLog : public ::testing::Test
{
protected:
    // Today is pinned so that the expected send date 03/10/2026 and the age limit counted in days
    // do not move with the clock. The locale is shared by the whole process, which is why TearDown
    // resets it.
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        Context.Completed = Tasks.get();
        Context.Queue = Queue.get();
        Context.RegistrationId = QStringLiteral("7101");
        Context.LogPath = SentLogPath(Dir.path(), QStringLiteral("anna"));
        Context.Today = QDate(2026, 3, 10);
    }
    void TearDown() override { TLocaleService::Reset(); }

    // Makes the statement under review the only task row.
    void Review(const QString &uid, const char *account, const char *from, const char *to, const char *working = "")
    {
        // The old row goes first, so a test can record one statement and then check another with
        // the same Context. Client 42 is the same on each call and returns as the second field of
        // a log line.
        Tasks->EmptyDataSet();
        AddTask(*Tasks, uid, {{"CLIENT_ID", 42}, {"ACCOUNT_NAME", QLatin1String(account)},
                              {"STATEMENT_FROM", QLatin1String(from)}, {"STATEMENT_TO", QLatin1String(to)}});
        // Set on each call, so leaving the argument out also clears the working account of an
        // earlier call.
        Context.WorkingAccount = QLatin1String(working);
    }

    // Gives an empty list when the log cannot be opened. The three bytes of the UTF-8 mark are
    // checked and cut off, and SkipEmptyParts drops the empty piece after the last line break.
    QStringList LogLines() const
    {
        QFile file(Context.LogPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Replaces the whole log, in the shape LogLines expects: the UTF-8 mark, then lines that each
    // end in CR LF, the last one too. A failed ASSERT leaves only this helper, not the calling
    // test.
    void WriteLog(const QStringList &lines) const
    {
        QFile file(Context.LogPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }

    QTemporaryDir Dir;
    std::unique_ptr<TMemTable> Tasks = MakeTaskTable();
    std::unique_ptr<TMemTable> Queue = MakeTaskTable();
    // Holds plain pointers to the two tables above, which the fixture owns; gtest builds a new
    // fixture, and so a new directory, for each test.
    TSentLogContext Context;
};

// The date must stand at the start: text after it is ignored ("01.31.2026 rest"), text before it
// ("x1/5/2026") makes it unreadable. A two-digit year 26 becomes 2026, and a day that does not
// exist, such as 2/30, gives no date.
TEST_F(SentLog, DatesReadLooselyFromTheLeft)
{
    struct Case
    {
        const char *Text;
        const char *Date;   // "" for none
    } cases[] = {{"1/5/26", "2026-01-05"},       {"2026-01-05", "2026-01-05"}, {"01.31.2026 rest", "2026-01-31"},
                 {"2/30/2026", ""},              {"x1/5/2026", ""},            {"1/5", ""},
                 {"12345/1/2026", ""},           {"1 5 2026", ""},             {"1//2026", ""}};
    // An empty Date turns into an invalid QDate, so the same comparison also covers the texts that
    // must be refused.
    for (const Case &c : cases)
        EXPECT_EQ(ParseLooseDate(QLatin1String(c.Text)), QDate::fromString(QLatin1String(c.Date), Qt::ISODate)) << c.Text;
    // A well-formed date can still be refused as a statement date: this one lies in 2004.
    EXPECT_FALSE(ParseSentStatementDate(QStringLiteral("12/31/2004")).isValid());
    // A period from the first to the last day of a month is named by the month; one that crosses
    // into the next month is written with both dates.
    EXPECT_EQ(PeriodText(QDate(2026, 1, 1), QDate(2026, 1, 31)), QStringLiteral("January 2026"));
    EXPECT_EQ(PeriodText(QDate(2025, 12, 20), QDate(2026, 1, 19)), QStringLiteral("the dates 12/20/2025 to 01/19/2026"));
}

TEST_F(SentLog, AnEarlierSendOfTheSameMonthWarns)
{
    Review(QStringLiteral("U-JAN"), "CHASE 1234", "01/01/2026", "01/31/2026");
    ASSERT_TRUE(RecordStatementSent(Context));
    // The new period shares January 15 to 31 with the recorded one. The uid has to differ, because
    // a statement is not warned about its own line.
    Review(QStringLiteral("U-NEW"), "CHASE 1234", "01/15/2026", "02/14/2026");
    const TSentBeforeNote note = CheckSentBefore(Context);
    // The note names the recorded period, January, and not the dates of the statement under
    // review.
    EXPECT_EQ(note.Text, E + QStringLiteral("January 2026") + E + QStringLiteral(" for this account was sent to QuickBooks on ")
                             + E + QStringLiteral("03/10/2026") + E + QStringLiteral("."));
    EXPECT_EQ(note.Title, QStringLiteral("This month was sent before"));
    EXPECT_EQ(note.Sub, QStringLiteral("January 2026 for this account"));
    EXPECT_TRUE(note.Detail.startsWith(QStringLiteral("Tavrel sent a statement of CHASE 1234 with the dates 01/01/2026 to 01/31/2026")));

    // The same statement opened again never warns about itself.
    Review(QStringLiteral("U-JAN"), "CHASE 1234", "01/01/2026", "01/31/2026");
    EXPECT_TRUE(CheckSentBefore(Context).Text.isEmpty());
}

TEST_F(SentLog, ASendThatDidNotFinishIsStillWaiting)
{
    Review(QStringLiteral("U-JAN"), "CHASE 1234", "01/01/2026", "01/31/2026");
    ASSERT_TRUE(RecordStatementSent(Context));
    // The queue row has neither dates nor account, so it is tied to the log line by its uid alone.
    // Being still in the queue turns "was sent" into "is still waiting".
    AddTask(*Queue, QStringLiteral("U-JAN"), {{"CLIENT_ID", 42}});
    Review(QStringLiteral("U-NEW"), "CHASE 1234", "01/10/2026", "01/20/2026");
    const TSentBeforeNote note = CheckSentBefore(Context);
    EXPECT_EQ(note.Title, QStringLiteral("Another statement is waiting"));
    EXPECT_TRUE(note.Text.endsWith(QStringLiteral(" sent on 03/10/2026 and is still waiting to go to QuickBooks."))) << note.Text.toStdString();
}

TEST_F(SentLog, WhichLogLinesCount)
{
    // Eight fields parted by tabs: uid, client, account, working account (empty here), first day,
    // last day, day sent, and the registration id of the firm.
    const auto line = [](const char *uid, const char *sent, const char *firm, const char *account = "CHASE 1234") {
        return QStringLiteral("%1\t42\t%2\t\t20260101\t20260131\t%3\t%4").arg(QLatin1String(uid), QLatin1String(account),
                                                                         QLatin1String(sent), QLatin1String(firm));
    };
    // A filter that let a wrong line through would show in the date: D would give 03/01, G 03/08
    // and F 03/09, all later than the 02/05 of B and C.
    WriteLog({line("A", "20260201", "7101"), line("B", "20260205", "7101"), line("C", "20260205", "7101"),
              line("D", "20260301", "9999"), line("E", "20260101", ""), QStringLiteral("F\t42\tCHASE 1234\t\t20260101\t20260131\t20260309"),
              line("G", "20260308", "7101", "OTHER 9")});
    // The lower-case name must still find "CHASE 1234".
    Review(QStringLiteral("U-NEW"), "chase 1234", "01/20/2026", "02/19/2026");
    // B and C share the latest counting date: the first in the file wins; D is another firm's,
    // F has seven fields, G another account.
    const TSentBeforeNote note = CheckSentBefore(Context);
    EXPECT_TRUE(note.Text.contains(QStringLiteral("02/05/2026")));
    // B is in the log but the queue is empty, so nothing is waiting.
    EXPECT_TRUE(StillWaitingToPost(Context, QStringLiteral("B")) == false);

    // Without an account name, only the working account finds a line.
    WriteLog({QStringLiteral("A\t42\t\tChecking (QB)\t20260101\t20260131\t20260201\t")});
    Review(QStringLiteral("U-NEW"), "", "01/20/2026", "02/19/2026", "checking (qb)");
    EXPECT_FALSE(CheckSentBefore(Context).Text.isEmpty());
}

// Traces the limits: 2000 OLD lines and three inserted ones make 2003. SHORT and STALE drop out,
// the new line makes 2002, and the two at the front, OLD0 and OLD1, go to come down to 2000.
TEST_F(SentLog, RecordingKeepsTheLogShortFreshAndWhole)
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("OLD%1\t42\tCHASE\t\t20250101\t20250131\t20260301\t7101").arg(i);
    lines.insert(5, QStringLiteral("SHORT\t42\tCHASE\t\t20250101\t20250131\t20260301"));
    lines.insert(6, QStringLiteral("STALE\t42\tCHASE\t\t20250101\t20250131\t%1\t7101").arg(QDate(2026, 3, 10).addDays(-401).toString(QStringLiteral("yyyyMMdd"))));
    // Exactly 400 days old is still kept, 401 is not. The cut to 2000 goes by place in the file
    // and not by date: KEPT is older than OLD0 but stands behind it, so it stays.
    lines.insert(7, QStringLiteral("KEPT\t42\tCHASE\t\t20250101\t20250131\t%1\t7101").arg(QDate(2026, 3, 10).addDays(-400).toString(QStringLiteral("yyyyMMdd"))));
    WriteLog(lines);
    // A tab or line break in a field (account names come from file names) becomes a blank.
    Review(QStringLiteral("U-NEW"), "CHASE\t12\r\n34", "01/01/2026", "01/31/2026");
    ASSERT_TRUE(RecordStatementSent(Context));
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(Context.LogPath) & others) << "the client's statements are the owner's only";
    const QStringList after = LogLines();
    // An ASSERT, since first() and last() below need a list that is not empty.
    ASSERT_EQ(after.size(), 2000);
    // Tab, CR and LF each become one blank, hence two blanks before 34. Left as they were, they
    // would add a field or break the line in two.
    EXPECT_EQ(after.last(), QStringLiteral("U-NEW\t42\tCHASE 12  34\t\t20260101\t20260131\t20260310\t7101"));
    EXPECT_FALSE(after.join(QLatin1Char('\n')).contains(QStringLiteral("SHORT")));
    EXPECT_FALSE(after.join(QLatin1Char('\n')).contains(QStringLiteral("STALE")));
    EXPECT_TRUE(after.first().startsWith(QStringLiteral("OLD2\t")));   // the oldest went
    EXPECT_TRUE(after.join(QLatin1Char('\n')).contains(QStringLiteral("KEPT")));

    // No readable dates anywhere: neither records nor warns.
    Review(QStringLiteral("U-NODATE"), "CHASE 1234", "", "");
    EXPECT_FALSE(RecordStatementSent(Context));
    EXPECT_TRUE(CheckSentBefore(Context).Text.isEmpty());
}

TEST_F(SentLog, AQueuedStatementOfTheSameDatesWarns)
{
    // No log exists in this test, so the warning comes from the queue alone. The periods share
    // January 1 to 19, and the account differs only in upper and lower case.
    AddTask(*Queue, QStringLiteral("U-DEC"), {{"CLIENT_ID", 42}, {"ACCOUNT_NAME", QStringLiteral("Chase 1234")},
                                              {"STATEMENT_FROM", QStringLiteral("12/20/2025")},
                                              {"STATEMENT_TO", QStringLiteral("01/19/2026")}});
    Review(QStringLiteral("U-JAN"), "CHASE 1234", "01/01/2026", "01/31/2026");
    TSentBeforeNote note = CheckSentBefore(Context);
    EXPECT_EQ(note.Text, QStringLiteral("Another statement with ") + E + QStringLiteral("the dates 12/20/2025 to 01/19/2026") + E
                             + QStringLiteral(" for this account is waiting to be sent too."));
    Queue->First();
    Queue->Edit();
    // A queued statement marked for deletion no longer counts as waiting.
    Queue->FieldByName(QStringLiteral("DELETE_REQUEST")).SetAsInteger(1);
    Queue->Post();
    EXPECT_TRUE(CheckSentBefore(Context).Text.isEmpty());
}

// A write killed at any moment leaves a whole log: the old one or the new one.
const char *kLogDir = "TAVREL_SENTLOG_CRASH_DIR";

// The loop has no exit: the parent test starts this one by its filter in a process of its own and
// ends it with a signal.
TEST(SentLogCrashChild, RecordsUntilKilled)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    auto tasks = MakeTaskTable();
    TSentLogContext c;
    c.Completed = tasks.get();
    // Directory and user name must give the same path as in the fixture, or the parent would watch
    // a different file.
    c.LogPath = SentLogPath(qEnvironmentVariable(kLogDir), QStringLiteral("anna"));
    c.Today = QDate(2026, 3, 10);
    for (int i = 0;; ++i) {
        tasks->EmptyDataSet();
        AddTask(*tasks, QStringLiteral("U-%1").arg(i), {{"CLIENT_ID", 42}, {"STATEMENT_FROM", QStringLiteral("01/01/2026")},
                                                        {"STATEMENT_TO", QStringLiteral("01/31/2026")}});
        RecordStatementSent(c);
    }
}

// Whether a write of the log is under way: its temporary file lies beside it.
bool AWriteIsUnderWay(const QString &logPath)
{
    // Any other file in the directory counts as a write under way, so the directory must hold
    // nothing but the log between rounds. Hidden files are listed too, in case the temporary name
    // starts with a dot.
    const QFileInfo log(logPath);
    const QStringList names = log.dir().entryList(QDir::Files | QDir::Hidden);
    return std::any_of(names.begin(), names.end(), [&](const QString &name) { return name != log.fileName(); });
}

// The process's state letter in /proc ('T' stopped), or 0 when it cannot be read.
char ProcessState(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The state follows the program name, which stands in brackets and may itself hold blanks or
    // brackets. Searching for the last ')' steps over it: in "12 (a) b) S 1" the letter two places
    // on is S.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

// Kills the child in the middle of a write: it is stopped while a temporary file of the log is
// there, killed when the file is still there once it stands still, and let go on otherwise.
bool KillDuringAWrite(QProcess &child, const QString &logPath)
{
    const pid_t pid = pid_t(child.processId());
    QElapsedTimer waited;
    waited.start();
    // No new try begins once 60 seconds have passed.
    while (waited.elapsed() < 60000 && child.state() == QProcess::Running) {
        if (!AWriteIsUnderWay(logPath))
            continue;
        ::kill(pid, SIGSTOP);
        // SIGSTOP may take effect after kill() has returned. Until the state reads T the child
        // could still finish its write and make the second look worthless.
        while (ProcessState(pid) != 'T' && child.state() == QProcess::Running)
            QThread::yieldCurrentThread();
        // A stopped child can no longer rename or remove the file, so what is seen here still
        // holds when SIGKILL arrives.
        if (AWriteIsUnderWay(logPath)) {
            ::kill(pid, SIGKILL);
            return true;
        }
        ::kill(pid, SIGCONT);
    }
    return false;
}

TEST_F(SentLog, AWriteKilledHalfwayKeepsAWholeLog)
{
    QStringList lines;
    // 1500 lines stay below the limit of 2000 and are recent enough not to age out, so a whole log
    // can only grow from here; fewer than 1500 afterwards means that lines were lost.
    for (int i = 0; i < 1500; ++i)
        lines << QStringLiteral("SEED%1\t42\tCHASE\t\t20250101\t20250131\t20260301\t7101").arg(i);
    WriteLog(lines);
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kLogDir), Dir.path());
        child.setProcessEnvironment(env);
        // Starts this same executable again, with the filter narrowed to the recording loop.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SentLogCrashChild.RecordsUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        const bool halfway = KillDuringAWrite(child, Context.LogPath);
        // The child is ended and waited for before the ASSERT below, which leaves the test at once
        // and would otherwise leave the endless loop running.
        if (!halfway)
            child.kill();
        child.waitForFinished();
        ASSERT_TRUE(halfway) << "round " << round << ": no write of the log was caught under way";
        const QStringList after = LogLines();
        ASSERT_GE(after.size(), 1500) << "round " << round;
        // Seven tabs mean eight fields; a line cut off in the middle would have fewer.
        for (const QString &line : after)
            ASSERT_EQ(line.count(QLatin1Char('\t')), 7) << line.toStdString();
        // What the killed write left beside the log goes before the next round looks for its own.
        const QFileInfo log(Context.LogPath);
        for (const QString &name : log.dir().entryList(QDir::Files | QDir::Hidden))
            if (name != log.fileName())
                QFile::remove(log.dir().filePath(name));
    }
}

} // namespace
