// Who the run is: the rights class of the updater's log, the desktop user the start guard re-opens
// the program as, and the desktop description.
#include "uRunIdentity.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds an identity by hand, so the rules can be tested without being root. Leaving out
// displayOwner means no display and an inactive session; the session number is fixed at 4 because
// the descriptions print it.
TRunIdentity Identity(qint64 euid, qint64 loginUid, QStringList groups = {}, qint64 displayOwner = kNoUid)
{
    TRunIdentity identity;
    identity.EffectiveUid = euid;
    identity.LoginUid = loginUid;
    identity.GroupNames = std::move(groups);
    identity.HasDisplay = displayOwner != kNoUid;
    identity.DisplayOwnerUid = displayOwner;
    identity.LoginSession = 4;
    identity.SessionActive = identity.HasDisplay;
    return identity;
}

} // namespace

TEST(RunIdentity, ClassifiesRightsFromTheUidsAndGroups)
{
    struct Case
    {
        const char *Why;
        TRunIdentity Identity;
        TRightsClass Rights;
        const char *Code;
    } cases[] = {
        {"a service started as root, no login user", Identity(0, kNoUid), TRightsClass::System, "system"},
        {"root logged in itself", Identity(0, 0), TRightsClass::System, "system"},
        {"sudo from ann: the login uid stays ann's", Identity(0, 1000), TRightsClass::Elevated, "elevated"},
        {"ann in sudo, not raised", Identity(1000, 1000, {"ann", "sudo"}), TRightsClass::AdminNotElevated, "admin-not-elevated"},
        {"wheel counts as admin", Identity(1000, 1000, {"wheel"}), TRightsClass::AdminNotElevated, "admin-not-elevated"},
        {"admin counts as admin", Identity(1000, 1000, {"users", "admin"}), TRightsClass::AdminNotElevated, "admin-not-elevated"},
        {"a plain account", Identity(1001, 1001, {"users", "sudoers-not"}), TRightsClass::Standard, "standard"},
    };
    // With effective uid 0 the login uid decides: none or 0 is System, 1000 is Elevated. Without
    // root the groups decide, by whole name, so "sudoers-not" does not count as "sudo".
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyRights(c.Identity), c.Rights) << c.Why;
        EXPECT_EQ(RightsCode(ClassifyRights(c.Identity)), QLatin1String(c.Code)) << c.Why;
    }
    // The descriptions name this platform's means: sudo or pkexec raise a run, root is the system account.
    EXPECT_EQ(RightsDescription(TRightsClass::AdminNotElevated),
              QStringLiteral("administrator account WITHOUT administrator rights (not raised with sudo or pkexec)"));
    EXPECT_EQ(RightsDescription(TRightsClass::Standard), QStringLiteral("standard account, no administrator rights"));
    EXPECT_EQ(RightsDescription(TRightsClass::Elevated), QStringLiteral("administrator rights"));
    EXPECT_EQ(RightsDescription(TRightsClass::System), QStringLiteral("root"));
}

TEST(RunIdentity, TheDesktopUserIsTheLoginUserElseTheDisplaysOwner)
{
    // The login uid wins where both are known: 1000 over the display's 1002. With neither, the
    // answer is kNoUid rather than the effective uid 0.
    EXPECT_EQ(DesktopUserUid(Identity(0, 1000, {}, 1002)), 1000);
    EXPECT_EQ(DesktopUserUid(Identity(0, kNoUid, {}, 1002)), 1002);
    EXPECT_EQ(DesktopUserUid(Identity(0, kNoUid)), kNoUid);
    EXPECT_TRUE(IsElevatedRun(Identity(0, 1000)));
    EXPECT_FALSE(IsElevatedRun(Identity(1000, 1000)));
}

TEST(RunIdentity, DescribesTheDesktop)
{
    // The identity has no display, so the text gives only the session number.
    TRunFacts none = RunFactsOf(Identity(0, kNoUid));
    EXPECT_EQ(DesktopDescription(none), QStringLiteral("no desktop (session 4)"));

    // Root on the display of uid 0's own login: its own desktop.
    const TRunFacts own = RunFactsOf(Identity(0, 0, {}, 0));
    EXPECT_EQ(DesktopDescription(own), QStringLiteral("on its own desktop (session 4)"));
    EXPECT_TRUE(own.SomeoneAtDesktop);

    // Root raised by nobody's login on nobody's display: another account's desktop.
    const TRunFacts other = RunFactsOf(Identity(0, 65534, {}, 65534));
    // The name is looked up because the account behind a uid can be called differently on each
    // system.
    EXPECT_EQ(other.SessionUser, AccountNameOfUid(65534));
    EXPECT_EQ(DesktopDescription(other),
              QStringLiteral("on the desktop of %1 (another account)").arg(AccountNameOfUid(65534)));
}

TEST(RunIdentity, ReadsThisProcess)
{
    const TRunIdentity self = ReadSystemIdentity();
    // Compared with the system's own answer, so the test holds under any account. The group names
    // depend on the machine, so only their presence is checked.
    EXPECT_EQ(self.EffectiveUid, qint64(geteuid()));
    EXPECT_FALSE(self.GroupNames.isEmpty());
}
