// The rule set and the matcher: loading, keyword and advanced matching, fits, priorities.

#include "RuleTables.h"

#include "rules/uCheckWords.h"
#include "rules/uMatchText.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

// By default this is a bank line of -10.00, which is money going out. On a card line the same sign
// means money coming in, so the card flag changes what the direction conditions see.
TRuleTxn Line(const QString &desc, const char *total = "-10.00", bool card = false,
              const QString &bank = QString())
{
    return TRuleTxn{desc, Money(total), card, bank};
}

const TRuleSide Debit = TRuleSide::rsDebit;

class RuleEngine : public ::testing::Test
{
protected:
    // Check words and the locale are shared by the whole process. The first influence what counts
    // as a check, the second the amounts worded in the reason of a match, so both are put into a
    // known state before each test.
    void SetUp() override
    {
        ResetCheckWordsForTests();
        TLocaleService::PinForTests(TPinnedLocale::US);
    }
    void TearDown() override { TLocaleService::Reset(); }

    // The table is gone when this function returns, so the set must have taken over what it needs
    // by the time LoadKeyword is done.
    void LoadKeywords(const QList<TKwRow> &rows, TRuleSide side = Debit)
    {
        const auto table = KeywordTable(side, rows);
        FSet.LoadKeyword(side, table.get());
    }
    // Rows of another client are skipped by the load, so a test has to give its rows the client ID
    // passed here; a row's second value is that ID.
    void LoadAdvanced(const QList<TAdvRow> &rows, TRuleId clientId = 1)
    {
        const auto table = AdvancedTable(rows);
        FSet.LoadAdvanced(table.get(), clientId);
    }
    // Returns the IDs in the order in which the set holds the rules, which is also the order in
    // which they get their turn at a line.
    QList<TRuleId> AdvancedOrder(TRuleSide side = Debit) const
    {
        QList<TRuleId> ids;
        for (const TAdvRule &rule : FSet.AdvancedRules(side))
            ids << rule.ID;
        return ids;
    }

    // The test framework builds a new fixture object for each test, so each one starts with an
    // empty set and nothing has to be unloaded.
    TRuleSet FSet;
};

// ---------------------------------------------------------------------------------------------
// Keyword rules

TEST_F(RuleEngine, KeywordMatch)
{
    LoadKeywords({{1, QStringLiteral("AMAZON"), QStringLiteral("Office Supplies")},
                  {2, QStringLiteral(" Amazon Prime "), QStringLiteral("Subscriptions"), QStringLiteral("Amazon.com")},
                  {3, QStringLiteral("PRIME"), QStringLiteral("subscriptions")},
                  {4, QStringLiteral("ATT"), QStringLiteral("Phone"), QStringLiteral("AT&T"), true}});

    // AMAZON, AMAZON PRIME and PRIME all start a word in this line. The longest of them is
    // expected to win, although AMAZON was loaded first.
    TRuleMatch m = FSet.Match(Debit, Line(QStringLiteral("amazon prime video")));
    EXPECT_EQ(m.Kind, TRuleKind::rkKeyword);
    EXPECT_EQ(m.Side, Debit);
    EXPECT_EQ(m.RuleID, 2);
    EXPECT_EQ(m.Account, QStringLiteral("Subscriptions"));
    // Word keeps the spelling of the rule without its outer blanks, while Why shows the same word
    // in upper case.
    EXPECT_EQ(m.Word, QStringLiteral("Amazon Prime"));
    EXPECT_EQ(m.Why, QStringLiteral("Keyword rule AMAZON PRIME"));
    EXPECT_EQ(MatchEntity(m), QStringLiteral("Amazon.com"));
    EXPECT_FALSE(m.InsideWord);
    // AMAZON starts a word too and posts elsewhere; PRIME posts to the same account in other case.
    EXPECT_EQ(m.RivalWord, QStringLiteral("AMAZON"));
    EXPECT_EQ(m.RivalAccount, QStringLiteral("Office Supplies"));

    // ATT occurs in this line just inside MATT. Such a match is still taken when no keyword starts
    // a word, but it is marked, and the surrounding word is reported so that a caller can judge
    // how doubtful it is.
    m = FSet.Match(Debit, Line(QStringLiteral("PAYMENT MATT SMITH")));
    EXPECT_EQ(m.RuleID, 4);
    EXPECT_TRUE(m.InsideWord);
    EXPECT_EQ(m.InsideOf, QStringLiteral("MATT"));
    EXPECT_TRUE(IsDoubtfulInsideMatch(m.Word, m.InsideOf));
    // The rule has a party and also the flag for no name. The flag wins, so MatchEntity gives an
    // empty name.
    EXPECT_TRUE(m.EntityEmpty);
    EXPECT_EQ(MatchEntity(m), QString());

    m = FSet.Match(Debit, Line(QStringLiteral("ATT*BILL PAYMENT")));
    EXPECT_EQ(m.RuleID, 4);
    EXPECT_FALSE(m.InsideWord);
    EXPECT_TRUE(m.RivalWord.isEmpty());

    // Nothing on another side, nothing for an empty description.
    m = FSet.Match(TRuleSide::rsDeposit, Line(QStringLiteral("AMAZON")));
    EXPECT_EQ(m.Kind, TRuleKind::rkNone);
    // The side that was asked for is reported even when nothing matched, so a caller may read it
    // without looking at the kind first.
    EXPECT_EQ(m.Side, TRuleSide::rsDeposit);
    m = FSet.Match(Debit, Line(QString()));
    EXPECT_EQ(m.Kind, TRuleKind::rkNone);
    EXPECT_EQ(m.Side, Debit);
}

TEST_F(RuleEngine, SameAccountIsNoRival)
{
    // " FUEL " is the same account as "Fuel" once blanks and letter case are set aside. OIL starts
    // a word in the line too, but a rival is named when the line could have gone to another
    // account, which is not so here.
    LoadKeywords({{1, QStringLiteral("SHELL"), QStringLiteral("Fuel")},
                  {2, QStringLiteral("OIL"), QStringLiteral(" FUEL ")}});
    const TRuleMatch m = FSet.Match(Debit, Line(QStringLiteral("SHELL OIL 123")));
    EXPECT_EQ(m.RuleID, 1);
    EXPECT_TRUE(m.RivalWord.isEmpty());
}

// The keyword scan of the rule set must choose exactly as the plain walk over all keywords.
TEST_F(RuleEngine, KeywordScanAgreesWithThePlainWalk)
{
    // Short pieces join into keywords that extend, repeat or contain one another. The blank, the
    // star, the digit and the accented letter put word borders in places that a list of ordinary
    // names would seldom have.
    const QStringList pieces = {QStringLiteral("AM"), QStringLiteral("AZ"), QStringLiteral("ON"),
                                QStringLiteral(" "), QStringLiteral("PR"), QStringLiteral("IME"),
                                QStringLiteral("*"), QStringLiteral("1"), QStringLiteral("é"),
                                QStringLiteral("AT"), QStringLiteral("T")};
    // A fixed seed gives mt19937 the same sequence on each run, so a failing round can be
    // repeated. Taking remainders of its raw output avoids the standard distributions, whose
    // results may differ between libraries.
    std::mt19937 random(20240611);
    auto text = [&](int maxPieces) {
        QString s;
        const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(maxPieces));
        for (int i = 0; i < n; ++i)
            s += pieces[static_cast<int>(random() % static_cast<unsigned>(pieces.size()))];
        return s;
    };
    for (int round = 0; round < 20; ++round) {
        QList<TKwRow> rows;
        QStringList words;
        for (int i = 0; i < 40; ++i) {
            const QString word = text(3);
            rows << TKwRow{i + 1, word, QStringLiteral("Account %1").arg(i % 5)};
            words << NormalizeMatchText(word);
        }
        // The load replaces the keywords of the side, so each round works on its own forty.
        // Without that, the IDs of two rounds would clash and the way back from ID to index would
        // break.
        LoadKeywords(rows);
        for (int line = 0; line < 50; ++line) {
            const QString desc = text(8);
            bool inside = false;
            const int expected = BestKeyword(words, desc, inside);
            const TRuleMatch m = FSet.MatchKeyword(Debit, UpperAZ(desc));
            // IDs are the index plus one, so RuleID - 1 leads back to the keyword's place in the
            // list. A match of no kind is turned into -1, the value BestKeyword gives when nothing
            // fits.
            ASSERT_EQ(m.Kind == TRuleKind::rkNone ? -1 : static_cast<int>(m.RuleID - 1), expected)
                << "round " << round << ": " << desc.toStdString();
            ASSERT_EQ(m.InsideWord, inside) << desc.toStdString();
        }
    }
}

