#include "test_StatementTableFixture.h"

#include "posting/uPostMarks.h"
#include "data/uPostingGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <QScopeGuard>

#include <csignal>
#include <functional>
#include <sys/stat.h>

using namespace stfix;

namespace {

const QList<TLine> kStatementA = {{"3/1/24", "RENT", "-1500"},
                                  {"3/2/24", "COFFEE", "-4.5"},
                                  {"3/3/24", "DEPOSIT", "900"},
                                  {"3/4/24", "FEE", "-5"},
                                  {"3/5/24", "CHECK 101", "-80"}};
const QList<TLine> kStatementB = {{"3/1/24", "PAYROLL", "-2500"}, {"3/9/24", "INTEREST", "0.12"}};

class WorkState : public StatementTest
{
protected:
    void SetUp() override
    {
        StatementTest::SetUp();
        AddTask(Task, 1, 42, "STMT-1");
    }
    TWorkState Work{Ctx};
};

} // namespace

TEST_F(WorkState, FileNamesComeFromTheTaskAndASafeUserName)
{
    EXPECT_EQ(QFileInfo(Work.GetTransactionStateFile()).fileName(), "tavrel_state_tester_42.txt");
    EXPECT_EQ(QFileInfo(Work.PrePostStateFile()).fileName(), "tavrel_prepost_tester_42.txt");
    EXPECT_EQ(QFileInfo(Work.AsReadFile()).fileName(), "tavrel_asread_tester_STMT-1.txt");
    EXPECT_EQ(QFileInfo(Work.PartTicksFile()).fileName(), "tavrel_partticks_tester.txt");

    Ctx.UserName = "ann.o'neil/../x";
    EXPECT_EQ(QFileInfo(Work.GetTransactionStateFile()).fileName(), "tavrel_state_annoneilx_42.txt");
    Ctx.UserName = QString::fromUtf8("\u00e9\u00e8");
    const QString hashed = QFileInfo(Work.GetTransactionStateFile()).fileName();
    EXPECT_TRUE(hashed.startsWith("tavrel_state_h")) << hashed.toStdString();
    Ctx.UserName = QString::fromUtf8("\u00e0\u00e8");
    EXPECT_NE(QFileInfo(Work.GetTransactionStateFile()).fileName(), hashed);

    Ctx.UserName = "tester";
    Task.Delete();   // no current task: client "0"
    EXPECT_EQ(QFileInfo(Work.GetTransactionStateFile()).fileName(), "tavrel_state_tester_0.txt");
    EXPECT_TRUE(Work.AsReadFile().isEmpty());
}

// Two statements of one client share the state file: saving, posting or clearing one keeps the
// other's keys.
TEST_F(WorkState, TwoStatementsOfOneClientKeepEachOthersKeys)
{
    Load(kStatementA);
    Untick("COFFEE");
    Work.SaveTransactionState();
    const QString coffee = KeyOf("COFFEE");

    Load(kStatementB);
    Untick("INTEREST");
    Work.SaveTransactionState();
    const QString interest = KeyOf("INTEREST");
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), (QStringList{coffee, interest}));

    Work.PreSaveAllAsUnchecked();
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()).size(), 3);
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()).first(), coffee);

    Work.ClearTransactionState();
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{coffee});

    Load(kStatementA);
    EXPECT_EQ(Unticked(), QStringList{"COFFEE"});
}

// Ticks are per line: of two identical lines one may be off; unticking a line twice and ticking
// it once leaves it ticked.
TEST_F(WorkState, TicksAreCountedPerLine)
{
    const QList<TLine> twins = {{"3/4/24", "FEE", "-5"}, {"3/4/24", "FEE", "-5"}, {"3/5/24", "TEA", "-3"}};
    Load(twins);
    const QString fee = KeyOf("FEE");

    Untick("FEE");
    const QStringList feeOnly{fee};
    Work.UpdateTransactionStates(&feeOnly, nullptr);
    Work.UpdateTransactionStates(&feeOnly, nullptr);   // the same change reported twice
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{fee});
    Load(twins);
    EXPECT_EQ(Unticked(), QStringList{"FEE"});

    // Tick it again: nothing left off.
    ASSERT_TRUE(Lines.Locate("Send", false));
    Lines.Edit();
    Lines.FieldByName("Send").SetAsBoolean(true);
    Lines.Post();
    const QStringList feeLower{fee.toLower()};
    Work.UpdateTransactionStates(nullptr, &feeLower);
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList());
    Load(twins);
    EXPECT_EQ(Unticked(), QStringList());

    // Several changes at once; a key of no loaded line is added and removed as given.
    Untick("FEE");
    Untick("FEE");
    const QStringList off{fee, "01/01/24|ELSEWHERE|1"};
    Work.UpdateTransactionStates(&off, nullptr);
    Load(twins);
    EXPECT_EQ(Unticked(), (QStringList{"FEE", "FEE"}));
    const QStringList on{"01/01/24|elsewhere|1"};
    Work.UpdateTransactionStates(nullptr, &on);
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), (QStringList{fee, fee}));
}

