/*
 * Checks a client's keyword rules against its QuickBooks lists and then has the names those lists
 * lack created, either at once or later in a send. RulesValidateClick() drives it: it refreshes
 * the lists, walks the rule tables into the shared MissingRuleNames(), and hands over to the
 * QuickBooks Online or the Desktop step. When creation is deferred, RunDeferredAutoCreate() or
 * RunQBODeferredNames() does that work afterwards, from the state the walk left behind. Datasets,
 * activity window and shared state are handled on the calling GUI thread, while the QuickBooks
 * calls go through OnWorker(), which waits for them. A separate check looks for overlapping
 * keywords on one rules page.
 */
#include "uRulesValidateRun.h"

#include "uNameService.h"
#include "uParagraphBreak.h"
#include "uRulesValidate.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "clients/uClientLists.h"
#include "clients/uClientRow.h"
#include "clients/uQBOConnect.h"
#include "data/uData.h"
#include "posting/uRulePreflight.h"
#include "data/uDataHooks.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBAppName.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOError.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QWidget>

#include <memory>

namespace {

QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Waits until work has run, which is why callers can let their lambdas capture locals by
// reference. They also put their try blocks around this call, so they count on an exception from
// work arriving here.
void OnWorker(const std::function<void()> &work)
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    RunOnWorkerAndWait(work, options);
}

void ShowActivity()
{
    CommShow();
    if (DataHooks().ShowActivityWindow)
        DataHooks().ShowActivityWindow();
}

void Pump() { PumpPaintMessages(); }

void BringApplicationToFront()
{
    if (QWidget *window = QApplication::activeWindow())
        window->raise();
}

// Gives an empty text when there is no data module, the settings table is closed or has no row, or
// the field does not exist. The caller therefore needs no checks of its own before it fills the
// firm's defaults.
QString SettingText(const char *field)
{
    TTVBridgeTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    if (!settings || !settings->Active() || settings->IsEmpty())
        return {};
    const TField *f = settings->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// Collects pointers only; the tables stay the data module's. Without a data module every pointer
// stays null, and a null table is skipped by the walk.
TValidateSources Sources()
{
    TValidateSources s;
    if (!DataModule1)
        return s;
    s.JournalRules = DataModule1->Table_Rules;
    s.DebitRules = DataModule1->Table_Debit_Rules;
    s.DepositRules = DataModule1->Table_Deposit_Rules;
    s.Chart = DataModule1->Table_ChartofAccounts;
    s.DepositAccounts = DataModule1->Table_Deposit_Accounts;
    s.Vendors = DataModule1->Table_Vendors;
    s.Customers = DataModule1->Table_Customers;
    return s;
}

// May hold null entries, so each loop over it tests the pointer first. The order is not that of
// the walk, which takes the debit rules before the deposit rules.
QList<TMemTable *> RuleTables(const TValidateSources &s) { return {s.JournalRules, s.DepositRules, s.DebitRules}; }

// The datasets whose cursors the walk moves, and the firm's rules and the clients behind the
// window; their controls stay detached while the rules are walked. The four lists are read by row
// without moving their cursors, so they stay attached and their lookups stay cached for the next
// statement of a send.
QList<TMemTable *> ShownDataSets(const TValidateSources &s)
{
    QList<TMemTable *> sets{s.JournalRules, s.DepositRules, s.DebitRules};
    if (DataModule1) {
        sets << DataModule1->Table_All_Rules << DataModule1->Table_Quickbooks;
    }
    // The caller detaches and attaches these tables without testing the pointers, so nulls must be
    // gone here.
    sets.removeAll(nullptr);
    return sets;
}

// A page whose search filter was lifted for the walk, and how to put it back.
struct TLiftedFilter
{
    TMemTable *Table;
    TBookmark Place;
};

// Lifts the search of each open, filtered rule page so that the count and the walk see all the
// rules the page holds for the client, not just those matching the search. Each table returned has
// had its controls detached once here, and PutFiltersBack() must be called to attach them again.
QList<TLiftedFilter> LiftFilters(const TValidateSources &s)
{
    QList<TLiftedFilter> lifted;
    for (TMemTable *t : RuleTables(s)) {
        if (!t || !t->Active() || !t->Filtered())
            continue;
        t->DisableControls();
        // Taken while the filter is still on, so the place is a row the user could see and can be
        // returned to once the filter is back.
        lifted.append({t, t->GetBookmark()});
        t->SetFiltered(false);
    }
    return lifted;
}

void PutFiltersBack(const QList<TLiftedFilter> &lifted)
{
    for (const TLiftedFilter &f : lifted) {
        // Each page has its own try, so a page whose search cannot be restored does not keep the
        // others from getting theirs. This runs from a scope guard, where an escaping exception
        // would end the program.
        try {
            f.Table->SetFiltered(true);
            // The filter goes on first and the bookmark is tested after that, so the jump is made
            // only if the row can still be reached.
            if (f.Table->BookmarkValid(f.Place))
                f.Table->GotoBookmark(f.Place);
        } catch (const std::exception &e) {
            qWarning("Validate Rules: a page's search was not put back: %s", e.what());
        }
        // Outside the try on purpose of pairing: the controls detached by LiftFilters() are
        // attached again even when restoring the search failed.
        f.Table->EnableControls();
    }
}

// Drops an edit or insert that was not posted yet, so the walk, which moves the cursors, starts
// with the open rule tables in browse state. What the user was typing in such a row is lost.
void CancelRuleEdits(const TValidateSources &s)
{
    for (TMemTable *t : RuleTables(s))
        if (t && t->Active() && t->State() != dsBrowse)
            t->Cancel();
}

bool ClientOnQBO() { return ClientFlag("USE_QBO"); }

bool QBOFeatureOn() { return DataModule1 && DataModule1->QBOFeatureEnabled(); }

// --- QuickBooks Desktop ----------------------------------------------------------------------------

// The server-log row of a name QuickBooks did not create ("customer Joe Doe"); never raises.
void AutoCreateRow(const QString &what, const QString &details)
{
    // Callers use this while handling another failure or from a scope guard, so a log that cannot
    // be written ends as a console warning and does not replace the first error.
    try {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("AUTOCREATE"), QStringLiteral("QuickBooks did not create the ") + what,
                  details);
    } catch (const std::exception &e) {
        qWarning("AUTOCREATE warning not logged: %s", e.what());
    }
}

