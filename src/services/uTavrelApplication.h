#pragma once

#include <QApplication>

#include <exception>
#include <functional>

// The program's application object: an exception that leaves an event handler (a click's work, a
// key, a paint) is caught here and handed to the program's exception handler instead of ending the
// program. The silent EAbort is swallowed: it only stops the step that raised it.
class TTavrelApplication : public QApplication
{
public:
    TTavrelApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Hands an exception to the handler set below (EAbort is dropped); never raises.
void DeliverApplicationException(std::exception_ptr error);

// Runs one event delivery; an exception that leaves it goes to the exception handler and the event
// counts as not handled. What notify does around Qt's own delivery.
template <typename TDeliver>
bool DeliverGuarded(TDeliver &&deliver)
{
    try {
        return deliver();
    } catch (...) {
        DeliverApplicationException(std::current_exception());
        return false;
    }
}

// Who receives what notify caught (the main form's handler; set by the wiring). Unset: written to
// the program's log.
void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler);
