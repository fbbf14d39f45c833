/*
 * Turns a token into a short hash print and keeps one print per client row in a map in memory. The
 * map has no lock and is empty at program start, so a refusal is forgotten on restart.
 */
#include "uTokenPrint.h"

#include "bridge/uBridgeClient.h"

#include <QCryptographicHash>
#include <QHash>

namespace {

QHash<qint64, QString> &Prints()
{
    static QHash<qint64, QString> prints;
    return prints;
}

} // namespace

QString TokenFingerprint(const QString &AToken)
{
    const QString token = UnwrapBase64Text(AToken);
    if (token.isEmpty())
        return QStringLiteral("-");
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(8));
}

void RememberTokenPrint(qint64 AClientRowId, const QString &AToken)
{
    Prints().insert(AClientRowId, TokenFingerprint(AToken));
}

bool TokenPrintRefused(qint64 AClientRowId, const QString &AToken)
{
    const auto it = Prints().constFind(AClientRowId);
    // A row without a stored print counts as not refused; a new token gives another print and
    // passes.
    return it != Prints().constEnd() && *it == TokenFingerprint(AToken);
}

void ForgetTokenPrint(qint64 AClientRowId)
{
    Prints().remove(AClientRowId);
}

void ForgetAllTokenPrints()
{
    Prints().clear();
}
