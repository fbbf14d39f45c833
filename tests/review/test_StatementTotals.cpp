// The recalculation of the statement totals and the commands around them, on in-memory tables:
// the debits-only conversion, cent agreement, the repeat guard, a CSV statement's period and
// totals, the tick counter, and list totals taken exactly whatever the number format.
#include "ReviewFixture.h"

#include "platform/uClock.h"
#include "platform/uLocale.h"


#include <algorithm>

#include <gtest/gtest.h>

namespace {

class StatementTotals : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }

    static void SetTask(TModelFixture &f, const char *name, const QVariant &value)
    {
        f.Tasks->Edit();
        f.Tasks->FieldByName(QLatin1String(name)).SetAsVariant(value);
        f.Tasks->Post();
    }

    static QStringList Totals(const TMemTable &lines)
    {
        QStringList out;
        TMemTable &t = const_cast<TMemTable &>(lines);
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QStringLiteral("Total")).AsCurrency().ToString();
        return out;
    }

    TTestClockScope Clock;
};

TEST_F(StatementTotals, DebitsOnlyConversionRunsOncePerOpeningAndNeverOnKeptLines)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "FEE", "12.00"}, {"01/03/2026", "SHOP", "-3.00"}, {"01/04/2026", "ZERO", "0"}});
    SetTask(f, "CREDITS_TOTAL", 0);
    TStatementTotals totals(*f.Model);
    ASSERT_TRUE(totals.Recalculate(TCalcStart::Forced));
    EXPECT_EQ(Totals(*f.Lines), (QStringList{"-12", "-3", "0"}));
    EXPECT_EQ(totals.NumberOfCredits, 1);   // a line of exactly 0 counts as a credit
    EXPECT_EQ(totals.ListDebits, Money("-15"));

    // A later recalculation of the same opening leaves a positive line alone.
    f.Lines->First();
    f.Lines->Edit();
    f.Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Money("7"));
    f.Lines->Post();
    Clock.Clock().Advance(1000);
    ASSERT_TRUE(totals.Recalculate(TCalcStart::User));
    EXPECT_EQ(Totals(*f.Lines).first(), QStringLiteral("7"));

    // The next opening converts again, unless the lines were kept from a stopped send.
    totals.NormalClose();
    f.Host.FLinesKept = true;
    ASSERT_TRUE(totals.Recalculate(TCalcStart::Forced));
    EXPECT_EQ(Totals(*f.Lines).first(), QStringLiteral("7"));
    f.Host.FLinesKept = false;
    totals.NormalClose();
    ASSERT_TRUE(totals.Recalculate(TCalcStart::Forced));
    EXPECT_EQ(Totals(*f.Lines).first(), QStringLiteral("-7"));
}

// Totals agree when they round to the same cent, and the list is held against the statement's
// totals only where it printed them: a statement of the newer reading whose summary names no
// printed deposits or debits carries the reading's own sums, which a typed line may leave.
TEST_F(StatementTotals, TotalsAgreeToTheCentWhereTheStatementPrintedThem)
{
    const char *const printedSummary = "Deposits: Original $10.00 / Extracted $10.00 (matched); "
                                       "Debits: Original $1.00 / Extracted $1.00 (matched)";
    struct Case
    {
        const char *Printed;
        const char *Line;
        int Version;
        const char *Summary;
        bool Agree;
    } cases[] = {{"10.004", "10.001", 1, "", true},
                 {"10.004", "10.006", 1, "", false},
                 {"10.00", "10.01", 1, "", false},
                 {"0", "0", 1, "", true},
                 {"10.00", "10.01", 2, printedSummary, false},
                 {"10.00", "10.01", 2, "", true},
                 {"10.00", "10.01", 2, "Balance: $5.00 statement says $14.01", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Printed) + " " + c.Line + " version " + std::to_string(c.Version) + " " + c.Summary);
        TModelFixture f;
        FillLines(*f.Lines, {{"01/02/2026", "DEPOSIT", c.Line}, {"01/03/2026", "FEE", "-1.00"}});
        SetTask(f, "CREDITS_TOTAL", QVariant::fromValue(Money(c.Printed)));
        SetTask(f, "DEBITS_TOTAL", QVariant::fromValue(Money("1")));
        SetTask(f, "VERSION", c.Version);
        SetTask(f, "VALIDATION_SUMMARY", QString::fromLatin1(c.Summary));
        TStatementTotals totals(*f.Model);
        totals.Recalculate(TCalcStart::Forced);
        EXPECT_EQ(totals.CreditsAgree, c.Agree);
        EXPECT_EQ(totals.InBalance, c.Agree);
        EXPECT_TRUE(totals.DebitsAgree);
    }
}

