#pragma once

// The add of one element (a list element or a transaction), shared by the kit's objects (kit sources
// only).

#include "qbd/uQBXmlPrivate.h"

#include <functional>

namespace QBXml {

// Builds <{kind}AddRq requestID=…><{kind}Add>…</{kind}Add></{kind}AddRq> with fill() writing the
// inner elements, sends it through exchange, and answers the id (idTag: "ListID" or "TxnID") of the
// new element. raise(code, text) is called for every failure and must not return.
QString AddElement(const char *kind, const char *idTag, const QString &requestId,
                   const std::function<void(pugi::xml_node add)> &fill,
                   const std::function<QByteArray(const QByteArray &)> &exchange,
                   const std::function<void(int, const QString &)> &raise);

} // namespace QBXml
