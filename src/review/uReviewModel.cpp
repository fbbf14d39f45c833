/*
 * Keeps what the review derives from the lines table in step with it: the row snapshot, gap lines,
 * running balance, no-account count and investment net. RebuildRows takes everything again from
 * the table, while SyncRowTick patches one tick and leaves the wider recalculation to its caller.
 * RemapRowRecs serves a table that was only reordered or refiltered, so it refreshes record
 * numbers and not the figures. Results leave through the optional Repaint and Actions hooks and
 * through the two views, which fall back to a silent one. The sweep-line command is the one place
 * here that changes Send itself, and it does its own bookkeeping for that.
 */
#include "uReviewModel.h"

#include "uCallIfSet.h"

#include "activity/uActivity.h"
#include "data/uDataHooks.h"
#include "data/uStatementTable.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBDTiming.h"

#include <QHash>

#include <utility>

namespace {

// The views of a review without a window: nothing shows, every question is cancelled.
class TSilentReviewView final : public TReviewCardView, public TReviewWindowView
{
public:
    bool AskReviewCard(const TCardRequest &) override { return false; }
    void InformReviewCard(const TCardRequest &) override {}
    bool InputReviewCard(const QString &, const QString &, QString &) override { return false; }
    void NoteAtLines(const QString &, const QString &) override {}
    void StepBusyCard() override {}
    void PutOnClipboard(const QString &) override {}
    void RepaintLines() override {}
    void RefreshTiles() override {}
    void RefreshInfoBox() override {}
    void RefreshLinesHint() override {}
    bool ShowLine(const QString &) override { return false; }
    void FocusLines() override {}
};

// One instance serves every model without a window. It holds no state, so sharing it is harmless,
// and callers of Cards() and Window() need no null test.
TSilentReviewView &Silent()
{
    static TSilentReviewView silent;
    return silent;
}

} // namespace

TReviewModel::TReviewModel(const TReviewTables &tables, const TReviewHost *host) : Tables(tables), Host(host) {}

TReviewCardView &TReviewModel::Cards() const
{
    return FCards ? *FCards : Silent();
}

TReviewWindowView &TReviewModel::Window() const
{
    return FWindow ? *FWindow : Silent();
}

QString TReviewModel::LineKey(const TMemTable &lines)
{
    return CurrentLineKey(lines);
}

// The account goes in front only when lines have been assigned to accounts, there are at least two
// labels and the table has the column. "Order, Date, Description" then becomes "AcctIx, Order,
// Date, Description"; otherwise the fields come back unchanged, so the table is not sorted by a
// column it lacks.
QString TReviewModel::WithAcctOrder(const QString &fields) const
{
    const bool hasColumn = Tables.Lines && Tables.Lines->FindField(QStringLiteral("AcctIx"));
    if (Multi.AcctOf.isEmpty() || Multi.Labels.size() < 2 || !hasColumn)
        return fields;
    return QStringLiteral("AcctIx, ") + fields;
}

bool TReviewModel::OrderedByAcct() const
{
    return Tables.Lines && Tables.Lines->IndexFieldNames().toUpper().contains(QLatin1String("ACCTIX"));
}

// Only clears; nothing is recomputed or repainted. The grid has no rows to answer from until
// RebuildRows runs for the next statement.
void TReviewModel::ResetForStatement()
{
    Printed = TPrintedFigures();
    Gap = TGapContext();
    Multi = TMultiAccountState();
    Rows.Clear();
    GapLines = TGapAnalysis();
    Balance = TRunningBalance();
    Invest = TInvestState();
    NoAcctN = 0;
    ClrRow = -1;
    RemovedIn = RemovedOut = Currency();
    SearchTerm.clear();
    SearchQuiet = false;
}

void TReviewModel::RepaintGrid()
{
    ClrRow = -1;
    Window().RepaintLines();
}

// The snapshot comes first because the gap analysis, the balance and the count all read Rows. Its
// result is not tested: a failed snapshot leaves the arrays empty, and the later steps then work
// on no rows.
void TReviewModel::RebuildRows()
{
    if (Tables.Lines)
        Rows.Snapshot(*Tables.Lines, Multi);
    else
        Rows.Clear();
    FindGapLines();
    BalanceCompute();
    CallIfSet(Repaint.AfterRows);
    CountNoAcctTicked();
    RepaintGrid();
}

