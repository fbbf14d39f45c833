/*
 * Reads the current client's accounts, vendors and customers from QuickBooks Desktop or QuickBooks
 * Online into the four list tables of DataModule1. bRulesClick picks the source by the USE_QBO
 * flag. Desktop goes through sixteen kit searches run one after another, Online through three
 * service calls, and in both the slow work runs on a worker while the GUI thread waits and fills
 * the tables. The shared state is ListsClientID, which is cleared before the tables are touched
 * and set again only once they are full, so bChartOfAccountsClick and ReuseBatchLists can tell
 * finished lists from a broken read. ChartReadStopped records that the user stopped at the
 * wrong-company card.
 */
#include "uClientLists.h"

#include "uClientRow.h"
#include "uClientsHooks.h"
#include "uQBDLink.h"
#include "uQBOConnect.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/qbd/uQBObjSearch.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBAppName.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"
#include "services/uQBRelease.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uQBDetect.h"
#include "ui/uWorkCard.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Steps run from 0 (the opening line, before a search has run) through 16 for the accounts to 17
// for vendors and 18 for customers, which makes 19. Adding a search to kSteps means moving 17 and
// 18 and this total with it.
constexpr int kWorkSteps = 19;
// Cap on the names one search returns. RunSearch sets it again before each run.
constexpr int kMaxResults = 9999;

// One of the sixteen account searches: the work card's step, the kit's account type, the
// Activity line and the number in the search's name (iqbObjSearch<n>, as the timing log and the
// QuickBooks release name it).
struct TListSearchStep
{
    int Step;
    int AccountType;   // TiqbAccountTypes
    const char *Line;
    // Not the same as the step: Cost of Goods Sold is step 2 but iqbObjSearch3, and Income is step
    // 9 but iqbObjSearch2. It only builds the name; the searches themselves are found by their
    // place in kSteps.
    int SearchNo;
};
// The sixteen account searches in reading order (vendors and customers follow as steps 17 and 18
// on the first search).
const std::vector<TListSearchStep> kSteps = {
    {1, atExpense, "Reading Expenses...", 1},
    {2, atCostOfGoodsSold, "Reading Cost of Goods Sold...", 3},
    {3, atOtherExpense, "Reading Other Expenses...", 4},
    {4, atFixedAsset, "Reading Fixed Asset...", 5},
    {5, atCreditCard, "Reading Credit Card...", 6},
    {6, atOtherCurrentLiability, "Reading Other Current Liability...", 7},
    {7, atLongTermLiability, "Reading Long Term Liability...", 8},
    {8, atEquity, "Reading Equity...", 9},
    {9, atIncome, "Reading Income Accounts...", 2},
    {10, atOtherIncome, "Reading Other Income Accounts...", 10},
    {11, atAccountsPayable, "Reading Accounts Payable...", 11},
    {12, atAccountsReceivable, "Reading Accounts Receivable...", 12},
    {13, atOtherAsset, "Reading Other Assets...", 13},
    {14, atBank, "Reading Bank Accounts...", 14},
    {15, atOtherCurrentAsset, "Reading Other Current Assets...", 15},
    {16, atNonPosting, "Reading Non-Posting Accounts...", 16},
};

// The searches by their place in the reading order (1-based, the expense search left out) in the
// order their types claim a name: income first.
constexpr std::array<int, 15> kTypeOrder = {9, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};

// Searches[i] belongs to kSteps[i]. The slots stay empty until Search() is first called, so code
// that walks them directly has to check for null, as CloseSearches and DesktopAccountTypeMap do.
struct TListsModule
{
    TClientListsState State;
    std::array<std::unique_ptr<TiqbObjSearch>, 16> Searches;
    std::function<void(bool)> ShowForm;
};

TListsModule &Module()
{
    static TListsModule module;
    return module;
}

QString SearchName(int searchNo)
{
    return QStringLiteral("iqbObjSearch%1").arg(searchNo);
}