// Adds every creatable name of a list with one kit object, on the worker. A failure of one name is
// handled by refused, from inside its handler (a bare throw there ends the list), and the next name
// follows.
void AddNames(TiqbNameElement &element, bool vendor, const TNameList &list, bool timed,
              const std::function<void(const QString &name, const std::exception &e)> &refused)
{
    if (list.IsEmpty())
        return;
    OnWorker([&] {
        element.SetQBConnectionString(kTavrelApp);
        // Set up before the connection is opened, so the close also runs when opening fails or
        // when refused rethrows and ends the list.
        const auto close = qScopeGuard([&] { element.CloseQBConnection(); });
        element.OpenQBConnection();
        for (const QString &name : list.Items()) {
            // Such a name is passed over quietly: refused is not called for it, so it appears in
            // no log. A name of 42 characters or one with "?" takes this way.
            if (!DesktopCreatable(name))
                continue;
            // The casts are unchecked, so vendor must match the real type of element: true with a
            // TiqbVendor, false with a TiqbCustomer.
            if (vendor)
                static_cast<TiqbVendor &>(element).SetVendorName(name);
            else
                static_cast<TiqbCustomer &>(element).SetCustomerName(name);
            if (timed)
                QBDTimeBegin(vendor ? QStringLiteral("uRules:1589 iqbVendor1.Add")
                                    : QStringLiteral("uRules:1571 iqbCustomer1.Add"));
            // Ends the timing for a name that was added, one that was refused, and one whose
            // refusal is thrown on. Without it a failed Add() would leave its QBDTimeBegin() open.
            const auto frame = qScopeGuard([&] {
                if (timed)
                    QBDTimeEnd();
            });
            try {
                element.Add();
                NoteListAdded(vendor ? QStringLiteral("a vendor") : QStringLiteral("a customer"));
            } catch (const std::exception &e) {
                // Runs on the worker, so the callback must leave the datasets and the activity
                // window alone. RunDeferredAutoCreate() just collects the texts here and logs them
                // later.
                refused(name, e);
            }
        }
    });
}

// Works like AddNames(): one connection for the whole list, names Desktop would not be offered
// left out, and refused called from inside the handler so that a bare throw there ends the list.
void AddAccounts(TiqbAccount &account, const TNameList &list,
                 const std::function<void(const QString &name, const std::exception &e)> &refused)
{
    if (list.IsEmpty())
        return;
    OnWorker([&] {
        account.SetQBConnectionString(kTavrelApp);
        const auto close = qScopeGuard([&] { account.CloseQBConnection(); });
        account.OpenQBConnection();
        for (const QString &name : list.Items()) {
            if (!DesktopCreatable(name))
                continue;
            try {
                AddRulesAccountPath(account, name);
            } catch (const std::exception &e) {
                refused(name, e);
            }
        }
    });
}

