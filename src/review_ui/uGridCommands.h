#pragma once

// The grid menu's commands of the review: each asks its card, runs its edit (uBulkEdits,
// uSelectAll, uExcelExport, uFindLines) and leaves the window to recalculate and keep its place.
// GridCommands answers them by command name for BuildLineMenu; a command whose window part is
// missing (no recalculation, no card payment removal) is left out, so its item stays hidden.
// GUI thread.

#include "uExcelExport.h"
#include "uLineMenu.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class TReviewModel;

struct TGridCommandContext
{
    TReviewModel *Model = nullptr;
    QWidget *Window = nullptr;
    QString *OpenedUnticked = nullptr;      // keys unticked at the opening, framed by "\n"
    std::function<void()> Recalculate;      // the totals' recalculation (B_CalcuteClick)
    std::function<void()> UpdateTotals;     // the rule check and the recalculation (UpdateTotalsClick)
    std::function<void()> KeepPlace;        // RefreshGridKeepPlace
    std::function<void()> CloseFindBar;
    std::function<void()> RefreshPills;     // the account pills after ticks changed
    std::function<QString()> ClientName;
    std::function<QString()> AccountName;   // the statement's account, for the activity record
    std::function<QString()> Destination;   // the destination account label
    std::function<QString()> PeriodFrom;    // the statement period as shown
    std::function<QString()> PeriodTo;
    std::function<std::vector<TExportColumn>()> ExportColumns;
    std::function<void()> ReverseAllSigns;  // flips every line's sign (the window's)
    std::function<void()> CardPayRemove;    // removes the current line as a card payment
    std::function<void()> ToggleAccountColumn;   // shows or hides the account column
    std::function<bool()> CardPaymentRemoved;
    // Closes the review asking for every pending statement to be deleted (after the question).
    std::function<void()> CloseForDeleteAll;
    // Closes the review with its totals accepted although they are out of balance.
    std::function<void()> CloseKeepingOutOfBalance;
    std::function<void(int kind, const QString &text)> GotoFirstFound;
    // For tests: the file the export writes. Unset: the save dialog.
    std::function<QString(const QString &suggested)> AskExportFile;
};

TLineMenuCommands GridCommands(const TGridCommandContext &ctx);

// The details line of the delete and card payment cards: dollars, a dot, 110 characters of the
// description.
QString LineDetailsText(const TReviewModel &model);