// The one scan that serves the advanced rules and the keywords, with the places the pick reads,
// names what the plain choice names: BestKeyword's rule, the word, the word it stands inside and
// the first rival at a word start with another account, on keywords with spaces around them, that
// start with no word character, overlap, extend one another, repeat, or change under upper-casing,
// and beside an advanced rule whose word the scan also holds (its test fails for small amounts,
// so the keywords decide those).
TEST_F(RuleEngine, OnePassMatchNamesWhatThePlainChoiceNames)
{
    const QStringList words = {QStringLiteral("AMAZON"), QStringLiteral(" Amazon Prime "), QStringLiteral("PRIME"),
                               QStringLiteral("ATT"), QStringLiteral("#123"), QStringLiteral("-FEE"),
                               QStringLiteral("AAA"), QStringLiteral("straße"), QStringLiteral("É CAFE"),
                               QStringLiteral("ACME "), QStringLiteral(" SHELL"), QStringLiteral("SHELL"),
                               QStringLiteral("OIL"), QStringLiteral("   "), QStringLiteral("amazon")};
    QList<TKwRow> rows;
    // Two keywords share an account exactly when their indexes agree modulo 4, which the rival
    // check below relies on. PRIME at index 2 and "amazon" at index 14 both have Account 2, for
    // example, so neither can be the other's rival.
    for (int i = 0; i < words.size(); ++i)
        rows << TKwRow{i + 1, words[i], QStringLiteral("Account %1").arg(i % 4)};
    LoadKeywords(rows);
    LoadAdvanced({{50, 1, QStringLiteral("D"), 10,
                   QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"if":[{"f":"amount","op":"gt","v":100}],)"
                                  R"("then":{"acc":"Auto Expense"}})"),
                   QStringLiteral("Big fuel"), QStringLiteral("SHELL")}});

    const char *const descs[] = {"amazon prime video", "XAMAZON PRIME", "AMAZON AMAZON PRIME", "PAYMENT MATT SMITH",
                                 "FEE-FEE #1234", "X#123 A-FEE", "AAAA AAA", "BAAAA", "grosse STRASSE 5",
                                 "Straße 7", "CAFÉ É CAFE", "ACME\tSTORE", "ACMEX", "SHELL OIL 42", "XSHELL OIL",
                                 "OILSHELL", "", "   ", "PRIMEAMAZON", "ATT*BILL"};
    QStringList normalised;
    for (const QString &word : words)
        normalised << NormalizeMatchText(word);
    for (const char *text : descs) {
        const QString desc = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        bool inside = false;
        // BestKeyword is the reference here. The set may find its keywords in a different way, but
        // it has to arrive at the same index and the same inside flag.
        const int best = BestKeyword(words, desc, inside);
        const TRuleMatch m = FSet.Match(Debit, Line(desc, "-20.00"));
        ASSERT_EQ(m.Kind == TRuleKind::rkNone ? -1 : static_cast<int>(m.RuleID - 1), best);
        if (best < 0)
            continue;
        const QString d = NormalizeMatchText(desc);
        EXPECT_EQ(m.Word, words[best].trimmed());
        EXPECT_EQ(m.Why, QStringLiteral("Keyword rule ") + UpperAZ(words[best].trimmed()));
        EXPECT_EQ(m.InsideWord, inside);
        // WordAround is given a position that counts from 1, while indexOf counts from 0, hence
        // the added one. For a keyword that starts a word there is no surrounding word to report,
        // and the text stays empty.
        EXPECT_EQ(m.InsideOf, inside ? WordAround(d, d.indexOf(normalised[best]) + 1) : QString());
        QString rival;
        // Works out the rival the plain way: the first keyword in load order, other than the
        // winner, that is not blank, starts a word in the line and has another account. The loop
        // stops at the first hit because a match names one rival, and a better one further down
        // the list does not replace it.
        for (int i = 0; i < words.size() && rival.isEmpty(); ++i) {
            if (i != best && !IsBlankKeyword(words[i]) && WordStartPos(normalised[i], d) > 0 && i % 4 != best % 4)
                rival = words[i].trimmed();
        }
        EXPECT_EQ(m.RivalWord, rival);
        // The fits name the same winner when they list it (not one with spaces around it that
        // only its trimmed form found), and their counts are what Fits says of each.
        const QList<TRuleFit> fits = FSet.AllFits(Debit, Line(desc, "-20.00"));
        ASSERT_FALSE(fits.isEmpty());
        if (fits.first().Wins)
            EXPECT_EQ(fits.first().RuleID, best + 1);
        else
            EXPECT_NE(words[best].trimmed(), words[best]);
        QList<TRuleTxn> lines{Line(desc, "-20.00")};
        const QList<int> counts = FSet.FitCounts(Debit, fits, lines);
        // The list of lines holds a single one, so each count can be 1 or 0 and must say the same
        // as Fits does for that rule.
        for (qsizetype f = 0; f < fits.size(); ++f)
            EXPECT_EQ(counts[f], FSet.Fits(Debit, fits[f].Kind, fits[f].RuleID, lines.first()) ? 1 : 0);
    }
    // Over 100 the advanced rule takes the shell lines; the scan held its word all along.
    EXPECT_EQ(FSet.Match(Debit, Line(QStringLiteral("SHELL OIL 42"), "-150.00")).RuleID, 50);
}

// What a keyword match names comes from what the scan keeps of each keyword (its record, its
// account's class, its key's length): the same as the rule's row and a plain comparison name, for
// accounts that are the same only trimmed and case-blind (accented letters and a letter outside
// the 16-bit range among them) or not the same (a ß is no SS), keywords at the very start and end
// of a line, spellings that overlap at one place, non-ASCII text and an empty line; an advanced
// rule still takes its lines, with the reason of the action that decided.
TEST_F(RuleEngine, KeywordMatchNamesWhatItsRuleAndAPlainComparisonName)
{
    // These are the upper and lower case of one letter, and QString stores each as a pair of
    // 16-bit units. A comparison that folded every unit on its own would miss that they belong
    // together.
    const QString deseretUpper = QString::fromUcs4(U"\U00010400");
    const QString deseretLower = QString::fromUcs4(U"\U00010428");
    // The accounts of rules 1 and 2, 3 and 4, 5 and 6, and 9 and 10 are the same after trimming
    // and without regard to letter case. Those of 7 and 8 are different, and the plain "Fare" of
    // rule 11 is not the account of 9 or 10. Two keywords of one such pair in a line must not name
    // each other as rivals.
    const QList<TKwRow> rows = {
        {1, QStringLiteral("AMAZON"), QStringLiteral("Office")},
        {2, QStringLiteral("AMAZON PRIME"), QStringLiteral("  office ")},
        {3, QStringLiteral("AMAZON PRIME VIDEO"), QStringLiteral("Media")},
        {4, QStringLiteral("PRIME"), QStringLiteral("MEDIA")},
        {5, QStringLiteral("CAFÉ"), QStringLiteral("Café Costs"), QStringLiteral("Le Café")},
        {6, QStringLiteral("ÉCLAIR"), QStringLiteral("CAFÉ COSTS")},
        {7, QStringLiteral("STRAßE"), QStringLiteral("Straße")},
        {8, QStringLiteral("STRASSE"), QStringLiteral("STRASSE")},
        {9, QStringLiteral("ZUG"), QStringLiteral("Fare ") + deseretUpper},
        {10, QStringLiteral("BAHN"), QStringLiteral("fare ") + deseretLower},
        {11, QStringLiteral("TAXI"), QStringLiteral("Fare")},
        {12, QStringLiteral("XI"), QStringLiteral("Other"), QString(), true},
    };
    LoadKeywords(rows);
    LoadAdvanced({{50, 1, QStringLiteral("D"), 10,
                   QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"if":[{"f":"amount","op":"gt","v":100}],)"
                                  R"("then":{"acc":"Auto Expense"},"else":{"acc":"Small Fuel"}})"),
                   QStringLiteral("Fuel"), QStringLiteral("SHELL")}});
    QStringList words;
    for (const TKwRow &row : rows)
        words << row.Word;
    // "ZUG BAHN" holds two keywords on the same account and should name no rival, while "BAHN ZUG
    // TAXI" adds one on another account and should. MAXI holds a keyword just inside the word, and
    // "STRASSE STRAßE" brings both spellings into one line.
    const char *const descs[] = {"AMAZON PRIME VIDEO", "amazon prime", "XAMAZON PRIME VIDEO PRIME", "PRIME AMAZON",
                                 "café éclair", "ÉCLAIR CAFÉ", "STRASSE STRAßE", "straße strasse", "ZUG BAHN", "BAHN ZUG TAXI",
                                 "TAXI ZUG", "MAXI", "", "AMAZON", "WWW.AMAZON", "ZUGBAHN"};
    for (const char *text : descs) {
        const QString desc = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        bool inside = false;
        const int best = BestKeyword(words, desc, inside);
        const TRuleMatch m = FSet.Match(Debit, Line(desc));
        ASSERT_EQ(m.Kind == TRuleKind::rkNone ? -1 : static_cast<int>(m.RuleID - 1), best);
        if (best < 0)
            continue;
        const TKwRow &rule = rows[best];
        EXPECT_EQ(m.Account, rule.Account);
        // The party is expected without its outer blanks, and as an empty name when the rule has
        // the flag for no name.
        EXPECT_EQ(MatchEntity(m), rule.NoParty ? QString() : rule.Party.trimmed());
        EXPECT_EQ(m.Word, rule.Word.trimmed());
        EXPECT_EQ(m.Why, QStringLiteral("Keyword rule ") + UpperAZ(rule.Word.trimmed()));
        EXPECT_EQ(m.InsideWord, inside);
        const QString d = NormalizeMatchText(desc);
        QString rival;
        QString rivalAccount;
        for (qsizetype i = 0; i < rows.size() && rival.isEmpty(); ++i) {
            // This compares the accounts of the rows themselves, trimmed and without regard to
            // case. It does not use anything the set stored at loading, so a wrong grouping of
            // accounts in the set would show up as a difference.
            if (i != best && WordStartPos(NormalizeMatchText(rows[i].Word), d) > 0
                && QStringView(rows[i].Account).trimmed().compare(QStringView(rule.Account).trimmed(), Qt::CaseInsensitive) != 0) {
                rival = rows[i].Word;
                rivalAccount = rows[i].Account;
            }
        }
        EXPECT_EQ(m.RivalWord, rival);
        EXPECT_EQ(m.RivalAccount, rivalAccount);
    }
    // The advanced rule takes its lines before the keywords, each with the reason of its action,
    // whichever came first.
    for (int round = 0; round < 2; ++round) {
        // At 20.00 the test for more than 100 fails and the otherwise action decides, so AMAZON is
        // not asked although it starts a word. The second pass repeats both lines, so a reason
        // kept from one action would be noticed if it were handed out for the other.
        const TRuleMatch small = FSet.Match(Debit, Line(QStringLiteral("SHELL AMAZON"), "-20.00"));
        EXPECT_EQ(small.RuleID, 50);
        EXPECT_EQ(small.Account, QStringLiteral("Small Fuel"));
        EXPECT_TRUE(small.UsedElse);
        EXPECT_TRUE(small.Why.startsWith(QStringLiteral("Advanced rule, otherwise: not ("))) << small.Why.toStdString();
        const TRuleMatch big = FSet.Match(Debit, Line(QStringLiteral("AMAZON SHELL"), "-150.00"));
        EXPECT_EQ(big.RuleID, 50);
        EXPECT_EQ(big.Account, QStringLiteral("Auto Expense"));
        EXPECT_FALSE(big.UsedElse);
        EXPECT_TRUE(big.Why.startsWith(QStringLiteral("Advanced rule: "))) << big.Why.toStdString();
        EXPECT_NE(big.Why, small.Why);
    }
}

