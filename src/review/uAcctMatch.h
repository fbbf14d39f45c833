#pragma once

// The accounts map of a statement file that holds several accounts, as the cloud service answers
// it: the labels of the accounts, one slot per transaction it read (account, day, cents and a
// description key), the figures it found printed per account and the kinds of the accounts. The
// pairing of the statement's lines with the slots lives here too, as plain functions over plain
// values, so that the review window only feeds lines in and writes the answers back.
//
// Pure functions; any thread.

#include "platform/uCurrency.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One transaction of the map.
struct TAcctSlot
{
    int A = -1;                // account index; -1 when the answer gave none
    QDate D;
    std::int64_t Cents = 0;    // the signed amount in cents, halves rounded to even
    bool Used = false;         // paired with a line (set from the start for an index outside the accounts)
    QString Desc;              // LetterDigitKey of the description; empty when none was given
};

// The figures printed for each account, one entry per label.
struct TAcctFigures
{
    std::vector<Currency> Open, Close, Dep, Deb;
    std::vector<bool> HasOpen, HasClose, HasDep, HasDeb;

    void Reset(int n);
    bool Sized(int n) const;
};

struct TAcctMapAnswer
{
    QStringList Labels;
    QStringList Kinds;          // trimmed, lower case; empty entries when not given
    std::vector<TAcctSlot> Slots;
    TAcctFigures Figures;

    int Count() const { return int(Labels.size()); }
};

// Reads an answer. False (and the answer untouched) unless it is a JSON object whose accounts and tx
// members are arrays and accounts holds at least two entries. Unusable tx entries and summary
// entries outside the accounts are skipped; an unreadable amount counts as 0.
bool ParseAccountsMap(const QByteArray &json, TAcctMapAnswer &answer);

// The card of a one-bill statement of several cards that carries the bill's balances: the only
// account with both balances printed, when all transactions together explain them and its own do
// not; -1 otherwise. Whole cents, exact.
int OneBillMainCard(const TAcctMapAnswer &answer);
// Sum of the usable transactions of each account, matched or not.
std::vector<Currency> AccountNets(const TAcctMapAnswer &answer);
// The lowest account whose own net turns the printed opening balance into the closing one (in
// either sign convention, within half a cent); -1 when none.
int PrintedBalanceAccount(const std::vector<Currency> &nets, Currency open, Currency close);

// A line as the matching sees it. Day 0: the date did not read; such a line gets no account.
struct TMapLine
{
    std::int64_t Day = 0;      // Julian day number
    std::int64_t Cents = 0;
    QString Desc;              // LetterDigitKey of the description
};

struct TMapMatch
{
    std::vector<int> Slot;     // per line: the slot it took, -1 when none
    int Exact = 0;             // lines whose day and cents agree with a slot
    int OtherWay = 0;          // lines whose day and negated cents agree with a slot
    bool Negated() const { return Exact < OtherWay; }
};

// Pairs every line with at most one slot, in line order: the sign check first (the lines run the
// other way from the map when more of them agree negated), then up to four passes per line (same
// cents and day; same cents within three days; same absolute cents and day; same absolute cents
// within three days), each scanning the free slots in the answer's order: the first that fits is
// the candidate, one without a description ends the scan, one whose description agrees is taken
// at once. Marks the taken slots Used.
TMapMatch MatchLinesToSlots(const std::vector<TMapLine> &lines, std::vector<TAcctSlot> &slotList);

// Letters and digits only, a to z upper-cased.
QString LetterDigitKey(const QString &text);
// Equal, or both at least 8 long and the shorter the start of the longer; false when either is empty.
bool SameDescKey(const QString &a, const QString &b);
// Cents of an amount, halves rounded to even.
std::int64_t CentsHalfEven(Currency amount);

// --- labels ---------------------------------------------------------------------------------------

// The last run of digits of a text (scanning from the end, trailing non-digits skipped); empty when
// none.
QString LastDigitRun(const QString &text);
// The last run of digits of a label cut to its last four; empty when the label holds no digit.
QString LabelLast4(const QString &label);
// The label from its "ending " on (the whole trimmed label when it has none).
QString ShortLabel(const QString &label);
// The digits after a short label's leading "ending "; empty when it does not start so.
QString EndingDigits(const QString &shortLabel);
// The account of the labels whose last four digits equal those of the sent name's last digit run
// (at least four digits), when exactly one has them; -1 otherwise.
int SentAccountOf(const QStringList &labels, const QString &sentName);
