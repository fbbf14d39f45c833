#pragma once

// Shared by the review's list tests against the stand-ins: a card recorder that answers by title,
// the data module's cards shown as cards, and the cloud stand-in's server log.

#include "Artifacts.h"
#include "StandinProcess.h"

#include "data/uDataHooks.h"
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
        DataHooks().AskCard = [](const TCardRequest &card) {
            return AskCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.CancelCaption, card.Picture,
                           card.Details);
        };
        DataHooks().InformCard = [](const TCardRequest &card) {
            InformCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.Picture, card.Details);
        };
    }
    ~TListCards()
    {
        SetCardAnswerHook({});
        DataHooks().AskCard = nullptr;
        DataHooks().InformCard = nullptr;
    }
    QString Shown() const { return Titles.join(QLatin1Char('|')); }
};

// The messages of the cloud stand-in's server log rows of a level and category, waiting up to three
// seconds for the first (the program writes the log behind).
inline QStringList ServerLogMessages(const StandinProcess &cloud, const QString &level, const QString &category)
{
    QStringList messages;
    for (int tries = 0; tries < 30 && messages.isEmpty(); ++tries) {
        if (tries)
            QThread::msleep(100);
        THttpClient http;
        THttpRequest r;
        r.Url = cloud.baseUrl() + QStringLiteral("/__test/log");
        for (const QJsonValue &v : QJsonDocument::fromJson(http.Send(r).Body).array()) {
            const QJsonObject row = v.toObject().value(QStringLiteral("row")).toObject();
            if (row.value(QStringLiteral("level")).toString() == level
                && row.value(QStringLiteral("category")).toString() == category)
                messages << row.value(QStringLiteral("msg")).toString();
        }
    }
    return messages;
}