TEST_F(StatementTotals, AUserRepeatWithin900MsIsDroppedAForcedOneRuns)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "DEPOSIT", "5.00"}});
    TStatementTotals totals(*f.Model);
    int freezes = 0;
    totals.Window.FreezeGrid = [&] { ++freezes; };
    EXPECT_TRUE(totals.Recalculate(TCalcStart::User));
    Clock.Clock().Advance(500);
    EXPECT_FALSE(totals.Recalculate(TCalcStart::User));
    EXPECT_EQ(freezes, 1);
    // The close check needs this statement's totals: it runs.
    f.Lines->Edit();
    f.Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Money("6"));
    f.Lines->Post();
    EXPECT_TRUE(totals.Recalculate(TCalcStart::Forced));
    EXPECT_EQ(totals.ListTotal, Money("6"));
    Clock.Clock().Advance(900);
    EXPECT_TRUE(totals.Recalculate(TCalcStart::User));
    // A call while one runs is dropped whoever starts it.
    totals.Window.FreezeGrid = [&] { EXPECT_FALSE(totals.Recalculate(TCalcStart::Forced)); };
    Clock.Clock().Advance(900);
    EXPECT_TRUE(totals.Recalculate(TCalcStart::User));
}

TEST_F(StatementTotals, CsvStatementWritesItsPeriodAndTotals)
{
    struct Case
    {
        std::vector<TTestLine> Lines;
        const char *From;
        const char *To;
        const char *Credits;
        const char *Debits;
        const char *ReadFrom = "";   // the period the service read, when it read one
        const char *ReadTo = "";
    } cases[] = {
        {{}, "01/12/2001", "01/31/2001", "0", "0"},
        {{{"02/10/2026", "A", "10.00"}, {"02/20/2026", "B", "-2.50"}, {"??", "C", "1.00"}},
         "02/20/2026", "02/28/2026", "11", "2.5"},
        // A file sent before the service read its dates carries 2001 until it is reviewed.
        {{{"02/10/2026", "A", "10.00"}}, "02/10/2026", "02/28/2026", "10", "0", "01/01/2001", "01/01/2001"},
        // The lines' own period, as the service read it, stays.
        {{{"02/01/2026", "A", "10.00"}, {"02/09/2026", "B", "-2.50"}},
         "02/01/2026", "02/09/2026", "10", "2.5", "02/01/2026", "02/09/2026"},
    };
    for (const Case &c : cases) {
        TModelFixture f;
        for (const TTestLine &line : c.Lines)
            AddLine(*f.Lines, line);
        SetTask(f, "CSV", 1);
        SetTask(f, "VERSION", QVariant());   // sent with the standard login: no newer reading
        SetTask(f, "TRANSACTIONS_DATED_FROM", QString::fromLatin1(c.ReadFrom));
        SetTask(f, "TRANSACTIONS_DATED_TO", QString::fromLatin1(c.ReadTo));
        SetTask(f, "CREDITS_TOTAL", QVariant::fromValue(Money("999")));
        TStatementTotals totals(*f.Model);
        ASSERT_TRUE(totals.Recalculate(TCalcStart::Forced));
        EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).AsString(), QLatin1String(c.From));
        EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).AsString(), QLatin1String(c.To));
        EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Money(c.Credits));
        EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsCurrency(), Money(c.Debits));
        EXPECT_TRUE(totals.InBalance);
        EXPECT_EQ(totals.DateBad, std::count_if(c.Lines.begin(), c.Lines.end(), [](const TTestLine &line) {
                      return QString::fromLatin1(line.Date) == QLatin1String("??");
                  }));
    }
}

