// Rules at posting against the QuickBooks stand-ins: split transactions added to tavrel-qbd and read
// back, the Desktop preflight lookup over a large company, and a split on QuickBooks Online that
// creates its account.

#include "AdvPostingFixture.h"

#include "../quickbooks/test_QBDFixture.h"
#include "../quickbooks/test_QBOFixture.h"

#include "rules/uQBDLookup.h"

#include <QRegularExpression>

namespace {

// The lines of a transaction's aggregate: "account amount memo" each, in order.
QStringList LinesOf(const QString &aggregate, const char *lineElement)
{
    // Returns the text of the first element of that name in the block, or an empty string when
    // there is none.
    const auto part = [](const QString &block, const char *element) {
        const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(QLatin1String(element)));
        return re.match(block).captured(1);
    };
    QStringList lines;
    // The lazy group stops at the nearest closing tag, so two lines of a transaction stay two
    // matches. The dot has to match line breaks because the child elements may be spread over
    // several rows.
    const QRegularExpression block(QStringLiteral("<%1>(.*?)</%1>").arg(QLatin1String(lineElement)),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(aggregate); it.hasNext();) {
        const QString b = it.next().captured(1);
        lines << part(b, "FullName") + QLatin1Char(' ') + part(b, "Amount") + QLatin1Char(' ') + part(b, "Memo");
    }
    return lines;
}

// Fetches the single stored transaction of a type. Any other count comes back as text such as "2
// results", in which LinesOf finds no line element, so the caller's comparison then fails on an
// empty list.
QString OnlyAggregate(int queryType)
{
    TiqbObjSearch s;
    s.SetQBConnectionString(kTavrelApp);
    s.SetQueryType(queryType);
    // QuickBooks leaves line items out of query results unless they are asked for, and LinesOf
    // reads nothing else.
    s.SetIncludeLineItems(true);
    s.Search();
    return s.ResultCount() == 1 ? s.ResultAggregate(0) : QStringLiteral("%1 results").arg(s.ResultCount());
}

// Requests whose body holds a text (letter case ignored).
int CountBodies(const QList<QByteArray> &bodies, const QByteArray &part)
{
    int n = 0;
    for (const QByteArray &b : bodies)
        n += b.toLower().contains(part.toLower());
    return n;
}

} // namespace

class PostingQBDTest : public AdvPostingTest
{
protected:
    void SetUp() override
    {
        AdvPostingTest::SetUp();
        ASSERT_TRUE(Qbd.Start()) << qPrintable(Qbd.Error());
        for (const auto &[name, type] : {std::pair{"Checking", atBank}, {"Lease Income", atIncome}, {"Rent", atExpense},
                                         {"Repairs", atExpense}}) {
            TiqbAccount a;
            a.SetQBConnectionString(kTavrelApp);
            a.SetAccountName(QString::fromLatin1(name));
            a.SetAccountType(type);
            a.Add();
        }
    }
    int AddEntries(const QString &kind, const QString &prefix, int count)
    {
        return Qbd.Control(QStringLiteral("list-entries"), {{QStringLiteral("kind"), kind},
                                                            {QStringLiteral("prefix"), prefix},
                                                            {QStringLiteral("first"), 1},
                                                            {QStringLiteral("count"), count},
                                                            {QStringLiteral("width"), 5}});
    }

    QBDStandin Qbd;
};

