#include "uRuleRepoint.h"

#include "uAdvRulesTable.h"
#include "uPreflightNames.h"
#include "uRuleSessions.h"
#include "uRuleSpellings.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>

namespace {

const QString kID = QStringLiteral("ID");
const QString kClientID = QStringLiteral("CLIENT_ID");

bool IsAccountKind(TPreflightKind AKind)
{
    return AKind != TPreflightKind::pkMissingName && AKind != TPreflightKind::pkInactiveName;
}

TRepointTables PageTables(int APage)
{
    if (!DataModule1)
        return {};
    switch (APage) {
    case PreflightPageJournal: return {DataModule1->Table_Rules, DataModule1->Table_Rules_Mem};
    case PreflightPageDeposit: return {DataModule1->Table_Deposit_Rules, DataModule1->Table_Deposit_Rules_Mem};
    case PreflightPageDebit: return {DataModule1->Table_Debit_Rules, DataModule1->Table_Debit_Rules_Mem};
    default: return {};
    }
}

bool Usable(const TMemTable *ATable, const QString &AField)
{
    return ATable && ATable->Active() && ATable->FindField(AField) && ATable->FindField(kID);
}

// The table with its filter, its before-post, after-edit and after-post handlers off (the rules
// window's checks and cards must not run for these rows) and its controls disabled; all of it and
// the cursor's row come back on every way out.
class TQuietTable
{
public:
    explicit TQuietTable(TMemTable &ATable)
        : FTable(ATable), FMark(ATable.GetBookmark()), FFiltered(ATable.Filtered()),
          FBeforePost(std::exchange(ATable.BeforePost, nullptr)), FAfterEdit(std::exchange(ATable.AfterEdit, nullptr)),
          FAfterPost(std::exchange(ATable.AfterPost, nullptr))
    {
        FTable.DisableControls();
        if (FFiltered)
            FTable.SetFiltered(false);
    }
    ~TQuietTable()
    {
        try {
            if (FTable.State() != dsBrowse)
                FTable.Cancel();
            if (FFiltered)
                FTable.SetFiltered(true);
            if (!FMark.IsNull() && FTable.BookmarkValid(FMark))
                FTable.GotoBookmark(FMark);
        } catch (const std::exception &e) {
            qWarning("re-pointing rules: the table was not put back whole: %s", e.what());
        }
        FTable.BeforePost = std::move(FBeforePost);
        FTable.AfterEdit = std::move(FAfterEdit);
        FTable.AfterPost = std::move(FAfterPost);
        FTable.EnableControls();
    }
    TQuietTable(const TQuietTable &) = delete;
    TQuietTable &operator=(const TQuietTable &) = delete;

private:
    TMemTable &FTable;
    TBookmark FMark;
    bool FFiltered;
    TDataSetNotifyEvent FBeforePost, FAfterEdit, FAfterPost;
};

bool RowIsTheClients(const TMemTable &ATable, qint64 AClientID)
{
    const TField *client = ATable.FindField(kClientID);
    return !client || client->AsLargeInt() == AClientID;
}

// The ids of the client's rows whose field is the same QuickBooks name as AOld.
QList<qint64> RowsUsing(TMemTable &ATable, const QString &AField, qint64 AClientID, const QString &AOld)
{
    QList<qint64> ids;
    TQuietTable quiet(ATable);
    const TField &field = ATable.FieldByName(AField);
    const TField &id = ATable.FieldByName(kID);
    for (ATable.First(); !ATable.Eof(); ATable.Next())
        if (RowIsTheClients(ATable, AClientID) && NormalizeQBName(field.AsString()) == AOld)
            ids << id.AsLargeInt();
    return ids;
}

// The RULE_NAME of the problem's rule, empty when the table has no such column or row.
QString RuleNameOf(TMemTable &ATable, TRuleId ARuleID)
{
    const QString field = QStringLiteral("RULE_NAME");
    if (ARuleID <= 0 || !ATable.FindField(field))
        return {};
    TQuietTable quiet(ATable);
    return ATable.Locate(kID, QVariant::fromValue<qint64>(ARuleID)) ? ATable.FieldByName(field).AsString() : QString();
}

// The in-memory copy follows the stored change: the same rows (by id) get the new name. A row that
// does not write is logged; the server table holds the change already.
void FollowInMemory(TMemTable &AMemory, const QString &AField, const QList<qint64> &AIds, const QString &ANewName)
{
    TQuietTable quiet(AMemory);
    for (qint64 id : AIds) {
        try {
            if (!AMemory.Locate(kID, id))
                continue;
            AMemory.Edit();
            AMemory.FieldByName(AField).SetAsString(ANewName);
            AMemory.Post();
        } catch (const std::exception &e) {
            AMemory.Cancel();
            qWarning("re-pointing rules: rule %lld of the in-memory copy was not changed: %s", static_cast<long long>(id),
                     e.what());
        }
    }
}

} // namespace

