// What's new shown by a process of its own, the program's side: a script stands in for the window's
// process and says what its window did. Its lines reach the program's activity log, the Academy,
// the links and the dismissal file, each only as the program allows; a child that is killed closes
// "x"; the program's windows take no input meanwhile, and nothing else opens. The lines between
// the two read back as they were written, and any other line is nothing.
#include "services/uWhatsNewApart.h"
#include "services/uWhatsNewPipe.h"

#include "activity/uActivity.h"
#include "data/uInstallHooks.h"
#include "platform/uFolders.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// One complete entry serves all the cases. It fills the fields that have to survive the trip to
// the child, so the cases compare what arrives with a fresh call of this function.
TWNEntry Entry()
{
    TWNEntry entry;
    entry.Valid = true;
    entry.Id = QStringLiteral("whats-new-2-26");
    entry.Url = QStringLiteral("/whats-new/2-26.html");
    entry.Title = QStringLiteral("Smarter rules and a quicker review");
    entry.Subtitle = QStringLiteral("What's new in Tavrel 2.26");
    entry.Date = QDate(2026, 12, 1);
    entry.Summary = {QStringLiteral("Rules now learn."), QStringLiteral("The Processing Center shows progress.")};
    entry.Academy = true;
    return entry;
}

const QString kBase = QStringLiteral("https://www.tavrel.com");

struct TAct
{
    QString Act, Target, Details, Result;
};

