// The command-line updater's download without the updater: the choice of a download folder on a
// fake file system, the meter's lines, the download against a small server of the test's own (cut
// answers, wrong files, failures on the second try), the temp folder's cleaning, the write probe and
// the installer entry.
#include "ReleaseFolders.h"
#include "ReleaseKeys.h"
#include "UpdateTestFiles.h"

#include "uInstallerEntry.h"
#include "uUpdateDownload.h"
#include "uUpdateLog.h"
#include "release/uReleaseArchive.h"
#include "release/uReleaseSigning.h"
#include "release/uUpdateProtocol.h"

#include "platform/uClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <utime.h>

namespace {

constexpr qint64 kMB = 1048576;

// What the steps said, by kind.
struct TVoiceLog
{
    QStringList Said;
    QStringList Console;
    QStringList Steps;
    QStringList Notes;
    // The four callbacks append to this object's lists through a captured pointer, so the log has
    // to outlive each voice made from it and stay at its address. Assigning an empty log, as the
    // download test does between cases, clears the lists in place and leaves that address valid.
    TUpdateVoice Voice()
    {
        TUpdateVoice voice;
        voice.Say = [this](const QString &text) { Said << text; };
        voice.Console = [this](const QString &text) { Console << text; };
        voice.Step = [this](const QString &text) { Steps << text; };
        voice.Note = [this](const QString &text) { Notes << text; };
        return voice;
    }
};

// A program folder whose manifest names a program of the given size (the files need not exist).
void WriteSizedManifest(const QString &folder, qint64 size)
{
    TReleaseManifest manifest;
    manifest.Version = QStringLiteral("2.26.11.50");
    // Only the size matters to the folder choice. The hash is 64 repeated letters, which gives it
    // the length of a hex SHA-256 without belonging to any file.
    manifest.Files << TReleaseFile{QStringLiteral("tavrel"), 0755, size, QString(64, QLatin1Char('a'))};
    WriteTestFile(QDir(folder).filePath(QString::fromLatin1(kReleaseManifestName)), ManifestText(manifest));
}

// Replaces the disk space reader for as long as the object lives. The destructor installs an empty
// reader and does not restore an earlier one, so two scopes must not overlap: the end of the inner
// one would also end the outer one's effect.
class DiskSpaceScope
{
public:
    explicit DiskSpaceScope(std::function<TDiskSpace(const QString &)> reader) { SetDiskSpaceReaderForTests(std::move(reader)); }
    ~DiskSpaceScope() { SetDiskSpaceReaderForTests({}); }
};

} // namespace

