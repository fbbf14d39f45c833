/*
 * Finds rows of an older local database that the service does not have, and sends the chosen ones
 * to it. CollectLeftovers compares clients, the three rule tables and users, filling a list of
 * leftovers and the client maps; ImportLeftovers then reads each chosen row again from the local
 * database and posts it, using and extending the same maps. Clients come first in both phases,
 * because rules find their client through those maps. TReconcileRun carries progress lines,
 * pumping and the trace file through both, and a marker in the ini files records that the check
 * was made. The remaining functions turn the list and the counts into text.
 */
#include "uReconcile.h"

#include "uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "migration/uLegacyRow.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "platform/uNaturalOrder.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace {

// In bytes, 256 KiB; Trace starts the file anew once it has reached this size.
constexpr qint64 kTraceLimit = 262144;
// Rules in one batch request: 250 rules of one table go out as 100 and 100 from Rule and the last
// 50 from SendBatches.
constexpr int kBatchRows = 100;
// Rows handled between two calls of PumpSometimes, which keeps the clock from being read for each
// row.
constexpr int kRowsPerPump = 256;

// Returned by reference so that SetLeftoverTraceFileForTests can assign to it; while it is empty,
// LeftoverTraceFile gives the default path.
QString &TraceOverride()
{
    static QString path;
    return path;
}

// Zero takes the "s" as well: "0 rules", "1 rule", "2 rules".
QString Plural(int count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString Count(int count)
{
    return TLocaleService::FormatNumber(double(count), 0);
}

QString DataIni(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("tavrel.ini"));
}

// The canonical path of a file that may not exist yet: its folder's canonical path and its name.
QString CanonicalFile(const QString &file)
{
    const QFileInfo info(file);
    // canonicalFilePath gives an empty text for a folder that does not exist, and the absolute
    // path then stands in. The file name itself is not resolved.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Trimmed, so a value made of blanks counts as no marker in LeftoverCheckDue.
QString ReadMarker(const QString &file)
{
    return TIniFile(file).ReadString(QStringLiteral("Migration"), QStringLiteral("LeftoverCheck")).trimmed();
}

void WriteMarker(const QString &file, const QString &value)
{
    TIniFile ini(file);
    ini.WriteString(QStringLiteral("Migration"), QStringLiteral("LeftoverCheck"), value);
    ini.UpdateFile();
}

// Encoded so that a "&" or "=" in the id cannot end or split the query item. The result contains
// "%", so callers must insert it with the last arg call or together with the other values, or its
// escapes could be taken for placeholders.
QString PartnerParam()
{
    return QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId));
}

// --- reading rows -------------------------------------------------------------------------------------

QString Text(const QJsonObject &row, QLatin1StringView name)
{
    const QJsonValue value = row.value(name);
    if (value.isString())
        return value.toString().trimmed();
    // With 17 significant digits no two doubles share a text, and a whole number such as 42 still
    // comes out as "42".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return QString();
}

