#pragma once

// The older release's rows as the service takes them: the row conversion that the data upgrade and
// the leftover check share.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

class TLegacyCursor;

// The cursor's current row as one JSON object: every field whose value is not null, the ID
// included, under its name in upper case ("TYPE" goes under "RULE_TYPE", "ADMIN" under
// "IS_ADMIN"). The field's declared kind decides the value: whole numbers and decimals as numbers,
// Booleans as true or false, dates and times as ISO 8601 local time with the UTC offset (as the
// server table writes them), blobs and memos as base64 with CR LF after every 76 characters, any
// other kind as its text.
QJsonObject LegacyRowJson(const TLegacyCursor &row);

// The same for every row of one cursor, with the member names and kinds worked out once and the
// last date of each field remembered (dates repeat from row to row): the data upgrade's table walk.
class TLegacyRowWriter
{
public:
    explicit TLegacyRowWriter(const TLegacyCursor &row);
    QJsonObject RowJson(const TLegacyCursor &row);

private:
    struct TField
    {
        QString Member;
        int Kind = 0;
        QString LastDateText;
        QJsonValue LastDate;
    };
    std::vector<TField> FFields;
};
