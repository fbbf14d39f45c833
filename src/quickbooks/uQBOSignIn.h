#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The local side of the QuickBooks Online sign-in: a small HTTP listener on 127.0.0.1 that receives
// the browser's redirect, and the page it shows in the browser.

// The page kinds of the sign-in answer.
enum class TQBOPageKind
{
    SignedIn = 0,      // "You are signed in"
    Cancelled = 1,     // the user said no (access_denied)
    StartAgain = 2,    // not the sign-in Tavrel is waiting for
    NotFinished = 3,   // any other error, or no code
};

// One self-contained HTML page for the browser (pictures embedded as data addresses, fonts the
// computer's own): it loads nothing from any other address.
QString QBOSignInPage(TQBOPageKind AKind);

// The e-mail address the pages name for help (any thread may read it).
QString QBOSupportAddress();
// Test seam: another address, to see it on the pages.
void SetQBOSupportAddress(const QString &AAddress);

// The answer of the listener's handler.
struct TQBOListenerAnswer
{
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
};

// The most request body the listener reads; the sign-in's answer comes as a query, with none.
inline constexpr size_t kQBOListenerMaxPayload = 4096;

// An HTTP listener bound to one loopback address and port, answering every GET on its own connection
// thread through the handler, which gets the request's path and raw query string. Lives while a
// sign-in waits; Stop (or destruction) ends it and joins its threads.
class TQBOCallbackListener
{
public:
    using THandler = std::function<TQBOListenerAnswer(const QString &path, const QString &rawQuery)>;

    explicit TQBOCallbackListener(THandler AHandler);
    ~TQBOCallbackListener();
    TQBOCallbackListener(const TQBOCallbackListener &) = delete;
    TQBOCallbackListener &operator=(const TQBOCallbackListener &) = delete;

    // Binds and starts answering. Raises EQBOError when the port cannot be bound.
    void Start(const QString &AHost, int APort);
    void Stop();
    bool Running() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
