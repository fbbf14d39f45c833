#pragma once

// The pure side of the review window's painted panels: tile geometry, the texts of the header
// tiles and footer cards, the info box's height, summaries and verdicts, the netting of a
// statement's printed totals, and logo sizes. No widget here; tested without a window.

#include "platform/uCurrency.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

// The three tiles of a box of that width and height: width (boxWidth - 20) / 3, 10 px apart.
QList<QRectF> TileRects(int boxWidth, int boxHeight);

// The statement period tile.
struct TPeriodTile
{
    QString Value;
    QString Sub;
    bool Stale = false;   // not dated this year
    bool NoDates = false;
};
// markedStale: the window's year check found the statement dated in another year ("From" in red);
// the tile is stale then also when its own reading of the start date fails.
TPeriodTile PeriodTile(const QString &fromText, const QString &toText, const QDate &today, bool markedStale = false);

// A date of the statement row read as the work tables read dates; invalid when it does not read.
QDate TileDate(const QString &text);

// "12 credits", "1 debit", "3 charges", "1 payment or credit"...; empty when the count is absent.
enum class TTileKind { Credits, Debits, Charges, Payments };
QString TileCountText(int count, TTileKind kind);
QString TileTitle(TTileKind kind);

// The payments title shortened while it would reach the pill: "STATEMENT PAYMENTS AND CREDITS",
// "PAYMENTS AND CREDITS", "PAYMENTS, CREDITS". widthOf measures a title.
QString FitPaymentsTitle(int availableWidth, const std::function<int(const QString &)> &widthOf);

// The money tiles' kinds: tile 1 (credits) and tile 2 (debits). order is CardTotalsOrder: -1 a bank
// statement (credits, debits); otherwise tile order + 1 shows the charges and the other tile the
// payments and credits.
struct TMoneyTileKinds
{
    TTileKind Tile1 = TTileKind::Credits;
    TTileKind Tile2 = TTileKind::Debits;
};
TMoneyTileKinds MoneyTileKinds(int order);

// The header's hot items: -1 none, 1 and 2 the Correct pills of tiles 1 and 2, 3 and 4 their count
// links. tileAt is the tile under the mouse (0 to 2) or -1.
QString HeadTileHint(int hot, int tileAt, bool stale);

// What follows a caption's label: the text after its first ":" trimmed, else the whole text trimmed.
QString StripCaptionLabel(const QString &text);
// The header's client and account from the Processing Center's working-on text ("Active Client:
// client  /  Account: account"): split at "  /  ", else at the first "/", each part without its label.
struct TWorkingOn
{
    QString Client, Account;
    bool Card = false;   // the account part is labelled "Credit Card:"
};
TWorkingOn ParseWorkingOn(const QString &caption);

// The money text of the tiles: ParseMoneyText (commas and "$" removed, 0 when unreadable).
Currency ParseMoneyText(const QString &text);

// --- footer cards -------------------------------------------------------------------------------------

// A statement with several accounts whose totals the footer compares per account: the sums of the
// lines of the selected accounts (all when none or all are selected) against those accounts'
// printed totals.
struct TFootAccounts
{
    bool Multi = false;                     // compare per account
    bool Sel = false;                       // some but not all accounts are selected
    int Counted = 0, Rows = 0;              // lines counted, lines in all
    int Ticked = -1;                        // of the lines counted, those ticked; -1 not known
    Currency SumDep, SumDeb;                // the counted lines' credits and debits (negative)
    bool AllDep = false, AllDeb = false;    // every counted account has a printed credits (debits) total
    bool AllCard = false;                   // every counted account is a card
    Currency BankDep, BankDeb;              // their printed totals summed
};

// The footer's money cards (credits, debits) and total card.
struct TFootInput
{
    bool Csv = false;
    int Version = 0;
    Currency ListDep, ListDeb, ListTotal;   // the list's sums (debits negative)
    int Lines = 0;
    int Ticked = -1;                        // of the lines, those ticked; -1 not known
    Currency StmtDep, StmtDeb;              // the statement's totals as read
    Currency RemovedDep, RemovedDeb;        // card payments taken off the list (the bank's figures count them)
    bool RedDep = false, RedDeb = false;    // the totals logic painted the list total red
    bool StmtPrinted = true;                // the statement printed its totals (else they are the reading's sums)
    // The bank's printed figures.
    bool HasBankDep = false, HasBankDeb = false;
    Currency BankDep, BankDeb;
    bool Card = false;
    bool Netted = false;
    int Verdict = 2;                        // the info box's verdict (3 several accounts, 4 investment)
    bool InvestCash = false;
    TFootAccounts Accounts;
};
struct TFootCard
{
    QString Title, Value, Sub;
    QColor ValueInk, SubInk, Border, Fill, Bar;
    bool UsePill = false;                   // "Use list total" / "Use both"
};
// What the footer's hint needs besides the point: hot is -1 none, 0 to 2 the buttons ("Use list
// total" of cards 0 and 1, "Use both"), 3 the count link; cardAt is the card under the mouse or -1.
struct TFootHintInput
{
    int Hot = -1;
    int CardAt = -1;
    Currency ListDep, ListDeb;
    bool NettedNote = false;     // the statement's totals are netted and the verdict is not "several accounts"
    QString NettingText;         // the info box's note on netted totals
    bool Investment = false;     // cash compared or the verdict is "investment account"
    bool CashMatches = false;
    bool GapLines = false;       // the list is off the bank and the gap analysis flagged lines
};
QString FootCardHint(const TFootHintInput &in);

// The three cards; fits(text) tells whether a sub line or title fits its card.
QList<TFootCard> FootCards(const TFootInput &in, const std::function<bool(const QString &)> &fits);

class TReviewModel;
// The per-account comparison of the footer from the review's accounts and rows; Multi stays false
// for one account, an investment account, one bill over several cards, rows out of step, or when
// nothing is selected and some account has no printed total on either side.
void FillFootAccounts(TFootInput &in, const TReviewModel &model);