// Rows keep their own order and figures here; just the link from row to record number is renewed,
// so the gap analysis and the balance need not run again.
void TReviewModel::RemapRowRecs()
{
    if (Rows.Keys.empty())
        return;
    TAVREL_CHECK(Rows.Consistent(), return);
    if (Tables.Lines)
        Rows.Remap(*Tables.Lines);
    ClrRow = -1;
    // SearchQuiet is up while the search runs, so a remap that the search itself sets off does not
    // start another search.
    if (!SearchTerm.isEmpty() && !SearchQuiet && Repaint.RunSearch) {
        SearchQuiet = true;
        try {
            Repaint.RunSearch();
        } catch (const std::exception &) {
            // The search only re-marks found lines; the rows are already in place.
            LogSwallowed("the search again after the rows were remapped");
        }
        SearchQuiet = false;
    }
    RepaintGrid();
}

// The rest follows only when SyncTick reports a row whose tick really changed. Reporting the same
// tick twice therefore does not move NoAcctN twice. Balance and repaint are left to the caller, so
// a walk over many lines can do them once at the end.
void TReviewModel::SyncRowTick(const QString &key, bool ticked, int recNo)
{
    const int row = Rows.SyncTick(key, ticked, recNo);
    if (row < 0)
        return;
    CallIfSet(Repaint.AcctBanner);
    if (row < int(Rows.NoAcct.size()) && Rows.NoAcct[size_t(row)]) {
        // With 3 ticked lines lacking an account, unticking one of them gives 2. The floor keeps
        // the count from going below zero.
        NoAcctN = std::max(0, NoAcctN + (ticked ? 1 : -1));
        if (Repaint.NoAcctPill)
            Repaint.NoAcctPill(NoAcctN);
    }
}

void TReviewModel::SetRowTick(const QString &key, bool ticked, int recNo)
{
    // A line whose date, description or amount was typed since the rows were taken is not among
    // them under its key now: the rows are taken again, with its tick.
    if (Rows.RowOfRec(recNo, key) < 0 && std::find(Rows.Keys.begin(), Rows.Keys.end(), key) == Rows.Keys.end()) {
        // RebuildRows reads the tick from the table and already does the analysis, balance and
        // repaint, so nothing is left to do. The new tick must be in the table by then.
        RebuildRows();
        return;
    }
    SyncRowTick(key, ticked, recNo);
    FindGapLines();
    BalanceCompute();
    RepaintGrid();
}

// Counts rows that are both ticked and without an account. Arrays of different length give 0
// rather than a read past the end.
void TReviewModel::CountNoAcctTicked()
{
    int n = 0;
    if (Rows.Ticks.size() == Rows.NoAcct.size())
        for (size_t i = 0; i < Rows.Ticks.size(); ++i)
            n += Rows.Ticks[i] && Rows.NoAcct[i];
    NoAcctN = n;
    if (Repaint.NoAcctPill)
        Repaint.NoAcctPill(NoAcctN);
}

// Gives the account index of a snapshot row. A row outside the snapshot counts as belonging to the
// statement's own account, so callers need no range check.
int TReviewModel::RowAccount(int row) const
{
    if (row < 0 || row >= int(Rows.AcctIx.size()))
        return Multi.Own;
    return Rows.AcctIx[size_t(row)];
}

QString TReviewModel::CurrentUid() const
{
    const TMemTable *c = Tables.Completed;
    if (!c || !c->Active() || c->IsEmpty())
        return {};
    const TField *uid = c->FindField(QStringLiteral("UNIQUE_ID"));
    return uid ? uid->AsString().trimmed() : QString();
}

void TReviewModel::FindGapLines()
{
    GapLines.Find(Rows, Gap, Multi, CurrentUid(), Invest.On, RemovedIn, RemovedOut);
}

// Gathers the inputs afresh on each call. It reads Rows, so it must run after a snapshot or a tick
// change, or BalanceFor answers from old figures.
void TReviewModel::BalanceCompute()
{
    TBalanceInputs in;
    in.Rows = &Rows;
    in.Multi = &Multi;
    in.Printed = &Printed;
    in.InQB = &Marks.InQB;
    in.IsCard = IsCard();
    in.CardMarked = (Host && Host->CreditCard() == QLatin1String("Yes")) || Gap.IsCard;
    in.Removed = RemovedIn + RemovedOut;
    Balance.Compute(in);
}

bool TReviewModel::BalanceFor(int recNo, const QString &key, Currency &balance) const
{
    return Balance.BalanceFor(Rows, recNo, key, balance);
}