TEST(UpdateDownloadFolder, TheRoomNeededDecidesBetweenTempTheProgramFolderAndNothing)
{
    // A 40 MB program needs 66 MB (40 + 10 + 16); TEMP on the program's drive needs twice that.
    struct TCase
    {
        const char *What;
        qint64 ProgramSize;   // 0: no manifest (60 MB assumed)
        qint64 ProgramFree;   // -1: unreadable
        qint64 TempFree;      // -1: unreadable
        bool SameDrive;
        const char *Expect;   // "temp", "program" or the error
    };
    // The need is the program's size, a quarter of it and 16 MB: 40 + 10 + 16 = 66, or 60 + 15 +
    // 16 = 91 for the assumed size. On a shared drive TEMP needs 2 * 66 = 132 MB, so 100 MB sends
    // the download to the program folder and 140 MB lets TEMP have it. The program's drive has to
    // hold its own 66 MB in each case, which is why 500 MB free in TEMP does not help the first
    // one.
    const TCase cases[] = {
        {"60 MB free beside a 40 MB program", 40 * kMB, 60 * kMB, 500 * kMB, false,
         "not enough free disk space in %1 (60.0 MB free, about 66.0 MB needed)"},
        {"100 MB free, TEMP on the same drive", 40 * kMB, 100 * kMB, 100 * kMB, true, "program"},
        {"TEMP on the same drive with twice the room", 40 * kMB, 140 * kMB, 140 * kMB, true, "temp"},
        {"TEMP on another drive with 70 MB", 40 * kMB, 100 * kMB, 70 * kMB, false, "temp"},
        {"TEMP on another drive with 60 MB", 40 * kMB, 100 * kMB, 60 * kMB, false, "program"},
        {"free space that cannot be read counts as enough", 40 * kMB, -1, -1, true, "temp"},
        {"no manifest: a 60 MB program is assumed", 0, 90 * kMB, 500 * kMB, false,
         "not enough free disk space in %1 (90.0 MB free, about 91.0 MB needed)"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("inst/bin"));
        QDir().mkpath(folder);
        // Size 0 leaves the folder without a manifest, which makes the chooser fall back on its
        // assumed program size.
        if (c.ProgramSize > 0)
            WriteSizedManifest(folder, c.ProgramSize);
        const QString temp = UpdateTempFolder();
        // The fake tells the two folders apart by the exact path asked for: the temp folder gets
        // TempFree, any other path ProgramFree. The scope is declared after the values its lambda
        // refers to, so it is destroyed before them at the end of each round.
        DiskSpaceScope space([&](const QString &asked) {
            const bool isTemp = asked == temp;
            const qint64 free = isTemp ? c.TempFree : c.ProgramFree;
            // The first value says whether the space could be read, so -1 becomes "unreadable" and
            // not a negative size. The last one identifies the drive: both folders report 1 when
            // they share it, and TEMP reports 2 when it lies elsewhere.
            return TDiskSpace{free >= 0, free, quint64(isTemp && !c.SameDrive ? 2 : 1)};
        });
        TVoiceLog log;
        const TDownloadFolder choice = ChooseDownloadFolder(folder, log.Voice());
        const QString expect = QString::fromLatin1(c.Expect);
        if (expect == QLatin1String("temp")) {
            EXPECT_TRUE(choice.Ok);
            EXPECT_EQ(choice.Folder, temp);
            // The release name comes with a folder, "rel/", and only its last part may reach the
            // path. The process id in the name keeps two updaters running at once from writing to
            // the same file.
            EXPECT_EQ(DownloadPathIn(choice, folder, QStringLiteral("rel/tavrel-2.27.tar")),
                      temp + QStringLiteral("unattended-%1-tavrel-2.27.tar").arg(QCoreApplication::applicationPid()));
            EXPECT_TRUE(log.Notes.isEmpty());
        } else if (expect == QLatin1String("program")) {
            EXPECT_TRUE(choice.Ok);
            EXPECT_TRUE(choice.InProgramFolder);
            // The suffix is added to the folder's own path, so "inst/bin" gives
            // "inst/bin.download": a file beside the program folder, not inside it. The release's
            // name plays no part here.
            EXPECT_EQ(DownloadPathIn(choice, folder, QStringLiteral("tavrel-2.27.tar")), folder + QStringLiteral(".download"));
            // The fallback has to be explained twice, with the cause as a note and the consequence
            // as a spoken line, while a choice of TEMP leaves no note.
            EXPECT_EQ(log.Notes, QStringList{QStringLiteral("TEMP (%1) has too little free space").arg(temp)});
            EXPECT_EQ(log.Said, QStringList{QStringLiteral("The download goes straight into %1 (TEMP is not usable)").arg(folder)});
        } else {
            EXPECT_FALSE(choice.Ok);
            EXPECT_EQ(choice.Error, expect.arg(folder));
        }
    }
}