TEST_F(RuleEngine, LoadKeywordReadsWhatTheTableHas)
{
    // A table without ID and party columns: ID 0, no name.
    TMemTable bare;
    // The table has the two columns a keyword rule cannot do without. The missing ones are read as
    // absent values, not as errors.
    bare.AddField(QStringLiteral("WORD"), ftString, 80);
    bare.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    bare.CreateDataSet();
    bare.Append();
    bare.FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("shell"));
    bare.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Fuel"));
    bare.Post();
    FSet.LoadKeyword(Debit, &bare);
    ASSERT_EQ(FSet.KeywordCount(Debit), 1);
    const TRuleMatch m = FSet.Match(Debit, Line(QStringLiteral("SHELL OIL")));
    EXPECT_EQ(m.RuleID, 0);
    EXPECT_EQ(m.Account, QStringLiteral("Fuel"));
    // Without the party column the flag stays false and the name is empty: the rule says nothing
    // about a name. That differs from a rule that asks for no name, where the flag is true.
    EXPECT_FALSE(m.EntityEmpty);
    EXPECT_TRUE(m.Entity.isEmpty());

    // Not given, closed: the side is emptied without an error.
    FSet.LoadKeyword(Debit, nullptr);
    EXPECT_EQ(FSet.KeywordCount(Debit), 0);
    FSet.LoadKeyword(Debit, &bare);
    // The table is loaded once more while open and closed after that, so the count of zero below
    // shows that the side was emptied and not merely left unfilled.
    bare.Close();
    FSet.LoadKeyword(Debit, &bare);
    EXPECT_EQ(FSet.KeywordCount(Debit), 0);

    // A table without WORD fails the load and leaves the side empty.
    LoadKeywords({{1, QStringLiteral("SHELL"), QStringLiteral("Fuel")}});
    TMemTable noWord;
    noWord.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    noWord.CreateDataSet();
    noWord.Append();
    noWord.Post();
    EXPECT_THROW(FSet.LoadKeyword(Debit, &noWord), EDatabaseError);
    EXPECT_EQ(FSet.KeywordCount(Debit), 0);
}

TEST_F(RuleEngine, LoadingKeepsTheTablesCurrentRow)
{
    const auto table = KeywordTable(Debit, {{1, QStringLiteral("A1"), QStringLiteral("X")},
                                            {2, QStringLiteral("B2"), QStringLiteral("X")},
                                            {3, QStringLiteral("C3"), QStringLiteral("X")}});
    // Loading has to read all three rows, yet afterwards the table must stand on the second one
    // again with its controls enabled, or a view on the same table would jump or stop following
    // it.
    table->Next();
    FSet.LoadKeyword(Debit, table.get());
    EXPECT_EQ(table->FieldByName(QStringLiteral("ID")).AsInteger(), 2);
    EXPECT_FALSE(table->ControlsDisabled());
    EXPECT_EQ(FSet.KeywordCount(Debit), 3);
}

// ---------------------------------------------------------------------------------------------
// Conditions