// The child is a shell script written by each case, and the hooks record what the program does
// with its lines. The script, its captured input and the program's folders all live in one
// temporary directory.
class WhatsNewApart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetActivityForTests();
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.path());
        OverrideFolderForTests(TFolder::LocalAppData, Dir.path());
        WhatsNewHooks() = TWhatsNewHooks{};
        // The hook counts the calls, and its mere presence matters too: with it set the child is
        // told that the Academy is on offer, and without it a request for the Academy is dropped.
        WhatsNewHooks().OpenAcademy = [this] { ++Academy; };
        WhatsNewHooks().TimingNote = [this](const QString &text) { Timing << text; };
        // Links are recorded here and never reach a browser. The list holds what was left after
        // the program's own check of the address.
        SetExternalLinkOpenerForTests([this](const QString &url) { Opened << url; });
        InstallHooks() = TInstallHooks{};
    }
    void TearDown() override
    {
        SetWhatsNewChildProgramForTests({});
        SetExternalLinkOpenerForTests({});
        WhatsNewHooks() = TWhatsNewHooks{};
        InstallHooks() = TInstallHooks{};
        ResetFolderOverrides();
        ResetActivityForTests();
    }
    // A child program: a shell script with these lines as its body.
    void Child(const QString &body)
    {
        // The program passes "--start" and then the start as JSON, so $2 is that JSON. The script
        // stores it before its body runs. printf with %s writes it unchanged, whereas some shells'
        // echo would interpret the backslashes.
        const QString path = Dir.filePath(QStringLiteral("child.sh"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("#!/bin/sh\nprintf '%s' \"$2\" > '" + Dir.filePath(QStringLiteral("start.json")) + "'\n" + body + "\n").toUtf8());
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        // A new file has no execute permission, and the child could not be started without it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SetWhatsNewChildProgramForTests(path);
    }
    QString Written(const char *name) const
    {
        // A missing file reads as empty text, so a script that never got that far shows up as a
        // failed comparison.
        QFile file(Dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The WHATSNEW events logged so far.
    static std::vector<TAct> Events()
    {
        // Taking the queue empties it, so a case calls this once and keeps the result. A second
        // call would return just what was logged since.
        std::vector<TActRec> taken;
        int dropped = 0;
        {
            // ActTakeQueueLocked expects the caller to hold the queue's lock. The block releases
            // it before the records are sorted out.
            std::lock_guard<std::mutex> lock(ActQueueLock());
            ActTakeQueueLocked(taken, dropped);
        }
        std::vector<TAct> events;
        for (const TActRec &rec : taken)
            if (rec.Cat == QLatin1String("WHATSNEW"))
                events.push_back({rec.Act, rec.Target, rec.Details, rec.Result});
        return events;
    }
    static QStringList Actions(const std::vector<TAct> &events)
    {
        QStringList actions;
        for (const TAct &e : events)
            actions << e.Act;
        return actions;
    }
    static QJsonObject DetailsOf(const std::vector<TAct> &events, const QString &act)
    {
        // The first event with that action counts. If there is none, the empty object reads as
        // false or empty text, and the checks fail without a crash.
        for (const TAct &e : events)
            if (e.Act == act)
                return QJsonDocument::fromJson(e.Details.toUtf8()).object();
        return {};
    }

    QTemporaryDir Dir;
    QStringList Opened, Timing;
    int Academy = 0;
};

} // namespace

TEST_F(WhatsNewApart, TheChildsLinesAreCarriedOutByTheProgramAsItAllows)
{
    InstallHooks().JustUpdatedVersion = [] { return QStringLiteral("2.26.12.101"); };
    int cleared = 0;
    InstallHooks().ClearJustUpdatedVersion = [&cleared] { ++cleared; };
    // The script mixes lines to be obeyed with lines to be dropped: plain text, "closed" and
    // "link" sent as events, and a file address. "read keys" blocks until the program answers
    // "ready", so the dismissal and the closing line come only after that answer.
    Child(QStringLiteral(R"(echo '{"m":"event","action":"page","target":"whats-new-2-26","details":"{\"entry\":\"whats-new-2-26\"}","result":"ok","ms":1300}'
echo 'not a line of the window'
echo '{"m":"event","action":"closed","target":"whats-new-2-26","details":"","result":"ok","ms":1}'
echo '{"m":"event","action":"link","target":"x","details":"","result":"fail","ms":-1}'
echo '{"m":"timing","text":"WhatsNew page shown"}'
echo '{"m":"link","url":"file:///etc/passwd"}'
echo '{"m":"link","url":"https://www.tavrel.com/blog/2-26"}'
echo '{"m":"academy"}'
echo '{"m":"ready"}'
read keys
printf '%s' "$keys" > ')") + Dir.filePath(QStringLiteral("keys.json")) + QStringLiteral(R"('
echo '{"m":"dismiss","on":true}'
echo '{"m":"closed","how":"esc","dont_show":true,"page_shown":true,"fallback":false}')"));
    // The call returns when the child is done, so everything it caused can be checked straight
    // away.
    ASSERT_TRUE(ShowWhatsNewApart(Entry(), kBase, true));
    EXPECT_FALSE(WhatsNewApartOpen());

    // The child was started with the window's start, and the program cleared the updated version.
    const std::optional<TWNChildStart> start = ParseWhatsNewChildArguments({QStringLiteral("--start"), Written("start.json")});
    ASSERT_TRUE(start.has_value()) << Written("start.json").toStdString();
    EXPECT_EQ(start->Start.Entry.Id, Entry().Id);
    EXPECT_EQ(start->Start.Entry.Summary, Entry().Summary);
    EXPECT_EQ(start->Start.Entry.Date, Entry().Date);
    EXPECT_EQ(start->Start.Base, kBase);
    EXPECT_TRUE(start->Start.Automatic);
    EXPECT_EQ(start->Start.UpdatedTo, QStringLiteral("2.26.12.101"));
    EXPECT_TRUE(start->Start.AcademyOffered);
    EXPECT_EQ(cleared, 1);

    const std::vector<TAct> events = Events();
    EXPECT_EQ(Actions(events), (QStringList{"shown", "page", "closed"})) << "the child's own events only";
    // The child's own "closed" event had empty details, so "esc" can only come from its closing
    // line. The program writes this event itself.
    EXPECT_EQ(DetailsOf(events, QStringLiteral("closed")).value("how").toString(), QStringLiteral("esc"));
    EXPECT_TRUE(DetailsOf(events, QStringLiteral("closed")).value("dont_show").toBool());
    EXPECT_TRUE(DetailsOf(events, QStringLiteral("closed")).value("page_shown").toBool());
    EXPECT_EQ(Timing, QStringList{QStringLiteral("WhatsNew page shown")});
    EXPECT_EQ(Opened, QStringList{QStringLiteral("https://www.tavrel.com/blog/2-26")}) << "a file: link never opens";
    EXPECT_EQ(Academy, 1);
    EXPECT_TRUE(WhatsNewDismissed(Entry().Id)) << "the dismissal is the program's";
    EXPECT_EQ(ParseWhatsNewProgramLine(Written("keys.json").toUtf8()).Kind, TWNProgramLine::TKind::Keys)
        << "the program answered ready with the keys: " << Written("keys.json").toStdString();
}

TEST_F(WhatsNewApart, AKilledChildClosesXAndTheProgramTakesNoInputMeanwhile)
{
    WhatsNewHooks().OpenAcademy = nullptr;   // the program cannot open the Academy: the child's ask is dropped
    // exec puts sleep in the shell's place under the same process id, so the kill below ends it.
    // Otherwise sleep would live on after the shell and keep the pipe open. The script sends no
    // closing line.
    Child(QStringLiteral(R"(echo '{"m":"event","action":"page","target":"whats-new-2-26","details":"{}","result":"ok","ms":1300}'
echo '{"m":"academy"}'
exec sleep 60)"));
    QLineEdit box;
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    bool secondReturned = false, quiet = true;
    QString typedMeanwhile;
    // The timer fires inside the event loop that runs while What's new is up. This is the one
    // place where the program can be observed during the showing, since the call below does not
    // return before the child ends.
    QTimer::singleShot(500, [&] {
        QTest::keyClicks(&box, QStringLiteral("abc"));
        // Read at once, before the kill, because the box takes input again afterwards.
        typedMeanwhile = box.text();
        quiet = IsQuietMoment();
        // An unchanged process id proves that the second call started no other child, although it
        // returns true.
        const qint64 first = WhatsNewChildProcessId();
        secondReturned = ShowWhatsNewApart(Entry(), kBase, false) && WhatsNewChildProcessId() == first;
        ::kill(pid_t(WhatsNewChildProcessId()), SIGKILL);
    });
    ASSERT_TRUE(ShowWhatsNewApart(Entry(), kBase, false));
    EXPECT_TRUE(typedMeanwhile.isEmpty()) << "the program's window took keys under What's new";
    EXPECT_FALSE(quiet) << "no quiet moment while What's new is up";
    EXPECT_TRUE(secondReturned) << "a second showing returns at once and starts nothing";
    EXPECT_EQ(Academy, 0);

    const std::vector<TAct> events = Events();
    EXPECT_EQ(Actions(events), (QStringList{"shown", "page", "closed"}));
    // Without a closing line the program fills in "x" itself. That the page was shown is known
    // from the page event the child had sent before it died.
    EXPECT_EQ(DetailsOf(events, QStringLiteral("closed")).value("how").toString(), QStringLiteral("x"));
    EXPECT_TRUE(DetailsOf(events, QStringLiteral("closed")).value("page_shown").toBool());
    EXPECT_FALSE(WhatsNewDismissed(Entry().Id));

    QTest::keyClicks(&box, QStringLiteral("abc"));
    EXPECT_EQ(box.text(), QStringLiteral("abc")) << "the program takes input again";
}

TEST_F(WhatsNewApart, WithoutTheChildProgramTheWindowIsLeftToTheProgram)
{
    // The false result tells the caller to show the window itself. Nothing may be logged by then,
    // not even "shown", or the showing would be counted twice.
    SetWhatsNewChildProgramForTests(Dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(ShowWhatsNewApart(Entry(), kBase, true));
    EXPECT_TRUE(Events().empty());
}

TEST(WhatsNewPipe, OnlyTheKnownLinesWithFieldsOfTheirKindsAreRead)
{
    using K = TWNChildLine::TKind;
    // Written and read back by the two halves of the pipe, so a field renamed in one of them fails
    // here.
    TWNChildLine closed;
    closed.Kind = K::Closed;
    closed.How = QStringLiteral("alt_f4");
    closed.DontShow = true;
    const TWNChildLine back = ParseWhatsNewChildLine(WhatsNewChildLine(closed));
    EXPECT_EQ(back.Kind, K::Closed);
    EXPECT_EQ(back.How, QStringLiteral("alt_f4"));
    EXPECT_TRUE(back.DontShow);

    // A line is taken whole or not at all. A missing field (the event without "ms"), a wrong type
    // ("yes" for a boolean, 42 for an address) or a word outside the known set ("rm -rf" as the
    // way of closing) makes it None. "shown" is refused as an event because the program logs that
    // one itself.
    const struct
    {
        const char *Line;
        K Kind;
    } cases[] = {
        {R"({"m":"ready"})", K::Ready},
        {R"({"m":"dismiss","on":false})", K::Dismiss},
        {R"({"m":"dismiss","on":"yes"})", K::None},
        {R"({"m":"closed","how":"rm -rf","dont_show":false,"page_shown":false,"fallback":false})", K::None},
        {R"({"m":"closed","how":"x"})", K::None},
        {R"({"m":"event","action":"page","target":"t","details":"{}","result":"info","ms":5})", K::Event},
        {R"({"m":"event","action":"page","target":"t","details":"{}","result":"info"})", K::None},
        {R"({"m":"event","action":"shown","target":"t","details":"{}","result":"info","ms":5})", K::None},
        {R"({"m":"link","url":42})", K::None},
        {R"({"m":"unknown"})", K::None},
        {R"([{"m":"ready"}])", K::None},
        {R"({"m":"ready")", K::None},
        {"", K::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseWhatsNewChildLine(QByteArray(c.Line)).Kind, c.Kind) << c.Line;

    // The Escape key's text is a control character, which JSON has to escape, and the second key
    // has a modifier. Both must come through unchanged.
    TWNProgramLine keys;
    keys.Kind = TWNProgramLine::TKind::Keys;
    keys.Keys = {{Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")}, {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A")}};
    const TWNProgramLine read = ParseWhatsNewProgramLine(WhatsNewProgramLine(keys));
    ASSERT_EQ(read.Kind, TWNProgramLine::TKind::Keys);
    ASSERT_EQ(read.Keys.size(), 2);
    EXPECT_EQ(read.Keys[0].Key, int(Qt::Key_Escape));
    EXPECT_EQ(read.Keys[1].Modifiers, Qt::ShiftModifier);
    EXPECT_EQ(read.Keys[1].Text, QStringLiteral("A"));
    // One key with a bad field, here modifiers given as text and below a negative key code, turns
    // the whole line into nothing.
    EXPECT_EQ(ParseWhatsNewProgramLine(R"({"m":"keys","keys":[{"key":65,"mods":"all","text":"a"}]})").Kind, TWNProgramLine::TKind::None);
    EXPECT_EQ(ParseWhatsNewProgramLine(R"({"m":"keys","keys":[{"key":-1,"mods":0,"text":"a"}]})").Kind, TWNProgramLine::TKind::None);
    EXPECT_EQ(ParseWhatsNewProgramLine(R"({"m":"raise"})").Kind, TWNProgramLine::TKind::Raise);
}

TEST(WhatsNewPipe, TheChildTakesOnlyAWholeStartOfTheProgram)
{
    TWNWindowStart start;
    start.Entry = Entry();
    start.Base = kBase;
    start.DontShow = true;
    // The result is the pair "--start" and the JSON text. The number is the window the child is to
    // stand over, and it must come back with the same value.
    const QStringList arguments = WhatsNewChildArguments(start, 0x2a00007);
    const std::optional<TWNChildStart> back = ParseWhatsNewChildArguments(arguments);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->OverWindow, 0x2a00007u);
    EXPECT_TRUE(back->Start.DontShow);
    EXPECT_EQ(back->Start.Entry.Title, Entry().Title);

    const QString text = arguments.at(1);
    // Most of these differ from the good pair in a single point: the count of arguments, the
    // option's name, a base that is no web address or has a path behind the host, an empty id, or
    // JSON cut short by its last character. A refusal can thus be traced to its cause.
    const QStringList bad[] = {
        {},
        {QStringLiteral("--start")},
        {QStringLiteral("--other"), text},
        {QStringLiteral("--start"), text, QStringLiteral("--more")},
        {QStringLiteral("--start"), QString(text).replace(kBase, QStringLiteral("file:///etc"))},
        {QStringLiteral("--start"), QString(text).replace(kBase, kBase + QStringLiteral("/path"))},
        {QStringLiteral("--start"), QString(text).replace(QStringLiteral("\"id\":\"whats-new-2-26\""), QStringLiteral("\"id\":\"\""))},
        {QStringLiteral("--start"), text.left(text.size() - 1)},
    };
    for (const QStringList &arguments : bad)
        EXPECT_FALSE(ParseWhatsNewChildArguments(arguments).has_value()) << arguments.join(QLatin1Char(' ')).toStdString();
}
