#pragma once

// Who this run is and on which desktop: the rights class of the updater's log, the account, the
// login session and its display, and the desktop user the start guard re-opens the program as.
//
// Rights come from the effective user id, the login user id (/proc/self/loginuid, which sudo and
// pkexec keep) and membership of the administrator groups sudo, admin and wheel. The desktop is a
// display (DISPLAY or WAYLAND_DISPLAY) in an active login session. Any thread may ask.

#include <QString>
#include <QStringList>

#include <optional>

enum class TRightsClass
{
    Standard,           // no administrator rights
    AdminNotElevated,   // a member of sudo, admin or wheel, not raised now
    Elevated,           // root, raised by another login user (sudo, pkexec)
    System,             // root on its own: no login user, or root logged in
};

// "standard account, no administrator rights", ... and "standard", "admin-not-elevated", ...
QString RightsDescription(TRightsClass rights);
QString RightsCode(TRightsClass rights);

// The raw facts, read from the system or set by a test.
inline constexpr qint64 kNoUid = -1;
struct TRunIdentity
{
    qint64 EffectiveUid = kNoUid;
    qint64 LoginUid = kNoUid;        // kNoUid when unset (a process no login started)
    QStringList GroupNames;          // the effective user's groups
    qint64 LoginSession = -1;        // the audit session id; -1 when there is none
    bool HasDisplay = false;         // DISPLAY or WAYLAND_DISPLAY names a display
    qint64 DisplayOwnerUid = kNoUid; // the owner of the display's socket; kNoUid when unknown
    bool SessionActive = false;      // the login session exists and the display answers
};

// This process's facts (a test's override when one is set).
TRunIdentity CurrentIdentity();
TRunIdentity ReadSystemIdentity();
void SetIdentityForTests(std::optional<TRunIdentity> identity);

TRightsClass ClassifyRights(const TRunIdentity &identity);

// The account the start guard re-opens the program as: the login user's when there is one, else the
// display owner's; kNoUid when neither is known.
qint64 DesktopUserUid(const TRunIdentity &identity);
// Elevated for the start guard: running as root.
bool IsElevatedRun(const TRunIdentity &identity);

// The account database's name of a user id; the number as text when it has no entry.
QString AccountNameOfUid(qint64 uid);

// What the updater's log says of the run.
struct TRunFacts
{
    TRightsClass Rights = TRightsClass::Standard;
    QString Account;             // this run's account
    qint64 Session = -1;         // the login session number
    bool HasDesktop = false;
    QString SessionUser;         // the desktop's user; empty when there is none
    bool SessionUserIsOther = false;
    bool SomeoneAtDesktop = false;
};

TRunFacts DetectAccountAndDesktop();
TRunFacts RunFactsOf(const TRunIdentity &identity);
// "no desktop (session N)", "on the desktop of NAME (another account)" or "on its own desktop
// (session N)".
QString DesktopDescription(const TRunFacts &facts);
