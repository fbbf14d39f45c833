// The rule card: its layout numbers as tables (chip columns, button widths, icon kinds, the box on a
// small screen), the answers of its buttons, Enter and Esc through the card hook, the box that
// scrolls on a small screen with every button still on the card, and pictures of its states.
#include "rules_ui/uRuleAskCard.h"

#include "Artifacts.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QAbstractButton>
#include <QDialog>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(RuleCardLayout, ChipColumnsButtonWidthsIconsAndTheBox)
{
    // All chips share one row when they fit, up to four columns; otherwise there are two. Five
    // chips of 200 do not fit four columns of 166, so they get two of 340. A chip of 900 is too
    // wide even for that and still keeps two columns. No chips give 1, so a column count is never
    // zero in these cases.
    const struct
    {
        int Count, Width, Widest, Columns;
    } columns[] = {
        {0, 688, 100, 1}, {1, 688, 100, 1}, {2, 688, 100, 2}, {3, 688, 100, 3}, {4, 688, 100, 4},
        {5, 688, 100, 4},                      // four columns when they fit
        {5, 688, 200, 2},                      // else two
        {3, 688, 300, 2},                      // three that do not fit: two, the third spans the width
        {2, 688, 900, 2},                      // never fewer than two for two chips
    };
    for (const auto &c : columns)
        EXPECT_EQ(RuleCardChipColumns(c.Count, c.Width, c.Widest), c.Columns) << c.Count << " " << c.Widest;
    // Columns are 8 apart: (688 - 3 * 8) / 4 = 166 and (688 - 8) / 2 = 340. One column has no gap
    // and takes the whole width.
    EXPECT_EQ(RuleCardColumnWidth(688, 4), 166);
    EXPECT_EQ(RuleCardColumnWidth(688, 2), 340);
    EXPECT_EQ(RuleCardColumnWidth(688, 1), 688);

    // A button is its caption's width plus 56, but at least 150. A caption of 93 would give 149
    // and is raised, 94 gives exactly 150, and 120 gives 176.
    EXPECT_EQ(RuleCardButtonWidth(40), 150);
    EXPECT_EQ(RuleCardButtonWidth(93), 150);
    EXPECT_EQ(RuleCardButtonWidth(94), 150);
    EXPECT_EQ(RuleCardButtonWidth(120), 176);

    // Upper and lower case do not matter in the icon's name. An empty name gets the same kind as
    // TVFIND, so a card without an icon name still has a valid kind.
    EXPECT_EQ(RuleCardIconKind("TVDONE"), 0);
    EXPECT_EQ(RuleCardIconKind("tvwarn"), 1);
    EXPECT_EQ(RuleCardIconKind("TVRULES"), 1);
    EXPECT_EQ(RuleCardIconKind("TVFIND"), 2);
    EXPECT_EQ(RuleCardIconKind(""), 2);

    // Excess is what the card is too high by, and the box gives it up: 300 - 100 = 200. It stops
    // at 84, so 300 - 280 = 20 becomes 84. A text of 60 is already below that and is shown whole
    // without scrolling, whatever the excess. Zero or a negative excess changes nothing.
    const struct
    {
        int Text, Excess, Visible;
        bool Scrolls;
    } boxes[] = {{300, 0, 300, false}, {300, -20, 300, false}, {300, 100, 200, true}, {300, 280, 84, true}, {60, 50, 60, false}};
    for (const auto &b : boxes) {
        const TRuleBoxFit fit = RuleCardBoxFit(b.Text, b.Excess);
        EXPECT_EQ(fit.Visible, b.Visible) << b.Text << " " << b.Excess;
        EXPECT_EQ(fit.Scrolls, b.Scrolls) << b.Text << " " << b.Excess;
    }

    // Text without a bar is all value, so a plain word needs no caption.
    const TRuleChip plain = SplitRuleChip("CHASE PAYMENT");
    EXPECT_EQ(plain.Caption, "");
    EXPECT_EQ(plain.Value, "CHASE PAYMENT");
    // The four parts are caption, value, note and tone. The tone is trimmed and made lower case,
    // so " HI " matches "hi".
    const TRuleChip full = SplitRuleChip("Account|Visa 4321|Credit Card| HI ");
    EXPECT_EQ(full.Caption, "Account");
    EXPECT_EQ(full.Value, "Visa 4321");
    EXPECT_EQ(full.Note, "Credit Card");
    EXPECT_EQ(full.Tone, "hi");
}

