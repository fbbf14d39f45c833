/*
 * Stores rows by column, so that one slot number finds a row in every TColumn of a TStore. A text
 * cell holds a reference into its column's TTextPool, which shares UTF-16 texts through a hash
 * table and holds raw UTF-8 apart until a read widens it. Values enter through Set or a typed
 * store and leave through Value and the comparisons, which may write a made date-time or a widened
 * reference back on the way. Splice joins a staged store by moving pool blocks and shifting
 * references, and CollectGarbage copies the texts still in use once enough of a pool is released.
 */
#include "platform/uMemTableStore.h"

#include "platform/uMemTableOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace memtable {

namespace {

// Both the constructor of TStore and its Clear take the next number, so two stores, or one store
// before and after a clear, do not show the same epoch. The counter is atomic because it is shared
// by all stores of the process.
std::atomic<std::uint64_t> GEpoch{1};

// The cell of a date-time stored as a QDateTime, without its instant (no instant is this far out).
constexpr std::uint64_t kNoInstant = std::uint64_t(1) << 63;

QString EmptyText()
{
    // Static because the returned QString points at this array instead of holding a copy.
    static const QChar none[1] = {};
    return QString::fromRawData(none, 0);   // empty but not null, without an allocation
}

// A hash of a short text for a column's sharing table: four units a step, inline. The table is the
// column's own and its texts are the firm's, so a fixed hash does.
size_t HashUnits(const char16_t *text, size_t length)
{
    // Multiplying carries bits upward only, while the table picks a slot by the lowest bits; the
    // shifts bring the high bits back down.
    constexpr std::uint64_t kMul = 0xff51afd7ed558ccdULL;
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ length;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since a text may start at an address not
        // aligned for eight bytes.
        std::memcpy(&word, text + i, sizeof word);
        h = (h ^ word) * kMul;
        h ^= h >> 32;
    }
    for (; i < length; ++i)
        h = (h ^ text[i]) * kMul;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return static_cast<size_t>(h ^ (h >> 29));
}

// Writes ASCII text as UTF-16, sixteen and then eight bytes a step where the processor has SSE2;
// false at the first byte that is not ASCII (what was written by then is left unused).
bool WidenAscii(const char *from, size_t length, char16_t *to)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        // The move mask gathers the top bit of each byte, so it is zero only when all sixteen are
        // below 0x80. Interleaving with zero bytes then turns each byte into one little-endian
        // UTF-16 unit.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    // At most 15 bytes are left, so one step of eight is enough. A text of 27 bytes goes as 16,
    // then 8, then 3 in the loop below.
    if (i + 8 <= length) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + i));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zero));
        i += 8;
    }
#endif
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        if (c >= 0x80)
            return false;
        to[i] = c;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTextPool

namespace {

// Blocks start small, so that the many small tables of the program stay small, and double up to
// a size that keeps a large table's texts in few allocations. A longer text gets a block of its
// own size.
constexpr size_t kFirstBlockUnits = 256;
constexpr size_t kLargestBlockUnits = 32 * 1024;

// Sharing: texts up to this long are looked up; a column whose first texts are mostly different
// stops looking up (and lets go of its table) for the rest of its life. One whose texts almost
// never repeat (descriptions, amounts, ids) is told sooner, at 1,024 or 2,048 lookups: fewer than
// one in 32 found. A column that shares has found several times that by then, even one that
// goes through its first few hundred texts before they repeat (vendors in the order of their
// numbers).
constexpr size_t kLongestShared = 64;
// Past this many entries no new text enters the table, but lookups still find the ones already in
// it.
constexpr size_t kMostShared = 1 << 16;
constexpr size_t kTrialLookups = 4096;
constexpr size_t kFirstTrial = 1024;

// Asked only after a lookup that found nothing. At 1,024 lookups 31 hits give up (31 * 32 = 992)
// and 32 hits go on; the power-of-two test limits this early trial to 1,024 and 2,048. From 4,096
// lookups on, every miss asks whether at least half were hits: 2,047 of 4,096 give up, 2,048 do
// not.
bool SharingGivesUp(size_t lookups, size_t hits)
{
    if (lookups >= kTrialLookups)
        return hits * 2 < lookups;
    return lookups >= kFirstTrial && std::has_single_bit(lookups) && hits * 32 < lookups;
}

} // namespace

// An open-addressing table with linear probing: it holds references into the pool, not texts, so
// dropping it leaves every reference handed out valid. Entries are not removed one by one, so a
// probe may stop at the first free slot.
struct TTextPool::TShared
{
    static constexpr TRef kFree = ~TRef(0);
    struct TSlot
    {
        TRef Ref = kFree;
        size_t Hash = 0;
    };
    std::vector<TSlot> Slots = std::vector<TSlot>(64);   // a power of two, at most half full
    size_t Count = 0;
    size_t Lookups = 0;
    size_t Hits = 0;