// Reads the table and not the snapshot, so it does not depend on Rows being up to date. Lines
// without a total add nothing, and a table that is closed, empty or being edited gives zero.
Currency TReviewModel::TickedTotal() const
{
    Currency sum;
    if (!Tables.Lines)
        return sum;
    TMemTable &lines = *Tables.Lines;
    const TField *send = lines.FindField(QStringLiteral("Send"));
    const TField *total = lines.FindField(QStringLiteral("Total"));
    if (!send || !total)
        return sum;
    ReadEachLine(lines, [&] {
        if (send->AsBoolean() && !total->IsNull())
            sum += total->AsCurrency();
    });
    return sum;
}

// Both printed balances are needed; with one missing the answer is false, not unknown. An opening
// balance of 1,000.00 and a net of 250.00 match a closing balance of 1,250.00.
bool TReviewModel::NetMatchesBalances(Currency net) const
{
    return Printed.HasOpen && Printed.HasClose && SameMoney(Printed.Open + net, Printed.Close);
}

void TReviewModel::RememberCloseTicks()
{
    if (Tables.Lines)
        Marks.RememberCloseTicks(Tables.Completed, *Tables.Lines);
}

// --- investment accounts -----------------------------------------------------------------------------

void TReviewModel::UpdateInvestVerdict()
{
    Invest.UpdateVerdict(NetMatchesBalances(Invest.Net));
}

// Moves the net by one change instead of adding up the table again. The amount is signed:
// unticking a line means passing its total negated.
void TReviewModel::AddToInvestNet(Currency amount)
{
    if (!IsInvestmentAccount())
        return;
    Invest.Net += amount;
    UpdateInvestVerdict();
    Window().RefreshInfoBox();
    Window().RefreshTiles();
}

int TReviewModel::CountSweepTicked() const
{
    int n = 0;
    if (!Tables.Lines)
        return 0;
    TMemTable &lines = *Tables.Lines;
    const TField *send = lines.FindField(QStringLiteral("Send"));
    const TField *desc = lines.FindField(QStringLiteral("Description"));
    if (!send || !desc)
        return 0;
    WalkLines(lines, [&] { n += send->AsBoolean() && IsSweepLine(desc->AsString()); });
    return n;
}

// The outputs are cleared before the first check, so an early return leaves no text, key or total
// from a previous call.
int TReviewModel::DescribeSweepLines(QString &html, QString &firstKey, Currency &total) const
{
    html.clear();
    firstKey.clear();
    total = Currency();
    if (!Tables.Lines)
        return 0;
    TMemTable &lines = *Tables.Lines;
    const TField *send = lines.FindField(QStringLiteral("Send"));
    const TField *desc = lines.FindField(QStringLiteral("Description"));
    const TField *date = lines.FindField(QStringLiteral("Date"));
    const TField *amount = lines.FindField(QStringLiteral("Total"));
    if (!send || !desc || !date || !amount)
        return 0;
    const TTextWidth width = CardTextWidth();
    int n = 0;
    WalkLines(lines, [&] {
        if (!send->AsBoolean() || !IsSweepLine(desc->AsString()))
            return;
        ++n;
        total += amount->AsCurrency();
        if (firstKey.isEmpty())
            firstKey = CurrentLineKey(lines);
        // Only the text stops after three lines; the count and the total go on. Five ticked sweep
        // lines give three card lines, then "and 2 more", with the total of all five.
        if (n <= 3) {
            if (!html.isEmpty())
                html += QStringLiteral("<br>");
            html += GapLineHtml(width, date->AsString(), desc->AsString(), 420, amount->AsCurrency());
        }
    });
    if (n > 3)
        html += QStringLiteral("<br>") + QStringLiteral("and %1 more").arg(n - 3);
    return n;
}

// Besides answering, it replaces the running net with a fresh sum from the table, so any drift
// from single tick changes is gone before the verdict and the tiles are refreshed.
bool TReviewModel::InvestCashMatches(bool severalAccountsNoted)
{
    if (!IsInvestmentAccount() || severalAccountsNoted)
        return false;
    Invest.Net = TickedTotal();
    UpdateInvestVerdict();
    Window().RefreshInfoBox();
    Window().RefreshTiles();
    // A matching net is not enough: sweep lines that cancel each other, such as 500.00 in and
    // 500.00 out, leave the net unchanged while still being ticked.
    const bool matches = NetMatchesBalances(Invest.Net) && CountSweepTicked() == 0;
    if (matches) {
        QBDTimeNote(QStringLiteral("RT.Investment cash balance matches at send"));
        DataActivityLine(QStringLiteral("The ticked lines match the cash balance of this investment account."));
    }
    return matches;
}

