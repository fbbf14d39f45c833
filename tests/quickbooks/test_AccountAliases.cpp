// Statement account links against the cloud stand-in: remembering, looking up with the origin of a
// link, re-pointing, deleting, a refused write that remembering swallows, links that stay
// unavailable after a failed opening, and two rows of one link re-pointed together.
#include "CloudFirm.h"

#include "quickbooks/uAccountAliases.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Partner and key must be the same pair in the firm registered on the service and in the bridge
// settings, so both take them from here.
const QString kPartner = QStringLiteral("7421");
const QString kKey = QStringLiteral("alias-firm-key-91c4d2");
const QString kAliases = QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES");

StandinProcess *&Cloud()
{
    static StandinProcess *cloud = nullptr;
    return cloud;
}

// Goes through the bridge, so the base URL must be set first. Without a body it posts an empty
// JSON object, and an answer that is not JSON comes back as a null document.
QJsonDocument Control(const QString &path, const QJsonObject &body = {})
{
    return QJsonDocument::fromJson(
        BridgeCall(QStringLiteral("POST"), path, QString::fromUtf8(QJsonDocument(body).toJson())).toUtf8());
}

class AccountAliasTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!Cloud())
            Cloud() = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Alias firm"));
    }
    static void TearDownTestSuite()
    {
        delete Cloud();
        Cloud() = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud() && Cloud()->isRunning()) << (Cloud() ? Cloud()->errorText().toStdString() : "");
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud()->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        // The bridge settings above come first, since this call already uses them. The firm is
        // registered after the reset, so each test starts with it in place.
        Control(QStringLiteral("/__test/reset"));
        Control(QStringLiteral("/__test/firms"), QJsonObject{{"partner", kPartner}, {"key", kKey}, {"name", "Alias firm"}});
        // Drops what the previous test left in the program, including a decision that links are
        // unavailable, which would otherwise carry over.
        ResetAccountAliasesForTests();
    }
    void TearDown() override { ResetAccountAliasesForTests(); }

    // Writes (inserts, edits, deletes) of link rows the service received.
    int Writes(const char *method)
    {
        // The trailing * takes in paths with a row id as well: an insert goes to the table's path,
        // while edits and deletes go to the path of the row.
        const QJsonArray rows = QJsonDocument::fromJson(
            BridgeGet(QStringLiteral("/__test/requests?path=") + kAliases + QStringLiteral("*")).toUtf8()).array();
        int n = 0;
        for (const QJsonValue &row : rows)
            if (row.toObject().value("method").toString() == QLatin1String(method))
                ++n;
        return n;
    }
    // Refuses one request of this method on this path; with a count of 1 the next one is answered
    // normally. A test that needs two refusals has to script twice.
    static void Script(const QString &path, const QString &method, int status)
    {
        Control(QStringLiteral("/__test/script"),
                QJsonObject{{"path", path}, {"method", method}, {"count", 1}, {"status", status},
                            {"body", R"({"error":"refused by test"})"}, {"headers", QJsonObject{{"Connection", "close"}}}});
    }
    static QString Lookup(qint64 client, const QString &name, TAcctKind kind)
    {
        // Stays empty when no link is found, which is how the tests recognize a miss.
        QString account;
        LookupAccountAlias(client, name, kind, account);
        return account;
    }
    // What a fresh run of the program finds on the service.
    static QString LookupAfterRestart(qint64 client, const QString &name, TAcctKind kind)
    {
        // Without this reset the answer could come from the table already in memory, and would not
        // show that a write reached the service.
        ResetAccountAliasesForTests();
        return Lookup(client, name, kind);
    }
};

