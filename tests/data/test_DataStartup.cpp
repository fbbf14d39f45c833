// The data module's start-up: the data folder by each rule, the wait at the cloud-unreachable card,
// the core tables in their order, and the reports of a first run.
#include "test_DataStartupFixture.h"

#include "uDataStartup.h"
#include "migration/uLegacyDb.h"

#include "platform/uFolders.h"
#include "platform/uLocale.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>

namespace {

// Creates missing folders first, so callers may name a path in a folder that does not exist yet.
// Without the Text flag the line ends are written as given. A failed open ends this helper, not
// the calling test.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Folders of a machine: the program's folder and the roaming folder, both fresh.
struct TMachine
{
    QTemporaryDir Program;
    QTemporaryDir Roaming;
    QTemporaryDir Shared;   // a "file server"
    // The overrides hold for the whole process while this object lives, so a start-up under test
    // has to run inside its scope.
    TMachine()
    {
        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::RoamingAppData, Roaming.path());
    }
    // The destructor body runs before the members are destroyed, so the overrides are gone before
    // the temporary folders are deleted.
    ~TMachine() { ResetFolderOverrides(); }
    void PathTxt(const QByteArray &content) { WriteFile(QDir(Program.path()).filePath(QStringLiteral("path.txt")), content); }
    // The data folder's settings: the service's address and the firm key.
    static void Settings(const QString &folder, const QString &baseUrl, const QString &key)
    {
        WriteFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")),
                  QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n").arg(baseUrl, key).toUtf8());
    }
};

// Takes a free port and starts nothing on it, so a connection there is refused.
QString Unreachable()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(StandinProcess::freePort());
}

class DataStartupTest : public DataModuleCloudTest
{
protected:
    void SetUp() override
    {
        DataModuleCloudTest::SetUp();
        // The start-up makes the data folder the current directory, so the old one is kept here
        // for TearDown to restore.
        WorkingDir = QDir::currentPath();
        // The start-up reads its own settings; the test controls keep the stand-in's address.
        SetBridgeApiKey(QString());
        SetBridgePartnerId(QString());
    }
    void TearDown() override
    {
        QDir::setCurrent(WorkingDir);
        // One test pins a day-first locale, which would otherwise stay in force for the tests
        // after it.
        TLocaleService::Reset();
        DataModuleCloudTest::TearDown();
    }
    QString WorkingDir;
};

} // namespace

TEST(DataStartupRules, ThePathFileNamesTheFolderOnItsFirstNonBlankLine)
{
    QTemporaryDir dir;
    const QString named = dir.filePath(QStringLiteral("data"));
    // An empty line and a line of blanks are skipped, the blanks around the path are trimmed, and
    // a slash is added at the end. The line after the path is not used.
    WriteFile(dir.filePath(QStringLiteral("path.txt")), ("\r\n   \r\n  " + named + "  \r\nignored\r\n").toUtf8());
    EXPECT_EQ(ReadPathTxtFolder(dir.path()), named + QLatin1Char('/'));
    WriteFile(dir.filePath(QStringLiteral("path.txt")), "\n \n\t\n");
    // A file of blank lines and a missing file both give an empty string, so neither names a
    // folder.
    EXPECT_EQ(ReadPathTxtFolder(dir.path()), QString());
    QFile::remove(dir.filePath(QStringLiteral("path.txt")));
    EXPECT_EQ(ReadPathTxtFolder(dir.path()), QString());
}

TEST(DataStartupRules, RegionalFormatsQuickBooksDoesNotTake)
{
    const struct
    {
        char Decimal;
        const char *ShortDate;
        bool Unsuitable;
    } cases[] = {
        {'.', "dd/MM/yyyy", true}, {',', "M/d/yyyy", true}, {'.', "M/d/yyyy", false},
        {'.', "MM/dd/yy", false},  {'.', " m/d/yyyy", false}, {'.', "yyyy-MM-dd", true},
    };
    // A format is suitable when the decimal sign is a point and the date starts with the month. A
    // comma fails even with M/d/yyyy, and a leading blank or a lower-case m does not matter.
    for (const auto &c : cases)
        EXPECT_EQ(RegionFormatUnsuitable(QLatin1Char(c.Decimal), QString::fromLatin1(c.ShortDate)), c.Unsuitable)
            << c.Decimal << ' ' << c.ShortDate;
}

TEST(DataStartupRules, ASetupNoteIsLoggedOnOneLineWithoutControlCharactersAndCapped)
{
    // Outer white space goes, the line break inside becomes " | ", and the escape character is
    // dropped while the printable "[31m" after it stays.
    EXPECT_EQ(SetupNoteLogText(QStringLiteral("  what=first_run\r\nuser=ann\x1b[31m\r\n")),
              QStringLiteral("what=first_run | user=ann[31m"));
    EXPECT_EQ(SetupNoteLogText(QString(5000, QLatin1Char('x'))).size(), 1800);
}

