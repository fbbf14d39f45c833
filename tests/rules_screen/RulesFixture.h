#pragma once

// Shared by the rules screen's tests: one QuickBooks Desktop client (Blue Fern Cafe, ID 41) whose
// lists the tables hold, with a small chart, two vendors and a customer.
#include "../clients/ClientsFixture.h"

#include "rules_screen/uNameService.h"

inline void UseBlueFernLists(TClientsModule &module)
{
    module.Clients({TClientsModule::DesktopRow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("C:\\Books\\"),
                                               QStringLiteral("Fern.qbw"))});
    ClientListsState().ListsClientID = QStringLiteral("41");
    TDataModule1 &dm = module.Module();
    for (const auto &[name, type] : QList<QPair<QString, QString>>{{"Office Supplies", "Expense"},
                                                                   {"Utilities", "Expense"},
                                                                   {"Utilities:Internet", "Expense"},
                                                                   {"Food", "Cost of Goods Sold"},
                                                                   {"Sales", "Income"},
                                                                   {"Checking", "Bank"},
                                                                   {"Visa", "CreditCard"}})
        AddNameToList(dm.Table_ChartofAccounts, name, type);
    AddNameToList(dm.Table_Vendors, QStringLiteral("Acme Supply"));
    AddNameToList(dm.Table_Vendors, QStringLiteral("Shell Oil"));
    AddNameToList(dm.Table_Customers, QStringLiteral("Walk-in Customer"));
}
