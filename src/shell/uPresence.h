#pragma once

// The presence heartbeat and the firm's integration settings.
//
// While the program runs it tells the cloud service who works on which workstation and on what (one
// small beat a minute, or at the interval the service's activity configuration asks for), so that
// the firm's dashboard can show who is busy with which client. At most one beat is in flight: a beat
// due while the previous one still waits for the service is dropped, never queued.
//
// At start-up the firm's integration settings (QuickBooks Online production credentials, the
// statement portal's access key) are fetched once in the background; they are kept in memory only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TProgramTimer;

// What the screens tell the beat, each set by the screen's owner; an unset hook counts as "not
// showing". Called on the main thread.
struct TPresenceScreens
{
    // The review screen is visible: its client and statement account.
    std::function<bool(QString &client, QString &account)> Reviewing;
    std::function<bool()> RulesScreenVisible;
    std::function<bool()> SendFilesVisible;
    // Client_Name of the clients table's current row (the send screen's client).
    std::function<QString()> CurrentClientName;
    std::function<bool()> WebDashboardExists;
    // The Processing Center is visible: the text of its working-on panel.
    std::function<std::optional<QString>()> ProcessingCenterWorkingOn;
};
TPresenceScreens &PresenceScreens();

struct TPresenceActivity
{
    QString Activity = QStringLiteral("In Tavrel");
    QString Client;
    QString Account;
};

// What the user is doing now, from the screens (a failure keeps what was found so far).
TPresenceActivity CurrentPresenceActivity();

// The beat's JSON text, members in the service's order: user, workstation, activity, client,
// account, ver, session, screen, idle_s, client_id, level.
QByteArray PresenceBeatBody(const TPresenceActivity &activity, const QString &user, const QString &workstation);

// Builds a beat and sends it on a short-lived thread; returns at once. Answers whether a beat was
// started (false: no firm key, or a beat is still in flight).
bool BeatPresence();
// The presence timer's tick: follows the service's beat interval, then beats.
void PresenceTick(TProgramTimer *timer);

// For tests: how a beat is sent (from the beat's thread). The program's own posts to
// /v1/presence/beat and ignores the answer and any failure.
void SetPresenceSender(std::function<void(const QByteArray &body)> sender);
// Waits for a beat in flight to end (the end of the program, tests).
void JoinPresenceBeat();
bool PresenceBeatInFlight();   // for tests

// The workstation the beat names; set by the start-up flow when it signs the user in.
void SetPresenceWorkstation(const QString &workstation);

// --- another computer on this workstation ---------------------------------------------------------

// From the service's presence answer ({"entries": [...]}), by the members its entries carry ("user",
// "ws", "seen_secs"): the other users whose latest beat names this workstation number and came
// within recentSecs. The entries name no computer, so this user's own beats, here or on another
// computer, cannot be told apart and are left out: only another user on the number can be told.
// Empty when the answer does not read.
QStringList OtherUsersOnWorkstation(const QByteArray &answer, const QString &workstation, const QString &user,
                                    int recentSecs);
// The same, asked of the service now (GET /v1/presence), with beats of the last two beat intervals
// counting as now. Empty on any failure.
QStringList AskOtherUsersOnWorkstation(const QString &workstation, const QString &user);
// The card of the start-up flow that tells the user the workstation number is in use elsewhere too.
QString OtherComputersCardBody(const QString &workstation, const QStringList &users);

// --- integration settings ---------------------------------------------------------------------------

struct TIntegrationConfig
{
    QString QboClientId;
    QString QboClientSecret;   // never logged or shown
    QString QboRedirectUrl;
    QString DkmApiKey;         // never logged or shown
};

// The answer of GET /v1/integrations read: nullopt when it is no JSON object; members that are
// missing give empty values; values are trimmed.
std::optional<TIntegrationConfig> ParseIntegrationConfig(const QByteArray &answer);

// Starts the background fetch; the values reach the main thread and replace the stored ones.
void FetchIntegrationConfig();
// When the start-up fetch brought no values (the service failed or answered no object): fetches
// them again at once on the calling thread, the first time they are needed and then at most once a
// minute; fetched values are stored as the start-up fetch stores them (on the main thread) and
// returned. Nothing while the start-up fetch runs or once values came. Any thread.
std::optional<TIntegrationConfig> RetryIntegrationConfig();
// For tests: no fetch wanted and no retry made.
void ResetIntegrationFetchForTests();
// The values fetched this run (empty until then).
TIntegrationConfig IntegrationConfig();
void SetIntegrationConfig(const TIntegrationConfig &config);
// Told on the main thread when fetched values were stored (QuickBooks Online, the portal).
void SetIntegrationConfigListener(std::function<void(const TIntegrationConfig &)> listener);
// For tests: the portal access key from the integration settings (empty when there is none); the
// program hands it on through the listener.
QString DKMFetchedKey();
// For tests: the fetches started and not yet ended (an ended one has queued its values to the main
// thread, or stored nothing).
int IntegrationFetchesInFlightForTests();

// --- public address ----------------------------------------------------------------------------------

// This computer's public address as an IP-echo service sees it, or empty; asked at most once per
// run (4 s to connect, 4 s to answer). The echo service's address is a setting, [Network] IpEchoURL
// of tavrel.ini in the data folder; without it nothing is asked and the address is empty (the
// cloud service gives no echo of its own).
QString LookupPublicIP();
// The setting's address, trimmed; empty when there is none.
QString IpEchoUrl();
// Tests: forget the looked-up address.
void ResetPublicIPForTests();
