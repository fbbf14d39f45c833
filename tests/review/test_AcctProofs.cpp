// The list against the bank's printed figures: the whole statement from the service's validation
// summary, and every account of a statement holding several accounts against its own figures.

#include "ReviewFixture.h"

#include "data/uStatementTable.h"
#include "review/uAcctProofs.h"
#include "review/uAcctState.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct TProofFixture
{
    TModelFixture F;
    TAcctState St;

    TProofFixture(const char *validation, const char *summary, const std::vector<TTestLine> &lines, int version = 2)
    {
        AddTask(*F.Tasks, QStringLiteral("U-1"),
                {{"VALIDATION", QString::fromUtf8(validation)}, {"VALIDATION_SUMMARY", QString::fromUtf8(summary)}, {"VERSION", version}});
        for (const TTestLine &line : lines)
            AddLine(*F.Lines, line);
        F.Lines->First();
    }

    TProofResult Run(bool card = false)
    {
        TProofInputs in;
        in.Completed = F.Tasks.get();
        in.Lines = F.Lines.get();
        in.State = &St;
        in.IsCard = card;
        return TotalsOffTheBank(in);
    }

    // Three accounts; each line's account from the map's order of the lines.
    void ThreeAccounts(std::initializer_list<std::array<const char *, 4>> figures)
    {
        F.Tasks->Edit();
        F.Tasks->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("3 accounts: a; b; c"));
        F.Tasks->Post();
        St.Labels = {QStringLiteral("Checking ending 1111"), QStringLiteral("Savings ending 2222"), QStringLiteral("Money market")};
        St.Figures.Reset(3);
        int a = 0;
        for (const auto &f : figures) {
            const auto set = [&](const char *text, std::vector<Currency> &v, std::vector<bool> &has) {
                if (text) {
                    v[size_t(a)] = Money(text);
                    has[size_t(a)] = true;
                }
            };
            set(f[0], St.Figures.Dep, St.Figures.HasDep);
            set(f[1], St.Figures.Deb, St.Figures.HasDeb);
            set(f[2], St.Figures.Open, St.Figures.HasOpen);
            set(f[3], St.Figures.Close, St.Figures.HasClose);
            ++a;
        }
        int rec = 0;
        for (F.Lines->First(); !F.Lines->Eof(); F.Lines->Next()) {
            St.AcctOf.insert(CurrentLineKey(*F.Lines), rec % 3);
            F.Lines->Edit();
            F.Lines->FieldByName(QStringLiteral("AcctIx")).SetAsInteger(rec % 3);
            F.Lines->Post();
            ++rec;
        }
        F.Lines->First();
    }
};

// Six lines that ThreeAccounts gives to accounts 0, 1, 2, 0, 1, 2 in turn: money in 100, 50 and 10,
// money out 40, 20 and 5.
const std::vector<TTestLine> kThreeAccountLines{{"01/02/2026", "A", "100.00"}, {"01/02/2026", "B", "50.00"},
                                                {"01/02/2026", "C", "10.00"},  {"01/03/2026", "D", "-40.00"},
                                                {"01/03/2026", "E", "-20.00"}, {"01/03/2026", "F", "-5.00"}};

const char *kTwoPieces = "Deposits: Original $500.00 / Extracted $500.00 (matched); Debits: Original $300.00 / Extracted $310.00 (mismatch)";

} // namespace