TEST_F(RuleEngine, ConditionOperators)
{
    auto desc = [](TCondOp op, const char *word, QStringList alts = {}, bool ws = false) {
        TRuleCond c = MakeRuleCond(TCondField::cfDesc, op, QString::fromUtf8(word));
        for (const QString &alt : alts)
            AddCondAlt(c, alt);
        c.WordStart = ws;
        return c;
    };
    auto amount = [](TCondOp op, const char *n, const char *n2 = "0") {
        return MakeRuleCond(TCondField::cfAmount, op, {}, Money(n), Money(n2));
    };
    auto bank = [](TCondOp op, const char *text) {
        return MakeRuleCond(TCondField::cfBank, op, QString::fromLatin1(text));
    };
    auto flag = [](TCondField field, bool value) { return MakeRuleCond(field, TCondOp::coIs, {}, {}, {}, value); };

    // An accented letter does not count as part of a word here, so ATT right after É stands at a
    // word start. A digit does: ATT1 fails the whole-word test just as ATTN does, while the star
    // in ATT*BILL ends the word. Blanks at the ends of the line are ignored by starts, ends and
    // equals.
    struct TCase { const char *Name; TRuleCond Cond; TRuleTxn Txn; bool Expected; };
    // Amounts are compared without their sign and rounded to cents. 49.995 lies halfway between
    // 49.99 and 50.00 and goes to the even cent, so it equals 50, and -75.00 is over 70. Between
    // takes its bounds in either order and includes both ends. An operator that does not suit the
    // field makes the condition fail.
    const TCase cases[] = {
        {"contains anywhere", desc(TCondOp::coContains, "ATT"), Line(QStringLiteral("PAYMENT MATT")), true},
        {"contains at a word start", desc(TCondOp::coContains, "ATT", {}, true), Line(QStringLiteral("PAYMENT MATT")), false},
        {"word start after a digit-free separator", desc(TCondOp::coContains, "ATT", {}, true), Line(QStringLiteral("PAY*ATT")), true},
        {"word start after an accented letter", desc(TCondOp::coContains, "ATT", {}, true), Line(QString::fromUtf16(u"\u00C9ATT")), true},
        {"contains: any alternative", desc(TCondOp::coContains, "SHELL", {QStringLiteral("chevron")}), Line(QStringLiteral("Chevron 0042")), true},
        {"contains lower-case accented", desc(TCondOp::coContains, "café"), Line(QStringLiteral("CAFÉ NOIR")), true},
        {"not contains", desc(TCondOp::coNotContains, "ATM"), Line(QStringLiteral("SHELL")), true},
        {"not contains: none of the words", desc(TCondOp::coNotContains, "ATM", {QStringLiteral("FEE")}), Line(QStringLiteral("SERVICE FEE")), false},
        {"starts after leading blanks", desc(TCondOp::coStarts, "POS"), Line(QStringLiteral("   POS 1234")), true},
        {"starts", desc(TCondOp::coStarts, "POS"), Line(QStringLiteral("ACH POS")), false},
        {"ends before trailing blanks", desc(TCondOp::coEnds, "FEE"), Line(QStringLiteral("MONTHLY FEE  ")), true},
        {"ends", desc(TCondOp::coEnds, "FEE"), Line(QStringLiteral("FEE REFUND")), false},
        {"equals trimmed", desc(TCondOp::coEquals, "RENT"), Line(QStringLiteral(" rent ")), true},
        {"equals", desc(TCondOp::coEquals, "RENT"), Line(QStringLiteral("RENT MAY")), false},
        {"whole word", desc(TCondOp::coWord, "ATT"), Line(QStringLiteral("PAY ATT*BILL")), true},
        {"whole word inside", desc(TCondOp::coWord, "ATT"), Line(QStringLiteral("ATTN ATT1")), false},
        {"text with an amount operator", desc(TCondOp::coGt, "ATT"), Line(QStringLiteral("ATT")), false},
        {"amount eq after rounding half to even", amount(TCondOp::coEq, "50"), Line(QStringLiteral("X"), "49.995"), true},
        {"amount eq", amount(TCondOp::coEq, "50"), Line(QStringLiteral("X"), "50.01"), false},
        {"amount gt on a negative line", amount(TCondOp::coGt, "70"), Line(QStringLiteral("X"), "-75.00"), true},
        {"amount gt equal", amount(TCondOp::coGt, "70"), Line(QStringLiteral("X"), "70.00"), false},
        {"amount gte", amount(TCondOp::coGte, "70"), Line(QStringLiteral("X"), "70.00"), true},
        {"amount lt", amount(TCondOp::coLt, "70"), Line(QStringLiteral("X"), "69.99"), true},
        {"amount lte", amount(TCondOp::coLte, "70"), Line(QStringLiteral("X"), "70.01"), false},
        {"between reversed: low bound", amount(TCondOp::coBetween, "100", "50"), Line(QStringLiteral("X"), "50.00"), true},
        {"between reversed: middle", amount(TCondOp::coBetween, "100", "50"), Line(QStringLiteral("X"), "-75.00"), true},
        {"between reversed: high bound", amount(TCondOp::coBetween, "100", "50"), Line(QStringLiteral("X"), "100.00"), true},
        {"between: above", amount(TCondOp::coBetween, "100", "50"), Line(QStringLiteral("X"), "100.01"), false},
        {"amount with a text operator", amount(TCondOp::coContains, "1"), Line(QStringLiteral("X"), "1.00"), false},
        {"money out on a bank debit", flag(TCondField::cfDir, true), Line(QStringLiteral("X"), "-10.00"), true},
        {"money out on a card refund", flag(TCondField::cfDir, true), Line(QStringLiteral("X"), "-10.00", true), false},
        {"money in on a card refund", flag(TCondField::cfDir, false), Line(QStringLiteral("X"), "-10.00", true), true},
        {"bank contains", bank(TCondOp::coContains, "34"), Line(QStringLiteral("X"), "1", false, QStringLiteral(" xx1234 ")), true},
        {"bank contains empty", bank(TCondOp::coContains, ""), Line(QStringLiteral("X"), "1", false, QStringLiteral("1234")), false},
        {"bank equals upper-cased", bank(TCondOp::coEquals, "ab12"), Line(QStringLiteral("X"), "1", false, QStringLiteral(" AB12 ")), true},
        {"bank starts is equality", bank(TCondOp::coStarts, "12"), Line(QStringLiteral("X"), "1", false, QStringLiteral("1234")), false},
        {"bank empty equals an empty account", bank(TCondOp::coEquals, ""), Line(QStringLiteral("X"), "1", false, QStringLiteral("  ")), true},
        {"is a check", flag(TCondField::cfCheck, true), Line(QStringLiteral("CHECK 1042")), true},
        {"is not a check", flag(TCondField::cfCheck, false), Line(QStringLiteral("POS CHECK CARD")), true},
    };
    // The normalised description is passed in beside the line, so code that tests many conditions
    // on one line can work it out once. The caller has to make sure that the two belong together.
    for (const TCase &c : cases)
        EXPECT_EQ(CondPasses(c.Cond, c.Txn, NormalizeMatchText(c.Txn.Description)), c.Expected) << c.Name;

    // An empty description word: only "does not contain" passes.
    TRuleCond empty = desc(TCondOp::coNotContains, "X");
    // The upper-cased text is cleared by hand because a parsed rule cannot get into this state:
    // ParseRuleDef refuses a description condition that has no text.
    empty.UText.clear();
    EXPECT_TRUE(CondPasses(empty, Line(QStringLiteral("ANY LINE")), QStringLiteral("ANY LINE")));
    empty.Op = TCondOp::coContains;
    EXPECT_FALSE(CondPasses(empty, Line(QStringLiteral("ANY LINE")), QStringLiteral("ANY LINE")));
}

TEST_F(RuleEngine, WhenConditionsJoin)
{
    const TRuleTxn line = Line(QStringLiteral("SHELL"), "-20.00");
    const TRuleCond yes = MakeRuleCond(TCondField::cfDesc, TCondOp::coContains, QStringLiteral("SHELL"));
    const TRuleCond no = MakeRuleCond(TCondField::cfDesc, TCondOp::coContains, QStringLiteral("ARCO"));
    struct TCase { QList<TRuleCond> When; bool All; bool Fits; };
    // An empty list passes under both joins, which a plain "any of" over nothing would not. With
    // the failing condition first, "any" must go on to the second one and still pass.
    const TCase cases[] = {{{}, true, true}, {{}, false, true}, {{yes, yes}, true, true},
                           {{yes, no}, true, false}, {{no, yes}, false, true}, {{no, no}, false, false}};
    TRuleId id = 0;
    for (const TCase &c : cases) {
        // The rule is put together by hand because ParseRuleDef refuses an empty when list, which
        // two of the cases need. Valid has to be set, as AddAdvanced ignores a rule without it.
        TAdvRule rule;
        rule.ID = ++id;
        rule.Side = Debit;
        rule.Valid = true;
        rule.MatchAll = c.All;
        rule.WhenC = c.When;
        FSet.AddAdvanced(rule);
        EXPECT_EQ(FSet.Fits(Debit, TRuleKind::rkAdvanced, id, line), c.Fits) << "case " << id;
    }
}

// ---------------------------------------------------------------------------------------------
// Advanced rules

const QString ShellOver100 = QStringLiteral(
    R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"if":[{"f":"amount","op":"gt","v":100}],"then":{"acc":"Auto Expense"}})");
// The same rule with an otherwise action. That action has an account, a name and a split of its
// own, so a test can tell that the whole action was taken from there and not just the account.
const QString ShellOver100Else = QStringLiteral(
    R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"if":[{"f":"amount","op":"gt","v":100}],"then":{"acc":"Auto Expense"},)"
    R"("else":{"acc":"Meals","ent":"Shell","split":[{"acc":"Tips","pct":10}]}})");
// This rule has two when conditions and no test, so its reason is worded from the when conditions,
// joined by "and".
const QString ShellFuel = QStringLiteral(
    R"({"when":[{"f":"desc","op":"contains","v":"SHELL"},{"f":"dir","v":"out"}],"then":{"acc":"Fuel","ent":"Shell Oil"}})");

