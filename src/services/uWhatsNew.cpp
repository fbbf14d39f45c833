/*
 * Fetches a JSON news manifest, picks one entry from it and decides when, if at all, a window may
 * show it. The start-up path runs from WhatsNewCheckOnStart on a worker through
 * WhatsNewCheckDelivered to a timer that waits for a quiet moment; when there is no entry to show
 * or that wait runs out, a second timer tries to show the updated note instead. The menu path
 * shares the fetching and picking but skips the dismissals, the dates and the timers. The timers,
 * flags and worker thread live in one TCheckState, while a mutex guards the pointer to the client
 * in use. The rest is plain calculation for the window: addresses, messages, sizes and the loading
 * animation.
 */
#include "uWhatsNew.h"

#include "services/uMainWindow.h"
#include "uShutdown.h"
#include "uWhatsNewApart.h"

#include "activity/uActivity.h"
#include "bridge/uMainThreadWait.h"
#include "data/uInstallHooks.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardVariants.h"
#include "ui/uKeysForWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#ifndef TAVREL_WHATSNEW_URL
#define TAVREL_WHATSNEW_URL "https://www.tavrel.com/whats-new/manifest.json"
#endif

namespace {

// Both waits last about ten minutes: 300 ticks of 2 s for the window and 600 ticks of 1 s for the
// note.
constexpr int kWaiterMs = 2000;
constexpr int kWaiterTicks = 300;
constexpr int kNoteMs = 1000;
constexpr int kNoteTicks = 600;

struct TCheckState
{
    // Set by the waiter just before it opens the window; from then on WhatsNewCheckOnStart returns
    // at once.
    bool ShownThisRun = false;
    // True from the start of a check until its result is delivered, so that two checks never
    // overlap.
    bool InFlight = false;
    TWNEntry Pending;
    QString PendingBase;
    QPointer<TProgramTimer> Waiter;
    int WaiterTicks = 0;
    QPointer<TProgramTimer> Note;
    int NoteTries = 0;
    std::function<bool()> QuietOverride;
    std::unique_ptr<std::thread> Fetch;
    QPointer<QObject> Guard;
};

TCheckState &State()
{
    static TCheckState state;
    return state;
}

// The fetching worker's client, so that the program's end can make it give up.
std::mutex g_fetchLock;
THttpClient *g_fetchClient = nullptr;

// Ends the worker before its thread object goes: destroying a std::thread that is still joinable
// terminates the program. Calling it with no worker does nothing.
void JoinFetch()
{
    TCheckState &s = State();
    if (!s.Fetch)
        return;
    {
        // The lock is held only for the abort request. The worker takes the same lock after its
        // request to withdraw its client, so joining while holding it would deadlock.
        std::lock_guard lock(g_fetchLock);
        if (g_fetchClient)
            g_fetchClient->RequestAbort();
    }
    if (s.Fetch->joinable())
        s.Fetch->join();
    s.Fetch.reset();
}

// The receiver for the worker's queued result. It is created once, as a child of the application,
// and the same step ties JoinFetch to aboutToQuit, so that quitting does not leave the worker
// running.
QObject *Guard()
{
    TCheckState &s = State();
    if (!s.Guard) {
        s.Guard = new QObject(qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, s.Guard, [] { JoinFetch(); });
    }
    return s.Guard;
}

// A member's text: the value itself or the "en" member of an object; null is empty, numbers and
// Booleans as their text.
QJsonValue Localised(const QJsonObject &entry, const char *name)
{
    // With {"en": "Hi", "de": "Hallo"} this gives "Hi". An object without "en" and a missing
    // member both give an undefined value, which TextOf turns into empty text. An array passes
    // through unchanged, which the summary relies on.
    const QJsonValue value = entry.value(QLatin1String(name));
    return value.isObject() ? value.toObject().value(QLatin1String("en")) : value;
}

QString TextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers print without a fraction or exponent, so 7.0 becomes "7" and 2.5 stays
        // "2.5". The 1e15 limit keeps the conversion to qint64 in range.
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    return QString();
}

QString Member(const QJsonObject &entry, const char *name)
{
    return TextOf(Localised(entry, name));
}

