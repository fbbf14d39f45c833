// The leftover check's work: the marker over the data folder's and the older installation's
// tavrel.ini, the older row as the service takes it, the texts of the review and of the import's
// summary, and the comparison and the import against the cloud stand-in with a small older database.
#include "uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "migration/uLegacyRow.h"
#include "uReconcile.h"

#include "CloudFirm.h"
#include "LegacyFixture.h"
#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "platform/uNaturalOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using legacyfixture::MakeLegacyFolder;
using legacyfixture::TLegacyRows;

namespace {

// Reads the marker straight from the file, apart from LeftoverCheckDue and MarkLeftoverCheck, so
// the tests compare those two with what is really stored.
QString Marker(const QString &folder)
{
    return TIniFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")))
        .ReadString(QStringLiteral("Migration"), QStringLiteral("LeftoverCheck"));
}

// Puts a marker in place without going through MarkLeftoverCheck, which could write both files.
// The folder must exist already; tavrel.ini itself need not, as the first test shows by writing it
// into the older folder. An empty value serves to make the check due again.
void SetMarker(const QString &folder, const QString &value)
{
    TIniFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")))
        .WriteString(QStringLiteral("Migration"), QStringLiteral("LeftoverCheck"), value);
}

// Gives each test an empty data folder and an empty older folder, and answers the two lookups for
// the older installation from plain fields. The hooks read LegacyFolder and Found when they are
// called, so a test changes the answer by assigning a field, even after SetUp.
class LeftoverMarker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Data = QDir(Root.path()).filePath(QStringLiteral("data"));
        Legacy = QDir(Root.path()).filePath(QStringLiteral("old"));
        QDir().mkpath(Data);
        QDir().mkpath(Legacy);
        // Starts from default hooks, so that nothing set by an earlier test stays in this shared
        // object beside the two replaced below.
        InstallHooks() = TInstallHooks{};
        InstallHooks().ReadLegacyFolder = [this](const QString &) { return LegacyFolder; };
        // Found stands for the search's whole result: an empty string means that nothing was
        // found, and the hook then returns false.
        InstallHooks().FindLegacyDataFolder = [this](QString &folder) {
            folder = Found;
            return !Found.isEmpty();
        };
    }
    // Both hooks hold a pointer to this fixture, so they must be gone before it is destroyed; a
    // later call would otherwise read freed memory.
    void TearDown() override { InstallHooks() = TInstallHooks{}; }

    QTemporaryDir Root;
    QString Data;
    QString Legacy;
    QString LegacyFolder;   // [Legacy] Folder
    QString Found;          // what the search finds
};

} // namespace

TEST_F(LeftoverMarker, DueAndMarkOverBothFiles)
{
    // No older installation: the data folder's file alone decides.
    EXPECT_TRUE(LeftoverCheckDue(Data));
    MarkLeftoverCheck(Data, QStringLiteral("clean"));
    EXPECT_EQ(Marker(Data), QStringLiteral("clean"));
    EXPECT_FALSE(LeftoverCheckDue(Data));

    // The older installation named by [Legacy] Folder: a done marker there counts too; its file
    // missing does not.
    SetMarker(Data, QString());
    // The data folder's marker was emptied just above, so from here a "not due" answer can come
    // only from the older installation's file.
    LegacyFolder = Legacy;
    EXPECT_TRUE(LeftoverCheckDue(Data)) << "the older tavrel.ini does not exist yet";
    SetMarker(Legacy, QStringLiteral("imported"));
    EXPECT_FALSE(LeftoverCheckDue(Data));

    // Marking writes both files.
    MarkLeftoverCheck(Data, QStringLiteral("declined"));
    EXPECT_EQ(Marker(Data), QStringLiteral("declined"));
    EXPECT_EQ(Marker(Legacy), QStringLiteral("declined"));

    // Found by the search when [Legacy] Folder is empty.
    LegacyFolder.clear();
    // The older file still holds "declined" from the marking above. With the data folder's marker
    // emptied again, that value, reached through the search alone, is what makes the check not
    // due.
    Found = Legacy;
    SetMarker(Data, QString());
    EXPECT_FALSE(LeftoverCheckDue(Data));
}

