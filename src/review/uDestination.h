#pragma once

// The destination account of a statement: which QuickBooks bank or card account the statement's
// name stands for, settled once per opening of the review (EnsureDestination) or changed by the
// user from the header (ChangeDestination), recorded on the queue row and the send-queue row and in
// the Processing Center. The sources, in order: the earlier choice of this statement, an account of
// the same name, the client's account link, an account of the same name of the other kind, the
// choice recorded when an interrupted send began, the pick dialog.
//
// The logic reaches QuickBooks, the dialog and the window through TDestinationRun, so it runs
// headless in tests. GUI thread only.

#include "quickbooks/uAcctNames.h"
#include "quickbooks/uPickState.h"

#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;

// The per-opening state (cleared when the review opens).
struct TDestState
{
    bool Resolved = false;       // FDestResolved
    QString FileAcct;            // FFileAcct: the name the file gave
    bool AliasHit = false;       // FAliasHit: the destination comes from a link
    QString LinkOrigin;          // FLinkOrigin
    QString ResumeAcct;          // FResumeAcct
    bool ResumeCreate = false;   // FResumeCreate
    bool NewWanted = false;      // FAcctNewWanted
};

// The tone of the header's pill: a caution for an account QuickBooks creates at the send, the
// destination's own for an account linked to the statement's.
enum class TDestPillTone
{
    Linked,
    Caution,
};

// How the header shows the destination after it was applied.
struct TDestHeader
{
    QString Account;
    bool PillShown = false;
    QString PillText;            // "NEW IN QUICKBOOKS", "LINKED", "CHANGED"; empty: keeps its look
    TDestPillTone PillTone = TDestPillTone::Linked;
    QString PillHint;
    bool LinkIconShown = false;
    bool Linked = false;
};

struct TDestinationRun
{
    TMemTable *Queue = nullptr;          // the statement's queue row (ACCOUNT_NAME, QB_ACCOUNT)
    TMemTable *SendQueue = nullptr;      // the send-queue row (Account_Name)
    TAcctKind Kind = akBank;
    qint64 ClientID = 0;
    QString ClientName;

    std::function<QString()> Destination;                         // the Processing Center's box
    std::function<void(const QString &name, bool create)> SetDestination;
    std::function<bool(TAcctKind kind, QStringList &list, QString &error)> LoadAccounts;
    std::function<QString(qint64 clientId, const QString &name, TAcctKind kind)> LookupAlias;
    std::function<QString()> AliasSource;                         // LastAliasSource
    std::function<void(qint64 clientId, const QString &name, const QString &account, TAcctKind kind)> RememberAlias;
    std::function<bool(TAcctPickMode mode, const QString &fileAcct, const QString &existingLink,
                       const QString &pending, const QString &current, const QStringList &list, TAcctPickResult &result)>
        Pick;
    std::function<bool()> CreateApproved;                         // the Processing Center's create flag
    std::function<void(const QString &line)> Progress;
    std::function<void(const QString &level, const QString &category, const QString &message, const QString &details)>
        ServerLog;
    std::function<void(const QString &title, const QString &subtitle, const QString &body)> Inform;
    std::function<void(const TDestHeader &header)> ShowHeader;   // pill, link icon, captions, banner
    std::function<void(bool busy)> Hourglass;
};

// Settles the destination when not settled yet; false when the user cancelled the pick dialog.
bool EnsureDestination(TDestinationRun &run, TDestState &state);
// The header's click: the user picks another destination (nothing changes when the list cannot be
// read or the dialog is cancelled).
void ChangeDestination(TDestinationRun &run, TDestState &state);
// Makes name the destination: the Processing Center, the queue row (QB_ACCOUNT once), the send-queue
// row and the header.
void ApplyDestination(TDestinationRun &run, TDestState &state, const QString &name, bool createNew, bool linked);

// The header caption's two forms. Plain: KIND + "  ·  CLICK TO CHANGE". Linked: KIND + "  ·  " +
// ("LINKED FROM " or "THE FILE SAYS ") + “name”, the name cut with "…" (kept to 4 characters at
// least) until measure(text) fits width. hint is the uncut caption when the name was cut, else empty.
QString DestCaption(bool isCard, bool linked, bool aliasHit, const QString &fileAcct, int width,
                    const std::function<int(const QString &)> &measure, QString &hint);
// The pill's hint for a linked or changed destination.
QString LinkedPillHint(const QString &fileAcct, const QString &linkOrigin);
