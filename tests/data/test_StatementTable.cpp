/*
 * Checks how statement transactions get from a stored byte stream into the lines table: dates and
 * money texts are read under a pinned format, filler rows are dropped, and each line gets a kind,
 * a mark and a tick. The first tests exercise the date and money helpers alone, and the later ones
 * run LoadTransactionsFromBytes and compare the resulting rows. The pinned locale is shared static
 * state, so a test that pins it also resets it before the next one runs. In the load tests the
 * fixture's Task, Ctx and Lines work together: whether a task record exists, and its version,
 * decides if the load rewrites dates in long form. State files and ini settings must be written
 * before the load that is to read them.
 */
#include "test_StatementTableFixture.h"

#include "data/uData.h"
#include "platform/uClock.h"

#include <QBuffer>
#include <QTemporaryDir>

using namespace stfix;

namespace {

// One format to run the date tests under. The name becomes the last part of the generated test
// name, and the locale is what SetUp pins.
struct LocaleCase
{
    const char *name;
    TPinnedLocale locale;
};

// Runs each date test once per format. The pin is set before the body and undone after it even
// when an assertion fails, so one format cannot leak into the next test. Us() picks which expected
// column of a case table applies.
class StatementDates : public ::testing::TestWithParam<LocaleCase>
{
protected:
    void SetUp() override { TLocaleService::PinForTests(GetParam().locale); }
    void TearDown() override { TLocaleService::Reset(); }
    bool Us() const { return GetParam().locale == TPinnedLocale::US; }
};

} // namespace

