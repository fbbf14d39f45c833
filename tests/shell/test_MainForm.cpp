// The main form's dock, menu and badges, and the splash and About box. Screenshots of the splash,
// the About box, the dock and the tray menu go to the artifact folder.
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uSplash.h"

#include "services/uMainWindow.h"

#include "platform/uMainThread.h"
#include "ui/uCardTestHook.h"

#include "OnScreen.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the main form by acting on its dock, tray menu and badges and reading back what they
// show, and the splash by its timer, clicks and keys. Much of the form's behaviour comes from
// global registries: SetShellScreen gives dock items something to open, and MainFormHooks supplies
// switches and counts. The MainForm fixture empties both around each test, which then fills in
// what its case needs. The badge tests change a hook and call the matching update or sync method
// before they read the dock again. The splash and picture tests run without the fixture and clean
// up for themselves.
QString ArtifactPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("TAVREL_ARTIFACT_DIR");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

class MainForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registries are emptied before the form is made, so that it starts with no screens
        // and default hooks.
        ClearShellScreens();
        MainFormHooks() = {};
        Form = CreateMainForm();
    }
    void TearDown() override
    {
        // The tests' card hooks hold references to their local lists, which are gone by now, so
        // the hook is removed before the form is torn down.
        SetCardAnswerHook({});
        FreeMainForm();
        FreeSplash();
        ClearShellScreens();
        MainFormHooks() = {};
    }

    // Captions come in the order of the dock's items, so comparing the result checks the order as
    // well as which items show.
    std::vector<QString> VisibleCaptions() const
    {
        std::vector<QString> captions;
        for (const TDockItem &item : Form->AdvSmoothDock1->Items())
            if (item.Visible)
                captions.push_back(item.Caption);
        return captions;
    }

    TfTavrel *Form = nullptr;
};

// Gives eight screens an opener that only notes its name. The openers keep the pointer, so the
// vector must live as long as something can still be opened.
void RegisterEveryScreen(std::vector<QString> *opened)
{
    const std::pair<TShellScreen, const char *> screens[] = {
        {TShellScreen::SendFiles, "send"},         {TShellScreen::ProcessingCenter, "processing"},
        {TShellScreen::Clients, "clients"},        {TShellScreen::FirmDashboard, "dashboard"},
        {TShellScreen::AccountSettings, "settings"}, {TShellScreen::DKMSync, "dkm"},
        {TShellScreen::Academy, "academy"},        {TShellScreen::ActivityWindow, "activity"},
    };
    for (const auto &[screen, name] : screens)
        SetShellScreen(screen, [opened, name = QString::fromLatin1(name)] { opened->push_back(name); });
}

} // namespace

TEST_F(MainForm, TheDockShowsOnlyItemsWhoseScreenIsBuiltAndAddsAcademyAndExitOnce)
{
    Form->EnsureExitDockItem();
    // The second call is the point: it must not add another exit item.
    Form->EnsureExitDockItem();
    Form->SetDockTiles();
    Form->ShowDock();
    // With no screen registered, only these two are left.
    EXPECT_EQ(VisibleCaptions(), (std::vector<QString>{"System Status", "Close Tavrel"}));

    std::vector<QString> opened;
    RegisterEveryScreen(&opened);
    // The dock is shown again so that it takes the newly registered screens into account. The
    // dashboard, settings and portal screens are registered as well, yet they are not among the
    // six captions.
    Form->ShowDock();
    EXPECT_EQ(VisibleCaptions(), (std::vector<QString>{"Send Files", "Processing Center", "Clients", "System Status",
                                                       "Tavrel Academy", "Close Tavrel"}));
    Form->ShowAdminItems();
    // The six from before and two more for the administrator make eight. The list itself holds
    // nine, so one item is still hidden.
    EXPECT_EQ(VisibleCaptions().size(), 8u);
    EXPECT_EQ(Form->AdvSmoothDock1->Items().size(), 9u);
    // Counting from 0, this is the eighth of nine places, which leaves the last one to the exit
    // item.
    EXPECT_EQ(Form->AcademyDockItemIndex(), 7);
    for (const TDockItem &item : Form->AdvSmoothDock1->Items())
        EXPECT_FALSE(item.Picture.isNull()) << item.Caption.toStdString();   // the built-in tiles

    // The portal item follows the portal switch.
    bool portal = false;
    // The hook reads portal through a reference, so changing the variable changes the answer; the
    // sync call then brings the dock into line.
    MainFormHooks().DKMActive = [&portal] { return portal; };
    Form->SyncDKMDockItem();
    EXPECT_FALSE(Form->AdvSmoothDock1->Items()[size_t(Form->DKMDockItemIndex())].Visible);
    portal = true;
    Form->SyncDKMDockItem();
    EXPECT_TRUE(Form->AdvSmoothDock1->Items()[size_t(Form->DKMDockItemIndex())].Visible);
}

