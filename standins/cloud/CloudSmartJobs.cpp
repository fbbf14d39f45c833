/*
 * Runs the suggestion jobs without a worker thread: a job moves on only when somebody reads it.
 * startSmartJob stores the request with an empty item list; readSmartJob loads it, lets advance
 * work out the stage that is due and saves the result. The items are built once, when the job
 * turns READY, by a builder chosen by the job's kind. saveSmartDecisions then writes into those
 * stored items, while cancelSmartJob and driveSmartJobForTests set the held flag that stops
 * advance. The status is kept with the rule session and the rest in smart_jobs, so loadJob and
 * saveJob deal with both.
 */
#include "CloudSmartJobs.h"

#include "CloudRuleBook.h"
#include "CloudStartChart.h"
#include "common/StandinJson.h"
#include "platform/uCurrency.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <limits>

using standin::Stmt;

namespace cloud {

namespace {

// The kinds startSmartJob accepts. A new kind also needs a branch in smartItemsFor and, if it is
// to run by age, in advance; otherwise it is treated as lines of a statement and moves one step
// per read.
const QStringList kKinds{QStringLiteral("SMART"), QStringLiteral("SECOND"), QStringLiteral("START"),
                         QStringLiteral("INDUSTRY"), QStringLiteral("COPYMAP")};

// The members every item built here starts with. SEQ is the number saveSmartDecisions looks for,
// and DECISION stays null until a decision is saved.
QJsonObject item(int seq, const QString &group, const QString &label)
{
    return QJsonObject{{"SEQ", seq}, {"GROUP_KEY", group}, {"LABEL", label}, {"DECISION", QJsonValue::Null},
                       {"FINAL_JSON", ""}, {"SPLIT_JSON", ""}, {"ALT_STATE", ""}};
}

// A keyword rule of another client of the firm, as the statement jobs use them.
struct FirmRule
{
    // Compared with the job's own client, whose rules do not count as a firm answer.
    qint64 client = 0;
    QString word;      // upper case, trimmed
    QString account;
};

// The payee of a description: upper case, digits and punctuation blanked, words under 3 letters
// dropped, the first two words.
QString payeeKey(const QString &description)
{
    QString up = description.toUpper();
    // Anything but A to Z ends a word, so "Joe's Cafe 12" becomes the words JOE, S and CAFE and
    // gives "JOE CAFE".
    for (QChar &c : up)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            c = QLatin1Char(' ');
    QStringList words;
    // A description without a word of three letters gives an empty key; all such lines without a
    // rule fall into one group.
    for (const QString &w : up.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (w.size() >= 3 && words.size() < 2)
            words << w;
    return words.join(QLatin1Char(' '));
}

QString capitalised(const QString &text)
{
    QStringList words;
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// Common payees and the category most businesses use for them.
const QList<QPair<QString, QString>> &commonPayees()
{
    // lookUp returns the first entry that matches, so the order of the rows matters when a
    // description holds two of the words.
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("SHELL"), QStringLiteral("Fuel")},           {QStringLiteral("EXXON"), QStringLiteral("Fuel")},
        {QStringLiteral("CHEVRON"), QStringLiteral("Fuel")},         {QStringLiteral("STARBUCKS"), QStringLiteral("Meals")},
        {QStringLiteral("COMCAST"), QStringLiteral("Utilities")},    {QStringLiteral("VERIZON"), QStringLiteral("Telephone")},
        {QStringLiteral("STAPLES"), QStringLiteral("Office Supplies")}, {QStringLiteral("AMAZON"), QStringLiteral("Supplies")},
        {QStringLiteral("INTUIT"), QStringLiteral("Software")},      {QStringLiteral("ADOBE"), QStringLiteral("Software")},
        {QStringLiteral("UPS"), QStringLiteral("Postage")},          {QStringLiteral("USPS"), QStringLiteral("Postage")},
        {QStringLiteral("SQUARE"), QStringLiteral("Sales")},         {QStringLiteral("STRIPE"), QStringLiteral("Sales")},
    };
    return table;
}

// Words that AI is taken to recognise, with the category it answers.
const QList<QPair<QString, QString>> &aiWords()
{
    // The order decides here too: "BAKERY RENT" is answered with Supplies, because BAKERY stands
    // before RENT.
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("FLOUR"), QStringLiteral("Supplies")},  {QStringLiteral("BAKERY"), QStringLiteral("Supplies")},
        {QStringLiteral("RENT"), QStringLiteral("Rent")},       {QStringLiteral("INSURANCE"), QStringLiteral("Insurance")},
        {QStringLiteral("PAYROLL"), QStringLiteral("Payroll")}, {QStringLiteral("REPAIR"), QStringLiteral("Repairs")},
        {QStringLiteral("FEE"), QStringLiteral("Bank Service Charges")}, {QStringLiteral("DEPOSIT"), QStringLiteral("Sales")},
        {QStringLiteral("CAFE"), QStringLiteral("Meals")},      {QStringLiteral("RESTAURANT"), QStringLiteral("Meals")},
    };
    return table;
}

