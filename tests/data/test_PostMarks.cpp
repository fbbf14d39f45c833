#include "test_StatementTableFixture.h"

#include "posting/uPostMarks.h"
#include "platform/uAtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <csignal>
#include <cstdlib>

using namespace stfix;

namespace {

const QList<TLine> kStatement = {{"3/1/24", "RENT", "-1500"},     {"3/2/24", "COFFEE", "-4.5"},
                                 {"3/2/24", "COFFEE", "-4.5"},     {"3/3/24", "DEPOSIT", "900"},
                                 {"3/5/24", "ATM 55", "-80"},      {"3/5/24", "CHECK 101", "-80"},
                                 {"3/6/24", "CHECK 102", "-12.25"}};

class PostMarks : public StatementTest
{
protected:
    void SetUp() override
    {
        StatementTest::SetUp();
        AddTask(Task, 1, 42, "STMT-1");
        Load(kStatement);
    }

    QStringList Sorted(QStringList list)
    {
        list.sort();
        return list;
    }
    // What a whole rewrite from the table's ticks would hold.
    QStringList WholeFile()
    {
        TWorkState(Ctx).SaveTransactionState();
        return Sorted(StateLines(Work.GetTransactionStateFile()));
    }

    TWorkState Work{Ctx};
    TPostMarks Marks;
};

} // namespace

// Each mark unticks the line QuickBooks took and leaves the file as a whole rewrite would, line for
// line, so the next load and the duplicate guard read the same state either way.
TEST_F(PostMarks, MarksUntickTheRightLineAndKeepTheFileWhole)
{
    struct TCase
    {
        const char *name;
        bool guardOn;
        QList<std::array<QString, 3>> marks;   // date, description ("" = a check), total
        QStringList expectOff;
    };
    const QList<TCase> cases = {
        {"twins go one by one", true,
         {{"3/2/24", "COFFEE", "-4.5"}, {"3/2/24", "COFFEE", "-4.5"}}, {"COFFEE", "COFFEE"}},
        {"a twin left ticked", true, {{"03/02/2024", "COFFEE", "-4.5"}}, {"COFFEE"}},
        {"a check prefers the CHECK line", true, {{"3/5/24", "", "-80"}}, {"CHECK 101"}},
        {"without the guard a check takes the first line", false, {{"3/5/24", "", "-80"}}, {"ATM 55"}},
        {"a second check of the same amount takes the other line", true,
         {{"3/5/24", "", "-80"}, {"3/5/24", "", "-80"}}, {"ATM 55", "CHECK 101"}},
        {"a key of no line marks nothing", true, {{"3/9/24", "NOTHING", "-1"}}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.guardOn ? "[Posting]\r\nDuplicateGuard=1\r\n" : "[Posting]\r\nDuplicateGuard=0\r\n");
        QFile::remove(Work.GetTransactionStateFile());
        Load(kStatement);
        Marks.Begin(Ctx);
        int taken = 0;
        for (const auto &m : c.marks)
            taken += m[1].isEmpty() ? Marks.MarkCheckSent(m[0], m[2]) : Marks.MarkSent(m[0], m[1], m[2]);
        EXPECT_EQ(taken, c.expectOff.size());
        EXPECT_EQ(Marks.Marked(), c.expectOff.size());
        EXPECT_EQ(Sorted(Unticked()), Sorted(c.expectOff));
        const QStringList appended = Sorted(StateLines(Work.GetTransactionStateFile()));
        EXPECT_EQ(appended, WholeFile());
        Marks.End();
    }
}