    // Doubles the table and places each entry again from its stored hash, without reading the
    // texts. No comparison is needed, since the entries are already known to differ. Slot numbers
    // and masks taken before the call are stale after it.
    void Grow()
    {
        std::vector<TSlot> old(Slots.size() * 2);
        old.swap(Slots);
        const size_t mask = Slots.size() - 1;
        for (const TSlot &slot : old) {
            if (slot.Ref == kFree)
                continue;
            size_t i = slot.Hash & mask;
            while (Slots[i].Ref != kFree)
                i = (i + 1) & mask;
            Slots[i] = slot;
        }
    }
};

// The constructor, destructor and moves are defined here because the unique_ptr to TShared needs
// the complete type, which the header only declares.
TTextPool::TTextPool() : FShared(std::make_unique<TShared>()) {}
TTextPool::~TTextPool() = default;
TTextPool::TTextPool(TTextPool &&) noexcept = default;
TTextPool &TTextPool::operator=(TTextPool &&) noexcept = default;

// Gives the place for a text's units, just past the room for its length. Nothing is counted as
// used until Finish, so the room is simply handed out again if the text is abandoned or found to
// be stored already. Finish must follow before another text is reserved.
char16_t *TTextPool::Reserve(size_t units)
{
    const size_t need = units + kLengthUnits;
    // Only the last block is tried; what is left at the end of an earlier one stays unused.
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < need) {
        const size_t grown = FBlocks.empty() ? kFirstBlockUnits
                                             : std::min(kLargestBlockUnits, FBlocks.back().Size * 2);
        TBlock block;
        // A first text of 1,000 units needs 1,002 and gets a block of exactly that, and the next
        // block is then 2,004 units. Ordinary texts see blocks of 256, 512, 1,024 and so on.
        block.Size = std::max(need, grown);
        block.Data = std::make_unique_for_overwrite<char16_t[]>(block.Size);
        FBlocks.push_back(std::move(block));
    }
    TBlock &block = FBlocks.back();
    return block.Data.get() + block.Used + kLengthUnits;
}

// The text was written where Reserve said; keeps it, unless the same text is there already.
TTextPool::TRef TTextPool::Finish(char16_t *text, size_t length)
{
    TBlock &block = FBlocks.back();
    // Block 2 at offset 40 gives 0x200000028. The offset is that of the length, two units before
    // the text itself.
    const TRef ref = (TRef(FBlocks.size() - 1) << 32) | TRef(block.Used);
    if (FShared && length <= kLongestShared) {
        TShared &shared = *FShared;
        const size_t hash = HashUnits(text, length);
        const size_t mask = shared.Slots.size() - 1;
        size_t i = hash & mask;
        ++shared.Lookups;
        // The loop ends because the table is at most half full, so a free slot exists. Where it
        // ends without a match, i is the slot the new text takes.
        for (; shared.Slots[i].Ref != TShared::kFree; i = (i + 1) & mask) {
            if (shared.Slots[i].Hash != hash)
                continue;
            const QStringView stored = View(shared.Slots[i].Ref);
            // Equal hashes do not prove equal texts, so length and units are compared as well.
            if (static_cast<size_t>(stored.size()) == length
                && std::memcmp(stored.utf16(), text, length * sizeof(char16_t)) == 0) {
                ++shared.Hits;
                return shared.Slots[i].Ref;   // the reserved room is used by the next text
            }
        }
        if (SharingGivesUp(shared.Lookups, shared.Hits)) {
            // Texts already shared keep their references; from here on equal texts are simply
            // stored again.
            FShared.reset();
        } else if (shared.Count < kMostShared) {
            // The 33rd entry in 64 slots makes 66 > 64 and doubles the table to 128.
            shared.Slots[i] = {ref, hash};
            if (++shared.Count * 2 > shared.Slots.size())
                shared.Grow();
        }
    }
    // The length goes in as two 16-bit halves, low half first, as View reads it: 70,000 is stored
    // as 4,464 and 1.
    char16_t *start = block.Data.get() + block.Used;
    start[0] = static_cast<char16_t>(length & 0xffff);
    start[1] = static_cast<char16_t>(length >> 16);
    block.Used += length + kLengthUnits;
    FUnits += length + kLengthUnits;
    return ref;
}

TTextPool::TRef TTextPool::Add(QStringView text)
{
    const auto length = static_cast<size_t>(text.size());
    // The text may lie in this pool: Reserve never moves a block, so the copy is safe.
    char16_t *to = Reserve(length);
    std::memcpy(to, text.utf16(), length * sizeof(char16_t));
    return Finish(to, length);
}

TTextPool::TRef TTextPool::AddUtf8(QByteArrayView utf8)
{
    const auto length = static_cast<size_t>(utf8.size());
    char16_t *to = Reserve(length);
    // The reserved room was not counted, so Add may write over what WidenAscii left there.
    // Decoding UTF-8 gives no more units than there were bytes, so the text fits the same room.
    if (!WidenAscii(utf8.data(), length, to))
        return Add(QString::fromUtf8(utf8));
    return Finish(to, length);
}

