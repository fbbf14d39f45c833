#pragma once

// The start-up flow says when it is done ("start-up flow: done" in the program's log); a journey
// that types as a user does starts only then. Watch() from SetUp, Stop() from TearDown; Done()
// tells it in between. One watch at a time: the program's message handler is chained, not replaced.

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace startdone {

inline std::atomic<bool> &Flag()
{
    static std::atomic<bool> done{false};
    return done;
}

inline QtMessageHandler &Before()
{
    static QtMessageHandler before = nullptr;
    return before;
}

inline void Note(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text == QLatin1String("start-up flow: done"))
        Flag() = true;
    if (Before())
        Before()(type, context, text);
}

inline void Watch()
{
    Flag() = false;
    Before() = qInstallMessageHandler(Note);
}

inline void Stop() { qInstallMessageHandler(Before()); }

inline bool Done() { return Flag(); }

} // namespace startdone