// A split writes the statement's stored table from its lines as they stand: from then on the state
// file names the lines by their keys now (the next start reads them so), and the other statement's
// keys stay.
TEST_F(WorkState, LinesStoredAsTheyStandKeepTheirTicksUnderTheirKeysNow)
{
    const QString other = "04/01/24|OTHER|-3";
    Load(kStatementA);
    // The deposit's date and the fee's amount edited, both left out; the rent left out unchanged.
    ASSERT_TRUE(Lines.Locate("Description", QString("DEPOSIT")));
    Lines.Edit();
    Lines.FieldByName("Date").SetAsString("3/6/24");
    Lines.Post();
    ASSERT_TRUE(Lines.Locate("Description", QString("FEE")));
    Lines.Edit();
    Lines.FieldByName("Total").SetAsCurrency(Currency::FromText(u"-6"));
    Lines.Post();
    for (const char *description : {"DEPOSIT", "FEE", "RENT"})
        Untick(description);
    Work.SaveTransactionState();
    QStringList file = StateLines(Work.GetTransactionStateFile());
    file.append(other);
    Work.WriteStateLines(Work.GetTransactionStateFile(), file);

    Work.LinesStoredAsTheyStand();
    QStringList now;
    for (Lines.First(); !Lines.Eof(); Lines.Next())
        if (!Lines.FieldByName("Send").AsBoolean())
            now << CurrentLineKey(Lines);
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{other} + now);

    // The next start reads the table as it was stored from the lines.
    QList<TLine> stored;
    for (Lines.First(); !Lines.Eof(); Lines.Next())
        stored << TLine{Lines.FieldByName("Date").AsString(), Lines.FieldByName("Description").AsString(),
                        Lines.FieldByName("Total").AsCurrency().ToString()};
    Load(stored);
    QStringList unticked = Unticked();
    unticked.sort();
    EXPECT_EQ(unticked, (QStringList{"DEPOSIT", "FEE", "RENT"}));
}

TEST_F(WorkState, PreSaveWritesThePrePostCopyAndEveryKey)
{
    Load(kStatementA);
    Untick("FEE");
    Work.PreSaveAllAsUnchecked();
    EXPECT_EQ(StateLines(Work.PrePostStateFile()), QStringList{KeyOf("FEE")});
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()).size(), 5);

    // Without the guard there is no pre-post copy.
    QFile::remove(Work.PrePostStateFile());
    WriteIni("[Posting]\nDuplicateGuard=0\n");
    Work.PreSaveAllAsUnchecked();
    EXPECT_FALSE(QFile::exists(Work.PrePostStateFile()));
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()).size(), 5);
}

// A pre-post copy that cannot be written (a folder stands in its place) is said in the log; the
// state file is written all the same.
TEST_F(WorkState, APrePostCopyThatCannotBeWrittenIsLogged)
{
    Load(kStatementA);
    Untick("FEE");
    ASSERT_TRUE(QDir().mkpath(Work.PrePostStateFile() + "/in-the-way"));
    Work.PreSaveAllAsUnchecked();
    ASSERT_EQ(Logged.size(), 1);
    EXPECT_TRUE(Logged.first().startsWith("WARN DUPGUARD the ticks before the send were not saved: ")) << Logged.first().toStdString();
    EXPECT_TRUE(Logged.first().endsWith("[STMT-1]")) << Logged.first().toStdString();
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()).size(), 5);
}

