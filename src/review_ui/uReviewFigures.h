#pragma once

// The pure side of the review window's painted panels: tile geometry, the texts of the header
// tiles and footer cards, the info box's height, summaries and verdicts, the netting of a
// statement's printed totals, and logo sizes. No widget here; tested without a window.

#include "platform/uCurrency.h"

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

// The state of a footer card's bank comparison.
enum class TFootBank { Unchecked, Match, Off };
struct TFootCard
{
    QString Title;
    QString Value;
    QString Sub;
    TFootBank Bank = TFootBank::Unchecked;
};
// One footer card over a list total against the bank's total; within a cent is a match.
TFootCard FootMoneyCard(bool credits, Currency listTotal, bool hasBank, Currency bankTotal, bool bankChecked);
// The count card: "n transactions" and how many are ticked.
TFootCard FootCountCard(int lines, int ticked);

// --- info box -----------------------------------------------------------------------------------------

// Height of the info box for its rows laid in columns; collapsed: the caption bar alone (26).
int InfoBoxHeight(int items, int columns, bool collapsed);
// Columns for a box of that width: 4 from 1000 px, 2 from 560, else 1.
int InfoBoxColumns(int width);

// The statement's summary: "n credits · m debits · period" with the card words on a card.
QString StatementSummary(int credits, int debits, const QString &from, const QString &to, bool card);

// The verdict of the printed totals against the list's.
enum class TVerdict { Unchecked, Balanced, Netted, Off };
struct TVerdictResult
{
    TVerdict Kind = TVerdict::Unchecked;
    QString Text;
};
// Netting: some banks print deposits and debits netted into one figure; a list whose net equals the
// printed net while the separate totals differ is "Netted".
TVerdictResult BuildVerdict(bool hasPrinted, Currency printDep, Currency printDeb, Currency listDep, Currency listDeb);

// The initials of a bank for its drawn avatar: up to two letters of the first words ("Bank of the
// West" -> "BW"), words like "of", "the" and "and" skipped.
QString BankInitials(const QString &bank);

// --- logos --------------------------------------------------------------------------------------------

// A logo fitted into a box keeping its aspect ratio, never enlarged beyond twice its size.
QSize FitLogo(QSize logo, QSize box);
