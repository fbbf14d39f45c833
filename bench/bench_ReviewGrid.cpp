// The review grid's painting and the find bar's keystroke, 5,000 lines with every map of the
// categorising half filled. A frame is a viewport painted into an offscreen image at one of 25
// scroll positions, with the review's row painter and, as the baseline in the same run, Qt's plain
// delegate over the same view. A keystroke is one search over every line, against a plain pass that
// builds the same texts.
#include "uFindLines.h"
#include "uReviewGridDelegate.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "review/uReviewRows.h"
#include "ReviewFixture.h"
#include "ui/uCardText.h"
#include "ui/uDataSetModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kLines = 5000;
// At least 2, since PaintFrames divides by kPositions - 1 to put the first frame at the top and
// the last at the very end.
constexpr int kPositions = 25;

// The tables, model, maps and view that the benchmarks here share. The order of the members
// matters: Model is given the addresses of Lines, Tasks and Host, and View shows Data, so each is
// declared after what it uses and destroyed before it.
struct TGridBench
{
    TMemTable Lines;
    TMemTable Tasks;
    TPlainReviewHost Host;
    std::unique_ptr<TReviewModel> Model;
    TReviewGridMaps Maps;
    TDataSetModel Data;
    QTableView View;

    TGridBench()
    {
        Lines.AddField(QStringLiteral("Send"), ftBoolean);
        Lines.AddField(QStringLiteral("Date"), ftString, 20);
        Lines.AddField(QStringLiteral("Total"), ftCurrency);
        Lines.AddField(QStringLiteral("Account"), ftString, 140);
        Lines.AddField(QStringLiteral("Description"), ftString, 255);
        Lines.AddField(QStringLiteral("Order"), ftInteger);
        Lines.CreateDataSet();
        for (int i = 0; i < kLines; ++i) {
            Lines.Append();
            Lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(i % 7 != 0);
            Lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("%1/%2/2026").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            Lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromCents((i % 2 ? -1 : 1) * (125 + i * 37)));
            Lines.FieldByName(QStringLiteral("Account")).SetAsString(QStringLiteral("Office Supplies %1").arg(i % 40));
            Lines.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("POS PURCHASE STORE NUMBER %1 SPRINGFIELD").arg(i));
            Lines.FieldByName(QStringLiteral("Order")).SetAsInteger(i % 50 == 0 ? 4 : 3);
            Lines.Post();
        }
        Lines.First();
        Tasks.AddField(QStringLiteral("UNIQUE_ID"), ftString, 50);
        Tasks.CreateDataSet();
        Model = std::make_unique<TReviewModel>(TReviewTables{&Lines, &Tasks, nullptr}, &Host);
        // Rows must be built before the loop below, which takes its keys from them to fill the
        // maps.
        Model->RebuildRows();
        const TReviewRows &rows = Model->Rows;
        Model->Multi.Labels = {QStringLiteral("Checking"), QStringLiteral("Savings")};
        for (int i = 0; i < rows.Count(); ++i) {
            const QString &key = rows.Keys[size_t(i)];
            Model->Multi.AcctOf.insert(key, i < kLines / 2 ? 0 : 1);
            // Each row goes into exactly one of six maps by its index, so neighbouring rows take
            // different cases and a single viewport shows them all.
            switch (i % 6) {
            case 0: Maps.RuleMulti.insert(key, 3); break;
            case 1: Maps.RuleCalm.insert(key, 2); break;
            case 2: Maps.Chosen.insert(key); break;
            case 3: Maps.Suggest.insert(key, QStringLiteral("Refunds")); break;
            case 4: Maps.CardPay.insert(key); break;
            default: Maps.RuleDoubt.insert(key, QStringLiteral("Two rules fit.")); break;
            }
            // Selection and the InQB mark are spread independently of the six cases, so they
            // overlap them: row 66 is in RuleMulti and Sel, row 143 in RuleDoubt, Sel and InQB.
            if (i % 11 == 0)
                Maps.Sel.insert(key);
            if (i % 13 == 0)
                Model->Marks.InQB.insert(key);
        }
        Maps.AcctTint = [](int a) { return a ? QColor(0xE8F5E9) : QColor(0xE3F2FD); };
        Maps.AcctInk = [](int a) { return a ? QColor(0x2E7D32) : QColor(0x1565C0); };
        Data.SetDataSet(&Lines);
        // KindOf relies on this order; a column moved or added here has to be changed there too.
        Data.SetColumns({QStringLiteral("Send"), QStringLiteral("Date"), QStringLiteral("Total"), QStringLiteral("Account"),
                         QStringLiteral("Description")});
        View.setModel(&Data);
        View.resize(1000, 640);
        View.horizontalHeader()->setStretchLastSection(true);
        View.setColumnWidth(0, 30);
        View.setColumnWidth(1, 90);
        View.setColumnWidth(2, 100);
        View.setColumnWidth(3, 240);
        View.verticalHeader()->setDefaultSectionSize(22);
        // Showing the view lays it out, which settles the viewport's size and the scroll bar's
        // range that the frames depend on.
        View.show();
    }

    // Paints the viewport at each scroll position into the image.
    void PaintFrames(QImage &image)
    {
        QScrollBar *bar = View.verticalScrollBar();
        for (int i = 0; i < kPositions; ++i) {
            // Multiplying before dividing spreads the rounding evenly: with a maximum of 4,970 the
            // positions run 0, 207, 414 and so on up to 4,970.
            bar->setValue(bar->maximum() * i / (kPositions - 1));
            image.fill(Qt::white);
            // Rendering the viewport paints at once, without waiting for the event loop, and
            // leaves the headers and scroll bars out of the figure.
            View.viewport()->render(&image);
        }
    }
};

