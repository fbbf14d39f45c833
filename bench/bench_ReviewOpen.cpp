// Opening the review on a 5,000-line statement: from FormShow to the end of the first activation
// (recalculation, rule check hook, row arrays, header and footer) and the window's first paint
// with its grid (one frame, as the user waits for it). Beside it: its floor (BM_ModelAndPlainFrame,
// the model's recalculation and snapshot and one frame of a plain grid over the lines: what the
// window must at least do before the user sees it), the model's recalculation alone, and a plain
// pass over the lines table reading the five fields the grid shows. The window is made once, as at
// start-up, with the grid's parts in its extension points (row painter, mouse and pill watch,
// column layout, menus) as the program wires them. BM_ShowGrowth/n: the same opening for
// statements of 100, 1,000, 5,000 and 20,000 lines (items are lines), the growth.
// BM_OpenAsTheUserWaits: what a user's open waits for in all, the statement's lines read from its
// transactions file into the lines table, the rule check over them with the client's 2,000 keyword
// and 200 advanced rules (RuleCheckFixture.h), and the window shown to its first paint; against
// BM_OpenFloor: the file's stream decoded, the rule check's floor over the lines table and the
// model's recalculation with one plain frame, each the least its part can cost.
#include "processing/uReviewHost.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "rules/uCheckWords.h"
#include "data/uWorkState.h"
#include "review/uStatementTotals.h"
#include "app/uProgramWiring.h"
#include "review_ui/uReviewTransactions.h"
#include "ui/uDataSetModel.h"

#include "BenchSize.h"
#include "ReviewBenchStatement.h"
#include "RuleCheckFixture.h"
#include "ReviewFixture.h"

#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

struct TBenchStatement
{
    TMemTable Lines;
    TMemTable Task;
    explicit TBenchStatement(int lines = kReviewBenchLines) { FillReviewBenchStatement(Lines, Task, lines); }
};

// A Processing Center that answers "a bank statement, nothing to resume".
class TBenchHost : public TReviewWindowHost
{
public:
    QWidget *HostWindow() override { return nullptr; }
    QWidget *MainWindow() override { return nullptr; }
    QString CreditCardMark() const override { return QStringLiteral("No"); }
    QString AutopilotMark() const override { return QStringLiteral("False"); }
    QString AskToCheckSign() const override { return {}; }
    void SetAskToCheckSign(const QString &) override {}
    bool ReviewOpenedBySend() const override { return true; }
    bool SendRunning() const override { return false; }
    bool RefreshTimerEnabled() const override { return false; }
    void SetRefreshTimerEnabled(bool) override {}
    QString WorkingOnText() const override { return QStringLiteral("Active Client: Bench  /  Account: Checking"); }
    QString DestinationAccount() const override { return QStringLiteral("Checking"); }
    void SetDataControls(bool) override {}
    bool ResumeConfirmedFor(const QString &, QString &, bool &) override { return false; }
    void ResumeReviewDone() override {}
    bool LinesKept() override { return false; }
    void BeginSendWork() override {}
    void EndSendWork() override {}
    void EndReviewWork() override {}
    void ComeBackWhole() override {}
    void DeleteAllClick() override {}
};

TBenchStatement &Statement()
{
    static TBenchStatement s;
    return s;
}

// A plain grid over the lines: a table view with Qt's own delegate, 1000x640, the five columns the
// grid shows, drawn into an image.
struct TPlainFrame
{
    TDataSetModel Data;
    QTableView View;
    QImage Frame;
    explicit TPlainFrame(TMemTable &lines)
    {
        Data.SetDataSet(&lines);
        Data.SetColumns({QStringLiteral("Send"), QStringLiteral("Date"), QStringLiteral("Total"), QStringLiteral("Account"),
                         QStringLiteral("Description")});
        View.setModel(&Data);
        View.resize(1000, 640);
        View.verticalHeader()->setDefaultSectionSize(22);
        View.show();
        Frame = QImage(View.size(), QImage::Format_ARGB32_Premultiplied);
    }
    void Render() { View.render(&Frame); }
};

void BM_ModelRecalculationAndSnapshot(benchmark::State &state)
{
    TBenchStatement &s = Statement();
    TPlainReviewHost host;
    TReviewModel model(TReviewTables{&s.Lines, &s.Task, nullptr}, &host);
    TStatementTotals totals(model);
    for (auto _ : state) {
        totals.Recalculate(TCalcStart::Forced);   // the recalculation takes the snapshot at its end
    }
}
BENCHMARK(BM_ModelRecalculationAndSnapshot)->Unit(benchmark::kMillisecond);

// The floor of the opening: what the window must at least do before the user sees it, the model's
// recalculation and snapshot and one frame of a plain grid over the lines (a table view over the
// lines table with Qt's own delegate, 1000x640, the five columns the grid shows).
void BM_ModelAndPlainFrame(benchmark::State &state)
{
    TBenchStatement &s = Statement();
    TPlainReviewHost host;
    TReviewModel model(TReviewTables{&s.Lines, &s.Task, nullptr}, &host);
    TStatementTotals totals(model);
    TPlainFrame plain(s.Lines);
    for (auto _ : state) {
        totals.Recalculate(TCalcStart::Forced);
        plain.Render();
    }
}
BENCHMARK(BM_ModelAndPlainFrame)->Unit(benchmark::kMillisecond);

