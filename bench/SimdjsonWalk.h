#pragma once

// The floor of reading a JSON answer: simdjson On-Demand over the whole text from a padded copy
// made beforehand, touching every key and every value once (objects and arrays at any depth).
// The benchmarks that read an answer into the program's records measure against it.

#include <QByteArray>

#include <simdjson.h>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace simdjsonwalk {

inline size_t Touch(simdjson::ondemand::value value)
{
    size_t touched = 0;
    switch (value.type().value()) {
    case simdjson::ondemand::json_type::object:
        for (auto member : value.get_object()) {
            touched += member.unescaped_key().value().size();
            touched += Touch(member.value());
        }
        break;
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array())
            touched += Touch(element.value());
        break;
    case simdjson::ondemand::json_type::string: touched += value.get_string().value().size(); break;
    case simdjson::ondemand::json_type::number: touched += static_cast<size_t>(value.get_double().value()); break;
    case simdjson::ondemand::json_type::boolean: touched += value.get_bool().value(); break;
    case simdjson::ondemand::json_type::null: touched += value.is_null().value(); break;
    }
    return touched;
}

// The floor of reading a table's rows as the service answers a read: a list of row objects with
// scalar members. Every member's name is read (unescaped) and every value once as its own type: a
// string's text, a whole number as a 64-bit integer and any other number as a double, a boolean,
// a null; and the text must end after the list. Out of line, so that a profile of one call counts
// the walk alone.
[[gnu::noinline]] inline size_t WalkRows(simdjson::ondemand::parser &parser, const simdjson::padded_string &body)
{
    size_t touched = 0;
    simdjson::ondemand::document doc = parser.iterate(body);
    for (auto row : doc.get_array()) {
        for (auto member : row.get_object()) {
            touched += member.unescaped_key().value().size();
            simdjson::ondemand::value value = member.value();
            switch (value.type().value()) {
            case simdjson::ondemand::json_type::string: touched += value.get_string().value().size(); break;
            case simdjson::ondemand::json_type::number: {
                std::int64_t whole = 0;
                touched += value.get_int64().get(whole) == simdjson::SUCCESS
                               ? static_cast<size_t>(whole)
                               : static_cast<size_t>(value.get_double().value());
                break;
            }
            case simdjson::ondemand::json_type::boolean: touched += value.get_bool().value(); break;
            case simdjson::ondemand::json_type::null: touched += value.is_null().value(); break;
            case simdjson::ondemand::json_type::object:
            case simdjson::ondemand::json_type::array: break;
            }
        }
    }
    const char *after = nullptr;
    if (doc.current_location().get(after) == simdjson::SUCCESS)   // no location past the end
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    return touched;
}

// The fair floor of a table's load, as lean as a plain program would write it: the walk of
// WalkRows with every value kept as the table keeps it, in columns declared before the read with
// the kind of their field (as a table knows its fields), each given room for the body's rows once
// the first rows tell their size and keeping that room from one load to the next (as a table
// does). A value of its column's kind is read as that kind at once: a text copied once into its
// column's pool (found by one scan for its closing quote, unescaped first only when it holds an
// escape), a whole number, a boolean, money as ten-thousandths, a fraction as a double, a date-time
// text as its instant (milliseconds since 1970, UTC); any other value (a null, another type) is
// kept as its own type. Each member's name is compared as it stands in the text with the name of
// the same place in the row before, and looked up only when it is not that one. Any load must at
// least read each value and keep it so; what a load costs beyond it is its own.
struct TKeptColumns
{
    enum class TDeclared : std::uint8_t { Text, Whole, Bool, Money, Real, DateTime };
    // What a row's cell holds.
    enum TKind : std::uint8_t { kNull, kText, kWhole, kReal, kBool };
    struct TColumn
    {
        std::string Name;
        TDeclared Declared = TDeclared::Text;
        std::vector<std::uint8_t> Kinds;     // a row's TKind; kNull where the row has none
        std::vector<std::uint64_t> Cells;    // a row's number, boolean, instant, double's bits, or
                                             // its text's place in the pool (offset << 32 | length)
        std::vector<char> Pool;              // the texts one after the other, 16 bytes of room after
        size_t PoolUsed = 0;
    };
    std::vector<TColumn> Columns;
    size_t Rows = 0;

