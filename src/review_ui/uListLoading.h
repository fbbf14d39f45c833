#pragma once

// The list-loading steps of the review: while the client's QuickBooks lists are read for the quick
// rule panel, the panel is covered by its loading overlay and the busy card; the clients window
// reports each list group it has read (QuickRuleLoadStep), a full read counting 18 steps. While the
// busy card shows, the steps are only counted; without it the overlay shows its own progress (the
// sub-title with the percentage and the bar on the track). GUI thread.

#include <QList>
#include <QString>

class QWidget;
class TQuickRulePanel;
class TfReviewTransactions;

// A full read of the lists.
inline constexpr int kListLoadSteps = 18;

// What the overlay shows after a step: the step count (at most 18), its sub-title and the width of
// the bar on a track of trackWidth pixels.
struct TListLoadFace
{
    int Step = 0;
    QString Sub;
    int BarWidth = 0;
};
TListLoadFace ListLoadFace(int step, const QString &stage, int trackWidth);

// Shows the overlay (its own parts hidden, the step count back to 0, in front) with the busy card
// "Reading your QuickBooks lists", or closes the card and hides the overlay (the grid's row colours
// are worked out again). Only once the quick rule panel is built; both let the repaints through.
// Every read of the client's lists from the review goes under it (the quick rule panel's reads and
// the rules window opened on a line).
void ShowQuickRuleLoading(TfReviewTransactions &window, bool show);
// Opens the busy card over the quick rule panel with the statement's client and account (and, with
// showWhere, whether the client posts to QuickBooks Online or Desktop), or retitles it when it is
// already open. Only once the quick rule panel is built.
void BeginQuickRuleWork(TfReviewTransactions &window, const QString &title, const QString &note, bool showWhere);
// Closes the overlay's busy card when it is open (the overlay stays).
void EndQuickRuleWork(TfReviewTransactions &window);
// One list group read (stage: "accounts", "vendors", "customers"); only while the overlay shows.
void QuickRuleLoadStep(TfReviewTransactions &window, const QString &stage);
// The overlay's own parts (logo, title, sub-title, track): hidden while the busy card tells the user,
// shown by the first step the overlay paints itself.
QList<QWidget *> OverlayParts(const TQuickRulePanel &panel);
void HideOverlayParts(const TQuickRulePanel &panel);
// Before the rules window opens on the current line (the line menu's "Open or create a new
// transaction rule"): the line's rule becomes the review's Search_Rule, the client's QuickBooks
// lists are read under the loading overlay (a Desktop client whose lists are already here is asked
// first whether to read them again), and the three keyword-rule tables stand on that rule. The
// overlay, the cursor and the quick rule panel are put back also when the read fails (the failure
// passes on). False when the client's QuickBooks Online link is off (its card told the user) and the
// rules window must not open.
bool ReadListsForRulesWindow(TfReviewTransactions &window);
// For tests: the steps counted since the overlay was shown (0 without a panel).
int QuickRuleLoadSteps(const TfReviewTransactions &window);
