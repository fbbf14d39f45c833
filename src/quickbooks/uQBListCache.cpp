/*
 * Keeps the bookkeeping that tells whether QuickBooks lists read earlier may serve again; the
 * lists themselves are not here. BumpListGeneration opens a send, SetOpenListCompany names the
 * company, and a reader takes ListAddCount before reading and hands it to StampListsRead
 * afterwards. ListsStillValid then compares that one stamp with the current state. Additions only
 * raise a counter, and the mismatch is what makes the stamp stale.
 */
#include "uQBListCache.h"

#include "uQBOHooks.h"

#include "platform/uMainThread.h"

#include <atomic>

namespace {

// One finished list read. Only the latest is kept, so a read for another client replaces it.
struct TListStamp
{
    bool Valid = false;
    int Generation = 0;
    int AddsAtStart = 0;
    QString ClientId;
    QString Company;
    std::int64_t Tick = 0;
};

// Main-thread state.
int GListGeneration = 0;
QString GOpenCompany;
TListStamp GStamp;
// Any thread.
std::atomic<int> GAddCount{0};

TListNoteSink DefaultNoteSink();

TListNoteSink &NoteSink()
{
    // Built on first use, so it does not depend on the order in which other files' globals are set
    // up.
    static TListNoteSink sink = DefaultNoteSink();
    return sink;
}

TListNoteSink DefaultNoteSink()
{
    return [](const QString &text) { QBListTimingNote(text); };
}

} // namespace

QString NormaliseListCompany(const QString &ACompany)
{
    return ACompany.trimmed().toUpper();
}

int ListGeneration()
{
    return GListGeneration;
}

void BumpListGeneration()
{
    ++GListGeneration;
    GStamp.Valid = false;
    GOpenCompany.clear();
}

void NoteListAdded(const QString &AWhat)
{
    const bool stampWasValid = GStamp.Valid;
    // Counted before the early return, so additions count from a worker thread and without a stamp
    // too.
    GAddCount.fetch_add(1);
    if (!stampWasValid || !IsMainThread())
        return;
    if (const TListNoteSink &sink = NoteSink())
        sink(QStringLiteral("Lists: Tavrel added %1 to QuickBooks, the next statement reads the lists again")
                 .arg(AWhat));
}

int ListAddCount()
{
    return GAddCount.load();
}

void SetOpenListCompany(const QString &ACompany)
{
    GOpenCompany = NormaliseListCompany(ACompany);
}

void StampListsRead(const QString &AClientId, const QString &ACompany, int AAddsAtStart)
{
    GStamp.Generation = GListGeneration;
    // The count from before the read, not the present one: if the read began at 3 and a vendor was
    // added meanwhile, the counter stands at 4 and the stamp is stale at once.
    GStamp.AddsAtStart = AAddsAtStart;
    GStamp.ClientId = AClientId;
    GStamp.Company = NormaliseListCompany(ACompany);
    GStamp.Tick = QBOTickCount();
    GStamp.Valid = !AClientId.isEmpty();
}

bool ListsStillValid(const QString &AClientId, int &AAgeSec)
{
    // Set before the checks, so the caller has the age on a false answer as well.
    AAgeSec = static_cast<int>((QBOTickCount() - GStamp.Tick) / 1000);
    if (!GStamp.Valid || AClientId.isEmpty())
        return false;
    if (GStamp.Generation != GListGeneration)
        return false;
    return GAddCount.load() == GStamp.AddsAtStart && GStamp.ClientId == AClientId
           && GStamp.Company == GOpenCompany;
}

QString StampedListCompany()
{
    return GStamp.Company;
}

void SetListNoteSink(TListNoteSink ASink)
{
    NoteSink() = std::move(ASink);
}

void ResetListNoteSink()
{
    NoteSink() = DefaultNoteSink();
}

void ResetListCacheForTests()
{
    GListGeneration = 0;
    GOpenCompany.clear();
    GStamp = TListStamp{};
    GAddCount.store(0);
    ResetListNoteSink();
}
