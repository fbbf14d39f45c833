// The suggestion board at size: 5,000 suggestions over 20,000 lines, a chart of 3,000 accounts and
// 10,000 names. Each figure beside its yardstick: reading the items against simdjson walking the
// same answer; a tick under a two-word search against one ItemMatchesSearch pass; a search
// keystroke against a plain scan of the search texts; 25 scroll positions painted offscreen against
// a plain delegate; the apply's check of 2,000 new keywords against 20,000 rule words against one
// TKeywordScan over them.

#include "GuiBenchMain.h"

#include "smart/uSmartBoard.h"
#include "smart/uSmartBoardModel.h"
#include "smart/uSmartCategorize.h"
#include "smart/uSmartChecks.h"

#include "rules/uKeywordScan.h"
#include "rules/uMatchText.h"

#include "SimdjsonWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

namespace {

constexpr int kItems = 5000;
constexpr int kLines = 20000;
constexpr int kAccounts = 3000;
constexpr int kNames = 10000;
constexpr int kNewWords = 2000;
constexpr int kRuleWords = 20000;

struct TData
{
    QList<TSmartRow> Rows;
    QList<TChartAcct> Chart;
    QStringList ChartNames;
    QList<TClientName> Names;
    QByteArray Answer;
    QJsonObject Session;
};

TData &Data()
{
    static TData d = [] {
        TData d;
        for (int i = 0; i < kLines; ++i) {
            TSmartRow r;
            r.Key = QStringLiteral("r%1").arg(i + 1);
            r.Desc = QStringLiteral("CARD PURCHASE PAYEE %1 STORE %2 PORTLAND OR").arg(i / 4).arg(i % 97);
            r.Date = QStringLiteral("2026-11-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
            r.Amount = Currency::FromCents(-((i * 37) % 50000));
            r.Side = QLatin1Char('D');
            r.White = true;
            d.Rows.append(r);
        }
        for (int i = 0; i < kAccounts; ++i) {
            d.Chart.append({QStringLiteral("Group %1:Account %2").arg(i / 100).arg(i), QStringLiteral("Expense"), true});
            d.ChartNames << d.Chart.last().Name;
        }
        d.ChartNames.sort(Qt::CaseInsensitive);
        for (int i = 0; i < kNames; ++i)
            d.Names.append({QStringLiteral("Vendor Name %1 Inc").arg(i), QLatin1Char(i % 5 == 0 ? 'C' : 'V')});
        QJsonArray items;
        for (int i = 0; i < kItems; ++i) {
            QJsonArray keys;
            for (int k = 0; k < 4; ++k)
                keys.append(QStringLiteral("r%1").arg(i * 4 + k + 1));
            items.append(QJsonObject{
                {"ID", i + 1},
                {"SEQ", i + 1},
                {"GROUP_KEY", QStringLiteral("PAYEE %1").arg(i)},
                {"LABEL", QStringLiteral("Payee %1 & Sons").arg(i)},
                {"ROWS_JSON", QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact))},
                {"N_ROWS", 4},
                {"TOTAL_ABS", QStringLiteral("%1.%2").arg(i * 3).arg(i % 100, 2, 10, QLatin1Char('0'))},
                {"SIDE", "D"},
                {"SOURCE", i % 3 == 0 ? "FIRM" : "AI"},
                {"ACCOUNT", i % 7 == 0 ? QString() : QStringLiteral("Group %1:Account %2").arg((i % kAccounts) / 100).arg(i % kAccounts)},
                {"NEW_NAME", i % 7 == 0 ? QStringLiteral("New Account %1").arg(i) : QString()},
                {"KEYWORD", QStringLiteral("payee %1 store").arg(i)},
                {"ENTITY", QStringLiteral("Vendor Name %1, Inc.").arg(i % (kNames + 500))},
                {"CONFIDENCE", i % 2 == 0 ? "H" : "M"},
                {"REASON", "Your firm posts this payee there for its other clients."},
                {"ALT_STATE", i % 5 == 0 ? "D" : ""},
                {"ALT_ACCOUNT", i % 5 == 0 ? QStringLiteral("Group 1:Account 150") : QString()},
                {"FINAL_JSON", i % 11 == 0 ? R"({"acc":"Group 2:Account 250","alt":true})" : ""},
                {"DECISION", i % 11 == 0 ? "C" : ""},
                {"SPLIT_JSON", ""}});
        }
        d.Session = QJsonObject{{"STATUS", "READY"}, {"items", items}};
        d.Answer = QJsonDocument(d.Session).toJson(QJsonDocument::Compact);
        return d;
    }();
    return d;
}

