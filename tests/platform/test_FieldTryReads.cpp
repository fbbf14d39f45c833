// The field reads that never raise (TryAsInteger and kin): each gives what the As read of the same
// name gives, or nothing where that read raises. The inputs are those a statement or the service
// hands a text column: empty text, words, numbers with blanks, another locale's separators, nulls.
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// What a read gave: a value, or "raised" / nothing.
template <class T>
std::optional<T> Guarded(T (TField::*read)() const, const TField &field)
{
    try {
        return (field.*read)();
    } catch (const EDatabaseError &) {
        return std::nullopt;
    }
}

struct TTextCase
{
    const char *Text;   // nullptr: a null
    std::optional<std::int32_t> Integer;
    std::optional<double> Float;
    std::optional<Currency> Money;
};

Currency Money(const char *text) { return *Currency::TryParse(QString::fromLatin1(text)); }

// Two floating-point reads agree; "NaN" reads as a NaN, which equals nothing, not even itself.
bool SameFloat(std::optional<double> a, std::optional<double> b)
{
    if (a && b && std::isnan(*a))
        return std::isnan(*b);
    return a == b;
}

class FieldTryReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Table.AddField(QStringLiteral("T"), ftString, 40);
        Table.AddField(QStringLiteral("I"), ftInteger);
        Table.AddField(QStringLiteral("C"), ftCurrency);
        Table.AddField(QStringLiteral("B"), ftBoolean);
        Table.AddField(QStringLiteral("D"), ftDateTime);
        Table.CreateDataSet();
        Table.Append();
        Table.Post();
    }

    void SetText(const char *text)
    {
        Table.Edit();
        if (text)
            Table.FieldByName(QStringLiteral("T")).SetAsString(QString::fromUtf8(text));
        else
            Table.FieldByName(QStringLiteral("T")).Clear();
        Table.Post();
    }

    // Every non-raising read of the field agrees with its As read: a value exactly where the As
    // read gives one, and the same value.
    static void ExpectTheSameAsTheAsReads(const TField &f, const char *what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(f.TryAsInteger(), Guarded(&TField::AsInteger, f));
        EXPECT_TRUE(SameFloat(f.TryAsFloat(), Guarded(&TField::AsFloat, f)));
        EXPECT_EQ(f.TryAsCurrency(), Guarded(&TField::AsCurrency, f));
        EXPECT_EQ(f.TryAsBoolean(), Guarded(&TField::AsBoolean, f));
        EXPECT_EQ(f.TryAsDateTime(), Guarded(&TField::AsDateTime, f));
    }

    TMemTable Table;
};

TEST_F(FieldTryReads, TextReadsAsNumbersOnlyWhenItIsOne)
{
    const TTextCase cases[] = {
        {nullptr, 0, 0.0, Currency()},   // a null reads as the As reads give it: zero
        {"", {}, {}, {}},
        {"   ", {}, {}, {}},
        {"abc", {}, {}, {}},
        {"12", 12, 12.0, Money("12")},
        {" 12.5 ", {}, 12.5, Money("12.5")},   // blanks around are read past; 12.5 is no integer
        {"-7", -7, -7.0, Money("-7")},
        {"12abc", {}, {}, {}},
        // Another locale's separators: a comma is never a decimal point to these reads; only the
        // money read takes it as the grouping of thousands.
        {"12,5", {}, {}, {}},
        {"1.234,50", {}, {}, {}},
        {"1,234.50", {}, {}, Money("1234.50")},
    };
    const TField &f = Table.FieldByName(QStringLiteral("T"));
    for (const TTextCase &c : cases) {
        SetText(c.Text);
        SCOPED_TRACE(c.Text ? c.Text : "(null)");
        EXPECT_EQ(f.TryAsInteger(), c.Integer);
        EXPECT_EQ(f.TryAsFloat(), c.Float);
        EXPECT_EQ(f.TryAsCurrency(), c.Money);
        ExpectTheSameAsTheAsReads(f, "text");
    }
}

TEST_F(FieldTryReads, EveryReadAgreesWithItsAsReadOverOddTexts)
{
    // Money, booleans and dates have readers of their own (a "$", grouping, "(12.00)", "True",
    // ISO dates); whatever they take or refuse, the non-raising read takes or refuses the same.
    const char *texts[] = {nullptr, "", "abc", "$1,234.50", "(12.00)", "1,234.50", "True", "false", "1", "0",
                           "2026-03-01T10:15:00", "03/01/2026", "31/12/2026", "2026-13-45", "1e3", "NaN", "\u00a0"};
    const TField &f = Table.FieldByName(QStringLiteral("T"));
    for (const char *text : texts) {
        SetText(text);
        ExpectTheSameAsTheAsReads(f, text ? text : "(null)");
    }
}

TEST_F(FieldTryReads, TypedValuesReadAcrossKinds)
{
    Table.Edit();
    Table.FieldByName(QStringLiteral("I")).SetAsInteger(7);
    Table.FieldByName(QStringLiteral("C")).SetAsCurrency(Money("-12.34"));
    Table.FieldByName(QStringLiteral("B")).SetAsBoolean(true);
    Table.FieldByName(QStringLiteral("D")).SetAsDateTime(QDateTime(QDate(2026, 3, 1), QTime(10, 15)));
    Table.Post();

    const TField &integer = Table.FieldByName(QStringLiteral("I"));
    EXPECT_EQ(integer.TryAsFloat(), 7.0);
    EXPECT_EQ(integer.TryAsCurrency(), Money("7"));
    const TField &money = Table.FieldByName(QStringLiteral("C"));
    EXPECT_EQ(money.TryAsCurrency(), Money("-12.34"));
    EXPECT_EQ(money.TryAsInteger(), -12);
    EXPECT_EQ(Table.FieldByName(QStringLiteral("B")).TryAsBoolean(), true);
    EXPECT_EQ(Table.FieldByName(QStringLiteral("D")).TryAsDateTime(), QDateTime(QDate(2026, 3, 1), QTime(10, 15)));
    for (const char *name : {"I", "C", "B", "D"})
        ExpectTheSameAsTheAsReads(Table.FieldByName(QString::fromLatin1(name)), name);

    // Nulls read as the As reads give them, not as nothing.
    Table.Edit();
    for (const char *name : {"I", "C", "B", "D"})
        Table.FieldByName(QString::fromLatin1(name)).Clear();
    Table.Post();
    EXPECT_EQ(integer.TryAsInteger(), 0);
    EXPECT_EQ(money.TryAsCurrency(), Currency());
    EXPECT_EQ(Table.FieldByName(QStringLiteral("B")).TryAsBoolean(), false);
    const std::optional<QDateTime> none = Table.FieldByName(QStringLiteral("D")).TryAsDateTime();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->isValid());
}

TEST_F(FieldTryReads, AClosedDatasetReadsAsNothing)
{
    TField &f = Table.FieldByName(QStringLiteral("I"));
    Table.Close();
    EXPECT_THROW(f.AsInteger(), EDatabaseError);
    EXPECT_EQ(f.TryAsInteger(), std::nullopt);
    EXPECT_EQ(f.TryAsFloat(), std::nullopt);
    EXPECT_EQ(f.TryAsCurrency(), std::nullopt);
    EXPECT_EQ(f.TryAsBoolean(), std::nullopt);
    EXPECT_EQ(f.TryAsDateTime(), std::nullopt);
}

} // namespace
