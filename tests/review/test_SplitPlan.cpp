// The split at send: parts per QuickBooks destination, the part that goes first, each part's own
// table and summary, the request body, the part ids and the ticks each later part keeps.

#include "ReviewFixture.h"

#include "data/uStatementTable.h"
#include "review/uAcctState.h"
#include "review/uSplitPlan.h"

#include "platform/uTableStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Three accounts: checking (0) and savings (1) are banks, the card (2) a credit card. Lines:
// 1-2 checking, 3-4 savings, 5 the card.
struct TSplitFixture
{
    TModelFixture F;
    TAcctState St;
    // Only the first account starts with a destination; an empty string means none has been
    // chosen, and tests fill in the rest.
    QStringList Dest{QStringLiteral("Checking 1234"), QString(), QString()};
    TSplitAccounts Accounts;

    TSplitFixture()
    {
        FillLines(*F.Lines, {{"01/02/2026", "PAYROLL", "1000.00"},
                             {"01/03/2026", "RENT", "-400.00"},
                             {"01/04/2026", "INTEREST", "0.50"},
                             {"01/05/2026", "TRANSFER", "-100.00"},
                             {"01/06/2026", "FUEL", "-30.00"}});
        // The four digits at the end of each label matter: they are where 5678 comes from in the
        // fallback name "Checking 5678" and in the masked number the request carries for savings.
        St.Labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678"), QStringLiteral("Visa Card ending 9999")};
        St.Own = 0;
        St.DestNew = {false, false, false};
        St.Figures.Reset(3);
        const int acct[] = {0, 0, 1, 1, 2};
        int rec = 0;
        // The account of a line is recorded twice, in the map under the line's key and in its
        // AcctIx field, so both must agree. The array is read in record order, one entry per line
        // filled above.
        for (F.Lines->First(); !F.Lines->Eof(); F.Lines->Next()) {
            St.AcctOf.insert(CurrentLineKey(*F.Lines), acct[rec]);
            F.Lines->Edit();
            F.Lines->FieldByName(QStringLiteral("AcctIx")).SetAsInteger(acct[rec]);
            F.Lines->Post();
            ++rec;
        }
        F.Lines->First();
        // The callbacks read the fixture when called, so a test can change Dest after construction
        // and the next BuildParts sees it. They hold this fixture's address, so a copied fixture
        // would still read the original. QStringList::value gives an empty string for an index out
        // of range.
        Accounts.Dest = [this](int i) { return Dest.value(i); };
        Accounts.Kind = [](int i) { return i == 2 ? akCreditCard : akBank; };
        // The prefix is "Checking" for any account, which is why the savings account is later
        // expected as "Checking 5678".
        Accounts.FileName = [this](int i) { return QStringLiteral("Checking ") + AcctLast4(St, i); };
    }

    // Record numbers start at 1, as in the list of lines above the fixture. The cursor goes back
    // to the first line afterwards.
    void Untick(int recNo)
    {
        F.Lines->SetRecNo(recNo);
        F.Lines->Edit();
        F.Lines->FieldByName(QStringLiteral("Send")).SetAsBoolean(false);
        F.Lines->Post();
        F.Lines->First();
    }

    // Parts are built afresh from the present ticks and destinations; a vector taken earlier does
    // not follow later changes.
    std::vector<TPart> Parts() { return BuildParts(St, CountAccountLines(St, *F.Lines), Accounts); }
};

QString Accts(const TPart &p)
{
    QStringList s;
    for (int a : p.Accts)
        s << QString::number(a);
    return s.join(u',');
}

} // namespace