TEST(UpdateDownloadMeter, LogsEveryTenPerCentAndShowsTheRestOnTheConsoleOnly)
{
    // Time stands still under this clock until the test advances it, so the 10 s and 60 s limits
    // below are met exactly and without waiting.
    TTestClockScope clock;
    TVoiceLog log;
    const TUpdateVoice voice = log.Voice();
    TDlMeter meter;
    meter.Version = QStringLiteral("2.27.0.1");
    // The last console line counts as shown at the start, so the first quiet period runs from the
    // beginning of the download.
    meter.T0 = meter.LastCon = TClock::TickCount();
    meter.Deadline = meter.T0 + 60000;
    meter.Voice = &voice;
    bool abort = false;

    meter.OnData(10 * kMB, kMB / 2, abort);   // 5 %: nothing
    EXPECT_TRUE(log.Said.isEmpty());
    // 2 MB and 1000 bytes of 10 MB is just over 20 %. The meter jumps from 5 % over the step at 10
    // and reports once, for the step it has reached, not once for each step passed.
    meter.OnData(10 * kMB, 2 * kMB + 1000, abort);   // 20 %: said and logged, at the step of 20
    EXPECT_EQ(log.Said, QStringList{QStringLiteral("Downloading Tavrel 2.27.0.1: 2.0 of 10.0 MB (20%)")});
    EXPECT_EQ(meter.LastPct, 20);
    EXPECT_EQ(log.Steps.last(), QStringLiteral("downloading Tavrel 2.27.0.1: 2.0 of 10.0 MB (20%)"));
    meter.OnData(10 * kMB, 2 * kMB + 5000, abort);   // still 20 %, and not 10 s yet
    EXPECT_TRUE(log.Console.isEmpty());
    clock.Clock().Advance(10000);
    // 2 MB and 500 KB is 2.49 MB, shown as 2.5, and 24 % of the whole. Over the 10 s since T0 that
    // makes 0.249 MB a second, shown as 0.2. No new step of ten is reached, so Said keeps its
    // single line.
    meter.OnData(10 * kMB, 2 * kMB + 500 * 1024, abort);   // 10 s quiet: the console only, with the rate
    EXPECT_EQ(log.Console, QStringList{QStringLiteral("Downloading Tavrel 2.27.0.1: 2.5 of 10.0 MB (24%), 0.2 MB a second")});
    EXPECT_EQ(log.Said.size(), 1);
    meter.OnData(10 * kMB, 10 * kMB, abort);   // 100 % is not a step
    EXPECT_EQ(log.Said.size(), 1);
    EXPECT_FALSE(abort);

    // With no total known, the text falls back to the amount received, without "of", a percentage
    // or a rate.
    TDlMeter unannounced;
    unannounced.Version = QStringLiteral("2.27.0.1");
    unannounced.T0 = TClock::TickCount();
    unannounced.Got = 3 * kMB;
    EXPECT_EQ(unannounced.Text(), QStringLiteral("Downloading Tavrel 2.27.0.1: 3.0 MB"));

    // 10000 and 50000 ms add up to the 60000 ms of the deadline, so reaching it is already enough
    // to time out.
    clock.Clock().Advance(50000);   // past the deadline
    // All bytes are in by now, yet the call still sets the abort flag: the deadline is checked
    // whatever the progress. TimedOut lets the caller tell this ending from other aborts.
    meter.OnData(10 * kMB, 10 * kMB, abort);
    EXPECT_TRUE(meter.TimedOut);
    EXPECT_TRUE(abort);
}

