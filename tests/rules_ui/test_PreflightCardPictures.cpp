// Pictures of the preflight card for a person to look at, under artifacts/rules/: a default's
// problem, a mix of rules and defaults, a row with four buttons, a wrong type, more than four rows
// in a scrolled box, and the QuickBooks Online introduction.
#include "rules_ui/uPreflightCard.h"

#include "Artifacts.h"
#include "PreflightProblems.h"

#include "ui/uCardTestHook.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace {

using K = TPreflightKind;

// Shows the card once, lets the hook draw its window while it exists, and ignores the choice that
// comes back. The name becomes the picture's name, so two calls with the same name would write to
// the same picture.
void Picture(const QString &name, const QList<TPreflightProblem> &problems, const QStringList &suggestions,
             const QString &namesAdded = {})
{
    // Starts false, so a card that never reaches the hook fails in the same way as a picture that
    // could not be drawn.
    bool rendered = false;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        rendered = RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), name));
        // Answers "Not now", so the card ends without a choice.
        return -1;
    });
    ShowPreflightCard(QStringLiteral("Riverside Dental LLC"), problems, true, namesAdded, suggestions);
    // The hook holds references to this function's locals and must be gone before it returns.
    SetCardAnswerHook({});
    EXPECT_TRUE(rendered) << qPrintable(name);
}

TEST(PreflightCardPictures, EveryState)
{
    const TPreflightProblem vendorDefault =
        Problem(K::pkMissingName, QStringLiteral("Miscellaneous Vendor"), -1, false, QStringLiteral("default vendor"));
    Picture(QStringLiteral("preflight_default"), {vendorDefault}, {});

    // Three lines use this rule, and together with a suggestion this problem has all four buttons.
    TPreflightProblem four = Problem(K::pkMissingAccount, QStringLiteral("Meals & Entertainment Expense"), 0, false, {}, 3);
    TPreflightProblem wrong = Problem(K::pkWrongType, QStringLiteral("Accounts Receivable"), 2);
    wrong.Why = QStringLiteral("Accounts Receivable cannot be used for money out of the bank. Pick an expense account.");
    const TPreflightProblem vendor = Problem(K::pkMissingName, QStringLiteral("Staples Inc."), 2, false, {}, 2);
    // Suggestions go by position: the first belongs to the account, "Staples" to "Staples Inc.",
    // and the default has none.
    Picture(QStringLiteral("preflight_mixed"), {four, vendor, vendorDefault},
            {QStringLiteral("Meals and Entertainment"), QStringLiteral("Staples")});
    Picture(QStringLiteral("preflight_four_buttons"), {four}, {QStringLiteral("Meals and Entertainment")});
    Picture(QStringLiteral("preflight_wrong_type"), {wrong}, {});

    // Becomes six problems with the two added next, enough for the box to scroll. It mixes rules,
    // a default and an inactive name.
    QList<TPreflightProblem> many = {four, wrong, vendor, vendorDefault};
    many << Problem(K::pkInactiveName, QStringLiteral("Old Office Depot"), 3)
         << Problem(K::pkMissingName, QStringLiteral("Riverside Water District"), 1, true);
    Picture(QStringLiteral("preflight_many_rows"), many, {QStringLiteral("Meals and Entertainment")});
    // The text about added names switches the introduction to its QuickBooks Online opening.
    Picture(QStringLiteral("preflight_online"), {four, vendor}, {},
            QStringLiteral("2 names were added to QuickBooks Online because the rules name them."));
}

} // namespace
