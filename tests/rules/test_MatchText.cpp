// Text normalisation, word starts and the choice of keyword.

#include "rules/uMatchText.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of inputs and expected results through the text functions behind keyword matching.
// NormalizeMatchText brings texts to one form, WordStartPos looks for a part where a word begins,
// and BestKeyword picks one row of a keyword list for a description and reports whether it was
// found only inside a word. WordAround and IsDoubtfulInsideMatch deal with such inside hits, and
// KeywordCaughtBy tells whether one keyword is already covered by another. The functions work on
// their arguments alone, so the tests share no state and need no order.
struct TNormalizeCase
{
    const char16_t *Input;
    const char16_t *Expected;
};

TEST(MatchText, NormalizeMatchText)
{
    // The bytes C2 A0 are a no-break space in UTF-8. Read one byte at a time they become two
    // characters, and the pair must turn into a single blank. Blanks already in the text are not
    // merged, so a keyword with one blank does not match a text with two.
    const TNormalizeCase cases[] = {
        {u"AMAZON PRIME", u"AMAZON PRIME"},
        {u"café noir", u"CAFÉ NOIR"},                                   // locale upper-casing
        {u"Joe\u2019s \u201CDiner\u201D", u"JOE'S \"DINER\""},         // typographic quotes
        {u"\u00B4TIS \u02BCA \u2018B\u201B", u"'TIS 'A 'B'"},
        {u"ACME\r\nCORP", u"ACME CORP"},                                // line break: one blank
        {u"A\tB\nC\rD", u"A B C D"},
        {u"A\u00A0B", u"A B"},
        {u"A\u00C2\u00A0B", u"A B"},                                    // no-break space read as two
        {u"a  b ", u"A  B "},                                           // runs and ends stay
        {u"", u""},
    };
    for (const TNormalizeCase &c : cases) {
        EXPECT_EQ(NormalizeMatchText(QString::fromUtf16(c.Input)), QString::fromUtf16(c.Expected))
            << QString::fromUtf16(c.Input).toStdString();
    }
}

TEST(MatchText, UpperAZChangesOnlyAsciiLetters)
{
    // The accented letter stays small here, while NormalizeMatchText makes it a capital. Texts
    // prepared by the two functions therefore need not be equal.
    EXPECT_EQ(UpperAZ(u"café 1a"), QStringLiteral(u"CAFé 1A"));
}

struct TWordStartCase
{
    const char16_t *Part;
    const char16_t *Text;
    // Counted from 1; 0 means that the part is empty or begins no word of the text.
    qsizetype Expected;
};

TEST(MatchText, WordStartPos)
{
    // In MATT ATT the first hit, at 2, follows the letter M and is passed over; the search goes on
    // to 6, which follows a blank. Letters and digits before a hit rule it out, an asterisk or a
    // bracket does not.
    const TWordStartCase cases[] = {
        {u"ATT", u"PAYMENT MATT SMITH", 0},
        {u"ATT", u"ATT*BILL", 1},
        {u"ATT", u"MATT ATT", 6},          // later occurrence at a word start
        {u"ATT", u"123ATT", 0},            // digits are word characters
        {u"*BILL", u"ATT*BILL", 4},        // a part starting with a separator: first occurrence
        {u"COLE", u"\u00C9COLE", 0},       // accented letters are word characters
        {u"AMAZON", u"(AMAZON)", 2},
        {u"", u"ANYTHING", 0},
        {u"X", u"", 0},
    };
    for (const TWordStartCase &c : cases) {
        EXPECT_EQ(WordStartPos(QString::fromUtf16(c.Part), QString::fromUtf16(c.Text)), c.Expected)
            << QString::fromUtf16(c.Part).toStdString() << " in " << QString::fromUtf16(c.Text).toStdString();
    }
}

TEST(MatchText, WordAround)
{
    // Positions count from 1: PAYMENT takes 1 to 7 and MATT 9 to 12, so 10 is where ATT begins
    // inside MATT. Positions outside the text give an empty word.
    const QString text = QStringLiteral("PAYMENT MATT SMITH");
    EXPECT_EQ(WordAround(text, 10), QStringLiteral("MATT"));
    EXPECT_EQ(WordAround(text, 9), QStringLiteral("MATT"));
    EXPECT_EQ(WordAround(text, 0), QString());
    EXPECT_EQ(WordAround(text, text.size() + 1), QString());
}

struct TBestCase
{
    const char *Name;
    QStringList Keywords;
    QString Text;
    // The index of the winning keyword, counted from 0, or -1 when none is found.
    int Expected;
    // True when the winner occurs only within a longer word, as ATT does in MATT.
    bool Inside;
};