TEST_F(WorkState, LinesMarkedSentAreUntickedAndSaved)
{
    Load(kStatementA);
    EXPECT_EQ(Work.MarkRowsSent({{true, "03/02/2024", "COFFEE", "-4.5", false}}), 1);
    EXPECT_EQ(Work.MarkRowsSent({{true, "03/02/2024", "COFFEE", "-4.50", false}}), 0);   // not the total's text
    EXPECT_EQ(Unticked(), QStringList{"COFFEE"});
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{KeyOf("COFFEE")});

    const QList<TSentRowRef> refs = {{true, "3/1/24", "RENT", "-1500", false},
                                     {false, "3/3/24", "DEPOSIT", "900", false},
                                     {true, "3/5/24", "CHECK", "-80", true},
                                     {true, "3/2/24", "COFFEE", "-4.5", false}};
    EXPECT_EQ(Work.MarkRowsSent(refs), 2);
    EXPECT_EQ(Unticked(), (QStringList{"RENT", "COFFEE", "CHECK 101"}));
    EXPECT_EQ(Work.MarkRowsSent({}), 0);
}

TEST_F(WorkState, AdvancedReadMarkerTravelsWithTheStateFile)
{
    Load(kStatementA);
    Ctx.AdvancedRead() = true;
    Work.EnsureAdvancedReadModeFlag();
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{kAdvancedReadMarker});
    EXPECT_TRUE(Work.HasAdvancedReadModeInStateFile());
    Untick("FEE");
    Work.SaveTransactionState();
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), (QStringList{kAdvancedReadMarker, KeyOf("FEE")}));

    // A restart finds it again, takes it out of the file and turns the mode on.
    Ctx.AdvancedRead() = false;
    EXPECT_TRUE(Work.ScanForAdvancedReadModeFlag());
    EXPECT_TRUE(Ctx.AdvancedRead());
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{KeyOf("FEE")});
    EXPECT_FALSE(Work.ScanForAdvancedReadModeFlag());

    Work.EnsureAdvancedReadModeFlag();
    Work.ClearAdvancedReadModeFlag();
    EXPECT_FALSE(Ctx.AdvancedRead());
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{KeyOf("FEE")});

    // Clearing the statement keeps the mode only while statements still wait in the queue.
    Ctx.AdvancedRead() = true;
    Queue.Append();
    Queue.FieldByName("ID").SetAsInteger(1);
    Queue.Post();
    Work.ClearTransactionState();
    EXPECT_TRUE(Ctx.AdvancedRead());
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{kAdvancedReadMarker});
    Queue.EmptyDataSet();
    Work.ClearTransactionState();
    EXPECT_FALSE(Ctx.AdvancedRead());
    EXPECT_FALSE(QFile::exists(Work.GetTransactionStateFile()));
}

// Clearing cleans up this user's other state files: with the guard on only those untouched for
// 14 days, with it off all of them; another user's files stay.
TEST_F(WorkState, ClearingRemovesOldStateFiles)
{
    const auto make = [this](const QString &name, int daysOld) {
        const QString path = StateDir() + name;
        Work.WriteStateLines(path, {"01/01/24|X|1"});
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime);
    };
    make("tavrel_state_tester_7.txt", 20);
    make("tavrel_state_tester_8.txt", 2);
    make("tavrel_state_other_7.txt", 30);
    make("tavrel_state_tester_x_9.txt", 30);   // user "tester_x"
    Load(kStatementA);
    Work.ClearTransactionState();
    EXPECT_FALSE(QFile::exists(StateDir() + "tavrel_state_tester_7.txt"));
    EXPECT_TRUE(QFile::exists(StateDir() + "tavrel_state_tester_8.txt"));
    EXPECT_TRUE(QFile::exists(StateDir() + "tavrel_state_other_7.txt"));
    EXPECT_TRUE(QFile::exists(StateDir() + "tavrel_state_tester_x_9.txt"));

    WriteIni("[Posting]\nDuplicateGuard=0\n");
    Work.ClearTransactionState();
    EXPECT_FALSE(QFile::exists(StateDir() + "tavrel_state_tester_8.txt"));
    EXPECT_TRUE(QFile::exists(StateDir() + "tavrel_state_other_7.txt"));
}