QString lookUp(const QList<QPair<QString, QString>> &table, const QString &description)
{
    // The blank in front makes an entry match only at the start of a word: UPS is found in "UPS
    // STORE" but not in "GROUPS". Only a blank counts as a word boundary, and the word may go on
    // after the entry.
    const QString up = QLatin1Char(' ') + description.toUpper() + QLatin1Char(' ');
    for (const auto &entry : table)
        if (up.contains(QLatin1Char(' ') + entry.first))
            return entry.second;
    return {};
}

QStringList activeAccounts(const QJsonArray &chart)
{
    QStringList names;
    for (const QJsonValue &entry : chart) {
        const QJsonObject a = entry.toObject();
        // An entry without an "active" member counts as active. The names keep the chart's order,
        // which decides between several partial matches in accountFor.
        if (a.value("active").toBool(true))
            names << a.value("name").toString();
    }
    return names;
}

// The active account named like the category (its name or last level contains it), or none.
QString accountFor(const QStringList &active, const QString &category)
{
    // Every name contains the empty string, so without this test an empty category would pick the
    // first account.
    if (category.isEmpty())
        return {};
    // The exact name is looked for in the whole list first, so "Fuel" wins over an "Auto:Fuel"
    // that stands earlier in the chart.
    for (const QString &name : active)
        if (name.compare(category, Qt::CaseInsensitive) == 0)
            return name;
    for (const QString &name : active)
        if (name.contains(category, Qt::CaseInsensitive))
            return name;
    return {};
}

// The firm's answer: other clients' keyword rules whose word starts a word of the description and
// whose account is active in the chart; the clients that agree on it.
QString firmAccount(const QList<FirmRule> &rules, qint64 client, const QString &description, const QStringList &active,
                    int &agreeing)
{
    const QString up = QLatin1Char(' ') + description.toUpper();
    QHash<QString, QSet<qint64>> votes;
    QString first;
    for (const FirmRule &r : rules) {
        // The word is already upper case and trimmed by firmRulesOf. An empty one has to be
        // skipped, since a lone blank would match every description.
        if (r.client == client || r.word.isEmpty() || !up.contains(QLatin1Char(' ') + r.word))
            continue;
        // accountFor may settle for a name that merely contains the rule's account, so the
        // comparison below insists on the whole name. A rule for "Fuel" gives no vote to
        // "Auto:Fuel". The chart's spelling is what is kept, so that rules differing only in case
        // vote for one account.
        const QString account = accountFor(active, r.account);
        if (account.compare(r.account, Qt::CaseInsensitive) != 0)
            continue;
        if (first.isEmpty())
            first = account;
        // A set of clients, so a client with two matching rules counts once.
        votes[account].insert(r.client);
    }
    // The first matching rule sets the account, whatever the other votes are; agreeing is the
    // number of clients behind that account. If clients 2 and 3 use Fuel, client 4 uses Meals and
    // a Fuel rule is read first, the answer is Fuel with 2.
    agreeing = first.isEmpty() ? 0 : int(votes.value(first).size());
    return first;
}

struct Group
{
    // The row that opened the group; lineItem takes the side, the description and the current rule
    // from it.
    QJsonObject first;
    QJsonArray keys;
    QList<Currency> amounts;   // each line's amount, read exactly from the request
    QStringList samples;
};