TEST_F(RuleEngine, IfTestFallsThroughWithoutAnOtherwiseAction)
{
    LoadKeywords({{9, QStringLiteral("SHELL"), QStringLiteral("Keyword Fuel")}});
    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100, QStringLiteral("Big fuel"), QStringLiteral("SHELL")}});

    TRuleMatch m = FSet.Match(Debit, Line(QStringLiteral("SHELL 0042"), "-150.00"));
    EXPECT_EQ(m.Kind, TRuleKind::rkAdvanced);
    EXPECT_EQ(m.RuleID, 5);
    EXPECT_EQ(m.Account, QStringLiteral("Auto Expense"));
    // The action gives no name, which the parser reads as posting without one, so the flag is set
    // although the text of the rule never mentions it.
    EXPECT_TRUE(m.EntityEmpty);
    EXPECT_EQ(m.Word, QStringLiteral("SHELL"));
    EXPECT_EQ(m.RuleName, QStringLiteral("Big fuel"));
    EXPECT_FALSE(m.UsedElse);
    // The reason words the test that decided, not the when conditions. Rule 6 below has no test,
    // and its reason falls back on the when conditions.
    EXPECT_EQ(m.Why, QStringLiteral("Advanced rule: the amount is over $100.00"));

    // The test fails and there is no otherwise action: the keyword rules decide.
    m = FSet.Match(Debit, Line(QStringLiteral("SHELL 0042"), "-50.00"));
    EXPECT_EQ(m.Kind, TRuleKind::rkKeyword);
    EXPECT_EQ(m.Account, QStringLiteral("Keyword Fuel"));

    // ... or the next advanced rule.
    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100}, {6, 1, QStringLiteral("D"), 20, ShellFuel}});
    m = FSet.Match(Debit, Line(QStringLiteral("SHELL 0042"), "-50.00"));
    EXPECT_EQ(m.RuleID, 6);
    EXPECT_EQ(m.Why, QStringLiteral("Advanced rule: the description contains SHELL and money goes out"));
    EXPECT_EQ(MatchEntity(m), QStringLiteral("Shell Oil"));

    // With an otherwise action the rule decides.
    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100Else}, {6, 1, QStringLiteral("D"), 20, ShellFuel}});
    // Rule 5 fails its test at 50.00 but has an otherwise action, so it decides at once. Rule 6,
    // which fits as well, is not reached.
    m = FSet.Match(Debit, Line(QStringLiteral("SHELL 0042"), "-50.00"));
    EXPECT_EQ(m.RuleID, 5);
    EXPECT_TRUE(m.UsedElse);
    EXPECT_EQ(m.Account, QStringLiteral("Meals"));
    EXPECT_EQ(MatchEntity(m), QStringLiteral("Shell"));
    ASSERT_EQ(m.Splits.size(), 1);
    EXPECT_EQ(m.Splits[0].Account, QStringLiteral("Tips"));
    EXPECT_EQ(m.Why, QStringLiteral("Advanced rule, otherwise: not (the amount is over $100.00)"));

    // Advanced rules only see lines of their side.
    EXPECT_EQ(FSet.Match(TRuleSide::rsJournal, Line(QStringLiteral("SHELL"), "-50.00")).Kind, TRuleKind::rkNone);
}

TEST_F(RuleEngine, PriorityOrder)
{
    const QString any = QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"then":{"acc":"A%1"}})");
    // Rules 7 and 3 share priority 10, and the lower ID goes first although it is loaded second.
    // Rule 1 follows at 20 and rule 2 at the default of 100. The side letter is read in either
    // case.
    LoadAdvanced({{7, 1, QStringLiteral("D"), 10, any.arg(7)},
                  {3, 1, QStringLiteral("d"), 10, any.arg(3)},
                  {1, 1, QStringLiteral("D"), 20, any.arg(1)},
                  {2, 1, QStringLiteral("D"), QVariant(), any.arg(2)}});   // no priority: 100
    EXPECT_EQ(AdvancedOrder(), QList<TRuleId>({3, 7, 1, 2}));
    EXPECT_EQ(FSet.AdvancedRules(Debit).last().Priority, 100);
    EXPECT_EQ(FSet.Match(Debit, Line(QStringLiteral("SHELL"))).RuleID, 3);

    // Rule 2 ends at 15 and not at 5, and rule 7 moves to 1. Sorted again this gives 7 at 1, 3 at
    // 10, 2 at 15 and 1 at 20.
    FSet.SetPriorities(Debit, {{2, 5}, {7, 1}, {2, 15}});   // the last change of an ID wins
    EXPECT_EQ(AdvancedOrder(), QList<TRuleId>({7, 3, 2, 1}));

    TAdvRule added;
    ASSERT_TRUE(ParseRuleDef(any.arg(8), added));
    added.ID = 8;
    added.Side = Debit;
    added.Priority = 12;
    // Priority 12 falls between rule 3 at 10 and rule 2 at 15. The rule must be placed there and
    // not at the end, since the matcher relies on the order of the list.
    FSet.AddAdvanced(added);
    EXPECT_EQ(AdvancedOrder(), QList<TRuleId>({7, 3, 8, 2, 1}));
    added.Valid = false;
    added.ID = 9;
    FSet.AddAdvanced(added);   // ignored
    EXPECT_EQ(FSet.AdvancedRules(Debit).size(), 5);
}

TEST_F(RuleEngine, LoadAdvancedTakesTheClientsValidActiveRules)
{
    const QString ok = ShellFuel;
    // Rows 1, 4, 8 and 9 stay. A lower-case side letter is accepted and so is the whole word
    // Journal, while an unknown or empty side drops the row. A definition that cannot be read
    // drops its own row and leaves the others alone.
    LoadAdvanced({{1, 1, QStringLiteral("D"), 10, ok, QStringLiteral("n1"), QStringLiteral("k1"), QStringLiteral("Q")},
                  {2, 2, QStringLiteral("D"), 10, ok},                                  // another client
                  {3, 1, QStringLiteral("D"), 10, ok, {}, {}, {}, false},              // inactive
                  {4, 1, QStringLiteral("D"), 10, ok, {}, {}, {}, QVariant()},         // null: active
                  {5, 1, QStringLiteral("X"), 10, ok},                                  // unknown side
                  {6, 1, QStringLiteral(""), 10, ok},
                  {7, 1, QStringLiteral("P"), 10, QStringLiteral("{bad")},             // unreadable
                  {8, 1, QStringLiteral("p"), 10, ok},
                  {9, 1, QStringLiteral("Journal"), 10, ok}});
    EXPECT_EQ(AdvancedOrder(Debit), QList<TRuleId>({1, 4}));
    EXPECT_EQ(AdvancedOrder(TRuleSide::rsDeposit), QList<TRuleId>({8}));
    EXPECT_EQ(AdvancedOrder(TRuleSide::rsJournal), QList<TRuleId>({9}));
    const TAdvRule &first = FSet.AdvancedRules(Debit).first();
    EXPECT_EQ(first.Name, QStringLiteral("n1"));
    EXPECT_EQ(first.Keyword, QStringLiteral("k1"));
    EXPECT_EQ(first.Origin, QLatin1Char('Q'));
    // The last rule on this side is row 4, which has no origin in the table and gets M, the same
    // origin that NewKeywordAdvRule gives.
    EXPECT_EQ(FSet.AdvancedRules(Debit).last().Origin, QLatin1Char('M'));
    EXPECT_TRUE(first.Active);

    // With -1 as the client, the rules of both clients are loaded and ordered together.
    LoadAdvanced({{1, 1, QStringLiteral("D"), 10, ok}, {2, 2, QStringLiteral("D"), 10, ok}}, -1);
    EXPECT_EQ(AdvancedOrder(), QList<TRuleId>({1, 2}));
    EXPECT_TRUE(FSet.HasAdvanced());
    FSet.LoadAdvanced(nullptr, 1);
    EXPECT_FALSE(FSet.HasAdvanced());

    // A missing column fails the load; every side stays empty.
    LoadAdvanced({{1, 1, QStringLiteral("D"), 10, ok}});
    TMemTable noDef;
    noDef.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    noDef.CreateDataSet();
    noDef.Append();
    noDef.Post();
    EXPECT_THROW(FSet.LoadAdvanced(&noDef, 1), EDatabaseError);
    EXPECT_FALSE(FSet.HasAdvanced());
}

// ---------------------------------------------------------------------------------------------
// Fits

