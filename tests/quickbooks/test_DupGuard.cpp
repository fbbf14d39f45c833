// The duplicate guard: reading what QuickBooks Desktop holds (against the stand-in) and the three
// matchers that pair statement rows with it.
#include "test_QBDFixture.h"

#include "quickbooks/uDupGuard.h"

namespace {

Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

QDateTime Day(int month, int day)
{
    return QDateTime(QDate(2024, month, day), QTime(0, 0));
}

TGuardRow Row(int recNo, QDateTime date, const char *desc, const char *amount, bool ticked = true)
{
    TGuardRow r;
    r.RecNo = recNo;
    r.Date = date;
    r.DateText = date.toString(QStringLiteral("MM/dd/yyyy"));
    r.Desc = QString::fromLatin1(desc);
    r.Amount = Money(amount);
    r.Ticked = ticked;
    return r;
}

TGuardTxn Txn(TGuardTxnKind kind, QDateTime date, const char *amount, const char *memo,
              QDateTime created = {})
{
    TGuardTxn t;
    t.Kind = kind;
    t.Date = date;
    t.Amount = Money(amount);
    t.Memo = QString::fromLatin1(memo);
    t.Created = created;
    return t;
}

TGuardTxn Journal(std::initializer_list<TGuardJLine> lines, QDateTime created = {})
{
    TGuardTxn t;
    t.Kind = gtJournal;
    t.Date = Day(3, 31);
    t.Created = created;
    for (const TGuardJLine &l : lines) {
        t.JLines.append(l);
        t.LineMemos.append(l.Memo);
    }
    return t;
}

} // namespace

TEST(DupGuard, DepositsChecksAndCardsMatchByDayAmountMemoAndCreation)
{
    const QDateTime started(QDate(2024, 3, 10), QTime(12, 0));
    const QList<TGuardTxn> txns = {
        Txn(gtDeposit, Day(3, 5), "100.00", "client payment", started.addSecs(-11 * 3600)),
        Txn(gtDeposit, Day(3, 6), "50.00", "OLD DEPOSIT", started.addDays(-2)),
        Txn(gtCheck, Day(3, 7), "25.00", "CHECK #1001"),
        Txn(gtCCCharge, Day(3, 8), "40.00", "TONER"),
        Txn(gtCheck, Day(3, 9), "10.00", ""),
    };
    const QList<TGuardRow> rows = {
        Row(1, Day(3, 5), "CLIENT   PAYMENT", "100.00"),   // blanks and case do not matter
        Row(2, Day(3, 5), "CLIENT PAYMENT", "100.00"),     // the same again: the deposit is taken
        Row(3, Day(3, 6), "OLD DEPOSIT", "50.00"),         // made two days before the posting
        Row(4, Day(3, 7), "CHECK 1001", "-25.00"),         // a check by its word
        Row(5, Day(3, 8), "TONER", "-40.00"),              // a card charge is not a bank line
        Row(6, Day(3, 9), "", "-10.00"),                   // empty memo matches only empty text
        Row(7, Day(3, 9), "FEE", "0"),
    };
    EXPECT_EQ((QList<int>{1, 4, 6}), MatchGuardTxns(rows, txns, false, started));
    // Without a marker every transaction counts as made in this posting.
    EXPECT_EQ((QList<int>{1, 3, 4, 6}), MatchGuardTxns(rows, txns, false, QDateTime()));
    // On a card statement a positive row is a charge.
    EXPECT_EQ((QList<int>{5}), MatchGuardTxns({Row(5, Day(3, 8), "TONER", "40.00")}, txns, true, started));
    // Identical lines: the one already sent (not ticked) claims the deposit first, wherever it
    // stands, so its ticked twin is not taken for being in QuickBooks.
    const QList<TGuardRow> twins = {Row(1, Day(3, 5), "CLIENT PAYMENT", "100.00"),
                                    Row(2, Day(3, 5), "CLIENT PAYMENT", "100.00", false)};
    EXPECT_EQ((QList<int>{2}), MatchGuardTxns(twins, txns, false, started));
}

