#include "CloudSmartJobs.h"

#include "CloudRuleBook.h"
#include "common/StandinJson.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <limits>

using standin::Stmt;

namespace cloud {

namespace {

const QStringList kKinds{QStringLiteral("SMART"), QStringLiteral("SECOND"), QStringLiteral("START"),
                         QStringLiteral("INDUSTRY"), QStringLiteral("COPYMAP")};

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject item(int seq, const QString &group, const QString &label)
{
    return QJsonObject{{"SEQ", seq}, {"GROUP_KEY", group}, {"LABEL", label}, {"DECISION", QJsonValue::Null},
                       {"FINAL_JSON", ""}, {"SPLIT_JSON", ""}, {"ALT_STATE", ""}};
}

QString chartMatch(const QJsonArray &chart, const QString &word)
{
    for (const QJsonValue &entry : chart) {
        const QString name = entry.toObject().value("name").toString();
        if (!word.isEmpty() && name.contains(word, Qt::CaseInsensitive))
            return name;
    }
    return {};
}

QString firstWord(const QString &description)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    return word.match(description).captured(0).toUpper();
}

QString capitalised(const QString &word)
{
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// Lines grouped by the first word of their description, in the order the words first appear.
QJsonArray lineItems(const QJsonObject &job)
{
    QStringList order;
    QHash<QString, QJsonArray> keys;
    QHash<QString, double> totals;
    QHash<QString, QJsonObject> first;
    for (const QJsonValue &value : job.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        const QString word = firstWord(row.value("d").toString());
        if (!keys.contains(word)) {
            order << word;
            first.insert(word, row);
        }
        keys[word].append(row.value("k"));
        totals[word] += std::abs(row.value("a").toDouble());
    }
    QJsonArray items;
    for (const QString &word : order) {
        const QJsonObject row = first.value(word);
        const bool money_in = row.value("s").toString() == QLatin1String("P");
        const QString account = chartMatch(job.value("chart").toArray(), word);
        QJsonObject it = item(int(items.size()) + 1, word, word.isEmpty() ? QStringLiteral("(no words)") : word);
        it.insert("ROWS_JSON", QString::fromUtf8(QJsonDocument(keys.value(word)).toJson(QJsonDocument::Compact)));
        it.insert("N_ROWS", keys.value(word).size());
        it.insert("TOTAL_ABS", QString::number(totals.value(word), 'f', 2));
        it.insert("SIDE", row.value("s").toString());
        it.insert("SOURCE", account.isEmpty() ? "NEW" : "CHART");
        it.insert("ACCOUNT", account);
        QString newName;
        if (account.isEmpty())
            newName = capitalised(word) + QLatin1String(money_in ? " Income" : " Expense");
        it.insert("NEW_NAME", newName);
        it.insert("NEW_TYPE", account.isEmpty() ? (money_in ? "Income" : "Expense") : "");
        it.insert("NEW_PARENT", "");
        it.insert("KEYWORD", word);
        it.insert("ENTITY", capitalised(word));
        it.insert("CONFIDENCE", account.isEmpty() ? 0.6 : 0.9);
        it.insert("REASON", QStringLiteral("Lines that start with %1").arg(word));
        it.insert("CURRENT_ACCOUNT", row.value("acc").toString());
        it.insert("CURRENT_TABLE", row.value("rt").toString());
        it.insert("CURRENT_RULE_ID", row.value("rule"));
        it.insert("FIRM_CLIENTS", 0);
        it.insert("SAMPLES", row.value("d").toString());
        items.append(it);
    }
    return items;
}

QJsonArray startItems(const QJsonObject &job)
{
    const QString industry = job.value("industry").toString();
    QJsonArray items;
    for (const char *name : {"Supplies", "Rent or Lease", "Bank Service Charges"}) {
        QJsonObject it = item(int(items.size()) + 1, QString::fromLatin1(name), QString::fromLatin1(name));
        it.insert("NEW_NAME", QString::fromLatin1(name));
        it.insert("NEW_TYPE", "Expense");
        it.insert("NEW_PARENT", "");
        it.insert("CONFIDENCE", 0.7);
        it.insert("REASON", QStringLiteral("Most %1 businesses keep this account").arg(industry));
        items.append(it);
    }
    return items;
}

// Words that point to an industry beyond its own name's words (upper case, matched inside a text).
const QHash<QString, QStringList> &industryHints()
{
    static const QHash<QString, QStringList> hints{
        {QStringLiteral("BAKER"), {QStringLiteral("FLOUR"), QStringLiteral("OVEN"), QStringLiteral("BREAD")}},
        {QStringLiteral("CAFE"), {QStringLiteral("COFFEE"), QStringLiteral("ESPRESSO")}},
        {QStringLiteral("RESTAURANT"), {QStringLiteral("FOOD"), QStringLiteral("KITCHEN"), QStringLiteral("SYSCO")}},
        {QStringLiteral("DENTAL"), {QStringLiteral("DENT"), QStringLiteral("XRAY"), QStringLiteral("ORTHO")}},
        {QStringLiteral("MEDICAL"), {QStringLiteral("CLINIC"), QStringLiteral("PHARMA"), QStringLiteral("LAB ")}},
        {QStringLiteral("CONSTRUCTION"), {QStringLiteral("LUMBER"), QStringLiteral("CONCRETE"), QStringLiteral("BUILDER")}},
        {QStringLiteral("PLUMBING"), {QStringLiteral("PIPE"), QStringLiteral("BOILER"), QStringLiteral("FERGUSON")}},
        {QStringLiteral("TRUCKING"), {QStringLiteral("DIESEL"), QStringLiteral("FREIGHT"), QStringLiteral("FUEL")}},
        {QStringLiteral("LAW"), {QStringLiteral("COURT"), QStringLiteral("LEGAL"), QStringLiteral("WESTLAW")}},
        {QStringLiteral("RETAIL"), {QStringLiteral("INVENTORY"), QStringLiteral("SHOPIFY"), QStringLiteral("POS ")}},
    };
    return hints;
}

// The words an industry is recognised by: its own words of 4 letters or more and their hints.
QStringList industryWordsOf(const QString &industry)
{
    QStringList words;
    for (const QString &w : industry.toUpper().split(QRegularExpression(QStringLiteral("[^A-Z0-9]+")), Qt::SkipEmptyParts)) {
        if (w.size() < 4)
            continue;
        const QString stem = w.endsWith(QLatin1String("IES")) ? w.chopped(3) : w.endsWith(QLatin1Char('S')) ? w.chopped(1) : w;
        words << stem;
        for (auto it = industryHints().cbegin(); it != industryHints().cend(); ++it)
            if (stem.startsWith(it.key()) || it.key().startsWith(stem))
                words << it.value();
    }
    return words;
}

// Per client, the listed industry that the most of its accounts and keywords point to: "H" with two
// texts or more, "M" with one; a client without a hit gets no item.
QJsonArray industryItems(const QJsonObject &job)
{
    QJsonArray items;
    const QJsonArray industries = job.value("industries").toArray();
    for (const QJsonValue &value : job.value("clients").toArray()) {
        const QJsonObject client = value.toObject();
        QStringList texts;
        for (const char *member : {"accounts", "keywords"})
            for (const QJsonValue &t : client.value(member).toArray())
                texts << t.toString();
        QString best;
        QStringList bestHits;
        for (const QJsonValue &industry : industries) {
            const QStringList words = industryWordsOf(industry.toString());
            QStringList hits;
            for (const QString &text : texts)
                for (const QString &word : words)
                    if ((text.toUpper() + QLatin1Char(' ')).contains(word) && !hits.contains(text)) {
                        hits << text;
                        break;
                    }
            if (hits.size() > bestHits.size()) {
                best = industry.toString();
                bestHits = hits;
            }
        }
        if (best.isEmpty())
            continue;
        QJsonObject it = item(int(items.size()) + 1, QString::number(client.value("id").toInteger()), best);
        it.insert("CONFIDENCE", bestHits.size() >= 2 ? "H" : "M");
        it.insert("REASON", QStringLiteral("Its rules mention %1.").arg(bestHits.mid(0, 2).join(QStringLiteral(" and "))));
        items.append(it);
    }
    return items;
}

QJsonArray copyMapItems(const QJsonObject &job)
{
    QJsonArray items;
    for (const QJsonValue &value : job.value("accounts").toArray()) {
        const QString account = value.isObject() ? value.toObject().value("name").toString() : value.toString();
        QString match;
        for (const QJsonValue &entry : job.value("chart").toArray())
            if (entry.toObject().value("name").toString().compare(account, Qt::CaseInsensitive) == 0)
                match = entry.toObject().value("name").toString();
        QJsonObject it = item(int(items.size()) + 1, account, account);
        it.insert("ACCOUNT", match);
        it.insert("NEW_NAME", match.isEmpty() ? account : QString());
        it.insert("NEW_TYPE", match.isEmpty() ? "Expense" : "");
        it.insert("NEW_PARENT", "");
        it.insert("REASON", match.isEmpty() ? QStringLiteral("No account of that name yet")
                                            : QStringLiteral("The same name in this chart"));
        items.append(it);
    }
    return items;
}

QString newJobSession()
{
    QRandomGenerator *random = QRandomGenerator::system();
    return QStringLiteral("S") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMddHHmmss"))
         + QStringLiteral("%1").arg(random->bounded(0x10000000u), 8, 16, QLatin1Char('0')).toUpper();
}

std::atomic<int> gStepMs{1500};

// The stages of a statement job, one per step, as the program's work page names them.
const char *const kStages[] = {"Grouping the transactions by payee", "Checking your firm's own rules",
                               "Checking what most businesses use", "Asking AI about the rest",
                               "Checking every answer against the chart"};

struct Job
{
    QString status;
    QString stage;
    int progress = 0;
    QString error;
    QJsonObject job;
    QJsonArray items;
    bool held = false;
    QDateTime created;
};

std::optional<Job> loadJob(standin::Db &db, const Firm &firm, const QString &session)
{
    Stmt s(db, "SELECT r.status, j.stage, j.progress, j.error, j.job, j.items, j.held, r.created_at FROM smart_jobs j"
               " JOIN rule_sessions r ON r.firm = j.firm AND r.session_id = j.session_id"
               " WHERE j.firm = ? AND j.session_id = ?");
    s.bind(1, int64_t(firm.id)).bind(2, session);
    if (!s.step())
        return std::nullopt;
    return Job{s.text(0), s.text(1), int(s.int64(2)), s.text(3), QJsonDocument::fromJson(s.bytes(4)).object(),
               QJsonDocument::fromJson(s.bytes(5)).array(), s.int64(6) != 0,
               QDateTime::fromString(s.text(7), Qt::ISODateWithMs)};
}

void saveJob(standin::Db &db, const Firm &firm, const QString &session, const Job &job)
{
    RuleBook::setSessionStatus(db, firm, session, job.status);
    Stmt s(db, "UPDATE smart_jobs SET stage = ?, progress = ?, error = ?, items = ?, held = ? WHERE firm = ?"
               " AND session_id = ?");
    s.bind(1, job.stage).bind(2, job.progress).bind(3, job.error);
    s.bind(4, QString::fromUtf8(QJsonDocument(job.items).toJson(QJsonDocument::Compact)));
    s.bind(5, job.held ? 1 : 0).bind(6, int64_t(firm.id)).bind(7, session).run();
}

// The steps due for a job by its age: one per step time (all of them at once with a step time of 0).
qint64 stepsDue(const Job &job)
{
    const int stepMs = gStepMs.load();
    if (stepMs <= 0 || !job.created.isValid())
        return std::numeric_limits<qint64>::max();
    return job.created.msecsTo(QDateTime::currentDateTimeUtc()) / stepMs;
}

void makeReady(Job &job)
{
    job.status = QStringLiteral("READY");
    job.stage = QStringLiteral("Ready");
    job.progress = 100;
    job.items = smartItemsFor(job.job);
}

// A statement job: QUEUED, then WORKING through the five stages (10 to 90 percent), then READY.
void advanceByTime(Job &job, int workingSteps)
{
    const qint64 due = stepsDue(job);
    if (due <= 0)
        return;
    if (due > workingSteps) {
        makeReady(job);
        return;
    }
    job.status = QStringLiteral("WORKING");
    if (workingSteps == 1) {
        job.stage = QStringLiteral("Reading the rules of each client");
        job.progress = 50;
        return;
    }
    job.stage = QString::fromLatin1(kStages[due - 1]);
    job.progress = int(10 + 20 * (due - 1));
}

// One step of a job nobody holds: statement and industry jobs by their age, the others one step
// per read.
void advance(Job &job)
{
    if (job.held)
        return;
    if (job.status != QLatin1String("QUEUED") && job.status != QLatin1String("WORKING"))
        return;
    const QString kind = job.job.value("kind").toString();
    if (kind == QLatin1String("SMART") || kind == QLatin1String("SECOND")) {
        advanceByTime(job, 5);
        return;
    }
    if (kind == QLatin1String("INDUSTRY")) {
        advanceByTime(job, 1);
        return;
    }
    if (job.status == QLatin1String("QUEUED")) {
        job.status = QStringLiteral("WORKING");
        job.stage = QStringLiteral("Reading the lines");
        job.progress = 50;
    } else {
        makeReady(job);
        job.stage = QStringLiteral("Suggestions are ready");
    }
}

QJsonObject jobJson(const QString &session, const Job &job)
{
    return QJsonObject{{"SESSION_ID", session}, {"KIND", job.job.value("kind").toString()},
                       {"STATUS", job.status},   {"STAGE", job.stage},
                       {"PROGRESS", job.progress}, {"ERROR", job.error},
                       {"items", job.status == QLatin1String("READY") || job.held ? job.items : QJsonArray()}};
}

} // namespace

void setSmartStepMs(int ms)
{
    gStepMs = ms;
}

QJsonArray smartItemsFor(const QJsonObject &job)
{
    const QString kind = job.value("kind").toString();
    if (kind == QLatin1String("START"))
        return startItems(job);
    if (kind == QLatin1String("INDUSTRY"))
        return industryItems(job);
    if (kind == QLatin1String("COPYMAP"))
        return copyMapItems(job);
    return lineItems(job);
}

Answer startSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &job)
{
    const QString kind = job.value("kind").toString();
    if (!kKinds.contains(kind))
        return Answer::fail(400, QStringLiteral("unknown job kind"));
    const QString session = newJobSession();
    return store.transact([&](standin::Db &db) {
        RuleBook::saveSession(db, firm, session, kind, QStringLiteral("QUEUED"), job.value("title").toString(),
                              job.value("client_id").toInteger());
        Stmt add(db, "INSERT INTO smart_jobs (firm, session_id, stage, job, items) VALUES (?, ?, ?, ?, '[]')");
        add.bind(1, int64_t(firm.id)).bind(2, session).bind(3, QStringLiteral("Waiting in line"));
        add.bind(4, QString::fromUtf8(json(job))).run();
        return Answer::ok(json(QJsonObject{{"session", session}}));
    });
}

