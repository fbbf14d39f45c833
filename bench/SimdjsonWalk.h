#pragma once

// The floor of reading a JSON answer: simdjson On-Demand over the whole text from a padded copy
// made beforehand, touching every key and every value once (objects and arrays at any depth).
// The benchmarks that read an answer into the program's records measure against it.

#include <QByteArray>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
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

// Plain columns of values, one a member name: each text copied into its column's pool, each number,
// boolean or null kept as its type.
struct TPlainColumns
{
    enum TKind : std::uint8_t { kNull, kText, kWhole, kReal, kBool };
    struct TColumn
    {
        std::string Name;
        std::string Kinds;                  // each value's TKind, a byte each
        std::string Texts;                  // the texts one after the other
        std::vector<std::uint32_t> Ends;    // where each text ends in Texts
        std::vector<std::int64_t> Wholes;   // whole numbers and booleans
        std::vector<double> Reals;
    };
    std::vector<TColumn> Columns;
};

// The fair floor of a table's load, as lean as a plain program would write it: the walk of
// WalkRows with every value kept in plain columns, each member's name compared as it stands in the
// text with the name of the same place in the row before (unescaped and looked up only when it is
// not that one), each column given room for the body's rows once the first rows tell their size
// (as a table load sizes its columns), and what the table keeps of each value: a text copied once
// into its column's pool (unescaped first only when it holds an escape), a whole
// number, boolean or null as its type, a fraction as a double, and a date-time text of the named
// columns read into its instant (milliseconds since 1970, UTC), as the table keeps them. Any load
// must at least read each value and keep it so; what a load costs beyond it is its own.
struct TKeptColumns
{
    std::vector<std::string> DateTimeNames;   // the columns whose texts are date-times
    TPlainColumns Plain;
    std::vector<bool> IsDateTime;             // a column's

    // Ready for the next load: no values, the columns' room kept (a table loaded again keeps
    // its memory).
    void Clear()
    {
        for (TPlainColumns::TColumn &column : Plain.Columns) {
            column.Kinds.clear();
            column.Texts.clear();
            column.Ends.clear();
            column.Wholes.clear();
            column.Reals.clear();
        }
    }
};

// Whether the text holds a backslash, looked for eight bytes at a time.
[[gnu::always_inline]] inline bool HasBackslash(std::string_view text)
{
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t x = word ^ 0x5C5C5C5C5C5C5C5CULL;
        if ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)
            return true;
    }
    for (; i < text.size(); ++i)
        if (text[i] == '\\')
            return true;
    return false;
}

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

[[gnu::noinline]] inline size_t WalkAndKeepRows(simdjson::ondemand::parser &parser, const simdjson::padded_string &body,
                                                TKeptColumns &out)
{
    constexpr size_t kRowsBeforeRoom = 16;
    // The name of a place in the row as it stands in the text, with its closing quote, in words
    // of 8 bytes (the padding after the text leaves room to read a whole word past any name).
    struct TPlace
    {
        std::array<std::uint64_t, 4> Words{};
        std::array<std::uint64_t, 4> Masks{};
        size_t Count = 0;   // words; 0: the name is too long to be compared so
        size_t Column = 0;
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
    std::vector<TPlainColumns::TColumn> &columns = out.Plain.Columns;
    const auto columnOf = [&](auto &member, size_t place) __attribute__((always_inline)) -> size_t {
        const char *raw = member.key().value().raw();
        if (place < places.size() && places[place].Spelled(raw))
            return places[place].Column;
        const std::string_view name = member.unescaped_key().value();
        size_t column = 0;
        while (column < columns.size() && columns[column].Name != name)
            ++column;
        if (column == columns.size()) {
            columns.push_back(TPlainColumns::TColumn{std::string(name), {}, {}, {}, {}, {}});
            bool dateTime = false;
            for (const std::string &n : out.DateTimeNames)
                dateTime = dateTime || n == name;
            out.IsDateTime.push_back(dateTime);
        }
        if (place >= places.size())
            places.resize(place + 1);
        places[place] = TPlace{};
        places[place].Spell(name);
        places[place].Column = column;
        return column;
    };
    out.Clear();
    size_t rows = 0;
    simdjson::ondemand::document doc = parser.iterate(body);
    for (auto row : doc.get_array()) {
        if (++rows == kRowsBeforeRoom) {
            const char *at = nullptr;
            if (doc.current_location().get(at) == simdjson::SUCCESS) {
                const size_t used = static_cast<size_t>(at - body.data());
                const size_t expected = body.size() / std::max<size_t>(1, used / rows) + rows;
                for (TPlainColumns::TColumn &column : columns) {
                    const size_t perRow = column.Texts.size() / rows + 1;
                    column.Kinds.reserve(expected);
                    column.Ends.reserve(column.Ends.empty() ? 0 : expected);
                    column.Texts.reserve(column.Texts.empty() ? 0 : expected * perRow);
                    column.Wholes.reserve(column.Wholes.empty() ? 0 : expected);
                }
            }
        }
        size_t place = 0;
        for (auto member : row.get_object()) {
            const size_t index = columnOf(member, place++);
            TPlainColumns::TColumn &column = columns[index];
            simdjson::ondemand::value value = member.value();
            switch (value.type().value()) {
            case simdjson::ondemand::json_type::string: {
                // A text without escapes is copied once, as it stands between its quotes; one
                // with escapes is unescaped first.
                std::string_view text = value.raw_json_token();
                const bool plain = text.size() >= 2 && text.back() == '"' && !HasBackslash(text.substr(1, text.size() - 2));
                text = plain ? text.substr(1, text.size() - 2) : value.get_string().value();
                std::int64_t instant = 0;
                if (out.IsDateTime[index] && ReadInstant(text, instant)) {
                    column.Wholes.push_back(instant);
                    column.Kinds.push_back(char(TPlainColumns::kWhole));
                    break;
                }
                column.Texts.append(text);
                column.Ends.push_back(static_cast<std::uint32_t>(column.Texts.size()));
                column.Kinds.push_back(char(TPlainColumns::kText));
                break;
            }
            case simdjson::ondemand::json_type::number: {
                std::int64_t whole = 0;
                if (value.get_int64().get(whole) == simdjson::SUCCESS) {
                    column.Wholes.push_back(whole);
                    column.Kinds.push_back(char(TPlainColumns::kWhole));
                } else {
                    column.Reals.push_back(value.get_double().value());
                    column.Kinds.push_back(char(TPlainColumns::kReal));
                }
                break;
            }
            case simdjson::ondemand::json_type::boolean:
                column.Wholes.push_back(value.get_bool().value());
                column.Kinds.push_back(char(TPlainColumns::kBool));
                break;
            case simdjson::ondemand::json_type::null:
                (void)value.is_null().value();
                column.Kinds.push_back(char(TPlainColumns::kNull));
                break;
            case simdjson::ondemand::json_type::object:
            case simdjson::ondemand::json_type::array: break;
            }
        }
    }
    const char *after = nullptr;
    if (doc.current_location().get(after) == simdjson::SUCCESS)   // no location past the end
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    return rows;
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
