#pragma once

#include <QString>

// Token prints: logs, warnings and the clients hub name a QuickBooks Online token only by its print,
// never by the token itself.

// The first 8 characters of the lower-case hex SHA-256 of the token's UTF-8 bytes, after the base64
// layers a stored token may carry are taken off (UnwrapBase64Text); "-" for an empty token.
QString TokenFingerprint(const QString &AToken);

// The print of a refresh token QuickBooks Online refused, per client row. Main thread.
void RememberTokenPrint(qint64 AClientRowId, const QString &AToken);
// True when a print is stored for the row and equals this token's print: the saved sign-in is still
// the one that was refused.
bool TokenPrintRefused(qint64 AClientRowId, const QString &AToken);
void ForgetTokenPrint(qint64 AClientRowId);
// For tests: forgets every print.
void ForgetAllTokenPrints();
