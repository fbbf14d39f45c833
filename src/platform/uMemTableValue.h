#pragma once

// How TMemTable holds one value, and the conversions between that and QVariant. Internal to the
// dataset and its filter expressions; other code speaks TField and QVariant.

#include "platform/uMemTable.h"

#include <variant>

namespace memtable {

// Booleans, integers and money (raw ten-thousandths) are held as qint64, floats as double.
using TValue = std::variant<std::monostate, qint64, double, QString, QByteArray, QDate, QTime,
                            QDateTime>;

inline bool IsNullValue(const TValue &v) { return v.index() == 0; }

// Converts a QVariant to the value a field of `type` holds. Null/invalid gives monostate.
// Returns false (and leaves `out` alone) when the value does not convert.
bool ToValue(TFieldType type, const QVariant &in, TValue &out);
// Same, raising EDatabaseError naming the field when it does not convert.
TValue ToValueOrThrow(TFieldType type, const QVariant &in, const QString &fieldName);
// Both give values of their own: a text borrowed from a dataset's storage is copied.
QVariant ToVariant(TFieldType type, const TValue &v);
QString ToText(TFieldType type, const TValue &v);
QString OwnedText(const QString &text);

// Order of two values of one field type: nulls first; text without regard to case, then with it.
int CompareValues(const TValue &a, const TValue &b);
// Two texts with or without regard to case: -1, 0 or 1.
int CompareText(QStringView a, QStringView b, bool caseInsensitive);
// Text compared with or without case; other kinds as CompareValues.
int CompareValues(const TValue &a, const TValue &b, bool caseInsensitive);
// True when `text` starts with `prefix` (both text values).
bool StartsWithValue(const TValue &text, const TValue &prefix, bool caseInsensitive);

} // namespace memtable