class RuleCardTest : public ::testing::Test
{
protected:
    // The hook and the work area are kept outside the fixture, so they are reset even when a test
    // fails halfway; otherwise the next card would be answered or sized by this test.
    void TearDown() override
    {
        SetCardAnswerHook({});
        SetWorkAreaOverride(std::nullopt);
    }
    // Shows the card; the hook looks at the window and answers.
    int Show(const TRuleCard &card, const std::function<int(QDialog *)> &answer)
    {
        // Passes only the window on. A test that needs more of what the hook sees sets its own.
        SetCardAnswerHook([answer](const TCardShowing &showing) -> std::optional<int> { return answer(showing.Window); });
        return ShowRuleCard(card);
    }
    static TRuleCard Card()
    {
        TRuleCard card;
        card.Title = "Use this rule first?";
        card.Body = "Two rules fit this line. The one you choose is used first from now on.";
        // The third chip leaves its note empty between two bars, so that "hi" lands in the fourth
        // part, the tone.
        card.Chips = {"Words|OFFICE DEPOT", "Account|Office Supplies|Expense", "Vendor|Office Depot||hi"};
        card.Icon = "TVRULES";
        // The first button is the main one, and the answers count from it in this order.
        card.Buttons = {"Use it first", "Not now", "Open the rules"};
        card.Key = "rule_first";
        return card;
    }
    static void Save(QDialog *window, const QString &name)
    {
        // Not fatal, so a picture that fails is reported and the hook still goes on to answer the
        // card.
        EXPECT_TRUE(RenderWidgetToPng(window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("rule_card_") + name)));
    }
};

TEST_F(RuleCardTest, PlainCardHasNoChipsAndAPlainNote)
{
    QString key;
    // Sets the hook directly because the card's key has to be read as well as its window.
    SetCardAnswerHook([&key](const TCardShowing &showing) -> std::optional<int> {
        key = showing.Key;
        // Without chips their row is not built at all, so there is no empty widget to leave a gap.
        EXPECT_EQ(showing.Window->findChild<QWidget *>(QStringLiteral("RuleCardChips")), nullptr);
        EXPECT_NE(showing.Window->findChild<QWidget *>(QStringLiteral("RuleCardBox")), nullptr);
        // The second button's result. The card answers with the button's number counted from 1,
        // which makes it 2.
        return kRuleCardFirstResult + 1;
    });
    EXPECT_EQ(ShowRuleCardPlain("Rule saved", "The rule is saved.", "Spellings", "OFFICE DEPOT", "A note", "TVDONE",
                                {"OK", "Open the rules"}),
              2);
    // The plain form takes no key, so the hook sees an empty one.
    EXPECT_TRUE(key.isEmpty());
}

