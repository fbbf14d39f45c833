#pragma once

// Industries of the firm's cloud service: the list of industries (cached until a forced read or an
// industry is added), adding one (the service may answer with similar names it already has), and
// the industry of each client: a cache of all clients' industries that is read again when it is
// older than 60 seconds.
//
// Threads: the GUI thread. ClientIndustryNoWait reads on a worker, at most one at a time, and hands
// the result to the GUI thread by a queued call on a guard object that lives until the end of the
// program (or the test reset), which waits for the worker: nothing arrives after that.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TIndustry
{
    qint64 ID = 0;
    QString Name;
    QString Group;
    bool Shared = true;
};

// How long the client-industry cache is trusted, in milliseconds of the program clock.
inline constexpr qint64 kClientIndustryMaxAgeMs = 60000;

// The cached list, read first when not loaded or force is true. A failure or an unreadable answer
// leaves it empty and not loaded, so the next call reads again.
QList<TIndustry> GetIndustries(bool force);

// POST /v1/industries. Success: storedName is the name as stored, and the list is read again next
// time. A 409 (a similar industry exists and force was false) fills similar with the names the
// service named; error stays empty. Other failures give error, and so does an answer without the
// stored "NAME". False unless the industry was added.
bool AddIndustry(const QString &name, bool force, QStringList &similar, QString &error, QString &storedName);

// Refills the client-industry cache now (a failure leaves it empty).
void ReadClientIndustries();
// The client's industry, read again first when forced or older than 60 s; empty when none.
QString ClientIndustry(qint64 clientId, bool force);
// The cached industry at once. When the cache is missing or older than 60 s and no refresh runs,
// a refresh starts on a worker; when it succeeds, the cache is replaced and onFresh runs on the GUI
// thread. A failed refresh is stamped too, so the next one waits 60 s.
QString ClientIndustryNoWait(qint64 clientId, std::function<void()> onFresh);
// PUT /v1/clients/industry; on success the cache takes the new value.
[[nodiscard]] bool SaveClientIndustry(qint64 clientId, const QString &industry, QString &error);

// For tests: whether a refresh is running (GUI thread).
bool ClientIndustryRefreshRunning();
void ResetIndustryServiceForTests();
