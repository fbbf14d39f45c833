#pragma once

// Shared by the review's list tests against the stand-ins: a card recorder that answers by title,
// the data module's cards shown as cards, and the cloud stand-in's server log.

#include "Artifacts.h"
#include "StandinProcess.h"
#include "app/uProgramWiring.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "clients/uClientLists.h"
#include "clients/uQBDLink.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uDesktopWindows.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAcctRead.h"
#include "review/uDestination.h"
#include "platform/uHttpClient.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uMessageCard.h"

#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// Answers the cards by title (the answers in order, the last one repeating; an unlisted title
// answers 2) and records every title shown. Shows the data module's questions as cards meanwhile.
struct TListCards
{
    QHash<QString, QList<int>> Answers;
    QStringList Titles;
    std::function<void(const QString &)> OnCard;
    bool Pictures = false;   // each card shown is pictured under build/artifacts/review_rules/

    TListCards()
    {
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            if (OnCard)
                OnCard(card.Title);
            if (Pictures) {
                QString name = card.Title.toLower();
                name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("card_") + name));
            }
            auto it = Answers.find(card.Title);
            if (it == Answers.end() || it->isEmpty())
                return 2;
            const int answer = it->first();
            if (it->size() > 1)
                it->removeFirst();
            return answer;
        });
        WireDataCards();   // the data module's questions as the program shows them
    }
    ~TListCards()
    {
        SetCardAnswerHook({});
        DataHooks().AskCard = nullptr;
        DataHooks().InformCard = nullptr;
    }
    QString Shown() const { return Titles.join(QLatin1Char('|')); }
};

// The messages of the cloud stand-in's server log rows of a level and category, waiting up to thirty
// seconds for the first (the program writes the log behind).
inline QStringList ServerLogMessagesNow(const StandinProcess &cloud, const QString &level, const QString &category)
{
    QStringList messages;
    THttpClient http;
    THttpRequest r;
    r.Url = cloud.baseUrl() + QStringLiteral("/__test/log");
    for (const QJsonValue &v : QJsonDocument::fromJson(http.Send(r).Body).array()) {
        const QJsonObject row = v.toObject().value(QStringLiteral("row")).toObject();
        if (row.value(QStringLiteral("level")).toString() == level
            && row.value(QStringLiteral("category")).toString() == category)
            messages << row.value(QStringLiteral("msg")).toString();
    }
    return messages;
}

// The messages after the first `after` of the level and category (a suite's cases share the
// service's log: a case passes the count it found before it acted), waited for until there is one.
inline QStringList ServerLogMessages(const StandinProcess &cloud, const QString &level, const QString &category,
                                     qsizetype after = 0)
{
    QStringList messages;
    for (int tries = 0; tries < 300 && messages.size() <= after; ++tries) {
        if (tries)
            QThread::msleep(100);
        messages = ServerLogMessagesNow(cloud, level, category);
    }
    return messages.mid(after);
}

inline std::unique_ptr<TMemTable> OneRow(const QStringList &fields, const QString &first)
{
    auto t = std::make_unique<TMemTable>();
    for (const QString &f : fields)
        t->AddField(f, ftString, 80);
    t->CreateDataSet();
    t->Append();
    t->FieldByName(fields.first()).SetAsString(first);
    t->Post();
    return t;
}

// A statement sent under box, its destination settled against the current client's accounts as
// QuickBooks lists them (the pick dialog cancelled), the server log written for real.
struct TDestSettle
{
    QString Box;
    bool Create = false;
    QStringList Lines;
    TDestHeader Header;
    int Picks = 0;
    std::unique_ptr<TMemTable> Queue = OneRow({QStringLiteral("ACCOUNT_NAME"), QStringLiteral("QB_ACCOUNT")}, {});
    std::unique_ptr<TMemTable> Send = OneRow({QStringLiteral("Account_Name")}, {});
    TDestinationRun Run;
    TDestState State;

    TDestSettle(const QString &box, TAcctKind kind)
        : Box(box)
    {
        Queue->Edit();
        Queue->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(box);
        Queue->Post();
        Run.Queue = Queue.get();
        Run.SendQueue = Send.get();
        Run.Kind = kind;
        Run.Destination = [this] { return Box; };
        Run.SetDestination = [this](const QString &name, bool create) {
            Box = name;
            Create = create;
        };
        Run.CreateApproved = [this] { return Create; };
        Run.LoadAccounts = [](TAcctKind k, QStringList &list, QString &error) {
            return ReadDestinationAccounts(k, list, error, nullptr);
        };
        Run.LookupAlias = [](qint64, const QString &, TAcctKind) { return QString(); };
        Run.AliasSource = [] { return QString(); };
        Run.RememberAlias = [](qint64, const QString &, const QString &, TAcctKind) {};
        Run.Pick = [this](TAcctPickMode, const QString &, const QString &, const QString &, const QString &,
                          const QStringList &, TAcctPickResult &) {
            ++Picks;
            return false;
        };
        Run.Progress = [this](const QString &line) { Lines << line; };
        Run.ServerLog = [](const QString &level, const QString &category, const QString &message,
                           const QString &details) { ServerLog(level, category, message, details); };
        Run.ShowHeader = [this](const TDestHeader &h) { Header = h; };
    }
    bool Settle() { return EnsureDestination(Run, State); }
    QString QueueField(const char *f) const { return Queue->FieldByName(QLatin1String(f)).AsString(); }
};

// A data module whose client row is a QuickBooks Desktop client (41, BLUE FERN CAFE) keeping its
// books in mainFile, with QuickBooks' window on the desktop as a company file shows it.
inline std::unique_ptr<TDataModule1> DesktopClientModule(const QString &mainFile)
{
    FreeDataModule1();
    auto module = std::make_unique<TDataModule1>();
    for (TTVBridgeTable *t : {module->Table_Quickbooks, module->Table_Settings}) {
        t->SetResource(QString());
        t->OpenForAppend();
    }
    QString folder, name;
    SplitCompanyFile(mainFile, folder, name);
    module->Table_Quickbooks->LoadFromJson(
        QJsonDocument(QJsonArray{QJsonObject{{"ID", 41}, {"CLIENT_NAME", "BLUE FERN CAFE"}, {"USE_QBO", false},
                                             {"QB_FILE_PATH", folder}, {"QB_FILE_NAME", name}}})
            .toJson(QJsonDocument::Compact));
    module->Table_Quickbooks->First();
    ResetClientListsForTests();
    SetTopLevelWindowsForTests([] {
        TDesktopWindow w;
        w.Window = 0x2a;
        w.Title = QStringLiteral("Books.qbw - QuickBooks Desktop");
        w.Class = QStringLiteral("QBW");
        w.Visible = true;
        return QList<TDesktopWindow>{w};
    });
    return module;
}

// A data module on the demo firm's QuickBooks Online client Harbor Light Studio, the firm's
// QuickBooks Online switched on (production); the caller signs it in.
inline std::unique_ptr<TDataModule1> OnlineClientModule()
{
    FreeDataModule1();
    auto module = std::make_unique<TDataModule1>();
    module->Table_Settings->Open();
    module->Table_Quickbooks->Open();
    module->Table_Settings->Edit();
    module->Table_Settings->FieldByName(QStringLiteral("QBO_USETESTENVIRONMENT")).SetAsBoolean(false);
    module->Table_Settings->FieldByName(QStringLiteral("QBO_ENABLED")).SetAsBoolean(true);
    module->Table_Settings->Post();
    EXPECT_TRUE(module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")));
    ResetClientListsForTests();
    return module;
}