// The sixteen searches, made together on first use and handed to the tray's QuickBooks release.
TiqbObjSearch &Search(int index)
{
    // The first slot stands for all sixteen: when it is filled the whole set is taken as made and
    // registered.
    auto &searches = Module().Searches;
    if (!searches[0]) {
        std::vector<std::pair<QString, TiqbComponent *>> named;
        for (size_t i = 0; i < searches.size(); ++i) {
            auto search = std::make_unique<TiqbObjSearch>();
            search->SetQBConnectionString(kTavrelApp);
            search->SetRetrieveNamesOnly(true);
            search->SetIncludeLineItems(false);
            search->SetIterateResults(false);
            search->SetActiveStatus(asAll);
            search->SetPaidStatus(psAll);
            search->SetMaxResults(kMaxResults);
            search->SetQueryType(qtAccountSearch);
            search->SetAccountType(TiqbAccountTypes(kSteps[i].AccountType));
            // The release list gets plain pointers while Module() keeps the ownership, so a search
            // must be unregistered before it is destroyed. ResetClientListsForTests keeps that
            // order.
            named.emplace_back(SearchName(kSteps[i].SearchNo), search.get());
            searches[i] = std::move(search);
        }
        RegisterQBReleaseObjects(TQBReleaseScreen::Clients, named);
    }
    return *searches[size_t(index)];
}

// Does nothing until SetClientsFormShown has supplied a callback, so a read also works without the
// clients form.
void ShowForm(bool shown)
{
    if (Module().ShowForm)
        Module().ShowForm(shown);
}

// The rules screen's data-aware controls are off for the length of a read, on every exit.
class TRulesControlsOff
{
public:
    TRulesControlsOff() { Set(false); }
    ~TRulesControlsOff() { Set(true); }
    TRulesControlsOff(const TRulesControlsOff &) = delete;
    TRulesControlsOff &operator=(const TRulesControlsOff &) = delete;

private:
    static void Set(bool enabled)
    {
        if (ClientsHubHooks().SetRulesScreenControlsEnabled)
            ClientsHubHooks().SetRulesScreenControlsEnabled(enabled);
    }
};

// Empties all four tables before a refill. A row still being edited or inserted is cancelled
// first, so a half-typed entry is dropped and the table is out of its edit state when it is
// emptied.
void ClearListTables()
{
    for (TMemTable *t : {DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts, DataModule1->Table_Vendors,
                         DataModule1->Table_Customers}) {
        if (t->State() == dsEdit || t->State() == dsInsert)
            t->Cancel();
        t->EmptyDataSet();
    }
}

// Appends the names (and types, when given) to a list table in one go.
void AppendNames(TMemTable &table, const QStringList &names, const QStringList &types = {})
{
    const int nameField = table.FieldByName(QStringLiteral("Account_Name")).Index();
    // Looked up even when no types are passed, so vendor and customer tables need this column too.
    const int typeField = table.FieldByName(QStringLiteral("Account_Type")).Index();
    TMemTableLoader loader(table);
    for (qsizetype i = 0; i < names.size(); ++i) {
        loader.BeginRow();
        loader.SetText(nameField, names.at(i));
        // Types go with names by position, and a missing one leaves the field blank. The Desktop
        // read passes none and relies on FillAccountTypes to fill the blanks afterwards.
        if (i < types.size())
            loader.SetText(typeField, types.at(i));
        loader.EndRow();
    }
    loader.Commit();
}

void QuickRuleStage(const QString &stage)
{
    if (ClientsHubHooks().QuickRuleLoadStep)
        ClientsHubHooks().QuickRuleLoadStep(stage);
}

// Step 0 and the sixteen account searches share the last text; only steps 17 and 18 have their
// own.
QString StepSubLine(int step)
{
    if (step == 17)
        return QStringLiteral("Reading your vendors from QuickBooks");
    if (step == 18)
        return QStringLiteral("Reading your customers from QuickBooks");
    return QStringLiteral("Reading your accounts from QuickBooks");
}

// One search on a worker in the wait loop, framed in the timing log; its non-empty names.
QStringList RunSearch(TiqbObjSearch &search, const QString &name, int queryType, int line)
{
    // The query type is set on every run because the first search serves three purposes in one
    // read: expense accounts at step 1, vendors at 17 and customers at 18. The next read has to
    // turn it back to accounts.
    search.SetQueryType(queryType);
    search.SetMaxResults(kMaxResults);
    search.SetNameContains(QString());
    PumpPaintMessages();
    QStringList names;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    // The frame is the GUI thread's, around the worker's search.
    QBDTimeBegin(QStringLiteral("uClients:%1 %2.Search").arg(line).arg(name));
    try {
        // The lambda writes to names and the search by reference, which works because this call
        // does not return before the worker is done. The GUI thread must not use either of them in
        // the meantime.
        RunOnWorkerAndWait(
            [&search, &names] {
                search.OpenQBConnection();
                search.Search();
                names.reserve(search.ResultCount());
                for (int i = 0; i < search.ResultCount(); ++i) {
                    const QString name = search.ResultName(i);
                    if (!name.isEmpty())
                        names << name;
                }
            },
            options);
    } catch (...) {
        QBDTimeEnd();
        throw;
    }
    QBDTimeEnd();
    return names;
}

