// The account settings window against the cloud stand-in: closing posts, Cancel drops, the type
// choices, the assumptions, the connection checks, the support lock, the firm key, and the guide's PDF.

#include "AdminFixture.h"
#include "Artifacts.h"

#include "clients/uAccountSettings.h"
#include "clients/uITGuide.h"
#include "platform/uIniFile.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "update/uSwitchOver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-document.h>
#include <poppler-page.h>

namespace {

// Fixture for the window tests. Each test runs on a freshly seeded firm and compares two places:
// Module->Table_Settings, the local row with any pending edit, and SettingsRow or SettingsWrites,
// what the service has stored or been sent. A change that sits only in the local row is still
// unsaved. Cards answers the message cards, so no test waits for a click.
class Settings : public AdminCloud
{
protected:
    void SetUp() override
    {
        AdminCloud::SetUp();
        SeedFirm();
        // Counted after SeedFirm, so the writes that seeding makes are not taken for writes of the
        // window.
        SeedWrites = int(AllSettingsWrites().size());
        AccountSettingsHooks() = {};
        // A copy of the dialog functions as they stood; TearDown puts it back after tests that
        // replace PickFolder, SaveFile or OpenFile.
        Dialogs = AdminDialogs();
        // The card script calls OnCard before it looks up the answer, so the card is drawn while
        // its window exists. A test that sets its own OnCard gets no card pictures.
        Cards.OnCard = [](const TCardShowing &card) {
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("admin"), CardPictureName(QStringLiteral("card_"), card.Title)));
        };
    }
    void TearDown() override
    {
        // The window goes first, while the tables and hooks it works with are still there. The
        // hooks are program-wide and hold lambdas that refer to a test's local variables, so they
        // must not last into the next test.
        Window.reset();
        AccountSettingsHooks() = {};
        AdminDialogs() = Dialogs;
        AdminCloud::TearDown();
    }
    // Makes a new window and destroys the one before it, so a reference from an earlier call must
    // not be used after a second one. The window is prepared but not put on the screen. To test
    // reopening, call PrepareShow again on the same window instead.
    TfAccountSettings &Show()
    {
        Window = std::make_unique<TfAccountSettings>();
        Window->PrepareShow();
        return *Window;
    }
    void Picture(const QString &name, int tab)
    {
        // The tab is chosen before drawing because the picture shows the window as it stands; the
        // tab stays selected afterwards.
        Window->FTabs->setCurrentIndex(tab);
        RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("admin"), name));
    }
    QJsonObject SettingsRow() { return Rows("TV_SETTINGS").first().toObject(); }
    // The settings GET answered without these fields (an older service).
    void ServiceWithout(const QStringList &fields)
    {
        // Starts from the stored row, so every other field keeps its real value. The named fields
        // are absent from the answer, not null, which is how the window's data module can tell
        // that they are not kept.
        QJsonObject row = SettingsRow();
        for (const QString &f : fields)
            row.remove(f);
        Control("/__test/script", {{"path", "/v1/data/TV_SETTINGS"}, {"method", "GET"}, {"count", 5}, {"status", 200},
                                   {"body", QString::fromUtf8(QJsonDocument(QJsonArray{row}).toJson())}});
    }
    // The settings writes since the firm was seeded.
    QStringList SettingsWrites()
    {
        // Skips the first SeedWrites entries: with 2 writes from seeding and 3 in all, one is
        // left. The list is empty when the window has sent nothing.
        return AllSettingsWrites().mid(SeedWrites);
    }
    QStringList AllSettingsWrites()
    {
        QStringList writes;
        // Each entry begins with its HTTP method, so anything that is not a GET counts as a write,
        // whichever method the save uses.
        for (const QString &r : Requests(QStringLiteral("/v1/data/TV_SETTINGS*")))
            if (!r.startsWith(QLatin1String("GET")))
                writes << r;
        return writes;
    }

    std::unique_ptr<TfAccountSettings> Window;
    TCardScript Cards;
    TAdminDialogs Dialogs;
    int SeedWrites = 0;
};

} // namespace

