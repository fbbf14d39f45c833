// The preflight card: its title and introduction, each row's texts and buttons, which problems can
// be created or fixed in a rule, the scroll box's size, and the choice it answers (action and row).
#include "rules_ui/uPreflightCard.h"

#include "PreflightProblems.h"

#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace {

using K = TPreflightKind;

// Keeps the order of the buttons, so comparing its result with a list checks both which buttons a
// row offers and the order they come in.
QStringList Captions(const QList<TPreflightButton> &buttons)
{
    // An empty button list gives an empty string list, not a failure.
    QStringList out;
    for (const TPreflightButton &b : buttons)
        out << b.Caption;
    return out;
}

TEST(PreflightCard, TitlesAndIntroductions)
{
    // Page -1 marks a problem of a default from Settings, named by the last text. Pages 0 and up
    // belong to rules, and the title and introduction are worded by that difference.
    const TPreflightProblem vendorDefault = Problem(K::pkMissingName, QStringLiteral("Misc Vendor"), -1, false,
                                                    QStringLiteral("default vendor"));
    const TPreflightProblem rule = Problem(K::pkMissingAccount, QStringLiteral("Supplies"), 0);
    struct TCase
    {
        QList<TPreflightProblem> Problems;
        QString Title;
    };
    // The wording follows the mix: defaults alone give "QuickBooks needs", rules alone give "rules
    // need a fix", and both together give "things". One is written as a word and larger numbers as
    // digits, so two rules and one default make "3 things". The same problem listed twice counts
    // twice, as nothing is merged.
    const TCase cases[] = {
        {{vendorDefault}, QStringLiteral("QuickBooks needs one thing before sending")},
        {{vendorDefault, vendorDefault}, QStringLiteral("QuickBooks needs 2 things before sending")},
        {{rule}, QStringLiteral("One rule needs a fix before sending")},
        {{rule, rule}, QStringLiteral("2 rules need a fix before sending")},
        {{rule, rule, vendorDefault}, QStringLiteral("3 things need a fix before sending")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PreflightCardTitle(c.Problems), c.Title);

    // With no names added the opening may say that nothing at all was sent. Paragraphs are
    // separated by an empty line made of two \r\n pairs.
    EXPECT_EQ(PreflightCardIntro({vendorDefault}, QString()),
              QStringLiteral("Nothing was sent to QuickBooks yet. The statement is still in the queue.\r\n\r\n"
                             "Some lines have no rule, so they go to the default accounts from Settings, and QuickBooks "
                             "does not have that one yet.\r\n\r\nFix it below. When it is fixed, Tavrel sends the statement."));
    // Once names were added to QuickBooks Online, "Nothing was sent" would be untrue, so the
    // opening speaks of transactions. The note is trimmed before it goes between the two
    // sentences, which is why it is passed with spaces on both sides. One rule among the problems
    // is enough for the sentence about rules.
    EXPECT_EQ(PreflightCardIntro({rule, rule, vendorDefault}, QStringLiteral("  3 names were added to QuickBooks Online. ")),
              QStringLiteral("No transactions were sent to QuickBooks yet. 3 names were added to QuickBooks Online. The "
                             "statement is still in the queue.\r\n\r\nSome rules use names or accounts that QuickBooks "
                             "does not have or cannot use.\r\n\r\nFix each one below. When all are fixed, Tavrel sends "
                             "the statement."));
    // One rule problem takes the singular in both sentences. Only this part is compared, as the
    // opening is covered above.
    EXPECT_TRUE(PreflightCardIntro({rule}, QString()).contains(
        QStringLiteral("A rule uses a name or an account that QuickBooks does not have or cannot use.\r\n\r\nFix it below.")));
}

TEST(PreflightCard, RowTextsAndButtons)
{
    // A missing default vendor: only "Create it in QuickBooks".
    TPreflightProblem p = Problem(K::pkMissingName, QStringLiteral("Misc Vendor"), -1, false, QStringLiteral("default vendor"));
    // The second argument is the similar name found in QuickBooks. Empty means there is none, and
    // the row then has no second text.
    TPreflightRowTexts t = PreflightRowTexts(p, QString());
    EXPECT_EQ(t.First, QStringLiteral("QuickBooks does not have the vendor Misc Vendor"));
    EXPECT_EQ(t.Second, QString());
    // The minus before the amount is U+2011, a hyphen that does not break, so the sign cannot be
    // left at the end of a line. A plain hyphen here would make the comparison fail.
    EXPECT_EQ(t.Source, QStringLiteral("This is the default vendor in Settings. Used on 1 line: 03/04/2026, AMAZON MKTP "
                                       "US*2K4LL0TQ2 AMZN.COM/BILL WA 98109 SEATTLE INTE, \u2011$43.99."));
    // The same row has its one button when the last argument is true and none when it is false, so
    // a row without buttons is a valid state.
    EXPECT_EQ(Captions(PreflightRowButtons(p, QString(), true)), QStringList({QStringLiteral("Create it in QuickBooks")}));
    EXPECT_TRUE(PreflightRowButtons(p, QString(), false).isEmpty());

    // A journal rule's missing account with a long suggestion.
    p = Problem(K::pkMissingAccount, QStringLiteral("Meals & Entertainment Expense"), 0, false, {}, 3);
    // Long enough that the button has to shorten it, while the row's text still gives it whole.
    const QString s = QStringLiteral("Meals and Entertainment");
    t = PreflightRowTexts(p, s);
    EXPECT_EQ(t.Second, QStringLiteral("QuickBooks has Meals and Entertainment. Is it the same account? Then click Use "
                                       "Meals and Entertainment."));
    // With more than one line the text gives the count and then only the first line; with one
    // line, as above, it has no "The first".
    EXPECT_TRUE(t.Source.startsWith(QStringLiteral("Rule with the keyword AMAZON MKTP. Used on 3 lines. The first: 03/04/2026, ")));
    const QList<TPreflightButton> b = PreflightRowButtons(p, s, true);
    // The caption keeps the first 18 characters of the suggestion and ends in an ellipsis. The
    // button that uses the suggestion comes before the others.
    EXPECT_EQ(Captions(b), QStringList({QStringLiteral("Use Meals and Entertai\u2026"), QStringLiteral("Create it in QuickBooks"),
                                        QStringLiteral("Use an existing account"), QStringLiteral("Edit the rule")}));
    // The action is compared as well as the caption, because the shortened caption no longer holds
    // the full account name.
    EXPECT_EQ(b[0].Action, TPreflightAction::paUseSuggestion);

    // A 45-character vendor of a keyword rule: no create; "Pick a vendor" leads.
    p = Problem(K::pkMissingName, QString(45, QLatin1Char('V')), 2);
    // Creating is allowed here by the last argument, so it is the name's length alone that removes
    // the button: 45 characters is over the 41 that a name may have.
    EXPECT_EQ(Captions(PreflightRowButtons(p, QString(), true)),
              QStringList({QStringLiteral("Pick a vendor"), QStringLiteral("Edit the rule")}));
    p = Problem(K::pkMissingName, QStringLiteral("Riverside Dental"), 1);
    // The page decides the noun: a missing name on page 1 is called a customer, while the default
    // above is called a vendor.
    EXPECT_EQ(PreflightRowTexts(p, QString()).First, QStringLiteral("QuickBooks does not have the customer Riverside Dental"));

    // Wrong type: its Why, "Pick an account" and "Edit the rule", never "Use" nor create.
    p = Problem(K::pkWrongType, QStringLiteral("Accounts Receivable"), 2);
    // Set by hand, since the call above passes no reason. The row shows this text as it is.
    p.Why = QStringLiteral("Accounts Receivable cannot be used for money out of the bank. Pick an expense account.");
    // A suggestion is passed too, and the reason still wins the second text.
    EXPECT_EQ(PreflightRowTexts(p, s).Second, p.Why);
    // The suggestion and the permission to create are both given, so the missing buttons follow
    // from the kind of problem and not from missing input.
    EXPECT_EQ(Captions(PreflightRowButtons(p, s, true)),
              QStringList({QStringLiteral("Pick an account"), QStringLiteral("Edit the rule")}));
    // The account does exist in QuickBooks, so the text says it cannot be used here instead of
    // saying it is missing.
    EXPECT_EQ(PreflightRowTexts(p, s).First, QStringLiteral("QuickBooks cannot use the account Accounts Receivable here"));

    // Inactive: only "Edit the rule" for a rule, nothing for a default.
    p = Problem(K::pkInactiveName, QStringLiteral("Old Vendor"), 3);
    EXPECT_EQ(PreflightRowTexts(p, QString()).First, QStringLiteral("The name Old Vendor is inactive in QuickBooks"));
    // Again both the suggestion and the permission are passed, and neither adds a button for an
    // inactive name.
    EXPECT_EQ(Captions(PreflightRowButtons(p, s, true)), QStringList({QStringLiteral("Edit the rule")}));
    // A default has no rule to edit, so the one button an inactive row could have falls away too.
    p = Problem(K::pkInactiveAccount, QStringLiteral("Old"), -1, false, QStringLiteral("default expense account"));
    EXPECT_TRUE(PreflightRowButtons(p, s, true).isEmpty());
}

TEST(PreflightCard, CreateAndFixInRule)
{
    // Create and InRule are separate answers: a wrong type can be fixed in the rule but not
    // created, and a missing name of an advanced rule can be created but not fixed in the rule.
    struct TCase
    {
        TPreflightKind Kind;
        QString Name;
        int Page;
        bool Create;
        bool InRule;
    };
    // The pairs sit on both sides of a limit. For an account the limit is on the part after the
    // colon: "Parent:" with 31 characters passes although the whole is 38 long, and with 32 it
    // fails. A name passes at 41 and fails at 42. A blank name or one with a question mark cannot
    // be created, yet can still be fixed in the rule.
    const TCase cases[] = {
        {K::pkMissingAccount, QStringLiteral("Parent:") + QString(31, QLatin1Char('c')), 0, true, true},
        {K::pkMissingAccount, QStringLiteral("Parent:") + QString(32, QLatin1Char('c')), 0, false, true},
        {K::pkMissingAccount, QStringLiteral("   "), 1, false, true},
        {K::pkMissingName, QString(41, QLatin1Char('n')), 2, true, true},
        {K::pkMissingName, QString(42, QLatin1Char('n')), 2, false, true},
        {K::pkMissingName, QStringLiteral("O?Brien"), 2, false, true},
        {K::pkMissingName, QStringLiteral("Staples"), 3, true, false},    // an advanced rule
        {K::pkMissingName, QStringLiteral("Staples"), -1, true, false},   // a default
        {K::pkWrongType, QStringLiteral("A/R"), 1, false, true},
        {K::pkInactiveAccount, QStringLiteral("Old"), 0, false, false},
    };
    for (const TCase &c : cases) {
        // Only kind, name and page vary between the cases, so these three decide both answers.
        const TPreflightProblem p = Problem(c.Kind, c.Name, c.Page);
        EXPECT_EQ(CanCreateInQuickBooks(p), c.Create) << qPrintable(c.Name);
        EXPECT_EQ(CanFixInRule(p), c.InRule) << qPrintable(c.Name);
    }
}

TEST(PreflightCard, ScrollBoxOnSmallAndLargeScreens)
{
    // Rows that fit a large screen: the box is as high as the rows, at least 470.
    TPreflightBox box = PreflightBoxSize(3, 520, 1040, 250, 17);
    // Three rows of 520 in total fit whole, so the box takes their height.
    EXPECT_EQ(box.BoxHeight, 520);
    // Rows of only 120 do not shrink the box below its lowest height.
    EXPECT_EQ(PreflightBoxSize(1, 120, 1040, 250, 17).BoxHeight, 470);
    EXPECT_EQ(box.BoxWidth, 804);
    // Nothing scrolls, so the rows get the full width of the box.
    EXPECT_EQ(box.RowWidth, 804);
    // Many rows: narrowed rows, capped by the work area, but at least 470 high.
    box = PreflightBoxSize(9, 1500, 1040, 250, 17);
    // The scroll bar's 17 comes off the rows: 804 - 17 = 787. The box itself keeps its 804.
    EXPECT_EQ(box.RowWidth, 787);
    // Only 530 of the 1500 are visible at once; the rest is reached by scrolling.
    EXPECT_EQ(box.BoxHeight, 530);
    EXPECT_EQ(box.BoxWidth, 804);
    box = PreflightBoxSize(9, 1500, 700, 250, 17);
    // The lowest height also holds when the work area is smaller, 700 instead of 1040.
    EXPECT_EQ(box.BoxHeight, 470);
    // Four tall rows on a small screen: the box grows by the scroll bar instead of narrowing them.
    box = PreflightBoxSize(4, 900, 700, 250, 17);
    EXPECT_EQ(box.BoxHeight, 470);
    // Here the scroll bar is added to the box, 804 + 17 = 821, so that the rows keep 804. With
    // nine rows it was taken from the rows instead.
    EXPECT_EQ(box.BoxWidth, 821);
    EXPECT_EQ(box.RowWidth, 804);
}

TEST(PreflightCard, AnswersActionAndRow)
{
    QList<TPreflightProblem> problems;
    for (int i = 0; i < 3; ++i)
        problems << Problem(K::pkMissingAccount, QStringLiteral("Account %1").arg(i), 0);
    // Renamed so that the problem at index 1 has a similar account, "Supplies", at the same index
    // of the suggestions.
    problems[1].Name = QStringLiteral("Supply");
    // Suggestions are matched to problems by position, and an empty text means none for that row.
    // The list may be shorter than the problems: the third row has no entry here.
    const QStringList suggestions = {QString(), QStringLiteral("Supplies")};
    struct TCase
    {
        std::optional<int> Answer;
        TPreflightChoice Choice;
    };
    // Action and row travel together in the one number a card answers with, so the numbers made by
    // PreflightCardResult must stay apart from 2 and -1, which both give an empty choice.
    const TCase cases[] = {
        {2, {}},   // Esc or the close box
        {-1, {}},  // "Not now"
        {PreflightCardResult({TPreflightAction::paEditRule, 2}), {TPreflightAction::paEditRule, 2}},
        {PreflightCardResult({TPreflightAction::paCreate, 0}), {TPreflightAction::paCreate, 0}},
        {PreflightCardResult({TPreflightAction::paUseSuggestion, 1}), {TPreflightAction::paUseSuggestion, 1}},
    };
    for (const TCase &c : cases) {
        // The hook answers in place of a person, and its number is what the card decodes.
        SetCardAnswerHook([&c](const TCardShowing &) { return c.Answer; });
        EXPECT_EQ(ShowPreflightCard(QStringLiteral("Riverside Dental"), problems, true, QString(), suggestions), c.Choice);
    }
    // Rows past the thousandth keep their own answers.
    while (problems.size() < 1101)
        problems << Problem(K::pkMissingName, QStringLiteral("Vendor %1").arg(problems.size()), 2);
    // With 1101 problems the last index is 1100. A row this high must not spill into the action
    // when both are packed into one number.
    SetCardAnswerHook([](const TCardShowing &) { return PreflightCardResult({TPreflightAction::paPick, 1100}); });
    EXPECT_EQ(ShowPreflightCard(QStringLiteral("Riverside Dental"), problems, true, QString(), suggestions),
              (TPreflightChoice{TPreflightAction::paPick, 1100}));
    // The hook outlives the test, so a later card would still get this answer if it stayed set.
    SetCardAnswerHook({});
}

TEST(PreflightCard, ButtonsCarryTheirChoice)
{
    // Two rows but one suggestion, so "Use Supplies" can appear in the first row only.
    const QList<TPreflightProblem> problems = {Problem(K::pkMissingAccount, QStringLiteral("Supply"), 0),
                                               Problem(K::pkMissingName, QStringLiteral("Staples"), 2)};
    QStringList seen;
    SetCardAnswerHook([&seen](const TCardShowing &card) -> std::optional<int> {
        // Reads the result from the real button and not from PreflightCardResult, so this covers
        // what each button was given when the card was built.
        for (TCardButton *button : card.Window->findChildren<TCardButton *>()) {
            if (button->text() == QStringLiteral("Use Supplies"))
                return button->ModalResult();
            seen << button->text();
        }
        return 0;
    });
    const TPreflightChoice choice = ShowPreflightCard(QStringLiteral("Riverside Dental"), problems, true, QString(),
                                                      {QStringLiteral("Supplies")});
    SetCardAnswerHook({});
    // Both the action and row 0 have to come out of that button's own result.
    EXPECT_EQ(choice, (TPreflightChoice{TPreflightAction::paUseSuggestion, 0}));
}

} // namespace