// Posts one deposit and one check whose rules split them, then reads both back. The percent rule
// gives Rent 60 percent of 1000, which is 600, and leaves 400 on Lease Income. The fixed rule
// takes 25 from 100 for Rent and leaves 75 on Repairs.
TEST_F(PostingQBDTest, SplitDepositAndCheckReachQuickBooks)
{
    AddAdvanced(1, QStringLiteral("P"),
                SplitRuleDef(QStringLiteral("LEASE"), QStringLiteral("Lease Income"), QStringLiteral(R"([{"acc":"Rent","pct":60}])")),
                QStringLiteral("lease"));
    AddAdvanced(2, QStringLiteral("D"),
                SplitRuleDef(QStringLiteral("FIXIT"), QStringLiteral("Repairs"), QStringLiteral(R"([{"acc":"Rent","amt":25}])")),
                QStringLiteral("fixit"));
    AddLine(*Deposits, QStringLiteral("LEASE PAYMENT"), "1000");
    // Has to run before the splits are applied: ApplyAdvSplitsToDeposit receives only the deposit,
    // so the statement line and its rule come from what this call has set up.
    PrepareAdvancedForLine(Deposits.get(), false, QStringLiteral("Checking"));
    TiqbDeposit deposit;
    deposit.SetQBConnectionString(kTavrelApp);
    deposit.SetDepositToAccountName(QStringLiteral("Checking"));
    deposit.SetTransactionDate(QStringLiteral("2027-01-15"));
    deposit.SetDepositLineCount(1);
    deposit.SetDepositLineAccountName(0, QStringLiteral("Lease Income"));
    deposit.SetDepositLineAmount(0, QStringLiteral("1000.00"));
    deposit.SetDepositLineMemo(0, QStringLiteral("LEASE PAYMENT"));
    // Changes the deposit in memory, so it comes after its one line is filled and before Add sends
    // it.
    ApplyAdvSplitsToDeposit(deposit);
    deposit.Add();
    EXPECT_EQ((QStringList{QStringLiteral("Lease Income 400.00 LEASE PAYMENT"), QStringLiteral("Rent 600.00 LEASE PAYMENT")}),
              LinesOf(OnlyAggregate(qtDepositSearch), "DepositLineRet"));

    AddLine(*Checks, QStringLiteral("FIXIT PLUMBING"), "-100");
    PrepareAdvancedForLine(Checks.get(), false, QStringLiteral("Checking"));
    TiqbCheck check;
    check.SetQBConnectionString(kTavrelApp);
    check.SetAccountName(QStringLiteral("Checking"));
    check.SetTransactionDate(QStringLiteral("2027-01-16"));
    check.SetExpenseCount(1);
    check.SetExpenseAccountName(0, QStringLiteral("Repairs"));
    check.SetExpenseAmount(0, QStringLiteral("100.00"));
    check.SetExpenseMemo(0, QStringLiteral("FIXIT PLUMBING"));
    ApplyAdvSplitsToCheck(check);
    check.Add();
    EXPECT_EQ((QStringList{QStringLiteral("Repairs 75.00 FIXIT PLUMBING"), QStringLiteral("Rent 25.00 FIXIT PLUMBING")}),
              LinesOf(OnlyAggregate(qtCheckSearch), "ExpenseLineRet"));
    PrepareAdvancedForLine(nullptr, false, QString());
    EXPECT_TRUE(Log.isEmpty());
}

TEST_F(PostingQBDTest, LookupReadsEachListOnceAndSearchesOnlyWhatACutReadMissed)
{
    // The list has to be longer than what the lookup gets in its one read: Vendor 00002 is within
    // that read, Vendor 10000 is past its end.
    ASSERT_EQ(200, AddEntries(QStringLiteral("Vendor"), QStringLiteral("Vendor "), 10000));
    ASSERT_EQ(200, AddEntries(QStringLiteral("Account"), QStringLiteral("Acct "), 10000));
    ASSERT_EQ(200, AddEntries(QStringLiteral("OtherName"), QStringLiteral("Owner "), 2));
    {
        // Two accounts end in Electric, one under Rent and one under Utilities, so the last part
        // alone cannot settle a path. Reset keeps the parent Rent from being carried over to
        // Utilities, and the connection string is set again after it.
        TiqbAccount a;
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(QStringLiteral("Electric"));
        a.SetParentName(QStringLiteral("Rent"));
        a.SetAccountType(atExpense);
        a.Add();
        a.Reset();
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(QStringLiteral("Utilities"));
        a.SetAccountType(atExpense);
        a.Add();
        a.Reset();
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(QStringLiteral("Electric"));
        a.SetParentName(QStringLiteral("Utilities"));
        a.SetAccountType(atExpense);
        a.Add();
    }
    auto vendors = OneRowTable({{QStringLiteral("Account_Name"), ftString}}, {QStringLiteral("Local Only Vendor")});
    // Taken before the lookup exists, so requests made while creating it are counted too.
    const int before = int(Qbd.RequestBodies().size());
    std::shared_ptr<IPreflightLookup> lookup = NewQBDLookup(nullptr, nullptr, vendors.get(), nullptr);

    EXPECT_EQ(TQBState::qsOk, lookup->NameState(QStringLiteral(" local only vendor")));
    EXPECT_EQ(TQBState::qsOk, lookup->NameState(QStringLiteral("Vendor 00002")));   // in the cut read
    EXPECT_EQ(TQBState::qsOk, lookup->NameState(QStringLiteral("Vendor 10000")));   // past the cut: searched
    EXPECT_EQ(TQBState::qsOk, lookup->NameState(QStringLiteral("owner 00002")));     // an other name
    EXPECT_EQ(TQBState::qsMissing, lookup->NameState(QStringLiteral("Nobody")));
    EXPECT_EQ(TQBState::qsOk, lookup->AccountState(QStringLiteral("utilities:electric")));
    EXPECT_EQ(TQBState::qsMissing, lookup->AccountState(QStringLiteral("Gas:Electric")));
    EXPECT_EQ(TQBState::qsOk, lookup->AccountState(QStringLiteral("Acct 00010")));

    const QList<QByteArray> bodies = Qbd.RequestBodies().mid(before);
    // A request without a name filter counts as a read of the whole list; the targeted searches
    // carry the filter.
    const auto fullReads = [&](const char *rq) {
        int n = 0;
        for (const QByteArray &b : bodies)
            n += b.contains(rq) && !b.contains("<NameFilter>");
        return n;
    };
    // The tags are left open at the end because attributes may follow the element name.
    for (const char *rq : {"<VendorQueryRq", "<CustomerQueryRq", "<EmployeeQueryRq", "<OtherNameQueryRq", "<AccountQueryRq"})
        EXPECT_EQ(1, fullReads(rq)) << rq;
    // Targeted searches: Vendor 10000 (found among the vendors), Nobody (all four lists), and the
    // two sub-accounts by their last part.
    EXPECT_EQ(1, CountBodies(bodies, "<Name>Vendor 10000</Name>"));
    EXPECT_EQ(4, CountBodies(bodies, "<Name>Nobody</Name>"));
    // The first path was asked in lower case. CountBodies ignores case, so the count holds for
    // either spelling in the request.
    EXPECT_EQ(2, CountBodies(bodies, "<Name>Electric</Name>"));
    EXPECT_EQ(0, CountBodies(bodies, "<Name>Vendor 00002</Name>"));
    EXPECT_EQ(0, CountBodies(bodies, "<Name>Acct 00010</Name>"));
}