// A tile whose file and embedded picture both fail takes the last file given (the portal's logo);
// without one, or with one that is missing or no picture, the item keeps the picture it had.
TEST_F(MainForm, ADockTileFallsBackToItsLastFileAndOtherwiseKeepsItsPicture)
{
    const int index = Form->DKMDockItemIndex();
    // The index is used as a subscript below, where a negative value cast to size_t would point
    // far outside the list.
    ASSERT_GE(index, 0);
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("DKM.png"));
    // The unusual size serves as a mark: a tile of 37 by 23 can be recognised as this logo without
    // comparing pixels.
    QImage picture(37, 23, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(logo));
    const QString notAPicture = dir.filePath(QStringLiteral("broken.png"));
    QFile broken(notAPicture);
    // This file exists and has a picture's ending but no picture in it, which is a different
    // failure from a missing file.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // A reference and not a copy, so each check below sees the picture the item has at that
    // moment.
    const QImage &tile = Form->AdvSmoothDock1->Items()[size_t(index)].Picture;
    Form->LoadDockTile(index, QStringLiteral("NoSuchTile.png"), QStringLiteral("NOSUCHTILE"), logo);
    EXPECT_EQ(tile.size(), QSize(37, 23));
    // The three ways the last file can fail: none given, missing, and unreadable. The logo loaded
    // just before must survive each of them.
    for (const QString &last : {QString(), dir.filePath(QStringLiteral("gone.png")), notAPicture}) {
        Form->LoadDockTile(index, QStringLiteral("NoSuchTile.png"), QStringLiteral("NOSUCHTILE"), last);
        EXPECT_EQ(tile.size(), QSize(37, 23)) << last.toStdString() << ": the picture it had stays";
    }
    // The portal item's own tile wins over the logo.
    std::vector<QString> opened;
    RegisterEveryScreen(&opened);
    MainFormHooks().DKMActive = [] { return true; };
    MainFormHooks().DKMLogoFile = [logo] { return logo; };
    Form->SyncDKMDockItem();
    // The logo's file exists and is offered through the hook, so another size means that the
    // item's own tile was taken instead.
    EXPECT_NE(tile.size(), QSize(37, 23));
}

TEST_F(MainForm, SendFilesWithPendingStatementsShowsTheProcessingCenterAndTheCard)
{
    std::vector<QString> opened;
    RegisterEveryScreen(&opened);
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        return 1;
    });
    int flashes = 0;
    MainFormHooks().SendButtonFlash = [&flashes] { ++flashes; };
    // Opened is the one screen the click must lead to, and a null Card means that no card may
    // appear. One waiting row and three are both tried because the card's title differs between
    // "statement" and "statements".
    const struct
    {
        int Rows;
        const char *Opened;
        const char *Card;
    } cases[] = {
        {0, "send", nullptr},
        {1, "processing", "Finish the pending statement first"},
        {3, "processing", "Finish the pending statements first"},
    };
    for (const auto &c : cases) {
        // Cleared in each round so that the comparisons see only what this click caused.
        opened.clear();
        cards.clear();
        MainFormHooks().QueueRowCount = [rows = c.Rows] { return rows; };
        Form->AdvSmoothDock1ItemClick(DockSendFiles);
        // Exact equality also shows that the send screen did not open along with the Processing
        // Center.
        EXPECT_EQ(opened, (std::vector<QString>{QString::fromLatin1(c.Opened)})) << c.Rows;
        if (c.Card)
            EXPECT_EQ(cards, QStringList{QString::fromLatin1(c.Card)}) << c.Rows;
        else
            EXPECT_TRUE(cards.isEmpty());
    }
    // One flash for each of the two rounds with waiting rows; the empty queue gave none.
    EXPECT_EQ(flashes, 2);
    EXPECT_TRUE(Form->AdvSmoothDock1->Items()[DockSendFiles].Jumping);
}