TEST_F(WorkState, PartTicksFollowTheirPartOnly)
{
    Work.SavePartTicks("STMT-1--P2", {"03/02/24|COFFEE|-4.5", "  "});
    Work.SavePartTicks("STMT-1--P21", {"03/04/24|FEE|-5"});
    Work.SavePartTicks(" stmt-1--p2 ", {"03/02/24|COFFEE|-4.5", "03/01/24|RENT|-1500"});   // replaces

    const std::optional<QStringList> taken = Work.TakePartTicks("STMT-1--P2");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, (QStringList{"03/01/24|RENT|-1500", "03/02/24|COFFEE|-4.5"}));
    EXPECT_FALSE(Work.TakePartTicks("STMT-1--P2").has_value());

    // Opening part 21 unticks its line, records it in the state file and logs it.
    Task.Edit();
    Task.FieldByName("UNIQUE_ID").SetAsString("STMT-1--P21");
    Task.Post();
    Load(kStatementA);
    EXPECT_EQ(Unticked(), QStringList{"FEE"});
    EXPECT_EQ(StateLines(Work.GetTransactionStateFile()), QStringList{KeyOf("FEE")});
    ASSERT_FALSE(Logged.isEmpty());
    EXPECT_EQ(Logged.last(), "INFO ACCOUNTS part opened with the ticks of its statement: 1 line(s) left out as "
                             "the firm left them [uid STMT-1--P21]");
}

// A state file that cannot take the part's ticks (a folder stands in its place): the lines still
// open with them, the log says so, and the ticks wait for the part's next opening.
TEST_F(WorkState, PartTicksTheStateFileDidNotTakeAreLogged)
{
    Load(kStatementA);
    Work.SavePartTicks("STMT-1--P21", {"03/04/24|FEE|-5"});
    Task.Edit();
    Task.FieldByName("UNIQUE_ID").SetAsString("STMT-1--P21");
    Task.Post();
    ASSERT_TRUE(QDir().mkpath(Work.GetTransactionStateFile() + "/in-the-way"));
    Work.ApplyPartTicks();
    EXPECT_EQ(Unticked(), QStringList{"FEE"});
    ASSERT_GE(Logged.size(), 2);
    EXPECT_TRUE(Logged.at(Logged.size() - 2).startsWith("WARN ACCOUNTS the part's ticks were not kept in the state file: "))
        << Logged.join("\n").toStdString();
    EXPECT_EQ(Logged.last(), "INFO ACCOUNTS part opened with the ticks of its statement: 1 line(s) left out as "
                             "the firm left them [uid STMT-1--P21]");
    EXPECT_EQ(Work.TakePartTicks("STMT-1--P21"), std::optional<QStringList>(QStringList{"03/04/24|FEE|-5"}));
}

// A part's account is kept per part (the id without regard to case or blanks), the newest choice
// replacing the last, and survives being read: each later opening of the part finds it.
TEST_F(WorkState, PartAccountsFollowTheirPartOnly)
{
    Work.SavePartAccount("STMT-1--P2", "Savings Reserve", true);
    Work.SavePartAccount("STMT-1--P21", "Card\tWith Tab", false);
    Work.SavePartAccount("STMT-1--P3", "  ", true);   // no account named: nothing kept
    QString account;
    bool create = false;
    ASSERT_TRUE(Work.KeptPartAccount(" stmt-1--p2 ", account, create));
    EXPECT_EQ(account, "Savings Reserve");
    EXPECT_TRUE(create);
    ASSERT_TRUE(Work.KeptPartAccount("STMT-1--P2", account, create)) << "reading keeps it";
    ASSERT_TRUE(Work.KeptPartAccount("STMT-1--P21", account, create));
    EXPECT_EQ(account, "Card\tWith Tab");
    EXPECT_FALSE(create);
    EXPECT_FALSE(Work.KeptPartAccount("STMT-1--P3", account, create));
    EXPECT_TRUE(account.isEmpty());

    Work.SavePartAccount("STMT-1--P2", "Savings", false);   // a new split of the same statement
    ASSERT_TRUE(Work.KeptPartAccount("STMT-1--P2", account, create));
    EXPECT_EQ(account, "Savings");
    EXPECT_FALSE(create);
    EXPECT_EQ(StateLines(Work.PartAccountsFile()).size(), 2);
}

TEST_F(WorkState, PartTicksKeepTheNewest20000Lines)
{
    QStringList keys;
    for (int i = 0; i < 20001; ++i)
        keys.append(QStringLiteral("01/01/24|LINE %1|1").arg(i));
    Work.SavePartTicks("BIG--P1", keys);
    const std::optional<QStringList> taken = Work.TakePartTicks("BIG--P1");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->size(), 20000);
    EXPECT_FALSE(taken->contains("01/01/24|LINE 0|1"));
    EXPECT_TRUE(taken->contains("01/01/24|LINE 20000|1"));
}