// Runs without a fixture, so it installs its own tables and withdraws them at the end. The rule
// splits 40 percent to an account the company does not have, and that account has to be created
// with the type Expense.
TEST(PostingQBO, SplitCreatesAMissingAccountAsExpense)
{
    QBOStandin qbo;
    ASSERT_TRUE(qbo.Start()) << qPrintable(qbo.Error());
    std::unique_ptr<TQBOClient> client = SignedInClient();
    auto journal = KeywordTable(TRuleSide::rsJournal, {});
    auto deposit = KeywordTable(TRuleSide::rsDeposit, {});
    auto debit = KeywordTable(TRuleSide::rsDebit, {});
    auto clients = OneRowTable({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("GENERAL_JOURNAL"), ftBoolean}}, {7, false});
    auto lines = LineTable();
    AddLine(*lines, QStringLiteral("PHONE CO"), "-50");
    auto advanced = AdvancedTable({TAdvRow(1, 7, QStringLiteral("D"), 10,
                                           SplitRuleDef(QStringLiteral("PHONE"), QStringLiteral("Telephone Expense"),
                                                        QStringLiteral(R"([{"acc":"Internet Service","pct":40}])")),
                                           QStringLiteral("phone"), QStringLiteral("phone"))});
    SetAdvPostingTables(TAdvPostingTables{journal.get(), deposit.get(), debit.get(), clients.get(), nullptr, nullptr});
    // The source captures the table by reference, and the posting tables above are plain pointers
    // to local objects. Both have to be withdrawn before the locals of this test are destroyed.
    SetPostingAdvRulesSource([&advanced] { return advanced.get(); });
    ResetAdvancedPosting();
    PrepareAdvancedForLine(lines.get(), false, QString());
    ASSERT_TRUE(AdvancedRowsInPlace());

    const QJsonObject line{{QStringLiteral("DetailType"), QStringLiteral("AccountBasedExpenseLineDetail")},
                           {QStringLiteral("Amount"), 50},
                           {QStringLiteral("Description"), QStringLiteral("PHONE CO")},
                           {QStringLiteral("AccountBasedExpenseLineDetail"),
                            QJsonObject{{QStringLiteral("AccountRef"), QJsonObject{{QStringLiteral("value"), QStringLiteral("1")}}}}}};
    QJsonArray qboLines{line};
    const int accountsBefore = qbo.Count(QStringLiteral("Account"));
    // The array is changed in place. By the rule, 40 percent of 50 is 20 for Internet Service,
    // which leaves 30 for Telephone Expense; the test itself checks the number of lines and the
    // new account.
    AdvSplitQBOLines(qboLines, *client, QStringLiteral("Expense"));
    ASSERT_EQ(2, qboLines.size());
    EXPECT_EQ(accountsBefore + 1, qbo.Count(QStringLiteral("Account")));
    const QJsonArray creates = qbo.Requests(QBOStandin::CompanyPath(QStringLiteral("account")));
    ASSERT_FALSE(creates.isEmpty());
    // The request body is kept as text inside the recorded request, so it has to be parsed once
    // more.
    const QJsonObject created =
        QJsonDocument::fromJson(creates.last().toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    EXPECT_EQ(QStringLiteral("Internet Service"), created.value(QStringLiteral("Name")).toString());
    EXPECT_EQ(QStringLiteral("Expense"), created.value(QStringLiteral("AccountType")).toString());

    ResetAdvancedPosting();
    SetAdvPostingTables(std::nullopt);
    SetPostingAdvRulesSource({});
}
