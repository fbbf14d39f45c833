#pragma once

// The floor of reading a JSON answer: simdjson On-Demand over the whole text from a padded copy
// made beforehand, touching every key and every value once (objects and arrays at any depth).
// The benchmarks that read an answer into the program's records measure against it.

#include <QByteArray>

#include <simdjson.h>

#include <cstddef>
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

// The fair floor of loading a table: the walk of WalkRows with every value stored in plain columns,
// one a member name (found by name as each row's members come), each text copied into its
// column's pool and each number, boolean or null kept as its type. Any table must at least do this
// with the rows it loads; what a load costs beyond it is its own.
struct TPlainColumns
{
    enum TKind : std::uint8_t { kNull, kText, kWhole, kReal, kBool };
    struct TColumn
    {
        std::string Name;
        std::vector<TKind> Kinds;
        std::string Texts;                  // the texts one after the other
        std::vector<std::uint32_t> Ends;    // where each text ends in Texts
        std::vector<std::int64_t> Wholes;   // whole numbers and booleans
        std::vector<double> Reals;
    };
    std::vector<TColumn> Columns;

    // The column of a member name; rows give their members in one order, so the column of the
    // same place in the row is tried first.
    TColumn &Of(std::string_view name, size_t place)
    {
        if (place < Columns.size() && Columns[place].Name == name)
            return Columns[place];
        for (TColumn &column : Columns) {
            if (column.Name == name)
                return column;
        }
        Columns.push_back(TColumn{std::string(name), {}, {}, {}, {}, {}});
        return Columns.back();
    }
};

[[gnu::noinline]] inline size_t WalkAndStoreRows(simdjson::ondemand::parser &parser, const simdjson::padded_string &body,
                                                 TPlainColumns &out)
{
    size_t rows = 0;
    simdjson::ondemand::document doc = parser.iterate(body);
    for (auto row : doc.get_array()) {
        ++rows;
        size_t place = 0;
        for (auto member : row.get_object()) {
            TPlainColumns::TColumn &column = out.Of(member.unescaped_key().value(), place++);
            simdjson::ondemand::value value = member.value();
            switch (value.type().value()) {
            case simdjson::ondemand::json_type::string: {
                const std::string_view text = value.get_string().value();
                column.Texts.append(text);
                column.Ends.push_back(static_cast<std::uint32_t>(column.Texts.size()));
                column.Kinds.push_back(TPlainColumns::kText);
                break;
            }
            case simdjson::ondemand::json_type::number: {
                std::int64_t whole = 0;
                if (value.get_int64().get(whole) == simdjson::SUCCESS) {
                    column.Wholes.push_back(whole);
                    column.Kinds.push_back(TPlainColumns::kWhole);
                } else {
                    column.Reals.push_back(value.get_double().value());
                    column.Kinds.push_back(TPlainColumns::kReal);
                }
                break;
            }
            case simdjson::ondemand::json_type::boolean:
                column.Wholes.push_back(value.get_bool().value());
                column.Kinds.push_back(TPlainColumns::kBool);
                break;
            case simdjson::ondemand::json_type::null:
                (void)value.is_null().value();
                column.Kinds.push_back(TPlainColumns::kNull);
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