// Takes a JSON number or a text such as " 42 ". Whatever does not read as a whole number gives 0,
// which callers treat as no ID.
qint32 Number(const QJsonObject &row, QLatin1StringView name)
{
    const QJsonValue value = row.value(name);
    if (value.isDouble())
        return qint32(value.toInteger());
    bool ok = false;
    const qint32 n = value.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A legacy field, trimmed; empty (or 0) when null or missing.
QString Field(const TLegacyCursor &row, int field)
{
    return field < 0 ? QString() : row.AsText(field).trimmed();
}

qint32 FieldNumber(const TLegacyCursor &row, int field)
{
    return field < 0 ? 0 : qint32(row.AsInteger(field));
}

// Fetches every row of a resource: the GET and its parsing on a worker inside the wait loop.
QJsonArray FetchRows(TReconcileRun &run, const QString &resource)
{
    run.Trace(QStringLiteral("  GET ") + resource + QStringLiteral(" ..."));
    const QString path = QStringLiteral("/v1/data/%1?partner=%2").arg(resource, PartnerParam());
    QJsonArray rows;
    bool isArray = false;
    // The worker writes body's rows and isArray through references to this function's locals, so
    // they may be read only after the wait has returned.
    RunOnWorkerAndWait([&] {
        const QString body = BridgeSend(QStringLiteral("GET"), path, QString(), TBridgeChannel::Screen);
        run.Trace(QStringLiteral("  GET %1 done, %2 chars - parsing").arg(resource).arg(body.size()));
        const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
        isArray = doc.isArray();
        rows = doc.array();
    });
    // An empty array is a valid answer, but anything else must stop the check: taken as an empty
    // table, it would make each named local client or user look missing on the service.
    if (!isArray)
        throw std::runtime_error(("unexpected server answer for " + resource).toStdString());
    run.Trace(QStringLiteral("  parsed %1, %2 rows").arg(resource).arg(rows.size()));
    return rows;
}

// The word of a rule: WORD, or RULE_NAME when the word is empty.
QString RuleWord(const QString &word, const QString &ruleName)
{
    return word.isEmpty() ? ruleName : word;
}

QString SourceLabel(const QJsonObject &row)
{
    const QString station = Text(row, QLatin1StringView("SRC_WORKSTATION"));
    const QString user = Text(row, QLatin1StringView("SRC_USER"));
    // A row without a workstation gets this label even when it names a user. With both, the label
    // reads like "desk-3 (anna)".
    if (station.isEmpty())
        return QStringLiteral("original migration");
    return user.isEmpty() ? station : station + QStringLiteral(" (") + user + QLatin1Char(')');
}

// Ties a local table to its service resource and to the words shown for it.
struct TRuleTable
{
    const char *Table;
    const char *Friendly;
    const char *Resource;
};
// CollectLeftovers checks the tables in this order. A resource added here must also be added to
// IsRuleResource, or its leftovers would be listed but not imported.
constexpr TRuleTable kRuleTables[] = {
    {"Rules", "General journal rules", "TV_RULES"},
    {"Deposit_Rules", "Deposit rules", "TV_DEPOSIT_RULES"},
    {"Debit_Rules", "Debit rules", "TV_DEBIT_RULES"},
};

// Decides which leftovers ImportLeftovers hands to Rule and which rows RowForServer stamps with
// this computer's name.
bool IsRuleResource(const QString &resource)
{
    return resource == QLatin1String("TV_RULES") || resource == QLatin1String("TV_DEPOSIT_RULES") ||
           resource == QLatin1String("TV_DEBIT_RULES");
}

// A server rule key's accounts and its first row.
struct TServerRule
{
    std::vector<QString> Accounts;   // upper-cased, each once
    qint32 Id = 0;
    QString Account;
    QString From;
};

// --- the comparison ---------------------------------------------------------------------------------

void CollectClients(TReconcileRun &run, TLegacyDatabases &legacy, TLeftoverList &list, TLeftoverMaps &maps)
{
    // Must run before CollectRules, which needs the service's names by ID and the local names by
    // ID to match rules across the two sets of client IDs.
    run.BeginStep(QStringLiteral("Checking clients"));
    const QJsonArray rows = FetchRows(run, QStringLiteral("TV_QUICKBOOKS"));
    int n = 0;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        // Upper-cased here and at the lookup below, so names that differ only in ASCII letter case
        // count as the same client.
        const QString name = AsciiUpper(Text(row, QLatin1StringView("CLIENT_NAME")));
        const qint32 id = Number(row, QLatin1StringView("ID"));
        maps.ServerClientsByName.insert(name, id);
        maps.ServerClientsById.insert(id, name);
        if (++n % kRowsPerPump == 0)
            run.PumpSometimes();
    }
    run.Trace(QStringLiteral("  OPEN local Quickbooks ..."));
    TLegacyCursor local(legacy.DB_Tavrel, QStringLiteral("Quickbooks"));
    const int idField = local.FieldIndex(QStringLiteral("ID"));
    const int nameField = local.FieldIndex(QStringLiteral("CLIENT_NAME"));
    int scanned = 0;
    while (local.Next()) {
        const qint32 id = FieldNumber(local, idField);
        const QString name = Field(local, nameField);
        // Recorded for each local client, also those the service already has, because a local rule
        // names its client by the local ID only.
        maps.LocalClientsById.insert(id, name);
        // Clients are compared by name alone, since the same client may have another ID on the
        // service. A row without a name is not offered.
        if (!name.isEmpty() && !maps.ServerClientsByName.contains(AsciiUpper(name))) {
            TLeftover item;
            item.Table = QStringLiteral("Quickbooks");
            item.Resource = QStringLiteral("TV_QUICKBOOKS");
            item.Friendly = QStringLiteral("Clients");
            item.Key = name;
            item.LocalId = id;
            list.push_back(std::move(item));
        }
        if (++scanned % kRowsPerPump == 0)
            run.PumpSometimes();
    }
    run.Trace(QStringLiteral("  OPEN local Quickbooks done, %1 rows").arg(scanned));
    run.Trace(QStringLiteral("  scanned %1 local client rows").arg(scanned));
    run.EndStep();
}

