/*
 * Brings rule changes from the service's history into the local tables, queues review events for
 * the server log, and keeps the clients cursor on the statement's client. A pull reads one page,
 * sorts out the entries above the client's mark and replays them, or reloads whole tables when the
 * page leaves a gap. The mark moves only after that work, so a failed read or an exception during
 * the replay leaves the entries for the next pull. The client check moves the cursor first,
 * relinks the rule tables after it, and reports through the same event queue. The marks, the flag
 * and the queue are shared without locks.
 */
#include "uRuleJournal.h"

#include "uRuleCheck.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "platform/uErrors.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleSessions.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <exception>
#include <map>
#include <typeinfo>

namespace {

// The highest history id taken in, per client. No mark and a mark of 0 are different: without a
// mark a full page is simply applied, while with mark 0 a full page leads to a whole reload,
// because ids of 0 or less are skipped and can't reach the mark.
QHash<qint64, qint64> Marks;
// Set when a history read fails with an error text; only the test reset clears it. While it is
// set, pulls don't ask for the history and just reload the advanced rules.
bool HistoryUnavailable = false;
// Lines waiting for FlushReviewLog, with four fields separated by tabs.
QStringList EventLog;

std::optional<QJsonArray> ReadHistory(qint64 clientId, int limit, QString &error)
{
    if (RuleJournalHooks().ReadHistory)
        return RuleJournalHooks().ReadHistory(clientId, limit, error);
    return ReadRulesHistory(clientId, QString(), limit, error);
}

// A null result means the table is not one of the three keyword tables, or the data module does
// not exist yet; ApplyEntry and ReloadAllRules both pass over it.
TTVBridgeTable *KeywordTable(const QString &name)
{
    if (RuleJournalHooks().KeywordTable)
        return RuleJournalHooks().KeywordTable(name);
    if (!DataModule1)
        return nullptr;
    if (name == QLatin1String("TV_RULES"))
        return DataModule1->Table_Rules;
    if (name == QLatin1String("TV_DEPOSIT_RULES"))
        return DataModule1->Table_Deposit_Rules;
    if (name == QLatin1String("TV_DEBIT_RULES"))
        return DataModule1->Table_Debit_Rules;
    return nullptr;
}

void ReloadAdvRules()
{
    if (RuleJournalHooks().ReloadAdvRules)
        RuleJournalHooks().ReloadAdvRules();
    else
        ReloadAdvRulesTable();
}

QString Text(const QJsonObject &o, const char *name)
{
    return JsonFieldAsVariant(o, QLatin1String(name)).toString();
}

// Goes through text so that an id sent as a JSON number or as a string reads the same: 42 and "42"
// both give 42. Missing, null or non-numeric members give 0, which the callers treat as no id.
qint64 Id(const QJsonObject &o, const char *name)
{
    return JsonFieldAsVariant(o, QLatin1String(name)).toString().toLongLong();
}

// The deposit table names its party a customer, the other tables a vendor. EmptyPartyField must
// make the same choice, or a row would get one side's party and the other side's empty flag.
QString PartyField(const QString &table)
{
    return table == QLatin1String("TV_DEPOSIT_RULES") ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
}

QString EmptyPartyField(const QString &table)
{
    return table == QLatin1String("TV_DEPOSIT_RULES") ? QStringLiteral("EMPTY_CUSTOMER_ACC")
                                                       : QStringLiteral("EMPTY_VENDOR_ACC");
}

bool IsChangeAction(const QString &action)
{
    return action == QLatin1String("U") || action == QLatin1String("D") || action == QLatin1String("I");
}

// Applies one history entry to its keyword table; true when the table changed.
bool ApplyEntry(const QJsonObject &e, bool &advChanged)
{
    // The advanced rules are checked before the action, so an entry for them asks for a reload
    // whatever its action is. It returns false because PullRuleJournal counts that reload once by
    // itself.
    const QString table = Text(e, "TABLE_NAME").toUpper();
    if (table == QLatin1String("TV_ADV_RULES")) {
        advChanged = true;
        return false;
    }
    const QString action = Text(e, "ACTION").toUpper();
    if (!IsChangeAction(action))
        return false;
    // An undone change is no change any more: replayed, it would delete a rule the undo brought
    // back (here the undo's answer already put it in the table) or overwrite the values it restored.
    if (!Text(e, "UNDONE_BY").trimmed().isEmpty())
        return false;
    // An insert counts only when its session id starts with U, in either case. Other inserts are
    // passed over here, yet the mark still moves past them.
    if (action == QLatin1String("I") && !Text(e, "SESSION_ID").startsWith(QLatin1Char('U'), Qt::CaseInsensitive))
        return false;
    TTVBridgeTable *t = KeywordTable(table);
    const qint64 ruleId = Id(e, "RULE_ID");
    if (!t || ruleId <= 0)
        return false;
    const QString emptyText = Text(e, "NEW_EMPTY_ENT");
    // The flag may come as a JSON Boolean, a number or text. Text() turns true into "true" and 1
    // into "1", so these two comparisons cover the three forms.
    const bool empty = emptyText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || emptyText == QLatin1String("1");
    if (action == QLatin1String("I")) {
        QJsonObject row{{"ID", ruleId},
                        {"CLIENT_ID", Text(e, "CLIENT_ID")},
                        {"WORD", Text(e, "NEW_WORD")},
                        {"ACCOUNT", Text(e, "NEW_ACCOUNT")},
                        {"RULE_NAME", Text(e, "NEW_RULE_NAME")}};
        row.insert(PartyField(table), Text(e, "NEW_ENTITY"));
        row.insert(EmptyPartyField(table), empty);
        // A first pull has no mark and can meet inserts whose rows were loaded with the table. The
        // lookup keeps such a rule from being added twice and from being counted as a change.
        if (t->Locate(QStringLiteral("ID"), ruleId))
            return false;   // already here: nothing new
        return t->AdoptServerRow(row, false);
    }
    // The true argument asks for a delete, so no field names or values go with it.
    if (action == QLatin1String("D"))
        return t->ApplyRemote(ruleId, true, {}, {});
    const QStringList names{QStringLiteral("WORD"), QStringLiteral("ACCOUNT"), PartyField(table), EmptyPartyField(table),
                            QStringLiteral("RULE_NAME"), QStringLiteral("CLIENT_ID")};
    // Matched to the names above by position: a field added to or moved in one list needs the same
    // change in the other.
    const QVariantList values{Text(e, "NEW_WORD"), Text(e, "NEW_ACCOUNT"), Text(e, "NEW_ENTITY"),
                              empty ? QStringLiteral("True") : QStringLiteral("False"), Text(e, "NEW_RULE_NAME"),
                              Text(e, "CLIENT_ID")};
    return t->ApplyRemote(ruleId, false, names, values);
}

// The entries newer than mark, by id; false when the read failed (nothing to apply then). A full
// page that does not reach the mark sets tooMany: the changes before it are unknown.
bool CollectNewer(qint64 clientId, std::optional<qint64> mark, std::map<qint64, QJsonObject> &newer, bool &tooMany)
{
    QString error;
    const std::optional<QJsonArray> rows = ReadHistory(clientId, kRuleJournalPage, error);
    if (!rows) {
        // Only a failure that brings an error text stops later history reads. One without a text
        // applies nothing this time, and the next pull tries again.
        if (!error.isEmpty())
            HistoryUnavailable = true;
        RulesTrace(QStringLiteral("rule history not read: ") + error);
        return false;
    }
    bool reachedMark = false;
    for (const QJsonValue &v : *rows) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        const qint64 id = Id(e, "ID");
        if (id <= 0)
            continue;
        if (mark && id <= *mark) {
            reachedMark = true;
            continue;
        }
        // The map sorts by id, so the caller replays oldest first whatever order the page came in.
        // For a repeated id the first entry stays.
        newer.emplace(id, e);
    }
    // Without a mark only the newest page counts; a short page holds the whole history.
    tooMany = mark && !reachedMark && rows->size() >= kRuleJournalPage;
    return true;
}