void TTextPool::AddRawBlock(size_t need)
{
    // Raw blocks follow the same growth in bytes: 512 at first, doubling up to 65,536, or larger
    // for a longer text.
    const size_t grown = FRawBlocks.empty() ? kFirstBlockUnits * sizeof(char16_t)
                                            : std::min(kLargestBlockUnits * sizeof(char16_t), FRawBlocks.back().Size * 2);
    TRawBlock block;
    block.Size = std::max(need, grown);
    block.Data = std::make_unique_for_overwrite<char[]>(block.Size);
    FRawBlocks.push_back(std::move(block));
}

QByteArrayView TTextPool::Raw(TRef ref) const
{
    // Bit 63 only marks the reference as raw and must be cleared before the upper half is a block
    // number.
    const char *at = FRawBlocks[(ref & ~kRaw) >> 32].Data.get() + (ref & 0xffffffffu);
    std::uint32_t length;
    // Raw texts follow one another without padding, so a length may lie at any address and has to
    // be copied out.
    std::memcpy(&length, at, sizeof length);
    return QByteArrayView(at + kRawLengthBytes, static_cast<qsizetype>(length));
}

TTextPool::TRef TTextPool::Widen(TRef raw)
{
    // These bytes still lie in the raw block, so RawGone has to come last: it may free that block.
    // The caller must put the returned reference in place of the raw one, which may not be widened
    // or released again.
    const QByteArrayView bytes = Raw(raw);
    const TRef ref = AddUtf8(bytes);
    RawGone(static_cast<size_t>(bytes.size()) + kRawLengthBytes);
    return ref;
}

void TTextPool::RawGone(size_t bytes)
{
    FRawReleased += bytes;
    // Each raw text is counted in once by AddRaw and must be counted out once, by Widen or
    // Release; a second time would wrap the unsigned count. Blocks are not freed singly: one raw
    // text still referred to keeps all of them.
    if (--FRawTexts > 0)
        return;
    FRawBlocks.clear();
    FRawBytes = 0;
    FRawReleased = 0;
}

// Only counts; a UTF-16 text stays readable until the pool is cleared or replaced. One shared by
// ten rows is counted ten times if all ten let go of it, so FReleased can exceed what is really
// free.
void TTextPool::Release(TRef ref)
{
    if (IsRaw(ref))
        RawGone(static_cast<size_t>(Raw(ref).size()) + kRawLengthBytes);
    else
        FReleased += static_cast<size_t>(View(ref).size()) + kLengthUnits;
}

// Measured in UTF-16 units; a raw byte counts as half of one.
bool TTextPool::Wasteful() const
{
    // Nothing is worth compacting below 65,536 released units (128 KiB). Above that, 70,000
    // released of 130,000 in use qualifies, since 140,000 >= 130,000.
    const size_t released = FReleased + FRawReleased / 2;
    return released >= 64 * 1024 && released * 2 >= FUnits + FRawBytes / 2;
}

TTextPool::TOffsets TTextPool::Adopt(TTextPool &&other)
{
    // An empty pool takes the other whole, sharing table included, and references stay as they
    // are. The Clear after it is needed because a move leaves the counts in place and the table
    // pointer null.
    if (FBlocks.empty() && FRawBlocks.empty()) {
        *this = std::move(other);
        other.Clear();
        return {};
    }
    // Taken before any block is added. With three blocks here, block 1 of the other becomes block
    // 4, and offsets inside a block do not change.
    const TOffsets offsets{TRef(FBlocks.size()) << 32, TRef(FRawBlocks.size()) << 32};
    // The adopted texts are not entered in this pool's sharing table, so a text present in both
    // pools stays stored twice.
    for (TBlock &block : other.FBlocks)
        FBlocks.push_back(std::move(block));
    for (TRawBlock &block : other.FRawBlocks)
        FRawBlocks.push_back(std::move(block));
    FUnits += other.FUnits;
    FReleased += other.FReleased;
    FRawTexts += other.FRawTexts;
    FRawBytes += other.FRawBytes;
    FRawReleased += other.FRawReleased;
    other.Clear();
    return offsets;
}

void TTextPool::Clear()
{
    FBlocks.clear();
    // A new table, so a column that had stopped sharing gets a new trial after a clear.
    FShared = std::make_unique<TShared>();
    FUnits = 0;
    FReleased = 0;
    FRawBlocks.clear();
    FRawTexts = 0;
    FRawBytes = 0;
    FRawReleased = 0;
}

