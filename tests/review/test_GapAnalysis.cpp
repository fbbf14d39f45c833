// The gap analysis over a statement's lines: which lines may explain why the list is off the
// bank's printed figures, and the card text that lists them.
#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

// Checks which rows the gap analysis marks, with what reason, and how the marks become card text.
// A GapCase holds the lines and the bank's printed figures; Analyse loads them into a fixture and
// rebuilds the rows, and Marked reads the outcome back from GapLines. The figures have to be in
// the model's Gap before RebuildRows, since the cases read the marks straight after it without
// calling FindGapLines themselves.
struct GapCase
{
    const char *Name;
    std::vector<TTestLine> Lines;
    // Has no null form: Analyse hands it to Money without the null test the other three figures
    // get.
    const char *Open;
    const char *Close;           // nullptr: balances not printed
    const char *BankDep;         // nullptr: not printed
    const char *BankDeb;
    QStringList Expected;        // "Description=reason" of every marked line, in row order
    bool Off;
};

// Walks the rows by index and looks each key up in Why, so the result follows row order, and two
// equal COFFEE rows give two equal entries.
QStringList Marked(const TReviewModel &m)
{
    QStringList out;
    for (int i = 0; i < m.Rows.Count(); ++i)
        if (m.GapLines.Why.contains(m.Rows.Keys[size_t(i)]))
            out << m.Rows.Descs[size_t(i)] + QLatin1Char('=') + m.GapLines.Why.value(m.Rows.Keys[size_t(i)]);
    return out;
}

void Analyse(TModelFixture &f, const GapCase &c)
{
    for (const TTestLine &line : c.Lines)
        AddLine(*f.Lines, line);
    f.Lines->First();
    TGapContext &g = f.Model->Gap;
    g.Readable = true;
    g.UID = QStringLiteral("U-1");
    g.Open = Money(c.Open);
    // The flag tells a figure that is not printed from one printed as zero; the value next to it
    // is then only a default Currency.
    g.BalStated = c.Close != nullptr;
    g.Close = c.Close ? Money(c.Close) : Currency();
    g.DepStated = c.BankDep != nullptr;
    g.BankDep = c.BankDep ? Money(c.BankDep) : Currency();
    g.DebStated = c.BankDeb != nullptr;
    g.BankDeb = c.BankDeb ? Money(c.BankDeb) : Currency();
    f.Model->RebuildRows();
}

class GapAnalysis : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }
};

TEST_F(GapAnalysis, MarksTheLinesThatExplainTheDifference)
{
    // The lines add up to 12.34 + 50.00 - 20.00 = 42.34. A closing balance of 130 is passed by
    // 12.34, the amount of REFUND, so it may be extra; 117.66 is passed by 24.68, twice 12.34,
    // which is what a turned sign costs. Agreement of either the balance or both totals is enough
    // for Off to stay false. The duplicate cases miss by 3.00, which fits no line, so only the
    // equal copies can be the reason.
    const std::vector<TTestLine> base{{"01/02/2026", "REFUND", "12.34"},
                                      {"01/03/2026", "PAYROLL", "50.00"},
                                      {"01/04/2026", "RENT", "-20.00"}};
    // The list goes from 100.00 to 142.34.
    const GapCase cases[] = {
        {"totals match in either pairing, balance off", base, "100", "130", "62.34", "20", {}, false},
        {"totals crossed", base, "100", "130", "20", "62.34", {}, false},
        {"$12.34 extra", base, "100", "130", nullptr, nullptr, {"REFUND=may be extra or counted twice"}, true},
        {"$24.68 wrong sign", base, "100", "117.66", nullptr, nullptr, {"REFUND=may have the wrong sign"}, true},
        {"balance matches", base, "100", "142.34", "1", "2", {}, false},
        {"deposits over by one line, no balances", base, "0", nullptr, "50", "20",
         {"REFUND=may be extra or counted twice"}, true},
        {"seven matches mark none",
         {{"01/02/2026", "A", "12.34"}, {"01/02/2026", "B", "12.34"}, {"01/02/2026", "C", "12.34"},
          {"01/02/2026", "D", "12.34"}, {"01/02/2026", "E", "12.34"}, {"01/02/2026", "F", "12.34"},
          {"01/02/2026", "G", "12.34"}},
         "0", "74.04", nullptr, nullptr, {}, true},
        {"an unticked line counts in the sums but is never marked",
         {{"01/02/2026", "REFUND", "12.34", false}, {"01/03/2026", "PAYROLL", "50.00"}}, "0", "50", nullptr, nullptr,
         {}, true},
        {"two ticked copies are duplicates",
         {{"01/02/2026", "COFFEE", "-4.50"}, {"01/02/2026", "COFFEE", "-4.50"}, {"01/03/2026", "PAYROLL", "50.00"}},
         "0", "44.00", nullptr, nullptr, {"COFFEE=possible duplicate", "COFFEE=possible duplicate"}, true},
        {"an unticked copy is no duplicate",
         {{"01/02/2026", "COFFEE", "-4.50"}, {"01/02/2026", "COFFEE", "-4.50", false}, {"01/03/2026", "PAYROLL", "50.00"}},
         "0", "44.00", nullptr, nullptr, {}, true},
    };
    for (const GapCase &c : cases) {
        TModelFixture f;
        Analyse(f, c);
        EXPECT_EQ(Marked(*f.Model), c.Expected) << c.Name;
        EXPECT_EQ(f.Model->GapLines.Off, c.Off) << c.Name;
    }
}

