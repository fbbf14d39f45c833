#pragma once

// The current row of the clients table (DataModule1->Table_Quickbooks) as the clients hub's
// operations read and change it. GUI thread.

#include "platform/uErrors.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

class TTVBridgeTable;

// The clients table; nullptr without a data module.
TTVBridgeTable *ClientsTable();
// The table is open and has a current row.
bool HasCurrentClient();
// The table is open and neither editing nor inserting.
bool ClientsBrowsing();

// Fields of the current row (empty or 0 without one).
QString ClientText(const char *field);
bool ClientFlag(const char *field);
qint64 ClientRowId();
QString ClientNameTrimmed();
// Where the current client's QuickBooks work goes: "QuickBooks Online" or "QuickBooks Desktop".
QString ClientQuickBooksWhere();
QDateTime ClientDateTime(const char *field);

// A change made by code on the client row: the data module's "Edit this client?" question is off
// from construction until destruction, whatever way the scope is left.
class TSuppressEditPrompt
{
public:
    TSuppressEditPrompt();
    ~TSuppressEditPrompt();
    TSuppressEditPrompt(const TSuppressEditPrompt &) = delete;
    TSuppressEditPrompt &operator=(const TSuppressEditPrompt &) = delete;
};

// Puts the table into edit state unless it is editing or inserting already.
void EditClientRow();

// The class of an exception as the logs name it ("EQBOInvalidGrant", "EBridgeHTTP", ...); its
// message is ErrorMessage's.
QString ErrorClassName(const std::exception &e);

// Asks the hub to show the current row again (status line, Desktop controls, cards). Set by the
// hub when it is built; does nothing before.
void SetClientRowShownHandler(std::function<void()> handler);
void RefreshShownClientRow();
