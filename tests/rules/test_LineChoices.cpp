// Per-line choices of the review: keys, the file of a statement, and the choice the posting asks for.

#include "rules/uLineChoices.h"

#include "platform/uClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

// Checks how the account and entity chosen for a bank line are keyed, stored and found again. A
// choice is set for the loaded statement under keys made from its amount and description, saved to
// one tab-separated text file per user and statement, and looked up by ChoiceForLine, which is
// told the statement and whether the line is a check. Folder, user and choices are process-wide
// state, so the fixture resets them around each test, and a test calls LoadLineChoices before it
// sets or saves anything. The test of the keys needs none of that state and stands outside the
// fixture.
Currency Amount(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

class LineChoicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The reset comes before the folder and the user are set, so it cannot undo either of
        // them.
        ResetLineChoicesForTests();
        SetLineChoicesFolder(Dir.path());
        SetLineChoicesUserForTests(QStringLiteral("pat"));
    }
    // Runs while Dir still exists; the folder goes only afterwards, when the fixture is destroyed.
    void TearDown() override { ResetLineChoicesForTests(); }

    // Takes raw bytes and opens without text mode, so a byte-order mark and CR LF reach the file
    // unchanged.
    void WriteFile(const QString &statement, const QByteArray &bytes)
    {
        QFile f(LineChoicesFile(statement));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Answers the choice for one line of a statement, as the posting asks.
    std::optional<TLineChoice> ForLine(const QString &statement, const QString &desc, const char *total, bool isCheck)
    {
        TLineChoice c;
        if (!ChoiceForLine(desc, Amount(total), isCheck, statement, c))
            return std::nullopt;
        return c;
    }

    QTemporaryDir Dir;
};

} // namespace

