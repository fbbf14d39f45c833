#pragma once

// Shared by the clients hub tests: a data module whose clients and settings tables are plain
// memory tables (no service), a card script that answers the cards by title and records them, and
// the Activity window's lines.

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "ui/uCardVariants.h"
#include "data/uTokenPrint.h"
#include "app/uProgramWiring.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"

#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>

class TClientsModule
{
public:
    explicit TClientsModule(bool qboSwitch = true, bool portal = false)
    {
        FreeDataModule1();
        FModule = std::make_unique<TDataModule1>();
        for (TTVBridgeTable *t : {FModule->Table_Quickbooks, FModule->Table_Settings}) {
            t->SetResource(QString());
            t->OpenForAppend();
        }
        SetSwitches(qboSwitch, portal);
        ResetClientListsForTests();
        ForgetAllTokenPrints();
        UseCardsForDataHooks();
    }
    ~TClientsModule()
    {
        DataHooks().AskCard = nullptr;
        DataHooks().InformCard = nullptr;
        ResetClientListsForTests();
        FModule.reset();
    }
    void SetSwitches(bool qboSwitch, bool portal)
    {
        FModule->Table_Settings->LoadFromJson(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 1}, {"QBO_USETESTENVIRONMENT", false}, {"QBO_ENABLED", qboSwitch},
                                                 {"DKM_ENABLED", portal}}})
                .toJson(QJsonDocument::Compact));
    }
    // Replaces the clients by these rows; the first becomes current.
    void Clients(const QJsonArray &rows)
    {
        FModule->Table_Quickbooks->LoadFromJson(QJsonDocument(rows).toJson(QJsonDocument::Compact));
        FModule->Table_Quickbooks->First();
    }
    static QJsonObject DesktopRow(qint64 id, const QString &name, const QString &folder, const QString &file)
    {
        return {{"ID", id}, {"CLIENT_NAME", name}, {"USE_QBO", false}, {"QB_FILE_PATH", folder}, {"QB_FILE_NAME", file}};
    }
    QString Field(const char *name) const
    {
        return FModule->Table_Quickbooks->FieldByName(QString::fromLatin1(name)).AsString();
    }
    TDataModule1 &Module() { return *FModule; }
    // The data module's questions and refusals as the program shows them: through the cards.
    static void UseCardsForDataHooks()
    {
        WireDataCards();
    }
    static QStringList Names(TMemTable *table)
    {
        QStringList names;
        table->First();
        while (!table->Eof()) {
            names << table->FieldByName(QStringLiteral("Account_Name")).AsString();
            table->Next();
        }
        return names;
    }
    static QHash<QString, QString> Types(TMemTable *table)
    {
        QHash<QString, QString> types;
        table->First();
        while (!table->Eof()) {
            types.insert(table->FieldByName(QStringLiteral("Account_Name")).AsString(),
                         table->FieldByName(QStringLiteral("Account_Type")).AsString());
            table->Next();
        }
        return types;
    }

private:
    std::unique_ptr<TDataModule1> FModule;
};

// Answers every card by its title (CardResult values: 1 the blue button of AskCard and InformCard,
// 2 its other button, 6 the yes of ConfirmCard); an unlisted title answers 2. Records the titles.
class TCardScript
{
public:
    TCardScript()
    {
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            if (OnCard)
                OnCard(card);
            auto it = Answers.find(card.Title);
            if (it == Answers.end())
                return 2;
            if (it->isEmpty())
                return 2;
            const int answer = it->first();
            if (it->size() > 1)
                it->removeFirst();
            return answer;
        });
    }
    ~TCardScript() { SetCardAnswerHook({}); }
    // The answers for a title in order; the last one repeats.
    void Answer(const QString &title, QList<int> answers) { Answers.insert(title, answers); }

    QStringList Titles;
    QHash<QString, QList<int>> Answers;
    std::function<void(const TCardShowing &)> OnCard;
};

// The Activity window's lines (the window is made once for the test program).
inline QStringList ActivityLines()
{
    TfCommunication *w = fCommunication() ? fCommunication() : CreateCommunicationWindow(false);
    return w->MemoCommunication()->Lines();
}
inline void ClearActivity()
{
    TfCommunication *w = fCommunication() ? fCommunication() : CreateCommunicationWindow(false);
    w->MemoCommunication()->clear();
}