// The key date, the tolerant reader and the rewrite, side by side under a month-first and a
// day-first format. "3/7/24" is March 7 in one and July 3 in the other; the key form is always
// month first, so both computers build the same key for the same day.
TEST_P(StatementDates, DateRulesFollowTheShortDateFormat)
{
    // A row holds one input and what three functions make of it in both formats. The functions
    // differ on purpose: a text can be readable as a date and still be left alone by the key and
    // the rewrite.
    struct Case
    {
        const char *text;
        const char *keyUs;        // NormalizeTxDate
        const char *keyDayFirst;
        const char *readUs;       // ParseStatementDate, ISO; "" = raises
        const char *readDayFirst;
        const char *expandUs;     // ExpandStatementDate; "" = no change
        const char *expandDayFirst;
    };
    // "13/7/2024" shows the split best: month first has no month 13, so the key keeps the text,
    // reading raises and nothing is rewritten; day first gives July 13, key "07/13/24" and long
    // form "13/07/2024". "7/4/24 ACH TRANSFER" reads as July 4 in both formats, so the fallback
    // for trailing text is month first whatever the pinned format. "12/31/99" is read by the short
    // format as 1999 in the US, but falls through to the 20yy fallback when 31 cannot be a month.
    const Case cases[] = {
        {"3/7/24", "03/07/24", "07/03/24", "2024-03-07", "2024-07-03", "03/07/2024", "03/07/2024"},
        {"2024-03-07", "2024-03-07", "2024-03-07", "", "", "", ""},
        {"7/4/24 ACH TRANSFER", "7/4/24 ACH TRANSFER", "7/4/24 ACH TRANSFER", "2024-07-04", "2024-07-04", "", ""},
        {"13/45/2024", "13/45/2024", "13/45/2024", "", "", "", ""},
        {"7-4-2024", "7-4-2024", "7-4-2024", "", "", "", ""},
        {"13/7/2024", "13/7/2024", "07/13/24", "", "2024-07-13", "", "13/07/2024"},
        {"03/07/2024", "03/07/24", "07/03/24", "2024-03-07", "2024-07-03", "", ""},
        {" 3/7/2024 ", "03/07/24", "07/03/24", "2024-03-07", "2024-07-03", "03/07/2024", "03/07/2024"},
        // Two-digit years: the short format keeps them within 50 years of today, the fallback reads 20yy.
        {"12/31/99", "12/31/99", "12/31/99", "1999-12-31", "2099-12-31", "12/31/1999", ""},
        {"", "", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(NormalizeTxDate(text), QLatin1String(Us() ? c.keyUs : c.keyDayFirst));
        const QString read = QLatin1String(Us() ? c.readUs : c.readDayFirst);
        // The reader that raises and the probe that answers false must agree on an unreadable
        // text, so both are checked here.
        if (read.isEmpty()) {
            EXPECT_THROW(ParseStatementDate(text), EStatementUnreadable);
            EXPECT_FALSE(StatementDateReadable(text));
        } else {
            EXPECT_EQ(ParseStatementDate(text).toString(Qt::ISODate), read);
        }
        // The output text is filled in either way: when the function returns false it must hold
        // the input unchanged. "03/07/2024" is already long, so it gives false and the same text,
        // while " 3/7/2024 " gives true because the blanks and the short month and day go.
        QString expanded;
        const QString expect = QLatin1String(Us() ? c.expandUs : c.expandDayFirst);
        EXPECT_EQ(ExpandStatementDate(text, expanded), !expect.isEmpty());
        EXPECT_EQ(expanded, expect.isEmpty() ? text : expect);
    }
}

// What the screens show of a line's date: the user's short date form for a text that reads, be it
// as a card statement printed it ("11/02/26") or as a load wrote it long ("02/01/2024"); any other
// text as it came.
TEST_P(StatementDates, ShownDatesTakeTheUsersShortDateForm)
{
    // The shown form follows the pinned format's padding: "11/02/26" becomes "11/2/2026" in the US
    // but keeps its zeros as "11/02/2026" day first. A date followed by other words is shown as it
    // came, although ParseStatementDate can read it.
    const struct
    {
        const char *text, *shownUs, *shownDayFirst;
    } cases[] = {
        {"11/02/26", "11/2/2026", "11/02/2026"},
        {"3/7/24", "3/7/2024", "03/07/2024"},
        {"02/01/2024", "2/1/2024", "02/01/2024"},
        {"13/7/2024", "13/7/2024", "13/07/2024"},
        {"7/4/24 ACH TRANSFER", "7/4/24 ACH TRANSFER", "7/4/24 ACH TRANSFER"},
        {"2024-03-07", "2024-03-07", "2024-03-07"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StatementDateShown(QString::fromLatin1(c.text)), QLatin1String(Us() ? c.shownUs : c.shownDayFirst));
    }
}

TEST_P(StatementDates, UnreadableDateNamesTheTextInItsMessage)
{
    // A plain EXPECT_THROW could not look at the message, hence the try block. 31/31 is no date in
    // either order, so the call raises under both formats, and the quoted text must have lost its
    // surrounding blanks.
    try {
        ParseStatementDate("  31/31/2024 ");
        FAIL() << "no error";
    } catch (const EStatementUnreadable &e) {
        EXPECT_EQ(e.Message(), "A transaction on this statement has a date Tavrel cannot read: \"31/31/2024\". "
                               "Open the statement in Review Transactions, correct that date, then click "
                               "Send to Cloud (Continue).");
    }
}

// The line rule as a table: kind, credit or debit mark, date text and the Processing Center's
// sign question, under both formats. Posting a line a second time changes nothing (a day-first
// date must not turn into a different day on every edit).
TEST_P(StatementDates, LineRuleGivesKindMarkAndDate)
{
    // The first four fields are set on a new line before it is posted; the rest are what the line
    // must hold afterwards, plus whether the sign question was asked.
    struct Case
    {
        const char *date;
        const char *desc;
        const char *total;      // "" = null
        int orderIn;            // 0 = null
        int order;
        const char *mark;
        const char *dateUs;
        const char *dateDayFirst;
        bool asks;
    };
    // With no kind given, a date that does not read gives 1, even when the description is empty
    // too. With a readable date an empty description gives 2, the exact upper-case card payment
    // text gives -1, and other texts give 3. A kind of 2 that comes in with a description is
    // worked out again and becomes 3, while 7 is kept. The mark follows the sign of the total and
    // stays empty for a null total. Only a negative payment of kind -1 raises the question:
    // -150.00 asks, 150.00 does not.
    const Case cases[] = {
        {"3/7/2024", "COFFEE", "-4.50", 0, 3, "D", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "PAYROLL", "1200", 0, 3, "C", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "ONLINE PAYMENT - THANK YOU", "-150.00", 0, -1, "D", "03/07/2024", "03/07/2024", true},
        {"3/7/2024", "ONLINE PAYMENT - THANK YOU", "150.00", 0, -1, "C", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "online payment - thank you", "-150.00", 0, 3, "D", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "", "10", 0, 2, "C", "03/07/2024", "03/07/2024", false},
        {"2024-03-07", "DEPOSIT", "10", 0, 1, "C", "2024-03-07", "2024-03-07", false},
        {"", "DEPOSIT", "10", 0, 1, "C", "", "", false},
        {"", "", "10", 0, 1, "C", "", "", false},
        {"31/31/2024", "FEE", "-1", 0, 1, "D", "31/31/2024", "31/31/2024", false},
        {"13/7/2024", "FEE", "-1", 0, 1, "D", "13/7/2024", "13/07/2024", false},
        {"3/7/2024", "FEE", "", 0, 3, "", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "FEE", "-1", 2, 3, "D", "03/07/2024", "03/07/2024", false},
        {"3/7/2024", "FEE", "-1", 7, 7, "D", "03/07/2024", "03/07/2024", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " / " + c.desc);
        TMemTable lines;
        DefineLinesTable(lines);
        int asked = 0;
        // Each case gets its own empty folder for data and state, so no state file from another
        // case can untick or change its lines.
        QTemporaryDir dir;
        TStatementContext ctx;
        ctx.Lines = &lines;
        ctx.DataDir = ctx.StateDir = dir.path() + QLatin1Char('/');
        ctx.AskToCheckSignAmex = [&asked] { ++asked; };
        // The rule comes with the statement's load, as the Processing Center loads one; every
        // line changed afterwards passes it.
        LoadTransactionsFromBytes(ctx, StreamOf({}), false);

        lines.Append();
        lines.FieldByName("Date").SetAsString(c.date);
        lines.FieldByName("Description").SetAsString(c.desc);
        // An empty text leaves the field null instead of zero, which is the case that must give an
        // empty mark. The kind below is left null in the same way, so that the rule has to choose
        // it.
        if (*c.total)
            lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QString::fromLatin1(c.total)));
        if (c.orderIn)
            lines.FieldByName("Order").SetAsInteger(c.orderIn);
        lines.Post();

        int order = c.order;   // 13/7/2024 is a valid day-first date
        // The table's kind column holds the month-first result, which is 1 for this text because
        // it does not read. Day first it is July 13, an ordinary dated line, so the rule gives 3.
        if (!Us() && QLatin1String(c.date) == QLatin1String("13/7/2024"))
            order = 3;
        EXPECT_EQ(lines.FieldByName("Order").AsInteger(), order);
        EXPECT_EQ(lines.FieldByName("CreditDebit").AsString(), QLatin1String(c.mark));
        const QString date = QLatin1String(Us() ? c.dateUs : c.dateDayFirst);
        EXPECT_EQ(lines.FieldByName("Date").AsString(), date);
        // The load before had no rows, so anything counted here comes from the single post above.
        EXPECT_EQ(asked, c.asks ? 1 : 0);

        // Only the account changes in this second edit. The rule now sees its own long date and
        // the kind it chose, and has to give both back unchanged.
        lines.Edit();
        lines.FieldByName("Account").SetAsString("Meals");
        lines.Post();
        EXPECT_EQ(lines.FieldByName("Date").AsString(), date);
        EXPECT_EQ(lines.FieldByName("Order").AsInteger(), order);
    }
}

// The last argument builds the test names from LocaleCase::name, giving endings such as "/US".
// GoogleTest accepts only letters, digits and underscores there, and the names must differ from
// each other.
INSTANTIATE_TEST_SUITE_P(Formats, StatementDates,
                         ::testing::Values(LocaleCase{"US", TPinnedLocale::US},
                                           LocaleCase{"DayFirst", TPinnedLocale::DayFirstSlash}),
                         [](const auto &info) { return std::string(info.param.name); });

