#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The general QuickBooks Online failure: an HTTP status with its answer, an unreadable answer, no
// realm, a network fault. The message never carries a token, code or secret.
class EQBOError : public std::exception
{
public:
    explicit EQBOError(const QString &AMessage, int AStatus = 0, const QString &ABody = {})
        : FMessage(AMessage), FStatus(AStatus), FBody(ABody), FWhat(AMessage.toUtf8())
    {
    }

    const QString &Message() const { return FMessage; }
    int Status() const { return FStatus; }        // 0 when QuickBooks Online did not answer
    const QString &Body() const { return FBody; }
    const char *what() const noexcept override { return FWhat.constData(); }
    virtual QString ClassName() const { return QStringLiteral("EQBOError"); }

private:
    QString FMessage;
    int FStatus = 0;
    QString FBody;
    QByteArray FWhat;
};

// The saved sign-in is gone (no refresh token, or QuickBooks Online answered invalid_grant): the
// user must sign in again.
class EQBOInvalidGrant : public EQBOError
{
public:
    using EQBOError::EQBOError;
    QString ClassName() const override { return QStringLiteral("EQBOInvalidGrant"); }
};

// A 2xx answer to a post that does not show the entity posted (none, another kind, no Id):
// QuickBooks Online may hold it, so it is neither taken for posted nor for refused.
class EQBONotShown : public EQBOError
{
public:
    using EQBOError::EQBOError;
    QString ClassName() const override { return QStringLiteral("EQBONotShown"); }
};