// Send, Date, Description, Total and Account of every line, read once.
void BM_PlainPass(benchmark::State &state)
{
    TMemTable &lines = Statement().Lines;
    TField &send = lines.FieldByName("Send");
    TField &date = lines.FieldByName("Date");
    TField &desc = lines.FieldByName("Description");
    TField &total = lines.FieldByName("Total");
    TField &account = lines.FieldByName("Account");
    for (auto _ : state) {
        Currency sum;
        int ticked = 0;
        qsizetype texts = 0;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            ticked += send.AsBoolean();
            texts += date.AsString().size() + desc.AsString().size() + account.AsString().size();
            sum += total.AsCurrency();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(ticked);
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

// The window shown again and again to its first paint; before, when given, runs inside the time
// ahead of each showing.
void ShowRepeatedly(benchmark::State &state, TBenchStatement &s, const std::function<void()> &before = {})
{
    TBenchHost host;
    WireReviewGrid();   // the grid's painter, menu and per-open reset, as the program sets them
    TfReviewTransactions window;
    window.SetHost(&host);
    window.SetTables({&s.Lines, &s.Task, nullptr});
    QImage frame(window.size().expandedTo(QSize(1000, 640)), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (before)
            before();
        window.FormShow();
        window.FormActivate();
        // The first paint the user waits for: the window, its grid with it, drawn once.
        window.render(&frame);
        state.PauseTiming();
        window.FPromptTimer->Stop();
        window.hide();
        window.FReviewClosed = true;
        state.ResumeTiming();
    }
}

// The statement's transactions file and the context its lines are read through.
struct TOpenInputs
{
    QTemporaryDir Dir;
    TStatementContext Context;
    QByteArray Stream = StatementStream(kReviewBenchLines);
    explicit TOpenInputs(TBenchStatement &s)
    {
        Context.Lines = &s.Lines;
        Context.Completed = &s.Task;
        Context.DataDir = Dir.path() + QStringLiteral("/data/");
        Context.StateDir = Dir.path() + QStringLiteral("/state/");
        Context.UserName = QStringLiteral("bench");
    }
};

void BM_OpenAsTheUserWaits(benchmark::State &state)
{
    ResetCheckWordsForTests();
    QTemporaryDir trace;
    SetRulesTraceFolderForTests(trace.path());
    TBenchStatement s;
    TOpenInputs in(s);
    const rulecheckbench::TBench &rules = rulecheckbench::Bench();
    TRuleCheckRun run = rulecheckbench::CheckRunOver(rules, &s.Lines);
    TRuleCheckState out;
    ShowRepeatedly(state, s, [&] {
        LoadTransactionsFromBytes(in.Context, in.Stream, false);
        RunRuleCheck(run, out);
    });
    state.counters["lines"] = s.Lines.RecordCount();
    SetRulesTraceFolderForTests({});
}
BENCHMARK(BM_OpenAsTheUserWaits)->Unit(benchmark::kMillisecond);

void BM_OpenFloor(benchmark::State &state)
{
    TBenchStatement s;
    TOpenInputs in(s);
    const rulecheckbench::TBench &rules = rulecheckbench::Bench();
    TPlainReviewHost host;
    TReviewModel model(TReviewTables{&s.Lines, &s.Task, nullptr}, &host);
    TStatementTotals totals(model);
    TPlainFrame plain(s.Lines);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadTableStream(in.Stream).Rows.size());
        rulecheckbench::CheckFloorPass(rules, s.Lines);
        totals.Recalculate(TCalcStart::Forced);
        plain.Render();
    }
}
BENCHMARK(BM_OpenFloor)->Unit(benchmark::kMillisecond);

// The statement's lines read from its transactions file into the lines table, the first part of
// the open (`LoadTransactionsFromBytes`: the lines appended, the line rule, the dates written out,
// the ticks and state applied), beside BM_DecodeLines: the same file's stream decoded, which any
// reading of it must do. Both are warmed up before they are timed, as the cases compared with a
// floor are (BenchWarmUp).
void BM_ReadLines(benchmark::State &state)
{
    TBenchStatement s;
    TOpenInputs in(s);
    for (auto _ : state)
        LoadTransactionsFromBytes(in.Context, in.Stream, false);
    state.counters["lines"] = s.Lines.RecordCount();
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

void BM_DecodeLines(benchmark::State &state)
{
    const QByteArray stream = StatementStream(kReviewBenchLines);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTableStream(stream).Rows.size());
}
BENCHMARK(BM_DecodeLines)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

void BM_ShowToFirstActivation(benchmark::State &state)
{
    ShowRepeatedly(state, Statement());
}
BENCHMARK(BM_ShowToFirstActivation)->Unit(benchmark::kMillisecond);

void BM_ShowGrowth(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    TBenchStatement s(lines);
    ShowRepeatedly(state, s);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ShowGrowth)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