// Covers the texts made from a total (key, display and edit form), the reader that goes the other
// way, and the storing of typed text in a field. The pinned format changes several times within
// the test, so each block pins the one it needs first.
TEST(StatementMoney, TotalTextsAndTheMoneyReader)
{
    struct KeyCase
    {
        const char *amount;
        const char *us;
        const char *dayFirstDot;
    };
    // Key texts carry the format's decimal mark but no thousands mark, and drop trailing zeros, so
    // 12.50 gives "12.5" or "12,5". The last row shows the limit of 15 significant digits:
    // 12345678901234.5678 is rounded to 12345678901234.6.
    const KeyCase keys[] = {{"12.50", "12.5", "12,5"},
                            {"-0.01", "-0.01", "-0,01"},
                            {"0", "0", "0"},
                            {"1234567.8901", "1234567.8901", "1234567,8901"},
                            {"-150", "-150", "-150"},
                            {"12345678901234.5678", "12345678901234.6", "12345678901234,6"}};
    for (const KeyCase &c : keys) {
        // From the second row on this runs while DayFirstDot is still pinned, so the test relies
        // on Currency::FromText reading a dot as the decimal mark whatever the format.
        const Currency amount = Currency::FromText(QString::fromLatin1(c.amount));
        TLocaleService::PinForTests(TPinnedLocale::US);
        EXPECT_EQ(TotalKeyText(amount), QLatin1String(c.us));
        TLocaleService::PinForTests(TPinnedLocale::DayFirstDot);
        EXPECT_EQ(TotalKeyText(amount), QLatin1String(c.dayFirstDot));
    }

    struct ReadCase
    {
        TPinnedLocale locale;
        const char *text;
        const char *value;   // "" = refused
    };
    // Parentheses mean negative, and a minus inside them does not turn the amount positive again:
    // "(-5)" is -5. Currency sign, blanks and thousands marks are passed over, but a sign without
    // digits or letters after the number refuse the whole text, so "12abc" is not taken as 12.
    const ReadCase reads[] = {{TPinnedLocale::US, "(1,234.50)", "-1234.5"},
                              {TPinnedLocale::US, "$ 12", "12"},
                              {TPinnedLocale::US, " -$1,000.25 ", "-1000.25"},
                              {TPinnedLocale::US, "(-5)", "-5"},
                              {TPinnedLocale::US, "12abc", ""},
                              {TPinnedLocale::US, "$", ""},
                              {TPinnedLocale::DayFirstDot, "1.234,50", "1234.5"},
                              {TPinnedLocale::DayFirstDot, "(12,5)", "-12.5"}};
    for (const ReadCase &c : reads) {
        TLocaleService::PinForTests(c.locale);
        const std::optional<Currency> value = ParseMoneyText(QString::fromLatin1(c.text));
        // Tests the first character, so an empty expected text means that the reader must return
        // no value.
        if (*c.value)
            EXPECT_EQ(value, Currency::FromText(QString::fromLatin1(c.value))) << c.text;
        else
            EXPECT_FALSE(value.has_value()) << c.text;
    }

    // The loop ended with DayFirstDot pinned, so the US format has to be set again before these
    // texts are compared.
    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(TotalDisplayText(Currency::FromText(u"-1234.5")), "-$1,234.50");
    EXPECT_EQ(TotalDisplayText(Currency::FromText(u"1234.5")), "$1,234.50");
    // The edit form keeps two decimals but has no currency sign or thousands mark, unlike the
    // display form, which also puts the minus before the dollar sign.
    EXPECT_EQ(TotalEditText(Currency::FromText(u"-1234.5")), "-1234.50");

    TMemTable lines;
    DefineLinesTable(lines);
    lines.Append();
    // Three outcomes for typed text: an amount is stored, blanks clear the field to null, and a
    // text that is no amount raises. Null and zero are different results here.
    SetTotalFromText(lines.FieldByName("Total"), "(1,234.50)");
    EXPECT_EQ(lines.FieldByName("Total").AsCurrency(), Currency::FromText(u"-1234.5"));
    SetTotalFromText(lines.FieldByName("Total"), "  ");
    EXPECT_TRUE(lines.FieldByName("Total").IsNull());
    EXPECT_THROW(SetTotalFromText(lines.FieldByName("Total"), "twelve"), EDatabaseError);
    lines.Cancel();
    TLocaleService::Reset();
}

// The rule on these three work tables is stricter than the one on statement lines: a date that
// cannot be read stops the post instead of being kept as it came.
TEST(StatementWorkDates, DepositChecksAndWithdrawalsStoreAReadableDateOrRefuse)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TDataModule1 module;
    for (TMemTable *table : {module.Table_Client_Deposits, module.Table_Client_Checks, module.Table_Client_Withdraws}) {
        SCOPED_TRACE(table->objectName().toStdString());
        // The tables belong to the data module and may be open already, so the dataset is created
        // only where it is not.
        if (!table->Active())
            table->CreateDataSet();
        table->Append();
        // The tolerant reader takes the date and drops the words after it, so "7/4/24 ACH" is
        // stored as "07/04/2024". A statement line would keep such a text, since
        // ExpandStatementDate leaves it alone.
        table->FieldByName("Date").SetAsString("7/4/24 ACH");
        table->Post();
        EXPECT_EQ(table->FieldByName("Date").AsString(), "07/04/2024");
        table->Append();
        table->FieldByName("Date").SetAsString("sometime");
        EXPECT_THROW(table->Post(), EStatementUnreadable);
        // A refused post leaves the new row open for correction, still in insert state. It has to
        // be cancelled before the loop moves on, or the unfinished row would stay in the table.
        EXPECT_EQ(table->State(), dsInsert);
        table->Cancel();
    }
    TLocaleService::Reset();
}

// Adds nothing to the shared fixture; it gives the load tests a suite of their own, with Lines,
// Task, Ctx and the Load helper coming from StatementTest.
class StatementLoad : public StatementTest
{
};

