#pragma once

// How one row of the review grid is coloured, decided once per painted row from the review's row
// arrays and the categorising maps (never by walking the lines table). TGridRowState is the row's
// state as plain values; CellColoursFor answers one cell from it, so the precedence of the colours
// is tested without a grid. RowStateFor builds the state for a grid row. GUI thread.

#include "platform/uCurrency.h"
#include "ui/uPalette.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TReviewModel;

// The columns of the review grid by what they show.
enum class TGridCol
{
    Tick,
    Date,
    Amount,
    Balance,
    Account,
    Description,
    Other,
};

// The categorising half's maps that the grid reads (line key to value). Empty maps paint nothing:
// the grid shows them once the categorising half fills them through the window.
struct TReviewGridMaps
{
    QHash<QString, QString> RuleDoubt;   // why the line's rule is in doubt
    QHash<QString, QString> RuleChosen;  // why the line's rule was chosen
    QHash<QString, QString> RuleWhy;     // the reason text of the send checks
    QHash<QString, int> RuleMulti;       // fitting rules that disagree
    QHash<QString, int> RuleCalm;        // fitting rules that agree
    QSet<QString> RuleInside;            // keyword found only inside a longer word
    QSet<QString> Chosen;                // account chosen by the user in this review
    QSet<QString> CardPay;               // looks like a card payment
    QHash<QString, QString> Suggest;     // suggested account
    QSet<QString> Sel;                   // the multi-line selection
    QStringList RowAccTypes;             // chart account types; present: account hints show the type
    QString FlashKey;                    // the line being flashed
    // Pale and strong colour of an account of a statement with several accounts; unset: none.
    std::function<QColor(int acct)> AcctTint;
    std::function<QColor(int acct)> AcctInk;
    // The QuickBooks type of an account name; unset or empty: none.
    std::function<QString(const QString &account)> AccountTypeOf;
    // The hint of a row's pills (suggestion, chosen account, card payment); unset or empty: none.
    std::function<QString(const QString &key, bool accountCell)> RowPillHint;

    bool AnyRuleTags() const { return !RuleMulti.isEmpty() || !RuleCalm.isEmpty(); }
    bool AnyPills() const { return !Sel.isEmpty() || !Chosen.isEmpty() || !CardPay.isEmpty() || !Suggest.isEmpty(); }
};

// The row's state, as the colour cache holds it.
struct TGridRowState
{
    bool Valid = false;   // false: the row is left to the grid
    int GridRow = 0;      // 1-based data row (the header is row 0)
    int Order = 0;
    int RecNo = 0;
    Currency Total;
    QString Key;
    bool Ticked = false;
    bool Doubt = false;
    int Multi = 0;
    int Calm = 0;
    QString AccText;
    int Acct = -1;
    bool AcctTop = false;
    bool Flash = false;
    bool InQB = false;
    QString DescText;
    QString Bal;
    bool BalOn = false;
    bool Gap = false;
    bool Sweep = false;
    bool Sel = false;
    bool Chosen = false;
    bool CardPay = false;
    QString PayDesc;
    QString Suggest;
    int Match = 0;        // 0 no search match, 1 a match, 2 the current match
    bool CardStatement = false;
    QColor AcctTint;      // invalid when the account has no colour
    QColor AcctInk;
};

struct TCellColours
{
    QColor Bg;            // invalid: the grid's own
    QColor Ink;           // invalid: the grid's own
    bool Bold = false;
};

// The colours of one cell of the row, the later rule overriding the earlier.
TCellColours CellColoursFor(const TGridRowState &row, TGridCol col, const QColor &tooltipBg);

// Where a grid row stands: what the grid's own data gives for it.
struct TGridRowPlace
{
    int GridRow = 0;      // 1-based data row
    int RecNo = 0;        // the record shown
    int PrevRecNo = 0;    // the record of the row above; 0 for the first row
    int Order = 0;        // the line's Order (0 when not a number)
    int Match = 0;        // the find bar's mark: 0, 1 a match, 2 the current match
};

// The row's state from the model's arrays (record to row through RecRow) and the maps. Invalid when
// the snapshot does not know the record.
TGridRowState RowStateFor(const TReviewModel &model, const TReviewGridMaps &maps, const TGridRowPlace &place);

// --- colours of the grid ----------------------------------------------------------------------------
namespace GridColour {
inline QColor Rgb(unsigned rgb) { return QColor::fromRgb(QRgb(rgb)); }
inline QColor Lime() { return Rgb(0x32CD32); }
inline QColor Red() { return Rgb(0xFF0000); }
inline QColor Sky() { return CardColors::TickedRow; }
inline QColor Stripe() { return CardColors::GridStripe; }
inline QColor Amber() { return Rgb(0xFFE8C4); }
inline QColor InQBBg() { return CardColors::InQuickBooksFill; }
inline QColor InQBInk() { return CardColors::DimmedText; }
inline QColor MatchNow() { return Rgb(0xFFC85A); }
inline QColor Match() { return Rgb(0xFFE9A6); }
inline QColor DoubtBg() { return CardColors::CautionFill; }
inline QColor DoubtInk() { return CardColors::Caution; }
inline QColor Flash() { return Rgb(0xFFEC99); }
inline QColor Selected() { return Rgb(0xE6DEFF); }
inline QColor Current() { return CardColors::Selection; }   // the grid's current line
inline QColor NegBank() { return Rgb(0xA81C1C); }
inline QColor NegCard() { return CardColors::Positive; }
inline QColor Brand() { return CardColors::Brand; }
} // namespace GridColour
