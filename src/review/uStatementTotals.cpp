/*
 * Adds up the lines of a bank statement under review, compares the sums with the totals the
 * statement printed, and keeps the results for tiles, hints and commands. Recalculate walks the
 * lines table into a TListSums; TakeSums turns that into list totals, tick cache and balance
 * flags, and for a CSV file the sums and period go back to the statement row. FollowLineEdits
 * reaches the same TakeSums from the model's rows after a typed edit. Commands that change a total
 * write the row through PostStatementRow, then offer or start a recalculation, through the
 * window's own hook if it is set.
 */
#include "uStatementTotals.h"

#include "uAcctProofs.h"
#include "uCallIfSet.h"
#include "uReviewModel.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uDataHooks.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/uClock.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <vector>

// Q_INIT_RESOURCE may not be used inside a namespace, so this helper stands at file scope. The
// static constant makes the registration run once, however often the function is called.
static void InitReviewArt()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(review);
        return true;
    }();
    (void)done;
}

void InitReviewResources()
{
    InitReviewArt();
}

namespace {

// Counted from the end of the last recalculation, not from its start, so a slow run does not use
// up the time in which a second click is dropped.
constexpr qint64 kRepeatDropMs = 900;
constexpr int kBusyStepEvery = 100;
// Stands in when no line of a CSV file has a readable date. Its year lies below the 2005 limit in
// ServiceReadPeriod, so the next recalculation does not take it for a period the service read.
const char *const kNoDatePeriod = "01/12/2001";

// An unset question counts as no: a window without Showing is treated as not showing, one without
// Closing as not closing.
bool Ask(const std::function<bool()> &f)
{
    return f && f();
}

// Null covers a missing, closed or empty table as well as a column that is not found, so callers
// test one pointer.
TField *TaskField(TMemTable *completed, const char *name)
{
    if (!completed || !completed->Active() || completed->IsEmpty())
        return nullptr;
    return completed->FindField(QLatin1String(name));
}

// A missing field and a null one both come back as zero, so the result does not tell an unread
// total from a printed 0.00. ConvertDebitsOnly counts both as no credits printed.
Currency TaskMoney(TMemTable *completed, const char *name)
{
    const TField *f = TaskField(completed, name);
    return f && !f->IsNull() ? f->AsCurrency() : Currency();
}

QString TaskText(TMemTable *completed, const char *name)
{
    const TField *f = TaskField(completed, name);
    return f ? f->AsString().trimmed() : QString();
}

// The period the service read from the statement's own lines: TRANSACTIONS_DATED_FROM and _TO hold
// real dates (a CSV file sent before the service read its dates carries one of 2001 until it is
// reviewed, and no date at all counts as none).
bool ServiceReadPeriod(TMemTable *completed)
{
    // Both dates have to pass. A date in 2001 fails the lower limit and the period is then taken
    // from the lines; 2005 and 2100 themselves still pass.
    for (const char *name : {"TRANSACTIONS_DATED_FROM", "TRANSACTIONS_DATED_TO"}) {
        const QString text = TaskText(completed, name).trimmed();
        if (!StatementDateReadable(text))
            return false;
        try {
            const int year = ParseStatementDate(text).year();
            if (year < 2005 || year > 2100)
                return false;
        } catch (const EStatementUnreadable &) {
            return false;
        }
    }
    return true;
}

// Plain number text: no grouping, the computer's decimal separator, no trailing zeros.
QString PlainNumber(Currency value)
{
    // Where the decimal separator is a comma, 1250.75 becomes 1250,75, the form in which the user
    // sees and edits it in the input card.
    QString text = value.ToString();
    text.replace(QLatin1Char('.'), TLocaleService::DecimalSeparator());
    return text;
}

} // namespace

TStatementTotals::TStatementTotals(TReviewModel &model) : M(model)
{
    // The model reaches the tick cache through these two hooks. They hold this object's address,
    // so it must not be destroyed while the model can still call them.
    M.AddTicks = [this](int delta) { AddTicks(delta); };
    M.TickCount = [this] { return TickCount(); };
}

QString TStatementTotals::AmountText(Currency value)
{
    return TLocaleService::FormatNumber(value, 2);
}