// With another company file open nothing is created: the kit writes to whatever file is open.
bool CompanyFileIsTheClients()
{
    // Only ENameNotAdded is turned into false, with a line for the user and a log row. Other
    // exceptions pass through: they end CreateMissingNamesInDesktop(), while
    // RunDeferredAutoCreate() catches and logs them.
    try {
        RequireClientCompanyFile();
        return true;
    } catch (const ENameNotAdded &e) {
        ShowActivity();
        CommAddLine(QString());
        CommAddLine(QStringLiteral("No names were created: ") + e.Text());
        LogAutoCreateRefused(QStringLiteral("lists"), QString(), e);
        return false;
    }
}

// --- QuickBooks Online check ------------------------------------------------------------------------

struct TQBOCheck
{
    // Borrowed: RunQBOValidateAutoCreate() owns the client and keeps it alive for as long as the
    // check.
    TQBOClient *Client = nullptr;
    int Resolved = 0;
    int Ignored = 0;
    // Holds the first error that carried no "Message" text, as opposed to a refusal with a reason.
    // Later ones are not kept, so a dropped connection gives one server-log row and not one for
    // each name.
    QString FirstFailure;
    QStringList IgnoredEntries;
};

// Does nothing unless a hook is installed. A call with shown set to false takes the progress
// display away.
void CheckProgress(const QString &label, int position, int maximum, bool shown)
{
    if (RulesValidateHooks().CheckProgress)
        RulesValidateHooks().CheckProgress(label, position, maximum, shown);
}

// Finds or creates one name online and counts it as resolved or ignored; a blank name counts as
// neither. kind picks the call: "Vendor" and "Customer" have their own, and any other value is
// passed on as the account type, here "Expense" or "Income". A std::exception from the online
// calls is turned into an ignored entry, so the next name still gets its turn.
void ResolveQBOName(TQBOCheck &check, const QString &rawName, const QString &kind)
{
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return;
    const QString quoted = Quoted(name);
    QString id;
    try {
        OnWorker([&] {
            if (kind == QLatin1String("Vendor"))
                id = check.Client->FindOrCreateVendor(name);
            else if (kind == QLatin1String("Customer"))
                id = check.Client->FindOrCreateCustomer(name);
            else
                id = check.Client->FindOrCreateAccount(name, kind, QString());
        });
    } catch (const std::exception &e) {
        const QString message = ErrorMessage(e);
        // A duplicate refusal may mean that the name is taken by the other party list. A refused
        // vendor is therefore looked up among the customers and a refused customer among the
        // vendors, and a hit counts as resolved. Accounts have no such counterpart: other stays
        // empty and the refusal stands.
        if (message.contains(QLatin1String("6240")) || message.contains(QLatin1String("Duplicate Name"))) {
            QString other;
            try {
                OnWorker([&] {
                    if (kind == QLatin1String("Customer"))
                        other = check.Client->VendorIdByName(name);
                    else if (kind == QLatin1String("Vendor"))
                        other = check.Client->CustomerIdByName(name);
                });
            } catch (const std::exception &lookup) {
                // other stays empty after a failed lookup, so the name goes on to be counted as
                // ignored for the first refusal.
                qWarning("names check: the other list was not read: %s", lookup.what());
            }
            if (!other.isEmpty()) {
                ++check.Resolved;
                CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted
                            + QStringLiteral(" is already in QuickBooks Online (listed under a different type), OK."));
                Pump();
                return;
            }
        }
        ++check.Ignored;
        QString reason = QBOMessageMember(message);
        // Only an error without any "Message" in it is reported as no answer. An error that has
        // one came from QuickBooks Online itself and is not put into FirstFailure.
        if (reason.isEmpty() && !message.contains(QLatin1String("\"Message\""))) {
            reason = QStringLiteral("QuickBooks Online did not answer");
            if (check.FirstFailure.isEmpty())
                check.FirstFailure = kind + QLatin1Char(' ') + quoted + QStringLiteral(": ") + ErrorClassName(e)
                                     + QStringLiteral(": ") + message;
        }
        // For example: Vendor: "Acme"  (QuickBooks Online did not answer). WriteCheckSummary()
        // passes this text to IgnoredEntryLines(), which breaks it at a "[".
        check.IgnoredEntries << kind + QStringLiteral(": ") + quoted + QStringLiteral("  (") + reason + QLatin1Char(')');
        CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted + QStringLiteral(" -- IGNORED"));
        CommAddLine(QStringLiteral("      ") + reason);
        Pump();
        return;
    }
    // A call that returned without an error but gave no Id leaves nothing a posting could refer
    // to, so it counts as ignored too.
    if (id.trimmed().isEmpty()) {
        ++check.Ignored;
        check.IgnoredEntries << kind + QStringLiteral(": ") + quoted + QStringLiteral("  (no Id returned)");
        CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted + QStringLiteral(" -- IGNORED"));
        CommAddLine(QStringLiteral("      QuickBooks Online did not give it a reference."));
        return;
    }
    ++check.Resolved;
    CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted + QStringLiteral(" ready in QBO."));
    // Puts the name into the local lists as well, so that a later validation reusing these lists
    // finds it. An account goes into both account lists, whether it is an Expense or an Income
    // one. This happens back on the GUI thread, to which the datasets belong.
    if (DataModule1) {
        if (kind == QLatin1String("Vendor")) {
            AddNameToList(DataModule1->Table_Vendors, name);
        } else if (kind == QLatin1String("Customer")) {
            AddNameToList(DataModule1->Table_Customers, name);
        } else {
            AddNameToList(DataModule1->Table_ChartofAccounts, name, kind);
            AddNameToList(DataModule1->Table_Deposit_Accounts, name, kind);
        }
    }
}

