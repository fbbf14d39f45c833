#pragma once

// The floor of reading a JSON answer: simdjson On-Demand over the whole text from a padded copy
// made beforehand, touching every key and every value once (objects and arrays at any depth).
// The benchmarks that read an answer into the program's records measure against it.

#include <QByteArray>

#include <simdjson.h>

#include <cstddef>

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
