// Telling from the desktop's windows whether QuickBooks Desktop runs, and the detection loop's
// answers to the "QuickBooks not detected" card.
#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"
#include "ui/uQBDetect.h"

#include "platform/uDesktopWindows.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace {

// Describes a made-up desktop window. The defaults are a visible window whose class does not
// contain the word QuickBooks, so with them detection rests on the title alone.
TDesktopWindow Window(const QString &title, const QString &cls = QStringLiteral("QBPOPUP"), bool visible = true,
                      quint64 id = 0x2a)
{
    TDesktopWindow w;
    w.Window = id;
    w.Title = title;
    w.Class = cls;
    w.Visible = visible;
    return w;
}

class QBDetectTest : public ::testing::Test
{
protected:
    // The hooks refer to local variables of the finished test, so they are removed before another
    // test can reach them.
    void TearDown() override
    {
        SetTopLevelWindowsForTests(nullptr);
        SetCardAnswerHook(nullptr);
        SetQuickBooksNotDetectedExit(nullptr);
        SetQuickBooksAnswersHook(nullptr);
    }
};

} // namespace

TEST(QBDetectRule, WindowLineAndTheWebConnectorRule)
{
    // A line is the title, 8 spaces, the class, 7 spaces and the window id in capital hex, padded
    // to at least four digits: 0xa becomes 000A.
    EXPECT_EQ(DesktopWindowLine(Window(QStringLiteral("Books.qbw - QuickBooks Desktop"), QStringLiteral("QBW"), true, 0xa)),
              QStringLiteral("Books.qbw - QuickBooks Desktop        QBW       000A"));
    // Title and class are each cut to 128 characters, while a long id keeps all its digits: 128 +
    // 8 + 128 + 7 + 8 = 279 for two texts of 200.
    EXPECT_EQ(DesktopWindowLine(Window(QString(200, QLatin1Char('t')), QString(200, QLatin1Char('c')), true, 0x1234abcd))
                  .size(),
              128 + 8 + 128 + 7 + 8);

    // Each line is judged by itself and in either letter case. A line that begins with the Web
    // Connector's name does not count, but neither does it hide a match in another line, as the
    // last case shows.
    const struct
    {
        QStringList Lines;
        bool Found;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("Terminal        xterm       0001")}, false},
        {{QStringLiteral("QuickBooks Web Connector        WinForms       0002")}, false},
        {{QStringLiteral("quickbooks web connector - log        X       0003")}, false},
        {{QStringLiteral("Books.qbw - QuickBooks Desktop        QBW       0004")}, true},
        {{QStringLiteral("Terminal        xterm       0001"), QStringLiteral("x        QBPOPUP       0005")}, false},
        // Names QuickBooks before the Web Connector: its first mention is not the Connector's start.
        {{QStringLiteral("QuickBooks - QuickBooks Web Connector        X       0006")}, true},
        {{QStringLiteral("QuickBooks Web Connector        X       0007"), QStringLiteral("x        QUICKBOOKS       0008")},
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuickBooksInWindowLines(c.Lines), c.Found) << c.Lines.join(QLatin1Char('|')).toStdString();
}

TEST_F(QBDetectTest, OnlyVisibleWindowsCountAndASecondLookStartsAfresh)
{
    QList<TDesktopWindow> open = {Window(QStringLiteral("Books.qbw - QuickBooks Desktop"), QStringLiteral("QBW"), false)};
    SetTopLevelWindowsForTests([&open] { return open; });
    // Starts with a stale entry to prove that a look clears the list even when it finds nothing.
    QStringList lines{QStringLiteral("left over")};
    EXPECT_FALSE(QuickBooksDetected(&lines));
    EXPECT_TRUE(lines.isEmpty());

    // The window hook returns the current list at every call, so changing it here is seen by the
    // next look.
    open.first().Visible = true;
    EXPECT_TRUE(QuickBooksDetected(&lines));
    EXPECT_EQ(lines.size(), 1);

    open.clear();   // QuickBooks was closed
    EXPECT_FALSE(QuickBooksDetected(&lines));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(QBDetectTest, LoopTriesAgainUntilFoundAndExitsThroughTheHook)
{
    QList<TDesktopWindow> open;
    SetTopLevelWindowsForTests([&open] { return open; });
    int cards = 0;
    // The first card answers "Try again" after QuickBooks was opened.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        EXPECT_EQ(card.Title, QStringLiteral("QuickBooks not detected"));
        ++cards;
        // QuickBooks "opens" while the card is up, so the look after "Try again" finds it and the
        // loop ends after one card.
        open = {Window(QStringLiteral("Books.qbw - QuickBooks Desktop"))};
        return CardResult::Cancel;   // Esc: "Try again"
    });
    int exits = 0;
    SetQuickBooksNotDetectedExit([&exits] { ++exits; });
    DetectQuickBooksLoop(QStringLiteral("Detecting Quickbooks..."));
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(exits, 0);

    // "Exit Tavrel" runs the exit hook.
    open.clear();
    // The list stays empty this time, so only the exit answer can end the loop; asking again after
    // it would never finish.
    SetCardAnswerHook([&](const TCardShowing &) -> std::optional<int> { return CardResult::Yes; });   // "Exit Tavrel"
    DetectQuickBooksLoop(QStringLiteral("Checking Quickbooks..."));
    EXPECT_EQ(exits, 1);
}