// Covers two cases where the older installation gives no second file to write: its path leads back
// to the data folder, or its folder does not exist. In both, the data folder must still get its
// marker.
TEST_F(LeftoverMarker, TheSameFileByAnotherPathIsWrittenOnceAndAMissingOlderFolderIsSkipped)
{
    const QString link = QDir(Root.path()).filePath(QStringLiteral("data-link"));
    ASSERT_TRUE(QFile::link(Data, link));
    // The link and the trailing slash both make this text differ from Data, so comparing the two
    // paths as strings would take them for different folders.
    LegacyFolder = link + QLatin1Char('/');
    EXPECT_TRUE(LegacyMarkerFile(Data).isEmpty()) << "another path to the same file is not another file";
    MarkLeftoverCheck(Data, QStringLiteral("clean"));
    EXPECT_EQ(Marker(Data), QStringLiteral("clean"));

    // This folder is never created. Marking must neither throw nor create it, and must replace the
    // "clean" left by the first half with "imported".
    LegacyFolder = QDir(Root.path()).filePath(QStringLiteral("gone"));
    EXPECT_NO_THROW(MarkLeftoverCheck(Data, QStringLiteral("imported")));
    EXPECT_EQ(Marker(Data), QStringLiteral("imported"));
    EXPECT_FALSE(QDir(LegacyFolder).exists()) << "no folder is made for the older installation";
}

// Runs one row with a column of each kind through LegacyRowJson. Names go to upper case, but two
// are also renamed: Type becomes RULE_TYPE and Admin becomes IS_ADMIN. A null column is left out
// of the object altogether.
TEST(LegacyRow, EveryNonNullFieldUnderItsUpperCaseNameByItsKind)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("Rules.ABS"));
    legacyfixture::MakeDb(file, {QStringLiteral("CREATE TABLE Rules (ID INTEGER PRIMARY KEY, Client_ID INTEGER, Word VARCHAR(80), "
                                                "Type VARCHAR(20), Admin BOOLEAN, Rate FLOAT, Note MEMO, At DATETIME, "
                                                "Gone VARCHAR(10))"),
                                 QStringLiteral("INSERT INTO Rules VALUES (7, 3, 'Shell', 'Expense', 1, 2.5, 'a note', "
                                                "'2024-05-01 10:00:00', NULL)")});
    TLegacyDatabase db(QStringLiteral("Rules"));
    db.SetDatabaseFileName(file);
    db.Connect();
    TLegacyCursor cursor(db, QStringLiteral("Rules"));
    // The cursor stands before the first row until Next succeeds, so the row can be converted only
    // after this call.
    ASSERT_TRUE(cursor.Next());
    const QJsonObject row = LegacyRowJson(cursor);
    EXPECT_EQ(row.value("ID").toInteger(), 7);
    EXPECT_EQ(row.value("CLIENT_ID").toInteger(), 3);
    EXPECT_EQ(row.value("WORD").toString(), QStringLiteral("Shell"));
    EXPECT_EQ(row.value("RULE_TYPE").toString(), QStringLiteral("Expense"));
    // Compared as a QJsonValue so that the type counts too: the stored 1 must arrive as a JSON
    // true, not as the number 1.
    EXPECT_EQ(row.value("IS_ADMIN"), QJsonValue(true));
    EXPECT_DOUBLE_EQ(row.value("RATE").toDouble(), 2.5);
    // The memo text 'a note' does not go out as plain text, as the VARCHAR fields do, but in an
    // encoded form.
    EXPECT_EQ(row.value("NOTE").toString(), QStringLiteral("YSBub3Rl"));
    // Only the beginning is compared, which leaves open what follows the seconds, such as
    // fractions or a time zone.
    EXPECT_TRUE(row.value("AT").toString().startsWith(QStringLiteral("2024-05-01T10:00:00"))) << row.value("AT").toString().toStdString();
    EXPECT_FALSE(row.contains("GONE"));
    EXPECT_FALSE(row.contains("TYPE"));
    EXPECT_FALSE(cursor.Next());

    // The third argument limits the cursor to the row with that ID. The table holds only ID 7, so
    // asking for 8 must give no row rather than the first one.
    TLegacyCursor byId(db, QStringLiteral("Rules"), 8);
    EXPECT_FALSE(byId.Next()) << "no row of that ID";
}

