// The pure functions of a rule's name list: keys, adding, resolving, creation limits.

#include "rules/uRuleNameList.h"

#include <gtest/gtest.h>

namespace {

// Runs two cleanups over the same inputs. The key is for comparing names and discards case, outer
// blanks and closing punctuation; the collapsed text stays close to what was typed.
TEST(RuleNameList, NormalizeAndCollapse)
{
    // The no-break space counts as a blank for the key but not for CollapseBlanks, which the third
    // case shows.
    const QString nbsp = QString(QChar(160));
    struct TCase { QString In; QString Key; QString Collapsed; };
    // CollapseBlanks shortens runs of plain spaces to one, even at the ends, and leaves tabs
    // alone. The key turns the two tabs into one space. In "Acme, Inc.,." the closing ".,." is
    // cut, while the comma inside the name stays.
    const TCase cases[] = {
        {QStringLiteral("  office\t\tsupplies  "), QStringLiteral("OFFICE SUPPLIES"), QStringLiteral(" office\t\tsupplies ")},
        {QStringLiteral("Acme, Inc.,."), QStringLiteral("ACME, INC"), QStringLiteral("Acme, Inc.,.")},
        {QStringLiteral("a") + nbsp + nbsp + QStringLiteral("b"), QStringLiteral("A B"), QStringLiteral("a") + nbsp + nbsp + QStringLiteral("b")},
        {QStringLiteral("Rent  .  "), QStringLiteral("RENT "), QStringLiteral("Rent . ")},   // a gap before a cut "." stays
        {QStringLiteral("..."), QString(), QStringLiteral("...")},
        {QStringLiteral("café"), QStringLiteral("CAFÉ"), QStringLiteral("café")},
    };
    for (const TCase &c : cases) {
        // The input is printed on failure, because the loop would otherwise not show which case
        // broke.
        EXPECT_EQ(NormalizeRuleName(c.In), c.Key) << qPrintable(c.In);
        EXPECT_EQ(CollapseBlanks(c.In), c.Collapsed) << qPrintable(c.In);
    }
}

// An entry is identified by its key together with its kind. A repeated key of the same kind adds
// nothing, and neither does a name that is blank.
TEST(RuleNameList, AddKeepsOneEntryPerKeyAndKind)
{
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Office Supplies"), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("OFFICE  supplies."), TRuleNameKind::rnExpense);   // same key
    AddRuleName(names, QStringLiteral("Office Supplies"), TRuleNameKind::rnAccount);     // other kind
    AddRuleName(names, QStringLiteral("   "), TRuleNameKind::rnVendor);                  // blank
    AddRuleName(names, QStringLiteral("Staples"), TRuleNameKind::rnVendor);
    // Five calls leave three entries, in the order they were added. The first spelling, "Office
    // Supplies", stays and is not replaced by the later one.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0].Name, QStringLiteral("Office Supplies"));
    // A new entry carries no decision yet: Use is empty and both flags are false.
    EXPECT_TRUE(names[0].Use.isEmpty());
    EXPECT_FALSE(names[0].Missing || names[0].Create);
    EXPECT_EQ(names[2].Kind, TRuleNameKind::rnVendor);
}

// A name is looked up by key and kind, and the answer is the entry's Use when it has one. In all
// other cases the text comes back exactly as it was passed in.
TEST(RuleNameList, ResolveTakesFirstUseOfSameKeyAndKind)
{
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("office supplies"), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("Office Supplies"), TRuleNameKind::rnAccount);
    AddRuleName(names, QStringLiteral("Staples"), TRuleNameKind::rnVendor);
    // Set by hand here; in normal use a check such as the hook in the last test fills Use. The two
    // entries share a key but get different answers, so the kind must take part in the lookup.
    names[0].Use = QStringLiteral("Office Supplies");
    names[1].Use = QStringLiteral("Supplies:Office");
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("OFFICE SUPPLIES."), TRuleNameKind::rnExpense), QStringLiteral("Office Supplies"));
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("office supplies"), TRuleNameKind::rnAccount), QStringLiteral("Supplies:Office"));
    // The key is in the list under two kinds, but not as income, so the name is returned
    // unchanged.
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("office supplies"), TRuleNameKind::rnIncome), QStringLiteral("office supplies"));
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("Staples"), TRuleNameKind::rnVendor), QStringLiteral("Staples"));   // no Use
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("  "), TRuleNameKind::rnExpense), QStringLiteral("  "));
}