void CollectRules(TReconcileRun &run, TLegacyDatabases &legacy, const TRuleTable &table, TLeftoverList &list,
                  const TLeftoverMaps &maps)
{
    // Works in two passes: the server rows go into a hash keyed "CLIENT|WORD", then each local
    // rule is looked up there under its client's name. The key uses the name because the local and
    // the service's client IDs need not agree.
    const QString friendly = QString::fromLatin1(table.Friendly);
    const QString resource = QString::fromLatin1(table.Resource);
    run.BeginStep(QStringLiteral("Checking ") + friendly.toLower());
    const QJsonArray rows = FetchRows(run, resource);
    QHash<QString, TServerRule> server;
    server.reserve(rows.size());
    int n = 0;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString word = AsciiUpper(RuleWord(Text(row, QLatin1StringView("WORD")),
                                                 Text(row, QLatin1StringView("RULE_NAME"))));
        // An ID that is not among the service's clients gives an empty name. Such a row lands
        // under "|WORD", which no local rule looks up, because local rules without a client name
        // are skipped.
        const QString client = maps.ServerClientsById.value(Number(row, QLatin1StringView("CLIENT_ID")));
        const QString stored = Text(row, QLatin1StringView("ACCOUNT"));
        const QString account = AsciiUpper(stored);
        // Several server rows may share a key. The first one supplies the ID, account and source
        // shown for a conflict; later ones only add their account to the accepted list.
        auto it = server.find(client + QLatin1Char('|') + word);
        if (it == server.end()) {
            it = server.insert(client + QLatin1Char('|') + word, TServerRule{});
            it->Id = Number(row, QLatin1StringView("ID"));
            it->Account = stored;
            it->From = SourceLabel(row);
        }
        // Keeps each account once, so repeated server rows do not lengthen the search made for
        // each local rule.
        if (std::find(it->Accounts.begin(), it->Accounts.end(), account) == it->Accounts.end())
            it->Accounts.push_back(account);
        if (++n % kRowsPerPump == 0)
            run.PumpSometimes();
    }

    const QString localTable = QString::fromLatin1(table.Table);
    run.Trace(QStringLiteral("  OPEN local ") + localTable + QStringLiteral(" ..."));
    TLegacyCursor local(legacy.DB_Rules, localTable);
    const int idField = local.FieldIndex(QStringLiteral("ID"));
    const int clientField = local.FieldIndex(QStringLiteral("CLIENT_ID"));
    const int wordField = local.FieldIndex(QStringLiteral("WORD"));
    const int nameField = local.FieldIndex(QStringLiteral("RULE_NAME"));
    const int accountField = local.FieldIndex(QStringLiteral("ACCOUNT"));
    int scanned = 0;
    while (local.Next()) {
        // Stands at the top of the loop because the continue statements below would otherwise skip
        // the count and the pumping.
        if (++scanned % kRowsPerPump == 0)
            run.PumpSometimes();
        const qint32 clientId = FieldNumber(local, clientField);
        const QString clientName = maps.LocalClientsById.value(clientId);
        // A rule whose client is unknown here or has no name cannot be matched to a client on the
        // service, so it is not listed at all.
        if (clientName.isEmpty())
            continue;
        const QString word = RuleWord(Field(local, wordField), Field(local, nameField));
        const QString account = Field(local, accountField);
        const auto found = server.constFind(AsciiUpper(clientName) + QLatin1Char('|') + AsciiUpper(word));
        // The rule is already there when any of the server rows under its key has the same
        // account, not just the first.
        if (found != server.constEnd() &&
            std::find(found->Accounts.begin(), found->Accounts.end(), AsciiUpper(account)) != found->Accounts.end())
            continue;
        TLeftover item;
        item.Table = localTable;
        item.Resource = resource;
        item.Friendly = friendly;
        item.Key = word;
        item.LocalId = FieldNumber(local, idField);
        item.LocalClientId = clientId;
        // With the server holding RENT for a client with account 6000, a local RENT with 6000 was
        // skipped above, RENT with 6100 becomes a conflict, and a word the server lacks for that
        // client becomes a new item.
        if (found == server.constEnd()) {
            item.Detail = QStringLiteral("for ") + clientName + QStringLiteral("  ->  ") + account;
        } else {
            item.Detail = QStringLiteral("for ") + clientName;
            item.Conflict = true;
            item.LocalAccount = account;
            // Taken from the first server row of the key; Switch later sends its change to this
            // ID.
            item.SrvRuleId = found->Id;
            item.SrvAccount = found->Account;
            item.SrvFrom = found->From;
        }
        list.push_back(std::move(item));
    }
    run.Trace(QStringLiteral("  OPEN local %1 done, %2 rows").arg(localTable).arg(scanned));
    run.Trace(QStringLiteral("  scanned %1 local rows").arg(scanned));
    run.EndStep();
}

