#pragma once

// The cards of the rule service client: what the user sees when a call to the rule and smart
// interface failed, and when QuickBooks did not create a name or an account. GUI thread only.

#include <QString>

// After a failed call: when it never reached the service, the cloud-unreachable card with while
// ("while saving the rule") and true when the user chose "Try again". Otherwise false, after (when
// title is not empty) a WARN RULES server-log row and the card titled title saying that the server
// answered with an error and nothing was changed. Callers repeat the call while it answers true.
bool ReportServerFailure(const QString &whileText, const QString &title, const QString &detail);
// True only when the last failure never reached the service and the user chose "Try again".
bool AskRetryIfUnreachable(const QString &whileText);

// The body of the server-error card.
QString ServerErrorCardBody();

// Explains why QuickBooks did not create a name or an account (what: "vendor", "expense account"
// ...), logs it (QB_CREATE) and shows the card.
void TellQBCreateRefused(const QString &what, const QString &name, const QString &error, const QString &where);
