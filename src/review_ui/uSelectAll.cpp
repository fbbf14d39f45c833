/*
 * Ticks or unticks the whole statement in one pass and keeps the figures that depend on the ticks
 * in step. A menu click first counts what is at stake and asks on a card; a yes leads to
 * SetAllTicks, which puts the wait cursor, the repaint, the window's refresh and the activity
 * record around the write. SetAllSendFlags does the write on the model alone, without a question
 * or a record. It writes the table first and then brings the row ticks, the gap lines, the balance
 * and the counts after it.
 */
#include "uSelectAll.h"

#include "uLineGuards.h"

#include "activity/uActivity.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "ui/uCardVariants.h"

#include <QApplication>
#include <QCursor>

namespace {

// A model without a TickCount hook counts as having no ticks, so DeselectAllClick then goes ahead
// without a question.
int SafeTickCount(const TReviewModel &model) { return model.TickCount ? model.TickCount() : 0; }

} // namespace

int CountOpenedUnticked(TMemTable &lines, const QString &openedUnticked)
{
    if (openedUnticked.isEmpty() || !LinesBrowsable(lines) || lines.IsEmpty())
        return 0;
    int count = 0;
    const TField &send = TLineFields(lines).Send;
    WalkLines(lines, [&] {
        if (send.AsBoolean())
            return;
        // The line breaks on both sides make the whole key match: key 12 is not found in a list
        // that holds 123.
        if (openedUnticked.contains(QLatin1Char('\n') + LineKeyAsRead(lines) + QLatin1Char('\n')))
            ++count;
    });
    return count;
}

QString SelectAllQuestionBody(int count)
{
    const QString lead = count == 1 ? QStringLiteral("One transaction was")
                                    : QStringLiteral("%1 transactions were").arg(count);
    return lead + QStringLiteral(" unticked when this statement opened.\r\n\r\nThat happens to transactions already "
                                 "sent during a posting that did not finish, and to ones you unticked earlier.\r\n\r\n"
                                 "Select all ticks them too, and anything already in QuickBooks is sent twice.\r\n\r\n"
                                 "Select all only if you are sure none of them is in QuickBooks yet.");
}

QString DeselectAllQuestionBody(int ticked)
{
    const QString lead = ticked == 1 ? QStringLiteral("The ticked transaction")
                                     : QStringLiteral("All %1 ticked transactions").arg(ticked);
    return lead + QStringLiteral(" will be unticked.\r\n\r\nNothing from this statement goes to QuickBooks until you "
                                 "tick transactions again.\r\n\r\nTo tick them all again later, right-click the list "
                                 "and choose Select all transactions.");
}

void SetAllSendFlags(TReviewModel &model, bool value)
{
    TMemTable *lines = model.Tables.Lines;
    if (!lines || !LinesBrowsable(*lines))
        return;
    // Held to the end of the function, so the normaliser is also off while the figures below are
    // computed.
    const TNormaliserOff normaliserOff(*lines);
    Currency sum;
    const TLineFields f(*lines);
    // The key of every line written, so that the state file follows the whole table in one write,
    // also up to a line that failed.
    QStringList keys;
    // The first list takes the keys just unticked, the second those just ticked; one of the two is
    // empty on each call.
    const auto noteTicks = [&] { model.NoteTicksChanged(value ? QStringList() : keys, value ? keys : QStringList()); };
    try {
        WalkLines(*lines, [&] {
            lines->Edit();
            f.Send.SetAsBoolean(value);
            lines->Post();
            // Added after Post, so a line whose write failed is not noted as changed.
            keys << CurrentLineKey(*lines);
            if (value)
                sum += f.Total.AsCurrency();
        });
    } catch (...) {
        // Lines posted before the failure stay written, so their keys are noted before the error
        // goes on to the caller.
        noteTicks();
        throw;
    }
    noteTicks();
    // The net is moved by a difference: lines of 1,000 in all against a net of 300 pass 700, and
    // unticking everything passes -300.
    if (model.Invest.On)
        model.AddToInvestNet(sum - model.Invest.Net);
    for (char &tick : model.Rows.Ticks)
        tick = value ? 1 : 0;
    model.FindGapLines();
    model.BalanceCompute();
    model.CountNoAcctTicked();
    // AddTicks takes a change too: with 40 lines and 25 ticked, select all passes 15 and deselect
    // all passes -25.
    if (model.AddTicks)
        model.AddTicks((value ? lines->RecordCount() : 0) - SafeTickCount(model));
}

void SetAllTicks(TReviewModel &model, bool value, const TSelectAllHooks &hooks)
{
    // Read before the write, which changes the count.
    const int before = SafeTickCount(model);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor
    {
        // Qt stacks override cursors, so the destructor takes this one off also when the write
        // throws.
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    SetAllSendFlags(model, value);
    model.ClrRow = -1;
    model.Window().RepaintLines();
    if (hooks.Refresh)
        hooks.Refresh();
    const int lineCount = model.Tables.Lines ? model.Tables.Lines->RecordCount() : 0;
    ActLog(QStringLiteral("REVIEW"), value ? QStringLiteral("select_all") : QStringLiteral("deselect_all"),
           hooks.ActivityTarget ? hooks.ActivityTarget().trimmed() : QString(),
           ActDetailsOf({{QStringLiteral("lines"), lineCount},
                         {QStringLiteral("ticked_before"), before},
                         {QStringLiteral("ticked_after"), SafeTickCount(model)}}),
           QStringLiteral("ok"), -1);
}

void SelectAllClick(TReviewModel &model, QString &openedUnticked, const TSelectAllHooks &hooks, QWidget *owner)
{
    const int n = model.Tables.Lines ? CountOpenedUnticked(*model.Tables.Lines, openedUnticked) : 0;
    if (n > 0) {
        if (!ConfirmCard(QStringLiteral("Select every transaction?"), QStringLiteral("Some may already be in QuickBooks"),
                         SelectAllQuestionBody(n), QStringLiteral("Select all"), QStringLiteral("Cancel"),
                         QStringLiteral("TVWARN"), {}, owner))
            return;
        // Forgotten after a yes; Cancel keeps the keys, so the next click asks again.
        openedUnticked.clear();
    }
    SetAllTicks(model, true, hooks);
}

void DeselectAllClick(TReviewModel &model, const TSelectAllHooks &hooks, QWidget *owner)
{
    const int n = SafeTickCount(model);
    if (n > 0
        && !ConfirmCard(QStringLiteral("Untick every transaction?"),
                        QStringLiteral("Nothing from this statement would go to QuickBooks"), DeselectAllQuestionBody(n),
                        QStringLiteral("Untick all"), QStringLiteral("Cancel"), QStringLiteral("TVWARN"), {}, owner))
        return;
    SetAllTicks(model, false, hooks);
}
