/*
 * Carries a request from a kit object to its request processor and turns the processor's errors
 * into the object's own class. Derived objects send through Exchange, which opens the connection
 * on first use by way of OpenQBConnection; that creates the processor and keeps it for later
 * calls. Errors raised here end in RaiseMessage, which each concrete class supplies.
 */
#include "qbd/uQBComponent.h"

#include "qbd/uQBRequestProcessor.h"

#include <QRegularExpression>

TiqbComponent::TiqbComponent() = default;

// The derived part is already gone here and RaiseMessage with it, so closing must not raise.
TiqbComponent::~TiqbComponent()
{
    CloseQBConnection();
}

QString TiqbComponent::ApplicationName() const
{
    // Name=value or Name="value with blanks"; pairs apart by blanks or semicolons.
    static const QRegularExpression pair(
        QStringLiteral("([A-Za-z]+)\\s*=\\s*(?:\"([^\"]*)\"|([^\\s;]*))"));
    auto it = pair.globalMatch(FConnectionString);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).compare(QLatin1String("ApplicationName"), Qt::CaseInsensitive) != 0)
            continue;
        // A quoted value sets group 2 even when it is empty, so the group's start tells the two
        // forms apart: ApplicationName="My App" is read from group 2, while ApplicationName=Tavrel
        // has start -1 there and is read from group 3.
        return m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
    }
    return {};
}

void TiqbComponent::OpenQBConnection()
{
    const QString app = ApplicationName().trimmed();
    if (app.isEmpty())
        Raise(QBKitError::NoApplicationName,
              QStringLiteral("The connection string names no application; set "
                             "ApplicationName=\"...\" before connecting."));
    if (!FProcessor)
        FProcessor = NewQBRequestProcessor();
    try {
        FProcessor->OpenConnection(app);
    } catch (const EiqbError &e) {
        RaiseMessage(e.Code(), e.Message());
    }
}

void TiqbComponent::CloseQBConnection() noexcept
{
    if (FProcessor)
        FProcessor->CloseConnection();
}

bool TiqbComponent::QBConnected() const
{
    return FProcessor && FProcessor->IsOpen();
}

void TiqbComponent::Reset()
{
    FRequestId.clear();
}

void TiqbComponent::Raise(int code, const QString &text) const
{
    const QString message = QStringLiteral("%1: %2").arg(code).arg(text);
    RaiseMessage(code, message);
    throw EiqbError(code, message);   // not reached: RaiseMessage throws the object's own class
}

QByteArray TiqbComponent::Exchange(const QByteArray &request)
{
    // The gate runs before the connection is opened and outside the try, so its exception passes
    // untranslated and a refused request opens nothing.
    if (FBeforeRequest)
        FBeforeRequest();
    if (!QBConnected())
        OpenQBConnection();
    try {
        return FProcessor->ProcessRequest(request);
    } catch (const EiqbError &e) {
        RaiseMessage(e.Code(), e.Message());
        throw;
    }
}

void TiqbComponent::SetLineCount(TiqbTxnLines &lines, int count) const
{
    if (count < 0)
        Raise(QBKitError::BadValue, QStringLiteral("A line count cannot be negative."));
    // Shrinking drops the cut lines for good: going from 3 to 1 and back to 3 gives two empty
    // debit lines.
    lines.resize(count);
}

TiqbTxnLine &TiqbComponent::LineAt(TiqbTxnLines &lines, int index, const char *what) const
{
    CheckIndex(index, int(lines.size()), what);
    return lines[index];
}

const TiqbTxnLine &TiqbComponent::LineAt(const TiqbTxnLines &lines, int index, const char *what) const
{
    CheckIndex(index, int(lines.size()), what);
    return lines.at(index);
}

void TiqbComponent::CheckIndex(int index, int count, const char *what) const
{
    if (index >= 0 && index < count)
        return;
    Raise(QBKitError::BadIndex, QStringLiteral("%1 index %2 is out of range (0 - %3).")
                                    .arg(QString::fromLatin1(what))
                                    .arg(index)
                                    .arg(count - 1));
}
