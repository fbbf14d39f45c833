#pragma once

// The suggestion board's list without its widgets: the items, the search and sort, the five filter
// tabs and their counts, the shown list (FView), the current item, ticking one or all shown items,
// the header tick box, and the texts of the strip, the header and the footer. The board widgets
// show it; tests drive it directly. GUI-free.

#include "uSmartItems.h"
#include "uSmartSearch.h"

#include <array>

inline constexpr int kSmartTabs = 5;
inline constexpr int kTabExisting = 4;

enum class THeaderTick
{
    None,
    Clear,
    Grey,
    Ticked
};

// What a tick asked for did.
enum class TTickResult
{
    Nothing,     // out of range, SameAsRule, or no change
    Changed,
    Problem      // not ticked: the item has a problem (it became current)
};

class TSmartBoardModel
{
public:
    TSmartItems Items;
    TSmartSearch Search;
    QList<int> FView;
    int FFilter = 0;
    int FCur = -1;
    std::array<int, kSmartTabs> FTabCount{};
    QString FTickNote;
    bool FFirstShow = true;

    bool Compare() const { return FFilter == kTabExisting || Items.Kind == skSecond; }
    QString FilterCaption(int tab) const;
    bool ItemInFilter(int index, int tab) const;
    // Uses the search test of the last count (one per item per count).
    bool ItemShown(int index) const { return ItemInFilter(index, FFilter) && Matches(index); }
    // Tests every item against the search once and counts the tabs. retest false keeps the last
    // tests when they were made for the same items and terms (a rebuild right after a count).
    void CountFilterTabs(bool retest = true);
    bool Matches(int index) const { return index >= 0 && index < FMatch.size() && FMatch[index]; }
    // The list for the current tab and search, sorted; steps 3 and 4 of showing the board (the tab
    // falls back when empty). FCur stays when shown, else the first row's item (-1 when empty).
    void RebuildView();
    // Takes the search text; recounts, moves to the first tab with matches when the current has
    // none, clears the tick note. The caller rebuilds.
    void ApplySearchText(const QString &text);

    TTickResult SetItemTick(int index, bool tick);
    // Ticks (or unticks) every shown item; sets or clears the tick note.
    void TickAllShown(bool tick);
    THeaderTick HeaderTick() const;

    // The empty-list text of the current tab and search.
    QString EmptyText(const QString &searchText) const;
    QString CompareSummary(bool longForm) const;
    QString BoardHeaderSub(const QString &title) const;
    // The footer's line (counts, then a line break and the note) and the apply button's caption.
    QString FootText(bool hasSession) const;
    QString ApplyCaption() const;
    int AcceptedCount() const;
    // The first accepted item with a problem (-1 none), with the problem's text.
    int FirstProblem(QString &problem) const;
    // Makes the item visible: clears the search when it hides it (true then) and changes the tab.
    bool BringIntoView(int index);

    bool ChangesRule(const TSmartItem &item) const { return Items.HasKeywordRule(item); }

private:
    QList<char> FMatch;   // per item: matched the search at the last count
    QStringList FMatchTerms;
    int FMatchGen = -1;
};
