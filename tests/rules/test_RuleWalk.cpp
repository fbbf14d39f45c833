// The keyword walk of the posting: the keyword index against BestKeyword, the per-row test, and the
// fast path against the plain walk on small tables.

#include "RuleTables.h"

#include "rules/uMatchText.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleWalk.h"

#include "platform/uIniFile.h"
#include "quickbooks/uQBDTiming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// KeywordTable builds its rows for this side, and MatcherAnswer loads and asks the rule set with
// it. The two have to agree, so the tests share one constant.
const TRuleSide Side = TRuleSide::rsDebit;

// The posting loop: the ID of the row that answers, or none.
std::optional<qint64> PostingWalk(TMemTable &table, const QString &desc)
{
    // PostingWalkFinds does more than answer yes or no: on true it leaves the table's cursor on
    // the deciding row. The ID is therefore read from the current row, and nothing that moves the
    // cursor may come between the two calls.
    if (!PostingWalkFinds(table, desc))
        return std::nullopt;
    return table.FieldByName(QStringLiteral("ID")).AsLargeInt();
}

// What the matcher says.
std::optional<qint64> MatcherAnswer(TMemTable &table, const QString &desc)
{
    // A new rule set is loaded at each call, so the answer follows the rows as they stand now,
    // edits since the last call included.
    TRuleSet set;
    set.LoadKeyword(Side, &table);
    // MatchKeyword is handed text that is already upper-cased, while PostingWalk passes the
    // description on as it came.
    const TRuleMatch m = set.MatchKeyword(Side, UpperAZ(desc));
    // rkNone becomes nullopt so that "no rule" compares equal to the empty answer of PostingWalk,
    // whatever RuleID holds in that case.
    return m.Kind == TRuleKind::rkNone ? std::nullopt : std::optional<qint64>(m.RuleID);
}