TEST(DupGuard, JournalRowsMatchByMemoKeySideAndChecks)
{
    EXPECT_EQ(QStringLiteral("COFFEE SHOP|20240305"), GuardJournalMemoKey(QStringLiteral("COFFEE SHOP  (3/5/24)")));
    EXPECT_EQ(QString(), GuardJournalMemoKey(QStringLiteral("no date (soon)")));
    EXPECT_EQ(QStringLiteral("1250"), GuardCents(Money("-12.5")));

    const QDateTime started(QDate(2024, 3, 10), QTime(12, 0));
    const QList<TGuardTxn> txns = {
        Journal({{QStringLiteral("COFFEE SHOP  (3/5/24)"), Money("12.5"), true},
                 {QStringLiteral("CHECK #1001 (03/06/2024)"), Money("25"), true},
                 {QStringLiteral("Part 1 of 2"), Money("37.5"), false}}),
        // An entry of an earlier posting does not count.
        Journal({{QStringLiteral("TONER (3/8/24)"), Money("40"), true}}, started.addDays(-3)),
    };
    const QList<TGuardRow> rows = {
        Row(1, Day(3, 5), "Coffee Shop", "12.50"),
        Row(2, Day(3, 5), "Coffee Shop", "12.50", false),   // not ticked: taken first
        Row(3, Day(3, 6), "CHECK 1001", "25.00"),           // differs from the memo: second pass
        Row(4, Day(3, 8), "TONER", "40.00"),
    };
    EXPECT_EQ((QList<int>{2, 3}), MatchGuardRows(rows, txns, true, started));
    // On a bank statement the same money-in row is a credit line: no match by key.
    EXPECT_EQ((QList<int>{3}), MatchGuardRows(rows, txns, false, started));
    // One coffee memo for two coffee rows; the check row's text differs from its memo.
    EXPECT_EQ(1, CountRowsInJournalMemos(rows, txns, started));
    EXPECT_EQ(2, CountRowsInJournalMemos(rows, txns, QDateTime()));   // the earlier entry counts too
}

TEST(DupGuard, OddQbxmlNeverRaises)
{
    TGuardTxn t;
    EXPECT_FALSE(ParseGuardTxn(QStringLiteral("<DepositRet><Memo>x</Memo></DepositRet>"), gtDeposit, t));
    ASSERT_TRUE(ParseGuardTxn(QStringLiteral("<JournalEntryRet><TxnDate>2024-03-31</TxnDate>"
                                             "<Memo>Tom &amp; Jerry&#39;s &lt;b&gt;</Memo>"
                                             "<JournalDebitLine><Amount>abc</Amount><Memo>A (3/5/24)</Memo></JournalDebitLine>"
                                             "<JournalCreditLine><Amount>-7.25</Amount><Memo>unclosed"),
                              gtJournal, t));
    EXPECT_EQ(QStringLiteral("Tom & Jerry's <b>"), t.Memo);
    EXPECT_FALSE(t.Created.isValid());
    EXPECT_EQ((QStringList{QStringLiteral("A (3/5/24)"), QString()}), t.LineMemos);
    ASSERT_EQ(2, t.JLines.size());
    EXPECT_TRUE(t.JLines[0].Debit);
    EXPECT_EQ(Currency(), t.JLines[0].Amount);
    EXPECT_FALSE(t.JLines[1].Debit);
    EXPECT_EQ(Money("7.25"), t.JLines[1].Amount);
}