TEST_F(MainForm, EscapeOrTheExitItemAsksAndStayingKeepsTheProgram)
{
    Form->EnsureExitDockItem();
    QStringList keys;
    SetCardAnswerHook([&keys](const TCardShowing &card) -> std::optional<int> {
        keys << card.Title;
        return 2;   // "Stay"
    });
    // The exit item is added at run time, so it is found by its tag and not by a fixed index.
    Form->AdvSmoothDock1ItemClick(Form->AdvSmoothDock1->IndexOfTag(QStringLiteral("EXIT")));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Form->AdvSmoothDock1, &escape);
    // One card from the item and one from Escape, so both roads ask the question.
    EXPECT_EQ(keys.size(), 2);
    // After two answers of "Stay" the global pointer to the form must still be set.
    EXPECT_NE(fTavrel, nullptr);
}

// The keyboard's road between a window of the program and the dock: the window hands it to the dock
// (MainWindowFocusDock, a window's Tab past its last control), and Tab past the dock's last item
// gives it back to that window's first control, Shift+Tab past the first item to its last.
TEST_F(MainForm, TabPastTheDocksEndsGoesBackToTheWindowTheKeyboardCameFrom)
{
    Form->ShowDock();
    QWidget window;
    auto *first = new QPushButton(QStringLiteral("First"), &window);
    auto *last = new QPushButton(QStringLiteral("Last"), &window);
    // There is no layout, so the second button is moved down to keep it from covering the first.
    last->move(0, 40);
    window.show();
    window.activateWindow();
    // Activation is up to the window system and comes later than the call, so the test waits for
    // it. It stops here if that fails, since the key presses that follow would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus starts on the last button, so finding it on the first one afterwards proves a real
    // choice and not just a return to where it was.
    last->setFocus();
    TDesktopDock *dock = Form->AdvSmoothDock1;

    ASSERT_TRUE(MainWindowFocusDock(true));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dock));
    // End goes to the dock's last item, and the Tab after it is the one that leaves the dock.
    QTest::keyClick(dock, Qt::Key_End);
    QTest::keyClick(dock, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "Tab past the dock's last item stayed in the dock";
    EXPECT_EQ(QApplication::focusWidget(), first);

    // The way back is the mirror image: the focus is now on the first button and must end up on
    // the last.
    ASSERT_TRUE(MainWindowFocusDock(false));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dock));
    QTest::keyClick(dock, Qt::Key_Home);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so that is what is sent.
    QTest::keyClick(dock, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), last);
}

TEST_F(MainForm, TheMenuShowsItsCommandsAndWhatsNewOnceBelowAbout)
{
    // A menu without commands shows just About and Close; the other entries wait for a command to
    // be set.
    EXPECT_EQ(Form->MenuCaptions(), (QStringList{"About", "-", "Close Tavrel"}));
    Form->SetMenuCommand(QStringLiteral("M1"), [] {});
    // This command has a handler now but is not in the list below; it appears only after
    // ShowAdminItems.
    Form->SetMenuCommand(QStringLiteral("MI_ManageUsers"), [] {});
    int whatsNew = 0;
    Form->EnsureWhatsNewMenuItem([&whatsNew] { ++whatsNew; });
    // The second call brings a different, empty handler. It must neither add a second entry nor
    // replace the first handler, which the count of 1 at the end confirms.
    Form->EnsureWhatsNewMenuItem([] {});
    EXPECT_EQ(Form->MenuCaptions(),
              (QStringList{"About", "What's new in Tavrel", "-", "Minimize Tavrel", "-", "Close Tavrel"}));
    Form->ShowAdminItems();   // an administrator signed in
    // The doubled ampersand is how Qt writes a literal one in a menu text; a single one would mark
    // a shortcut letter.
    EXPECT_TRUE(Form->MenuCaptions().contains(QStringLiteral("Manage Users && Workstations...")));
    Form->MenuItem(QStringLiteral("MI_WhatsNew"))->trigger();
    EXPECT_EQ(whatsNew, 1);
}

