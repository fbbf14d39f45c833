#pragma once

// The Year view's firm-wide facts from the service, fetched in the background: the statements the
// firm posted (dashboard rows), the statement account links, the statements withdrawn from the
// queue, the month statuses (TYGFetch, four GETs) and the older release's statements of one client
// (TYGLegacyFetch). Each worker has an HTTP client of its own that sends only X-Api-Key, takes
// compressed answers and hands its result to the GUI thread by a queued call; the module's lists
// change only there. At program end YearModuleEnd sets YearShutdown, aborts the running requests and
// joins the workers; a result that arrives later is dropped.

#include "uMonthStatus.h"
#include "uYearText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class THttpClient;

struct TYGDash
{
    QString UID, Account, Ws, DFromS, DToS, DatedToS, AcctNo;
    qint64 ClientId = 0;
    qint64 Lines = 0;
    bool IsCC = false;
    TYGTime Sent, Received, Converted;
};

struct TYGLegacy
{
    qint64 LegacyId = 0;
    qint64 ClientId = 0;
    qint64 Lines = 0;
    QString Account, User, DFromS, DToS;
    bool IsCC = false;
    TYGTime Received;
};

struct TYGLink
{
    qint64 ClientId = 0;
    QString FileAcct, QBAcct;
    bool IsCC = false;
};

struct TYGWd
{
    QString UID, Account, AcctNo, DFromS, DToS, ByUser, ByWs, Reason, ReplacedBy;
    qint64 ClientId = 0;
    qint64 Lines = 0;
    TYGTime Converted, Withdrawn;
};

// Readers of the answers, in the order of the JSON array; elements that are not objects are
// skipped. Each raises EYearRead ("not JSON", "not a list").
QList<TYGDash> ReadDashRows(const QByteArray &json);
QList<TYGLegacy> ReadLegacyRows(const QByteArray &json);
QList<TYGLink> ReadAccountLinks(const QByteArray &json);
QList<TYGWd> ReadWithdrawnRows(const QByteArray &json);

// The module's lists. GUI thread only (read by the snapshot, written by the hand-overs).
struct TYearLists
{
    QList<TYGDash> DashRows;
    QList<TYGLink> AccountLinks;
    QList<TYGWd> WithdrawnRows;
    QList<TMonthMark> MonthMarks;
    bool MarksLoaded = false;
    bool FetchRunning = false;
    bool LastFetchOk = false;
    QDateTime LastFetchAt;                        // local clock; invalid before the first good fetch
    QHash<qint64, QList<TYGLegacy>> LegacyRows;   // client id -> rows that arrived
    QSet<qint64> LegacyAsked;                     // running or arrived
};
TYearLists &YearLists();

// The module is finishing: timers and hand-overs do nothing. Any thread may ask.
bool YearShutdown();

// What one TYGFetch read; handed to YearDataArrived.
struct TYGFetchResult
{
    QList<TYGDash> Rows;
    QList<TYGLink> Links;
    QList<TYGWd> Withdrawn;
    QList<TMonthMark> Marks;
    bool RowsRead = false;
    bool LinksRead = false;
    bool WithdrawnRead = false;
    int MarksState = 0;   // 1 read, 2 the service keeps none (404), 0 failed
};

struct TYGLegacyResult
{
    bool Ok = false;
    qint64 ClientId = 0;
    QList<TYGLegacy> Rows;
};

// The workers' bodies (any thread; the client is the worker's own).
TYGFetchResult RunYearFetch(THttpClient &client, const QString &base, const QString &key, const QString &partner);
TYGLegacyResult RunLegacyFetch(THttpClient &client, const QString &base, const QString &key,
                               const QString &partner, qint64 clientId);

// GUI thread. Start a worker when allowed (see the .cpp for the rules).
void StartYearFetch(bool force);
void StartLegacyFetch(qint64 clientId, bool force);
// 0 while a fetch runs; 1 when the last fetch read the dashboard rows; 2 otherwise.
int YearFetchState();

// The hand-overs (GUI thread); dropped once YearShutdown is set or the application terminates.
void YearDataArrived(const TYGFetchResult &result);
void LegacyRowsArrived(const TYGLegacyResult &result);

// What an open Year view does when new data arrives: the Year view window sets these when it opens
// and clears them when it closes (GUI thread; unset: nothing to refresh).
struct TYearViewHooks
{
    std::function<void()> DataArrived;
    std::function<void(qint64 clientId)> LegacyArrived;
};
TYearViewHooks &YearViewHooks();

// Program end (GUI thread): sets YearShutdown, aborts the running requests, joins the workers.
void YearModuleEnd();
// How many workers have not been joined yet (tests).
int YearWorkersForTests();
// Tests: joins the workers, empties the lists and clears YearShutdown.
void ResetYearModuleForTests();