TEST(MatchText, BestKeyword)
{
    // The first row found at a word start leads, and a longer keyword takes over only if it
    // extends the leader at the same place. In AMAZON MKTP AMAZON PRIME the leader stands at 1 and
    // AMAZON PRIME at 13, so row 0 stays. A hit inside a word counts only when no row has a word
    // start.
    const TBestCase cases[] = {
        {"longer extension wins", {"AMAZON", "AMAZON PRIME"}, "AMAZON PRIME VIDEO", 1, false},
        {"longer extension listed first", {"AMAZON PRIME", "AMAZON"}, "AMAZON PRIME VIDEO", 0, false},
        {"list order, not text order", {"PRIME", "AMAZON"}, "AMAZON PRIME", 0, false},
        {"extension elsewhere in the text", {"AMAZON", "AMAZON PRIME"}, "AMAZON MKTP AMAZON PRIME", 0, false},
        {"last extension in a chain", {"AMAZON", "AMAZON PRIME VIDEO", "AMAZON PRIME"}, "AMAZON PRIME VIDEO", 1, false},
        {"identical keywords: first row", {"AMAZON", "AMAZON"}, "AMAZON", 0, false},
        {"inside a word", {"ATT"}, "PAYMENT MATT SMITH", 0, true},
        {"word start beats inside", {"ATT", "SMITH"}, "PAYMENT MATT SMITH", 1, false},
        {"word start after a separator", {"ATT"}, "ATT*BILL", 0, false},
        {"nothing", {"XYZ"}, "AMAZON", -1, false},
        {"blank keyword never matches", {"   ", "AMAZON"}, "A  B AMAZON", 1, false},
        {"lower-case accented keyword", {QString::fromUtf16(u"café")}, QString::fromUtf16(u"CAFÉ NOIR"), 0, false},
        {"typographic apostrophe", {"JOE'S"}, QString::fromUtf16(u"JOE\u2019S DINER"), 0, false},
        {"description broken over two lines", {"ACME CORP"}, "ACME\r\nCORP 123", 0, false},
        {"empty description", {"AMAZON"}, "", -1, false},
    };
    for (const TBestCase &c : cases) {
        bool inside = false;
        EXPECT_EQ(BestKeyword(c.Keywords, c.Text, inside), c.Expected) << c.Name;
        EXPECT_EQ(inside, c.Inside) << c.Name;
    }
}

TEST(MatchText, IsDoubtfulInsideMatch)
{
    struct TCase { const char16_t *Keyword; const char16_t *Word; bool Expected; };
    // Doubt needs a short keyword with a letter right before it in the word. Only the word
    // characters at its start are looked for: AT&T counts as AT, which follows the M in MAT, while
    // &T leaves nothing to look for.
    const TCase cases[] = {
        {u"ATT", u"MATT", true},
        {u"att", u"matt", true},            // upper-cased first
        {u"ATT", u"123ATT", false},         // only digits before it
        {u"ATT", u"ATTN", false},           // at the start of the word
        {u"ATT", u"\u00C9ATT", true},       // an accented letter before it
        {u"AMAZON", u"XAMAZON", false},     // long keywords are no doubt
        {u"AT&T", u"MAT", true},            // the word characters at the start count
        {u"&T", u"MAT", false},             // no word characters at the start
        {u"", u"MATT", false},
        {u"ATT", u"", false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(IsDoubtfulInsideMatch(QString::fromUtf16(c.Keyword), QString::fromUtf16(c.Word)), c.Expected)
            << QString::fromUtf16(c.Keyword).toStdString() << " in " << QString::fromUtf16(c.Word).toStdString();
    }
}

TEST(MatchText, KeywordCaughtBy)
{
    struct TCase { const char *Keyword; const char *Other; bool Expected; };
    // Other must begin a word of Keyword, as AMAZON does at 6 in ACME AMAZON. A keyword that only
    // extends the other, such as AMAZON PRIME, is not caught, in line with BestKeyword preferring
    // the longer one. Blank text on either side gives false.
    const TCase cases[] = {
        {"ACME AMAZON", "AMAZON", true},
        {"AMAZON PRIME", "AMAZON", false},   // the longer keyword extends the shorter one
        {"AMAZON", "AMAZON", true},
        {" amazon ", "AMAZON", true},        // trimmed and normalised
        {"MATT", "ATT", false},              // not at a word start
        {"AMAZON", "AMAZON PRIME", false},
        {"", "AMAZON", false},
        {"AMAZON", "  ", false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(KeywordCaughtBy(QString::fromLatin1(c.Keyword), QString::fromLatin1(c.Other)), c.Expected)
            << c.Keyword << " / " << c.Other;
    }
}

} // namespace
