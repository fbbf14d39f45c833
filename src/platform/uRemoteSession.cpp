#include "uRemoteSession.h"

#include <QString>
#include <QtGlobal>

bool IsRemoteSession()
{
    if (!qEnvironmentVariableIsEmpty("SSH_CONNECTION") || !qEnvironmentVariableIsEmpty("XRDP_SESSION"))
        return true;
    // An X display on another host ("host:0") rather than this one (":0").
    const QString display = qEnvironmentVariable("DISPLAY");
    return !display.isEmpty() && !display.startsWith(QLatin1Char(':'))
        && !display.startsWith(QLatin1String("unix:"));
}