// More changes than one page holds: the rule tables are loaded again as a whole.
void ReloadAllRules()
{
    for (const char *name : {"TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES"}) {
        TTVBridgeTable *t = KeywordTable(QLatin1String(name));
        if (!t || !t->Active())
            continue;
        // Each table has its own try, so one that fails to reload does not keep the next ones, or
        // the advanced rules after the loop, from being reloaded.
        try {
            t->ReloadData();
        } catch (const std::exception &e) {
            RulesTrace(QStringLiteral("reload of ") + QLatin1String(name) + QStringLiteral(" failed: ") +
                       QString::fromUtf8(e.what()));
        }
    }
    ReloadAdvRules();
}

}   // namespace

TRuleJournalHooks &RuleJournalHooks()
{
    static TRuleJournalHooks hooks;
    return hooks;
}

QVariant JsonFieldAsVariant(const QJsonObject &object, const QString &name)
{
    const QJsonValue v = object.value(name);
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction or exponent, so that Id() can parse them.
        // Other numbers get 17 significant digits, enough to read the same double back.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
    }
    return {};
}

int PullRuleJournal(qint64 clientId)
{
    if (clientId <= 0)
        return 0;
    if (HistoryUnavailable) {
        // The advanced rules can be reloaded without the history, so they still stay current. This
        // is not counted as a change.
        ReloadAdvRules();
        return 0;
    }
    std::optional<qint64> mark;
    if (Marks.contains(clientId))
        mark = Marks.value(clientId);

    std::map<qint64, QJsonObject> newer;
    bool tooMany = false;
    if (!CollectNewer(clientId, mark, newer, tooMany))
        return 0;
    // With nothing newer the old mark stays. A first pull that finds no entries stores 0, so the
    // client has a mark from then on.
    const qint64 highest = newer.empty() ? mark.value_or(0) : newer.rbegin()->first;
    if (tooMany) {
        ReloadAllRules();
        Marks.insert(clientId, highest);
        return 1;
    }
    // Decides whether the grids need detaching at all; a page without inserts, updates or deletes
    // leaves the views alone.
    const bool anyChange = std::any_of(newer.begin(), newer.end(), [](const auto &p) {
        return IsChangeAction(Text(p.second, "ACTION").toUpper());
    });
    int count = 0;
    bool advChanged = false;
    {
        // The keyword rule tables' views stop following them while the entries go in.
        QList<TMemTable *> ruleTables;
        if (anyChange && DataModule1)
            ruleTables = {DataModule1->Table_Rules, DataModule1->Table_Debit_Rules, DataModule1->Table_Deposit_Rules};
        // Lives only to the end of this block, so the detaching is over before the mark moves and
        // the advanced rules are reloaded.
        const TDetachedGrids detached(ruleTables);
        for (const auto &[id, entry] : newer) {
            if (ApplyEntry(entry, advChanged))
                ++count;
        }
    }
    Marks.insert(clientId, highest);
    // However many advanced entries came, there is one reload and one count: three applied keyword
    // changes and two advanced entries give 4.
    if (advChanged) {
        ReloadAdvRules();
        ++count;
    }
    return count;
}

