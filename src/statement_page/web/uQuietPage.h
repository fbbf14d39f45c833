#pragma once

// A page of the embedded browser that shows no dialogs of its own (alerts, confirmations and prompts
// are answered "no" unseen) and writes its script errors to the log under a name. The statement page
// and What's new derive their pages from it.

#include <QWebEnginePage>

class TQuietWebPage : public QWebEnginePage
{
public:
    TQuietWebPage(QWebEngineProfile *profile, QObject *parent, const char *logName)
        : QWebEnginePage(profile, parent), FLogName(logName)
    {
    }

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &) override
    {
        if (level == ErrorMessageLevel)
            qInfo("%s script: line %d: %s", FLogName, line, qPrintable(message.left(300)));
    }

private:
    const char *FLogName;
};
