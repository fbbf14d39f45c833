#pragma once

// What's new: the news entry for this version of the program. The manifest (a JSON file on the
// maker's web site) lists entries with the lowest version each applies to; at start-up it is fetched
// on a worker, the entry for this version is picked and, unless this user dismissed it or its showing
// period is over, the What's new window opens at the first quiet moment. The menu command shows the
// entry on demand. When no window shows after an update, a short note on the Processing Center says
// that the program was updated.
//
// The window itself lives with the embedded browser (statement_page/uWhatsNewWindow), shown by a
// process of its own (services/uWhatsNewApart, app/whatsnew) or, without it, in the program; what this
// unit reads of later parts of the program (posting, the review, the Processing Center's grid, the
// rule note, the timing log, the Academy) comes through WhatsNewHooks(), filled by the wiring.
//
// GUI thread, except FetchWhatsNewManifest and PickWhatsNewEntry, which any thread may call.

#include <QDate>
#include <QRect>
#include <QString>
#include <QStringList>

#include "platform/uAppVersion.h"   // CompareVersions

#include <functional>
#include <optional>

class QWidget;

struct TWNEntry
{
    bool Valid = false;
    QString Id;
    QString MinVersion;
    QString Url;
    QString Title;
    QString Subtitle;
    QDate Date;            // invalid when the entry has none
    int ShowDays = 60;
    QStringList Summary;
    bool Academy = false;
};

// What What's new needs of the parts above the shell. Every member may be unset: an unset window
// shows nothing, an unset question answers "no" (not posting, no review, no grid on screen).
struct TWhatsNewHooks
{
    // Opens the window modally for the entry (its own process, else statement_page/uWhatsNewWindow).
    std::function<void(const TWNEntry &entry, const QString &base, bool automatic)> ShowWindow;
    // The Processing Center's transactions grid when it is shown on screen; nullptr otherwise.
    std::function<QWidget *()> ProcessingGridOnScreen;
    // The program's small note anchored to a control (the rule note).
    std::function<void(QWidget *control, const QString &title, const QString &line)> ShowNote;
    // A line of the QuickBooks Desktop timing log.
    std::function<void(const QString &text)> TimingNote;
    // The user opens the Academy (unset: the window offers no Academy button).
    std::function<void()> OpenAcademy;
    // The program's window that the window of What's new's own process stands over: the dock, which
    // keeps above the others, so that the window comes above it (unset or nullptr: the active one).
    std::function<QWidget *()> ApartWindowOver;
};
TWhatsNewHooks &WhatsNewHooks();

// --- the manifest ------------------------------------------------------------------------------------

// TV_WHATSNEW_URL (trimmed) or the build's default address.
QString WhatsNewManifestUrl();
// Scheme, host and port of an address: cut before the first "/" after "://"; the whole address when
// no "/" follows; empty when there is no "://".
QString WhatsNewBase(const QString &url);
// The host of the build's default address (the maker's web site), for the card's text.
QString WhatsNewSiteHost();


// The first entry whose min_version is this version or lower and that has an id and a url; Valid
// false when none fits or the text is not a manifest.
TWNEntry PickWhatsNewEntry(const QString &text, const QString &ownVersion);
// "yyyy-mm-dd": a year that is not a number is 2000, a month 1 (then held within 1 to 12), a day 1 (then
// held within 1 to 28, so every month gives a real day: 2025-02-31 is 28 February); an invalid date for
// any other length.
QDate WhatsNewDate(const QString &text);
// Whether the entry's showing period includes today (an entry without a date always does).
bool WithinShowingPeriod(const TWNEntry &entry, const QDate &today);

// The manifest's body: GET with its own client (6 s to connect, 8 s more for the answer, the
// program's user agent); only status 200 with a body counts. Never raises.
std::optional<QString> FetchWhatsNewManifest();

// --- dismissals ----------------------------------------------------------------------------------------

