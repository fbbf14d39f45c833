#pragma once

// The rows of a dataset, shared by the dataset and its clone cursors. Internal to the dataset, and
// to a bulk reader that writes a load straight into the staged columns (TMemTableLoader::StagedColumn).
//
// Rows are stored by column: every data field has one typed column, and a row is a slot number
// into all of them.
//   - integers, booleans and money (raw ten-thousandths), floats, dates (day number) and times
//     (milliseconds of the day) are 8-byte cells;
//   - date-times are instants (milliseconds since the epoch, an 8-byte cell) and the local
//     QDateTime made from the instant when the value is first read, kept beside it: making a local
//     date-time asks the system about the zone, which a load of thousands of rows cannot afford.
//     A date-time stored as a QDateTime (an edit) is kept as it is, without an instant. A first
//     read writes, so the store's reads belong to its dataset's thread as its writes do;
//   - texts live in the column's text pool (UTF-16 blocks that never move while texts are added),
//     the cell holding where the text starts; texts that repeat down a column (accounts, rule
//     types, workstations) are kept once. A text loaded from UTF-8 (a server body) is kept as its
//     bytes until it is first read, compared or edited, and only then widened into the pool: a load
//     of many rows is a copy of each text's bytes, and the texts no one reads (most rows of a
//     large table) are never widened. The widening writes, as the first read of a date-time does;
//   - bytes are QByteArray values;
//   - a null is one bit per cell.
// Every column keeps room past its last row (null cells), so a new row is a count, not a push.
//
// Borrowed texts: Value() gives a text as a QString over the pool itself, without a copy. Such a
// value must not outlive the call that read it: it stays valid while rows are added and edited,
// and goes stale when the store is cleared or its texts are compacted (CollectGarbage). Anything
// that keeps a value (an edit buffer, a QVariant, a text handed to a caller) takes OwnedValue() or
// passes the value through memtable::Owned.

#include "platform/uMemTableValue.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace memtable {

// A bit per row.
class TBits
{
public:
    bool Get(size_t i) const { return (FWords[i >> 6] >> (i & 63)) & 1; }
    void Set(size_t i, bool on)
    {
        const std::uint64_t mask = std::uint64_t(1) << (i & 63);
        FWords[i >> 6] = on ? FWords[i >> 6] | mask : FWords[i >> 6] & ~mask;
    }
    void Resize(size_t count) { FWords.resize((count + 63) / 64, 0); }
    // Room for bit `count - 1` when a row was added.
    void Grew(size_t count)
    {
        if ((count & 63) == 1)
            FWords.push_back(0);
    }
    // Room for at least `count` bits; bits past the old end are clear.
    void Widen(size_t count)
    {
        if (FWords.size() < (count + 63) / 64)
            FWords.resize((count + 63) / 64, 0);
    }
    void Clear() { FWords.clear(); }
    void Reserve(size_t count) { FWords.reserve((count + 63) / 64); }
    size_t MemoryUsed() const { return FWords.capacity() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> FWords;
};

// The texts of one column.
class TTextPool
{
public:
    using TRef = std::uint64_t;   // block << 32 | offset of the text's length

    TTextPool();
    ~TTextPool();
    TTextPool(TTextPool &&) noexcept;
    TTextPool &operator=(TTextPool &&) noexcept;

    // A reference to UTF-8 bytes not yet widened (see AddRaw) has this bit set.
    static constexpr TRef kRaw = TRef(1) << 63;
    static bool IsRaw(TRef ref) { return (ref & kRaw) != 0; }