// position is shared by the four lists and runs on from one to the next. total counts the names
// before trimming: "Acme" and "Acme " are two of it but one step here, so position can end below
// total. The caller takes the display away at the end in either case.
void ResolveQBONameList(TQBOCheck &check, const TNameList &list, const QString &progressText, const QString &kind,
                        int &position, int total)
{
    CheckProgress(progressText, position, total, true);
    Pump();
    // Sorted, letter case ignored, each name once (as it is sent: trimmed) in the spelling listed
    // first.
    QMap<QString, QString> sorted;
    // TNameList compares names untrimmed, so it can hold both "Acme" and "ACME ". Both have the
    // key "acme" here, and only the first, "Acme", is sent. All-blank names share the empty key
    // and are dropped in ResolveQBOName().
    for (const QString &name : list.Items()) {
        const QString key = name.trimmed().toCaseFolded();
        if (!sorted.contains(key))
            sorted.insert(key, name);
    }
    for (const QString &name : std::as_const(sorted)) {
        ResolveQBOName(check, name, kind);
        CheckProgress(progressText, ++position, total, true);
        Pump();
    }
}

// The sign-in for the check; null (after its line, and its card where the user must act) when it
// cannot be renewed.
std::unique_ptr<TQBOClient> CheckClient()
{
    std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
    try {
        OnWorker([&] { qbo->RefreshIfNeeded(); });
    } catch (const EQBOInvalidGrant &) {
        CommAddLine(QStringLiteral("The QuickBooks Online connection expired, check skipped."));
        // False means the connection was not renewed. After true, the new tokens are in the
        // client's row, while qbo still holds the expired ones until it adopts them on the next
        // line.
        if (!HandleQBOInvalidGrant())
            return nullptr;
        AdoptClientRowTokens(*qbo);
    } catch (const std::exception &e) {
        CommAddLine(QStringLiteral("Could not renew the QuickBooks Online sign-in, check skipped."));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("sign-in could not be renewed for the names check: ") + ErrorClassName(e)
                      + QStringLiteral(": ") + ErrorMessage(e));
        InformCard(QStringLiteral("Sign in to QuickBooks Online again"), QString(),
                   QStringLiteral("Tavrel couldn't renew the QuickBooks Online sign-in, so the check was skipped.")
                       + kTwoBreaks + QStringLiteral("Tavrel kept a note of what happened for the Tavrel team."),
                   QStringLiteral("Got it"), QString(), QString(), QStringLiteral("rules_qbo_check"));
        return nullptr;
    }
    SaveRefreshedTokens(*qbo);   // never raises: a renewal it cannot store is logged there
    return qbo;
}

// The failure kept by the check goes to the server log once, with the number of ignored names as
// its details. The user's window gets the counts and, if something was ignored, the entries with
// their reasons.
void WriteCheckSummary(const TQBOCheck &check)
{
    if (!check.FirstFailure.isEmpty())
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"), QStringLiteral("names check: ") + check.FirstFailure,
                  QStringLiteral("%1 ignored").arg(check.Ignored));
    CommAddLine(QString());
    CommAddBoldLine(QStringLiteral("Summary: %1 resolved, %2 ignored.").arg(check.Resolved).arg(check.Ignored));
    if (check.Ignored > 0) {
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Ignored entities:"));
        for (const QString &entry : check.IgnoredEntries)
            for (const QString &line : IgnoredEntryLines(entry))
                CommAddLine(line);
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Note: ignored rules may not go through until the name"));
        CommAddLine(QStringLiteral("      behind them is added in QuickBooks Online."));
    }
    CommAddLine(QString());
}

} // namespace

// One instance for the whole program, built on the first call. RulesValidateForSend(),
// RulesValidateClick() and RunDeferredAutoCreate() talk to each other through it.
TRulesValidateFlags &RulesValidateFlags()
{
    static TRulesValidateFlags flags;
    return flags;
}

