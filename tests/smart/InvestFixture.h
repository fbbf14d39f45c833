#pragma once

// The accounts for the investment lines against the stand-ins: tavrel-cloud (rule features and
// saves) and tavrel-qbd (the client's chart and account creation), a data module whose clients
// table holds the client of tavrel-qbd's company file, and a review made of its lines and task row.
// Every card is answered by the card hook, which records the titles.

#include "../quickbooks/test_QBDFixture.h"
#include "../rules/RuleCloud.h"

#include "smart/uInvestSuggest.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QDialog>
#include <QTableView>

#include <memory>

class InvestJourneyTest : public rulecloud::RuleCloudTest
{
protected:
    void SetUp() override
    {
        rulecloud::RuleCloudTest::SetUp();
        ASSERT_TRUE(Qbd.Start()) << qPrintable(Qbd.Error());
        ResetAdvRulesTableForTests();
        ResetRulesFeaturesForTests();
        ResetInvestCallsForTests();
        ClientListsState() = {};
        FreeDataModule1();
        CreateDataModule1();
        TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
        clients->SetResource(QString());
        clients->OpenForAppend();
        const QString file = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        const qsizetype cut = file.lastIndexOf(QLatin1Char('/')) + 1;
        clients->LoadFromJson(QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
            {"ID", 41}, {"CLIENT_NAME", "Northwind Hardware"}, {"USE_QBO", false}, {"GENERAL_JOURNAL", false},
            {"QB_FILE_PATH", file.left(cut)}, {"QB_FILE_NAME", file.mid(cut)}}}).toJson(QJsonDocument::Compact)));
        clients->First();

        Task = std::make_unique<TMemTable>();
        Task->AddField(QStringLiteral("ACCOUNT_TYPE"), ftString, 80);
        Task->AddField(QStringLiteral("BANK"), ftString, 80);
        Task->AddField(QStringLiteral("VERSION"), ftInteger);
        Task->CreateDataSet();
        Task->Append();
        Task->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QStringLiteral("Individual Brokerage"));
        Task->FieldByName(QStringLiteral("BANK")).SetAsString(QStringLiteral("Harbor Securities"));
        Task->FieldByName(QStringLiteral("VERSION")).SetAsInteger(4);
        Task->Post();

        Lines = std::make_unique<TMemTable>();
        Lines->AddField(QStringLiteral("Date"), ftString, 20);
        Lines->AddField(QStringLiteral("Description"), ftString, 255);
        Lines->AddField(QStringLiteral("Total"), ftCurrency);
        Lines->AddField(QStringLiteral("Rule_ID"), ftString, 20);
        Lines->CreateDataSet();
        AddLine(u"QUALIFIED DIVIDEND ACME CORP", u"41.25");
        AddLine(u"ADVISORY FEE Q1", u"-375.00");
        AddLine(u"FOREIGN TAX WITHHELD NESTLE", u"-6.19");
        AddLine(u"BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT", u"-850.00");
        AddLine(u"VERIZON WIRELESS", u"-84.00", u"7");

        ReviewWindow = std::make_unique<QDialog>();
        Grid = new QTableView(ReviewWindow.get());
        Review.Window = ReviewWindow.get();
        Review.Grid = Grid;
        Review.Completed = Task.get();
        Review.Lines = Lines.get();
        Review.StatementAccount = QStringLiteral("Joint Brokerage");
        Review.ClientName = QStringLiteral("Northwind Hardware");
        Review.ClientID = 41;
        Review.CheckRules = [this] { ++RuleChecks; };

        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            if (auto *window = qobject_cast<TfInvestSuggest *>(card.Window)) {
                if (OnWindow)
                    OnWindow(*window);
                Seen(*window);
                return window->result();
            }
            if (OnCard)
                OnCard(card);
            return kRuleCardFirstResult;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetInvestCallsForTests();
        ClientListsState() = {};
        ResetAdvRulesTableForTests();
        FreeDataModule1();
        rulecloud::RuleCloudTest::TearDown();
    }

    // What the window held when it closed (it is gone once the flow returns).
    struct TSeenWindow
    {
        bool Shown = false;
        int Result = 0;
        int Saved = 0;
        QString Kinds;
        bool Abandoned = false;
        QList<TInvRow> Rows;
        QList<TChartItem> Chart;
    };
    void Seen(const TfInvestSuggest &w)
    {
        Window = {true, w.result(), w.FSaved, w.FSavedKinds, w.FAbandoned, w.FRows, w.FChart};
    }

    void AddLine(const char16_t *desc, const char16_t *total, const char16_t *rule = u"")
    {
        Lines->Append();
        Lines->FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(Lines->RecordCount() + 1));
        Lines->FieldByName(QStringLiteral("Description")).SetAsString(QString::fromUtf16(desc));
        Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(total));
        Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString::fromUtf16(rule));
        Lines->Post();
    }
    // How many qbXML messages of a request type QuickBooks received.
    int Sent(const char *requestType)
    {
        int n = 0;
        for (const QByteArray &body : Qbd.RequestBodies())
            n += int(body.count(QByteArray("<") + requestType + " ")) + int(body.count(QByteArray("<") + requestType + ">"));
        return n;
    }
    void AddAccount(const QString &name, TiqbAccountTypes type)
    {
        TiqbAccount a;
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(name);
        a.SetAccountType(type);
        a.Add();
    }
    // The rows the saves stored on the service.
    static QJsonArray StoredAdvRules()
    {
        return QJsonDocument::fromJson(
                   BridgeGet(QStringLiteral("/v1/data/TV_ADV_RULES?partner=%1").arg(rulecloud::kPartner)).toUtf8())
            .array();
    }

    QBDStandin Qbd;
    std::unique_ptr<TMemTable> Task, Lines;
    std::unique_ptr<QDialog> ReviewWindow;
    QTableView *Grid = nullptr;
    TInvestReview Review;
    int RuleChecks = 0;
    QStringList Titles;
    TSeenWindow Window;
    std::function<void(TfInvestSuggest &)> OnWindow;
    std::function<void(const TCardShowing &)> OnCard;
};