// Filler rows of the reading are skipped; every other row becomes a line, ticked, with its mark
// and kind; dates are written in full.
TEST_F(StatementLoad, FillerRowsSkippedLinesTickedMarkedAndDated)
{
    // With this task record in place the load writes dates in long form; without one the texts
    // would stay as they were read.
    AddTask(Task, 1, 7, "U1");
    // The two rows that go have a blank date and no money, one with a zero total and one with
    // none. "PAGE 2" shows that a description alone does not save a row, and "BALANCE FORWARD"
    // that an amount does, even without a date.
    Load({{"3/7/24", "COFFEE", "-4.50"},
          {"", "", "0"},
          {"  ", "PAGE 2", ""},
          {"", "BALANCE FORWARD", "12.50"},
          {"3/8/24", "ONLINE PAYMENT - THANK YOU", "-150.00"},
          {"3/9/24", "DEPOSIT", "1200"}});
    ASSERT_EQ(Lines.RecordCount(), 4);
    struct Expect
    {
        const char *date;
        const char *desc;
        int order;
        const char *mark;
    };
    // Listed in the table's index order, not the order of the reading: the line without a date
    // comes fourth in the input and first here.
    const Expect expected[] = {{"", "BALANCE FORWARD", 1, "C"},
                               {"03/07/2024", "COFFEE", 3, "D"},
                               {"03/08/2024", "ONLINE PAYMENT - THANK YOU", -1, "D"},
                               {"03/09/2024", "DEPOSIT", 3, "C"}};
    Lines.First();
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.desc);
        EXPECT_EQ(Lines.FieldByName("Date").AsString(), e.date);
        EXPECT_EQ(Lines.FieldByName("Description").AsString(), e.desc);
        EXPECT_EQ(Lines.FieldByName("Order").AsInteger(), e.order);
        EXPECT_EQ(Lines.FieldByName("CreditDebit").AsString(), e.mark);
        EXPECT_TRUE(Lines.FieldByName("Send").AsBoolean());
        Lines.Next();
    }
}

// The last argument of the load decides who sets the ticks. With true, line A keeps the false it
// has in the stream; with false, the same bytes load with both lines ticked.
TEST_F(StatementLoad, KeepSendKeepsTheStreamsTicksOtherwiseAllTicked)
{
    TTableStream t;
    t.Columns = {{"Date", tsType::String, 20, 0}, {"Description", tsType::String, 255, 0},
                 {"Total", tsType::Currency, 0, 0}, {"Send", tsType::Boolean, 0, 0}};
    t.Rows = {QVariantList{"3/7/24", "A", QVariant::fromValue(Currency::FromUnits(1)), false},
              QVariantList{"3/7/24", "B", QVariant::fromValue(Currency::FromUnits(2)), true}};
    const QByteArray bytes = WriteTableStream(t);
    LoadTransactionsFromBytes(Ctx, bytes, true);
    EXPECT_EQ(Unticked(), QStringList{"A"});
    LoadTransactionsFromBytes(Ctx, bytes, false);
    EXPECT_EQ(Unticked(), QStringList());
}

// The count must stay at 2 through the loop, which also shows that a load replaces the lines of
// the one before it. The sum is -4.50 + 1200 = 1195.50.
TEST_F(StatementLoad, EveryFormOfTheStreamLoadsTheSameLines)
{
    const QList<TLine> lines = {{"3/7/24", "COFFEE", "-4.50"}, {"3/9/24", "DEPOSIT", "1200"}};
    for (const std::uint16_t version : {0, 1, 2, 3, 4}) {
        LoadTransactionsFromBytes(Ctx, StreamOf(lines, version), false);
        EXPECT_EQ(Lines.RecordCount(), 2) << version;
        EXPECT_EQ(Lines.SumCurrency("Total"), Currency::FromText(u"1195.50")) << version;
    }
    // The XML form must also load when a UTF-8 byte order mark stands in front of it.
    LoadTransactionsFromBytes(Ctx, QByteArray("\xEF\xBB\xBF") + StreamOf(lines, 0, TTableStreamForm::Xml), false);
    EXPECT_EQ(Lines.RecordCount(), 2);
    EXPECT_EQ(Lines.SumCurrency("Total"), Currency::FromText(u"1195.50"));
}

// Streams written byte by byte from the format's description, not by our own writer, so that the
// reader and the writer cannot agree on a mistake: every number little-endian; columns with name,
// type, size and (from version 3) precision; from version 1 the stored field descriptions (here an
// auto-increment one, with its generate flag and values from version 4); rows of length-prefixed
// values (32-bit lengths from version 2), 0 for null; ANSI and UTF-16 texts, 16-bit Booleans,
// 32-bit integers and doubles for money.
namespace {

// Builds a stream by appending to Bytes. The appending calls return the object itself, so a row
// can be written as one chain in column order, while the static helpers only encode a value and
// leave its length to Value.
class TStreamBytes
{
public:
    TStreamBytes &U16(quint16 v) { return Raw(&v, 2); }
    TStreamBytes &U32(quint32 v) { return Raw(&v, 4); }
    // A 16-bit length and then the characters, with no closing zero: "ID" is written as 02 00 49
    // 44. Names keep this short length in all versions; only the lengths of row values grow.
    TStreamBytes &Name(const char *name)
    {
        U16(quint16(qstrlen(name)));
        Bytes.append(name);
        return *this;
    }
    // One value: its length (16 or 32 bits) and its bytes.
    TStreamBytes &Value(bool wideLengths, const QByteArray &value)
    {
        // The length counts bytes, not characters, so "DEPOSIT" in UTF-16 has length 14. An empty
        // array writes a length of 0 and nothing more, which is how the rows below store null.
        wideLengths ? U32(quint32(value.size())) : U16(quint16(value.size()));
        Bytes.append(value);
        return *this;
    }
    static QByteArray Ansi(const char *text) { return QByteArray(text); }
    static QByteArray Wide(const QString &text)
    {
        QByteArray out;
        // Goes by UTF-16 unit, low byte first, so the euro sign U+20AC becomes AC 20. Shifting the
        // bytes out makes this independent of the host's byte order.
        for (const QChar c : text) {
            const quint16 unit = c.unicode();
            out.append(char(unit & 0xFF)).append(char(unit >> 8));
        }
        return out;
    }
    static QByteArray Int32(qint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }
    static QByteArray Bool16(bool v)
    {
        const quint16 b = v ? 1 : 0;
        return QByteArray(reinterpret_cast<const char *>(&b), 2);
    }
    static QByteArray Double(double v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); }

