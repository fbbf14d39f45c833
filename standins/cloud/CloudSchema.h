#pragma once

// The cloud stand-in's resources: every firm table the program reads and writes under
// /v1/data/<RESOURCE>, with its columns and the named filters it answers.
//
// A resource or column name in a request is only ever looked up here; the SQL text is built from
// these definitions, never from the request. A new column added here is added to an existing store
// at the next start.

#include <QString>
#include <vector>

namespace cloud {

enum class ColumnKind {
    Integer,    // JSON number (64-bit)
    Boolean,    // JSON true/false
    Float,      // JSON number (floats, decimals, currency)
    Text,       // JSON text
    DateTime,   // JSON text, ISO 8601 as the program sends it
    Memo,       // JSON text of any length
    Blob,       // JSON text: base64 as the program sends it
};

enum class FilterKind {
    NewId,            // newid: ID above the argument
    Workstation,      // ws: WORKSTATION equals the argument
    Queue,            // queue: statements not finished (no PARTNER_RECEIVED_FILE)
    QueueWs,          // queuews: queue, of the workstation in the argument
    Unconverted,      // unconverted: statements not read yet (no FILE_CONVERTED)
    UnconvertedWs,    // unconvertedws: unconverted, of the workstation in the argument
    Since,            // since: date column at or after the argument (a date)
    Read1,            // read1: messages whose READ is 1 (still shown)
};

struct Column
{
    QString name;   // as the program spells it (upper case)
    ColumnKind kind;
};

struct Filter
{
    QString name;
    FilterKind kind;
};

struct Resource
{
    QString name;
    std::vector<Column> columns;   // without ID, which every resource has
    std::vector<Filter> filters;   // besides newid, which every resource has
    QString dateColumn;            // the column "since" compares (when it has that filter)

    const Column *column(const QString &name) const;   // ignoring case
    const Filter *filter(const QString &name) const;   // exact, newid included
};

const std::vector<Resource> &resources();
// The resource with that name (ignoring case), or nullptr.
const Resource *findResource(const QString &name);

} // namespace cloud