// Counts whole blocks, including the room no text has taken yet.
size_t TTextPool::MemoryUsed() const
{
    size_t bytes = FBlocks.capacity() * sizeof(TBlock) + FRawBlocks.capacity() * sizeof(TRawBlock);
    for (const TBlock &block : FBlocks)
        bytes += block.Size * sizeof(char16_t);
    for (const TRawBlock &block : FRawBlocks)
        bytes += block.Size;
    if (FShared)
        bytes += sizeof(TShared) + FShared->Slots.capacity() * sizeof(TShared::TSlot);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// TColumn

TColumn::TColumn(TFieldType type) : FType(type)
{
    // The kind decides which vectors have cells at all: FCells for Cell, Text and DateTime, with
    // FDateTimes beside it for the last, and FBytes for Bytes.
    if (IsStringType(type))
        FKind = TKind::Text;
    else if (IsBlobType(type))
        FKind = TKind::Bytes;
    else if (type == ftDateTime || type == ftTimeStamp)
        FKind = TKind::DateTime;
    else
        FKind = TKind::Cell;
}

void TColumn::Grow(size_t rows)
{
    if (rows > FRoom)
        Widen(rows);
    FSize = rows;
}

// Rows are added a room at a time, so that a new row is a count and not a push per column; the
// cells past the last row are kept null (a removed last row is cleared first).
void TColumn::Widen(size_t rows)
{
    // The minimum of 16 also gets an empty column started: PushNull asks for FRoom * 2, which is 0
    // there.
    rows = std::max<size_t>(rows, 16);
    if (rows <= FRoom)
        return;
    FRoom = rows;
    FHas.Widen(rows);
    switch (FKind) {
    case TKind::Cell:
    case TKind::Text: FCells.resize(rows); return;
    case TKind::DateTime:
        FCells.resize(rows);
        // Stays empty while no date-time was made or set, so a column that is only loaded pays for
        // the instants alone.
        if (!FDateTimes.empty())
            FDateTimes.resize(rows);
        return;
    case TKind::Bytes: FBytes.resize(rows); return;
    }
}

QDateTime &TColumn::Made(size_t row) const
{
    // Sized to the whole room at once, so later calls move nothing until the column widens; a
    // reference returned here is good only until then.
    if (FDateTimes.size() < FRoom)
        FDateTimes.resize(FRoom);
    return FDateTimes[row];
}

const QDateTime &TColumn::DateTimeAt(size_t row) const
{
    QDateTime &made = Made(row);
    // A null made value means not read yet, unless the cell says there is no instant. In that case
    // the stored QDateTime is the value itself, even if it is null, and there is nothing to make
    // it from.
    if (made.isNull() && FCells[row] != kNoInstant)
        made = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(FCells[row]), Qt::LocalTime);
    return made;
}

TValue TColumn::Value(size_t row) const
{
    if (IsNull(row))
        return TValue();
    switch (FKind) {
    case TKind::Cell: break;
    case TKind::DateTime: return DateTimeAt(row);
    case TKind::Bytes: return FBytes[row];
    case TKind::Text: {
        // The cell of an empty text is a marker and not a reference, so it must be caught before
        // TextAt.
        if (FCells[row] == kEmptyText)
            return EmptyText();
        const QStringView view = TextAt(row);
        return QString::fromRawData(reinterpret_cast<const QChar *>(view.utf16()), view.size());
    }
    }
    // Only Cell columns get here; the field type tells how to read the 64 bits.
    const std::uint64_t cell = FCells[row];
    if (IsFloatType(FType))
        return std::bit_cast<double>(cell);
    if (FType == ftDate)
        return QDate::fromJulianDay(static_cast<qint64>(cell));
    if (FType == ftTime)
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(cell));
    return static_cast<qint64>(cell);
}

TValue TColumn::OwnedValue(size_t row) const { return Owned(Value(row)); }

void TColumn::Push(const TValue &value)
{
    PushNull();
    Set(FSize - 1, value);
}

void TColumn::Reserve(size_t rows) { Widen(rows); }

void TColumn::PopBack()
{
    // The column must hold a row. Clearing it matters because PushNull only raises the count and
    // takes the cell as it finds it.
    SetNull(FSize - 1);
    --FSize;
}

void TColumn::Set(size_t row, const TValue &value)
{
    if (const auto *n = std::get_if<qint64>(&value))
        SetInteger(row, *n);
    else if (const auto *d = std::get_if<double>(&value))
        SetFloat(row, *d);
    else if (const auto *s = std::get_if<QString>(&value))
        SetText(row, *s);
    else if (const auto *date = std::get_if<QDate>(&value))
        SetDate(row, *date);
    else if (const auto *time = std::get_if<QTime>(&value))
        SetTime(row, *time);
    else if (const auto *dt = std::get_if<QDateTime>(&value))
        SetDateTime(row, *dt);
    else if (const auto *b = std::get_if<QByteArray>(&value))
        SetBytes(row, *b);
    else
        SetNull(row);
}

// Reads both the null bit and the cell, so it has to run before a store changes either. Nulls and
// empty texts have nothing in the pool to release.
void TColumn::ReleaseText(size_t row)
{
    if (FKind == TKind::Text && !IsNull(row) && FCells[row] != kEmptyText)
        FTexts.Release(FCells[row]);
}

