/*
 * Creates in QuickBooks what the preflight found missing: accounts in Desktop or Online, customers
 * and vendors in Desktop. An account first needs a type, from the firm's defaults or the connected
 * dialog; then the QuickBooks call goes through RunOnWorkerAndWait. A success is also written to
 * the list tables in DataModule1, so that they know the new name without a reload. A refusal goes
 * to the server log with its technical text and to the person as a card in plain words.
 */
#include "uPreflightCreate.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "platform/qbd/uQBCustomer.h"
#include "platform/qbd/uQBVendor.h"
#include "platform/uErrors.h"
#include "quickbooks/uClientChart.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBO.h"
#include "rules/uPreflightNames.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QScopeGuard>

#include <exception>
#include <typeinfo>

namespace {

const QString kTwoBreaks = QStringLiteral("\r\n\r\n");

// Holds the one dialog hook, empty until it is set. As a static inside a function it is
// constructed on first use, so setting it does not depend on the order in which files initialise
// their globals.
TChooseAccountTypeHook &ChooseTypeHook()
{
    static TChooseAccountTypeHook hook;
    return hook;
}

TMainThreadWaitOptions QuickBooksWait()
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    return options;
}

// The type of the new account: the firm's default type for a default, else the person's choice.
bool TypeFor(const TPreflightProblem &AProblem, const QString &AClientName, const QString &AProduct, QString &AType)
{
    const bool income = ProblemIsIncome(AProblem);
    // Only a problem from the default accounts may take the firm's type unasked. A blank default
    // type falls through to the dialog. AType has to come in empty, because any text already in it
    // would skip the question.
    if (AProblem.RulePage < 0 && DataModule1)
        AType = DataModule1->DefaultAccountType(income).trimmed();
    if (!AType.isEmpty())
        return true;
    // Without a dialog there is no type to create with; the caller treats this like a cancelled
    // dialog.
    if (!ChooseTypeHook()) {
        qWarning("Preflight: no account type dialog is connected; %s is not created", qPrintable(AProblem.Name.trimmed()));
        return false;
    }
    // A confirmed dialog that left the type blank counts as no answer.
    return ChooseTypeHook()(AProblem.Name.trimmed(), AClientName, AProduct, income, AType) && !AType.trimmed().isEmpty();
}

QString ErrorText(const std::exception &e)
{
    return ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

// Adds the name (and its type) to a list table when it is not there; a failure leaves the row out.
void AddToList(TMemTable *ATable, const QString &AName, const QString &AType)
{
    // A missing or closed table, or one without the name column, is passed over quietly:
    // QuickBooks already has the name, and the table is only a local list.
    if (!ATable || !ATable->Active() || !ATable->FindField(QStringLiteral("Account_Name")))
        return;
    // Whatever the table holds, it goes in as the first list with a blank problem. The comparison
    // ignores case, so "office supplies" is not added next to "Office Supplies".
    if (QuickBooksNamesFor(TPreflightProblem{}, TPreflightLists{ATable, nullptr, nullptr, nullptr})
            .contains(AName, Qt::CaseInsensitive))
        return;
    try {
        ATable->Append();
        ATable->FieldByName(QStringLiteral("Account_Name")).SetAsString(AName);
        // Not every list table has to have a type column; customers and vendors come with an empty
        // type.
        if (TField *type = ATable->FindField(QStringLiteral("Account_Type")))
            type->SetAsString(AType);
        ATable->Post();
    } catch (const std::exception &e) {
        // Drops the half-filled record, so the table is not left in the middle of an append. The
        // error ends here and does not turn a successful creation into a failure.
        ATable->Cancel();
        qWarning("Preflight: %s was not added to the list table (%s)", qPrintable(AName), e.what());
    }
}

// Adds one name with a fresh kit object of its kind, on a worker; QuickBooks' refusal raises.
void AddNameInDesktop(const QString &AName, bool ACustomer)
{
    TiqbCustomer customer;
    TiqbVendor vendor;
    // Refers to whichever object fits the kind, without copying it; the other one stays unused.
    // The cast gives both branches the same base type.
    TiqbNameElement &element = ACustomer ? static_cast<TiqbNameElement &>(customer) : vendor;
    // The lambda works on locals by reference, which holds only because this call waits for the
    // worker to finish.
    RunOnWorkerAndWait(
        [&] {
            element.SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
            element.Reset();
            // Set before the connection is opened, so the close also runs when opening or adding
            // throws. The exception then travels on to the caller.
            const auto close = qScopeGuard([&] { element.CloseQBConnection(); });
            element.OpenQBConnection();
            // Each kind has its own setter for the name, so this one step goes through the
            // concrete object instead of the shared base.
            if (ACustomer)
                customer.SetCustomerName(AName);
            else
                vendor.SetVendorName(AName);
            element.Add();
        },
        QuickBooksWait());
}

} // namespace