QString RepointField(const TPreflightProblem &AProblem)
{
    if (IsAccountKind(AProblem.Kind))
        return QStringLiteral("ACCOUNT");
    return AProblem.RulePage == PreflightPageDeposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
}

QJsonObject RepointRequest(const QString &AResource, qint64 AClientID, const TPreflightProblem &AProblem,
                           const QString &ANewName, const QList<qint64> &AIds, const QString &ARuleName)
{
    // The history names the change as every saved keyword rule is named: by the rule's name, else
    // by its keyword.
    const QString name = ARuleName.trimmed().isEmpty() ? AProblem.RuleWord.trimmed() : ARuleName.trimmed();
    const QJsonObject row{{RepointField(AProblem), ANewName}};
    QJsonArray change;
    for (qint64 id : AIds)
        change.append(QJsonObject{{"table", AResource}, {"id", id}, {"row", row}});
    return QJsonObject{{"session", NewSessionId(QStringLiteral("M"))},
                       {"kind", "MANUAL"},
                       {"client_id", AClientID},
                       {"title", QStringLiteral("Rule saved: ") + name},
                       {"change", change}};
}

int RepointRules(qint64 AClientID, const TPreflightProblem &AProblem, const QString &ANewName, TRepointTables ATables)
{
    if (AProblem.RulePage < PreflightPageJournal || AProblem.RulePage > PreflightPageDebit)
        return 0;
    if (!ATables.Server && !ATables.Memory)
        ATables = PageTables(AProblem.RulePage);
    const QString field = RepointField(AProblem);
    const QString old = NormalizeQBName(AProblem.Name);
    if (!Usable(ATables.Server, field) || ATables.Server->Resource().isEmpty())
        return 0;
    const QList<qint64> ids = RowsUsing(*ATables.Server, field, AClientID, old);
    if (ids.isEmpty())
        return 0;
    QJsonObject answer;
    QString error;
    const QString ruleName = RuleNameOf(*ATables.Server, AProblem.RuleID);
    if (!ApplyRulesOnServer(RepointRequest(ATables.Server->Resource(), AClientID, AProblem, ANewName, ids, ruleName),
                            answer, error))
        throw ERuleChange(error);
    // The service's answer went into the program's own tables; a table of another owner takes it here.
    if (RulesTableByName(ATables.Server->Resource()) != ATables.Server) {
        TQuietTable quiet(*ATables.Server);
        for (const QJsonValue &item : answer.value(QStringLiteral("changed_rows")).toArray()) {
            const QJsonObject row = item.toObject().value(QStringLiteral("row")).toObject();
            if (!row.isEmpty())
                AdoptRuleRow(*ATables.Server, row, true);
        }
    }
    if (Usable(ATables.Memory, field))
        FollowInMemory(*ATables.Memory, field, ids, ANewName);
    return static_cast<int>(ids.size());
}

void LogRepoint(qint64 AClientID, const TPreflightProblem &AProblem, const QString &ANewName, int ARows,
                const QString &AHow)
{
    if (BridgeConfig().ApiKey.isEmpty())
        return;
    const bool account = IsAccountKind(AProblem.Kind);
    ServerLog(QStringLiteral("INFO"), QStringLiteral("RULE_SAVED"),
              QStringLiteral("rule %1 re-pointed at posting (%2)")
                  .arg(account ? QStringLiteral("account") : QStringLiteral("name"), AHow),
              // The numbers first: a name may hold a "%" of its own.
              QStringLiteral("client=%1; page=%2; rule=%3; keyword=%5; %6 was=%7; now=%8; rows=%4")
                  .arg(AClientID)
                  .arg(AProblem.RulePage)
                  .arg(AProblem.RuleID)
                  .arg(ARows)
                  .arg(AProblem.RuleWord, account ? QStringLiteral("account") : QStringLiteral("name"),
                       AProblem.Name, ANewName));
}
