// Keys typed on while a card is up: what the hold keeps for the edit and what ends the keeping.
// Keys go to a stand-in for the card's focused button, as the keyboard sends them.
#include "ui/uTypedKeys.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TKeyStep
{
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char *Text;
};

TEST(TypedKeys, TheHoldKeepsTypingUntilTheUserAnswers)
{
    const struct
    {
        const char *name;
        QList<TKeyStep> steps;
        const char *kept;     // the text the kept keys type into an empty box
        int reachedButton;    // presses that reached the button, Shift and Ctrl alone not counted
    } cases[] = {
        {"letters, Shift and Space are typing", {{Qt::Key_Shift, Qt::NoModifier, ""}, {Qt::Key_S, Qt::ShiftModifier, "S"},
                                                 {Qt::Key_Space, Qt::NoModifier, " "}, {Qt::Key_C, Qt::NoModifier, "c"}},
         "S c", 0},
        {"Backspace is typing", {{Qt::Key_A, Qt::NoModifier, "a"}, {Qt::Key_B, Qt::NoModifier, "b"},
                                 {Qt::Key_Backspace, Qt::NoModifier, ""}}, "a", 0},
        {"Tab ends the keeping", {{Qt::Key_A, Qt::NoModifier, "a"}, {Qt::Key_Tab, Qt::NoModifier, ""},
                                  {Qt::Key_B, Qt::NoModifier, "b"}}, "a", 2},
        {"a shortcut ends it", {{Qt::Key_S, Qt::ControlModifier, "\x13"}, {Qt::Key_B, Qt::NoModifier, "b"}}, "", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton button;
        int reached = 0;
        struct TCount : QObject
        {
            int *Reached;
            bool eventFilter(QObject *, QEvent *e) override
            {
                const auto key = [e] { return static_cast<QKeyEvent *>(e)->key(); };
                if (e->type() == QEvent::KeyPress && key() != Qt::Key_Shift && key() != Qt::Key_Control)
                    ++*Reached;
                return false;
            }
        } count;
        count.Reached = &reached;
        button.installEventFilter(&count);
        QList<TTypedKey> kept;
        {
            TTypedKeysHold hold;
            for (const TKeyStep &s : c.steps) {
                if (*s.Text && !(s.Modifiers & Qt::ControlModifier))
                    QTest::keyClick(&button, *s.Text, s.Modifiers);
                else
                    QTest::keyClick(&button, s.Key, s.Modifiers);
            }
            kept = hold.Take();
        }
        QLineEdit box;
        TTypedKeysHold::Replay(&box, kept);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.kept));
        EXPECT_EQ(reached, c.reachedButton);
    }
}

TEST(TypedKeys, AMousePressEndsTheKeeping)
{
    QPushButton button;
    TTypedKeysHold hold;
    QTest::keyClick(&button, Qt::Key_A);
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_B);
    const QList<TTypedKey> kept = hold.Take();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().Text, QStringLiteral("a"));
}

// Every key, while a screen fills: Ctrl+A, letters, Tab and a click typed at another window (the
// Activity window) are all kept, a shortcut does not run, and handed to the screen's focused box
// one by one: Tab moves on and the keys after it go to the next box. A key for a modal card that is
// up goes to the card.
TEST(TypedKeys, EveryKeyWaitsForTheScreenAndFollowsItsFocus)
{
    QWidget screen;
    auto *layout = new QVBoxLayout(&screen);
    auto *keyword = new QLineEdit(QStringLiteral("SYSCO FOODS 4471"), &screen);
    auto *account = new QLineEdit(&screen);
    layout->addWidget(keyword);
    layout->addWidget(account);
    keyword->setFocus();
    QLineEdit activity;   // where the keys were aimed meanwhile
    int shortcuts = 0;
    auto *find = new QAction(&activity);
    find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    activity.addAction(find);
    QObject::connect(find, &QAction::triggered, [&shortcuts] { ++shortcuts; });

    TTypedKeysHold hold(TKeysHeld::Every);
    QTest::keyClick(&activity, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&activity, QStringLiteral("Sysco"));
    QTest::mouseClick(&activity, Qt::LeftButton);
    QTest::keyClick(&activity, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&activity, Qt::Key_Tab);
    QTest::keyClicks(&activity, QStringLiteral("Cost of Goods Sold"));
    // A modal card meanwhile gets its own keys.
    QDialog card;
    auto *answer = new QLineEdit(&card);
    QTimer::singleShot(0, &card, [&] {
        QTest::keyClicks(answer, QStringLiteral("ok"));
        card.accept();
    });
    card.exec();
    const QList<TTypedKey> kept = hold.Take();
    EXPECT_TRUE(activity.text().isEmpty()) << activity.text().toStdString();
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(answer->text(), QStringLiteral("ok"));

    TTypedKeysHold::ReplayToFocus(&screen, kept);
    EXPECT_EQ(keyword->text(), QStringLiteral("Sysco"));
    EXPECT_EQ(account->text(), QStringLiteral("Cost of Goods Sold"));
}

} // namespace