bool TStatementTotals::TotalsAgree(Currency a, Currency b)
{
    // Rounding both sides keeps digits beyond the cent from showing as a difference: 100.004 and
    // 100.00 agree, 100.01 and 100.00 do not.
    return a.RoundTo(2) == b.RoundTo(2);
}

// --- recalculation ---------------------------------------------------------------------------------

bool TStatementTotals::Recalculate(TCalcStart start)
{
    // The window hooks and PumpPaintMessages run in the middle of a recalculation, so a call that
    // comes back in here is refused. FollowLineEdits tests the same flag.
    if (CalcBusy)
        return false;
    // A user's repeat 600 ms after the last end is dropped, one at 900 ms runs. Forced skips this
    // test but not the busy test above.
    if (start == TCalcStart::User && LastCalcTick > 0 && TClock::TickCount() - LastCalcTick < kRepeatDropMs)
        return false;
    CalcBusy = true;
    CallIfSet(Window.FreezeGrid);
    // Clears the busy flag and thaws the grid on each way out from here, an exception included.
    // The end time is kept at 1 or more because 0 means that nothing was recalculated yet.
    struct Release
    {
        TStatementTotals &T;
        ~Release()
        {
            T.CalcBusy = false;
            T.LastCalcTick = std::max<qint64>(1, TClock::TickCount());
            CallIfSet(T.Window.ThawGrid);
        }
    } release{*this};

    CallIfSet(Window.CloseFindBar);
    if (Window.ShowListTotals)
        Window.ShowListTotals(false);
    if (Window.Progress)
        Window.Progress(0, 0);
    // Switched off before the lines' cursor starts to move and on again as the last step, so the
    // grids do not follow the walk.
    if (Window.DataControls)
        Window.DataControls(false);

    TMemTable *lines = M.Tables.Lines;
    TMemTable *completed = M.Tables.Completed;
    TListSums sums;
    if (lines && lines->Active()) {
        // Settles a line still in edit before the table is refreshed and the cursor moves off it.
        lines->CheckBrowseMode();
        lines->Refresh();
        lines->First();
        const int count = lines->RecordCount();
        if (Window.Progress)
            Window.Progress(0, count);
        // Has to come before the sums: it turns positive amounts negative in the table, and the
        // walk below must then count them as debits.
        ConvertDebitsOnly();
        const TField *date = lines->FindField(QStringLiteral("Date"));
        const TField *send = lines->FindField(QStringLiteral("Send"));
        const TField *total = lines->FindField(QStringLiteral("Total"));
        // The bar moves a hundredth at a time: a step for every line would redraw it once a line.
        const int progressEvery = std::max(1, count / 100);
        int i = 0;
        for (lines->First(); !lines->Eof(); lines->Next()) {
            ++i;
            if (i % kBusyStepEvery == 0)
                M.Cards().StepBusyCard();
            sums.Add(date ? date->AsString() : QString(), send && send->AsBoolean(),
                     total && !total->IsNull() ? total->AsCurrency() : Currency());
            // The second test brings the bar to its end when the count is no multiple of the step.
            // With 255 lines the step is 2, the bar moves at 2, 4 up to 254, and then at 255.
            if (Window.Progress && (i % progressEvery == 0 || i == count))
                Window.Progress(i, count);
        }
    }
    // Set even when nothing was converted, so the conversion can act only in the first
    // recalculation of an opening. An amount the user makes positive later stays positive until
    // NormalClose sets the flag back.
    CheckOnlyDebits = QStringLiteral("No");
    TakeSums(sums);

    if (TaskCameAsCsvFile(completed)) {
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("CSV file detected."));
        DataActivityLine(QStringLiteral("Loading info..."));
        PumpPaintMessages();
        // Written again at each recalculation of a CSV file, so the totals in its row follow the
        // edited lines.
        WriteCsvFigures(sums.Credits, sums.Debits);
        // The period the service read from the lines stays; only a file without one takes the
        // month of its last line.
        if (!ServiceReadPeriod(completed))
            WriteCsvPeriod(sums.LastReadable.isEmpty() ? QString::fromLatin1(kNoDatePeriod) : sums.LastReadable);
        DataActivityLine(QStringLiteral("Done."));
    }

    CallIfSet(Window.RepaintTiles);
    // The rows are taken after the walk because ConvertDebitsOnly may have changed amounts in the
    // table.
    M.RebuildRows();
    if (lines && lines->Active())
        lines->First();
    const bool closing = Ask(Window.Closing);
    const TField *version = TaskField(completed, "VERSION");
    // The verdict needs a window on screen that is not closing and a VERSION of 2 or more. A
    // failure in it is only logged, so that the steps below still run and the data controls come
    // back on.
    if (Ask(Window.Showing) && !closing && version && !version->IsNull() && version->AsInteger() > 1) {
        try {
            CallIfSet(Window.BuildInfoVerdict);
        } catch (const std::exception &e) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("REVIEW"),
                      QStringLiteral("the statement info could not be refreshed: %1").arg(QString::fromUtf8(e.what())),
                      QStringLiteral("uid=%1").arg(M.CurrentUid()));
        }
    }
    if (!closing)
        CallIfSet(Window.PushBackOthers);
    if (Window.ShowListTotals)
        Window.ShowListTotals(true);
    if (!closing)
        CallIfSet(Window.BringToFront);
    if (Window.DataControls)
        Window.DataControls(true);
    return true;
}

