#include "uQBOAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <simdjson.h>

#include <string_view>

namespace {

simdjson::dom::parser &AnswerParser()
{
    // A post's answer is a few kilobytes: the parser's buffers stay with the posting thread.
    thread_local simdjson::dom::parser parser;
    return parser;
}

bool BlankText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty();
}

// The last member of that name, as QJsonObject keeps it.
simdjson::dom::element LastMember(simdjson::dom::object object, std::string_view name, bool &found)
{
    simdjson::dom::element last;
    found = false;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == name) {
            last = field.value;
            found = true;
        }
    }
    return last;
}

TQBOAnswerShows ShowsOf(simdjson::dom::element answer, std::string_view member)
{
    simdjson::dom::object top;
    if (answer.get_object().get(top) != simdjson::SUCCESS)
        return TQBOAnswerShows::Unreadable;
    bool found = false;
    const simdjson::dom::element entity = LastMember(top, member, found);
    simdjson::dom::object fields;
    if (!found || entity.get_object().get(fields) != simdjson::SUCCESS)
        return TQBOAnswerShows::NoEntity;
    const simdjson::dom::element id = LastMember(fields, "Id", found);
    if (!found || id.is_null())
        return TQBOAnswerShows::NoEntity;
    std::string_view text;
    if (id.get_string().get(text) == simdjson::SUCCESS && BlankText(text))
        return TQBOAnswerShows::NoEntity;
    return TQBOAnswerShows::Entity;
}

// Qt's reader takes some texts the strict reader refuses (a byte-order mark, a raw control
// character in a string, a lone surrogate escape, "1." or a whole number past 64 bits): those
// answers are read by it as before.
TQBOAnswerShows ShowsByQt(const QByteArray &body, QLatin1String member)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return TQBOAnswerShows::Unreadable;
    const QJsonValue id = doc.object().value(member).toObject().value(QLatin1String("Id"));
    if (id.isUndefined() || id.isNull() || (id.isString() && id.toString().trimmed().isEmpty()))
        return TQBOAnswerShows::NoEntity;
    return TQBOAnswerShows::Entity;
}

} // namespace

TQBOAnswerShows QBOAnswerShows(const QByteArray &ABody, QLatin1String AMember)
{
    const std::string_view member(AMember.data(), size_t(AMember.size()));
    const size_t size = size_t(ABody.size());
    // simdjson reads a little past the text's end: the body's own room when it has it (a body
    // over bytes it does not own has none), else a copy in the parser's buffer.
    const bool roomy = ABody.capacity() >= ABody.size() + qsizetype(simdjson::SIMDJSON_PADDING);
    simdjson::dom::element answer;
    const simdjson::error_code read = AnswerParser().parse(ABody.constData(), size, !roomy).get(answer);
    if (read != simdjson::SUCCESS)
        return ShowsByQt(ABody, AMember);
    return ShowsOf(answer, member);
}