namespace {

// A release server of the test's own: each download takes the next of the scripted answers (the
// last one repeats): "whole", "cut" (half the announced length, then the connection ends),
// "other" (a file of the same length that is not the release), "500", or "stall" (half the
// announced length, then nothing more on an open connection until the test lets it go).
class TReleaseServer
{
public:
    explicit TReleaseServer(QByteArray release) : FRelease(std::move(release))
    {
        FServer.Get(R"(/download/([A-Za-z0-9._-]+))", [this](const httplib::Request &, httplib::Response &res) {
            // The mode is taken once per request and before any answer is built, so a 500 uses up
            // a place in the script and counts as served too.
            const QString mode = NextMode();
            if (mode == QLatin1String("500")) {
                res.status = 500;
                res.set_content("{\"error\":\"down\"}", "application/json");
                return;
            }
            // The content provider below runs after this handler has returned, so the bytes live
            // in a shared pointer that its lambda holds. Filling this copy with 'x' detaches it
            // from FRelease, which later answers still need intact.
            auto bytes = std::make_shared<QByteArray>(FRelease);
            if (mode == QLatin1String("other"))
                bytes->fill('x');
            const bool cut = mode == QLatin1String("cut") || mode == QLatin1String("stall");
            const bool stall = mode == QLatin1String("stall");
            const size_t limit = cut ? size_t(bytes->size() / 2) : size_t(bytes->size());
            // The full size is announced even when only half will be sent. That difference is what
            // lets the client notice a cut answer: of 100000 announced bytes, 50000 arrive before
            // the connection ends.
            res.set_content_provider(size_t(bytes->size()), "application/x-tar",
                                     [this, bytes, limit, stall](size_t offset, size_t length, httplib::DataSink &sink) {
                                         // A stalled answer waits here with its connection open,
                                         // then falls through to the same refusal as a cut one.
                                         // Returning false makes the server close the connection.
                                         if (offset >= limit && stall)
                                             HoldUntilLetGo();
                                         if (offset >= limit)
                                             return false;
                                         // Pieces of at most 16 KB make the body arrive in several
                                         // steps. The last piece is shortened to end exactly at
                                         // the limit, so a cut answer delivers precisely half the
                                         // bytes, rounded down.
                                         const size_t piece = std::min({length, size_t(16384), limit - offset});
                                         return sink.write(bytes->constData() + offset, piece);
                                     });
        });
        // The port is bound before the thread starts, so FPort is already known when the
        // constructor returns and BaseUrl can be used at once.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        // Waiting until the server runs matters for the destructor as well: a stop that came
        // before the listening began would have no effect, and the join would then wait for ever.
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TReleaseServer()
    {
        // A stalled answer occupies one of the server's worker threads, and listening does not
        // return until those have finished. It must be released first, or the join below would
        // hang.
        LetGo();
        FServer.stop();
        FThread.join();
    }
    // A stalled answer ends (its connection closes).
    void LetGo()
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // The flag is not reset, not even by Script: once let go, a server of this kind no longer
        // holds a "stall" answer but ends it at half, like "cut".
        FLetGo = true;
        FLetGoChanged.notify_all();
    }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    void Script(const QStringList &modes)
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FModes = modes;
        // The count starts again with each script, so Served tells the requests of the current
        // case only.
        FServed = 0;
    }
    int Served()
    {
        const std::lock_guard<std::mutex> guard(FLock);
        return FServed;
    }

private:
    void HoldUntilLetGo()
    {
        std::unique_lock<std::mutex> guard(FLock);
        // The condition is checked before the wait and after each wake-up, so a LetGo that came
        // earlier, or a spurious wake-up, does no harm.
        FLetGoChanged.wait(guard, [this] { return FLetGo; });
    }
    QString NextMode()
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // The index stops at the last entry: with the script "cut" alone, requests 0 and 1 both
        // read entry 0. With no script the index is -1, outside the list, and the default "whole"
        // applies.
        const QString mode = FModes.value(std::min<int>(FServed, int(FModes.size()) - 1), QStringLiteral("whole"));
        ++FServed;
        return mode;
    }

    QByteArray FRelease;
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    // Guards the script, the count and the let-go flag, which the test's thread and the server's
    // worker threads both use.
    std::mutex FLock;
    QStringList FModes;
    int FServed = 0;
    bool FLetGo = false;
    std::condition_variable FLetGoChanged;
};

class UpdateDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.filePath(QStringLiteral("inst/bin"));
        QString error;
        ASSERT_TRUE(MakeFakeInstall(Folder, QStringLiteral("2.26.11.50"), &error)) << error.toStdString();
        const QString archive = Dir.filePath(QStringLiteral("tavrel-2.26.11.51.tar"));
        // The same fake program is packed under the next version, so the archive is a real release
        // one step newer than the installation in Folder.
        ASSERT_TRUE(PackRelease(Folder, QStringLiteral("2.26.11.51"), archive, &error)) << error.toStdString();
        Release = ReadTestFile(archive);
        const QString key = MakeReleaseKey(Dir.path());
        ASSERT_FALSE(key.isEmpty());
        // The key made for this test takes the place of the built-in one for the whole process.
        // TearDown has to put it back, and runs even when an ASSERT above ends the set-up early.
        SetBuiltInReleaseKeyForTests(ReleaseKeyFromBase64(ReleasePublicKeyOfPem(key, &error)));
        Answer.Release.Available = true;
        Answer.Release.Version = QStringLiteral("2.26.11.51");
        Answer.Release.DownloadFile = QStringLiteral("tavrel-2.26.11.51.tar");
        Answer.Release.Sha256 = FileSha256(archive);
        // The signature covers version, file name and hash together, so it has to be made after
        // all three are filled in. A test that changes one of them needs a new signature.
        Answer.Signature = OpensslSign(key, ReleaseSignedText(Answer.Release.Version, Answer.Release.DownloadFile,
                                                              Answer.Release.Sha256));
        ASSERT_FALSE(Answer.Signature.isEmpty());
        Server = std::make_unique<TReleaseServer>(Release);
        Connection.BaseUrl = Server->BaseUrl();
        Connection.ApiKey = QStringLiteral("key");
        Connection.OwnVersion = QStringLiteral("2.26.11.50");
        Target = Dir.filePath(QStringLiteral("unattended-1-tavrel-2.26.11.51.tar"));
    }
    void TearDown() override { ResetBuiltInReleaseKeyForTests(); }

    // Runs the whole download with its checks and its second try, on the fixture's current Answer
    // and Target, which a test may change first. The default limit of 0 leaves room for the second
    // try, unlike the 20 s one test passes.
    TDownloadOutcome Download(qint64 limitMs = 0)
    {
        return DownloadRelease(Connection, Answer, Target, Folder, limitMs, Log.Voice());
    }

    QTemporaryDir Dir;
    QString Folder;
    QByteArray Release;
    TReleaseAnswer Answer;
    std::unique_ptr<TReleaseServer> Server;
    TUpdateConnection Connection;
    QString Target;
    TVoiceLog Log;
};

} // namespace

TEST_F(UpdateDownload, TheSecondTryDecidesWhetherAFailureIsFinal)
{
    TTestClockScope clock;   // the 5 s pause passes at once
    struct TCase
    {
        QStringList Script;
        bool Ok;
        bool Final;
        int Served;
        const char *Error;   // how the error begins
    };
    // A failure is final only when both tries brought a complete but wrong file. A cut or a 500 on
    // the second try leaves it open, even after a wrong file on the first, and the error reported
    // is that of the second try.
    const TCase cases[] = {
        {{"whole"}, true, false, 1, ""},
        {{"cut", "whole"}, true, false, 2, ""},
        {{"cut"}, false, false, 2, "the download stopped early ("},
        {{"other"}, false, true, 2, "the downloaded file failed its SHA-256 check (expected "},
        {{"other", "cut"}, false, false, 2, "the download stopped early ("},
        {{"other", "500"}, false, false, 2, "the download of tavrel-2.26.11.51.tar answered HTTP 500"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Script.join(QLatin1Char(',')).toStdString());
        Server->Script(c.Script);
        Log = {};
        const TDownloadOutcome outcome = Download();
        EXPECT_EQ(outcome.Ok, c.Ok) << outcome.Error.toStdString();
        EXPECT_EQ(outcome.Final, c.Final);
        EXPECT_EQ(Server->Served(), c.Served);
        EXPECT_TRUE(c.Ok ? outcome.Error.isEmpty() : outcome.Error.startsWith(QString::fromLatin1(c.Error)))
            << outcome.Error.toStdString();
        // The rounds share one Target, and the second leaves a good file there. The "cut" round
        // after it therefore also shows that an earlier file does not survive a failed download.
        EXPECT_EQ(QFileInfo::exists(Target), c.Ok) << "a failed download is deleted, a good one kept";
        if (c.Served == 2) {
            EXPECT_TRUE(Log.Said.contains(QStringLiteral("Downloading Tavrel 2.26.11.51 (%1/download/tavrel-2.26.11.51.tar), second try")
                                              .arg(Server->BaseUrl())));
        }
    }
    Server->Script({"other"});
    const TDownloadOutcome wrong = Download();
    // Hashes what the server sends for "other", as many 'x' as the release has bytes, to check the
    // complete message. It shows only the first 12 hex digits of each hash.
    TSha256Stream other;
    const QByteArray otherBytes(Release.size(), 'x');
    other.Add(otherBytes.constData(), otherBytes.size());
    EXPECT_EQ(wrong.Error, QStringLiteral("the downloaded file failed its SHA-256 check (expected %1, got %2)")
                               .arg(Answer.Release.Sha256.left(12), other.Hex().left(12)));
}