// Zero counts as a credit. Lines of 100.00, -40.00 and 0.00 give Credits 100.00 from two lines,
// Debits -40.00 from one and All 60.00. A line with an unreadable date raises DateBad, but its
// amount still counts.
void TListSums::Add(const QString &dateText, bool ticked, Currency amount)
{
    ++Count;
    if (StatementDateReadable(dateText))
        LastReadable = dateText;
    else
        ++DateBad;
    Ticked += ticked ? 1 : 0;
    if (amount >= Currency()) {
        Credits += amount;
        ++CreditCount;
    } else {
        Debits += amount;
        ++DebitCount;
    }
    All += amount;
}

// The tests go from the cheapest answer down: no row or a CSV file is false, a VERSION that is
// null or below 2 is true, and a newer one depends on the figures found. With false, TakeSums has
// nothing to compare and reports the list as in balance.
bool StatementPrintedItsTotals(const TMemTable *completed, const TMultiAccountState &multi)
{
    if (!completed || !completed->Active() || completed->IsEmpty() || TaskCameAsCsvFile(completed))
        return false;
    const TField *version = completed->FindField(QStringLiteral("VERSION"));
    if (!version || version->IsNull() || version->AsInteger() < 2)
        return true;   // the older reading takes the totals from the statement's print
    const TField *summary = completed->FindField(QStringLiteral("VALIDATION_SUMMARY"));
    const TStatedFigures stated = ReadValidationSummary(summary ? summary->AsString() : QString());
    if (stated.Dep || stated.Deb)
        return true;
    // One account with a printed figure on either side is enough.
    for (const QList<bool> *side : {&multi.HasDep, &multi.HasDeb})
        if (side->contains(true))
            return true;
    return false;
}

void TStatementTotals::TakeSums(const TListSums &sums)
{
    TMemTable *completed = M.Tables.Completed;
    DateBad = sums.DateBad;
    NumberOfCredits = sums.CreditCount;
    NumberOfDebits = sums.DebitCount;
    ListTotal = sums.All;
    ListCredits = sums.Credits;
    ListDebits = sums.Debits;
    ListCount = sums.Count;
    // Ticks and TicksRecs are set together, because TickCount trusts the first only while the
    // second equals the record count.
    Ticks = sums.Ticked;
    TicksRecs = sums.Count;
    // The list is compared with the statement's totals only where the statement printed them: a CSV
    // file has none, and a statement read without printed totals carries the reading's own sums.
    Printed = StatementPrintedItsTotals(completed, M.Multi);
    if (Printed) {
        CreditsAgree = TotalsAgree(TaskMoney(completed, "CREDITS_TOTAL"), sums.Credits);
        // List debits are negative and the row's total is positive, so a list sum of -350.00 is
        // compared as 350.00.
        DebitsAgree = TotalsAgree(TaskMoney(completed, "DEBITS_TOTAL"), sums.Debits.Abs());
    } else {
        CreditsAgree = DebitsAgree = true;
    }
    InBalance = CreditsAgree && DebitsAgree;
}

