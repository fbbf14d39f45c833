/*
 * Prepares text and parser for simdjson: a reader pads its text, views it, and parses with the
 * thread's parser while holding a lease.
 */
#include "uFastJson.h"

namespace {

constexpr size_t kKeptCapacity = 64 * 1024 * 1024;

} // namespace

QByteArray JsonPadded(const QByteArray &utf8)
{
    if (utf8.capacity() - utf8.size() >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING))
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    out.append(utf8);
    return out;
}

simdjson::padded_string_view JsonPaddedView(const QByteArray &padded)
{
    // The view owns nothing, so the byte array must outlive it; the capacity tells simdjson how
    // far it may read.
    return simdjson::padded_string_view(padded.constData(), static_cast<size_t>(padded.size()),
                                        static_cast<size_t>(padded.capacity()));
}

TJsonParserLease::~TJsonParserLease()
{
    if (Parser().capacity() > kKeptCapacity)
        Parser() = simdjson::ondemand::parser();
}

simdjson::ondemand::parser &TJsonParserLease::Parser()
{
    static thread_local simdjson::ondemand::parser parser;
    return parser;
}
