/*
 * Builds the table of grid menu commands, from command name to the action run on a click.
 * GridCommands fills it in four groups, and a command that cannot work without a certain callback
 * is entered only when that callback is set, so its action calls it without testing again.
 * Callbacks that are merely helpful go through Run, which skips an unset one. Each action that
 * needs the context holds its own copy, so callbacks set later are not seen, and the objects its
 * pointers name must outlive the table. Most edits ask or inform by a card first, then change the
 * lines table, then let the window catch up.
 */
#include "uGridCommands.h"

#include "uBulkEdits.h"
#include "uFindLines.h"
#include "uLeaveReview.h"
#include "uLineFind.h"
#include "uSelectAll.h"

#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "rules/uCheckWords.h"
#include "services/uMainWindow.h"
#include "ui/uAskCards.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"

#include <QFileDialog>
#include <QWidget>

namespace {

const QString kTaskDone = QStringLiteral("Task completed");
const QString kAllDone = QStringLiteral("All done here. Click below to check the transaction totals.");
const QString kCheckTotals = QStringLiteral("Check totals");

// Looked up anew at each use instead of being held in the context. Null without a model or a
// table, which the callers take as nothing to do.
TMemTable *LinesOf(const TGridCommandContext &ctx) { return ctx.Model ? ctx.Model->Tables.Lines : nullptr; }

// Guards the commands that work on the current record. True also proves that ctx.Model is set, so
// the callers may dereference it.
bool HasLines(const TGridCommandContext &ctx)
{
    TMemTable *lines = LinesOf(ctx);
    return lines && lines->Active() && !lines->IsEmpty();
}

void Run(const std::function<void()> &fn)
{
    if (fn)
        fn();
}

// The common ending of the bulk edits on amounts: the card first, then the recalculation its
// button speaks of.
void Finished(const TGridCommandContext &ctx)
{
    InformCard(kTaskDone, QString(), kAllDone, kCheckTotals);
    Run(ctx.Recalculate);
}

// Works in two steps: PlanDateChange looks at the lines and either fills a plan or gives an error,
// and only a plan without an error is applied. A cancelled card and a blank value both end it
// before any line is touched.
void ChangeDates(const TGridCommandContext &ctx, TDatePart part)
{
    const bool year = part == TDatePart::Year;
    QString value;
    if (!InputCard(year ? QStringLiteral("Change the year of every transaction") : QStringLiteral("Change the month of every transaction"),
                   year ? QStringLiteral("New year for every transaction (numbers only):")
                        : QStringLiteral("New month for every transaction (numbers only):"),
                   value)
        || value.trimmed().isEmpty())
        return;
    TMemTable *lines = LinesOf(ctx);
    if (!lines)
        return;
    // An unset period callback is passed on as an empty string.
    const TDateChangePlan plan = PlanDateChange(*lines, part, value, ctx.PeriodFrom ? ctx.PeriodFrom() : QString(),
                                                ctx.PeriodTo ? ctx.PeriodTo() : QString());
    if (!plan.Error.isEmpty()) {
        InformCard(QStringLiteral("The dates were not changed"),
                   year ? QStringLiteral("The new year does not fit every date") : QStringLiteral("The new month does not fit every date"),
                   plan.Error, QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    ApplyDateChange(*lines, ctx.Model->Tables.Completed, plan);
    // The rows are rebuilt from the changed dates before the window is asked to return to its
    // place.
    ctx.Model->RebuildRows();
    Run(ctx.KeepPlace);
}

// depositStubs chooses both the card's wording and how much is deleted: false takes the checks
// without a number, true the duplicate deposit stubs as well.
void Cleanup(const TGridCommandContext &ctx, bool depositStubs)
{
    const bool ok = depositStubs
                        ? ConfirmCard(QStringLiteral("Clean up junk lines?"),
                                      QStringLiteral("Removes number-less checks and duplicate deposit stubs"),
                                      QStringLiteral("Tavrel deletes check lines that have no check number and duplicate "
                                                     "\"Deposit\" stubs from this statement.\r\n\r\nRe-reading the statement "
                                                     "brings anything back."),
                                      QStringLiteral("Clean them up"), QStringLiteral("Keep everything"),
                                      QStringLiteral("TVTRASH"), {}, ctx.Window)
                        : ConfirmCard(QStringLiteral("Delete checks with no numbers?"),
                                      QStringLiteral("Removes number-less check lines from this statement"),
                                      QStringLiteral("Tavrel deletes check lines that have no check number.\r\n\r\n"
                                                     "Re-reading the statement brings anything back."),
                                      QStringLiteral("Delete them"), QStringLiteral("Keep everything"),
                                      QStringLiteral("TVTRASH"), {}, ctx.Window);
    if (!ok || !LinesOf(ctx))
        return;
    // The find bar is closed before lines disappear from the table, and the totals are
    // recalculated after.
    Run(ctx.CloseFindBar);
    DeleteNumberlessChecks(*LinesOf(ctx), depositStubs, [](const QString &d) { return HasCheckWord(d); });
    Run(ctx.Recalculate);
}

// Sorts the lines by the field that suits the kind of search, then asks for the text. The new
// order stays in force afterwards, even when the card is cancelled.
void FindByCard(const TGridCommandContext &ctx, TFindKind kind)
{
    TMemTable *lines = LinesOf(ctx);
    if (!lines)
        return;
    lines->SetIndexFieldNames(ctx.Model->WithAcctOrder(FindOrderField(kind)));
    // Must follow the change of order: a record's position in the table depends on the index, and
    // the model maps its rows to records. SortLines makes the same pair of calls.
    ctx.Model->RemapRowRecs();
    // Indexed by the number of the kind, so the titles and prompts must keep the order of
    // TFindKind: date, amount, words.
    static const char *const kTitles[] = {"Find a line by date", "Find a line by amount", "Find a line by description"};
    static const char *const kPrompts[] = {
        "Type the month and the day of the line, like 06/30. The list goes to the first line of that day.",
        "Type the amount, like 1,250.00. With a minus sign only money out is found; without it, money in and money out.",
        "Type any words of the description, like ATM or a payee's name."};
    const int k = int(kind);
    QString value;
    // Lets the card count the matches for a text. The key of the first match is dropped here, as
    // nothing moves while the user is still typing.
    const TFindCounter counter = [lines, kind](const QString &text) {
        QString first;
        return CountLineMatches(*lines, kind, text, first);
    };
    if (!FindCard(kind, QString::fromUtf8(kTitles[k]), QString::fromUtf8(kPrompts[k]), counter, value, ctx.Window)) {
        Run(ctx.KeepPlace);
        return;
    }
    // The window's own search, when set, takes over completely and gets the kind as a number.
    // Otherwise the matches are counted once more, this time for the key of the first one, and the
    // place is kept only if the table could move to it.
    if (ctx.GotoFirstFound) {
        ctx.GotoFirstFound(k, value);
        return;
    }
    QString first;
    if (CountLineMatches(*lines, kind, value, first) > 0 && GotoLineKey(*lines, first))
        Run(ctx.KeepPlace);
}

// A cancelled dialog and an empty answer from AskExportFile both leave the file name empty, which
// ends the export without a card.
void ExportToExcel(const TGridCommandContext &ctx)
{
    TMemTable *lines = LinesOf(ctx);
    if (!lines || !ctx.ExportColumns)
        return;
    const QString client = ctx.ClientName ? ctx.ClientName() : QString();
    const QString suggested = ExcelDefaultFileName(client) + QStringLiteral(".xlsx");
    QString file;
    if (ctx.AskExportFile) {
        file = ctx.AskExportFile(suggested);
    } else {
        QFileDialog dialog(ctx.Window, ExcelDialogTitle(), suggested, ExcelFileFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt adds this ending when the typed name has none.
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first();
    }
    if (file.isEmpty())
        return;
    QString error;
    const QString sheet = ExcelSheetName(client, ctx.Destination ? ctx.Destination() : QString());
    if (!ExportLinesToExcel(*lines, ctx.ExportColumns(), sheet, file, error)) {
        InformCard(QStringLiteral("Export failed"), QStringLiteral("The Excel file was not written"), error,
                   QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    InformCard(QStringLiteral("Export complete"), QString(),
               QStringLiteral("Your transactions were exported to:\r\n") + file, QStringLiteral("Done"));
}

// The hooks hold their own copy of the context, so they stay usable after this call returns. The
// names are asked for when the hook runs, not when it is made.
TSelectAllHooks SelectHooks(const TGridCommandContext &ctx)
{
    TSelectAllHooks hooks;
    hooks.Refresh = [ctx] {
        // The pills come first, so that the grid is refreshed after they show the new ticks.
        Run(ctx.RefreshPills);
        Run(ctx.KeepPlace);
    };
    hooks.ActivityTarget = [ctx] {
        return (ctx.ClientName ? ctx.ClientName() : QString()) + QLatin1Char(' ') + (ctx.AccountName ? ctx.AccountName() : QString());
    };
    return hooks;
}

} // namespace

// Describes the table's current record and moves nothing. Empty when the table is missing, closed
// or without records. It stands outside the unnamed namespaces because the header declares it.
QString LineDetailsText(const TReviewModel &model)
{
    TMemTable *lines = model.Tables.Lines;
    if (!lines || !lines->Active() || lines->IsEmpty())
        return {};
    return FormatDollars(lines->FieldByName(QStringLiteral("Total")).AsCurrency()) + QStringLiteral("   \u00B7   ")
           + lines->FieldByName(QStringLiteral("Description")).AsString().left(110);
}

namespace {

// The card shows the details of the current record, and Delete then removes that same record, so
// nothing may move the table between the two.
void DeleteLine(const TGridCommandContext &ctx)
{
    if (!HasLines(ctx))
        return;
    if (ConfirmCard(QStringLiteral("Delete this transaction?"), QStringLiteral("Remove it from this statement's list"),
                    QStringLiteral("This removes the transaction below from the list for this statement.\r\n\r\nYou can "
                                   "bring it back by re-reading the statement."),
                    QStringLiteral("Delete transaction"), QStringLiteral("Keep it"), QStringLiteral("TVTRASH"),
                    LineDetailsText(*ctx.Model), ctx.Window))
        LinesOf(ctx)->Delete();
}

// The removal and the change to the totals are both left to CardPayRemove; this only asks. The
// callback is called untested because AddLineCommands enters the command only when it is set.
void MarkCardPayment(const TGridCommandContext &ctx)
{
    if (!HasLines(ctx))
        return;
    if (ConfirmCard(QStringLiteral("Mark as a credit card payment?"), QStringLiteral("The transaction is removed and the totals update"),
                    QStringLiteral("Payments to the card aren't expenses, so Tavrel takes this transaction off the "
                                   "list and adjusts the statement totals."),
                    QStringLiteral("Remove and update totals"), QStringLiteral("Keep it"), QStringLiteral("TVTRASH"),
                    LineDetailsText(*ctx.Model), ctx.Window))
        ctx.CardPayRemove();
}

void ConvertTotals(const TGridCommandContext &ctx, bool toCredits)
{
    if (TMemTable *lines = LinesOf(ctx))
        ConvertAllTotals(*lines, toCredits);
    Finished(ctx);
}

// The first card only informs: its result is not used, and the guessing goes on once it returns.
// The kind of statement decides both the card's wording and the sign rule given to
// GuessDebitsCredits.
void GuessDebitsAndCredits(const TGridCommandContext &ctx)
{
    const bool card = ctx.Model->IsCard();
    InformCard(QStringLiteral("Guess debits and credits"), QStringLiteral("Tavrel will classify each transaction by its description"),
               card ? QStringLiteral("This is a credit card statement, so purchases become positive (charges) and "
                                     "deposits negative (payments and credits).\r\n\r\nEvery transaction needs a "
                                     "description for this.\r\n\r\nAny blank ones are highlighted so you can fill "
                                     "them in.")
                    : QStringLiteral("Every transaction needs a description for this.\r\n\r\nAny blank ones are "
                                     "highlighted so you can fill them in."),
               QStringLiteral("Start guessing"));
    TGuessWords words;
    QString error;
    // The words are loaded before any line is changed, so a failure here leaves the list as it
    // was, as the card says.
    if (!LoadGuessWords(words, error)) {
        InformCard(QStringLiteral("The word list could not be read"), QStringLiteral("Nothing was changed"),
                   QStringLiteral("Tavrel could not read the word file:\r\n") + error, QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    if (TMemTable *lines = LinesOf(ctx))
        GuessDebitsCredits(*lines, words, card);
    Finished(ctx);
}

// Flipping twice restores the list, which is why the card offers a second run as the way back.
// Both callbacks are called untested, since the command is entered only when both are set.
void ReverseAllSigns(const TGridCommandContext &ctx)
{
    // Used only in the question's text; the flipping itself does not depend on it.
    const int n = LinesOf(ctx) ? LinesOf(ctx)->RecordCount() : 0;
    if (!AskCardOwned(QStringLiteral("Reverse credits and debits?"), QStringLiteral("This flips the sign of every transaction"),
                      QStringLiteral("Every credit ( + ) becomes a debit ( - ) and every debit becomes a credit, for all "
                                     "%1 transactions in the list.\r\n\r\nUse this when a statement was read with "
                                     "the signs backwards.\r\n\r\nYou can run it again to flip them back.")
                          .arg(n),
                      QStringLiteral("Reverse all signs"), QStringLiteral("Cancel"), {}, {}, ctx.Window, {}))
        return;
    ctx.ReverseAllSigns();
    // Unlike in Finished, the recalculation comes before the card, because the card reports it as
    // done.
    ctx.Recalculate();
    InformCard(QStringLiteral("Signs reversed"), QStringLiteral("Every credit is now a debit and every debit a credit"),
               QStringLiteral("The totals at the bottom were recalculated.\r\n\r\nIf this wasn't what you wanted, "
                              "just run it again to flip everything back: right-click any transaction and choose "
                              "\"Reverse credits ( + ) and debits ( - ) of all transactions\" (Ctrl+S)."),
               QStringLiteral("Got it"));
}

// Changes the order and then has the model map its rows to the records again; the two calls belong
// together.
void SortLines(const TGridCommandContext &ctx, const QString &order)
{
    if (TMemTable *lines = LinesOf(ctx)) {
        lines->SetIndexFieldNames(order);
        ctx.Model->RemapRowRecs();
    }
}

// Insert, delete, the account column, a card payment.
void AddLineCommands(TLineMenuCommands &c, const TGridCommandContext &ctx)
{
    // The table is looked up at the click, so one replaced after the menu was built is still
    // found.
    c.insert(QStringLiteral("I1Click"), [ctx] {
        if (TMemTable *lines = LinesOf(ctx))
            lines->Insert();
    });
    c.insert(QStringLiteral("D1Click"), [ctx] { DeleteLine(ctx); });
    if (ctx.ToggleAccountColumn)
        c.insert(QStringLiteral("ToggleAccountColumn1Click"), ctx.ToggleAccountColumn);
    if (ctx.CardPayRemove)
        c.insert(QStringLiteral("CreditCardPaymentClick"), [ctx] { MarkCardPayment(ctx); });
}

// The totals and the signs: only where the totals can be recalculated.
void AddTotalsCommands(TLineMenuCommands &c, const TGridCommandContext &ctx)
{
    if (!ctx.Recalculate)
        return;
    // The fuller update when the window offers it, otherwise the plain recalculation.
    c.insert(QStringLiteral("UpdateTotalsClick"), ctx.UpdateTotals ? ctx.UpdateTotals : ctx.Recalculate);
    c.insert(QStringLiteral("C1Click"), [ctx] { ConvertTotals(ctx, true); });
    c.insert(QStringLiteral("C2Click"), [ctx] { ConvertTotals(ctx, false); });
    c.insert(QStringLiteral("G1Click"), [ctx] { GuessDebitsAndCredits(ctx); });
    c.insert(QStringLiteral("DeleteCheckswithNoNumbers1Click"), [ctx] { Cleanup(ctx, false); });
    c.insert(QStringLiteral("D3Click"), [ctx] { Cleanup(ctx, true); });
    // Needs both callbacks: the one tested here, and Recalculate, tested at the top.
    if (ctx.ReverseAllSigns)
        c.insert(QStringLiteral("I2Click"), [ctx] { ReverseAllSigns(ctx); });
}

// Dates, ticks, order, find and export over the whole list.
void AddListCommands(TLineMenuCommands &c, const TGridCommandContext &ctx)
{
    c.insert(QStringLiteral("C5Click"), [ctx] { ChangeDates(ctx, TDatePart::Year); });
    // Changes the month, in spite of the year in its name; the year is C5Click above.
    c.insert(QStringLiteral("ChangetheYearofALLtransactions1Click"), [ctx] { ChangeDates(ctx, TDatePart::Month); });
    // Only the pointer is copied into the action, so the string must live as long as the commands.
    if (ctx.OpenedUnticked)
        c.insert(QStringLiteral("SelectAll1Click"), [ctx] { SelectAllClick(*ctx.Model, *ctx.OpenedUnticked, SelectHooks(ctx), ctx.Window); });
    c.insert(QStringLiteral("DeselectAll1Click"), [ctx] { DeselectAllClick(*ctx.Model, SelectHooks(ctx), ctx.Window); });
    // The order is asked of the model at the click, so it follows the model's state at that time.
    c.insert(QStringLiteral("O1Click"), [ctx] { SortLines(ctx, ctx.Model->DefaultLineOrder()); });
    c.insert(QStringLiteral("O2Click"),
             [ctx] { SortLines(ctx, ctx.Model->WithAcctOrder(QStringLiteral("CreditDebit, Date, Description"))); });
    c.insert(QStringLiteral("S1Click"), [ctx] { FindByCard(ctx, TFindKind::fkDate); });
    c.insert(QStringLiteral("S2Click"), [ctx] { FindByCard(ctx, TFindKind::fkAmount); });
    c.insert(QStringLiteral("S3Click"), [ctx] { FindByCard(ctx, TFindKind::fkWords); });
    if (ctx.ExportColumns)
        c.insert(QStringLiteral("ExcelClick"), [ctx] { ExportToExcel(ctx); });
}

// Minimise, keep pending, close out of balance, delete every pending statement.
void AddLeavingCommands(TLineMenuCommands &c, const TGridCommandContext &ctx)
{
    c.insert(QStringLiteral("M1Click"), [] { MainWindowMinimizeProgram(); });
    // An unset callback counts as no card payment removed.
    c.insert(QStringLiteral("C4Click"), [ctx] { KeepPendingAndQuit(ctx.CardPaymentRemoved && ctx.CardPaymentRemoved(), ctx.Window); });
    if (ctx.CloseKeepingOutOfBalance)
        c.insert(QStringLiteral("E1Click"), [ctx] { ctx.CloseKeepingOutOfBalance(); });
    if (ctx.CloseForDeleteAll)
        c.insert(QStringLiteral("DeleteAllClick"), [ctx] {
            // The question comes first, and the window is closed only on a yes.
            if (DeleteAllPendingAsked(ctx.Window))
                ctx.CloseForDeleteAll();
        });
}

} // namespace

TLineMenuCommands GridCommands(const TGridCommandContext &ctx)
{
    TLineMenuCommands c;
    // An empty table without a model. Past this point the actions may rely on ctx.Model being set,
    // and several dereference it without a test.
    if (!ctx.Model)
        return c;
    AddLineCommands(c, ctx);
    AddTotalsCommands(c, ctx);
    AddListCommands(c, ctx);
    AddLeavingCommands(c, ctx);
    return c;
}