TEST(LeftoverTrace, LinesCarryTheirMillisecondsAndTheFileStartsAnewAt256KiB)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("reconcile_trace.log"));
    SetLeftoverTraceFileForTests(path);
    // The test clock has to be in place before the run is created: the time on a line counts from
    // the run's start, so advancing by 1234 gives exactly 1234 ms.
    TTestClockScope clock;
    TReconcileRun run{TReconcileSink{}};
    clock.Clock().Advance(1234);
    run.Trace(QStringLiteral("=== leftover check start ==="));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("   1234 ms  === leftover check start ===\n"));
    file.close();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 262144 bytes is 256 * 1024, exactly the limit, so this also fixes the edge: a file that has
    // just reached the limit already counts as full.
    file.write(QByteArray(262144, 'x'));
    file.close();
    run.Trace(QStringLiteral("next"));
    // The size of a single line proves that the old content is gone; had the line been appended,
    // the file would be larger than 262144 bytes.
    EXPECT_EQ(QFileInfo(path).size(), qint64(strlen("   1234 ms  next\n"))) << "a full file starts anew";
    run.Trace(QStringLiteral("more"));
    EXPECT_GT(QFileInfo(path).size(), qint64(strlen("   1234 ms  next\n"))) << "a small one is appended to";
    // The trace path outlives the test, so it is put back before the temporary folder disappears.
    SetLeftoverTraceFileForTests(QString());
}

// --- the texts ---------------------------------------------------------------------------------------

namespace {

// Builds the least an item needs for the texts. The detail and the accounts stay unset, and a test
// that prints them fills them in itself. The conflicts below pass a nonzero srvRule, the ID of the
// server's rule they disagree with.
TLeftover Item(const char *friendly, bool conflict = false, bool mine = false, qint32 srvRule = 0)
{
    TLeftover item;
    item.Friendly = QString::fromLatin1(friendly);
    item.Key = QStringLiteral("Shell");
    item.Conflict = conflict;
    item.TakeMine = mine;
    item.SrvRuleId = srvRule;
    return item;
}

} // namespace

// Checks which sentences appear and their singular and plural forms. The "Added" sentence is
// printed even with three zeros when rules were switched, but not when failures are all there is
// to report.
TEST(LeftoverTexts, ImportSummaries)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    struct Case
    {
        // The counts are given in the order clients, rules, users, switched, left alone, failed.
        // For example {2, 250, 0, 1, 1, 0} means 2 clients and 250 rules added, 1 rule switched
        // and 1 item left alone.
        TImportCounts Counts;
        const char *Text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, "Everything on this computer was already on the server, nothing new to add."},
        {{1, 1, 1, 0, 0, 0}, "Added to the server from this computer:  1 client, 1 rule and 1 user."},
        {{2, 250, 0, 1, 1, 0},
         "Added to the server from this computer:  2 clients, 250 rules and 0 users.  1 rule the firm already had now "
         "uses this computer's account instead, and record that it came from here.  1 other item were already on "
         "the server (or belong to a client not set up on this computer), so they were left as they are."},
        {{0, 0, 0, 2, 2, 0},
         "Added to the server from this computer:  0 clients, 0 rules and 0 users.  2 rules the firm already had now "
         "use this computer's account instead, and record that it came from here.  2 other items were already on the "
         "server (or belong to a client not set up on this computer), so they were left as they are."},
        // A refused request is not "already on the server": counted apart, offered again next time.
        {{0, 0, 0, 0, 0, 3}, "3 items could not be sent to the server; Tavrel will offer them again next time."},
        {{1, 100, 0, 0, 0, 1},
         "Added to the server from this computer:  1 client, 100 rules and 0 users.  1 item could not be sent to the "
         "server; Tavrel will offer them again next time."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImportSummary(c.Counts), QString::fromLatin1(c.Text));
    TLocaleService::Reset();
}

