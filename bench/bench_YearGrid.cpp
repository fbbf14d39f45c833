// The Year view's grid on a large client: 40 accounts over 15 years, 10,000 statements and 5,000
// month statuses. Each figure has its baseline beside it, measured in the same run:
//   - the cell rebuild from a new snapshot, and a year change, against one loop bucketing the same
//     statements and marks by account and month;
//   - drawing the whole buffer of the view (8 rows) and a repaint from the buffer.
#include "GuiBenchMain.h"

#include "dashboards/uYearGrid.h"
#include "dashboards/uYearView.h"

#include <QPainter>

#include <vector>

namespace {

constexpr int kAccounts = 40;
constexpr int kFirstYear = 2011;
constexpr int kYears = 15;
constexpr int kStatements = 10000;
constexpr int kMarks = 5000;

// A fixed pseudo-random sequence, the same in every run.
struct TLcg
{
    quint32 State = 12345;
    int Next(int below)
    {
        State = State * 1664525u + 1013904223u;
        return int((State >> 8) % quint32(below));
    }
};

TYGSnapshot BigSnapshot()
{
    TYGSnapshot snap;
    snap.ClientId = 9;
    snap.ClientName = QStringLiteral("Large Holdings LLC");
    snap.Today = QDate(kFirstYear + kYears - 1, 12, 15);
    snap.SentCheck = 1;
    snap.MarksOk = true;
    for (int a = 0; a < kAccounts; ++a)
        snap.Accounts.append({QStringLiteral("Account %1").arg(a), a % 3 == 0, QString::number(1000 + a)});
    TLcg random;
    const int firstMonth = MonthNumber(kFirstYear, 1);
    for (int i = 0; i < kStatements; ++i) {
        TYGStatement s;
        s.UID = QStringLiteral("U%1").arg(i);
        s.Acct = random.Next(kAccounts);
        s.MonthNo = random.Next(50) == 0 ? -1 : firstMonth + random.Next(kYears * 12);
        s.State = 1 + random.Next(4);
        s.Legacy = s.MonthNo >= 0 && s.MonthNo < firstMonth + 24 && random.Next(2) == 0;
        s.Lines = random.Next(80);
        snap.Statements.append(s);
    }
    for (int i = 0; i < kMarks; ++i) {
        TYGMark mark;
        mark.Acct = random.Next(kAccounts);
        mark.M.Id = i + 1;
        mark.M.MonthNo = firstMonth + random.Next(kYears * 12);
        mark.M.Status = random.Next(5);
        snap.Marks.append(mark);
    }
    // As the build leaves it: the facts that do not depend on the year gathered with the snapshot.
    snap.Facts = GatherYearFacts(snap);
    return snap;
}

const TYGSnapshot &Snap()
{
    static const TYGSnapshot snap = BigSnapshot();
    return snap;
}

TYGSnapshot SnapWithoutFacts()
{
    TYGSnapshot snap = Snap();
    snap.Facts = {};
    return snap;
}

// A new snapshot (every fetch and every 15 s): everything rebuilt, the place kept.
void BM_CellRebuild(benchmark::State &state)
{
    TYGGrid grid;
    grid.SetSnapshot(Snap(), false);
    grid.Select(3, 4);
    for (auto _ : state) {
        grid.SetSnapshot(Snap(), true);
        benchmark::DoNotOptimize(grid.Cell(0, 0).Kind);
    }
}
BENCHMARK(BM_CellRebuild)->Unit(benchmark::kMicrosecond);

// A snapshot made without its facts (a hand-made one): the grid gathers them itself.
void BM_CellRebuildGatheringFacts(benchmark::State &state)
{
    const TYGSnapshot snap = SnapWithoutFacts();
    TYGGrid grid;
    grid.SetSnapshot(snap, false);
    grid.Select(3, 4);
    for (auto _ : state) {
        grid.SetSnapshot(snap, true);
        benchmark::DoNotOptimize(grid.Cell(0, 0).Kind);
    }
}
BENCHMARK(BM_CellRebuildGatheringFacts)->Unit(benchmark::kMicrosecond);

// Gathering the facts alone, as the build does once a snapshot.
void BM_GatherFacts(benchmark::State &state)
{
    const TYGSnapshot &snap = Snap();
    for (auto _ : state)
        benchmark::DoNotOptimize(GatherYearFacts(snap).Kept.size());
}
BENCHMARK(BM_GatherFacts)->Unit(benchmark::kMicrosecond);

// A year change over the same snapshot: only the year's cells.
void BM_YearChange(benchmark::State &state)
{
    TYGGrid grid;
    grid.SetSnapshot(Snap(), false);
    int year = kFirstYear + 5;
    for (auto _ : state) {
        grid.SetYear(year);
        year = year == kFirstYear + 5 ? kFirstYear + 6 : kFirstYear + 5;
        benchmark::DoNotOptimize(grid.Cell(0, 0).Kind);
    }
}
BENCHMARK(BM_YearChange)->Unit(benchmark::kMicrosecond);

// The baseline: every statement and every mark counted into its account-month.
void BM_BucketBaseline(benchmark::State &state)
{
    const TYGSnapshot &snap = Snap();
    const int firstMonth = MonthNumber(kFirstYear, 1);
    std::vector<int> buckets(size_t(kAccounts * kYears * 12));
    for (auto _ : state) {
        std::fill(buckets.begin(), buckets.end(), 0);
        for (const TYGStatement &s : snap.Statements)
            if (s.Acct >= 0 && s.Acct < kAccounts && s.MonthNo >= firstMonth)
                ++buckets[size_t(s.Acct * kYears * 12 + s.MonthNo - firstMonth)];
        for (const TYGMark &m : snap.Marks)
            if (m.Acct >= 0 && m.Acct < kAccounts)
                ++buckets[size_t(m.Acct * kYears * 12 + m.M.MonthNo - firstMonth)];
        benchmark::DoNotOptimize(buckets.data());
    }
}
BENCHMARK(BM_BucketBaseline)->Unit(benchmark::kMicrosecond);

void BM_RenderBuffer(benchmark::State &state)
{
    TYGView view;
    view.SetSnapshot(Snap(), false);
    view.SetVisRows(8);
    view.resize(yg::kWidth, view.Grid().NeededHeight());
    view.Select(3, 4);
    QImage target(view.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        view.RenderTo(painter, 0, 0);
    }
}
BENCHMARK(BM_RenderBuffer)->Unit(benchmark::kMillisecond);

// A paint without a change: the buffer copied.
void BM_PaintFromBuffer(benchmark::State &state)
{
    TYGView view;
    view.SetSnapshot(Snap(), false);
    view.SetVisRows(8);
    view.resize(yg::kWidth, view.Grid().NeededHeight());
    QImage buffer(view.size(), QImage::Format_RGB32);
    {
        QPainter painter(&buffer);
        view.RenderTo(painter, 0, 0);
    }
    QImage target(view.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), buffer);
    }
}
BENCHMARK(BM_PaintFromBuffer)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, [] { return true; });
}