TEST_F(AccountAliasTest, RememberLookUpRelinkAndDelete)
{
    RememberAccountAlias(7, QStringLiteral("  Chase 1234 "), QStringLiteral("Checking"), false);
    // Outer spaces, repeated inner spaces and case do not distinguish names, so this is the link
    // just made. Its account is unchanged too, hence one POST and no PUT.
    RememberAccountAlias(7, QStringLiteral("chase   1234"), QStringLiteral("Checking"), false);
    EXPECT_EQ(Writes("POST"), 1);
    EXPECT_EQ(Writes("PUT"), 0);

    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("CHASE 1234"), akBank), QStringLiteral("Checking"));
    EXPECT_EQ(LastAliasSource(), QStringLiteral("by %1 on %2").arg(OsUserName(), QDate::currentDate().toString("M/d/yyyy")));
    TTVBridgeTable *t = AccountAliasTable();
    ASSERT_NE(t, nullptr);
    // The stored name has its spaces tidied but keeps the case of the first call.
    EXPECT_EQ(t->FieldByName("FILE_ACCOUNT").AsString(), QStringLiteral("Chase 1234"));
    EXPECT_EQ(t->FieldByName("SRC_WORKSTATION").AsString(), ComputerName().left(64));
    // Another kind or another client has no link of that name.
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akCreditCard), QString());
    // A miss clears the source, so it has to be read right after the lookup it belongs to.
    EXPECT_EQ(LastAliasSource(), QString());
    EXPECT_EQ(Lookup(8, QStringLiteral("Chase 1234"), akBank), QString());
    EXPECT_EQ(Lookup(7, QStringLiteral("   "), akBank), QString());

    // A different account for a known name edits the existing row instead of adding a second one.
    RememberAccountAlias(7, QStringLiteral("Chase 1234"), QStringLiteral("Operating"), false);
    EXPECT_EQ(Writes("PUT"), 1);
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Operating"));

    // Fetched again because the lookup above reset the links; the earlier pointer must not be used
    // past that.
    t = AccountAliasTable();
    ASSERT_TRUE(t->Locate("FILE_ACCOUNT", QStringLiteral("Chase 1234")));
    const qint64 id = t->FieldByName("ID").AsLargeInt();
    // Works by row id, and the account is trimmed before it is stored.
    RelinkAccountAlias(id, QStringLiteral("  Payroll  "));
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Payroll"));
    DeleteAccountAlias(id);
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QString());

    // A statement that already names the account needs no link: remembering deletes it.
    RememberAccountAlias(7, QStringLiteral("Checking"), QStringLiteral("Old Checking"), false);
    RememberAccountAlias(7, QStringLiteral("Visa"), QStringLiteral("Card"), true);
    // "checking" and "Checking" count as the same account despite the case, so the link to Old
    // Checking goes. The Visa link shows that the client's other links stay.
    RememberAccountAlias(7, QStringLiteral("Checking"), QStringLiteral("checking"), false);
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Checking"), akBank), QString());
    EXPECT_EQ(Lookup(7, QStringLiteral("Visa"), akCreditCard), QStringLiteral("Card"));

    RememberAccountAlias(9, QStringLiteral("Savings"), QStringLiteral("Reserve"), false);
    DeleteClientAliases(7);
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Visa"), akCreditCard), QString());
    EXPECT_EQ(Lookup(9, QStringLiteral("Savings"), akBank), QStringLiteral("Reserve"));
}