void CollectUsers(TReconcileRun &run, TLegacyDatabases &legacy, TLeftoverList &list)
{
    run.BeginStep(QStringLiteral("Checking users"));
    // Only the user name is compared, so a user known to the service is not listed again for
    // another workstation.
    QSet<QString> server;
    for (const QJsonValue &value : FetchRows(run, QStringLiteral("TV_USERS")))
        server.insert(AsciiUpper(Text(value.toObject(), QLatin1StringView("USERNAME"))));
    run.Trace(QStringLiteral("  OPEN local Workstation ..."));
    TLegacyCursor local(legacy.DB_USers, QStringLiteral("Workstation"));
    const int idField = local.FieldIndex(QStringLiteral("ID"));
    const int userField = local.FieldIndex(QStringLiteral("USERNAME"));
    const int stationField = local.FieldIndex(QStringLiteral("WORKSTATION"));
    int scanned = 0;
    while (local.Next()) {
        if (++scanned % kRowsPerPump == 0)
            run.PumpSometimes();
        const QString user = Field(local, userField);
        // Rows are not joined by name: a user missing on the service who has two local rows
        // appears twice in the list.
        if (user.isEmpty() || server.contains(AsciiUpper(user)))
            continue;
        TLeftover item;
        item.Table = QStringLiteral("Workstation");
        item.Resource = QStringLiteral("TV_USERS");
        item.Friendly = QStringLiteral("Users");
        item.Key = user;
        item.Detail = QStringLiteral("workstation ") + Field(local, stationField);
        item.LocalId = FieldNumber(local, idField);
        list.push_back(std::move(item));
    }
    run.Trace(QStringLiteral("  OPEN local Workstation done, %1 rows").arg(scanned));
    run.Trace(QStringLiteral("  scanned %1 local rows").arg(scanned));
    run.EndStep();
}

// --- the import -------------------------------------------------------------------------------------

QString NowIso()
{
    return TTVBridgeTable::DateTimeToJson(TClock::Now());
}

// Whatever is neither users nor clients is looked for in the rules database, so a resource stored
// elsewhere needs its own case here.
TLegacyDatabase &DatabaseOf(TLegacyDatabases &legacy, const QString &resource)
{
    if (resource == QLatin1String("TV_USERS"))
        return legacy.DB_USers;
    if (resource == QLatin1String("TV_QUICKBOOKS"))
        return legacy.DB_Tavrel;
    return legacy.DB_Rules;
}

// Replaces source values the row may already carry, with both names cut to 64 characters.
// SourceLabel reads the first two back when a later check finds a conflict.
void StampThisComputer(QJsonObject &row)
{
    row.insert(QStringLiteral("SRC_WORKSTATION"), ComputerName().left(64));
    row.insert(QStringLiteral("SRC_USER"), OsUserName().left(64));
    row.insert(QStringLiteral("SRC_AT"), NowIso());
}

// The item's older row as the service takes it; false when the row is gone. clientId > 0 replaces
// CLIENT_ID. A user brought over this way never carries administrator rights: the older files can be
// edited by anyone with access to them.
bool RowForServer(TLegacyDatabases &legacy, const TLeftover &item, qint32 clientId, QJsonObject &row)
{
    try {
        // Reads the row again by its local ID, because a leftover holds only what the list shows
        // and not all columns.
        TLegacyCursor cursor(DatabaseOf(legacy, item.Resource), item.Table, item.LocalId);
        if (!cursor.Next())
            return false;
        row = LegacyRowJson(cursor);
    } catch (const ELegacyDbError &) {
        // A row that cannot be read is handled like one that is gone: the caller counts it as left
        // alone and the import goes on.
        LogSwallowed("uReconcile: reading an older row for the import");
        return false;
    }
    // The local ID has no meaning on the service; PostRow takes the new one from the answer.
    row.remove(QStringLiteral("ID"));
    if (clientId > 0)
        row.insert(QStringLiteral("CLIENT_ID"), clientId);
    if (IsRuleResource(item.Resource))
        StampThisComputer(row);
    // Set after the row was read, so it overrides whatever the older file says.
    if (item.Resource == QLatin1String("TV_USERS"))
        row.insert(QStringLiteral("IS_ADMIN"), false);
    return true;
}

// Sends the leftovers one by one and keeps the counts for the summary. Clients, users and switches
// are sent at once, while rules wait in a queue for each resource, so SendBatches must follow the
// last Rule call or the final rows below a full batch stay unsent. The run, the databases and the
// maps are held by reference and must outlive the importer.
class TImporter
{
public:
    TImporter(TReconcileRun &run, TLegacyDatabases &legacy, TLeftoverMaps &maps, int total)
        : FRun(run), FLegacy(legacy), FMaps(maps), FTotal(total)
    {
    }

    void Client(const TLeftover &item);
    void Rule(const TLeftover &item);
    void Switch(const TLeftover &item);
    void User(const TLeftover &item);
    void SendBatches();
    TImportCounts Counts;

private:
    void Advance();
    // POSTs one row; its new ID, 0 when the answer has none, -1 when the request failed.
    qint32 PostRow(const QString &resource, const QJsonObject &row);
    // Advances, then POSTs the item's row without a client ID: its new ID, or 0 once the item is
    // counted as left alone or failed.
    qint32 PostItem(const TLeftover &item);
    void SendBatch(const QString &resource);
    qint32 ServerClientFor(const TLeftover &item) const;

    TReconcileRun &FRun;
    TLegacyDatabases &FLegacy;
    TLeftoverMaps &FMaps;
    // Must equal the number of items handed in, as Advance uses it to recognise the last one.
    int FTotal = 0;
    int FDone = 0;
    QHash<QString, QJsonArray> FBatches;
    // Keeps the resources in the order they were first used, which a QHash does not do.
    QStringList FBatchOrder;
};