// Gives a test its own folder for the settings, the check marker and the timing log. A call of
// Begin stands for the start of a statement, and the PostingWalk calls after it are that
// statement's lines.
class RuleWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The timing log is sent to the temporary folder, so TimingLog reads back what this test
        // wrote and nothing left by another one.
        SetQBDTimingDir(Dir.path());
        QBDTimingResetForTests();
    }
    // Runs before the fixture is destroyed and Dir removes its folder, so the log setting does not
    // go on naming a folder that is gone.
    void TearDown() override { SetQBDTimingDir(QString()); }

    // Starts a statement with the fast path set to 1 (on), 0 (plain walk) or not set at all. The
    // files have to be in the folder before BeginRuleMatch is given its path. Calling it again
    // starts the next statement, whose SnapshotsBuilt count begins at zero.
    void Begin(std::optional<int> fast = std::nullopt, bool checkMode = false)
    {
        // Tests whether a value was given, not whether it is nonzero: Begin(0) does write
        // FastRuleMatch=0, and Begin() leaves the ini as it is, or absent.
        if (fast) {
            TIniFile ini(QDir(Dir.path()).filePath(QStringLiteral("tavrel.ini")));
            ini.WriteInteger(QStringLiteral("Posting"), QStringLiteral("FastRuleMatch"), *fast);
        }
        // The marker stays empty, as its presence is what counts. The file is closed at the end of
        // this block, before BeginRuleMatch runs.
        if (checkMode) {
            QFile marker(QDir(Dir.path()).filePath(QStringLiteral("qa_rulecheck.txt")));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        BeginRuleMatch(Dir.path());
    }
    QString TimingLog() const
    {
        // A log that cannot be opened reads as empty text, so a test looking for a line in it
        // fails with a plain message.
        QFile f(QDir(Dir.path()).filePath(QStringLiteral("qbd_timing.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Google Test makes a new fixture object for each test, so the folder starts empty every time.
    QTemporaryDir Dir;
};

} // namespace

// Compares the index with BestKeyword, the plain routine, on 300 random keyword lists with 20
// descriptions for each, 6000 comparisons in all. No expected values are written down: BestKeyword
// is the reference.
TEST(KwIndex, BestAnswersWhatBestKeywordAnswers)
{
    // Small alphabets make overlaps, extensions, duplicates and inside-word hits common.
    const QStringList parts = {"AB", "ABC", "B", "CA", " ", "A B", "ABCA", "", "  AB", "C ", "BC-", "-"};
    // The seed is fixed, so a failing round comes back when the same build runs again.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QStringList keywords;
        // Gives 1 to 12 keywords. Each is two parts joined, so "AB" and "C " make "ABC ", and two
        // empty parts make an empty keyword, which both routines have to treat alike.
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            keywords << parts[random() % parts.size()] + parts[random() % parts.size()];
        TKwIndex index(keywords);
        for (int d = 0; d < 20; ++d) {
            QString desc;
            // Gives 0 to 4 parts, so about one description in five is empty from the start.
            const int words = static_cast<int>(random() % 5);
            for (int w = 0; w < words; ++w)
                desc += parts[random() % parts.size()];
            bool insideWant = false;
            bool insideGot = false;
            const int want = BestKeyword(keywords, desc, insideWant);
            const int got = index.Best(desc, insideGot);
            ASSERT_EQ(want, got) << qPrintable(keywords.join(QLatin1Char('|'))) << " / '" << qPrintable(desc) << "'";
            // The inside-word flag belongs to a hit. When both answer -1 the two flags may differ
            // without harm, so they are not compared.
            if (want >= 0) {
                ASSERT_EQ(insideWant, insideGot) << qPrintable(desc);
            }
        }
    }
}

// The cases the random test does not aim at: no description, no keywords at all, and a match that
// ignores case.
TEST(KwIndex, EmptyDescriptionAndNoKeywords)
{
    // Starts as true, so the last check can pass only if one of the Best calls wrote false into
    // it.
    bool inside = true;
    EXPECT_EQ(-1, TKwIndex({QStringLiteral("AMAZON")}).Best(QString(), inside));
    EXPECT_EQ(-1, TKwIndex({}).Best(QStringLiteral("AMAZON"), inside));
    // Both keywords stand at the start of the text. The second has 12 characters against 6, so
    // index 1 wins although it comes later and is written in lower case.
    EXPECT_EQ(1, TKwIndex({QStringLiteral("AMAZON"), QStringLiteral("amazon prime")}).Best(QStringLiteral("Amazon Prime 12"), inside));
    EXPECT_FALSE(inside);
}

// Without a table the result is the keyword's position counted from 1, with 0 for "not there". In
// "POS SHELL 12" three letters and a space come first, so the keyword starts at 5. An empty
// keyword gives 0 and so cannot match everything.
TEST(MatchKeywordRow, WithoutTableIsThePosition)
{
    EXPECT_EQ(5, MatchKeywordRow(nullptr, QStringLiteral("shell"), QStringLiteral("POS SHELL 12")));
    EXPECT_EQ(0, MatchKeywordRow(nullptr, QStringLiteral("SHELL"), QStringLiteral("POS EXXON")));
    EXPECT_EQ(0, MatchKeywordRow(nullptr, QString(), QStringLiteral("POS EXXON")));
}

// Runs the same lines through the plain walk and then the fast path, and holds both against the
// matcher. The expected row is written out in the cases, so the three cannot agree on a wrong row
// unnoticed.
TEST_F(RuleWalkTest, WalkAndFastPathStopOnTheMatchersRow)
{
    struct TCase
    {
        const char *Desc;
        std::optional<qint64> Want;
        const char *Why;
    };
    // In the first line row 1 anchors, row 2 does not occur, and row 3 contains row 1's keyword
    // and is longer, so 3 answers. In the last line "PAYROLL X" is not in the text, as an S
    // follows the space, which leaves row 4.
    const TCase cases[] = {
        {"POS AMAZON PRIME 123", 3, "a longer keyword extending the anchor takes over"},
        {"POS AMAZON MKTP", 1, "keyword in two rows: the first of them"},
        {"ACH XSHELL", 4, "only found inside a word"},
        {"POS EXXON", std::nullopt, "no keyword: nothing"},
        {"PAYROLL SHELL", 4, "the first row at a word start anchors"},
    };
    for (const bool fast : {false, true}) {
        // The table is built anew for each pass, so the fast pass does not start from a cursor the
        // plain pass has moved.
        auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"},
                                          {2, "PAYROLL X", "Wages"},
                                          {3, "AMAZON PRIME", "Subscriptions"},
                                          {4, "SHELL", "Fuel"},
                                          {5, "amazon", "Other"}});
        Begin(fast ? 1 : 0);
        for (const TCase &c : cases) {
            EXPECT_EQ(c.Want, PostingWalk(*table, QString::fromLatin1(c.Desc))) << c.Why << (fast ? " (fast)" : " (walk)");
            EXPECT_EQ(c.Want, MatcherAnswer(*table, QString::fromLatin1(c.Desc))) << c.Why;
        }
        // Ends the statement before the log is read, so each pass has its own summary line there.
        EndRuleMatch();
    }
    const QString log = TimingLog();
    // Five lines are the five cases: one PostingWalk call counts as one line, and the
    // MatcherAnswer calls in between are not counted.
    EXPECT_TRUE(log.contains(QStringLiteral("RuleMatch: 5 lines, the walk as before (tavrel.ini FastRuleMatch=0)"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("RuleMatch: 5 lines, new "))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("(old walk not run)"))) << qPrintable(log);
}

