#pragma once

// The add of one element (a list element or a transaction), shared by the kit's objects (kit sources
// only).

#include "qbd/uQBComponent.h"
#include "qbd/uQBXmlPrivate.h"

#include <functional>
#include <initializer_list>

namespace QBXml {

// Writes <{kind}AddRq requestID=…><{kind}Add>…</{kind}Add></{kind}AddRq> with fill() writing the
// inner elements into the open <{kind}Add>, sends it through exchange, and answers the id (idTag:
// "ListID" or "TxnID") of the new element. raise(code, text) is called for every failure and must
// not return.
QString AddElement(const char *kind, const char *idTag, const QString &requestId,
                   const std::function<void(TRequestText &add)> &fill,
                   const std::function<QByteArray(const QByteArray &)> &exchange,
                   const std::function<void(int, const QString &)> &raise);

// The parts of a transaction line, written in the order a line kind's qbXML takes them.
enum TLinePart { lpAccount, lpEntity, lpMemo, lpAmount };

// Writes every line that has a value as an element named by elementName(line), its parts in order
// (AccountRef, EntityRef, Memo, Amount) and only those with a value.
void AddLines(TRequestText &add, const TiqbTxnLines &lines, std::initializer_list<TLinePart> order,
              const std::function<const char *(const TiqbTxnLine &)> &elementName);

} // namespace QBXml