Answer readSmartJob(CloudStore &store, const Firm &firm, const QString &session)
{
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        advance(*job);
        saveJob(db, firm, session, *job);
        return Answer::ok(json(jobJson(session, *job)));
    });
}

Answer saveSmartDecisions(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        if (job->status != QLatin1String("READY"))
            return Answer::fail(409, QStringLiteral("the job has no suggestions to decide on"));
        int saved = 0;
        for (const QJsonValue &value : body.value("items").toArray()) {
            const QJsonObject decision = value.toObject();
            for (qsizetype i = 0; i < job->items.size(); ++i) {
                QJsonObject it = job->items.at(i).toObject();
                if (it.value("SEQ").toInteger() != decision.value("id").toInteger())
                    continue;
                it.insert("DECISION", decision.value("decision"));
                it.insert("FINAL_JSON", QString::fromUtf8(json(decision.value("final").toObject())));
                job->items.replace(i, it);
                ++saved;
            }
        }
        saveJob(db, firm, session, *job);
        return Answer::ok(json(QJsonObject{{"saved", saved}}));
    });
}

Answer cancelSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        if (job->status != QLatin1String("APPLIED") && job->status != QLatin1String("UNDONE")) {
            job->status = QStringLiteral("CANCELLED");
            job->stage = QStringLiteral("Cancelled");
            job->held = true;
            saveJob(db, firm, session, *job);
        }
        return Answer::ok(json(QJsonObject{{"STATUS", job->status}}));
    });
}

Answer driveSmartJobForTests(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        job->held = true;
        if (body.contains("status"))
            job->status = body.value("status").toString();
        if (body.contains("stage"))
            job->stage = body.value("stage").toString();
        if (body.contains("progress"))
            job->progress = body.value("progress").toInt();
        if (body.contains("items"))
            job->items = body.value("items").toArray();
        if (body.contains("error")) {
            job->error = body.value("error").toString();
            job->status = QStringLiteral("FAILED");
        }
        saveJob(db, firm, session, *job);
        return Answer::ok(json(jobJson(session, *job)));
    });
}

} // namespace cloud
