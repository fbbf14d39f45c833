/*
 * Turns the current row of a cursor into a JSON object. The constructor of the writer settles a
 * member name and a value kind per field; RowJson then walks the fields by index, leaves out nulls
 * and converts the rest through ValueOf. Because field lists are matched by index alone, a writer
 * must be used with the cursor it was built from, or one with the same fields in the same order.
 */
#include "uLegacyRow.h"

#include "uLegacyDb.h"

#include "bridge/uBridgeTable.h"

#include <QDateTime>
#include <QSet>

namespace {

enum class TLegacyKind { Whole, Decimal, Boolean, DateTime, Blob, Text };

// The match is exact, case included. A declared type found in none of the sets ends as Text, so an
// unfamiliar type still gets a value instead of being dropped.
TLegacyKind KindOf(const QString &declared)
{
    static const QSet<QString> whole{QStringLiteral("INTEGER"), QStringLiteral("INT"), QStringLiteral("SMALLINT"),
                                     QStringLiteral("SHORTINT"), QStringLiteral("WORD"), QStringLiteral("AUTOINC"),
                                     QStringLiteral("LARGEINT"), QStringLiteral("BIGINT"), QStringLiteral("BYTE")};
    static const QSet<QString> decimal{QStringLiteral("FLOAT"), QStringLiteral("DOUBLE"), QStringLiteral("REAL"),
                                       QStringLiteral("CURRENCY"), QStringLiteral("MONEY"), QStringLiteral("BCD"),
                                       QStringLiteral("FMTBCD"), QStringLiteral("SINGLE"), QStringLiteral("NUMERIC"),
                                       QStringLiteral("DECIMAL")};
    static const QSet<QString> boolean{QStringLiteral("BOOLEAN"), QStringLiteral("LOGICAL"), QStringLiteral("BOOL")};
    static const QSet<QString> dates{QStringLiteral("DATE"), QStringLiteral("TIME"), QStringLiteral("DATETIME"),
                                     QStringLiteral("TIMESTAMP")};
    static const QSet<QString> blobs{QStringLiteral("BLOB"), QStringLiteral("MEMO"), QStringLiteral("FMTMEMO"),
                                     QStringLiteral("WIDEMEMO"), QStringLiteral("GRAPHIC"), QStringLiteral("BYTES")};
    if (whole.contains(declared))
        return TLegacyKind::Whole;
    if (decimal.contains(declared))
        return TLegacyKind::Decimal;
    if (boolean.contains(declared))
        return TLegacyKind::Boolean;
    if (dates.contains(declared))
        return TLegacyKind::DateTime;
    if (blobs.contains(declared))
        return TLegacyKind::Blob;
    return TLegacyKind::Text;
}

QString MemberName(const QString &field)
{
    const QString upper = field.toUpper();
    if (upper == QLatin1String("TYPE"))
        return QStringLiteral("RULE_TYPE");
    if (upper == QLatin1String("ADMIN"))
        return QStringLiteral("IS_ADMIN");
    return upper;
}

// A string value is true for "True" or " 1 " and false for other text such as "yes". Values of
// other types go by their integer, so -1 is true as well.
bool BooleanOf(const TLegacyCursor &row, int field)
{
    const QVariant value = row.Value(field);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
    }
    return row.AsInteger(field) != 0;
}

QJsonValue DateTimeOf(const TLegacyCursor &row, int field)
{
    const QString text = row.AsText(field).trimmed();
    // The service's own format is tried first, then the plain form such as "2024-03-05 14:30:00".
    QDateTime when = TTVBridgeTable::DateTimeFromJson(text);
    if (!when.isValid())
        when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        return text;   // not a date the older engine writes: kept as it stands
    return TTVBridgeTable::DateTimeToJson(when);
}

QJsonValue ValueOf(const TLegacyCursor &row, int field, TLegacyKind kind)
{
    switch (kind) {
    case TLegacyKind::Whole:
        return double(row.AsInteger(field));
    case TLegacyKind::Decimal:
        return row.AsFloat(field);
    case TLegacyKind::Boolean:
        return BooleanOf(row, field);
    case TLegacyKind::DateTime:
        return DateTimeOf(row, field);
    case TLegacyKind::Blob: {
        const QVariant value = row.Value(field);
        // Raw bytes are taken as they are, since a detour through text could change binary
        // content. Text memos become UTF-8 first.
        const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                         : row.AsText(field).toUtf8();
        return QString::fromLatin1(TTVBridgeTable::BlobToBase64(bytes));
    }
    case TLegacyKind::Text:
        return row.AsText(field);
    }
    return row.AsText(field);
}

} // namespace

QJsonObject LegacyRowJson(const TLegacyCursor &row)
{
    // Builds a writer for this one row, so names and kinds are worked out again on each call. A
    // loop over many rows should keep one writer.
    return TLegacyRowWriter(row).RowJson(row);
}

TLegacyRowWriter::TLegacyRowWriter(const TLegacyCursor &row)
{
    FFields.reserve(size_t(row.FieldCount()));
    for (int i = 0; i < row.FieldCount(); ++i)
        FFields.push_back(TField{MemberName(row.FieldName(i)), int(KindOf(row.FieldType(i))), QString(), QJsonValue()});
}

QJsonObject TLegacyRowWriter::RowJson(const TLegacyCursor &row)
{
    QJsonObject json;
    for (int i = 0; i < int(FFields.size()); ++i) {
        // A null leaves its member out of the object. It also leaves the remembered date
        // untouched, so equal dates on both sides of a null row are parsed once.
        if (row.IsNull(i))
            continue;
        TField &field = FFields[size_t(i)];
        const auto kind = TLegacyKind(field.Kind);
        if (kind != TLegacyKind::DateTime) {
            json.insert(field.Member, ValueOf(row, i, kind));
            continue;
        }
        const QString text = row.AsText(i);
        // The raw text is the cache key: for a column reading A, A, B, the second row reuses the
        // first result and B is parsed anew.
        if (text != field.LastDateText || field.LastDate.isUndefined()) {
            field.LastDateText = text;
            field.LastDate = DateTimeOf(row, i);
        }
        json.insert(field.Member, field.LastDate);
    }
    return json;
}