qint64 RuleJournalMark(qint64 clientId)
{
    return Marks.value(clientId, 0);
}

void ResetRuleJournalForTests()
{
    Marks.clear();
    HistoryUnavailable = false;
    EventLog.clear();
    RuleJournalHooks() = {};
    ReviewRuleActivityHook() = nullptr;
}

// --- the review event log ---------------------------------------------------------------------------

std::function<void(const QString &, const QString &, const QString &)> &ReviewRuleActivityHook()
{
    static std::function<void(const QString &, const QString &, const QString &)> hook;
    return hook;
}

void LogReviewEvent(const QString &level, const QString &area, const QString &message, const QString &details)
{
    RulesTrace(level + QLatin1Char(' ') + area + QLatin1Char(' ') + message + QStringLiteral(" | ") + details);
    QString clean = details;
    // A tab in the details would split the line into more than four parts, and FlushReviewLog
    // sends only lines with exactly four. The other three texts are not changed, so callers must
    // pass them without tabs.
    clean.replace(QLatin1Char('\t'), QLatin1Char(' '));
    EventLog.append(level + QLatin1Char('\t') + area + QLatin1Char('\t') + message + QLatin1Char('\t') + clean);
    if (area == QLatin1String("RULE_SAVED")) {
        // Saved rules are also recorded as activity, through the hook when one is set and
        // otherwise through TrackRuleLogLine. Both get the details with their tabs kept.
        if (ReviewRuleActivityHook())
            ReviewRuleActivityHook()(level, message, details);
        else
            TrackRuleLogLine(level, message, details);
    }
}