void TImporter::Advance()
{
    ++FDone;
    // With 25 items the line is renewed at 10, 20 and 25.
    if (FDone % 10 == 0 || FDone == FTotal)
        FRun.Progress(QStringLiteral("Importing... %1 of %2").arg(Count(FDone), Count(FTotal)), true);
}

qint32 TImporter::PostRow(const QString &resource, const QJsonObject &row)
{
    try {
        const QString answer = BridgeRequest(QStringLiteral("POST"),
                                             QStringLiteral("/v1/data/%1?partner=%2").arg(resource, PartnerParam()),
                                             QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
        // An answer that is no JSON object, or one without an ID, gives 0 here and not an error.
        return Number(QJsonDocument::fromJson(answer.toUtf8()).object(), QLatin1StringView("ID"));
    } catch (const std::exception &e) {
        // A failure is traced and turned into -1, so one refused row does not end the whole
        // import.
        FRun.Trace(QStringLiteral("  POST %1 failed: %2").arg(resource, QString::fromUtf8(e.what())));
        return -1;
    }
}

qint32 TImporter::PostItem(const TLeftover &item)
{
    Advance();
    QJsonObject row;
    // The 0 leaves the row's CLIENT_ID as it was read.
    if (!RowForServer(FLegacy, item, 0, row)) {
        ++Counts.LeftAlone;
        return 0;
    }
    const qint32 id = PostRow(item.Resource, row);
    if (id < 0) {
        ++Counts.Failed;
        return 0;
    }
    // The request went through but brought no new ID, so nothing is claimed as added.
    if (id == 0)
        ++Counts.LeftAlone;
    return id;
}

void TImporter::Client(const TLeftover &item)
{
    const qint32 id = PostItem(item);
    if (id <= 0)
        return;
    ++Counts.Clients;
    // Lets ServerClientFor find the new client by name, so rules of a client added in this same
    // import can follow it.
    FMaps.ServerClientsByName.insert(AsciiUpper(item.Key), id);
}

qint32 TImporter::ServerClientFor(const TLeftover &item) const
{
    // Prefers the same ID when both sides use it for the same name, then goes by name. If local
    // client 7 is "North Shop" and the service's 7 has another name while its 12 is "NORTH SHOP",
    // the result is 12. A name the service does not have gives 0.
    const QString local = AsciiUpper(FMaps.LocalClientsById.value(item.LocalClientId));
    if (!local.isEmpty() && FMaps.ServerClientsById.contains(item.LocalClientId) &&
        FMaps.ServerClientsById.value(item.LocalClientId) == local)
        return item.LocalClientId;
    return FMaps.ServerClientsByName.value(local, 0);
}

void TImporter::Rule(const TLeftover &item)
{
    Advance();
    const qint32 clientId = ServerClientFor(item);
    QJsonObject row;
    // A rule whose client has no ID on the service, for instance because posting that client
    // failed just before, is left alone and not sent under a wrong client.
    if (clientId <= 0 || !RowForServer(FLegacy, item, clientId, row)) {
        ++Counts.LeftAlone;
        return;
    }
    // Must be asked before the next statement, since operator[] creates the entry; afterwards the
    // resource would look known and would not enter FBatchOrder.
    if (!FBatches.contains(item.Resource))
        FBatchOrder << item.Resource;
    QJsonArray &batch = FBatches[item.Resource];
    batch.append(row);
    if (batch.size() >= kBatchRows)
        SendBatch(item.Resource);
}

void TImporter::SendBatch(const QString &resource)
{
    const QJsonArray batch = FBatches.value(resource);
    // Emptied before the request, so rows of a failed batch are counted once and not sent again by
    // SendBatches. The entry itself stays, which keeps the resource from entering FBatchOrder
    // twice.
    FBatches[resource] = QJsonArray();
    // Happens when the number of rules was an exact multiple of the batch size and Rule has
    // already sent them all.
    if (batch.isEmpty())
        return;
    try {
        const QString answer = BridgeRequest(QStringLiteral("POST"),
                                             QStringLiteral("/v1/batch/%1?partner=%2").arg(resource, PartnerParam()),
                                             QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact)));
        // Held between 0 and the batch size so the counts cannot go negative. Of 100 rows with
        // "inserted" 97, 97 count as rules and 3 as left alone; an answer without the number
        // counts all 100 as left alone.
        const int inserted = qBound(0, int(Number(QJsonDocument::fromJson(answer.toUtf8()).object(),
                                                   QLatin1StringView("inserted"))),
                                    int(batch.size()));
        Counts.Rules += inserted;
        Counts.LeftAlone += int(batch.size()) - inserted;
    } catch (const std::exception &e) {
        FRun.Trace(QStringLiteral("  batch %1 failed: %2").arg(resource, QString::fromUtf8(e.what())));
        // No answer says which rows arrived, so the whole batch counts as failed.
        Counts.Failed += int(batch.size());
    }
}

