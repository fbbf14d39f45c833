/*
 * Builds one seeded set of rules and statement lines in memory and times the rule engine on it.
 * Fixture makes the data on its first call and hands the same const object to later callers;
 * LoadedSet fills a new rule set from its two tables, and the benchmark matches the lines against
 * that set. The keywords come before the lines because the lines are put together from them.
 * RunRuleBenchmarks runs whatever benchmarks are registered by then, so registration has to come
 * first.
 */
#pragma once

// The statement and the rules of one client that the rule benchmarks share: 5,000 lines, 20,000
// keyword spellings and 200 advanced rules on the debit side, made from a fixed seed.

#include "AdvancedRulesFixture.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <random>

namespace rulebench {


inline constexpr int LineCount = 5000;
inline constexpr int KeywordCount = 20000;
inline constexpr int AdvancedCount = 200;
inline const TRuleSide Side = TRuleSide::rsDebit;

inline const char *const Syllables[] = {"AC", "ME", "BO", "RA", "TEK", "LI", "NO", "VA", "ZU", "PER",
                                 "SO", "KI", "DA", "MAR", "TON", "EL", "GRA", "FI", "QU", "ST"};
inline const char *const Trades[] = {"HARDWARE", "DINER", "FUEL", "SUPPLY", "PHARMACY", "MARKET",
                              "AUTO", "CAFE", "ELECTRIC", "PLUMBING", "INSURANCE", "TELECOM"};
inline const char *const Cities[] = {"SEATTLE WA", "AUSTIN TX", "DENVER CO", "BOSTON MA", "TAMPA FL"};

struct TFixture
{
    // Keyword i is the WORD of the row with ID i + 1 in KeywordTable.
    QStringList Keywords;
    QStringList AdvancedKeywords;   // the KEYWORD of every advanced rule, in ID order
    QStringList AdvancedAlternatives;   // the other spelling each one's description condition takes
    QList<TRuleTxn> Lines;
    std::unique_ptr<TMemTable> KeywordTable;
    std::unique_ptr<TMemTable> AdvancedTable;
};

// Joins two or three syllables, each drawn with repeats allowed. That gives at most 400 + 8,000 =
// 8,400 different names, so callers must expect duplicates.
inline QString Name(std::mt19937 &random)
{
    QString name;
    const int parts = 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < parts; ++i)
        name += QString::fromLatin1(Syllables[random() % std::size(Syllables)]);
    return name;
}

// Statement lines over the keywords: most carry one, some with another word glued to it or none.
inline QList<TRuleTxn> MakeLines(const QStringList &keywords, int count, std::mt19937 &random)
{
    QList<TRuleTxn> lines;
    lines.reserve(count);
    // Must not be zero, as it is the divisor of the draws below: keywords may not be empty.
    const auto kwCount = static_cast<unsigned>(keywords.size());
    for (int i = 0; i < count; ++i) {
        QString desc;
        // Of the five outcomes, one uses random names, one puts an X right before the keyword, and
        // three carry the keyword as a word of its own.
        switch (random() % 5) {
        case 0: desc = QStringLiteral("POS PURCHASE ") + Name(random) + QLatin1Char(' ') + Name(random); break;
        case 1: desc = QStringLiteral("ACH DEBIT X") + keywords[random() % kwCount]; break;
        default: desc = QStringLiteral("POS PURCHASE ") + keywords[random() % kwCount]; break;
        }
        desc += QStringLiteral(" %1 ").arg(random() % 100000) + QString::fromLatin1(Cities[random() % std::size(Cities)]);
        // From -1.00 to -1,000.99. The cast comes before the minus because the generator's numbers
        // are unsigned and would wrap instead of turning negative.
        const Currency total = Currency::FromCents(-static_cast<std::int64_t>(100 + random() % 100000));
        lines << TRuleTxn{desc, total, false, QStringLiteral("1234")};
    }
    return lines;
}