    // Stores a text (or finds the same text stored before) and says where it is.
    TRef Add(QStringView text);
    // The same from UTF-8, converted straight into the pool.
    TRef AddUtf8(QByteArrayView utf8);
    // Keeps UTF-8 bytes as they are, for Widen to convert when the text is first needed; the
    // reference is a raw one. Inline while the last block has room: a load adds most of its texts
    // this way.
    TRef AddRaw(const char *utf8, size_t length)
    {
        const size_t need = length + kRawLengthBytes;
        if (FRawBlocks.empty() || FRawBlocks.back().Size - FRawBlocks.back().Used < need)
            AddRawBlock(need);
        TRawBlock &block = FRawBlocks.back();
        const TRef ref = kRaw | (TRef(FRawBlocks.size() - 1) << 32) | TRef(block.Used);
        const auto length32 = static_cast<std::uint32_t>(length);
        char *at = block.Data.get() + block.Used;
        std::memcpy(at, &length32, sizeof length32);
        std::memcpy(at + kRawLengthBytes, utf8, length);
        block.Used += need;
        FRawBytes += need;
        ++FRawTexts;
        return ref;
    }
    TRef AddRaw(QByteArrayView utf8) { return AddRaw(utf8.data(), static_cast<size_t>(utf8.size())); }
    // The same for bytes of which the 15 after the text may be read as well (a text in a padded
    // JSON body): copied sixteen bytes a step, without a call.
    __attribute__((always_inline)) TRef AddRawPadded(const char *utf8, size_t length)
    {
#if defined(__SSE2__)
        const size_t need = length + kRawLengthBytes;
        if (FRawBlocks.empty() || FRawBlocks.back().Size - FRawBlocks.back().Used < need + kCopyStep)
            AddRawBlock(need + kCopyStep);
        TRawBlock &block = FRawBlocks.back();
        const TRef ref = kRaw | (TRef(FRawBlocks.size() - 1) << 32) | TRef(block.Used);
        const auto length32 = static_cast<std::uint32_t>(length);
        char *at = block.Data.get() + block.Used;
        std::memcpy(at, &length32, sizeof length32);
        // The steps may write up to 15 bytes past the text, into the block's room that the next
        // text takes.
        for (size_t i = 0; i < length; i += kCopyStep)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + kRawLengthBytes + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(utf8 + i)));
        block.Used += need;
        FRawBytes += need;
        ++FRawTexts;
        return ref;
#else
        return AddRaw(utf8, length);
#endif
    }
    // The bytes of a raw reference.
    QByteArrayView Raw(TRef ref) const;
    // Converts a raw text into the pool (as AddUtf8) and lets go of its bytes; the text's reference
    // from now on. Once no raw text is left, the bytes' blocks are freed.
    TRef Widen(TRef raw);
    // The text of a reference that is not raw.
    QStringView View(TRef ref) const
    {
        const char16_t *start = FBlocks[ref >> 32].Data.get() + (ref & 0xffffffffu);
        const size_t length = size_t(start[0]) | (size_t(start[1]) << 16);
        return QStringView(start + kLengthUnits, static_cast<qsizetype>(length));
    }
    // Counts a stored text as possibly no longer used (it may be shared; a raw text never is).
    void Release(TRef ref);
    // True when released texts may fill half of the pool: worth compacting.
    bool Wasteful() const;
    // Where the references of a pool adopted by another one went (see Moved).
    struct TOffsets
    {
        TRef Text = 0;
        TRef Raw = 0;
    };
    // Moves the blocks of `other` behind these; a reference r of other's becomes Moved(r, result).
    TOffsets Adopt(TTextPool &&other);
    static TRef Moved(TRef ref, const TOffsets &offsets) { return ref + (IsRaw(ref) ? offsets.Raw : offsets.Text); }
    void Clear();
    size_t MemoryUsed() const;

private:
    static constexpr size_t kLengthUnits = 2;   // a 32-bit length before every text
    static constexpr size_t kRawLengthBytes = 4;
    static constexpr size_t kCopyStep = 16;
    struct TBlock
    {
        std::unique_ptr<char16_t[]> Data;
        size_t Size = 0;
        size_t Used = 0;
    };
    struct TRawBlock
    {
        std::unique_ptr<char[]> Data;
        size_t Size = 0;
        size_t Used = 0;
    };
    struct TShared;

    char16_t *Reserve(size_t units);
    // A new raw block with room for at least `need` bytes.
    void AddRawBlock(size_t need);
    TRef Finish(char16_t *text, size_t length);
    // A raw text left the pool (widened or released).
    void RawGone(size_t bytes);

    std::vector<TBlock> FBlocks;
    std::unique_ptr<TShared> FShared;   // null once the column's texts proved mostly different
    size_t FUnits = 0;                  // units in use
    size_t FReleased = 0;
    std::vector<TRawBlock> FRawBlocks;
    size_t FRawTexts = 0;               // raw texts still referred to
    size_t FRawBytes = 0;               // bytes of the raw blocks in use, lengths included
    size_t FRawReleased = 0;            // of them, the bytes of texts widened or released
};

// One column: the values of one data field for every row slot.
class TColumn
{
public:
    explicit TColumn(TFieldType type);

