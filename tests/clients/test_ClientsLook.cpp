// The clients hub's decisions: header texts, card states and placement, footer states, list tags
// and the QuickBooks Online state line and button.
#include "clients/uClientsLook.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

// The firm's formats decide how the count is grouped, so the US ones are pinned for the counts and
// released before the badges, whose expected texts hold no number or date.
TEST(ClientsLook, HeaderCountAndBadges)
{
    TLocaleService::PinForTests(TLocaleFormats::US());
    EXPECT_EQ(HeaderCountText(0), QStringLiteral("0 clients"));
    // Only 1 takes the singular; 0 is worded like the larger counts.
    EXPECT_EQ(HeaderCountText(1), QStringLiteral("1 client"));
    EXPECT_EQ(HeaderCountText(2), QStringLiteral("2 clients"));
    EXPECT_EQ(HeaderCountText(1000), QStringLiteral("1,000 clients"));
    EXPECT_EQ(HeaderCountText(12345), QStringLiteral("12,345 clients"));
    TLocaleService::Reset();

    // QString() is a null string, and Qt compares null and empty strings as equal, so either
    // result passes.
    EXPECT_EQ(HeaderBadgesText(false, false), QString());
    EXPECT_EQ(HeaderBadgesText(true, false), QStringLiteral("QuickBooks Online enabled"));
    EXPECT_EQ(HeaderBadgesText(false, true), QStringLiteral("Dokimo enabled"));
    EXPECT_EQ(HeaderBadgesText(true, true), QStringLiteral("QuickBooks Online enabled      Dokimo enabled"));
}

// Together the rows fix these rules: Online shows with the firm's switch and is active when the
// client uses it too, Desktop is active whenever Online is not, and the portal card shows with its
// own switch.
TEST(ClientsLook, CardStatesFollowTheFirmSwitchesAndTheRow)
{
    struct Case
    {
        // The four inputs, in the order CardStatesFor takes them. The next five values are the
        // expected result, and the rows are filled by position, so a field added here shifts every
        // row.
        bool QboSwitch, Portal, UsesQbo, Linked;
        bool DesktopActive, OnlineVisible, OnlineActive, PortalVisible, PortalActive;
    } cases[] = {
        {false, false, false, false, true, false, false, false, false},
        // A client that still says Online keeps Desktop active while the firm's switch is off.
        {false, false, true, false, true, false, false, false, false},
        {true, false, false, false, true, true, false, false, false},
        {true, false, true, false, false, true, true, false, false},
        {true, true, true, true, false, true, true, true, true},
        {false, true, false, false, true, false, false, true, false},
    };
    for (const Case &c : cases) {
        const TCardStates s = CardStatesFor(c.QboSwitch, c.Portal, c.UsesQbo, c.Linked);
        EXPECT_EQ(s.DesktopActive, c.DesktopActive);
        EXPECT_EQ(s.OnlineVisible, c.OnlineVisible);
        EXPECT_EQ(s.OnlineActive, c.OnlineActive);
        EXPECT_EQ(s.PortalVisible, c.PortalVisible);
        EXPECT_EQ(s.PortalActive, c.PortalActive);
    }
}

// The expected numbers follow one sum: the first card starts at 70 and 12 px separate the cards.
// The panel reaches down to 374, for example 218 + 156 or 290 + 84, which leaves 16 px above the
// options at 390. Four cards end at 386 + 52 = 438, so the options move to 438 + 16 = 454.
TEST(ClientsLook, MorePanelFillsTheRoomUnderTheCardsOrGivesWay)
{
    struct Case
    {
        QList<int> Heights;
        QList<int> Tops;
        bool More;
        int MoreTop, MoreHeight;
        // Chosen by the room left: 156 px gets the long text, 92 px and 84 px the short one.
        bool Long;
        int OptionsTop;
    } cases[] = {
        // Desktop alone: 70 + 136 + 12 = 218, room of 156 px: the long text.
        {{136}, {70}, true, 218, 156, true, 390},
        // Desktop and an inactive Online card: 282, 92 px: the short text.
        {{136, 52}, {70, 218}, true, 282, 92, false, 390},
        // Online active, Desktop and portal inactive: 70, 134, 226 → 290, 84 px.
        {{52, 80, 52}, {70, 134, 226}, true, 290, 84, false, 390},
        // Desktop active with both others: 346 leaves 28 px: no panel, options at 390.
        {{136, 52, 52}, {70, 218, 282}, false, 0, 0, false, 390},
        // All three active: beyond 385, the form grows instead.
        {{136, 80, 64}, {70, 218, 310}, false, 0, 0, false, 390},
        {{136, 80, 64, 52}, {70, 218, 310, 386}, false, 0, 0, false, 454},
    };
    for (const Case &c : cases) {
        const THubCardsLayout l = LayoutCardsFor(c.Heights);
        EXPECT_EQ(l.CardTops, c.Tops);
        EXPECT_EQ(l.MoreVisible, c.More);
        // Without a panel its top, height and text have no meaning; the zeros in those rows only
        // fill the struct and are not compared.
        if (c.More) {
            EXPECT_EQ(l.MoreTop, c.MoreTop);
            EXPECT_EQ(l.MoreHeight, c.MoreHeight);
            EXPECT_EQ(l.MoreLongText, c.Long);
        }
        EXPECT_EQ(l.OptionsTop, c.OptionsTop);
    }
    EXPECT_TRUE(CardMoreText(false).endsWith(QStringLiteral("Ask Corvane what else it can connect.")));
    EXPECT_TRUE(CardMoreText(true).endsWith(QStringLiteral("The Corvane team would love to show you.")));
    // An inactive card takes the common inactive height even when it is given the Desktop card's
    // own full height.
    EXPECT_EQ(CardHeight(false, kDesktopCardHeight), kInactiveCardHeight);
}

