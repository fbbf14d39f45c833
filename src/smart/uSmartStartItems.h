#pragma once

// Ridir Idezi without a window: the proposed accounts read from the service's session, the keys by
// which they are compared with the client's chart, the requests sent to the service, and every
// text of the window that depends on counts, names or the industry. Plain functions; any thread.

#include "quickbooks/uClientChart.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One proposed account.
struct TStartItem
{
    QString Name;     // its own name, without its parent
    QString AType;    // AccountTypeKey; "Expense" when the service gave none
    QString Parent;   // empty for a top-level account
    QString Reason;
    QChar Conf = QLatin1Char('M');   // 'H', 'M' or 'L'
    bool Done = false;   // created in QuickBooks in this window
    QString Err;         // the last creation failure
};

// The part after the last ":" upper-cased, keeping 0-9 and A-Z only.
QString ChartNameKey(const QString &name);
// "a restaurant", "an accounting firm": trimmed, lower case, with its article.
QString IndustryWithArticle(const QString &industry);
// The session's "items" that the chart does not have yet (by ChartNameKey), in the service's order.
QList<TStartItem> ReadStartItems(const QJsonObject &session, const QList<TChartAcct> &chart);
// Parent + ":" + Name, or Name.
QString StartRowText(const TStartItem &item);

// The start request of a START job.
QJsonObject SmartStartRequest(qint64 clientId, const QString &industry, bool onlineClient,
                              const QList<TChartAcct> &chart);
// The report of the accounts created by one Create click.
QJsonObject SmartStartCreatedReport(const QString &session, qint64 clientId, const QString &industry,
                                    const QJsonArray &created);

// --- texts ----------------------------------------------------------------------------------------
QString StartPickInfo(int count, const QString &industry, const QString &clientName);
// "Create 1 account", "Create N accounts"; the button is enabled for N above 0.
QString StartCreateCaption(int count);
QString StartCreatingText(const QString &rowText);
// "N of M" (done capped at the total); empty below a total of 2.
QString StartCounterText(int done, int total);
QString StartFailedSummary(int created, int failed);
QString StartDoneBody(int created, const QString &clientName);
// A row's status word: "✔  created", "not created", "less sure" or empty.
QString StartStatusWord(const TStartItem &item);
// A row's second line: the failure, the reason, or "Usual for a ... business.".
QString StartSecondLine(const TStartItem &item, const QString &industry);

// The message pages.
struct TStartMessage
{
    QString Title;
    QString Body;
    QString Picture;
};
enum class TStartFailure { sfChartNotRead, sfNotTaken, sfWaitStopped, sfJobFailed, sfNothingToAdd };
TStartMessage StartMessage(TStartFailure failure, const QString &clientName, const QString &industry,
                           const QString &error = {});
