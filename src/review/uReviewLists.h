#pragma once

// How the review treats a failure while it reads the client's QuickBooks lists (for setting an
// account or for the quick rule panel).

#include <QString>

#include <exception>

enum class TListError
{
    InvalidGrant,   // QuickBooks Online refused the client's sign-in: handle it, then retry once
    NotReady,       // QuickBooks Desktop is not ready: the not-ready card
    TimedOut,       // QuickBooks Online did not answer: the time-out card
    Other,          // passed on unchanged
};

// The kind of a failure of the list read. A QuickBooks Online failure without an answer (status 0)
// and a transport failure of the bridge count as QuickBooks Online not answering, as does any
// message that says "timed out".
TListError ListReadFailure(const std::exception &error);

// The short reason of a failed account read for the progress line, from the error text:
// "QuickBooks Online asks for a new sign in for this client", "QuickBooks has another company file
// open", "QuickBooks is not ready", "QuickBooks did not answer in time" or "QuickBooks did not
// answer the request".
QString ListErrorReason(const QString &errorText);