// Builds one suggestion for a group. The sources are tried in a fixed order: the firm's other
// clients, the common payees, the AI words, a new account, and at last no answer with confidence
// L. newMade is shared by all groups of the job and counts the new accounts proposed so far.
QJsonObject lineItem(int seq, const QString &payee, const Group &g, const QJsonObject &job, const QList<FirmRule> &firmRules,
                     int &newMade)
{
    const QJsonObject options = job.value("options").toObject();
    const QStringList active = activeAccounts(job.value("chart").toArray());
    const QString desc = g.first.value("d").toString();
    // Side "P" is money in; here it only decides whether a new account is Income or Expense.
    const bool moneyIn = g.first.value("s").toString() == QLatin1String("P");
    QJsonObject it = item(seq, payee, payee.isEmpty() ? QStringLiteral("(no words)") : capitalised(payee));
    it.insert("ID", seq);
    it.insert("ROWS_JSON", QString::fromUtf8(QJsonDocument(g.keys).toJson(QJsonDocument::Compact)));
    it.insert("N_ROWS", g.keys.size());
    Currency total;
    // Sizes are added, not signed amounts: 20 and -20 make 40.00.
    for (Currency a : g.amounts)
        total += a.Abs();
    it.insert("TOTAL_ABS", total.ToFixed(2));
    it.insert("SIDE", g.first.value("s").toString());
    it.insert("KEYWORD", payee);
    it.insert("ENTITY", capitalised(payee));
    it.insert("NEW_NAME", "");
    it.insert("NEW_TYPE", "");
    it.insert("NEW_PARENT", "");
    int agreeing = 0;
    QString source, account, confidence, reason;
    const QString firm = firmAccount(firmRules, job.value("client_id").toInteger(), desc, active, agreeing);
    const QString shared = lookUp(commonPayees(), desc);
    const QString ai = lookUp(aiWords(), desc);
    // Two or more other clients that agree give confidence H, a single one gives M.
    if (!firm.isEmpty()) {
        source = QStringLiteral("FIRM");
        account = firm;
        confidence = agreeing >= 2 ? QStringLiteral("H") : QStringLiteral("M");
        reason = QStringLiteral("Your firm uses %1 for this payee with %2 other %3.")
                     .arg(firm).arg(agreeing).arg(agreeing == 1 ? QStringLiteral("client") : QStringLiteral("clients"));
    } else if (!accountFor(active, shared).isEmpty()) {
        source = QStringLiteral("SHARED");
        account = accountFor(active, shared);
        confidence = QStringLiteral("H");
        reason = QStringLiteral("Most businesses use %1 for this payee.").arg(shared);
    } else if (!accountFor(active, ai).isEmpty()) {
        source = QStringLiteral("AI");
        account = accountFor(active, ai);
        confidence = QStringLiteral("M");
        // New accounts are allowed unless the options turn them off, up to 10 per job when max_new
        // is not given. Groups past the limit fall through to the branch without an answer.
        reason = QStringLiteral("The description reads like %1.").arg(ai);
    } else if (options.value("new_accounts").toBool(true) && newMade < options.value("max_new").toInt(10)) {
        ++newMade;
        // Reached also when a table knew a category but the chart has no account for it, so that
        // category names the new account: SHELL with money going out gives "Fuel Expense". The
        // account itself stays empty, since nothing in the chart can be named yet.
        const QString category = !shared.isEmpty() ? shared : !ai.isEmpty() ? ai : capitalised(payee);
        source = QStringLiteral("AI");
        it.insert("NEW_NAME", category + QLatin1String(moneyIn ? " Income" : " Expense"));
        it.insert("NEW_TYPE", moneyIn ? "Income" : "Expense");
        confidence = QStringLiteral("M");
        reason = QStringLiteral("No account of this client fits; a new one would.");
    } else {
        confidence = QStringLiteral("L");
        reason = QStringLiteral("Nothing in the chart fits this payee.");
    }
    // A blue line whose rule posts to an account that is not active.
    const QString current = g.first.value("acc").toString();
    // Only the reason is replaced; source, account and confidence stay as found above.
    if (g.first.value("rule").toInteger() != 0 && !current.isEmpty() && !active.contains(current, Qt::CaseInsensitive))
        reason = QStringLiteral("Check this rule: %1 is not an active account of this client.").arg(current);
    it.insert("SOURCE", source);
    it.insert("ACCOUNT", account);
    it.insert("CONFIDENCE", confidence);
    it.insert("REASON", reason);
    it.insert("CURRENT_ACCOUNT", current);
    it.insert("CURRENT_TABLE", g.first.value("rt").toString());
    it.insert("CURRENT_RULE_ID", g.first.value("rule"));
    it.insert("FIRM_CLIENTS", agreeing);
    // At most three descriptions, stored as JSON text inside the item like ROWS_JSON.
    it.insert("SAMPLES", QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(g.samples.mid(0, 3))).toJson(QJsonDocument::Compact)));
    // The second opinion is given only on a firm answer; otherwise ALT_STATE stays empty.
    if (source == QLatin1String("FIRM") && options.value("double_check_firm").toBool()) {
        // Here the AI word comes before the common payee, the other way round than in the choice
        // above.
        const QString aiAccount = accountFor(active, ai.isEmpty() ? shared : ai);
        // "A" covers agreement and also the case where there is no second answer to compare; "D"
        // carries the differing account along.
        if (aiAccount.isEmpty() || aiAccount.compare(account, Qt::CaseInsensitive) == 0) {
            it.insert("ALT_STATE", "A");
        } else {
            it.insert("ALT_STATE", "D");
            it.insert("ALT_SOURCE", "AI");
            it.insert("ALT_ACCOUNT", aiAccount);
            it.insert("ALT_REASON", QStringLiteral("AI would use %1.").arg(aiAccount));
            it.insert("ALT_CONF", "M");
        }
    }
    // Amounts that span ten times across $500: the larger ones go elsewhere.
    Currency low, high;
    for (Currency a : g.amounts) {
        // Zero in low stands for no amount taken yet, so the first amount replaces it.
        low = low.IsZero() ? a.Abs() : std::min(low, a.Abs());
        high = std::max(high, a.Abs());
    }
    const Currency across = Currency::FromUnits(500);
    // Amounts of 60 and 700 qualify, as 700 is at least 600 and 500 lies between them. Amounts of
    // 100 and 900 do not, as 900 is less than 1000. Without an account there is nothing to split.
    if (!low.IsZero() && high >= low * 10 && low < across && high > across && !account.isEmpty()) {
        it.insert("SPLIT_JSON", QString::fromUtf8(QJsonDocument(QJsonObject{{"op", "gt"}, {"v", 500}, {"then", account},
                                                                            {"else", account}}).toJson(QJsonDocument::Compact)));
    }
    return it;
}