    TKeptColumns(std::initializer_list<std::pair<const char *, TDeclared>> declared)
    {
        for (const auto &[name, kind] : declared)
            Columns.push_back(TColumn{name, kind, {}, {}, {}, 0});
    }
    // Ready for the next load: no values, the columns' room kept.
    void Clear()
    {
        for (TColumn &column : Columns) {
            std::fill(column.Kinds.begin(), column.Kinds.end(), std::uint8_t(kNull));
            column.PoolUsed = 0;
        }
        Rows = 0;
    }
    // Room for `rows` rows in every column; seen: the rows read so far, whose texts tell each
    // column's room for texts (0: the texts' room as it is).
    void Room(size_t rows, size_t seen)
    {
        for (TColumn &column : Columns) {
            if (column.Kinds.size() < rows) {
                column.Kinds.resize(rows, std::uint8_t(kNull));
                column.Cells.resize(rows);
            }
            const size_t text = seen > 0 && column.PoolUsed > 0 ? rows * (column.PoolUsed / seen + 1) + 16 : 0;
            if (column.Pool.size() < text)
                column.Pool.resize(text);
        }
    }
};

// `count` digits at `at` as a number; false when one is no digit or the text ends first.
[[gnu::always_inline]] inline bool ReadDigits(std::string_view text, size_t at, size_t count, int &out)
{
    out = 0;
    if (at + count > text.size())
        return false;
    for (size_t i = at; i < at + count; ++i) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
        if (d > 9)
            return false;
        out = out * 10 + static_cast<int>(d);
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SS[.mmm](Z|±HH:MM)" as milliseconds since 1970 UTC; false when it is not one.
[[gnu::always_inline]] inline bool ReadInstant(std::string_view text, std::int64_t &ms)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    if (text.size() < 20 || !ReadDigits(text, 0, 4, year) || text[4] != '-' || !ReadDigits(text, 5, 2, month)
        || text[7] != '-' || !ReadDigits(text, 8, 2, day) || text[10] != 'T' || !ReadDigits(text, 11, 2, hour)
        || text[13] != ':' || !ReadDigits(text, 14, 2, minute) || text[16] != ':' || !ReadDigits(text, 17, 2, second))
        return false;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        if (!ReadDigits(text, at + 1, 3, milli))
            return false;
        at += 4;
    }
    int offset = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh = 0, om = 0;
        if (!ReadDigits(text, at + 1, 2, oh) || text.size() <= at + 3 || text[at + 3] != ':' || !ReadDigits(text, at + 4, 2, om))
            return false;
        offset = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    } else if (at >= text.size() || text[at] != 'Z') {
        return false;
    }
    // Days from the civil date (Howard Hinnant's algorithm).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
    ms = ((days * 24 + hour) * 60 + minute - offset) * 60000LL + second * 1000LL + milli;
    return true;
}

// Where a string's text ends (its closing quote) when it holds no escape before it; nullptr when
// it does. `text` is just past the opening quote; the padding after the body lets a scan of 16
// bytes at a time read past the quote.
[[gnu::always_inline]] inline const char *PlainTextEnd(const char *text)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;; text += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
        const unsigned quotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
        const unsigned escapes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
        if ((quotes | escapes) == 0)
            continue;
        const unsigned first = unsigned(__builtin_ctz(quotes | escapes));
        return (quotes >> first) & 1 ? text + first : nullptr;
    }
}

// A number's text as ten-thousandths ("-12.34" as -123400); false for any other form (an exponent,
// more than four decimals), which is read as a double.
[[gnu::always_inline]] inline bool ReadTenThousandths(std::string_view text, std::int64_t &out)
{
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    at += negative ? 1 : 0;
    std::int64_t whole = 0;
    size_t digits = 0;
    for (; at < text.size() && unsigned(text[at] - '0') <= 9; ++at, ++digits)
        whole = whole * 10 + (text[at] - '0');
    if (digits == 0 || digits > 14)
        return false;
    std::int64_t fraction = 0;
    int places = 0;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && unsigned(text[at] - '0') <= 9; ++at, ++places) {
            if (places == 4)
                return false;
            fraction = fraction * 10 + (text[at] - '0');
        }
        if (places == 0)
            return false;
    }
    if (at < text.size() && static_cast<unsigned char>(text[at]) > ' ' && text[at] != ',' && text[at] != '}'
        && text[at] != ']')
        return false;
    for (; places < 4; ++places)
        fraction *= 10;
    out = (whole * 10000 + fraction) * (negative ? -1 : 1);
    return true;
}