// Replaces the earlier hook; an empty one disconnects the dialog, and accounts without a default
// type are then not created.
void SetChooseNewAccountTypeHook(TChooseAccountTypeHook hook)
{
    ChooseTypeHook() = std::move(hook);
}

TCreateResult CreateMissingAccountQBD(const TPreflightProblem &AProblem, const QString &AClientName)
{
    const QString name = AProblem.Name.trimmed();
    QString type;
    // No type means the person backed out or no dialog is connected. QuickBooks has not been
    // called yet, so there is no refusal to report.
    if (!TypeFor(AProblem, AClientName, QStringLiteral("QuickBooks Desktop"), type))
        return TCreateResult::crNothing;
    CommAddLine(QStringLiteral("Adding ") + type + QStringLiteral(" account: ") + name + QStringLiteral("..."));
    QString err;
    bool added = false;
    // A refusal can arrive in two ways, as false with a text in err or as an exception. Both end
    // up as added being false with err filled from what is known, and share the refusal path
    // below.
    try {
        RunOnWorkerAndWait([&] { added = AddQBDAccountPath(name, type, err); }, QuickBooksWait());
    } catch (const std::exception &e) {
        added = false;
        err = ErrorText(e);
    }
    if (added) {
        // Only the chart of accounts is updated here, whereas the Online version also fills the
        // deposit accounts.
        AddToList(DataModule1 ? DataModule1->Table_ChartofAccounts : nullptr, name, type);
        CommAddLine(QLatin1Char('"') + name + QStringLiteral("\" added to QuickBooks as ") + type + QLatin1Char('.'));
        return TCreateResult::crCreated;
    }
    ServerLog(QStringLiteral("WARN"), QStringLiteral("PREFLIGHT"),
              QStringLiteral("QuickBooks Desktop did not create a missing account: ") + name + QStringLiteral(" (") + type
                  + QLatin1Char(')'),
              err);
    InformCard(QStringLiteral("QuickBooks did not create the account"), AClientName,
               QStringLiteral("QuickBooks said no to the account below.") + kTwoBreaks
                   + QStringLiteral("Maybe another account, or a list in QuickBooks, already has the same name.") + kTwoBreaks
                   + QStringLiteral("Nothing was sent.") + kTwoBreaks
                   + QStringLiteral("What to do: fix the rule, then click Send to Cloud (Continue) again."),
               QStringLiteral("OK"), QStringLiteral("TVRULES"), name, QStringLiteral("preflight_account_refused"));
    return TCreateResult::crRefused;
}

