/*
 * Adds vendors, customers and accounts to QuickBooks from the rules screen and carries the new
 * name back into the program's lists and, on most paths, the rule. RunAddNameDialog asks for the
 * name and lets the client row's USE_QBO decide the path. The Desktop path checks the open company
 * file and then drives one shared set of QuickBooks components; the Online path builds a client
 * object for the row, renews its sign-in and finds or creates the entry. Both do their QuickBooks
 * calls through OnWorker, while cards, lists and rule tables are handled outside the worker's
 * function. The client row must therefore stay the same from the question to the end.
 */
#include "uNameService.h"

#include "uParagraphBreak.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "clients/uClientRow.h"
#include "clients/uQBOConnect.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBAppName.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOError.h"
#include "rules/uRuleChangeLog.h"
#include "rules_ui/uRuleServiceCards.h"
#include "services/uQBRelease.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"

#include <QApplication>

#include <typeinfo>

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Turns off the slow-network toast for OnWorker's waits, which have a working card of their own.
TMainThreadWaitOptions QuickBooksWait()
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    return options;
}

// One QuickBooks call while the user waits, under the working card (an open card takes the step).
void OnWorker(const QString &step, const std::function<void()> &work)
{
    // The card lives as long as this scope, so it is gone when the work returns or throws. Callers
    // capture locals by reference and read them right after the call, and their catch blocks
    // expect the work's exceptions to come out here; both depend on the wait lasting until the
    // work has ended.
    TWorkCardScope card({QStringLiteral("Adding to QuickBooks"), step, ClientNameTrimmed(), QString(), ClientQuickBooksWhere()});
    RunOnWorkerAndWait(work, QuickBooksWait());
}

// Gives the class name for log lines. QuickBooks component errors carry a name of their own, which
// is preferred to the C++ type name.
QString ClassOf(const std::exception &e)
{
    if (const auto *kit = dynamic_cast<const EiqbError *>(&e))
        return QString::fromLatin1(kit->ClassName());
    return ErrorTypeName(e);
}

TTVBridgeTable *Clients()
{
    return DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
}

// An empty answer covers a missing data module, a closed or empty table, a missing field and a
// blank value alike, so callers treat all of these as "not filled in".
QString ClientFieldText(const char *field)
{
    TTVBridgeTable *clients = Clients();
    if (!clients || !clients->Active() || clients->IsEmpty())
        return {};
    const TField *f = clients->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// Null and unreadable count as false. For USE_QBO this means the Desktop path is taken, and for
// GENERAL_JOURNAL that the separate deposit and debit tables are used.
bool ClientFieldFlag(const char *field)
{
    TTVBridgeTable *clients = Clients();
    if (!clients || !clients->Active() || clients->IsEmpty())
        return false;
    const TField *f = clients->FindField(QString::fromLatin1(field));
    return f && !f->IsNull() && f->AsBoolean();
}

void ShowActivityFront()
{
    if (DataHooks().ShowActivityWindow)
        DataHooks().ShowActivityWindow();
    // Lets pending window messages run, so the activity window can appear with its lines before
    // the QuickBooks call starts.
    DataProcessMessages();
}

void SendActivityBack()
{
    if (DataHooks().SendActivityWindowBack)
        DataHooks().SendActivityWindowBack();
}

void GotIt(const QString &title, const QString &body, const QString &icon = {})
{
    InformCard(title, QString(), body, QStringLiteral("Got it"), icon, QString(), QStringLiteral("rules_qbo_name"));
}

// Sign-in steps of a QuickBooks Online name: the client built for the current row, renewed when
// needed; false (after its card) when the sign-in cannot be renewed.
std::unique_ptr<TQBOClient> SignedInClient(const QString &kind, const QString &name)
{
    std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
    try {
        OnWorker(QStringLiteral("Renewing the QuickBooks Online sign-in"), [&] { qbo->RefreshIfNeeded(); });
    } catch (const EQBOInvalidGrant &) {
        // False means the sign-in was not restored, and the null result makes the caller stop
        // without a second card.
        if (!HandleQBOInvalidGrant())
            return nullptr;
        // This object was built before the sign-in was repaired, so it has to take over the tokens
        // now in the client row; otherwise it would go on with the refused ones.
        AdoptClientRowTokens(*qbo);
    } catch (const std::exception &e) {
        // Any other failure is logged with its class and the name being added, then shown as a
        // card. The log line keeps the technical text, which the card leaves out.
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("sign-in could not be renewed to add a name: ") + ClassOf(e) + QStringLiteral(": ")
                      + ErrorMessage(e),
                  kind + QLatin1Char(' ') + name);
        GotIt(QStringLiteral("Sign in to QuickBooks Online again"),
              QStringLiteral("Tavrel couldn't renew this client's QuickBooks Online sign-in.") + kTwoBreaks
                  + QStringLiteral("Please disconnect from QuickBooks Online on the Clients screen and connect again."));
        return nullptr;
    }
    return qbo;
}