[[gnu::noinline]] inline size_t WalkAndKeepRows(simdjson::ondemand::parser &parser, const simdjson::padded_string &body,
                                                TKeptColumns &out)
{
    using TDeclared = TKeptColumns::TDeclared;
    using TColumn = TKeptColumns::TColumn;
    constexpr size_t kRowsBeforeRoom = 16;
    constexpr size_t kUnknown = ~size_t(0);
    // The name of a place in the row as it stands in the text, with its closing quote, in words
    // of 8 bytes (the padding after the text leaves room to read a whole word past any name).
    struct TPlace
    {
        std::array<std::uint64_t, 4> Words{};
        std::array<std::uint64_t, 4> Masks{};
        size_t Count = 0;   // words; 0: the name is too long to be compared so
        size_t Column = kUnknown;
        void Spell(std::string_view name)
        {
            const std::string spelled = std::string(name) + '"';
            Count = spelled.size() <= 32 ? (spelled.size() + 7) / 8 : 0;
            for (size_t i = 0; i < spelled.size() && i < 32; ++i) {
                Words[i / 8] |= std::uint64_t(static_cast<unsigned char>(spelled[i])) << (8 * (i % 8));
                Masks[i / 8] |= std::uint64_t(0xFF) << (8 * (i % 8));
            }
        }
        bool Spelled(const char *raw) const
        {
            if (Count == 0)
                return false;
            for (size_t i = 0; i < Count; ++i) {
                std::uint64_t word = 0;
                std::memcpy(&word, raw + 8 * i, 8);
                if ((word & Masks[i]) != Words[i])
                    return false;
            }
            return true;
        }
    };
    std::vector<TPlace> places;
    std::vector<TColumn> &columns = out.Columns;
    const auto columnOf = [&](auto &member, size_t place) __attribute__((always_inline)) -> size_t {
        const char *raw = member.key().value().raw();
        if (place < places.size() && places[place].Spelled(raw))
            return places[place].Column;
        const std::string_view name = member.unescaped_key().value();
        size_t column = 0;
        while (column < columns.size() && columns[column].Name != name)
            ++column;
        if (place >= places.size())
            places.resize(place + 1);
        places[place] = TPlace{};
        places[place].Spell(name);
        places[place].Column = column < columns.size() ? column : kUnknown;
        return places[place].Column;
    };
    const auto keepText = [](TColumn &column, size_t row, const char *text, size_t length, bool padded)
                              __attribute__((always_inline)) {
        if (column.PoolUsed + length + 16 > column.Pool.size())
            column.Pool.resize(std::max(2 * column.Pool.size(), column.PoolUsed + length + 16));
        char *to = column.Pool.data() + column.PoolUsed;
        if (padded) {   // 16 bytes at a time: the body's padding and the pool's room take the overrun
            for (size_t i = 0; i < length; i += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)));
        } else {
            std::memcpy(to, text, length);
        }
        column.Cells[row] = (std::uint64_t(column.PoolUsed) << 32) | length;
        column.Kinds[row] = TKeptColumns::kText;
        column.PoolUsed += length;
    };
    // A value of the column's declared kind, kept as that kind; false (the value left unread) for
    // any other.
    const auto keepDeclared = [&](TColumn &column, simdjson::ondemand::value &value, size_t row)
                                  __attribute__((always_inline)) -> bool {
        switch (column.Declared) {
        case TDeclared::Text:
        case TDeclared::DateTime: {
            const char *token = value.raw_json_token().data();
            if (*token != '"')
                return false;
            // A text taken from the body is left unread: the step to the next member skips it.
            const char *end = PlainTextEnd(token + 1);
            const std::string_view text =
                end ? std::string_view(token + 1, size_t(end - token - 1)) : value.get_string().value();
            std::int64_t instant = 0;
            if (column.Declared == TDeclared::DateTime && ReadInstant(text, instant)) {
                column.Cells[row] = std::uint64_t(instant);
                column.Kinds[row] = TKeptColumns::kWhole;
                return true;
            }
            keepText(column, row, text.data(), text.size(), end != nullptr);
            return true;
        }
        case TDeclared::Whole: {
            std::int64_t whole = 0;
            if (value.get_int64().get(whole) != simdjson::SUCCESS)
                return false;
            column.Cells[row] = std::uint64_t(whole);
            column.Kinds[row] = TKeptColumns::kWhole;
            return true;
        }
        case TDeclared::Bool: {
            bool flag = false;
            if (value.get_bool().get(flag) != simdjson::SUCCESS)
                return false;
            column.Cells[row] = flag ? 1 : 0;
            column.Kinds[row] = TKeptColumns::kBool;
            return true;
        }
        case TDeclared::Money: {
            std::int64_t money = 0;
            if (!ReadTenThousandths(value.raw_json_token(), money))
                return false;
            column.Cells[row] = std::uint64_t(money);   // left unread, as a text is
            column.Kinds[row] = TKeptColumns::kWhole;
            return true;
        }
        case TDeclared::Real: {
            double real = 0;
            if (value.get_double().get(real) != simdjson::SUCCESS)
                return false;
            column.Cells[row] = std::bit_cast<std::uint64_t>(real);
            column.Kinds[row] = TKeptColumns::kReal;
            return true;
        }
        }
        return false;
    };
    // Any other value, kept as its own type.
    const auto keepAsItIs = [&](TColumn &column, simdjson::ondemand::value &value, size_t row) {
        switch (value.type().value()) {
        case simdjson::ondemand::json_type::string: {
            const std::string_view text = value.get_string().value();
            keepText(column, row, text.data(), text.size(), false);
            break;
        }
        case simdjson::ondemand::json_type::number: {
            std::int64_t whole = 0;
            if (value.get_int64().get(whole) == simdjson::SUCCESS) {
                column.Cells[row] = std::uint64_t(whole);
                column.Kinds[row] = TKeptColumns::kWhole;
            } else {
                column.Cells[row] = std::bit_cast<std::uint64_t>(value.get_double().value());
                column.Kinds[row] = TKeptColumns::kReal;
            }
            break;
        }
        case simdjson::ondemand::json_type::boolean:
            column.Cells[row] = value.get_bool().value() ? 1 : 0;
            column.Kinds[row] = TKeptColumns::kBool;
            break;
        case simdjson::ondemand::json_type::null:
            (void)value.is_null().value();
            column.Kinds[row] = TKeptColumns::kNull;
            break;
        case simdjson::ondemand::json_type::object:
        case simdjson::ondemand::json_type::array: break;
        }
    };
    out.Clear();
    size_t row = 0;
    size_t room = columns.empty() ? 0 : columns.front().Kinds.size();
    simdjson::ondemand::document doc = parser.iterate(body);
    for (auto element : doc.get_array()) {
        if (row == kRowsBeforeRoom) {
            const char *at = nullptr;
            if (doc.current_location().get(at) == simdjson::SUCCESS) {
                const size_t used = static_cast<size_t>(at - body.data());
                const size_t expected = body.size() / std::max<size_t>(1, used / row) + row;
                out.Room(expected, row);
                room = std::max(room, expected);
            }
        }
        if (row >= room) {
            room = 2 * row + kRowsBeforeRoom;
            out.Room(room, 0);
        }
        size_t place = 0;
        for (auto member : element.get_object()) {
            const size_t index = columnOf(member, place++);
            if (index == kUnknown)
                continue;   // a member no column takes: stepped over
            TColumn &column = columns[index];
            simdjson::ondemand::value value = member.value();
            if (!keepDeclared(column, value, row))
                keepAsItIs(column, value, row);
        }
        ++row;
    }
    out.Rows = row;
    const char *after = nullptr;
    if (doc.current_location().get(after) == simdjson::SUCCESS)   // no location past the end
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    return row;
}

// One walk of an object or array text; the parser is kept between walks, as a reader keeps its own.
class TWalk
{
public:
    explicit TWalk(const QByteArray &json) : FBody(json.constData(), static_cast<size_t>(json.size())) {}

    size_t Run()
    {
        simdjson::ondemand::document doc = FParser.iterate(FBody);
        return Touch(doc.get_value().value());
    }

private:
    simdjson::padded_string FBody;
    simdjson::ondemand::parser FParser;
};

} // namespace simdjsonwalk
