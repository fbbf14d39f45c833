#pragma once

#include <QString>

#include <exception>
#include <functional>

// The program's exception handler: every exception that no screen handles ends here (from event
// handlers through the application's notify, from queued calls and program timers, and from the
// data module's table openings). It records the exception as an activity event, recognises the
// errors with a known cause (QuickBooks refusing the program or not ready, a focus request on a
// disabled window, a broken connection to the service) and answers each with its own log row and
// card, throttles the cards of repeated errors, and logs anything else as unexpected with the
// throw's stack. EAbort, the silent stop, never reaches it. Never raises. Main thread only.

// What the handler knows of one exception.
struct TAppExceptionInfo
{
    QString Class;      // the exception's class name
    QString Message;
    QString Address;    // "$" + the first program offset of the throw's stack; empty when unknown
    QString Stack;      // the throw's stack as program offsets; empty when unknown
    int HttpStatus = 0; // the status of a service answer (EBridgeHTTP)
    bool Transport = false;   // the exchange with the service itself failed (EBridgeTransport)
    bool InvalidOperation = false;
    bool Abort = false;
};

// Reads the exception (rethrowing it inside).
TAppExceptionInfo DescribeException(std::exception_ptr error);

enum class TAppExceptionKind
{
    QBAccessDenied,
    QBNotReady,
    Focus,
    Network,
    Unexpected,
};
// The first branch that applies, in the handler's order.
TAppExceptionKind ClassifyException(const TAppExceptionInfo &info);
bool IsNetworkError(const TAppExceptionInfo &info);
// The unexpected error means the service did not recognise this office (its card differs).
bool IsNotConnectedError(const TAppExceptionInfo &info);

// The handler (TfTavrel::AppException calls it).
void HandleAppException(std::exception_ptr error);
void HandleAppException(const TAppExceptionInfo &info);

// For tests: forget the throttles.
void ResetAppExceptionThrottles();