// A line in which no keyword occurs is sent straight to the last row, so the posting loop tests
// one row in place of three and still ends without an answer.
TEST_F(RuleWalkTest, LineWithoutKeywordTestsOnlyTheLastRow)
{
    auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"}, {2, "SHELL", "Fuel"}, {3, "COSTCO", "Food"}});
    Begin();
    int first = -1;
    int last = -1;
    LocateRuleForLine(*table, QStringLiteral("POS EXXON"), first, last);
    // first and last count rows from 0 while RecNo counts from 1, so index 2 and record 3 are the
    // same row.
    EXPECT_EQ(2, first);
    EXPECT_EQ(2, last);
    EXPECT_EQ(3, table->RecNo());
    // The one row left to test fails too: 0 means its keyword is not in the line.
    EXPECT_EQ(0, MatchKeywordRowFast(*table, QStringLiteral("COSTCO"), QStringLiteral("POS EXXON")));
}

// A filtered table gets no snapshot and no shortcut: the range covers all visible rows and the
// cursor goes to the first of them.
TEST_F(RuleWalkTest, FilteredTableIsWalkedWholeFromItsFirstRow)
{
    auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"}, {2, "SHELL", "Fuel"}, {3, "SHELL GAS", "Fuel"}});
    table->SetFilter(QStringLiteral("ID > 1"));
    table->SetFiltered(true);
    Begin();
    int first = -1;
    int last = -1;
    LocateRuleForLine(*table, QStringLiteral("SHELL GAS 1"), first, last);
    // The filter hides ID 1, so rows 0 and 1 are IDs 2 and 3, and record 1 is ID 2.
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, last);
    EXPECT_EQ(1, table->RecNo());
    // ID 2 matches first, but the keyword of ID 3 extends it and takes over. The full walk must
    // give the usual answer here.
    EXPECT_EQ(3, PostingWalk(*table, QStringLiteral("SHELL GAS 1")));
    EXPECT_EQ(0, RuleWalkStatsForTests().SnapshotsBuilt);
}

// Follows one table through added, edited and untouched rows within a single statement.
// SnapshotsBuilt rises by one where the rows changed and stays where they did not.
TEST_F(RuleWalkTest, ChangedTablesGetNewSnapshots)
{
    auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"}, {2, "SHELL", "Fuel"}});
    Begin();
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 1")));
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 2")));
    // Two lines, one snapshot: the second line used what the first had built.
    EXPECT_EQ(1, RuleWalkStatsForTests().SnapshotsBuilt);

    // A row more: the record count changed.
    table->Append();
    table->FieldByName(QStringLiteral("ID")).SetAsInteger(3);
    table->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SHELL OIL"));
    table->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Fuel"));
    table->Post();
    // The new keyword extends the one of row 2, so an outdated snapshot would still answer 2.
    EXPECT_EQ(3, PostingWalk(*table, QStringLiteral("SHELL OIL 3")));
    EXPECT_EQ(2, RuleWalkStatsForTests().SnapshotsBuilt);

    // The same count with another keyword: compared after MarkWalkSnapsForCheck, and rebuilt.
    table->Locate(QStringLiteral("ID"), 1);
    table->Edit();
    table->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("COSTCO"));
    // The ID changes along with the word, so the answer 9 below shows that both were read again.
    table->FieldByName(QStringLiteral("ID")).SetAsInteger(9);
    table->Post();
    MarkWalkSnapsForCheck();
    EXPECT_EQ(9, PostingWalk(*table, QStringLiteral("COSTCO 4")));
    EXPECT_EQ(3, RuleWalkStatsForTests().SnapshotsBuilt);

    // Nothing changed: the check passes and the snapshot stays.
    MarkWalkSnapsForCheck();
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 5")));
    EXPECT_EQ(3, RuleWalkStatsForTests().SnapshotsBuilt);
    // No line of this test was handed back to the plain walk, so the answers above came from
    // snapshots.
    EXPECT_EQ(0, RuleWalkStatsForTests().LeftToWalk);
}

