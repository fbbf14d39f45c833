// The accounts map of a statement holding several accounts: reading the service's answer, pairing
// lines with its transactions, the one-bill mark, card kinds, labels and the picks file.

#include "ReviewFixture.h"

#include "review/uAcctMatch.h"
#include "review/uAcctState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The text in tx is pasted between the brackets of the array, and extra goes in after the closing
// bracket. So extra must begin with a comma of its own, or the answer is no longer JSON. The two
// accounts are fixed: 0 and 1 are the only indexes that fit.
QByteArray Map(const char *tx, const char *extra = "")
{
    return QByteArray(R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)") + tx + "]" + extra + "}";
}

// Record numbers start at 1. The table's cursor is left on the record asked for, so code that
// reads the current record afterwards must set it again. A null AcctIx comes back as -1 to keep a
// line without an account apart from account 0.
int AcctIxAt(TMemTable &t, int recNo)
{
    t.SetRecNo(recNo);
    const TField &f = t.FieldByName(QStringLiteral("AcctIx"));
    return f.IsNull() ? -1 : f.AsInteger();
}

} // namespace

TEST(AcctMapAnswer, ReadsOnlyMapsOfTwoOrMoreAccountsWithTransactions)
{
    // Each refused answer breaks one thing. The one-account case carries a valid transaction, so
    // only the number of accounts can refuse it. An empty tx array is still a map, while a missing
    // one or an object in its place is not.
    struct Case
    {
        const char *Name;
        const char *Json;
        bool Read;
    } cases[] = {
        {"two accounts", R"({"accounts":["A","B"],"tx":[]})", true},
        {"one account", R"({"accounts":["A"],"tx":[[0,"2026-01-02",1]]})", false},
        {"no tx", R"({"accounts":["A","B"]})", false},
        {"tx not an array", R"({"accounts":["A","B"],"tx":{}})", false},
        {"not JSON", "<html>busy</html>", false},
        {"an array", "[1,2]", false},
    };
    for (const Case &c : cases) {
        TAcctMapAnswer a;
        EXPECT_EQ(ParseAccountsMap(c.Json, a), c.Read) << c.Name;
    }
}

TEST(AcctMapAnswer, SkipsUnusableEntriesAndReadsAmountsExactly)
{
    TAcctMapAnswer a;
    ASSERT_TRUE(ParseAccountsMap(Map(R"([0,"2026-01-02","12.345"],[1,"2026-01-02",-0.125,"Pay, roll #2"],"x",[0,"2026-01-02"],
        [0,"01/02/2026",5],[7,"2026-01-03",1],["1","2026-01-03",2],[0,"2026-01-04","abc"])",
                                 R"(,"summary":[{"a":0,"open":"100.00","close":null,"deb":-40},{"a":5,"open":1},{"open":2}],
        "kinds":[" Card ","BANK","extra"])"),
                                 a));
    // Eight entries go in and five slots come out. The plain text "x", the entry without an amount
    // and the one whose date is not year-month-day are dropped. A bad account index or an
    // unreadable amount keeps its slot, so the numbers below count the kept entries, not the sent
    // ones.
    ASSERT_EQ(a.Slots.size(), 5u);
    EXPECT_EQ(a.Slots[0].Cents, 1234);   // 1234.5 cents: halves to even
    EXPECT_EQ(a.Slots[1].Cents, -12);    // -12.5 cents
    // Descriptions are compared as keys of capital letters and digits: "Pay, roll #2" loses its
    // comma, spaces and number sign.
    EXPECT_EQ(a.Slots[1].Desc, QStringLiteral("PAYROLL2"));
    EXPECT_TRUE(a.Slots[2].Used) << "an index outside the accounts never pairs";
    EXPECT_EQ(a.Slots[3].A, -1) << "a text index is not an integer";
    EXPECT_EQ(a.Slots[4].Cents, 0) << "an unreadable amount counts as 0";
    EXPECT_TRUE(a.Figures.HasOpen[0]);
    EXPECT_EQ(a.Figures.Open[0], Money("100"));
    EXPECT_FALSE(a.Figures.HasClose[0]);
    EXPECT_EQ(a.Figures.Deb[0], Money("40")) << "debits kept as a magnitude";
    // Kinds are trimmed, put in lower case and cut to the number of accounts, so the third one has
    // no account to belong to and goes.
    EXPECT_EQ(a.Kinds, (QStringList{QStringLiteral("card"), QStringLiteral("bank")}));
    // Only slots of account 0 add up here: 1234 cents from the first and 0 from the unreadable
    // amount. The slots with index 7 and -1 count for no account.
    EXPECT_EQ(AccountNets(a)[0], Money("12.34"));
}