TEST(SplitPlan, PartsPerDestinationAndTheOneThatGoesFirst)
{
    TSplitFixture s;
    // Savings has no destination yet: it is asked for first.
    auto missing = AccountsWithoutDestination(s.St, CountAccountLines(s.St, *s.F.Lines), s.Accounts);
    EXPECT_EQ(missing, (std::vector<int>{1, 2}));

    // Savings goes to the same account as checking (blanks and case aside): one part with both.
    s.Dest[1] = QStringLiteral(" checking  1234");
    s.Dest[2] = QStringLiteral("Visa");
    s.St.DestNew[2] = true;
    std::vector<TPart> parts = s.Parts();
    // Three accounts but two destinations: checking and savings share one part, the card has the
    // other.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Accts(parts[0]), QStringLiteral("0,1"));
    EXPECT_TRUE(parts[1].NewAcct);
    EXPECT_EQ(parts[1].Kind, akCreditCard);

    // The savings lines left out: a waiting part of its own, named after the file when it has no
    // destination.
    s.Dest[1].clear();
    s.Untick(3);
    s.Untick(4);
    parts = s.Parts();
    // The waiting savings part comes after the card although its account index is lower: the order
    // is now accounts 0, 2, 1.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_FALSE(parts[2].Ticked);
    EXPECT_EQ(parts[2].Dest, QStringLiteral("Checking 5678"));

    // The first part goes to the destination box, even when it is not the first account.
    EXPECT_EQ(ChooseFirstPart(parts, akCreditCard, QStringLiteral("visa")), 1);
    // No part is named "Other", so the choice falls back to a part of the statement's kind, here
    // checking at index 0.
    EXPECT_EQ(ChooseFirstPart(parts, akBank, QStringLiteral("Other")), 0);
    // The chosen part moves to the front and checking, which was first, follows it.
    const std::vector<TPart> plan = PlanOrder(parts, 1);
    EXPECT_EQ(Accts(plan[0]), QStringLiteral("2"));
    EXPECT_EQ(Accts(plan[1]), QStringLiteral("0"));

    // Only card lines ticked on a bank statement: no part of the statement's kind.
    s.Untick(1);
    s.Untick(2);
    EXPECT_EQ(ChooseFirstPart(s.Parts(), akBank, QStringLiteral("Checking 1234")), -1);

    EXPECT_EQ(PartId(QStringLiteral("T-7"), 0), QStringLiteral("T-7"));
    // The suffix counts from 1 while the index counts from 0, so index 2 gives P3; index 0 keeps
    // the bare id.
    EXPECT_EQ(PartId(QStringLiteral("T-7"), 2), QStringLiteral("T-7--P3"));
}

