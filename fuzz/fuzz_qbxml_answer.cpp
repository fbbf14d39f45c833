// QuickBooks Desktop's qbXML answers as the kit reads them: the searches of lists and transactions
// (and the duplicate guard's reading of the transactions they return), the company query, and the
// adds of a journal entry, a deposit, a vendor and an account. The first byte picks the call; the
// rest is QuickBooks' answer to every request of it.
#include "FuzzSupport.h"

#include "platform/qbd/uQBDKit.h"
#include "quickbooks/uDupGuard.h"

#include <memory>

namespace {

QByteArray GAnswer;

// QuickBooks with one company file open that answers every request with the input.
class TAnswerProcessor : public IQBRequestProcessor
{
public:
    void OpenConnection(const QString &) override { FOpen = true; }
    void CloseConnection() noexcept override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    QByteArray ProcessRequest(const QByteArray &) override { return GAnswer; }
    QString CurrentCompanyFileName() override { return QStringLiteral("/srv/qb/Fuzz Company.qbw"); }

private:
    bool FOpen = false;
};

const QString kConnection = QStringLiteral("ApplicationName=\"Tavrel\"");

// The guard's read of the account, then its matchers over rows made from what it read and over a
// few fixed rows.
void GuardRead(bool isCard, bool isJournal, bool sinceStarted)
{
    const QDateTime from(QDate(2024, 1, 1), QTime(0, 0));
    const QDateTime to(QDate(2024, 1, 31), QTime(0, 0));
    const QDateTime started = sinceStarted ? QDateTime(QDate(2024, 2, 2), QTime(9, 0)) : QDateTime();
    const QList<TGuardTxn> txns = ReadQBGuardTxns(QStringLiteral("Checking"), isCard, isJournal, from, to, started);
    QList<TGuardRow> rows;
    int recNo = 1;
    for (const TGuardTxn &txn : txns) {
        TGuardRow row;
        row.RecNo = recNo++;
        row.Date = txn.Date;
        row.DateText = txn.Date.date().toString(QStringLiteral("MM/dd/yyyy"));
        row.Desc = txn.Memo;
        row.Amount = txn.Kind == gtCheck || txn.Kind == gtCCCredit ? -txn.Amount : txn.Amount;
        rows.append(row);
        for (const QString &memo : txn.LineMemos)
            GuardJournalMemoKey(memo);
    }
    rows.append(TGuardRow{recNo++, from, QStringLiteral("01/01/2024"), QStringLiteral("CHECK 1001"),
                          Currency::FromCents(-2500), true});
    rows.append(TGuardRow{recNo++, to, QStringLiteral("01/31/2024"), QStringLiteral("DEPOSIT"),
                          Currency::FromCents(10000), true});
    if (isJournal) {
        CountRowsInJournalMemos(rows, txns, started);
        MatchGuardRows(rows, txns, isCard, started);
    } else {
        MatchGuardTxns(rows, txns, isCard, started);
    }
}

void Search(int queryType, bool namesOnly)
{
    TiqbObjSearch search;
    search.SetQBConnectionString(kConnection);
    search.SetQueryType(queryType);
    if (queryType == qtSpecialQuery)
        search.SetSpecialQueryType(QStringLiteral("OtherName"));
    search.SetRetrieveNamesOnly(namesOnly);
    search.SetActiveStatus(asAll);
    search.Search();
    for (int i = 0; i < search.ResultCount(); ++i) {
        search.ResultName(i);
        search.ResultId(i);
        search.ResultAggregate(i);
    }
}

void CompanyGet()
{
    TiqbCompany company;
    company.SetQBConnectionString(kConnection);
    company.Get();
    company.CompanyName();
}

void AddJournalEntry()
{
    TiqbJournalEntry entry;
    entry.SetQBConnectionString(kConnection);
    entry.SetQBRequestId(QStringLiteral("fuzz-1"));
    entry.SetTransactionDate(QStringLiteral("1/15/2024"));
    entry.SetJournalLineCount(2);
    entry.SetJournalLineAccountName(0, QStringLiteral("Checking"));
    entry.SetJournalLineAmount(0, QStringLiteral("12.50"));
    entry.SetJournalLineAccountName(1, QStringLiteral("Office Supplies"));
    entry.SetJournalLineType(1, jltCredit);
    entry.SetJournalLineAmount(1, QStringLiteral("12.50"));
    entry.Add();
    entry.RefId();
}

void AddDeposit()
{
    TiqbDeposit deposit;
    deposit.SetQBConnectionString(kConnection);
    deposit.SetDepositToAccountName(QStringLiteral("Checking"));
    deposit.SetTransactionDate(QStringLiteral("2024-01-15"));
    deposit.SetDepositLineCount(1);
    deposit.SetDepositLineAccountName(0, QStringLiteral("Sales"));
    deposit.SetDepositLineAmount(0, QStringLiteral("100"));
    deposit.Add();
    deposit.RefId();
}

void AddVendorAndAccount()
{
    TiqbVendor vendor;
    vendor.SetQBConnectionString(kConnection);
    vendor.SetVendorName(QStringLiteral("Corner Bakery"));
    vendor.Add();
    TiqbAccount account;
    account.SetQBConnectionString(kConnection);
    account.SetAccountName(QStringLiteral("Fuel"));
    account.SetParentName(QStringLiteral("Automobile Expense"));
    account.Add();
}

constexpr int kListKinds[] = {qtVendorSearch, qtEmployeeSearch, qtCustomerSearch, qtAccountSearch, qtSpecialQuery,
                              qtCheckSearch,  qtCCCreditSearch, qtCCChargeSearch, qtJournalEntrySearch, qtDepositSearch};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    SetQBRequestProcessorFactory([] { return std::make_unique<TAnswerProcessor>(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::TInput input(data, size);
    const uint8_t choice = input.Byte();
    GAnswer = input.Rest();
    // Each call documents raising the kit's error (EiqbError and its kinds) and nothing else.
    try {
        switch (choice % 8) {
        case 0:
            GuardRead(false, false, choice & 0x80);
            break;
        case 1:
            GuardRead(true, false, choice & 0x80);
            break;
        case 2:
            GuardRead(false, true, choice & 0x80);
            break;
        case 3:
            Search(kListKinds[(choice >> 3) % std::size(kListKinds)], choice & 0x80);
            break;
        case 4:
            CompanyGet();
            break;
        case 5:
            AddJournalEntry();
            break;
        case 6:
            AddDeposit();
            break;
        case 7:
            AddVendorAndAccount();
            break;
        }
    } catch (const EiqbError &) {
        // QuickBooks' refusal or an unreadable answer: what the callers show.
    }
    return 0;
}
