#pragma once

// The older release's rows as the service takes them: the row conversion that the data upgrade and
// the leftover check share.

#include <QJsonObject>

class TLegacyCursor;

// The cursor's current row as one JSON object: every field whose value is not null, the ID
// included, under its name in upper case ("TYPE" goes under "RULE_TYPE", "ADMIN" under
// "IS_ADMIN"). The field's declared kind decides the value: whole numbers and decimals as numbers,
// Booleans as true or false, dates and times as ISO 8601 local time with the UTC offset (as the
// server table writes them), blobs and memos as base64 with CR LF after every 76 characters, any
// other kind as its text.
QJsonObject LegacyRowJson(const TLegacyCursor &row);
