// Review choices and advanced rules at posting: deciding a line, the temporary rows the keyword walk
// sees, and the split appliers without QuickBooks.

#include "AdvPostingFixture.h"

#include "rules/uMatchText.h"

#include <QJsonObject>

namespace {

// The account the posting's keyword walk finds for a line.
QString WalkAccount(TMemTable &table, const QString &desc)
{
    // Works only because the walk stops on the row that answered; the account is read from there.
    // An empty result means that no row answered.
    return PostingWalkFinds(table, desc) ? table.FieldByName(QStringLiteral("ACCOUNT")).AsString() : QString();
}

// An in-memory transaction of lines for the Desktop split applier.
struct TFakeTxn
{
    struct TLine
    {
        TLine(const QString &account = {}, const QString &amount = {}, const QString &memo = {},
              const QString &entity = {})
            : Account(account), Amount(amount), Memo(memo), Entity(entity)
        {
        }
        QString Account, Amount, Memo, Entity;
    };
    QList<TLine> Lines;
    int FailOnSetAmount = -1;   // the line whose amount cannot be set

    // The callbacks refer to this object, so it has to outlive the access it gives out. Without
    // withEntity the two entity callbacks stay empty, which stands for a transaction whose lines
    // have no name to carry over.
    TTxnLineAccess Access(bool withEntity)
    {
        TTxnLineAccess a;
        a.Count = [this] { return int(Lines.size()); };
        a.SetCount = [this](int n) { Lines.resize(n); };
        a.Account = [this](int i) { return Lines[i].Account; };
        a.Amount = [this](int i) { return Lines[i].Amount; };
        a.Memo = [this](int i) { return Lines[i].Memo; };
        a.SetAccount = [this](int i, const QString &v) { Lines[i].Account = v; };
        a.SetAmount = [this](int i, const QString &v) {
            // Thrown before the assignment, so the refused line keeps the amount it had.
            if (i == FailOnSetAmount)
                throw std::runtime_error("amount refused");
            Lines[i].Amount = v;
        };
        a.SetMemo = [this](int i, const QString &v) { Lines[i].Memo = v; };
        if (withEntity) {
            a.Entity = [this](int i) { return Lines[i].Entity; };
            a.SetEntity = [this](int i, const QString &v) { Lines[i].Entity = v; };
        }
        return a;
    }
};

} // namespace

TEST_F(AdvPostingTest, ReviewChoiceWinsOverRulesAndItsRowReachesTheWalk)
{
    // This rule fits the same line, so "Office Rent" below can only come from the choice winning
    // over it.
    AddAdvanced(1, QStringLiteral("D"), SplitRuleDef(QStringLiteral("RENT"), QStringLiteral("Rent Advanced")),
                QStringLiteral("RENT"));
    AddLine(*Withdrawals, QStringLiteral("RENT MARCH"), "-900");
    LoadLineChoices(QStringLiteral("TASK-1"));
    // The choice is given with 900 while the line's total is -900: choices go by the amount
    // without its sign.
    SetLineChoice(QStringLiteral("RENT MARCH"), false, {QStringLiteral("Office Rent"), QString(), true}, Currency::FromUnits(900));

    BeginRuleMatch(Dir.path());
    PrepareAdvancedForLine(Withdrawals.get(), false, QStringLiteral("Checking"));
    ASSERT_TRUE(AdvancedRowsInPlace());
    // The row goes into all three keyword tables, although the line is a withdrawal. Each table
    // also has its own keyword row, so a count of 1 shows that the filter hides that row and the
    // walk can meet only the temporary one.
    for (TMemTable *t : {Journal.get(), Deposit.get(), Debit.get()}) {
        EXPECT_TRUE(t->Filtered());
        EXPECT_EQ(1, t->RecordCount());
        EXPECT_EQ(QStringLiteral("Advanced: chosen on the review"), t->FieldByName(QStringLiteral("RULE_NAME")).AsString());
        // The client comes from the Clients row; the ordinary keyword rows here have client 1.
        EXPECT_EQ(7, t->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger());
        EXPECT_EQ(QStringLiteral("Office Rent"), WalkAccount(*t, QStringLiteral("RENT MARCH")));
    }
    // The choice names no party, and the row says so in the column of each side. In the test with
    // "Box Co" below the same column is false.
    EXPECT_TRUE(Debit->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());
    EXPECT_TRUE(Deposit->FieldByName(QStringLiteral("EMPTY_CUSTOMER_ACC")).AsBoolean());

    // After the last line nothing is left: no temporary row, no filter.
    PrepareAdvancedForLine(nullptr, false, QString());
    EXPECT_FALSE(AdvancedRowsInPlace());
    for (TMemTable *t : {Journal.get(), Deposit.get(), Debit.get()}) {
        EXPECT_FALSE(t->Filtered());
        EXPECT_TRUE(t->Filter().isEmpty());
        EXPECT_EQ(0, TemporaryRows(*t));
        // The filter is off by now, so this one row is the table's own keyword, unharmed.
        EXPECT_EQ(1, t->RecordCount());
    }
    // The keyword walk goes on as before.
    EXPECT_EQ(QStringLiteral("Rent Keyword"), WalkAccount(*Debit, QStringLiteral("RENT APRIL")));
    EndRuleMatch();
}

