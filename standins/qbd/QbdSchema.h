#pragma once

// The request schema of qbXML 13.0 as QuickBooks Desktop reads it, for every request the stand-in
// answers: element order, required and repeatable elements, alternatives, value forms and maximum
// lengths. The facts are kept as one text table per request type in QbdSchema.cpp, taken from
// Intuit's annotated request sample for that version (qbxmlops130.xml) with the elements that are
// "not in QBD" left out; this unit reads the tables once into a tree.
//
// Thread-safe: the tree is built once, on first use, and only read afterwards.

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <optional>
#include <vector>

namespace qbd {

// How an element's text must look.
enum class ValueKind {
    Aggregate,   // no text of its own, only the elements below
    Text,        // STRTYPE: any text, up to maxLength characters when that is set
    Id,          // IDTYPE
    Amount,      // AMTTYPE: an optional minus, digits, at most two decimals; no grouping
    Date,        // DATETYPE: YYYY-MM-DD
    DateTime,    // DATETIMETYPE: YYYY-MM-DD, optionally THH:MM:SS and a zone
    Bool,        // BOOLTYPE: true or false
    Int,         // INTTYPE, within min/max when set
    Guid,        // GUIDTYPE: {8-4-4-4-12 hex digits}, or 0
    Decimal,     // FLOATTYPE, PRICETYPE, QUANTYPE, PERCENTTYPE
    Interval,    // TIMEINTERVALTYPE: PTnHnMnS
    Enum,        // ENUMTYPE: one of enumValues, letter case as given
};

// One alternative an element belongs to: group letter and branch number. An upper-case group must
// have one of its branches present; a lower-case one may have none.
struct SchemaAlt
{
    char group = 0;
    int branch = 0;
};

struct SchemaNode
{
    QByteArray name;
    ValueKind kind = ValueKind::Aggregate;
    int maxLength = 0;                       // 0: no limit
    std::optional<qint64> minValue, maxValue;
    QStringList enumValues;
    bool optional = false;
    bool repeat = false;
    std::vector<SchemaAlt> alts;
    // Elements of one mix group share one place in the order and may follow each other in any
    // order (journal debit and credit lines); an upper-case group needs at least one of them.
    char mix = 0;
    int slot = 0;                            // place in the parent's order
    QByteArrayList attributes;               // attributes the element may carry
    std::vector<SchemaNode> children;
};

// The request element (e.g. "CustomerAddRq") with its attributes and children; nullptr for a
// request the stand-in does not answer.
const SchemaNode *RequestSchema(const QByteArray &requestName);

// The values an enumerated attribute takes ("onError", "metaData", ...); empty for a free one.
QStringList AttributeValues(const QByteArray &attribute);

} // namespace qbd