// Made on first use and gone before the application: its view may not outlive QApplication.
std::unique_ptr<TGridBench> g_bench;

// The first call builds everything, including a widget, so it must come after QApplication exists.
// The benchmarks call it ahead of their timed loops.
TGridBench &Bench()
{
    if (!g_bench)
        g_bench = std::make_unique<TGridBench>();
    return *g_bench;
}

// Maps a column's index to its kind, in the order given to SetColumns; an index outside 0 to 4
// gives Other.
TGridCol KindOf(int column)
{
    static const TGridCol kinds[] = {TGridCol::Tick, TGridCol::Date, TGridCol::Amount, TGridCol::Account, TGridCol::Description};
    return column >= 0 && column < 5 ? kinds[column] : TGridCol::Other;
}

// Paints the frames with the delegate in place, then takes it out again.
void RunFrames(benchmark::State &state, QAbstractItemDelegate *delegate)
{
    TGridBench &b = Bench();
    b.View.setItemDelegate(delegate);
    QImage image(b.View.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        b.PaintFrames(image);
    // One iteration paints kPositions frames, and the inverted rate turns that into seconds per
    // frame: 10 iterations in 0.5 s are 250 frames, or 0.002 s each.
    state.counters["frame_ms"] = benchmark::Counter(double(kPositions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The view outlives this run and does not own its delegate, so it has to let go of the pointer
    // before the delete. Deleting the delegate also removes it from its parent's children, so it
    // is not freed twice.
    b.View.setItemDelegate(nullptr);
    delete delegate;
}

void BM_GridFramesReviewPainter(benchmark::State &state)
{
    TGridBench &b = Bench();
    auto *delegate = new TReviewGridDelegate(*b.Model, b.Maps, &b.View);
    delegate->ColumnKind = KindOf;
    delegate->HoverRow = 3;
    RunFrames(state, delegate);
}
BENCHMARK(BM_GridFramesReviewPainter)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GridFramesPlainDelegate(benchmark::State &state)
{
    RunFrames(state, new QStyledItemDelegate(&Bench().View));
}
BENCHMARK(BM_GridFramesPlainDelegate)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FindKeystroke(benchmark::State &state)
{
    TGridBench &b = Bench();
    TLineSearch search;
    search.Term = QStringLiteral("$1,250");
    for (auto _ : state) {
        RunLineSearch(b.Lines, search);
        benchmark::DoNotOptimize(search.Count);
    }
}
BENCHMARK(BM_FindKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same texts built in one plain pass over the lines, without folding or matching: the fields
// found once, the cursor moved from the first line to the last.
void BM_PlainTextPass(benchmark::State &state)
{
    TGridBench &b = Bench();
    TMemTable &lines = b.Lines;
    TField &total = lines.FieldByName(QStringLiteral("Total"));
    TField &description = lines.FieldByName(QStringLiteral("Description"));
    TField &date = lines.FieldByName(QStringLiteral("Date"));
    TField &account = lines.FieldByName(QStringLiteral("Account"));
    for (auto _ : state) {
        qsizetype sum = 0;
        // Data and its view sit on this same table, so the walk is bracketed by DisableControls
        // and EnableControls, with the cursor back on the first line before they are enabled
        // again.
        lines.DisableControls();
        for (lines.First(); !lines.Eof(); lines.Next()) {
            const Currency t = total.AsCurrency();
            // The amount goes in twice, once plain and once as dollars.
            const QString text = description.AsString() + QLatin1Char('|') + date.DisplayText() + QLatin1Char('|')
                                 + t.ToString() + QLatin1Char('|') + FormatDollars(t) + QLatin1Char('|') + account.AsString();
            sum += text.size();
        }
        lines.First();
        lines.EnableControls();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainTextPass)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Pinned before any benchmark builds or formats a text, so the figures do not depend on the
    // machine's regional settings.
    TLocaleService::PinForTests(TPinnedLocale::US);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A namespace-scope object would otherwise be destroyed only after main returns, when app is
    // already gone.
    g_bench.reset();
    return 0;
}