bool TStatementTotals::FollowLineEdits()
{
    TMemTable *lines = M.Tables.Lines;
    if (CalcBusy || !lines || !LinesBrowsable(*lines))
        return false;   // a line still in edit: its post brings the figures along
    // Has to run first: the sums below read the model's rows, which may still hold the values from
    // before the edit.
    M.RebuildRows();
    const TReviewRows &rows = M.Rows;
    if (!rows.Consistent() || rows.Count() != lines->RecordCount())
        return false;   // the rows could not be taken now: the next recalculation counts the lines
    TListSums sums;
    for (int i = 0; i < rows.Count(); ++i)
        sums.Add(rows.Dates[size_t(i)], rows.Ticks[size_t(i)] != 0, rows.Amts[size_t(i)]);
    TakeSums(sums);
    CallIfSet(Window.RepaintTiles);
    return true;
}

// Several conditions must hold together: a credits total of zero or less, text in the CSV column
// of a task that did not come as a CSV file, the first recalculation of this opening, and lines
// that the host did not keep.
void TStatementTotals::ConvertDebitsOnly()
{
    TMemTable *lines = M.Tables.Lines;
    TMemTable *completed = M.Tables.Completed;
    const bool printedNoCredits = TaskMoney(completed, "CREDITS_TOTAL") <= Currency();
    const bool pdf = !TaskText(completed, "CSV").trimmed().isEmpty() && !TaskCameAsCsvFile(completed);
    const bool kept = M.Host && M.Host->LinesKept();
    if (!lines || !printedNoCredits || !pdf || CheckOnlyDebits == QLatin1String("No") || kept)
        return;
    // Every line of a statement that printed no credits is money out.
    std::vector<TBookmark> marks;
    // The places are gathered before an amount changes. Posting can move a line when the list is
    // sorted by amount, and a plain walk could then miss a line or meet it twice.
    for (lines->First(); !lines->Eof(); lines->Next())
        marks.push_back(lines->GetBookmark());
    TField &total = TLineFields(*lines).Total;
    for (const TBookmark &mark : marks) {
        if (!lines->BookmarkValid(mark))
            continue;
        lines->GotoBookmark(mark);
        // Null, zero and negative amounts stay as they are; 25.00 becomes -25.00.
        if (total.IsNull() || total.AsCurrency() <= Currency())
            continue;
        const Currency negative = -total.AsCurrency();
        lines->Edit();
        total.SetAsCurrency(negative);
        lines->Post();
    }
    lines->First();
}

// Runs the caller's change between Edit and Post. On an exception the row is taken out of edit, so
// a half-made change is not left waiting, and false tells the caller not to go on. The state is
// tested first because Edit itself may be what failed.
bool TStatementTotals::PostStatementRow(const std::function<void()> &edit)
{
    TMemTable *completed = M.Tables.Completed;
    if (!completed || !completed->Active() || completed->IsEmpty())
        return false;
    try {
        completed->Edit();
        edit();
        completed->Post();
        return true;
    } catch (const std::exception &e) {
        if (completed->State() != dsBrowse)
            completed->Cancel();
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REVIEW"),
                  QStringLiteral("the statement row could not be saved: %1").arg(QString::fromUtf8(e.what())),
                  QStringLiteral("uid=%1").arg(M.CurrentUid()));
        return false;
    }
}

void TStatementTotals::WriteCsvFigures(Currency credits, Currency debits)
{
    PostStatementRow([&] {
        M.Tables.Completed->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsCurrency(credits);
        // Stored without its sign, the way TakeSums compares it.
        M.Tables.Completed->FieldByName(QStringLiteral("DEBITS_TOTAL")).SetAsCurrency(debits.Abs());
    });
}

void TStatementTotals::WriteCsvPeriod(const QString &lastDate)
{
    try {
        // Read before the row is touched, so an unreadable date leaves the old period whole. A
        // last line of 14 February 2024 gives the period from that day to 29 February 2024.
        const QDate from = ParseStatementDate(lastDate);
        const QDate to(from.year(), from.month(), from.daysInMonth());
        PostStatementRow([&] {
            M.Tables.Completed->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).SetAsString(lastDate);
            M.Tables.Completed->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).SetAsString(StatementDateText(to));
        });
    } catch (const EStatementUnreadable &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("CSV_PERIOD"),
                  QStringLiteral("the statement's period stays as it was: %1").arg(e.Message()),
                  QStringLiteral("uid=%1").arg(M.CurrentUid()));
    }
}