// A statement after another takes the keyword index of the rows it was built for, and only while
// they are the same rows with the same keywords in the same order.
TEST_F(RuleWalkTest, TheIndexOutlivesAStatementWhileItsRowsStayTheSame)
{
    // IDs 2 and 3 share a keyword, so which one answers depends on row order alone. The reordering
    // at the end needs this.
    auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"}, {2, "SHELL", "Fuel"}, {3, "SHELL", "Travel"}});
    Begin();
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 1")));
    EXPECT_EQ(1, RuleWalkStatsForTests().SnapshotsBuilt);

    Begin();
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 2")));
    EXPECT_EQ(1, PostingWalk(*table, QStringLiteral("AMAZON 2")));
    // Begin has set the counter back, so 0 means that this statement built nothing and used the
    // index of the one before.
    EXPECT_EQ(0, RuleWalkStatsForTests().SnapshotsBuilt);

    // Written again with what it held: the same rows, the index stays.
    table->Locate(QStringLiteral("ID"), 1);
    table->Edit();
    table->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("AMAZON"));
    table->Post();
    Begin();
    EXPECT_EQ(1, PostingWalk(*table, QStringLiteral("AMAZON 3")));
    EXPECT_EQ(0, RuleWalkStatsForTests().SnapshotsBuilt);

    // A keyword edited under the same ID and count: the new keyword answers, the old one no more.
    table->Locate(QStringLiteral("ID"), 1);
    table->Edit();
    table->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("COSTCO"));
    table->Post();
    Begin();
    EXPECT_EQ(1, PostingWalk(*table, QStringLiteral("COSTCO 4")));
    // The old keyword has to be gone as well: an index that merely added the new word would still
    // answer 1 here.
    EXPECT_EQ(std::nullopt, PostingWalk(*table, QStringLiteral("AMAZON 4")));
    EXPECT_EQ(1, RuleWalkStatsForTests().SnapshotsBuilt);

    // The rows in another order: the first row of the keyword in that order answers.
    table->SetIndexFieldNames(QStringLiteral("ACCOUNT"));
    Begin();
    // By account the rows run Fuel, Shopping, Travel, so ID 2 is the first with the keyword.
    EXPECT_EQ(2, PostingWalk(*table, QStringLiteral("SHELL 5")));
    table->SetIndexFieldNames(QStringLiteral("ACCOUNT:D"));
    Begin();
    // The ":D" turns the order round to Travel, Shopping, Fuel, and ID 3 comes first.
    EXPECT_EQ(3, PostingWalk(*table, QStringLiteral("SHELL 6")));
    EXPECT_EQ(0, RuleWalkStatsForTests().LeftToWalk);
}

// Runs 500 lines with the check mode on, which compares the fast path with the old walk itself,
// and also holds each line against the matcher.
TEST_F(RuleWalkTest, CheckModeFindsNoMismatchOverAStatement)
{
    std::mt19937 random(11);
    const QStringList names = {"ACME", "BOLT", "CITY", "DELTA", "ECHO", "FOX", "GULF", "HARBOR"};
    QList<TKwRow> rows;
    for (int i = 0; i < 120; ++i) {
        QString word = names[random() % names.size()];
        // Half the keywords get a second name. Eight names allow 8 + 64 = 72 different keywords,
        // so 120 rows are bound to hold repeats, and many keywords extend another.
        if (random() % 2)
            word += QLatin1Char(' ') + names[random() % names.size()];
        rows << TKwRow(i + 1, word, QStringLiteral("Expense %1").arg(i % 7));
    }
    auto table = KeywordTable(Side, rows);
    table->setObjectName(QStringLiteral("Table_Debit_Rules_Mem"));
    Begin(1, true);
    // Without this check a marker that was not noticed would let the test pass, as no comparison
    // would mean no mismatch.
    ASSERT_TRUE(RuleWalkStatsForTests().CheckMode);
    for (int line = 0; line < 500; ++line) {
        QString desc = QStringLiteral("POS ");
        // Two names in three are followed by a space, the others run into the next one, as in
        // "ACMEBOLT", which gives hits inside a word.
        for (int w = 0; w < 3; ++w)
            desc += names[random() % names.size()] + (random() % 3 ? QStringLiteral(" ") : QString());
        ASSERT_EQ(MatcherAnswer(*table, desc), PostingWalk(*table, desc)) << qPrintable(desc);
    }
    EXPECT_EQ(0, RuleWalkStatsForTests().Mismatches);
    EndRuleMatch();
    EXPECT_TRUE(TimingLog().contains(QStringLiteral("RuleMatch: 500 lines, 0 mismatches, old "))) << qPrintable(TimingLog());
}

