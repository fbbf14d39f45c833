#pragma once

#include <QString>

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
// throws.
void LogSwallowed(const char *where) noexcept;

// The class name of an error as the logs name it ("ELegacyDbError"), demangled where the compiler
// allows.
QString ErrorTypeName(const std::exception &error);

// The class name of the exception being handled (inside a catch block), demangled; empty when none
// is.
QString CurrentErrorTypeName();
