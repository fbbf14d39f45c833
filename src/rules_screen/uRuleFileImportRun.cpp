/*
 * Takes a rule file from the user's choice to the closing card, either adding rules to the current
 * client or replacing the journal rules of the clients a master file covers. Both runs refuse
 * while a rule is being edited, load and plan the file, ask with a preview, save through
 * SaveImportedRows, refresh the window, then log and sum up. Rules are not written before the user
 * confirms the preview, so the earlier returns leave them as they were. The master run also
 * carries a list of old rule ids from before the save to the delete after it, and that order must
 * stay.
 */
#include "uRuleFileImportRun.h"

#include "uParagraphBreak.h"
#include "uRuleFileDialogs.h"
#include "uRuleFileExport.h"
#include "uRuleFileImport.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleNameList.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWaitCursor.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>

namespace {

void GotIt(const QString &title, const QString &subtitle, const QString &text, const QString &icon = {})
{
    InformCard(title, subtitle, text, QStringLiteral("Got it"), icon);
}

// A null or closed table counts as not being edited, so a caller that needs the table tests for
// null itself. Insert and edit states both give true, since anything but dsBrowse does.
bool NotBrowsing(TMemTable *table) { return table && table->Active() && table->State() != dsBrowse; }

void FinishEditingCard()
{
    GotIt(QStringLiteral("Finish the rule you are editing"), QString(),
          QStringLiteral("Save or cancel the rule you are editing, then import again."));
}

// The progress line of an import: every 10 rows and the last.
TCountProgress CountProgress(const QString &text)
{
    // The text is captured by copy, so the function stays valid after the caller's string is gone.
    // The call with done 0 must come first: it adds the line that later calls replace. With a
    // total of 25, the line changes at 10, 20 and 25.
    return [text](int done, int total) {
        if (done == 0) {
            CommShow();
            CommAddLine(QString());
            CommAddLine(text + QStringLiteral("  (0 of %1)").arg(total));
            return;
        }
        if (done % 10 == 0 || done == total)
            CommReplaceLastLine(text + QStringLiteral("  (%1 of %2)").arg(done).arg(total));
    };
}

// The client's keywords, read through a second cursor so the page does not move.
QStringList ExistingKeywords(TMemTable &table, qint64 clientId)
{
    TMemTable cursor;
    cursor.CloneCursor(table, false);
    QStringList words;
    TField &client = cursor.FieldByName(QStringLiteral("CLIENT_ID"));
    TField &word = cursor.FieldByName(QStringLiteral("WORD"));
    // Rows of other clients are passed over, so the table may hold more than one client's rules.
    // Blank keywords are dropped; the others go in untrimmed, as stored.
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        if (client.AsLargeInt() == clientId && !word.AsString().trimmed().isEmpty())
            words << word.AsString();
    return words;
}

// The names check of the imported rows; true when it asked the user anything.
bool CheckImportedNames(int page, qint64 clientId, const QString &clientName, QList<TRuleFileRow> &rows)
{
    // Deposit rules (page 1) look for income accounts and customers, debit rules (page 2) for
    // expense accounts and vendors. The journal takes the wider kinds, which accept either sort.
    const TRuleNameKind accountKind =
        page == 1 ? TRuleNameKind::rnIncome : (page == 2 ? TRuleNameKind::rnExpense : TRuleNameKind::rnAccount);
    const TRuleNameKind partyKind =
        page == 1 ? TRuleNameKind::rnCustomer : (page == 2 ? TRuleNameKind::rnVendor : TRuleNameKind::rnEither);
    TRuleNameList names;
    // A row marked NotDefined hands in just its account. The second loop repeats this test, so it
    // resolves no party that was not collected here.
    for (const TRuleFileRow &row : rows) {
        AddRuleName(names, row.Account, accountKind);
        if (!row.NotDefined)
            AddRuleName(names, row.Party, partyKind);
    }
    // One call covers the names of the whole file, so the user is not asked row by row. The
    // answers come back inside names.
    const bool asked = CheckRuleNames(static_cast<int>(clientId), clientName, QStringLiteral("import"), names, true)
                       != rncNothingAsked;
    // Writes the answers into the caller's accepted rows, so the save stores the chosen names. The
    // kinds must be the ones the names were added under.
    for (TRuleFileRow &row : rows) {
        row.Account = ResolveRuleName(names, row.Account, accountKind);
        if (!row.NotDefined)
            row.Party = ResolveRuleName(names, row.Party, partyKind);
    }
    return asked;
}

// The rules window comes back in front of what the import showed.
void ComeToFront(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

} // namespace

void ImportRulesForClient(QWidget *owner, const TImportPage &p)
{
    if (!p.Table)
        return;
    // The page decides which pair of columns receives the party: deposit rules use the customer
    // columns, journal and debit rules the vendor columns.
    const bool deposit = p.Page == 1;
    const QString partyField = deposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
    const QString flagField = deposit ? QStringLiteral("EMPTY_CUSTOMER_ACC") : QStringLiteral("EMPTY_VENDOR_ACC");
    // The import writes through this same table, so an open edit has to be settled before the
    // first question.
    if (NotBrowsing(p.Table)) {
        FinishEditingCard();
        return;
    }
    if (!AskCard(QStringLiteral("Import rules from a file?"), QString(),
                 QStringLiteral("The rules in the file will be added to this client's existing rules.") + kTwoBreaks
                     + QStringLiteral("Tavrel reads the whole file first and shows you what it will add before anything "
                                      "is saved."),
                 QStringLiteral("Choose file"), QStringLiteral("Cancel")))
        return;
    const QString path = RuleFileChooser().AskImportFileName(owner);
    if (path.isEmpty())
        return;
    // The client is read once and kept, so the plan, the save, the cards and the log speak of the
    // same client.
    const qint64 clientId = ClientRowId();
    const QString clientName = ClientText("CLIENT_NAME");
    TRuleFile file;
    QString error;
    if (!file.Load(path, error)) {
        GotIt(QStringLiteral("This file cannot be imported"), QString(), error + kTwoBreaks + QStringLiteral("Nothing was changed."));
        return;
    }
    TClientImportPlan plan = PlanClientImport(file, ExistingKeywords(*p.Table, clientId));
    // A master file is refused as a whole, even when the plan accepted some of its rows, so this
    // test comes before the one for an empty plan.
    if (plan.MasterFileClients > 0) {
        GotIt(QStringLiteral("This is a master file"), clientName,
              MasterFileRefusalText(p.Page, plan.MasterFileClients, clientName), QStringLiteral("TVWARN"));
        return;
    }
    if (plan.Accepted.isEmpty()) {
        GotIt(QStringLiteral("Nothing to import"), clientName, NothingToImportText(plan.LeftOut));
        return;
    }
    // Used in the question and again in the closing card. The names check in between changes names
    // inside the accepted rows but adds and removes none, so the count still holds.
    const QString added = CountText(plan.Accepted.size(), QStringLiteral("rule"), QStringLiteral("rules"));
    if (!AskCard(QStringLiteral("Add ") + added + QLatin1Char('?'), clientName, ClientImportPreview(p.Page, file, plan),
                 QStringLiteral("Add rules"), QStringLiteral("Cancel")))
        return;
    // Must run before the save, because it rewrites Account and Party in plan.Accepted.
    if (CheckImportedNames(p.Page, clientId, clientName, plan.Accepted))
        ComeToFront(owner);
    // The callbacks are optional, and calling an empty std::function would throw, hence the tests
    // here and below.
    if (p.ClearSearch)
        p.ClearSearch();

    // Started after the last question, so the logged time covers the save and the refresh but not
    // the time the user spent reading cards.
    const qint64 started = TClock::TickCount();
    bool saved = false;
    {
        // The block ends the wait cursor before the next card opens.
        TWaitCursor hourglass;
        saved = SaveImportedRows(*p.Table, clientId, partyField, flagField, plan.Accepted, error,
                                 CountProgress(QStringLiteral("Importing rules...")));
    }
    // Runs after a failed save too, since rows may have been written and taken back by then.
    if (p.Refreshed)
        p.Refreshed();
    ComeToFront(owner);
    if (!saved) {
        GotIt(QStringLiteral("The import did not finish"), clientName, error);
        return;
    }
    QStringList summary;
    // Built after the names check, so the lines show the names as saved, which can differ from
    // those in the file.
    for (const TRuleFileRow &row : plan.Accepted)
        summary << ImportSummaryLine(p.Page, row);
    const QString fileName = QFileInfo(path).fileName();
    const QString word = ImportPageWord(p.Page);
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rules imported"),
                  QStringLiteral("client=%1 %2; side=%3; kind=import; file=%4; added=%5; left_out=%6; where=rules_window; ms=%7")
                      .arg(clientId)
                      .arg(clientName, word, fileName)
                      .arg(plan.Accepted.size())
                      .arg(plan.LeftOut.size())
                      .arg(TClock::TickCount() - started));
    TRuleCard card;
    card.Title = QStringLiteral("Rules imported");
    card.Body = QStringLiteral("Tavrel added ") + added + QStringLiteral(" to the ") + word + QStringLiteral(" rules of ")
                + clientName + QStringLiteral(". Tavrel uses ") + (plan.Accepted.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                + QStringLiteral(" for the next statements of ") + clientName + QLatin1Char('.');
    card.Chips = QStringList{QStringLiteral("Client|") + clientName, QStringLiteral("File|") + fileName};
    if (!plan.LeftOut.isEmpty())
        card.Note = QStringLiteral("Tavrel did not add ") + CountText(plan.LeftOut.size(), QStringLiteral("rule"), QStringLiteral("rules"))
                    + QStringLiteral(" of the file. The list before the import showed why.");
    card.BoxCaption = QStringLiteral("What was added");
    card.BoxText = summary.join(QStringLiteral("\r\n"));
    card.Icon = QStringLiteral("TVDONE");
    card.Buttons = QStringList{QStringLiteral("OK")};
    card.Key = QStringLiteral("rules_imported");
    ShowRuleCard(card, owner);
}

void ImportMasterFile(QWidget *owner, const TImportPage &journal)
{
    if (!DataModule1)
        return;
    // The rows go in through Table_All_Rules, but the current client's journal table is read again
    // at the end, so it must not hold an open edit.
    if (NotBrowsing(journal.Table)) {
        FinishEditingCard();
        return;
    }
    const QString path = RuleFileChooser().AskImportFileName(owner);
    if (path.isEmpty())
        return;
    // Started before the load, so this logged time includes the wait at the confirmation card.
    const qint64 started = TClock::TickCount();
    TRuleFile file;
    QString error;
    // A file that loads is then tested as a master file, and that result takes the place of error.
    // One non-empty error below covers both failures.
    if (file.Load(path, error))
        error = MasterFileError(file);
    if (!error.isEmpty()) {
        GotIt(QStringLiteral("This file cannot be imported"), QString(), error + kTwoBreaks + QStringLiteral("Nothing was changed."));
        return;
    }
    // One pass over a cloned cursor gathers the ids the planner checks the file against and the
    // names for the closing card. The clone keeps the selected client where it is.
    QSet<std::int64_t> firm;
    QHash<std::int64_t, QString> names;
    {
        TMemTable clients;
        clients.CloneCursor(*DataModule1->Table_Quickbooks, false);
        const TClientFields f(clients);
        for (clients.First(); !clients.Eof(); clients.Next()) {
            const std::int64_t id = f.Id.AsLargeInt();
            firm.insert(id);
            names.insert(id, f.ClientName.AsString());
        }
    }
    const TMasterImportPlan plan = PlanMasterImport(file, firm);
    if (plan.Accepted.isEmpty()) {
        GotIt(QStringLiteral("Nothing to import"), QString(),
              QStringLiteral("None of the rules in the file can be imported:") + MasterLeftOutText(plan) + kTwoBreaks
                  + QStringLiteral("Nothing was changed."));
        return;
    }
    TTVBridgeTable *all = DataModule1->Table_All_Rules;
    // The rules are read afresh before the list of old ones is built. A stale copy could lack some
    // old rules, and these would stay beside the new ones. A failure stops the run with nothing
    // written.
    try {
        ReadAllJournalRules();
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("RULES"),
                  QStringLiteral("rules file import: the current rules could not be read: ") + ErrorClassName(e)
                      + QStringLiteral(": ") + ErrorMessage(e));
        GotIt(QStringLiteral("This file cannot be imported"), QString(),
              QStringLiteral("Tavrel couldn't read the current journal rules just now, so nothing was changed.") + kTwoBreaks
                  + QStringLiteral("Please try again in a moment.") + kTwoBreaks
                  + QStringLiteral("Tavrel kept a note of what happened for the Tavrel team."));
        return;
    }
    // The old ids have to be collected before the save, because the new rows join the same table
    // under the same clients and would otherwise be deleted with them. If PerClient holds clients
    // 7 and 9 with 4 and 1 present rules, the list gets 5 ids, and the rules of client 8 stay.
    QList<std::int64_t> replace;
    {
        TMemTable cursor;
        cursor.CloneCursor(*all, false);
        const TRuleFields f(cursor);
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            if (plan.PerClient.contains(f.ClientId.AsLargeInt()))
                replace << f.Id.AsLargeInt();
    }
    const QString fileName = QFileInfo(path).fileName();
    // The preview gets the size of the same list that is deleted later, so the user agrees to that
    // number.
    if (!ConfirmCard(QStringLiteral("Replace journal rules from this file?"), fileName,
                     MasterImportPreview(file, plan, static_cast<int>(replace.size())), QStringLiteral("Replace rules"),
                     QStringLiteral("Cancel")))
        return;
    bool ok = false;
    {
        TWaitCursor hourglass;
        // The rows are not tied to one client, so -1 goes where the other import passes its client
        // id.
        ok = SaveImportedRows(*all, -1, QStringLiteral("VENDOR_ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"), plan.Accepted,
                              error, CountProgress(QStringLiteral("Importing journal rules...")));
    }
    // A failed save skips the removal, which leaves the old rules in force. With no old rules
    // there is nothing to remove.
    if (ok && !replace.isEmpty()) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        all->DisableControls();
        // Undoes the two calls above when the block is left, by an exception as well, so the
        // controls and the cursor do not stay switched off.
        const auto back = qScopeGuard([&] {
            all->EnableControls();
            QGuiApplication::restoreOverrideCursor();
        });
        // Kept apart from error so the message can wrap it: with 12 rows saved and 3 old ones
        // left, it tells both counts and then the reason.
        QString deleteError;
        int remaining = 0;
        if (!DeleteRowsById(*all, replace, deleteError, remaining, CountProgress(QStringLiteral("Removing the replaced rules...")))) {
            ok = false;
            error = QStringLiteral("The ")
                    + CountText(plan.Accepted.size(), QStringLiteral("rule from the file was"), QStringLiteral("rules from the file were"))
                    + QStringLiteral(" saved, but ") + CountText(remaining, QStringLiteral("older rule"), QStringLiteral("older rules"))
                    + QStringLiteral(" could not be removed. ") + deleteError + kTwoBreaks
                    + QStringLiteral("No rule was lost. Import the same file again to finish.");
        }
    }
    QString result = ok ? CountText(plan.Accepted.size(), QStringLiteral("journal rule was"), QStringLiteral("journal rules were"))
                              + QStringLiteral(" imported for ")
                              + CountText(plan.PerClient.size(), QStringLiteral("client"), QStringLiteral("clients")) + QLatin1Char('.')
                        : error;
    if (ok && !replace.isEmpty())
        result += QLatin1Char(' ') + CountText(replace.size(), QStringLiteral("older rule was"), QStringLiteral("older rules were"))
                  + QStringLiteral(" removed.");
    // The current client's table did not take part in the save, so it is read again, after a
    // failure too. If that fails, the result gains a hint and ok stays as it is, since the rules
    // are already stored.
    try {
        DataModule1->Table_Rules->ReloadData();
    } catch (const std::exception &e) {
        qWarning("master import: the client's journal rules were not read again: %s", e.what());
        result += kTwoBreaks + QStringLiteral("Click Refresh on the General Journal Rules tab to see the rules as they are now.");
    }
    if (journal.Refreshed)
        journal.Refreshed();
    ComeToFront(owner);
    if (!ok) {
        GotIt(QStringLiteral("The import did not finish"), QString(), result);
        return;
    }
    QStringList lines;
    for (auto it = plan.PerClient.cbegin(); it != plan.PerClient.cend(); ++it) {
        // An id without a known name still gets a line, such as "Client 12".
        const QString name = names.value(it.key(), QStringLiteral("Client %1").arg(it.key()));
        lines << name + QStringLiteral("  \u2192  ") + CountText(it.value(), QStringLiteral("rule"), QStringLiteral("rules"));
    }
    // Sorting the finished lines puts them in order of client name, whatever order PerClient has.
    lines.sort();
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rules imported"),
                  QStringLiteral("kind=import_master; side=journal; file=%1; added=%2; clients=%3; removed=%4; where=rules_window; ms=%5")
                      .arg(fileName)
                      .arg(plan.Accepted.size())
                      .arg(plan.PerClient.size())
                      .arg(replace.size())
                      .arg(TClock::TickCount() - started));
    TRuleCard card;
    card.Title = QStringLiteral("Rules imported");
    card.Body = result + QStringLiteral(" Tavrel uses them for the next statements of these clients.");
    card.Chips = QStringList{QStringLiteral("File|") + fileName};
    card.BoxCaption = QStringLiteral("Rules for each client");
    card.BoxText = lines.join(QStringLiteral("\r\n"));
    card.Icon = QStringLiteral("TVDONE");
    card.Buttons = QStringList{QStringLiteral("OK")};
    card.Key = QStringLiteral("rules_imported");
    ShowRuleCard(card, owner);
}