void AddCreatedToLists(const QString &kind, const QString &name)
{
    if (!DataModule1)
        return;
    if (kind.compare(QLatin1String("Vendor"), Qt::CaseInsensitive) == 0) {
        AddNameToList(DataModule1->Table_Vendors, name);
        return;
    }
    if (kind.compare(QLatin1String("Customer"), Qt::CaseInsensitive) == 0) {
        AddNameToList(DataModule1->Table_Customers, name);
        return;
    }
    // Whatever is not a vendor, customer or income counts as an expense here. RunQBOEntityCreate
    // has refused unknown kinds before it calls this, so a new caller must check the kind too.
    const QString type = kind.compare(QLatin1String("Income"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Income")
                                                                                         : QStringLiteral("Expense");
    AddNameToList(DataModule1->Table_ChartofAccounts, name, type);
    AddNameToList(DataModule1->Table_Deposit_Accounts, name, type);
}

// Puts a name into the rule tables that are being edited or inserted.
void SetInEditedRules(std::initializer_list<TMemTable *> tables, const char *field, const char *noneFlag,
                      const QString &name)
{
    for (TMemTable *table : tables) {
        // Tables that are merely browsing are skipped, so adding a name does not open a rule for
        // editing. Null entries are allowed in the list.
        if (!table || (table->State() != dsEdit && table->State() != dsInsert))
            continue;
        table->FieldByName(QString::fromLatin1(field)).SetAsString(name);
        // The flag marks a rule that has no party; it is cleared because a name has just been set.
        // Account fields have no such flag and pass null.
        if (noneFlag)
            table->FieldByName(QString::fromLatin1(noneFlag)).SetAsBoolean(false);
    }
}

// Puts the name into the current rule, editing it when it is browsing.
void SetInCurrentRule(TMemTable *table, const char *field, const char *noneFlag, const QString &name)
{
    // An empty table is refused only while browsing, since a rule being inserted into an empty
    // table is still a valid target.
    if (!table || !table->Active() || (table->IsEmpty() && table->State() == dsBrowse))
        return;
    if (table->State() == dsBrowse)
        table->Edit();
    if (table->State() != dsEdit && table->State() != dsInsert)
        return;   // the user left the edit as it was
    // The record stays in edit or insert state afterwards. Nothing here posts it, so the user can
    // still save or cancel the change.
    table->FieldByName(QString::fromLatin1(noneFlag)).SetAsBoolean(false);
    table->FieldByName(QString::fromLatin1(field)).SetAsString(name);
}

bool IsVendorOrCustomer(TAddNameDialog dialog)
{
    return dialog == TAddNameDialog::Vendor || dialog == TAddNameDialog::Customer;
}

// QuickBooks Desktop, vendor or customer: the look-up, the add, and the name into the rule.
bool AddQBDVendorOrCustomer(TAddNameDialog dialog, QString name)
{
    const bool vendor = dialog == TAddNameDialog::Vendor;
    const QString word = vendor ? QStringLiteral("vendor") : QStringLiteral("customer");
    const QString Word = vendor ? QStringLiteral("Vendor") : QStringLiteral("Customer");
    TMemTable *list = vendor ? DataModule1->Table_Vendors : DataModule1->Table_Customers;
    bool failed = false;
    // Looks in the local list first, which spares a call to QuickBooks. If the user types "acme
    // inc" and the list answers "Acme Inc", nothing is added and the rule gets "Acme Inc".
    const QString listed = ListedName(list, name);
    if (!listed.isEmpty()) {
        TellAlreadyInQuickBooks(word, name, listed);
        name = listed;
    } else {
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Adding ") + Word + QLatin1Char(' ') + Quoted(name));
        CommAddLine(QStringLiteral("  to client ") + Quoted(ClientFieldText("CLIENT_NAME")));
        CommAddLine(QStringLiteral("  Please wait..."));
        CommAddLine(QString());
        ShowActivityFront();
        QString refId;
        try {
            refId = AddQBDName(vendor ? QLatin1Char('V') : QLatin1Char('C'), name);
        } catch (const ENameNotAdded &e) {
            const TCardOverOwnWindowsOnly overTavrel;   // the user goes to QuickBooks' window with it open
            InformCard(QStringLiteral("Wrong company file open"), ClientFieldText("CLIENT_NAME"), e.Text(),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"), QString(), QStringLiteral("rules_qbd_file"));
            SendActivityBack();
            return false;
        } catch (const EiqbError &e) {
            // A refusal because the name already exists does not count as a failure: the card is
            // shown, but the name still goes into the rule below. Any other refusal ends the
            // method before the rule is touched.
            failed = !IsAlreadyExistsError(e.Message());
            TellQBCreateRefused(word, name, e.Message(), QStringLiteral("rules_window"));
            SendActivityBack();
        }
        // A reference id is the sign that QuickBooks made the entry. Without one the local lists
        // are left alone.
        if (!refId.isEmpty()) {
            AddNameToList(list, name);
            // A new customer joins the vendor list as well. In a journal client the customer's
            // name ends up in VENDOR_ACCOUNT, as the branch below shows.
            if (!vendor)
                AddNameToList(DataModule1->Table_Vendors, name);
            CommAddLine(Word + QLatin1Char(' ') + Quoted(name) + QStringLiteral(" inserted into QuickBooks."));
            CommAddLine(QString());
            InformCard(Word + QStringLiteral(" added"), QString(),
                       Word + QLatin1Char(' ') + Quoted(name) + QStringLiteral(" was added to QuickBooks."),
                       QStringLiteral("Done"), QStringLiteral("TVDONE"), QString(), QStringLiteral("rules_name_added"));
            SendActivityBack();
        }
    }
    if (failed)
        return false;
    // The journal flag outranks the kind. A customer added for a journal client goes into
    // VENDOR_ACCOUNT of Table_Rules; without the flag the same customer goes into CUSTOMER_ACCOUNT
    // of Table_Deposit_Rules.
    const bool journal = ClientFieldFlag("GENERAL_JOURNAL");
    if (journal)
        SetInCurrentRule(DataModule1->Table_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", name);
    else if (vendor)
        SetInCurrentRule(DataModule1->Table_Debit_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", name);
    else
        SetInCurrentRule(DataModule1->Table_Deposit_Rules, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", name);
    return true;
}

// QuickBooks Desktop, income or expense account: the whole name is one account.
bool AddQBDAccountDialog(TAddNameDialog dialog, const QString &name)
{
    const bool income = dialog == TAddNameDialog::IncomeAccount;
    CommAddLine(QString());
    CommAddLine((income ? QStringLiteral("Adding Income Account ") : QStringLiteral("Adding Expense Account ")) + Quoted(name));
    CommAddLine(QStringLiteral("  to client ") + Quoted(ClientFieldText("CLIENT_NAME")));
    CommAddLine(QStringLiteral("  Please wait..."));
    CommAddLine(QString());
    ShowActivityFront();
    TiqbAccount &account = income ? *RulesKit().iqbAccount2 : *RulesKit().iqbAccount1;
    QString refId;
    try {
        // Runs before the component connects. A different open file raises ENameNotAdded, which is
        // caught below and shown as a card, so nothing is added to the wrong company.
        RequireClientCompanyFile();
        OnWorker(QStringLiteral("Adding the account ") + Quoted(name), [&] {
            account.SetQBConnectionString(kTavrelApp);
            account.OpenQBConnection();
            // The component is shared between calls, so the parent is emptied explicitly.
            // "Travel:Air" is sent whole as one account name here, unlike in AddRulesAccountPath,
            // which splits it.
            account.SetParentName(QString());
            account.SetAccountName(name);
            QBDTimeBegin(income ? QStringLiteral("uRules:1169 iqbAccount2.Add") : QStringLiteral("uRules:1246 iqbAccount1.Add"));
            try {
                account.Add();
            } catch (...) {
                // The timing is ended and the connection closed before the error travels on,
                // because the lines after Add are skipped on this path.
                QBDTimeEnd();
                account.CloseQBConnection();
                throw;
            }
            NoteListAdded(QStringLiteral("an account"));
            QBDTimeEnd();
            refId = account.RefId();
            account.CloseQBConnection();
        });
    } catch (const ENameNotAdded &e) {
        const TCardOverOwnWindowsOnly overTavrel;   // the user goes to QuickBooks' window with it open
        InformCard(QStringLiteral("Wrong company file open"), ClientFieldText("CLIENT_NAME"), e.Text(), QStringLiteral("Got it"),
                   QStringLiteral("TVWARN"), QString(), QStringLiteral("rules_qbd_file"));
        SendActivityBack();
        return false;
    } catch (const EiqbAccount &e) {
        TellQBCreateRefused(income ? QStringLiteral("income account") : QStringLiteral("expense account"), name,
                            e.Message(), QStringLiteral("rules_window"));
        SendActivityBack();
        return false;
    }
    if (refId.isEmpty())
        return false;
    // Income accounts also go into the deposit accounts list; both kinds go into the chart. This
    // path updates lists and leaves the current rule as it is.
    if (income)
        AddNameToList(DataModule1->Table_Deposit_Accounts, name);
    AddNameToList(DataModule1->Table_ChartofAccounts, name);
    CommAddLine(QStringLiteral("Account ") + Quoted(name) + QStringLiteral(" inserted into QuickBooks."));
    CommAddLine(QString());
    InformCard(QStringLiteral("Account added"), QString(),
               QStringLiteral("Account ") + Quoted(name) + QStringLiteral(" was added to QuickBooks."), QStringLiteral("Done"),
               QStringLiteral("TVDONE"), QString(), QStringLiteral("rules_name_added"));
    SendActivityBack();
    return true;
}

} // namespace

namespace {

// Holds the one kit pointer. It is returned by reference so that RulesKit can fill it and
// ResetRulesKitForTests can empty it.
TRulesKit *&KitSlot()
{
    static TRulesKit *kit = nullptr;
    return kit;
}

} // namespace

TRulesKit &RulesKit()
{
    TRulesKit *&kit = KitSlot();
    if (!kit) {
        // Built at first use and then kept, so settings made on a component carry over to the next
        // call. Each user must set the name, and the parent where it matters, before Add.
        kit = new TRulesKit{new TiqbVendor, new TiqbCustomer, new TiqbAccount, new TiqbAccount};
        // The account type is fixed here once: iqbAccount1 adds expenses and iqbAccount2 income.
        // Callers choose the type by choosing the component, so these two must not be swapped.
        kit->iqbAccount1->SetAccountType(atExpense);
        kit->iqbAccount2->SetAccountType(atIncome);
        RegisterQBReleaseObjects(TQBReleaseScreen::RulesScreen,
                                 std::vector<std::pair<QString, TiqbComponent *>>{{QStringLiteral("iqbVendor1"), kit->iqbVendor1},
                                                                                  {QStringLiteral("iqbAccount1"), kit->iqbAccount1},
                                                                                  {QStringLiteral("iqbCustomer1"), kit->iqbCustomer1},
                                                                                  {QStringLiteral("iqbAccount2"), kit->iqbAccount2}});
    }
    return *kit;
}

void ResetRulesKitForTests()
{
    TRulesKit *&kit = KitSlot();
    if (!kit)
        return;
    // Must come before the deletes, since the registry holds raw pointers to these components.
    UnregisterQBReleaseObjects(TQBReleaseScreen::RulesScreen);
    delete kit->iqbVendor1;
    delete kit->iqbCustomer1;
    delete kit->iqbAccount1;
    delete kit->iqbAccount2;
    delete kit;
    // Emptying the slot makes the next RulesKit call build and register a new kit instead of
    // returning the deleted one.
    kit = nullptr;
}

void RequireClientCompanyFile()
{
    // The client's data is read before the worker starts, so the worker gets a plain copy and does
    // not touch the client table.
    const TClientQB client = CurrentClientQB();
    QString open;
    bool other = false;
    OnWorker(QStringLiteral("Checking the company file QuickBooks has open"),
             [&] { other = OtherCompanyFileOpen(client.NeedFile, open); });
    // Thrown after OnWorker has returned, so the working card is already closed when a caller
    // shows its own card. The exception's text names both the open file and the needed one.
    if (other)
        throw ENameNotAdded(DifferentCompanyFileText(open, client.NeedFile));
}

// Adds an account together with its parents, one level at a time from the top, on a connection the
// caller has already opened. For "Travel:Air:Fees" it adds Travel with no parent, Air under
// "Travel", then Fees under "Travel:Air".
void AddRulesAccountPath(TiqbAccount &account, const QString &name, bool ignoreLastRefusal)
{
    // Parts are trimmed and blank ones dropped, so "Travel: :Air" gives the two levels Travel and
    // Air. A name made of colons alone leaves no levels, and nothing is added.
    QStringList levels;
    for (const QString &part : name.split(QLatin1Char(':')))
        if (!part.trimmed().isEmpty())
            levels << part.trimmed();
    // Without a colon the name is used exactly as given, including any spaces around it.
    if (!name.contains(QLatin1Char(':')))
        levels = QStringList{name};
    QString path;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const bool last = i == levels.size() - 1;
        account.SetAccountName(levels[i]);
        account.SetParentName(path);
        try {
            account.Add();
            NoteListAdded(QStringLiteral("an account"));
        } catch (const EiqbAccount &e) {
            // Only the last level can fail the call, and only when the caller wants refusals
            // reported and the reason is not that the account exists. Refused parents are passed
            // over; if one is really missing, the refusal of its child is what shows it.
            if (last && !ignoreLastRefusal && !IsAlreadyExistsError(e.Message())) {
                // The parent is cleared on the way out too, because the component is shared and a
                // later add could otherwise land under this path.
                account.SetParentName(QString());
                throw;
            }
            // a parent that exists (or that QuickBooks refused) does not stop its children
        }
        // Grows the path with the level just handled, whether it was added or refused, so the next
        // level names its full parent.
        path = path.isEmpty() ? levels[i] : path + QLatin1Char(':') + levels[i];
    }
    account.SetParentName(QString());
}

void CreateQBDAccount(const QString &name, bool income, bool ignoreLastRefusal)
{
    // Checked first and outside the worker step below; when another company file is open the
    // exception goes straight to the caller and no connection is made.
    RequireClientCompanyFile();
    TiqbAccount &account = income ? *RulesKit().iqbAccount2 : *RulesKit().iqbAccount1;
    OnWorker(QStringLiteral("Adding the account ") + Quoted(name), [&] {
        account.SetQBConnectionString(kTavrelApp);
        try {
            // Opened inside the try, so a failed opening also passes through the close before the
            // error goes on.
            account.OpenQBConnection();
            AddRulesAccountPath(account, name, ignoreLastRefusal);
        } catch (...) {
            account.CloseQBConnection();
            throw;
        }
        account.CloseQBConnection();
    });
}

QString AddQBDName(QChar kind, const QString &name, bool *opened)
{
    // Set to false before the first step that can throw. After an exception the caller can then
    // tell whether the connection had been opened: a wrong company file leaves it false, a refused
    // add leaves it true.
    if (opened)
        *opened = false;
    RequireClientCompanyFile();
    const bool vendor = kind == QLatin1Char('V');
    // Choosing the element here also makes sure the kit exists before the worker's function uses
    // it. Any kind other than 'V' is taken as a customer.
    TiqbNameElement &element = vendor ? static_cast<TiqbNameElement &>(*RulesKit().iqbVendor1)
                                      : static_cast<TiqbNameElement &>(*RulesKit().iqbCustomer1);
    QString refId;
    OnWorker((vendor ? QStringLiteral("Adding the vendor ") : QStringLiteral("Adding the customer ")) + Quoted(name), [&] {
        element.SetQBConnectionString(kTavrelApp);
        try {
            element.OpenQBConnection();
            if (opened)
                *opened = true;
            if (vendor)
                RulesKit().iqbVendor1->SetVendorName(name);
            else
                RulesKit().iqbCustomer1->SetCustomerName(name);
            QBDTimeBegin(vendor ? QStringLiteral("uRules:863 iqbVendor1.Add") : QStringLiteral("uRules:1081 iqbCustomer1.Add"));
            // The inner try ends the timing and the outer one closes the connection, so a failed
            // Add does both in that order before the error reaches the caller.
            try {
                element.Add();
            } catch (...) {
                QBDTimeEnd();
                throw;
            }
            NoteListAdded(vendor ? QStringLiteral("a vendor") : QStringLiteral("a customer"));
            QBDTimeEnd();
            refId = element.RefId();
        } catch (...) {
            element.CloseQBConnection();
            throw;
        }
        element.CloseQBConnection();
    });
    return refId;
}

QString QBONameRefusalReason(const QString &error)
{
    // Quotes QuickBooks Online's own words when the error carries its JSON message field. Errors
    // of another form, such as a dropped connection, get the general sentence instead.
    if (error.contains(QLatin1String("\"Message\":\"")))
        return QStringLiteral("QuickBooks Online said: ") + QBOErrorText(error);
    return QStringLiteral("Tavrel kept a note of what happened for the Tavrel team.");
}

// Creates one entry in QuickBooks Online, or finds the existing one, and returns true only with an
// id in hand. The checks that need no call to QuickBooks Online come first: a name, the app's
// credentials and a connected company. Failures past the blank name show a card, so the caller
// needs no message of its own.
bool RunQBOEntityCreate(const QString &AName, const QString &kind)
{
    const QString name = AName.trimmed();
    if (name.isEmpty())
        return false;
    TTVBridgeTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    const auto settingText = [settings](const char *field) {
        const TField *f = settings && settings->Active() ? settings->FindField(QString::fromLatin1(field)) : nullptr;
        return f ? f->AsString() : QString();
    };
    const TField *testEnv =
        settings && settings->Active() ? settings->FindField(QStringLiteral("QBO_USETESTENVIRONMENT")) : nullptr;
    // A closed settings table, a missing field or a null value all mean the live environment, not
    // the test one.
    const bool sandbox = testEnv && !testEnv->IsNull() && testEnv->AsBoolean();
    if (!QBOAppCredentialsAvailable(sandbox, settingText("QBO_CLIENTID"), settingText("QBO_CLIENTSECRET"))) {
        InformCard(QStringLiteral("QuickBooks Online setup needed"), QStringLiteral("The connection details are not available yet"),
                   QStringLiteral("They normally arrive by themselves.") + kTwoBreaks
                       + QStringLiteral("Please check the internet connection and try again in a moment."),
                   QStringLiteral("Got it"), QString(), QString(), QStringLiteral("rules_qbo_name"));
        return false;
    }
    // The realm id is the QuickBooks Online company's id. Without it there is no company to add
    // to, so the user is sent to connect first.
    if (ClientFieldText("QBO_REALMID").trimmed().isEmpty()) {
        GotIt(QStringLiteral("Not connected yet"),
              QStringLiteral("This client isn't connected to QuickBooks Online yet.") + kTwoBreaks
                  + QStringLiteral("Open Clients, select this client and click ") + Quoted(QStringLiteral("Connect to QuickBooks Online"))
                  + QStringLiteral(" first."),
              QStringLiteral("TVKEY"));
        return false;
    }
    const QString lower = kind.toLower();
    const bool known = lower == QLatin1String("vendor") || lower == QLatin1String("customer")
                       || lower == QLatin1String("expense") || lower == QLatin1String("income");
    if (DataHooks().ShowActivityWindow)
        DataHooks().ShowActivityWindow();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Adding ") + kind + QLatin1Char(' ') + Quoted(name));
    CommAddLine(QStringLiteral("  to QBO client ") + Quoted(ClientFieldText("CLIENT_NAME")) + QStringLiteral("..."));
    CommAddLine(QString());
    DataProcessMessages();

    std::unique_ptr<TQBOClient> qbo = SignedInClient(kind, name);
    if (!qbo)
        return false;
    // Saved at once, because the returns below would otherwise drop a renewed sign-in together
    // with the client object.
    SaveRefreshedTokens(*qbo);
    if (!known) {
        GotIt(QStringLiteral("Something unexpected happened"),
              QStringLiteral("Tavrel didn't recognize the type ") + Quoted(kind) + QStringLiteral(". Please contact ")
                  + QStringLiteral("support."));
        return false;
    }
    QString id;
    try {
        OnWorker(QStringLiteral("Adding the ") + lower + QLatin1Char(' ') + Quoted(name), [&] {
            // Find or create means that a name already in QuickBooks Online still gives an id, so
            // a repeated request counts as success. The last branch handles both account kinds;
            // unknown kinds were turned away above.
            if (lower == QLatin1String("vendor"))
                id = qbo->FindOrCreateVendor(name);
            else if (lower == QLatin1String("customer"))
                id = qbo->FindOrCreateCustomer(name);
            else
                id = qbo->FindOrCreateAccount(name, lower == QLatin1String("income") ? QStringLiteral("Income")
                                                                                      : QStringLiteral("Expense"),
                                              QString());
        });
    } catch (const std::exception &e) {
        const QString message = ErrorMessage(e);
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("name not added: ") + ClassOf(e) + QStringLiteral(": ") + message, kind + QLatin1Char(' ') + name);
        GotIt(QStringLiteral("Not added to QuickBooks Online"),
              QStringLiteral("Tavrel couldn't add the ") + lower + QLatin1Char(' ') + Quoted(name)
                  + QStringLiteral(" to QuickBooks Online.") + kTwoBreaks + QBONameRefusalReason(message));
        return false;
    }
    // Saved a second time, since the call just made may have renewed the tokens again.
    SaveRefreshedTokens(*qbo);
    // No exception but a blank id leaves the result uncertain, so the lists stay unchanged and the
    // user is asked to look in QuickBooks Online.
    if (id.trimmed().isEmpty()) {
        GotIt(QStringLiteral("Not confirmed by QuickBooks Online"),
              QStringLiteral("QuickBooks Online did not confirm the new ") + lower + QLatin1Char(' ') + Quoted(name)
                  + QStringLiteral(".") + kTwoBreaks + QStringLiteral("Please check it in QuickBooks Online."));
        return false;
    }
    AddCreatedToLists(kind, name);
    CommAddLine(kind + QLatin1Char(' ') + Quoted(name) + QStringLiteral(" added."));
    CommAddLine(QString());
    return true;
}

QString AlreadyInQuickBooksText(const QString &kindWord, const QString &typed, const QString &existing)
{
    // Spaces at the ends are ignored but case is not. Typed "acme" against existing "Acme" gets
    // the longer text that explains which spelling the rule uses; " Acme " against "Acme" gets the
    // short one.
    if (typed.trimmed() != existing.trimmed())
        return QStringLiteral("QuickBooks already has the ") + kindWord + QLatin1Char(' ') + Quoted(existing) + QStringLiteral(".")
               + kTwoBreaks + QStringLiteral("QuickBooks reads ") + Quoted(typed) + QStringLiteral(" as the same name, so the rule uses ")
               + Quoted(existing) + QStringLiteral(".") + kTwoBreaks + QStringLiteral("Nothing new was added to QuickBooks.");
    return QStringLiteral("QuickBooks already has the ") + kindWord + QLatin1Char(' ') + Quoted(existing) + QStringLiteral(". ")
           + QStringLiteral("The rule uses it.") + kTwoBreaks + QStringLiteral("Nothing new was added to QuickBooks.");
}

void TellAlreadyInQuickBooks(const QString &kindWord, const QString &typed, const QString &existing)
{
    InformCard(QStringLiteral("Already in QuickBooks"), QString(), AlreadyInQuickBooksText(kindWord, typed, existing),
               QStringLiteral("OK"), QStringLiteral("TVRULES"), QString(), QStringLiteral("rules_already_in_qb"));
}

// Decides whether the vendor of a rule may be filled in: yes for a rule being inserted, for one
// with a blank vendor, or for one whose WORD has changed. An existing vendor is thus kept while
// the word stays the same.
bool PartyFillAllowed(const TMemTable &table)
{
    if (table.State() == dsInsert)
        return true;
    const TField *vendor = table.FindField(QStringLiteral("VENDOR_ACCOUNT"));
    if (vendor && vendor->AsString().trimmed().isEmpty())
        return true;
    const TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word)
        return false;
    // Compares with the value before the edit, ignoring case and outer spaces. From "UBER" to
    // "uber " is no change and gives false; from "UBER" to "UBER EATS" gives true.
    return word->AsString().trimmed().compare(word->OldValue().toString().trimmed(), Qt::CaseInsensitive) != 0;
}

TAddDialogTexts AddDialogTexts(TAddNameDialog dialog)
{
    // The kind texts go on to RunQBOEntityCreate, which compares them in lower case with its four
    // known kinds, so they must not be reworded like the titles. The last value says whether the
    // Desktop name limit applies.
    switch (dialog) {
    case TAddNameDialog::Vendor:
        return {QStringLiteral("New vendor"), QStringLiteral("Vendor name to create in QuickBooks:"), QStringLiteral("Vendor"), true};
    case TAddNameDialog::Customer:
        return {QStringLiteral("New customer"), QStringLiteral("Customer name to create in QuickBooks:"),
                QStringLiteral("Customer"), true};
    case TAddNameDialog::IncomeAccount:
        return {QStringLiteral("New income account"), QStringLiteral("Income account name to create in QuickBooks:"),
                QStringLiteral("Income"), false};
    case TAddNameDialog::ExpenseAccount:
        return {QStringLiteral("New expense account"), QStringLiteral("Expense account name to create in QuickBooks:"),
                QStringLiteral("Expense"), false};
    }
    return {};
}

bool RunAddNameDialog(TAddNameDialog dialog, const QString &proposed)
{
    if (!DataModule1)
        return false;
    const TAddDialogTexts texts = AddDialogTexts(dialog);
    const bool qbo = ClientFieldFlag("USE_QBO");
    // The 41 character limit holds for vendors and customers of Desktop clients. Accounts and all
    // Online names pass 0, which also leaves out the hint.
    const int limit = texts.NameLimit && !qbo ? 41 : 0;
    QString name = proposed;
    if (!InputCard(texts.Title, texts.Prompt, name, limit,
                   limit ? QStringLiteral("QuickBooks keeps names up to 41 characters.") : QString()))
        return false;
    // Trimmed here, once, so the lookups, the QuickBooks calls and the rule fields all work with
    // the same text. A name of spaces alone ends the dialog as if cancelled.
    name = name.trimmed();
    if (name.isEmpty())
        return false;
    if (qbo) {
        // Asked before anything is sent; a true answer ends the dialog with nothing added.
        if (DataModule1->WarnIfClientQBOStranded(false))
            return false;
        if (!RunQBOEntityCreate(name, texts.QBOKind))
            return false;
        // Reached after QuickBooks Online has given an id. The name goes into whichever listed
        // tables are being edited or inserted; if none is, the entry still exists in QuickBooks
        // Online and the result is still true.
        switch (dialog) {
        case TAddNameDialog::Vendor:
            SetInEditedRules({DataModule1->Table_Debit_Rules, DataModule1->Table_Rules}, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", name);
            break;
        case TAddNameDialog::Customer:
            SetInEditedRules({DataModule1->Table_Deposit_Rules}, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", name);
            break;
        case TAddNameDialog::IncomeAccount:
            SetInEditedRules({DataModule1->Table_Deposit_Rules}, "ACCOUNT", nullptr, name);
            break;
        case TAddNameDialog::ExpenseAccount:
            SetInEditedRules({DataModule1->Table_Debit_Rules, DataModule1->Table_Rules}, "ACCOUNT", nullptr, name);
            break;
        }
        return true;
    }
    // Vendors and customers are looked up in the local list before they are added, and then go
    // into the rule. Accounts take the other path, which goes straight to QuickBooks.
    if (IsVendorOrCustomer(dialog))
        return AddQBDVendorOrCustomer(dialog, name);
    return AddQBDAccountDialog(dialog, name);
}