void TColumn::SetNull(size_t row)
{
    ReleaseText(row);
    FHas.Set(row, false);
    switch (FKind) {
    case TKind::Cell:
    case TKind::Text: FCells[row] = 0; return;
    case TKind::DateTime:
        FCells[row] = 0;
        // The vector may still be empty, when no date-time of this column was made or set.
        if (row < FDateTimes.size())
            FDateTimes[row] = QDateTime();
        return;
    case TKind::Bytes: FBytes[row] = QByteArray(); return;
    }
}

void TColumn::Drop(size_t row) { SetNull(row); }

// The typed stores are called with values of the column's kind only (the dataset converts first);
// a value of another kind is a fault in the dataset, and the row is left null rather than hold a
// value its field cannot have.
void TColumn::SetInteger(size_t row, qint64 value)
{
    Q_ASSERT_X(HoldsWholeNumbers(),
               "TColumn::SetInteger", "an integer stored in a column of another kind");
    FCells[row] = static_cast<std::uint64_t>(value);
    FHas.Set(row, true);
}

void TColumn::SetFloat(size_t row, double value)
{
    Q_ASSERT_X(IsFloatType(FType), "TColumn::SetFloat", "a float stored in a column of another kind");
    FCells[row] = std::bit_cast<std::uint64_t>(value);
    FHas.Set(row, true);
}

void TColumn::SetDate(size_t row, const QDate &value)
{
    Q_ASSERT_X(FType == ftDate, "TColumn::SetDate", "a date stored in a column of another kind");
    // An invalid date has no day number to keep, so it becomes a null. A valid one is its Julian
    // day: 1 January 2000 is 2451545.
    if (!value.isValid())
        return SetNull(row);
    FCells[row] = static_cast<std::uint64_t>(value.toJulianDay());
    FHas.Set(row, true);
}

void TColumn::SetTime(size_t row, const QTime &value)
{
    Q_ASSERT_X(FType == ftTime, "TColumn::SetTime", "a time stored in a column of another kind");
    // An invalid time becomes a null as well; 01:02:03 is stored as 3,723,000.
    if (!value.isValid())
        return SetNull(row);
    FCells[row] = static_cast<std::uint64_t>(value.msecsSinceStartOfDay());
    FHas.Set(row, true);
}

void TColumn::SetDateTime(size_t row, const QDateTime &value)
{
    Q_ASSERT_X(FKind == TKind::DateTime, "TColumn::SetDateTime",
               "a date-time stored in a column of another kind");
    if (FKind != TKind::DateTime)
        return SetNull(row);
    // Marks the QDateTime beside the cell as the value, so that DateTimeAt and Compare do not take
    // an older instant for it.
    FCells[row] = kNoInstant;
    Made(row) = value;
    FHas.Set(row, true);
}

void TColumn::SetInstant(size_t row, qint64 msecsSinceEpoch)
{
    Q_ASSERT_X(FKind == TKind::DateTime, "TColumn::SetInstant", "an instant stored in a column of another kind");
    if (FKind != TKind::DateTime)
        return SetNull(row);
    FCells[row] = static_cast<std::uint64_t>(msecsSinceEpoch);
    // A date-time made from the previous value must go, or DateTimeAt would find it and return it
    // in place of the new instant.
    if (row < FDateTimes.size())
        FDateTimes[row] = QDateTime();
    FHas.Set(row, true);
}

void TColumn::SetText(size_t row, QStringView value)
{
    Q_ASSERT_X(FKind == TKind::Text, "TColumn::SetText", "a text stored in a column of another kind");
    if (FKind != TKind::Text)
        return SetNull(row);
    // The comparison is exact, so a change of case alone is stored. A raw text is not widened just
    // to be compared; it is released and replaced.
    if (!IsNull(row) && FCells[row] != kEmptyText && !TTextPool::IsRaw(FCells[row])
        && FTexts.View(FCells[row]) == value)
        return;   // an edit that left the text as it was adds nothing to the pool
    // The value may be borrowed from the very text released here: releasing leaves UTF-16 blocks
    // alone, so Add can still copy from it.
    ReleaseText(row);
    FCells[row] = value.isEmpty() ? kEmptyText : FTexts.Add(value);
    FHas.Set(row, true);
}

void TColumn::SetTextUtf8(size_t row, QByteArrayView utf8)
{
    Q_ASSERT_X(FKind == TKind::Text, "TColumn::SetTextUtf8", "a text stored in a column of another kind");
    if (FKind != TKind::Text)
        return SetNull(row);
    // Releasing the last raw text frees the raw blocks, so the bytes passed in must not lie in
    // this column's own pool.
    ReleaseText(row);
    FCells[row] = utf8.isEmpty() ? kEmptyText : FTexts.AddRaw(utf8);
    FHas.Set(row, true);
}