TEST_F(Settings, EscPostsAnEditAndCancelSendsNothing)
{
    TfAccountSettings &w = Show();
    // The keys are typed at the end of the stored text, so "Vendor Not Defined" becomes "Vendor
    // Not Defined Co" in the box.
    QTest::keyClicks(w.FVendor, QStringLiteral(" Co"));
    w.CancelClick();
    EXPECT_TRUE(SettingsWrites().isEmpty()) << SettingsWrites().join(',').toStdString();
    EXPECT_EQ(w.FVendor->text(), QStringLiteral("Vendor Not Defined"));

    // The same window is prepared again after Cancel. If the dropped edit had survived, the name
    // stored below would carry " Co" twice.
    w.PrepareShow();
    QTest::keyClicks(w.FVendor, QStringLiteral(" Co"));
    QTest::keyClick(&w, Qt::Key_Escape);
    // Exactly one write: Escape posts the edit once, and the Cancel before it added nothing to the
    // count.
    EXPECT_EQ(SettingsWrites().size(), 1);
    EXPECT_EQ(SettingsRow().value(QStringLiteral("VENDOR_NAME")).toString(), QStringLiteral("Vendor Not Defined Co"));
}

TEST_F(Settings, ARefusedPostKeepsTheWindowOpen)
{
    // BEN is no administrator, so the service refuses his settings writes. The window itself still
    // lets him type.
    SetBridgeUser(QStringLiteral("BEN"));
    TfAccountSettings &w = Show();
    QTest::keyClicks(w.FCustomer, QStringLiteral("!"));
    EXPECT_FALSE(w.SaveAndClose());
    EXPECT_TRUE(Cards.Titles.contains(QStringLiteral("Your changes were not saved")));
    // The row is still in edit after the refusal, so the typed text is not lost and can be posted
    // again or cancelled.
    EXPECT_EQ(Module->Table_Settings->State(), dsEdit);
    EXPECT_EQ(SettingsRow().value(QStringLiteral("CUSTOMER_NAME")).toString(), QStringLiteral("Customer Not Defined"));
}