    QByteArray Bytes;

private:
    TStreamBytes &Raw(const void *p, int n)
    {
        // A big-endian build stops here. That also covers Int32, Bool16 and Double, which copy the
        // host's bytes directly and have no check of their own.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the fixture writes the host's order as little-endian");
        Bytes.append(static_cast<const char *>(p), n);
        return *this;
    }
};

// Writes the same three rows in each layout, strictly in order: version, columns, stored field
// descriptions, row count, values. The format has no separators, so one field too many or too few
// would shift the meaning of everything after it.
QByteArray HandBuiltStream(quint16 version)
{
    TStreamBytes s;
    s.U16(version);
    struct TCol
    {
        const char *Name;
        quint16 Type, Size;
    };
    // The second number is the type code, and it has to match the way the rows write that column:
    // 14 with a 4-byte integer, 1 with ANSI text, 24 and 39 with UTF-16 text, 7 with an 8-byte
    // double and 5 with a 16-bit Boolean.
    const TCol cols[] = {{"ID", 14, 0},   {"Date", 1, 20}, {"Description", 24, 100},
                         {"Total", 7, 0}, {"Send", 5, 0},  {"Note", 39, 0}};
    // Must equal the number of entries in cols, and each row below must write that many values,
    // nulls included.
    s.U16(6);
    for (const TCol &c : cols) {
        s.Name(c.Name).U16(c.Type).U16(c.Size);
        // Precision comes one version later than the 32-bit value lengths, so version 2 has the
        // long lengths but no precision.
        if (version > 2)
            s.U32(0);
    }
    if (version != 0) {
        s.U16(1);   // one stored field description: the auto-increment ID
        s.Name("ID").U16(0).U16(555);
        if (version >= 4)
            s.U16(1).U32(3).U32(1).U32(1);
        s.U16(0);
    }
    const bool wide = version > 1;
    // The row count takes 32 bits in each version, also where value lengths are still 16 bits.
    s.U32(3);
    // The accented letters and the euro sign would be damaged if the description were read as ANSI
    // text. The unticked line tests that the load can keep a stored false, and the empty last
    // value is a null note.
    s.Value(wide, TStreamBytes::Int32(1)).Value(wide, TStreamBytes::Ansi("3/7/24"))
        .Value(wide, TStreamBytes::Wide(QStringLiteral("CAF\u00C9 \u00C9CLAIR \u20AC")))
        .Value(wide, TStreamBytes::Double(-4.5)).Value(wide, TStreamBytes::Bool16(false)).Value(wide, {});
    s.Value(wide, TStreamBytes::Int32(2)).Value(wide, TStreamBytes::Ansi("3/9/24"))
        .Value(wide, TStreamBytes::Wide(QStringLiteral("DEPOSIT"))).Value(wide, TStreamBytes::Double(1200.1))
        .Value(wide, TStreamBytes::Bool16(true)).Value(wide, TStreamBytes::Wide(QStringLiteral("a note")));
    // The null date must load as an empty text, which makes this a line of kind 1 that is kept
    // because of its amount.
    s.Value(wide, TStreamBytes::Int32(3)).Value(wide, {})
        .Value(wide, TStreamBytes::Wide(QStringLiteral("BALANCE FORWARD"))).Value(wide, TStreamBytes::Double(12.5))
        .Value(wide, TStreamBytes::Bool16(true)).Value(wide, {});
    return s.Bytes;
}

} // namespace

TEST_F(StatementLoad, StreamsBuiltByHandFromTheFormatLoad)
{
    AddTask(Task, 1, 7, "U1");
    for (const quint16 version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        // Keeping the stream's ticks matters here: passing false would tick the first line and
        // hide a Boolean that was read wrongly.
        LoadTransactionsFromBytes(Ctx, HandBuiltStream(version), true);
        ASSERT_EQ(Lines.RecordCount(), 3);
        struct TExpect
        {
            QString Description, Date, Total;
            bool Send;
            int Order;
        };
        // 1200.1 has no exact binary double, so comparing it with the currency value of "1200.10"
        // checks that the load rounds to the exact amount.
        const TExpect expected[] = {
            {QStringLiteral("CAF\u00C9 \u00C9CLAIR \u20AC"), QStringLiteral("03/07/2024"), QStringLiteral("-4.50"), false, 3},
            {QStringLiteral("DEPOSIT"), QStringLiteral("03/09/2024"), QStringLiteral("1200.10"), true, 3},
            {QStringLiteral("BALANCE FORWARD"), QString(), QStringLiteral("12.50"), true, 1},
        };
        for (const TExpect &e : expected) {
            SCOPED_TRACE(e.Description.toStdString());
            // Lines are found by description because the index order differs from the stream's.
            // The assertion is fatal, since the checks after a failed search would look at some
            // other row.
            ASSERT_TRUE(Lines.Locate(QStringLiteral("Description"), e.Description));
            EXPECT_EQ(Lines.FieldByName("Date").AsString(), e.Date);
            EXPECT_EQ(Lines.FieldByName("Total").AsCurrency(), Currency::FromText(e.Total));
            EXPECT_EQ(Lines.FieldByName("Send").AsBoolean(), e.Send);
            EXPECT_EQ(Lines.FieldByName("Order").AsInteger(), e.Order);
        }
    }
}