inline const TFixture &Fixture()
{
    static const TFixture fixture = [] {
        TFixture f;
        // Everything below draws from this one generator, so an added, removed or moved draw
        // changes all the data after it and makes earlier timings incomparable.
        std::mt19937 random(42);
        for (int i = 0; i < KeywordCount; ++i) {
            QString word = Name(random);
            // Half the keywords get a trade and, independently, a quarter get a number, so the
            // shapes run from a bare name to one like "ACME FUEL #17".
            if (random() % 2 == 0)
                word += QLatin1Char(' ') + QString::fromLatin1(Trades[random() % std::size(Trades)]);
            if (random() % 4 == 0)
                word += QStringLiteral(" #%1").arg(random() % 1000);
            f.Keywords << word;
        }

        f.KeywordTable = std::make_unique<TMemTable>();
        TMemTable &kw = *f.KeywordTable;
        kw.AddField(QStringLiteral("ID"), ftInteger);
        kw.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
        kw.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        kw.AddField(QStringLiteral("WORD"), ftString, 80);
        kw.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
        kw.AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
        kw.AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
        kw.CreateDataSet();
        for (int i = 0; i < KeywordCount; ++i) {
            kw.Append();
            kw.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            kw.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1);
            kw.FieldByName(QStringLiteral("WORD")).SetAsString(f.Keywords[i]);
            kw.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Expense %1").arg(i % 60));
            kw.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(f.Keywords[i]);
            kw.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
            kw.Post();
        }

        f.AdvancedTable = MakeAdvancedRulesTable();
        TMemTable &adv = *f.AdvancedTable;
        for (int i = 0; i < AdvancedCount; ++i) {
            const QString keyword = Name(random) + QLatin1Char(' ') + QString::fromLatin1(Trades[i % std::size(Trades)]);
            f.AdvancedKeywords << keyword;
            f.AdvancedAlternatives << Name(random);
            // Names and trades hold only letters and a space, so they go into the JSON unescaped.
            // Rule 5, for example, takes amounts between 15 and 505 and gives the account
            // "Advanced 5".
            const QString def = QStringLiteral(
                R"({"match":"all","when":[{"f":"desc","op":"contains","v":"%1","ws":true,"alt":["%2"]},)"
                R"({"f":"dir","v":"out"}],"if":[{"f":"amount","op":"between","v":%3,"v2":%4}],)"
                R"("then":{"acc":"Advanced %5"},"else":null})")
                                    .arg(keyword, f.AdvancedAlternatives.back())
                                    .arg(10 + i)
                                    .arg(500 + i)
                                    .arg(i);
            AppendAdvancedRule(adv, i, keyword, def);
        }

        // Only the plain keywords are passed, so an advanced rule's keyword gets into a line just
        // by chance.
        f.Lines = MakeLines(f.Keywords, LineCount, random);
        return f;
    }();
    return fixture;
}

// The caller owns the set, while the tables stay with the fixture, which lives until the program
// ends.
inline std::unique_ptr<TRuleSet> LoadedSet()
{
    const TFixture &f = Fixture();
    auto set = std::make_unique<TRuleSet>();
    set->LoadKeyword(Side, f.KeywordTable.get());
    set->LoadAdvanced(f.AdvancedTable.get(), 1);
    return set;
}

// The rule set's matcher, as the review applies it to every line: the figure the other rule
// benchmarks are measured against in the same run.
inline void BM_MatchWithKeywordScan(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    set->Match(Side, f.Lines.first());   // the scan is built on first use
    int matched = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines)
            matched += set->Match(Side, line).Kind != TRuleKind::rkNone;
    }
    // Using the sum keeps the compiler from dropping the matches as dead code.
    benchmark::DoNotOptimize(matched);
    // Counts lines, not passes: 10 iterations report 50,000 items.
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
// The main block of the rule benchmarks.
inline int RunRuleBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace rulebench
