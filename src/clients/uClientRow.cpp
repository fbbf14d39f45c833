/*
 * Gives the hub's operations null-tolerant access to the clients table's current row. ClientsTable
 * is the root of it: the state checks and field readers go through it, so a missing data module or
 * closed table ends in an empty value, false or 0. Two kinds of shared state live elsewhere or for
 * the whole run: the edit prompt flag in the data module, and the handler that
 * RefreshShownClientRow calls.
 */
#include "uClientRow.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

TTVBridgeTable *ClientsTable()
{
    return DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
}

bool HasCurrentClient()
{
    const TTVBridgeTable *t = ClientsTable();
    // A first client still being typed counts as current although the table may hold no stored
    // rows yet.
    return t && t->Active() && (!t->IsEmpty() || t->State() == dsInsert);
}

bool ClientsBrowsing()
{
    const TTVBridgeTable *t = ClientsTable();
    return t && t->Active() && t->State() == dsBrowse;
}

QString ClientText(const char *field)
{
    if (!HasCurrentClient())
        return {};
    return ClientsTable()->FieldByName(QString::fromLatin1(field)).AsString();
}

bool ClientFlag(const char *field)
{
    if (!HasCurrentClient())
        return false;
    const TField &f = ClientsTable()->FieldByName(QString::fromLatin1(field));
    // A Null flag reads as false, so a row where USE_QBO was not set counts as QuickBooks Desktop.
    return !f.IsNull() && f.AsBoolean();
}

qint64 ClientRowId()
{
    if (!HasCurrentClient())
        return 0;
    const TField &f = ClientsTable()->FieldByName(QStringLiteral("ID"));
    // 0 stands for no current row as well as for a row whose ID is still Null.
    return f.IsNull() ? 0 : f.AsLargeInt();
}

QString ClientNameTrimmed()
{
    return ClientText("CLIENT_NAME").trimmed();
}

QString ClientQuickBooksWhere()
{
    return ClientFlag("USE_QBO") ? QStringLiteral("QuickBooks Online") : QStringLiteral("QuickBooks Desktop");
}

QDateTime ClientDateTime(const char *field)
{
    if (!HasCurrentClient())
        return {};
    const TField &f = ClientsTable()->FieldByName(QString::fromLatin1(field));
    return f.IsNull() ? QDateTime() : f.AsDateTime();
}

TSuppressEditPrompt::TSuppressEditPrompt()
{
    if (DataModule1)
        DataModule1->SuppressQuickbooksEditPrompt = true;
}

TSuppressEditPrompt::~TSuppressEditPrompt()
{
    if (DataModule1)
        DataModule1->SuppressQuickbooksEditPrompt = false;
}

void EditClientRow()
{
    TTVBridgeTable *t = ClientsTable();
    if (t && t->State() != dsEdit && t->State() != dsInsert)
        t->Edit();
}

#include "bridge/uBridgeClient.h"
#include "quickbooks/uQBOError.h"
#include "platform/uErrors.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

QString ErrorClassName(const std::exception &e)
{
    if (const auto *qbo = dynamic_cast<const EQBOError *>(&e))
        return qbo->ClassName();
    return ErrorTypeName(e);
}

namespace {
std::function<void()> &ShownHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void SetClientRowShownHandler(std::function<void()> handler)
{
    ShownHandler() = std::move(handler);
}

void RefreshShownClientRow()
{
    // An empty std::function would throw when called, hence the test first.
    if (ShownHandler())
        ShownHandler()();
}
