#pragma once

// Shared by the QuickBooks Desktop tests: the tavrel-qbd stand-in on a free port with the kit
// pointed at it, its test controls, and small helpers that fill a company through the kit.
//
// The stand-in reads every message against QuickBooks' qbXML schema. A test that sends a message
// QuickBooks would refuse for its form (a parse error, a text over its length) says so with
// ExpectRefusals(); every other message must go through, which the fixture checks at its end.

#include "StandinProcess.h"

#include "platform/uHttpClient.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uQBAppName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

class QBDStandin
{
public:
    explicit QBDStandin(const QStringList &extraArgs = {})
        : FProcess(QStringLiteral("tavrel-qbd"), extraArgs)
    {
    }

    bool Start()
    {
        if (!FProcess.start())
            return false;
        SetQBDesktopAddress(FProcess.baseUrl());
        return true;
    }
    bool Restart()
    {
        if (!FProcess.restart())
            return false;
        SetQBDesktopAddress(FProcess.baseUrl());
        return true;
    }
    QString Error() const { return FProcess.errorText() + FProcess.stderrText(); }
    QString DataDir() const { return FProcess.dataDir(); }

    // POST /__test/qbd/<what> with a JSON body; answers the status.
    int Control(const QString &what, const QJsonObject &body)
    {
        THttpRequest r;
        r.Verb = "POST";
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/qbd/") + what;
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return FHttp.Send(r).Status;
    }
    // Queues scripted answers (the stand-ins' common POST /__test/script); answers the status.
    int Script(const QJsonObject &body)
    {
        THttpRequest r;
        r.Verb = "POST";
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/script");
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return FHttp.Send(r).Status;
    }
    QJsonObject Describe()
    {
        THttpRequest r;
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/qbd/describe");
        return QJsonDocument::fromJson(FHttp.Send(r).Body).object();
    }
    // Every transaction of the open company with its lines, in the order QuickBooks took them.
    QJsonArray Transactions()
    {
        THttpRequest r;
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/qbd/transactions");
        return QJsonDocument::fromJson(FHttp.Send(r).Body).array();
    }
    // The qbXML bodies the stand-in received, oldest first.
    QList<QByteArray> RequestBodies()
    {
        THttpRequest r;
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/requests?path=/qbxmlrp/request");
        const QJsonArray rows = QJsonDocument::fromJson(FHttp.Send(r).Body).array();
        QList<QByteArray> bodies;
        for (const auto &row : rows)
            bodies.append(row.toObject().value(QStringLiteral("body")).toString().toUtf8());
        return bodies;
    }

    // The messages the stand-in refused for their form since the start, oldest first:
    // {"code", "request", "detail"}.
    QJsonArray Refusals() { return Describe().value(QStringLiteral("refusals")).toArray(); }
    // The detail of the newest refusal ("" when there is none).
    QString LastRefusal()
    {
        const QJsonArray all = Refusals();
        return all.isEmpty() ? QString()
                             : all.last().toObject().value(QStringLiteral("detail")).toString();
    }
    // The test sends n more messages that QuickBooks refuses for their form, on purpose.
    void ExpectRefusals(int n = 1) { FExpectedRefusals += n; }
    int ExpectedRefusals() const { return FExpectedRefusals; }

    // after: adds that go through first.
    void FailNextAdds(int code, int count = 1, bool stored = false, int after = 0)
    {
        ASSERT_EQ(200, Control(QStringLiteral("fail"), {{QStringLiteral("code"), code},
                                                         {QStringLiteral("count"), count},
                                                         {QStringLiteral("stored"), stored},
                                                         {QStringLiteral("after"), after}}));
    }

private:
    StandinProcess FProcess;
    THttpClient FHttp;
    int FExpectedRefusals = 0;
};

// A test with its own stand-in, started fresh.
class QBDTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Qbd.Start()) << qPrintable(Qbd.Error()); }
    // Every message the test did not mean QuickBooks to refuse went through its schema check.
    void TearDown() override
    {
        const QJsonArray refusals = Qbd.Refusals();
        EXPECT_EQ(Qbd.ExpectedRefusals(), refusals.size())
            << QJsonDocument(refusals).toJson().constData();
    }

    void AddAccount(const QString &name, TiqbAccountTypes type, const QString &parent = {})
    {
        TiqbAccount a;
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(name);
        a.SetParentName(parent);
        a.SetAccountType(type);
        a.Add();
    }
    void AddVendor(const QString &name)
    {
        TiqbVendor v;
        v.SetQBConnectionString(kTavrelApp);
        v.SetVendorName(name);
        v.Add();
    }
    void AddCustomer(const QString &name)
    {
        TiqbCustomer c;
        c.SetQBConnectionString(kTavrelApp);
        c.SetCustomerName(name);
        c.Add();
    }
    // A deposit of one line into account; answers its TxnID.
    QString AddDeposit(const QString &account, const QString &date, const QString &amount,
                       const QString &memo, const QString &requestId = {})
    {
        TiqbDeposit d;
        d.SetQBConnectionString(kTavrelApp);
        d.SetDepositToAccountName(account);
        d.SetTransactionDate(date);
        d.SetMemo(memo);
        d.SetDepositLineCount(1);
        d.SetDepositLineAccountName(0, QStringLiteral("Sales"));
        d.SetDepositLineMemo(0, memo);
        d.SetDepositLineAmount(0, amount);
        d.SetQBRequestId(requestId);
        d.Add();
        return d.RefId();
    }
    // The standard small company: a bank and a card account, income and expense accounts, a vendor
    // and a customer.
    void AddSmallCompany()
    {
        AddAccount(QStringLiteral("Checking"), atBank);
        AddAccount(QStringLiteral("Savings"), atBank);
        AddAccount(QStringLiteral("Visa"), atCreditCard);
        AddAccount(QStringLiteral("Sales"), atIncome);
        AddAccount(QStringLiteral("Office"), atExpense);
        AddVendor(QStringLiteral("Paper Co"));
        AddCustomer(QStringLiteral("Acme"));
    }
    int CountOf(int queryType, TiqbActiveStatus status = asAll)
    {
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(queryType);
        s.SetActiveStatus(status);
        s.Search();
        return s.ResultCount();
    }

    QBDStandin Qbd;
};
