/*
 * Turns the account proposals in a service session into rows a user can pick from, builds the JSON
 * sent to the service, and words the window. ReadStartItems drops the proposals whose ChartNameKey
 * already occurs in the client's chart; the remaining items then feed StartRowText,
 * StartStatusWord and StartSecondLine. Those texts follow from Done and Err, which nothing here
 * sets, so the caller records the outcome of each creation in the item. No state is kept between
 * calls.
 */
#include "uSmartStartItems.h"

#include "quickbooks/uAccountTypes.h"
#include "rules/uRuleJson.h"

#include <QSet>

// Names that differ just in case, spacing, punctuation or parent give the same key: "Office:Meals
// & Entertainment" and "meals entertainment" both become MEALSENTERTAINMENT. Without a colon
// lastIndexOf answers -1, and the + 1 makes mid take the whole name.
QString ChartNameKey(const QString &name)
{
    const QString leaf = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1).toUpper();
    QString key;
    key.reserve(leaf.size());
    for (const QChar c : leaf)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            key += c;
    return key;
}

QString IndustryWithArticle(const QString &industry)
{
    const QString text = industry.trimmed().toLower();
    // front() must not be called on an empty string, hence the isEmpty test; a blank industry
    // gives just "a ".
    const bool vowel = !text.isEmpty() && QStringLiteral("aeiou").contains(text.front());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + text;
}

QList<TStartItem> ReadStartItems(const QJsonObject &session, const QList<TChartAcct> &chart)
{
    QList<TStartItem> items;
    const QJsonValue list = session.value(QStringLiteral("items"));
    if (!list.isArray())
        return items;
    // The chart's keys go into a set once, so each proposal costs one lookup instead of a walk
    // through the chart. Inactive accounts count too: a proposal that matches one is left out.
    QSet<QString> keys;
    for (const TChartAcct &a : chart)
        keys.insert(ChartNameKey(a.Name));
    for (const QJsonValue &value : list.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        TStartItem item;
        item.Name = JsonStr(o, QStringLiteral("NEW_NAME"));
        if (item.Name.isEmpty())
            continue;
        item.Parent = JsonStr(o, QStringLiteral("NEW_PARENT"));
        item.AType = AccountTypeKey(JsonStr(o, QStringLiteral("NEW_TYPE")));
        if (item.AType.isEmpty())
            item.AType = QStringLiteral("Expense");
        item.Reason = JsonStr(o, QStringLiteral("REASON"));
        // The appended M keeps front() off an empty string and doubles as the default: "LOW" gives
        // L, an empty value gives M.
        item.Conf = (JsonStr(o, QStringLiteral("CONFIDENCE")) + QLatin1Char('M')).front();
        if (!keys.contains(ChartNameKey(item.Name)))
            items << item;
    }
    return items;
}

QString StartRowText(const TStartItem &item)
{
    return item.Parent.isEmpty() ? item.Name : item.Parent + QLatin1Char(':') + item.Name;
}

QJsonObject SmartStartRequest(qint64 clientId, const QString &industry, bool onlineClient,
                              const QList<TChartAcct> &chart)
{
    QJsonArray accounts;
    // Inactive accounts are sent too, marked by their flag rather than left out.
    for (const TChartAcct &a : chart)
        accounts.append(QJsonObject{{QStringLiteral("name"), a.Name}, {QStringLiteral("type"), a.AType},
                                    {QStringLiteral("active"), a.Active}});
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("START")},
                       {QStringLiteral("client_id"), clientId},
                       {QStringLiteral("title"), QStringLiteral("Ridir Idezi: ") + industry},
                       {QStringLiteral("industry"), industry},
                       {QStringLiteral("qb"), onlineClient ? QStringLiteral("QBO") : QStringLiteral("QBD")},
                       {QStringLiteral("options"), QJsonObject{{QStringLiteral("new_accounts"), true}}},
                       {QStringLiteral("chart"), accounts}};
}

QJsonObject SmartStartCreatedReport(const QString &session, qint64 clientId, const QString &industry,
                                    const QJsonArray &created)
{
    return QJsonObject{{QStringLiteral("session"), session},
                       {QStringLiteral("kind"), QStringLiteral("START")},
                       {QStringLiteral("client_id"), clientId},
                       {QStringLiteral("title"), QStringLiteral("Ridir Idezi: ") + industry},
                       {QStringLiteral("add"), QJsonArray()},
                       {QStringLiteral("accounts_created"), created}};
}

