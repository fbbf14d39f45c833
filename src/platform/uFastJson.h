#pragma once

// What the readers that walk a JSON text with simdjson On-Demand share: the text padded as simdjson
// reads it, the thread's parser lent for one read, and a slice of the text as a QString.
//
// Thread: any; each thread has its own parser.

#include <QByteArray>
#include <QString>

#include <simdjson.h>

#include <string_view>

// The text with the zeroed tail simdjson reads past its end (no copy when the text already has the
// room).
QByteArray JsonPadded(const QByteArray &utf8);
// A view of a text JsonPadded made, for the parser.
simdjson::padded_string_view JsonPaddedView(const QByteArray &padded);

inline QString Utf8Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lends the thread's parser for one read. A parser's buffers grow to the largest text it has read
// (about five bytes for every byte of JSON, most of it never touched), and filling fresh buffers
// costs more than the parse itself on a large body, so each thread keeps one parser; after a read of
// a body larger than 64 MB the lease lets its buffers go, also on an exception.
class TJsonParserLease
{
public:
    TJsonParserLease() = default;
    ~TJsonParserLease();
    TJsonParserLease(const TJsonParserLease &) = delete;
    TJsonParserLease &operator=(const TJsonParserLease &) = delete;

    static simdjson::ondemand::parser &Parser();
};