TEST(AcctMapMatch, PassesAndDescriptions)
{
    struct Case
    {
        const char *Name;
        std::vector<TAcctSlot> Slots;
        TMapLine Line;
        // The account of the slot that was taken, not the slot's place in the list; -1 when the
        // line stays without one.
        int Expected;
    };
    const QDate d(2026, 1, 10);
    const auto slot = [&](int a, int dayOffset, std::int64_t cents, const char *desc = "") {
        return TAcctSlot{a, d.addDays(dayOffset), cents, false, QString::fromLatin1(desc)};
    };
    // Lines carry their date as a Julian day number while slots carry a QDate. Day 0 means the
    // line has no date, and such a line pairs with nothing even when the cents agree.
    const std::int64_t day = d.toJulianDay();
    // The slot of the line's own day is taken even when a slot one day off stands before it in the
    // list, and three days is the last distance that still pairs. Among equal slots an agreeing
    // description decides, but the search for it ends at the first slot without one: PAYROLL of
    // account 2 is not reached, so the line falls back to the first slot, account 0.
    const Case cases[] = {
        {"same day and cents", {slot(0, 0, 500)}, {day, 500, {}}, 0},
        {"three days away", {slot(0, 3, 500)}, {day, 500, {}}, 0},
        {"four days away stays without", {slot(0, 4, 500)}, {day, 500, {}}, -1},
        {"opposite sign by its absolute amount", {slot(0, 0, -500)}, {day, 500, {}}, 0},
        {"the description picks among equal slotList",
         {slot(0, 0, 500, "COFFEESHOP"), slot(1, 0, 500, "PAYROLLACME")},
         {day, 500, QStringLiteral("PAYROLLACME")},
         1},
        {"no agreeing description: the answer's order", {slot(0, 0, 500, "AAAAAAAA"), slot(1, 0, 500, "BBBBBBBB")}, {day, 500, QStringLiteral("CCCCCCCC")}, 0},
        {"a slot without a description stops the scan", {slot(0, 0, 500, "XXXXXXXX"), slot(1, 0, 500), slot(2, 0, 500, "PAYROLL")}, {day, 500, QStringLiteral("PAYROLL")}, 0},
        {"an exact day wins over a nearer pass", {slot(0, 1, 500), slot(1, 0, 500)}, {day, 500, {}}, 1},
        {"a line without a date", {slot(0, 0, 500)}, {0, 500, {}}, -1},
    };
    for (const Case &c : cases) {
        std::vector<TAcctSlot> slotList = c.Slots;
        const TMapMatch m = MatchLinesToSlots({c.Line}, slotList);
        // The match gives a position in slotList, so the account has to be read from that slot. A
        // negative position must be caught first, as it would become a huge index.
        const int got = m.Slot[0] < 0 ? -1 : slotList[size_t(m.Slot[0])].A;
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

TEST(AcctMapMatch, LinesRunningTheOtherWayAreMatchedNegated)
{
    const QDate d(2026, 2, 1);
    std::vector<TAcctSlot> slotList{{0, d, -1000, false, {}}, {1, d, -1000, false, {}}, {0, d.addDays(1), -250, false, {}}};
    // Charges printed as positive: every line runs the other way.
    const std::vector<TMapLine> lines{{d.toJulianDay(), 1000, {}}, {d.toJulianDay(), 1000, {}}, {d.toJulianDay() + 1, 250, {}}};
    const TMapMatch m = MatchLinesToSlots(lines, slotList);
    EXPECT_TRUE(m.Negated());
    EXPECT_EQ(m.OtherWay, 3);
    // A slot serves one line only: the two equal lines of 1000 take slots 0 and 1 in the answer's
    // order instead of both taking the first.
    EXPECT_EQ(m.Slot, (std::vector<int>{0, 1, 2}));
}

TEST(AcctMapApply, IdenticalLinesOfTwoAccountsKeepTheirOwnAccount)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2026", "TRANSFER", "-50.00"},
                         {"01/05/2026", "TRANSFER", "-50.00"},
                         {"01/06/2026", "PAYROLL", "900.00"},
                         {"01/07/2026", "NOT IN THE MAP", "1.00"}});
    TAcctState st;
    st.MapUid = QStringLiteral("U-1");
    QStringList trace;
    TAcctApplyContext ctx;
    ctx.Trace = [&](const QString &s) { trace << s; };
    // Three transactions meet four lines. The two transfers agree in date, description and amount,
    // so only the one-slot-per-line rule can give them different accounts.
    const auto applied = ApplyAccountsMap(st, Map(R"([0,"2026-01-05",-50],[1,"2026-01-05",-50],[1,"2026-01-06",900])"), f.Lines.get(), ctx);
    ASSERT_EQ(applied, TAcctApplied::Matched);
    EXPECT_EQ(AcctIxAt(*f.Lines, 1), 0);
    EXPECT_EQ(AcctIxAt(*f.Lines, 2), 1);
    EXPECT_EQ(AcctIxAt(*f.Lines, 3), 1);
    EXPECT_EQ(AcctIxAt(*f.Lines, 4), -1);
    // AcctOf is kept by line key, with one entry for both transfers and one for the payroll. The
    // line that found no transaction gets no entry.
    EXPECT_EQ(st.AcctOf.size(), 2) << "the two transfers share one key";
    // The count goes by key, so it differs from the AcctIx values above: account 0 gets both
    // transfers and account 1 only the payroll, although record 2 belongs to account 1.
    EXPECT_EQ(st.Count, (std::vector<int>{2, 1})) << "both transfers count to the key's first account";
    // Each line's own AcctIx decides its account where the key cannot.
    f.Lines->SetRecNo(2);
    // LineAccount works on the table's current record, hence the move to record 2. The shared key
    // alone would answer 0.
    EXPECT_EQ(LineAccount(st, *f.Lines), 1);
    ASSERT_FALSE(trace.isEmpty());
    EXPECT_TRUE(trace.last().startsWith(QStringLiteral("RT.Accounts map: 2 keys for 4 lines"))) << trace.last().toStdString();
}

