#pragma once

// A renewed QuickBooks Online sign-in kept on this computer until the client row holds it.
//
// QuickBooks Online hands out a new refresh token with every renewal and stops taking the old one.
// The new one reaches the client row on the cloud service only later (the renewal runs on a worker
// in the middle of a list read or a send, the row is written afterwards on the GUI thread, and the
// service may not answer just then). So that a program that ends in between (a crash, a kill, a
// power cut) does not lose the connection, the renewal writes the new tokens to a file of the data
// folder first (durably, readable by the owner alone) and only then uses them; the next client
// built from the row takes them back when the row still holds a token they replaced, and the file
// goes once the row holds the new one.
//
// One file per company (realm): qbo-pending-<realm>.json with the realm, the client row's ID, the
// new tokens, their expiry and the SHA-256 digests of the refresh tokens they replaced since the
// row last held one (a renewal of a renewal that never reached the row extends the list).
//
// Threads: any (a renewal runs on a worker); the file is read and written under one lock of the
// process. Tokens never reach a log: only their prints.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct TQBOPendingTokens
{
    QString RealmId;
    qint64 ClientRowId = 0;
    QString RefreshToken;
    QString AccessToken;
    QDateTime ExpiresAt;
    QStringList Replaces;   // SHA-256 hex digests of the refresh tokens these replaced
};

// The file of a company's kept sign-in in a folder.
QString QBOPendingTokensPath(const QString &AFolder, const QString &ARealmId);

// Keeps a renewal: ANew replaces AOldRefresh (and, when the kept file already holds AOldRefresh as
// its new token, whatever that one replaced). Written durably, 0600. False with *AError when the
// file could not be written; the renewal goes on all the same.
[[nodiscard]] bool KeepRenewedTokens(const QString &AFolder, const TQBOPendingTokens &ANew,
                                     const QString &AOldRefresh, QString *AError = nullptr);

// What a client built from a row with this realm, row ID and refresh token must take over: true
// with the kept tokens when the row's token is one they replaced. A kept file the row holds
// already, or one that belongs to another sign-in (the row was connected again since), is removed.
[[nodiscard]] bool TakeKeptTokens(const QString &AFolder, qint64 AClientRowId, const QString &ARealmId,
                                  const QString &ARowRefresh, TQBOPendingTokens &AKept);

// The row now holds ASavedRefresh: the kept file of the realm goes when it holds that token.
void ForgetKeptTokens(const QString &AFolder, const QString &ARealmId, const QString &ASavedRefresh);

// Called at each step of a renewal's way to the client row ("kept", "refreshed": the client holds
// the new tokens and tells its handler next; "taken", "saved", "forgotten"), so that a test can end
// the program there. Unset in the program.
void SetQBOTokenProbeForTests(std::function<void(const char *step)> AProbe);
void QBOTokenProbe(const char *AStep);
