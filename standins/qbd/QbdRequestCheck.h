#pragma once

// Reads a qbXML message the way QuickBooks Desktop does before it runs any of it: the envelope
// (XML declaration, the qbxml version instruction, QBXML/QBXMLMsgsRq with onError) and every
// request against the qbXML 13.0 schema of QbdSchema. A message that breaks the schema anywhere
// is refused as a whole (QuickBooks' parse error); a text over its maximum length is refused on its
// own request (status 3070) when that request's turn comes.
//
// Thread-safe: no state of its own.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <pugixml.hpp>

namespace qbd {

// QuickBooks' parse error: the request processor's HRESULT 0x80040400 and its text.
constexpr int kParseErrorCode = -2147220480;
inline const char *const kParseErrorText =
    "QuickBooks found an error when parsing the provided XML text stream.";

struct TooLongValue
{
    QString field;   // the element's name ("Name", "FullName")
    QString value;
};

struct MessageCheck
{
    bool valid = false;
    QString detail;   // why the message was refused (for the stand-in's log and tests)
    // One entry per request of the message, in order: its first text over its maximum length.
    std::vector<std::optional<TooLongValue>> tooLong;
    pugi::xml_node messages;   // QBXMLMsgsRq when valid
};

// Loads the bytes into doc, keeping the declaration and processing instructions, and checks them.
MessageCheck CheckMessage(pugi::xml_document &doc, const QByteArray &bytes);

// The status text of a 3070 refusal, as QuickBooks words it.
QString TooLongText(const TooLongValue &v);

} // namespace qbd
