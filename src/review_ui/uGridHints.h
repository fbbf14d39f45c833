#pragma once

// The review grid's pills, tags and hints as plain functions: where a tag or the statement pill sits
// in a cell, which text a cell's hint shows, and the text of the several-rules note. Widths of texts
// come in measured by the caller, so the geometry is tested without fonts. GUI thread.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TGridRowState;
struct TReviewGridMaps;

// A tag at the right of a cell ("%1 rules", "Use", "Chosen"): from right - width - 21 to right - 5,
// 18 px high, vertically centred.
QRect RightTagRect(const QRect &cell, int textWidth);

// The "Chosen" tag shrunk to a check mark, for an account too wide to share the cell with the word:
// from right - 27 to right - 5, 18 px high, vertically centred.
QRect CheckTagRect(const QRect &cell);

// "See the check" when the cell's text names an original date (a check the service pictured), else
// "See on statement".
QString StatementPillText(const QString &cellText);
// The statement pill: from right - textWidth - extra - 37 to right - extra - 5, 18 px high; empty when
// its left edge would come within 120 px of the cell's left edge (a narrow Description column).
QRect StatementPillRect(const QRect &cell, int textWidth, int extraRight);

// "%1 rules" for a rule tag.
QString RulesTagText(int count);

// The note of a row already in QuickBooks or flagged by the gap analysis; empty when none.
QString RowNoteText(bool ticked, bool inQB, const QString &gapWhy);

// The several-rules note: the bold lead and the rest of the sentence, from the fitting-rules count
// of every line that more than one rule fits.
struct TMultiNoteText
{
    QString Bold;
    QString Rest;
};
TMultiNoteText MultiNoteText(const std::vector<int> &counts);

// What a data cell's hint is built from.
struct THintInputs
{
    bool AccountCol = false;
    bool DescriptionCol = false;
    bool TickCol = false;
    QString Key;
    bool Ticked = false;
    QString Account;
    QString Description;
    bool InQBAny = false;        // the review marks lines already in QuickBooks
    bool InQB = false;           // this line is one
    bool GapAny = false;         // the gap analysis flagged lines
    QString GapWhy;              // this line's reason
    bool SeveralAccounts = false;
    QString AcctLabel;           // the line's account label; empty: not known
};

// The hint of a data cell, first match wins; empty when none.
QString DataCellHint(const THintInputs &in, const TReviewGridMaps &maps);
// The hint of the Balance column's header.
QString BalanceHeaderHint(bool hasOpeningBalance);

// The longest Description shown without a hint.
inline constexpr int kDescriptionHintOver = 90;
