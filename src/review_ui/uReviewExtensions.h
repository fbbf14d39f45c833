#pragma once

// The review window's extension points: where the categorising half, the grid, the find bar and the
// statement page plug into TfReviewTransactions. Each member is set once by the program's wiring
// (GUI thread) and may stay unset: the window then does the default written beside it, so that a
// review without those parts still opens, totals, checks and closes. A member runs on the GUI
// thread with the window passed in; what it raises reaches the window's caller, except where the
// comment says the window logs and goes on.

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAbstractItemDelegate;
class QMenu;
class TfReviewTransactions;

// How a list total compares with the bank's own figure for it.
enum class TBankTotalsCheck
{
    Unchecked,   // nothing to compare with: no verdict may claim a match
    Agree,
    Differ,
};

// An extension point made of parts: each part of the program that joins it adds its own part, and
// the window runs them in the order they were added. Filled (true) once a part is there.
template <typename... Args>
struct THookParts
{
    std::vector<std::function<void(Args...)>> Parts;

    void Add(std::function<void(Args...)> part) { Parts.push_back(std::move(part)); }
    void Run(Args... args) const
    {
        for (const auto &part : Parts)
            part(args...);
    }
    explicit operator bool() const { return !Parts.empty(); }
};

struct TReviewExtensions
{
    // --- the categorising half ------------------------------------------------------------------
    // The rule check of every line (B_Check_RulesClick). Default: nothing.
    std::function<void(TfReviewTransactions &)> RuleCheck;
    // The accounts banner of a statement holding several accounts. Default: nothing.
    std::function<void(TfReviewTransactions &)> AccountsBanner;
    // The quick rule panel closed for a new showing (QuickPanelClosed). Default: nothing.
    std::function<void(TfReviewTransactions &)> QuickPanelClosed;
    // Esc while the quick rule panel shows: it closes, after asking when it holds typing that is not
    // saved (QuickPanelEscape). Default: QuickPanelClosed.
    std::function<void(TfReviewTransactions &)> QuickPanelEscape;
    // The grid's columns laid out (LayoutGridColumns, with the new-account pill placed). Default:
    // nothing (the window's own widths stay).
    std::function<void(TfReviewTransactions &)> LayoutGridColumns;
    // Resolves the QuickBooks account the statement posts to; false stops the send and the user
    // stays in the review. Default: the Processing Center's destination, false with a card when it
    // has none.
    std::function<bool(TfReviewTransactions &)> EnsureDestinationAccount;
    // The ready-to-send card (countdown in seconds, 0 none), then the split of a statement with
    // several accounts; true: the send stops and the user stays in the review. Default: the kit's
    // ready-to-send card.
    std::function<bool(TfReviewTransactions &, int countdownSeconds)> ConfirmAccountsAtSend;
    // The whole statement against the bank's printed figures (its totals, crossed on a card
    // statement, and its closing balance), as the send checks judge it. Default: Unchecked.
    std::function<TBankTotalsCheck(const TfReviewTransactions &)> TotalsOffTheBank;

    // --- the grid ---------------------------------------------------------------------------------
    // The per-showing reset of the line selection, choices, suggestions, undo steps, the no-account
    // view and the details strip (FormShow): the grid's part, then the categorising half's, then the
    // statement page's. Default: nothing.
    THookParts<TfReviewTransactions &> ResetPerOpen;
    // The details strip refreshed for the statement (end of FormShow). Default: nothing.
    std::function<void(TfReviewTransactions &)> DetailsStrip;
    // The find bar opened (the header's search button and the info panel's pill, Ctrl+F) and closed
    // (CloseFindBar). Default: nothing.
    std::function<void(TfReviewTransactions &)> OpenFindBar;
    std::function<void(TfReviewTransactions &)> CloseFindBar;
    // The no-account view switched on or off (SetNoAccountView). Default: nothing.
    std::function<void(TfReviewTransactions &, bool on)> SetNoAccountView;
    // The line selection cleared (ClearLineSelection). Default: nothing.
    std::function<void(TfReviewTransactions &)> ClearLineSelection;
    // The row painter of the grid: an item delegate owned by the grid. Called once when the window
    // is built. Default (unset or nullptr): Qt's own painting.
    std::function<QAbstractItemDelegate *(TfReviewTransactions &)> RowPainter;
    // Fills the grid's context menu (Popup_Exit) before it shows; the window's first item "Find in
    // transactions..." and its separator are already there. Its parts: the grid's commands, the
    // categorising half's items (in the no-account view, that view's own menu in place of both),
    // the statement page's items, the rules window's item. Default: nothing more.
    THookParts<TfReviewTransactions &, QMenu &> LineMenu;

    // --- the statement page -----------------------------------------------------------------------
    // Hides the statement page beside the review and unbinds its watcher (FormClose). Default:
    // nothing.
    std::function<void(TfReviewTransactions &)> HideStatementPage;

    // --- the grid's pills ---------------------------------------------------------------------------
    // Opens the statement page at the current line (the grid's statement pill). Default: nothing.
    std::function<void(TfReviewTransactions &)> ShowStatementPage;
    // The rules that fit the current line, to choose the one it uses (the "%1 rules" tag); true when
    // the line changed. Default: nothing.
    std::function<bool(TfReviewTransactions &)> ShowLineRuleFits;
};
TReviewExtensions &ReviewExtensions();