// Runs one search and puts its names in two tables at once. Account names go to both the chart and
// the deposit accounts; vendor and customer names each go to both the vendor and the customer
// table, so after step 18 those two hold the same names.
void ReadStep(int step, int index, int queryType, const QString &line, bool accounts)
{
    CommAddBoldLine(line);
    StepWorkCard(StepSubLine(step), step, kWorkSteps);
    // The number only labels the entry in the timing log: step 17 is logged as "uClients:457
    // iqbObjSearch1.Search".
    const QStringList names = RunSearch(Search(index), SearchName(kSteps[size_t(index)].SearchNo), queryType, 440 + step);
    if (accounts) {
        AppendNames(*DataModule1->Table_ChartofAccounts, names);
        AppendNames(*DataModule1->Table_Deposit_Accounts, names);
    } else {
        AppendNames(*DataModule1->Table_Vendors, names);
        AppendNames(*DataModule1->Table_Customers, names);
    }
    CommAddLine(QStringLiteral("Done."));
    // The "accounts" stage is reported after each of the sixteen account searches, not once at
    // their end.
    QuickRuleStage(accounts ? QStringLiteral("accounts") : step == 17 ? QStringLiteral("vendors") : QStringLiteral("customers"));
    CommAddLine(QString());
}

// Gives a type to the account rows that have none, by looking the trimmed, upper-case name up in
// the map from DesktopAccountTypeMap. A name the map does not know becomes "Expense", which is how
// expense accounts get their type, since their search is left out of the map.
void FillAccountTypes()
{
    try {
        const QHash<QString, QString> types = DesktopAccountTypeMap();
        for (TMemTable *t : {DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts}) {
            TField &name = t->FieldByName(QStringLiteral("Account_Name"));
            TField &type = t->FieldByName(QStringLiteral("Account_Type"));
            t->DisableControls();
            t->First();
            while (!t->Eof()) {
                if (type.AsString().trimmed().isEmpty()) {
                    t->Edit();
                    type.SetAsString(types.value(name.AsString().trimmed().toUpper(), QStringLiteral("Expense")));
                    t->Post();
                }
                t->Next();
            }
            t->First();
            t->EnableControls();
        }
    } catch (const std::exception &e) {
        // The types are a help for the rules screen; the names are what the read is for.
        qWarning("list read: account types left blank: %s", e.what());
    }
}

void CloseSearches()
{
    for (auto &search : Module().Searches)
        if (search)
            search->CloseQBConnection();
}