TEST_F(DataStartupTest, TheDataFolderFollowsEachRule)
{
    // Each call makes a new module, so a folder found in one block cannot carry over to the next.
    // It runs under the overrides of the TMachine alive at that moment.
    const auto start = [this] {
        Module = std::make_unique<TDataModule1>();
        Module->DataModuleCreate();   // no service and no card: it gives up after finding the folder
        EXPECT_FALSE(Module->FBridgeReady);
        return Module->FDataDir;
    };
    {
        TMachine machine;
        const QString named = QDir(machine.Shared.path()).filePath(QStringLiteral("firm data"));
        TMachine::Settings(named, Unreachable(), QString());
        machine.PathTxt(("\n\n  " + named + "\n").toUtf8());
        EXPECT_EQ(start(), named + QLatin1Char('/'));
        // The start-up also moves the current directory to the data folder.
        EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), named + QLatin1Char('/'));
    }
    {
        TMachine machine;
        TMachine::Settings(machine.Program.path(), Unreachable(), QString());
        // The file is empty, so its presence is what counts. Together with a path.txt of nothing
        // but blanks it makes the program's own folder the data folder.
        WriteFile(QDir(machine.Program.path()).filePath(QStringLiteral("Tavrel.ABS")), QByteArray());
        machine.PathTxt("\n   \n");
        EXPECT_EQ(start(), machine.Program.path() + QLatin1Char('/'));
    }
    {
        TMachine machine;
        const QString roaming = QDir(machine.Roaming.path()).filePath(QStringLiteral("Tavrel"));
        TMachine::Settings(roaming, Unreachable(), QString());
        // With neither path.txt nor Tavrel.ABS in the program folder, the Tavrel folder under
        // roaming is used.
        EXPECT_EQ(start(), roaming + QLatin1Char('/'));
    }
}

TEST_F(DataStartupTest, AnUnreachableDataFolderAsksUntilTheUserCloses)
{
    TMachine machine;
    // A plain file stands where the parent folder would have to be, so "a file/data" can be
    // neither opened nor created.
    WriteFile(QDir(machine.Shared.path()).filePath(QStringLiteral("a file")), "x");
    const QString named = QDir(machine.Shared.path()).filePath(QStringLiteral("a file/data"));
    machine.PathTxt(named.toUtf8());
    int hidden = 0;
    DataHooks().HideSplash = [&] { ++hidden; };
    int asked = 0;
    DataHooks().AskCard = [&](const TCardRequest &card) {
        Cards.push_back(card);
        // The first call gives 1 < 2, true, and the start-up tries again. The second gives false
        // and it stops, which makes two cards.
        return ++asked < 2;   // "Try again" once, then "Close Tavrel"
    };
    // Counted before and after, because the data folder has to be settled before the service is
    // contacted at all.
    const int pings = LoggedRequests(QStringLiteral("/v1/ping")).size();
    Module->DataModuleCreate();
    EXPECT_FALSE(Module->FBridgeReady);
    EXPECT_TRUE(Module->FDataDir.isEmpty());
    ASSERT_EQ(Cards.size(), 2u);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("The data folder can't be reached"));
    EXPECT_EQ(Cards[0].Subtitle, QStringLiteral("This computer keeps its Tavrel data in a shared folder"));
    EXPECT_EQ(Cards[0].OkCaption, QStringLiteral("Try again"));
    EXPECT_EQ(Cards[0].CancelCaption, QStringLiteral("Close Tavrel"));
    EXPECT_EQ(Cards[0].Picture, QStringLiteral("TVDISCONNECT170"));
    EXPECT_EQ(Cards[0].Details, QDir::toNativeSeparators(named + QLatin1Char('/')));
    // The splash is hidden once, although the card comes up twice.
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(Lines.isEmpty());
    EXPECT_EQ(LoggedRequests(QStringLiteral("/v1/ping")).size(), pings);
}