// A bad stream stops the load with the user's message and leaves the lines as they were.
TEST_F(StatementLoad, UnreadableStreamLeavesTheLinesAlone)
{
    // This line has to survive the failed loads below, so it is loaded before them.
    Load({{"3/7/24", "COFFEE", "-4.50"}});
    QByteArray cut = StreamOf({{"3/7/24", "COFFEE", "-4.50"}, {"3/8/24", "TEA", "-3"}});
    // The cut falls inside the second row, after a first row that is complete. The load must still
    // refuse the whole stream and not keep the part it could read.
    cut.chop(3);
    for (const QByteArray &bad : {QByteArray(), cut, QByteArray("not a table")}) {
        try {
            LoadTransactionsFromBytes(Ctx, bad, false);
            // ADD_FAILURE lets the loop go on to the other bad streams, where FAIL would end the
            // test at the first one.
            ADD_FAILURE() << "loaded";
        } catch (const EStatementUnreadable &e) {
            EXPECT_EQ(e.Message(), StatementWithoutTransactionsText());
        }
        EXPECT_EQ(Lines.RecordCount(), 1);
        EXPECT_EQ(Lines.FieldByName("Description").AsString(), "COFFEE");
    }
}

// Counterpart of the rewriting tests: the task exists, but its version is 2, so "3/7/24" is not
// turned into "03/07/2024".
TEST_F(StatementLoad, VersionTwoTasksKeepTheirDateTexts)
{
    AddTask(Task, 1, 7, "U1");
    Task.Edit();
    Task.FieldByName("VERSION").SetAsInteger(2);
    Task.Post();
    Load({{"3/7/24", "COFFEE", "-4.50"}});
    EXPECT_EQ(Lines.FieldByName("Date").AsString(), "3/7/24");
}

// The state file's keys untick their lines, one line per key, also when the key was written
// before the memo was cleaned; the advanced-read marker only sets the mode.
TEST_F(StatementLoad, StateFileUnticksOneLinePerKey)
{
    AddTask(Task, 1, 7, "U1");
    TWorkState work(Ctx);
    // Chosen for matching state keys: two identical fees, a debit whose "(DB)" prefix reverses the
    // sign, and a memo with asterisks. A key is the month-first date, the description and the
    // total, joined by bars.
    const QList<TLine> statement = {{"3/7/24", "FEE", "-5"},
                                    {"3/7/24", "FEE", "-5"},
                                    {"3/8/24", "(DB) WIRE OUT", "25"},
                                    {"3/9/24", "COFFEE ***1234", "-4.5"},
                                    {"3/9/24", "TEA", "-3"}};
    struct Case
    {
        const char *ini;
        QStringList file;
        QStringList unticked;
        bool advanced;
    };
    // One FEE key unticks one of the two equal lines, and two keys untick both, in whatever letter
    // case. "(DB) WIRE OUT" with 25 matches the key "03/08/24|WIRE OUT|-25", but not once
    // CleanKeys is 0. A key without a line is passed over: "COFFEE" alone does not match "COFFEE
    // ***1234", and the other statement's key fits nothing here.
    const Case cases[] = {
        {"", {"03/07/24|FEE|-5"}, {"FEE"}, false},
        {"", {"03/07/24|fee|-5", "03/07/24|FEE|-5"}, {"FEE", "FEE"}, false},
        {"", {"__ADVANCED_READ_MODE__"}, {}, true},
        {"", {"__advanced_read_mode__", "03/09/24|TEA|-3"}, {"TEA"}, true},
        {"", {"03/08/24|WIRE OUT|-25", "03/09/24|COFFEE  1234|-4.5"}, {"(DB) WIRE OUT", "COFFEE ***1234"}, false},
        {"[Posting]\nCleanKeys=0\n", {"03/08/24|WIRE OUT|-25"}, {}, false},
        {"", {"03/09/24|COFFEE|-4.5", "02/01/24|OTHER STATEMENT|-1"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.join(" ; ").toStdString());
        WriteIni(c.ini);
        work.WriteStateLines(work.GetTransactionStateFile(), c.file);
        // Starting from the opposite value proves that the load sets the mode both ways, turning
        // it off when the file has no marker as well as on when it has one.
        Ctx.AdvancedRead() = !c.advanced;
        Load(statement);
        EXPECT_EQ(Unticked(), c.unticked);
        EXPECT_EQ(Ctx.AdvancedRead(), c.advanced);
    }
}

TEST_F(StatementLoad, UnreadableStateFileRaisesAfterTheLinesAreLoaded)
{
    AddTask(Task, 1, 7, "U1");
    QDir().mkpath(TWorkState(Ctx).GetTransactionStateFile());   // a folder where the file goes
    // The ticks are read from the state file after the lines are in the table, so a caller that
    // catches this error finds the statement loaded.
    EXPECT_THROW(Load({{"3/7/24", "COFFEE", "-4.50"}}), EWorkStateError);
    EXPECT_EQ(Lines.RecordCount(), 1);
}

// The probes look into a stored statement without loading it. They answer false, -1 or an invalid
// date for anything they cannot read and do not raise, so a null pointer, a null field or a field
// of another type can be passed in.
TEST(StatementProbes, BlobFieldProbes)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TMemTable task;
    task.AddField("TRANSACTIONS_TABLE", ftBlob);
    task.AddField("NAME", ftString, 20);
    task.CreateDataSet();
    // The row stays in insert state for the whole test, so the blob can be set again and again; it
    // is cancelled at the end and not posted.
    task.Append();
    TField &blob = task.FieldByName("TRANSACTIONS_TABLE");
    QDateTime from, to;

    EXPECT_FALSE(StatementTableReadable(nullptr));
    EXPECT_EQ(StatementTableRowCount(nullptr), -1);
    EXPECT_FALSE(StatementTableReadable(&blob));   // null
    EXPECT_EQ(StatementTableRowCount(&task.FieldByName("NAME")), -1);
    blob.SetAsBytes("garbage");
    EXPECT_FALSE(StatementTableReadable(&blob));
    EXPECT_EQ(StatementTableRowCount(&blob), -1);
    EXPECT_FALSE(StatementTableRange(&blob, from, to));
    EXPECT_FALSE(StatementTableLastDate(&blob).isValid());

    // All six rows count as rows, but the unreadable date and those from 2004 and before are left
    // out of the range, giving March 1 to March 9. The last date is that of the last usable row in
    // stream order, March 5, and not the latest day.
    blob.SetAsBytes(StreamOf({{"3/9/24", "C", "1"},
                              {"12/31/2004", "OLD", "1"},
                              {"3/1/24", "A", "1"},
                              {"not a date", "X", "1"},
                              {"3/5/24", "B", "1"},
                              {"1/1/2003", "OLDER", "1"}}));
    EXPECT_TRUE(StatementTableReadable(&blob));
    EXPECT_EQ(StatementTableRowCount(&blob), 6);
    ASSERT_TRUE(StatementTableRange(&blob, from, to));
    EXPECT_EQ(from.date(), QDate(2024, 3, 1));
    EXPECT_EQ(to.date(), QDate(2024, 3, 9));
    EXPECT_EQ(StatementTableLastDate(&blob).date(), QDate(2024, 3, 5));

    blob.SetAsBytes(StreamOf({{"12/31/2004", "OLD", "1"}}));
    // Both dates still hold March values from the call above, so this also checks that a failed
    // call clears the start date instead of leaving an old one.
    EXPECT_FALSE(StatementTableRange(&blob, from, to));
    EXPECT_FALSE(from.isValid());

    EXPECT_TRUE(StatementBytesReadable(StreamOf({{"3/9/24", "C", "1"}})));
    EXPECT_EQ(StatementBytesRowCount(StreamOf({{"3/9/24", "C", "1"}})), 1);
    EXPECT_FALSE(StatementBytesReadable(QByteArray()));
    EXPECT_EQ(StatementBytesRowCount(QByteArray()), -1);
    task.Cancel();
    TLocaleService::Reset();
}

