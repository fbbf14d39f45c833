/*
 * Checks that the open QuickBooks company file holds the firm's default accounts, vendor and
 * customer, and adds those it lacks. The defaults come from the settings row, and the kit objects
 * are set up once and reused, so each is reset before a new record is filled in. For each default,
 * EnsureSetupDefaults searches by part of the name, looks for the exact name among the results,
 * and adds it only when that fails. PrepareSetupKit readies the objects for this step, while
 * ReadOpenCompanyFile makes the first contact with QuickBooks.
 */
#include "uQBSetupFlow.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "uQBDTiming.h"
#include "uQBListCache.h"

namespace {

const QString kConnection = QStringLiteral("ApplicationName=\"Tavrel\"");

QString Text(TTVBridgeTable *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    TField *f = table->FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

void Say(const TQBSetupSteps &steps, const QString &line)
{
    if (steps.Line)
        steps.Line(line);
}

// One search object serves accounts, vendors and customers, so type and filter are set each time
// and the names are copied out before the next search.
QStringList SearchNames(TiqbObjSearch &search, int queryType, const QString &contains)
{
    search.SetQueryType(queryType);
    search.SetNameContains(contains);
    search.Search();
    QStringList names;
    for (int i = 0; i < search.ResultCount(); ++i)
        names << search.ResultName(i);
    return names;
}

} // namespace

TQBSetupDefaults FirmSetupDefaults()
{
    TTVBridgeTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    // The order must follow the fields of TQBSetupDefaults; all four are texts, so a swap would
    // compile unnoticed. Trimming turns a blank name into an empty one, which the check skips.
    return {Text(settings, "EXPENSE_ACCOUNT").trimmed(), Text(settings, "INCOME_ACCOUNT").trimmed(),
            Text(settings, "VENDOR_NAME").trimmed(), Text(settings, "CUSTOMER_NAME").trimmed()};
}

QString CurrentClientCompanyFile()
{
    TTVBridgeTable *client = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    // The two fields are joined as they stand, so the path must bring its own closing separator.
    return Text(client, "QB_FILE_PATH") + Text(client, "QB_FILE_NAME");
}

bool NameAmongResults(const QStringList &results, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const QString &result : results)
        if (result.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TQBSetupKit::TQBSetupKit()
{
    for (TiqbComponent *c : std::initializer_list<TiqbComponent *>{&iqbCompany1, &iqbObjSearch1, &iqbAccount1,
                                                                    &iqbVendor1, &iqbCustomer1})
        c->SetQBConnectionString(kConnection);
    // Asks for inactive entries as well as active ones, so a default made inactive still counts as
    // present.
    iqbObjSearch1.SetActiveStatus(asAll);
    iqbAccount1.SetAccountType(atExpense);
    iqbVendor1.SetCreditLimit(QStringLiteral("0.00"));
    iqbCustomer1.SetCreditLimit(QStringLiteral("0.00"));
}

void TQBSetupKit::CloseAll() noexcept
{
    iqbCompany1.CloseQBConnection();
    iqbObjSearch1.CloseQBConnection();
    iqbAccount1.CloseQBConnection();
    iqbVendor1.CloseQBConnection();
    iqbCustomer1.CloseQBConnection();
}

void PrepareSetupKit(TQBSetupKit &kit) noexcept
{
    kit.iqbObjSearch1.CloseQBConnection();
    kit.iqbAccount1.CloseQBConnection();
    kit.iqbVendor1.CloseQBConnection();
    kit.iqbObjSearch1.Reset();
    kit.iqbAccount1.Reset();
    kit.iqbVendor1.Reset();
    // Set after Reset, so that it cannot undo these values. The customer object is left alone
    // here; EnsureSetupDefaults resets it before use.
    kit.iqbObjSearch1.SetActiveStatus(asAll);
    kit.iqbAccount1.SetAccountType(atExpense);
    kit.iqbVendor1.SetCreditLimit(QStringLiteral("0.00"));
}

QString ReadOpenCompanyFile(TQBSetupKit &kit)
{
    kit.iqbCompany1.Reset();
    QBDTimeBegin(QStringLiteral("uQB_Setup_Instructions:140 iqbCompany1.Get (FIRST QBD CONNECT)"));
    try {
        kit.iqbCompany1.Get();
    } catch (const std::exception &) {
        // QuickBooks may refuse until the user approves Tavrel; the file comparison decides.
        LogSwallowed("uQBSetupFlow: first company read");
    }
    QBDTimeEnd();
    // Read even after a failed Get. Being upper-cased, it must be compared with a path in upper
    // case or without regard to case.
    return kit.iqbCompany1.Config(QStringLiteral("QBOpencompanyFile")).toUpper();
}

QStringList EnsureSetupDefaults(TQBSetupKit &kit, const TQBSetupDefaults &defaults, const TQBSetupSteps &steps)
{
    QStringList added;
    Say(steps, QStringLiteral("Checking Chart of Accounts..."));
    // Opened before the hub is hidden, so a refused connection raises while the hub is still
    // showing.
    kit.iqbObjSearch1.OpenQBConnection();
    if (steps.HideHub)
        steps.HideHub();
    const auto ensureAccount = [&](const QString &name, TiqbAccountTypes type) {
        // The search also returns longer names: for "Rent", a lone "Rent Expense" does not count
        // and the account is added.
        if (name.isEmpty() || NameAmongResults(SearchNames(kit.iqbObjSearch1, qtAccountSearch, name), name))
            return;
        kit.iqbAccount1.Reset();
        kit.iqbAccount1.SetAccountName(name);
        kit.iqbAccount1.SetAccountType(type);
        kit.iqbAccount1.Add();
        NoteListAdded(QStringLiteral("an account"));
        // Noted only after Add succeeds. If a later step raises, the caller gets no list, though
        // earlier additions stay in the company file.
        added << name;
    };
    ensureAccount(defaults.Expense, atExpense);
    ensureAccount(defaults.Income, atIncome);

    Say(steps, QStringLiteral("Checking Vendors..."));
    if (!defaults.Vendor.isEmpty()
        && !NameAmongResults(SearchNames(kit.iqbObjSearch1, qtVendorSearch, defaults.Vendor), defaults.Vendor)) {
        kit.iqbVendor1.Reset();
        kit.iqbVendor1.SetVendorName(defaults.Vendor);
        kit.iqbVendor1.SetCreditLimit(QStringLiteral("0.00"));
        kit.iqbVendor1.Add();
        NoteListAdded(QStringLiteral("a vendor"));
        added << defaults.Vendor;
    }
    Say(steps, QStringLiteral("Checking Customers..."));
    if (!defaults.Customer.isEmpty()
        && !NameAmongResults(SearchNames(kit.iqbObjSearch1, qtCustomerSearch, defaults.Customer), defaults.Customer)) {
        kit.iqbCustomer1.Reset();
        kit.iqbCustomer1.SetCustomerName(defaults.Customer);
        // Set again after Reset, as the constructor's value may not outlast it.
        kit.iqbCustomer1.SetCreditLimit(QStringLiteral("0.00"));
        kit.iqbCustomer1.Add();
        NoteListAdded(QStringLiteral("a customer"));
        added << defaults.Customer;
    }
    return added;
}