// Follows the review's texts from the list as a whole down to the single row. The locale is pinned
// because the counts are printed with its digit grouping, as in 1,234.
TEST(LeftoverTexts, ReviewHintCaptionSummaryAndRows)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    const TLeftoverList one{Item("Users")};
    EXPECT_EQ(ImportButtonCaption(one), QStringLiteral("Import 1 item"));
    EXPECT_EQ(CategorySummary(one), QStringLiteral("1 users")) << "only lower-cased, never made singular";
    EXPECT_EQ(ConflictHint(one), QString());

    TLeftoverList many(1234, Item("Clients"));
    EXPECT_EQ(ImportButtonCaption(many), QStringLiteral("Import 1,234 items"));
    // An unchosen conflict counts in the category summary but not on the import button, since
    // importing would change nothing for it. That is why a list holding just one such conflict
    // gives "Import 0 items".
    many.push_back(Item("General journal rules", true, false, 5));
    many.push_back(Item("Users"));
    EXPECT_EQ(CategorySummary(many),
              QString::fromUtf8("1,234 clients   \u2022   1 general journal rules   \u2022   1 users"));
    EXPECT_EQ(ImportButtonCaption(TLeftoverList{Item("Rules", true, false, 5)}), QStringLiteral("Import 0 items"));

    const TLeftoverList oneConflict{Item("Debit rules", true, false, 5)};
    EXPECT_EQ(ConflictHint(oneConflict), QStringLiteral("1 rule disagrees with the firm. The firm's version is kept. "
                                                        "Double-click one to use this computer's instead."));
    // One of the two has TakeMine set, so the hint changes from explaining the double-click to
    // counting the choices: "1 of 2".
    const TLeftoverList twoConflicts{Item("Debit rules", true, false, 5), Item("Debit rules", true, true, 6)};
    EXPECT_EQ(ConflictHint(twoConflicts), QStringLiteral("1 of 2 disagreements will be changed to this computer's version."));
    const TLeftoverList twoUnchosen{Item("Debit rules", true, false, 5), Item("Debit rules", true, false, 6)};
    EXPECT_EQ(ConflictHint(twoUnchosen), QStringLiteral("2 rules disagree with the firm. The firm's version is kept. "
                                                        "Double-click one to use this computer's instead."));

    // A row's text depends on three things: whether it is a conflict, whether this computer's
    // version was chosen, and whether it has a detail. The same conflict is printed before and
    // after the choice, then two plain additions without and with a detail.
    TLeftover conflict = Item("Rules", true, false, 5);
    conflict.Detail = QStringLiteral("for Blue Fern");
    conflict.LocalAccount = QStringLiteral("Auto");
    conflict.SrvAccount = QStringLiteral("Fuel");
    conflict.SrvFrom = QStringLiteral("WS2 (ann)");
    EXPECT_EQ(WhatHappens(conflict), QStringLiteral("for Blue Fern: firm keeps \"Fuel\" from WS2 (ann)  (this computer says \"Auto\")"));
    conflict.TakeMine = true;
    EXPECT_EQ(WhatHappens(conflict), QStringLiteral("for Blue Fern -> THIS COMPUTER'S \"Auto\"  (was \"Fuel\" from WS2 (ann))"));
    EXPECT_EQ(WhatHappens(Item("Clients")), QStringLiteral("Will be ADDED"));
    TLeftover user = Item("Users");
    user.Detail = QStringLiteral("workstation 3");
    EXPECT_EQ(WhatHappens(user), QStringLiteral("Will be ADDED (workstation 3)"));

    EXPECT_EQ(AllCaughtUpText({}), QStringLiteral("Everything on this computer is already on the server, there is nothing to import."));
    // With conflicts left in the list, the text gains a note after its usual sentence. For
    // twoConflicts the note says 2 although one of them is chosen, so here the choice makes no
    // difference.
    EXPECT_TRUE(AllCaughtUpText(oneConflict).endsWith(QStringLiteral("Note: 1 old duplicate rule here carries an account the "
                                                                     "server's copy does not use anymore. The server's "
                                                                     "version is in charge, so no action is needed.")));
    EXPECT_TRUE(AllCaughtUpText(twoConflicts).contains(QStringLiteral("2 old duplicate rules here carry an account")));
    // The accented letter stays in lower case while the letters around it change.
    EXPECT_EQ(AsciiUpper(QString::fromUtf8("caf\u00e9 abc")), QString::fromUtf8("CAF\u00e9 ABC")) << "ASCII letters only";
    TLocaleService::Reset();
}

// --- against the cloud stand-in -------------------------------------------------------------------------

namespace {

// One service shared by the tests below, created on first use. The fixture starts it once for the
// suite and resets it before each test.
TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(QStringLiteral("7460"), QStringLiteral("leftover-firm-key-4be1"), QStringLiteral("Leftover firm"));
    return cloud;
}

