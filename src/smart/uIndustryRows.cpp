#include "uIndustryRows.h"

#include "uIndustryWords.h"

#include "platform/uMemTable.h"

#include <QHash>
#include <QSet>

#include <algorithm>

QList<TIndRow> BuildIndRows(const QList<TIndClient> &clients, const std::function<QString(qint64)> &industryOf,
                            const QList<TIndustry> &industries)
{
    QList<TIndRow> rows;
    for (const TIndClient &c : clients) {
        TIndRow row;
        row.ID = c.ID;
        row.Name = c.Name.trimmed();
        if (row.Name.isEmpty())
            continue;
        row.Now_ = industryOf ? industryOf(c.ID) : QString();
        if (row.Now_.isEmpty()) {
            row.Suggest = GuessIndustry(row.Name, industries);
            if (!row.Suggest.isEmpty()) {
                row.From = QString::fromLatin1(kIndFromName);
                row.Reason = QStringLiteral("The client's name suggests it.");
            }
        }
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TIndRow &a, const TIndRow &b) {
        if (a.Now_.isEmpty() != b.Now_.isEmpty())
            return a.Now_.isEmpty();
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

TIndGridTexts IndGridTexts(const QList<TIndRow> &rows, bool smartOn, bool aiRunning, bool aiTextEmpty)
{
    TIndGridTexts t;
    for (const TIndRow &row : rows) {
        if (!row.Now_.isEmpty())
            continue;
        ++t.Missing;
        if (!row.Suggest.isEmpty())
            ++t.Suggested;
    }
    t.HasSug = t.Missing > 0;
    if (t.Missing == 0)
        t.Info = QStringLiteral(
            "Every client has an industry. Revaz Odizuzidud suggests accounts the way businesses of that industry use "
            "them, and Ridir Idezi proposes the accounts that industry needs. Pick a client to change it.");
    else
        t.Info = QStringLiteral("%1 of your %2 clients %3 no industry yet. Revaz Odizuzidud asks for it the first time "
                                "it runs for a client; here you can set them all at once.")
                     .arg(t.Missing)
                     .arg(rows.size())
                     .arg(t.Missing == 1 ? QStringLiteral("has") : QStringLiteral("have"));
    t.ShowUseAll = t.Suggested > 0;
    t.UseAllCaption = QStringLiteral("Use every suggestion (%1)").arg(t.Suggested);
    t.ShowAskAI = smartOn && t.Suggested < t.Missing;
    if (!aiRunning && aiTextEmpty && t.Suggested < t.Missing && !t.ShowAskAI)
        t.OffNote = QStringLiteral("For the others, please pick the industry. (Revaz Odizuzidud is off for the firm, so "
                                   "AI cannot suggest them.)");
    return t;
}

TIndDetail IndDetailFor(const TIndRow &row)
{
    TIndDetail d;
    d.Name = row.Name;
    if (!row.Now_.isEmpty())
        d.Why = QStringLiteral("Industry: ") + row.Now_;
    else if (!row.Suggest.isEmpty())
        d.Why = QStringLiteral("Suggested: ") + row.Suggest + QStringLiteral(". ") + row.Reason;
    else
        d.Why = QStringLiteral("No suggestion yet. Please pick the industry.");
    d.ShowSet = row.Now_.isEmpty() && !row.Suggest.isEmpty();
    d.SetCaption = QStringLiteral("Use ") + row.Suggest;
    if (d.ShowSet) {
        d.ChangeCaption = QStringLiteral("Pick another industry...");
        d.ChangeGrey = true;
    } else {
        d.ChangeCaption = row.Now_.isEmpty() ? QStringLiteral("Pick the industry...") : QStringLiteral("Change the industry...");
    }
    return d;
}

namespace {

struct TAskLists
{
    QSet<QString> Accounts;
    QSet<QString> Keywords;
};

void CollectFrom(TMemTable &table, QHash<qint64, TAskLists> &lists)
{
    if (!table.Active())
        return;
    TMemTable clone;
    clone.CloneCursor(table, true);
    TField *client = clone.FindField(QStringLiteral("CLIENT_ID"));
    TField *account = clone.FindField(QStringLiteral("ACCOUNT"));
    TField *word = clone.FindField(QStringLiteral("WORD"));
    if (!client)
        return;
    for (clone.First(); !clone.Eof(); clone.Next()) {
        const auto it = lists.find(client->AsLargeInt());
        if (it == lists.end())
            continue;
        if (account && it->Accounts.size() < kIndMaxAccountsKept) {
            const QString a = account->AsString().trimmed();
            if (!a.isEmpty())
                it->Accounts.insert(a);
        }
        if (word && it->Keywords.size() < kIndMaxKeywords) {
            const QString w = word->AsString().trimmed();
            if (!w.isEmpty())
                it->Keywords.insert(w);
        }
    }
}

QStringList Sorted(const QSet<QString> &set, int maximum)
{
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    if (out.size() > maximum)
        out.resize(maximum);
    return out;
}

} // namespace

QList<TIndAsk> CollectIndustryAsks(const QList<TIndRow> &rows, const QList<TMemTable *> &ruleTables)
{
    QHash<qint64, TAskLists> lists;
    QList<qint64> order;
    for (const TIndRow &row : rows)
        if (row.Now_.isEmpty() && row.Suggest.isEmpty() && !lists.contains(row.ID)) {
            lists.insert(row.ID, {});
            order << row.ID;
        }
    for (TMemTable *table : ruleTables)
        if (table)
            CollectFrom(*table, lists);
    QList<TIndAsk> asks;
    for (qint64 id : order) {
        const TAskLists &l = lists[id];
        if (l.Accounts.isEmpty() && l.Keywords.isEmpty())
            continue;
        asks << TIndAsk{id, Sorted(l.Accounts, kIndMaxAccountsSent), Sorted(l.Keywords, kIndMaxKeywords)};
    }
    return asks;
}

QJsonObject BuildIndustryJob(const QList<TIndAsk> &asks, const QList<TIndustry> &industries)
{
    QJsonArray clients;
    for (const TIndAsk &a : asks)
        clients.append(QJsonObject{{QStringLiteral("id"), a.ID},
                                   {QStringLiteral("accounts"), QJsonArray::fromStringList(a.Accounts)},
                                   {QStringLiteral("keywords"), QJsonArray::fromStringList(a.Keywords)}});
    QJsonArray names;
    for (const TIndustry &ind : industries)
        names.append(ind.Name);
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("INDUSTRY")},
                       {QStringLiteral("client_id"), 0},
                       {QStringLiteral("title"), QStringLiteral("Industries of the firm's clients")},
                       {QStringLiteral("clients"), clients},
                       {QStringLiteral("industries"), names}};
}

