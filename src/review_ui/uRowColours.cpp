/*
 * Turns a grid row into plain state and that state into the colours of a cell. RowStateFor finds
 * the record in the model's row arrays and gathers its marks from the model and the maps;
 * CellColoursFor then lays the colours over each other, so the last rule that applies wins. A
 * record the arrays do not know gives an invalid state, which ends as unset colours and leaves the
 * row to the grid.
 */
#include "uRowColours.h"

#include "review/uInvestment.h"
#include "review/uReviewModel.h"
#include "ui/uCardText.h"

namespace {

bool IsNegativeInk(const TGridRowState &row) { return row.Total < Currency() && row.Order != 1; }

QColor OrderBackground(const TGridRowState &row, const QColor &tooltipBg)
{
    switch (row.Order) {
    case -1: return GridColour::Lime();
    case 1: return GridColour::Red();
    case 2: return tooltipBg;
    case 4: return GridColour::Sky();
    default: return (row.GridRow % 2) ? QColor(Qt::white) : GridColour::Stripe();
    }
}

int RowOfRecord(const TReviewRows &rows, int recNo)
{
    // Both the record number and the row it maps to are range-checked, so callers may index the
    // row arrays with any result except -1.
    if (recNo < 0 || recNo >= int(rows.RecRow.size()))
        return -1;
    const int row = rows.RecRow[size_t(recNo)];
    return (row >= 0 && row < rows.Count()) ? row : -1;
}

} // namespace

TCellColours CellColoursFor(const TGridRowState &row, TGridCol col, const QColor &tooltipBg)
{
    TCellColours c;
    if (!row.Valid)
        return c;
    if (col == TGridCol::Amount && IsNegativeInk(row))
        c.Ink = row.CardStatement ? GridColour::NegCard() : GridColour::NegBank();
    c.Bg = OrderBackground(row, tooltipBg);
    if ((row.Sweep || row.Gap) && row.Order != 1)
        c.Bg = GridColour::Amber();
    // Replaces the ink too: an unticked line of -25.00 already in QuickBooks loses its negative
    // ink, while the search match below changes only the background and the weight.
    if (row.InQB) {
        c.Bg = GridColour::InQBBg();
        c.Ink = GridColour::InQBInk();
    }
    if (row.Match == 2) {
        c.Bg = GridColour::MatchNow();
        c.Bold = true;
    } else if (row.Match == 1) {
        c.Bg = GridColour::Match();
    }
    // Bold survives this rule, so the account cell of the current match in doubt shows the doubt
    // colours in bold.
    if (row.Doubt && !row.InQB && !row.Chosen && col == TGridCol::Account) {
        c.Bg = GridColour::DoubtBg();
        c.Ink = GridColour::DoubtInk();
    }
    if (row.Acct >= 0 && col == TGridCol::Tick && row.AcctTint.isValid())
        c.Bg = row.AcctTint;
    if (row.Flash)
        c.Bg = GridColour::Flash();
    if (row.Sel)
        c.Bg = GridColour::Selected();
    return c;
}

TGridRowState RowStateFor(const TReviewModel &model, const TReviewGridMaps &maps, const TGridRowPlace &place)
{
    TGridRowState s;
    const TReviewRows &rows = model.Rows;
    const int row = RowOfRecord(rows, place.RecNo);
    if (row < 0)
        return s;
    s.Valid = true;
    s.GridRow = place.GridRow;
    s.RecNo = place.RecNo;
    s.Order = place.Order;
    s.Match = place.Match;
    s.Key = rows.Keys[size_t(row)];
    s.Total = rows.Amts[size_t(row)];
    s.Ticked = rows.Ticks[size_t(row)] != 0;
    s.CardStatement = model.IsCard();
    const QString &key = s.Key;
    const QString account = rows.Accts[size_t(row)].trimmed();
    const QString desc = rows.Descs[size_t(row)].trimmed();

    s.Doubt = maps.RuleDoubt.contains(key);
    s.Calm = maps.RuleCalm.value(key, 0);
    s.Multi = maps.RuleMulti.value(key, 0);
    if (s.Calm > 0 || s.Multi > 0)
        s.AccText = account;

    const TMultiAccountState &multi = model.Multi;
    s.Acct = multi.AcctIndexOf(key);
    if (s.Acct >= 0) {
        const int prev = RowOfRecord(rows, place.PrevRecNo);
        // Marks the first row of each later account group: with accounts 0, 0, 1 on rows 1 to 3
        // only row 3 is marked. Row 1 has no row above to compare with.
        s.AcctTop = place.GridRow > 1 && prev >= 0 && model.OrderedByAcct()
                    && multi.AcctIndexOf(rows.Keys[size_t(prev)]) != s.Acct;
        if (maps.AcctTint)
            s.AcctTint = maps.AcctTint(s.Acct);
        if (maps.AcctInk)
            s.AcctInk = maps.AcctInk(s.Acct);
    }
    s.Flash = !maps.FlashKey.isEmpty() && key == maps.FlashKey;
    // Ticking the line drops the mark, and with it the dimmed colours.
    s.InQB = !s.Ticked && model.Marks.InQB.contains(key);
    if (s.InQB)
        s.DescText = desc;
    Currency bal;
    if (model.BalanceFor(place.RecNo, key, bal)) {
        s.Bal = FormatDollars(bal);
        s.BalOn = s.Ticked;
    }
    s.Gap = s.Ticked && model.GapLines.Why.contains(key);
    s.Sweep = model.Invest.On && IsSweepLine(desc);
    if (maps.AnyPills()) {
        s.Sel = maps.Sel.contains(key);
        s.Chosen = maps.Chosen.contains(key);
        if (s.Chosen)
            s.AccText = account;
        s.CardPay = maps.CardPay.contains(key);
        if (s.CardPay)
            s.PayDesc = desc;
        s.Suggest = maps.Suggest.value(key);
    }
    return s;
}
