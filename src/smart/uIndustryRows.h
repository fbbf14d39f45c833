#pragma once

// The client industries screen's decisions: its rows (the industry now, a suggestion from the
// client's name or from AI), their order, the texts above and below the grid, the AI job's request
// (each client's rule accounts and keywords, capped) and what its answer does to the rows.
// GUI-free; the rule tables are read through clone cursors.

#include "rules/uIndustryService.h"   // TIndustry

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;

struct TIndRow
{
    qint64 ID = 0;
    QString Name;
    QString Now_;
    QString Suggest;
    QString From;     // "The name" or "AI"
    QString Conf;
    QString Reason;
};

inline constexpr const char *kIndFromName = "The name";
inline constexpr const char *kIndFromAI = "AI";
// What the AI job may collect and send per client.
inline constexpr int kIndMaxAccountsKept = 100;
inline constexpr int kIndMaxAccountsSent = 25;
inline constexpr int kIndMaxKeywords = 40;

struct TIndClient
{
    qint64 ID = 0;
    QString Name;
};

// A row per client with a name: its industry (industryOf), and for one without, the guess from its
// name. Rows without an industry first, then by name without regard to case.
QList<TIndRow> BuildIndRows(const QList<TIndClient> &clients, const std::function<QString(qint64)> &industryOf,
                            const QList<TIndustry> &industries);

struct TIndGridTexts
{
    int Missing = 0;            // rows without an industry
    int Suggested = 0;          // of those, the ones with a suggestion
    bool HasSug = false;        // four columns
    QString Info;
    bool ShowUseAll = false;
    QString UseAllCaption;
    bool ShowAskAI = false;
    QString OffNote;            // the note when AI cannot suggest (empty otherwise)
};
// smartOn: SmartCategorizeOn; aiRunning: a job of this window runs; aiTextEmpty: nothing is shown
// about AI yet.
TIndGridTexts IndGridTexts(const QList<TIndRow> &rows, bool smartOn, bool aiRunning, bool aiTextEmpty);

struct TIndDetail
{
    QString Name;
    QString Why;
    bool ShowSet = false;
    QString SetCaption;
    QString ChangeCaption;
    bool ChangeGrey = false;    // beside the set button, in the grey style
};
TIndDetail IndDetailFor(const TIndRow &row);

// The clients the AI is asked about (no industry, no suggestion) with their rule accounts and
// keywords: the journal, deposit and debit tables in that order, each read through a clone of its
// cursor with its current settings. Clients without an account or keyword are left out. Accounts are
// kept while fewer than 100, keywords while fewer than 40; the first 25 accounts in sorted order go.
struct TIndAsk
{
    qint64 ID = 0;
    QStringList Accounts;   // sorted, at most 25
    QStringList Keywords;   // sorted, at most 40
};
QList<TIndAsk> CollectIndustryAsks(const QList<TIndRow> &rows, const QList<TMemTable *> &ruleTables);
// The job: "kind" INDUSTRY, "client_id" 0, "title", "clients" and "industries".
QJsonObject BuildIndustryJob(const QList<TIndAsk> &asks, const QList<TIndustry> &industries);
// A ready job's items: each with a LABEL gives the rows of its GROUP_KEY that have no industry the
// suggestion (From "AI"). The number of rows that received one.
int ApplyIndustryItems(QList<TIndRow> &rows, const QJsonArray &items);
// "✔  %d suggestions from AI. Check them, then use them one by one or all at once."
QString IndustryAIDoneText(int received);
QString IndustryAIFailedText(const QString &error);