TEST_F(RuleEngine, AllFitsAndFits)
{
    // Rule 13 has a party and the no-name flag at once, and rule 14 is blank. Each is there for a
    // check further down.
    LoadKeywords({{11, QStringLiteral("SHELL"), QStringLiteral("Fuel")},
                  {12, QStringLiteral("HELL"), QStringLiteral("Other")},       // inside a word only
                  {13, QStringLiteral("OIL"), QStringLiteral("Oil"), QStringLiteral("Oil Co"), true},
                  {14, QStringLiteral("  "), QStringLiteral("Blank")}});
    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100}, {6, 1, QStringLiteral("D"), 20, ShellFuel}});
    const TRuleTxn line = Line(QStringLiteral("SHELL OIL 0042"), "-50.00");

    // Four of the six rules are listed, in the order 6, 5, 11, 13: the winner is moved to the
    // front, then come the other advanced rules, then the keywords. Rule 5 is there because its
    // when conditions fit, although 50 is not over 100.
    const QList<TRuleFit> fits = FSet.AllFits(Debit, line);
    ASSERT_EQ(fits.size(), 4);
    // The winner first: rule 6 (rule 5's test fails and it has no otherwise action).
    EXPECT_EQ(fits[0].Kind, TRuleKind::rkAdvanced);
    EXPECT_EQ(fits[0].RuleID, 6);
    EXPECT_TRUE(fits[0].Wins);
    EXPECT_TRUE(fits[0].Passes);
    EXPECT_EQ(fits[0].Entity, QStringLiteral("Shell Oil"));
    EXPECT_EQ(fits[1].RuleID, 5);
    EXPECT_FALSE(fits[1].Passes);
    // Rule 5 would post nothing for this line, so its account is left empty. Showing the account
    // of its then action would promise something the rule does not do.
    EXPECT_TRUE(fits[1].Account.isEmpty());
    // Keywords at a word start only (HELL is left out), the no-name rule without its name.
    EXPECT_EQ(fits[2].RuleID, 11);
    EXPECT_FALSE(fits[2].Wins);
    EXPECT_EQ(fits[3].RuleID, 13);
    EXPECT_TRUE(fits[3].Entity.isEmpty());
    EXPECT_FALSE(fits[3].Inside);

    // Without word starts, inside matches fit and the keyword winner comes first.
    FSet.LoadAdvanced(nullptr, 1);
    const QList<TRuleFit> inside = FSet.AllFits(Debit, Line(QStringLiteral("XSHELLX")));
    ASSERT_EQ(inside.size(), 2);
    EXPECT_EQ(inside[0].RuleID, 11);
    EXPECT_TRUE(inside[0].Wins);
    EXPECT_TRUE(inside[0].Inside);
    EXPECT_EQ(inside[1].RuleID, 12);
    EXPECT_FALSE(inside[1].Wins);

    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100}});
    EXPECT_TRUE(FSet.Fits(Debit, TRuleKind::rkAdvanced, 5, line));    // the if-test is not asked
    EXPECT_FALSE(FSet.Fits(Debit, TRuleKind::rkAdvanced, 99, line));
    EXPECT_TRUE(FSet.Fits(Debit, TRuleKind::rkKeyword, 11, line));
    EXPECT_FALSE(FSet.Fits(Debit, TRuleKind::rkKeyword, 12, line));    // inside a word
    EXPECT_FALSE(FSet.Fits(Debit, TRuleKind::rkKeyword, 14, line));    // blank keyword
    EXPECT_FALSE(FSet.Fits(TRuleSide::rsDeposit, TRuleKind::rkKeyword, 11, line));

    TKwRule k;
    // KeywordRule hands back the rule as it is stored, so the party is still there beside the
    // flag. AllFits above left the name out for the same rule, so a caller that uses this record
    // has to look at the flag itself.
    EXPECT_TRUE(FSet.KeywordRule(Debit, 13, k));
    EXPECT_EQ(k.Entity, QStringLiteral("Oil Co"));
    EXPECT_TRUE(k.EntityEmpty);
    EXPECT_FALSE(FSet.KeywordRule(Debit, 99, k));
}

// ---------------------------------------------------------------------------------------------
// The word pre-scan of the advanced rules

// Every condition tested, joined by all or any (an empty list passes).
bool EveryConditionTested(const QList<TRuleCond> &conds, bool all, const TRuleTxn &txn, const QString &d)
{
    // Without this line the two joins would differ on an empty list, as std::all_of gives true
    // there and std::any_of gives false.
    if (conds.isEmpty())
        return true;
    const auto passes = [&](const TRuleCond &c) { return CondPasses(c, txn, d); };
    return all ? std::all_of(conds.begin(), conds.end(), passes) : std::any_of(conds.begin(), conds.end(), passes);
}

// The decision as every advanced rule in order makes it, each tested in full: the index of the
// deciding rule (-1: none) and whether its otherwise action decided.
int EveryRuleTested(const QList<TAdvRule> &rules, const TRuleTxn &txn, bool &usedElse)
{
    usedElse = false;
    const QString d = NormalizeMatchText(txn.Description);
    for (int i = 0; i < rules.size(); ++i) {
        if (!EveryConditionTested(rules[i].WhenC, rules[i].MatchAll, txn, d))
            continue;
        // A rule that passes its test decides with its then action. If the test fails, the
        // otherwise action decides when there is one, and without one the loop goes on to the next
        // rule.
        if (EveryConditionTested(rules[i].IfC, rules[i].TestAll, txn, d))
            return i;
        if (rules[i].ElseA.Present) {
            usedElse = true;
            return i;
        }
    }
    return -1;
}

// The set's match, fits and one-rule fits agree with testing every rule, line by line.
void ExpectSameAsEveryRuleTested(const TRuleSet &set, const QList<TRuleTxn> &lines, const std::string &what)
{
    // The rules are read from the set under test, in the order it holds them now. After a change
    // of priorities the reference therefore follows the new order without having to be told.
    const QList<TAdvRule> &rules = set.AdvancedRules(Debit);
    for (const TRuleTxn &line : lines) {
        const std::string where = what + ": \"" + line.Description.toStdString() + "\"";
        bool usedElse = false;
        const int expected = EveryRuleTested(rules, line, usedElse);
        const TRuleMatch m = set.Match(Debit, line);
        // The check asks whether an advanced rule decided. A line that no advanced rule takes must
        // have another kind, and then there is no ID to compare.
        ASSERT_EQ(m.Kind == TRuleKind::rkAdvanced, expected >= 0) << where;
        if (expected >= 0) {
            EXPECT_EQ(m.RuleID, rules[expected].ID) << where;
            EXPECT_EQ(m.UsedElse, usedElse) << where;
        }
        QList<TRuleId> fitting;
        const QString d = NormalizeMatchText(line.Description);
        for (const TAdvRule &rule : rules) {
            const bool fits = EveryConditionTested(rule.WhenC, rule.MatchAll, line, d);
            // Fits looks at one rule by its ID, whereas AllFits below collects them for the line.
            // Both are held against the same plain test, which leaves the if-test out.
            EXPECT_EQ(set.Fits(Debit, TRuleKind::rkAdvanced, rule.ID, line), fits) << where << ", rule " << rule.ID;
            if (fits)
                fitting << rule.ID;
        }
        QList<TRuleId> fitted;
        for (const TRuleFit &fit : set.AllFits(Debit, line)) {
            if (fit.Kind == TRuleKind::rkAdvanced)
                fitted << fit.RuleID;
        }
        // AllFits puts the winner first, so the two lists may hold the same IDs in a different
        // order. Sorting both leaves the membership as the one thing compared.
        std::sort(fitting.begin(), fitting.end());
        std::sort(fitted.begin(), fitted.end());
        EXPECT_EQ(fitted, fitting) << where;
    }
}

// The priority is the ID, so rules made here run in the order of their IDs. The fields are set
// directly and Valid is forced to true, which lets a test use shapes that the parser refuses, such
// as a rule without conditions or with an empty word.
TAdvRule Rule(TRuleId id, QList<TRuleCond> when, bool all = true, QList<TRuleCond> test = {}, bool withElse = false)
{
    TAdvRule rule;
    rule.ID = id;
    rule.Side = Debit;
    rule.Priority = static_cast<int>(id);
    rule.Active = true;
    rule.Valid = true;
    rule.MatchAll = all;
    rule.WhenC = std::move(when);
    rule.IfC = std::move(test);
    rule.ThenA.Present = true;
    rule.ThenA.Account = QStringLiteral("Then %1").arg(id);
    if (withElse) {
        rule.ElseA.Present = true;
        rule.ElseA.Account = QStringLiteral("Else %1").arg(id);
    }
    return rule;
}

// WordStart is set whatever the operator is. The parser keeps that flag just for a contains
// condition, so the random rules below also cover combinations that no parsed text produces.
TRuleCond Desc(TCondOp op, const QString &word, const QStringList &alts = {}, bool wordStart = false)
{
    TRuleCond c = MakeRuleCond(TCondField::cfDesc, op, word);
    for (const QString &alt : alts)
        AddCondAlt(c, alt);
    c.WordStart = wordStart;
    return c;
}

TRuleCond Amount(TCondOp op, const char *n) { return MakeRuleCond(TCondField::cfAmount, op, {}, Money(n)); }