int ShowDaysOf(const QString &text)
{
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    // Missing or non-numeric text means 60 days, but "0" is kept and shows the entry up to its own
    // date only.
    return ok ? days : 60;
}

int NumberOr(QStringView text, int fallback)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : fallback;
}

QWidget *MainWindow()
{
    return MainWindowWidget();
}

TProgramTimer *MakeTimer(int ms, void (*tick)())
{
    auto *timer = new TProgramTimer(qApp);
    timer->SetInterval(ms);
    timer->OnTimer = tick;
    return timer;
}

std::function<void(const QString &)> &LinkOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}

QString JustUpdatedVersion()
{
    const auto &hook = InstallHooks().JustUpdatedVersion;
    return hook ? hook() : QString();
}

} // namespace

TWhatsNewHooks &WhatsNewHooks()
{
    static TWhatsNewHooks hooks;
    return hooks;
}

// --- the manifest ------------------------------------------------------------------------------------

QString WhatsNewManifestUrl()
{
    const QString url = qEnvironmentVariable("TV_WHATSNEW_URL").trimmed();
    return url.isEmpty() ? QStringLiteral(TAVREL_WHATSNEW_URL) : url;
}

QString WhatsNewBase(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return QString();
    // The search starts after the three characters of "://"; otherwise the slashes of the scheme
    // itself would end the cut.
    const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
    return slash < 0 ? url : url.left(slash);
}

QString WhatsNewSiteHost()
{
    return QUrl(QStringLiteral(TAVREL_WHATSNEW_URL)).host();
}

QDate WhatsNewDate(const QString &text)
{
    if (text.size() != 10)
        return QDate();
    // The parts are read by position and the separators are not checked: "2025/13/31" gives month
    // 13, held to 12, and day 31, held to 28, so 28 December 2025.
    const int year = NumberOr(QStringView(text).mid(0, 4), 2000);
    const int month = qBound(1, NumberOr(QStringView(text).mid(5, 2), 1), 12);
    // Held to 28 in every month, so any year and month give a real day.
    const int day = qBound(1, NumberOr(QStringView(text).mid(8, 2), 1), 28);
    return QDate(year, month, day);
}

bool WithinShowingPeriod(const TWNEntry &entry, const QDate &today)
{
    // The last day counts: an entry dated 1 March with 60 days still shows on 30 April. There is
    // no lower limit, so with a day count of zero or more an entry dated in the future shows
    // already.
    return !entry.Date.isValid() || today <= entry.Date.addDays(entry.ShowDays);
}

TWNEntry PickWhatsNewEntry(const QString &text, const QString &ownVersion)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject() || !doc.object().value(QLatin1String("entries")).isArray())
        return {};
    // The order in the manifest decides, not the highest version. For program version 5.2 and
    // entries with minimum versions 6.0, 5.0 and 4.0, the first is skipped and 5.0 is taken; with
    // 4.0 listed before 5.0, 4.0 would win.
    for (const QJsonValue &value : doc.object().value(QLatin1String("entries")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject e = value.toObject();
        TWNEntry entry;
        entry.MinVersion = Member(e, "min_version");
        entry.Id = Member(e, "id");
        entry.Url = Member(e, "url");
        if (entry.MinVersion.isEmpty() || CompareVersions(entry.MinVersion, ownVersion) > 0 || entry.Id.isEmpty() ||
            entry.Url.isEmpty())
            continue;
        entry.Title = Member(e, "title");
        entry.Subtitle = Member(e, "subtitle");
        entry.ShowDays = ShowDaysOf(Member(e, "show_days"));
        // TextOf has already turned a JSON Boolean into text, so both true and "True" count, while
        // the number 1 does not.
        entry.Academy = Member(e, "academy").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        entry.Date = WhatsNewDate(Member(e, "date"));
        // A summary that is not an array adds no lines.
        for (const QJsonValue &line : Localised(e, "summary").toArray())
            entry.Summary << TextOf(line);
        entry.Valid = true;
        return entry;
    }
    return {};
}