// A pass of the posting reads the statement and its client once: each line is decided as it is
// when asked alone, whether the review's choices, an advanced rule or nothing decides, and after the
// pass each line reads the statement again.
TEST_F(AdvPostingTest, APassDecidesEachLineAsALineAskedAlone)
{
    AddAdvanced(1, QStringLiteral("D"), SplitRuleDef(QStringLiteral("FUEL"), QStringLiteral("Fuel")), QStringLiteral("FUEL"));
    AddLine(*Withdrawals, QStringLiteral("RENT MARCH"), "-900");
    AddLine(*Withdrawals, QStringLiteral("FUEL 1"), "-5");
    AddLine(*Withdrawals, QStringLiteral("NOTHING HERE"), "-5");
    LoadLineChoices(QStringLiteral("TASK-1"));
    SetLineChoice(QStringLiteral("RENT MARCH"), false, {QStringLiteral("Office Rent"), QString(), true}, Currency::FromUnits(900));
    // The cases below go to TASK-2 and come back to TASK-1, where the choice has to be found
    // again, so it is saved to the folder first.
    SaveLineChoices();
    const auto setRow = [](TMemTable &t, const char *field, const QVariant &value) {
        t.Edit();
        t.FieldByName(QLatin1String(field)).SetAsVariant(value);
        t.Post();
    };
    // What decides each line: the account the walk then finds for it, empty when nothing does.
    const auto decided = [this] {
        // Goes through the withdrawals in order and collects one account for each. Every line is
        // prepared before it is walked, and the closing call without a line takes the last
        // temporary rows away, so the next run starts from plain tables.
        QStringList accounts;
        for (Withdrawals->First(); !Withdrawals->Eof(); Withdrawals->Next()) {
            const QString desc = Withdrawals->FieldByName(QStringLiteral("Description")).AsString();
            PrepareAdvancedForLine(Withdrawals.get(), false, QStringLiteral("Checking"));
            // Without this question the walk would fall through to the ordinary keywords, and RENT
            // MARCH would give "Rent Keyword" where nothing advanced had decided.
            accounts << (AdvancedRowsInPlace() ? WalkAccount(*Debit, desc) : QString());
        }
        PrepareAdvancedForLine(nullptr, false, QString());
        return accounts;
    };
    // The choice is stored under TASK-1 and the rule belongs to client 7, so the four pairs switch
    // each of them on and off. With TASK-1 and client 7, RENT MARCH gets the choice, FUEL 1 the
    // rule and NOTHING HERE neither.
    const struct
    {
        const char *Statement;
        int Client;
        QStringList Accounts;
    } cases[] = {
        {"TASK-1", 7, {QStringLiteral("Office Rent"), QStringLiteral("Fuel"), QString()}},   // choices and rules
        {"TASK-2", 7, {QString(), QStringLiteral("Fuel"), QString()}},                       // the rules alone
        {"TASK-1", 8, {QStringLiteral("Office Rent"), QString(), QString()}},                // the choices alone
        {"TASK-2", 8, {QString(), QString(), QString()}},                                    // nothing decides
    };
    BeginRuleMatch(Dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Statement) + " client " + std::to_string(c.Client));
        setRow(*Tasks, "UNIQUE_ID", QString::fromLatin1(c.Statement));
        setRow(*Clients, "ID", c.Client);
        // Asked first without a pass, so that the same expected list is proved for both ways of
        // asking.
        EXPECT_EQ(c.Accounts, decided()) << "asked alone";
        {
            // The pass lasts as long as this object, so the braces around it matter: the rows
            // changed for the next case have to be read after it has ended.
            const TAdvancedLinesPass pass;
            EXPECT_EQ(c.Accounts, decided()) << "in a pass";
        }
        for (TMemTable *t : {Journal.get(), Deposit.get(), Debit.get()})
            EXPECT_EQ(0, TemporaryRows(*t));
    }
    // A choice made while a pass lasts decides the next line of it.
    setRow(*Tasks, "UNIQUE_ID", QStringLiteral("TASK-2"));
    // TASK-2 with client 8 has neither choice nor rule, so "Car" below can only come from the
    // choice made during the pass.
    setRow(*Clients, "ID", 8);
    {
        const TAdvancedLinesPass pass;
        EXPECT_EQ((QStringList{QString(), QString(), QString()}), decided());
        // NOTHING HERE has the same total of -5 and stays undecided, so the description counts as
        // well as the amount.
        SetLineChoice(QStringLiteral("FUEL 1"), false, {QStringLiteral("Car"), QString(), true}, Currency::FromUnits(5));
        EXPECT_EQ((QStringList{QString(), QStringLiteral("Car"), QString()}), decided());
        // Takes the same description, flag and amount that set the choice; the line is undecided
        // again at once, within the same pass.
        ClearLineChoice(QStringLiteral("FUEL 1"), false, Currency::FromUnits(5));
        EXPECT_EQ((QStringList{QString(), QString(), QString()}), decided());
    }
    setRow(*Clients, "ID", 7);
    // The pass is over: the next line reads the statement again.
    setRow(*Tasks, "UNIQUE_ID", QStringLiteral("TASK-1"));
    {
        const TAdvancedLinesPass pass;
        // Run only to make the pass read TASK-1; the accounts were checked above.
        decided();
    }
    setRow(*Tasks, "UNIQUE_ID", QStringLiteral("TASK-2"));
    // A statement remembered from the pass would put "Office Rent" first. The empty first entry
    // shows that TASK-2 was read, and "Fuel" that client 7 has its rule again.
    EXPECT_EQ((QStringList{QString(), QStringLiteral("Fuel"), QString()}), decided());
    EndRuleMatch();
}