// Lines grouped by payee in the order the payees first appear; blue lines (with a rule) by rule.
QJsonArray lineItems(const QJsonObject &job, const QList<FirmRule> &firmRules)
{
    // QHash has no fixed order, so the order of the keys is kept apart; the item numbers follow
    // from it.
    QStringList order;
    QHash<QString, Group> groups;
    for (const QJsonValue &value : job.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        const qint64 rule = row.value("rule").toInteger();
        // An rt of "D" with rule 12 gives "D#12". The rt part keeps rules with the same number in
        // different tables apart, and the # keeps them apart from payee keys, which hold only
        // letters and blanks.
        const QString key = rule != 0 ? QStringLiteral("%1#%2").arg(row.value("rt").toString()).arg(rule)
                                      : payeeKey(row.value("d").toString());
        if (!groups.contains(key)) {
            order << key;
            groups[key].first = row;
        }
        // Taken after the insert above, because adding to a QHash can move its values and leave an
        // older reference dangling.
        Group &g = groups[key];
        g.keys.append(row.value("k"));
        // An amount that can't be read counts as zero, but its line still belongs to the group and
        // to N_ROWS.
        g.amounts << Currency::FromJson(row.value("a")).value_or(Currency());
        g.samples << row.value("d").toString();
    }
    QJsonArray items;
    int newMade = 0;
    for (const QString &key : order) {
        const Group &g = groups.value(key);
        // A rule's group is named after the payee of its first line, even when its other lines
        // have different payees.
        items.append(lineItem(int(items.size()) + 1, payeeKey(g.first.value("d").toString()), g, job, firmRules, newMade));
    }
    return items;
}