std::optional<QString> FetchWhatsNewManifest()
{
    try {
        THttpClient client;
        {
            std::lock_guard lock(g_fetchLock);
            if (!IsMainThread())
                g_fetchClient = &client;
        }
        THttpRequest request;
        request.Url = WhatsNewManifestUrl();
        request.ConnectTimeoutMs = 6000;
        // The limit for the whole request, 14 s, includes the 6 s allowed for connecting.
        request.TimeoutMs = 6000 + 8000;
        // 4 shifted left by 20 is 4,194,304 bytes, or 4 MiB.
        request.MaxBodyBytes = qint64(4) << 20;
        request.Headers = {{"User-Agent", ("Tavrel/" + AppFileVersion()).toUtf8()}};
        const THttpResponse response = client.Send(request);
        {
            std::lock_guard lock(g_fetchLock);
            if (g_fetchClient == &client)
                g_fetchClient = nullptr;
        }
        if (!response.TransportOk() || response.Status != 200 || response.Body.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(response.Body);
    } catch (...) {
        // The start-up check calls this from a bare std::thread, where an escaping exception would
        // terminate the program. Callers treat the empty result like a manifest without a fitting
        // entry.
        LogSwallowed("uWhatsNew: fetching the manifest");
        return std::nullopt;
    }
}

// --- dismissals ----------------------------------------------------------------------------------------

QString WhatsNewDismissFileName(const QString &userName)
{
    // Upper-casing comes first, because the test below keeps only A to Z and would turn lower-case
    // letters into "_". For example, " anna.k " becomes "ANNA_K" and the file is
    // WhatsNew-ANNA_K.ini.
    QString user = userName.trimmed().toUpper();
    for (QChar &c : user) {
        const bool keep = c == QLatin1Char('-') || c == QLatin1Char('_') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!keep)
            c = QLatin1Char('_');
    }
    if (user.isEmpty())
        user = QStringLiteral("USER");
    return QStringLiteral("WhatsNew-") + user + QStringLiteral(".ini");
}

QString WhatsNewDismissFile()
{
    return QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel/") + WhatsNewDismissFileName(OsUserName()));
}

bool WhatsNewDismissed(const QString &id)
{
    // A missing or unreadable file reads as empty: nothing dismissed.
    return TIniFile(WhatsNewDismissFile()).ReadString(QStringLiteral("Dismissed"), id).trimmed() == QLatin1String("1");
}

void SetWhatsNewDismissed(const QString &id, bool on)
{
    try {
        TIniFile ini(WhatsNewDismissFile());
        if (on)
            ini.WriteString(QStringLiteral("Dismissed"), id, QStringLiteral("1"));
        else if (!ini.ReadString(QStringLiteral("Dismissed"), id).isEmpty())
            ini.DeleteKey(QStringLiteral("Dismissed"), id);
    } catch (const EIniFileException &) {
        LogSwallowed("uWhatsNew: writing a dismissal");   // the note shows again on the next start
    }
}

// --- the check ------------------------------------------------------------------------------------------

bool IsQuietMoment()
{
    // The waiter and the note ask this again at every tick, so a "no" only postpones them until
    // their ticks run out. A test's override replaces all the conditions below.
    const TCheckState &s = State();
    if (s.QuietOverride)
        return s.QuietOverride();
    if (ProgramClosing() || QApplication::activeModalWidget() || WhatsNewApartOpen())
        return false;
    const TMainFormHooks &main = MainFormHooks();
    if (main.PostingBusy && main.PostingBusy())
        return false;
    if (main.ReviewShowing && main.ReviewShowing())
        return false;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    const QWidget *form = MainWindow();
    return !form || !form->isMinimized();
}

// Runs on the main thread with the worker's result. An entry that is not Valid, which also stands
// for a failed fetch, leads to the updated note like a dismissed or expired one.
void WhatsNewCheckDelivered(const TWNEntry &entry, const QString &base)
{
    TCheckState &s = State();
    // Cleared before any return, so that a later start-up check is not blocked by this one.
    s.InFlight = false;
    if (ProgramClosing())
        return;
    const bool show = entry.Valid && !WhatsNewDismissed(entry.Id) && WithinShowingPeriod(entry, TClock::Today());
    if (!show) {
        StartUpdatedNote();
        return;
    }
    s.Pending = entry;
    s.PendingBase = base;
    // The count restarts with each delivery, because the timer object is reused and would
    // otherwise carry on from an earlier wait.
    s.WaiterTicks = 0;
    if (!s.Waiter)
        s.Waiter = MakeTimer(kWaiterMs, &WhatsNewWaiterTick);
    s.Waiter->Start();
}