void SetUpItems(TSmartItems &items)
{
    items.SetRows(Data().Rows);
    items.SetChart(Data().Chart, Data().ChartNames);
    items.SetNames(Data().Names, true);
}

// The floor of reading the items: simdjson walking the same answer, every key and value once.
void BM_ParseAnswer(benchmark::State &state)
{
    simdjsonwalk::TWalk walk(Data().Answer);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk.Run());
}
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMillisecond);

void BM_ReadSmartItems(benchmark::State &state)
{
    TSmartItems items;
    SetUpItems(items);
    for (auto _ : state) {
        items.ReadSmartItems(Data().Session);
        benchmark::DoNotOptimize(items.Items.size());
    }
}
BENCHMARK(BM_ReadSmartItems)->Unit(benchmark::kMillisecond);

// The fair floor of reading the items: a plain walk over the same parsed answer that builds the
// same records, each member copied into its field of a TSmartItem by its type (numbers, texts, the
// money, the side and confidence letters), each item's ROWS_JSON parsed and its keys found among the
// lines through a hash made once. Least the read can cost: every item must become its record with its
// lines; it leaves out what the read does beyond the record (the keyword as the lines write it, the
// match to the chart and names, the ticks), so it is a lower bound.
void BM_BuildItemsFloor(benchmark::State &state)
{
    QHash<QString, int> rowOf;
    for (int r = 0; r < Data().Rows.size(); ++r)
        rowOf.insert(Data().Rows[r].Key, r);
    const QJsonArray array = Data().Session.value(QLatin1String("items")).toArray();
    for (auto _ : state) {
        QList<TSmartItem> items;
        items.reserve(array.size());
        for (const QJsonValue &v : array) {
            const QJsonObject o = v.toObject();
            const auto text = [&o](const char *name) { return o.value(QLatin1String(name)).toString(); };
            const auto letter = [&text](const char *name, QChar none) {
                const QString t = text(name);
                return t.isEmpty() ? none : t.at(0).toUpper();
            };
            TSmartItem it;
            it.ID = o.value(QLatin1String("ID")).toInteger();
            it.Seq = o.value(QLatin1String("SEQ")).toInt();
            it.GroupKey = text("GROUP_KEY");
            it.Caption = text("LABEL");
            for (const QJsonValue &key : QJsonDocument::fromJson(text("ROWS_JSON").toUtf8()).array())
                it.RowKeys.append(key.toString());
            it.NRows = o.value(QLatin1String("N_ROWS")).toInt();
            it.TotalAbs = Currency::FromText(text("TOTAL_ABS"));
            it.Side = letter("SIDE", QLatin1Char('D'));
            it.Source = text("SOURCE");
            it.Account = text("ACCOUNT");
            it.NewName = text("NEW_NAME");
            it.Keyword = text("KEYWORD");
            it.Entity = text("ENTITY");
            it.Confidence = letter("CONFIDENCE", QLatin1Char('L'));
            it.Reason = text("REASON");
            it.AltState = letter("ALT_STATE", QChar());
            it.AltAccount = text("ALT_ACCOUNT");
            for (const QString &key : it.RowKeys) {
                const auto at = rowOf.constFind(key);
                if (at != rowOf.cend())
                    it.RowIdx.push_back(*at);
            }
            items.append(std::move(it));
        }
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_BuildItemsFloor)->Unit(benchmark::kMillisecond);

// A part of BM_ReadSmartItems that is not reading the answer: the items, already read, matched to
// the chart and the names again (what ReadSmartItems does after reading them, before the ticks).
void BM_MatchItemsAlone(benchmark::State &state)
{
    TSmartItems items;
    SetUpItems(items);
    items.ReadSmartItems(Data().Session);
    for (auto _ : state) {
        items.MatchItemsToClient();
        benchmark::DoNotOptimize(items.Items.size());
    }
}
BENCHMARK(BM_MatchItemsAlone)->Unit(benchmark::kMillisecond);

std::unique_ptr<TSmartBoardModel> SearchedModel(const QString &text)
{
    auto m = std::make_unique<TSmartBoardModel>();
    SetUpItems(m->Items);
    m->Items.ReadSmartItems(Data().Session);
    m->ApplySearchText(text);
    m->RebuildView();
    return m;
}

void BM_TickUnderSearch(benchmark::State &state)
{
    auto m = SearchedModel(QStringLiteral("payee store"));
    const int index = 1;
    bool tick = false;
    for (auto _ : state) {
        m->SetItemTick(index, tick);
        tick = !tick;
    }
}
BENCHMARK(BM_TickUnderSearch)->Unit(benchmark::kMicrosecond);

void BM_OneMatchesPass(benchmark::State &state)
{
    auto m = SearchedModel(QStringLiteral("payee store"));
    for (auto _ : state) {
        int n = 0;
        for (int i = 0; i < m->Items.Items.size(); ++i)
            n += m->Search.ItemMatchesSearch(m->Items, i) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_OneMatchesPass)->Unit(benchmark::kMicrosecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    auto m = SearchedModel(QStringLiteral("payee"));
    const QStringList texts = {QStringLiteral("payee 12"), QStringLiteral("payee 123")};
    int t = 0;
    for (auto _ : state) {
        m->ApplySearchText(texts[t++ % 2]);
        m->RebuildView();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_PlainHayScan(benchmark::State &state)
{
    auto m = SearchedModel(QString());
    QStringList hay;
    for (const TSmartItem &it : m->Items.Items)
        hay << BuildItemHay(m->Items, it);
    const QStringList terms = {QStringLiteral("PAYEE"), QStringLiteral("12")};
    for (auto _ : state) {
        int n = 0;
        for (const QString &h : hay)
            n += h.contains(terms[0]) && h.contains(terms[1]) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainHayScan)->Unit(benchmark::kMicrosecond);

// The board on a window, kept for the paint benchmarks.
struct TBoardWindow
{
    std::unique_ptr<TfSmart> Window;
    TSmartBoard *Board = nullptr;
};

TBoardWindow &BoardWindow()
{
    static TBoardWindow b = [] {
        TBoardWindow b;
        b.Window.reset(TfSmart::CreateFor(1, QStringLiteral("Bench Client"), QStringLiteral("Bench statement"), Data().Rows,
                                          false, skSmart));
        b.Window->FChart = Data().Chart;
        b.Window->FChartNames = Data().ChartNames;
        b.Window->FNames = Data().Names;
        b.Window->FNamesOK = true;
        ShowSmartBoardFor(*b.Window, Data().Session);
        b.Board = &SmartBoardOf(*b.Window);
        // no service here: a save timer that fires between runs saves nothing
        b.Board->SaveDecisions = [](const QString &, const QJsonArray &, QString &) { return true; };
        b.Window->resize(1240, 720);
        return b;
    }();
    return b;
}

void PaintScrollPositions(QTableView *grid, benchmark::State &state)
{
    QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = grid->verticalScrollBar();
    for (auto _ : state) {
        for (int p = 0; p < 25; ++p) {
            bar->setValue(bar->maximum() * p / 24);
            QPainter painter(&image);
            grid->viewport()->render(&painter);
        }
    }
    // one iteration paints 25 positions: a position takes a 25th of the time shown
}

void BM_PaintBoard(benchmark::State &state)
{
    PaintScrollPositions(BoardWindow().Board->FGrid, state);
}
BENCHMARK(BM_PaintBoard)->Unit(benchmark::kMillisecond);

void BM_PaintPlainDelegate(benchmark::State &state)
{
    QTableView *grid = BoardWindow().Board->FGrid;
    QAbstractItemDelegate *own = grid->itemDelegate();
    QStyledItemDelegate plain;
    grid->setItemDelegate(&plain);
    PaintScrollPositions(grid, state);
    grid->setItemDelegate(own);
}
BENCHMARK(BM_PaintPlainDelegate)->Unit(benchmark::kMillisecond);

QStringList RuleWords()
{
    QStringList w;
    for (int i = 0; i < kRuleWords; ++i)
        w << QStringLiteral("RULE WORD %1").arg(i);
    return w;
}

QStringList NewWords()
{
    QStringList w;
    for (int i = 0; i < kNewWords; ++i)
        w << (i % 10 == 0 ? QStringLiteral("PAY RULE WORD %1").arg(i * 7) : QStringLiteral("FRESH PAYEE %1").arg(i));
    return w;
}

void BM_KeywordCatching(benchmark::State &state)
{
    const QStringList rules = RuleWords();
    const QStringList fresh = NewWords();
    for (auto _ : state) {
        TKeywordCatcher catcher(rules);
        int n = 0;
        for (const QString &k : fresh)
            n += catcher.Catching(k).isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_KeywordCatching)->Unit(benchmark::kMillisecond);

void BM_KeywordScanAlone(benchmark::State &state)
{
    QStringList rules;
    for (const QString &w : RuleWords())
        rules << NormalizeMatchText(w);
    QStringList fresh;
    for (const QString &w : NewWords())
        fresh << NormalizeMatchText(w);
    for (auto _ : state) {
        TKeywordScan scan(rules);
        size_t n = 0;
        for (const QString &k : fresh)
            n += scan.Find(k).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_KeywordScanAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, [] {
        Data();
        return true;
    }, [] { BoardWindow().Window.reset(); });
}
