// The rules window's debit grid and its search box: 100,000 debit rules over 25 clients, the
// current client with 20,000 rows (5,000 rules of four spellings each) and a chart of 2,000 typed
// accounts. A frame is the grid's viewport painted into an offscreen image at one of 25 scroll
// positions, with the rules grid's cell painter and, as the baseline in the same run, Qt's plain
// delegate over the same cells; the first frame after an edit, whose row moves between two keys of the
// spellings counts, and a frame after the counts were emptied and are built again. A
// keystroke is the search filter over the client's rows with the count line, against a plain pass
// that upper-cases and searches the same texts. The frame after the counts were emptied has for its
// floor the recount done bare (written here, none of the rules window's code: one walk of the rows,
// each of the client's keys folded to upper case and hashed as it is read, counted in a hash) and a
// frame with the counts in place; BM_PlainRecountAgrees checks that it counts what the window counts.
#include "rules_screen/uRulesGrid.h"
#include "rules_screen/uRulesLogic.h"

#include "platform/uMemTable.h"
#include "ui/uDataSetModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kClients = 25;
constexpr int kRows = 100000;
constexpr int kCurrentRows = 20000;
constexpr int kAccounts = 2000;
constexpr int kPositions = 25;
constexpr qint64 kCurrent = 7;

struct TRulesBench
{
    TMemTable Rules;
    TDataSetModel Data;
    QTableView View;
    QHash<QString, QString> Types;
    QHash<quint64, int> Counts;
    qint64 CountsClient = -1;

    TRulesBench()
    {
        Rules.AddField(QStringLiteral("ID"), ftInteger);
        Rules.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
        Rules.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        Rules.AddField(QStringLiteral("WORD"), ftString, 80);
        Rules.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
        Rules.AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
        Rules.AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
        Rules.CreateDataSet();
        Rules.DisableControls();
        const int others = (kRows - kCurrentRows) / (kClients - 1);
        int id = 0;
        for (int c = 0; c < kClients; ++c) {
            const qint64 client = c == 0 ? kCurrent : 100 + c;
            const int rows = c == 0 ? kCurrentRows : others;
            for (int i = 0; i < rows; ++i) {
                const int rule = i / 4;
                Rules.Append();
                Rules.FieldByName(QStringLiteral("ID")).SetAsInteger(++id);
                Rules.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(client);
                Rules.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("PAYEE %1").arg(rule));
                Rules.FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("PAYEE %1 SPELLING %2").arg(rule).arg(i % 4));
                Rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Expense Account %1").arg(rule % kAccounts));
                Rules.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Vendor %1").arg(rule));
                Rules.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
                Rules.Post();
            }
        }
        Rules.EnableControls();
        Rules.SetFilter(QStringLiteral("CLIENT_ID = 7"));
        Rules.SetFiltered(true);
        Rules.First();
        for (int a = 0; a < kAccounts; ++a)
            Types.insert(QStringLiteral("EXPENSE ACCOUNT %1").arg(a), a % 3 ? QStringLiteral("Expense") : QStringLiteral("Other Expense"));
        Data.SetDataSet(&Rules);
        Data.SetColumns({QStringLiteral("RULE_NAME"), QStringLiteral("WORD"), QStringLiteral("ACCOUNT"), QStringLiteral("VENDOR_ACCOUNT")});
        Data.SetReadOnly(true);
        View.setModel(&Data);
        StyleRulesGrid(&View);
        View.resize(1047, 302);
        View.setColumnWidth(1, 260);
        View.setColumnWidth(2, 300);
        View.setColumnWidth(3, 220);
        FitRuleColumns(&View);
        View.show();
    }

    TRuleCellSource Source()
    {
        TRuleCellSource source;
        source.AccountType = [this](const QString &upper) { return Types.value(upper); };
        source.SpellingCount = [this](int row) { return RowSpellingCount(Rules, row, Counts, CountsClient); };
        source.Flashing = [](int) { return false; };
        return source;
    }

    void PaintFrame(QImage &image, int position)
    {
        QScrollBar *bar = View.verticalScrollBar();
        bar->setValue(bar->maximum() * position / (kPositions - 1));
        image.fill(Qt::white);
        View.viewport()->render(&image);
    }
};