TEST_F(MainForm, BadgesTellWhatWaits)
{
    Form->EnsureExitDockItem();
    // Taken after the exit item is in place, since a list that grows may move its items and leave
    // a reference dangling.
    const TDockItem &academy = Form->AdvSmoothDock1->Items()[size_t(Form->AcademyDockItemIndex())];
    EXPECT_EQ(academy.BadgeCaption, QStringLiteral("New"));   // never opened, whatever the counters
    EXPECT_TRUE(academy.BadgeVisible);

    MainFormHooks().AcademyFirstClickDone = [] { return true; };
    MainFormHooks().AcademyAssignedOpen = [] { return 4; };
    MainFormHooks().AcademyOverdue = [] { return 1; };
    Form->UpdateAcademyDockBadge();
    // The caption counts the open lessons, 4, and not 4 plus 1: the overdue one is told by the red
    // colour and the hint.
    EXPECT_EQ(academy.BadgeCaption, QStringLiteral("4"));
    EXPECT_EQ(academy.BadgeColour, QColor(255, 0, 0));
    EXPECT_EQ(academy.Hint, QStringLiteral("4 assigned lessons waiting for you, 1 past the due date"));
    // The overdue hook still answers 1, so this also shows that no open lessons is enough to hide
    // the badge.
    MainFormHooks().AcademyAssignedOpen = [] { return 0; };
    Form->UpdateAcademyDockBadge();
    EXPECT_FALSE(academy.BadgeVisible);

    const TDockItem &dkm = Form->AdvSmoothDock1->Items()[size_t(Form->DKMDockItemIndex())];
    Form->UpdateDKMDockBadge(2);
    EXPECT_TRUE(dkm.BadgeVisible);
    EXPECT_EQ(dkm.BadgeCaption, QStringLiteral("2"));
    Form->UpdateDKMDockBadge(0);
    EXPECT_FALSE(dkm.BadgeVisible);
    // Only the start of the hint is compared, because the real clock supplies the time that
    // follows.
    EXPECT_TRUE(dkm.Hint.startsWith(QStringLiteral("Dokimo \u00B7 up to date (checked ")));
}

TEST_F(MainForm, TwoModalDialogsKeepTheDockBelowUntilBothClose)
{
    Form->ShowDock();
    // The dock has to be on top to begin with, or the checks for staying below would prove
    // nothing.
    ASSERT_TRUE(Form->AdvSmoothDock1->Topmost());
    QDialog first;
    first.setModal(true);
    QDialog second;
    second.setModal(true);
    // show does not block as exec would, so both dialogs can be open at once while the test goes
    // on.
    first.show();
    second.show();
    EXPECT_EQ(Form->FDockModalDepth, 2);
    EXPECT_FALSE(Form->AdvSmoothDock1->Topmost());
    second.hide();
    // One dialog is still open, so the depth has gone from 2 to 1 and the dock must not come back
    // up yet.
    EXPECT_FALSE(Form->AdvSmoothDock1->Topmost());
    first.hide();
    EXPECT_EQ(Form->FDockModalDepth, 0);
    EXPECT_TRUE(Form->AdvSmoothDock1->Topmost());
}

TEST(Splash, StartsWithATimerAndIgnoresClicksTheAboutBoxClosesOnClickOrEscape)
{
    TfSplash *splash = CreateSplash();
    splash->show();
    EXPECT_TRUE(splash->Timer1->Enabled());
    EXPECT_EQ(splash->Timer1->Interval(), 10000);
    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_TRUE(splash->isVisible());   // a click during start-up does nothing
    EXPECT_EQ(splash->BandLines().at(1), QStringLiteral("Starting up, connecting"));

    // When the timer fires the splash closes; shown again, it closes after 6 seconds.
    splash->Timer1->OnTimer();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->Timer1->Interval(), 6000);

    splash->ShowAbout();
    EXPECT_TRUE(splash->isVisible());
    // As an About box it has no time limit: with the timer off it stays until the user clicks or
    // presses Escape.
    EXPECT_FALSE(splash->Timer1->Enabled());
    EXPECT_FALSE(splash->ProgressVisible());
    EXPECT_TRUE(splash->BandLines().last().endsWith(QStringLiteral("click anywhere to close")));
    QTest::keyClick(splash, Qt::Key_Escape);
    EXPECT_FALSE(splash->isVisible());
    // Opened a second time because Escape has closed it; the click that was ignored during
    // start-up must close it now.
    splash->ShowAbout();
    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_FALSE(splash->isVisible());
    FreeSplash();
}