TEST_F(StatementTotals, TickCounterNeverGoesNegativeAndStaysUnknown)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "A", "1"}, {"01/02/2026", "B", "2", false}});
    TStatementTotals totals(*f.Model);
    totals.AddTicks(+1);
    EXPECT_EQ(totals.Ticks, -1);
    EXPECT_EQ(totals.TickCount(), 1);
    totals.AddTicks(-5);
    EXPECT_EQ(totals.Ticks, 0);
    // A line more than the count belongs to: counted again.
    AddLine(*f.Lines, {"01/03/2026", "C", "3"});
    EXPECT_EQ(totals.TickCount(), 2);
}

TEST_F(StatementTotals, ListTotalsAreTakenExactlyUnderADecimalComma)
{
    TLocaleService::PinForTests(TPinnedLocale::DayFirstDot);
    TModelFixture f;
    FillLines(*f.Lines, {{"02.01.2026", "IN", "1234.50"}, {"03.01.2026", "OUT", "-1234.50"}});
    SetTask(f, "CREDITS_TOTAL", QVariant::fromValue(Money("1")));
    TStatementTotals totals(*f.Model);
    totals.Recalculate(TCalcStart::Forced);
    EXPECT_EQ(totals.CreditsCaption(), QStringLiteral("1.234,50"));
    f.View.Answer = false;   // "Not now"
    totals.UseListTotals(TListTotals::Credits);
    totals.UseListTotals(TListTotals::Debits);
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Money("1234.5"));
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsCurrency(), Money("1234.5"));
    EXPECT_EQ(f.View.Cards, (QStringList{"Update the totals?", "Update the totals?"}));
}

TEST_F(StatementTotals, CopyingTheDebitsTotalPutsThePlainPositiveNumber)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "OUT", "-1234.50"}});
    TStatementTotals totals(*f.Model);
    totals.Recalculate(TCalcStart::Forced);
    EXPECT_EQ(totals.DebitsCaption(), QStringLiteral("-1,234.50"));
    EXPECT_EQ(totals.CopyListTotal(false), QStringLiteral("1234.5"));
    EXPECT_EQ(f.View.Clipboard, QStringLiteral("1234.5"));
    EXPECT_EQ(f.View.Cards, (QStringList{"Copied to clipboard"}));
}

TEST_F(StatementTotals, APrintedTotalThatIsNoNumberChangesNothing)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "IN", "5"}});
    SetTask(f, "CREDITS_TOTAL", QVariant::fromValue(Money("4")));
    TStatementTotals totals(*f.Model);
    f.View.Typed = QStringLiteral("twelve");
    totals.CorrectPrintedTotal(true);
    EXPECT_EQ(f.View.Cards, (QStringList{"Total credits", "Numbers only, please"}));
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Money("4"));
}

// A review shown in no window: its questions count as cancelled, so no figure is written from a
// card nobody saw and no recalculation is asked for.
TEST_F(StatementTotals, WithoutAViewNoCardIsAnsweredForTheUser)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "IN", "5"}, {"01/03/2026", "OUT", "-2"}});
    SetTask(f, "CREDITS_TOTAL", QVariant::fromValue(Money("4")));
    f.Model->SetView(nullptr, nullptr);
    TStatementTotals totals(*f.Model);
    ASSERT_TRUE(totals.Recalculate(TCalcStart::Forced));
    int recalculations = 0;
    totals.Window.FreezeGrid = [&] { ++recalculations; };
    totals.CorrectPrintedTotal(true);
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Money("4"));
    totals.UseListTotals(TListTotals::Debits);   // written as asked; "Update the totals?" goes unanswered
    EXPECT_EQ(f.Tasks->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsCurrency(), Money("2"));
    EXPECT_EQ(recalculations, 0);
    EXPECT_EQ(totals.CopyListTotal(true), QStringLiteral("5.00"));
    EXPECT_TRUE(f.View.Cards.isEmpty());
}

} // namespace