int ApplyIndustryItems(QList<TIndRow> &rows, const QJsonArray &items)
{
    int received = 0;
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const QString label = item.value(QStringLiteral("LABEL")).toString();
        if (label.isEmpty())
            continue;
        const QString key = item.value(QStringLiteral("GROUP_KEY")).toVariant().toString();
        for (TIndRow &row : rows) {
            if (QString::number(row.ID) != key || !row.Now_.isEmpty())
                continue;
            if (row.From != QLatin1String(kIndFromAI))
                ++received;
            row.Suggest = label;
            row.From = QString::fromLatin1(kIndFromAI);
            row.Conf = item.value(QStringLiteral("CONFIDENCE")).toVariant().toString();
            row.Reason = item.value(QStringLiteral("REASON")).toString();
        }
    }
    return received;
}

QString IndustryAIDoneText(int received)
{
    return QStringLiteral("\u2714  %1 %2 from AI. Check them, then use them one by one or all at once.")
        .arg(received)
        .arg(received == 1 ? QStringLiteral("suggestion") : QStringLiteral("suggestions"));
}

QString IndustryAIFailedText(const QString &error)
{
    return (error.isEmpty() ? QStringLiteral("The suggestions did not finish.") : error)
         + QStringLiteral(" You can pick the industries below.");
}
