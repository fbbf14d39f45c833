/*
 * Runs the wizard's reads and its calls to QuickBooks and the rule service, and hands back plain
 * outcomes for the window to show. A copy goes through TCopyState: the source rules and the chart
 * are read into it first, RunCopy turns its account maps into new accounts and one request, and
 * RunUndoCopy uses the session id that RunCopy left there. The keyword and client tables come from
 * the data module, and the readers answer empty or false when there is none.
 */
#include "uCopyRulesRun.h"

#include "uRuleNames.h"

#include "rules/uAdvRuleSave.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleJson.h"
#include "rules/uRuleSessions.h"
#include "rules_ui/uRuleServiceCards.h"

#include "bridge/uServerLog.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "quickbooks/uClientChart.h"

#include <QElapsedTimer>

namespace {

// Reads a yes/no field of the client row the table stands on. A closed or empty table, a missing
// field and a null value all give false, so callers cannot tell "no" from "not known".
bool CurrentClientFlag(const char *AField)
{
    if (!DataModule1 || !DataModule1->Table_Quickbooks->Active() || DataModule1->Table_Quickbooks->IsEmpty())
        return false;
    const TField *field = DataModule1->Table_Quickbooks->FindField(QString::fromLatin1(AField));
    return field && !field->IsNull() && field->AsBoolean();
}

} // namespace

QList<TCopyClient> LoadCopyClients(qint64 AClientID, QHash<qint64, int> &ACounts)
{
    // Cleared before the data module check, so a caller that passes a used map does not keep old
    // counts when nothing can be read.
    ACounts.clear();
    if (!DataModule1)
        return {};
    ACounts = CountClientRules(
        {DataModule1->Table_Rules, DataModule1->Table_Deposit_Rules, DataModule1->Table_Debit_Rules});
    return CopyableClients(*DataModule1->Table_Quickbooks, ACounts, AClientID);
}

void ReadCopySourceRules(TCopyState &AState, bool AWithAdvanced)
{
    if (!DataModule1) {
        AState.Rules.clear();
        AState.SrcJournal = false;
        return;
    }
    // A null advanced table is how the reader is told to leave the advanced rules out.
    ReadSourceRules(AState, DataModule1->Table_Rules, DataModule1->Table_Deposit_Rules,
                    DataModule1->Table_Debit_Rules, AWithAdvanced ? AdvRulesTable() : nullptr);
}

QHash<QString, QStringList> ReadClientKeywords(qint64 AClientID)
{
    if (!DataModule1)
        return {};
    return ClientKeywordsOfTables(DataModule1->Table_Rules, DataModule1->Table_Deposit_Rules,
                                  DataModule1->Table_Debit_Rules, AClientID);
}

bool CurrentClientUsesJournal()
{
    return CurrentClientFlag("GENERAL_JOURNAL");
}

bool CurrentClientUsesQBO()
{
    return CurrentClientFlag("USE_QBO");
}

bool ReadCopyChart(TCopyState &AState, QString &AError, const std::function<void()> &ATick)
{
    QList<TChartAcct> chart;
    AError.clear();
    if (!ReadClientChart(chart, AError, ATick)) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("RULES"),
                  QStringLiteral("Copy rules: chart of accounts not read: ") + AError, AState.ClientName);
        // The state gets an empty chart on failure, so accounts from an earlier read are not
        // matched against by mistake.
        SetCopyChart(AState, {});
        return false;
    }
    SetCopyChart(AState, chart);
    return true;
}

QString ChartNotReadBody(const QString &AClientName)
{
    return QStringLiteral("Copying rules needs ") + AClientName +
           QStringLiteral("'s chart of accounts.\n\nMake sure QuickBooks is open with this client's company file, "
                          "then try again.");
}