TEST(TotalsOffTheBank, WholeStatementFindings)
{
    struct Case
    {
        const char *Name;
        const char *Validation;
        const char *Summary;
        int Version;
        bool Card;
        std::vector<TTestLine> Lines;
        bool Off;
        bool Unchecked;
        const char *Detail;
    };
    const std::vector<TTestLine> list{{"01/02/2026", "PAYROLL", "500.00"}, {"01/03/2026", "RENT", "-310.00"}};
    const Case cases[] = {
        {"version one", "Failed", kTwoPieces, 1, false, list, false, false, ""},
        {"no validation", "", kTwoPieces, 2, false, list, false, false, ""},
        {"unchecked", "Unchecked", kTwoPieces, 2, false, list, false, true, ""},
        {"debits off by ten dollars", "Failed", kTwoPieces, 2, false, list, true, false,
         "Debits are off by $10.00: the bank says $300.00, the list's money out adds up to $310.00."},
        {"deposits may match either side",
         "Failed",
         "Deposits: Original $1,200.00 / x; Debits: Original $0.00",
         2,
         false,
         {{"01/02/2026", "A", "-1200.004"}},
         false,
         false,
         ""},
        {"a balance that reconciles states no balances", "Failed",
         "Deposits: Original $9.00; Debits: Original $310.00; Balance: $100.00 + deposits - debits = $290.00 (reconciles)", 2, false, list,
         true, false, "Deposits are off by $491.00: the bank says $9.00, the list's money in adds up to $500.00."},
        {"a card list that runs the other way balances", "Failed",
         "Deposits: Original $1.00; Debits: Original $2.00; Balance: $1,000.00 statement says $810.00", 2, true, list, false, false, ""},
        {"closing balance off", "Failed", "Deposits: x; Debits: y; Balance: $100.00 statement says $300.00", 2, false, list, true, false,
         "The closing balance is off by $10.00: the bank says $300.00, the list brings the opening balance to $290.00."},
        {"no pieces, failed", "Failed", "Totals - not read", 2, false, list, true, false, "Totals, not read"},
        {"no pieces, empty summary", "Failed", "", 2, false, list, true, false, "The check against the bank's totals did not pass"},
        {"no pieces, passed", "Passed", "", 2, false, list, false, false, ""},
    };
    for (const Case &c : cases) {
        TProofFixture p(c.Validation, c.Summary, {}, c.Version);
        for (const TTestLine &l : c.Lines)
            AddLine(*p.F.Lines, l);
        p.F.Lines->First();
        const TProofResult r = p.Run(c.Card);
        EXPECT_EQ(r.Off, c.Off) << c.Name;
        EXPECT_EQ(r.Unchecked, c.Unchecked) << c.Name;
        EXPECT_EQ(r.Detail, QString::fromUtf8(c.Detail)) << c.Name;
    }
}

TEST(TotalsOffTheBank, EachAccountAgainstItsOwnFigures)
{
    TProofFixture p("Failed", kTwoPieces, kThreeAccountLines);
    // The savings account's printed debits say 25, its lines 20; the other two agree.
    p.ThreeAccounts({{{"100", "40", nullptr, nullptr}}, {{"50", "25", nullptr, nullptr}}, {{nullptr, nullptr, "0", "5"}}});
    TProofResult r = p.Run();
    EXPECT_TRUE(r.Off);
    EXPECT_EQ(r.Detail, QStringLiteral("Debits of the account ending 2222 are off by $5.00: the bank says $25.00, its lines add up to $20.00."));
    EXPECT_EQ(r.OkWords, QStringLiteral("The other accounts match the bank."));
    EXPECT_TRUE(r.Gap.OneAcct);
    EXPECT_EQ(r.Gap.Acct, 1);

    // Only the savings account sent and proved: one account, not off.
    p.St.Figures.Deb[1] = Money("20");
    r = p.Run();
    EXPECT_FALSE(r.Off);
    EXPECT_TRUE(r.Detail.isEmpty());

    // One account without figures, the others proved: the per-account proof decides nothing and
    // the whole statement's summary takes over (its debits are off).
    p.St.Figures.HasOpen[2] = p.St.Figures.HasClose[2] = false;
    r = p.Run();
    EXPECT_TRUE(r.Off);
    EXPECT_FALSE(r.Gap.OneAcct);
    EXPECT_TRUE(r.Detail.startsWith(QStringLiteral("Deposits are off by $340.00"))) << r.Detail.toStdString();

    // A one-bill statement never uses the per-account proof.
    p.St.Figures.HasOpen[2] = p.St.Figures.HasClose[2] = true;
    p.St.Figures.Deb[1] = Money("25");
    p.St.BillMain = 0;
    r = p.Run();
    EXPECT_FALSE(r.Gap.OneAcct);
}