void TImporter::SendBatches()
{
    for (const QString &resource : FBatchOrder)
        SendBatch(resource);
}

void TImporter::Switch(const TLeftover &item)
{
    Advance();
    // An empty local account would wipe the one the service has, so the server's rule is kept.
    if (item.LocalAccount.trimmed().isEmpty()) {
        ++Counts.LeftAlone;
        return;
    }
    // Carries just the account and the three source fields, not the rest of the local rule.
    QJsonObject body{{QStringLiteral("ACCOUNT"), item.LocalAccount}};
    StampThisComputer(body);
    try {
        // The partner goes in last because its percent escapes could be mistaken for placeholders
        // by a later arg call.
        BridgeRequest(QStringLiteral("PUT"),
                      QStringLiteral("/v1/data/%1/%2?partner=%3").arg(item.Resource).arg(item.SrvRuleId).arg(PartnerParam()),
                      QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        ++Counts.Switched;
    } catch (const std::exception &e) {
        FRun.Trace(QStringLiteral("  PUT %1 failed: %2").arg(item.Resource, QString::fromUtf8(e.what())));
        ++Counts.Failed;
    }
}

void TImporter::User(const TLeftover &item)
{
    // PostItem has already counted a row that failed or brought no ID, so only a real ID is
    // counted here.
    if (PostItem(item) > 0)
        ++Counts.Users;
}

} // namespace

// --- the run's progress -------------------------------------------------------------------------------

TReconcileRun::TReconcileRun(TReconcileSink sink) : FSink(std::move(sink)), FStarted(TClock::TickCount()) {}

void TReconcileRun::Progress(const QString &text, bool replaceLast)
{
    if (FSink.Progress) {
        // An exception from this callback is logged and dropped, so a fault in showing progress
        // does not stop the check.
        try {
            FSink.Progress(text);
        } catch (...) {
            LogSwallowed("uReconcile: the progress callback");
        }
    }
    // A sink that cannot replace its last line gets a new line instead.
    if (replaceLast && FSink.ReplaceLastLine)
        FSink.ReplaceLastLine(text);
    else if (FSink.AddLine)
        FSink.AddLine(text);
    if (FSink.Pump)
        FSink.Pump();
    // Starts the interval of PumpSometimes again, since the sink has just been pumped.
    FLastPump = TClock::TickCount();
}

void TReconcileRun::BeginStep(const QString &text)
{
    // Kept for EndStep, which turns "Checking users..." into "Checking users, done". Each
    // BeginStep therefore needs its EndStep before the next one starts.
    FStep = text;
    FLastPump = 0;
    Trace(text);
    Progress(text + QStringLiteral("..."), false);
}

void TReconcileRun::EndStep()
{
    Progress(FStep + QStringLiteral(", done"), true);
}

void TReconcileRun::PumpSometimes()
{
    const qint64 now = TClock::TickCount();
    // Lets a pump through once at least 200 ms have passed since the last.
    if (now - FLastPump <= 199)
        return;
    FLastPump = now;
    if (FSink.Pump)
        FSink.Pump();
}

// Opens and closes the file for each line, so the lines written so far are in the file even if the
// program stops in the middle of a step.
void TReconcileRun::Trace(const QString &text) const
{
    const QString path = LeftoverTraceFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const bool fresh = !file.exists() || file.size() >= kTraceLimit;
    if (!file.open(fresh ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append))
        return;   // the trace is a help for the Tavrel team; the check goes on without it
    const qint64 ms = TClock::TickCount() - FStarted;
    // The text goes in last, so a "%1" inside it is written as it stands and not filled in.
    file.write(QStringLiteral("%1 ms  %2\n").arg(ms, 7).arg(text).toUtf8());
}

// --- the marker -------------------------------------------------------------------------------------

QString LegacyMarkerFile(const QString &dataFolder)
{
    const TInstallHooks &hooks = InstallHooks();
    // Either hook may be unset. The folder recorded for this data folder is asked for first, and a
    // search is made only when that gives nothing.
    QString folder = hooks.ReadLegacyFolder ? hooks.ReadLegacyFolder(dataFolder) : QString();
    // The search writes into folder, so a failed one is cleared to keep a half-set path from being
    // used.
    if (folder.trimmed().isEmpty() && hooks.FindLegacyDataFolder && !hooks.FindLegacyDataFolder(folder))
        folder.clear();
    if (folder.trimmed().isEmpty())
        return QString();
    // Both paths are made canonical before the comparison, so a link or another spelling of the
    // same folder is recognised. An older installation that is this very one counts as none.
    const QString legacy = CanonicalFile(DataIni(folder));
    return legacy == CanonicalFile(DataIni(dataFolder)) ? QString() : legacy;
}