// Adding the field to a table that is already open must leave it open. The second call finds the
// field and still reports success, and the count stays at three: Date, Total and AcctIx.
TEST(StatementLinesTable, AcctIxIsAddedOnceAndTheTableStaysOpen)
{
    TMemTable lines;
    lines.AddField("Date", ftString, 20);
    lines.AddField("Total", ftCurrency);
    lines.CreateDataSet();
    ASSERT_TRUE(EnsureAcctIxField(lines));
    EXPECT_TRUE(lines.Active());
    ASSERT_NE(lines.FindField("AcctIx"), nullptr);
    EXPECT_EQ(lines.FindField("AcctIx")->DataType(), ftInteger);
    EXPECT_TRUE(EnsureAcctIxField(lines));
    EXPECT_EQ(lines.FieldDefs().Count(), 3);
}


namespace {

// Every line as the load left it, in the index's order and then in the reading's: date,
// description, total, kind, mark and tick.
QStringList LinesAsLoaded(TMemTable &lines)
{
    QStringList out;
    // Walks the table in whatever order is current, so one routine serves both halves. A null
    // total is written as "null" to tell it from a real zero.
    const auto dump = [&] {
        for (lines.First(); !lines.Eof(); lines.Next())
            out.append(QStringList{lines.FieldByName("Date").AsString(), lines.FieldByName("Description").AsString(),
                                   lines.FieldByName("Total").IsNull() ? "null" : lines.FieldByName("Total").AsString(),
                                   lines.FieldByName("Order").AsString(), lines.FieldByName("CreditDebit").AsString(),
                                   lines.FieldByName("Send").AsString()}
                           .join('|'));
    };
    dump();
    // Clearing the index brings back the order of the reading. The old index is put back
    // afterwards, since without it the next call's first half would come out in reading order too.
    const QString index = lines.IndexFieldNames();
    lines.SetIndexFieldNames("");
    out.append("--");
    dump();
    lines.SetIndexFieldNames(index);
    return out;
}

} // namespace