// Reads the Desktop company's lists; false when the user stopped at the wrong-company card.
void ReadDesktop()
{
    TClientListsState &state = ClientListsState();
    // Taken before the read starts, because StampListsRead is given the count as it stood then and
    // not the one at the end.
    const int addsAtStart = ListAddCount();
    const qint64 started = TClock::TickCount();
    CommShow();
    CommClear();
    QString openFile;
    // Goes round until the right company file is open or the user stops. Any other answer from the
    // check starts again with the detection of QuickBooks.
    for (;;) {
        QBDTimeBegin(QStringLiteral("uClients EnumWindows (QB detection)"));
        DetectQuickBooksLoop(QStringLiteral("Detecting Quickbooks..."));
        QBDTimeEnd();
        CommAddBoldLine(QStringLiteral("Quickbooks detected."));
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Refreshing Chart of Accounts from QuickBooks..."));
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Connecting to QuickBooks, the first connection takes a few seconds..."));
        CommAddLine(QString());
        const TCompanyCheck check = CheckOpenCompany(&openFile);
        if (check == TCompanyCheck::SameCompany)
            break;
        if (check == TCompanyCheck::Stop) {
            // This flag is how the callers learn of the stop, as the function returns nothing. The
            // form has not been hidden and no table has been touched at this point, so the earlier
            // lists stay as they were.
            state.ChartReadStopped = true;
            QBDTimeNote(QStringLiteral("bRulesClick STOPPED by the user, wrong company file open"));
            return;
        }
    }
    ShowForm(false);
    CommClear();
    CommAddLine(QStringLiteral("Detecting Quickbooks..."));
    CommAddLine(QStringLiteral("Please Wait..."));
    // Closes the connections of all searches when the function is left, by an exception too. It is
    // declared after the company check, so the stop above does not reach it.
    struct TClose
    {
        ~TClose() { CloseSearches(); }
    } closeAtEnd;
    {
        TRulesControlsOff controlsOff;
        // Cleared before the tables are emptied: if a later step throws, the half-filled tables
        // belong to no client and are neither reused nor shown in the rules screen.
        state.ListsClientID.clear();
        ClearListTables();
        CommAddLine(QStringLiteral("Reading Chart of Accounts..."));
        StepWorkCard(StepSubLine(0), 0, kWorkSteps);
        for (size_t i = 0; i < kSteps.size(); ++i)
            ReadStep(kSteps[i].Step, int(i), qtAccountSearch, QString::fromLatin1(kSteps[i].Line), true);
        ReadStep(17, 0, qtVendorSearch, QStringLiteral("Reading Vendors..."), false);
        ReadStep(18, 0, qtCustomerSearch, QStringLiteral("Reading Customers..."), false);
        // Has to follow the searches and come before their connections are closed, because it
        // reads the results the search objects still hold.
        FillAccountTypes();
    }
    CommAddLine(QString());
    CommAddBoldLine(QStringLiteral("Chart of Accounts Updated."));
    state.ListsClientID = QString::number(ClientRowId());
    // The file reported by the company check is preferred. Without one, the client row's path and
    // name are joined and upper-cased: "C:\QB\" and "Shop.qbw" give "C:\QB\SHOP.QBW".
    const QString company = openFile.isEmpty() ? (ClientText("QB_FILE_PATH") + ClientText("QB_FILE_NAME")).trimmed().toUpper() : openFile;
    StampListsRead(state.ListsClientID, company, addsAtStart);
    QBDTimeNote(QStringLiteral("Lists: read from QuickBooks (%1 ms)").arg(TClock::TickCount() - started));
}

// The unique names of a QuickBooks Online list, sorted without regard to case (the first spelling
// kept), with the value of each name's first occurrence.
void UniqueSorted(const QJsonArray &rows, const std::function<QString(const QJsonObject &)> &nameOf,
                  const QString &valueMember, QStringList &names, QStringList &values)
{
    // The map does both jobs: its case-folded keys drop repeats and give the order. "Rent",
    // "Bank", "RENT" come out as "Bank", "Rent", with the value that came with "Rent". Rows
    // without a name are skipped.
    QMap<QString, std::pair<QString, QString>> byKey;
    for (const QJsonValue &v : rows) {
        const QJsonObject o = v.toObject();
        const QString name = nameOf(o);
        if (name.isEmpty())
            continue;
        const QString key = name.toCaseFolded();
        if (!byKey.contains(key))
            byKey.insert(key, {name, valueMember.isEmpty() ? QString() : QBOJsonText(o, valueMember)});
    }
    // Appends one value per name, even an empty one, so the two lists stay in step. Nothing is
    // cleared here, so a caller that reuses its lists has to empty them first.
    for (const auto &[name, value] : std::as_const(byKey)) {
        names << name;
        values << value;
    }
}

// One list of QuickBooks Online on a worker in the wait loop.
QJsonArray ListOnWorker(const std::function<std::optional<QJsonArray>()> &call)
{
    std::optional<QJsonArray> rows;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    RunOnWorkerAndWait([&] { rows = call(); }, options);
    // A call that returns no value counts as an empty list; only an exception ends the read.
    return rows.value_or(QJsonArray());
}

