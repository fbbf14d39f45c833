/*
 * Turns the client list into rows that hold an industry or a suggestion, words the texts around
 * them, and carries the AI job both ways. The rows from BuildIndRows are the common state: the
 * text functions only read them, CollectIndustryAsks picks those with neither an industry nor a
 * suggestion, and ApplyIndustryItems writes the answer back into them. Nothing is cached between
 * calls, so the texts have to be asked for again once the rows have changed. For the request, each
 * rule table is walked once, and its texts go into small capped lists, one pair per client.
 */
#include "uIndustryRows.h"

#include "uIndustryWords.h"

#include "platform/uMemTable.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

QList<TIndRow> BuildIndRows(const QList<TIndClient> &clients, const std::function<QString(qint64)> &industryOf,
                            const QList<TIndustry> &industries)
{
    QList<TIndRow> rows;
    for (const TIndClient &c : clients) {
        TIndRow row;
        row.ID = c.ID;
        row.Name = c.Name.trimmed();
        // A client whose name is only blanks gets no row, so the counts and the AI request leave
        // it out too.
        if (row.Name.isEmpty())
            continue;
        // Calling an empty std::function would throw, so without industryOf the clients simply
        // count as having no industry.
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
    // The first test puts rows without an industry on top; only within the same group does the
    // name decide. The sort is stable, so clients with equal names keep the order of the input.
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
        // Only rows without an industry get this far, so Suggested can never exceed Missing, and
        // the difference is the number of rows with nothing to offer yet.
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
    // With 5 missing and 2 suggested there are 3 rows left for AI to help with; with 5 and 5 the
    // button would have nothing to ask.
    t.ShowAskAI = smartOn && t.Suggested < t.Missing;
    // As some rows still lack a suggestion here, ShowAskAI can only be false because smartOn is.
    // The note waits while a job runs or a text about AI is shown.
    if (!aiRunning && aiTextEmpty && t.Suggested < t.Missing && !t.ShowAskAI)
        t.OffNote = QStringLiteral("For the others, please pick the industry. (Revaz Odizuzidud is off for the firm, so "
                                   "AI cannot suggest them.)");
    return t;
}

TIndDetail IndDetailFor(const TIndRow &row)
{
    TIndDetail d;
    d.Name = row.Name;
    // The industry wins over a suggestion, so a suggestion still stored in a row that has its
    // industry is not shown.
    if (!row.Now_.isEmpty())
        d.Why = QStringLiteral("Industry: ") + row.Now_;
    else if (!row.Suggest.isEmpty())
        d.Why = QStringLiteral("Suggested: ") + row.Suggest + QStringLiteral(". ") + row.Reason;
    else
        d.Why = QStringLiteral("No suggestion yet. Please pick the industry.");
    d.ShowSet = row.Now_.isEmpty() && !row.Suggest.isEmpty();
    // Filled in either case; without a suggestion it is a bare "Use ", so it means something only
    // together with ShowSet.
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

// Texts in the order first met, each once. A text is compared with the client's own short list,
// never hashed: a rule table has many rows per client and few distinct texts each. Each text keeps
// a signature (its length and last three characters) beside where its characters are, so the scan
// compares integers and only a matching signature reads the characters, without going through the
// list's strings.
struct TTextList
{
    struct TKnown
    {
        quint64 Signature;
        const QChar *Text;   // the characters of the text in Texts, which keeps them in place
    };
    QStringList Texts;
    // Runs parallel to Texts: one entry per text, in the same order.
    std::vector<TKnown> Known;
};

struct TAskLists
{
    TTextList Accounts;
    TTextList Keywords;
};

// Trimmed; without a copy when there is nothing to trim (the usual case).
QString Trimmed(QString text)
{
    if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
        return text;
    return text.trimmed();
}

// The low 16 bits of the length sit on top, below them the third last, second last and last
// character. "4010" gives 0x0004003000310030. Shorter texts leave the upper character places zero.
// Account names often begin alike, so the end tells them apart better.
quint64 Signature(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    quint64 signature = quint64(n & 0xFFFF) << 48;
    for (qsizetype k = 1; k <= 3 && k <= n; ++k)
        signature |= quint64(d[n - k].unicode()) << (16 * (k - 1));
    return signature;
}

void AddOnce(TTextList &list, const TField &field, int maximum)
{
    // Tested before the field is read, so a full list costs nothing more per record. It also means
    // the first distinct texts met are the ones kept, which makes the order of tables and records
    // matter.
    if (int(list.Texts.size()) >= maximum)
        return;
    QString text = Trimmed(field.AsString());
    if (text.isEmpty())
        return;
    const quint64 signature = Signature(text);
    const size_t bytes = size_t(text.size()) * sizeof(QChar);
    // The comparison is exact, so "Rent" and "RENT" stay two texts.
    for (const TTextList::TKnown &known : list.Known)
        if (known.Signature == signature && std::memcmp(known.Text, text.constData(), bytes) == 0)
            return;
    // The pointer is taken from the stored string after the append. A QString keeps its characters
    // in a heap block of its own, so when Texts grows and moves its strings, the pointers in Known
    // stay good as long as no stored text is edited or removed.
    list.Texts.append(std::move(text));
    list.Known.push_back({signature, list.Texts.back().constData()});
}

// The clients' places in the lists by their ids: a flat table when the ids lie close together, as a
// firm's client ids do, else a hash.
class TClientPlaces
{
public:
    // The ids must be distinct, since a later duplicate would take over the place of the earlier
    // one; CollectIndustryAsks sees to that.
    explicit TClientPlaces(const QList<qint64> &ids)
    {
        // With no ids there is no lowest or highest to read. Both containers stay empty and Find
        // answers -1.
        if (ids.isEmpty())
            return;
        const auto [low, high] = std::minmax_element(ids.cbegin(), ids.cend());
        // Bounds the table to about four entries per id plus 64. Ten ids from 500 to 590 span 90,
        // under the limit of 104, and get a flat table of 91 entries; from 500 to 610 the span of
        // 110 sends them to the hash.
        if (quint64(*high - *low) < quint64(ids.size()) * 4 + 64) {
            FLow = *low;
            FFlat.assign(size_t(*high - *low + 1), -1);
            for (qsizetype i = 0; i < ids.size(); ++i)
                FFlat[size_t(ids[i] - FLow)] = int(i);
        } else {
            for (qsizetype i = 0; i < ids.size(); ++i)
                FHash.insert(ids[i], int(i));
        }
    }
    // The place of a client, or -1 when it is not asked about.
    int Find(qint64 id) const
    {
        if (!FFlat.empty()) {
            // An id below FLow gives a negative difference, which becomes a huge unsigned number,
            // so the one comparison rejects ids on both sides. Gaps inside the table hold -1.
            const quint64 at = quint64(id - FLow);
            return at < FFlat.size() ? FFlat[size_t(at)] : -1;
        }
        return FHash.value(id, -1);
    }

private:
    qint64 FLow = 0;
    // Only one of the two is filled; an empty FFlat is what sends Find to the hash.
    std::vector<int> FFlat;
    QHash<qint64, int> FHash;
};

// Reads one rule table through a clone of its cursor; lists is indexed as places says.
void CollectFrom(TMemTable &table, const TClientPlaces &places, std::vector<TAskLists> &lists)
{
    if (!table.Active())
        return;
    TMemTable clone;
    clone.CloneCursor(table, true);
    // ACCOUNT and WORD are optional, each feeding its own list when present. Without CLIENT_ID no
    // record can be assigned to a client, so the table is passed over.
    TField *client = clone.FindField(QStringLiteral("CLIENT_ID"));
    TField *account = clone.FindField(QStringLiteral("ACCOUNT"));
    TField *word = clone.FindField(QStringLiteral("WORD"));
    if (!client)
        return;
    for (clone.First(); !clone.Eof(); clone.Next()) {
        const int at = places.Find(client->AsLargeInt());
        if (at < 0)
            continue;
        TAskLists &l = lists[size_t(at)];
        if (account)
            AddOnce(l.Accounts, *account, kIndMaxAccountsKept);
        if (word)
            AddOnce(l.Keywords, *word, kIndMaxKeywords);
    }
}

// Cuts after sorting, so of 100 kept accounts the first 25 in order go out, not the first 25 met.
// The order is by character code, capitals before small letters.
QStringList Sorted(QStringList texts, int maximum)
{
    std::sort(texts.begin(), texts.end());
    if (int(texts.size()) > maximum)
        texts.resize(maximum);
    return texts;
}

} // namespace

QList<TIndAsk> CollectIndustryAsks(const QList<TIndRow> &rows, const QList<TMemTable *> &ruleTables)
{
    // Rows that repeat an id become one ask, and order keeps the sequence of the rows.
    QSet<qint64> seen;
    QList<qint64> order;
    for (const TIndRow &row : rows)
        if (row.Now_.isEmpty() && row.Suggest.isEmpty() && !seen.contains(row.ID)) {
            seen.insert(row.ID);
            order << row.ID;
        }
    const TClientPlaces places(order);
    // The same index means the same client in order, places and lists; the loop below relies on
    // it.
    std::vector<TAskLists> lists(size_t(order.size()));
    for (TMemTable *table : ruleTables)
        if (table)
            CollectFrom(*table, places, lists);
    QList<TIndAsk> asks;
    for (qsizetype i = 0; i < order.size(); ++i) {
        TAskLists &l = lists[size_t(i)];
        // With neither accounts nor keywords there is nothing to judge the client by.
        if (l.Accounts.Texts.isEmpty() && l.Keywords.Texts.isEmpty())
            continue;
        asks << TIndAsk{.ID = order.at(i),
                        .Accounts = Sorted(std::move(l.Accounts.Texts), kIndMaxAccountsSent),
                        .Keywords = Sorted(std::move(l.Keywords.Texts), kIndMaxKeywords)};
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
    // The job covers many clients, so client_id is 0 and each entry of "clients" carries its own
    // id.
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
        // An item that is not an object reads as an empty one, so it ends here as well.
        if (label.isEmpty())
            continue;
        // Going through a variant accepts the key as a number or a string: 42 and "42" both become
        // "42", the form the row ids are compared in.
        const QString key = item.value(QStringLiteral("GROUP_KEY")).toVariant().toString();
        // No break after a match, so rows that share an id all get the suggestion.
        for (TIndRow &row : rows) {
            if (QString::number(row.ID) != key || !row.Now_.isEmpty())
                continue;
            // Counts a row only when its suggestion was not from AI before. A second item for the
            // same row replaces the texts without raising the count; a suggestion from the name is
            // overwritten and counted.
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
    // The added sentence starts with a blank because it follows either text directly.
    return (error.isEmpty() ? QStringLiteral("The suggestions did not finish.") : error)
         + QStringLiteral(" You can pick the industries below.");
}