// A mark whose record goes to disk while the send readies its next line is there once the send
// settles it, also after the file was written whole in between; one that cannot be added has the
// file written whole, and one that cannot be kept at all stops the send at the settle, before the
// next line goes (at the mark itself when it flushes before it returns).
TEST_F(PostMarks, AMarkFlushedBehindTheNextLineIsOnDiskOnceSettled)
{
    const QString path = Work.GetTransactionStateFile();
    Marks.Begin(Ctx, TMarkFlush::BeforeNextLine);
    EXPECT_TRUE(Marks.MarkSent("3/2/24", "COFFEE", "-4.5"));
    Marks.Settle();
    const QStringList afterOne = Sorted(StateLines(path));
    EXPECT_EQ(afterOne, WholeFile());   // which writes the file whole: a new file at the path
    EXPECT_TRUE(afterOne.contains(KeyOf("COFFEE")));
    EXPECT_TRUE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    Marks.Settle();
    const QStringList afterTwo = Sorted(StateLines(path));
    EXPECT_TRUE(afterTwo.contains(KeyOf("RENT")));
    EXPECT_EQ(afterTwo, WholeFile());
    Marks.End();

    for (const TMarkFlush flush : {TMarkFlush::BeforeNextLine, TMarkFlush::BeforeReturn}) {
        SCOPED_TRACE(flush == TMarkFlush::BeforeReturn ? "before it returns" : "before the next line");
        Load(kStatement);
        Marks.Begin(Ctx, flush);
        // Neither an append nor a whole write can go to a folder.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));
        if (flush == TMarkFlush::BeforeReturn) {
            EXPECT_THROW((void)Marks.MarkSent("3/3/24", "DEPOSIT", "900"), EWorkStateError);
        } else {
            EXPECT_TRUE(Marks.MarkSent("3/3/24", "DEPOSIT", "900"));
            EXPECT_THROW(Marks.Settle(), EWorkStateError);
        }
        Marks.Drop();
        ASSERT_TRUE(QDir(path).removeRecursively());
    }
}

// The other statement of the client shares the file: its keys survive the start, the marks and
// the end.
TEST_F(PostMarks, TheOtherStatementsKeysStay)
{
    const QString path = Work.GetTransactionStateFile();
    ASSERT_TRUE(AtomicWriteBytes(path, QByteArray("\xEF\xBB\xBF" "04/01/24|OTHER|-3\r\n")));
    Untick("DEPOSIT");
    Marks.Begin(Ctx);
    EXPECT_TRUE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    Marks.End();
    EXPECT_EQ(Sorted(StateLines(path)),
              Sorted({"04/01/24|OTHER|-3", KeyOf("DEPOSIT"), KeyOf("RENT")}));
}

// A crash in the middle of an append leaves part of a key without its line end: the part must not
// untick a line whose key it begins ("-1500" begins with "-15").
TEST_F(PostMarks, ATornLastLineIsIgnoredOnLoad)
{
    Marks.Begin(Ctx);
    ASSERT_TRUE(Marks.MarkSent("3/3/24", "DEPOSIT", "900"));
    const QString path = Marks.StateFile();
    ASSERT_TRUE(TAppendFile().AppendDurable(path, "03/01/24|RENT|-15"));
    EXPECT_EQ(StateLines(path), QStringList{KeyOf("DEPOSIT")});
    Load(kStatement);
    EXPECT_EQ(Unticked(), QStringList{"DEPOSIT"});

    // A file without a byte-order mark (written by hand or by an older copy) keeps its last line.
    ASSERT_TRUE(AtomicWriteBytes(path, "03/01/24|RENT|-1500"));
    EXPECT_EQ(StateLines(path), QStringList{"03/01/24|RENT|-1500"});
}

// The send after such a crash goes on marking: its first record starts on a line of its own
// instead of being glued to the piece, so it is not dropped with it on the next load.
TEST_F(PostMarks, AMarkAfterATornLineIsKept)
{
    Marks.Begin(Ctx);
    ASSERT_TRUE(Marks.MarkSent("3/3/24", "DEPOSIT", "900"));
    const QString path = Marks.StateFile();
    ASSERT_TRUE(TAppendFile().AppendDurable(path, "03/01/24|RENT|-15"));
    Marks.End();

    Load(kStatement);
    Marks.Begin(Ctx);
    ASSERT_TRUE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    Marks.End();
    Load(kStatement);
    EXPECT_EQ(Sorted(Unticked()), Sorted({"DEPOSIT", "RENT"}));
}

// The table loaded again (a new row epoch) while the send was going: the index is built again from
// the new rows instead of pointing at rows that are gone.
TEST_F(PostMarks, ANewRowEpochBuildsTheIndexAgain)
{
    Marks.Begin(Ctx);
    ASSERT_TRUE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    Load(kStatement);   // the state file unticks RENT again on load
    ASSERT_EQ(Unticked(), QStringList{"RENT"});
    EXPECT_FALSE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    EXPECT_TRUE(Marks.MarkSent("3/3/24", "DEPOSIT", "900"));
    EXPECT_EQ(Sorted(Unticked()), Sorted({"RENT", "DEPOSIT"}));
    EXPECT_EQ(Sorted(StateLines(Work.GetTransactionStateFile())), WholeFile());
    Marks.End();
}