// The row has an empty keyword and the line is empty too. An ordinary empty keyword matches
// nothing, so the temporary row has to be accepted for its ID, not for its text.
TEST_F(RuleWalkTest, TemporaryRowAnswersEvenAnEmptyDescription)
{
    auto table = KeywordTable(Side, {{1, "AMAZON", "Shopping"}, {TemporaryRuleRowId, "", "Chosen"}});
    table->SetFilter(TemporaryRuleFilter());
    table->SetFiltered(true);
    Begin();
    EXPECT_EQ(TemporaryRuleRowId, PostingWalk(*table, QString()));
}

namespace {

// A line's rule as the plain walk gives it (the fast path switched off by the caller): the deciding
// row's account, party and empty-party flag; nothing when no row decides.
std::optional<TRuleRowValues> WalkValues(TMemTable &table, const QString &desc)
{
    // On success the cursor stands on the deciding row, and the fields read below take their
    // values from there.
    if (!PostingWalkFinds(table, desc))
        return std::nullopt;
    const TRuleFields f(table);
    return TRuleRowValues{f.Account.AsString(), f.Party.AsString(), f.EmptyParty.AsBoolean()};
}

// The same from the snapshot's values; Decided false when it left the line to the walk.
struct TValuesAnswer
{
    // Tells two empty answers apart: true without a Rule means that no row decides, false means
    // that the caller has to walk the table itself.
    bool Decided = false;
    std::optional<TRuleRowValues> Rule;
};
TValuesAnswer SnapshotValues(TMemTable &table, const QString &desc)
{
    const TRuleFields f(table);
    const TRuleLocation at = LocateRuleValues(table, UpperAZ(desc), f);
    TValuesAnswer a{at.Decided, std::nullopt};
    // The values are copied out, so the answer keeps them when the test edits the table
    // afterwards.
    if (at.Rule)
        a.Rule = *at.Rule;
    return a;
}

void ExpectSameRule(const std::optional<TRuleRowValues> &want, const std::optional<TRuleRowValues> &got, const QString &why)
{
    // An ASSERT in a helper leaves the helper only. It stops the reads below when one side is
    // empty, and the calling test goes on with its next line.
    ASSERT_EQ(want.has_value(), got.has_value()) << qPrintable(why);
    if (!want)
        return;
    EXPECT_EQ(want->Account, got->Account) << qPrintable(why);
    EXPECT_EQ(want->Party, got->Party) << qPrintable(why);
    EXPECT_EQ(want->EmptyParty, got->EmptyParty) << qPrintable(why);
}

// Changes the account and leaves ID and keyword alone, the edit that a comparison of IDs and
// keywords would miss.
void SetAccount(TMemTable &table, qint64 id, const QString &account)
{
    // Stops before Edit when the ID is not there, as the edit would otherwise hit whichever row is
    // current.
    ASSERT_TRUE(table.Locate(QStringLiteral("ID"), id));
    table.Edit();
    table.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(account);
    table.Post();
}

} // namespace

// The snapshot's answer is the walk's row, with that row's values, for the keywords that choose
// subtly: overlapping and extending keywords, one at the end of the line, one only inside a word,
// case, keywords with spaces around them, a keyword twice, the empty-party flag, nothing at all.
TEST_F(RuleWalkTest, SnapshotValuesAreThoseOfTheWalksRow)
{
    // Row 8 has an empty keyword and must not answer, not even for the empty line. Row 7 repeats
    // row 1 with other values, so taking the wrong one of the two shows in the account and the
    // party.
    const QList<TKwRow> rows = {{1, "AMAZON", "Shopping", "Amazon"},
                                {2, "AMAZON PRIME", "Subscriptions", "Prime"},
                                {3, "PRIME", "Other", "Prime Co"},
                                {4, "SHELL", "Fuel", "Shell", true},
                                {5, " GAS ", "Fuel", "Gas Co"},
                                {6, "costco", "Food", "Costco"},
                                {7, "AMAZON", "Books", "Amazon Books"},
                                {8, "", "Never", "Nobody"},
                                {9, "TAX", "Taxes", "IRS"},
                                {10, "TAXI", "Travel", "Cab"}};
    const char *descs[] = {"POS AMAZON PRIME 123", "POS AMAZON MKTP", "PRIME VIDEO AMAZON", "ACH XSHELL", "PAYROLL SHELL",
                           "CITY GAS STATION",     "CITYGAS 12",      "Costco Wholesale",   "POS COSTCO",  "UBER TAXI",
                           "PAY TAX",              "PAYTAXI",         "POS EXXON",          "",            "amazon prime"};
    auto table = KeywordTable(Side, rows);
    for (const char *desc : descs) {
        // Each line is asked twice, first with the plain walk and then with the fast path. Both
        // calls give the setting, as the ini keeps the last value written.
        Begin(0);
        const std::optional<TRuleRowValues> walked = WalkValues(*table, QString::fromLatin1(desc));
        Begin(1);
        const TValuesAnswer fast = SnapshotValues(*table, QString::fromLatin1(desc));
        // Holds for the lines without a rule too: "nothing" is a decision of the snapshot and not
        // a reason to hand the line over.
        EXPECT_TRUE(fast.Decided) << desc;
        ExpectSameRule(walked, fast.Rule, QString::fromLatin1(desc));
    }
}

