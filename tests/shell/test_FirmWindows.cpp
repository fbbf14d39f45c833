// The firm's windows from the tray menu against the cloud stand-in: the firm details post and
// cancel, the supported banks' PDF (and its failure card, and Esc), the messages' hide switch and
// the reload on close. Pictures of the three windows, the tray menu, the cards and the dock's
// badges go to the artifact folder.
#include "shell/uFirmWindows.h"

#include "ShellCloud.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uTrayCommands.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataStartup.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "ui/uCardTestHook.h"

#include "Artifacts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shellcloud;

namespace {

QString Png(const QString &name)
{
    return ArtifactPng(QStringLiteral("shell"), name);
}

class FirmWindows : public CloudSuite
{
protected:
    void SetUp() override
    {
        CloudSuite::SetUp();
        // A failed ASSERT in the base only returns from the base's own SetUp, so without this test
        // the code below would go on without a usable Cloud.
        if (HasFatalFailure())
            return;
        Control(*Cloud, "POST", QStringLiteral("/__test/banks"), R"({"status":0})");
        // The windows are made afresh over this test's data module, also where an earlier case of
        // the program (the program's own start) left its module and windows behind.
        FreeFirmWindows();
        // The earlier module is only set aside, not freed. TearDown puts the pointer back once
        // this test's module is gone.
        Earlier = DataModule1;
        DataModule1 = nullptr;
        Data = std::make_unique<TDataModule1>();
        // The closing slash is needed because file names are appended to FDataDir directly, as in
        // FDataDir + "identification.ini".
        Data->FDataDir = QDir(Folder.path()).absolutePath() + QLatin1Char('/');
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return 1;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture's pointer, so it is removed before the fixture goes. The
        // windows are freed before the data module they were made over.
        SetCardAnswerHook({});
        FreeFirmWindows();
        Data.reset();
        DataModule1 = Earlier;
        ResetBridgeForTests();
    }

    // Lists the data requests whose id is above since, so the caller takes LastRequestId just
    // before the action it wants to watch. Each line is method, table and filter: a GET on
    // /v1/data/MESSAGES with filter=read1 in its query becomes "GET MESSAGES read1". Without a
    // filter the last part is empty and the line ends in a blank, which the expected texts must
    // keep.
    QStringList ExchangesSince(qint64 since) const
    {
        QStringList lines;
        for (const QJsonValue &value : Requests(*Cloud, QStringLiteral("/v1/data/*"))) {
            const QJsonObject request = value.toObject();
            if (qint64(request.value(QStringLiteral("id")).toDouble()) > since)
                lines << request.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                             + request.value(QStringLiteral("path")).toString().section('/', 3, 3)
                             + QLatin1Char(' ') + request.value(QStringLiteral("query")).toString().section("filter=", 1, 1).section('&', 0, 0);
        }
        return lines;
    }

    QTemporaryDir Folder;
    std::unique_ptr<TDataModule1> Data;
    TDataModule1 *Earlier = nullptr;
    QStringList Cards;
};

} // namespace