// A scan for words may rule out a rule only if the rule cannot fit without them. That does not
// hold for "does not contain", for an amount joined by "any", for a rule without conditions or for
// one without a word. Words that change when normalised, such as those with a typographic quote or
// a no-break space, must still be found. The rules below are built around these cases.
TEST_F(RuleEngine, WordPreScanNeverChangesAMatch)
{
    // Each rule alone first (so that every one decides some line), then all of them in one set.
    const QList<TAdvRule> rules = {
        Rule(1, {Desc(TCondOp::coContains, QStringLiteral("café"))}),                       // accented, lower case
        Rule(2, {Desc(TCondOp::coContains, QStringLiteral("att"), {QStringLiteral(" at&t ")}, true)}),
        Rule(3, {Desc(TCondOp::coWord, QStringLiteral("PRIME"))}),
        Rule(4, {Desc(TCondOp::coContains, QStringLiteral("AMAZON PRIME"))}),            // overlaps 3 and 5
        Rule(5, {Desc(TCondOp::coStarts, QStringLiteral("AMAZON"))}),
        Rule(6, {Desc(TCondOp::coEnds, QStringLiteral("FEE"))}, true, {Amount(TCondOp::coGt, "100")}, true),
        Rule(7, {Desc(TCondOp::coEquals, QStringLiteral("rent"))}),
        Rule(8, {Desc(TCondOp::coNotContains, QStringLiteral("ATM"))}),                  // nearly every line
        Rule(9, {Amount(TCondOp::coGt, "500")}),                                         // no word at all
        Rule(10, {Desc(TCondOp::coContains, QStringLiteral("SHELL")), Amount(TCondOp::coLt, "20")}, false),
        Rule(11, {Desc(TCondOp::coContains, QStringLiteral("ARCO")), Desc(TCondOp::coWord, QStringLiteral("chevron"))}, false),
        Rule(12, {MakeRuleCond(TCondField::cfDir, TCondOp::coIs, {}, {}, {}, true),
                  Desc(TCondOp::coContains, QStringLiteral("joe\u2019s"))}),                 // a typographic quote
        Rule(13, {Desc(TCondOp::coContains, QStringLiteral("straße"))}),                   // upper-cases longer
        Rule(14, {Desc(TCondOp::coContains, QStringLiteral("HOME\u00A0DEPOT"), {QStringLiteral("  "), QStringLiteral("lowe's")})}),
        Rule(15, {}),                                                                   // matches everything
        Rule(16, {Desc(TCondOp::coContains, QString())}),                               // an empty word: never
        Rule(17, {Desc(TCondOp::coNotContains, QString())}, true, {Desc(TCondOp::coNotContains, QStringLiteral("REFUND"))}, true),
        Rule(18, {Desc(TCondOp::coGt, QStringLiteral("SHELL"))}),                        // a text with an amount operator
        Rule(19, {Desc(TCondOp::coContains, QStringLiteral("a")), Desc(TCondOp::coWord, QStringLiteral("ZZ"))}),
        Rule(20, {MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, {}, {}, {}, true)}, false),
    };
    // Near misses stand beside the hits: PRIMEX for the whole word PRIME, CHEVRONS for chevron,
    // and RENT MAY for a rule that wants exactly "rent". The fee line comes with an amount on
    // either side of 100, so that both actions of rule 6 get to decide.
    const QList<TRuleTxn> lines = {
        Line(QStringLiteral("Café Noir 12")), Line(QStringLiteral("CAFE NOIR")), Line(QStringLiteral("PAYMENT MATT")),
        Line(QStringLiteral("PAY*ATT BILL")), Line(QStringLiteral("AT&T WIRELESS")), Line(QStringLiteral("amazon prime video")),
        Line(QStringLiteral("  AMAZON MKTPLACE")), Line(QStringLiteral("PRIMEX STORES")), Line(QStringLiteral("MONTHLY FEE  "), "-150"),
        Line(QStringLiteral("MONTHLY FEE"), "-50"), Line(QStringLiteral(" Rent ")), Line(QStringLiteral("RENT MAY")),
        Line(QStringLiteral("ATM WITHDRAWAL"), "-600"), Line(QStringLiteral("SHELL OIL"), "-80"), Line(QStringLiteral("BIG PURCHASE"), "-900"),
        Line(QStringLiteral("CHEVRON 0042")), Line(QStringLiteral("CHEVRONS")), Line(QStringLiteral("ARCOS")),
        Line(QStringLiteral("JOE'S DINER")), Line(QStringLiteral("Joe\u2019s diner"), "10.00"), Line(QStringLiteral("STRASSE 5")),
        Line(QStringLiteral("The Home\u00A0Depot")), Line(QStringLiteral("HOME\tDEPOT")), Line(QStringLiteral("LOWE\u2019S 88")),
        Line(QStringLiteral("CHECK 1042")), Line(QStringLiteral("ZZ TOP A")), Line(QStringLiteral("REFUND ATM")), Line(QString()),
        Line(QStringLiteral("   ")), Line(QStringLiteral("\u00C9ATT")),
    };
    for (const TAdvRule &rule : rules) {
        TRuleSet one;
        one.AddAdvanced(rule);
        ExpectSameAsEveryRuleTested(one, lines, "rule " + std::to_string(rule.ID));
    }
    for (const TAdvRule &rule : rules)
        FSet.AddAdvanced(rule);
    ExpectSameAsEveryRuleTested(FSet, lines, "all rules");

    // After a change of order, a removal and on a clone the words follow their rules.
    FSet.SetPriorities(Debit, {{15, 1000}, {8, 999}, {2, -5}});
    ExpectSameAsEveryRuleTested(FSet, lines, "reordered");
    FSet.RemoveAdvanced(Debit, 15);
    FSet.RemoveAdvanced(Debit, 8);
    // The copy is made after the removals. It has to carry over the shortened list and find words
    // that fit it, not those of the set as it was first built.
    const std::unique_ptr<TRuleSet> copy = FSet.Clone();
    ExpectSameAsEveryRuleTested(*copy, lines, "removed, on a clone");

    // Rules and lines made of overlapping pieces, with every text operator and both joins.
    const QStringList pieces = {QStringLiteral("AM"), QStringLiteral("az"), QStringLiteral("ON"), QStringLiteral(" "),
                                QStringLiteral("PR"), QStringLiteral("IME"), QStringLiteral("*"), QStringLiteral("1"),
                                QStringLiteral("é"), QStringLiteral("AT"), QStringLiteral("T"), QStringLiteral("\u2019")};
    const TCondOp ops[] = {TCondOp::coContains, TCondOp::coNotContains, TCondOp::coStarts,
                           TCondOp::coEnds, TCondOp::coEquals, TCondOp::coWord};
    std::mt19937 random(20261219);
    auto pick = [&](unsigned n) { return static_cast<int>(random() % n); };
    auto text = [&](int maxPieces) {
        QString s;
        for (int i = 0, n = 1 + pick(static_cast<unsigned>(maxPieces)); i < n; ++i)
            s += pieces[pick(static_cast<unsigned>(pieces.size()))];
        return s;
    };
    for (int round = 0; round < 20; ++round) {
        TRuleSet set;
        for (int id = 1; id <= 30; ++id) {
            QList<TRuleCond> when;
            for (int c = 0, n = 1 + pick(3); c < n; ++c) {
                // About one condition in six is an amount and has no word. Joined by "any", it
                // lets a rule fit a line in which none of its words occur.
                if (pick(6) == 0) {
                    when << Amount(TCondOp::coGt, "50");
                    continue;
                }
                QStringList alts;
                for (int a = 0, m = pick(3); a < m; ++a)
                    alts << text(2);
                when << Desc(ops[pick(std::size(ops))], text(3), alts, pick(2) == 0);
            }
            // The test asks for more than 20 and the amount condition for more than 50, while the
            // lines below are at 10.00 or 75.00. Each line thus fails both or passes both, and
            // then actions, otherwise actions and fall-through all get their turn.
            set.AddAdvanced(Rule(id, when, pick(2) == 0, {Amount(TCondOp::coGt, "20")}, pick(2) == 0));
        }
        QList<TRuleTxn> randomLines;
        for (int line = 0; line < 60; ++line)
            randomLines << Line(text(8), pick(2) ? "-10.00" : "-75.00");
        ExpectSameAsEveryRuleTested(set, randomLines, "round " + std::to_string(round));
        // A failed ASSERT inside the helper leaves the helper and not this test, so the loop has
        // to ask for itself and stops at the first bad round.
        if (HasFailure())
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Trying changes on a copy

TEST_F(RuleEngine, CloneAndChangedLines)
{
    LoadKeywords({{1, QStringLiteral("SHELL"), QStringLiteral("Fuel"), QStringLiteral("Shell")},
                  {2, QStringLiteral("ARCO"), QStringLiteral("Fuel")},
                  {3, QStringLiteral("SHELL OIL"), QStringLiteral("fuel"), QStringLiteral("SHELL")}});
    LoadAdvanced({{5, 1, QStringLiteral("D"), 10, ShellOver100}});
    const QList<TRuleTxn> lines = {Line(QStringLiteral("SHELL 1"), "-20"), Line(QStringLiteral("ARCO 2"), "-20"),
                                   Line(QStringLiteral("SHELL OIL 3"), "-20"), Line(QStringLiteral("SHELL 4"), "-200")};

    const std::unique_ptr<TRuleSet> copy = FSet.Clone();
    // ChangedLines returns the indexes of the lines that the two sets treat differently, and a
    // fresh copy treats none of them differently.
    EXPECT_TRUE(copy->ChangedLines(FSet, Debit, lines).isEmpty());

    copy->RemoveKeywords(Debit, {2});
    EXPECT_EQ(copy->KeywordCount(Debit), 2);
    EXPECT_EQ(FSet.KeywordCount(Debit), 3);        // the original is untouched
    EXPECT_EQ(copy->ChangedLines(FSet, Debit, lines), QList<int>{1});

    // SHELL OIL -> SHELL gives the same account and name in other letter case: no change.
    copy->RemoveKeywords(Debit, {3});
    EXPECT_EQ(copy->ChangedLines(FSet, Debit, lines), QList<int>{1});

    copy->RemoveAdvanced(Debit, 5);
    EXPECT_FALSE(copy->HasAdvanced(Debit));
    // At 200.00 the last line went to Auto Expense through rule 5 and now falls to the keyword
    // SHELL and Fuel. The lines at 20.00 did not pass that rule's test before, so losing it
    // changes nothing for them.
    EXPECT_EQ(copy->ChangedLines(FSet, Debit, lines), QList<int>({1, 3}));
}

// A copy changed after its first match keeps the scan it was made with: the keywords removed are
// gone from it and the advanced rules added with words it lacks are tested on every line, up to
// and beyond the few after which the scan is made again. Its matches are those of a set loaded
// with the same rules from the start.
TEST_F(RuleEngine, ChangesAfterTheFirstMatchMatchAsAFreshLoad)
{
    QList<TKwRow> rows;
    // IDs 1 to 6 are SHOP0 to SHOP5, and IDs 7 to 12 are the same words followed by PLUS. Each has
    // its own account, so a wrong choice between the short and the long form shows in the account
    // too.
    for (int i = 0; i < 12; ++i)
        rows << TKwRow{i + 1, QStringLiteral("SHOP%1").arg(i % 6) + (i >= 6 ? QStringLiteral(" PLUS") : QString()),
                       QStringLiteral("Account %1").arg(i)};
    LoadKeywords(rows);
    const QString wordRule = QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"%1"}],"then":{"acc":"Adv %1"}})");
    LoadAdvanced({{100, 1, QStringLiteral("D"), 50, wordRule.arg(QStringLiteral("SHOP2 PLUS"))}});
    QList<TRuleTxn> lines;
    for (int i = 0; i < 6; ++i) {
        // The three kinds of line have the long keyword at a word start, the short one just inside
        // a word, and a NEW word that no rule knows until the additions below. Until then the SHOP
        // keyword behind it decides.
        lines << Line(QStringLiteral("SHOP%1 PLUS 7").arg(i)) << Line(QStringLiteral("XSHOP%1").arg(i))
              << Line(QStringLiteral("NEW%1 SHOP%2").arg(i).arg((i + 1) % 6));
    }
    const std::unique_ptr<TRuleSet> copy = FSet.Clone();
    copy->Match(Debit, lines.first());   // the scan is made here
    // These are SHOP1, SHOP2 PLUS and SHOP5 PLUS. "SHOP5 PLUS 7" must now fall back to SHOP5, and
    // XSHOP1 has no keyword left. SHOP2 PLUS is also the word of advanced rule 100, so it stays in
    // use after its keyword has gone.
    copy->RemoveKeywords(Debit, {2, 9, 12});
    QList<TAdvRow> advanced{{100, 1, QStringLiteral("D"), 50, wordRule.arg(QStringLiteral("SHOP2 PLUS"))}};
    // Loads a new set from the remaining rows and compares it with the copy line by line. The list
    // of advanced rows is captured by reference and read at each call, so a rule added to the copy
    // has to be added to that list as well before the next check.
    const auto expectFreshMatches = [&](const std::string &what) {
        QList<TKwRow> left;
        for (const TKwRow &row : rows) {
            if (row.ID != 2 && row.ID != 9 && row.ID != 12)
                left << row;
        }
        TRuleSet fresh;
        fresh.LoadKeyword(Debit, KeywordTable(Debit, left).get());
        fresh.LoadAdvanced(AdvancedTable(advanced).get(), 1);
        for (const TRuleTxn &line : lines) {
            const TRuleMatch a = copy->Match(Debit, line);
            const TRuleMatch b = fresh.Match(Debit, line);
            EXPECT_EQ(a.RuleID, b.RuleID) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(a.Word, b.Word) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(a.RivalWord, b.RivalWord) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(a.Account, b.Account) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(a.Why, b.Why) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(a.RivalAccount, b.RivalAccount) << what << ": " << line.Description.toStdString();
            EXPECT_EQ(copy->AllFits(Debit, line).size(), fresh.AllFits(Debit, line).size()) << what;
        }
    };
    expectFreshMatches("keywords removed");
    // Twelve rules share six words: the second six repeat NEW0 to NEW5 with higher priority
    // numbers, so they add rules but no new word and win no line from the first six. The check
    // runs after each addition and so covers the step at which the scan is made again, whichever
    // it is.
    for (int i = 0; i < 12; ++i) {
        TAdvRule added;
        ASSERT_TRUE(ParseRuleDef(wordRule.arg(QStringLiteral("NEW%1").arg(i % 6)), added));
        added.ID = 200 + i;
        added.ClientID = 1;
        added.Side = Debit;
        added.Priority = 10 + i;
        copy->AddAdvanced(added);
        advanced << TAdvRow{added.ID, 1, QStringLiteral("D"), added.Priority, wordRule.arg(QStringLiteral("NEW%1").arg(i % 6))};
        expectFreshMatches("advanced rules added: " + std::to_string(i + 1));
    }
    // The original is untouched.
    EXPECT_EQ(FSet.Match(Debit, Line(QStringLiteral("NEW1 SHOP2"))).RuleID, 3);
}