// Reads the three Online lists for the current client. Missing setup, a client that is not
// connected or a failed renewal of the sign-in ends in a card and a plain return, before the list
// tables or ListsClientID are changed. A refused grant leaves as EQBOInvalidGrant for
// ReadOnlineWithRetry.
void ReadOnline()
{
    TClientListsState &state = ClientListsState();
    const int addsAtStart = ListAddCount();
    if (!QBOCredentialsAvailableForFirm()) {
        InformCard(QStringLiteral("QuickBooks Online setup needed"), QStringLiteral("The connection details are not available yet"),
                   QStringLiteral("They normally arrive by themselves.\r\n\r\nPlease check the internet connection and try "
                                  "again in a moment."),
                   QStringLiteral("Got it"));
        return;
    }
    const QString realm = ClientText("QBO_REALMID").trimmed();
    if (realm.isEmpty()) {
        InformCard(QStringLiteral("Not connected yet"), QString(),
                   QStringLiteral("This client uses QuickBooks Online, but it is not connected yet.\r\n\r\nIn the QuickBooks "
                                  "Online card, click Connect to QuickBooks Online first."),
                   QStringLiteral("OK"));
        return;
    }
    ShowForm(false);
    CommClear();
    CommAddBoldLine(QStringLiteral("Loading from QuickBooks Online..."));
    CommAddLine(QString());
    std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
    // The tokens as stored before the renewal, kept to see below whether it brought new ones.
    const QString rowRefresh = ClientText("QBO_REFRESHTOKEN");
    const QString rowAccess = ClientText("QBO_ACCESSTOKEN");
    try {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        RunOnWorkerAndWait([&qbo] { qbo->RefreshIfNeeded(); }, options);
    } catch (const EQBOInvalidGrant &) {
        throw;
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("sign-in could not be renewed for the lists: ") + ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e),
                  ClientNameTrimmed());
        InformCard(QStringLiteral("QuickBooks Online did not answer"), QString(),
                   QStringLiteral("Tavrel could not reach QuickBooks Online to renew this client's sign in.\r\n\r\nNothing "
                                  "changed, and the client is still connected.\r\n\r\nYou do not need to sign in again.\r\n\r\n"
                                  "Please check the internet connection and try again in a moment.\r\n\r\nIf it keeps "
                                  "happening, write to ")
                       + QBOSupportAddress() + QStringLiteral("."),
                   QStringLiteral("OK"));
        return;
    }
    // Saves when either token changed, but never when the refresh token is empty, so a stored one
    // is not overwritten with nothing.
    if (!qbo->RefreshToken().isEmpty() && (qbo->RefreshToken() != rowRefresh || qbo->AccessToken() != rowAccess))
        SaveRefreshedTokens(*qbo);
    // Run after each list, since a call may itself have renewed the sign-in. It compares with the
    // client row as it is now, so tokens already saved are not written again.
    const auto saveTokensAfterCall = [&qbo] {
        if (!qbo->RefreshToken().isEmpty() && qbo->RefreshToken() != ClientText("QBO_REFRESHTOKEN"))
            SaveRefreshedTokens(*qbo);
    };
    TRulesControlsOff controlsOff;
    // Cleared although the tables still hold the earlier lists: if one of the reads below throws,
    // those lists stay in place but are no longer taken as current for the client.
    state.ListsClientID.clear();

    // The three lists are read before anything is replaced: a read that fails part way leaves the
    // list tables and the send lists as they were.
    const auto readList = [&](const char *line, const std::function<std::optional<QJsonArray>(TQBOClient &)> &call) {
        CommAddBoldLine(QString::fromLatin1(line));
        const QJsonArray rows = ListOnWorker([&qbo, &call] { return call(*qbo); });
        saveTokensAfterCall();
        CommAddLine(QStringLiteral("Done."));
        CommAddLine(QString());
        return rows;
    };
    const QJsonArray accounts = readList("Reading Chart of Accounts...", [](TQBOClient &c) { return c.ListAccounts(); });
    const QJsonArray vendors = readList("Reading Vendors...", [](TQBOClient &c) { return c.ListVendors(); });
    const QJsonArray customers = readList("Reading Customers...", [](TQBOClient &c) { return c.ListCustomers(); });

    ResetSendLists(realm, addsAtStart);
    SetSendAccounts(&accounts);
    SetSendVendors(&vendors);
    SetSendCustomers(&customers);
    ClearListTables();
    QStringList names, types;
    UniqueSorted(accounts, [](const QJsonObject &o) { return QBOJsonText(o, QStringLiteral("Name")); },
                 QStringLiteral("AccountType"), names, types);
    AppendNames(*DataModule1->Table_ChartofAccounts, names, types);
    AppendNames(*DataModule1->Table_Deposit_Accounts, names, types);
    // Vendors and customers go by their display name, then by their company name. If both are
    // empty, UniqueSorted leaves the row out.
    const auto displayOrCompany = [](const QJsonObject &o) {
        const QString display = QBOJsonText(o, QStringLiteral("DisplayName"));
        return display.isEmpty() ? QBOJsonText(o, QStringLiteral("CompanyName")) : display;
    };
    for (const auto &[rows, table] : {std::pair{&vendors, DataModule1->Table_Vendors}, std::pair{&customers, DataModule1->Table_Customers}}) {
        // Both lists still hold the entries of the previous table, and UniqueSorted only appends.
        names.clear();
        types.clear();
        UniqueSorted(*rows, displayOrCompany, QString(), names, types);
        AppendNames(*table, names);
    }

    CommAddBoldLine(QStringLiteral("QuickBooks Online data loaded."));
    CommAddLine(QString());
    state.ListsClientID = QString::number(ClientRowId());
    FinishSendLists();
    // The "QBO:" prefix with the realm has to match what ReuseBatchLists passes to
    // SetOpenListCompany.
    StampListsRead(state.ListsClientID, QStringLiteral("QBO:") + realm, addsAtStart);
}