TEST_F(QBDTest, GuardReadsEachStatementKindByAccountAndDates)
{
    AddSmallCompany();
    const QString d1 = AddDeposit(QStringLiteral("Checking"), QStringLiteral("3/5/2024"), QStringLiteral("100"),
                                  QStringLiteral("CLIENT PAYMENT"));
    AddDeposit(QStringLiteral("Savings"), QStringLiteral("3/5/2024"), QStringLiteral("50"), QStringLiteral("OTHER ACCOUNT"));
    AddDeposit(QStringLiteral("Checking"), QStringLiteral("3/10/2024"), QStringLiteral("70"), QStringLiteral("LATER"));
    {
        TiqbCheck c;
        c.SetQBConnectionString(kTavrelApp);
        c.SetAccountName(QStringLiteral("Checking"));
        c.SetRefNumber(QStringLiteral("1001"));
        c.SetTransactionDate(QStringLiteral("3/6/2024"));
        c.SetMemo(QStringLiteral("CHECK 1001"));
        c.SetExpenseCount(1);
        c.SetExpenseAccountName(0, QStringLiteral("Office"));
        c.SetExpenseAmount(0, QStringLiteral("25.5"));
        c.Add();
        TiqbCCCharge charge;
        charge.SetQBConnectionString(kTavrelApp);
        charge.SetAccountName(QStringLiteral("Visa"));
        charge.SetTransactionDate(QStringLiteral("3/5/2024"));
        charge.SetMemo(QStringLiteral("TONER"));
        charge.SetExpenseCount(1);
        charge.SetExpenseAccountName(0, QStringLiteral("Office"));
        charge.SetExpenseAmount(0, QStringLiteral("40"));
        charge.Add();
        TiqbCCCredit credit;
        credit.SetQBConnectionString(kTavrelApp);
        credit.SetAccountName(QStringLiteral("Visa"));
        credit.SetTransactionDate(QStringLiteral("3/6/2024"));
        credit.SetMemo(QStringLiteral("REFUND"));
        credit.SetExpenseCount(1);
        credit.SetExpenseAccountName(0, QStringLiteral("Office"));
        credit.SetExpenseAmount(0, QStringLiteral("15"));
        credit.Add();
        for (const QString &account : {QStringLiteral("Checking"), QStringLiteral("Office")}) {
            TiqbJournalEntry je;
            je.SetQBConnectionString(kTavrelApp);
            je.SetTransactionDate(QStringLiteral("3/6/2024"));
            je.SetJournalLineCount(2);
            je.SetJournalLineAccountName(0, account);
            je.SetJournalLineType(0, jltDebit);
            je.SetJournalLineAmount(0, QStringLiteral("12.50"));
            je.SetJournalLineMemo(0, QStringLiteral("COFFEE SHOP (3/5/24)"));
            je.SetJournalLineAccountName(1, QStringLiteral("Sales"));
            je.SetJournalLineType(1, jltCredit);
            je.SetJournalLineAmount(1, QStringLiteral("12.50"));
            je.Add();
        }
    }
    const QDateTime created(QDate(2024, 3, 9), QTime(16, 45, 30));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("times"),
                               {{QStringLiteral("txn_id"), d1},
                                {QStringLiteral("created"), created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}}));

    const QList<TGuardTxn> bank = ReadQBGuardTxns(QStringLiteral("Checking"), false, false, Day(3, 4), Day(3, 6), {});
    ASSERT_EQ(2, bank.size());
    EXPECT_EQ(gtDeposit, bank[0].Kind);
    EXPECT_EQ(Money("100"), bank[0].Amount);
    EXPECT_EQ(QStringLiteral("CLIENT PAYMENT"), bank[0].Memo);
    EXPECT_EQ(created, bank[0].Created);
    EXPECT_EQ(gtCheck, bank[1].Kind);
    EXPECT_EQ(Money("25.5"), bank[1].Amount);
    EXPECT_EQ(QStringLiteral("1001"), bank[1].RefNumber);
    EXPECT_EQ(Day(3, 6), bank[1].Date);

    const QList<TGuardTxn> card = ReadQBGuardTxns(QStringLiteral("Visa"), true, false, Day(3, 4), Day(3, 6), {});
    ASSERT_EQ(2, card.size());
    EXPECT_EQ(gtCCCharge, card[0].Kind);
    EXPECT_EQ(Money("40"), card[0].Amount);
    EXPECT_EQ(gtCCCredit, card[1].Kind);
    EXPECT_EQ(QStringLiteral("REFUND"), card[1].Memo);

    const QList<TGuardTxn> journal = ReadQBGuardTxns(QStringLiteral("Checking"), false, true, Day(3, 4), Day(3, 6), {});
    ASSERT_EQ(1, journal.size());
    EXPECT_EQ(QStringList{QStringLiteral("COFFEE SHOP (3/5/24)")}, journal[0].LineMemos);
    ASSERT_EQ(2, journal[0].JLines.size());
    EXPECT_TRUE(journal[0].JLines[0].Debit);
    EXPECT_EQ(Money("12.5"), journal[0].JLines[0].Amount);

    // With a marker: by modification since half a day before the start, and only the statement's
    // dates are kept. The deposit made "before" the posting (by its creation time) is read but not
    // claimed.
    const QDateTime started = QDateTime::currentDateTime();
    const QList<TGuardTxn> resumed = ReadQBGuardTxns(QStringLiteral("Checking"), false, false, Day(3, 4), Day(3, 6), started);
    EXPECT_EQ(2, resumed.size());
    const QList<TGuardRow> rows = {Row(1, Day(3, 5), "Client Payment", "100"), Row(2, Day(3, 6), "CHECK 1001", "-25.50")};
    EXPECT_EQ((QList<int>{2}), MatchGuardTxns(rows, resumed, false, started));
    EXPECT_EQ((QList<int>{1, 2}), MatchGuardTxns(rows, resumed, false, QDateTime()));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("times"),
                               {{QStringLiteral("txn_id"), d1},
                                {QStringLiteral("modified"), started.addDays(-3).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}}));
    EXPECT_EQ(1, ReadQBGuardTxns(QStringLiteral("Checking"), false, false, Day(3, 4), Day(3, 6), started).size());

    // QuickBooks not there: the kit's error reaches the guard.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{QStringLiteral("running"), false}}));
    EXPECT_THROW(ReadQBGuardTxns(QStringLiteral("Checking"), false, false, Day(3, 4), Day(3, 6), {}), EiqbObjSearch);
}
