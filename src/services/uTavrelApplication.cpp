#include "uTavrelApplication.h"

#include "uShutdown.h"

#include "platform/uMemTable.h"

#include <QtDebug>

namespace {

std::function<void(std::exception_ptr)> &Handler()
{
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

bool IsAbort(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TTavrelApplication::TTavrelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TTavrelApplication::notify(QObject *receiver, QEvent *event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    Handler() = std::move(handler);
}

void DeliverApplicationException(std::exception_ptr error)
{
    if (!error || IsAbort(error))
        return;
    // Once the program is closing, a late fault is only noted and the process ends quietly.
    EndQuietlyAfterExitFault(error);
    if (!Handler()) {
        qWarning("An exception left an event handler before the exception handler was set.");
        return;
    }
    try {
        Handler()(error);
    } catch (...) {
        // The handler guards each of its steps; what still escapes must not end the event loop.
        qWarning("The exception handler itself failed.");
    }
}