TEST_F(UpdateDownload, ACutDownloadIsTriedAgainOnlyWhenHalfAMinuteOfTheLimitIsLeft)
{
    TTestClockScope clock;
    Server->Script({"cut", "whole"});
    // 20 s in all: no second try fits.
    const TDownloadOutcome outcome = Download(20000);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(Server->Served(), 1);
    // The same integer division as in the server, so the amount in the message matches the bytes
    // sent even for an odd size.
    const qint64 half = Release.size() / 2;
    EXPECT_EQ(outcome.Error, QStringLiteral("the download stopped early (%1 of %2 MB arrived)")
                                 .arg(MegabytesText(half), MegabytesText(Release.size())));
    // Nothing was slept: the remaining time is judged before the pause, so a download that cannot
    // be repeated fails at once.
    EXPECT_EQ(clock.Clock().SleptMs(), 0);
}

TEST_F(UpdateDownload, OnlyAReleaseSignedByATrustedKeyIsFetched)
{
    // A correct signature over the right text, but from a second key that was not set as the
    // built-in one. Only the choice of key can make this fail.
    Answer.Signature = OpensslSign(MakeReleaseKey(Dir.path(), QStringLiteral("other.pem")),
                                   ReleaseSignedText(Answer.Release.Version, Answer.Release.DownloadFile, Answer.Release.Sha256));
    const TDownloadOutcome outcome = Download();
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Final);
    EXPECT_EQ(outcome.Error, QStringLiteral("the release 2.26.11.51 is not signed by a key this Tavrel trusts"));
    // No request reached the server, so the signature is checked before anything is fetched.
    EXPECT_EQ(Server->Served(), 0);
}

TEST_F(UpdateDownload, AFileThatCannotBeWrittenIsFinalAtOnce)
{
    // The parent folders do not exist, so the target cannot be opened. Another try would meet the
    // same obstacle, which is why the result is final.
    Target = Dir.filePath(QStringLiteral("no/such/folder/unattended-1-x.tar"));
    const TDownloadOutcome outcome = Download();
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Final);
    EXPECT_TRUE(outcome.Error.startsWith(QStringLiteral("the download could not be written to %1 (")
                                             .arg(Dir.filePath(QStringLiteral("no/such/folder")))))
        << outcome.Error.toStdString();
    EXPECT_TRUE(outcome.Error.endsWith(QStringLiteral("; is the disk full?)")));
}

// The in-program download from a server that stops sending half way: no byte for the answer limit
// ends it with its reason, and the abort (the program being left) ends it without that limit. Each
// download runs beside the test; the guard only ends a download that never would.
TEST_F(UpdateDownload, AServerThatStopsSendingEndsTheDownload)
{
    Server->Script({"stall"});
    // Starts one download on its own thread. The error text is captured by reference and written
    // there, so the caller's string must live until the future is done. A null abort pointer means
    // a download that cannot be stopped from outside.
    const auto download = [this](std::atomic<bool> *abort, QString &error) {
        return std::async(std::launch::async, [this, abort, &error] {
            return DownloadReleaseFile(
                Connection, Answer.Release.DownloadFile, Target,
                [this, abort](qint64 total, qint64 received) {
                    // The stalling server sends exactly half, rounded down, so this comparison
                    // becomes true with the last byte that arrives. The check for a positive total
                    // keeps an unknown size from triggering the abort at once.
                    if (abort && total > 0 && received >= total / 2)
                        abort->store(true);   // half is in: the program is left
                },
                abort, &error);
        });
    };
    // Reports whether the download ended within 30 s. If it did not, the server must let go before
    // the test gives up, because the destructor of a future from std::async waits for its thread
    // and would block the test run.
    const auto finished = [this](std::future<bool> &f) {
        const bool done = f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!done)
            Server->LetGo();   // the download would have waited for ever
        return done;
    };

    // The answer limit, shortened to 1 s here (60 s in the program).
    Connection.DownloadAnswerMs = 1000;
    QString error;
    // No test clock is set here: the 1 s passes in real time, and the null pointer leaves the
    // answer limit as the only thing that can end this download.
    auto stalled = download(nullptr, error);
    ASSERT_TRUE(finished(stalled)) << "a stalled download does not end";
    EXPECT_FALSE(stalled.get());
    EXPECT_TRUE(error.startsWith(QStringLiteral("the download of tavrel-2.26.11.51.tar failed: the Tavrel server did not "
                                                 "answer in time")))
        << error.toStdString();

    // The abort, with the program's own answer limit.
    Connection.DownloadAnswerMs = 60000;
    std::atomic<bool> abort{false};
    QString stopped;
    auto left = download(&abort, stopped);
    // The 30 s guard is shorter than the 60 s answer limit, so an ending in time can only come
    // from the abort.
    ASSERT_TRUE(finished(left)) << "an abort does not end a stalled download";
    EXPECT_FALSE(left.get());
    EXPECT_EQ(stopped, QStringLiteral("the download of tavrel-2.26.11.51.tar was stopped"));
    // One request for each of the two downloads: this function makes no second try of its own.
    EXPECT_EQ(Server->Served(), 2);
}

