// Client and statement kind read from file names, and the date at the start of a queue row's id.
#include "uSendChecks.h"

#include <gtest/gtest.h>

namespace {

// Checks how names are cut into words and what is concluded from those words. The early tests fix
// the word rules: splitting, dropping company words, merging single letters, and whether a name
// says enough to identify a client. The later ones use file names: whether one points to a client
// other than the chosen one, and whether it suggests a bank or a credit card statement. The last
// test reads the time stamp at the start of an id. Expected word lists are built from UTF-8 text,
// so accented letters can be written directly.
QStringList Words(std::initializer_list<const char *> list)
{
    QStringList words;
    for (const char *w : list)
        words << QString::fromUtf8(w);
    return words;
}

TEST(SendChecksTest, TokensSplitOnCaseDigitsAndSeparatorsAndFoldAccents)
{
    // A run of capitals gives its last letter to the word that follows, so ABCPlumbing becomes ABC
    // and PLUMBING. Apostrophes, straight or curly, vanish without splitting. An ampersand joins
    // only when letters stand on both sides: A&B is AB, but "x& y" is two words. Æ stays because
    // it has no base letter to fold to, and the multiplication sign yields no word.
    const struct { const char *text; QStringList words; } cases[] = {
        {"McDonaldBros_Inc 2024-03", Words({"MC", "DONALD", "BROS", "INC", "2024", "03"})},
        {"HSBC2024Jan", Words({"HSBC", "2024", "JAN"})},
        {"Café Ñandú", Words({"CAFE", "NANDU"})},
        {"smithPlumbing", Words({"SMITH", "PLUMBING"})},
        {"ABCPlumbing", Words({"ABC", "PLUMBING"})},
        {"Visa1234", Words({"VISA", "1234"})},
        {"O'Brien Joe\u2019s", Words({"OBRIEN", "JOES"})},
        {"A&B 'x& y", Words({"AB", "X", "Y"})},
        {"Æther ×", Words({"ÆTHER"})},
        {"", QStringList()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TokenizeName(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(SendChecksTest, NameWordsDropCompanyWordsAndMergeLetters)
{
    // The order matters to the result: A and B are separate words at first, become AB by merging,
    // and LLC is dropped.
    EXPECT_EQ(NameWords(QStringLiteral("A & B Plumbing, LLC")), Words({"AB", "PLUMBING"}));
    EXPECT_EQ(JoinWords(NameWords(QStringLiteral("A&B Plumbing"))), QStringLiteral("ABPLUMBING"));
    EXPECT_EQ(MergeSingleLetters(Words({"J", "P", "MORGAN"})), Words({"JP", "MORGAN"}));
    // A single letter with no neighbour to merge with is kept as it is.
    EXPECT_EQ(MergeSingleLetters(Words({"X"})), Words({"X"}));
    // Company words removed between letters let them merge: "J of K" is one word JK.
    EXPECT_EQ(NameWords(QStringLiteral("J of K Inc")), Words({"JK"}));
}

TEST(SendChecksTest, DistinctNames)
{
    // One word can be enough, as with SMITH, or too little, as with ROSS, which needs DENTAL
    // beside it. Bank words, general business words and digits do not identify anybody alone, but
    // AB makes CONSULTING distinct. LLC is dropped by NameWords, so the function gets an empty
    // list there.
    const struct { const char *name; bool distinct; } cases[] = {
        {"SMITH", true}, {"ROSS", false}, {"ROSS DENTAL", true}, {"FIRST NATIONAL", false},
        {"1234", false}, {"CONSULTING", false}, {"CHASE", false}, {"BLUE FERN CAFE", true},
        {"AB CONSULTING", true}, {"LLC", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDistinctName(NameWords(QString::fromLatin1(c.name))), c.distinct) << c.name;
}

TEST(SendChecksTest, OtherClientFollowsTheLongestMatchAndTheChosenClient)
{
    // The first number is the client's id, while the matcher reports positions in this list: JONES
    // BAKERY LLC has id 4 and position 3. ACME INC and ACME, LLC both come down to ACME, and the
    // blank name keeps its place so that positions stay in step.
    const TClientMatcher matcher({{1, QStringLiteral("SMITH")},
                                  {2, QStringLiteral("SMITH PLUMBING")},
                                  {3, QStringLiteral("ACME ROOFING")},
                                  {4, QStringLiteral("JONES BAKERY LLC")},
                                  {5, QStringLiteral("FIRST NATIONAL")},
                                  {6, QStringLiteral("1234")},
                                  {7, QStringLiteral("ROSS")},
                                  {8, QStringLiteral("ROSS DENTAL")},
                                  {9, QStringLiteral("ACME INC")},
                                  {10, QStringLiteral("ACME, LLC")},
                                  {11, QStringLiteral(" ")}});
    const struct { const char *file; qint64 chosen; int found; } cases[] = {
        {"C:/stmts/Smith Plumbing March.pdf", 2, -1},   // the chosen, longer name covers SMITH
        {"Smith March.pdf", 2, -1},                      // SMITH is part of the chosen client's name
        {"Smith March.pdf", 3, 0},
        {"jones-bakery_chase_0324.pdf", 3, 3},
        {"First National 1234.pdf", 3, -1},              // bank words and digits only
        {"Ross March.pdf", 3, -1},
        {"Ross Dental March.pdf", 3, 7},
        {"ACME March.pdf", 9, -1},                       // same key as the chosen client
        {"ACME March.pdf", 10, -1},
        {"Smith Plumbing and Jones Bakery.pdf", 2, -1},  // the chosen client is named
        {"Jones Bakery.pdf", 0, 3},                      // no chosen client
        {"statement.pdf", 3, -1},
        {"---.pdf", 3, -1},
    };
    for (const auto &c : cases) {
        // A value that is never expected, so the check below also proves that the call sets the
        // index to -1 when it finds nobody.
        int index = 99;
        const bool other = matcher.OtherClient(QString::fromLatin1(c.file), c.chosen, index);
        EXPECT_EQ(other, c.found >= 0) << c.file << " chosen " << c.chosen;
        EXPECT_EQ(index, c.found) << c.file << " chosen " << c.chosen;
    }
    EXPECT_EQ(matcher.Count(), 11);
    EXPECT_EQ(matcher.IdOf(3), 4);
    EXPECT_EQ(matcher.NameOf(3), QStringLiteral("JONES BAKERY LLC"));
}

TEST(SendChecksTest, StatementKindFromName)
{
    // Single words mislead here: "Credit Union" must not count as a credit card, and "Debit Card"
    // means a bank account. Signs of both kinds in one name cancel out to Unknown.
    const struct { const char *file; TStatementKind kind; } cases[] = {
        {"Chase Visa 1234.pdf", TStatementKind::CreditCard},
        {"Navy Federal Credit Union checking.pdf", TStatementKind::Bank},
        {"Debit Card March.pdf", TStatementKind::Bank},
        {"credit card and checking.pdf", TStatementKind::Unknown},
        {"American Express.pdf", TStatementKind::CreditCard},
        {"statement.pdf", TStatementKind::Unknown},
        {"CCStatement.pdf", TStatementKind::CreditCard},
        {"Credit Union.pdf", TStatementKind::Unknown},
        {"C:/visa/march.pdf", TStatementKind::Unknown},   // the folder does not count
        {"savings.visa", TStatementKind::Bank},           // nor the extension
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatementKindFromName(QString::fromLatin1(c.file)), c.kind) << c.file;
}

TEST(SendChecksTest, ParseTaskStamp)
{
    QDateTime stamp;
    // The stamp is day, month, two-digit year, then the time down to milliseconds, so 05-03-26 is
    // 5 March 2026. Whatever follows it in the id is ignored.
    ASSERT_TRUE(ParseTaskStamp(QStringLiteral("05-03-26--14-07-09-123--JOE--P1--ID--abc"), stamp));
    EXPECT_EQ(stamp, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123)));
    // Each text breaks one rule: a one-digit day, a single dash before the time, 31 February, hour
    // 24, two digits of milliseconds, a letter, and nothing at all.
    for (const char *bad : {"5-03-26--14-07-09-123--", "05-03-26-14-07-09-123--", "31-02-26--14-07-09-123",
                            "05-03-26--24-07-09-123", "05-03-26--14-07-09-12", "05-0x-26--14-07-09-123", ""}) {
        EXPECT_FALSE(ParseTaskStamp(QString::fromLatin1(bad), stamp)) << bad;
        // On the first pass the variable still holds the good time from above, so a failed parse
        // has to reset it and not just return false.
        EXPECT_FALSE(stamp.isValid()) << bad;
    }
}

} // namespace