void TColumn::SetBytes(size_t row, QByteArray value)
{
    Q_ASSERT_X(FKind == TKind::Bytes, "TColumn::SetBytes", "bytes stored in a column of another kind");
    if (FKind != TKind::Bytes)
        return SetNull(row);
    FBytes[row] = std::move(value);
    FHas.Set(row, true);
}

int TColumn::Compare(size_t a, size_t b) const
{
    const bool nullA = IsNull(a);
    const bool nullB = IsNull(b);
    // Two nulls are equal, and a null comes before any value.
    if (nullA || nullB)
        return nullA == nullB ? 0 : (nullA ? -1 : 1);
    switch (FKind) {
    case TKind::DateTime:
        // Compared as signed numbers, so instants before 1970, which are negative, come first.
        // When either row has no instant, both are compared as QDateTime; the first of those reads
        // gives FDateTimes its full room, so the second cannot move the value already referred to.
        if (FCells[a] != kNoInstant && FCells[b] != kNoInstant)
            return ThreeWay(static_cast<qint64>(FCells[a]), static_cast<qint64>(FCells[b]));
        return ThreeWay(DateTimeAt(a), DateTimeAt(b));
    case TKind::Bytes: return ThreeWay(FBytes[a], FBytes[b]);
    case TKind::Text:
        if (FCells[a] == FCells[b])
            return 0;   // one text kept once in the pool (a statement's repeated dates)
        // The pool's blocks never move, so widening b leaves the view of a as it was.
        return CompareViews(TextOrEmpty(a), TextOrEmpty(b));
    case TKind::Cell: break;
    }
    if (IsFloatType(FType))
        return ThreeWay(std::bit_cast<double>(FCells[a]), std::bit_cast<double>(FCells[b]));
    return ThreeWay(static_cast<qint64>(FCells[a]), static_cast<qint64>(FCells[b]));
}

int TColumn::CompareViews(QStringView x, QStringView y)
{
    // Settles shared texts, and two empty views, without looking at a unit.
    if (x.utf16() == y.utf16() && x.size() == y.size())
        return 0;
    // Case only breaks ties: "apple" and "Apple" are told apart by the second call.
    const int c = CompareText(x, y, true);
    return c != 0 ? c : CompareText(x, y, false);
}

std::vector<QStringView> TColumn::SortViews(const std::vector<quint32> &rows, size_t slotCount) const
{
    // Indexed by slot and not by position in rows, so every row listed must be below slotCount.
    std::vector<QStringView> views(slotCount);
    for (const quint32 row : rows)
        if (!IsNull(row))
            views[row] = TextOrEmpty(row);   // the pool's blocks never move: each view stays good
    return views;
}