TEST(UpdateTempFolder, CleaningRemovesOnlyOldDownloadsAndResultFiles)
{
    const QString temp = UpdateTempFolder();
    ASSERT_TRUE(QFileInfo(temp).isDir());
    // Names of this test's own: the folder is the account's, shared with other runs.
    const QString tag = QStringLiteral("clean%1x").arg(QCoreApplication::applicationPid());
    // Two conditions must both hold for removal: a matching name and sufficient age. The
    // upper-case RESULT shows that the case of the name does not matter, the "new" files that a
    // fresh one stays, and the notes file that age alone is not enough.
    const struct
    {
        QString Name;
        bool Old;
        bool Stays;
    } files[] = {
        {QStringLiteral("unattended-%1-tavrel.tar").arg(tag), true, false},
        {QStringLiteral("RESULT-%1.txt").arg(tag), true, false},
        {QStringLiteral("unattended-%1-new.tar").arg(tag), false, true},
        {QStringLiteral("result-%1-new.txt").arg(tag), false, true},
        {QStringLiteral("notes-%1.txt").arg(tag), true, true},
    };
    for (const auto &f : files) {
        const QString path = temp + f.Name;
        WriteTestFile(path, "x");
        if (f.Old) {
            // The time is set back after the file is written, since writing would make it current
            // again.
            const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 86400;
            utimbuf times{time_t(twoDaysAgo), time_t(twoDaysAgo)};
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        }
    }
    const QString oldFolder = temp + QStringLiteral("unattended-%1-folder").arg(tag);
    QDir().mkpath(oldFolder);
    CleanUpdateTemp();
    for (const auto &f : files) {
        EXPECT_EQ(QFileInfo::exists(temp + f.Name), f.Stays) << f.Name.toStdString();
        // Removes what the cleaning rightly left, so that nothing of this test stays in the shared
        // folder. For files already gone the call simply fails.
        QFile::remove(temp + f.Name);
    }
    // A folder stays even though its name has the prefix of a download.
    EXPECT_TRUE(QFileInfo(oldFolder).isDir());
    QDir().rmdir(oldFolder);
}

