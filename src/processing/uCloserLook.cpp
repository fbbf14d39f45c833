/*
 * Holds the one process-wide record of statements in a closer look and compares it with each
 * refresh. SyncCloserLook adds arrivals with their first-seen time, drops items that are gone,
 * reports both and picks the card's action. DismissCloserLook marks the current items, which
 * steers the next sync's decision, while the queries read the same record between syncs. File
 * names come separately from the upload and are used when a line text is put together.
 */
#include "uCloserLook.h"

#include "platform/uClock.h"

#include <QFileInfo>

namespace {

struct TCloserState
{
    QList<TCloserItem> Items;           // in order of arrival
    QHash<QString, QDateTime> FirstSeen;
    // Keyed by the trimmed UID; neither a sync nor a reset removes entries, so a name may arrive
    // before its item does.
    QHash<QString, QString> FileName;
    QStringList Dismissed;              // the items on screen at the last "Got it"
    int Total = 0;                      // statements being read at the last sync
};

TCloserState &State()
{
    static TCloserState state;
    return state;
}

bool HasUID(const QList<TCloserItem> &items, const QString &uid)
{
    for (const TCloserItem &item : items)
        if (item.UID == uid)
            return true;
    return false;
}

} // namespace

bool IsDeepRead(const QString &subcategory)
{
    // Nine characters is the length of DEEP_READ, so " deep_read_2" counts and "DEEP" does not.
    return subcategory.trimmed().left(9).compare(QLatin1String("DEEP_READ"), Qt::CaseInsensitive) == 0;
}

void RememberCloserFile(const QString &uid, const QString &filePath)
{
    if (uid.trimmed().isEmpty() || filePath.trimmed().isEmpty())
        return;
    State().FileName.insert(uid.trimmed(), QFileInfo(filePath.trimmed()).fileName());
}

QString CloserLineText(const QString &uid, const QString &client, const QString &account)
{
    const QString c = client.trimmed();
    const QString a = account.trimmed();
    QString line = c;
    if (!a.isEmpty())
        line = line.isEmpty() ? a : line + QStringLiteral(" \u00B7 ") + a;
    const QString file = State().FileName.value(uid.trimmed());
    if (!file.isEmpty()) {
        // Only the last extension goes, then everything up to the last caret: "17^Savings.pdf"
        // gives "Savings". A name equal to the account is left out, as it would show twice.
        QString name = QFileInfo(file).completeBaseName();
        const int caret = name.lastIndexOf(QLatin1Char('^'));
        if (caret >= 0)
            name = name.mid(caret + 1);
        name = name.trimmed();
        if (!name.isEmpty() && name.compare(a, Qt::CaseInsensitive) != 0)
            line = line.isEmpty() ? name : line + QStringLiteral(" \u00B7 ") + name;
    }
    return line.isEmpty() ? QStringLiteral("A statement") : line;
}

TCloserSync SyncCloserLook(const QList<TCloserItem> &current, int totalReading, bool cardVisible)
{
    TCloserState &s = State();
    TCloserSync sync;
    // Backwards, so that removing an item does not shift those still to be checked; prepending
    // keeps Went in order of arrival.
    for (int i = s.Items.size() - 1; i >= 0; --i) {
        if (HasUID(current, s.Items[i].UID))
            continue;
        sync.Went.prepend(s.Items[i]);
        s.FirstSeen.remove(s.Items[i].UID);
        s.Items.removeAt(i);
    }
    bool news = false;
    // A known UID keeps its stored row and first-seen time, so later text changes do not reach it;
    // a UID that occurs twice in current is added once.
    for (const TCloserItem &item : current) {
        if (HasUID(s.Items, item.UID))
            continue;
        s.Items << item;
        s.FirstSeen.insert(item.UID, TClock::Now());
        sync.Came << item;
        if (!s.Dismissed.contains(item.UID))
            news = true;
    }
    // The total counts as a change because the card's height and its last text line depend on it.
    const bool changed = !sync.Came.isEmpty() || !sync.Went.isEmpty() || totalReading != s.Total;
    s.Total = totalReading;

    if (s.Items.isEmpty()) {
        // With nothing left the dismissals are forgotten, so a statement that comes back later
        // shows the card again.
        s.Dismissed.clear();
        sync.Card = TCloserCardAction::Free;
        return sync;
    }
    bool allDismissed = true;
    for (const TCloserItem &item : s.Items)
        allDismissed = allDismissed && s.Dismissed.contains(item.UID);
    if (allDismissed && !news) {
        sync.Card = TCloserCardAction::Hide;
        return sync;
    }
    // One undismissed arrival brings back the whole card: with A dismissed and B new, both show
    // and A is no longer dismissed.
    if (news)
        s.Dismissed.clear();
    sync.Card = !changed && cardVisible ? TCloserCardAction::Refresh : TCloserCardAction::Rebuild;
    return sync;
}

void DismissCloserLook()
{
    TCloserState &s = State();
    s.Dismissed.clear();
    for (const TCloserItem &item : s.Items)
        s.Dismissed << item.UID;
}

bool HasCloserItems()
{
    return !State().Items.isEmpty();
}

int CloserCount()
{
    return State().Items.size();
}

QList<TCloserItem> CloserItems()
{
    return State().Items;
}

int CloserTotalReading()
{
    return State().Total;
}

bool IsCloserUID(const QString &uid)
{
    return HasUID(State().Items, uid.trimmed());
}

bool IsCloserClientAccount(const QString &client, const QString &account)
{
    for (const TCloserItem &item : State().Items)
        if (item.Client.trimmed().compare(client.trimmed(), Qt::CaseInsensitive) == 0
            && item.Account.trimmed().compare(account.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int CloserMinutes(const QString &uid)
{
    const auto it = State().FirstSeen.constFind(uid);
    if (it == State().FirstSeen.constEnd())
        return 0;
    // Whole minutes are cut, so 119 seconds gives 1; a clock set back gives 0 rather than a
    // negative time.
    const qint64 seconds = it.value().secsTo(TClock::Now());
    return seconds < 0 ? 0 : int(seconds / 60);
}

int LongestCloserMinutes()
{
    int longest = 0;
    for (const TCloserItem &item : State().Items)
        longest = std::max(longest, CloserMinutes(item.UID));
    return longest;
}

void ResetCloserLookState()
{
    TCloserState &s = State();
    s.Items.clear();
    s.FirstSeen.clear();
    s.Dismissed.clear();
    s.Total = 0;
}

QString CloserMinutesText(int minutes)
{
    if (minutes <= 0)
        return QStringLiteral("just started");
    if (minutes == 1)
        return QStringLiteral("1 min so far");
    return QStringLiteral("%1 min so far").arg(minutes);
}

QString CloserTitleText(int itemCount)
{
    return itemCount > 1 ? QStringLiteral("Taking a closer look at %1 statements").arg(itemCount)
                         : QStringLiteral("Taking a closer look");
}

QString CloserBodyText(int itemCount)
{
    return itemCount > 1
        ? QStringLiteral("These statements need a more thorough read, so they take a few extra minutes.\r\n"
                         "You can keep working; Tavrel lets you know when they are ready.")
        : QStringLiteral("This statement needs a more thorough read, so it takes a few extra minutes.\r\n"
                         "You can keep working; Tavrel lets you know when it is ready.");
}