// The number must be the one Cloud() is created with, or the helpers would address another firm.
QString Partner()
{
    return QStringLiteral("?partner=7460");
}

// Adds a row through the same bridge the program uses and returns the ID the service gave it. An
// answer without an ID gives 0, and the helper does not check for that.
qint32 AddRow(const char *resource, const QJsonObject &row)
{
    const QString answer = BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/") + QLatin1String(resource) + Partner(),
                                      QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    return QJsonDocument::fromJson(answer.toUtf8()).object().value("ID").toInt();
}

// An answer that is not a JSON array gives an empty array here, so callers that rely on rows being
// present check the size or the content themselves.
QJsonArray Rows(const char *resource)
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/") + QLatin1String(resource) + Partner()).toUtf8()).array();
}

// Counts the requests the service has recorded for one path. The path travels inside a query value
// and is therefore encoded whole, slashes included: /v1/batch/TV_RULES becomes
// %2Fv1%2Fbatch%2FTV_RULES.
int Requests(const QString &path)
{
    const QString answer = BridgeCall(QStringLiteral("GET"),
                                      QStringLiteral("/__test/requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)),
                                      QString());
    return int(QJsonDocument::fromJson(answer.toUtf8()).array().size());
}

// Runs the comparison and the import between a real older database in a temporary folder and the
// service. A test first adds the server's rows, then calls Open with the local ones, then
// CollectLeftovers, whose list and maps ImportLeftovers needs.
class LeftoverCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        // Rows and IDs left by one test would alter the next one's comparison, so a test does not
        // start unless the service could be reset.
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        SetLeftoverTraceFileForTests(QDir(Folder.path()).filePath(QStringLiteral("trace/reconcile_trace.log")));
        TLocaleService::PinForTests(TPinnedLocale::US);
    }
    void TearDown() override
    {
        SetLeftoverTraceFileForTests(QString());
        TLocaleService::Reset();
    }
    // The database files must exist before they are opened, so this has to run before a test
    // passes Legacy on.
    void Open(const TLegacyRows &rows)
    {
        MakeLegacyFolder(Folder.path(), rows);
        Legacy.OpenLegacyABS(Folder.path());
    }

    // Declared before Legacy on purpose: members are destroyed in reverse order, so the databases
    // go before their folder is deleted.
    QTemporaryDir Folder;
    TLegacyDatabases Legacy;
    TReconcileRun Run{TReconcileSink{}};
};

// Returns the first item whose category and key match exactly, letter case included, or nullptr.
// The pointer leads into the list and is good only until the list is changed or sorted.
const TLeftover *Find(const TLeftoverList &list, const QString &friendly, const QString &key)
{
    for (const TLeftover &item : list)
        if (item.Friendly == friendly && item.Key == key)
            return &item;
    return nullptr;
}

} // namespace