TEST(UpdateWriteProbe, ProbesTheFolderTheProgramFolderLiesInAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("inst/bin"));
    QDir().mkpath(folder);
    int error = 0;
    EXPECT_TRUE(WriteProbe(folder, &error));
    // The listing is of "inst", the parent, where the probe does its writing. Only "bin" may be
    // left in it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("inst"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("bin")});
    // Here the parent "gone" itself is missing, so the probe fails and hands back the system's
    // error code for that.
    EXPECT_FALSE(WriteProbe(dir.filePath(QStringLiteral("gone/bin")), &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(UpdateInstallerEntry, FollowsTheVersionOnlyForThisFolder)
{
    struct TCase
    {
        const char *What;
        const char *Entry;   // the file's text; nullptr: no file
        const char *Version;
        const char *Name;
        const char *Note;
    };
    const TCase cases[] = {
        {"an older entry of this folder", "[Uninstall]\nInstallLocation=%1\nDisplayVersion=2.26.11.50\nDisplayName=Tavrel 2.26.11.50\n",
         "2.26.11.51", "Tavrel 2.26.11.51", "Apps & features said 2.26.11.50, now 2.26.11.51"},
        {"a name in parentheses keeps its text", "[Uninstall]\nInstallLocation=%1/\nDisplayVersion=2.26.11.50\nDisplayName=Tavrel (Office)\n",
         "2.26.11.51", "Tavrel (Office)", "Apps & features said 2.26.11.50, now 2.26.11.51"},
        {"no version yet", "[Uninstall]\nInstallLocation= %1 \nDisplayName=Tavrel 2.26\n", "2.26.11.51",
         "Tavrel 2.26.11.51", "Apps & features said no version, now 2.26.11.51"},
        {"the same version written shorter", "[Uninstall]\nInstallLocation=%1\nDisplayVersion=2.26.11.51.0\nDisplayName=Tavrel 2.26.11.51.0\n",
         "2.26.11.51", "Tavrel 2.26.11.51.0", nullptr},
        {"a second installation's entry", "[Uninstall]\nInstallLocation=/opt/other/bin\nDisplayVersion=2.26.11.50\nDisplayName=Tavrel 2.26.11.50\n",
         "2.26.11.51", "Tavrel 2.26.11.50", nullptr},
        {"no location", "[Uninstall]\nDisplayVersion=2.26.11.50\nDisplayName=Tavrel 2.26.11.50\n", "2.26.11.51",
         "Tavrel 2.26.11.50", nullptr},
        {"no entry: never created", nullptr, "2.26.11.51", nullptr, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("inst/bin"));
        QDir().mkpath(folder);
        const QString entry = dir.filePath(QStringLiteral("etc/tavrel/uninstall.ini"));
        // The real folder is known only at run time, so it replaces the %1 in the entry's text
        // here.
        if (c.Entry)
            WriteTestFile(entry, QString::fromLatin1(c.Entry).replace(QStringLiteral("%1"), folder).toUtf8());
        QStringList notes;
        SyncUninstallEntry(entry, folder, QString::fromLatin1(c.Version), [&notes](const QString &n) { notes << n; });
        if (!c.Entry) {
            EXPECT_FALSE(QFileInfo::exists(entry));
            continue;
        }
        const QByteArray text = ReadTestFile(entry);
        EXPECT_TRUE(text.contains("DisplayName=" + QByteArray(c.Name))) << text.toStdString();
        EXPECT_EQ(notes, c.Note ? QStringList{QString::fromLatin1(c.Note)} : QStringList());
        // Without a note there is no new version to look for: the entry belongs elsewhere, has no
        // location or is already up to date.
        if (c.Note) {
            EXPECT_TRUE(text.contains("DisplayVersion=" + QByteArray(c.Version))) << text.toStdString();
        }
    }
}

TEST(UpdateReleaseVersion, IsTheMarkerOfTheProgramInTheArchive)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("bin"));
    QString error;
    ASSERT_TRUE(MakeFakeInstall(folder, QStringLiteral("2.26.11.50"), &error)) << error.toStdString();
    const QString archive = dir.filePath(QStringLiteral("r.tar"));
    ASSERT_TRUE(PackRelease(folder, QStringLiteral("2.26.11.51"), archive, &error)) << error.toStdString();
    EXPECT_EQ(ReleaseFileVersion(archive), QStringLiteral("2.26.11.51"));
    WriteTestFile(dir.filePath(QStringLiteral("plain.tar")), "not an archive");
    // A file that is no archive gives an empty version and not an error, so callers have to test
    // for an empty text.
    EXPECT_EQ(ReleaseFileVersion(dir.filePath(QStringLiteral("plain.tar"))), QString());
}
