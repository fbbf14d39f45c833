#pragma once

// Server tables shaped as the data module declares them, for tests of the layers below it (the
// bridge) and of units that take the tables as arguments. Each adds the fields only: the caller
// sets the resource, links and opens the table.

#include "platform/uMemTable.h"

#include <initializer_list>

struct TTestField
{
    const char *Name;
    TFieldType Type;
    int Size = 0;
    bool Required = false;
};

inline void AddTestFields(TMemTable &t, std::initializer_list<TTestField> fields)
{
    for (const TTestField &f : fields)
        t.AddField(QString::fromLatin1(f.Name), f.Type, f.Size, f.Required);
}

// The journal keyword rules (TV_RULES) without the link to the clients table.
inline void AddJournalRuleFields(TMemTable &t)
{
    AddTestFields(t, {
        {"ID", ftInteger},
        {"CLIENT_ID", ftInteger},
        {"RULE_NAME", ftString, 80},
        {"WORD", ftString, 80},
        {"ACCOUNT", ftString, 80},
        {"RULE_TYPE", ftString, 50},
        {"VENDOR_ACCOUNT", ftString, 80},
        {"EMPTY_VENDOR_ACC", ftBoolean},
        {"SRC_WORKSTATION", ftString, 64},
        {"SRC_USER", ftString, 64},
        {"SRC_AT", ftDateTime},
    });
}

// The fields of a task (TASKS) that the statement operations and the withdraw notice read.
inline void AddTaskKeyFields(TMemTable &t)
{
    AddTestFields(t, {
        {"ID", ftInteger, 0, true},
        {"CLIENT_ID", ftInteger},
        {"UNIQUE_ID", ftString, 250},
        {"TRANSACTIONS_LOG", ftMemo},
    });
}

// The send queue (TV_SEND_QUEUE) without the client name's lookup.
inline void AddSendQueueFields(TMemTable &t)
{
    AddTestFields(t, {
        {"ID", ftInteger},
        {"REGISTRATION_ID", ftString, 20},
        {"DATE_TIME", ftDateTime},
        {"CLIENT_ID", ftString, 20},
        {"PDF_FILE", ftString, 256},
        {"SENT", ftBoolean},
        {"RECEIVED", ftBoolean},
        {"UNIQUE_ID", ftString, 250},
        {"ACCOUNT_NAME", ftString, 250},
        {"WORKSTATION", ftString, 50},
        {"CREDITCARD", ftBoolean},
    });
}