TEST(ClientsLook, FooterWorksOnlyInItsState)
{
    // The arguments read, in order, as table open, row being edited, and a row present.
    const TFooterState closed = FooterStateFor(false, false, false);
    // Joined with ||, a single button left on is enough to fail the check.
    EXPECT_FALSE(closed.Navigate || closed.Delete || closed.New || closed.Refresh || closed.Save || closed.Cancel);
    const TFooterState empty = FooterStateFor(true, false, false);
    EXPECT_FALSE(empty.Navigate || empty.Delete || empty.Save || empty.Cancel);
    // New and Refresh need an open table but no row, so an empty list still offers them.
    EXPECT_TRUE(empty.New && empty.Refresh);
    const TFooterState browsing = FooterStateFor(true, false, true);
    EXPECT_TRUE(browsing.Navigate && browsing.Delete && browsing.New && browsing.Refresh);
    EXPECT_FALSE(browsing.Save || browsing.Cancel);
    const TFooterState editing = FooterStateFor(true, true, true);
    // During an edit the row can only be saved or cancelled; moving away, deleting or refreshing
    // has to wait until the edit has ended.
    EXPECT_FALSE(editing.Navigate || editing.Delete || editing.New || editing.Refresh);
    EXPECT_TRUE(editing.Save && editing.Cancel);
}

TEST(ClientsLook, ListTagsAndDimmedIcon)
{
    // The first argument turns on the QuickBooks tag and the second picks QBO or QBD for it; the
    // third adds DKM, which comes first. Here the client uses Online, but with the first argument
    // false no tag appears.
    EXPECT_TRUE(ClientCellTags(false, true, false).isEmpty());
    EXPECT_EQ(ClientCellTags(false, true, true), (QList<QString>{QStringLiteral("DKM")}));
    EXPECT_EQ(ClientCellTags(true, true, true), (QList<QString>{QStringLiteral("DKM"), QStringLiteral("QBO")}));
    EXPECT_EQ(ClientCellTags(true, false, false), (QList<QString>{QStringLiteral("QBD")}));

    // Integer division drops the remainder: 258 / 4 is 64.5 and gives 64, while 561 / 4 is 140.25
    // and gives 140. White enters the sum as 254, which makes 1020 / 4 = 255, the top of the range
    // and not past it.
    EXPECT_EQ(DimmedGrey(0, 0, 0), 64);       // 258 / 4
    EXPECT_EQ(DimmedGrey(255, 255, 255), 255);  // (254 × 3 + 258) / 4
    EXPECT_EQ(DimmedGrey(0, 0xA5, 0x2D), 140);  // (101 × 3 + 258) / 4
}

TEST(ClientsLook, OnlineStateLineAndButton)
{
    struct Case
    {
        TQBOConnState State;
        // A default QDate is invalid. For Connected it drops the "since" part, so the line never
        // shows an empty date.
        QDate Since;
        const char *Text;
        // Written as 0xAARRGGBB and compared with rgba(), so the colour must also be fully opaque.
        QRgb Colour;
        const char *Button;
    } cases[] = {
        {TQBOConnState::TableClosed, {}, "", 0xFF707070, "Connect to QuickBooks Online"},
        {TQBOConnState::NoClient, {}, "No client selected", 0xFF707070, "Connect to QuickBooks Online"},
        {TQBOConnState::NotConnected, {}, "Not connected yet", 0xFFD26900, "Connect to QuickBooks Online"},
        {TQBOConnState::SignInNeeded, {}, "Sign in needed", 0xFFD26900, "Sign in again"},
        {TQBOConnState::Connected, QDate(2026, 3, 7), "Connected since 3/7/2026", 0xFF0A5027, "Disconnect"},
        {TQBOConnState::Connected, {}, "Connected", 0xFF0A5027, "Disconnect"},
    };
    for (const Case &c : cases) {
        const TQBOStatusLook look = QBOStatusLookFor(c.State, c.Since);
        EXPECT_EQ(look.Text, QString::fromUtf8(c.Text));
        EXPECT_EQ(look.Colour.rgba(), c.Colour) << c.Text;
        EXPECT_EQ(look.ButtonCaption, QString::fromUtf8(c.Button));
    }
    // The hint quotes the button's caption "Sign in again", so the two texts have to change
    // together.
    EXPECT_EQ(QBOStatusLookFor(TQBOConnState::SignInNeeded, {}).Hint,
              QStringLiteral("QuickBooks Online asked for a new sign in. Click Sign in again."));
    // Both widths fit a text width plus 72 with a minimum of 156: 40 + 72 = 112 is raised to 156,
    // and 150 + 72 = 222 stands.
    EXPECT_EQ(QBOButtonWidth(40), 156);
    EXPECT_EQ(QBOButtonWidth(150), 222);
}

} // namespace