TEST(TotalsOffTheBank, AccountsNoteAndSummaryNumbers)
{
    int count = 0;
    QStringList labels;
    EXPECT_TRUE(ParseAccountsNote(QStringLiteral(" 2 accounts: checking ending 1234;  savings ending 5678 "), count, labels));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678")}));
    EXPECT_TRUE(ParseAccountsNote(QStringLiteral("2 accounts:"), count, labels));
    EXPECT_EQ(labels, QStringList{QString()});
    EXPECT_FALSE(ParseAccountsNote(QStringLiteral("1 account: a"), count, labels));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(ParseAccountsNote(QStringLiteral("two accounts"), count, labels));
    EXPECT_FALSE(ParseAccountsNote(QStringLiteral("3"), count, labels));
    EXPECT_EQ(NumberAfter(QStringLiteral("Deposits: original  $1,234.50. more"), QStringLiteral("Original")), Money("1234.50"));
    EXPECT_FALSE(NumberAfter(QStringLiteral("Deposits: Original n/a"), QStringLiteral("Original")).has_value());
}

// The proof of each account holds at one cent: one account's printed figure a cent above or below
// its lines makes that account off, named with the cent, while the two others, which agree, are
// the accounts that match. (A comparison that let a cent pass, or one that rounded the sums to
// whole dollars, would call the statement proved and let it go out.)
TEST(TotalsOffTheBank, OneAccountACentOffIsOffAndTheOthersMatch)
{
    enum class TSpoil { Deposits, Debits, Closing };
    const struct
    {
        TSpoil Figure;
        const char *Finding;   // %1: the account's phrase
    } figures[] = {
        {TSpoil::Deposits, "Deposits of %1 are off by $0.01"},
        {TSpoil::Debits, "Debits of %1 are off by $0.01"},
        {TSpoil::Closing, "The closing balance of %1 is off by $0.01"},
    };
    const QString phrases[] = {QStringLiteral("the account ending 1111"), QStringLiteral("the account ending 2222"),
                               QStringLiteral("Money market")};
    for (const auto &figure : figures) {
        for (int acct = 0; acct < 3; ++acct) {
            for (const char *cent : {"0.01", "-0.01"}) {
                SCOPED_TRACE(testing::Message() << figure.Finding << ", account " << acct << ", bank " << cent);
                TProofFixture p("Failed", kTwoPieces, kThreeAccountLines);
                // Every account's printed figures agree with its lines to the cent: the money in
                // and out, or (for the closing case) the balances alone, so that the spoilt figure
                // is the one that decides.
                if (figure.Figure == TSpoil::Closing)
                    p.ThreeAccounts({{{nullptr, nullptr, "1000", "1060"}}, {{nullptr, nullptr, "500", "530"}}, {{nullptr, nullptr, "0", "5"}}});
                else
                    p.ThreeAccounts({{{"100", "40", nullptr, nullptr}}, {{"50", "20", nullptr, nullptr}}, {{"10", "5", nullptr, nullptr}}});
                ASSERT_FALSE(p.Run().Off) << "every account agrees before the cent";

                TAcctFigures &f = p.St.Figures;
                std::vector<Currency> &spoilt = figure.Figure == TSpoil::Deposits ? f.Dep : figure.Figure == TSpoil::Debits ? f.Deb : f.Close;
                spoilt[size_t(acct)] = spoilt[size_t(acct)] + Money(cent);
                const TProofResult r = p.Run();
                EXPECT_TRUE(r.Off);
                EXPECT_TRUE(r.Detail.startsWith(QString::fromUtf8(figure.Finding).arg(phrases[acct]))) << r.Detail.toStdString();
                EXPECT_TRUE(r.Gap.OneAcct);
                EXPECT_EQ(r.Gap.Acct, acct);
                EXPECT_EQ(r.OkWords, QStringLiteral("The other accounts match the bank."));
            }
        }
    }
}