void WhatsNewCheckOnStart()
{
    TCheckState &s = State();
    if (s.ShownThisRun || s.InFlight)
        return;
    s.InFlight = true;
    // The previous worker may have delivered its result and still be unjoined. It must be joined
    // before the assignment below replaces its thread object.
    JoinFetch();
    // Made here and not in the worker, because a child of the application object has to be created
    // in that object's thread.
    QPointer<QObject> guard = Guard();
    s.Fetch = std::make_unique<std::thread>([guard] {
        // Stays not Valid when the fetch fails and is still delivered, since the delivery is what
        // clears InFlight and gives the updated note its chance.
        TWNEntry entry;
        if (const std::optional<QString> text = FetchWhatsNewManifest())
            entry = PickWhatsNewEntry(*text, AppFileVersion());
        const QString base = WhatsNewBase(WhatsNewManifestUrl());
        QueueOnMainThread(guard, [entry, base] { WhatsNewCheckDelivered(entry, base); });
    });
}

void WhatsNewWaiterTick()
{
    TCheckState &s = State();
    ++s.WaiterTicks;
    // Ticks 1 to 300 may open the window; tick 301 gives up and hands over to the updated note. If
    // the window was already shown in this run, the timer stops without a note.
    if (s.WaiterTicks > kWaiterTicks || s.ShownThisRun) {
        if (s.Waiter)
            s.Waiter->Stop();
        if (!s.ShownThisRun)
            StartUpdatedNote();
        return;
    }
    if (!IsQuietMoment())
        return;
    if (s.Waiter)
        s.Waiter->Stop();
    // The timer is stopped and the flag set before the call, because the hook opens the window
    // modally: events go on being handled meanwhile, and another tick or check must not open a
    // second window.
    s.ShownThisRun = true;
    if (WhatsNewHooks().ShowWindow)
        WhatsNewHooks().ShowWindow(s.Pending, s.PendingBase, true);
}

// Leaves the start-up check's state alone, so showing an entry here neither sets ShownThisRun nor
// stops a waiting start-up window.
void WhatsNewFromMenu()
{
    // The keys typed on as the window comes up (Esc to close it at once) go to it.
    TKeysForWindow keys;
    std::optional<QString> text;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    // The worker writes into a local variable through a reference, so it must have finished before
    // this function goes on.
    WaitForWorker([&text] { text = FetchWhatsNewManifest(); }, options);
    const TWNEntry entry = text ? PickWhatsNewEntry(*text, AppFileVersion()) : TWNEntry{};
    if (entry.Valid) {
        if (WhatsNewHooks().ShowWindow)
            WhatsNewHooks().ShowWindow(entry, WhatsNewBase(WhatsNewManifestUrl()), false);
        return;
    }
    const QString title = QStringLiteral("Nothing new to show right now");
    // One text covers both cases, since a failed fetch and a manifest without a fitting entry both
    // end as an entry that is not Valid.
    const QString body = QStringLiteral("There is no news page for this version of Tavrel yet, or Tavrel could not reach ") +
                         WhatsNewSiteHost() + QStringLiteral(". The update notes are always in the update window.");
    InformCard(title, QString(), body, QStringLiteral("Got it"), CardIconFor(title, QString(), body));
}

// --- the updated note ------------------------------------------------------------------------------------

void StartUpdatedNote()
{
    // Without a version from the install hook there is nothing to announce, and the timer is not
    // even created.
    if (JustUpdatedVersion().isEmpty())
        return;
    TCheckState &s = State();
    if (!s.Note)
        s.Note = MakeTimer(kNoteMs, &UpdatedNoteTick);
    s.NoteTries = 0;
    s.Note->Start();
}

