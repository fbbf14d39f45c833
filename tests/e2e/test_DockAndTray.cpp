// The dock and the tray menu over the running program, as the user meets them: Send Files while
// statements still wait, the release of QuickBooks, and Minimize Tavrel and back. The program
// starts once per process: each journey is a suite of its own.
#include "ProgramJourney.h"

#include "clients/uClients.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "data/uData.h"
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "bridge/uBridgeTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uStepControl.h"

#include "Artifacts.h"
#include "platform/qbd/uQBComponent.h"
#include "platform/qbd/uQBDKit.h"

#include <QDialog>
#include <QPushButton>

#include <algorithm>

using namespace journey;

namespace {

class SendWhilePending : public ProgramJourney
{
};

QDialog *FrontCard()
{
    auto *card = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    return card && card->objectName() == QLatin1String("MessageCard") && card->isVisible() ? card : nullptr;
}

// Send Files while statements of this workstation still wait: the dock opens the Processing Center
// and the card "Finish the pending statements first" in front of it; the card stays until the user
// answers, the send window never opens, and "Take me there" leaves the Processing Center in front
// with its Send to Cloud (Continue) button pointed out.
TEST_F(SendWhilePending, SendFilesShowsTheProcessingCenterAndTheCardInFrontUntilTheUserAnswers)
{
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QString title = QStringLiteral("Finish the pending statements first");
    ShowCardsOf << title;
    int queued = 0;
    QPointer<QDialog> card;
    QString frontAtCard;
    bool sendWindowOpened = false;
    bool centerBehind = false;
    RunProgram({
        {QStringLiteral("the dock and the Processing Center with the waiting statements"),
         [&queued] {
             queued = DataModule1 && DataModule1->Table_Queue->Active() ? DataModule1->Table_Queue->RecordCount() : 0;
             return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && Showing(fDashboard) && queued >= 2
                    && !QApplication::activeModalWidget();
         },
         [] { ClickDockTile(DockSendFiles); }},
        // The card waits in front of the Processing Center for the user's answer.
        {QStringLiteral("the card"), [&card] { return (card = FrontCard()) != nullptr; },
         [&] {
             frontAtCard = QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QStringLiteral("none");
             centerBehind = Showing(fDashboard);
             sendWindowOpened = fSendFiles && fSendFiles->isVisible();
             Click(card->findChild<QAbstractButton *>(QStringLiteral("CardRightButton")));
         }},
        {QStringLiteral("the card answered"), [&card] { return !card && !QApplication::activeModalWidget(); }, [] {}},
        // Take me there: the Processing Center in front, its send button pointed out.
        {QStringLiteral("the Processing Center in front with the focus on Send to Cloud (Continue)"),
         [] { return QApplication::activeWindow() == fDashboard && QApplication::focusWidget() == fDashboard->bSend2Server2; },
         [] {}, 5000},
    });
    ShowCardsOf.clear();
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(Cards.count(title), 1) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(frontAtCard.toStdString(), "MessageCard");
    EXPECT_TRUE(centerBehind);
    EXPECT_FALSE(sendWindowOpened);
}


// The tray menu's release of QuickBooks lets go of the connections the Processing Center's posting
// objects hold, and says so on its card. The Processing Center's title names the firm, and its send
// steps say what each does.
class ReleaseFromTheMenu : public ProgramJourney
{
};

TEST_F(ReleaseFromTheMenu, ClosingTheConnectionWithQuickBooksClosesTheProcessingCentersConnections)
{
    std::vector<TiqbComponent *> open;
    bool connected = false;
    QString title;
    QStringList descriptions, captions;
    RunProgram({
        {QStringLiteral("the Processing Center"),
         [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && Showing(fDashboard) && !QApplication::activeModalWidget(); },
         [&] {
             title = fDashboard->windowTitle();
             if (auto *steps = fDashboard->findChild<TAdvSmoothStepControl *>())
                 for (const TStepAction &step : steps->Strip().Steps) {
                     descriptions << step.Inactive.Description;
                     captions << step.Inactive.Caption + QLatin1Char('/') + step.Processed.Caption + QLatin1Char('/')
                                     + step.Disabled.Caption;
                 }
             RenderWidgetToPng(fDashboard, ArtifactPng(QStringLiteral("e2e"), QStringLiteral("processing_center_idle")));
             // As a send leaves them: connected to the company file QuickBooks has open.
             open = {fDashboard->Posting.iqbObjSearch1.get(), fDashboard->Posting.iqbAccount1.get(), fDashboard->Posting.iqbJournalEntry1.get(),
                     fDashboard->Posting.iqbDeposit1.get(), fDashboard->Posting.iqbCheck1.get(), fDashboard->Posting.iqbCCCharge1.get()};
             for (TiqbComponent *object : open)
                 object->OpenQBConnection();
             connected = std::all_of(open.begin(), open.end(), [](TiqbComponent *o) { return o->QBConnected(); });
             fTavrel->PopupSettings->popup(QPoint(200, 200));
         }},
        {QStringLiteral("the tray menu"), [] { return OpenMenuItem(QStringLiteral("Close Connection with Quickbooks")); },
         [] { ClickMenuItem(QStringLiteral("Close Connection with Quickbooks")); }},
        {QStringLiteral("the release's card"), [this] { return Cards.contains(QStringLiteral("QuickBooks released")); }, [] {}},
    });
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    ASSERT_TRUE(connected);
    for (TiqbComponent *object : open)
        EXPECT_FALSE(object->QBConnected()) << object->ClassName();
    ASSERT_FALSE(FirmName().isEmpty());
    EXPECT_TRUE(title.contains(QStringLiteral("  |  Workstation: 1  |  Version: "))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("  |  ") + FirmName() + QStringLiteral("  |  "))) << title.toStdString();
    // Each send step says under its caption what it does.
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("Upload statements for processing"),
                                         QStringLiteral("Analyzing bank statement data"),
                                         QStringLiteral("Structuring data for QuickBooks"),
                                         QStringLiteral("Syncing with QuickBooks")}))
        << descriptions.join(QStringLiteral(" | ")).toStdString();
    // A step that is not working shows its caption as a name (waiting, done or switched off).
    EXPECT_EQ(captions, (QStringList{QStringLiteral("SEND STATEMENTS/SEND STATEMENTS/SEND STATEMENTS"),
                                     QStringLiteral("EXTRACT TRANSACTIONS/EXTRACT TRANSACTIONS/Reading Bank Statements"),
                                     QStringLiteral("PREPARING DATA/PREPARING DATA/PREPARING DATA"),
                                     QStringLiteral("EXPORT TO QUICKBOOKS/EXPORT TO QUICKBOOKS/EXPORT TO QUICKBOOKS")}))
        << captions.join(QStringLiteral(" | ")).toStdString();
}