    TFieldType Type() const { return FType; }
    bool HoldsText() const { return FKind == TKind::Text; }
    bool HoldsDateTime() const { return FKind == TKind::DateTime; }
    // Integers, booleans and money: cells IntegerAt reads.
    bool HoldsWholeNumbers() const
    {
        return FKind == TKind::Cell && !IsFloatType(FType) && FType != ftDate && FType != ftTime;
    }
    size_t Size() const { return FSize; }

    bool IsNull(size_t row) const { return !FHas.Get(row); }
    // The stored cell of an integer, boolean or money column (money in ten-thousandths); a null's
    // cell holds 0, so IsNull tells the two apart.
    qint64 IntegerAt(size_t row) const { return static_cast<qint64>(FCells[row]); }
    // Texts borrowed from the pool (see above).
    TValue Value(size_t row) const;
    TValue OwnedValue(size_t row) const;
    // A text column's text of a row, borrowed from the pool; empty for a null.
    QStringView TextView(size_t row) const { return IsNull(row) ? QStringView() : TextOrEmpty(row); }

    // A new row at the end holding `value`, or a null.
    void Push(const TValue &value);
    void PushNull()
    {
        if (FSize == FRoom)
            Widen(FRoom * 2);
        ++FSize;
    }
    void PopBack();
    // Room for `rows` rows in all, so that pushing up to there moves nothing.
    void Reserve(size_t rows);
    // Stores a value of the column's kind (as memtable::ToValue makes it) in a row.
    void Set(size_t row, const TValue &value);
    void SetNull(size_t row);
    // Typed stores for the bulk loader; each takes a value of the column's kind.
    void SetInteger(size_t row, qint64 value);
    void SetFloat(size_t row, double value);
    void SetDate(size_t row, const QDate &value);
    void SetTime(size_t row, const QTime &value);
    void SetDateTime(size_t row, const QDateTime &value);
    // A date-time by its instant (milliseconds since the epoch); read back in local time.
    void SetInstant(size_t row, qint64 msecsSinceEpoch);
    void SetText(size_t row, QStringView value);
    void SetTextUtf8(size_t row, QByteArrayView utf8);
    void SetBytes(size_t row, QByteArray value);
    // The stores of a bulk load (TMemTableLoader::StagedColumn) into a row it staged, inline.
    // Each takes a value of the column's own kind, checked and converted by the loader's reader,
    // and stores it as the typed store of that kind does; a row that holds a value already (a
    // field's default, a member named twice) goes through that store, which lets go of it.
    // Integers, booleans (0 or 1) and money (ten-thousandths) of a column of cells:
    void LoadInteger(size_t row, qint64 value)
    {
        Q_ASSERT(HoldsWholeNumbers());
        FCells[row] = static_cast<std::uint64_t>(value);
        FHas.Set(row, true);
    }
    void LoadFloat(size_t row, double value)
    {
        Q_ASSERT(IsFloatType(FType));
        FCells[row] = std::bit_cast<std::uint64_t>(value);
        FHas.Set(row, true);
    }
    void LoadInstant(size_t row, qint64 msecsSinceEpoch)
    {
        Q_ASSERT(FKind == TKind::DateTime);
        if (!FDateTimes.empty())
            return SetInstant(row, msecsSinceEpoch);
        FCells[row] = static_cast<std::uint64_t>(msecsSinceEpoch);
        FHas.Set(row, true);
    }
    // A text's UTF-8 bytes, kept as they are (as SetTextUtf8 keeps them); padded: the 15 bytes
    // after the text may be read too (see TTextPool::AddRawPadded).
    __attribute__((always_inline)) void LoadTextUtf8(size_t row, const char *utf8, size_t length, bool padded)
    {
        Q_ASSERT(FKind == TKind::Text);
        if (FHas.Get(row))
            return SetTextUtf8(row, QByteArrayView(utf8, static_cast<qsizetype>(length)));
        FCells[row] = length == 0 ? kEmptyText : padded ? FTexts.AddRawPadded(utf8, length) : FTexts.AddRaw(utf8, length);
        FHas.Set(row, true);
    }

    // Frees what a removed row holds (its texts count as released).
    void Drop(size_t row);