std::vector<quint32> TColumn::SortRanks(const std::vector<quint32> &rows, const std::vector<QStringView> &views) const
{
    // With 100 rows at most 12 distinct texts are accepted, and a 13th gives up with an empty
    // result. Fewer than 16 rows give up at once, so callers must be ready to sort without ranks.
    const size_t most = rows.size() / 8;
    if (most < 2)
        return {};
    // Each distinct text once, found by where it lies in the pool: a text kept once has one place.
    // A text stored twice (a column that stopped sharing) is two places that rank alike.
    std::vector<QStringView> distinct;
    std::vector<quint32> ranks(views.size(), 0);   // by slot: the distinct text's number, then its rank
    // For 12 texts the capacity is 32 and the shift 59, which leaves the top five bits of the
    // product as a slot from 0 to 31. At most 12 of 32 places fill, so a probe always meets a free
    // one.
    const size_t capacity = std::bit_ceil(most * 2);
    const int shift = 64 - std::countr_zero(capacity);
    std::vector<const char16_t *> places(capacity, nullptr);
    std::vector<quint32> numbers(capacity, 0);
    constexpr quint32 kEmpty = 1;   // an empty text's rank, before every other text
    for (const quint32 row : rows) {
        if (IsNull(row))
            continue;
        const QStringView view = views[row];
        if (view.isEmpty()) {
            ranks[row] = kEmpty;
            continue;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(view.utf16());
        size_t i = static_cast<size_t>((std::uint64_t(at) * 0x9e3779b97f4a7c15ULL) >> shift);
        while (places[i] && places[i] != view.utf16())
            i = (i + 1) & (capacity - 1);
        if (!places[i]) {
            if (distinct.size() == most)
                return {};
            places[i] = view.utf16();
            numbers[i] = static_cast<quint32>(distinct.size());
            distinct.push_back(view);
        }
        // A provisional rank: the text's number plus 2, which leaves 0 for nulls and 1 for empty
        // texts.
        ranks[row] = numbers[i] + kEmpty + 1;
    }
    std::vector<quint32> order(distinct.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<quint32>(i);
    std::sort(order.begin(), order.end(),
              [&distinct](quint32 a, quint32 b) { return CompareViews(distinct[a], distinct[b]) < 0; });
    std::vector<quint32> rankOf(distinct.size());
    quint32 rank = kEmpty;
    for (size_t i = 0; i < order.size(); ++i) {
        // Texts that compare equal but lie in two places get one rank, so the rank rises only
        // where neighbours differ.
        if (i == 0 || CompareViews(distinct[order[i - 1]], distinct[order[i]]) != 0)
            ++rank;
        rankOf[order[i]] = rank;
    }
    // Replaces the provisional ranks by the final ones. If "b" was met before "a", their rows hold
    // 2 and 3 and become 3 and 2. A row may be listed only once, or its final rank would be taken
    // for a provisional one.
    for (const quint32 row : rows)
        if (ranks[row] > kEmpty)
            ranks[row] = rankOf[ranks[row] - kEmpty - 1];
    return ranks;
}

int TColumn::Compare(size_t row, const TValue &key, bool caseInsensitive) const
{
    // A null key matches null rows only and comes before every other row.
    if (IsNullValue(key))
        return IsNull(row) ? 0 : 1;
    if (IsNull(row))
        return -1;
    if (FKind == TKind::Text) {
        if (const auto *s = std::get_if<QString>(&key)) {
            return CompareText(TextOrEmpty(row), *s, caseInsensitive);
        }
    }
    // Whole numbers are compared straight from the cell; a key of another type, such as a double,
    // goes through CompareValues below.
    if (HoldsWholeNumbers())
        if (const auto *n = std::get_if<qint64>(&key))
            return ThreeWay(static_cast<qint64>(FCells[row]), *n);
    return CompareValues(Value(row), key, caseInsensitive);
}

bool TColumn::StartsWith(size_t row, const QString &prefix, bool caseInsensitive) const
{
    // A null row has no prefix, not even an empty one.
    if (FKind != TKind::Text || IsNull(row))
        return false;
    const QStringView text = TextOrEmpty(row);
    if (text.size() < prefix.size())
        return false;
    return CompareText(text.left(prefix.size()), prefix, caseInsensitive) == 0;
}

void TColumn::Append(TColumn &&other)
{
    // An empty column takes the other's vectors whole, and references into the pool stay as they
    // are. The Clear resets the sizes, which a move leaves behind.
    if (FSize == 0) {
        *this = std::move(other);
        other.Clear();
        return;
    }
    // Grow sets FSize to the new total, so the old end has to be noted first.
    const size_t base = FSize;
    const size_t count = other.FSize;
    Grow(base + count);
    for (size_t i = 0; i < count; ++i)
        FHas.Set(base + i, other.FHas.Get(i));
    switch (FKind) {
    case TKind::Cell: std::copy(other.FCells.begin(), other.FCells.begin() + count, FCells.begin() + base); break;
    case TKind::DateTime:
        std::copy(other.FCells.begin(), other.FCells.begin() + count, FCells.begin() + base);
        if (!other.FDateTimes.empty()) {
            // Gives this column its made date-times if it had none. In the opposite case the new
            // rows keep null ones and are made from their instants when read.
            Made(base);
            std::move(other.FDateTimes.begin(), other.FDateTimes.begin() + count, FDateTimes.begin() + base);
        }
        break;
    case TKind::Bytes: std::move(other.FBytes.begin(), other.FBytes.begin() + count, FBytes.begin() + base); break;
    case TKind::Text: {
        const TTextPool::TOffsets offsets = FTexts.Adopt(std::move(other.FTexts));
        for (size_t i = 0; i < count; ++i) {
            const std::uint64_t cell = other.FCells[i];
            // A null's 0 and the empty-text marker are not references: shifting the marker would
            // turn it into a reference to no text. A text of block 0 goes to block 2 if two blocks
            // were here before.
            FCells[base + i] = !other.FHas.Get(i) || cell == kEmptyText ? cell : TTextPool::Moved(cell, offsets);
        }
        break;
    }
    }
    other.Clear();
}

void TColumn::CollectGarbage(const TBits &live)
{
    if (FKind != TKind::Text || !FTexts.Wasteful())
        return;
    TTextPool fresh;
    std::unordered_map<std::uint64_t, std::uint64_t> moved;   // keeps shared texts shared
    for (size_t row = 0; row < FSize; ++row) {
        // Rows without a pool text need no copy and keep their cells.
        if (IsNull(row) || FCells[row] == kEmptyText)
            continue;
        if (!live.Get(row)) {
            // A slot no longer live that still holds a text loses it here, so every reference left
            // in the column points into the fresh pool after the swap.
            SetNull(row);
            continue;
        }
        const std::uint64_t cell = FCells[row];
        const auto [it, added] = moved.try_emplace(cell, 0);
        // A raw text is copied as raw, so compacting widens nothing. The old pool keeps all its
        // bytes until it is replaced below, and each cell must have been rewritten by then.
        if (added)
            it->second = TTextPool::IsRaw(cell) ? fresh.AddRaw(FTexts.Raw(cell)) : fresh.Add(FTexts.View(cell));
        FCells[row] = it->second;
    }
    FTexts = std::move(fresh);
}

void TColumn::Clear()
{
    FSize = 0;
    // Must go to 0 together with the vectors, or the next PushNull would count a row that has no
    // cell.
    FRoom = 0;
    FHas.Clear();
    FCells = {};
    FDateTimes = {};
    FBytes = {};
    FTexts.Clear();
}

size_t TColumn::MemoryUsed() const
{
    size_t bytes = FHas.MemoryUsed() + FCells.capacity() * sizeof(std::uint64_t)
                   + FDateTimes.capacity() * sizeof(QDateTime) + FBytes.capacity() * sizeof(QByteArray)
                   + FTexts.MemoryUsed();
    // A QByteArray that shares its data with another holder is counted in full here.
    for (const QByteArray &b : FBytes)
        bytes += static_cast<size_t>(b.capacity());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// TStore

TStore::TStore(const std::vector<TFieldType> &types) : Epoch(GEpoch.fetch_add(1))
{
    Columns.reserve(types.size());
    for (const TFieldType type : types)
        Columns.emplace_back(type);
    AutoInc.assign(types.size(), 0);
}

quint32 TStore::AddRow(const TValue *values)
{
    // The array must hold one value for each column, in column order.
    for (size_t c = 0; c < Columns.size(); ++c)
        Columns[c].Push(values[c]);
    FLive.Resize(++FSlots);
    FLive.Set(FSlots - 1, true);
    return static_cast<quint32>(FSlots - 1);
}

quint32 TStore::AddEmptyRow()
{
    for (TColumn &column : Columns)
        column.PushNull();
    // Grew adds a word only when the count passes a multiple of 64, as 65 does, so it needs FLive
    // to hold exactly the words of the rows before it.
    FLive.Grew(++FSlots);
    FLive.Set(FSlots - 1, true);
    return static_cast<quint32>(FSlots - 1);
}

void TStore::ReserveRows(size_t rows)
{
    for (TColumn &column : Columns)
        column.Reserve(rows);
    // Reserves capacity without adding words, which keeps the count of words right for Grew.
    FLive.Reserve(rows);
}

void TStore::RemoveLastRow()
{
    for (TColumn &column : Columns)
        column.PopBack();
    // Resize drops whole words only, so the bit is cleared by hand. Natural is not touched: the
    // row must not have been entered there.
    FLive.Set(FSlots - 1, false);
    FLive.Resize(--FSlots);
}

void TStore::SetRow(quint32 slot, const TValue *values)
{
    for (size_t c = 0; c < Columns.size(); ++c)
        Columns[c].Set(slot, values[c]);
}

// The slot stays taken and empty, so the other rows keep their numbers. Taking it out of Natural
// is left to the caller.
void TStore::DropRow(quint32 slot)
{
    for (TColumn &column : Columns)
        column.Drop(slot);
    FLive.Set(slot, false);
}

void TStore::Splice(TStore &other)
{
    const size_t base = FSlots;
    for (size_t c = 0; c < Columns.size(); ++c)
        Columns[c].Append(std::move(other.Columns[c]));
    Natural.reserve(Natural.size() + other.FSlots);
    FLive.Resize(base + other.FSlots);
    // Works from the live bits and does not read the other's Natural. With 10 slots here and slot
    // 1 of three dropped there, Natural gains 10 and 12, while 11 comes over as a dead slot.
    // Epoch, Version and AutoInc of both stores stay as they were.
    for (size_t i = 0; i < other.FSlots; ++i) {
        const bool live = other.FLive.Get(i);
        FLive.Set(base + i, live);
        if (live)
            Natural.push_back(static_cast<quint32>(base + i));
    }
    FSlots = base + other.FSlots;
    other.Natural.clear();
    other.FLive.Clear();
    other.FSlots = 0;
}

void TStore::Clear()
{
    for (TColumn &column : Columns)
        column.Clear();
    Natural.clear();
    FLive.Clear();
    FSlots = 0;
    // Slots start again from 0, and the new epoch tells them from the slots before the clear.
    // AutoInc is not reset, so the highest numbers survive it.
    Epoch = GEpoch.fetch_add(1);
    ++Version;
}

// Rewrites text cells only: slot numbers, Natural and the count of slots stay the same, and dead
// slots are not closed up.
void TStore::CollectGarbage()
{
    for (TColumn &column : Columns)
        column.CollectGarbage(FLive);
}

size_t TStore::MemoryUsed() const
{
    size_t bytes = sizeof(TStore) + Columns.capacity() * sizeof(TColumn) + Natural.capacity() * sizeof(quint32)
                   + FLive.MemoryUsed();
    for (const TColumn &column : Columns)
        bytes += column.MemoryUsed();
    return bytes;
}

// ---------------------------------------------------------------------------------------------

TValue Owned(TValue value)
{
    // Text is the only kind that Value lends out of a pool; the other values own or share what
    // they hold and pass through unchanged.
    if (auto *s = std::get_if<QString>(&value))
        *s = OwnedText(*s);
    return value;
}

} // namespace memtable
