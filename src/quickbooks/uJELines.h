#pragma once

// The journal entry of a statement held in memory before it goes to QuickBooks Desktop, and the
// planner that cuts an entry QuickBooks would refuse as too long into balanced parts.
//
// Layout as posting builds it: line 0 is the first account line (the statement's account with the
// credits total), lines 1..T the first group (money in), line T+1 the second account line (the same
// account with the debits total), the lines after T+1 the second group (money out). T is given by
// the caller.
//
// Amounts are texts, as the kit takes them; they are read into Currency for every sum. A buffer is
// used by one thread at a time.

#include "data/uJERowKey.h"
#include "platform/uCurrency.h"
#include "qbd/uQBKitTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

class TiqbJournalEntry;

// Raised by the buffer for a negative line count.
class EArgumentException : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// Raised by the buffer for a line index outside the lines.
class ERangeError : public std::out_of_range
{
public:
    using std::out_of_range::out_of_range;
};

// Raised by posting, with the text below, when PlanSplit refuses an entry: nothing is sent then.
class EJESplitRefused : public std::runtime_error
{
public:
    EJESplitRefused();
    // A refusal for another reason, with its own text for the user.
    explicit EJESplitRefused(const QString &text);
    static QString Text();
};

enum TJELineField : std::uint8_t { jfAccount = 0, jfEntity, jfMemo, jfType, jfAmount };

// A set of TJELineField in one byte (bits 0 to 4).
class TJELineFields
{
public:
    constexpr TJELineFields() = default;
    constexpr TJELineFields(std::initializer_list<TJELineField> fields)
    {
        for (TJELineField f : fields)
            FBits = std::uint8_t(FBits | (1u << f));
    }
    constexpr bool Has(TJELineField f) const { return (FBits >> f) & 1u; }
    constexpr void Add(TJELineField f) { FBits = std::uint8_t(FBits | (1u << f)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    friend constexpr bool operator==(TJELineFields, TJELineFields) = default;

private:
    std::uint8_t FBits = 0;
};

struct TJELine
{
    QString AccountName;
    QString EntityName;
    QString Memo;
    QString Amount;                     // text; empty counts as zero
    std::uint8_t LineType = jltDebit;   // jltDebit 0, jltCredit 1
    TJELineFields Assigned;             // the values that were actually set
};

// The statement row a journal line came from, as the review shows it.
struct TJERowRef
{
    bool Valid = false;
    QString Date;
    QString Desc;
    QString Total;
    bool IsCheck = false;
};

struct TJEPart
{
    QList<TJELine> Lines;
    QList<int> Src;          // per line the buffer index it was copied from; -1 for a balancing line
    QList<TJERowRef> Rows;   // the row refs of the part's transaction lines, in order
    int TxLines = 0;
    Currency Debits;
    Currency Credits;
};

struct TJEPlan
{
    QList<TJEPart> Parts;
    int TxLines = 0;
    Currency Debits;          // over the whole entry as built
    Currency Credits;
    Currency AccountNet;      // signed amount of line 0 plus that of line T+1
    Currency PartsAccountNet; // signed amounts of all balancing lines of all parts
};

class TJELineBuffer
{
public:
    int JournalLineCount() const { return int(FLines.size()); }
    // A negative count raises EArgumentException; lines added at the end are empty.
    void SetJournalLineCount(int value);

    // Every indexed access checks the index and raises ERangeError outside the lines. A write
    // stores the value and marks it assigned.
    QString JournalLineAccountName(int i) const { return At(i).AccountName; }
    void SetJournalLineAccountName(int i, const QString &value);
    QString JournalLineEntityName(int i) const { return At(i).EntityName; }
    void SetJournalLineEntityName(int i, const QString &value);
    QString JournalLineMemo(int i) const { return At(i).Memo; }
    void SetJournalLineMemo(int i, const QString &value);
    void SetJournalLineMemo(int i, QString &&value);
    std::uint8_t JournalLineType(int i) const { return At(i).LineType; }
    void SetJournalLineType(int i, std::uint8_t value);
    QString JournalLineAmount(int i) const { return At(i).Amount; }
    void SetJournalLineAmount(int i, const QString &value);
    void SetJournalLineAmount(int i, QString &&value);

    QString TransactionDate() const { return FTransactionDate; }
    void SetTransactionDate(const QString &value);
    QString RefNumber() const { return FRefNumber; }
    void SetRefNumber(const QString &value);
    // For tests: whether the date and the reference were set since the last Reset.
    bool DateSet() const { return FDateSet; }
    // For tests: see DateSet.
    bool RefSet() const { return FRefSet; }

    // No lines, no date, no reference (the former lines' texts go as their lines are set again).
    void Reset();

    TJELine Line(int i) const { return At(i); }
    void SetRowRef(int i, const QString &date, const QString &desc, const QString &total, bool isCheck);
    TJERowRef RowRef(int i) const;

    // Cuts the entry (txLines = T) into balanced parts of at most JELineLimit(limit) lines, the
    // balancing lines marked "Part k of n" counting on from sentParts. Never raises: false with
    // the reason when the entry cannot be split as built (posting then sends nothing).
    bool PlanSplit(int txLines, int limit, TJEPlan &plan, QString &reason, int sentParts = 0) const;

    // Writes the whole buffer, or one planned part (with the buffer's date and reference), into a
    // kit journal entry: the line count, the date and reference when set, and of each line only
    // the values that were assigned.
    void CopyTo(TiqbJournalEntry &entry) const;
    void CopyPartTo(const TJEPart &part, TiqbJournalEntry &entry) const;

private:
    const TJELine &At(int i) const;
    TJELine &At(int i);
    // The row ref of a line in the buffer; an invalid one for a line none was set for.
    const TJERowRef &RowAt(int i) const;

    // Stores one value of a line, notes it as set, and lets go of the same value of the line
    // before the last Reset.
    template <typename T, typename V>
    void Assign(int i, T TJELine::*field, V &&value, TJELineField which);

    QList<TJELine> FLines;
    // The lines before the last Reset, never read: each of their texts is let go where the same
    // line's is set again. A long entry's thousands of texts freed at once cost the allocator
    // several times what they cost freed one by one beside the new ones. A copy of the buffer
    // starts without them.
    struct TFormerLines
    {
        TFormerLines() = default;
        TFormerLines(const TFormerLines &) {}
        TFormerLines &operator=(const TFormerLines &)
        {
            Lines.clear();
            return *this;
        }
        std::vector<TJELine> Lines;
    } FFormer;
    QList<TJERowRef> FRows;   // as many as the lines, or fewer while the last ones have none
    QString FTransactionDate;
    QString FRefNumber;
    bool FDateSet = false;
    bool FRefSet = false;
};

// Reads a journal amount: plain ("1234.5", "-12") or grouped by commas in threes ("1,234.50"),
// with a point as the decimal mark. Any other text (also "12,50") does not read.
bool TryReadJEAmount(const QString &text, Currency &value);
// "0.00": two decimals, a point, no grouping; a negative value keeps its minus sign.
QString FormatJEAmount(Currency value);
// The signed amount of a line: negative for a debit, positive for a credit; empty reads as zero.
// False when the amount does not read.
bool JESignedAmount(const TJELine &line, Currency &value);

// QuickBooks Desktop takes at most 1024 lines in one journal entry.
constexpr int kJEMaxLines = 1024;
bool JEOverLineLimit(int lines);
// Lines per part: 1000 for a setting of 0 or less, else the setting clamped to 10..1024.
int JELineLimit(int setting);

// A fresh id for one QuickBooks Desktop add: 20 decimal digits from a new GUID.
QString NewQBDRequestId();
