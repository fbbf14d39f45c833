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
TPeriodTile PeriodTile(const QString &fromText, const QString &toText, const QDate &today);

// A date of the statement row read as the work tables read dates; invalid when it does not read.
QDate TileDate(const QString &text);

// "12 credits", "1 debit", "3 charges", "1 payment or credit"...; empty when the count is absent.
enum class TTileKind { Credits, Debits, Charges, Payments };
QString TileCountText(int count, TTileKind kind);
QString TileTitle(TTileKind kind);

// The payments title shortened while it would reach the pill: "STATEMENT PAYMENTS AND CREDITS",
// "PAYMENTS AND CREDITS", "PAYMENTS, CREDITS". widthOf measures a title.
QString FitPaymentsTitle(int availableWidth, const std::function<int(const QString &)> &widthOf);

// The money text of the tiles: ParseMoneyText (commas and "$" removed, 0 when unreadable).
Currency ParseMoneyText(const QString &text);

// --- footer cards -------------------------------------------------------------------------------------

// The footer's money cards (credits, debits) and total card.
struct TFootInput
{
    bool Csv = false;
    int Version = 0;
    Currency ListDep, ListDeb, ListTotal;   // the list's sums (debits negative)
    int Lines = 0;
    Currency StmtDep, StmtDeb;              // the statement's totals as read
    bool RedDep = false, RedDeb = false;    // the totals logic painted the list total red
    // The bank's printed figures.
    bool HasBankDep = false, HasBankDeb = false;
    Currency BankDep, BankDeb;
    bool Card = false;
    bool Netted = false;
    int Verdict = 2;                        // the info box's verdict (3 several accounts, 4 investment)
    bool InvestCash = false;
};
struct TFootCard
{
    QString Title, Value, Sub;
    QColor ValueInk, SubInk, Border, Fill, Bar;
    bool UsePill = false;                   // "Use list total" / "Use both"
};
// The three cards; fits(text) tells whether a sub line or title fits its card.
QList<TFootCard> FootCards(const TFootInput &in, const std::function<bool(const QString &)> &fits);

// --- logos --------------------------------------------------------------------------------------------

// A logo fitted into a box keeping its aspect ratio, never enlarged beyond twice its size.
QSize FitLogo(QSize logo, QSize box);