TEST_F(WorkState, AsReadDebitsComeBackOnTheNextLoad)
{
    struct Case
    {
        const char *asReadTotal;
        int asReadCount;
        const char *taskTotal;   // after the review changed it
        int taskCount;
        const char *expectTotal;
        int expectCount;
    };
    const Case cases[] = {{"250.00", 4, "250.004", 4, "250.004", 4},
                          {"250.00", 4, "249.99", 4, "250", 4},
                          {"250.00", 4, "250.00", 3, "250", 4},
                          {"100.10", 2, "0", 0, "100.1", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taskTotal);
        Task.Edit();
        Task.FieldByName("DEBITS_TOTAL").SetAsCurrency(Currency::FromText(QString::fromLatin1(c.asReadTotal)));
        Task.FieldByName("DEBITS").SetAsInteger(c.asReadCount);
        Task.Post();
        Work.RecordDebitsAsRead();
        Task.Edit();
        Task.FieldByName("DEBITS_TOTAL").SetAsCurrency(Currency::FromText(QString::fromLatin1(c.taskTotal)));
        Task.FieldByName("DEBITS").SetAsInteger(c.taskCount);
        Task.Post();
        Work.RecordDebitsAsRead();   // a second removal keeps the first as-read values
        ASSERT_TRUE(QFile::exists(Work.AsReadFile()));

        Load(kStatementA);
        EXPECT_EQ(Task.FieldByName("DEBITS_TOTAL").AsCurrency(), Currency::FromText(QString::fromLatin1(c.expectTotal)));
        EXPECT_EQ(Task.FieldByName("DEBITS").AsInteger(), c.expectCount);
        EXPECT_FALSE(QFile::exists(Work.AsReadFile()));
    }
}