// Puts one row for each rule of the comparison on both sides, then checks which ones are listed.
// Names and accounts match regardless of letter case and outer spaces; clients are matched by
// name, not by ID.
TEST_F(LeftoverCloud, TheComparisonCases)
{
    const qint32 fern = AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Blue Fern Cafe"}});
    AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Harbor Dental"}});
    AddRow("TV_RULES", {{"CLIENT_ID", fern}, {"WORD", "STARBUCKS"}, {"ACCOUNT", "Meals"}});
    // The spaces around Fuel are deliberate: the conflict must later show the account without
    // them. The next row has the same client and word with the account Gas, so this key has two
    // known accounts on the server.
    const qint32 shell = AddRow("TV_RULES", {{"CLIENT_ID", fern}, {"WORD", "SHELL"}, {"ACCOUNT", " Fuel "},
                                             {"SRC_WORKSTATION", "WS2"}, {"SRC_USER", "ann"}});
    AddRow("TV_RULES", {{"CLIENT_ID", fern}, {"WORD", "SHELL"}, {"ACCOUNT", "Gas"}});
    AddRow("TV_RULES", {{"CLIENT_ID", 9999}, {"WORD", "ORPHAN"}, {"ACCOUNT", "Misc"}});
    AddRow("TV_DEBIT_RULES", {{"CLIENT_ID", fern}, {"RULE_NAME", "Rent"}, {"ACCOUNT", "Rent"}});
    SetBridgeUser(QStringLiteral("ann"));   // the service takes users from an administrator only
    AddRow("TV_USERS", {{"USERNAME", "ann"}, {"WORKSTATION", "2"}, {"IS_ADMIN", true}});
    // The three groups are the main database's rows, the rules and the users. Client 1 differs
    // from the server's name only in case and spaces, so its rules are compared with the server's
    // rules for Blue Fern Cafe.
    Open({{QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (1, '  blue FERN cafe ')"),
           QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (2, 'Corner Books')"),
           QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (3, '')")},
          {// Same account in other letter case: already there.
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (10, 1, 'starbucks', 'MEALS')"),
           // Known by another account of the same key: not a conflict.
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (11, 1, 'Shell', 'gas')"),
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (12, 1, 'Shell', 'Auto')"),
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (13, 1, 'Amazon', 'Supplies')"),
           // A client without a name, and no local client at all: never listed.
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (14, 3, 'Nameless', 'X')"),
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (15, 99, 'Nobody', 'X')"),
           // The server's orphan rule is keyed with an empty client name and matches nothing here.
           QStringLiteral("INSERT INTO Rules (ID, Client_ID, Word, Account) VALUES (16, 2, 'ORPHAN', 'Misc')"),
           // The word empty: the rule name stands in.
           QStringLiteral("INSERT INTO Debit_Rules (ID, Client_ID, Word, Rule_Name, Account) VALUES (20, 1, '', 'rent', 'rent')")},
          {QStringLiteral("INSERT INTO Workstation (ID, UserName, Workstation) VALUES (1, ' ANN ', '2')"),
           QStringLiteral("INSERT INTO Workstation (ID, UserName, Workstation) VALUES (2, 'bob', ' 4 ')")}});

    TLeftoverList list;
    TLeftoverMaps maps;
    CollectLeftovers(Run, Legacy, list, maps);
    // Sorting goes by key without regard to letter case, not by category: bob stands between
    // Amazon and Corner Books, and the general journal rules do not stay together.
    SortLeftovers(list);

    QStringList keys;
    for (const TLeftover &item : list)
        keys << item.Friendly + QLatin1Char(':') + item.Key;
    // Five items remain. Left out are the known client, starbucks, Shell with gas, rent and ANN,
    // which the server has, and the rows whose client has no name or does not exist.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("General journal rules:Amazon"), QStringLiteral("Users:bob"),
                                 QStringLiteral("Clients:Corner Books"), QStringLiteral("General journal rules:ORPHAN"),
                                 QStringLiteral("General journal rules:Shell")}));

    const TLeftover *conflict = Find(list, QStringLiteral("General journal rules"), QStringLiteral("Shell"));
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->Conflict);
    // The client is shown as this computer spells it, with the outer spaces removed, not in the
    // server's spelling.
    EXPECT_EQ(conflict->Detail, QStringLiteral("for blue FERN cafe"));
    EXPECT_EQ(conflict->SrvRuleId, shell) << "the key's first server row";
    EXPECT_EQ(conflict->SrvAccount, QStringLiteral("Fuel"));
    EXPECT_EQ(conflict->SrvFrom, QStringLiteral("WS2 (ann)"));
    EXPECT_EQ(conflict->LocalAccount, QStringLiteral("Auto"));
    // Rows 11 and 12 share the word Shell. Row 11's account is known to the server, so the
    // conflict must point to row 12, from which the import takes Auto.
    EXPECT_EQ(conflict->LocalId, 12);
    EXPECT_EQ(conflict->LocalClientId, 1);

    const TLeftover *amazon = Find(list, QStringLiteral("General journal rules"), QStringLiteral("Amazon"));
    ASSERT_TRUE(amazon);
    EXPECT_EQ(amazon->Detail, QStringLiteral("for blue FERN cafe  ->  Supplies"));
    EXPECT_EQ(Find(list, QStringLiteral("Users"), QStringLiteral("bob"))->Detail, QStringLiteral("workstation 4"));
    EXPECT_EQ(maps.LocalClientsById.value(3), QString()) << "a client without a name is still mapped";
    // Server clients are looked up by their upper-case name, which is how '  blue FERN cafe '
    // finds its ID once trimmed and raised.
    EXPECT_EQ(maps.ServerClientsByName.value(QStringLiteral("BLUE FERN CAFE")), fern);

    QFile trace(QDir(Folder.path()).filePath(QStringLiteral("trace/reconcile_trace.log")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString traced = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(traced.contains(QStringLiteral(" ms  Checking clients\n"))) << traced.toStdString();
    // The four are STARBUCKS, both SHELL rows and ORPHAN: rows are counted as they arrive, before
    // it matters whether their client exists. In the same way the three local clients include the
    // nameless one.
    EXPECT_TRUE(traced.contains(QStringLiteral("  parsed TV_RULES, 4 rows")));
    EXPECT_TRUE(traced.contains(QStringLiteral("  scanned 3 local client rows")));
}

// A comparison must not go on with a server table it could not read. Taken as empty, that table
// would make every local row in it look new and offer it for import again.
TEST_F(LeftoverCloud, AFailedFetchOrAnAnswerThatIsNoArrayEndsTheComparison)
{
    Open({});
    // The scripted answer has status 200 and valid JSON, but an object where an array belongs, so
    // the shape of the answer has to be checked and not just its status.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/data/TV_RULES","method":"GET","status":200,"body":"{\"rows\":[]}"})"));
    TLeftoverList list;
    TLeftoverMaps maps;
    // Written as try and catch because the message is checked too: it must name the table that
    // failed.
    try {
        CollectLeftovers(Run, Legacy, list, maps);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "unexpected server answer for TV_RULES");
    }
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/data/TV_USERS","method":"GET","status":500,"body":"{\"error\":\"down\"}"})"));
    list.clear();
    EXPECT_THROW(CollectLeftovers(Run, Legacy, list, maps), EBridgeHTTP);
}

