// The natural order of names: digit runs as numbers, leading punctuation skipped, case ignored until
// the last word.
#include "platform/uNaturalOrder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

TEST(NaturalOrder, ComparesAsPeopleRead)
{
    struct TCase
    {
        const char *A;
        const char *B;
        int Expected;
    };
    const TCase cases[] = {
        {"A2", "a10", -1},               // digit runs as numbers, case ignored
        {"Account 9", "Account 10", -1},
        {"Rent", "Rent 2", -1},          // the shorter name first
        {"Account 2", "account 2", 0},   // only the final comparison is left, and it ignores case
        {"(Old) Rent", "Old Rent", 1},   // "(" skipped; ")" then compares above the blank
        {"(Old) Rent", "Olive", -1},     // among the names that begin with OLD
        {"2 Office", "Office", -1},      // digits before letters
        {"Z", "a", 1},
        {"", "", 0},
        {"", "A", -1},
        {"99999999999999999999 X", "99999999999999999999 Y", -1},   // runs beyond 18 digits
    };
    for (const TCase &c : cases) {
        const QString a = QString::fromUtf8(c.A);
        const QString b = QString::fromUtf8(c.B);
        EXPECT_EQ(Sign(NaturalCompareNames(a, b)), c.Expected) << c.A << " / " << c.B;
        EXPECT_EQ(Sign(NaturalCompareNames(b, a)), -c.Expected) << c.B << " / " << c.A;
    }
}

TEST(NaturalOrder, LeadingZerosDifferOnlyByTheFinalComparison)
{
    // 007 and 7 are the same number: the whole texts then decide, and they are not equal.
    EXPECT_NE(NaturalCompareNames(QStringLiteral("007"), QStringLiteral("7")), 0);
    EXPECT_LT(NaturalCompareNames(QStringLiteral("007"), QStringLiteral("8")), 0);
    EXPECT_GT(NaturalCompareNames(QStringLiteral("Bond 007"), QStringLiteral("Bond 6")), 0);
}

TEST(NaturalOrder, SortsAListLikeAPerson)
{
    QStringList names = {QStringLiteral("Account 10"), QStringLiteral("account 2"), QStringLiteral("\"Quoted\" Co"),
                         QStringLiteral("Account 1"),  QStringLiteral("Ärzte"),     QStringLiteral("Bank")};
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return NaturalCompareNames(a, b) < 0; });
    const QStringList expected = {QStringLiteral("Account 1"), QStringLiteral("account 2"), QStringLiteral("Account 10"),
                                  QStringLiteral("Bank"), QStringLiteral("\"Quoted\" Co"), QStringLiteral("Ärzte")};
    EXPECT_EQ(names, expected);
}