// Every file that holds the client's lines (or the posting of them) is its owner's only however it
// is written: atomically with the guard on, by the plain save without it, appended while posting,
// and also where an older release left the file readable by every account.
TEST_F(WorkState, FilesHoldingTheClientsLinesAreTheOwnersOnly)
{
    const mode_t umaskBefore = ::umask(022);
    const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    const auto modeOf = [](const QString &path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    const auto leftOpenToAll = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\xEF\xBB\xBF");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    };
    const QString state = Work.GetTransactionStateFile();
    const struct
    {
        const char *name;
        std::function<QString()> write;
    } cases[] = {
        {"state file, guard on", [&] {
             Work.SaveTransactionState();
             return state;
         }},
        {"state file narrowed", [&] {
             leftOpenToAll(state);
             Work.SaveTransactionState();
             return state;
         }},
        {"state file, plain save without the guard", [&] {
             WriteIni("[Posting]\nDuplicateGuard=0\n");
             leftOpenToAll(state);
             Work.PreSaveAllAsUnchecked();
             QFile::remove(DataDir() + "tavrel.ini");
             return state;
         }},
        {"pre-post copy", [&] {
             Work.PreSaveAllAsUnchecked();
             return Work.PrePostStateFile();
         }},
        {"line appended while posting", [&] {
             TPostMarks marks;
             marks.Begin(Ctx);
             leftOpenToAll(state);
             EXPECT_TRUE(marks.MarkSent("3/1/24", "RENT", "-1500"));
             marks.End();
             return state;
         }},
        {"part ticks", [&] {
             Work.SavePartTicks("STMT-1--P2", {"03/02/24|COFFEE|-4.5"});
             return Work.PartTicksFile();
         }},
        {"debits as read", [&] {
             Work.RecordDebitsAsRead();
             return Work.AsReadFile();
         }},
        {"posting marker", [&] {
             TPostingGuard guard(Ctx);
             (void)guard.MarkPostingStarted(60000);
             return guard.PostingMarkerFile("STMT-1");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(StateDir()).removeRecursively();
        QDir(DataDir() + "posting").removeRecursively();
        Load(kStatementA);
        Untick("FEE");
        const QString path = c.write();
        EXPECT_EQ(modeOf(path), 0600) << path.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The crash the state file exists for: a send killed halfway. The child process (this test
// program run again) loads the statement, saves every key before posting, marks lines sent one
// by one as posting does, and is killed after a given number. On reload exactly the lines that
// were not sent, and were not unticked by the user, are ticked.

namespace {

const char *kChildDir = "TAVREL_WORKSTATE_CRASH_DIR";
const char *kChildKillAfter = "TAVREL_WORKSTATE_CRASH_AFTER";

QList<TLine> CrashStatement()
{
    QList<TLine> lines;
    for (int i = 0; i < 30; ++i)
        lines.append({QStringLiteral("3/%1/24").arg(i % 28 + 1), QStringLiteral("LINE %1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("-%1.25").arg(i + 1)});
    lines[11] = lines[10];   // two identical lines: one is sent before the kill, one after
    return lines;
}

void PointAt(TStatementContext &ctx, TMemTable &lines, TMemTable &task, const QString &dir)
{
    ctx.Lines = &lines;
    ctx.Completed = &task;
    ctx.DataDir = dir + "/data/";
    ctx.StateDir = dir + "/state/";
    ctx.UserName = "tester";
}

} // namespace

TEST(WorkStateCrashChild, PostsUntilKilled)
{
    const QByteArray dir = qgetenv(kChildDir);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the child of WorkStateCrash";
    const int killAfter = qEnvironmentVariableIntValue(kChildKillAfter);
    TLocaleService::PinForTests(TPinnedLocale::US);
    TMemTable lines, task;
    DefineLinesTable(lines);
    DefineTaskTable(task);
    AddTask(task, 1, 42, "CRASH-1");
    TStatementContext ctx;
    PointAt(ctx, lines, task, QString::fromLocal8Bit(dir));
    LoadTransactionsFromBytes(ctx, StreamOf(CrashStatement()), false);
    TWorkState work(ctx);
    work.PreSaveAllAsUnchecked();

    // Post in table order, the way the send walks the lines.
    QList<std::array<QString, 3>> toSend;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (lines.FieldByName("Send").AsBoolean())
            toSend.append({lines.FieldByName("Date").AsString(), lines.FieldByName("Description").AsString(),
                           TotalKeyText(lines.FieldByName("Total"))});
    }
    int sent = 0;
    for (const auto &line : toSend) {
        work.MarkRowsSent({{true, line[0], line[1], line[2], false}});
        if (++sent == killAfter)
            std::raise(SIGKILL);   // no clean-up of any kind, as a killed process
    }
    ADD_FAILURE() << "not killed";
}

TEST(WorkStateCrash, OnlyTheUnsentLinesAreTickedAfterAKill)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLocaleService::PinForTests(TPinnedLocale::US);
    TMemTable lines, task;
    DefineLinesTable(lines);
    DefineTaskTable(task);
    AddTask(task, 1, 42, "CRASH-1");
    TStatementContext ctx;
    PointAt(ctx, lines, task, dir.path());
    const QByteArray stream = StreamOf(CrashStatement());

    // The user leaves two lines out before the send.
    LoadTransactionsFromBytes(ctx, stream, false);
    TWorkState work(ctx);
    QStringList userOff;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const QString desc = lines.FieldByName("Description").AsString();
        if (desc == "LINE 03" || desc == "LINE 07") {
            lines.Edit();
            lines.FieldByName("Send").SetAsBoolean(false);
            lines.Post();
            userOff.append(desc);
            const QStringList off{CurrentLineKey(lines)};
            work.UpdateTransactionStates(&off, nullptr);
        }
    }
    // The order the child sends in: ticked lines in table order.
    QStringList order;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (lines.FieldByName("Send").AsBoolean())
            order.append(lines.FieldByName("Description").AsString());
    }
    const int killAfter = int(order.indexOf("LINE 10")) + 1;   // one of the twins sent, one not
    ASSERT_GT(killAfter, 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDir, dir.path());
    env.insert(kChildKillAfter, QString::number(killAfter));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=WorkStateCrashChild.PostsUntilKilled"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    LoadTransactionsFromBytes(ctx, stream, false);
    QStringList expectedOff = userOff + order.mid(0, killAfter);
    expectedOff.sort();
    QStringList off;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (!lines.FieldByName("Send").AsBoolean())
            off.append(lines.FieldByName("Description").AsString());
    }
    off.sort();
    EXPECT_EQ(off, expectedOff);
    EXPECT_EQ(off.count("LINE 10"), 1);
    TLocaleService::Reset();
}
