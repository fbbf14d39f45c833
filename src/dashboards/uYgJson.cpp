/*
 * Turns the JSON text of a service answer into Qt values for the Year view. ForEachYgObject and
 * WithYgObject parse with the calling thread's own parser and pass a TYgObject to the callback,
 * whose getters look a member up through Member and convert it by its JSON type. A TYgObject only
 * points into the document that the parser holds. The next parse on the same thread overwrites
 * that document, so a callback must neither keep the object nor parse another answer while it
 * still reads this one.
 */
#include "uYgJson.h"

#include <cmath>
#include <limits>

namespace {

simdjson::dom::parser &ThreadParser()
{
    // A simdjson parser cannot serve two threads at once, so each thread gets one; reusing it also
    // keeps its buffers between answers.
    thread_local simdjson::dom::parser parser;
    return parser;
}

qint64 WholeNumberOfText(QStringView text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    bool ok = false;
    // "12.75" gives 12. Text that is not a number, or one too large for 64 bits, leaves ok false
    // and gives 0.
    const qint64 value = (dot < 0 ? text : text.left(dot)).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

QString NumberText(double value)
{
    // A whole double prints without a fraction or exponent, so 1200.0 becomes "1200". The bound
    // lies just under 2^53, where a double still holds every whole number exactly.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

} // namespace

bool TYgObject::Member(std::string_view name, simdjson::dom::element &out) const
{
    if (FObject[name].get(out) != simdjson::SUCCESS)
        return false;
    return !out.is_null();
}

QString TYgObject::Text(std::string_view name) const
{
    simdjson::dom::element value;
    if (!Member(name, value))
        return {};
    switch (value.type()) {
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = value.get_string().value_unsafe();
        return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed();
    }
    case simdjson::dom::element_type::INT64:
        return QString::number(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return QString::number(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return NumberText(value.get_double().value_unsafe());
    case simdjson::dom::element_type::BOOL:
        return value.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case simdjson::dom::element_type::ARRAY:
    case simdjson::dom::element_type::OBJECT:
    case simdjson::dom::element_type::NULL_VALUE:
        return {};
    }
    return {};
}

qint64 TYgObject::Int(std::string_view name) const
{
    simdjson::dom::element value;
    if (!Member(name, value))
        return 0;
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return value.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: {
        const uint64_t v = value.get_uint64().value_unsafe();
        // A value above the signed range reads as 0 instead of wrapping to a negative number.
        return v > uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(v);
    }
    case simdjson::dom::element_type::DOUBLE: {
        // Cuts toward zero, so -2.7 gives -2. The limit stays below 2^63 because a cast beyond the
        // range is undefined.
        const double v = std::trunc(value.get_double().value_unsafe());
        return std::isfinite(v) && std::fabs(v) < 9.0e18 ? qint64(v) : 0;
    }
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = value.get_string().value_unsafe();
        return WholeNumberOfText(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    case simdjson::dom::element_type::BOOL:
    case simdjson::dom::element_type::ARRAY:
    case simdjson::dom::element_type::OBJECT:
    case simdjson::dom::element_type::NULL_VALUE:
        return 0;
    }
    return 0;
}

bool TYgObject::Bool(std::string_view name) const
{
    simdjson::dom::element value;
    if (!Member(name, value))
        return false;
    if (value.is_bool())
        return value.get_bool().value_unsafe();
    // Numbers are judged by their text: 1 and 1.0 both become "1" and are true, while 0.5 is no
    // integer text and is false.
    const QString text = Text(name);
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number != 0;
}

TYGTime TYgObject::Time(std::string_view name) const
{
    simdjson::dom::element value;
    if (!Member(name, value) || !value.is_string())
        return {};
    return IsoTime(Text(name));
}

void ForEachYgObject(const QByteArray &text, const std::function<void(const TYgObject &)> &each)
{
    simdjson::dom::element root;
    // The last argument lets simdjson copy the text into a padded buffer, since it reads past the
    // end and a QByteArray does not promise that room.
    if (ThreadParser().parse(text.constData(), size_t(text.size()), true).get(root) != simdjson::SUCCESS)
        throw EYearRead("not JSON");
    simdjson::dom::array rows;
    if (root.get_array().get(rows) != simdjson::SUCCESS)
        throw EYearRead("not a list");
    for (const simdjson::dom::element row : rows) {
        simdjson::dom::object object;
        if (row.get_object().get(object) == simdjson::SUCCESS)
            each(TYgObject(object));
    }
}

bool WithYgObject(const QByteArray &text, const std::function<void(const TYgObject &)> &use)
{
    simdjson::dom::element root;
    if (ThreadParser().parse(text.constData(), size_t(text.size()), true).get(root) != simdjson::SUCCESS)
        return false;
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS)
        return false;
    use(TYgObject(object));
    return true;
}
