#pragma once

// What the QuickBooks Desktop posting benchmarks run on: the Processing Center's window over a data
// module in a temporary data folder, with one client (posting line by line or as a journal entry),
// the firm's defaults and one statement task; the duplicate guard off, no task watch.
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uFolders.h"
#include "processing/uDashboard.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

struct TQBDBenchWindow
{
    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;

    explicit TQBDBenchWindow(bool journal)
    {
        QFile ini(Dir.filePath(QStringLiteral("tavrel.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Posting]\r\nDuplicateGuard=0\r\n");
        ini.close();
        OverrideFolderForTests(TFolder::DefaultDataRoot, Dir.filePath(QStringLiteral("root")));
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QStringLiteral(
            R"([{"ID":7,"CLIENT_NAME":"Acme","QB_FILE_PATH":"","QB_FILE_NAME":"","GENERAL_JOURNAL":%1}])")
                                                   .arg(journal ? "true" : "false"));
        Module->Table_Quickbooks->First();
        Local(Module->Table_Settings);
        Module->Table_Settings->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"INCOME_ACCOUNT":"Sales","EXPENSE_ACCOUNT":"Office","CUSTOMER_NAME":"Acme","VENDOR_NAME":"Paper Co"}])"));
        Local(Module->Table_Completed);
        Module->Table_Completed->LoadFromJson(QStringLiteral(
            R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7,"TRANSACTIONS_DATED_TO":"03/28/2024","CREDITS_TOTAL":0,"DEBITS_TOTAL":0}])"));
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        Window->Posting.Statement.CreditCard = QStringLiteral("No");
        Window->StopTasksWatch();
    }
    ~TQBDBenchWindow()
    {
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
    }
    TQBDBenchWindow(const TQBDBenchWindow &) = delete;
    TQBDBenchWindow &operator=(const TQBDBenchWindow &) = delete;

    // A server table filled locally, as the service would answer.
    static void Local(TTVBridgeTable *table)
    {
        if (!table->Active())
            table->OpenForAppend();
    }
};