TEST_F(Settings, TypeChoicesOnlyWhenTheServiceKeepsThem)
{
    TfAccountSettings &w = Show();
    // isHidden tells whether the control itself was hidden. isVisible would be false for every
    // control here, because the window is never shown.
    EXPECT_FALSE(w.FIncomeType->isHidden());
    // The account box gives up width to the type choice beside it; without the choice, further
    // down, it is as wide as the vendor box.
    EXPECT_LT(w.FIncome->width(), w.FVendor->width());
    w.FExpenseType->setCurrentIndex(3);
    EXPECT_EQ(Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT_TYPE")).AsString(),
              QStringLiteral("Cost of Goods Sold"));
    Picture(QStringLiteral("settings_accounts_types"), 0);
    // Choice 0 stands for no type and is stored as null, not as a type name.
    w.FExpenseType->setCurrentIndex(0);
    EXPECT_TRUE(Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT_TYPE")).IsNull());
    w.CancelClick();

    // The window is destroyed before the module whose settings table it edits. From here on w
    // refers to a window that is gone.
    Window.reset();
    Module.reset();
    // What was learned from the full row is cleared, and the shortened answer is scripted before
    // the tables open again, so the new module has to decide from a row without the type fields.
    DefaultTypesSupported = false;
    DefaultTypesCheckedAt = {};
    ServiceWithout({QStringLiteral("INCOME_ACCOUNT_TYPE"), QStringLiteral("EXPENSE_ACCOUNT_TYPE")});
    Module = std::make_unique<TDataModule1>();
    OpenTables();
    TfAccountSettings &old = Show();
    EXPECT_TRUE(old.FIncomeType->isHidden());
    EXPECT_EQ(old.FIncome->width(), old.FVendor->width());
    Picture(QStringLiteral("settings_accounts"), 0);
}

// The settings row refuses the edit a choice starts: the window shows the stored value again
// instead of one that will never be saved, and the error goes on to the program's handler.
TEST_F(Settings, AChoiceTheSettingsRowRefusesIsNotLeftShowing)
{
    TfAccountSettings &w = Show();
    ASSERT_FALSE(w.FIncomeType->isHidden());
    const int type = w.FExpenseType->currentIndex();
    const QString folder = w.FDkmPath->text();
    // Runs when the table is about to enter edit, so the throw stops the change before any field
    // is touched.
    Module->Table_Settings->BeforeEdit = [](TMemTable &) { throw std::runtime_error("the settings row is locked"); };
    // The window's handler runs inside setCurrentIndex, so its exception comes out of this call.
    // The index must already be back at the old one by then.
    EXPECT_THROW(w.FExpenseType->setCurrentIndex(3), std::runtime_error);
    EXPECT_EQ(w.FExpenseType->currentIndex(), type);
    EXPECT_THROW(w.FDkmPath->setText(QStringLiteral("/srv/statements")), std::runtime_error);
    EXPECT_EQ(w.FDkmPath->text(), folder);
    // Still browsing: the refused edit never began, so nothing is left that a later close could
    // post.
    EXPECT_EQ(Module->Table_Settings->State(), dsBrowse);
    Module->Table_Settings->BeforeEdit = nullptr;
    w.CancelClick();
    EXPECT_TRUE(SettingsWrites().isEmpty()) << SettingsWrites().join(',').toStdString();
}

TEST_F(Settings, TabsAndThePortalSwitch)
{
    int synced = 0;
    AccountSettingsHooks().SyncDKMDockItem = [&synced] { ++synced; };
    TfAccountSettings &w = Show();
    // The pictures in these tests pick their tab by number, 0 to 5, so adding or moving a tab
    // means changing those numbers too.
    ASSERT_EQ(w.FTabs->count(), 6);
    EXPECT_EQ(w.FTabs->tabText(0), QStringLiteral("  Default Accounts  "));
    EXPECT_EQ(w.FTabs->tabText(5), QStringLiteral("IT administrators"));
    EXPECT_TRUE(w.FDkmPath->text().endsWith(QStringLiteral("To Be Processed")));
    Picture(QStringLiteral("settings_qbo"), 1);
    Picture(QStringLiteral("settings_dokimo"), 2);
    // Switching the portal off greys the folder and tells the dock once; the second click below
    // switches it on again before a folder is picked.
    w.FDkmEnabled->click();
    EXPECT_FALSE(w.FDkmPath->isEnabled());
    EXPECT_EQ(synced, 1);
    Picture(QStringLiteral("settings_dokimo_off"), 2);
    w.FDkmEnabled->click();

    // Answers in place of the folder dialog, which would otherwise wait for a user.
    AdminDialogs().PickFolder = [](QWidget *, const QString &, const QString &) { return QStringLiteral("/srv/in"); };
    w.BrowseClick();
    EXPECT_EQ(Module->Table_Settings->FieldByName(QStringLiteral("DKM_DOWNLOADPATH")).AsString(), QStringLiteral("/srv/in"));
    w.ResetFolderClick();
    // Reset stores an empty text, not the default path. The box then shows the default, worked out
    // from the blank value, so the row holds no path of this workstation.
    EXPECT_EQ(Module->Table_Settings->FieldByName(QStringLiteral("DKM_DOWNLOADPATH")).AsString(), QString());
    EXPECT_TRUE(w.FDkmPath->text().endsWith(QStringLiteral("To Be Processed")));
    Picture(QStringLiteral("settings_misc"), 4);
    w.CancelClick();
}

TEST_F(Settings, AssumptionsSavedAndTheirFailures)
{
    int refreshed = 0;
    // Counts the dashboard refreshes, which here stand for successful saves: one after 2,5 and
    // none for the two entries that follow.
    AccountSettingsHooks().RefreshWebDashboard = [&refreshed] { ++refreshed; };
    TfAccountSettings &w = Show();
    EXPECT_EQ(w.FMinutes->text(), QStringLiteral("2"));
    w.FMinutes->setText(QStringLiteral("2,5"));
    // setText does not raise the signal for a finished edit as leaving the box does, so the
    // handler is called directly.
    w.RoiEditDone();
    EXPECT_DOUBLE_EQ(SettingsRow().value(QStringLiteral("MINUTES_PER_TX")).toDouble(), 2.5);
    EXPECT_EQ(refreshed, 1);
    w.FRate->setText(QStringLiteral("20000"));
    // 20000 is above the highest rate accepted, so the stored 30 returns to the box and nothing is
    // sent.
    w.RoiEditDone();
    EXPECT_EQ(w.FRate->text(), QStringLiteral("30"));
    w.FMinutes->setText(QStringLiteral("2.5004"));
    // 2.5004 is valid but differs from the stored 2.5 by only 0.0004, under the 0.001 that counts
    // as a change, so there is no save and no refresh.
    w.RoiEditDone();
    EXPECT_EQ(refreshed, 1);
    w.CancelClick();

    // The service refuses the save (a user who is no administrator): the stored values come back.
    SetBridgeUser(QStringLiteral("BEN"));
    TfAccountSettings &refused = Show();
    refused.FMinutes->setText(QStringLiteral("4"));
    refused.RoiEditDone();
    EXPECT_TRUE(Cards.Titles.contains(QStringLiteral("The assumptions were not saved")));
    EXPECT_EQ(refused.FMinutes->text(), QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(SettingsRow().value(QStringLiteral("MINUTES_PER_TX")).toDouble(), 2.5);
    // Nothing else was edited in this window, so the refused save leaves no pending edit. The next
    // test has one and ends in dsEdit instead.
    EXPECT_EQ(Module->Table_Settings->State(), dsBrowse);
}

// A default account typed in the same showing goes out with the figures: when the service refuses
// them, the account stays in the window's pending edit, the card says it was not saved either, and
// Save and close writes it without the figures.
TEST_F(Settings, ARefusedAssumptionsSaveKeepsATypedDefaultAccount)
{
    QStringList texts;
    // The labels are read while the card is up, since its window is only at hand during the call.
    // This replaces the fixture's drawing of cards.
    Cards.OnCard = [&texts](const TCardShowing &card) {
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
    };
    SetBridgeUser(QStringLiteral("BEN"));
    TfAccountSettings &w = Show();
    QTest::keyClicks(w.FIncome, QStringLiteral(" 2"));
    w.FMinutes->setText(QStringLiteral("4"));
    w.RoiEditDone();
    ASSERT_TRUE(Cards.Titles.contains(QStringLiteral("The assumptions were not saved")));
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Your other changes in this window were not saved either")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w.FMinutes->text(), QStringLiteral("2"));
    EXPECT_EQ(Module->Table_Settings->State(), dsEdit);
    EXPECT_EQ(w.FIncome->text(), QStringLiteral("Miscellaneous Income 2"));
    // The pending edit holds the old 2 again while the account keeps its typed text. If the
    // refused 4 stayed in the row, the later save would send it along.
    EXPECT_DOUBLE_EQ(Module->Table_Settings->FieldByName(QStringLiteral("MINUTES_PER_TX")).AsFloat(), 2.0);

    // ANNA's writes are accepted, so the same pending edit that BEN could not post now goes
    // through.
    SetBridgeUser(QStringLiteral("ANNA"));
    EXPECT_TRUE(w.SaveAndClose());
    EXPECT_EQ(SettingsRow().value(QStringLiteral("INCOME_ACCOUNT")).toString(), QStringLiteral("Miscellaneous Income 2"));
    EXPECT_DOUBLE_EQ(SettingsRow().value(QStringLiteral("MINUTES_PER_TX")).toDouble(), 2.0);

    // Without an edit of its own the card says nothing of other changes.
    texts.clear();
    SetBridgeUser(QStringLiteral("BEN"));
    TfAccountSettings &again = Show();
    again.FMinutes->setText(QStringLiteral("4"));
    again.RoiEditDone();
    EXPECT_FALSE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Your other changes"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Module->Table_Settings->State(), dsBrowse);
}

TEST_F(Settings, TestConnection)
{
    TfAccountSettings &w = Show();
    w.TestConnectionClick();
    EXPECT_EQ(w.StatusText(), QStringLiteral("Connected: the server is reachable and this workstation's key is accepted."));
    Picture(QStringLiteral("settings_connection_connected"), 3);
    SetBridgeApiKey(QStringLiteral("not-the-key"));
    w.TestConnectionClick();
    EXPECT_TRUE(w.StatusText().startsWith(QStringLiteral("Server is reachable, but the key was refused ("))) << w.StatusText().toStdString();
    Picture(QStringLiteral("settings_connection_refused"), 3);
    // Nothing is expected to listen at this address, so the connection itself fails. The key is
    // still the wrong one, but no server is reached to refuse it.
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    w.TestConnectionClick();
    EXPECT_TRUE(w.StatusText().startsWith(QStringLiteral("Could not reach the server: "))) << w.StatusText().toStdString();
    Picture(QStringLiteral("settings_connection_unreachable"), 3);
}

TEST_F(Settings, SupportLockAndTheFirmKey)
{
    Control("/__test/support-code", {{"code", "482913"}});
    QTemporaryDir data;
    // Keys are saved into a temporary folder, so the test leaves the workstation's own tavrel.ini
    // alone and can check whether a file was written.
    AccountSettingsHooks().SaveAccessKey = [&data](const QString &key) { SaveAccessKey(data.path(), key); };
    TfAccountSettings &w = Show();
    EXPECT_FALSE(w.KeySectionShown());
    Picture(QStringLiteral("settings_connection_locked"), 3);
    w.FMaster->setText(QStringLiteral("111111"));
    w.CheckSupportCode();
    EXPECT_FALSE(w.KeySectionShown());
    EXPECT_EQ(w.StatusText(), QStringLiteral("That is not today's support code."));
    w.FMaster->setText(QStringLiteral("482913"));
    w.CheckSupportCode();
    EXPECT_TRUE(w.KeySectionShown());
    Picture(QStringLiteral("settings_connection_unlocked"), 3);

    // A refused key changes nothing.
    const QString key = BridgeConfig().ApiKey;
    w.FKey->setText(QStringLiteral("someone-elses-key"));
    w.SaveKeyClick();
    EXPECT_TRUE(w.StatusText().startsWith(QStringLiteral("That key was refused by the server ("))) << w.StatusText().toStdString();
    EXPECT_EQ(BridgeConfig().ApiKey, key);
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("tavrel.ini"))));
    // An accepted one is stored, readable by its owner only.
    w.FKey->setText(QStringLiteral("  ") + key + QStringLiteral(" "));
    // The key was entered with spaces around it; they have to be dropped before the check, or a
    // correct key pasted with blanks would be refused.
    w.SaveKeyClick();
    EXPECT_EQ(w.StatusText(), QStringLiteral("Key verified and saved. This workstation now uses it for every connection."));
    const QFileInfo ini(data.filePath(QStringLiteral("tavrel.ini")));
    ASSERT_TRUE(ini.exists());
    // The mask keeps only the read bits of group and others; an empty result means neither is set.
    EXPECT_EQ(ini.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    Picture(QStringLiteral("settings_connection_key_saved"), 3);

    // Closing locks again; ten wrong codes lock every code out, the right one too.
    w.SaveAndClose();
    w.PrepareShow();
    EXPECT_FALSE(w.KeySectionShown());
    // Sends 100000 to 100009, none of which is the right code.
    for (int i = 0; i < 10; ++i) {
        w.FMaster->setText(QStringLiteral("%1").arg(100000 + i));
        w.CheckSupportCode();
    }
    w.FMaster->setText(QStringLiteral("482913"));
    w.CheckSupportCode();
    EXPECT_FALSE(w.KeySectionShown());
    EXPECT_TRUE(w.StatusText().startsWith(QStringLiteral("Too many wrong codes."))) << w.StatusText().toStdString();
    Picture(QStringLiteral("settings_connection_locked_out"), 3);
}