// Made at first use and freed before the application object (its widgets need it).
std::unique_ptr<TRulesBench> &BenchHolder()
{
    static std::unique_ptr<TRulesBench> bench;
    return bench;
}

TRulesBench &Bench()
{
    if (!BenchHolder())
        BenchHolder() = std::make_unique<TRulesBench>();
    return *BenchHolder();
}

void RunFrames(benchmark::State &state, QAbstractItemDelegate *delegate)
{
    TRulesBench &b = Bench();
    b.View.setItemDelegate(delegate);
    QImage image(b.View.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        for (int i = 0; i < kPositions; ++i)
            b.PaintFrame(image, i);
    state.counters["frame_ms"] = benchmark::Counter(double(kPositions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    b.View.setItemDelegate(nullptr);
    delete delegate;
}

void BM_RulesGridFrames(benchmark::State &state)
{
    TRulesBench &b = Bench();
    RunFrames(state, new TRuleCellDelegate(&b.Data, b.Source(), &b.View));
}
BENCHMARK(BM_RulesGridFrames)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RulesGridPlainDelegate(benchmark::State &state)
{
    RunFrames(state, new QStyledItemDelegate(&Bench().View));
}
BENCHMARK(BM_RulesGridPlainDelegate)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The first frame after an edit: a row's account saved (alternating between two accounts) moves its
// rule between two keys of the spellings counts, as the window does, then the frame is painted.
void BM_RulesGridFirstFrameAfterEdit(benchmark::State &state)
{
    TRulesBench &b = Bench();
    auto *delegate = new TRuleCellDelegate(&b.Data, b.Source(), &b.View);
    b.View.setItemDelegate(delegate);
    QImage image(b.View.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    b.PaintFrame(image, 0);   // the counts of the client, as any shown grid has them
    int position = 0;
    bool other = false;
    for (auto _ : state) {
        b.Rules.First();
        const TRuleKey was = CurrentRuleKey(b.Rules);
        b.Rules.Edit();
        b.Rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(other ? QStringLiteral("Expense Account 0")
                                                                         : QStringLiteral("Expense Account 1"));
        b.Rules.Post();
        other = !other;
        if (!MoveSpellingCount(b.Counts, b.CountsClient, was, CurrentRuleKey(b.Rules)))
            b.Counts.clear();
        b.PaintFrame(image, position++ % kPositions);
    }
    b.View.setItemDelegate(nullptr);
    delete delegate;
}
BENCHMARK(BM_RulesGridFirstFrameAfterEdit)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A frame after the counts were emptied (a new rule, a deletion, a refresh): the client's counts are
// built again from its 20,000 rows among the table's 100,000.
void BM_RulesGridFrameAfterRecount(benchmark::State &state)
{
    TRulesBench &b = Bench();
    auto *delegate = new TRuleCellDelegate(&b.Data, b.Source(), &b.View);
    b.View.setItemDelegate(delegate);
    QImage image(b.View.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int position = 0;
    for (auto _ : state) {
        b.Counts.clear();
        b.PaintFrame(image, position++ % kPositions);
    }
    b.View.setItemDelegate(nullptr);
    delete delegate;
}
BENCHMARK(BM_RulesGridFrameAfterRecount)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The recount done bare: every row's client read, and for the client's rows the key's texts (the
// rule name, account and vendor account, trimmed and upper-cased a character at a time) hashed
// (FNV-1a) and counted.
QHash<quint64, int> PlainRecount(TMemTable &rules, qint64 clientId)
{
    QHash<quint64, int> counts;
    TMemTable walk;
    walk.CloneCursor(rules);
    walk.DisableControls();   // nothing shows the walk
    const TField &client = walk.FieldByName(QStringLiteral("CLIENT_ID"));
    const TField *texts[] = {&walk.FieldByName(QStringLiteral("RULE_NAME")), &walk.FieldByName(QStringLiteral("ACCOUNT")),
                             &walk.FieldByName(QStringLiteral("VENDOR_ACCOUNT"))};
    for (walk.First(); !walk.Eof(); walk.Next()) {
        if (client.AsLargeInt() != clientId)
            continue;
        quint64 hash = 14695981039346656037ULL;
        for (const TField *field : texts) {
            const QString text = field->AsString();
            for (const QChar c : QStringView(text).trimmed()) {
                char16_t u = c.unicode();
                if (char16_t(u - u'a') < 26)
                    u = char16_t(u - 32);
                else if (u >= 128)
                    u = c.toUpper().unicode();
                hash ^= u;
                hash *= 1099511628211ULL;
            }
            hash ^= 1;   // between the texts, and before the empty rule type
            hash *= 1099511628211ULL;
        }
        ++counts[hash];
    }
    return counts;
}

// The floor of a frame after the counts were emptied: the bare recount, then the same frame with the
// counts in place (the frame itself is judged by the frames' own figure against the plain delegate).
void BM_PlainRecountAndFrameFloor(benchmark::State &state)
{
    TRulesBench &b = Bench();
    auto *delegate = new TRuleCellDelegate(&b.Data, b.Source(), &b.View);
    b.View.setItemDelegate(delegate);
    QImage image(b.View.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainRecount(b.Rules, kCurrent));
        b.PaintFrame(image, position++ % kPositions);
    }
    b.View.setItemDelegate(nullptr);
    delete delegate;
}
BENCHMARK(BM_PlainRecountAndFrameFloor)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The bare recount finds the keys and counts the window's counts find.
void BM_PlainRecountAgrees(benchmark::State &state)
{
    TRulesBench &b = Bench();
    bool same = true;
    for (auto _ : state) {
        const auto sorted = [](const QHash<quint64, int> &counts) {
            QList<int> values = counts.values();
            std::sort(values.begin(), values.end());
            return values;
        };
        same = sorted(PlainRecount(b.Rules, kCurrent)) == sorted(BuildSpellingCounts(b.Rules, kCurrent));
    }
    if (!same)
        state.SkipWithError("the bare recount does not count what the window counts");
    state.counters["agree"] = same ? 1 : 0;
}
BENCHMARK(BM_PlainRecountAgrees)->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke: the search filter over the client's rows, then the count line.
void BM_SearchKeystroke(benchmark::State &state)
{
    TRulesBench &b = Bench();
    const QString upper = QStringLiteral("SPELLING 3");
    for (auto _ : state) {
        int shown = 0;
        TMemTable walk;
        walk.CloneCursor(b.Rules, true);
        for (walk.First(); !walk.Eof(); walk.Next())
            shown += RuleRowPasses(walk, upper, false) ? 1 : 0;
        const TCountLine line = RuleCountLine(2, true, kCurrentRows, shown, 0);
        benchmark::DoNotOptimize(line.Text);
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same texts upper-cased and searched in one plain pass.
void BM_PlainUpperSearchPass(benchmark::State &state)
{
    TRulesBench &b = Bench();
    const QString upper = QStringLiteral("SPELLING 3");
    const QStringList fields{QStringLiteral("RULE_NAME"), QStringLiteral("WORD"), QStringLiteral("ACCOUNT"),
                             QStringLiteral("VENDOR_ACCOUNT")};
    for (auto _ : state) {
        int shown = 0;
        TMemTable walk;
        walk.CloneCursor(b.Rules, true);
        for (walk.First(); !walk.Eof(); walk.Next()) {
            bool hit = false;
            for (const QString &f : fields)
                hit = walk.FieldByName(f).AsString().toUpper().contains(upper) || hit;
            shown += hit ? 1 : 0;
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_PlainUpperSearchPass)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchHolder().reset();
    return 0;
}
