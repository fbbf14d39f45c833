// Keys typed while a window a key asked for comes up: they wait for the window and reach its focused
// box in order; without a window they go where the keyboard is when the caller is done; a failed
// opening drops them; a card that comes up meanwhile is answered with the keys typed into it.
#include "ui/uKeysForWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window with two boxes, the first one focused, shown and active.
struct TBoxWindow
{
    QWidget Window;
    QLineEdit *First = new QLineEdit(&Window);
    QLineEdit *Second = new QLineEdit(&Window);

    TBoxWindow()
    {
        auto *layout = new QVBoxLayout(&Window);
        layout->addWidget(First);
        layout->addWidget(Second);
    }
    void Show()
    {
        Window.show();
        Window.activateWindow();
        First->setFocus();
        QApplication::processEvents();
    }
};

// The keys as the keyboard sends them to the control that has the focus now.
void Type(const QString &text)
{
    QWidget *to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClicks(to, text);
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST(KeysForWindow, TheKeysWaitForTheWindowThatShowsAndReachItsBoxInOrder)
{
    TBoxWindow before;
    before.Show();
    TBoxWindow opened;
    {
        TKeysForWindow keys;
        Type(QStringLiteral("blue"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Type(QStringLiteral("fern"));
        EXPECT_TRUE(before.First->text().isEmpty()) << "the keys wait";
        opened.Show();
    }
    Settle();
    EXPECT_FALSE(KeysHeldForWindow());
    EXPECT_TRUE(before.First->text().isEmpty());
    EXPECT_EQ(opened.First->text(), QStringLiteral("blue"));
    EXPECT_EQ(opened.Second->text(), QStringLiteral("fern")) << "Tab moved on to the next box";
    Type(QStringLiteral("!"));
    EXPECT_EQ(opened.Second->text(), QStringLiteral("fern!")) << "the keys typed later go there as typed";
}

TEST(KeysForWindow, WithoutAWindowTheKeysGoWhereTheKeyboardIs)
{
    TBoxWindow window;
    window.Show();
    {
        TKeysForWindow keys;
        Type(QStringLiteral("ab"));
        EXPECT_TRUE(window.First->text().isEmpty());
    }
    Settle();
    EXPECT_EQ(window.First->text(), QStringLiteral("ab"));
    EXPECT_FALSE(KeysHeldForWindow());
}

TEST(KeysForWindow, APanelGetsTheKeysOnceReadyAndAFailedOneDropsThem)
{
    TBoxWindow window;
    window.Show();
    {
        TKeysForWindow keys(window.Window);
        Type(QStringLiteral("zz"));
        {
            TKeysForWindow nested(window.Window);   // joins the hold: its end changes nothing
        }
        EXPECT_TRUE(KeysHeldForWindow());
        window.Second->setFocus();   // the panel's box, once it is filled
        keys.Ready();
    }
    Settle();
    EXPECT_TRUE(window.First->text().isEmpty());
    EXPECT_EQ(window.Second->text(), QStringLiteral("zz"));

    window.First->setFocus();
    {
        TKeysForWindow keys(window.Window);
        Type(QStringLiteral("lost"));
    }   // no Ready: the fill failed
    Settle();
    EXPECT_TRUE(window.First->text().isEmpty());
    EXPECT_FALSE(KeysHeldForWindow());
}

TEST(KeysForWindow, ACardThatComesUpMeanwhileTakesTheKeysTypedIntoIt)
{
    TBoxWindow window;
    window.Show();
    QString answered;
    {
        TKeysForWindow keys(window.Window);
        Type(QStringLiteral("a"));
        QDialog card(&window.Window);
        auto *box = new QLineEdit(&card);
        QTimer::singleShot(0, &card, [&] {
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("yes"));
            answered = box->text();
            card.accept();
        });
        card.exec();
        keys.Ready();
    }
    Settle();
    EXPECT_EQ(answered, QStringLiteral("yes"));
    EXPECT_EQ(window.First->text(), QStringLiteral("a"));
}

} // namespace