TEST(AcctMapApply, OneBillOfSeveralCardsIsMarkedAndLoggedOnce)
{
    // The first card carries the bill: 500 + all charges (150) = 650; its own (100) does not explain it.
    const QByteArray bill = R"({"accounts":["Card ending 1111","Card ending 2222","Card ending 3333"],
        "tx":[[0,"2026-03-01",100],[1,"2026-03-02",30],[2,"2026-03-03",20]],
        "summary":[{"a":0,"open":500,"close":650}]})";
    TModelFixture f;
    TAcctState st;
    st.MapUid = QStringLiteral("U-9");
    int logged = 0;
    TAcctApplyContext ctx;
    ctx.ServerLogInfo = [&](const QString &message, const QString &details) {
        ++logged;
        EXPECT_TRUE(details.endsWith(QStringLiteral("uid=U-9")));
        EXPECT_TRUE(message.startsWith(QStringLiteral("one bill")));
    };
    // The lines table is empty here: the mark comes from the answer's own figures and needs no
    // matched line. The same state goes through both calls, and that is what keeps the second from
    // logging again.
    ApplyAccountsMap(st, bill, f.Lines.get(), ctx);
    ApplyAccountsMap(st, bill, f.Lines.get(), ctx);
    EXPECT_EQ(st.BillMain, 0);
    EXPECT_EQ(logged, 1);

    // Every card is a card when the statement was sent as one, when any kind says card or a label does.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(AcctIsCard(st, i, true, false)) << "labels say card";
    st.Labels = {QStringLiteral("Visa 1111"), QStringLiteral("Visa 2222"), QStringLiteral("Visa 3333")};
    // A brand is not enough: "Visa 2222" does not contain the word card, and this answer brought
    // no kinds. Only the last argument, a statement sent as a card, turns the result.
    EXPECT_FALSE(AcctIsCard(st, 1, true, false));
    EXPECT_TRUE(AcctIsCard(st, 1, true, true));

    // Not one bill when the main card's own lines explain its balance.
    TAcctMapAnswer own;
    // Here 500 + 150 of the first card's own charges is already 650. With the other card's 30 it
    // would be 680, so nothing suggests that it carries both.
    ASSERT_TRUE(ParseAccountsMap(R"({"accounts":["A","B"],"tx":[[0,"2026-03-01",150],[1,"2026-03-02",30]],
        "summary":[{"a":0,"open":500,"close":650}]})", own));
    EXPECT_EQ(OneBillMainCard(own), -1);
}

