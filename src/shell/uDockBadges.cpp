/*
 * Counts the portal statements still waiting for import and shows the number on the main form's
 * dock badge. StartDKMBadgeCheck reads the key on the calling thread and lists the statements on a
 * worker. The records come back through RunOnMainThread to HandDKMStatements, which matches them
 * against the linked clients. The worker itself touches neither the form nor the table.
 */
#include "uDockBadges.h"

#include "uHookCall.h"
#include "uMain.h"
#include "services/uShutdown.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"

#include <QtDebug>

#include <mutex>
#include <thread>

namespace {

std::mutex gThreadsLock;
// Finished threads stay here until JoinDKMBadgeChecks takes them, because destroying a std::thread
// that is still joinable ends the program.
std::vector<std::thread> gThreads;

} // namespace

TDKMBadgeHooks &DKMBadgeHooks()
{
    static TDKMBadgeHooks hooks;
    return hooks;
}

QSet<QString> LinkedPortalClients(TMemTable &clients)
{
    QSet<QString> linked;
    TField *field = clients.FindField(QStringLiteral("DKM_Client_ID"));
    if (!field)
        return linked;
    // The walk moves the table's cursor, so the place is kept and restored on the normal path and
    // on the error path alike.
    const TBookmark bookmark = clients.GetBookmark();
    clients.DisableControls();
    try {
        linked.reserve(clients.RecordCount());
        clients.First();
        while (!clients.Eof()) {
            const QString id = field->AsString().trimmed();
            if (!id.isEmpty())
                linked.insert(id);
            clients.Next();
        }
    } catch (...) {
        if (clients.BookmarkValid(bookmark))
            clients.GotoBookmark(bookmark);
        // Pairs with DisableControls before the error travels on; otherwise the bound controls
        // would stay frozen.
        clients.EnableControls();
        throw;
    }
    if (clients.BookmarkValid(bookmark))
        clients.GotoBookmark(bookmark);
    clients.EnableControls();
    return linked;
}

int CountWaitingStatements(const std::vector<TDKMBadgeStatement> &records, const QSet<QString> &linked)
{
    // With A linked and B not, an open statement of A, an imported one of A and an open one of B
    // count as 1.
    int count = 0;
    for (const TDKMBadgeStatement &record : records)
        if (record.ImportedAt.isEmpty() && linked.contains(record.ClientId))
            ++count;
    return count;
}

void HandDKMStatements(TfTavrel *form, const std::vector<TDKMBadgeStatement> &records)
{
    if (ApplicationTerminating() || !form || !DataModule1)
        return;
    TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
    if (!clients || !clients->Active())
        return;
    try {
        form->UpdateDKMDockBadge(CountWaitingStatements(records, LinkedPortalClients(*clients)));
    } catch (...) {
        // A badge: the count is dropped, the next check sets it again.
        LogSwallowed("uDockBadges: HandDKMStatements");
    }
}

void StartDKMBadgeCheck(TfTavrel *form)
{
    const TDKMBadgeHooks &hooks = DKMBadgeHooks();
    const bool active = MainFormHooks().DKMActive && MainFormHooks().DKMActive();
    if (!active || !form)
        return;
    if (!hooks.DKMKey || !hooks.ListClientStatements) {
        LogSkippedStep("portal badge", "the portal's statement list");
        return;
    }
    QString key;
    try {
        key = hooks.DKMKey().trimmed();
    } catch (...) {
        LogSwallowed("uDockBadges: the portal key");   // no key read, no badge
        return;
    }
    if (key.isEmpty())
        return;
    // The worker gets its own copies of the hook and the key, so it never reads the shared hooks
    // structure.
    const auto list = hooks.ListClientStatements;
    std::lock_guard<std::mutex> lock(gThreadsLock);
    gThreads.emplace_back([list, key] {
        std::vector<TDKMBadgeStatement> records;
        try {
            records = list(key, 0, QStringLiteral("QB"), QStringLiteral("false"));
        } catch (...) {
            LogSwallowed("uDockBadges: the portal's statement list");   // no change on any failure
            return;
        }
        // The main form is looked up again on the main thread: it may be gone by then.
        RunOnMainThread([records = std::move(records)] { HandDKMStatements(fTavrel, records); });
    });
}

void JoinDKMBadgeChecks()
{
    // The list is emptied under the lock but joined outside it, so a long wait does not hold up
    // code that needs the lock.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(gThreadsLock);
        threads.swap(gThreads);
    }
    for (std::thread &thread : threads)
        if (thread.joinable())
            thread.join();
}

void TfTavrel::StartDKMBadgeCheck()
{
    ::StartDKMBadgeCheck(this);
}
