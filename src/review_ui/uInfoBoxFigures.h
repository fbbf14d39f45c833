#pragma once

// The statement info box's figures, computed without a window: the bank's printed figures read
// from the service's validation summary, the netting of credits and returns inside a printed total,
// the verdict, and every text and rectangle the box paints. Money is Currency throughout.

#include "platform/uCurrency.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The amount behind `after` in the first ";"-part of the summary that starts with `key` (both
// case-insensitive): spaces and one "$" skipped, then digits, ",", "-" and "."; commas and trailing
// full stops dropped. Nothing when the part, the word or the number is missing.
std::optional<Currency> ParseSummaryAmount(const QString &summary, const QString &key, const QString &after);

struct TInfoInput
{
    QString Bank, AccountType, AccountNumber, AccountHolder, AccountAddress;
    QString StatementFrom, StatementTo;
    QString Validation, Summary;
    std::optional<Currency> StartingBalance, EndingBalance;   // the task's own balance fields
    int Version = 0;
    bool Card = false;
    Currency ListDep, ListDeb;   // list sums (debits negative)
    int Accounts = 1;            // accounts in the file
    bool OneBill = false;        // one bill for several cards
    bool Investment = false;
    bool BankChecked = false;    // the totals were compared with the bank's at all
    bool BankDiffers = false;    // ... and some differ
    // An investment account of one account: its ticked lines' net, and whether that net takes the
    // printed opening cash balance to the closing one.
    Currency InvestNet;
    bool InvestCash = false;
    QString Pages, Size, Checks, ProcessingTime;
};

struct TPrinted
{
    std::optional<Currency> Dep, Deb, Open, Close;
};
TPrinted ReadPrintedFigures(const QString &summary, std::optional<Currency> starting, std::optional<Currency> ending);

struct TNetting
{
    bool Netted = false;
    Currency Amount, PrintDep, PrintDeb;
};
TNetting DetectNetting(const QString &summary, const QString &validation, const TPrinted &printed, Currency listDep,
                       Currency listDeb);

// 0 agrees, 1 totals do not match, 2 nothing to check, 3 several accounts, 4 investment account.
// Note: for a file of several accounts, what its printed totals cover ("The printed totals cover
// all 3 accounts, ..." or the one bill's "One bill, 2 cards: ..."); empty otherwise.
struct TInfoVerdict
{
    int Kind = 2;
    QString Text;
    QString Note;
};
TInfoVerdict InfoVerdict(const TInfoInput &in, const TNetting &netting);

// "Dec 28, 2023 to Jan 27, 2024", "Mar 1 to Mar 31, 2024"; the texts as given when a date does not
// read; empty when both are empty.
QString StatementPeriodText(const QString &from, const QString &to);
// Up to two initials of the first words that start with a letter; "$" when none.
QString InfoBankInitials(const QString &bank);
// 281 below 820 pixels (tiles 2 x 2), else 207 (4 x 1).
int InfoBoxHeight(int width);
int InfoBoxTileColumns(int width);
QRectF InfoTileRect(int index, int width);

struct TInfoTile
{
    QString Caption, Value, Detail;
    QColor DetailInk;
};
struct TInfoBoxFace
{
    QString Title, Subtitle, Period, Footer;
    TInfoVerdict Verdict;
    TNetting Netting;
    TInfoTile Tiles[4];
};
// Everything the box paints; fits(text, width) measures a detail in its font (the longest text of
// a list that fits is taken).
TInfoBoxFace BuildInfoFace(const TInfoInput &in, const std::function<bool(const QString &, int)> &fits, int tileWidth);

// The explanation of netted totals.
QString NettingText(const TNetting &netting, const TPrinted &printed);