TEST_F(AdvPostingTest, AdvancedRuleDecidesLongAndEmptyDescriptions)
{
    AddAdvanced(1, QStringLiteral("D"), SplitRuleDef(QStringLiteral("STORAGE"), QStringLiteral("Storage"), QStringLiteral("[]"), QStringLiteral("Box Co")),
                QStringLiteral("storage"));
    // 13 characters and 90 more make 103, longer than the 80 that the WORD column holds.
    const QString longDesc = QStringLiteral("storage unit ") + QString(90, QLatin1Char('x'));
    AddLine(*Withdrawals, longDesc, "-12");
    BeginRuleMatch(Dir.path());
    PrepareAdvancedForLine(Withdrawals.get(), false, QStringLiteral("Checking"));
    ASSERT_TRUE(AdvancedRowsInPlace());
    // The temporary row takes the line's own description as its keyword, in upper case and cut to
    // 80 characters. The cut word is still the start of the full text, so the walk with all 103
    // characters finds it below.
    EXPECT_EQ(UpperAZ(longDesc).left(80), Debit->FieldByName(QStringLiteral("WORD")).AsString());
    EXPECT_EQ(QStringLiteral("Advanced: storage"), Debit->FieldByName(QStringLiteral("RULE_NAME")).AsString());
    EXPECT_EQ(QStringLiteral("Box Co"), Debit->FieldByName(QStringLiteral("VENDOR_ACCOUNT")).AsString());
    EXPECT_FALSE(Debit->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());
    EXPECT_EQ(QStringLiteral("Storage"), WalkAccount(*Debit, longDesc));

    // A review choice for a line without description still decides it.
    PrepareAdvancedForLine(nullptr, false, QString());
    Withdrawals->Edit();
    Withdrawals->FieldByName(QStringLiteral("Description")).SetAsString(QString());
    Withdrawals->Post();
    LoadLineChoices(QStringLiteral("TASK-1"));
    // The key here is an empty description with the amount 12, the line's -12 without its sign.
    // The rule for STORAGE no longer fits, so the choice alone decides.
    SetLineChoice(QString(), false, {QStringLiteral("Misc"), QString(), true}, Currency::FromUnits(12));
    PrepareAdvancedForLine(Withdrawals.get(), false, QStringLiteral("Checking"));
    EXPECT_EQ(QStringLiteral("Misc"), WalkAccount(*Debit, QString()));
    EndRuleMatch();
}

