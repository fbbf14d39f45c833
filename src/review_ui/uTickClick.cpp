/*
 * Flips the Send flag of the current line and carries the change on to what depends on it: tick
 * count, invest net, row tick, hint and pills. Everything is read and the question asked before
 * the first write, so a refusal leaves the table, the model and the key list as they were.
 */
#include "uTickClick.h"

#include "uLineGuards.h"

#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "ui/uCardVariants.h"

bool ToggleCurrentTick(TReviewModel &model, QString &openedUnticked, QWidget *owner, const std::function<void()> &refreshPills)
{
    TMemTable *lines = model.Tables.Lines;
    if (!lines || !lines->Active() || lines->IsEmpty())
        return false;
    const TLineFields f(*lines);
    const QString key = CurrentLineKey(*lines);
    const bool tick = !f.Send.AsBoolean();
    // The lines unticked at the opening are named by the keys they were read with, also once edited.
    const QString framed = QLatin1Char('\n') + LineKeyAsRead(*lines) + QLatin1Char('\n');
    if (tick && openedUnticked.contains(framed)) {
        if (!ConfirmCard(QStringLiteral("Tick this transaction?"), QStringLiteral("It may already be in QuickBooks"),
                         QStringLiteral("Tavrel unticked it when this statement opened.\r\n\r\nThat happens to transactions "
                                        "already sent during a posting that did not finish, and to ones you unticked "
                                        "earlier.\r\n\r\nTick it only if you are sure it is not in QuickBooks yet, "
                                        "otherwise it is sent twice."),
                         QStringLiteral("Tick it"), QStringLiteral("Leave it unticked"), QStringLiteral("TVWARN"), {}, owner))
            return false;
        // The neighbours share the line feeds, so one is put back: "\nA\nB\n" without A becomes
        // "\nB\n", and B is still found framed.
        openedUnticked.replace(framed, QStringLiteral("\n"));
    }
    const TNormaliserOff normaliserOff(*lines);
    lines->Edit();
    f.Send.SetAsBoolean(tick);
    lines->Post();
    if (model.AddTicks)
        model.AddTicks(tick ? 1 : -1);
    if (model.Invest.On) {
        const Currency total = f.Total.AsCurrency();
        // Unticking a total of 25.00 adds -25.00, which undoes what ticking it added.
        model.AddToInvestNet(tick ? total : -total);
    }
    model.SetRowTick(key, tick, lines->RecNo());
    model.ClrRow = -1;
    // Unticked keys go first, ticked ones second; one of the lists is empty.
    model.NoteTicksChanged(tick ? QStringList() : QStringList{key}, tick ? QStringList{key} : QStringList());
    model.Window().RefreshLinesHint();
    if (refreshPills)
        refreshPills();
    return true;
}
