// Keys typed on while a card is up: what the hold keeps for the edit and what ends the keeping.
// Keys go to a stand-in for the card's focused button, as the keyboard sends them.
#include "ui/uTypedKeys.h"

#include <QLineEdit>
#include <QPushButton>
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

} // namespace
