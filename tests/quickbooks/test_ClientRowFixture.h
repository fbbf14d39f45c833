#pragma once

// A data module whose clients table holds one client, the current row the QuickBooks jobs work for.
// The clients and settings tables are plain memory tables here (no service): a token refresh that
// the jobs hand back is stored in the row, where the test reads it.

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

class TClientRowModule
{
public:
    TClientRowModule()
    {
        FreeDataModule1();
        FModule = std::make_unique<TDataModule1>();
        for (TTVBridgeTable *t : {FModule->Table_Quickbooks, FModule->Table_Settings}) {
            t->SetResource(QString());
            t->OpenForAppend();
        }
        FModule->Table_Settings->LoadFromJson(QStringLiteral(R"([{"ID":1,"QBO_USETESTENVIRONMENT":false}])"));
    }
    ~TClientRowModule() { FModule.reset(); }

    // A QuickBooks Desktop client needing the company file (its folder and name are split as the
    // clients screen stores them).
    void DesktopClient(const QString &companyFile)
    {
        const qsizetype cut = companyFile.lastIndexOf(QLatin1Char('/')) + 1;
        Load(QJsonObject{{"ID", 41}, {"CLIENT_NAME", " Blue Fern Cafe "}, {"USE_QBO", false},
                         {"QB_FILE_PATH", companyFile.left(cut)}, {"QB_FILE_NAME", companyFile.mid(cut)}});
    }
    // A QuickBooks Online client of the realm with these tokens.
    void OnlineClient(const QString &realm, const QString &refresh, const QString &access, const QDateTime &expires)
    {
        Load(QJsonObject{{"ID", 42}, {"CLIENT_NAME", "Cedar Ridge Dental"}, {"USE_QBO", true}, {"QBO_REALMID", realm},
                         {"QBO_REFRESHTOKEN", refresh}, {"QBO_ACCESSTOKEN", access},
                         {"QBO_TOKENEXPIRESAT", expires.toOffsetFromUtc(expires.offsetFromUtc()).toString(Qt::ISODate)}});
    }
    QString Field(const char *name) const { return FModule->Table_Quickbooks->FieldByName(QString::fromLatin1(name)).AsString(); }
    // The data folder (where a renewed sign-in is kept until the row holds it).
    void SetDataFolder(const QString &folder) { FModule->FDataDir = folder; }

private:
    void Load(const QJsonObject &row)
    {
        FModule->Table_Quickbooks->LoadFromJson(
            QStringLiteral("[%1]").arg(QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact))));
        FModule->Table_Quickbooks->First();
    }

    std::unique_ptr<TDataModule1> FModule;
};
