#pragma once

// The request processor under the QuickBooks Desktop kit: it opens a session with the company file
// QuickBooks has open, carries qbXML requests there and brings the answers back. The kit objects
// build and read the qbXML; the processor only moves it.
//
// Here the processor talks to the QuickBooks Desktop stand-in (tavrel-qbd) over loopback HTTP; a
// Windows build puts QuickBooks' own request processor behind the same interface.
//
// Threads: one processor belongs to one kit object and is used by one thread at a time. The address
// and factory settings below may be read from any thread.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class IQBRequestProcessor
{
public:
    virtual ~IQBRequestProcessor() = default;

    // Opens a session for the application (the name QuickBooks asks the user about). Raises
    // EiqbError with QuickBooks' number: 600 not running, 608 busy, 611 access refused.
    virtual void OpenConnection(const QString &applicationName) = 0;
    // Ends the session; never raises.
    virtual void CloseConnection() noexcept = 0;
    virtual bool IsOpen() const = 0;
    // Sends one qbXML request in the open session and answers QuickBooks' qbXML answer. Raises
    // EiqbError when the session is gone (822) or QuickBooks cannot be reached; errors of single
    // requests come inside the answer, as QuickBooks sends them.
    virtual QByteArray ProcessRequest(const QByteArray &qbxml) = 0;
    // The full path of the company file QuickBooks has open; empty when QuickBooks is not running or
    // has no file open. Needs no session; never raises.
    virtual QString CurrentCompanyFileName() = 0;
};

// The processor over loopback HTTP to the stand-in at baseUrl ("http://127.0.0.1:PORT").
std::unique_ptr<IQBRequestProcessor> NewQBHttpRequestProcessor(const QString &baseUrl);

// Where the kit finds QuickBooks Desktop. The program start sets it from tavrel.ini
// ([QuickBooks] DesktopAddress); tests point it at their stand-in. Default: http://127.0.0.1:8766.
void SetQBDesktopAddress(const QString &baseUrl);
QString QBDesktopAddress();

// How a call to QuickBooks waits when the GUI thread makes it: the program start sets the program's
// one wait loop here (windows keep painting, input waits; no slow-network toast, the QuickBooks
// working card shows instead). The waiter runs the exchange to its end and returns; the exchange
// itself never raises. Empty (the default): the exchange runs on the calling thread.
using TQBCallWaiter = std::function<void(const std::function<void()> &exchange)>;
void SetQBCallWaiter(TQBCallWaiter waiter);

// Every kit object asks this factory for its processor. Empty (the default): the HTTP processor at
// QBDesktopAddress().
using TQBProcessorFactory = std::function<std::unique_ptr<IQBRequestProcessor>()>;
// Test seam: tests install their own processor here.
void SetQBRequestProcessorFactory(TQBProcessorFactory factory);
// A processor from the factory, counted in QBSessionsOpen while its session opens and is open.
std::unique_ptr<IQBRequestProcessor> NewQBRequestProcessor();

// How many sessions with QuickBooks are opening or open: a session counts from the start of
// OpenConnection (QuickBooks may ask the user to approve it meanwhile) until it is closed, fails or
// its processor goes. Any thread.
int QBSessionsOpen();
// Told, on the thread that made the change, each time the count leaves 0 or comes back to it (true:
// a session opens). It must not block; null: nobody is told. A plain function, so that a session
// closed while the program ends still finds it. Any thread.
void SetQBSessionWatcher(void (*watcher)(bool anyOpen));
