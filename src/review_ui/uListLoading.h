#pragma once

// The list-loading steps of the review: while the client's QuickBooks lists are read for the quick
// rule panel, the panel is covered by its loading overlay and the busy card; the clients window
// reports each list group it has read (QuickRuleLoadStep), a full read counting 18 steps. While the
// busy card shows, the steps are only counted; without it the overlay shows its own progress (the
// sub-title with the percentage and the bar on the track). GUI thread.

#include <QString>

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

// Shows the overlay (its own parts hidden, the step count back to 0) with the busy card "Reading your
// QuickBooks lists", or closes the card and hides the overlay (the grid's row colours are worked out
// again). Only once the quick rule panel is built; both let the repaints through.
void ShowQuickRuleLoading(TfReviewTransactions &window, bool show);
// Closes the overlay's busy card when it is open (the overlay stays).
void EndQuickRuleWork(TfReviewTransactions &window);
// One list group read (stage: "accounts", "vendors", "customers"); only while the overlay shows.
void QuickRuleLoadStep(TfReviewTransactions &window, const QString &stage);
// The steps counted since the overlay was shown (0 without a panel).
int QuickRuleLoadSteps(const TfReviewTransactions &window);
