/*
 * Keeps the tokens of a renewal in one JSON file per realm and decides from the digests in it
 * whether a row's refresh token is one they replaced. KeepRenewedTokens writes the file,
 * TakeKeptTokens hands it over or removes it, and ForgetKeptTokens removes it once its token is
 * the saved one. Each of the three holds the same lock from its read to its write or removal, so
 * no other call in the process can slip in between. Refresh tokens go through UnwrapBase64Text
 * before they are compared or hashed, so two forms that unwrap to the same text count as one
 * token.
 */
#include "uQBOPendingTokens.h"

#include "bridge/uBridgeClient.h"
#include "platform/uAtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex GLock;   // the kept files of this process
std::function<void(const char *)> GProbe;

QString Digest(const QString &AToken)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(UnwrapBase64Text(AToken).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A realm as it can stand in a file name; any other text by its digest.
QString RealmPart(const QString &ARealmId)
{
    // Letters and digits alone keep path separators and dots out of the file name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    const QString realm = ARealmId.trimmed();
    if (plain.match(realm).hasMatch())
        return realm;
    // The file holds the whole realm as well, and TakeKeptTokens compares it, so a shared name
    // part does not hand one company's tokens to another.
    return Digest(realm).left(16);
}

// False for a file that does not open, holds no JSON object or has no refresh token. AKept may be
// partly filled by then, so it counts only on true.
bool Read(const QString &APath, TQBOPendingTokens &AKept)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    AKept.RealmId = o.value(QStringLiteral("realm")).toString();
    AKept.ClientRowId = o.value(QStringLiteral("row")).toInteger();
    AKept.RefreshToken = o.value(QStringLiteral("refresh")).toString();
    AKept.AccessToken = o.value(QStringLiteral("access")).toString();
    AKept.ExpiresAt = QDateTime::fromString(o.value(QStringLiteral("expires")).toString(), Qt::ISODateWithMs).toLocalTime();
    AKept.Replaces.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("replaces")).toArray())
        AKept.Replaces << v.toString();
    return !AKept.RefreshToken.isEmpty();
}

QString Json(const TQBOPendingTokens &AKept)
{
    // Qt writes a local time without its offset. With a fixed offset the text names one instant,
    // which Read turns back into local time even if the computer's time zone has changed since.
    const QDateTime expires = AKept.ExpiresAt.toOffsetFromUtc(AKept.ExpiresAt.offsetFromUtc());
    const QJsonObject o{{QStringLiteral("realm"), AKept.RealmId},
                        {QStringLiteral("row"), AKept.ClientRowId},
                        {QStringLiteral("refresh"), AKept.RefreshToken},
                        {QStringLiteral("access"), AKept.AccessToken},
                        {QStringLiteral("expires"), expires.toString(Qt::ISODateWithMs)},
                        {QStringLiteral("replaces"), QJsonArray::fromStringList(AKept.Replaces)}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

QString QBOPendingTokensPath(const QString &AFolder, const QString &ARealmId)
{
    return QDir(AFolder).filePath(QStringLiteral("qbo-pending-%1.json").arg(RealmPart(ARealmId)));
}

bool KeepRenewedTokens(const QString &AFolder, const TQBOPendingTokens &ANew, const QString &AOldRefresh,
                       QString *AError)
{
    const QString path = QBOPendingTokensPath(AFolder, ANew.RealmId);
    std::lock_guard<std::mutex> lock(GLock);
    TQBOPendingTokens kept = ANew;
    kept.Replaces.clear();
    // A renewal of tokens that were themselves only kept here: the row may still hold any of the
    // tokens before them.
    TQBOPendingTokens earlier;
    // With the row at A, renewing A to B keeps B with the digest of A. Renewing B to C finds B in
    // the file and keeps C with the digests of A and B, so a row still at either one gets C.
    if (Read(path, earlier) && earlier.RealmId == ANew.RealmId
        && UnwrapBase64Text(earlier.RefreshToken) == UnwrapBase64Text(AOldRefresh))
        kept.Replaces = earlier.Replaces;
    const QString old = Digest(AOldRefresh);
    if (!kept.Replaces.contains(old))
        kept.Replaces << old;
    TAtomicWriteOptions options;
    options.Durable = true;
    options.OwnerOnly = true;
    return AtomicWriteText(path, Json(kept), options, AError);
}

bool TakeKeptTokens(const QString &AFolder, qint64 AClientRowId, const QString &ARealmId, const QString &ARowRefresh,
                    TQBOPendingTokens &AKept)
{
    if (AFolder.isEmpty() || ARealmId.trimmed().isEmpty())
        return false;
    const QString path = QBOPendingTokensPath(AFolder, ARealmId);
    std::lock_guard<std::mutex> lock(GLock);
    TQBOPendingTokens kept;
    if (!Read(path, kept))
        return false;
    // A row ID of 0 on either side is unknown and does not stand in the way; realm and digest must
    // still agree.
    const bool sameRow = kept.ClientRowId == 0 || AClientRowId == 0 || kept.ClientRowId == AClientRowId;
    const bool replaced = !ARowRefresh.isEmpty() && kept.Replaces.contains(Digest(ARowRefresh));
    if (kept.RealmId == ARealmId && sameRow && replaced) {
        AKept = kept;
        return true;
    }
    // The row holds these tokens already, or a sign-in made after them: nothing to take over.
    if (kept.RealmId == ARealmId && sameRow)
        QFile::remove(path);
    // A file of another row or realm stays where it is, as its own row may still need it.
    return false;
}

void ForgetKeptTokens(const QString &AFolder, const QString &ARealmId, const QString &ASavedRefresh)
{
    if (AFolder.isEmpty() || ARealmId.trimmed().isEmpty())
        return;
    const QString path = QBOPendingTokensPath(AFolder, ARealmId);
    std::lock_guard<std::mutex> lock(GLock);
    TQBOPendingTokens kept;
    // Only the file with this very token goes: a renewal made since the save has put a newer token
    // there, which the row does not hold yet.
    if (Read(path, kept) && UnwrapBase64Text(kept.RefreshToken) == UnwrapBase64Text(ASavedRefresh))
        QFile::remove(path);
}

void SetQBOTokenProbeForTests(std::function<void(const char *step)> AProbe)
{
    GProbe = std::move(AProbe);
}

void QBOTokenProbe(const char *AStep)
{
    if (GProbe)
        GProbe(AStep);
}