TEST_F(RuleCardTest, ButtonsAnswerTheirIndexAndEscAndNoButtonsAnswerNothing)
{
    // Results from kRuleCardFirstResult up become 1, 2 and 3, which leaves 0 free for "no answer".
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Show(Card(), [i](QDialog *) { return kRuleCardFirstResult + i; }), i + 1);
    EXPECT_EQ(Show(Card(), [](QDialog *) { return 0; }), 0) << "Esc";
    // The main button is the rightmost, the others to its left in order.
    Show(Card(), [](QDialog *window) {
        const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
        EXPECT_EQ(buttons.size(), 3);
        QList<QAbstractButton *> byX = buttons;
        // Sorted by position, since the order in which child widgets are found says nothing about
        // where they stand.
        std::sort(byX.begin(), byX.end(), [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
        EXPECT_EQ(byX.last()->text(), "Use it first");
        EXPECT_EQ(byX.first()->text(), "Open the rules");
        // The margin of 36 plus the content's 688 is 724, and QRect::right() is the last pixel
        // inside, hence 723.
        EXPECT_EQ(byX.last()->geometry().right(), 36 + 688 - 1);
        EXPECT_EQ(byX.at(1)->text(), "Not now");
        EXPECT_EQ(byX.at(1)->width(), 150) << "a short caption gets 150";
        return 0;
    });
    TRuleCard none = Card();
    none.Buttons.clear();
    EXPECT_EQ(Show(none, [](QDialog *window) {
                  EXPECT_TRUE(window->findChildren<QAbstractButton *>().isEmpty());
                  return 0;
              }),
              0);
}

TEST_F(RuleCardTest, ALongBoxScrollsOnASmallScreenAndEveryButtonStaysOnTheCard)
{
    TRuleCard card = Card();
    card.BoxCaption = "Why";
    QStringList lines;
    // Sixty lines cannot fit a work area 700 high, so the box is forced to scroll.
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("Line %1: a reason the rule was chosen over the other one.").arg(i);
    card.BoxText = lines.join("\n");
    card.Note = "Nothing is sent to QuickBooks now.";
    // A fixed work area makes the result independent of the screen the tests run on.
    SetWorkAreaOverride(QRect(0, 0, 1024, 700));
    Show(card, [](QDialog *window) {
        EXPECT_LE(window->height(), 700 - 16);
        auto *scroll = window->findChild<QScrollArea *>("RuleCardBoxScroll");
        EXPECT_NE(scroll, nullptr);
        // The check above does not stop the hook, so the pointer is tested again before use. A
        // fatal ASSERT cannot be used here, because the lambda returns a value.
        if (scroll) {
            // 84 is the lowest height from the box table above.
            EXPECT_GE(scroll->height(), 84);
            // The wheel over the card, away from the box, scrolls the box three line steps a notch.
            QScrollBar *bar = scroll->verticalScrollBar();
            const int before = bar->value();
            // An angle of -120 is one wheel notch downwards.
            QWheelEvent notch(QPointF(40, 40), window->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Sent to the window and not to the scroll area, so the card itself has to pass the
            // wheel on to the box.
            QApplication::sendEvent(window, &notch);
            // One notch is three steps of 20. Sixty lines leave far more than 60 to scroll, so the
            // end of the bar does not cut the move short.
            EXPECT_EQ(bar->value(), before + 60);
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            EXPECT_LE(button->geometry().bottom(), window->height()) << button->text().toStdString();
        }
        Save(window, "box_scrolled");
        return 0;
    });
    SetWorkAreaOverride(std::nullopt);
    // Four lines fit, so the card is built without any scroll area, not with an idle one.
    card.BoxText = lines.mid(0, 4).join("\n");
    Show(card, [](QDialog *window) {
        EXPECT_EQ(window->findChild<QScrollArea *>("RuleCardBoxScroll"), nullptr);
        Save(window, "box");
        return 0;
    });
}

TEST_F(RuleCardTest, Pictures)
{
    // The \x01 and \x02 pairs enclose the parts of the note to be marked. The literal is split
    // after each code because a hex escape takes in every hex digit that follows: "\x013" would be
    // one character and lose the 3.
    const QStringList five = {"Words|OFFICE DEPOT", "Account|Office Supplies|Expense", "Vendor|Office Depot",
                              "Lines|12|\x01" "3\x01 this month, \x02" "9 before\x02", "Total|$1,204.50||mute"};
    const struct
    {
        const char *Name, *Icon;
        int Chips;
        const char *Note;
        bool NoteBold;
    } states[] = {{"done_one_chip", "TVDONE", 1, "", false},
                  {"warning_three_chips", "TVWARN", 3, "Nothing is sent to QuickBooks now.", false},
                  {"info_five_chips_bold_note", "TVFIND", 5, "The rule is saved for every statement of this client.", true}};
    for (const auto &s : states) {
        TRuleCard card = Card();
        card.Icon = QString::fromLatin1(s.Icon);
        // Takes the first chips of the list, so the three pictures show one, three and five of
        // them.
        card.Chips = five.mid(0, s.Chips);
        card.Note = QString::fromLatin1(s.Note);
        card.NoteBold = s.NoteBold;
        const QString name = QString::fromLatin1(s.Name);
        Show(card, [name](QDialog *window) {
            Save(window, name);
            return 0;
        });
    }
}

} // namespace