// Shared in the same way; a hook that is not set is skipped by CheckProgress().
TRulesValidateHooks &RulesValidateHooks()
{
    static TRulesValidateHooks hooks;
    return hooks;
}

// Reloads the client's QuickBooks lists unless the send can reuse those it has. DataModule1 must
// exist, which RulesValidateClick() tests before it calls this. The activity window is hidden at
// the end of a reload, so a caller with more to report must show it again.
void RulesUpdateClick()
{
    // With reused lists nothing is emptied and the activity window keeps its text.
    if (ReuseBatchLists())
        return;
    ShowActivity();
    // Emptied before the reload so that names from an earlier load cannot pass for this client's.
    // If a list then stays empty, nothing is counted as missing against it, so a list that was not
    // read does not make every rule look wrong.
    for (TMemTable *list : {DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts,
                            DataModule1->Table_Vendors, DataModule1->Table_Customers})
        if (list && list->Active())
            list->EmptyDataSet();
    CommClear();
    CommAddLine(QStringLiteral("Starting Quickbooks..."));
    CommAddLine(QStringLiteral("Please Wait..."));
    Pump();
    bRulesClick();
    Pump();
    CommHide();
}

// The whole of Validate Rules, in an order that matters: pending edits are cancelled, the lists
// refreshed, the searches lifted, the rows counted and walked, and only then are names created.
// Creation happens while the tables are still detached; the scope guard attaches them afterwards,
// also when a step throws.
void RulesValidateClick()
{
    if (!DataModule1)
        return;
    const TValidateSources sources = Sources();
    CancelRuleEdits(sources);
    Pump();
    ShowActivity();
    TWorkCardScope card({QStringLiteral("Checking your rules"), QStringLiteral("Against this client's QuickBooks lists"),
                         ClientNameTrimmed(), QString(), ClientQuickBooksWhere()});
    RulesUpdateClick();
    // With another company file open the lists would not be this client's, so the run ends before
    // the rules are walked and before anything is created.
    if (ClientListsState().ChartReadStopped) {
        ShowActivity();
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Stopped, QuickBooks has a different company file open. Nothing was sent."));
        Pump();
        return;
    }
    ShowActivity();
    CommAddLine(QString());
    const QList<TLiftedFilter> lifted = LiftFilters(sources);
    // Declared ahead of the guard that reads it and filled only after the counting. A failure
    // before that point attaches nothing that was not detached.
    QList<TMemTable *> detached;
    {
        // A page with a search was detached twice, by LiftFilters() and through ShownDataSets(),
        // so it needs both EnableControls() calls, this loop's and the one in PutFiltersBack().
        const auto putBack = qScopeGuard([&] {
            for (TMemTable *t : detached)
                t->EnableControls();
            PutFiltersBack(lifted);
        });
        const int total = ValidateRowCount(sources);
        CommAddLine(ValidateProgressLine(0, total));
        Pump();
        TValidateProgressGate gate;
        // Called for each row but mostly returns at once, which keeps repainting from slowing the
        // walk. With 150 ms between updates, rows reached at 1000, 1100 and 1200 ms show the first
        // and the third; the last row is shown whatever the time.
        const auto progress = [&](int n) {
            if (!gate.Due(n, total, TClock::TickCount()))
                return;
            // Overwrites the line written just before the walk, so nothing else may add a line to
            // the activity window until the walk is done.
            CommReplaceLastLine(ValidateProgressLine(n, total));
            Pump();
            StepWorkCard(QStringLiteral("Checking your rules, %1 of %2").arg(n).arg(total), n, total);
        };

        // A reference to the shared lists and not a copy: the creation steps below, and the
        // deferred one later in a send, read what is collected here.
        TMissingNames &names = MissingRuleNames();
        names.Clear();
        detached = ShownDataSets(sources);
        for (TMemTable *t : detached)
            t->DisableControls();
        CollectMissingNames(sources, names, progress);
        // Comes after the walk and is not given the QuickBooks lists. A fixed or default name can
        // therefore be in QuickBooks already, and the creation steps have to put up with a refusal
        // for it.
        AddFixedNames(names, TFirmNameDefaults{SettingText("CUSTOMER_NAME"), SettingText("VENDOR_NAME"),
                                               SettingText("EXPENSE_ACCOUNT"), SettingText("INCOME_ACCOUNT")});

        // QuickBooks Online clients never reach the Desktop step. For them DeferAutoCreate becomes
        // skipAccounts, which keeps vendors and customers back for RunQBODeferredNames(). For
        // Desktop clients it only sets a mark that RunDeferredAutoCreate() picks up.
        TRulesValidateFlags &flags = RulesValidateFlags();
        if (ClientOnQBO()) {
            if (QBOFeatureOn())
                RunQBOValidateAutoCreate(flags.DeferAutoCreate);
            else
                CommAddLine(
                    QStringLiteral("QuickBooks Online step skipped, the feature is not currently enabled for your firm."));
        } else if (flags.DeferAutoCreate) {
            flags.FAutoCreateDeferred = true;
        } else {
            CreateMissingNamesInDesktop();
        }
    }
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Validation Completed."));
    CommAddLine(QString());
    ShowActivity();
    Pump();
    BringApplicationToFront();
}

