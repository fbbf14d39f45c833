// Exit from the dock while a card waits for the user: Harbor Bakery's statement goes to QuickBooks
// Desktop, where another company file is open, so the send stops on "Wrong company file open". The
// user does not answer it, clicks the dock's Exit instead and confirms "Exit Tavrel?". The program
// ends there and then: the process ends by itself (the test waits for it to end), without one more
// card, and not by its journey's watchdog or through the code waiting under the card.
#include "ProgramJourney.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "processing/uDashboard.h"

#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>

using namespace journey;

namespace {

// The journey itself, in a process of its own: the program's exit ends that process.
class ExitWithCardChild : public ProgramJourney
{
protected:
    // The card of that title as the user sees it: the last card shown, and the program's front
    // modal window.
    QWidget *CardOnScreen(const QString &title) const
    {
        QWidget *front = QApplication::activeModalWidget();
        return !Cards.isEmpty() && Cards.last() == title && qobject_cast<QDialog *>(front) && front->isVisible() ? front : nullptr;
    }
};

TEST_F(ExitWithCardChild, ExitFromTheDock)
{
    // Only Harbor Bakery's read statement is on this workstation; its company file is not the one
    // QuickBooks has open.
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    for (const QJsonValue &row : FirmRows(QStringLiteral("TASKS")))
        if (row.toObject().value(QStringLiteral("UNIQUE_ID")).toString() != QLatin1String("DEMO-HARBORBAKERY-2611"))
            BridgeCall(QStringLiteral("DELETE"),
                       QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                       QString());
    ASSERT_EQ(FirmRows(QStringLiteral("TASKS")).size(), 1);

    // The card waits on the screen; "Exit Tavrel?" is answered with its first button, Exit Tavrel.
    ShowCardsOf = {QStringLiteral("Wrong company file open")};
    RunProgram(
        {
            {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
             [] { ClickDockTile(DockProcessing); }},
            {QStringLiteral("the Processing Center with the statement"),
             [] {
                 return Showing(fDashboard) && fDashboard->Grid_Total_Trans_Dashboard->model()
                        && fDashboard->Grid_Total_Trans_Dashboard->model()->rowCount() == 1;
             },
             [] { Click(fDashboard->bSend2Server2); }},
            {QStringLiteral("the card of the wrong company file"), [this] { return CardOnScreen(QStringLiteral("Wrong company file open")); },
             [] {
                 std::fprintf(stderr, "journey: exit clicked\n");
                 ClickDockTile(fTavrel->AdvSmoothDock1->IndexOfTag(QStringLiteral("EXIT")));
             }},
            // Nothing more happens here: the process ends, or this step waits in vain.
            {QStringLiteral("the program to end by itself"), [] { return false; }, [] {}, 60000},
        },
        120000);
    // The program's loop came back: the exit did not end the program where the user asked it.
    std::fprintf(stderr, "journey: the program's loop ended (%s)\n", qPrintable(Failure));
    std::fflush(stderr);
    std::_Exit(Failure.isEmpty() ? 4 : 2);
}

TEST(ExitWithCard, ExitFromTheDockEndsTheProgramWhileACardIsOpen)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExitWithCardChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    // The child's journey ends it by itself when the program does not (its watchdog): no time
    // window here, the test waits for the process.
    child.waitForFinished(-1);
    const QString out = QString::fromUtf8(child.readAll());
    const std::string tail = out.right(3000).toStdString();

    ASSERT_TRUE(out.contains(QLatin1String("journey: exit clicked"))) << tail;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << tail;
    EXPECT_EQ(child.exitCode(), 0) << tail;
    EXPECT_FALSE(out.contains(QLatin1String("the program's loop ended"))) << tail;
    // The exit was asked once, and no card came after it.
    const QString afterExit = out.mid(out.indexOf(QLatin1String("journey: exit clicked")));
    EXPECT_EQ(afterExit.count(QLatin1String("journey: card ")), 1) << afterExit.toStdString();
    EXPECT_TRUE(afterExit.contains(QLatin1String("journey: card \"Exit Tavrel?\""))) << afterExit.toStdString();
}

} // namespace
