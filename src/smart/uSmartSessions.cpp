/*
 * Finds a client's session that can still be resumed, and turns the client's keyword rules into
 * rows for a second opinion. The search reads the session list from the service and passes it,
 * with the current UTC time, to FindOpenSmartSessionIn, which works on its arguments alone. The
 * rule side reads three in-memory tables through AddRuleRows, one call per table, and takes a
 * missing or closed table as empty.
 */
#include "uSmartSessions.h"

#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "rules/uRuleSessions.h"

#include <QJsonObject>
#include <QTimeZone>

namespace {

bool IsOpenStatus(const QString &status)
{
    return status == QLatin1String("QUEUED") || status == QLatin1String("WORKING") || status == QLatin1String("READY");
}

QDateTime ReadInstant(const QString &text)
{
    QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    // setTimeZone keeps the clock reading and changes only the zone, so 10:00 without an offset
    // becomes 10:00 UTC. A conversion would shift it by the computer's own offset.
    if (at.timeSpec() == Qt::LocalTime)   // no offset written: the service writes UTC
        at.setTimeZone(QTimeZone::utc());
    return at;
}

// One rule table with the side letter and table name that its rows will carry.
struct TRuleCopy
{
    const TMemTable *Table;
    QChar Side;
    const char *TableName;
};

void AddRuleRows(qint64 clientId, const TRuleCopy &copy, QList<TSmartRow> &rows)
{
    if (!copy.Table || !copy.Table->Active())
        return;
    const TMemTable &t = *copy.Table;
    const TField *word = t.FindField(QStringLiteral("WORD"));
    const TField *id = t.FindField(QStringLiteral("ID"));
    const TField *account = t.FindField(QStringLiteral("ACCOUNT"));
    const TField *client = t.FindField(QStringLiteral("CLIENT_ID"));
    // WORD and ID are required. Without an ACCOUNT field the account stays empty, and without
    // CLIENT_ID every row is taken as the client's.
    if (!word || !id)
        return;
    const int n = t.DisplayRowCount();
    for (int r = 0; r < n; ++r) {
        if (client && t.DisplayValue(r, client->Index()).toLongLong() != clientId)
            continue;
        const QString w = t.DisplayValue(r, word->Index()).toString().trimmed();
        if (w.isEmpty())
            continue;
        TSmartRow row;
        row.RuleID = t.DisplayValue(r, id->Index()).toLongLong();
        // The side letter keeps the tables apart: rule 17 gives uD17 in the debit table and uJ17
        // in the journal table.
        row.Key = QStringLiteral("u") + copy.Side + QString::number(row.RuleID);
        row.Desc = w;
        // The row stands for a rule, not a transaction, so the amount is a single unit that
        // carries only the sign: plus for P, minus for D and J.
        row.Amount = Currency::FromUnits(copy.Side == QLatin1Char('P') ? 1 : -1);
        row.Side = copy.Side;
        row.Acc = account ? t.DisplayValue(r, account->Index()).toString().trimmed() : QString();
        row.RuleTable = QString::fromLatin1(copy.TableName);
        // SmartSendsRow sends only rows that are not white in a second opinion, so a white one
        // would be dropped there.
        row.White = false;
        rows.append(row);
    }
}

int OpenCount(const TMemTable *t)
{
    return t && t->Active() ? t->RecordCount() : 0;
}

} // namespace

TOpenSmartSession FindOpenSmartSessionIn(const QJsonArray &sessions, const QString &title, TSmartKind kind,
                                         const QDateTime &nowUtc)
{
    const QString wantKind = SmartKindWire(kind);
    for (const QJsonValue &value : sessions) {
        if (!value.isObject())
            continue;
        const QJsonObject s = value.toObject();
        if (s.value(QStringLiteral("KIND")).toString().compare(wantKind, Qt::CaseInsensitive) != 0)
            continue;
        const QString status = s.value(QStringLiteral("STATUS")).toString().toUpper();
        if (!IsOpenStatus(status))
            continue;
        if (s.value(QStringLiteral("TITLE")).toString().compare(title, Qt::CaseInsensitive) != 0)
            continue;
        const QDateTime created = ReadInstant(s.value(QStringLiteral("CREATED_AT")).toString());
        if (!created.isValid())
            continue;
        // The division drops the part day: 3 days 23 hours count as 3 and pass, exactly 4 days
        // count as 4 and do not.
        if (created.secsTo(nowUtc) / 86400 >= kSmartOpenDays)
            continue;
        return {s.value(QStringLiteral("SESSION_ID")).toString(), status};
    }
    return {};
}

void FindOpenSmartSession(qint64 clientId, const QString &title, TSmartKind kind, QString &session, QString &status)
{
    // Cleared first, so a failed read leaves both empty, just like finding nothing; the error text
    // is not passed on.
    session.clear();
    status.clear();
    QString error;
    const std::optional<QJsonArray> list = ReadRulesSessions(clientId, error);
    if (!list)
        return;
    const TOpenSmartSession found = FindOpenSmartSessionIn(*list, title, kind, TClock::NowUtc());
    session = found.Session;
    status = found.Status;
}

QList<TSmartRow> AllRulesRowsFrom(qint64 clientId, const TMemTable *debit, const TMemTable *deposit,
                                  const TMemTable *journal)
{
    QList<TSmartRow> rows;
    AddRuleRows(clientId, {debit, QLatin1Char('D'), "TV_DEBIT_RULES"}, rows);
    AddRuleRows(clientId, {deposit, QLatin1Char('P'), "TV_DEPOSIT_RULES"}, rows);
    AddRuleRows(clientId, {journal, QLatin1Char('J'), "TV_RULES"}, rows);
    return rows;
}

void AllRulesRows(qint64 clientId, QList<TSmartRow> &rows)
{
    TDataModule1 *dm = DataModule1;
    // Replaces whatever the caller's list held, with an empty list when there is no data module.
    rows = dm ? AllRulesRowsFrom(clientId, dm->Table_Debit_Rules_Mem, dm->Table_Deposit_Rules_Mem, dm->Table_Rules_Mem)
              : QList<TSmartRow>();
}

int ClientKeywordRuleCount()
{
    TDataModule1 *dm = DataModule1;
    if (!dm)
        return 0;
    // Counts records without the WORD and client tests of AddRuleRows, so it can differ from the
    // number of rows that AllRulesRows gives.
    return OpenCount(dm->Table_Rules_Mem) + OpenCount(dm->Table_Deposit_Rules_Mem) + OpenCount(dm->Table_Debit_Rules_Mem);
}
