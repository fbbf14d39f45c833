// The QuickBooks Desktop ready card: its answers, and pictures for a person to look at in
// build/artifacts/qbready/.
#include "Artifacts.h"

#include "quickbooks_ui/uQBReadyCard.h"

#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Checks the ready card through the card hook in two ways. The picture test inspects the window
// inside the hook and returns OK there, while the key test returns no answer, so the dialog runs
// and a queued action decides the result. Each row of the struct below pairs the card's input with
// the widgets expected for it. The hooks refer to loop variables, which works because
// AskQBDesktopReady returns before the loop moves on, and both tests clear the hook at the end.
struct TShot
{
    const char *File;
    QStringList Names;
    bool Online;
    int Pills;
    bool More;
};

TEST(QBReadyPictures, CardsForZeroOneAndSixNames)
{
    const QStringList six{QStringLiteral("BLUE FERN CAFE"), QStringLiteral("NORTHWIND TRADERS"),
                          QStringLiteral("A CLIENT WITH A VERY LONG NAME THAT DOES NOT FIT IN ITS PILL AT ALL, NOT EVEN CLOSE"),
                          QStringLiteral("ACME"), QStringLiteral("ZEPHYR"), QStringLiteral("OAK & ASH")};
    // Six names give four pills, and the other two are covered by the "and 2 more" text.
    const QList<TShot> shots = {
        {"ready_none", {}, false, 0, false},
        {"ready_one", {QStringLiteral("BLUE FERN CAFE")}, false, 1, false},
        {"ready_six_online", six, true, 4, true},
    };
    for (const TShot &shot : shots) {
        SetCardAnswerHook([&shot](const TCardShowing &showing) -> std::optional<int> {
            EXPECT_EQ(showing.Key, QStringLiteral("qb_ready"));
            EXPECT_EQ(showing.Title, QStringLiteral("Is QuickBooks Desktop ready?"));
            EXPECT_EQ(int(showing.Window->findChildren<QWidget *>(QStringLiteral("ReadyPill")).size()), shot.Pills);
            // Looks for the widget by object name; a null pointer means the card was built without
            // it.
            EXPECT_EQ(showing.Window->findChild<QWidget *>(QStringLiteral("ReadyMore")) != nullptr, shot.More);
            EXPECT_EQ(showing.Window->findChild<QWidget *>(QStringLiteral("ReadyOnlineNote")) != nullptr, shot.Online);
            EXPECT_TRUE(RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("qbready"), QLatin1String(shot.File))));
            return CardResult::Ok;
        });
        EXPECT_TRUE(AskQBDesktopReady(shot.Names, shot.Online)) << shot.File;
    }
    SetCardAnswerHook({});
    EXPECT_EQ(ReadyStepTwoText(0), QStringLiteral("This client's company file is open"));
    EXPECT_EQ(ReadyStepTwoText(1), QStringLiteral("This client's company file is open"));
    EXPECT_EQ(ReadyStepTwoText(2), QStringLiteral("The company file of one of these clients is open"));
    EXPECT_EQ(ReadyMoreText(6), QStringLiteral("and 2 more"));
    // Four names all fit as pills, so there is nothing left to count.
    EXPECT_EQ(ReadyMoreText(4), QString());
}

TEST(QBReadyPictures, EnterContinuesAndEverythingElseStops)
{
    struct TKeyCase
    {
        const char *Why;
        std::function<void(QDialog *)> Act;
        bool Expected;
    };
    // Posted events are owned and deleted by Qt, hence the plain new. They arrive after the queued
    // action has returned, at the focused widget or, without one, at the window itself.
    const QList<TKeyCase> cases = {
        {"Enter", [](QDialog *w) { QApplication::postEvent(w->focusWidget() ? w->focusWidget() : w,
                                                          new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier)); },
         true},
        {"Esc", [](QDialog *w) { QApplication::postEvent(w->focusWidget() ? w->focusWidget() : w,
                                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)); },
         false},
        {"close box", [](QDialog *w) { w->close(); }, false},
        {"Not yet", [](QDialog *w) { w->findChild<QAbstractButton *>(QStringLiteral("CardNoButton"))->click(); }, false},
    };
    for (const TKeyCase &c : cases) {
        SetCardAnswerHook([&c](const TCardShowing &showing) -> std::optional<int> {
            QDialog *window = showing.Window;
            // Waits for the dialog's event loop, because the window is not yet running while the
            // hook is being asked.
            QTimer::singleShot(0, window, [window, &c] { c.Act(window); });
            return std::nullopt;
        });
        EXPECT_EQ(AskQBDesktopReady({QStringLiteral("ACME")}, false), c.Expected) << c.Why;
    }
    SetCardAnswerHook({});
}

} // namespace
