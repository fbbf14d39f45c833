#include "CloudSmartJobs.h"

#include "CloudRuleBook.h"
#include "CloudStartChart.h"
#include "common/StandinJson.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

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

QJsonArray industryItems(const QJsonObject &job)
{
    const QJsonArray industries = job.value("industries").toArray();
    const QString label = industries.isEmpty() ? QStringLiteral("General") : industries.first().toString();
    QJsonArray items;
    for (const QJsonValue &value : job.value("clients").toArray()) {
        QJsonObject it = item(int(items.size()) + 1, QString::number(value.toObject().value("id").toInteger()), label);
        it.insert("CONFIDENCE", 0.5);
        it.insert("REASON", QStringLiteral("The accounts and keywords fit %1").arg(label));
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

struct Job
{
    QString status;
    QString stage;
    int progress = 0;
    QString error;
    QJsonObject job;
    QJsonArray items;
    bool held = false;
};

std::optional<Job> loadJob(standin::Db &db, const Firm &firm, const QString &session)
{
    Stmt s(db, "SELECT r.status, j.stage, j.progress, j.error, j.job, j.items, j.held FROM smart_jobs j"
               " JOIN rule_sessions r ON r.firm = j.firm AND r.session_id = j.session_id"
               " WHERE j.firm = ? AND j.session_id = ?");
    s.bind(1, int64_t(firm.id)).bind(2, session);
    if (!s.step())
        return std::nullopt;
    return Job{s.text(0), s.text(1), int(s.int64(2)), s.text(3), QJsonDocument::fromJson(s.bytes(4)).object(),
               QJsonDocument::fromJson(s.bytes(5)).array(), s.int64(6) != 0};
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

// One step of a job nobody holds.
void advance(Job &job)
{
    if (job.held)
        return;
    if (job.status == QLatin1String("QUEUED")) {
        job.status = QStringLiteral("WORKING");
        job.stage = QStringLiteral("Reading the lines");
        job.progress = 50;
    } else if (job.status == QLatin1String("WORKING")) {
        job.status = QStringLiteral("READY");
        job.stage = QStringLiteral("Suggestions are ready");
        job.progress = 100;
        job.items = smartItemsFor(job.job);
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

QJsonArray smartItemsFor(const QJsonObject &job)
{
    const QString kind = job.value("kind").toString();
    if (kind == QLatin1String("START"))
        return startChartItems(job);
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