void UpdatedNoteTick()
{
    TCheckState &s = State();
    const auto stop = [&s] {
        if (s.Note)
            s.Note->Stop();
    };
    try {
        ++s.NoteTries;
        const QString version = JustUpdatedVersion();
        // Gives up on tick 601, when the program is closing, or when the version has been cleared
        // in the meantime.
        if (version.isEmpty() || s.NoteTries > kNoteTicks || ProgramClosing())
            return stop();
        // The first tick never shows the note, so it appears about two seconds after arming at the
        // earliest. A missing grid or a busy moment just waits for the next tick.
        if (s.NoteTries < 2 || !IsQuietMoment() || !WhatsNewHooks().ProcessingGridOnScreen)
            return;
        QWidget *grid = WhatsNewHooks().ProcessingGridOnScreen();
        if (!grid)
            return;
        // Stopping and clearing come before the note is shown, so that it appears once even if
        // showing it fails. The version was copied above and is still there for the text and the
        // log.
        stop();
        if (InstallHooks().ClearJustUpdatedVersion)
            InstallHooks().ClearJustUpdatedVersion();
        if (WhatsNewHooks().ShowNote)
            WhatsNewHooks().ShowNote(grid, QStringLiteral("Tavrel is updated to ") + version,
                                     QStringLiteral("The new version is ready to use."));
        ActLog(QStringLiteral("UPDATE"), QStringLiteral("updated_note"), version,
               ActDetails("to", version, "how", QStringLiteral("note")), QStringLiteral("info"), -1);
    } catch (...) {
        LogSwallowed("uWhatsNew: the updated note");
        // Without this stop a lasting fault would be hit and logged again every second.
        stop();
    }
}

bool WhatsNewWaiterRunning()
{
    return State().Waiter && State().Waiter->Enabled();
}

bool UpdatedNoteRunning()
{
    return State().Note && State().Note->Enabled();
}

void ResetWhatsNewForTests()
{
    TCheckState &s = State();
    // The worker is ended before the state it belongs to is reset. Deleting the timers empties
    // their QPointers, so the next check or note creates new ones.
    JoinFetch();
    delete s.Waiter.data();
    delete s.Note.data();
    s.ShownThisRun = false;
    s.InFlight = false;
    s.Pending = {};
    s.PendingBase.clear();
    s.WaiterTicks = 0;
    s.NoteTries = 0;
    s.QuietOverride = {};
}

void SetQuietMomentForTests(std::function<bool()> quiet)
{
    State().QuietOverride = std::move(quiet);
}

// --- links ---------------------------------------------------------------------------------------------