void TStatementTotals::UpdateTotals()
{
    TMemTable *lines = M.Tables.Lines;
    if (!lines)
        return;
    lines->CheckBrowseMode();
    // The order is remembered because the steps below may change it, and it is set again only if
    // it did.
    const QString index = lines->IndexFieldNames();
    CallIfSet(Window.RefreshGrid);
    CallIfSet(Window.RuleCheck);
    RecalculateAsWindow(TCalcStart::Forced);
    if (lines->IndexFieldNames() != index)
        lines->SetIndexFieldNames(index);
    // Done once the order is settled, since another index can change the lines' record numbers.
    M.RemapRowRecs();
    if (lines->Active())
        lines->First();
}

void TStatementTotals::RecalculateAsWindow(TCalcStart start)
{
    if (Window.RecalculateClick)
        Window.RecalculateClick(start);
    else
        Recalculate(start);
}

// --- tick counter ----------------------------------------------------------------------------------

int TStatementTotals::CountTicks()
{
    // A closed or empty list answers 0 and leaves the cache untouched.
    TMemTable *lines = M.Tables.Lines;
    if (!lines || !lines->Active() || lines->IsEmpty())
        return 0;
    int n = 0;
    const TField *send = lines->FindField(QStringLiteral("Send"));
    WalkLines(*lines, [&] { n += send && send->AsBoolean(); });
    Ticks = n;
    TicksRecs = lines->RecordCount();
    return n;
}

int TStatementTotals::TickCount()
{
    TMemTable *lines = M.Tables.Lines;
    if (!lines || !lines->Active())
        return 0;
    const int count = lines->RecordCount();
    // The cache holds while the record count stays the same: 40 ticks counted at 50 lines are
    // counted anew at 49. A changed tick does not alter that count, so code that sets ticks has to
    // report it through AddTicks.
    if (Ticks < 0 || count != TicksRecs)
        CountTicks();
    return std::clamp(Ticks, 0, count);
}

void TStatementTotals::AddTicks(int delta)
{
    // An unknown count stays unknown, so the next TickCount walks the lines instead of adding to
    // -1.
    if (Ticks >= 0)
        Ticks = std::max(0, Ticks + delta);
}

// --- commands ---------------------------------------------------------------------------------------

void TStatementTotals::AskUpdateTotals()
{
    TCardRequest card;
    card.Title = QStringLiteral("Update the totals?");
    card.Body = QStringLiteral("Recalculate credits, debits and the balance check with the new amounts now?");
    card.OkCaption = QStringLiteral("Update totals");
    card.CancelCaption = QStringLiteral("Not now");
    // After "Not now" the agreement flags of the last recalculation stand until the next one.
    if (M.Cards().AskReviewCard(card))
        RecalculateAsWindow(TCalcStart::Forced);
}

void TStatementTotals::CorrectPrintedTotal(bool credits)
{
    const char *field = credits ? "CREDITS_TOTAL" : "DEBITS_TOTAL";
    QString value = TaskField(M.Tables.Completed, field) ? PlainNumber(TaskMoney(M.Tables.Completed, field)) : QString();
    if (!M.Cards().InputReviewCard(credits ? QStringLiteral("Total credits") : QStringLiteral("Total debits"),
                                  credits ? QStringLiteral("Enter the correct total for credits:")
                                          : QStringLiteral("Enter the correct total for debits:"),
                                  value)) {
        CallIfSet(Window.RepaintTiles);
        return;
    }
    // Nothing is written until the text reads as money; a text that does not parse ends with a
    // card and the old total stays.
    const std::optional<Currency> amount = TLocaleService::ParseMoney(value);
    if (!amount) {
        TCardRequest card;
        card.Title = QStringLiteral("Numbers only, please");
        card.Body = credits
                        ? QStringLiteral("Type the new Total Credits amount with digits and a decimal point only, for example 1250.75.")
                        : QStringLiteral("Type the new Total Debits amount with digits and a decimal point only, for example 1250.75.");
        card.OkCaption = QStringLiteral("Got it");
        card.Picture = QStringLiteral("TVINFO");
        M.Cards().InformReviewCard(card);
        CallIfSet(Window.RepaintTiles);
        return;
    }
    if (PostStatementRow([&] { M.Tables.Completed->FieldByName(QLatin1String(field)).SetAsCurrency(*amount); }))
        AskUpdateTotals();
    CallIfSet(Window.RepaintTiles);
}

