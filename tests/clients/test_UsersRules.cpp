// The users dialog's decisions: the mode line, Save's and Remove's order of checks, the numbers.

#include "clients/uUsersRules.h"

#include <gtest/gtest.h>

namespace {

// A holds workstation 3 and is the only administrator; B works from 1.
TUserRows Office()
{
    // The order of the rows matters as well as their contents: the cases below expect row 0 for
    // ANNA and row 1 for BEN. With 1 and 3 taken, 2 is the gap that the refusals name as the next
    // free number.
    return {{QStringLiteral("ANNA"), QStringLiteral("3"), true}, {QStringLiteral("BEN"), QStringLiteral("1"), false}};
}

// An empty selected name means no user is loaded, so the card counts as a new entry. The same
// typed name is judged differently by it: "ben" with nothing selected shows the existing user,
// while "ben" with BEN selected is an edit of that row.
TUserCard Card(const char *typed, int ws, bool admin, const char *selected = "")
{
    return {QString::fromUtf8(typed), ws, admin, QString::fromUtf8(selected)};
}

}  // namespace

TEST(UsersRules, NextFreeWorkstation)
{
    struct Case { TUserRows rows; int next; };
    TUserRows full;
    // Takes every number from 1 to 255, so the expected 256 pins the result for a full list: one
    // past the last number, not 0 or a number already in use.
    for (int n = 1; n <= 255; ++n)
        full.push_back({QStringLiteral("U%1").arg(n), QString::number(n), false});
    // The numbers are text and are parsed leniently. Rows 1, 2 and 4 give the gap 3; "abc" is
    // passed over, so 1 stays free beside 7; " 1 " still counts as 1, and neither "0" nor "300"
    // stops the answer being 2.
    const Case cases[] = {
        {{}, 1},
        {{{"A", "1", false}, {"B", "2", false}, {"C", "4", false}}, 3},
        {{{"A", "7", false}, {"B", "abc", false}}, 1},
        {{{"A", " 1 ", false}, {"B", "0", false}, {"C", "300", false}}, 2},
        {full, 256},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextFreeWorkstation(c.rows), c.next);
}

TEST(UsersRules, ModeLineFollowsTheNameAndTheLoadedUser)
{
    struct Case { const char *typed; const char *selected; const char *text; TUserTone tone; };
    // Names match whatever their case, and a name of spaces only counts as not typed. So "Anna"
    // with ANNA loaded is a plain edit, while "carl" with ANNA loaded is announced as a rename.
    const Case cases[] = {
        {"  ", "", "New user  ·  type the Windows sign-in name", TUserTone::Plain},
        {"jsmith", "", "New user JSMITH  •  Save adds this user", TUserTone::Blue},
        {"ben", "", "BEN is already in the list  •  Save shows their own settings", TUserTone::Red},
        {"Anna", "ANNA", "Editing ANNA  •  Save updates this user", TUserTone::Plain},
        {"carl", "ANNA", "Renaming ANNA to CARL  •  Save updates this user", TUserTone::Blue},
        {"ben", "ANNA", "Editing BEN  •  Save updates this user", TUserTone::Plain},
    };
    for (const Case &c : cases) {
        // The expected texts hold characters outside ASCII, the dot and the bullet, so they have
        // to be decoded as UTF-8 before comparing.
        const TUserLine line = UserModeLine(Office(), QString::fromUtf8(c.typed), QString::fromUtf8(c.selected));
        EXPECT_EQ(line.Text, QString::fromUtf8(c.text)) << c.typed;
        EXPECT_EQ(line.Tone, c.tone) << c.typed;
    }
}

