// The destination account pick dialog's decisions, without a window.
#include "quickbooks/uPickState.h"

#include <gtest/gtest.h>

namespace {

// Only one name holds 4321, so a statement ending in those digits has a single strong match, while
// a search for "visa" hits two names.
const QStringList kCards{QStringLiteral("Chase Visa 4321"), QStringLiteral("Amex 1009"), QStringLiteral("Visa")};

TEST(PickState, MissingAccountWithAStrongUniqueMatch)
{
    // In missing mode the list is ordered by score and then by name, so the account sharing both
    // "Visa" and 4321 with the statement comes first.
    TPickState s(pmMissing, QStringLiteral("Visa ...4321"), akCreditCard, kCards);
    ASSERT_EQ(s.All.size(), 3);
    EXPECT_EQ(s.All[0].Name, QStringLiteral("Chase Visa 4321"));
    // Best is a position in All, with -1 for no clear winner.
    EXPECT_EQ(s.Best, 0);
    // The generic 'Visa' scores nothing and sorts by name among the zero scores.
    EXPECT_EQ(s.All[1].Name, QStringLiteral("Amex 1009"));
    EXPECT_EQ(s.All[2].Name, QStringLiteral("Visa"));
    // The star note belongs to the row's text only. The name in All stays plain, and that plain
    // name is what Result hands back.
    EXPECT_EQ(s.RowTexts().first(), QStringLiteral("Chase Visa 4321      \u2605 closest match"));
    // The closest match is selected without a click, and the ticked box, the caption and the hint
    // below all follow from that selection.
    EXPECT_EQ(s.Selected(), 0);
    EXPECT_TRUE(s.RememberVisible());
    EXPECT_TRUE(s.RememberTicked());
    EXPECT_EQ(s.Subtitle(), QStringLiteral("Choose where these transactions should go before anything is created"));
    EXPECT_EQ(s.Title(), QStringLiteral("This credit card isn't in QuickBooks yet"));
    EXPECT_EQ(s.PrimaryCaption(), QStringLiteral("Use \u201CChase Visa 4321\u201D"));
    // The second sentence depends on the remember box: ticked, it promises later statements the
    // same account; unticked, the hint says "This time only."
    EXPECT_EQ(s.HintText(), QStringLiteral("The transactions will be posted to \u201CChase Visa 4321\u201D. Statements named "
                                           "\u201CVisa ...4321\u201D post there from now on, without asking."));
    const TAcctPickResult r = s.Result();
    EXPECT_EQ(r.Chosen, QStringLiteral("Chase Visa 4321"));
    EXPECT_FALSE(r.CreateNew);
    EXPECT_TRUE(r.Remember);
    // A new account is first offered under the statement's own name.
    EXPECT_EQ(s.InitialNewName(), QStringLiteral("Visa ...4321"));
}

TEST(PickState, TwoEquallyCloseStrongMatchesOfferNoClosestMatch)
{
    // Both names hold "Checking" and 4321 and differ only in the last letter, so neither can win.
    TPickState s(pmMissing, QStringLiteral("Checking 4321"), akBank,
                 {QStringLiteral("Checking 4321 A"), QStringLiteral("Checking 4321 B")});
    // Both must be strong here, or the missing Best could come from weak matches and not from the
    // tie.
    ASSERT_TRUE(s.All[0].Strong && s.All[1].Strong);
    EXPECT_EQ(s.Best, -1);
    // With a tie nothing is preselected and the main button stays off, so money is not sent to one
    // of two lookalike accounts without a pick.
    EXPECT_EQ(s.Selected(), -1);
    EXPECT_FALSE(s.RememberTicked());
    EXPECT_FALSE(s.PrimaryEnabled());
    EXPECT_EQ(s.Subtitle(), QStringLiteral("Pick the QuickBooks account for these transactions"));
    EXPECT_EQ(s.HintText(), QStringLiteral("Pick the QuickBooks account for these transactions, or create a new one below."));
    // Result may be asked for with nothing selected; an empty Chosen says so.
    EXPECT_EQ(s.Result().Chosen, QString());
}

TEST(PickState, SearchFiltersByKeyAndSelects)
{
    struct TCase
    {
        const char *Why;
        TAcctPickMode Mode;
        QString Current;
        QString Search;
        QStringList Rows;
        // The row expected to be selected after Refill, -1 for none.
        int Selected;
    };
    // "Money Market" shares no word with these names, so no closest match interferes with the
    // selection that the search makes.
    const QStringList banks{QStringLiteral("Checking  Main"), QStringLiteral("Savings"), QStringLiteral("Checking Payroll")};
    const QList<TCase> cases = {
        {"blank runs count as one", pmMissing, {}, QStringLiteral("checking main"), {QStringLiteral("Checking  Main")}, 0},
        {"any letter case", pmMissing, {}, QStringLiteral("CHECK"),
         {QStringLiteral("Checking  Main"), QStringLiteral("Checking Payroll")}, 0},
        {"the current account's row in change mode", pmChange, QStringLiteral("Checking Payroll"), QStringLiteral("check"),
         {QStringLiteral("Checking  Main"), QStringLiteral("Checking Payroll")}, 1},
        {"nothing selected without a filter outside change mode", pmMissing, {}, {}, {}, -1},
        {"no match", pmMissing, {}, QStringLiteral("visa"), {}, -1},
    };
    for (const TCase &c : cases) {
        TPickState s(c.Mode, QStringLiteral("Money Market"), akBank, banks, c.Current);
        // Refill runs for the empty search too, and must leave nothing selected then. With hits it
        // selects the first row, or the current account's row in change mode: "check" finds two
        // rows and Checking Payroll is the second, hence 1.
        s.Refill(c.Search);
        // An empty search lists all the accounts, so its case leaves Rows blank and skips the
        // comparison. The "no match" case has a search, so there the empty Rows is really
        // compared.
        if (!c.Search.isEmpty()) {
            EXPECT_EQ(s.RowTexts(), c.Rows) << c.Why;
        }
        EXPECT_EQ(s.Selected(), c.Selected) << c.Why;
    }
}

TEST(PickState, TheClosestMatchNoteHidesWhileFiltering)
{
    TPickState s(pmMissing, QStringLiteral("Visa ...4321"), akCreditCard, kCards);
    // Chase Visa 4321 is still the first row and selected, but its text has lost the star note
    // that the unfiltered list shows.
    s.Refill(QStringLiteral("visa"));
    EXPECT_EQ(s.RowTexts(), (QStringList{QStringLiteral("Chase Visa 4321"), QStringLiteral("Visa")}));
    EXPECT_EQ(s.Selected(), 0);
}

TEST(PickState, ChangeModeWithTheCurrentAccountSelected)
{
    // The statement's 4321 would put the Chase card first by score. Amex 1009 leads here by name,
    // and it is selected because it is the current account.
    TPickState s(pmChange, QStringLiteral("Chase 4321"), akCreditCard, kCards, QStringLiteral("Amex 1009"));
    // By name alone in change mode.
    EXPECT_EQ(s.All[0].Name, QStringLiteral("Amex 1009"));
    EXPECT_EQ(s.Selected(), 0);
    // Choosing the account already in use changes nothing, so there is nothing to confirm and
    // nothing to remember.
    EXPECT_FALSE(s.PrimaryEnabled());
    EXPECT_EQ(s.PrimaryCaption(), QStringLiteral("Already the account in use"));
    EXPECT_FALSE(s.RememberVisible());
    EXPECT_EQ(s.SecondaryCaption(), QStringLiteral("Keep as is"));
    // Select moves the selection and PersonChose then reports it as the user's own. After the pair
    // the row differs from the current account, so the button comes on and the box is ticked.
    s.Select(1);
    s.PersonChose();
    EXPECT_TRUE(s.PrimaryEnabled());
    EXPECT_TRUE(s.RememberTicked());
    s.RememberClicked(false);
    EXPECT_EQ(s.HintText(), QStringLiteral("The transactions will be posted to \u201CChase Visa 4321\u201D. This time only. "
                                           "No new account is created."));
    // A user's decision about the box holds.
    s.Select(2);
    s.PersonChose();
    EXPECT_FALSE(s.RememberTicked());
    EXPECT_FALSE(s.Result().Remember);
}

TEST(PickState, NewNameThatExistsReturnsTheListsSpelling)
{
    TPickState s(pmMissing, QStringLiteral("Chk"), akBank, {QStringLiteral("Checking"), QStringLiteral("Savings")});
    // From here the caption, the hint and the result follow the typed name and not a row of the
    // list.
    s.SelectNewMode(true);
    // Outer blanks and letter case are ignored when the name is compared with the list, so this
    // finds "Checking" and no second account of that name is made.
    s.SetNewName(QStringLiteral("  checking "));
    EXPECT_TRUE(s.PrimaryEnabled());
    EXPECT_FALSE(s.RememberVisible());
    const TAcctPickResult existing = s.Result();
    EXPECT_EQ(existing.Chosen, QStringLiteral("Checking"));
    EXPECT_FALSE(existing.CreateNew);
    // The box is hidden while a new name is typed, yet the result still remembers: RememberVisible
    // does not tell what Remember will be.
    EXPECT_TRUE(existing.Remember);
    s.SetNewName(QStringLiteral("Brand New Checking"));
    EXPECT_EQ(s.PrimaryCaption(), QStringLiteral("Create \u201CBrand New Checking\u201D"));
    EXPECT_EQ(s.HintText(), QStringLiteral("When you send, Tavrel first adds this bank account to QuickBooks, then posts "
                                           "the transactions to it. Statements named \u201CChk\u201D post to it from now on."));
    EXPECT_TRUE(s.Result().CreateNew);
    s.SetNewName(QStringLiteral("Brand New Operating Checking"));   // the quoted caption is too long
    EXPECT_EQ(s.PrimaryCaption(), QStringLiteral("Create this bank account"));
    // An empty name turns the button off, and the caption drops both the quotes and the account
    // kind.
    s.SetNewName(QString());
    EXPECT_FALSE(s.PrimaryEnabled());
    EXPECT_EQ(s.PrimaryCaption(), QStringLiteral("Create the account"));
}

TEST(PickState, LinkModeAlwaysRemembersAndHasNoNewGroup)
{
    // The digits 1234 match, but the test still selects row 0 itself before it asks for the
    // result.
    TPickState fresh(pmLink, QStringLiteral("Chase 1234 Checking"), akBank,
                     {QStringLiteral("Checking 1234"), QStringLiteral("Savings")});
    EXPECT_FALSE(fresh.ShowsNewGroup());
    EXPECT_EQ(fresh.Title(), QStringLiteral("Where should these statements post?"));
    fresh.Select(0);
    // Remember is true with no box on show, since storing the link is the purpose of this mode.
    EXPECT_TRUE(fresh.Result().Remember);
    EXPECT_FALSE(fresh.RememberVisible());
    EXPECT_EQ(fresh.SecondaryCaption(), QStringLiteral("Not now"));

    // The fifth argument is the current account and the last one the linked account. Both are
    // Savings, so the selected row is the link already in place and the caption says so.
    TPickState change(pmLink, QStringLiteral("Chase 1234 Checking"), akBank,
                      {QStringLiteral("Checking 1234"), QStringLiteral("Savings")}, QStringLiteral("Savings"),
                      {}, {}, QStringLiteral("Savings"));
    EXPECT_EQ(change.PrimaryCaption(), QStringLiteral("Already linked here"));
    EXPECT_EQ(change.Title(), QStringLiteral("Link to a different bank account?"));
}

TEST(PickState, PendingAccountLeadsAndIsCreated)
{
    // The sixth argument is an account still to be created. It is trimmed and put ahead of the
    // list, though kCards does not hold it.
    TPickState s(pmMissing, QStringLiteral("Ops Card"), akCreditCard, kCards, {}, QStringLiteral(" Ops Card New "));
    EXPECT_EQ(s.All[0].Name, QStringLiteral("Ops Card New"));
    EXPECT_EQ(s.RowTexts()[0], QStringLiteral("Ops Card New      \u2022 new, created when you send"));
    s.Select(0);
    const TAcctPickResult r = s.Result();
    // A row picked from the list can also mean creation: QuickBooks does not have this account
    // yet, so CreateNew is set without the new name mode.
    EXPECT_TRUE(r.CreateNew);
    EXPECT_EQ(s.HintText().left(60), QStringLiteral("The transactions will be posted to \u201COps Card New\u201D, which Tav"));
}

TEST(PickState, ShortNamesAndCaptions)
{
    // A cut name keeps 32 characters plus the ellipsis, but 34 characters still pass whole, so the
    // length that triggers the cut is greater than the length kept.
    EXPECT_EQ(PickShortName(QString(40, QLatin1Char('a')), false), QString(32, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(PickShortName(QString(34, QLatin1Char('a')), false), QString(34, QLatin1Char('a')));
    // With true the ampersand is doubled, because Qt takes a single one in a button's text as the
    // mark of a shortcut key.
    EXPECT_EQ(PickShortName(QStringLiteral("Bar & Grill"), true), QStringLiteral("Bar && Grill"));
    EXPECT_EQ(QuotedNameCaption(QStringLiteral("Use "), QStringLiteral("A very long account name indeed"),
                                QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    // "Old Visa" is linked but not among the accounts offered, which turns the title to "gone" and
    // the box to updating a link.
    TPickState linked(pmMissing, QStringLiteral("Visa"), akCreditCard, kCards, {}, {}, {}, QStringLiteral("Old Visa"));
    EXPECT_EQ(linked.Title(), QStringLiteral("The linked credit card is gone"));
    EXPECT_EQ(linked.RememberCaption(), QStringLiteral("Update the link for statements named \u201CVisa\u201D"));
    // The search cue counts the accounts offered: one of them is one account, not "1 credit cards".
    EXPECT_EQ(TPickState(pmMissing, QStringLiteral("Visa"), akCreditCard, {QStringLiteral("Visa Card")}, {}, {}, {}, {})
                  .SearchCueText(),
              QStringLiteral("Search the 1 credit card by name or number"));
    EXPECT_EQ(TPickState(pmMissing, QStringLiteral("Ops"), akBank, {QStringLiteral("Checking"), QStringLiteral("Savings")}, {}, {}, {}, {})
                  .SearchCueText(),
              QStringLiteral("Search the 2 bank accounts by name or number"));
    // The note lives outside any TPickState and is handed out once: the first take empties it.
    // Whoever sets a note must see it taken, or the next taker gets it.
    SetNextPickNote(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(TakeNextPickNote(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(TakeNextPickNote(), QString());
}

} // namespace
