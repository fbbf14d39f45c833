#pragma once

// The smart categorization against the stand-ins: tavrel-cloud (features, jobs, rule saves) and
// tavrel-qbd (the client's chart and account creation), with a data module whose clients table
// holds client 41, Northwind Hardware, of tavrel-qbd's company file. Every card goes through the
// card hook: the titles are recorded, windows are handed to OnWindow, other cards to OnCard and
// answered with the rule card's first button unless AnswerCard says otherwise.

#include "../quickbooks/test_QBDFixture.h"
#include "../rules/RuleCloud.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uIndustryService.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCardTestHook.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <optional>

class SmartStandinTest : public rulecloud::RuleCloudTest
{
protected:
    void SetUp() override
    {
        rulecloud::RuleCloudTest::SetUp();
        ASSERT_TRUE(Qbd.Start()) << qPrintable(Qbd.Error());
        ResetAdvRulesTableForTests();
        ResetRulesFeaturesForTests();
        ResetIndustryServiceForTests();
        ClientListsState() = {};
        FreeDataModule1();
        CreateDataModule1();
        TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
        clients->SetResource(QString());
        clients->OpenForAppend();
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        const qsizetype cut = MainFile.lastIndexOf(QLatin1Char('/')) + 1;
        clients->LoadFromJson(QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
            {"ID", 41}, {"CLIENT_NAME", "Northwind Hardware"}, {"USE_QBO", false}, {"GENERAL_JOURNAL", false},
            {"QB_FILE_PATH", MainFile.left(cut)}, {"QB_FILE_NAME", MainFile.mid(cut)}}}).toJson(QJsonDocument::Compact)));
        clients->First();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            if (OnWindow && WindowCard(card))
                return OnWindow(card);
            if (OnCard)
                OnCard(card);
            return AnswerCard ? AnswerCard(card) : kRuleCardFirstResult;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ClientListsState() = {};
        ResetAdvRulesTableForTests();
        ResetIndustryServiceForTests();
        FreeDataModule1();
        rulecloud::RuleCloudTest::TearDown();
    }
    // The card is the window under test (by its class).
    virtual bool WindowCard(const TCardShowing &card) const = 0;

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
    // Runs events until the condition holds; false after the time-out.
    static bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QBDStandin Qbd;
    QString MainFile;
    QStringList Titles;
    std::function<std::optional<int>(const TCardShowing &)> OnWindow;
    std::function<void(const TCardShowing &)> OnCard;
    std::function<int(const TCardShowing &)> AnswerCard;
};