// The support code counts as accepted only when the service answered it: a captive portal's page or
// a word of plain text in place of the answer keeps the area locked and says the code could not be
// checked; a blank 200 the service carried out is its ordinary "yes".
TEST_F(Settings, APageInPlaceOfTheServicesAnswerDoesNotUnlockTheSupportArea)
{
    Control("/__test/support-code", {{"code", "482913"}});
    TfAccountSettings &w = Show();
    // The code entered is the right one in every case, so a locked area can only come from the
    // kind of answer. Carried_out marks the blank answer as one the service really gave.
    const struct
    {
        const char *Name;
        QJsonObject Answer;
        bool Unlocked;
    } cases[] = {
        {"a portal's page", {{"status", 200}, {"body", "<html><body>Sign in to the network</body></html>"}, {"content_type", "text/html"}}, false},
        {"a word of text", {{"status", 200}, {"body", "OK"}, {"content_type", "text/plain"}}, false},
        {"a blank 200, carried out", {{"status", 200}, {"body", ""}, {"carried_out", true}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Preparing the window locks the area again, so no case can pass on an unlock left by the
        // one before.
        w.PrepareShow();
        ASSERT_FALSE(w.KeySectionShown());
        QJsonObject script = c.Answer;
        script.insert("path", "/v1/support/code");
        script.insert("method", "POST");
        Control("/__test/script", script);
        w.FMaster->setText(QStringLiteral("482913"));
        w.CheckSupportCode();
        EXPECT_EQ(w.KeySectionShown(), c.Unlocked);
        if (!c.Unlocked) {
            // The message quotes status 200 because the request itself succeeded; it was the body
            // that could not be taken as the service's answer.
            EXPECT_EQ(w.StatusText(), QStringLiteral("Could not check the password: bridge HTTP 200"));
        }
        // Qt signals no change when a box is set to the text it already holds, so emptying it
        // makes the next case's code a new entry.
        w.FMaster->clear();
    }
}

TEST_F(Settings, TheGuideSavedAsPdf)
{
    TfAccountSettings &w = Show();
    ASSERT_NE(w.FGuide, nullptr);
    w.resize(w.size());
    w.FTabs->setCurrentIndex(5);
    // Unlike the other tests this one shows the window and handles the waiting events, so the
    // guide is laid out at its real size before it is scrolled.
    w.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.FGuide->FBar->isEnabled());
    Picture(QStringLiteral("settings_it_guide"), 5);
    w.FGuide->Wheel(-240 * 5);   // ten notches back: 600 pixels down
    EXPECT_EQ(w.FGuide->FScrollY, 600);
    Picture(QStringLiteral("settings_it_guide_scrolled"), 5);
    // A step of 100 is not enough for a notch and rounds to no movement; 240 then moves back 120
    // pixels, from 600 to 480.
    w.FGuide->Wheel(100);        // less than a notch
    EXPECT_EQ(w.FGuide->FScrollY, 600);
    w.FGuide->Wheel(240);
    EXPECT_EQ(w.FGuide->FScrollY, 480);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Tavrel IT Guide.pdf"));
    AdminDialogs().SaveFile = [&path](QWidget *, const QString &, const QString &, const QString &) { return path; };
    QString opened;
    AdminDialogs().OpenFile = [&opened](const QString &file) {
        opened = file;
        return true;
    };
    // Answer 1 is the card's blue button, which opens the file. An unlisted title would answer 2,
    // and opened would stay empty.
    Cards.Answer(QStringLiteral("The guide is saved"), {1});
    w.FGuide->SaveClick();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes, ITGuidePdf());
    EXPECT_EQ(opened, path);
    // Poppler reads from this buffer without copying it, so bytes must outlive doc; it does, being
    // declared first.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    ASSERT_TRUE(doc);
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        const poppler::byte_array utf8 = page->text().to_utf8();
        text += QString::fromUtf8(utf8.data(), int(utf8.size()));
    }
    text = text.normalized(QString::NormalizationForm_KC).simplified();   // ligatures as letters
    for (const char *heading : {"Tavrel for IT administrators", "Where Tavrel keeps its files", "Removing Tavrel"})
        EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;

    // A read-only folder (one that refuses root as well): the card, and no file.
    const QString denied = QStringLiteral("/proc/Tavrel IT Guide.pdf");
    AdminDialogs().SaveFile = [&denied](QWidget *, const QString &, const QString &, const QString &) { return denied; };
    w.FGuide->SaveClick();
    EXPECT_TRUE(Cards.Titles.contains(QStringLiteral("The guide was not saved")));
    EXPECT_FALSE(QFile::exists(denied));
    w.hide();
}

