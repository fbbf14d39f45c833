/*
 * Lists the names of a client's bank or credit-card accounts from QuickBooks Desktop or QuickBooks
 * Online. ReadDestinationAccounts collects what the read needs from the current client into a
 * TAcctReadJob, lets a worker run it while the wait loop holds the caller, and copies the results
 * out afterwards. The job is shared without a lock, so the caller must not touch it before
 * WaitForWorker returns. The two direct readers can also be called without the job.
 */
#include "uAcctRead.h"

#include "uClientQB.h"
#include "uQBAppName.h"
#include "uQBO.h"

#include "qbd/uQBDKit.h"

#include <QJsonObject>
#include <QtDebug>

#include <memory>

namespace {

TAcctWaitCardHook &WaitCardHook()
{
    // Created on first use, so setting the hook does not depend on the order in which units
    // initialise their statics.
    static TAcctWaitCardHook hook;
    return hook;
}

// One read: what the worker fills; the GUI thread reads it only after the worker ended.
struct TAcctReadJob
{
    TAcctKind Kind = akBank;
    bool IsQBO = false;
    QString NeedFile;
    std::unique_ptr<TQBOClient> QBO;
    QStringList Accts;
    QString Err;
    bool OK = false;

    void Run()
    {
        try {
            if (IsQBO) {
                // A missing client is no error yet: ReadDestAccountsQBO answers it with its own
                // text. The try block is needed because the Online calls report failures by
                // raising.
                if (QBO)
                    QBO->RefreshIfNeeded();
                OK = ReadDestAccountsQBO(QBO.get(), Kind, Accts, Err);
            } else {
                OK = ReadDestAccountsQBDFile(NeedFile, Kind, Accts, Err);
            }
        } catch (const std::exception &e) {
            OK = false;
            Err = QString::fromUtf8(e.what());
        }
    }
};

} // namespace

bool ReadDestAccountsQBDFile(const QString &ANeedFile, TAcctKind AKind, QStringList &AList, QString &AErr)
{
    AErr.clear();
    AList.clear();
    QString openFile;
    if (OtherCompanyFileOpen(ANeedFile, openFile)) {
        AErr = DifferentCompanyFileText(openFile, ANeedFile);
        return false;
    }
    TiqbObjSearch search;
    try {
        search.SetQBConnectionString(kTavrelApp);
        search.SetQueryType(qtAccountSearch);
        search.SetAccountType(AKind == akCreditCard ? atCreditCard : atBank);
        search.SetActiveStatus(asAll);
        search.SetMaxResults(9999);
        search.SetNameContains(QString());
        search.OpenQBConnection();
        search.Search();
        search.CloseQBConnection();
        // The connection is already closed here; the results are read from the search object
        // itself.
        for (int i = 0; i < search.ResultCount(); ++i) {
            const QString name = search.ResultName(i);
            if (!name.trimmed().isEmpty())
                AList.append(name);
        }
        return true;
    } catch (const std::exception &e) {
        // Reached from any failing step, also when opening the connection failed. Names appended
        // before the failure stay in AList, so callers must go by the return value.
        search.CloseQBConnection();
        AErr = QString::fromUtf8(e.what());
        return false;
    }
}

bool ReadDestAccountsQBO(TQBOClient *AClient, TAcctKind AKind, QStringList &AList, QString &AErr)
{
    AErr.clear();
    AList.clear();
    if (!AClient) {
        AErr = QStringLiteral("no QuickBooks Online connection");
        return false;
    }
    const std::optional<QJsonArray> accounts = AClient->ListAccounts();
    const QString wanted = AKind == akCreditCard ? QStringLiteral("Credit Card") : QStringLiteral("Bank");
    // No list at all counts as a successful read with no accounts.
    if (!accounts)
        return true;
    for (const QJsonValue &value : *accounts) {
        const QJsonObject account = value.toObject();
        if (QBOJsonText(account, QStringLiteral("AccountType")).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        QString name = QBOJsonText(account, QStringLiteral("FullyQualifiedName"));
        if (name.isEmpty())
            name = QBOJsonText(account, QStringLiteral("Name"));
        if (!name.trimmed().isEmpty())
            AList.append(name);
    }
    return true;
}

QString AcctWaitTitle(TAcctKind AKind)
{
    return AKind == akCreditCard ? QStringLiteral("Reading the credit card accounts")
                                 : QStringLiteral("Reading the bank accounts");
}

bool ReadDestinationAccounts(TAcctKind AKind, QStringList &AList, QString &AErr, QWidget *AOwner)
{
    AErr.clear();
    AList.clear();
    // The current client is read here on the calling thread; the worker sees only the copies in
    // the job.
    const TClientQB client = CurrentClientQB();
    TAcctReadJob job;
    job.Kind = AKind;
    job.IsQBO = client.IsQBO;
    QString where;
    if (job.IsQBO) {
        job.QBO = NewQBOClientForCurrentClient();
        where = QStringLiteral("QuickBooks Online");
    } else {
        job.NeedFile = client.NeedFile;
        where = QStringLiteral("QuickBooks Desktop");
    }

    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    if (WaitCardHook())
        options.Delayed = WaitCardHook()(AOwner, AcctWaitTitle(AKind),
                                         QStringLiteral("QuickBooks is listing them. One moment."), client.Name, where);
    else
        qWarning("reading accounts: no wait card is set; the read waits without one");
    // Set after the hook's window is assigned, because that assignment replaces the whole Delayed
    // value and would overwrite an earlier delay.
    options.Delayed.AfterMs = 250;
    const TWorkerWaitResult waited = WaitForWorker([&job] { job.Run(); }, options);
    if (waited.Error) {
        job.OK = false;
        job.Err = QStringLiteral("The account read stopped unexpectedly.");
    }

    // A token refresh can succeed and the listing after it fail, so the tokens are saved whatever
    // job.OK says; otherwise they would be lost with the job.
    if (job.QBO)
        SaveRefreshedTokens(*job.QBO);
    AList = job.Accts;
    AErr = job.Err;
    return job.OK;
}

void SetAcctWaitCardHook(TAcctWaitCardHook AHook)
{
    WaitCardHook() = std::move(AHook);
}