// Allows one repeat. When the grant is refused and HandleQBOInvalidGrant returns true, ReadOnline
// runs again from the start with the tokens then in the client row. A second refusal is still
// handed to the recovery, but ends the loop whatever it answers. Other exceptions pass through to
// the caller.
void ReadOnlineWithRetry()
{
    for (int attempt = 1;; ++attempt) {
        try {
            ReadOnline();
            return;
        } catch (const EQBOInvalidGrant &) {
            if (!HandleQBOInvalidGrant() || attempt >= 2)
                return;   // a silent end: the recovery said what there was to say
        }
    }
}

} // namespace

TClientListsState &ClientListsState()
{
    return Module().State;
}

// Maps upper-case account names to type captions from the results of the last Desktop searches.
// The first search is left out because by the end of a read it holds customers, not expenses. When
// a name occurs under two types the earlier one in kTypeOrder wins, so a name in both Income and
// Bank is Income. Before any search has been made the map is empty.
QHash<QString, QString> DesktopAccountTypeMap()
{
    QHash<QString, QString> types;
    for (int searchNo : kTypeOrder) {
        const auto &slot = Module().Searches[size_t(searchNo - 1)];
        if (!slot)
            continue;
        const QString caption =
            AccountTypeCaption(QBAccountTypeKitName(TiqbAccountTypes(kSteps[size_t(searchNo - 1)].AccountType)).mid(2));
        for (int i = 0; i < slot->ResultCount(); ++i) {
            const QString key = slot->ResultName(i).trimmed().toUpper();
            if (!key.isEmpty() && !types.contains(key))
                types.insert(key, caption);
        }
    }
    return types;
}

void SetClientsFormShown(std::function<void(bool shown)> show)
{
    Module().ShowForm = std::move(show);
}

// Reads the lists afresh for the current client. The result is found in ClientListsState: without
// a current client, or when the stranded-connection warning returns true, it leaves with
// ListsClientID as it was. Exceptions of the read pass to the caller.
void bRulesClick()
{
    QBDTimeNote(QStringLiteral("bRulesClick ENTER (user clicked)"));
    TClientListsState &state = ClientListsState();
    state.ChartReadStopped = false;
    if (!DataModule1 || !HasCurrentClient())
        return;
    if (ClientFlag("USE_QBO") && DataModule1->WarnIfClientQBOStranded(false))
        return;
    TWorkCardScope card({QStringLiteral("Reading your QuickBooks lists"), QStringLiteral("The accounts of this client"),
                         ClientNameTrimmed(), QString(), ClientQuickBooksWhere()});
    if (ClientFlag("USE_QBO"))
        ReadOnlineWithRetry();
    else
        ReadDesktop();
}