QList<FirmRule> firmRulesOf(standin::Db &db, const Firm &firm)
{
    QList<FirmRule> rules;
    for (const char *table : {"TV_DEBIT_RULES", "TV_DEPOSIT_RULES", "TV_RULES"}) {
        // A table name can't be a bound parameter, so it comes from the fixed list above; the firm
        // is bound and limits the rows to its own clients. The order of the tables is also the
        // order in which firmAccount tries the rules.
        Stmt s(db, QStringLiteral("SELECT \"CLIENT_ID\", \"WORD\", \"ACCOUNT\" FROM \"%1\" WHERE \"_FIRM\" = ?").arg(QLatin1String(table)));
        s.bind(1, int64_t(firm.id));
        while (s.step())
            rules.append(FirmRule{s.int64(0), s.text(1).trimmed().toUpper(), s.text(2).trimmed()});
    }
    return rules;
}

// Words that point to an industry beyond its own name's words (upper case, matched inside a text).
const QHash<QString, QStringList> &industryHints()
{
    // The blank after LAB and POS asks for the end of a word, so LABEL does not match.
    // industryItems appends a blank to each text so that such a hint also matches at its end.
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
        // Plural endings go, so that "Bakeries" is looked for as BAKER and also finds "Bakery".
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
            // Strictly more hits are needed, so a tie stays with the industry listed first and one
            // without hits is never chosen. For "Bakeries", the texts "Flour" and "Oven repair"
            // make two hits and thus confidence H.
            if (hits.size() > bestHits.size()) {
                best = industry.toString();
                bestHits = hits;
            }
        }
        if (best.isEmpty())
            continue;
        // The group key is the client's ID as text and the label is the industry, so the item can
        // be traced back to its client.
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
        // An account may come as an object with a name or as a plain string.
        const QString account = value.isObject() ? value.toObject().value("name").toString() : value.toString();
        QString match;
        // Compares whole names without regard to case and takes the chart's spelling; inactive
        // accounts are matched as well.
        for (const QJsonValue &entry : job.value("chart").toArray())
            if (entry.toObject().value("name").toString().compare(account, Qt::CaseInsensitive) == 0)
                match = entry.toObject().value("name").toString();
        QJsonObject it = item(int(items.size()) + 1, account, account);
        it.insert("ACCOUNT", match);
        // Without a match the account is proposed under its old name as an Expense; with one, both
        // NEW_ members stay empty.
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
    // The ID is S, the UTC time to the second in twelve digits and eight hex digits, 21 characters
    // in all. The random part tells jobs started within the same second apart.
    QRandomGenerator *random = QRandomGenerator::system();
    return QStringLiteral("S") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMddHHmmss"))
         + QStringLiteral("%1").arg(random->bounded(0x10000000u), 8, 16, QLatin1Char('0')).toUpper();
}

// Milliseconds per stage. Atomic, so that setSmartStepMs can change it while a request reads it.
std::atomic<int> gStepMs{1500};

// The stages of a statement job, one per step, as the program's work page names them.
const char *const kStages[] = {"Grouping the transactions by payee", "Checking your firm's own rules",
                               "Checking what most businesses use", "Asking AI about the rest",
                               "Checking every answer against the chart"};

// One job in memory: the status and creation time come from its rule session, the rest from its
// smart_jobs row.
struct Job
{
    QString status;
    QString stage;
    int progress = 0;
    QString error;
    QJsonObject job;
    QJsonArray items;
    // Stops advance and lets jobJson show the items in any status. Nothing here clears it once it
    // is set.
    bool held = false;
    QDateTime created;
};

std::optional<Job> loadJob(standin::Db &db, const Firm &firm, const QString &session)
{
    // The join needs both rows, and the firm is part of the condition, so another firm's session
    // is simply not found.
    Stmt s(db, "SELECT r.status, j.stage, j.progress, j.error, j.job, j.items, j.held, r.created_at FROM smart_jobs j"
               " JOIN rule_sessions r ON r.firm = j.firm AND r.session_id = j.session_id"
               " WHERE j.firm = ? AND j.session_id = ?");
    s.bind(1, int64_t(firm.id)).bind(2, session);
    if (!s.step())
        return std::nullopt;
    // The members are filled by position, so the columns of the SELECT must keep the order of the
    // fields in Job.
    return Job{s.text(0), s.text(1), int(s.int64(2)), s.text(3), QJsonDocument::fromJson(s.bytes(4)).object(),
               QJsonDocument::fromJson(s.bytes(5)).array(), s.int64(6) != 0,
               QDateTime::fromString(s.text(7), Qt::ISODateWithMs)};
}