TEST_F(AdvPostingTest, UndecidedLineAndTooLongAccountLeaveTablesAlone)
{
    // One character more than the ACCOUNT column takes. Cut to 80 it would name another account,
    // so the rule has to be refused as a whole.
    const QString account81(81, QLatin1Char('A'));
    AddAdvanced(1, QStringLiteral("D"), SplitRuleDef(QStringLiteral("LONG"), account81), QStringLiteral("LONG"));
    AddLine(*Withdrawals, QStringLiteral("NOTHING HERE"), "-5");
    AddLine(*Withdrawals, QStringLiteral("LONG ONE"), "-5");
    Withdrawals->First();
    PrepareAdvancedForLine(Withdrawals.get(), false, QString());
    EXPECT_FALSE(AdvancedRowsInPlace());
    EXPECT_FALSE(Debit->Filtered());
    // A line that nothing decides is no event for the log, so the warning checked below belongs to
    // the second line.
    EXPECT_TRUE(Log.isEmpty());
    Withdrawals->Next();
    PrepareAdvancedForLine(Withdrawals.get(), false, QString());
    EXPECT_FALSE(AdvancedRowsInPlace());
    EXPECT_EQ(0, TemporaryRows(*Debit));
    ASSERT_TRUE(LogHas(QStringLiteral("WARN"), QStringLiteral("advanced rule not applied at posting: an account or name is longer than 80 characters")));
    // The details carry all 81 characters, so the account can be found from the log.
    EXPECT_EQ(account81, Log.last().Details);
}

TEST_F(AdvPostingTest, RulesLoadOncePerClientUntilReset)
{
    // Counts how often the posting asks for the rules table, which stands for the number of loads.
    int opened = 0;
    SetPostingAdvRulesSource([this, &opened] {
        ++opened;
        return Advanced.get();
    });
    AddAdvanced(1, QStringLiteral("D"), SplitRuleDef(QStringLiteral("FUEL"), QStringLiteral("Fuel")), QStringLiteral("FUEL"));
    AddLine(*Withdrawals, QStringLiteral("FUEL 1"), "-5");
    TRuleMatch m;
    EXPECT_TRUE(MatchAdvancedForLine(Withdrawals.get(), false, QString(), m));
    // Answered from the rules already loaded, so the count stays at 1 until the reset makes the
    // next question load them again.
    EXPECT_TRUE(MatchAdvancedForLine(Withdrawals.get(), false, QString(), m));
    EXPECT_EQ(1, opened);
    ResetAdvancedPosting();
    EXPECT_TRUE(MatchAdvancedForLine(Withdrawals.get(), false, QString(), m));
    EXPECT_EQ(2, opened);
    // Another client: loaded again, and it has no rules.
    Clients->Edit();
    Clients->FieldByName(QStringLiteral("ID")).SetAsInteger(8);
    Clients->Post();
    EXPECT_FALSE(MatchAdvancedForLine(Withdrawals.get(), false, QString(), m));
    EXPECT_EQ(3, opened);
}