TEST(ShellScreenshots, SplashAboutDockAndTrayMenu)
{
    ClearShellScreens();
    std::vector<QString> opened;
    RegisterEveryScreen(&opened);
    TfSplash *splash = CreateSplash();
    splash->SetProgress(62);
    splash->show();
    EXPECT_TRUE(RenderWidgetToPng(splash, ArtifactPath(QStringLiteral("shell-splash.png"))));
    FreeSplash();
    // A new splash is made for the About box, so the progress set above does not carry over into
    // its picture.
    splash = CreateSplash();
    splash->ShowAbout();
    EXPECT_TRUE(RenderWidgetToPng(splash, ArtifactPath(QStringLiteral("shell-about.png"))));
    FreeSplash();

    TfTavrel *form = CreateMainForm();
    form->EnsureExitDockItem();
    form->SetDockTiles();
    form->ShowAdminItems();
    form->ShowDock();
    form->UpdateDKMDockBadge(2);
    MainFormHooks().AcademyFirstClickDone = [] { return true; };
    MainFormHooks().AcademyAssignedOpen = [] { return 3; };
    form->UpdateAcademyDockBadge();
    // Puts the pointer's highlight on one item without a mouse, so that the picture includes it.
    form->AdvSmoothDock1->SetHoverIndex(DockProcessing);
    // The dock is translucent: shown over a desktop-like background.
    const QPixmap dock = form->AdvSmoothDock1->grab();
    // The extra 40 pixels give a border of 20 around the dock, which is drawn at 20, 20. The
    // gradient fills the whole image first, because a new QImage has undefined contents.
    QImage shot(dock.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shot);
    QLinearGradient desktop(0, 0, shot.width(), shot.height());
    desktop.setColorAt(0, QColor(0x3A, 0x5F, 0x7F));
    desktop.setColorAt(1, QColor(0x8C, 0xA6, 0xB8));
    painter.fillRect(shot.rect(), desktop);
    painter.drawPixmap(20, 20, dock);
    painter.end();
    EXPECT_TRUE(shot.save(ArtifactPath(QStringLiteral("shell-dock.png"))));

    // Entries without a command stay out of the menu, so empty ones are set to fill the picture.
    form->SetMenuCommand(QStringLiteral("M1"), [] {});
    form->SetMenuCommand(QStringLiteral("C2"), [] {});
    form->SetMenuCommand(QStringLiteral("DeleteAll"), [] {});
    form->SetMenuCommand(QStringLiteral("F1"), [] {});
    form->EnsureWhatsNewMenuItem([] {});
    form->PopupSettings->popup(QPoint(100, 100));
    QApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(form->PopupSettings, ArtifactPath(QStringLiteral("shell-tray-menu.png"))));
    form->PopupSettings->hide();

    // Under a real X server (tests/shell/screenshots.sh runs this under Xvfb) the desktop itself is
    // captured: the splash over the dock, then the dock with its menu open.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QScreen *screen = QGuiApplication::primaryScreen();
        TfSplash *onScreen = CreateSplash();
        onScreen->SetProgress(35);
        onScreen->show();
        // grabWindow copies what the screen holds, so the splash must have been painted there
        // first. Window id 0 stands for the whole desktop, which brings in the dock that is still
        // showing behind it.
        EXPECT_TRUE(WaitUntilOnScreen(onScreen));
        EXPECT_TRUE(screen->grabWindow(0).save(ArtifactPath(QStringLiteral("xvfb-splash.png"))));
        FreeSplash();
        const QRect dockRect = form->AdvSmoothDock1->geometry();
        // Centred on the dock and 300 pixels above its top edge: for a dock that starts at y 900
        // the menu opens at 600.
        form->PopupSettings->popup(QPoint(dockRect.center().x(), dockRect.top() - 300));
        // The dock as it paints itself. (The menu closes itself at once on this window manager-less
        // server, so the picture shows the dock without it.)
        EXPECT_TRUE(WaitUntilOnScreen(form->AdvSmoothDock1));
        EXPECT_TRUE(screen->grabWindow(0).save(ArtifactPath(QStringLiteral("xvfb-dock-and-menu.png"))));
        form->PopupSettings->hide();
    }
    // The dock was needed up to the last capture, so the form is freed only now, and the global
    // registries after it.
    FreeMainForm();
    ClearShellScreens();
    MainFormHooks() = {};
}