TCopyOutcome RunCopy(TCopyState &AState, const TCopyProgress &AProgress)
{
    TCopyOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&AProgress](const QString &status, int done, int total) {
        if (AProgress)
            AProgress(status, done, total);
    };

    // The names are checked before any account is created, and the same list goes into the request
    // further down.
    TRuleNameList names;
    CollectCopyNames(AState, ReadClientKeywords(AState.ClientID), names);
    CheckRuleNames(int(AState.ClientID), AState.ClientName, QStringLiteral("copy_rules"), names, true);

    int creates = 0;
    for (const TAcctMap &map : AState.Maps)
        creates += map.How == QLatin1String(kHowCreate);
    // One step for each account to create plus one for saving. With two accounts the calls report
    // 0 of 3, 1 of 3, then 2 of 3 while the rules are saved.
    const int total = 1 + creates;
    int done = 0;
    QJsonArray created;
    QStringList createdLines;
    for (const TAcctMap &map : AState.Maps) {
        if (map.How != QLatin1String(kHowCreate))
            continue;
        progress(QStringLiteral("Creating the account \"") + map.Dest + QStringLiteral("\" in QuickBooks"), done, total);
        QString error;
        if (CreateClientAccount(map.Dest, map.NewType, error)) {
            created.append(QJsonObject{{"name", map.Dest}, {"type", map.NewType}});
            ++outcome.Created;
            createdLines << NewAccountLine(map.Dest, map.NewType);
        } else {
            // A refused account does not stop the copy. Its source account is noted here, and the
            // request builder receives that list.
            outcome.FailedSrc << map.Src;
        }
        ++done;
    }
    progress(QStringLiteral("Saving the rules"), done, total);

    // Read again, not reused from the names check, because that check and the account calls wait
    // in between and the keywords may have changed meanwhile.
    const QHash<QString, QStringList> existing = ReadClientKeywords(AState.ClientID);
    // An id already in the state is kept, so another attempt after a failure runs under the same
    // session, the one RunUndoCopy later names.
    if (AState.Session.isEmpty())
        AState.Session = NewSessionId(QStringLiteral("C"));
    // Comes before the stamp, which takes the workstation and user from that identity.
    LoadStationIdentity();
    const TCopyStamp stamp{BridgeWorkstation(), BridgeUser(),
                           TClock::Now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))};
    const TCopyRequest copy = BuildCopyRequest(
        AState, existing, names, outcome.FailedSrc, created,
        [&AState](TRuleSide side) { return NextAdvRulePriority(AState.ClientID, side); }, stamp);
    outcome.RulesSent = copy.Count();
    if (copy.Count() == 0) {
        outcome.Status = QString::fromUtf8(kNothingLeftText);
        return outcome;
    }
    QJsonObject answer;
    QString error;
    bool applied = false;
    // The request is built once, outside the loop, so each retry sends exactly the same rules and
    // session. The loop ends on success or when the retry question answers no.
    do {
        applied = ApplyRulesOnServer(copy.Request, answer, error);
    } while (!applied && AskRetryIfUnreachable(QStringLiteral("while copying the rules")));
    if (!applied) {
        outcome.Status = QStringLiteral("Nothing was copied: ") + error;
        return outcome;
    }
    // Reloaded after the server has accepted the rules, so the advanced rules table held here
    // catches up with them.
    ReloadAdvRulesTable();
    outcome.Copied = true;
    outcome.Lines = createdLines + copy.Lines;
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rules copied"),
                  CopyLogFacts(AState, copy.Keyword, copy.Advanced, outcome.Created, outcome.FailedSrc,
                               clock.elapsed()));
    return outcome;
}

TUndoOutcome RunUndoCopy(const TCopyState &AState)
{
    TUndoOutcome outcome;
    // Each round starts with a fresh answer and error. The loop ends when the undo succeeds or
    // when the failure card does not ask for another try; the outcome then keeps Undone false and
    // Count 0.
    for (;;) {
        QJsonObject answer;
        QString error;
        if (UndoRulesOnServer(AState.Session, {}, answer, error)) {
            outcome.Undone = true;
            outcome.Count = int(JsonInt(answer, QStringLiteral("undone"), 0));
            ReloadAdvRulesTable();
            LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rules copy undone"), UndoLogFacts(AState, outcome.Count));
            return outcome;
        }
        if (!ReportServerFailure(QStringLiteral("while undoing the copy"), QStringLiteral("Nothing was undone"), error))
            return outcome;
    }
}
