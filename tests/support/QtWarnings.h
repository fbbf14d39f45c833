#pragma once

// Collects the warnings Qt and the program write to the log while it lives (a case checks that a
// road writes none), and puts the handler that was there back when it goes. One at a time; GUI thread.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TQtWarnings
{
public:
    TQtWarnings() : FBefore(qInstallMessageHandler(&TQtWarnings::Note)) { Current() = this; }
    ~TQtWarnings()
    {
        qInstallMessageHandler(FBefore);
        Current() = nullptr;
    }
    TQtWarnings(const TQtWarnings &) = delete;
    TQtWarnings &operator=(const TQtWarnings &) = delete;

    // Every warning, critical or fatal message so far, one an item.
    QStringList Texts;

private:
    static TQtWarnings *&Current()
    {
        static TQtWarnings *current = nullptr;
        return current;
    }
    static void Note(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (Current() && type != QtDebugMsg && type != QtInfoMsg)
            Current()->Texts << text;
    }
    QtMessageHandler FBefore;
};
