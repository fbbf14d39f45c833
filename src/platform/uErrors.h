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
