#pragma once

// Posting statements to QuickBooks Online against tavrel-qbo and the cloud stand-in's demo firm:
// one client row (Harbor Light Studio) signed in to the stand-in's company, the firm's defaults,
// the statement's lines sorted into the work tables as the review hands them on, then the program's
// own posting (its request ids included). The posting runs in a session of its own with a recording
// view and no window; a journey that derives from the fixture asks for the Processing Center
// (WithWindow) and posts through the window's session.

#include "DemoFirm.h"
#include "PostingWiring.h"
#include "RecordingPostingView.h"
#include "../quickbooks/test_QBOFixture.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uJournalParts.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSafety.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"
#include "ui/uWorkCard.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

#include <memory>

struct TQBOTestLine
{
    const char *Date;
    const char *Desc;
    const char *Total;   // nullptr: no amount
    bool Send = true;
};

// The four lines of the crash tests: two deposits, two withdrawals.
inline const QList<TQBOTestLine> kCrashLines = {{"03/02/2024", "ONE", "10.00"},
                                                {"03/03/2024", "TWO", "20.00"},
                                                {"03/04/2024", "FEE", "-3.00"},
                                                {"03/05/2024", "RENT", "-900.00"}};

// A statement of identical lines: twins of deposits and of withdrawals, and two checks of one day
// and amount.
inline const QList<TQBOTestLine> kTwinLines = {
    {"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/02/2024", "CLIENT PAYMENT", "100.00"},
    {"03/04/2024", "CHECK 1001", "-50.00"},     {"03/04/2024", "CHECK 1002", "-50.00"},
    {"03/05/2024", "BANK FEE", "-4.00"},        {"03/05/2024", "BANK FEE", "-4.00"},
    {"03/06/2024", "CARD SETTLEMENT", "250.00"}, {"03/06/2024", "CARD SETTLEMENT", "250.00"},
    {"03/07/2024", "PAYROLL", "-900.00"},       {"03/07/2024", "PAYROLL", "-900.00"},
    {"03/08/2024", "INTEREST", "0.12"},         {"03/08/2024", "INTEREST", "0.12"},
    {"03/09/2024", "HARDWARE STORE", "-12.34"}, {"03/09/2024", "HARDWARE STORE", "-12.34"},
};