TEST_F(LeftoverCloud, TheImportBatchesRulesGivesANewClientItsIdSwitchesAndAddsUsersWithoutAdminRights)
{
    const qint32 fern = AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Blue Fern Cafe"}});
    const qint32 shell = AddRow("TV_RULES", {{"CLIENT_ID", fern}, {"WORD", "SHELL"}, {"ACCOUNT", "Fuel"}});
    TLegacyRows rows;
    // The IDs are crossed on purpose: Corner Books has locally the ID that Blue Fern Cafe has on
    // the server, while the local Blue Fern Cafe has one that is 40 higher. Copying local client
    // IDs would attach rules to the wrong client.
    rows.Main = {QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name, General_Journal) VALUES (%1, 'Blue Fern Cafe', 0)").arg(fern + 40),
                 QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name, General_Journal) VALUES (%1, 'Corner Books', 1)").arg(fern)};
    // 250 rules is more than two full batches of 100, so the import has to send a last one that is
    // only partly filled.
    for (int i = 0; i < 250; ++i)
        rows.Rules << QStringLiteral("INSERT INTO Rules (Client_ID, Word, Account, Type) VALUES (%1, 'WORD%2', 'Office', 'Expense')")
                          .arg(fern + 40)
                          .arg(i);
    // This computer's client ID is the server's ID of another client: the name decides.
    rows.Rules << QStringLiteral("INSERT INTO Deposit_Rules (Client_ID, Word, Account) VALUES (%1, 'SQUARE', 'Sales')").arg(fern);
    rows.Rules << QStringLiteral("INSERT INTO Rules (Client_ID, Word, Account) VALUES (%1, 'Shell', 'Auto')").arg(fern + 40);
    rows.Users = {QStringLiteral("INSERT INTO Workstation (UserName, Workstation, Admin) VALUES ('bob', '4', 1)")};
    Open(rows);
    // The import is run by the firm's administrator: the service takes users from an administrator only.
    SetBridgeUser(QStringLiteral("ADMIN"));
    AddRow("TV_USERS", {{"USERNAME", "ADMIN"}, {"WORKSTATION", "9"}, {"IS_ADMIN", true}});

    TLeftoverList list;
    TLeftoverMaps maps;
    CollectLeftovers(Run, Legacy, list, maps);
    ASSERT_EQ(list.size(), 254u);   // Corner Books, 250 + 1 new rules, the conflict, bob
    // By default the firm's version is kept, so the one conflict, Shell with Auto against Fuel,
    // must be chosen here for the import to switch it.
    for (TLeftover &item : list)
        if (item.Conflict)
            item.TakeMine = true;

    const TImportCounts counts = ImportLeftovers(Run, Legacy, list, maps);
    EXPECT_EQ(counts.Clients, 1);
    // 250 rules for Blue Fern Cafe and the deposit rule SQUARE. The Shell rule is not among them;
    // it is counted under Switched.
    EXPECT_EQ(counts.Rules, 251);
    EXPECT_EQ(counts.Switched, 1);
    EXPECT_EQ(counts.Users, 1);
    EXPECT_EQ(counts.LeftAlone, 0);
    EXPECT_EQ(counts.Failed, 0);
    // The deposit rule goes to another table, and the switched rule adds no batch either, so the
    // three requests are those of the 250 new rules.
    EXPECT_EQ(Requests(QStringLiteral("/v1/batch/TV_RULES")), 3) << "batches of 100, 100 and 50";

    qint32 corner = 0;
    for (const QJsonValue &v : Rows("TV_QUICKBOOKS"))
        if (v.toObject().value("CLIENT_NAME").toString() == QLatin1String("Corner Books"))
            corner = v.toObject().value("ID").toInt();
    // corner stays 0 when no client of that name was found, and the comparison below would then
    // prove nothing.
    ASSERT_GT(corner, 0);
    const QJsonArray deposit = Rows("TV_DEPOSIT_RULES");
    ASSERT_EQ(deposit.size(), 1);
    // Locally this rule carried the ID that means Blue Fern Cafe on the server. It must end up
    // under the ID the service gave Corner Books during this same import.
    EXPECT_EQ(deposit.at(0).toObject().value("CLIENT_ID").toInt(), corner) << "the rule of a client this import created";
    EXPECT_FALSE(deposit.at(0).toObject().value("SRC_WORKSTATION").toString().isEmpty());

    // The 250 rules were stored locally under fern + 40 and must all arrive under fern. The
    // switched rule is recognised by its old ID, which shows that the row was changed in place and
    // not added again.
    for (const QJsonValue &v : Rows("TV_RULES")) {
        const QJsonObject rule = v.toObject();
        if (rule.value("ID").toInt() == shell) {
            EXPECT_EQ(rule.value("ACCOUNT").toString(), QStringLiteral("Auto")) << "switched to this computer's account";
        } else {
            EXPECT_EQ(rule.value("CLIENT_ID").toInt(), fern);
        }
    }
    const QJsonArray users = Rows("TV_USERS");
    ASSERT_EQ(users.size(), 2);
    // The administrator was added before the import, so bob is expected second.
    EXPECT_EQ(users.at(1).toObject().value("USERNAME").toString(), QStringLiteral("bob"));
    EXPECT_EQ(users.at(1).toObject().value("IS_ADMIN"), QJsonValue(false)) << "old local files never grant administrator rights";
}

