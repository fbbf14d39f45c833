// A 2,000-line bank statement (1,000 deposits, 1,000 withdrawals) posted to tavrel-qbd line by line:
// the whole PostQBDLines with its rules, request ids and the mark of every line on disk, against the
// same 2,000 adds through the same kit objects and the same wait loop without anything else (no
// rules, no marks). The goal: the send with its marks within 1.5 times the bare posts.
//
// The bare posts run first, and each benchmark starts on a company of its own with the same three
// accounts, vendor and customer, so that neither meets the other's transactions.
#include "GuiBenchMain.h"
#include "QBDBenchWindow.h"
#include "StandinProcess.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uQBDPosting.h"
#include "posting/uReviewHandOff.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kLines = 2000;
const QString kApp = QStringLiteral("ApplicationName=\"Tavrel\"");
StandinProcess *g_qbd = nullptr;

void AddCompany()
{
    const struct
    {
        const char *Name;
        TiqbAccountTypes Type;
    } accounts[] = {{"Checking", atBank}, {"Sales", atIncome}, {"Office", atExpense}};
    for (const auto &a : accounts) {
        TiqbAccount account;
        account.SetQBConnectionString(kApp);
        account.SetAccountName(QLatin1String(a.Name));
        account.SetAccountType(a.Type);
        account.Add();
    }
    TiqbVendor vendor;
    vendor.SetQBConnectionString(kApp);
    vendor.SetVendorName(QStringLiteral("Paper Co"));
    vendor.Add();
    TiqbCustomer customer;
    customer.SetQBConnectionString(kApp);
    customer.SetCustomerName(QStringLiteral("Acme"));
    customer.Add();
}

struct TSend : TQBDBenchWindow
{
    TSend() : TQBDBenchWindow(false) {}

    // The statement ticked again and sorted as the hand-off sorts it.
    void Lines()
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.EmptyDataSet();
        for (int i = 0; i < kLines; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
            t.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(i % 28 + 1));
            t.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("PAYMENT %1 REF %2").arg(i).arg(i * 13 % 997));
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromCents((i % 2 == 0 ? 1 : -1) * (1000 + i * 37)));
            t.Post();
        }
        TDataModule1 &dm = *Module;
        SortTickedLines(t, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits}, false, false);
    }
};

TSend *g_send = nullptr;

// A fresh stand-in with the starting company, and a fresh window whose kit objects reach it.
bool FreshCompany()
{
    delete g_send;
    g_send = nullptr;
    delete g_qbd;
    g_qbd = new StandinProcess(QStringLiteral("tavrel-qbd"), {}, true);
    if (!g_qbd->start()) {
        fprintf(stderr, "tavrel-qbd did not start\n");
        return false;
    }
    SetQBDesktopAddress(g_qbd->baseUrl());
    AddCompany();
    g_send = new TSend;
    return true;
}

void BM_SendWithMarks2000(benchmark::State &state)
{
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    for (auto _ : state) {
        state.PauseTiming();
        g_send->Lines();
        state.ResumeTiming();
        PostQBDLines(g_send->Window->Posting);
    }
    state.counters["ms_per_line"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The same 2,000 adds, each through the window's kit object in the wait loop, and nothing else.
void BM_BarePosts2000(benchmark::State &state)
{
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    TfDashboard &dash = *g_send->Window;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const bool in = i % 2 == 0;
            const QString amount = Currency::FromCents(1000 + i * 37).ToFixed(2);
            const QString desc = QStringLiteral("PAYMENT %1 REF %2").arg(i).arg(i * 13 % 997);
            const QString date = QStringLiteral("03/%1/2024").arg(i % 28 + 1);
            TMainThreadWaitOptions options;
            options.SlowNetworkToast = false;
            if (in) {
                TiqbDeposit &d = *dash.Posting.iqbDeposit1;
                d.Reset();
                d.SetDepositLineCount(1);
                d.SetDepositToAccountName(QStringLiteral("Checking"));
                d.SetDepositLineAccountName(0, QStringLiteral("Sales"));
                d.SetDepositLineEntityName(0, QStringLiteral("Acme"));
                d.SetDepositLineMemo(0, desc);
                d.SetMemo(desc);
                d.SetTransactionDate(date);
                d.SetDepositLineAmount(0, amount);
                RunOnWorkerAndWait([&d] { d.Add(); }, options);
            } else {
                TiqbCheck &c = *dash.Posting.iqbCheck1;
                c.Reset();
                c.SetAccountName(QStringLiteral("Checking"));
                c.SetExpenseCount(1);
                c.SetExpenseAccountName(0, QStringLiteral("Office"));
                c.SetPayeeName(QStringLiteral("Paper Co"));
                c.SetExpenseMemo(0, desc);
                c.SetMemo(desc);
                c.SetTransactionDate(date);
                c.SetExpenseAmount(0, amount);
                c.SetIsToBePrinted(false);
                c.SetRefNumber(QStringLiteral(" "));
                RunOnWorkerAndWait([&c] { c.Add(); }, options);
            }
        }
    }
    state.counters["ms_per_line"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarePosts2000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SendWithMarks2000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            return FreshCompany();
        },
        [] {
            delete g_send;
            delete g_qbd;
        });
}