// Looks for an inactive account of the same name first, then settles the type and creates the
// account, if need be in two attempts. Answers crNothing when no creation was tried, crRefused
// when every attempt failed.
TCreateResult CreateMissingAccountQBO(TQBOClient &AClient, const TPreflightProblem &AProblem, const QString &AClientName)
{
    const QString name = AProblem.Name.trimmed();
    bool inactive = false;
    try {
        RunOnWorkerAndWait([&] { inactive = AClient.AccountInactiveByName(name); }, QuickBooksWait());
    } catch (const std::exception &e) {
        qInfo("Preflight: could not tell whether %s is inactive (%s)", qPrintable(name), e.what());
        // A failed lookup does not stop the work: the account is taken as not inactive, and the
        // creation below shows whether QuickBooks Online accepts it.
        inactive = false;
    }
    if (inactive) {
        InformCard(QStringLiteral("The account is inactive in QuickBooks Online"), AClientName,
                   QStringLiteral("QuickBooks Online has the account below, but it is inactive, so nothing can be posted "
                                  "to it.")
                       + kTwoBreaks
                       + QStringLiteral("What to do: in QuickBooks Online open the Chart of accounts, show the inactive "
                                        "accounts, and make this one active.")
                       + kTwoBreaks + QStringLiteral("Or click Use an existing account and choose a different account."),
                   QStringLiteral("OK"), QStringLiteral("TVRULES"), name, QStringLiteral("preflight_account_inactive"));
        // The card above has already told the person what to do, so this does not count as a
        // refusal.
        return TCreateResult::crNothing;
    }
    QString type;
    if (!TypeFor(AProblem, AClientName, QStringLiteral("QuickBooks Online"), type))
        return TCreateResult::crNothing;
    CommAddLine(QStringLiteral("Adding ") + type + QStringLiteral(" account: ") + name + QStringLiteral("..."));
    QStringList errors;
    // One attempt; answers the new account's id, or an empty string on failure. Exceptions are
    // collected in errors instead of leaving the function, so that a second attempt can follow.
    const auto tryCreate = [&](const QString &subType) {
        QString id;
        try {
            RunOnWorkerAndWait([&] { id = AClient.FindOrCreateAccount(name, type, subType); }, QuickBooksWait());
        } catch (const std::exception &e) {
            errors << ErrorText(e);
        }
        return id;
    };
    const QString subType = QBOAccountSubType(type);
    QString id = tryCreate(subType);
    // The subtype may be what was refused, so the second attempt leaves it out. If there was none
    // to begin with, the same call is not repeated. When both attempts throw, the log shows both
    // errors joined by " / ".
    if (id.isEmpty() && !subType.isEmpty())
        id = tryCreate(QString());
    // The id alone decides. If the second attempt succeeds, the error of the first is dropped.
    if (!id.isEmpty()) {
        CommAddLine(QLatin1Char('"') + name + QStringLiteral("\" added to QuickBooks Online as ") + type + QLatin1Char('.'));
        ServerLog(QStringLiteral("INFO"), QStringLiteral("PREFLIGHT"),
                  QStringLiteral("created a missing account in QuickBooks Online with the type the person chose: %1 (%2)")
                      .arg(name, type),
                  AClientName);
        if (DataModule1) {
            // The new account goes into both tables whatever its type; AddToList skips a table
            // that already has the name.
            AddToList(DataModule1->Table_ChartofAccounts, name, type);
            AddToList(DataModule1->Table_Deposit_Accounts, name, type);
        }
        return TCreateResult::crCreated;
    }
    ServerLog(QStringLiteral("WARN"), QStringLiteral("PREFLIGHT"),
              QStringLiteral("QuickBooks Online did not create a missing account: ") + name + QStringLiteral(" (") + type
                  + QLatin1Char(')'),
              errors.join(QStringLiteral(" / ")));
    InformCard(QStringLiteral("QuickBooks Online did not create the account"), AClientName,
               QStringLiteral("QuickBooks Online said no to the account below.") + kTwoBreaks
                   + QStringLiteral("Maybe it already has an account with that name, or the name is not allowed there.")
                   + kTwoBreaks + QStringLiteral("Nothing was sent.") + kTwoBreaks
                   + QStringLiteral("What to do: create the account in QuickBooks Online, or change the rule, then click "
                                    "Send to Cloud (Continue) again."),
               QStringLiteral("OK"), QStringLiteral("TVRULES"), name, QStringLiteral("preflight_account_refused_online"));
    return TCreateResult::crRefused;
}

// Tries every name and reports the refused ones together at the end. An empty list answers true.
bool CreateMissingNamesQBD(const QList<TPreflightProblem> &AProblems)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore; the guard
    // sees to that on every way out.
    const auto cursorBack = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QStringList refused;
    for (const TPreflightProblem &problem : AProblems) {
        const QString name = problem.Name.trimmed();
        const bool customer = ProblemIsCustomer(problem);
        CommAddLine((customer ? QStringLiteral("Adding Customer: ") : QStringLiteral("Adding Vendor: ")) + name
                    + QStringLiteral("..."));
        // The try stands inside the loop, so one refusal does not stop the rest: of three names
        // with the second refused, the first and third are still added and the answer is false.
        try {
            AddNameInDesktop(name, customer);
            NoteListAdded(customer ? QStringLiteral("a customer") : QStringLiteral("a vendor"));
            if (DataModule1)
                AddToList(customer ? DataModule1->Table_Customers : DataModule1->Table_Vendors, name, QString());
            CommAddLine(QLatin1Char('"') + name + QStringLiteral("\" added to QuickBooks."));
        } catch (const std::exception &e) {
            refused << name;
            ServerLog(QStringLiteral("WARN"), QStringLiteral("PREFLIGHT"), QStringLiteral("could not create a missing name: ") + name,
                      ErrorText(e));
        }
    }
    if (refused.isEmpty())
        return true;
    // One card lists all refused names, one per line. The client's name stays empty because this
    // function is not given it.
    InformCard(QStringLiteral("QuickBooks did not create these names"), QString(),
               QStringLiteral("QuickBooks said no to the names below.") + kTwoBreaks
                   + QStringLiteral("Maybe another list in QuickBooks (customers, vendors or employees) already has the same "
                                    "name.")
                   + kTwoBreaks + QStringLiteral("Nothing was sent.") + kTwoBreaks
                   + QStringLiteral("What to do: fix the rules, then click Send to Cloud (Continue) again."),
               QStringLiteral("OK"), QStringLiteral("TVRULES"), refused.join(QStringLiteral("\r\n")),
               QStringLiteral("preflight_names_refused"));
    return false;
}
