/*
 * Reads the current client's chart of accounts, with its vendor, customer and employee names on
 * request, and creates accounts and names, in QuickBooks Desktop or Online. The calls that work on
 * the current client build a TChartJob on the calling thread, run one of its Run methods on a
 * worker through RunPumping, and copy the outputs once the wait is over. Nothing locks the job, so
 * that order is what keeps both threads apart. AddQBDAccountPath stands outside this: it works
 * directly on the calling thread with its own connection and lets exceptions through.
 */
#include "uClientChart.h"

#include "uAccountTypes.h"
#include "uClientQB.h"
#include "uQBAppName.h"
#include "uQBListCache.h"
#include "uQBO.h"

#include "bridge/uMainThreadWait.h"
#include "qbd/uQBDKit.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {

// The text of the first <tag> element of a qbXML aggregate, its entities undone; empty when none.
QString AggregateText(const QString &AAggregate, const QString &ATag)
{
    // Matches the bare tag only, without attributes, and takes the first one in text order at any
    // depth. A missing end tag gives an empty text, as a missing element does.
    const QString open = QLatin1Char('<') + ATag + QLatin1Char('>');
    const qsizetype start = AAggregate.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = AAggregate.indexOf(QStringLiteral("</") + ATag + QLatin1Char('>'), from);
    if (end < 0)
        return {};
    QString text = AAggregate.mid(from, end - from);
    // The ampersand entity must be undone last: "&amp;lt;" stands for the literal text "&lt;", and
    // undoing it first would turn that into "<".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

bool IsActiveJson(const QJsonObject &AObject)
{
    // An object that does not state Active counts as active; one that does must say true.
    if (!AObject.contains(QStringLiteral("Active")))
        return true;
    return QBOJsonText(AObject, QStringLiteral("Active")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// One call for the current client: the inputs, and what the worker fills; the GUI thread reads the
// outputs only after the worker ended.
struct TChartJob
{
    bool IsQBO = false;
    QString NeedFile;
    std::unique_ptr<TQBOClient> QBO;
    QList<TChartAcct> Chart;
    bool WantNames = false;
    // Separate from OK, because the chart can be read while the names fail.
    bool NamesOK = false;
    QList<TClientName> Names;
    QString CreateName;
    QString CreateType;
    // 'C' creates a customer, any other kind a vendor.
    QChar CreateKind;
    bool OK = false;
    QString Err;

    void AddName(const QString &AName, QChar AKind)
    {
        const QString name = AName.trimmed();
        if (!name.isEmpty())
            Names.append({name, AKind});
    }

    // The company-file check of every Desktop job; false when another file is open.
    bool RightCompanyFile()
    {
        // Runs on the worker before a connection is opened, so that nothing is read from or
        // written to another client's file. It fills Err and OK itself; callers just return on
        // false.
        QString openFile;
        if (!OtherCompanyFileOpen(NeedFile, openFile))
            return true;
        Err = DifferentCompanyFileText(openFile, NeedFile);
        OK = false;
        return false;
    }

    void ReadQBO()
    {
        // Comes before the first request so that the listing goes out with a valid token.
        QBO->RefreshIfNeeded();
        if (const std::optional<QJsonArray> accounts = QBO->ListAccounts()) {
            for (const QJsonValue &value : *accounts) {
                if (!value.isObject())
                    continue;
                const QJsonObject a = value.toObject();
                TChartAcct acct;
                acct.Name = QBOJsonText(a, QStringLiteral("FullyQualifiedName"));
                if (acct.Name.isEmpty())
                    acct.Name = QBOJsonText(a, QStringLiteral("Name"));
                // The key makes both sources agree: "Cost of Goods Sold" from Online and
                // "CostOfGoodsSold" from Desktop are stored as the same type.
                acct.AType = AccountTypeKey(QBOJsonText(a, QStringLiteral("AccountType")));
                acct.Active = IsActiveJson(a);
                if (!acct.Name.trimmed().isEmpty())
                    Chart.append(acct);
            }
        }
        // Set before the names are tried, so a failure there leaves the chart valid. An answer
        // without a list also gets here and yields an empty chart.
        OK = true;
        if (!WantNames)
            return;
        // Vendors already added stay in Names when the customers fail, so with NamesOK false the
        // list may be partial.
        try {
            AddQBONames(QBO->ListVendors(), QLatin1Char('V'));
            AddQBONames(QBO->ListCustomers(), QLatin1Char('C'));
            NamesOK = true;
        } catch (const std::exception &) {
            NamesOK = false;   // the chart stays valid; the caller sees the names were not read
        }
    }

    void AddQBONames(const std::optional<QJsonArray> &AList, QChar AKind)
    {
        // A missing list adds nothing and is not a failure; NamesOK still becomes true.
        if (!AList)
            return;
        for (const QJsonValue &value : *AList) {
            const QJsonObject o = value.toObject();
            // Inactive names are left out, unlike inactive accounts, which stay in the chart with
            // Active false.
            if (!value.isObject() || !IsActiveJson(o))
                continue;
            QString name = QBOJsonText(o, QStringLiteral("FullyQualifiedName"));
            if (name.isEmpty())
                name = QBOJsonText(o, QStringLiteral("DisplayName"));
            AddName(name, AKind);
        }
    }

    void ReadQBD()
    {
        if (!RightCompanyFile())
            return;
        TiqbObjSearch search;
        search.SetQBConnectionString(kTavrelApp);
        try {
            search.SetQueryType(qtAccountSearch);
            search.SetAccountType(atUnspecified);
            search.SetActiveStatus(asAll);
            search.SetMaxResults(9999);
            search.OpenQBConnection();
            search.Search();
            for (int i = 0; i < search.ResultCount(); ++i) {
                const QString aggregate = search.ResultAggregate(i);
                TChartAcct acct;
                acct.Name = AggregateText(aggregate, QStringLiteral("FullName"));
                if (acct.Name.isEmpty())
                    acct.Name = search.ResultName(i);
                acct.AType = AccountTypeKey(AggregateText(aggregate, QStringLiteral("AccountType")));
                // Only an explicit "false" makes an account inactive; a missing element counts as
                // active, as in IsActiveJson.
                acct.Active = AggregateText(aggregate, QStringLiteral("IsActive")).compare(QLatin1String("false"),
                                                                                           Qt::CaseInsensitive) != 0;
                if (!acct.Name.trimmed().isEmpty())
                    Chart.append(acct);
            }
            OK = true;
            if (WantNames) {
                // This inner try keeps a failed name search away from the outer handler, which
                // would make ReadRun report the whole read as failed.
                try {
                    SearchNames(search, qtVendorSearch, QLatin1Char('V'));
                    SearchNames(search, qtCustomerSearch, QLatin1Char('C'));
                    SearchNames(search, qtEmployeeSearch, QLatin1Char('E'));
                    NamesOK = true;
                } catch (const std::exception &) {
                    NamesOK = false;
                }
            }
        } catch (...) {
            // Closes the connection before the exception goes on to ReadRun, which turns it into
            // OK and Err.
            search.CloseQBConnection();
            throw;
        }
        search.CloseQBConnection();
    }

    void SearchNames(TiqbObjSearch &ASearch, int AQueryType, QChar AKind)
    {
        // Reuses the search object and the connection ReadQBD has opened, so this may run only
        // between its open and close. Each search sets its type, status and limit again after the
        // reset.
        ASearch.Reset();
        ASearch.SetQueryType(AQueryType);
        ASearch.SetActiveStatus(asActiveOnly);
        ASearch.SetMaxResults(99999);
        ASearch.Search();
        for (int i = 0; i < ASearch.ResultCount(); ++i) {
            const QString aggregate = ASearch.ResultAggregate(i);
            QString name = AggregateText(aggregate, QStringLiteral("FullName"));
            if (name.isEmpty())
                name = AggregateText(aggregate, QStringLiteral("Name"));
            if (name.isEmpty())
                name = ASearch.ResultName(i);
            AddName(name, AKind);
        }
    }

    void ReadRun()
    {
        try {
            if (IsQBO)
                ReadQBO();
            else
                ReadQBD();
        } catch (const std::exception &e) {
            // OK may already be true here, for instance when closing the connection fails after
            // the chart was read, so it must be taken back.
            OK = false;
            Err = QString::fromUtf8(e.what());
        }
    }

    void CreateRun()
    {
        try {
            if (IsQBO) {
                QBO->RefreshIfNeeded();
                const QString id = QBO->FindOrCreateAccount(CreateName, QBOAccountTypeName(CreateType), QString());
                // Success is judged by the id alone: a call that returns without raising but gives
                // an empty id is a failure.
                OK = !id.isEmpty();
                if (!OK)
                    Err = QStringLiteral("QuickBooks Online did not create the account.");
                return;
            }
            if (!RightCompanyFile())
                return;
            TiqbAccount account;
            account.SetQBConnectionString(kTavrelApp);
            OK = AddAccountLevels(account, CreateName, CreateType, Err);
            account.CloseQBConnection();
        } catch (const std::exception &e) {
            OK = false;
            Err = QString::fromUtf8(e.what());
        }
    }

    void CreateNameRun()
    {
        try {
            if (IsQBO) {
                QBO->RefreshIfNeeded();
                const QString id = CreateKind == QLatin1Char('C') ? QBO->FindOrCreateCustomer(CreateName)
                                                                  : QBO->FindOrCreateVendor(CreateName);
                OK = !id.isEmpty();
                if (!OK)
                    Err = QStringLiteral("QuickBooks Online did not create the name.");
                return;
            }
            if (!RightCompanyFile())
                return;
            // Success is assumed first, because an add refused since the name already exists
            // leaves the client with the wanted name. IsExistsFailure picks out that case; any
            // other message sets OK back to false.
            OK = true;
            try {
                AddQBDName();
            } catch (const std::exception &e) {
                const QString message = QString::fromUtf8(e.what());
                if (!IsExistsFailure(message)) {
                    OK = false;
                    Err = message;
                }
            }
        } catch (const std::exception &e) {
            OK = false;
            Err = QString::fromUtf8(e.what());
        }
    }

    void AddQBDName()
    {
        if (CreateKind == QLatin1Char('C')) {
            TiqbCustomer customer;
            customer.SetQBConnectionString(kTavrelApp);
            customer.SetCustomerName(CreateName);
            customer.OpenQBConnection();
            customer.Add();
            // Reached only when Add did not raise, so a name that already existed is not noted as
            // added.
            NoteListAdded(QStringLiteral("a customer"));
            customer.CloseQBConnection();
            return;
        }
        TiqbVendor vendor;
        vendor.SetQBConnectionString(kTavrelApp);
        vendor.SetVendorName(CreateName);
        vendor.OpenQBConnection();
        vendor.Add();
        NoteListAdded(QStringLiteral("a vendor"));
        vendor.CloseQBConnection();
    }

    // Runs the worker's part in the wait loop with the caller's tick, then hands refreshed tokens on.
    void RunPumping(const std::function<void()> &AProc, const TChartTick &ATick)
    {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        options.Tick = ATick;
        options.TickMs = 30;
        const TWorkerWaitResult waited = WaitForWorker(AProc, options);
        // Overrides whatever the job's own method left in OK and Err.
        if (waited.Error) {
            OK = false;
            Err = QStringLiteral("The QuickBooks job stopped unexpectedly.");
        }
        // Done after the wait, when the worker no longer uses the client, and also after a
        // failure, since the tokens may have been refreshed before it.
        if (QBO)
            SaveRefreshedTokens(*QBO);
    }
};

std::unique_ptr<TChartJob> NewChartJob()
{
    auto job = std::make_unique<TChartJob>();
    // Read on the calling thread so that the worker depends only on the job's copies. Only one of
    // QBO and NeedFile is filled, according to IsQBO.
    const TClientQB client = CurrentClientQB();
    job->IsQBO = client.IsQBO;
    if (job->IsQBO)
        job->QBO = NewQBOClientForCurrentClient();
    else
        job->NeedFile = client.NeedFile;
    return job;
}

} // namespace

bool ReadClientChart(QList<TChartAcct> &AChart, QString &AErr, const TChartTick &ATick)
{
    std::unique_ptr<TChartJob> job = NewChartJob();
    // The lambda goes into a std::function, which must be copyable, so it captures a plain pointer
    // instead of the unique_ptr. The job outlives it, because RunPumping returns before job goes
    // out of scope.
    TChartJob *j = job.get();
    job->RunPumping([j] { j->ReadRun(); }, ATick);
    // Copied on failure too: the caller's old chart is replaced, possibly by a partial one, so the
    // return value decides.
    AChart = job->Chart;
    AErr = job->Err;
    return job->OK;
}

bool ReadClientChartAndNames(QList<TChartAcct> &AChart, QList<TClientName> &ANames, bool &ANamesOK, QString &AErr,
                             const TChartTick &ATick)
{
    std::unique_ptr<TChartJob> job = NewChartJob();
    job->WantNames = true;
    TChartJob *j = job.get();
    job->RunPumping([j] { j->ReadRun(); }, ATick);
    AChart = job->Chart;
    ANames = job->Names;
    // Can be false while the function returns true: the chart is then usable but the names are not
    // complete.
    ANamesOK = job->NamesOK;
    AErr = job->Err;
    return job->OK;
}

bool CreateClientAccount(const QString &AName, const QString &AType, QString &AErr, const TChartTick &ATick)
{
    std::unique_ptr<TChartJob> job = NewChartJob();
    job->CreateName = AName.trimmed();
    job->CreateType = AType;
    if (!job->IsQBO) {
        // QuickBooks Desktop never gets an account of another type than asked: an empty type means
        // Expense, and the types Tavrel does not create are refused before QuickBooks is asked.
        if (AType.trimmed().isEmpty())
            job->CreateType = QStringLiteral("Expense");
        // Written forms are compared by key, so "other expense" passes as OtherExpense while
        // "Bank" is refused. The refusal quotes AType, which cannot be blank here, since a blank
        // type has just become Expense. For QuickBooks Online the type goes on unchecked.
        if (!IsCreatableAccountType(job->CreateType)) {
            AErr = NotCreatableTypeText(AType);
            return false;
        }
    }
    TChartJob *j = job.get();
    job->RunPumping([j] { j->CreateRun(); }, ATick);
    AErr = job->Err;
    return job->OK;
}

bool CreateClientName(const QString &AName, QChar AKind, QString &AErr, const TChartTick &ATick)
{
    std::unique_ptr<TChartJob> job = NewChartJob();
    job->CreateName = AName.trimmed();
    job->CreateKind = AKind;
    TChartJob *j = job.get();
    // The outcome for an existing Desktop name is success, so a true result does not prove that a
    // new entry was made.
    job->RunPumping([j] { j->CreateNameRun(); }, ATick);
    AErr = job->Err;
    return job->OK;
}

bool AddQBDAccountPath(const QString &AFullName, const QString &AType, QString &AErr)
{
    AErr.clear();
    // Unlike CreateClientAccount, a blank type is refused here, not taken as Expense. No
    // company-file check is made either, so the caller has to be sure that the right file is open.
    if (!IsCreatableAccountType(AType)) {
        AErr = NotCreatableTypeText(AType);
        return false;
    }
    TiqbAccount account;
    account.SetQBConnectionString(kTavrelApp);
    try {
        // Two kinds of failure reach the caller: false with AErr filled by AddAccountLevels, and
        // an exception, which is passed on after the connection is closed.
        const bool ok = AddAccountLevels(account, AFullName, AType, AErr);
        account.CloseQBConnection();
        return ok;
    } catch (...) {
        account.CloseQBConnection();
        throw;
    }
}
