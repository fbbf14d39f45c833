#pragma once

// Release keys for the tests, made and used with the openssl command line, so the program's own
// verifier is checked against signatures it did not make itself.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// Writes a new Ed25519 private key (PEM) into the folder; its path, or empty.
inline QString MakeReleaseKey(const QString &folder, const QString &name = QStringLiteral("release-key.pem"))
{
    const QString path = QDir(folder).filePath(name);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                   QStringLiteral("-out"), path});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return path;
}

// The base64 signature openssl makes of the text with the key; empty on failure.
inline QString OpensslSign(const QString &keyPath, const QByteArray &text)
{
    const QString message = keyPath + QStringLiteral(".msg");
    QFile file(message);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                              keyPath, QStringLiteral("-rawin"), QStringLiteral("-in"), message});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return QString::fromLatin1(openssl.readAllStandardOutput().toBase64());
}
