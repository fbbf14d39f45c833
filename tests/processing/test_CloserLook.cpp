// The closer look: which statements came and went, what the card does after each refresh, the
// card's lines and minutes on the test clock, and the card itself (pictures for a person to look at).
#include "processing/uCloserLook.h"
#include "processing/uCloserLookCard.h"

#include "Artifacts.h"

#include "platform/uClock.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The client carries the uid while the account is "Checking" for all, so two items differ by
// client only. The last value is the finished line of the card, client and account joined by a
// middle dot.
TCloserItem Item(const QString &uid)
{
    return {uid, QStringLiteral("Client ") + uid, QStringLiteral("Checking"), QStringLiteral("Client ") + uid + QStringLiteral(" \u00B7 Checking")};
}

QList<TCloserItem> Items(const QStringList &uids)
{
    QList<TCloserItem> items;
    for (const QString &uid : uids)
        items << Item(uid);
    return items;
}

// Reduces a result to its uids, so a check compares both the members and their order in one go.
QStringList Uids(const QList<TCloserItem> &items)
{
    QStringList uids;
    for (const TCloserItem &item : items)
        uids << item.UID;
    return uids;
}

// What is being looked at, since when, and whether the card was dismissed is kept outside the
// fixture and would carry over from one test to the next. It is reset before each test and again
// after it.
class CloserLookTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetCloserLook(); }
    void TearDown() override { ResetCloserLook(); }
};

} // namespace

TEST_F(CloserLookTest, DeepReadAndLineText)
{
    // Leading blanks and letter case do not matter and more text may follow, but the whole of
    // DEEP_READ has to be there: one letter less is refused.
    EXPECT_TRUE(IsDeepRead(QStringLiteral("  deep_read_v2")));
    EXPECT_TRUE(IsDeepRead(QStringLiteral("DEEP_READ")));
    EXPECT_FALSE(IsDeepRead(QStringLiteral("DEEP_REA")));
    EXPECT_FALSE(IsDeepRead(QString()));

    // Only the part after the ^ and before the extension reaches the line, here Mar-2024. The u2
    // name has no such part and merely repeats the account, and the blank u3 path adds nothing.
    RememberCloserFile(QStringLiteral("u1"), QStringLiteral("/home/firm/Checking^Mar-2024.pdf"));
    RememberCloserFile(QStringLiteral("u2"), QStringLiteral("C:/in/checking.pdf"));
    RememberCloserFile(QStringLiteral("u3"), QStringLiteral("  "));
    const struct
    {
        const char *uid, *client, *account, *line;
    } cases[] = {
        {"u1", "Acme", "Checking", "Acme \u00B7 Checking \u00B7 Mar-2024"},
        {"u2", "Acme", "Checking", "Acme \u00B7 Checking"},   // the name repeats the account
        {"u3", " Acme ", "", "Acme"},
        {"u4", "", "Savings", "Savings"},
        {"u4", "", "", "A statement"},
        {"u1", "", "", "Mar-2024"},
    };
    // Missing parts are left out together with their separator, so u1 without client and account
    // is just "Mar-2024". With nothing at all to show the line falls back to "A statement" and is
    // never empty.
    for (const auto &c : cases)
        EXPECT_EQ(CloserLineText(QString::fromUtf8(c.uid), QString::fromUtf8(c.client), QString::fromUtf8(c.account)),
                  QString::fromUtf8(c.line))
            << c.uid;
}