bool IsExternalLinkAllowed(const QString &url)
{
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

void OpenExternalLink(const QString &url)
{
    // Checked before the test opener too, so tests see only what the desktop would have been
    // handed.
    if (!IsExternalLinkAllowed(url))
        return;
    if (LinkOpener()) {
        LinkOpener()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void SetExternalLinkOpenerForTests(std::function<void(const QString &url)> opener)
{
    LinkOpener() = std::move(opener);
}

// --- what the window decides ---------------------------------------------------------------------------

QString WhatsNewPageAddress(const QString &base, const QString &url)
{
    // The base from WhatsNewBase ends without a slash, so the entry's url has to begin with one.
    // "/news?id=5" already holds a "?" and gets "&app=1".
    const QString page = base + url;
    return page + (page.contains(QLatin1Char('?')) ? QStringLiteral("&app=1") : QStringLiteral("?app=1"));
}

TWNNavigation WhatsNewNavigationFor(const QString &address, const QString &base)
{
    if (address.isEmpty())
        return TWNNavigation::Ignore;
    // The added "/" makes the host end where the base ends; without it, a longer host name that
    // merely begins with the base would count as an own page. With an empty base, no address does.
    if (!base.isEmpty() && address.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive))
        return TWNNavigation::AllowOwnPage;
    if (address.startsWith(QLatin1String("about:"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return TWNNavigation::Allow;
    return TWNNavigation::OpenOutside;
}

bool WhatsNewMessageAllowed(bool mainFrame, const QString &origin, const QString &base)
{
    if (!mainFrame || base.isEmpty())
        return false;
    // The base never ends in a slash after its host, but an origin may, so trailing slashes are
    // dropped before the two are compared whole.
    QString o = origin;
    while (o.endsWith(QLatin1Char('/')))
        o.chop(1);
    return o.compare(base, Qt::CaseInsensitive) == 0;
}

TWNMessage ParseWhatsNewMessage(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    TWNMessage message;
    if (!doc.isObject())
        return message;
    const QJsonObject o = doc.object();
    message.Valid = true;
    // The presence of the member counts, not its value: {"ready": false} also sets Ready. One
    // message may set several fields at once.
    message.Ready = o.contains(QLatin1String("ready"));
    if (o.contains(QLatin1String("open")))
        message.Open = TextOf(o.value(QLatin1String("open")));
    message.Academy = o.contains(QLatin1String("academy"));
    // When a message holds both members, "esc" wins over "close".
    if (o.contains(QLatin1String("esc")))
        message.Close = QStringLiteral("esc");
    else if (o.contains(QLatin1String("close")))
        message.Close = QStringLiteral("page");
    return message;
}

int WhatsNewScaled(double x, double s)
{
    return int(std::lround(x * s));
}

QRect WhatsNewWindowRect(const QRect &workArea, double s)
{
    // Takes 80% of the width, at most 1560 scaled pixels, but at least 900 as long as 40 remain
    // free. At scale 1, a 1920-wide area gives 1536; a 1000-wide one gives 800, raised to 900; an
    // 800-wide one gives 640, raised to 760. The height follows the same pattern with its own
    // figures.
    const int width = std::max(std::min(int(workArea.width() * 0.8), WhatsNewScaled(1560, s)),
                               std::min(WhatsNewScaled(900, s), workArea.width() - WhatsNewScaled(40, s)));
    const int height = std::max(std::min(int(workArea.height() * 0.84), WhatsNewScaled(1000, s)),
                                std::min(WhatsNewScaled(640, s), workArea.height() - WhatsNewScaled(40, s)));
    return QRect(workArea.left() + (workArea.width() - width) / 2, workArea.top() + (workArea.height() - height) / 2,
                 width, height);
}

QSize WhatsNewMinimumSize(const QSize &size, double s)
{
    // Never more than the actual size, so a window that had to be small on a small screen does not
    // get a minimum above its own size.
    return QSize(std::min(WhatsNewScaled(760, s), size.width()), std::min(WhatsNewScaled(520, s), size.height()));
}

QString WhatsNewLoadingCaption(qint64 t)
{
    static const char *const captions[] = {"Unwrapping what's new...", "We've been building something for you",
                                           "Your team is going to like this", "Fresh from the Tavrel workshop",
                                           "Almost there..."};
    // Each caption stays for 2400 ms and the five repeat after 12 s: t = 5000 gives index 2 and t
    // = 12000 is back at 0. A negative t would give a negative index, so t must be zero or more.
    return QString::fromLatin1(captions[(t / 2400) % 5]);
}

double WhatsNewCaptionInk(qint64 t)
{
    const double in = double(t % 2400);
    // Fades in over the first 350 ms and out over the last 350 ms: 0.5 at 175, 1 from 350 to 2050,
    // and 0.5 again at 2225. The period matches the captions', so the text changes while its ink
    // is 0.
    return qBound(0.0, std::min((2400.0 - in) / 350.0, in / 350.0), 1.0);
}

int WhatsNewSegmentStart(qint64 t, int b)
{
    // The segment is a third of the track long and crosses in 1500 ms, entering from outside the
    // left end and leaving at the right. For b = 300 it starts at -100, is at 100 after 750 ms and
    // reaches 300 just before the cycle repeats.
    return int(std::lround(double(t % 1500) / 1500.0 * (b + b / 3.0))) - b / 3;
}

QString WhatsNewShownDetails(const TWNEntry &entry, bool automatic, bool dontShow)
{
    // Names and values alternate in the arguments, so a new detail has to be added as a pair.
    return ActDetails("entry", entry.Id, "title", entry.Title, "auto", automatic, "dont_show_was", dontShow);
}

QString WhatsNewClosedDetails(const TWNEntry &entry, const QString &how, qint64 seconds, bool dontShow, bool pageShown,
                              bool fellBack)
{
    return ActDetails("entry", entry.Id, "how", how, "seconds", seconds, "dont_show", dontShow, "dont_show_saved",
                      dontShow, "page_shown", pageShown, "fallback", fellBack);
}

QString WhatsNewFallbackDetails(const TWNEntry &entry, bool webview, bool pageLoaded)
{
    return ActDetails("entry", entry.Id, "webview2", webview, "page_loaded", pageLoaded);
}