TEST(SplitPlan, PartTablesSummariesAndTheRequest)
{
    TSplitFixture s;
    s.Dest[1] = QStringLiteral("Savings 5678");
    s.Dest[2] = QStringLiteral("Visa");
    s.St.Figures.HasDep = {true, true, false};
    s.St.Figures.HasDeb = {true, true, false};
    // 1000.004 rounds to the same cent as the 1000.00 in the lines and matches, while 0.49 against
    // the 0.50 interest line is a cent off and fails savings. The card has no printed figures, so
    // its summary stays empty.
    s.St.Figures.Dep = {Money("1000.004"), Money("0.49"), {}};
    s.St.Figures.Deb = {Money("400"), Money("100"), {}};
    s.St.Figures.HasOpen = {true, false, false};
    s.St.Figures.HasClose = {true, false, false};
    // Chosen to reconcile with the checking lines: 50 + 1000 - 400 = 650.
    s.St.Figures.Open = {Money("50"), {}, {}};
    s.St.Figures.Close = {Money("650"), {}, {}};

    // The stored table: text Date and Total columns as the service writes them.
    TMemTable stored;
    stored.AddField(QStringLiteral("Date"), ftString, 20);
    stored.AddField(QStringLiteral("Description"), ftString, 100);
    stored.AddField(QStringLiteral("Total"), ftString, 20);
    stored.AddField(QStringLiteral("Memo"), ftString, 20);
    stored.CreateDataSet();
    // The stored table has no rows; it supplies the column layout, and the rows read back below
    // come from the lines.
    const QByteArray storedBytes = WriteTableStream(TableStreamFromTable(stored));

    std::vector<TPart> parts = PlanOrder(s.Parts(), 0);
    FillPartTables(parts, s.St, *s.F.Lines, storedBytes);
    FillPartSummaries(parts, s.St);
    ASSERT_EQ(parts.size(), 3u);
    const TTableStream first = ReadTableStream(parts[0].Blob);
    ASSERT_EQ(first.Rows.size(), 2);
    // Row 1 is the second checking line, RENT, and column 2 is Total in the stored layout.
    EXPECT_EQ(first.Rows[1][2].toString(), QStringLiteral("-400.00")) << "a number into a text column as 0.00";
    EXPECT_FALSE(first.Rows[1][3].isValid()) << "a column the lines lack stays null";
    EXPECT_EQ(parts[0].Dep, Money("1000"));
    EXPECT_EQ(parts[0].Deb, Money("400"));
    EXPECT_EQ(parts[0].Summ, QStringLiteral("Deposits: Original $1000.00 / Extracted $1000.00 (matched); Debits: Original $400.00 / "
                                            "Extracted $400.00 (matched); Balance: $50.00 + deposits - debits = $650.00 (reconciles)"));
    EXPECT_EQ(parts[0].Valid, QStringLiteral("Passed"));
    EXPECT_EQ(parts[1].Valid, QStringLiteral("Failed")) << "0.49 printed against 0.50";
    EXPECT_TRUE(parts[2].Summ.isEmpty());

    // The id is passed with blanks around it to show that the body carries it trimmed.
    const QJsonObject body = QJsonDocument::fromJson(SplitBody(QStringLiteral(" T-7 "), parts, s.St, QStringLiteral("XXXX1234"))).object();
    EXPECT_EQ(body.value(QLatin1String("uid")).toString(), QStringLiteral("T-7"));
    const QJsonArray p = body.value(QLatin1String("parts")).toArray();
    ASSERT_EQ(p.size(), 3);
    EXPECT_FALSE(p[0].toObject().contains(QLatin1String("number"))) << "the statement's own number ends in 1234";
    EXPECT_EQ(p[0].toObject().value(QLatin1String("start")).toDouble(), 50.0);
    EXPECT_EQ(p[1].toObject().value(QLatin1String("number")).toString(), QStringLiteral("XXXXXX5678"));
    EXPECT_EQ(p[1].toObject().value(QLatin1String("acct_type")).toString(), QStringLiteral("Bank Account"));
    EXPECT_EQ(p[2].toObject().value(QLatin1String("kind")).toString(), QStringLiteral("card"));
    EXPECT_TRUE(p[2].toObject().value(QLatin1String("card")).toBool());
    // The card has no printed debits, so the 30 comes from its single line of -30.00, sent as a
    // positive amount.
    EXPECT_EQ(p[2].toObject().value(QLatin1String("debits")).toDouble(), 30.0);
    EXPECT_EQ(QByteArray::fromBase64(p[1].toObject().value(QLatin1String("table")).toString().toLatin1()), parts[1].Blob);
    // The order is checked on the raw bytes because QJsonObject sorts its keys, so a parsed body
    // would no longer show how they were written.
    const QByteArray raw = SplitBody(QStringLiteral("T-7"), parts, s.St, {});
    EXPECT_LT(raw.indexOf("\"label\""), raw.indexOf("\"account\"")) << "keys in their documented order";
}

TEST(SplitPlan, TicksMoveToTheLaterParts)
{
    TSplitFixture s;
    s.Dest[1] = QStringLiteral("Savings 5678");
    s.Untick(5);   // the card waits
    s.Untick(4);   // a savings line the user left out
    std::vector<TPart> parts = PlanOrder(s.Parts(), 0);
    ASSERT_EQ(parts.size(), 3u);
    // CurrentLineKey reads the record under the cursor, so the cursor must stand on the card line
    // before the set is built.
    s.F.Lines->SetRecNo(5);
    const QSet<QString> inQB{CurrentLineKey(*s.F.Lines)};
    int unticked = 0;
    const TPartTicks t = MoveTicksToParts(parts, s.St, *s.F.Lines, inQB, [&](const QString &, int) { ++unticked; });
    EXPECT_EQ(unticked, 1) << "the savings line still ticked leaves this statement";
    EXPECT_TRUE(t.Off[0].isEmpty());
    EXPECT_EQ(t.Off[1].size(), 1) << "the line the user left out stays out in its part";
    // The card line is held back because its key is in inQB, not because it was unticked.
    EXPECT_EQ(t.Off[2].size(), 1) << "a waiting part keeps out only what is in QuickBooks";
    EXPECT_EQ(PartAccountValue(parts[1]), QStringLiteral("Savings 5678\t0"));
}