// Values read once stay only while the rows do: an account edited under the same ID and keyword,
// within a statement and between two, and rows in another order answer as the rows now stand; a
// temporary row put in and taken out again leaves the snapshot and its values in place.
TEST_F(RuleWalkTest, SnapshotValuesFollowTheRows)
{
    auto table = KeywordTable(Side, {{1, "SHELL", "Fuel", "Shell"}, {2, "SHELL", "Travel", "Shell Air"}, {3, "AMAZON", "Shopping"}});
    Begin();
    // Reads the account once before it is edited, so that there is a stored value which could be
    // out of date below.
    ASSERT_EQ(QStringLiteral("Fuel"), SnapshotValues(*table, QStringLiteral("SHELL 1")).Rule->Account);

    SetAccount(*table, 1, QStringLiteral("Car"));
    EXPECT_EQ(QStringLiteral("Car"), SnapshotValues(*table, QStringLiteral("SHELL 2")).Rule->Account) << "within a statement";

    SetAccount(*table, 1, QStringLiteral("Fleet"));
    Begin();
    EXPECT_EQ(QStringLiteral("Fleet"), SnapshotValues(*table, QStringLiteral("SHELL 3")).Rule->Account) << "the next statement";

    table->SetIndexFieldNames(QStringLiteral("ACCOUNT:D"));
    // Accounts in falling order are Travel, Shopping, Fleet, so ID 2 is now the first row with the
    // keyword.
    EXPECT_EQ(QStringLiteral("Travel"), SnapshotValues(*table, QStringLiteral("SHELL 4")).Rule->Account) << "another order";
    table->SetIndexFieldNames(QString());

    Begin();
    ASSERT_EQ(QStringLiteral("Fleet"), SnapshotValues(*table, QStringLiteral("SHELL 5")).Rule->Account);
    // Taken after the first line of this statement, so the count at the end shows whether the
    // temporary row caused a rebuild.
    const int built = RuleWalkStatsForTests().SnapshotsBuilt;
    // Has to be taken before the temporary row goes in: it records the state that
    // NoteWalkRowsRestored is told has come back.
    const TWalkRowsMark mark = WalkRowsMark(*table);
    table->Append();
    table->FieldByName(QStringLiteral("ID")).SetAsInteger(TemporaryRuleRowId);
    table->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SHELL 6"));
    table->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Chosen"));
    table->Post();
    table->SetFilter(TemporaryRuleFilter());
    table->SetFiltered(true);
    const TValuesAnswer placed = SnapshotValues(*table, QStringLiteral("SHELL 6"));
    EXPECT_FALSE(placed.Decided) << "a filtered table is the walk's";
    EXPECT_TRUE(PostingWalkFinds(*table, QStringLiteral("SHELL 6")));
    // Deletes the current row. The filter is still on and the walk has just stopped on the
    // temporary row, so no real rule can be hit.
    table->Delete();
    table->SetFiltered(false);
    table->SetFilter(QString());
    MarkWalkSnapsForCheck();
    // The mark from before the Append says the rows are the old ones again, although the snapshots
    // were marked for a check just above.
    NoteWalkRowsRestored(*table, mark);
    const TValuesAnswer after = SnapshotValues(*table, QStringLiteral("SHELL 7"));
    EXPECT_TRUE(after.Decided);
    EXPECT_EQ(QStringLiteral("Fleet"), after.Rule->Account);
    EXPECT_EQ(built, RuleWalkStatsForTests().SnapshotsBuilt) << "the rows are as they were: no snapshot made again";
}
