#pragma once

// A self-signed certificate for 127.0.0.1 (one day, RSA 2048), made with the openssl command line
// for the tests' own TLS servers, which the program must refuse to trust.

#include <QDir>
#include <QProcess>
#include <QString>

inline bool MakeSelfSignedCertificate(const QString &folder, QString &cert, QString &key, QString *error)
{
    cert = QDir(folder).filePath(QStringLiteral("cert.pem"));
    key = QDir(folder).filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!openssl.waitForFinished(60000)) {
        *error = QStringLiteral("openssl did not run");
        return false;
    }
    if (openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}