TEST(PriorityBefore, Cases)
{
    // The two helpers put their pairs in opposite order: this one takes the priority and then the
    // ID, while changes gives the ID and then the new priority.
    auto rules = [](std::initializer_list<std::pair<int, TRuleId>> list) {
        QList<TAdvRule> out;
        for (const auto &[priority, id] : list) {
            TAdvRule r;
            r.Priority = priority;
            r.ID = id;
            out << r;
        }
        return out;
    };
    auto changes = [](const QList<TPrioChange> &list) {
        QList<std::pair<TRuleId, int>> out;
        for (const TPrioChange &c : list)
            out << std::pair<TRuleId, int>(c.ID, c.Priority);
        return out;
    };
    // One list serves all the calls. The expectation of an empty list further down, after a call
    // that filled it, shows that PriorityBefore clears it first.
    QList<TPrioChange> c;

    // A new rule before ID 3: it takes 20; 3 and 4 move up by ten.
    EXPECT_EQ(PriorityBefore(rules({{10, 1}, {20, 2}, {20, 3}, {30, 4}}), 3, 0, c), 20);
    EXPECT_EQ(changes(c), (QList<std::pair<TRuleId, int>>{{3, 30}, {4, 40}}));

    // Out of order by ID at the same priority: everything renumbered.
    EXPECT_EQ(PriorityBefore(rules({{10, 3}, {10, 5}}), 5, 2, c), 20);
    EXPECT_EQ(changes(c), (QList<std::pair<TRuleId, int>>{{5, 30}}));

    // The moving rule itself is left out of the others.
    EXPECT_EQ(PriorityBefore(rules({{10, 1}, {20, 2}, {30, 3}}), 1, 3, c), 10);
    EXPECT_EQ(changes(c), (QList<std::pair<TRuleId, int>>{{1, 20}, {2, 30}}));

    // Before a rule that is not there: after the highest.
    EXPECT_EQ(PriorityBefore(rules({{10, 1}, {40, 2}}), 99, 0, c), 50);
    EXPECT_TRUE(c.isEmpty());
    // Ten more than the highest priority would be -20 here, but the result is 10, the same as for
    // an empty list.
    EXPECT_EQ(PriorityBefore(rules({{-30, 1}}), 99, 0, c), 10);
    EXPECT_EQ(PriorityBefore({}, 1, 0, c), 10);
}

} // namespace
