// A renewed QuickBooks Online sign-in kept on this computer until the client row holds it: what the
// kept file takes over and when it goes, a renewal that never reached the row taken over by the next
// client, and a child that renews and saves against tavrel-qbo and the cloud stand-in, killed at
// random steps many times over, after which the client is always still connected.

#include "test_ClientRowFixture.h"
#include "test_QBOFixture.h"

#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "data/uData.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBOPendingTokens.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

const QString kKeptRealm = QStringLiteral("9130350000000001");
// One expiry for every renewal of a test, milliseconds and all: one read from the clock afresh for
// the comparison would be a second later now and then.
const QDateTime kKeptExpiry = QDateTime::currentDateTime().addSecs(3600);

TQBOPendingTokens Renewal(const char *refresh, const char *access)
{
    TQBOPendingTokens t;
    t.RealmId = kKeptRealm;
    t.ClientRowId = 42;
    t.RefreshToken = QString::fromLatin1(refresh);
    t.AccessToken = QString::fromLatin1(access);
    t.ExpiresAt = kKeptExpiry;
    return t;
}

TEST(QBOKeptTokens, ARenewalIsTakenOverOnlyWhileTheRowHoldsATokenItReplaced)
{
    QTemporaryDir dir;
    const QString path = QBOPendingTokensPath(dir.path(), kKeptRealm);
    // rt.1 (on the row) was renewed to rt.2, which was renewed to rt.3 before the row got either.
    const auto keepBoth = [&] {
        QFile::remove(path);
        ASSERT_TRUE(KeepRenewedTokens(dir.path(), Renewal("rt.2", "at.2"), QStringLiteral("rt.1")));
        ASSERT_TRUE(KeepRenewedTokens(dir.path(), Renewal("rt.3", "at.3"), QStringLiteral("rt.2")));
    };
    keepBoth();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFileDevice::Permissions()) << "the owner's alone";
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("rt."))) << "no token in the name";

    struct TCase
    {
        const char *Why;
        qint64 Row;
        QString Realm;
        const char *RowRefresh;
        bool Taken;
        bool FileStays;
    };
    const TCase cases[] = {
        {"the row holds the first token", 42, kKeptRealm, "rt.1", true, true},
        {"the row holds the first token base64-wrapped", 42, kKeptRealm, "cnQuMQ==", true, true},
        {"the row holds the second token", 42, kKeptRealm, "rt.2", true, true},
        {"the row holds the kept token", 42, kKeptRealm, "rt.3", false, false},
        {"the row was signed in again since", 42, kKeptRealm, "rt.9", false, false},
        {"the row has no sign in now", 42, kKeptRealm, "", false, false},
        {"another client row", 43, kKeptRealm, "rt.1", false, true},
        {"another company", 42, QStringLiteral("4620816365"), "rt.1", false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Why);
        keepBoth();
        TQBOPendingTokens kept;
        EXPECT_EQ(TakeKeptTokens(dir.path(), c.Row, c.Realm, QString::fromLatin1(c.RowRefresh), kept), c.Taken);
        if (c.Taken) {
            EXPECT_EQ(kept.RefreshToken, QStringLiteral("rt.3"));
            EXPECT_EQ(kept.AccessToken, QStringLiteral("at.3"));
            EXPECT_EQ(kept.ExpiresAt.toMSecsSinceEpoch(), kKeptExpiry.toMSecsSinceEpoch());
        }
        EXPECT_EQ(QFileInfo::exists(path), c.FileStays);
    }

    // The file goes once the row holds the kept token, not before.
    keepBoth();
    ForgetKeptTokens(dir.path(), kKeptRealm, QStringLiteral("rt.2"));
    EXPECT_TRUE(QFileInfo::exists(path));
    ForgetKeptTokens(dir.path(), kKeptRealm, QStringLiteral("rt.3"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The program ends after the renewal and before the row is written: the next client built from the
// row takes the kept tokens over, writes them to the row and renews with them.
// One account in the stand-in's company, so that a list read has something to show.
void AddCheckingAccount(QBOStandin &qbo)
{
    const QJsonObject account{{"Name", "Business Checking"}, {"AccountType", "Bank"}};
    ASSERT_EQ(qbo.Post(QStringLiteral("/__test/qbo/entity"), {{"entity", "Account"}, {"object", account}}).Status, 200);
}

bool ListsTheAccount(TQBOClient &client)
{
    const std::optional<QJsonArray> accounts = client.ListAccounts();
    return accounts && accounts->size() == 1;
}

TEST(QBOKeptTokens, ARenewalThatNeverReachedTheRowIsTakenOverByTheNextClient)
{
    QBOStandin qbo;
    ASSERT_TRUE(qbo.Start()) << qbo.Error().toStdString();
    AddCheckingAccount(qbo);
    SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
    QTemporaryDir dir;
    std::unique_ptr<TQBOClient> signedIn = SignedInClient();
    TClientRowModule client;
    client.SetDataFolder(dir.path() + QLatin1Char('/'));
    client.OnlineClient(kRealm, signedIn->RefreshToken(), signedIn->AccessToken(), signedIn->TokenExpiresAt());
    const QString spent = signedIn->RefreshToken();

    QString renewed;
    {
        std::unique_ptr<TQBOClient> first = NewQBOClientForCurrentClient();
        first->RefreshTokens();
        renewed = first->RefreshToken();
    }   // ends here, the row never written
    ASSERT_NE(renewed, spent);
    EXPECT_EQ(client.Field("QBO_REFRESHTOKEN"), spent);
    EXPECT_TRUE(QFileInfo::exists(QBOPendingTokensPath(dir.path(), kRealm)));

    std::unique_ptr<TQBOClient> next = NewQBOClientForCurrentClient();
    EXPECT_EQ(next->RefreshToken(), renewed);
    EXPECT_EQ(client.Field("QBO_REFRESHTOKEN"), renewed) << "written to the row";
    EXPECT_FALSE(QFileInfo::exists(QBOPendingTokensPath(dir.path(), kRealm))) << "the row holds it: the file goes";
    next->RefreshTokens();
    EXPECT_TRUE(ListsTheAccount(*next));
    SaveRefreshedTokens(*next);
    EXPECT_EQ(client.Field("QBO_REFRESHTOKEN"), next->RefreshToken());
    EXPECT_FALSE(QFileInfo::exists(QBOPendingTokensPath(dir.path(), kRealm)));
    SetQBOAppFallback({}, {}, {});
}

// ---- the kill test ------------------------------------------------------------------------------

bool IsTokenChild()
{
    return qEnvironmentVariableIsSet("TAVREL_TOKEN_CHILD");
}

// The data module of the demo firm with its client Harbor Light Studio as the current row, the
// bridge and tavrel-qbo as the environment names them (a child) or as given (the parent).
std::unique_ptr<TDataModule1> OpenHarborLight(const QString &dataDir)
{
    FreeDataModule1();
    auto module = std::make_unique<TDataModule1>();
    module->FDataDir = dataDir + QLatin1Char('/');
    module->Table_Settings->Open();
    module->Table_Quickbooks->Open();
    if (!module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")))
        return nullptr;
    return module;
}

// The child: renews and saves three times over, as the program does, and lists the company's
// accounts after each renewal; every step (its own and the program's) counts, and at the step the
// parent chose it dies by SIGKILL. A renewal refused as invalid_grant is a lost connection.
TEST(QBOTokenKillChild, RenewsAndSavesUntilKilled)
{
    if (!IsTokenChild())
        GTEST_SKIP() << "started by QBOTokenKill only";
    ResetBridgeForTests();
    SetBridgeBaseURL(qEnvironmentVariable("TAVREL_CLOUD_URL"));
    SetBridgeApiKey(qEnvironmentVariable("TAVREL_CLOUD_KEY"));
    SetBridgePartnerId(qEnvironmentVariable("TAVREL_CLOUD_PARTNER"));
    TQBOEndpoints ep = QBOEndpointsAt(qEnvironmentVariable("TAVREL_QBO_URL"));
    ep.ListenerPort = StandinProcess::freePort();
    SetQBOEndpoints(ep);
    SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(ep.ListenerPort));

    const int killAt = qEnvironmentVariableIntValue("TAVREL_TOKEN_KILL_AT");
    int steps = 0;
    const auto step = [&](const char *name) {
        if (++steps != killAt)
            return;
        std::printf("killed at %s\n", name);
        std::fflush(stdout);
        ::raise(SIGKILL);
    };
    SetQBOTokenProbeForTests(step);
    std::unique_ptr<TDataModule1> module = OpenHarborLight(qEnvironmentVariable("TAVREL_TOKEN_DATA"));
    ASSERT_TRUE(module);
    for (int round = 0; round < 3; ++round) {
        step("build");
        std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
        try {
            qbo->RefreshTokens();
        } catch (const EQBOInvalidGrant &e) {
            FAIL() << "the connection was lost: " << e.what();
        }
        step("renewed");
        SaveRefreshedTokens(*qbo);
        step("row written");
        ASSERT_TRUE(ListsTheAccount(*qbo));
        step("listed");
    }
    SetQBOTokenProbeForTests(nullptr);
    module.reset();
}

TEST(QBOTokenKill, KilledAnywhereInARenewalTheClientStaysConnected)
{
    QJsonObject firm;
    std::unique_ptr<StandinProcess> cloud(StartDemoCloud(firm));
    UseDemoFirm(cloud.get(), firm);
    QBOStandin qbo;
    ASSERT_TRUE(qbo.Start()) << qbo.Error().toStdString();
    AddCheckingAccount(qbo);
    SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
    QTemporaryDir data;

    // Harbor Light Studio signed in to the stand-in's company.
    {
        std::unique_ptr<TQBOClient> signedIn = SignedInClient();
        std::unique_ptr<TDataModule1> module = OpenHarborLight(data.path());
        ASSERT_TRUE(module);
        module->Table_Settings->Edit();
        module->Table_Settings->FieldByName("QBO_USETESTENVIRONMENT").SetAsBoolean(false);
        module->Table_Settings->Post();
        TMemTable &row = *module->Table_Quickbooks;
        module->SuppressQuickbooksEditPrompt = true;
        row.Edit();
        row.FieldByName("USE_QBO").SetAsBoolean(true);
        row.FieldByName("QBO_REALMID").SetAsString(kRealm);
        row.FieldByName("QBO_REFRESHTOKEN").SetAsString(signedIn->RefreshToken());
        row.FieldByName("QBO_ACCESSTOKEN").SetAsString(signedIn->AccessToken());
        row.FieldByName("QBO_TOKENEXPIRESAT").SetAsDateTime(signedIn->TokenExpiresAt());
        row.Post();
    }

    const auto runChild = [&](int killAt, QString &said) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVREL_TOKEN_CHILD", "1");
        env.insert("TAVREL_TOKEN_KILL_AT", QString::number(killAt));
        env.insert("TAVREL_TOKEN_DATA", data.path());
        env.insert("TAVREL_QBO_URL", qbo.BaseUrl());
        env.insert("TAVREL_CLOUD_URL", cloud->baseUrl());
        env.insert("TAVREL_CLOUD_KEY", firm.value("key").toString());
        env.insert("TAVREL_CLOUD_PARTNER", firm.value("partner").toString());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QBOTokenKillChild.RenewsAndSavesUntilKilled")});
        if (!child.waitForStarted() || !child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished();
            said = QStringLiteral("the child did not end");
            return false;
        }
        said = QString::fromUtf8(child.readAll());
        return child.exitStatus() == QProcess::CrashExit ? said.contains(QStringLiteral("killed at"))
                                                         : child.exitCode() == 0;
    };

    // Each run dies at a step drawn at random from the steps of its three renewals (a draw past the
    // last step lets it finish); the next run starts from whatever the one before saved or kept.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator draw(seed);
    QElapsedTimer spent;
    spent.start();
    int kills = 0;
    QStringList where;
    while (kills < 20 && spent.elapsed() < 120000) {
        const int killAt = 1 + int(draw.bounded(30));
        QString said;
        ASSERT_TRUE(runChild(killAt, said)) << "killed at step " << killAt << " after " << where.join(", ").toStdString()
                                            << ":\n" << said.toStdString();
        const qsizetype at = said.indexOf(QStringLiteral("killed at "));
        if (at >= 0) {
            ++kills;
            where << said.mid(at + 10).section(QLatin1Char('\n'), 0, 0);
        }
    }
    EXPECT_GT(kills, 0);
    QString said;
    EXPECT_TRUE(runChild(0, said)) << "after kills at " << where.join(", ").toStdString() << ":\n" << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QBOPendingTokensPath(data.path(), kRealm))) << "the row holds the last renewal";
    SetQBOAppFallback({}, {}, {});
}

} // namespace
