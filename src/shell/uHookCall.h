#pragma once

// Calling a hook that another part of the program may not have set yet: the call goes through when
// the hook is set; otherwise the step is skipped and named once in the log, with who skipped it.
// Main thread only.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtDebug>

#include <functional>
#include <utility>

inline void LogSkippedStep(const char *who, const char *what)
{
    static QSet<QByteArray> named;
    const QByteArray key = QByteArray(who) + '\n' + what;
    if (named.contains(key))
        return;
    named.insert(key);
    qInfo("%s: %s is not part of this build yet; step skipped", who, what);
}

template <typename Fn, typename... Args>
void CallHook(const char *who, const Fn &fn, const char *what, Args &&...args)
{
    if (fn)
        fn(std::forward<Args>(args)...);
    else
        LogSkippedStep(who, what);
}

// One line for the Activity window through the sink the caller was given; without one the line
// goes to the log, so a run without the window (tests, a start that failed early) still tells it.
inline void ActivityLineOrLog(const std::function<void(const QString &line)> &sink, const QString &line)
{
    if (sink)
        sink(line);
    else
        qInfo("Activity: %s", qPrintable(line));
}
