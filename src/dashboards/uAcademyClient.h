#pragma once

// The Academy service client: the addresses, one POST, the endpoint loop with its fallback-first
// flag, the request body, the readings of an answer, the user's badge values and their per-user
// file, and the small texts rules of the join card (masking, the e-mail pattern, the display name).
//
// No widgets. Threads: AcademyPost and AcademyCall may run on any thread (the fallback-first flag is
// atomic); the badge values and their file are the GUI thread's; the pure functions any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// --- addresses and time-outs ----------------------------------------------------------------------

// [Academy] ServiceUrl, FallbackUrl and PageUrl of the data folder's tavrel.ini. The service, its
// fallback and the page default to the bridge's base address with "/api/fn/academy-app",
// "/functions/v1/academy-app" and "/academy/"; an address set in the file replaces its default. ConnectTimeoutMs and ResponseTimeoutMs (6000 and 15000) let a test
// shorten the waits.
struct TAcademySettings
{
    QString ServiceUrl;
    QString FallbackUrl;   // empty: none (only a test's settings leave it so)
    QString PageUrl;
    int ConnectTimeoutMs = 6000;
    int ResponseTimeoutMs = 15000;
};
TAcademySettings AcademySettings();
// Tests: fixed settings instead of the file (nullopt: the file again).
void SetAcademySettingsForTests(std::optional<TAcademySettings> settings);

// --- one POST and the endpoint loop ---------------------------------------------------------------

struct TAcademyPostResult
{
    bool Answered = false;   // an HTTP answer of any status arrived
    bool TimedOut = false;   // no answer because the transport's time-out ran out
    int Status = 0;
    QByteArray Body;
};

// One POST with a client of its own (the settings' time-outs; JSON headers and X-App-Version).
// Never raises: a failed exchange is no answer, timed out when libcurl says its time-out ran out.
TAcademyPostResult AcademyPost(const QString &url, const QByteArray &body, const QString &appVersion);

// Makes the calls under way, and every later one, give up (the program's end). Any thread.
void AbortAcademyCalls();

// Tests: replaces AcademyPost in AcademyCall (an empty function restores it).
using TAcademyPoster = std::function<TAcademyPostResult(const QString &url, const QByteArray &body,
                                                        const QString &appVersion)>;
void SetAcademyPosterForTests(TAcademyPoster poster);

// The endpoint loop: service then fallback (reversed once the fallback-first flag is set). The first
// answer that is a JSON object with an "ok" member is the result; an answer from the fallback while
// it came second sets the flag. Any other answer tries the next endpoint; a time-out stops the loop
// without a result. Never raises.
std::optional<QJsonObject> AcademyCall(const QByteArray &body, const QString &appVersion);

// Whether the loop asks the fallback first (for tests).
bool AcademyFallbackFirst();
// Tests: clears the fallback-first flag, the poster, the settings and the badge values.
void ResetAcademyClientForTests();

// --- the request body -----------------------------------------------------------------------------

// An object's members in their order (a page's message keeps its order through the relay).
using TAcademyMembers = QList<QPair<QString, QJsonValue>>;

struct TAcademyIdentity
{
    QString Key;           // the firm's access key; blank: no call is made
    QString User;          // the operating system's account, trimmed and upper-cased
    QString Workstation;   // the data module's workstation; empty without one
    QString AppVersion;    // "2.26.7.144"
    QString FirmName;      // trimmed; empty when the identification table is not open
};
// Who is calling, read now (GUI thread: it reads the data module).
TAcademyIdentity CurrentAcademyIdentity();

// {"action", "key", "user", "workstation", "app_version", "firm_name"} in that order, then every
// member of extra whose name is not yet present, in extra's order.
QByteArray BuildAcademyBody(const QString &action, const TAcademyMembers &extra, const TAcademyIdentity &identity);

// The members of a JSON object text in the order the text has them; nullopt when it is no object.
std::optional<TAcademyMembers> OrderedObjectMembers(const QByteArray &text);

// --- reading an answer ----------------------------------------------------------------------------

// "ok": JSON true, or a text "true" (any case) or "1"; anything else (missing, false) is false.
bool AcademyOk(const QJsonObject &answer);
// A member as text (numbers as their digits, null and missing as empty).
QString AcademyText(const QJsonObject &answer, const QString &name);
// A member as an integer (also from its text); 0 when missing or not a number.
int AcademyInt(const QJsonObject &answer, const QString &name);
// The personal link of an "open" answer: "url", else "link", else "action_link".
QString AcademyLinkOf(const QJsonObject &answer);
// A link up to (not including) its first "?": what the activity log keeps of it.
QString LinkWithoutQuery(const QString &link);

// --- badge values ---------------------------------------------------------------------------------

// The per-user file: the config folder + "Tavrel/Academy-" + U + ".ini", U the account name
// trimmed and upper-cased with every character but -, 0-9, A-Z and _ made "_" ("USER" when empty).
QString AcademyIniPath();
QString AcademyIniUserPart(const QString &userName);

bool AcademyFirstClickDone();
int AcademyAssignedOpen();
int AcademyOverdue();
// Negative values count as 0; a changed value is stored and written; then the badge redraws.
void SetAcademyBadgeValues(int assignedOpen, int overdue);
// "FirstClick" = 1 when it was not set yet, written, then the badge redraws.
void MarkAcademyFirstClick();
// A hello answer with "ok": "ready" sets the two counters from it, any other state (0, 0). An
// answer without "ok" changes nothing.
void ApplyHelloToBadge(const QJsonObject &answer);
// Redraws the dock badge (set by the wiring; unset: nothing to redraw). GUI thread.
void SetAcademyBadgeRedraw(std::function<void()> redraw);

// --- texts of the join card -----------------------------------------------------------------------

// The first character + "***" + the address from the "@" on, when the "@" is at position 2 or later.
QString MaskEmail(const QString &address);
// "^[^@\s]+@[^@\s]+\.[^@\s]{2,}$"
bool LooksLikeWorkEmail(const QString &address);
// The login-name rule: split at ".", "_" and "-", empty pieces dropped, each piece capitalised.
QString DisplayNameFromLogin(const QString &login);
// The account's full name (the first field of its comment in the password database) when it fits
// the name pattern, else the login-name rule.
QString GuessDisplayName(const QString &login, const QString &fullName);
// The full name the account database holds for the account (empty when none).
QString OsAccountFullName(const QString &login);

// --- what the join card does with an answer ---------------------------------------------------------

enum class TCardStep
{
    FallBack,   // no answer: the card gives way to the Academy web page
    Message,    // shown on the card's message line; the card stays
    Ready,      // the member is ready: the card closes and the member's link opens
    Sent,       // a link went out: the card switches to the sent mode
};
struct TCardOutcome
{
    TCardStep Step = TCardStep::FallBack;
    QString Text;              // the message, or the masked address for Sent
    bool RateLimited = false;  // a resend refused with "rate_limited"
};
// A join or claim answer; defaultMasked is shown when the answer carries no masked address.
TCardOutcome JoinAnswerOutcome(const std::optional<QJsonObject> &answer, const QString &defaultMasked);
// A resend answer; currentMasked stays when the answer carries no masked address.
TCardOutcome ResendAnswerOutcome(const std::optional<QJsonObject> &answer, const QString &currentMasked);