bool LeftoverCheckDue(const QString &dataFolder)
{
    // Whatever value is stored counts as checked; only an empty one leaves the check due.
    if (!ReadMarker(DataIni(dataFolder)).isEmpty())
        return false;
    const QString legacy = LegacyMarkerFile(dataFolder);
    // A marker in the older installation's file also settles it, so a check made there is not
    // asked for again here.
    return legacy.isEmpty() || !QFileInfo::exists(legacy) || ReadMarker(legacy).isEmpty();
}

void MarkLeftoverCheck(const QString &dataFolder, const QString &value)
{
    // Stands outside the try: an exception here reaches the caller, while the older installation's
    // copy below may fail without stopping anything.
    WriteMarker(DataIni(dataFolder), value);
    try {
        const QString legacy = LegacyMarkerFile(dataFolder);
        // Writes only where the older folder still exists.
        if (!legacy.isEmpty() && QFileInfo(QFileInfo(legacy).absolutePath()).isDir())
            WriteMarker(legacy, value);
    } catch (...) {
        LogSwallowed("uReconcile: the older installation's marker");
    }
}

// --- the trace ---------------------------------------------------------------------------------------

QString LeftoverTraceFile()
{
    if (!TraceOverride().isEmpty())
        return TraceOverride();
    return QDir(LocalAppDataDir()).filePath(QStringLiteral("Tavrel/reconcile_trace.log"));
}

void SetLeftoverTraceFileForTests(const QString &path)
{
    // An empty path brings back the default file.
    TraceOverride() = path;
}

// --- the comparison and the import --------------------------------------------------------------------

void CollectLeftovers(TReconcileRun &run, TLegacyDatabases &legacy, TLeftoverList &list, TLeftoverMaps &maps)
{
    // An exception in any step leaves the list filled only up to that point, so the caller must
    // not take it for a complete result.
    CollectClients(run, legacy, list, maps);
    for (const TRuleTable &table : kRuleTables)
        CollectRules(run, legacy, table, list, maps);
    CollectUsers(run, legacy, list);
}

void SortLeftovers(TLeftoverList &list)
{
    // Sorts by key, then by kind, both without regard to ASCII letter case. Being stable, it keeps
    // equal entries in the order they were collected.
    std::stable_sort(list.begin(), list.end(), [](const TLeftover &a, const TLeftover &b) {
        const int key = AsciiUpper(a.Key).compare(AsciiUpper(b.Key));
        if (key != 0)
            return key < 0;
        return AsciiUpper(a.Friendly).compare(AsciiUpper(b.Friendly)) < 0;
    });
}

QString ImportSummary(const TImportCounts &c)
{
    QString text;
    // With nothing sent and nothing failed the text says that all was there already. With failures
    // alone neither opening is used, and the text starts with the sentence on failed items.
    if (c.Clients > 0 || c.Rules > 0 || c.Users > 0 || c.Switched > 0)
        text = QStringLiteral("Added to the server from this computer:  %1 client%2, %3 rule%4 and %5 user%6.")
                   .arg(c.Clients).arg(Plural(c.Clients)).arg(c.Rules).arg(Plural(c.Rules)).arg(c.Users).arg(Plural(c.Users));
    else if (c.Failed == 0)
        text = QStringLiteral("Everything on this computer was already on the server, nothing new to add.");
    if (c.Switched > 0)
        text += QStringLiteral("  %1 rule%2 the firm already had now use%3 this computer's account instead, and record "
                               "that it came from here.")
                    .arg(c.Switched)
                    .arg(Plural(c.Switched))
                    .arg(c.Switched == 1 ? QStringLiteral("s") : QString());
    if (c.LeftAlone > 0)
        text += QStringLiteral("  %1 other item%2 were already on the server (or belong to a client not set up on this "
                               "computer), so they were left as they are.")
                    .arg(c.LeftAlone)
                    .arg(Plural(c.LeftAlone));
    if (c.Failed > 0)
        text += QStringLiteral("  %1 item%2 could not be sent to the server; Tavrel will offer them again next time.")
                    .arg(c.Failed)
                    .arg(Plural(c.Failed));
    // Removes the two leading blanks when a later sentence turns out to be the first.
    return text.trimmed();
}

TImportCounts ImportLeftovers(TReconcileRun &run, TLegacyDatabases &legacy, const TLeftoverList &list,
                              TLeftoverMaps &maps)
{
    int total = 0;
    // Counts exactly the items the loops below hand to the importer, so the progress reaches its
    // total. A conflict the user did not switch is neither counted nor sent.
    for (const TLeftover &item : list)
        if (!item.Conflict || (item.TakeMine && item.SrvRuleId != 0))
            ++total;
    run.BeginStep(QStringLiteral("Importing ") + Count(total) + QStringLiteral(" items"));
    TImporter importer(run, legacy, maps, total);
    // Clients go first so that their new IDs are in the maps when the rules ask for them.
    for (const TLeftover &item : list)
        if (!item.Conflict && item.Resource == QLatin1String("TV_QUICKBOOKS"))
            importer.Client(item);
    for (const TLeftover &item : list)
        if (!item.Conflict && IsRuleResource(item.Resource))
            importer.Rule(item);
    // Sends the rules still queued below a full batch; without it they would appear in no count.
    importer.SendBatches();
    for (const TLeftover &item : list)
        if (item.Conflict && item.TakeMine && item.SrvRuleId != 0)
            importer.Switch(item);
    for (const TLeftover &item : list)
        if (!item.Conflict && item.Resource == QLatin1String("TV_USERS"))
            importer.User(item);
    run.EndStep();
    return importer.Counts;
}