TEST_F(AccountAliasTest, RefusedWritesAreSwallowedWhenRememberingAndRaisedWhenRelinking)
{
    Script(kAliases, QStringLiteral("POST"), 400);
    EXPECT_NO_THROW(RememberAccountAlias(7, QStringLiteral("Chase 1234"), QStringLiteral("Checking"), false));
    TTVBridgeTable *t = AccountAliasTable();
    ASSERT_NE(t, nullptr);
    // The refused insert must not leave the table in an insert state, and the lookup below must
    // not find a leftover row.
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akBank), QString());

    // The scripted refusal is used up, so the same call now stores the link.
    RememberAccountAlias(7, QStringLiteral("Chase 1234"), QStringLiteral("Checking"), false);
    ASSERT_TRUE(t->Locate("FILE_ACCOUNT", QStringLiteral("Chase 1234")));
    const qint64 id = t->FieldByName("ID").AsLargeInt();
    Script(kAliases + QStringLiteral("/%1").arg(id), QStringLiteral("PUT"), 400);
    EXPECT_ANY_THROW(RelinkAccountAlias(id, QStringLiteral("Payroll")));
    EXPECT_EQ(t->State(), dsBrowse);
    // After the refused edit the table in memory still holds the old account, not Payroll.
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Checking"));

    Script(kAliases + QStringLiteral("/%1").arg(id), QStringLiteral("DELETE"), 400);
    EXPECT_ANY_THROW(DeleteAccountAlias(id));
    // Scripted again because the delete above consumed the first refusal. Deleting by row id
    // raises the error, while deleting a client's links swallows it.
    Script(kAliases + QStringLiteral("/%1").arg(id), QStringLiteral("DELETE"), 400);
    EXPECT_NO_THROW(DeleteClientAliases(7));
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Checking"));
}

TEST_F(AccountAliasTest, LinksStayUnavailableForTheRunAfterAFailedOpening)
{
    Script(kAliases, QStringLiteral("GET"), 400);
    EXPECT_EQ(AccountAliasTable(), nullptr);
    // The service answers again, but the run keeps to its decision.
    EXPECT_EQ(AccountAliasTable(), nullptr);
    RememberAccountAlias(7, QStringLiteral("Chase 1234"), QStringLiteral("Checking"), false);
    EXPECT_EQ(Writes("POST"), 0);
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akBank), QString());
    // With no table, relinking and deleting return quietly, unlike a refused write, which they
    // raise.
    EXPECT_NO_THROW(RelinkAccountAlias(1, QStringLiteral("X")));
    EXPECT_NO_THROW(DeleteAccountAlias(1));

    // The reset lifts the decision, so the table opens. The link is still missing because
    // remembering it sent nothing.
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QString());
    EXPECT_NE(AccountAliasTable(), nullptr);
}

TEST_F(AccountAliasTest, TwoRowsOfOneLinkAreRepointedTogether)
{
    // Two workstations linked the same statement name at the same moment.
    for (const char *account : {"Checking", "Operating"}) {
        // Posted straight to the service, since remembering the second account would have
        // re-pointed the first row instead of adding another.
        BridgeCall(QStringLiteral("POST"), kAliases + QStringLiteral("?partner=") + kPartner,
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", 7}, {"FILE_ACCOUNT", "Chase 1234"},
                                                               {"QB_ACCOUNT", account}, {"IS_CC", false},
                                                               {"SRC_WORKSTATION", "2"}, {"SRC_USER", "ben"}})
                                         .toJson()));
    }
    // Of two rows for one name, the one added later wins.
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Operating"));
    // These rows were posted without a date, so the source has no "on" part.
    EXPECT_EQ(LastAliasSource(), QStringLiteral("by ben"));

    RememberAccountAlias(7, QStringLiteral("chase 1234"), QStringLiteral("Payroll"), false);
    // Checked in memory first, then against the service after a reset.
    EXPECT_EQ(Lookup(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Payroll"));
    EXPECT_EQ(LookupAfterRestart(7, QStringLiteral("Chase 1234"), akBank), QStringLiteral("Payroll"));
    TTVBridgeTable *t = AccountAliasTable();
    int rows = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        ++rows;
        EXPECT_EQ(t->FieldByName("QB_ACCOUNT").AsString(), QStringLiteral("Payroll"));
        EXPECT_EQ(t->FieldByName("SRC_WORKSTATION").AsString(), QStringLiteral("2"));   // the creator's stays
        EXPECT_EQ(t->FieldByName("SRC_USER").AsString(), OsUserName().left(64));
    }
    // Shows that re-pointing neither merged the rows nor added one, and that the loop's checks did
    // run.
    EXPECT_EQ(rows, 2);
}

} // namespace