void saveJob(standin::Db &db, const Firm &firm, const QString &session, const Job &job)
{
    // The status goes to the rule session. The request and the creation time are not written back,
    // as they stay fixed after the start.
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
    // Read once, so that the test for zero and the division below use the same value.
    const int stepMs = gStepMs.load();
    if (stepMs <= 0 || !job.created.isValid())
        return std::numeric_limits<qint64>::max();
    // Whole steps only: at 1500 ms a step, a job 4000 ms old is due 2.
    return job.created.msecsTo(QDateTime::currentDateTimeUtc()) / stepMs;
}

void makeReady(Job &job, standin::Db &db, const Firm &firm)
{
    job.status = QStringLiteral("READY");
    job.stage = QStringLiteral("Ready");
    job.progress = 100;
    const QString kind = job.job.value("kind").toString();
    // Statement jobs need the firm's rules from the database as they are at this moment; the other
    // kinds are worked out from the request alone.
    job.items = kind == QLatin1String("SMART") || kind == QLatin1String("SECOND") ? lineItems(job.job, firmRulesOf(db, firm))
                                                                                : smartItemsFor(job.job);
}

// A statement job: QUEUED, then WORKING through the five stages (10 to 90 percent), then READY.
void advanceByTime(Job &job, int workingSteps, standin::Db &db, const Firm &firm)
{
    const qint64 due = stepsDue(job);
    // Also covers a negative age, should the clock have been set back since the start.
    if (due <= 0)
        return;
    // With 1500 ms and five stages a job is QUEUED for 1.5 seconds, WORKING until it is 9 seconds
    // old, and READY at the first read after that. Stages nobody reads in time are skipped.
    if (due > workingSteps) {
        makeReady(job, db, firm);
        return;
    }
    job.status = QStringLiteral("WORKING");
    if (workingSteps == 1) {
        job.stage = QStringLiteral("Reading the rules of each client");
        job.progress = 50;
        return;
    }
    // due lies between 1 and workingSteps here, so the 5 passed by advance must match the number
    // of entries in kStages.
    job.stage = QString::fromLatin1(kStages[due - 1]);
    job.progress = int(10 + 20 * (due - 1));
}

// One step of a job nobody holds: statement and industry jobs by their age, the others one step
// per read.
void advance(Job &job, standin::Db &db, const Firm &firm)
{
    if (job.held)
        return;
    // Only a waiting or working job moves. A READY one must not be built again, or the decisions
    // saved in its items would be lost.
    if (job.status != QLatin1String("QUEUED") && job.status != QLatin1String("WORKING"))
        return;
    const QString kind = job.job.value("kind").toString();
    if (kind == QLatin1String("SMART") || kind == QLatin1String("SECOND")) {
        advanceByTime(job, 5, db, firm);
        return;
    }
    if (kind == QLatin1String("INDUSTRY")) {
        advanceByTime(job, 1, db, firm);
        return;
    }
    // The first read shows WORKING and the second READY, however much time lies between them.
    if (job.status == QLatin1String("QUEUED")) {
        job.status = QStringLiteral("WORKING");
        job.stage = QStringLiteral("Reading the lines");
        job.progress = 50;
    } else {
        makeReady(job, db, firm);
        // Set after makeReady, which writes its own stage text.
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
    // Applies to jobs already under way too, since their age is divided by the current value at
    // each read. Zero or less makes a waiting job with a stage timeline READY at its next read.
    gStepMs = ms;
}

QJsonArray smartItemsFor(const QJsonObject &job)
{
    const QString kind = job.value("kind").toString();
    if (kind == QLatin1String("START"))
        return startChartItems(job);
    if (kind == QLatin1String("INDUSTRY"))
        return industryItems(job);
    if (kind == QLatin1String("COPYMAP"))
        return copyMapItems(job);
    // No database is at hand here, so statement lines get no firm answers; makeReady calls
    // lineItems directly for that reason.
    return lineItems(job, {});
}

Answer startSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &job)
{
    const QString kind = job.value("kind").toString();
    // Checked before anything is stored, so a refused kind leaves no session behind.
    if (!kKinds.contains(kind))
        return Answer::fail(400, QStringLiteral("unknown job kind"));
    const QString session = newJobSession();
    // The session and the job row are written in the same transact call, because loadJob finds a
    // job only when both exist.
    return store.transact([&](standin::Db &db) {
        RuleBook::saveSession(db, firm, session, kind, QStringLiteral("QUEUED"), job.value("title").toString(),
                              job.value("client_id").toInteger());
        Stmt add(db, "INSERT INTO smart_jobs (firm, session_id, stage, job, items) VALUES (?, ?, ?, ?, '[]')");
        add.bind(1, int64_t(firm.id)).bind(2, session).bind(3, QStringLiteral("Waiting in line"));
        // The whole request is kept, as the items are built from it at a later read.
        add.bind(4, QString::fromUtf8(standin::compactJson(job))).run();
        return Answer::ok(standin::compactJson(QJsonObject{{"session", session}}));
    });
}