// Unlike the comparison, which ends at the first failed fetch, the import counts a refused request
// and carries on with the rest.
TEST_F(LeftoverCloud, ARefusedRequestIsCountedApartAndTheImportGoesOn)
{
    AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Blue Fern Cafe"}});
    Open({{QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (1, 'Corner Books')"),
           QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (2, 'Elm Street Bakery')")},
          {QStringLiteral("INSERT INTO Rules (Client_ID, Word, Account) VALUES (1, 'AMAZON', 'Supplies')")},
          {QStringLiteral("INSERT INTO Workstation (UserName, Workstation) VALUES ('bob', '4')")}});
    TLeftoverList list;
    TLeftoverMaps maps;
    CollectLeftovers(Run, Legacy, list, maps);
    // Two clients, one rule and one user. Blue Fern Cafe exists only on the server and is not
    // listed, since the comparison looks for what the server lacks.
    ASSERT_EQ(list.size(), 4u);
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/batch/TV_RULES","method":"POST","status":500,"body":"{\"error\":\"down\"}"})"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/data/TV_USERS","method":"POST","status":503,"body":"{\"error\":\"busy\"}"})"));
    const TImportCounts counts = ImportLeftovers(Run, Legacy, list, maps);
    EXPECT_EQ(counts.Clients, 2);
    EXPECT_EQ(counts.Rules, 0);
    EXPECT_EQ(counts.Users, 0);
    EXPECT_EQ(counts.LeftAlone, 0);
    // One refused rule and one refused user. Neither may appear under LeftAlone, whose sentence
    // would tell the user that they are already on the server.
    EXPECT_EQ(counts.Failed, 2);
}
