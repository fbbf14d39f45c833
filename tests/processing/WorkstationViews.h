#pragma once

// The data module of workstation 1 as the program sets it up for the Processing Center: the data
// folder, the task views (the queue and read statements, the statements still being read) and the
// send queue, each opened on the service with its workstation filter by the start-up flow's own
// step. Shared by the Processing Center's tests against the cloud stand-in.

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "app/uStartupFlow.h"

#include <QString>

#include <memory>

inline std::unique_ptr<TDataModule1> WorkstationOneModule(const QString &dataFolder)
{
    auto module = std::make_unique<TDataModule1>();
    DataModule1 = module.get();
    module->Workstation = QStringLiteral("1");
    module->FDataDir = dataFolder + QLatin1Char('/');
    return module;
}

// The views as the start-up flow opens them when the user signs in on workstation 1.
inline void OpenWorkstationOneViews(TDataModule1 &dm)
{
    DataModule1 = &dm;
    SignInWorkstation(nullptr, QStringLiteral("1"));
}

// The firm's identity row (local only), as the start-up writes it.
inline void AddFirmIdentity(TDataModule1 &dm, const QString &partner, const QString &name)
{
    dm.Table_Identification->Open();
    dm.Table_Identification->Append();
    dm.Table_Identification->FieldByName(QStringLiteral("Registration_ID")).SetAsString(partner);
    dm.Table_Identification->FieldByName(QStringLiteral("Name")).SetAsString(name);
    dm.Table_Identification->Post();
}

// The data module of workstation 1 as the Processing Center opens with it: the clients, the firm's
// identity, the workstation's views, the whole send queue and the firm settings.
inline std::unique_ptr<TDataModule1> ProcessingCenterModule(const QString &dataFolder, const QString &partner)
{
    auto module = WorkstationOneModule(dataFolder);
    TDataModule1 &dm = *module;
    dm.Table_Quickbooks->Open();
    AddFirmIdentity(dm, partner, QStringLiteral("Demo firm"));
    OpenWorkstationOneViews(dm);
    dm.Table_Send2Server_NoFilter->Open();
    dm.Table_Settings->Open();
    return module;
}

// --- statements waiting to go up ---------------------------------------------------------------------

#include "StandinProcess.h"
#include "UploadSettings.h"

#include "bridge/uBridgeClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

// A unique id in the program's shape for the firm, with 20 random letters and digits.
inline QString TestStatementUid(const QString &partner)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tail;
    for (int i = 0; i < 20; ++i)
        tail += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return QStringLiteral("17-12-26--07-30-00-000--TESTER--%1--ID--%2").arg(partner, tail);
}

// A send-queue row of workstation 1 for the file, written on the service; its unique id.
inline QString QueueStatementFile(const QString &partner, const QString &path, const QString &account, bool card = false,
                                  const QString &clientId = QStringLiteral("1"))
{
    const QString uid = TestStatementUid(partner);
    const QJsonObject row{{"REGISTRATION_ID", partner}, {"CLIENT_ID", clientId}, {"PDF_FILE", path},
                          {"SENT", false},             {"UNIQUE_ID", uid},      {"ACCOUNT_NAME", account},
                          {"WORKSTATION", "1"},        {"CREDITCARD", card},    {"DATE_TIME", "2026-03-02T15:30:00Z"}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1").arg(partner),
               QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    return uid;
}