void FlushReviewLog()
{
    if (EventLog.isEmpty())
        return;
    // The queue is emptied before sending, so a line logged meanwhile goes into the new list and
    // not into the one being walked. Without a key the taken lines are dropped, not kept for
    // later.
    const QStringList lines = std::exchange(EventLog, {});
    if (BridgeConfig().ApiKey.isEmpty())
        return;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() == 4)
            ServerLog(parts.at(0), parts.at(1), parts.at(2), parts.at(3));
    }
}

QStringList PendingReviewLog()
{
    return EventLog;
}

// --- the statement's client -------------------------------------------------------------------------

namespace {

// Empty when there is no current client to read. The caller compares it with a non-empty id, so an
// empty answer always counts as the wrong client.
QString CurrentId(TMemTable *clients)
{
    if (!clients || !clients->Active() || clients->IsEmpty())
        return {};
    const TField *f = clients->FindField(QStringLiteral("ID"));
    return f ? f->AsString().trimmed() : QString();
}

}   // namespace

bool EnsureStatementClient(const QString &where, const TStatementClientTables &t)
{
    if (!t.Queue || !t.Queue->Active() || t.Queue->IsEmpty())
        return true;
    const TField *cf = t.Queue->FindField(QStringLiteral("CLIENT_ID"));
    const QString want = cf ? cf->AsString().trimmed() : QString();
    if (want.isEmpty())
        return true;
    try {
        if (t.Clients && !t.Clients->Active())
            t.Clients->Open();
        const QString was = CurrentId(t.Clients);
        if (was == want)
            return true;
        RulesTrace(where + QStringLiteral(": client was ") + was + QStringLiteral(", moved to ") + want);
        if (t.Clients)
            t.Clients->Locate(QStringLiteral("ID"), want);
        // The table is read again only when the first lookup missed. The cursor has to be placed
        // once more afterwards, since the reopened table need not stand on the wanted row.
        if (CurrentId(t.Clients) != want && t.ReopenClients) {
            ReopenClientsOnceMore(t.ReopenClients, t.Sleep);
            if (t.Clients)
                t.Clients->Locate(QStringLiteral("ID"), want);
        }
        // Relinking comes after the move because the keyword tables follow the clients row. A
        // failure here is only traced: the result speaks of the cursor, not of the links.
        try {
            if (t.RelinkRuleTables)
                t.RelinkRuleTables();
        } catch (const std::exception &e) {
            RulesTrace(where + QStringLiteral(": rule tables not relinked: ") + QString::fromUtf8(e.what()));
        }
        const QString now = CurrentId(t.Clients);
        // Logged whether or not the move worked: was=12 wanted=34 now=34 is a successful move,
        // while any other now value goes with a false result.
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("RULE_CLIENT_MOVED"),
                       where + QStringLiteral(": the client cursor was on another client"),
                       QStringLiteral("was=") + was + QStringLiteral(" wanted=") + want + QStringLiteral(" now=") + now);
        return now == want;
    } catch (const std::exception &e) {
        LogReviewEvent(QStringLiteral("ERROR"), QStringLiteral("RULE_CLIENT_MOVED"),
                       where + QStringLiteral(": moving to the statement client failed"),
                       ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                           QStringLiteral(" | ") + ClientCheckFacts(t.Queue, t.Clients));
        // After an exception the cursor may stand anywhere, so the answer comes from a new check
        // and not from the values read before.
        return CursorOnStatementClient(t.Queue, t.Clients);
    }
}

QString RuleCheckProblemText(bool clientMissing, bool advFailed)
{
    // A missing client goes first: when both flags are set, the text about keyword rules still
    // being used would be untrue.
    if (clientMissing)
        return QStringLiteral("Tavrel could not read the client of this statement. Tavrel tried two times.\r\n\r\n"
                              "So no rules were used on this statement.\r\n\r\n"
                              "What to do: close this statement and open it again.");
    if (advFailed)
        return QStringLiteral("Tavrel could not read the advanced rules. Tavrel tried two times.\r\n\r\n"
                              "So only the keyword rules were used on this statement.\r\n\r\n"
                              "What to do: close this statement and open it again.");
    return {};
}
