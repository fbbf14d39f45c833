#pragma once

#include "platform/uMemTable.h"

#include <QString>

// The text of a field of the table's current row. The field must exist: FieldByName raises otherwise.
inline QString FieldText(TMemTable &table, const char *name)
{
    return table.FieldByName(QLatin1String(name)).AsString();
}