bool RulePreflightSwitch()
{
    return RulePreflightEnabled();
}

// Runs the same validation as the button, with two switches set just for the call. They are reset
// however it ends; a DeferAutoCreate left on would make the next plain Validate Rules put off its
// creation. FAutoCreateDeferred is not reset, because the deferred step needs it after this
// returns.
void RulesValidateForSend(bool deferAutoCreate)
{
    TClientListsState &lists = ClientListsState();
    RulesValidateFlags().DeferAutoCreate = deferAutoCreate;
    lists.ListsReuseInPosting = true;
    const auto reset = qScopeGuard([&] {
        RulesValidateFlags().DeferAutoCreate = false;
        lists.ListsReuseInPosting = false;
    });
    RulesValidateClick();
}

// The immediate Desktop step, taken when creation is not deferred. An empty set of names returns
// before the company file is even checked.
void CreateMissingNamesInDesktop()
{
    const TMissingNames &names = MissingRuleNames();
    if (names.IsEmpty() || !CompanyFileIsTheClients())
        return;
    const TRulesKit &kit = RulesKit();
    // QuickBooks' refusal of a name is ignored; anything else ends the step (and Validate Rules).
    const auto ignoreName = [](const QString &, const std::exception &e) {
        // Called from inside the catch block in AddNames(), so the bare throw passes on the
        // original exception with its type. Called from anywhere else it would end the program.
        if (!dynamic_cast<const EiqbError *>(&e))
            throw;
    };
    const auto ignoreAccount = [](const QString &, const std::exception &e) {
        // Accounts are refused with EiqbAccount, and only that type is passed over here; the test
        // for parties above looks for EiqbError.
        if (!dynamic_cast<const EiqbAccount *>(&e))
            throw;
    };
    // Each call opens and closes its own connection. Customers go first, then vendors, income and
    // expense accounts, with the same kit objects per list as in RunDeferredAutoCreate().
    AddNames(*kit.iqbCustomer1, false, names.Customers, true, ignoreName);
    AddNames(*kit.iqbVendor1, true, names.Vendors, true, ignoreName);
    AddAccounts(*kit.iqbAccount2, names.Income, ignoreAccount);
    AddAccounts(*kit.iqbAccount1, names.Expense, ignoreAccount);
}

// The Desktop creation put off by RulesValidateClick(). Unlike the immediate step it lets no
// std::exception out: a failed name is noted and the next one tried, and a failure outside a
// single name, such as a connection that does not open, ends the remaining lists with one log row.
void RunDeferredAutoCreate()
{
    TRulesValidateFlags &flags = RulesValidateFlags();
    if (!flags.FAutoCreateDeferred)
        return;
    // Cleared before the work starts, so one deferral gives one attempt, even if that attempt
    // fails or finds the wrong company file open.
    flags.FAutoCreateDeferred = false;
    const TMissingNames &names = MissingRuleNames();
    try {
        if (names.IsEmpty() || !CompanyFileIsTheClients())
            return;
        const TRulesKit &kit = RulesKit();
        // Each name that failed is logged and the next one tried. The failures are handed back to
        // the GUI thread's log after the worker's run, also when something else ends it.
        QList<std::pair<QString, QString>> refusals;   // what + name, error text
        // If something ends the step early, this guard runs while the try block is being left, so
        // the rows of the single names are logged before the "lists" row of the handler below.
        const auto logRefusals = qScopeGuard([&] {
            for (const auto &[what, details] : std::as_const(refusals))
                AutoCreateRow(what, details);
        });
        // Builds the callback for one kind of name. what is copied into it because the callback is
        // used after note() has returned; refusals is shared by reference and outlives all four
        // calls.
        const auto note = [&](const QString &what) {
            return [&, what](const QString &name, const std::exception &e) {
                refusals.append({what + QLatin1Char(' ') + name, ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e)});
            };
        };
        AddNames(*kit.iqbCustomer1, false, names.Customers, false, note(QStringLiteral("customer")));
        AddNames(*kit.iqbVendor1, true, names.Vendors, false, note(QStringLiteral("vendor")));
        AddAccounts(*kit.iqbAccount2, names.Income, note(QStringLiteral("account")));
        AddAccounts(*kit.iqbAccount1, names.Expense, note(QStringLiteral("account")));
    } catch (const std::exception &e) {
        LogAutoCreateRefused(QStringLiteral("lists"), QString(), e);
    }
}