TEST_F(AdvPostingTest, DesktopSplitAppliers)
{
    AddAdvanced(1, QStringLiteral("P"),
                SplitRuleDef(QStringLiteral("LEASE"), QStringLiteral("Lease Income"),
                             QStringLiteral(R"([{"acc":"Rent","pct":60}])")),
                QStringLiteral("lease"));
    AddLine(*Deposits, QStringLiteral("LEASE PAYMENT"), "1000");
    // The appliers below get no line and no rule: they work with the split that this call left in
    // place. It therefore has to come first, and it serves all the transactions of this test.
    PrepareAdvancedForLine(Deposits.get(), false, QStringLiteral("Checking"));
    ASSERT_TRUE(AdvancedRowsInPlace());

    TFakeTxn deposit;
    deposit.Lines = {{QStringLiteral("Lease Income"), QStringLiteral("1000.00"), QStringLiteral("LEASE PAYMENT"), QStringLiteral("Tenant")}};
    // 60 percent of 1000.00 goes to "Rent" as a new line of 600.00, and the rule's own account
    // keeps the remaining 400.00 on the first line.
    ApplyAdvSplitsToLines(deposit.Access(true), QStringLiteral("deposit"));
    ASSERT_EQ(2, deposit.Lines.size());
    EXPECT_EQ(QStringLiteral("Lease Income"), deposit.Lines[0].Account);
    EXPECT_EQ(QStringLiteral("400.00"), deposit.Lines[0].Amount);
    EXPECT_EQ(QStringLiteral("Rent"), deposit.Lines[1].Account);
    EXPECT_EQ(QStringLiteral("600.00"), deposit.Lines[1].Amount);
    // The added line takes over memo and name from the original; otherwise its share would post
    // without them.
    for (const auto &line : deposit.Lines) {
        EXPECT_EQ(QStringLiteral("LEASE PAYMENT"), line.Memo);
        EXPECT_EQ(QStringLiteral("Tenant"), line.Entity);
    }

    // Two lines: left alone. Another account: the WARN names both.
    TFakeTxn two;
    // Account and sum fit the rule here, so it is the number of lines alone that holds the split
    // back.
    two.Lines = {{QStringLiteral("Lease Income"), QStringLiteral("500")}, {QStringLiteral("Lease Income"), QStringLiteral("500")}};
    ApplyAdvSplitsToLines(two.Access(false), QStringLiteral("check"));
    EXPECT_EQ(2, two.Lines.size());
    TFakeTxn other;
    other.Lines = {{QStringLiteral("Sales"), QStringLiteral("1000.00")}};
    ApplyAdvSplitsToLines(other.Access(false), QStringLiteral("check"));
    EXPECT_EQ(1, other.Lines.size());
    ASSERT_TRUE(LogHas(QStringLiteral("WARN"), QStringLiteral("split not applied: the posting line has another account than the advanced rule")));
    EXPECT_EQ(QStringLiteral("Sales / Lease Income"), Log.last().Details);

    // A rewrite that fails part-way is put back to its single line, then logged.
    TFakeTxn failing;
    failing.FailOnSetAmount = 1;
    failing.Lines = {{QStringLiteral("Lease Income"), QStringLiteral("1000.00"), QStringLiteral("memo")}};
    ApplyAdvSplitsToLines(failing.Access(false), QStringLiteral("check"));
    ASSERT_EQ(1, failing.Lines.size());
    EXPECT_EQ(QStringLiteral("Lease Income"), failing.Lines[0].Account);
    EXPECT_EQ(QStringLiteral("1000.00"), failing.Lines[0].Amount);
    EXPECT_EQ(QStringLiteral("memo"), failing.Lines[0].Memo);
    // The message joins the kind passed to the applier with the text of the exception.
    EXPECT_TRUE(LogHas(QStringLiteral("ERROR"), QStringLiteral("split lines not applied (check): amount refused")));
}

