/*
 * Answers whether QuickBooks Desktop has an account or name in up to three steps: the sets filled
 * from the client's tables, then one whole-list read, then a search for the single key if that
 * read was cut. Accounts and names have separate sets and flags, but every search goes through
 * RunSearch on one shared search object. The results of each search join the sets, so later
 * questions can be answered without QuickBooks.
 */
#include "uQBDLookup.h"

#include "bridge/uMainThreadWait.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uQBDTiming.h"

#include <QSet>

namespace {

constexpr int kMaxResults = 9999;
// A search that returns 9999 results may have left some out, so a count above 9998 is taken as
// cut, even for a list of exactly 9999.
constexpr int kCutAbove = 9998;
const QString kOtherName = QStringLiteral("OtherName");

// One list of QuickBooks names: a query type and, for the special query, its kind.
struct TListQuery
{
    int QueryType;
    QString Special;
};

// The whole read and the targeted search both run through this table, so a list added here is
// covered by both.
const TListQuery kNameLists[] = {
    {qtVendorSearch, {}},
    {qtCustomerSearch, {}},
    {qtEmployeeSearch, {}},
    {qtSpecialQuery, kOtherName},
};

void AddNamesOf(TMemTable *table, QSet<QString> &into)
{
    if (!table || !table->Active())
        return;
    TField *name = table->FindField(QStringLiteral("Account_Name"));
    if (!name)
        return;
    table->DisableControls();
    const TBookmark mark = table->GetBookmark();
    for (table->First(); !table->Eof(); table->Next()) {
        const QString text = name->AsString();
        if (!text.trimmed().isEmpty())
            into.insert(PreflightKey(text));
    }
    if (!mark.IsNull() && table->BookmarkValid(mark))
        table->GotoBookmark(mark);
    table->EnableControls();
}

TMainThreadWaitOptions QuickBooksWait()
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    return options;
}

class TQBDLookup final : public IPreflightLookup
{
public:
    TQBDLookup(TMemTable *chart, TMemTable *depositAccts, TMemTable *vendors, TMemTable *customers)
    {
        AddNamesOf(chart, FAllAcct);
        AddNamesOf(depositAccts, FAllAcct);
        AddNamesOf(vendors, FAllNames);
        AddNamesOf(customers, FAllNames);
        FSearch.SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
        RunOnWorkerAndWait([this] { FSearch.OpenQBConnection(); }, QuickBooksWait());
    }
    ~TQBDLookup() override
    {
        // Closing never raises; the worker wait itself does not either.
        WaitForWorker([this] { FSearch.CloseQBConnection(); }, QuickBooksWait());
    }
    TQBDLookup(const TQBDLookup &) = delete;
    TQBDLookup &operator=(const TQBDLookup &) = delete;

    TQBState AccountState(const QString &AName) override
    {
        const QString key = PreflightKey(AName);
        if (FAllAcct.contains(key))
            return TQBState::qsOk;
        if (!FAcctRead)
            ReadAccounts();
        if (FAllAcct.contains(key))
            return TQBState::qsOk;
        // A whole read proves that the key is absent; a cut one does not, so QuickBooks is asked
        // for this key.
        if (!FAcctCut)
            return TQBState::qsMissing;
        const QString trimmed = AName.trimmed();
        const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
        // The last part of the name narrows the search: "Utilities:Phone" looks for "Phone". A
        // result must still equal the full key, so "Office:Phone" does not count.
        const QString filter = colon >= 0 ? trimmed.mid(colon + 1) : trimmed;
        return RunSearch({qtAccountSearch, {}}, key, FAllAcct, filter) ? TQBState::qsOk : TQBState::qsMissing;
    }

    TQBState NameState(const QString &AName) override
    {
        const QString key = PreflightKey(AName);
        if (FAllNames.contains(key))
            return TQBState::qsOk;
        if (!FNamesRead)
            ReadNames();
        if (FAllNames.contains(key))
            return TQBState::qsOk;
        if (!FNamesCut)
            return TQBState::qsMissing;
        for (const TListQuery &list : kNameLists) {
            if (RunSearch(list, key, FAllNames, AName.trimmed()))
                return TQBState::qsOk;
        }
        return TQBState::qsMissing;
    }

private:
    // One search into a set; true when a result has the exact key (or none was asked for).
    bool RunSearch(const TListQuery &list, const QString &exactKey, QSet<QString> &into, const QString &nameFilter)
    {
        // The search object is reused, so each setting is written every time; a filter left from a
        // targeted search would shrink the next whole read.
        FSearch.SetQueryType(list.QueryType);
        FSearch.SetSpecialQueryType(list.Special);
        FSearch.SetActiveStatus(asAll);
        FSearch.SetNameContains(nameFilter);
        FSearch.SetMaxResults(kMaxResults);
        QBDTimeBegin(QStringLiteral("Preflight search %1 %2").arg(list.QueryType).arg(list.Special));
        // The timing frame has to be closed on both ways out, also when the search raises.
        try {
            RunOnWorkerAndWait([this] { FSearch.Search(); }, QuickBooksWait());
        } catch (...) {
            QBDTimeEnd();
            throw;
        }
        QBDTimeEnd();
        // ReadAccounts and ReadNames look at this count right after the search to tell whether it
        // was cut.
        FLastCount = FSearch.ResultCount();
        bool found = exactKey.isEmpty();
        for (int i = 0; i < FLastCount; ++i) {
            const QString key = PreflightKey(FSearch.ResultName(i));
            into.insert(key);
            found = found || key == exactKey;
        }
        return found;
    }

    void ReadAccounts()
    {
        // Set before the read, so a failed read is not tried again for the next account. The
        // failure counts as a cut, which sends AccountState on to the targeted search.
        FAcctRead = true;
        try {
            RunSearch({qtAccountSearch, {}}, {}, FAllAcct, {});
            FAcctCut = FLastCount > kCutAbove;
        } catch (const std::exception &e) {
            qInfo("preflight: the account list was not read whole: %s", e.what());
            FAcctCut = true;
        }
    }

    void ReadNames()
    {
        FNamesRead = true;
        for (const TListQuery &list : kNameLists) {
            try {
                RunSearch(list, {}, FAllNames, {});
            } catch (const std::exception &e) {
                qInfo("preflight: the name lists were not read whole: %s", e.what());
                FNamesCut = true;
                // The remaining lists stay unread, but the cut flag makes NameState search the
                // lists one by one for a key it lacks.
                return;
            }
            // One cut list is enough: after 9999 vendors, 200 customers do not clear the flag.
            FNamesCut = FNamesCut || FLastCount > kCutAbove;
        }
    }

    TiqbObjSearch FSearch;
    QSet<QString> FAllAcct;
    QSet<QString> FAllNames;
    bool FNamesRead = false;
    bool FAcctRead = false;
    bool FNamesCut = false;
    bool FAcctCut = false;
    int FLastCount = 0;
};

} // namespace

std::shared_ptr<IPreflightLookup> NewQBDLookup(TMemTable *AChart, TMemTable *ADepositAccts, TMemTable *AVendors,
                                               TMemTable *ACustomers)
{
    return std::make_shared<TQBDLookup>(AChart, ADepositAccts, AVendors, ACustomers);
}
