#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <stdexcept>

// An operation that cannot be done in the control's present state, such as focusing a control
// whose window is disabled or hidden. Message() is the text for the log.
class EInvalidOperation : public std::runtime_error
{
public:
    explicit EInvalidOperation(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// Inside a catch block whose caller goes on without the work that failed: names in the log what
// was caught (its message for a std::exception) and where, as "<where>: <what> (ignored)". Never
// throws; called with no error being handled it logs the broken check and "<where>: nothing was
// caught (ignored)" and returns.
void LogSwallowed(const char *where) noexcept;

// The text of an error for a log line or a card. Every error of the program keeps its message,
// UTF-8, in what(); this reads it back.
QString ErrorMessage(const std::exception &error);

// Inside a catch block: the text of the error being handled, or "an error of an unknown kind" for
// one that is no std::exception; "no error" (and the broken check logged) outside one. Never throws.
QString CurrentErrorMessage() noexcept;

// The text of an error kept for later (std::current_exception), as CurrentErrorMessage gives it;
// empty for none. Never throws.
QString ErrorMessage(const std::exception_ptr &error) noexcept;

// Logs a broken invariant: "<file>:<line>: the check \"<condition>\" failed". For TAVREL_CHECK.
void CheckFailed(const char *condition, const char *file, int line) noexcept;

// Checks what the code around it takes for granted; when it does not hold, logs it and runs the
// recovery (return, continue, a fallback value), in release builds too:
//     TAVREL_CHECK(row >= 0, return false);
#define TAVREL_CHECK(condition, recovery)                                                          \
    if (Q_LIKELY(condition)) {                                                                     \
    } else {                                                                                       \
        ::CheckFailed(#condition, __FILE__, __LINE__);                                             \
        recovery;                                                                                  \
    }                                                                                              \
    do {                                                                                           \
    } while (false)

// The class name of an error as the logs name it ("ELegacyDbError"), demangled where the compiler
// allows.
QString ErrorTypeName(const std::exception &error);

// The class name of the exception being handled (inside a catch block), demangled; empty when none
// is.
QString CurrentErrorTypeName();