TEST_F(GapAnalysis, AnotherStatementOrAnInvestmentAccountIsNotAnalysed)
{
    const GapCase c{"extra", {{"01/02/2026", "REFUND", "12.34"}}, "0", "0", nullptr, nullptr, {}, true};
    TModelFixture other;
    other.Model->Gap.UID = QStringLiteral("U-OLD");
    Analyse(other, c);
    // Analyse writes U-1 into the UID, so the other statement's UID goes in after it and the
    // search is run again by hand. REFUND would count as extra here, so the empty Why comes from
    // the UID.
    other.Model->Gap.UID = QStringLiteral("U-OLD");
    other.Model->FindGapLines();
    EXPECT_TRUE(other.Model->GapLines.Why.isEmpty());
    EXPECT_FALSE(other.Model->GapLines.Off);

    TModelFixture invest;
    // Set before Analyse, because the analysis runs inside its RebuildRows.
    invest.Model->Invest.On = true;
    Analyse(invest, c);
    EXPECT_TRUE(invest.Model->GapLines.Why.isEmpty());
}

TEST_F(GapAnalysis, CardTextListsThreeUnderTheirHeadingsAndCountsTheRest)
{
    TModelFixture f;
    // The four lines come to -18.00 against balances that do not move. That is neither 4.50 nor
    // 9.00, so the lines are marked only as copies of each other.
    Analyse(f, {"four copies",
                {{"01/02/2026", "COFFEE <BAR> & CO", "-4.50"}, {"01/02/2026", "COFFEE <BAR> & CO", "-4.50"},
                 {"01/02/2026", "COFFEE <BAR> & CO", "-4.50"}, {"01/02/2026", "COFFEE <BAR> & CO", "-4.50"}},
                "0", "0", nullptr, nullptr, {}, true});
    QString html;
    EXPECT_EQ(f.Model->DescribeGapLines(html), 4);
    const QString line = QStringLiteral("01/02/2026&nbsp; \u00B7 &nbsp;-$4.50&nbsp; \u00B7 &nbsp;COFFEE &#60;BAR&#62; &#38; CO");
    EXPECT_EQ(html, QStringLiteral("Possible duplicate:<br>") + line + QStringLiteral("<br>") + line
                        + QStringLiteral("<br>") + line + QStringLiteral("<br>and 1 more"));
}

TEST_F(GapAnalysis, GapLineCutsALongDescription)
{
    // Ten pixels a character: the prefix "01/02/2026  ·  $1.00  ·  " is 25 wide.
    const TTextWidth width = [](const QString &s) { return qreal(s.size() * 10); };
    EXPECT_EQ(GapLineHtml(width, QStringLiteral(" 1/2/2026 "), QStringLiteral("SHORT"), 400, Money("1")),
              QStringLiteral("01/02/2026&nbsp; \u00B7 &nbsp;$1.00&nbsp; \u00B7 &nbsp;SHORT"));
    // 300 pixels less the prefix's 250 leave five characters. "ABC D" with the ellipsis would need
    // six, and the blank left at the cut is dropped.
    EXPECT_EQ(GapLineHtml(width, QStringLiteral("1/2/2026"), QStringLiteral("ABC DEFGHIJ"), 300, Money("1")),
              QStringLiteral("01/02/2026&nbsp; \u00B7 &nbsp;$1.00&nbsp; \u00B7 &nbsp;ABC\u2026"));
}

} // namespace