TEST(UsersRules, SaveChecksInOrder)
{
    // The row is an index into Office(), and -1 where the plan touches no existing row, as when
    // adding or refusing.
    struct Case { TUserCard card; TUserSaveAction action; int row; const char *message; };
    // The first case also fixes the order of the checks: its blank name comes with workstation 1,
    // which BEN holds, yet the message is about the name. The number is looked at only once there
    // is a name.
    const Case cases[] = {
        {Card(" ", 1, false), TUserSaveAction::Refuse, -1, "Type the person's Windows sign-in name first."},
        // jsmith is stored upper-case
        {Card("jsmith", 2, false), TUserSaveAction::Add, -1, "JSMITH added."},
        // an existing name typed as new: nothing written, their own settings shown
        {Card("anna", 9, false), TUserSaveAction::ShowExisting, 0,
         "ANNA is already in the list, on workstation #3, as an administrator. Their own settings are shown and "
         "nothing was changed. To add someone else, click + New and type a different name."},
        {Card("ben", 9, false), TUserSaveAction::ShowExisting, 1,
         "BEN is already in the list, on workstation #1. Their own settings are shown and nothing was changed. To add "
         "someone else, click + New and type a different name."},
        // B taking A's 3: refused with the next free number
        {Card("ben", 3, false, "BEN"), TUserSaveAction::Refuse, -1,
         "Workstation #3 already belongs to ANNA. Each user needs their own number, the next free one is #2."},
        {Card("carl", 3, false), TUserSaveAction::Refuse, -1,
         "Workstation #3 already belongs to ANNA. Each user needs their own number, the next free one is #2."},
        // A itself with its own 3
        {Card("anna", 3, true, "ANNA"), TUserSaveAction::Update, 0, "ANNA updated."},
        // a rename keeps 3: the owner test ignores A's own row
        {Card("carl", 3, true, "ANNA"), TUserSaveAction::Rename, 0, "ANNA is now CARL. They keep workstation #3."},
        {Card("ben", 3, true, "ANNA"), TUserSaveAction::Refuse, -1,
         "BEN is already in the list. Two people cannot share a Windows sign-in name."},
        // the only administrator cannot untick their own box, renamed or not
        {Card("anna", 3, false, "ANNA"), TUserSaveAction::Refuse, -1,
         "This is the only administrator, make someone else an administrator first."},
        {Card("carl", 3, false, "ANNA"), TUserSaveAction::Refuse, -1,
         "This is the only administrator, make someone else an administrator first."},
        // a row another workstation removed meanwhile
        {Card("dora", 5, false, "DAVE"), TUserSaveAction::Refuse, -1,
         "That user is no longer in the list, reopen this window."},
    };
    // Each case plans against a fresh Office(), so no case can depend on what an earlier one did.
    for (const Case &c : cases) {
        const TUserSavePlan plan = PlanUserSave(Office(), c.card);
        EXPECT_EQ(plan.Action, c.action) << qPrintable(c.card.Typed);
        EXPECT_EQ(plan.Row, c.row) << qPrintable(c.card.Typed);
        EXPECT_EQ(plan.Message, QString::fromUtf8(c.message)) << qPrintable(c.card.Typed);
    }
    // The plan carries the name in the form to store, trimmed and upper-cased, so " jsmith "
    // becomes JSMITH.
    EXPECT_EQ(PlanUserSave(Office(), Card(" jsmith ", 2, false)).Name, QStringLiteral("JSMITH"));
}

TEST(UsersRules, TwoAdministratorsMayDemoteEachOther)
{
    TUserRows rows = Office();
    // A second administrator lifts the last-administrator rule. The card that SaveChecksInOrder
    // expects to be refused, ANNA without her tick, now plans an update, and removing her is
    // allowed too.
    rows[1].Admin = true;
    EXPECT_EQ(PlanUserSave(rows, Card("anna", 3, false, "ANNA")).Action, TUserSaveAction::Update);
    EXPECT_FALSE(PlanUserRemove(rows, QStringLiteral("anna"), QString()).Refused);
}

TEST(UsersRules, RemoveRefusesTheOnlyAdministratorAndAsksAgainForOneself)
{
    // A name that is not in the list gets the same answer as having nothing selected.
    const TUserRemovePlan none = PlanUserRemove(Office(), QStringLiteral("zed"), QString());
    EXPECT_TRUE(none.Refused);
    EXPECT_EQ(none.Message, QStringLiteral("Select a user in the list first."));
    EXPECT_EQ(PlanUserRemove(Office(), QStringLiteral("anna"), QString()).Message,
              QStringLiteral("This is the only administrator, make someone else an administrator first."));
    // The leading space and the lower case still find BEN in row 1. The last argument is compared
    // with the name being removed: a match does not refuse the removal, it only sets OwnAccount,
    // so that the caller can ask once more.
    const TUserRemovePlan ben = PlanUserRemove(Office(), QStringLiteral(" ben"), QStringLiteral("ben"));
    EXPECT_FALSE(ben.Refused);
    EXPECT_EQ(ben.Row, 1);
    EXPECT_TRUE(ben.OwnAccount);
    EXPECT_FALSE(PlanUserRemove(Office(), QStringLiteral("ben"), QStringLiteral("anna")).OwnAccount);
}

TEST(UsersRules, ButtonsFollowTheSnapshot)
{
    // The buttons compare the card with these values. Typing "ben" for BEN is no change, so Save
    // and Cancel stay off in the first check.
    const TUserSnapshot loaded{QStringLiteral("BEN"), 1, false};
    TUserButtons b = UserButtons(Office(), Card("ben", 1, false, "BEN"), loaded);
    EXPECT_FALSE(b.Save);
    EXPECT_FALSE(b.Cancel);
    EXPECT_TRUE(b.Remove);
    // Only the workstation differs, 4 against the loaded 1, and that is enough to turn on both
    // Save and Cancel.
    b = UserButtons(Office(), Card("ben", 4, false, "BEN"), loaded);
    EXPECT_TRUE(b.Save);
    EXPECT_TRUE(b.Cancel);
    // A blank name differs from the snapshot, so Cancel is on, but there is nobody to save or
    // remove.
    b = UserButtons(Office(), Card("", 1, false), loaded);
    EXPECT_FALSE(b.Save);
    EXPECT_TRUE(b.Cancel);
    EXPECT_FALSE(b.Remove);
}