Answer readSmartJob(CloudStore &store, const Firm &firm, const QString &session)
{
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        // Reading is what moves the job, so the new state has to be saved before the answer goes
        // out; the items the caller sees are then the ones decisions are matched against.
        advance(*job, db, firm);
        saveJob(db, firm, session, *job);
        return Answer::ok(standin::compactJson(jobJson(session, *job)));
    });
}

Answer saveSmartDecisions(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        // Before READY there are no items to match, and after applying, undoing or cancelling the
        // decisions are closed.
        if (job->status != QLatin1String("READY"))
            return Answer::fail(409, QStringLiteral("the job has no suggestions to decide on"));
        int saved = 0;
        for (const QJsonValue &value : body.value("items").toArray()) {
            const QJsonObject decision = value.toObject();
            for (qsizetype i = 0; i < job->items.size(); ++i) {
                QJsonObject it = job->items.at(i).toObject();
                // The decision's "id" is compared with SEQ, which every builder here sets, while
                // ID is not. A decision that matches no item is passed over and not counted.
                if (it.value("SEQ").toInteger() != decision.value("id").toInteger())
                    continue;
                it.insert("DECISION", decision.value("decision"));
                // Stored as text like the other JSON members; a decision without a "final" object
                // stores an empty one. A later decision on the same item replaces the earlier one.
                it.insert("FINAL_JSON", QString::fromUtf8(standin::compactJson(decision.value("final").toObject())));
                // at() gave a copy, so the changed item has to be put back.
                job->items.replace(i, it);
                ++saved;
            }
        }
        saveJob(db, firm, session, *job);
        return Answer::ok(standin::compactJson(QJsonObject{{"saved", saved}}));
    });
}

Answer cancelSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        // An applied or undone job keeps its status, and the answer reports it instead of
        // CANCELLED. Every other job is cancelled, even a READY or FAILED one.
        if (job->status != QLatin1String("APPLIED") && job->status != QLatin1String("UNDONE")) {
            job->status = QStringLiteral("CANCELLED");
            job->stage = QStringLiteral("Cancelled");
            job->held = true;
            saveJob(db, firm, session, *job);
        }
        return Answer::ok(standin::compactJson(QJsonObject{{"STATUS", job->status}}));
    });
}

Answer driveSmartJobForTests(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString session = body.value("session").toString();
    return store.transact([&](standin::Db &db) {
        std::optional<Job> job = loadJob(db, firm, session);
        if (!job)
            return Answer::fail(404, QStringLiteral("no such job"));
        // Set whatever the body holds, so a body with only the session freezes the job where it
        // is.
        job->held = true;
        if (body.contains("status"))
            job->status = body.value("status").toString();
        if (body.contains("stage"))
            job->stage = body.value("stage").toString();
        if (body.contains("progress"))
            job->progress = body.value("progress").toInt();
        if (body.contains("items"))
            job->items = body.value("items").toArray();
        // Handled last, so that an error wins over a status in the same body. The member's
        // presence is enough to make the job FAILED.
        if (body.contains("error")) {
            job->error = body.value("error").toString();
            job->status = QStringLiteral("FAILED");
        }
        saveJob(db, firm, session, *job);
        return Answer::ok(standin::compactJson(jobJson(session, *job)));
    });
}

} // namespace cloud