void TStatementTotals::UseListTotals(TListTotals which)
{
    const bool credits = which != TListTotals::Debits;
    const bool debits = which != TListTotals::Credits;
    // For Both, the two totals go into one post, so the row does not end up with one new and one
    // old total. The debits change sign: a list sum of -350.00 is stored as 350.00.
    const bool posted = PostStatementRow([&] {
        if (credits)
            M.Tables.Completed->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsCurrency(ListCredits);
        if (debits)
            M.Tables.Completed->FieldByName(QStringLiteral("DEBITS_TOTAL")).SetAsCurrency(-ListDebits);
    });
    if (!posted)
        return;
    // Both recalculates at once; a single side asks first.
    if (which == TListTotals::Both) {
        RecalculateAsWindow(TCalcStart::Forced);
        return;
    }
    AskUpdateTotals();
    CallIfSet(Window.RepaintTiles);
}

QString TStatementTotals::CopyListTotal(bool credits)
{
    const QString text = credits ? CreditsCaption() : PlainNumber(ListDebits.Abs());
    M.Cards().PutOnClipboard(text);
    TCardRequest card;
    card.Title = QStringLiteral("Copied to clipboard");
    card.Body = credits ? QStringLiteral("The amount of $") + text + QStringLiteral(" is now on the clipboard.")
                        : QStringLiteral("The amount of ($") + text + QStringLiteral(") is now on the clipboard.");
    card.OkCaption = QStringLiteral("Done");
    M.Cards().InformReviewCard(card);
    return text;
}

int TStatementTotals::PrintedCount() const
{
    const TField *c = TaskField(M.Tables.Completed, "CREDITS");
    const TField *d = TaskField(M.Tables.Completed, "DEBITS");
    // These two fields hold numbers of transactions, not money: 12 credits and 30 debits give 42.
    // A missing or null one counts as 0.
    return (c && !c->IsNull() ? c->AsInteger() : 0) + (d && !d->IsNull() ? d->AsInteger() : 0);
}

void TStatementTotals::TransactionCountCheck()
{
    InitReviewArt();
    TCardRequest card;
    card.Title = QStringLiteral("Transaction count check");
    card.Subtitle = QStringLiteral("How many transactions there are");
    card.Body = QStringLiteral("The number read from the statement, and the number in the list now.\r\n\r\n"
                               "When they differ, a transaction may be missing or doubled.");
    card.OkCaption = QStringLiteral("Got it");
    card.Picture = QStringLiteral("TVTOTALS");
    card.Details = QStringLiteral("Read from the statement:  %1\r\nIn the list now:  %2").arg(PrintedCount()).arg(ListCount);
    M.Cards().InformReviewCard(card);
}

QString TStatementTotals::CountHint() const
{
    return QStringLiteral("The Tavrel cloud found %1 Transactions\rTavrel found %2 Transactions\r\r"
                          "Transactions using Rules: %3")
        .arg(PrintedCount())
        .arg(ListCount)
        .arg(TransactionsUsingRules);
}

QString TStatementTotals::GridHint(int ignoredFromState)
{
    TMemTable *lines = M.Tables.Lines;
    const int count = lines && lines->Active() ? lines->RecordCount() : 0;
    int ignored = ignoredFromState;
    int selected = count - ignored;
    // While a line is in edit the caller's number stands, because counting ticks may walk the
    // lines. In browse state the ticks decide: 50 lines with 42 ticked show 8 ignored.
    if (lines && lines->Active() && lines->State() == dsBrowse) {
        selected = TickCount();
        ignored = count - selected;
    }
    return QStringLiteral("Transactions with Rules: %1\rTransactions with No Rules: %2\rTotal Transactions: %3\r\r"
                          "Transactions Selected: %4\rTransactions Ignored: %5")
        .arg(TransactionsUsingRules)
        .arg(count - TransactionsUsingRules)
        .arg(count)
        .arg(selected)
        .arg(ignored);
}