// Tells a send whether the lists already in the tables will do. True needs the reuse switch on, a
// current client whose row id equals ListsClientID, a chart table with rows, and ListsStillValid
// agreeing. False, also after an error, means the caller should read again.
bool ReuseBatchLists()
{
    TClientListsState &state = ClientListsState();
    if (!state.ListsReuseInPosting)
        return false;
    try {
        // Names the company before the validity check, in the same form ReadOnline stamps its
        // lists with.
        if (ClientFlag("USE_QBO"))
            SetOpenListCompany(QStringLiteral("QBO:") + ClientText("QBO_REALMID").trimmed());
        const QString id = HasCurrentClient() ? QString::number(ClientRowId()) : QString();
        int age = 0;
        if (id.isEmpty() || id == QLatin1String("0") || id != state.ListsClientID || !DataModule1
            || DataModule1->Table_ChartofAccounts->IsEmpty() || !ListsStillValid(id, age))
            return false;
        state.ChartReadStopped = false;
        QBDTimeNote(QStringLiteral("Lists: reused from this batch (age %1 s)").arg(age));
        StepWorkCard(QStringLiteral("Using the accounts and names Tavrel read for this send"), 0, 0);
        return true;
    } catch (const std::exception &e) {
        qWarning("list reuse: read again after an error: %s", e.what());
        return false;
    }
}

// Reads the lists and opens the rules screen only if they were completed for this client.
// Otherwise the log window says whether a wrong company file or a failed read was the cause. The
// form, which a read may have hidden, is shown again on each way out, an exception included.
void bChartOfAccountsClick()
{
    const QString id = QString::number(ClientRowId());
    try {
        bRulesClick();
    } catch (...) {
        ShowForm(true);
        throw;
    }
    TClientListsState &state = ClientListsState();
    if (!state.ChartReadStopped && state.ListsClientID == id) {
        if (ClientsHubHooks().ShowRulesScreen)
            ClientsHubHooks().ShowRulesScreen();
        else
            NoteHubHookUnset("ShowRulesScreen");
        ShowForm(true);
        return;
    }
    QBDTimeNote(QStringLiteral("bChartOfAccounts NOT OPENED stopped=%1 lists=%2")
                    .arg(state.ChartReadStopped ? QStringLiteral("True") : QStringLiteral("False"), state.ListsClientID));
    CommAddLine(QString());
    CommAddLine(state.ChartReadStopped
                    ? QStringLiteral("Stopped, QuickBooks has a different company file open. The Rules window was not opened. "
                                     "Open this client's company file and click Chart of Accounts Rules again.")
                    : QStringLiteral("The Rules window was not opened: this client's accounts, vendors and customers could not "
                                     "be read. Click Chart of Accounts Rules again when QuickBooks is ready."));
    ShowForm(true);
}

void ResetClientListsForTests()
{
    // Comes first because the registration holds plain pointers to the searches destroyed below.
    // With the slots empty, the next Search() makes and registers a new set.
    UnregisterQBReleaseObjects(TQBReleaseScreen::Clients);
    Module().State = TClientListsState();
    for (auto &search : Module().Searches)
        search.reset();
}

// Finds a name without regard to case or outer spaces and returns it as the table spells it: "
// rent " gives "Rent". Empty means not found, or a table that is missing, closed or without the
// name column.
QString ListedName(const TMemTable *table, const QString &name)
{
    if (!table || !table->Active() || !table->FindField(QStringLiteral("Account_Name")))
        return {};
    const QString wanted = name.trimmed();
    TMemTable walk;
    // The walk uses a cursor of its own, so the table's current row, and controls bound to it, do
    // not move.
    walk.CloneCursor(*const_cast<TMemTable *>(table));
    for (walk.First(); !walk.Eof(); walk.Next()) {
        const QString listed = walk.FieldByName(QStringLiteral("Account_Name")).AsString();
        if (listed.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return listed;
    }
    return {};
}

// Adds a name unless ListedName already finds it, so a different case or outer spaces do not make
// a second row. The type is set only when one is given and the table has the column. A failure is
// cancelled and logged but not reported, so a caller that must know has to look the name up
// afterwards.
void AddNameToList(TMemTable *table, const QString &name, const QString &type)
{
    if (!table || !table->Active() || !ListedName(table, name).isEmpty())
        return;
    try {
        table->Append();
        table->FieldByName(QStringLiteral("Account_Name")).SetAsString(name);
        if (TField *f = table->FindField(QStringLiteral("Account_Type")); f && !type.isEmpty())
            f->SetAsString(type);
        table->Post();
    } catch (const std::exception &e) {
        table->Cancel();
        qWarning("%s was not added to the list table: %s", qPrintable(name), e.what());
    }
}
