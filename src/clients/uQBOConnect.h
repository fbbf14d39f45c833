#pragma once

// A client's QuickBooks Online connection on the clients hub: the browser sign-in, disconnecting
// (with the revoke at Intuit), switching a Desktop client to Online, the card's state, and the
// recovery when Intuit refuses a saved sign-in. Each works on the current row of the clients table.
// GUI thread.

#include "uClientsLook.h"

#include <QString>

class QWidget;

// The connection state of the current row.
TQBOConnState CurrentQBOState();

// The print of the app client id in use, for log details.
QString QBOAppPrint();
// Whether the app credentials of the firm's environment are there.
bool QBOCredentialsAvailableForFirm();

// The card's button: "No client selected", disconnect (asked first) when connected, else the sign-in
// (or the "QuickBooks Online setup needed" card).
void QBOConnectButtonClick();
// The browser sign-in for the current client; true when a connection was saved.
bool ConnectQBO();
// Revokes and clears the client's connection (asking first when AAsk); true when it was cleared.
bool DisconnectQBO(bool AAsk);
// Revokes the row's tokens at Intuit; logs the outcome; never raises.
void RevokeQBOAtIntuit();
// The pop-up's "Force disconnect from QuickBooks Online".
void ForceDisconnectQBO();
// "Use QuickBooks Online instead"; true when the client now posts to QuickBooks Online.
bool SwitchToQBO();
// Takes the client's sign-in fields from the service's copy of its row; true when the current row is
// that client afterwards. Raises what the service call raises, and EDatabaseError for an answer that
// is not a list of rows (a proxy's page): nothing is taken from it.
bool RereadClientRow(qint64 AClientId);
// Called right after catching EQBOInvalidGrant for the current client: true when a usable sign-in
// is on the row now (the caller builds a new client from the row and retries once).
bool HandleQBOInvalidGrant();

// The seconds the sign-in waits for the browser (120).
inline constexpr int kQBOSignInWaitSeconds = 120;