// A statement kept pending opens again with its lines as read. The send's own writes of the state
// file (its start, each line QuickBooks took, a journal part, the lines set aside before a journal,
// the end of a send that stopped, the next send over the lines kept at the stop) name each line by
// the key it was read with, so a line edited before the send comes back after a restart as the
// send left it: posted lines unticked, the lines left to send ticked, the user's unticks kept.
TEST_F(PostMarks, EditedLinesComeBackAsTheSendLeftThemAfterARestart)
{
    const auto line = [this](const QString &description) {
        for (Lines.First(); !Lines.Eof(); Lines.Next())
            if (Lines.FieldByName("Description").AsString() == description)
                return true;
        ADD_FAILURE() << "no line " << description.toStdString();
        return false;
    };
    // The review's edits, with the table's post rule on as in the grid.
    const auto edit = [&](const QString &description, const char *field, const QString &value) {
        if (!line(description))
            return;
        Lines.Edit();
        if (QLatin1String(field) == QLatin1String("Total"))
            Lines.FieldByName(field).SetAsCurrency(Currency::FromText(value));
        else
            Lines.FieldByName(field).SetAsString(value);
        Lines.Post();
    };
    // A tick changed in the review: the table, then the state file with the line's key now.
    const auto tick = [&](const QString &description, bool on) {
        if (!line(description))
            return;
        Lines.Edit();
        Lines.FieldByName("Send").SetAsBoolean(on);
        Lines.Post();
        const QStringList key{CurrentLineKey(Lines)};
        Work.UpdateTransactionStates(on ? nullptr : &key, on ? &key : nullptr);
    };
    // The next start: the statement read again as the service keeps it, the state file over it.
    const auto untickedAtNextStart = [this] {
        TMemTable lines;
        DefineLinesTable(lines);
        TStatementContext next = Ctx;
        next.Lines = &lines;
        LoadTransactionsFromBytes(next, StreamOf(kStatement), false);
        QStringList out;
        for (lines.First(); !lines.Eof(); lines.Next())
            if (!lines.FieldByName("Send").AsBoolean())
                out << lines.FieldByName("Description").AsString();
        out.sort();
        return out;
    };
    const auto posted = [this](const char *date, const char *description, const char *total) {
        EXPECT_TRUE(Marks.MarkSent(date, description, total)) << description;
    };
    const auto journalPart = [this](std::initializer_list<std::array<const char *, 3>> rows) {
        QList<TSentRowRef> refs;
        for (const auto &r : rows)
            refs << TSentRowRef{true, r[0], r[1], r[2], false};
        EXPECT_EQ(Work.MarkRowsSent(refs), int(rows.size()));
    };
    struct TCase
    {
        const char *name;
        std::function<void()> send;
        QStringList unticked;   // after the restart, by description as read
    };
    const QList<TCase> cases = {
        {"nothing went, the send stopped", [&] { Marks.Begin(Ctx); Marks.End(); }, {"DEPOSIT"}},
        {"edited lines posted one by one and a check, the send stopped",
         [&] {
             Marks.Begin(Ctx);
             posted("3/1/24", "RENT", "-1600");
             posted("3/2/24", "COFFEE SHOP", "-4.5");
             EXPECT_TRUE(Marks.MarkCheckSent("3/6/24", "-12.5"));
             Marks.End();
         },
         {"CHECK 102", "COFFEE", "DEPOSIT", "RENT"}},
        {"killed after the marks, before the send's end",
         [&] {
             Marks.Begin(Ctx);
             posted("3/1/24", "RENT", "-1600");
             posted("3/2/24", "COFFEE SHOP", "-4.5");
             Marks.Drop();
         },
         {"COFFEE", "DEPOSIT", "RENT"}},
        {"every line set aside before a journal, killed before it went",
         [&] { Work.PreSaveAllAsUnchecked(); },
         {"ATM 55", "CHECK 101", "CHECK 102", "COFFEE", "COFFEE", "DEPOSIT", "RENT"}},
        {"a journal part of edited lines posted",
         [&] {
             Work.PreSaveAllAsUnchecked();
             journalPart({{{"3/1/24", "RENT", "-1600"}}, {{"3/2/24", "COFFEE SHOP", "-4.5"}}});
         },
         {"COFFEE", "DEPOSIT", "RENT"}},
        {"the edited line the user unticked ticked again, then posted",
         [&] {
             tick("DEPOSIT", true);
             Marks.Begin(Ctx);
             posted("3/4/24", "DEPOSIT", "900");
             Marks.End();
         },
         {"DEPOSIT"}},
        {"the edited line the user unticked ticked again, the send stopped before it",
         [&] {
             tick("DEPOSIT", true);
             Marks.Begin(Ctx);
             Marks.End();
         },
         {}},
        {"the lines kept at a stop, the next send posts another edited line",
         [&] {
             Marks.Begin(Ctx);
             posted("3/1/24", "RENT", "-1600");
             Marks.End();
             // The Processing Center keeps the lines as they are at a stop and sends them next.
             const QByteArray kept = WriteTableStream(TableStreamFromTable(Lines));
             LoadTransactionsFromBytes(Ctx, kept, true);
             Marks.Begin(Ctx);
             posted("3/2/24", "COFFEE SHOP", "-4.5");
             Marks.End();
         },
         {"COFFEE", "DEPOSIT", "RENT"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Work.GetTransactionStateFile());
        Load(kStatement);
        // Amount, description (one of two identical lines), date, a check's amount; the user
        // leaves the edited deposit out.
        edit("RENT", "Total", "-1600");
        edit("COFFEE", "Description", "COFFEE SHOP");
        edit("DEPOSIT", "Date", "3/4/24");
        edit("CHECK 102", "Total", "-12.5");
        tick("DEPOSIT", false);
        c.send();
        EXPECT_EQ(untickedAtNextStart(), c.unticked);
    }
}

// The current line of the table stays where it was, and the table's post rule is not run by a mark.
TEST_F(PostMarks, AMarkLeavesThePositionAndThePostRule)
{
    int ruleRuns = 0;
    Lines.BeforePost = [&ruleRuns](TMemTable &) { ++ruleRuns; };
    Lines.Last();
    const TBookmark here = Lines.GetBookmark();
    Marks.Begin(Ctx);
    ASSERT_TRUE(Marks.MarkSent("3/1/24", "RENT", "-1500"));
    EXPECT_EQ(Lines.GetBookmark(), here);
    EXPECT_EQ(ruleRuns, 0);
    ASSERT_TRUE(Lines.BeforePost);
    Marks.End();
}

// A mark goes to the line by the place the index found it at; when the view moved under the index
// (a line added before, another order, a filter), the line is found by its bookmark: the right line
// is unticked and the cursor is back on the line it was on.
TEST_F(PostMarks, AMarkFindsItsLineWhenTheViewMovedUnderTheIndex)
{
    struct TCase
    {
        const char *name;
        std::function<void(TMemTable &)> move;
    };
    const QList<TCase> cases = {
        {"unchanged", [](TMemTable &) {}},
        {"a line added before the others",
         [](TMemTable &t) {
             t.Append();
             t.FieldByName("Date").SetAsString("1/1/24");
             t.FieldByName("Description").SetAsString("AAA NEW");
             t.FieldByName("Total").SetAsCurrency(Currency::FromText(u"-1"));
             t.FieldByName("Send").SetAsBoolean(true);
             t.Post();
         }},
        {"another order", [](TMemTable &t) { t.SetIndexFieldNames("Description:D"); }},
        {"no order", [](TMemTable &t) { t.SetIndexFieldNames(QString()); }},
        {"a filter that hides the first lines",
         [](TMemTable &t) {
             t.SetFilter("Description <> 'RENT'");
             t.SetFiltered(true);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Work.GetTransactionStateFile());
        Lines.SetFiltered(false);
        Lines.SetFilter(QString());
        Load(kStatement);
        Marks.Begin(Ctx);
        c.move(Lines);
        Lines.Last();
        Lines.Prior();
        const TBookmark here = Lines.GetBookmark();
        EXPECT_TRUE(Marks.MarkSent("3/2/24", "COFFEE", "-4.5"));
        EXPECT_EQ(Lines.GetBookmark(), here);
        EXPECT_TRUE(Marks.MarkCheckSent("3/5/24", "-80"));
        EXPECT_EQ(Lines.GetBookmark(), here);
        EXPECT_TRUE(Marks.MarkSent("3/6/24", "CHECK 102", "-12.25"));
        EXPECT_EQ(Lines.GetBookmark(), here);
        Lines.SetFiltered(false);
        EXPECT_EQ(Sorted(Unticked()), Sorted({"COFFEE", "CHECK 101", "CHECK 102"}));
        Marks.End();
        Lines.SetIndexFieldNames("Date;Description");
    }
}

// ---------------------------------------------------------------------------------------------
// The crash the marks exist for: the child (this test program run again) begins a send, marks lines
// one by one as QuickBooks takes them, and is killed right after the n-th mark. Loaded again, the
// statement has exactly the marked lines unticked (and the user's own), twins counted one by one.

namespace {

const char *kMarksDir = "TAVREL_POSTMARKS_CRASH_DIR";
const char *kMarksKillAfter = "TAVREL_POSTMARKS_CRASH_AFTER";

QList<TLine> MarksCrashStatement()
{
    QList<TLine> lines;
    for (int i = 0; i < 40; ++i)
        lines.append({QStringLiteral("4/%1/24").arg(i % 28 + 1), QStringLiteral("ITEM %1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("-%1.10").arg(i + 1)});
    lines[21] = lines[20];
    return lines;
}

void PointMarksAt(TStatementContext &ctx, TMemTable &lines, TMemTable &task, const QString &dir)
{
    ctx.Lines = &lines;
    ctx.Completed = &task;
    ctx.DataDir = dir + "/data/";
    ctx.StateDir = dir + "/state/";
    ctx.UserName = "tester";
}

} // namespace

TEST(PostMarksCrashChild, MarksUntilKilled)
{
    const QByteArray dir = qgetenv(kMarksDir);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the child of PostMarksCrash";
    const int killAfter = qEnvironmentVariableIntValue(kMarksKillAfter);
    TLocaleService::PinForTests(TPinnedLocale::US);
    TMemTable lines, task;
    DefineLinesTable(lines);
    DefineTaskTable(task);
    AddTask(task, 1, 42, "CRASH-2");
    TStatementContext ctx;
    PointMarksAt(ctx, lines, task, QString::fromLocal8Bit(dir));
    LoadTransactionsFromBytes(ctx, StreamOf(MarksCrashStatement()), false);
    QList<std::array<QString, 3>> toSend;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (lines.FieldByName("Send").AsBoolean())
            toSend.append({lines.FieldByName("Date").AsString(), lines.FieldByName("Description").AsString(),
                           TotalKeyText(lines.FieldByName("Total"))});
    }
    TPostMarks marks;
    marks.Begin(ctx);
    int sent = 0;
    for (const auto &line : toSend) {
        if (!marks.MarkSent(line[0], line[1], line[2]))
            std::_Exit(3);   // a line left unmarked: the parent sees the child end without its kill
        if (++sent == killAfter)
            std::raise(SIGKILL);
    }
    ADD_FAILURE() << "not killed";
}

TEST(PostMarksCrash, ExactlyTheMarkedLinesAreUntickedAfterAKill)
{
    for (const int killAfter : {1, 21, 22, 39}) {
        SCOPED_TRACE(killAfter);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TLocaleService::PinForTests(TPinnedLocale::US);
        TMemTable lines, task;
        DefineLinesTable(lines);
        DefineTaskTable(task);
        AddTask(task, 1, 42, "CRASH-2");
        TStatementContext ctx;
        PointMarksAt(ctx, lines, task, dir.path());
        const QByteArray stream = StreamOf(MarksCrashStatement());
        LoadTransactionsFromBytes(ctx, stream, false);
        TWorkState work(ctx);
        // The user leaves one line out before the send.
        lines.Locate("Description", "ITEM 05");
        lines.Edit();
        lines.FieldByName("Send").SetAsBoolean(false);
        lines.Post();
        const QStringList userOff{CurrentLineKey(lines)};
        work.UpdateTransactionStates(&userOff, nullptr);
        QStringList order;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (lines.FieldByName("Send").AsBoolean())
                order.append(lines.FieldByName("Description").AsString());
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kMarksDir, dir.path());
        env.insert(kMarksKillAfter, QString::number(killAfter));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PostMarksCrashChild.MarksUntilKilled"});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        LoadTransactionsFromBytes(ctx, stream, false);
        QStringList expectOff = QStringList{"ITEM 05"} + order.mid(0, killAfter);
        expectOff.sort();
        QStringList off;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (!lines.FieldByName("Send").AsBoolean())
                off.append(lines.FieldByName("Description").AsString());
        }
        off.sort();
        EXPECT_EQ(off, expectOff);
        TLocaleService::Reset();
    }
}