// WhatsNew-<USER>.ini: the account name trimmed and upper-cased, every character other than "-",
// digits, A to Z and "_" replaced by "_"; "USER" when nothing is left.
QString WhatsNewDismissFileName(const QString &userName);
// The file in the roaming settings folder's Tavrel folder, for this operating-system account.
QString WhatsNewDismissFile();
bool WhatsNewDismissed(const QString &id);
void SetWhatsNewDismissed(const QString &id, bool on);

// --- the check, the menu command and the updated note --------------------------------------------------

// Fetches and picks on a worker; then waits for a quiet moment (2 s ticks, at most 300 of them) and
// opens the window, or arms the updated note. Returns at once.
void WhatsNewCheckOnStart();
// The menu command: fetches in the wait loop under the busy cursor and shows the entry whatever
// the dismissals and dates say; without one the card "Nothing new to show right now".
void WhatsNewFromMenu();

// All of: not closing, no modal window (What's new's own process's among them), not posting, no review window on screen, the application
// active, the main window (when it exists) not minimised.
bool IsQuietMoment();
// Arms the note "Tavrel is updated to ..." when the program was just updated.
void StartUpdatedNote();

// Hands an https, http or mailto address to the desktop's browser; anything else is ignored.
bool IsExternalLinkAllowed(const QString &url);
void OpenExternalLink(const QString &url);
// Tests: receives the addresses instead of the desktop's browser (empty: the browser).
void SetExternalLinkOpenerForTests(std::function<void(const QString &url)> opener);

// The check's state as the timers see it, for tests: one tick of the waiter and of the note (the
// timers call these), and whether they run.
void WhatsNewWaiterTick();
void UpdatedNoteTick();
bool WhatsNewWaiterRunning();   // for tests
bool UpdatedNoteRunning();      // for tests
// Tests: the state back to a fresh run, and the quiet-moment answer replaced (empty: the real one).
void ResetWhatsNewForTests();
void SetQuietMomentForTests(std::function<bool()> quiet);
// Tests: the pending entry handed to the check as if the worker had fetched it.
void WhatsNewCheckDelivered(const TWNEntry &entry, const QString &base);

// --- what the window decides ---------------------------------------------------------------------------

// The page's address: base + url + "?app=1" (or "&app=1" when it already holds a "?").
QString WhatsNewPageAddress(const QString &base, const QString &url);
enum class TWNNavigation { Allow, AllowOwnPage, OpenOutside, Ignore };
// Before a navigation: the base's pages go ahead (and the message handler is made sure of); about:
// and data: go ahead; any other address is cancelled and handed to OpenExternalLink (which opens
// only http, https and mailto); an empty one is ignored.
TWNNavigation WhatsNewNavigationFor(const QString &address, const QString &base);
// Whether a page message may be taken: from the main frame, whose origin is the base address.
bool WhatsNewMessageAllowed(bool mainFrame, const QString &origin, const QString &base);

struct TWNMessage
{
    bool Valid = false;   // a JSON object
    bool Ready = false;
    QString Open;         // an address to open, when present
    bool Academy = false;
    QString Close;        // "esc", "page" or empty
};
TWNMessage ParseWhatsNewMessage(const QString &text);

// The window's size in its work area at scale s (the DPI divided by 96), centred.
QRect WhatsNewWindowRect(const QRect &workArea, double s);
QSize WhatsNewMinimumSize(const QSize &size, double s);
// S(x): x logical pixels scaled and rounded.
int WhatsNewScaled(double x, double s);

// The loading screen at t milliseconds: the caption, its ink's share (0 white, 1 the text colour), and the
// moving segment's start and length on a track of width b (start may be negative: cut to the track).
QString WhatsNewLoadingCaption(qint64 t);
double WhatsNewCaptionInk(qint64 t);
int WhatsNewSegmentStart(qint64 t, int b);

// The activity events' details.
QString WhatsNewShownDetails(const TWNEntry &entry, bool automatic, bool dontShow);
QString WhatsNewClosedDetails(const TWNEntry &entry, const QString &how, qint64 seconds, bool dontShow,
                              bool pageShown, bool fellBack);
QString WhatsNewFallbackDetails(const TWNEntry &entry, bool webview, bool pageLoaded);