TEST_F(FirmWindows, FirmDetailsPostWritesTheIdentificationFileAndCancelRestoresTheRow)
{
    {
        // The inner block ends the writer's life before the loader opens the same file.
        TIniFile ini(Data->FDataDir + QStringLiteral("identification.ini"));
        ini.WriteString(QStringLiteral("Identification"), QStringLiteral("Registration_ID"), kPartner);
        ini.WriteString(QStringLiteral("Identification"), QStringLiteral("Name"), QStringLiteral("Harbor & Pine CPAs"));
        ini.WriteString(QStringLiteral("Identification"), QStringLiteral("City"), QStringLiteral("Portland"));
    }
    TMemTable &firm = *Data->Table_Identification;
    ASSERT_TRUE(LoadIdentificationFile(firm, Data->FDataDir));
    TfSettings *window = CreateSettingsWindow();
    window->show();
    QLineEdit *name = window->Edit(QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Harbor & Pine CPAs"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" Tavrel Settings"));
    EXPECT_EQ(window->size(), QSize(617, 375));
    EXPECT_TRUE(RenderWidgetToPng(window, Png(QStringLiteral("firm-details"))));

    name->setText(QStringLiteral("Harbor & Pine LLP"));
    // Qt emits textEdited only for typing by the user, not for setText, so the signal is sent by
    // hand to make the window take the new text as an edit.
    emit name->textEdited(name->text());
    window->PostClick();
    // A new TIniFile is read here, which shows that the post reached the file and not just the row
    // in memory.
    EXPECT_EQ(TIniFile(Data->FDataDir + QStringLiteral("identification.ini"))
                  .ReadString(QStringLiteral("Identification"), QStringLiteral("Name"), QString()),
              QStringLiteral("Harbor & Pine LLP"));

    // Cancel is checked in three places: the edit field and the row go back to Portland, and the
    // file has never held Salem.
    QLineEdit *city = window->Edit(QStringLiteral("City"));
    city->setText(QStringLiteral("Salem"));
    emit city->textEdited(city->text());
    window->CancelClick();
    EXPECT_EQ(city->text(), QStringLiteral("Portland"));
    EXPECT_EQ(firm.FieldByName(QStringLiteral("City")).AsString(), QStringLiteral("Portland"));
    EXPECT_EQ(TIniFile(Data->FDataDir + QStringLiteral("identification.ini"))
                  .ReadString(QStringLiteral("Identification"), QStringLiteral("City"), QString()),
              QStringLiteral("Portland"));
}

TEST_F(FirmWindows, SupportedBanksShowsTheServicesPdfAndClosesOnEsc)
{
    TfBanks *window = CreateBanksWindow();
    window->resize(900, 700);
    // The qualified call bypasses virtual dispatch, so no override of setVisible in TfBanks runs.
    // The test then calls LoadDocument itself and can check its result.
    window->QWidget::setVisible(true);
    ASSERT_TRUE(window->LoadDocument());
    EXPECT_EQ(window->PageCount(), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Financial Institutions supported by the V.A.R.O. Platform"));
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(RenderWidgetToPng(window, Png(QStringLiteral("supported-banks"))));
    // The loading message may be absent, in which case its picture is simply left out.
    if (QWidget *loading = window->LoadingMessage()) {
        EXPECT_TRUE(RenderWidgetToPng(loading, Png(QStringLiteral("supported-banks-loading"))));
    }

    // Esc closes it from the window and from the viewer alike.
    for (QWidget *target : {static_cast<QWidget *>(window), static_cast<QWidget *>(window->gtPDFViewer1)}) {
        // Shown again in each round, because the Esc of the round before has closed it. The event
        // is sent straight to the target, so it does not depend on which widget has the focus.
        window->show();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &esc);
        EXPECT_FALSE(window->isVisible()) << target->objectName().toStdString();
    }
}

TEST_F(FirmWindows, AFailedBanksLoadGivesACardAndClosesTheWindow)
{
    // Set after SetUp, which put the status back to 0; the next test's SetUp does so again.
    Control(*Cloud, "POST", QStringLiteral("/__test/banks"), R"({"status":500})");
    TfBanks *window = CreateBanksWindow();
    window->QWidget::setVisible(true);
    EXPECT_FALSE(window->LoadDocument());
    // Comparing the whole list also proves that the failure gave one card and not several.
    EXPECT_EQ(Cards, QStringList{QStringLiteral("Supported banks")});
    EXPECT_FALSE(window->isVisible());
    // Bytes that are no PDF count as a failure too, even when they did arrive.
    EXPECT_FALSE(window->ShowDocument(QByteArray("not a pdf")));
}

TEST_F(FirmWindows, TheHideSwitchWritesReadAndClosingReloadsBothMessageTables)
{
    const QString partner = QStringLiteral("?partner=") + kPartner;
    // Both messages are stored at the service with READ 1, before the two tables are opened, so
    // that each table finds them there.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/MESSAGES") + partner,
               QStringLiteral(R"({"TITLE":"Welcome to Tavrel","MESSAGE":"Your firm's data is ready.","READ":1,"DATE-TIME":"2025-01-15T09:30:00.000Z"})"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/MESSAGES") + partner,
               QStringLiteral(R"({"TITLE":"Scheduled maintenance","MESSAGE":"Sunday 2:00 to 2:30 AM the service pauses.","READ":1,"DATE-TIME":"2025-01-16T09:30:00.000Z"})"));
    Data->Table_Messages->Open();
    Data->Table_Messages_New->Open();
    TfMessages *window = CreateMessagesWindow();
    window->show();
    EXPECT_EQ(window->TitleLabel->text(), QStringLiteral("Welcome to Tavrel"));
    // The service's time stamp is shown as a local date and time, not as the text it travels in.
    EXPECT_EQ(window->DateLabel->text(),
              TLocaleService::FormatDateTime(QDateTime(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC).toLocalTime()));
    EXPECT_FALSE(window->ReadSwitch->isChecked());   // READ 1 reads "Off"
    // The first button steps on to the later message and the second one steps back. The switch
    // below therefore acts on "Welcome to Tavrel".
    window->AdvSmoothButton1Click();
    EXPECT_EQ(window->TitleLabel->text(), QStringLiteral("Scheduled maintenance"));
    window->AdvSmoothButton2Click();
    EXPECT_EQ(window->MessageMemo->toPlainText(), QStringLiteral("Your firm's data is ready."));

    // Taken after the set-up traffic, so that the posts and the opening of the tables are not
    // listed.
    qint64 since = LastRequestId();
    window->ReadSwitch->click();
    EXPECT_TRUE(window->ReadSwitch->isChecked());
    // The switch shows the reverse of the field: on is READ 0, off is READ 1. One click must cost
    // exactly one PUT.
    EXPECT_EQ(Data->Table_Messages->FieldByName(QStringLiteral("READ")).AsInteger(), 0);
    EXPECT_EQ(ExchangesSince(since), QStringList{QStringLiteral("PUT MESSAGES ")});
    EXPECT_TRUE(RenderWidgetToPng(window, Png(QStringLiteral("messages"))));

    since = LastRequestId();
    window->close();
    // List equality checks the order too: the read1 request comes first, then the one without a
    // filter.
    EXPECT_EQ(ExchangesSince(since), (QStringList{QStringLiteral("GET MESSAGES read1"), QStringLiteral("GET MESSAGES ")}));
    // One of the two messages now has READ 0, so only "Scheduled maintenance" is left in the new
    // messages.
    EXPECT_EQ(Data->Table_Messages_New->RecordCount(), 1);
}

TEST(FirmWindowPictures, TrayMenusCardsAndDockBadges)
{
    // Screens, hooks and tray commands are global to the program, so they are emptied here and
    // again at the end, to keep this test and its neighbours apart.
    ClearShellScreens();
    MainFormHooks() = {};
    ResetTrayCommandsForTests();
    TfTavrel *form = CreateMainForm();
    SetTrayMenuCommands(TrayCommands());
    SetTrayMenuCommands(FirmWindowCommands());
    SetShellScreen(TShellScreen::ActivityWindow, [] {});
    // popup returns at once, unlike exec, and processEvents gives the menu the chance to lay
    // itself out before it is drawn. The captions are returned so that the same opening serves the
    // picture and the checks.
    const auto menu = [form](const QString &name) {
        form->PopupSettings->popup(QPoint(100, 100));
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(form->PopupSettings, Png(name)));
        const QStringList captions = form->MenuCaptions();
        form->PopupSettings->hide();
        return captions;
    };
    const QStringList user = menu(QStringLiteral("tray-menu-user"));
    EXPECT_FALSE(user.contains(QStringLiteral("Firm Details...")));
    EXPECT_TRUE(user.contains(QStringLiteral("Supported Banks...")));
    EXPECT_TRUE(user.contains(QStringLiteral("Messages...")));
    EXPECT_TRUE(user.contains(QStringLiteral("Close QuickBooks (Force Quit)")));
    // The same menu is opened a second time, and only now may it offer the firm's details.
    form->ShowAdminItems();
    const QStringList admin = menu(QStringLiteral("tray-menu-administrator"));
    EXPECT_TRUE(admin.contains(QStringLiteral("Firm Details...")));

    // The released and the pending cards as the user sees them.
    QStringList shown;
    SetCardAnswerHook([&shown](const TCardShowing &card) -> std::optional<int> {
        // The hook runs while the card exists, which is the moment to take its picture. A title
        // other than "QuickBooks released" is filed as the pending card, so the check of shown
        // below is what proves that the right two came, in this order.
        EXPECT_TRUE(RenderWidgetToPng(card.Window, Png(card.Title == QLatin1String("QuickBooks released")
                                                           ? QStringLiteral("card-released")
                                                           : QStringLiteral("card-pending"))));
        shown << card.Title;
        return 2;   // keep the statements
    });
    form->MenuItem(QStringLiteral("PopupReleaseQB"))->trigger();
    form->DeleteAllClick(nullptr);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("QuickBooks released"), QStringLiteral("Pending transactions found")}));
    SetCardAnswerHook({});

    // The dock with the portal's count and the Academy's states.
    SetShellScreen(TShellScreen::DKMSync, [] {});
    SetShellScreen(TShellScreen::Academy, [] {});
    MainFormHooks().DKMActive = [] { return true; };
    form->EnsureExitDockItem();
    form->SetDockTiles();
    form->ShowDock();
    form->SyncDKMDockItem();
    form->UpdateDKMDockBadge(4);
    const auto dockPicture = [form](const QString &name) {
        const QPixmap dock = form->AdvSmoothDock1->grab();
        // The image is 40 pixels larger each way, which leaves a margin of 20 on all sides: a dock
        // of 600 by 90 gives 640 by 130. A new QImage holds undefined pixels, so the fill has to
        // cover the whole of it before the dock is drawn.
        QImage shot(dock.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shot);
        painter.fillRect(shot.rect(), QColor(0x3A, 0x5F, 0x7F));
        painter.drawPixmap(20, 20, dock);
        painter.end();
        EXPECT_TRUE(shot.save(Png(name)));
    };
    // The four states in turn: never opened, four open lessons with one overdue, two open with
    // none overdue, and nothing open.
    const struct
    {
        bool Opened;
        int Open;
        int Overdue;
        const char *Name;
    } academy[] = {{false, 0, 0, "dock-badges-academy-new"}, {true, 4, 1, "dock-badges-academy-overdue"},
                   {true, 2, 0, "dock-badges-academy-assigned"}, {true, 0, 0, "dock-badges-academy-none"}};
    for (const auto &a : academy) {
        // The hooks take a copy of the case, because they stay in place after the loop variable is
        // gone.
        MainFormHooks().AcademyFirstClickDone = [a] { return a.Opened; };
        MainFormHooks().AcademyAssignedOpen = [a] { return a.Open; };
        MainFormHooks().AcademyOverdue = [a] { return a.Overdue; };
        form->UpdateAcademyDockBadge();
        dockPicture(QString::fromLatin1(a.Name));
    }
    // The form is freed while the hooks and screens still stand; they are emptied only after it.
    FreeMainForm();
    MainFormHooks() = {};
    ClearShellScreens();
    ResetTrayCommandsForTests();
}