class QBOPostingTest : public ::testing::Test
{
protected:
    // A child process (the crash tests) works on the parent's stand-ins and folders, named in its
    // environment; the parent starts the stand-ins and prepares the firm.
    static bool IsChild() { return qEnvironmentVariableIsSet("TAVREL_QBO_CHILD"); }

    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        DataPath = IsChild() ? qEnvironmentVariable("TAVREL_QBO_DATA") : Data.path();
        OverrideFolderForTests(TFolder::DefaultDataRoot, QDir(DataPath).filePath(QStringLiteral("root")));
        OverrideFolderForTests(TFolder::RoamingAppData, QDir(DataPath).filePath(QStringLiteral("roaming")));
        if (IsChild()) {
            ResetBridgeForTests();
            SetBridgeBaseURL(qEnvironmentVariable("TAVREL_CLOUD_URL"));
            SetBridgeApiKey(qEnvironmentVariable("TAVREL_CLOUD_KEY"));
            SetBridgePartnerId(qEnvironmentVariable("TAVREL_CLOUD_PARTNER"));
            QboUrl = qEnvironmentVariable("TAVREL_QBO_URL");
            TQBOEndpoints ep = QBOEndpointsAt(QboUrl);
            ep.ListenerPort = StandinProcess::freePort();
            SetQBOEndpoints(ep);
        } else {
            Cloud.reset(StartDemoCloud(Firm));
            ASSERT_TRUE(Cloud) << "cloud stand-in";
            UseDemoFirm(Cloud.get(), Firm);
            ASSERT_TRUE(Qbo.Start()) << Qbo.Error().toStdString();
            QboUrl = Qbo.BaseUrl();
        }
        SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));

        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = DataPath + QLatin1Char('/');
        Module->Table_Settings->Open();
        Module->Table_Quickbooks->Open();
        ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")));
        if (!IsChild())
            PrepareFirm();

        Module->Table_Completed->SetResource(QString());
        Module->Table_Completed->OpenForAppend();
        Module->Table_Completed->LoadFromJson(QStringLiteral(
            R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7,"TRANSACTIONS_DATED_TO":"03/28/2024","CREDITS_TOTAL":0,"DEBITS_TOTAL":0}])"));

        MakePostingHost(Module.get(), WithWindow(), View, Window, Session);
        Posting().Statement.Account = QStringLiteral("Business Checking");
        Posting().Statement.CreditCard = QStringLiteral("No");
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            if (OnCard)
                OnCard(card);
            return Answers.isEmpty() ? CardResult::Ok : Answers.takeFirst();
        });
    }

    // The firm's defaults, the client row signed in, the company's accounts and names.
    void PrepareFirm()
    {
        std::unique_ptr<TQBOClient> signedIn = SignedInClient();
        Module->Table_Settings->Edit();
        Module->Table_Settings->FieldByName("QBO_USETESTENVIRONMENT").SetAsBoolean(false);
        const QList<QPair<const char *, const char *>> settings = {{"INCOME_ACCOUNT", "Sales"},
                                                                   {"EXPENSE_ACCOUNT", "Office Supplies"},
                                                                   {"CUSTOMER_NAME", "Walk-in Customer"},
                                                                   {"VENDOR_NAME", "Paper Co"}};
        for (const auto &s : settings)
            Module->Table_Settings->FieldByName(s.first).SetAsString(QString::fromLatin1(s.second));
        Module->Table_Settings->Post();
        TMemTable &row = *Module->Table_Quickbooks;
        Module->SuppressQuickbooksEditPrompt = true;
        row.Edit();
        row.FieldByName("USE_QBO").SetAsBoolean(true);
        row.FieldByName("GENERAL_JOURNAL").SetAsBoolean(false);
        row.FieldByName("QBO_REALMID").SetAsString(kRealm);
        row.FieldByName("QBO_REFRESHTOKEN").SetAsString(signedIn->RefreshToken());
        row.FieldByName("QBO_ACCESSTOKEN").SetAsString(signedIn->AccessToken());
        row.FieldByName("QBO_TOKENEXPIRESAT").SetAsDateTime(signedIn->TokenExpiresAt());
        row.Post();
        Module->SuppressQuickbooksEditPrompt = false;

        Checking = AddAccount("Business Checking", "Bank");
        Visa = AddAccount("Visa 4417", "Credit Card");
        Sales = AddAccount("Sales", "Income");
        Office = AddAccount("Office Supplies", "Expense");
        AddEntity("Vendor", QJsonObject{{"DisplayName", "Paper Co"}});
        AddEntity("Customer", QJsonObject{{"DisplayName", "Walk-in Customer"}});
    }

    void TearDown() override
    {
        SetCardAnswerHook({});
        QBOPostingHooks() = TQBOPostingHooks();
        SendLoopHooks().PreflightRules = nullptr;
        ResetWorkCardForTests();
        Window.reset();
        Session.reset();
        DataModule1 = nullptr;
        Module.reset();
        SetQBOAppFallback({}, {}, {});
        ResetFolderOverrides();
        TLocaleService::Reset();
    }

    QString AddEntity(const char *entity, const QJsonObject &object)
    {
        const THttpResponse r = Qbo.Post("/__test/qbo/entity", {{"entity", entity}, {"object", object}});
        return QJsonDocument::fromJson(r.Body).object().value(entity).toObject().value("Id").toString();
    }
    QString AddAccount(const char *name, const char *type)
    {
        return AddEntity("Account", QJsonObject{{"Name", name}, {"AccountType", type}});
    }
    void Journal(bool on)
    {
        TMemTable &row = *Module->Table_Quickbooks;
        Module->SuppressQuickbooksEditPrompt = true;
        row.Edit();
        row.FieldByName("GENERAL_JOURNAL").SetAsBoolean(on);
        row.Post();
        Module->SuppressQuickbooksEditPrompt = false;
    }
    void Lines(const QList<TQBOTestLine> &lines)
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.EmptyDataSet();
        for (const TQBOTestLine &l : lines) {
            t.Append();
            t.FieldByName("Send").SetAsBoolean(l.Send);
            t.FieldByName("Date").SetAsString(QLatin1String(l.Date));
            t.FieldByName("Description").SetAsString(QLatin1String(l.Desc));
            if (l.Total)
                t.FieldByName("Total").SetAsCurrency(Currency::FromText(QString::fromLatin1(l.Total)));
            t.Post();
        }
    }
    // The review's hand-off sorting, then the posting.
    bool Post()
    {
        TDataModule1 &dm = *Module;
        SortTickedLines(*dm.Table_Client_Transactions,
                        {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                        Posting().Statement.CreditCard == QLatin1String("Yes"), false);
        return PostCurrentTaskToQBO(Posting());
    }
    int Ticked() { return TickedLineCount(Posting()); }
    // The statement as the program's next start loads it: the lines with the ticks the last send saved.
    void LoadWithSavedTicks(const QList<TQBOTestLine> &lines)
    {
        Lines(lines);
        TStatementContext context = StatementContextOf(Posting());
        TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
    }
    // A posted deposit or purchase as a line of the statement: date, description, amount.
    static QString PostedLineKey(const QJsonObject &txn)
    {
        return txn.value("TxnDate").toString() + "|" + txn.value("PrivateNote").toString().toUpper() + "|"
               + QString::number(txn.value("Line").toArray().at(0).toObject().value("Amount").toDouble(), 'f', 2);
    }
    // Every ticked line of the statement is in QuickBooks Online once: identical lines as often as
    // the statement holds them.
    void ExpectEachLineOnce(const QList<TQBOTestLine> &lines)
    {
        QMap<QString, int> wanted, posted;
        for (const TQBOTestLine &l : lines)
            if (l.Send && l.Total)
                ++wanted[QDate::fromString(QLatin1String(l.Date), "MM/dd/yyyy").toString("yyyy-MM-dd") + "|"
                         + QString::fromLatin1(l.Desc).toUpper() + "|"
                         + QString::number(std::abs(QString::fromLatin1(l.Total).toDouble()), 'f', 2)];
        for (const char *entity : {"Deposit", "Purchase"})
            for (const QJsonValue &v : Entities(entity))
                ++posted[PostedLineKey(v.toObject())];
        const auto text = [](const QMap<QString, int> &m) {
            QStringList out;
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                out << it.key() + " x" + QString::number(it.value());
            return out.join("\n").toStdString();
        };
        EXPECT_EQ(text(wanted), text(posted));
    }
    // No request id went out for two different lines.
    void ExpectOneLineARequestId()
    {
        QMap<QString, QSet<QString>> lines;
        for (const QJsonValue &p : Posts()) {
            const QJsonObject post = p.toObject();
            if (post.value("entity").toString() == "account")
                continue;
            lines[post.value("requestid").toString()].insert(
                PostedLineKey(QJsonDocument::fromJson(post.value("body").toString().toUtf8()).object()));
        }
        for (auto it = lines.cbegin(); it != lines.cend(); ++it)
            EXPECT_EQ(1, it->size()) << "request id " << it.key().toStdString() << " went out for "
                                     << QStringList(it->begin(), it->end()).join(" and ").toStdString();
    }
    QJsonArray Entities(const char *entity)
    {
        THttpClient http;
        THttpRequest r;
        r.Url = QboUrl + "/__test/qbo/entities?entity=" + entity;
        return QJsonDocument::fromJson(http.Send(r).Body).array();
    }
    QJsonArray Posts()
    {
        THttpClient http;
        THttpRequest r;
        r.Url = QboUrl + "/__test/qbo/posts";
        return QJsonDocument::fromJson(http.Send(r).Body).array();
    }
    void Fault(const QJsonObject &fault)
    {
        ASSERT_EQ(200, Qbo.Post("/__test/qbo/post-fault", fault).Status);
    }
    // The journal entry's next post is saved by QuickBooks Online but never answered, after its
    // retries: the send raises the error of the post that got no answer.
    void DropTheJournalAnswer() { Fault({{"entity", "journalentry"}, {"drop", true}, {"carryOut", true}, {"count", 4}}); }
    QString Memo() { return fCommunication()->MemoCommunication()->Lines().join("\n"); }
    QString Ini(const char *section, const char *key)
    {
        QFile f(QDir(DataPath).filePath("tavrel.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype at = text.indexOf(QStringLiteral("[%1]").arg(QLatin1String(section)));
        if (at < 0)
            return {};
        // The key of this section only, not one of a section after it.
        const qsizetype next = text.indexOf(QStringLiteral("\n["), at);
        const QString body = text.mid(at, next < 0 ? -1 : next - at);
        const QRegularExpression re(QStringLiteral("\\n%1=([^\\r\\n]*)").arg(QRegularExpression::escape(QLatin1String(key))));
        const QRegularExpressionMatch m = re.match(body);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    QTemporaryDir Data;
    QString DataPath;
    QString QboUrl;
    QJsonObject Firm;
    std::unique_ptr<StandinProcess> Cloud;
    QBOStandin Qbo;
    std::unique_ptr<TDataModule1> Module;
    // A journey posts through the Processing Center; the posting suites need no window.
    virtual bool WithWindow() const { return false; }
    // The session the test posts through: the window's when there is one, else the fixture's own.
    TPostingSession &Posting() { return Window ? Window->Posting : *Session; }
    TRecordingPostingView View;
    std::unique_ptr<TPostingSession> Session;
    std::unique_ptr<TfDashboard> Window;
    QString Checking, Visa, Sales, Office;
    QStringList Cards;
    // The answers of the next cards in turn (CardResult); the main button once none is left.
    QList<int> Answers;
    std::function<void(const TCardShowing &)> OnCard;
};