// A statement with ties (the same date and description, in two cases), dates repeated in short
// and long forms, unreadable dates, lines that come with a kind or a mark, a card payment and a
// filler row: the lines, their order, their dates and the line rule's kinds and marks as the load
// has always made them, with the dates written long (a task of version 4) and left as read (no task).
TEST_F(StatementLoad, GivesTheSameLinesOrderDatesAndKindsForTiesRepeatedAndBadDates)
{
    TTableStream t;
    t.Columns = {{"Date", tsType::String, 20, 0},        {"Description", tsType::String, 255, 0},
                 {"Total", tsType::Currency, 0, 0},      {"Order", tsType::Integer, 0, 0},
                 {"CreditDebit", tsType::String, 20, 0}, {"Send", tsType::Boolean, 0, 0}};
    const auto money = [](const char *text) { return QVariant::fromValue(Currency::FromText(QString::fromLatin1(text))); };
    // Sixteen rows go in and fifteen lines come out, as the one with no date, no text and a zero
    // total is filler. Three rows bring their own values, which must win over the rule: DEPOSIT
    // keeps kind 4, and MARKED keeps kind 1 despite a readable date and "D" despite a positive
    // total.
    t.Rows = {QVariantList{"3/7/24", "COFFEE", money("-4.50"), QVariant(), QVariant(), false},
              QVariantList{"3/7/24", "coffee", money("-3.00"), QVariant(), QVariant(), true},
              QVariantList{"3/7/24", "COFFEE", money("-4.50"), QVariant(), QVariant(), true},
              QVariantList{"03/07/2024", "COFFEE", money("-5.00"), QVariant(), QVariant(), true},
              QVariantList{"3/10/24", "DEPOSIT", money("1200"), 4, QVariant(), true},
              QVariantList{"13/45/24", "BAD DAY", money("-1.00"), QVariant(), QVariant(), true},
              QVariantList{"2024-03-08", "ISO DAY", money("-2.00"), QVariant(), QVariant(), true},
              QVariantList{" 3/8/24 ", "BLANKS AROUND", money("-2.00"), QVariant(), QVariant(), true},
              QVariantList{"3/8/24", "ONLINE PAYMENT - THANK YOU", money("-150.00"), QVariant(), QVariant(), true},
              QVariantList{"3/8/24", "", money("7.00"), QVariant(), QVariant(), true},
              QVariantList{"3/9/24", "NO TOTAL", QVariant(), QVariant(), QVariant(), true},
              QVariantList{"3/9/24", "MARKED", money("9.00"), 1, "D", true},
              QVariantList{"", "", money("0"), QVariant(), QVariant(), true},
              QVariantList{"", "BALANCE FORWARD", money("12.50"), QVariant(), QVariant(), true},
              QVariantList{"3/10/24", "DEPOSIT", money("1200"), QVariant(), QVariant(), true},
              QVariantList{"3/7/24", "COFFEE", money("-4.50"), QVariant(), QVariant(), true}};
    const QByteArray bytes = WriteTableStream(t);
    int asked = 0;
    Ctx.AskToCheckSignAmex = [&asked] { ++asked; };

    // This load has to come before AddTask, because the missing task is what leaves the date texts
    // as read. The same bytes are loaded again afterwards, so any difference comes from the task
    // alone.
    LoadTransactionsFromBytes(Ctx, bytes, true);
    const QStringList unwritten = LinesAsLoaded(Lines);
    // The load asks about the sign itself, once for the single negative card payment, so the
    // second load brings the count to 2.
    EXPECT_EQ(asked, 1);
    AddTask(Task, 1, 7, "U1");
    LoadTransactionsFromBytes(Ctx, bytes, true);
    const QStringList written = LinesAsLoaded(Lines);
    // The index compares dates as text. Among unwritten dates " 3/8/24 " therefore comes before
    // the digits, and "3/10/24" before "3/7/24". Kinds do not depend on the rewriting: " 3/8/24 "
    // reads as a date and gets 3 in both lists.
    EXPECT_EQ(asked, 2);
    // Index order (date, then description, without case and then with it; ties in the reading's
    // order), then the reading's order.
    const QStringList asRead = {
        "|BALANCE FORWARD|12.5|1|C|True",
        " 3/8/24 |BLANKS AROUND|-2|3|D|True",
        "03/07/2024|COFFEE|-5|3|D|True",
        "13/45/24|BAD DAY|-1|1|D|True",
        "2024-03-08|ISO DAY|-2|1|D|True",
        "3/10/24|DEPOSIT|1200|4|C|True",
        "3/10/24|DEPOSIT|1200|3|C|True",
        "3/7/24|COFFEE|-4.5|3|D|False",
        "3/7/24|COFFEE|-4.5|3|D|True",
        "3/7/24|COFFEE|-4.5|3|D|True",
        "3/7/24|coffee|-3|3|D|True",
        "3/8/24||7|2|C|True",
        "3/8/24|ONLINE PAYMENT - THANK YOU|-150|-1|D|True",
        "3/9/24|MARKED|9|1|D|True",
        "3/9/24|NO TOTAL|null|3||True",
        "--",
        "3/7/24|COFFEE|-4.5|3|D|False",
        "3/7/24|coffee|-3|3|D|True",
        "3/7/24|COFFEE|-4.5|3|D|True",
        "03/07/2024|COFFEE|-5|3|D|True",
        "3/10/24|DEPOSIT|1200|4|C|True",
        "13/45/24|BAD DAY|-1|1|D|True",
        "2024-03-08|ISO DAY|-2|1|D|True",
        " 3/8/24 |BLANKS AROUND|-2|3|D|True",
        "3/8/24|ONLINE PAYMENT - THANK YOU|-150|-1|D|True",
        "3/8/24||7|2|C|True",
        "3/9/24|NO TOTAL|null|3||True",
        "3/9/24|MARKED|9|1|D|True",
        "|BALANCE FORWARD|12.5|1|C|True",
        "3/10/24|DEPOSIT|1200|3|C|True",
        "3/7/24|COFFEE|-4.5|3|D|True",
    };
    // With long dates, the COFFEE line of -5 now ties with the three of -4.50 and takes its place
    // among them by reading order, as the third of four; lower-case "coffee" follows them all. The
    // two dates that do not read keep their text and sort last.
    const QStringList asWritten = {
        "|BALANCE FORWARD|12.5|1|C|True",
        "03/07/2024|COFFEE|-4.5|3|D|False",
        "03/07/2024|COFFEE|-4.5|3|D|True",
        "03/07/2024|COFFEE|-5|3|D|True",
        "03/07/2024|COFFEE|-4.5|3|D|True",
        "03/07/2024|coffee|-3|3|D|True",
        "03/08/2024||7|2|C|True",
        "03/08/2024|BLANKS AROUND|-2|3|D|True",
        "03/08/2024|ONLINE PAYMENT - THANK YOU|-150|-1|D|True",
        "03/09/2024|MARKED|9|1|D|True",
        "03/09/2024|NO TOTAL|null|3||True",
        "03/10/2024|DEPOSIT|1200|4|C|True",
        "03/10/2024|DEPOSIT|1200|3|C|True",
        "13/45/24|BAD DAY|-1|1|D|True",
        "2024-03-08|ISO DAY|-2|1|D|True",
        "--",
        "03/07/2024|COFFEE|-4.5|3|D|False",
        "03/07/2024|coffee|-3|3|D|True",
        "03/07/2024|COFFEE|-4.5|3|D|True",
        "03/07/2024|COFFEE|-5|3|D|True",
        "03/10/2024|DEPOSIT|1200|4|C|True",
        "13/45/24|BAD DAY|-1|1|D|True",
        "2024-03-08|ISO DAY|-2|1|D|True",
        "03/08/2024|BLANKS AROUND|-2|3|D|True",
        "03/08/2024|ONLINE PAYMENT - THANK YOU|-150|-1|D|True",
        "03/08/2024||7|2|C|True",
        "03/09/2024|NO TOTAL|null|3||True",
        "03/09/2024|MARKED|9|1|D|True",
        "|BALANCE FORWARD|12.5|1|C|True",
        "03/10/2024|DEPOSIT|1200|3|C|True",
        "03/07/2024|COFFEE|-4.5|3|D|True",
    };
    EXPECT_EQ(unwritten, asRead);
    EXPECT_EQ(written, asWritten);
}
