/*
 * Masks secrets in free text with ***, and tells from a field's name whether its value is
 * sensitive. ScrubSecrets first replaces known values literally, the configured firm key and those
 * registered through AddSecretToScrub, then runs patterns that find a secret by the label before
 * it. The registered list is shared between threads under gExtraLock and only grows.
 */
#include "uSecretScrub.h"

#include <QMutex>
#include <QStringList>

#include "uBridgeClient.h"

#include <QRegularExpression>

namespace {

// A firm key shorter than this is not looked for in free text: it would mask ordinary words.
constexpr qsizetype kFirmKeyMinToScrub = 8;

struct TScrubPatterns
{
    // The scheme word belongs to the kept group: "Authorization: Basic abc" becomes
    // "Authorization: Basic ***". Otherwise the scheme would be taken for the value and the
    // credential left behind.
    QRegularExpression Authorization{
        QStringLiteral(R"((authorization\s*["']?\s*[:=]\s*["']?(?:(?:bearer|basic|digest)\s+)?)([^\s"'&,;}\\]+))"),
        QRegularExpression::CaseInsensitiveOption};
    // The eight-character minimum leaves prose such as "bearer of news" alone.
    QRegularExpression Bearer{QStringLiteral(R"(\b(bearer\s+)([A-Za-z0-9\-._~+/]{8,}=*))"),
                              QRegularExpression::CaseInsensitiveOption};
    QRegularExpression Named{
        QStringLiteral(R"((?<![A-Za-z])((?:x-api-key|api[-_]?key|access[-_]?token|refresh[-_]?token|)"
                       R"(id[-_]?token|auth[-_]?code|client[-_]?secret|secret|password|passwd|pwd|token))"
                       R"((?![A-Za-z])\s*["']?\s*[:=]\s*["']?)([^\s"'&,;}\\]+))"),
        QRegularExpression::CaseInsensitiveOption};
};

bool MayHoldSecret(const QString &text)
{
    static const char *const kHints[] = {"key", "token", "secret", "pass", "pwd", "bearer", "authorization"};
    for (const char *hint : kHints) {
        if (text.contains(QLatin1String(hint), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool IsSensitiveFieldName(const QString &name)
{
    const QString upper = name.toUpper();
    static const char *const kParts[] = {"PASS", "PWD", "TOKEN", "SECRET", "CARD", "CVV", "SSN"};
    for (const char *part : kParts) {
        if (upper.contains(QLatin1String(part)))
            return true;
    }
    // KEY counts only where no letter follows, so API_KEY_2 matches and KEYBOARD does not. The
    // search goes on after a miss: KEYBOARD_KEY matches at its second KEY.
    qsizetype at = upper.indexOf(QLatin1String("KEY"));
    while (at >= 0) {
        const qsizetype after = at + 3;
        if (after >= upper.size())
            return true;
        const QChar next = upper.at(after);
        if (next < QLatin1Char('A') || next > QLatin1Char('Z'))
            return true;
        at = upper.indexOf(QLatin1String("KEY"), at + 1);
    }
    return false;
}

namespace {

QMutex gExtraLock;
QStringList gExtraSecrets;

// Returns a copy, so the caller's replacements run without holding the lock.
QStringList ExtraSecrets()
{
    QMutexLocker lock(&gExtraLock);
    return gExtraSecrets;
}

} // namespace

void AddSecretToScrub(const QString &secret)
{
    const QString value = secret.trimmed();
    // Measured after trimming; a shorter value is silently not registered.
    if (value.size() < kFirmKeyMinToScrub)
        return;
    QMutexLocker lock(&gExtraLock);
    if (!gExtraSecrets.contains(value))
        gExtraSecrets.append(value);
}

QString ScrubSecrets(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    const QString firmKey = BridgeConfig().ApiKey.trimmed();
    if (firmKey.size() >= kFirmKeyMinToScrub && out.contains(firmKey))
        out.replace(firmKey, QStringLiteral("***"));
    for (const QString &secret : ExtraSecrets())
        if (out.contains(secret))
            out.replace(secret, QStringLiteral("***"));
    if (!MayHoldSecret(out))
        return out;
    // A pattern object per thread: matching shares no state between the threads that log.
    thread_local const TScrubPatterns patterns;
    // Group 1 puts the label back. A later pattern meeting an already masked value leaves *** in
    // place.
    out.replace(patterns.Authorization, QStringLiteral("\\1***"));
    out.replace(patterns.Bearer, QStringLiteral("\\1***"));
    out.replace(patterns.Named, QStringLiteral("\\1***"));
    return out;
}