// "Minimize Tavrel" takes every window down, the dock too; once the user brings the Processing
// Center back from the task bar, the program comes back whole.
class MinimizeAndBack : public ProgramJourney
{
};

TEST_F(MinimizeAndBack, TheDockAndTheOtherWindowsComeBackWhenTheProcessingCenterIsBack)
{
    QList<QPointer<QWidget>> shown;
    const auto minimized = [&shown] {
        QStringList names;
        for (QWidget *window : shown)
            if (window && window->isMinimized())
                names << window->objectName();
        return names;
    };
    RunProgram({
        {QStringLiteral("the Processing Center"),
         [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && Showing(fDashboard) && !QApplication::activeModalWidget(); },
         [&shown] {
             for (QWidget *window : QApplication::topLevelWidgets())
                 if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip)
                     shown << window;
             fTavrel->PopupSettings->popup(QPoint(200, 200));
         }},
        {QStringLiteral("the tray menu"), [] { return OpenMenuItem(QStringLiteral("Minimize Tavrel")); },
         [] { ClickMenuItem(QStringLiteral("Minimize Tavrel")); }},
        {QStringLiteral("every window minimized"), [&] { return minimized().size() == shown.size(); },
         [] {
             // The user clicks the Processing Center's button on the task bar.
             fDashboard->showNormal();
             fDashboard->activateWindow();
         }},
        {QStringLiteral("the dock and every other window back"),
         [&] { return fTavrel->AdvSmoothDock1->isVisible() && minimized().isEmpty(); }, [] {}, 5000},
    });
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString()
                                   << "\nstill minimized: " << minimized().join(QStringLiteral(", ")).toStdString();
    EXPECT_GE(shown.size(), 3) << "the dock, the Processing Center and the Activity window at least";
}

// Clients from the dock takes the Processing Center away while the hub is open; Esc on the hub
// brings back what the user left, the Processing Center in front. Send Files and Esc leave it there.
class ClientsAndSendGiveBackTheCenter : public ProgramJourney
{
};

TEST_F(ClientsAndSendGiveBackTheCenter, EscOnTheHubOrTheSendWindowLeavesTheProcessingCenterOnScreen)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    bool centerWhileHub = true;
    RunProgram({
        {QStringLiteral("the dock and the Processing Center"),
         [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && Showing(fDashboard) && !QApplication::activeModalWidget(); },
         [] { ClickDockTile(DockClients); }},
        {QStringLiteral("the clients hub"), [] { return Showing(ClientsHub()) && QApplication::activeWindow() == ClientsHub(); },
         [&centerWhileHub] {
             centerWhileHub = Showing(fDashboard);
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ClientsHub(), Qt::Key_Escape);
         }},
        {QStringLiteral("the Processing Center back in front"),
         [] { return !ClientsHub()->isVisible() && Showing(fDashboard) && QApplication::activeWindow() == fDashboard; },
         [] { ClickDockTile(DockSendFiles); }, 5000},
        {QStringLiteral("the send window"), [] { return Showing(fSendFiles) && QApplication::activeWindow() == fSendFiles; },
         [] { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fSendFiles.data(), Qt::Key_Escape); }},
        {QStringLiteral("the Processing Center in front again"),
         [] { return !fSendFiles->isVisible() && Showing(fDashboard) && QApplication::activeWindow() == fDashboard; },
         [] {}, 5000},
    });
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_FALSE(centerWhileHub) << "the dock's Clients takes the Processing Center away while the hub is open";
}

} // namespace