QString StartPickInfo(int count, const QString &industry, const QString &clientName)
{
    // The count is filled in first, then both texts in one arg call. That call does not search
    // inserted text again, so an industry containing "%3" stays as typed.
    return QStringLiteral("%1 accounts %2 business usually has that this chart does not. Untick the ones %3 does not "
                          "need.")
        .arg(count)
        .arg(IndustryWithArticle(industry), clientName);
}

QString StartCreateCaption(int count)
{
    return count == 1 ? QStringLiteral("Create 1 account") : QStringLiteral("Create %1 accounts").arg(count);
}

QString StartCreatingText(const QString &rowText)
{
    return QStringLiteral("Creating the account \"%1\" in QuickBooks").arg(rowText);
}

QString StartCounterText(int done, int total)
{
    // A lone account needs no counter. Above that done is capped, so 6 of 5 reads "5 of 5".
    if (total < 2)
        return {};
    return QStringLiteral("%1 of %2").arg(std::min(done, total)).arg(total);
}

QString StartFailedSummary(int created, int failed)
{
    return QStringLiteral("%1 created, %2 not: each one says why. Click Create to try those again.")
        .arg(created)
        .arg(failed);
}

QString StartDoneBody(int created, const QString &clientName)
{
    return QStringLiteral("%1 %2 created in QuickBooks for %3.")
        .arg(created)
        .arg(created == 1 ? QStringLiteral("account") : QStringLiteral("accounts"), clientName);
}

QString StartStatusWord(const TStartItem &item)
{
    // Done is tested first, so an account that failed once and was then created reads as created
    // even if Err still holds the old text.
    if (item.Done)
        return QStringLiteral("\u2714  created");
    if (!item.Err.isEmpty())
        return QStringLiteral("not created");
    if (item.Conf == QLatin1Char('L'))
        return QStringLiteral("less sure");
    return {};
}

QString StartSecondLine(const TStartItem &item, const QString &industry)
{
    // Err is tested without looking at Done, so the caller has to empty it when a retry succeeds,
    // or the row keeps saying "Not created".
    if (!item.Err.isEmpty())
        return QStringLiteral("Not created: ") + item.Err;
    if (!item.Reason.isEmpty())
        return item.Reason;
    return QStringLiteral("Usual for ") + IndustryWithArticle(industry) + QStringLiteral(" business.");
}

TStartMessage StartMessage(TStartFailure failure, const QString &clientName, const QString &industry,
                           const QString &error)
{
    const QString warn = QStringLiteral("TVWARN");
    // With no default branch a compiler can warn when a new TStartFailure value has no text here;
    // the empty message at the end covers a value outside the enum.
    switch (failure) {
    case TStartFailure::sfChartNotRead:
        return {QStringLiteral("QuickBooks did not answer"),
                QStringLiteral("Ridir Idezi needs ") + clientName
                    + QStringLiteral("'s chart of accounts.\r\n\r\nMake sure QuickBooks is open with this client's "
                                     "company file, then try again."),
                warn};
    case TStartFailure::sfNotTaken:
        return {QStringLiteral("Ridir Idezi could not start"),
                QStringLiteral("Tavrel's server did not take the job.\r\n\r\nNothing was created.\r\n\r\nPlease try again "
                               "in a few minutes.\r\n\r\nTavrel kept a note of what happened for the Tavrel team."),
                warn};
    case TStartFailure::sfWaitStopped:
        return {QStringLiteral("Waiting stopped"),
                QStringLiteral("Tavrel's server did not answer.\r\n\r\nNothing was created; open Ridir Idezi again in a "
                               "moment."),
                warn};
    // This is the one case that reads error.
    case TStartFailure::sfJobFailed:
        return {QStringLiteral("Ridir Idezi could not finish"),
                (error.isEmpty() ? QStringLiteral("Something went wrong on Tavrel's server.") : error)
                    + QStringLiteral("\r\n\r\nNothing was created."),
                warn};
    case TStartFailure::sfNothingToAdd:
        return {QStringLiteral("The chart already has what it needs"),
                clientName + QStringLiteral("'s chart already has the accounts ") + IndustryWithArticle(industry)
                    + QStringLiteral(" business usually needs.\r\n\r\nNothing to add."),
                QStringLiteral("TVSMARTDONE")};
    }
    return {};
}