TEST_F(AdvPostingTest, OnlineSplitGivesUpAfterTwoTriesOrAtOnceForAnAccountWithoutAnId)
{
    // A fixed amount this time: 20 of the line's 50 goes to "Internet". Only that account needs an
    // id, so the callback below runs once in each try.
    AddAdvanced(1, QStringLiteral("D"),
                SplitRuleDef(QStringLiteral("PHONE"), QStringLiteral("Phone"), QStringLiteral(R"([{"acc":"Internet","amt":20}])")),
                QStringLiteral("phone bill"));
    AddLine(*Withdrawals, QStringLiteral("PHONE CO"), "-50");
    PrepareAdvancedForLine(Withdrawals.get(), false, QString());
    const QJsonObject line{{QStringLiteral("DetailType"), QStringLiteral("AccountBasedExpenseLineDetail")},
                           {QStringLiteral("Amount"), 50},
                           {QStringLiteral("Description"), QStringLiteral("PHONE CO")},
                           {QStringLiteral("AccountBasedExpenseLineDetail"),
                            QJsonObject{{QStringLiteral("AccountRef"), QJsonObject{{QStringLiteral("value"), QStringLiteral("12")}}}}}};
    QJsonArray lines{line};
    int calls = 0;
    try {
        AdvSplitQBOLinesWith(lines, [&calls](const QString &) -> QString {
            ++calls;
            throw std::runtime_error("Business Validation Error");
        });
        FAIL() << "no exception";
    } catch (const EAdvSplitFailed &e) {
        // The rule is named by its keyword in upper case, "phone bill" as PHONE BILL.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The rule PHONE BILL splits this transaction across accounts, and QuickBooks Online did not take the split twice.")))
            << qPrintable(e.Message());
    }
    EXPECT_EQ(2, calls);
    // Both tries failed, yet the array equals the one passed in: no half-made split is left for
    // the caller to send.
    EXPECT_EQ(QJsonArray{line}, lines);
    EXPECT_TRUE(LogHas(QStringLiteral("ERROR"), QStringLiteral("split lines not applied (QuickBooks Online), try 2 of 2: Business Validation Error")));

    // A second try that works.
    calls = 0;
    // Fails on the first call and gives an id on the second. It can use the same array because the
    // failure above left it unchanged.
    AdvSplitQBOLinesWith(lines, [&calls](const QString &) -> QString {
        if (++calls == 1)
            throw std::runtime_error("throttled");
        return QStringLiteral("99");
    });
    ASSERT_EQ(2, lines.size());
    // The added line has the detail type of the line it was split from.
    EXPECT_EQ(QStringLiteral("AccountBasedExpenseLineDetail"), lines[1].toObject().value(QStringLiteral("DetailType")).toString());

    QStringList accounts;
    // Lists only the accounts that the split adds; "Phone", the rule's own account, is not among
    // them.
    EXPECT_TRUE(AdvSplitAccountsForLine(Withdrawals.get(), false, QString(), accounts));
    EXPECT_EQ(QStringList{QStringLiteral("Internet")}, accounts);

    // A split account without an id (the company lacks it and it was not made) is not asked for
    // again and never goes out empty: the split stops at once naming it, the lines as they were.
    QJsonArray single{line};
    calls = 0;
    try {
        // An empty id is an answer and not an error, so a second try would bring nothing new. The
        // count of 1 below shows that none is made, unlike the exception above, which is tried
        // twice.
        AdvSplitQBOLinesWith(single, [&calls](const QString &) {
            ++calls;
            return QString();
        });
        FAIL() << "no exception";
    } catch (const ESplitAccountMissing &e) {
        EXPECT_EQ(QStringLiteral("Internet"), e.Account());
    }
    EXPECT_EQ(1, calls);
    EXPECT_EQ(QJsonArray{line}, single);
}