TEST_F(Settings, AdvancedReadModeMirrorsTheProcessingCenter)
{
    // These two variables play the processing center's state. The hooks refer to them directly, so
    // the test can change them behind the window's back and see what it picks up.
    bool on = true;
    bool enabled = true;
    int sets = 0;
    TAccountSettingsHooks &hooks = AccountSettingsHooks();
    hooks.HasAdvancedReadMode = [] { return true; };
    hooks.AdvancedReadMode = [&on] { return on; };
    hooks.AdvancedReadModeEnabled = [&enabled] { return enabled; };
    hooks.SetAdvancedReadMode = [&on, &sets](bool value) {
        on = value;
        ++sets;
    };
    TfAccountSettings &w = Show();
    EXPECT_TRUE(w.FAdvRead->isChecked());
    EXPECT_TRUE(w.FAdvRead->isEnabled());
    w.FAdvRead->click();
    EXPECT_FALSE(on);
    EXPECT_EQ(sets, 1);
    enabled = false;   // a send is running
    // The switch is read again at each preparation: off because the click above set it so, and
    // greyed because enabled is now false.
    w.PrepareShow();
    EXPECT_FALSE(w.FAdvRead->isChecked());
    EXPECT_FALSE(w.FAdvRead->isEnabled());
    w.CancelClick();
}

TEST_F(Settings, TheSupportCodeIsAskedAfterTypingStops)
{
    Control("/__test/support-code", {{"code", "246810"}});
    TfAccountSettings &w = Show();
    QTest::keyClicks(w.FMaster, QStringLiteral("246810"));
    EXPECT_FALSE(w.KeySectionShown());   // not before the pause
    // Runs the event loop while it waits, so the typing timer can fire and the code be checked; it
    // gives up after 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(w.KeySectionShown(), 5000);
    // A change locks at once; Enter asks without waiting.
    QTest::keyClick(w.FMaster, Qt::Key_Backspace);
    EXPECT_FALSE(w.KeySectionShown());
    QTest::keyClicks(w.FMaster, QStringLiteral("0"));
    // No events are waited for after the last digit, so the unlock checked next can only come from
    // Enter, not from the timer.
    QTest::keyClick(w.FMaster, Qt::Key_Return);
    EXPECT_TRUE(w.KeySectionShown());
    w.CancelClick();
    // Cancel locks the area just as a saving close does, so an accepted code does not outlast the
    // showing it was typed in.
    EXPECT_FALSE(w.KeySectionShown());
}