TEST_F(DataStartupTest, WaitsAtTheCloudCardThenOpensTheCoreTablesInOrder)
{
    TMachine machine;
    const QString data = QDir(machine.Shared.path()).filePath(QStringLiteral("data"));
    machine.PathTxt(data.toUtf8());
    TMachine::Settings(data, Cloud->baseUrl(), Key());
    // The blanks around the id are deliberate: the partner id compared below has none, so they
    // must be trimmed on reading.
    WriteFile(QDir(data).filePath(QStringLiteral("identification.ini")),
              QStringLiteral("[Identification]\nRegistration_ID= %1 \nName=Demo firm\n").arg(Partner()).toUtf8());
    QString timingDir;
    DataHooks().QuickBooksDataFolder = [&](const QString &folder) { timingDir = folder; };

    // The service is down until the user has seen the card once.
    Cloud->stop();
    int cards = 0;
    DataHooks().CloudDownCard = [&](const QString &what) {
        EXPECT_EQ(what, QStringLiteral("while starting up and connecting to your firm's data"));
        ++cards;
        // Bringing the service back inside the card and returning the result makes the next
        // attempt succeed, so the card shows once.
        return Cloud->restart();
    };
    Module->DataModuleCreate();
    ASSERT_TRUE(Module->FBridgeReady) << Cloud->stderrText().toStdString();
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(Module->FDataDir, data + QLatin1Char('/'));
    EXPECT_EQ(timingDir, Module->FDataDir);
    EXPECT_EQ(BridgeConfig().PartnerId, Partner());
    // The list is exact, so the retry after the card must not add a second "Checking" line.
    EXPECT_EQ(Lines, QStringList({QStringLiteral("Checking the cloud service..."), QStringLiteral("Connecting data bridge..."),
                                  QStringLiteral("Loading your firm's rules..."), QStringLiteral("Loading recent history..."),
                                  QStringLiteral("Loading team and accounts..."), QStringLiteral("Starting Dashboard...")}));

    // The core tables, in order, each for the firm's partner id.
    QStringList opened;
    for (const QJsonValue &r : LoggedRequests(QStringLiteral("/v1/data/*"))) {
        const QJsonObject request = r.toObject();
        EXPECT_TRUE(request.value(QStringLiteral("query")).toString().contains(QStringLiteral("partner=") + Partner()));
        // Drops the nine characters of "/v1/data/", so "/v1/data/TV_RULES" becomes "TV_RULES".
        opened << request.value(QStringLiteral("path")).toString().mid(9);
    }
    // An exact list, so an extra or repeated load fails too. Table_All_Rules causes no request,
    // yet it ends with six rows because they come from the rules already loaded.
    EXPECT_EQ(opened, QStringList({"VERSION", "TV_SETTINGS", "TV_QUICKBOOKS", "TV_TRANSACTIONS", "TV_RULES",
                                   "TV_TRANSACTION_LOG", "TV_USERS", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES"}));
    const QJsonObject log = LoggedRequests(QStringLiteral("/v1/data/TV_TRANSACTION_LOG")).last().toObject();
    EXPECT_TRUE(log.value(QStringLiteral("query")).toString().contains(
        QStringLiteral("filter=since")))
        << log.value(QStringLiteral("query")).toString().toStdString();
    EXPECT_EQ(Module->Table_All_Rules->RecordCount(), 6);
    EXPECT_EQ(Module->Table_Quickbooks->IndexFieldNames(), QStringLiteral("Client_Name"));

    EXPECT_TRUE(SchemaStepFailure().isEmpty());
}

TEST_F(DataStartupTest, AServiceWithoutTheSinceFilterLoadsEveryYear)
{
    TMachine machine;
    const QString roaming = QDir(machine.Roaming.path()).filePath(QStringLiteral("Tavrel"));
    TMachine::Settings(roaming, Cloud->baseUrl(), Key());
    WriteFile(QDir(roaming).filePath(QStringLiteral("identification.ini")),
              QStringLiteral("[Identification]\nRegistration_ID=%1\n").arg(Partner()).toUtf8());
    // The first load of the log is answered with status 400 and this body. The start-up must then
    // drop the filter and load again.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/data/TV_TRANSACTION_LOG","method":"GET","status":400,)"
                              R"("body":"{\"error\":\"unknown filter\"}"})"));
    // Set before the start-up runs, as a failure waiting to be reported. Reporting it has to clear
    // it.
    SetSchemaStepFailure(QStringLiteral("ELegacyDbError: disk I/O error | ALTER TABLE Quickbooks ADD (Use_QBO BOOLEAN)"));
    TLocaleService::PinForTests(TPinnedLocale::DayFirstSlash);
    QString error;
    DataHooks().AppException = [&](std::exception_ptr e) {
        try {
            // Rethrowing is how an exception_ptr is read. The text is kept so that the assertion
            // below can show why the start-up failed.
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            error = QString::fromUtf8(x.what());
        }
    };
    // The cloud's log may already hold earlier loads, so this count is also the index of the first
    // new one: the filtered try at before, the plain one at before + 1.
    const int before = LoggedRequests(QStringLiteral("/v1/data/TV_TRANSACTION_LOG")).size();
    Module->DataModuleCreate();
    ASSERT_TRUE(Module->FBridgeReady) << error.toStdString() << QJsonDocument(LoggedRequests(QStringLiteral("/v1/data/*"))).toJson().toStdString();
    const QJsonArray loads = LoggedRequests(QStringLiteral("/v1/data/TV_TRANSACTION_LOG"));
    ASSERT_EQ(loads.size(), before + 2);
    EXPECT_TRUE(loads[before].toObject().value(QStringLiteral("query")).toString().contains(QStringLiteral("since")));
    EXPECT_FALSE(loads[before + 1].toObject().value(QStringLiteral("query")).toString().contains(QStringLiteral("since")));
    // The filter name is cleared on the table itself, not just left out of one request.
    EXPECT_TRUE(Module->Table_Transaction_Log->FilterName().isEmpty());
    EXPECT_TRUE(Module->Table_Transaction_Log->Active());

    // What support needs to know: the schema failure once (then forgotten), and the day-first date format.
    QStringList categories;
    // The logged body is JSON kept as text inside the JSON of the request log, so it is parsed a
    // second time to reach the category.
    for (const QJsonValue &r : LoggedRequests(QStringLiteral("/v1/log")))
        categories << QJsonDocument::fromJson(r.toObject().value(QStringLiteral("body")).toString().toUtf8())
                          .object()
                          .value(QStringLiteral("category"))
                          .toString();
    EXPECT_EQ(categories.count(QStringLiteral("SCHEMA")), 1);
    EXPECT_EQ(categories.count(QStringLiteral("REGION")), 1);
    EXPECT_TRUE(SchemaStepFailure().isEmpty());
}

TEST_F(DataStartupTest, SetupNotesAreReportedTenAtATimeAndOnlyWithAFirmKey)
{
    QTemporaryDir notes;
    InstallHooks().SetupNotesFolder = [&] { return notes.path(); };
    // Eleven notes, one more than a single report sends, with numbers padded to two digits so that
    // names sort in number order.
    for (int i = 0; i < 11; ++i)
        WriteFile(QDir(notes.path()).filePath(QStringLiteral("note-%1.txt").arg(i, 2, 10, QLatin1Char('0'))),
                  QStringLiteral("what=no_data_folder_%1\r\nuser=ann\r\n").arg(i).toUtf8());
    const QString old = QDir(notes.path()).filePath(QStringLiteral("a-old.txt"));
    WriteFile(old, "what=ancient\r\n");
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Qt sets a file time on an open file only, and ReadWrite keeps the content. At 31 days
        // the note is too old to be reported and is to be deleted instead.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime));
    }
    const auto firstRunRows = [] {
        int n = 0;
        for (const QJsonValue &r : LoggedRequests(QStringLiteral("/v1/log")))
            if (r.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("FIRSTRUN")))
                ++n;
        return n;
    };
    const auto remaining = [&] { return QDir(notes.path()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(); };

    // Without a firm key nothing is reported and the notes wait.
    {
        TMachine machine;
        TMachine::Settings(QDir(machine.Roaming.path()).filePath(QStringLiteral("Tavrel")), Unreachable(), QString());
        // This start-up ends without a service or a key, so the eleven new notes and the old one
        // must all still be there.
        Module->DataModuleCreate();
        EXPECT_EQ(remaining(), 12);
    }
    // The start-up above read its own settings, with an unreachable address and no key, so both
    // are set again before reporting.
    SetBridgeBaseURL(Cloud->baseUrl());
    SetBridgeApiKey(Key());
    const int before = firstRunRows();
    // Ten of the eleven new notes are sent and removed. The old one is deleted without being
    // counted, so 12 - 10 - 1 leaves one file.
    EXPECT_EQ(ReportSetupNotes(), 10);
    EXPECT_EQ(firstRunRows(), before + 10);
    EXPECT_EQ(remaining(), 1);
    EXPECT_FALSE(QFileInfo::exists(old));
    const QJsonArray logged = LoggedRequests(QStringLiteral("/v1/log"));
    const QJsonObject row =
        QJsonDocument::fromJson(logged.last().toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    EXPECT_TRUE(row.value(QStringLiteral("msg")).toString().startsWith(
        QStringLiteral("A setup screen was shown on this computer: no_data_folder_")));
    // The note's line break arrives as " | ", which keeps the details on one line.
    EXPECT_TRUE(row.value(QStringLiteral("details")).toString().contains(QStringLiteral(" | user=ann")));

    // The second call picks up the note left over from the first batch.
    EXPECT_EQ(ReportSetupNotes(), 1);
    EXPECT_EQ(remaining(), 0);
}