TEST(AcctMapApply, CardKindsAgainstTheSentStatement)
{
    TAcctState st;
    st.Labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")};
    st.Kinds = {QStringLiteral("card"), QStringLiteral("card")};
    EXPECT_FALSE(AcctIsCard(st, 0, true, false)) << "kinds that all disagree with a bank statement are not trusted";
    EXPECT_TRUE(AcctIsCard(st, 0, false, false)) << "without the Processing Center the kinds stand";
    // One kind that agrees with the bank statement is enough for the kinds to be believed again,
    // so the other account may be a card.
    st.Kinds = {QStringLiteral("bank"), QStringLiteral("card")};
    EXPECT_TRUE(AcctIsCard(st, 1, true, false));
    st.Kinds = {QString(), QString()};
    st.Labels[1] = QStringLiteral("Business Card ending 5678");
    EXPECT_TRUE(AcctIsCard(st, 1, true, false)) << "from the label";
    EXPECT_FALSE(AcctIsCard(st, 0, true, false));
    st.MapAcct = QStringLiteral("Visa 5678");
    EXPECT_TRUE(AcctIsCard(st, 1, true, true)) << "the sent account follows the statement";
}

TEST(AcctMapLabels, EndingsDigitsAndPhrases)
{
    struct Case
    {
        const char *Label;
        // What LabelLast4, ShortLabel and EndingDigits give. EndingDigits is fed the short label,
        // so it is empty when the label has no "ending" phrase. It keeps all six digits of 001234
        // where LabelLast4 keeps four, and the phrase is found in any case and with an x before
        // the digits.
        const char *Last4, *Short, *Ending;
    } cases[] = {
        {"Everyday Checking ending 001234", "1234", "ending 001234", "001234"},
        {"Savings ending 56", "56", "ending 56", "56"},
        {"Business Visa 9876 (primary)", "9876", "Business Visa 9876 (primary)", ""},
        {"Money market", "", "Money market", ""},
        {" ENDING x42 ", "42", "ENDING x42", "42"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LabelLast4(QString::fromUtf8(c.Label)), QString::fromUtf8(c.Last4)) << c.Label;
        EXPECT_EQ(ShortLabel(QString::fromUtf8(c.Label)), QString::fromUtf8(c.Short)) << c.Label;
        EXPECT_EQ(EndingDigits(ShortLabel(QString::fromUtf8(c.Label))), QString::fromUtf8(c.Ending)) << c.Label;
    }
    const QStringList labels{QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")};
    EXPECT_EQ(SentAccountOf(labels, QStringLiteral("Checking 1234")), 0);
    // Only the last four digits of the sent name are compared, so 99005678 finds the label ending
    // 5678.
    EXPECT_EQ(SentAccountOf(labels, QStringLiteral("Acct 99005678")), 1);
    EXPECT_EQ(SentAccountOf(labels, QStringLiteral("Checking 234")), -1) << "three digits tell nothing";
    // Two labels with the same ending leave the sent account open; the first one is not taken as a
    // guess.
    EXPECT_EQ(SentAccountOf({QStringLiteral("A ending 1234"), QStringLiteral("B ending 1234")}, QStringLiteral("X 1234")), -1);
    // A key that begins the longer one agrees with it, but not when it is as short as PAY, and two
    // empty keys do not agree either.
    EXPECT_TRUE(SameDescKey(QStringLiteral("PAYROLLACME"), QStringLiteral("PAYROLLACMEINC")));
    EXPECT_FALSE(SameDescKey(QStringLiteral("PAY"), QStringLiteral("PAYROLL")));
    EXPECT_FALSE(SameDescKey(QString(), QString()));
}

TEST(AcctPicksFile, CaseBlindLookupAndTheLast300)
{
    QTemporaryDir dir;
    const QString file = AcctPicksFile(dir.path(), QStringLiteral("jane"));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/tavrel_accounts_jane.txt")));
    EXPECT_FALSE(AcctPicksHas(file, QStringLiteral("U-1")));
    RememberAcctPicks(file, QStringLiteral("u-1"));
    EXPECT_TRUE(AcctPicksHas(file, QStringLiteral("U-1")));
    // With the first uid this makes 301 entries for a file that keeps 300, so exactly one, the
    // oldest, has to go.
    for (int i = 2; i <= 301; ++i)
        RememberAcctPicks(file, QStringLiteral("u-%1").arg(i));
    EXPECT_FALSE(AcctPicksHas(file, QStringLiteral("u-1"))) << "the 301st pushes the oldest out";
    EXPECT_TRUE(AcctPicksHas(file, QStringLiteral("u-2")));
    EXPECT_FALSE(AcctPicksHas(QDir(dir.path()).filePath(QStringLiteral("missing.txt")), QStringLiteral("u-2")));
}

TEST(AcctDestinations, OwnAccountLinksAndOneBill)
{
    TAcctState st;
    st.Labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")};
    st.MapAcct = QStringLiteral("Checking 1234");
    QStringList asked;
    // The lookup knows a single name and notes each name it is asked for, which shows that the
    // sent account itself is never looked up.
    const auto lookup = [&](const QString &name, TAcctKind) {
        asked << name;
        return name == QStringLiteral("Checking 5678") ? QStringLiteral("Savings 5678") : QString();
    };
    // The sent name ends in 1234, so account 0 is the own account. For the other one the name to
    // look up is the sent name with its digits exchanged: "Checking 1234" becomes "Checking 5678".
    InitAcctDestinations(st, 7, lookup, [](int) { return akBank; }, QStringLiteral("First Bank"));
    EXPECT_EQ(st.Own, 0);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Checking 5678")});
    EXPECT_EQ(AcctDestination(st, 0, QStringLiteral(" Checking 1234 "), true), QStringLiteral("Checking 1234"));
    EXPECT_EQ(AcctDestCaption(st, 1, {}, true, akBank), QStringLiteral("Savings 5678  \u00B7  Bank account"));
    st.DestNew[1] = true;
    EXPECT_TRUE(AcctDestCaption(st, 1, {}, true, akBank).endsWith(QStringLiteral(", new")));

    // A sent name without trailing digits: the bank's name.
    st.MapAcct = QStringLiteral("Business  account");
    EXPECT_EQ(AcctFileName(st, 1, QStringLiteral("First  Bank")), QStringLiteral("First Bank 5678"));
    // Running it again on the same state starts over. The sent name now has no digits to match, so
    // there is no own account, and the "Savings 5678" found by the first run must not survive in
    // the caption.
    InitAcctDestinations(st, 0, lookup, {}, {});
    EXPECT_EQ(st.Own, -1);
    EXPECT_EQ(AcctDestCaption(st, 1, {}, true, akBank), QStringLiteral("Choose a QuickBooks account"));

    // A bill of three cards without choices posts as one; a choice for one card breaks that.
    TAcctState bill;
    bill.Labels = {QStringLiteral("Card ending 1111"), QStringLiteral("Card ending 2222"), QStringLiteral("Card ending 3333")};
    bill.BillMain = 0;
    // Dest runs parallel to Labels; an empty entry means that no account was chosen for that card.
    bill.Dest = {QString(), QString(), QString()};
    const auto card = [](int) { return true; };
    EXPECT_TRUE(BillPostsAsOne(bill, QStringLiteral("Visa"), true, card));
    bill.Dest[2] = QStringLiteral("Amex");
    EXPECT_FALSE(BillPostsAsOne(bill, QStringLiteral("Visa"), true, card));
    EXPECT_FALSE(BillPostsAsOne(bill, QString(), true, card));
}