TEST(LineChoiceKeys, LineAndCheckKeys)
{
    struct TCase
    {
        const char *Desc;
        const char *Total;
        // D, the amount without its sign at two decimals, then the description in upper case. The
        // (DB) or (CR) mark and asterisks are gone and each run of blanks is one.
        const char *LineKey;
        // C, the same amount, then only the numbers of the description. Leading zeros and repeats
        // are dropped, so 0 12 007 12 becomes 0,12,7. Without numbers nothing follows the second
        // bar.
        const char *CheckKey;
    };
    // The first two rows differ only in the sign and must give equal keys. The last one shows the
    // rounding: 0.005 becomes 0.01.
    const TCase cases[] = {
        {"(DB) POS  PURCHASE  ***1234", "-12.34", "D|12.34|POS PURCHASE 1234", "C|12.34|1234"},
        {"(DB) POS  PURCHASE  ***1234", "12.34", "D|12.34|POS PURCHASE 1234", "C|12.34|1234"},
        {"CHECK 001234", "50", "D|50.00|CHECK 001234", "C|50.00|1234"},
        {"chk\t0 12 007 12", "-1234.5", "D|1234.50|CHK 0 12 007 12", "C|1234.50|0,12,7"},
        {"  (CR) Refund\r\n ", "0.005", "D|0.01|REFUND", "C|0.01|"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(QString::fromLatin1(c.LineKey), LineChoiceLineKey(QString::fromLatin1(c.Desc), Amount(c.Total)));
        EXPECT_EQ(QString::fromLatin1(c.CheckKey), LineChoiceCheckKey(QString::fromLatin1(c.Desc), Amount(c.Total)));
    }
}

TEST_F(LineChoicesTest, ReadsTheFileAsWritten)
{
    // A byte-order mark, CR LF, a line of two fields, a skipped line, a later line winning.
    WriteFile(QStringLiteral("S1"), QByteArray("\xEF\xBB\xBF"
                                               "D|5.00|FEE\tBank Charges\r\n"
                                               "D|9.00|RENT\tRent\tLandlord Inc\t0\r\n"
                                               "D|1.00|X\t  \tNobody\t0\r\n"
                                               "\tNo key\r\n"
                                               "D|9.00|RENT\tRent 2\tLandlord Inc\t0\r\n"));
    // Blanks around the statement name are ignored, so this reads the file written for S1.
    LoadLineChoices(QStringLiteral(" S1 "));
    // Five lines give two choices: the one with a blank account and the one without a key are
    // skipped, and the two RENT lines share a key.
    EXPECT_EQ(2, LineChoiceCount());
    TLineChoice c;
    // The text is turned into a key first: fee with -5 becomes D|5.00|FEE.
    ASSERT_TRUE(FindLineChoice(QStringLiteral("fee"), c, Amount("-5")));
    EXPECT_EQ(QStringLiteral("Bank Charges"), c.Account);
    EXPECT_TRUE(c.Entity.isEmpty());
    // A line that ends after the account has no fourth field to read, and then EntityEmpty is
    // true; a 0 in that field makes it false.
    EXPECT_TRUE(c.EntityEmpty);
    ASSERT_TRUE(FindLineChoice(QStringLiteral("RENT"), c, Amount("9")));
    EXPECT_EQ(QStringLiteral("Rent 2"), c.Account);
    EXPECT_EQ(QStringLiteral("Landlord Inc"), c.Entity);
    EXPECT_FALSE(c.EntityEmpty);
}

TEST_F(LineChoicesTest, SaveLoadRoundTripAndDeleteWhenEmpty)
{
    LoadLineChoices(QStringLiteral("S 2^A"));
    const QString file = LineChoicesFile(QStringLiteral("S 2^A"));
    // The blank and the caret of the statement name are left out, so S 2^A becomes S2A.
    EXPECT_TRUE(file.endsWith(QStringLiteral("/tavrel_lineacct_pat_S2A.txt"))) << qPrintable(file);
    SetLineChoice(QStringLiteral("CHECK 001234"), true, {QStringLiteral("Rent"), QStringLiteral("Landlord"), false},
                  Amount("50"));
    SetLineChoice(QStringLiteral("FEE"), false, {QStringLiteral("Bank Charges"), QString(), true}, Amount("-5"));
    SaveLineChoices();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(1, QDir(Dir.path()).entryList(QDir::Files).size()) << "no temporary file is left";
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(file) & others) << "the client's lines are the owner's only";

    LoadLineChoices(QStringLiteral("S 2^A"));
    // Two choices give three entries. The check is stored under its line key and its check key,
    // the fee under its line key only.
    EXPECT_EQ(3, LineChoiceCount());
    // Another reading of the statement spells the check differently.
    const auto check = ForLine(QStringLiteral("S 2^A"), QStringLiteral("CHK 1234"), "50", true);
    // CHK 1234 builds another line key than CHECK 001234, so it can only have been found by
    // C|50.00|1234, which both spellings share.
    ASSERT_TRUE(check);
    EXPECT_EQ(QStringLiteral("Rent"), check->Account);
    EXPECT_EQ(QStringLiteral("Landlord"), check->Entity);

    // Clearing a check has to remove both of its keys, or the count would not reach 0. The fee was
    // set with -5 and is cleared with 5, since the sign is no part of the key.
    ClearLineChoice(QStringLiteral("CHECK 001234"), true, Amount("50"));
    ClearLineChoice(QStringLiteral("FEE"), false, Amount("5"));
    EXPECT_EQ(0, LineChoiceCount());
    SaveLineChoices();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(LineChoicesTest, ChecksOfTheSameAmount)
{
    LoadLineChoices(QStringLiteral("S3"));
    // Stored under C|50.00|1234 as well as its line key. DEPOSIT 1234 below would build that same
    // check key, so only its last argument, false, keeps it from taking the choice.
    SetLineChoice(QStringLiteral("CHECK 1234"), true, {QStringLiteral("Rent"), QString(), true}, Amount("50"));
    // A line of the deposits table never takes a check key.
    EXPECT_FALSE(ForLine(QStringLiteral("S3"), QStringLiteral("DEPOSIT 1234"), "50", false));
    // A check without a number takes the only stored check of its amount ...
    EXPECT_TRUE(ForLine(QStringLiteral("S3"), QStringLiteral("CHECK"), "-50", true));
    // ... but a check with another number does not (CHECK 1235 is not CHECK 1234).
    EXPECT_FALSE(ForLine(QStringLiteral("S3"), QStringLiteral("CHECK 1235"), "50", true));
    // A stored check without a number is taken by a numbered check of its amount.
    LoadLineChoices(QStringLiteral("S4"));
    // The check key is C|70.00| with no number after it, so the 88 below contradicts nothing.
    SetLineChoice(QStringLiteral("CHECK"), true, {QStringLiteral("Repairs"), QString(), true}, Amount("70"));
    const auto numbered = ForLine(QStringLiteral("S4"), QStringLiteral("CHECK 88"), "70", true);
    ASSERT_TRUE(numbered);
    EXPECT_EQ(QStringLiteral("Repairs"), numbered->Account);
    // Two stored checks of the amount: none is guessed.
    SetLineChoice(QStringLiteral("CHECK 1"), true, {QStringLiteral("Other"), QString(), true}, Amount("80"));
    SetLineChoice(QStringLiteral("CHECK 2"), true, {QStringLiteral("Other"), QString(), true}, Amount("80"));
    // Both stored choices name the same account and are still refused: the number of candidates
    // decides, not whether they agree.
    EXPECT_FALSE(ForLine(QStringLiteral("S4"), QStringLiteral("CHECK"), "80", true));
    SaveLineChoices();
}

TEST_F(LineChoicesTest, TwoLinesOfTheSameTextShareOneChoice)
{
    LoadLineChoices(QStringLiteral("S5"));
    // The key is D|4.50|POS COFFEE. The double blank, the letter case and the sign make no
    // difference below, but one cent does.
    SetLineChoice(QStringLiteral("POS  COFFEE"), false, {QStringLiteral("Meals"), QString(), true}, Amount("-4.5"));
    EXPECT_TRUE(ForLine(QStringLiteral("S5"), QStringLiteral("pos coffee"), "4.50", false));
    EXPECT_FALSE(ForLine(QStringLiteral("S5"), QStringLiteral("pos coffee"), "4.51", false));
    EXPECT_FALSE(ForLine(QString(), QStringLiteral("pos coffee"), "4.50", false)) << "no statement, no choice";
}

TEST_F(LineChoicesTest, FileNamesKeepOnlySafeCharacters)
{
    SetLineChoicesUserForTests(QStringLiteral("../evil/name"));
    const QString file = LineChoicesFile(QStringLiteral("../x y"));
    EXPECT_EQ(QStringLiteral("tavrel_lineacct_evilname_xy.txt"), QFileInfo(file).fileName());
    // Both names above begin with ../ and the file must still lie in the chosen folder, because
    // dots and slashes are dropped from the user as well as from the statement.
    EXPECT_EQ(QDir(Dir.path()).absolutePath(), QFileInfo(file).absolutePath());
    // Nothing of this name is left after the cleaning, and the answer is then an empty path
    // instead of a file name that such statements would share.
    EXPECT_TRUE(LineChoicesFile(QStringLiteral(" ^ ")).isEmpty());
}

TEST_F(LineChoicesTest, SavingRemovesChoiceFilesOlderThanNinetyDays)
{
    const QString oldFile = QDir(Dir.path()).filePath(QStringLiteral("tavrel_lineacct_pat_OLD.txt"));
    const QString recentFile = QDir(Dir.path()).filePath(QStringLiteral("tavrel_lineacct_pat_RECENT.txt"));
    const QString otherFile = QDir(Dir.path()).filePath(QStringLiteral("tavrel_state_pat_1.txt"));
    for (const QString &path : {oldFile, recentFile, otherFile}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The data must be written out before the time is set; a write still waiting in the buffer
        // would reach the file on closing and make it new again.
        f.flush();
        // One day on either side of the limit. The tavrel_state file is 91 days old too, so only
        // its name can save it from removal.
        const int days = path == recentFile ? 89 : 91;
        ASSERT_TRUE(f.setFileTime(TClock::NowUtc().addDays(-days), QFileDevice::FileModificationTime));
    }
    LoadLineChoices(QStringLiteral("NEW"));
    // Gives the save something to write; the old files are removed as part of that save.
    SetLineChoice(QStringLiteral("FEE"), false, {QStringLiteral("Bank Charges"), QString(), true}, Amount("5"));
    SaveLineChoices();
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(recentFile));
    EXPECT_TRUE(QFile::exists(otherFile));
}