void TReviewModel::NoteTicksChanged(const QStringList &unticked, const QStringList &ticked) const
{
    if (Actions.TicksChanged && (!unticked.isEmpty() || !ticked.isEmpty()))
        Actions.TicksChanged(unticked, ticked);
}

// Works in three stages: settle an open edit, untick line by line with the arrays patched along
// the way, then notify, recompute and repaint once for the whole batch.
int TReviewModel::UntickSweepLines()
{
    if (!Tables.Lines || !Tables.Lines->Active() || Tables.Lines->IsEmpty())
        return 0;
    TMemTable &lines = *Tables.Lines;
    const int before = TickCount ? TickCount() : -1;
    // A line the user is still editing is kept first, so the walk neither skips nor loses it.
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
    const bool invest = IsInvestmentAccount();
    TField *send = lines.FindField(QStringLiteral("Send"));
    const TField *desc = lines.FindField(QStringLiteral("Description"));
    TField *amount = lines.FindField(QStringLiteral("Total"));
    if (!send || !desc || !amount)
        return 0;
    QString firstKey;
    QStringList unticked;
    int count = 0;
    {
        // The before-post handler is the grid's tick bookkeeping; this walk does it itself.
        const auto beforePost = std::exchange(lines.BeforePost, nullptr);
        // Puts the handler back when the block ends, also when the walk raises. The block closes
        // before NoteTicksChanged, so the hooks and refreshes after it find the table with its
        // usual handler.
        struct Restore
        {
            TMemTable &T;
            TDataSetNotifyEvent Handler;
            ~Restore() { T.BeforePost = std::move(Handler); }
        } restore{lines, beforePost};
        WalkLines(lines, [&] {
            if (!send->AsBoolean() || !IsSweepLine(desc->AsString()))
                return;
            const QString key = CurrentLineKey(lines);
            const Currency total = amount->AsCurrency();
            lines.Edit();
            send->SetAsBoolean(false);
            lines.Post();
            if (AddTicks)
                AddTicks(-1);
            unticked << key;
            // The table is already posted here, so the snapshot follows it. If the record number
            // no longer leads to this row, SyncTick finds it by key.
            SyncRowTick(key, false, lines.RecNo());
            // The total is signed, so taking out a sweep of -500.00 lifts a net of 1,000.00 to
            // 1,500.00. The verdict waits until after the walk.
            if (invest)
                Invest.Net -= total;
            if (firstKey.isEmpty())
                firstKey = key;
            ++count;
            QBDTimeNote(QStringLiteral("RT.Investment untick sweep line: ") + key);
        });
    }
    NoteTicksChanged(unticked, {});
    BalanceCompute();
    RepaintGrid();
    Window().RefreshLinesHint();
    UpdateInvestVerdict();
    Window().RefreshInfoBox();
    Window().RefreshTiles();

    // The outer trim removes the joining space when the client or the account name is missing.
    const QString target = ((Actions.WorkingOnClient ? Actions.WorkingOnClient().trimmed() : QString()) + QLatin1Char(' ')
                            + (Actions.WorkingOnAccount ? Actions.WorkingOnAccount().trimmed() : QString()))
                               .trimmed();
    const int after = TickCount ? TickCount() : -1;
    ActLog(QStringLiteral("REVIEW"), QStringLiteral("untick_sweep_lines"), target,
           ActDetails("lines", count, "ticked_before", before, "ticked_after", after, "cash_matches", Invest.Cash),
           QStringLiteral("ok"), -1);
    // The activity event above is written even when no line was unticked; only the messages to the
    // user are skipped.
    if (count == 0)
        return 0;

    DataActivityLine(count == 1
                    ? QStringLiteral("One line that moves cash to or from the bank deposit program was unticked. It will not go to QuickBooks.")
                    : QStringLiteral("%1 lines that move cash to or from the bank deposit program were unticked. They will not go to QuickBooks.")
                          .arg(count));
    Window().ShowLine(firstKey);
    const QString title = count == 1 ? QStringLiteral("1 line unticked") : QStringLiteral("%1 lines unticked").arg(count);
    QString text = count == 1 ? QStringLiteral("It stays in the list in amber. It will not go to QuickBooks.")
                              : QStringLiteral("They stay in the list in amber. They will not go to QuickBooks.");
    // Invest.Cash is read after UpdateInvestVerdict above, so the sentence speaks of the list as
    // it stands without the sweep lines.
    if (Invest.Cash)
        text += QStringLiteral(" The list now matches the cash balance.");
    Cards().NoteAtLines(title, text);
    Window().FocusLines();
    return count;
}