void LogAutoCreateRefused(const QString &what, const QString &name, const std::exception &error)
{
    // The callers here pass "lists" with an empty name when the step as a whole failed, not one
    // name.
    AutoCreateRow(what + QLatin1Char(' ') + name, ErrorClassName(error) + QStringLiteral(": ") + ErrorMessage(error));
}

// Has two modes. With skipAccounts it contacts nobody and only keeps the vendors and customers for
// RunQBODeferredNames(); accounts are left out. Without it, all four lists are looked up or
// created online now and a summary is written.
void RunQBOValidateAutoCreate(bool skipAccounts)
{
    // The app's credentials as the sign-in takes them (production ones come from the installation,
    // not from the firm's settings row), and the client's company.
    if (!QBOCredentialsAvailableForFirm() || ClientText("QBO_REALMID").trimmed().isEmpty())
        return;
    TQBONameState &state = QBONameState();
    state.ClearPending();
    const TMissingNames &names = MissingRuleNames();
    const bool noParties = names.Vendors.IsEmpty() && names.Customers.IsEmpty();
    // Missing accounts alone are no work when skipAccounts is set, so they do not keep the run
    // going.
    if (noParties && (skipAccounts || (names.Expense.IsEmpty() && names.Income.IsEmpty())))
        return;
    if (skipAccounts) {
        // The client's row id is stored with the names, so the later step can tell whether they
        // belong to the client being sent.
        KeepBackQBONames(state, names, ClientRowId());
        return;
    }

    // With 3 vendors, 2 customers, 1 expense and 1 income account this is 7, and position runs
    // through all four lists towards it.
    const int total = static_cast<int>(names.Vendors.Size() + names.Customers.Size() + names.Expense.Size()
                                       + names.Income.Size());
    CheckProgress(QStringLiteral("Validating QBO rules..."), 0, total, true);
    Pump();
    CommAddLine(QString());
    CommAddBoldLine(QStringLiteral("Checking missing rule entities against QuickBooks Online..."));
    ShowActivity();
    Pump();

    // Takes the progress display away on each way out from here on, including a sign-in that could
    // not be renewed and an exception.
    const auto done = qScopeGuard([] { CheckProgress(QString(), 0, 0, false); });
    std::unique_ptr<TQBOClient> qbo = CheckClient();
    if (!qbo)
        return;
    TQBOCheck check;
    check.Client = qbo.get();
    int position = 0;
    ResolveQBONameList(check, names.Vendors, QStringLiteral("Checking Vendors..."), QStringLiteral("Vendor"), position,
                       total);
    ResolveQBONameList(check, names.Customers, QStringLiteral("Checking Customers..."), QStringLiteral("Customer"),
                       position, total);
    ResolveQBONameList(check, names.Expense, QStringLiteral("Checking Expense Accounts..."), QStringLiteral("Expense"),
                       position, total);
    ResolveQBONameList(check, names.Income, QStringLiteral("Checking Income Accounts..."), QStringLiteral("Income"),
                       position, total);
    WriteCheckSummary(check);
}