// Each call is compared with the one before it, so the steps form one story and cannot be
// reordered. From a and b the list goes to b alone, then to b and c, then to nothing, with a
// dismissal in between.
TEST_F(CloserLookTest, SyncCameWentDismissed)
{
    TTestClockScope clock;
    // card visible before the sync, items now, total reading -> came, went, card action
    TCloserSync s = SyncCloserLook(Items({QStringLiteral("a"), QStringLiteral("b")}), 3, false);
    EXPECT_EQ(Uids(s.Came), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(s.Went.isEmpty());
    EXPECT_EQ(s.Card, TCloserCardAction::Rebuild);

    s = SyncCloserLook(Items({QStringLiteral("a"), QStringLiteral("b")}), 3, true);
    EXPECT_EQ(s.Card, TCloserCardAction::Refresh);   // nothing changed, card shows: minutes only
    s = SyncCloserLook(Items({QStringLiteral("a"), QStringLiteral("b")}), 4, true);
    EXPECT_EQ(s.Card, TCloserCardAction::Rebuild);   // the total changed

    // The total stays at 4 and only the statement a leaves, so it is the change of the list alone
    // that asks for the rebuild.
    s = SyncCloserLook(Items({QStringLiteral("b")}), 4, true);
    EXPECT_EQ(Uids(s.Went), QStringList{QStringLiteral("a")});
    EXPECT_EQ(s.Card, TCloserCardAction::Rebuild);
    EXPECT_TRUE(IsCloserUID(QStringLiteral(" b ")));
    EXPECT_FALSE(IsCloserUID(QStringLiteral("a")));
    EXPECT_TRUE(IsCloserClientAccount(QStringLiteral("client B"), QStringLiteral(" CHECKING")));

    DismissCloserLook();
    s = SyncCloserLook(Items({QStringLiteral("b")}), 4, false);
    EXPECT_EQ(s.Card, TCloserCardAction::Hide);      // "Got it" holds while the same statements are looked at
    s = SyncCloserLook(Items({QStringLiteral("b"), QStringLiteral("c")}), 4, false);
    EXPECT_EQ(Uids(s.Came), QStringList{QStringLiteral("c")});
    EXPECT_EQ(s.Card, TCloserCardAction::Rebuild);   // a new one brings the card back with all rows
    EXPECT_EQ(CloserCount(), 2);

    // An empty list frees the card rather than hiding it, and everything still remembered is
    // reported as gone.
    s = SyncCloserLook({}, 0, true);
    EXPECT_EQ(s.Card, TCloserCardAction::Free);
    EXPECT_EQ(Uids(s.Went), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(HasCloserItems());
}

// Minutes are rounded down: 90 seconds read as 1 min. The second sync must not restart a, so five
// more minutes make 6.5 and the text says 6, while b, which came later, stands at 5 and the
// longest is 6.
TEST_F(CloserLookTest, MinutesOnTheTestClock)
{
    TTestClockScope clock;
    SyncCloserLook(Items({QStringLiteral("a")}), 1, false);
    EXPECT_EQ(CloserMinutesText(CloserMinutes(QStringLiteral("a"))), QStringLiteral("just started"));
    clock.Clock().Advance(90 * 1000);
    EXPECT_EQ(CloserMinutesText(CloserMinutes(QStringLiteral("a"))), QStringLiteral("1 min so far"));
    SyncCloserLook(Items({QStringLiteral("a"), QStringLiteral("b")}), 2, false);
    clock.Clock().Advance(5 * 60 * 1000);
    EXPECT_EQ(CloserMinutesText(CloserMinutes(QStringLiteral("a"))), QStringLiteral("6 min so far"));
    EXPECT_EQ(LongestCloserMinutes(), 6);
    EXPECT_EQ(CloserMinutes(QStringLiteral("unknown")), 0);
    EXPECT_EQ(CloserTitleText(1), QStringLiteral("Taking a closer look"));
    EXPECT_EQ(CloserTitleText(7), QStringLiteral("Taking a closer look at 7 statements"));
}

TEST_F(CloserLookTest, CardSizesAndShortening)
{
    // rows shown, items, reading -> height
    EXPECT_EQ(TCloserLookCard::CardHeight(1, 1, 3), 1 * 22 + 124 + 22 + 46);
    EXPECT_EQ(TCloserLookCard::CardHeight(5, 7, 7), 5 * 22 + 124 + 20 + 46);
    EXPECT_EQ(TCloserLookCard::CardHeight(0, 0, 0), 176);
    EXPECT_EQ(TCloserLookCard::RowsThatFit(5, 7, 7, 542), 5);
    // Whole-number division: 300 - 16 - 170 - 20 leaves 94, and 94 / 22 gives 4 rows. At a height
    // of 100 the same sum is negative, and the result is held at 1 row.
    EXPECT_EQ(TCloserLookCard::RowsThatFit(5, 7, 7, 300), (300 - 16 - 170 - 20) / 22);
    EXPECT_EQ(TCloserLookCard::RowsThatFit(5, 7, 7, 100), 1);

    const QFontMetrics metrics(QFont(QStringLiteral("Open Sans"), 9));
    const QString longLine = QStringLiteral("A very long client name \u00B7 Business Checking \u00B7 March 2024 statement");
    const QString cut = TCloserLookCard::ShortenLine(longLine, metrics, 215);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u2026")));
    // The width depends on the font found on the machine, so the test sets a limit and does not
    // compare the exact text. The two checks after it make sure that no blank or separator is left
    // hanging before the ellipsis.
    EXPECT_LE(metrics.horizontalAdvance(cut), 215);
    EXPECT_FALSE(cut.contains(QStringLiteral(" \u2026")));
    EXPECT_FALSE(cut.contains(QStringLiteral("\u00B7\u2026")));
    EXPECT_EQ(TCloserLookCard::ShortenLine(QStringLiteral("Acme"), metrics, 215), QStringLiteral("Acme"));
}

TEST_F(CloserLookTest, CardOverItsOwner)
{
    TTestClockScope clock;
    QWidget owner;
    owner.resize(1018, 542);
    owner.show();

    // One statement in a closer look of three being read.
    SyncCloserLookCard(&owner, Items({QStringLiteral("a")}), 3);
    TCloserLookCard *card = CloserLookCardWidget();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->parentWidget(), &owner);   // a transient of the Processing Center
    EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(card->RowsShown(), 1);
    EXPECT_EQ(card->MinutesTexts(), QStringList{QStringLiteral("just started")});
    RenderWidgetToPng(card, ArtifactPng(QStringLiteral("processing"), QStringLiteral("closer_look_one_of_three")));

    // Same statement, same total and a visible card, so only the minutes change. The pointer must
    // be the same as before, which shows that the widget was not built anew.
    clock.Clock().Advance(90 * 1000);
    SyncCloserLookCard(&owner, Items({QStringLiteral("a")}), 3);
    EXPECT_EQ(CloserLookCardWidget(), card);   // refreshed in place
    EXPECT_EQ(card->MinutesTexts(), QStringList{QStringLiteral("1 min so far")});

    // Seven statements: five rows and "and 2 more".
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << QStringLiteral("s%1").arg(i);
    SyncCloserLookCard(&owner, Items(seven), 7);
    // Fetched again because the list changed and a rebuild may replace the widget, which would
    // leave the old pointer dangling.
    card = CloserLookCardWidget();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->RowsShown(), 5);
    EXPECT_EQ(card->height(), TCloserLookCard::CardHeight(5, 7, 7));
    RenderWidgetToPng(card, ArtifactPng(QStringLiteral("processing"), QStringLiteral("closer_look_seven")));

    card->GotIt()->click();
    EXPECT_FALSE(card->isVisible());
    SyncCloserLookCard(&owner, Items(seven), 7);
    // Accepts both outcomes of the dismissal, a card that is gone and one that exists but is
    // hidden. The null check has to come first.
    EXPECT_FALSE(CloserLookCardWidget() && CloserLookCardWidget()->isVisible());
    // One new uid among the seven dismissed ones is enough to bring the card back.
    SyncCloserLookCard(&owner, Items(seven + QStringList{QStringLiteral("s8")}), 8);
    ASSERT_NE(CloserLookCardWidget(), nullptr);
    EXPECT_TRUE(CloserLookCardWidget()->isVisible());

    SyncCloserLookCard(&owner, {}, 0);
    EXPECT_EQ(CloserLookCardWidget(), nullptr);
}

TEST_F(CloserLookTest, SpinnerSizes)
{
    // A 12 px cell is too small (diameter 4); a 30 px cell gets the 14 px spinner.
    for (const auto &[side, painted] : {std::pair{12, false}, std::pair{30, true}}) {
        QImage image(side, side, QImage::Format_ARGB32);
        // A plain white ground makes any painted pixel stand out, so the test needs no reference
        // picture.
        image.fill(Qt::white);
        QPainter p(&image);
        DrawSpinner(p, QRectF(0, 0, side, side), 3, QColor(0x00, 0x2D, 0xA5));
        // The painter is ended before the pixels are read, so the drawing is complete and the
        // image is no longer in use.
        p.end();
        bool changed = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                changed = changed || image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_EQ(changed, painted) << side;
    }
}