QString AllCaughtUpText(const TLeftoverList &list)
{
    QString text = QStringLiteral("Everything on this computer is already on the server, there is nothing to import.");
    // Takes each entry of the list as a conflict, so it must be called only when the list has no
    // new items.
    const int conflicts = int(list.size());
    if (conflicts == 0)
        return text;
    return text + QStringLiteral("<br><br>Note: %1 old duplicate rule%2 here carr%3 an account the server's copy does "
                                 "not use anymore. The server's version is in charge, so no action is needed.")
                      .arg(conflicts)
                      .arg(Plural(conflicts))
                      .arg(conflicts == 1 ? QStringLiteral("ies") : QStringLiteral("y"));
}

// --- what the review dialog shows ---------------------------------------------------------------------

bool IsSwitchableConflict(const TLeftover &item)
{
    // A conflict whose server row gave no ID has no address to send the change to, so it cannot be
    // switched. ImportLeftovers applies the same condition.
    return item.Conflict && item.SrvRuleId != 0;
}

int NewItemCount(const TLeftoverList &list)
{
    // Conflicts are not counted, so the button's number covers only what will be added, not the
    // rules that will be switched.
    return int(std::count_if(list.begin(), list.end(), [](const TLeftover &item) { return !item.Conflict; }));
}

QString ImportButtonCaption(const TLeftoverList &list)
{
    const int count = NewItemCount(list);
    return count == 1 ? QStringLiteral("Import 1 item") : QStringLiteral("Import ") + Count(count) + QStringLiteral(" items");
}

QString CategorySummary(const TLeftoverList &list)
{
    // Keeps the kinds in the order they first appear in the list, which the hash cannot do.
    QStringList order;
    QHash<QString, int> counts;
    for (const TLeftover &item : list) {
        // Asked before the increment below, which creates the entry.
        if (!counts.contains(item.Friendly))
            order << item.Friendly;
        ++counts[item.Friendly];
    }
    QStringList parts;
    for (const QString &friendly : order)
        parts << Count(counts.value(friendly)) + QLatin1Char(' ') + friendly.toLower();
    // Gives a line such as "2 clients   •   14 deposit rules". Conflicts are counted here along
    // with new items.
    return parts.join(QStringLiteral("   \u2022   "));
}

QString ConflictHint(const TLeftoverList &list)
{
    int conflicts = 0;
    int mine = 0;
    for (const TLeftover &item : list) {
        if (!item.Conflict)
            continue;
        ++conflicts;
        if (item.TakeMine)
            ++mine;
    }
    if (conflicts == 0)
        return QString();
    // With three conflicts of which one is switched, the hint says "1 of 3 disagreements"; the
    // invitation to double-click appears only while none is switched.
    if (mine > 0)
        return QStringLiteral("%1 of %2 disagreement%3 will be changed to this computer's version.")
            .arg(mine)
            .arg(conflicts)
            .arg(Plural(conflicts));
    return QStringLiteral("%1 rule%2 disagree%3 with the firm. The firm's version is kept. Double-click one to use "
                          "this computer's instead.")
        .arg(conflicts)
        .arg(Plural(conflicts))
        .arg(conflicts == 1 ? QStringLiteral("s") : QString());
}

QString WhatHappens(const TLeftover &item)
{
    // Must come before the next test, which would also match a switched conflict. All four values
    // go in with one arg call, so a "%2" inside an account name is not filled in.
    if (item.Conflict && item.TakeMine)
        return QStringLiteral("%1 -> THIS COMPUTER'S \"%2\"  (was \"%3\" from %4)")
            .arg(item.Detail, item.LocalAccount, item.SrvAccount, item.SrvFrom);
    if (item.Conflict)
        return QStringLiteral("%1: firm keeps \"%2\" from %3  (this computer says \"%4\")")
            .arg(item.Detail, item.SrvAccount, item.SrvFrom, item.LocalAccount);
    // Clients have no detail, so the brackets are left out for them.
    if (item.Detail.isEmpty())
        return QStringLiteral("Will be ADDED");
    return QStringLiteral("Will be ADDED (") + item.Detail + QLatin1Char(')');
}

bool HasSwitchableConflict(const TLeftoverList &list)
{
    // False for an empty list as well as for one whose conflicts all lack a server ID.
    return std::any_of(list.begin(), list.end(), IsSwitchableConflict);
}