    // The index order of two rows: nulls first; text without regard to case, then with it.
    int Compare(size_t a, size_t b) const;
    // A text column's texts of `rows`, each found once for a sort that compares them many times,
    // by slot (`slotCount` of them; a null's and an empty text's view are empty, IsNull tells them
    // apart). Compare of two rows is CompareViews of their views.
    std::vector<QStringView> SortViews(const std::vector<quint32> &rows, size_t slotCount) const;
    static int CompareViews(QStringView x, QStringView y);
    // For a sort over few distinct texts (a statement's dates, each kept once in the pool): a rank
    // by slot such that two rows compare as their ranks do (a null 0, before every text; texts
    // that compare equal alike), each distinct text placed once among the others; empty when more
    // than one row in eight holds a text of its own. `views` are SortViews' of the same rows.
    std::vector<quint32> SortRanks(const std::vector<quint32> &rows, const std::vector<QStringView> &views) const;
    // A row against a value: nulls first; text with or without case.
    int Compare(size_t row, const TValue &key, bool caseInsensitive) const;
    // True when the row's text starts with `prefix`.
    bool StartsWith(size_t row, const QString &prefix, bool caseInsensitive) const;

    // The rows of `other` (a column of the same type) behind these; `other` is left empty.
    void Append(TColumn &&other);
    // Copies the texts of the rows still in use into a fresh pool when enough of the pool is
    // released; borrowed texts go stale.
    void CollectGarbage(const TBits &live);
    void Clear();
    size_t MemoryUsed() const;

private:
    enum class TKind : std::uint8_t { Cell, DateTime, Text, Bytes };
    static constexpr std::uint64_t kEmptyText = ~std::uint64_t(0);   // the cell of an empty (not null) text
    void Grow(size_t rows);
    // Room for `rows` rows: every vector holds that many cells, nulls past the last row.
    void Widen(size_t rows);
    void ReleaseText(size_t row);
    // A row's text (not null, not empty), widened first when it was kept as UTF-8.
    QStringView TextAt(size_t row) const
    {
        std::uint64_t &cell = FCells[row];
        if (TTextPool::IsRaw(cell))
            cell = FTexts.Widen(cell);
        return FTexts.View(cell);
    }
    // The same, an empty view for an empty text.
    QStringView TextOrEmpty(size_t row) const { return FCells[row] == kEmptyText ? QStringView() : TextAt(row); }
    // The local date-time of a row holding one, made from its instant on the first read.
    const QDateTime &DateTimeAt(size_t row) const;
    // A row's place for its made date-time (the made date-times take room once one is made).
    QDateTime &Made(size_t row) const;

    TFieldType FType;
    TKind FKind;
    size_t FSize = 0;
    size_t FRoom = 0;                    // cells in every vector of the column's kind; nulls past FSize
    TBits FHas;                          // set where the row holds a value
    // Integers, money, booleans, floats, dates, times, texts, date-times' instants. A text's cell
    // and the pool change on the text's first read when it was kept as UTF-8 (TextAt).
    mutable std::vector<std::uint64_t> FCells;
    mutable std::vector<QDateTime> FDateTimes;   // made on the first read where an instant is kept;
                                                 // empty until one is made or set
    std::vector<QByteArray> FBytes;
    mutable TTextPool FTexts;
};

// The rows of a dataset and every cursor over them.
struct TStore
{
    explicit TStore(const std::vector<TFieldType> &types);

    std::vector<TColumn> Columns;
    std::vector<quint32> Natural;     // live slots in natural (insertion) order
    std::uint64_t Epoch;
    std::uint64_t Version = 0;        // counts every change
    std::vector<TMemTable *> Cursors;
    std::vector<qint64> AutoInc;      // highest number per column

    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    size_t SlotCount() const { return FSlots; }
    bool IsLive(size_t slot) const { return slot < FSlots && FLive.Get(slot); }

    // A new row at the next slot holding values[0 .. ColumnCount); not yet in Natural.
    quint32 AddRow(const TValue *values);
    // A new row of nulls at the next slot (the loader fills it); not yet in Natural.
    quint32 AddEmptyRow();
    // Room for `rows` row slots in all (a bulk load that knows about how many come).
    void ReserveRows(size_t rows);
    // Forgets the last row added (a staged row the loader dropped).
    void RemoveLastRow();
    void SetRow(quint32 slot, const TValue *values);
    void DropRow(quint32 slot);
    // Moves every row of `other` (a staging store of the same columns) behind these, in natural
    // order; `other` is left empty.
    void Splice(TStore &other);
    void Clear();
    // Compacts the columns' texts where enough of them are released; borrowed texts go stale.
    void CollectGarbage();
    size_t MemoryUsed() const;

private:
    size_t FSlots = 0;
    TBits FLive;
};

// A value that keeps no reference into a store: a borrowed text is copied.
TValue Owned(TValue value);

} // namespace memtable