// Creates the names kept back by RunQBOValidateAutoCreate() while a statement is sent. A null
// needed means every pending name; a list limits it to the names in it, so an empty list creates
// none. A std::exception for one name is reported and skipped, so it does not stop the send.
void RunQBODeferredNames(TQBOClient *sender, const QStringList *needed)
{
    TQBONameState &state = QBONameState();
    // Pending names are good for one call: they are dropped on every exit, also when there is no
    // sender or the client differs.
    const auto empty = qScopeGuard([&] { state.ClearPending(); });
    if (state.Pending.IsEmpty() || !sender)
        return;
    // An id of 0 on either side means the client is not known, and then the comparison is left
    // out.
    if (state.PendingClient != 0 && ClientRowId() != 0 && ClientRowId() != state.PendingClient)
        return;   // collected for another client: never created for this one
    // Filled with trimmed names and compared with letter case ignored, so a needed " acme" matches
    // the pending entry "V|Acme".
    TNameList need;
    if (needed)
        for (const QString &name : *needed)
            need.Add(name.trimmed());
    const QString realm = sender->RealmId();
    const QStringList pending = state.Pending.Items();
    for (const QString &entry : pending) {
        // Entries have one letter, a bar and the name: "V|Acme" gives the letter V and, from
        // position 2, "Acme".
        const QChar letter = entry.at(0);
        const QString name = entry.mid(2).trimmed();
        if (name.isEmpty() || (needed && !need.Has(name)))
            continue;
        const bool customer = letter == QLatin1Char('C');
        const QString kind = customer ? QStringLiteral("Customer") : QStringLiteral("Vendor");
        // The realm is part of the key, so a name refused as a duplicate in one company is still
        // offered in another.
        const QString key = TriedQBONameKey(realm, letter, name);
        if (state.Tried.contains(key))
            continue;
        const QString quoted = Quoted(name);
        QString id;
        try {
            QString existing;
            // Looked up first so that a name already there is passed over without a word. Going
            // straight to the find-or-create call would report it as added, as that call returns
            // an id in both cases.
            OnWorker([&] { existing = customer ? sender->CustomerIdByName(name) : sender->VendorIdByName(name); });
            if (!existing.isEmpty())
                continue;
            OnWorker([&] { id = customer ? sender->FindOrCreateCustomer(name) : sender->FindOrCreateVendor(name); });
        } catch (const std::exception &e) {
            const QString message = ErrorMessage(e);
            if (message.contains(QLatin1String("6240")) || message.contains(QLatin1String("Duplicate Name"))) {
                // Only duplicates are remembered, for the life of the program. A name that failed
                // for another reason, such as a lost connection, is offered again when a later
                // validation keeps it back.
                state.Tried.insert(key);
                CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted
                            + QStringLiteral(" is already in QuickBooks Online under another type."));
                continue;
            }
            CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted
                        + QStringLiteral(" was not added. The lines go in without it."));
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                      QStringLiteral("name not added at posting: ") + ErrorClassName(e) + QStringLiteral(": ") + message,
                      kind + QLatin1Char(' ') + name);
            continue;
        }
        // Without an id the name is not reported as added and does not go into Added.
        if (id.trimmed().isEmpty())
            continue;
        CommAddLine(QStringLiteral("  ") + kind + QLatin1Char(' ') + quoted
                    + QStringLiteral(" was added to QuickBooks Online. A rule this statement uses names it."));
        // Collects over several calls until ClearQBONamesAdded(), so one note can cover all the
        // statements of a send.
        state.Added << QString(letter) + QLatin1Char('|') + name;
        if (DataModule1)
            AddNameToList(customer ? DataModule1->Table_Customers : DataModule1->Table_Vendors, name);
    }
}

// Empties only the names for the note, so QBONamesAddedNote() has to be read first. Pending and
// Tried are left as they are.
void ClearQBONamesAdded() { QBONameState().Added.clear(); }

QString QBONamesAddedNote() { return QBONamesAddedText(QBONameState().Added); }

// Compares the current client's keywords on one page and, if some overlap, moves the table to the
// first rule concerned. For example, SHELL and SHELL OIL overlap because one holds the other. page
// only picks the label in the texts; table must be the one that goes with it.
void CheckDuplicateRules(TMemTable &table, int page)
{
    if (!table.Active())
        return;
    const qint64 client = ClientRowId();
    // Hands the keywords of the client's rows to visit in table order. A visit that returns false
    // ends the walk with the cursor still on its row, which lets the second use below take a
    // bookmark there. Controls are detached during each walk and attached again when it ends or
    // throws.
    const auto clientWords = [&](const std::function<bool(const QString &word)> &visit) {
        table.DisableControls();
        const auto attach = qScopeGuard([&] { table.EnableControls(); });
        TField &clientId = table.FieldByName(QStringLiteral("CLIENT_ID"));
        TField &word = table.FieldByName(QStringLiteral("WORD"));
        for (table.First(); !table.Eof(); table.Next())
            if (clientId.AsLargeInt() == client && !visit(word.AsString()))
                return;
    };
    QStringList words;
    clientWords([&](const QString &word) {
        words << word;
        return true;
    });
    const TKeywordOverlaps found = FindKeywordOverlaps(DuplicateCheckLabel(page), words);
    if (found.Pairs.isEmpty()) {
        InformCard(QStringLiteral("No duplicates"), QString(),
                   QStringLiteral("No conflicting keywords were found for this client."), QStringLiteral("Got it"));
        return;
    }
    InformCard(QStringLiteral("Overlapping keywords found"), OverlapsSubtitle(static_cast<int>(found.Pairs.size())),
               OverlapsText(found.Pairs), QStringLiteral("Show me"), QStringLiteral("TVRULES"));
    // The first offending rule becomes the current row (the walk stops on it).
    const QString first = found.FirstWord.toUpper();
    TBookmark at;
    clientWords([&](const QString &word) {
        if (word.trimmed().toUpper() != first)
            return true;
        at = table.GetBookmark();
        return false;
    });
    // Done after the walk has attached the controls again, and only if a row was found and its
    // bookmark still holds.
    if (table.BookmarkValid(at))
        table.GotoBookmark(at);
}