TEST(RuleNameList, EditDistance)
{
    EXPECT_EQ(EditDistance(QString(), QString()), 0);
    EXPECT_EQ(EditDistance(QStringLiteral("KITTEN"), QStringLiteral("SITTING")), 3);
    EXPECT_EQ(EditDistance(QStringLiteral("UTILITIES"), QStringLiteral("UTILTIES")), 1);
    EXPECT_EQ(EditDistance(QString(), QStringLiteral("RENT")), 4);
}

TEST(RuleNameList, CanCreateByKindAndLength)
{
    struct TCase { TRuleNameKind Kind; QString Name; bool Can; };
    const QString l31(31, QLatin1Char('x'));
    // For accounts, 31 characters after the colon pass and 32 fail. For a vendor, 41 characters
    // pass once the outer blanks are ignored, and 42 fail for a customer. The kinds rnEither and
    // rnAccount are refused even with short names.
    const TCase cases[] = {
        {TRuleNameKind::rnExpense, QStringLiteral("Utilities:") + l31, true},
        {TRuleNameKind::rnExpense, QStringLiteral("Utilities:") + l31 + QLatin1Char('x'), false},
        {TRuleNameKind::rnIncome, QStringLiteral("Sales:"), false},          // nothing after the last ":"
        {TRuleNameKind::rnIncome, QStringLiteral("Sales: Online "), true},
        {TRuleNameKind::rnVendor, QStringLiteral("  ") + QString(41, QLatin1Char('v')) + QStringLiteral("  "), true},
        {TRuleNameKind::rnCustomer, QString(42, QLatin1Char('c')), false},
        {TRuleNameKind::rnEither, QStringLiteral("Acme"), false},
        {TRuleNameKind::rnAccount, QStringLiteral("Rent"), false},
    };
    for (const TCase &c : cases) {
        TRuleName entry;
        entry.Name = c.Name;
        entry.Kind = c.Kind;
        EXPECT_EQ(CanCreateRuleName(entry), c.Can) << qPrintable(c.Name);
    }
}

// The side of a rule decides which kind of name it asks for. A journal rule leaves open whether
// the party is a vendor or a customer, and CanCreateRuleName refuses that kind above.
TEST(RuleNameList, KindsBySideAndWords)
{
    EXPECT_EQ(SideAccountKind(TRuleSide::rsDeposit), TRuleNameKind::rnIncome);
    EXPECT_EQ(SidePartyKind(TRuleSide::rsDebit), TRuleNameKind::rnVendor);
    EXPECT_EQ(SidePartyKind(TRuleSide::rsJournal), TRuleNameKind::rnEither);
    EXPECT_EQ(RuleNameKindWord(TRuleNameKind::rnEither), QStringLiteral("name"));
    EXPECT_EQ(RuleNameKindLabel(TRuleNameKind::rnEither), QStringLiteral("Vendor or customer"));
}

TEST(RuleNameList, UnsetCheckKeepsNamesAndAsksNothing)
{
    // The hook is shared by the whole process, so the test clears it first instead of relying on
    // what ran before.
    SetCheckRuleNamesHook(nullptr);
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Rent"), TRuleNameKind::rnExpense);
    // With no hook the check still returns normally and leaves Use empty, so ResolveRuleName would
    // go on giving the names as written.
    EXPECT_EQ(CheckRuleNames(7, QStringLiteral("Acme"), QStringLiteral("editor"), names, true), rncNothingAsked);
    EXPECT_TRUE(names[0].Use.isEmpty());

    // The hook gets the list by reference and answers through it. Writing the "where" text into
    // Use proves both that the argument arrives and that the caller sees the change.
    SetCheckRuleNamesHook([](int, const QString &, const QString &where, TRuleNameList &list, bool) {
        list[0].Use = where;
        return int(rncPicked);
    });
    EXPECT_EQ(CheckRuleNames(7, QStringLiteral("Acme"), QStringLiteral("editor"), names, true), rncPicked);
    EXPECT_EQ(names[0].Use, QStringLiteral("editor"));
    // Cleared again so that later tests do not run this lambda, which writes to list[0] and needs
    // a list that is not empty.
    SetCheckRuleNamesHook(nullptr);
}

} // namespace
