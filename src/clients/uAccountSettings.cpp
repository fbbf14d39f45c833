/*
 * Builds and runs the account settings dialog. PrepareShow makes the tabs that do not exist yet,
 * reloads the controls that have no data binding and has to run before the dialog is shown. Bound
 * controls and a few handlers edit the firm's settings row, which SaveAndClose posts and
 * CancelClick drops. The ROI figures, the access key and this computer's read mode are acted on at
 * once instead. Loading flags and signal blockers keep the code's own refills from being taken for
 * user input, and the rest of the program is reached through replaceable hooks.
 */
#include "uAccountSettings.h"

#include "uAccountRules.h"
#include "uClientRow.h"
#include "uITGuide.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uBridgeKeyTry.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uFolders.h"
#include "platform/uMemTable.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uDataBinding.h"
#include "ui/uFonts.h"
#include "ui/uReconcileRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace {

// Everything is placed in fixed pixels. The tab widget is 645 - 16 = 629 wide, so text running
// from 24 to 24 + 577 = 601 leaves 28 free at the right.
constexpr int kWidth = 645;
constexpr int kHeight = 652;
constexpr int kLeft = 24;
constexpr int kInner = 577;   // the pages' text width

// The order matters: BuildAccountsTab walks this array in step with its captions, hints, initial
// texts and edit pointers. Each name serves both as the bound field and as the object name of the
// edit.
const char *const kNameFields[] = {"INCOME_ACCOUNT", "EXPENSE_ACCOUNT", "VENDOR_NAME", "CUSTOMER_NAME"};

QString DefaultDownloadFolder()
{
    return QDir::toNativeSeparators(ToBeProcessedDir());
}

// The id is percent-encoded, so that a space or an & in it stays part of the one value instead of
// breaking the query. Both key checks append this to their request.
QString PartnerQuery()
{
    return QStringLiteral("?partner=") + QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId));
}

QLabel *Heading(QWidget *page, const QString &text, int y)
{
    auto *label = new QLabel(text, page);
    label->setFont(UiSemiboldFont(16));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, CardColors::Brand);
    label->setPalette(p);
    label->setGeometry(kLeft, y, kInner, 24);
    return label;
}

// The text wraps inside a fixed height and does not push the controls below it down, so a longer
// text needs a larger height from the caller or its last lines are cut off.
QLabel *Text(QWidget *page, const QString &text, int y, int height, const QColor &colour = CardColors::Text,
             int left = kLeft, int width = kInner)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    label->setFont(UiFont(-12));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setGeometry(left, y, width, height);
    return label;
}

QLineEdit *Edit(QWidget *page, const QString &name, const QRect &geometry)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

QPushButton *Button(QWidget *page, const QString &caption, const QString &name, const QRect &geometry)
{
    auto *button = new QPushButton(caption, page);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

// The page starts without a parent: the caller passes it to addTab, and the tab widget owns it
// from then on. The palette colour is painted only because autoFillBackground is on.
QWidget *WhitePage()
{
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, Qt::white);
    page->setPalette(p);
    return page;
}

void Move(QWidget *w, int dy)
{
    w->move(w->x(), w->y() + dy);
}

// The one shared window, made by AccountSettingsWindow at its first call. The destructor clears
// the pointer, so a window destroyed in some other way leaves nothing dangling and the next call
// makes a new one.
TfAccountSettings *g_window = nullptr;

} // namespace

// One set for the whole program, returned by reference so that it can be filled in place. A hook
// may be unset, and the code below tests each one before calling it.
TAccountSettingsHooks &AccountSettingsHooks()
{
    static TAccountSettingsHooks hooks;
    return hooks;
}

// Returned by reference, so a caller can put its own function in place of a dialog. Both pickers
// give an empty string when the user cancels, which callers have to treat as no choice.
TAdminDialogs &AdminDialogs()
{
    static TAdminDialogs dialogs{
        .PickFolder = [](QWidget *owner, const QString &title, const QString &start) {
            return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
        },
        .SaveFile = [](QWidget *owner, const QString &title, const QString &filter, const QString &start) {
            QFileDialog dialog(owner, title, start, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // Used only when the typed name has no suffix: guide becomes guide.pdf.
            dialog.setDefaultSuffix(QStringLiteral("pdf"));
            dialog.setFileMode(QFileDialog::AnyFile);
            return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                            : QString();
        },
        .OpenFile = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
    };
    return dialogs;
}

TfAccountSettings *AccountSettingsWindow()
{
    if (!g_window)
        g_window = new TfAccountSettings;
    return g_window;
}

// Deleting a null pointer does nothing, so this may be called when the window was never made, or
// twice.
void FreeAccountSettings()
{
    delete g_window;
    g_window = nullptr;
}

// Only the timer is made here. The controls come with the first PrepareShow, which is why
// StatusText, KeySectionShown and LockAgain test their pointers before using them.
TfAccountSettings::TfAccountSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfAccountSettings"));
    setWindowTitle(QStringLiteral("Account Settings"));
    // Each change in the password edit restarts this single-shot timer, so the check goes out 600
    // ms after the last keystroke and not once for every character.
    FCodeTimer = new QTimer(this);
    FCodeTimer->setSingleShot(true);
    FCodeTimer->setInterval(600);
    connect(FCodeTimer, &QTimer::timeout, this, [this] { CheckSupportCode(); });
}

TfAccountSettings::~TfAccountSettings()
{
    // Only the shared window may clear the pointer. Destroying another instance must not make the
    // program lose the shared one.
    if (g_window == this)
        g_window = nullptr;
}

// Looked up at each call, so no outdated pointer is kept. The result is null while there is no
// data module, and callers then skip binding, storing or posting.
TMemTable *TfAccountSettings::Settings() const
{
    return DataModule1 ? DataModule1->Table_Settings : nullptr;
}

// --- building -----------------------------------------------------------------------------------

void TfAccountSettings::BuildLayout()
{
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFont(UiFont(-12));
    BuildCardHeader(this, kWidth, QStringLiteral("Account Settings"),
                    QStringLiteral("Firm defaults, integrations, and this workstation's connection"),
                    QStringLiteral("TVISETTINGS"));
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("FTabs"));
    // The tabs get the height left between the 104 pixels of the header and the 64 of the button
    // row: 652 - 104 - 64 = 484.
    FTabs->setGeometry(8, 104, kWidth - 16, kHeight - 104 - 64);
    // All six captions in one row, without scroll arrows.
    FTabs->setUsesScrollButtons(false);
    FTabs->tabBar()->setFont(UiFont(-12));
    FTabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 5px 7px; }"));
    auto *accounts = WhitePage();
    auto *qbo = WhitePage();
    auto *dkm = WhitePage();
    // The Connection, Miscellaneous and IT tabs are appended later by PrepareShow, so this page
    // keeps index 0, the one each showing starts on.
    FTabs->addTab(accounts, QStringLiteral("  Default Accounts  "));
    FTabs->addTab(qbo, QStringLiteral("  QuickBooks Online  "));
    FTabs->addTab(dkm, QStringLiteral("  Dokimo  "));
    BuildAccountsTab(accounts);
    BuildQboTab(qbo);
    BuildDkmTab(dkm);

    // The buttons are placed from the right edge: the save button starts at 645 - 24 - 170 = 451,
    // and Cancel runs from 329 to 439, leaving 12 pixels between them.
    auto *cancel = SetupCardButton(new TCardButton, this, kWidth - 24 - 170 - 12 - 110, kHeight - 52, 110, 38,
                                   QStringLiteral("Cancel"), CardColors::SecondaryButton, CardColors::Text,
                                   [this] { CancelClick(); });
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *save = SetupCardButton(new TCardButton, this, kWidth - 24 - 170, kHeight - 52, 170, 38,
                                 QStringLiteral("Save and close"), CardColors::Brand, Qt::white,
                                 [this] { SaveAndClose(); });
    save->setObjectName(QStringLiteral("btnSaveClose"));
    // Set last, after the three pages and both buttons exist. PrepareShow builds the layout only
    // while this is false.
    FLayoutBuilt = true;
}

// Lays out four captioned edits 84 pixels apart, at y 108, 192, 276 and 360, with a type box at
// the right end of the first two. All edits start at full width and overlap the boxes there;
// ShowTypeChoices narrows the first two whenever the boxes are shown.
void TfAccountSettings::BuildAccountsTab(QWidget *page)
{
    Heading(page, QStringLiteral("Defaults for Unclassified Transactions"), 16);
    // The caption stays empty here because its wording depends on whether types are offered.
    // ShowTypeChoices sets it at each showing.
    FAccountsHelp = SetupCardLabel(new TCardLabel, page, kLeft, 44, kInner, 56, QString(), -12, CardColors::Text, false,
                                   true, 0);
    FAccountsHelp->setObjectName(QStringLiteral("AccountsHelp"));
    const QString captions[] = {QStringLiteral("Default Income Account:"), QStringLiteral("Default Expense Account:"),
                                QStringLiteral("Default Vendor:"), QStringLiteral("Default Customer:")};
    const QString hints[] = {
        QStringLiteral("Used as the income account for any deposit that does not match a Chart of Accounts rule."),
        QStringLiteral("Used as the expense account for any check or withdrawal that does not match a Chart of Accounts "
                       "rule."),
        QStringLiteral("Used as the vendor on any check or withdrawal when Tavrel cannot identify one from the statement."),
        QStringLiteral("Used as the customer on any deposit when Tavrel cannot identify one from the statement.")};
    // These texts are set before the binding is made, and they are what the edits show when there
    // is no settings table.
    const QString initial[] = {QStringLiteral("Miscellaneous Income"), QStringLiteral("To Be Classified"),
                               QStringLiteral("Vendor Not Defined"), QStringLiteral("Customer Not Defined")};
    // Pointers to the member pointers, so that one loop can fill all four. The order has to match
    // kNameFields, or an edit would be tied to another one's field.
    QLineEdit **edits[] = {&FIncome, &FExpense, &FVendor, &FCustomer};
    FIncomeFullW = kInner;
    for (int i = 0; i < 4; ++i) {
        const int y = 108 + i * 84;
        Text(page, captions[i], y, 18)->setFont(UiSemiboldFont(13));
        QLineEdit *edit = Edit(page, QString::fromLatin1(kNameFields[i]), QRect(kLeft, y + 20, kInner, 28));
        edit->setText(initial[i]);
        edit->setToolTip(hints[i]);
        Text(page, hints[i], y + 52, 30, CardColors::Secondary);
        *edits[i] = edit;
        if (TMemTable *t = Settings())
            TDataBinding::BindLineEdit(edit, *t, QString::fromLatin1(kNameFields[i]));
    }
    const QString typeHint = QStringLiteral("The type Tavrel gives this account when a client's QuickBooks does not have "
                                            "it yet. Ask each time: Tavrel asks you then.");
    for (bool income : {true, false}) {
        auto *box = new QComboBox(page);
        box->setObjectName(income ? QStringLiteral("IncomeType") : QStringLiteral("ExpenseType"));
        box->addItems(AccountTypeChoices(income));
        box->setToolTip(typeHint);
        const int y = 108 + (income ? 0 : 84);
        box->setGeometry(kLeft + kInner - 190, y + 20, 190, 28);
        auto *caption = Text(page, QStringLiteral("Account type:"), y, 18, CardColors::Text, kLeft + kInner - 190, 190);
        // ShowTypeChoices finds the caption by this derived name, so the suffix has to be the same
        // in both places.
        caption->setObjectName(box->objectName() + QStringLiteral("Caption"));
        caption->setFont(UiSemiboldFont(13));
        // Connected only after the entries are in. Filling an empty box moves its index from -1 to
        // 0, and TypeChosen would take that for a choice and store an empty type.
        connect(box, &QComboBox::currentIndexChanged, this, [this, income](int index) { TypeChosen(income, index); });
        (income ? FIncomeType : FExpenseType) = box;
    }
}

void TfAccountSettings::BuildQboTab(QWidget *page)
{
    Heading(page, QStringLiteral("QuickBooks Online Integration"), 16);
    FQboEnabled = new QCheckBox(QStringLiteral("Enable QuickBooks Online integration"), page);
    FQboEnabled->setObjectName(QStringLiteral("QBO_ENABLED"));
    FQboEnabled->setGeometry(kLeft, 52, kInner, 24);
    FQboEnabled->setToolTip(QStringLiteral("Turn on QuickBooks Online support in Tavrel. While off, all QBO options on "
                                           "the client screen are hidden."));
    // The binding is made once, when the tab is built. The data module therefore has to exist
    // before the first showing for the box to be tied to the row.
    if (TMemTable *t = Settings())
        TDataBinding::BindCheckBox(FQboEnabled, *t, QStringLiteral("QBO_ENABLED"));
    Text(page,
         QStringLiteral("Connect Tavrel directly to QuickBooks Online. The connection details come with your Tavrel "
                        "account, so there is nothing to set up here. Turn it on, then click \"Connect to QuickBooks "
                        "Online\" on each client in the Clients screen."),
         88, 60);
}

void TfAccountSettings::BuildDkmTab(QWidget *page)
{
    Heading(page, QStringLiteral("Dokimo Integration"), 16);
    FDkmEnabled = new QCheckBox(QStringLiteral("Enable Dokimo integration"), page);
    FDkmEnabled->setObjectName(QStringLiteral("DKM_ENABLED"));
    FDkmEnabled->setGeometry(kLeft, 52, kInner, 24);
    FDkmEnabled->setToolTip(
        QStringLiteral("Turn on Dokimo support in Tavrel. While off, the Dokimo screen and its menu are hidden."));
    if (TMemTable *t = Settings())
        TDataBinding::BindCheckBox(FDkmEnabled, *t, QStringLiteral("DKM_ENABLED"));
    // From here on a toggle reaches EnablePortalControls, which uses the path edit, both buttons
    // and the subfolder box without a null test. Nothing may flip this box until they have been
    // created further down.
    connect(FDkmEnabled, &QCheckBox::toggled, this, [this] { PortalSwitched(); });
    Text(page,
         QStringLiteral("Pull the bank statements your clients uploaded to Dokimo straight into Tavrel. The connection "
                        "is set up automatically by your Tavrel account, there is nothing to configure here."),
         84, 40);
    Text(page, QStringLiteral("Bank statement download folder"), 136, 20)->setFont(UiSemiboldFont(13));
    Text(page, QStringLiteral("Where imported statements are saved before sending."), 158, 18, CardColors::Secondary);
    FDkmPath = Edit(page, QStringLiteral("DKM_DOWNLOADPATH"), QRect(kLeft, 180, kInner - 200, 28));
    // This edit has no data binding because it can differ from its field: it shows the default
    // folder while the field is empty. FillDownloadFolder and StoreDownloadFolder do the reading
    // and writing instead.
    connect(FDkmPath, &QLineEdit::textChanged, this, [this](const QString &text) { StoreDownloadFolder(text); });
    FBrowse = Button(page, QStringLiteral("Browse..."), QStringLiteral("btnBrowse"), QRect(kLeft + kInner - 190, 180, 92, 28));
    FReset = Button(page, QStringLiteral("Reset"), QStringLiteral("btnReset"), QRect(kLeft + kInner - 92, 180, 92, 28));
    FReset->setToolTip(QStringLiteral("Reset to the default folder"));
    connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(FReset, &QPushButton::clicked, this, [this] { ResetFolderClick(); });
    FSubFolder = new QCheckBox(QStringLiteral("Put each Windows user's downloads in their own subfolder"), page);
    FSubFolder->setObjectName(QStringLiteral("DKM_USEUSERSUBFOLDER"));
    FSubFolder->setGeometry(kLeft, 220, kInner, 24);
    FSubFolder->setToolTip(QStringLiteral("Recommended when several Windows users share this PC (e.g. a terminal server) "
                                          "so their downloads never overwrite each other."));
    if (TMemTable *t = Settings())
        TDataBinding::BindCheckBox(FSubFolder, *t, QStringLiteral("DKM_USEUSERSUBFOLDER"));
}

// Stacks the tab from the top down. The key section at y 284 and the local data section below it
// are widgets of their own, so that ApplyLock can hide the first and slide the second into its
// place.
void TfAccountSettings::BuildConnectionTab()
{
    QWidget *page = WhitePage();
    FConnPage = page;
    page->setObjectName(QStringLiteral("ConnectionTab"));
    FTabs->addTab(page, QStringLiteral("Connection"));
    Heading(page, QStringLiteral("Cloud Connection"), 14);
    Text(page, QStringLiteral("Tavrel stores your firm's data securely in the cloud. This page shows how this workstation "
                              "connects."),
         40, 34);
    Text(page, QStringLiteral("Server"), 80, 18, CardColors::Secondary);
    auto *server = Text(page, BridgeConfig().BaseURL, 98, 18);
    server->setObjectName(QStringLiteral("ServerAddress"));
    server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *test = Button(page, QStringLiteral("Test connection"), QStringLiteral("btnTestConnection"),
                        QRect(kLeft + kInner - 150, 84, 150, 30));
    connect(test, &QPushButton::clicked, this, [this] { TestConnectionClick(); });
    FStatus = Text(page, QString(), 122, 36);
    FStatus->setObjectName(QStringLiteral("ConnStatus"));

    Heading(page, QStringLiteral("Firm Access Key"), 164);
    Text(page, QStringLiteral("The key that links this office to its cloud data. Only Corvane support should ever need to "
                              "change it."),
         190, 34);
    Text(page, QStringLiteral("Master password (Corvane support)"), 228, 18, CardColors::Secondary);
    FMaster = Edit(page, QStringLiteral("MasterPassword"), QRect(kLeft, 248, 220, 28));
    FMaster->setEchoMode(QLineEdit::Password);
    // Any change to the password hides the key section at once, so an earlier acceptance does not
    // outlive the text it was given for. The timer then has the new text checked.
    connect(FMaster, &QLineEdit::textChanged, this, [this] {
        ApplyLock(false);
        FCodeTimer->start();
    });
    // Enter skips the wait. Stopping the timer first avoids a second request for the same text.
    connect(FMaster, &QLineEdit::returnPressed, this, [this] {
        FCodeTimer->stop();
        CheckSupportCode();
    });
    Text(page, QStringLiteral("Ask support for today's password to view or change the access key."), 248, 34, CardColors::Secondary,
         kLeft + 236, kInner - 236);

    FKeySection = new QWidget(page);
    FKeySection->setObjectName(QStringLiteral("KeySection"));
    // The height of the key section is also the distance the section below travels: its top is 284
    // + 70 = 354 while the key is shown and 284 while it is hidden.
    FConnGateH = 70;
    FKeySection->setGeometry(0, 284, kWidth - 16, FConnGateH);
    Text(FKeySection, QStringLiteral("This firm's access key"), 4, 18, CardColors::Secondary);
    FKey = Edit(FKeySection, QStringLiteral("AccessKey"), QRect(kLeft, 24, kInner - 200, 28));
    FKey->setEchoMode(QLineEdit::Password);
    auto *paste = Button(FKeySection, QStringLiteral("Paste"), QStringLiteral("btnPaste"),
                         QRect(kLeft + kInner - 190, 24, 80, 28));
    auto *saveKey = Button(FKeySection, QStringLiteral("Save key"), QStringLiteral("btnSaveKey"),
                           QRect(kLeft + kInner - 100, 24, 100, 28));
    connect(paste, &QPushButton::clicked, this, [this] { PasteClick(); });
    connect(saveKey, &QPushButton::clicked, this, [this] { SaveKeyClick(); });

    FBelowKey = new QWidget(page);
    FBelowKey->setObjectName(QStringLiteral("LocalDataSection"));
    FBelowKey->setGeometry(0, 284 + FConnGateH, kWidth - 16, 110);
    Heading(FBelowKey, QStringLiteral("Local Data"), 6);
    FLocalData = Button(FBelowKey, QStringLiteral("Check for un-migrated local data..."), QStringLiteral("btnLocalData"),
                        QRect(kLeft, 38, 260, 30));
    connect(FLocalData, &QPushButton::clicked, this, [this] { LocalDataClick(); });
    FLocalHint = Text(FBelowKey, QStringLiteral("Compares this computer's old Tavrel files with the server."), 74, 34,
                      CardColors::Secondary);
    FLocalHint->setObjectName(QStringLiteral("LocalDataHint"));
    // The lower section has just been placed at its unlocked position, so it does not count as
    // shifted yet. The first ApplyLock(false), from ResetConnection, moves it up.
    FConnShifted = false;
    FConnBuilt = true;
}

void TfAccountSettings::BuildMiscTab()
{
    QWidget *page = WhitePage();
    FMiscPage = page;
    page->setObjectName(QStringLiteral("MiscTab"));
    FTabs->addTab(page, QStringLiteral("Miscellaneous"));
    Heading(page, QStringLiteral("Preferences"), 14);
    Text(page, QStringLiteral("Vizi Duviz is for the whole firm, Advanced Read Mode for this computer only. Changes apply "
                              "at once."),
         40, 34, CardColors::Secondary);
    FAutoPilot = new QCheckBox(QStringLiteral("Use \"Vizi Duviz\" mode"), page);
    FAutoPilot->setObjectName(QStringLiteral("AUTO_PILOT"));
    FAutoPilot->setGeometry(kLeft, 78, kInner, 24);
    if (TMemTable *t = Settings())
        TDataBinding::BindCheckBox(FAutoPilot, *t, QStringLiteral("AUTO_PILOT"));
    Text(page, QStringLiteral("For the whole firm: every computer processes statements start to finish without pausing for "
                              "a review between steps. Recommended once your rules are stable."),
         102, 34, CardColors::Secondary, kLeft + 22, kInner - 22);
    FAdvRead = new QCheckBox(QStringLiteral("Advanced Read Mode"), page);
    FAdvRead->setObjectName(QStringLiteral("AdvancedReadMode"));
    FAdvRead->setGeometry(kLeft, 144, kInner, 24);
    // Uses clicked and not toggled, because setChecked does not emit clicked: only the user's own
    // action changes the mode, not the refill in PrepareShow.
    connect(FAdvRead, &QCheckBox::clicked, this, [this] { AdvancedReadClick(); });
    Text(page, QStringLiteral("This computer only. PDF statements get the Advanced Read (on by default). CSV files are "
                              "always read as they are, also when they go in the same send as PDF statements."),
         168, 34, CardColors::Secondary, kLeft + 22, kInner - 22);

    Heading(page, QStringLiteral("ROI Assumptions"), 218);
    Text(page, QStringLiteral("How the Dashboard turns processed transactions into hours and dollars saved. For the whole "
                              "firm, changes apply to the Dashboard right away."),
         244, 34, CardColors::Secondary);
    Text(page, QStringLiteral("Minutes saved per transaction"), 286, 18);
    FMinutes = Edit(page, QStringLiteral("MinutesPerTx"), QRect(kLeft, 306, 180, 28));
    Text(page, QStringLiteral("Bookkeeper hourly rate ($)"), 286, 18, CardColors::Text, kLeft + 200, 220);
    FRate = Edit(page, QStringLiteral("HourlyRate"), QRect(kLeft + 200, 306, 180, 28));
    Text(page, QStringLiteral("Example: 2 minutes at $30/hour = one saved hour ($30) every 30 transactions."), 344, 18,
         CardColors::Secondary);
    // The signal editingFinished comes on Enter or when the focus leaves, not at each key. While
    // 15 is being typed, the 1 alone is not saved.
    for (QLineEdit *edit : {FMinutes, FRate})
        connect(edit, &QLineEdit::editingFinished, this, [this] { RoiEditDone(); });
    FMiscBuilt = true;
}

void TfAccountSettings::BuildITTab()
{
    // Set before the attempt, so a failed build is logged once and not repeated at each showing.
    // The exception stops here and the window opens without the tab.
    FITBuilt = true;
    try {
        FGuide = new TITGuide(FTabs, this);
    } catch (const std::exception &e) {
        qWarning("account settings: the IT administrators tab was not built: %s", e.what());
    }
}

// --- every showing ------------------------------------------------------------------------------

void TfAccountSettings::PrepareShow()
{
    // Each part is built once and kept, while everything after the building runs at each showing.
    // BuildLayout has to come first, because the other three add their pages to its FTabs.
    if (!FLayoutBuilt)
        BuildLayout();
    if (!FConnBuilt)
        BuildConnectionTab();
    if (!FMiscBuilt)
        BuildMiscTab();
    if (!FITBuilt)
        BuildITTab();
    if (FAdvRead) {
        const TAccountSettingsHooks &hooks = AccountSettingsHooks();
        // When the program has no such mode or a hook is unset, the box ends up unchecked and
        // disabled. It can be changed only when AdvancedReadModeEnabled also agrees.
        const bool has = hooks.HasAdvancedReadMode && hooks.HasAdvancedReadMode();
        const QSignalBlocker quiet(FAdvRead);
        FAdvRead->setChecked(has && hooks.AdvancedReadMode && hooks.AdvancedReadMode());
        FAdvRead->setEnabled(has && hooks.AdvancedReadModeEnabled && hooks.AdvancedReadModeEnabled());
    }
    FillRoiEdits();
    ShowTypeChoices();
    // The password and any status text left from the last showing are cleared here, so the tab
    // opens locked each time.
    ResetConnection();
    FTabs->setCurrentIndex(0);
    // From here on PortalSwitched compares the box with FPortalShown and calls the dock hook only
    // when they differ. The present state of the box is the starting point, so opening the window
    // alone triggers nothing.
    FPortalWatched = true;
    FPortalShown = FDkmEnabled->isChecked();
    FillDownloadFolder();
    EnablePortalControls();
}

int TfAccountSettings::ShowModal()
{
    PrepareShow();
    CenterFormIn(this, OwnerWorkArea(parentWidget()));
    // A window taller than the work area would be centred with its top above the screen. Moving it
    // to 0 keeps the title bar within reach.
    if (y() < 0)
        move(x(), 0);
    return ExecCard(this, QStringLiteral("account_settings"), QStringLiteral("Account Settings"));
}

// Fits the first tab to what the server can store. With default types the two edits shrink to 577
// - 190 - 12 = 375, which leaves a 12-pixel gap before the boxes; without them the boxes and their
// captions are hidden and the edits take the full width again.
void TfAccountSettings::ShowTypeChoices()
{
    const bool types = DataModule1 && DataModule1->ServerKeepsDefaultTypes();
    const int editW = types ? kInner - 190 - 12 : kInner;
    FIncome->resize(editW, FIncome->height());
    FExpense->resize(editW, FExpense->height());
    for (QComboBox *box : {FIncomeType, FExpenseType}) {
        box->setVisible(types);
        if (auto *caption = box->parentWidget()->findChild<QLabel *>(box->objectName() + QStringLiteral("Caption")))
            caption->setVisible(types);
    }
    FAccountsHelp->SetCaption(
        types ? QStringLiteral("Tavrel uses these when a transaction matches no rule. If a client's QuickBooks does not have "
                               "the income or expense account yet, Tavrel creates it with the account type you choose "
                               "here. Choose Ask each time to pick the type when it happens.")
              : QStringLiteral("Tavrel uses these when a transaction matches no rule. If a client's QuickBooks does not have "
                               "one of them yet, Tavrel offers to create it before anything is sent."));
    // FillTypeChoices uses DataModule1 without a null test. That holds here because types is false
    // when there is no data module.
    if (types)
        FillTypeChoices();
}

// Puts the stored types into both boxes; DataModule1 must exist. An unknown stored type selects
// entry 0, and without the flag the index change could make TypeChosen overwrite that type with an
// empty one.
void TfAccountSettings::FillTypeChoices()
{
    FTypesLoading = true;
    FIncomeType->setCurrentIndex(AccountTypeChoiceIndex(true, DataModule1->DefaultAccountType(true)));
    FExpenseType->setCurrentIndex(AccountTypeChoiceIndex(false, DataModule1->DefaultAccountType(false)));
    FTypesLoading = false;
}

void TfAccountSettings::TypeChosen(bool income, int index)
{
    // Index changes made by FillTypeChoices are not choices of the user and are not stored.
    if (FTypesLoading || !DataModule1)
        return;
    // A choice the settings row did not take is not left showing: the stored one comes back, and
    // the error goes on to the program's handler (a refused edit, EAbort, has told already).
    try {
        DataModule1->SetDefaultAccountType(income, AccountTypeForChoice(income, index));
    } catch (...) {
        FillTypeChoices();
        throw;
    }
}

// Also serves to undo a bad or refused entry, by writing the stored figures over the typed ones.
// Calling setText does not emit editingFinished, so this does not start RoiEditDone again.
void TfAccountSettings::FillRoiEdits()
{
    if (!FMinutes || !DataModule1)
        return;
    FMinutes->setText(FormatRoiNumber(DataModule1->RoiMinutesPerTx()));
    FRate->setText(FormatRoiNumber(DataModule1->RoiHourlyRate()));
}

// Runs when either edit is finished and judges both together, so one bad figure puts both back:
// with 241 minutes, over the limit of 240, a changed rate is dropped as well. Figures equal to the
// stored ones end at d.Save being false, and nothing is sent.
void TfAccountSettings::RoiEditDone()
{
    if (!DataModule1)
        return;
    const double storedMinutes = DataModule1->RoiMinutesPerTx();
    const double storedRate = DataModule1->RoiHourlyRate();
    const TRoiDecision d = DecideRoi(FMinutes->text(), FRate->text(), storedMinutes, storedRate);
    if (!d.Valid) {
        FillRoiEdits();
        return;
    }
    if (!d.Save)
        return;
    // The figures go out with the row's pending edit, if the user has one (a default name typed, a
    // type chosen): a refused save takes back only the figures and keeps the rest of that edit.
    TMemTable *t = Settings();
    // Read before the save, because the call may itself change the state of the row. It decides
    // whether the message tells the user about other changes still unsaved.
    const bool otherEdits = t && (t->State() == dsEdit || t->State() == dsInsert);
    try {
        DataModule1->SetRoiSettings(d.Minutes, d.Rate);
    } catch (const std::exception &e) {
        // The class and text of the error go to the log only; the card below speaks in general
        // terms.
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SETTINGS"),
                  QStringLiteral("time saved assumptions not saved: %1: %2")
                      .arg(ErrorClassName(e), ErrorMessage(e)));
        // The stored figures go back before the card opens. Should the card, by taking the focus,
        // fire editingFinished again, that run sees the stored figures and not the refused ones.
        FillRoiEdits();
        const QString kept = QStringLiteral("\r\n\r\nYour other changes in this window were not saved either. They are "
                                            "still here and are saved when you click Save and close.");
        InformCard(QStringLiteral("The assumptions were not saved"), QString(),
                   QStringLiteral("Tavrel couldn't save them just now. Please try again in a moment.\r\n\r\nTavrel kept a "
                                  "note of what happened for the Tavrel team.")
                       + (otherEdits ? kept : QString()),
                   QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        return;
    }
    // Rewrites the edits in their short form, so a typed 2,50 now reads 2.5. The dashboard is
    // refreshed only on this path, after a save that succeeded.
    FillRoiEdits();
    if (AccountSettingsHooks().RefreshWebDashboard)
        AccountSettingsHooks().RefreshWebDashboard();
}

// Hands the mode to the program's hooks and not to the settings row, so it takes effect at once
// and CancelClick does not bring the old value back.
void TfAccountSettings::AdvancedReadClick()
{
    const TAccountSettingsHooks &hooks = AccountSettingsHooks();
    if (!hooks.HasAdvancedReadMode || !hooks.HasAdvancedReadMode() || !hooks.AdvancedReadMode ||
        !hooks.SetAdvancedReadMode)
        return;
    const bool now = FAdvRead->isChecked();
    // The old value has to be read before SetAdvancedReadMode replaces it, since the activity
    // entry records both.
    const bool before = hooks.AdvancedReadMode();
    if (now == before)
        return;
    const auto text = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    ActLog(QStringLiteral("SETTINGS"), QStringLiteral("changed"), QStringLiteral("Advanced Read Mode"),
           ActDetails("name", QStringLiteral("Advanced Read Mode"), "old", text(before), "new", text(now), "scope",
                      QStringLiteral("computer")),
           QStringLiteral("ok"), -1);
    hooks.SetAdvancedReadMode(now);
}

// --- the portal's download folder ---------------------------------------------------------------

void TfAccountSettings::FillDownloadFolder()
{
    TMemTable *t = Settings();
    // An inactive table or a missing column counts as nothing stored, and the edit then shows the
    // default folder.
    const QString stored = t && t->Active() && t->FindField(QStringLiteral("DKM_DOWNLOADPATH"))
                               ? t->FieldByName(QStringLiteral("DKM_DOWNLOADPATH")).AsString()
                               : QString();
    // Without the flag, setText would run StoreDownloadFolder and write this user's default folder
    // into the row that the whole firm shares.
    FDKMPathLoading = true;
    FDkmPath->setText(DownloadFolderShown(stored, DefaultDownloadFolder()));
    FDKMPathLoading = false;
}

// Runs at each change of the text, so a typed path reaches the field letter by letter but goes out
// only when the row is posted. An emptied edit stores an empty text, which FillDownloadFolder
// later shows as the default folder.
void TfAccountSettings::StoreDownloadFolder(const QString &text)
{
    if (FDKMPathLoading)
        return;
    TMemTable *t = Settings();
    if (!t || !t->Active() || !t->FindField(QStringLiteral("DKM_DOWNLOADPATH")))
        return;
    // As with the type choices: a folder the row did not take is not left showing.
    try {
        // Only the first change has to open the row for editing. Later ones join the edit already
        // under way, including one begun by another control.
        if (t->State() == dsBrowse)
            t->Edit();
        t->FieldByName(QStringLiteral("DKM_DOWNLOADPATH")).SetAsString(text.trimmed());
    } catch (...) {
        FillDownloadFolder();
        throw;
    }
}

void TfAccountSettings::BrowseClick()
{
    const QString start = FDkmPath->text().trimmed().isEmpty() ? DefaultDownloadFolder() : FDkmPath->text().trimmed();
    const QString chosen =
        AdminDialogs().PickFolder(this, QStringLiteral("Choose the default download folder for bank statements"), start);
    // A cancelled dialog leaves the edit as it was. A chosen folder needs no write of its own
    // here, because setText fires textChanged and StoreDownloadFolder stores it.
    if (!chosen.isEmpty())
        FDkmPath->setText(QDir::toNativeSeparators(chosen));
}

void TfAccountSettings::ResetFolderClick()
{
    // Our default lies in each user's own home: the firm-wide field is emptied so every user gets theirs.
    FDKMPathLoading = true;
    // The edit shows the default while the field is about to become empty. The flag keeps
    // StoreDownloadFolder from storing the shown path instead.
    FDkmPath->setText(DefaultDownloadFolder());
    FDKMPathLoading = false;
    TMemTable *t = Settings();
    if (!t || !t->Active() || !t->FindField(QStringLiteral("DKM_DOWNLOADPATH")))
        return;
    if (t->State() == dsBrowse)
        t->Edit();
    t->FieldByName(QStringLiteral("DKM_DOWNLOADPATH")).SetAsString(QString());
}

void TfAccountSettings::EnablePortalControls()
{
    const bool on = FDkmEnabled->isChecked();
    // The casts give the list a single element type; without them the compiler could not deduce
    // one from the different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(FDkmPath), static_cast<QWidget *>(FBrowse),
                       static_cast<QWidget *>(FReset), static_cast<QWidget *>(FSubFolder)})
        w->setEnabled(on);
}

void TfAccountSettings::PortalSwitched()
{
    // The controls follow the box straight away, even when the code below leaves early and the
    // dock item is not touched.
    EnablePortalControls();
    const bool on = FDkmEnabled->isChecked();
    // The box flips while its binding puts the row into edit state; act once the field holds it.
    TMemTable *t = Settings();
    const TField *field = t && t->Active() ? t->FindField(QStringLiteral("DKM_ENABLED")) : nullptr;
    // A field that disagrees with the box means the change is still in progress. FPortalShown
    // stays as it is, so a later toggle still counts as a change. Without a field, the box alone
    // decides.
    if (field && field->AsBoolean() != on)
        return;
    if (!FPortalWatched || on == FPortalShown)
        return;
    // Remembered before the hook is called, so a toggle that arrives while the hook runs is
    // compared with the new state.
    FPortalShown = on;
    if (AccountSettingsHooks().SyncDKMDockItem)
        AccountSettingsHooks().SyncDKMDockItem();
}

// --- the Connection tab -------------------------------------------------------------------------

void TfAccountSettings::Status(const QString &text, const QColor &colour)
{
    FStatus->setText(text);
    QPalette p = FStatus->palette();
    p.setColor(QPalette::WindowText, colour);
    FStatus->setPalette(p);
}

QString TfAccountSettings::StatusText() const
{
    return FStatus ? FStatus->text() : QString();
}

// Tests isHidden because isVisible is also false while another tab is in front or the window is
// closed, whatever the state of the lock.
bool TfAccountSettings::KeySectionShown() const
{
    return FKeySection && !FKeySection->isHidden();
}

// Puts the tab back to its starting state, with the configured key in the edit and any unsaved one
// gone. It uses the controls without testing them, so BuildConnectionTab has to have run.
void TfAccountSettings::ResetConnection()
{
    {
        // Keeps the clearing from running the textChanged handler, which would start the timer.
        // The inner block ends the blocking before the other controls are reset.
        const QSignalBlocker quiet(FMaster);
        FMaster->clear();
    }
    FCodeTimer->stop();
    FKey->setText(BridgeConfig().ApiKey);
    Status(QString(), CardColors::Text);
    ApplyLock(false);
}

// Shows or hides the key section and moves the section below to match. FConnShifted is true while
// that section sits 70 pixels higher, in the place of the hidden key.
void TfAccountSettings::ApplyLock(bool open)
{
    FKeySection->setVisible(open);
    // Leaves when the section is already in place. The first ApplyLock(false) moves it from 354 to
    // 284; a second one finds FConnShifted true and stops here. Without this test each keystroke
    // in the password edit would push it up by another 70 pixels.
    if (open == !FConnShifted)
        return;
    Move(FBelowKey, open ? FConnGateH : -FConnGateH);
    FConnShifted = !open;
}

// Called on both ways of closing, before done. Stopping the timer keeps a password typed just
// before from being sent once the window is closed.
void TfAccountSettings::LockAgain()
{
    if (!FMaster)
        return;
    const QSignalBlocker quiet(FMaster);
    FMaster->clear();
    FCodeTimer->stop();
    ApplyLock(false);
}

// Lets the service decide whether the password is right: a call that returns without an exception
// counts as acceptance. Runs from the timer or on Enter, and an empty text locks without a
// request.
void TfAccountSettings::CheckSupportCode()
{
    const QString code = FMaster->text().trimmed();
    if (code.isEmpty()) {
        ApplyLock(false);
        return;
    }
    // Stays false on every path that throws, so a network failure locks the section just as a
    // refusal does.
    bool accepted = false;
    QString refusal;
    try {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/support/code"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"code", code}}).toJson(QJsonDocument::Compact)));
        accepted = true;
    } catch (const EBridgeHTTP &e) {
        // With status 403 the service has judged the password, and its own message is shown. Other
        // statuses get a prefix, so that a check that failed does not read as a wrong password.
        refusal = e.Status == 403 ? e.Message() : QStringLiteral("Could not check the password: ") + e.Message();
    } catch (const std::exception &e) {
        refusal = QStringLiteral("Could not check the password: ") + ErrorMessage(e);
    }
    // Only the text still in the edit unlocks: a change while the service answered is checked anew.
    if (FMaster->text().trimmed() != code)
        return;
    ApplyLock(accepted);
    if (accepted)
        Status(QString(), CardColors::Text);
    else
        Status(refusal, CardColors::Danger);
}

// Works in two steps, so that the user learns which part fails: first whether the server answers
// at all, then whether it accepts this workstation's key.
void TfAccountSettings::TestConnectionClick()
{
    Status(QStringLiteral("Checking..."), CardColors::Secondary);
    QString answer;
    try {
        answer = BridgeGet(QStringLiteral("/v1/ping"));
        // Some other page answering at the address is not enough: the answer has to be a JSON
        // object with a status entry. The exception thrown otherwise is reported by the handler
        // below like a failed connection.
        const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
        if (!doc.isObject() || !doc.object().contains(QStringLiteral("status")))
            throw std::runtime_error("unexpected answer");
    } catch (const std::exception &e) {
        Status(QStringLiteral("Could not reach the server: ") + ErrorMessage(e), CardColors::Danger);
        return;
    }
    try {
        // The returned data is not used; what counts is whether the call throws.
        BridgeGet(QStringLiteral("/v1/data/VERSION") + PartnerQuery());
        Status(QStringLiteral("Connected: the server is reachable and this workstation's key is accepted."), CardColors::Success);
    } catch (const std::exception &e) {
        Status(QStringLiteral("Server is reachable, but the key was refused (%1). Enter the correct key below.")
                   .arg(ErrorMessage(e)),
               CardColors::Danger);
    }
}

// Only fills the edit. The key is neither checked nor stored until SaveKeyClick, and trimming
// drops a line break copied along with it.
void TfAccountSettings::PasteClick()
{
    FKey->setText(QApplication::clipboard()->text().trimmed());
}

// Tries the typed key before storing it. An empty key, a failed check and a failed store each end
// with a message of their own, and the message of success comes only after all steps have passed.
void TfAccountSettings::SaveKeyClick()
{
    const QString key = FKey->text().trimmed();
    if (key.isEmpty()) {
        Status(QStringLiteral("The key is empty. Paste the key support gave you first."), CardColors::Danger);
        return;
    }
    try {
        // Sends the request with the typed key instead of the configured one, so a key that fails
        // here has replaced nothing.
        BridgeGetWithKey(QStringLiteral("/v1/data/VERSION") + PartnerQuery(), key);
    } catch (const std::exception &e) {
        Status(QStringLiteral("That key was refused by the server (%1). Nothing was saved. Check it and try again.")
                   .arg(ErrorMessage(e)),
               CardColors::Danger);
        return;
    }
    try {
        // The hook takes the place of SetBridgeApiKey and does not add to it, so a hook that is
        // set has to do the storing itself.
        if (AccountSettingsHooks().SaveAccessKey)
            AccountSettingsHooks().SaveAccessKey(key);
        else
            SetBridgeApiKey(key);
    } catch (const std::exception &e) {
        Status(QStringLiteral("The key was accepted but could not be stored on this computer (%1).").arg(ErrorMessage(e)),
               CardColors::Danger);
        return;
    }
    Status(QStringLiteral("Key verified and saved. This workstation now uses it for every connection."), CardColors::Success);
}

void TfAccountSettings::LocalDataClick()
{
    // A second click during a check is ignored. Otherwise it would read "Checking..." as the
    // button's caption and put that back at the end.
    if (LeftoverCheckRunning())
        return;
    const QString caption = FLocalData->text();
    const QString hint = FLocalHint->text();
    FLocalData->setText(QStringLiteral("Checking..."));
    // The check reports its progress into the hint label. The two texts saved above are put back
    // once it returns.
    RunLeftoverCheck(false, [this](const QString &text) { FLocalHint->setText(text); });
    FLocalData->setText(caption);
    FLocalHint->setText(hint);
}

// --- closing ------------------------------------------------------------------------------------

bool TfAccountSettings::SaveAndClose()
{
    TMemTable *t = Settings();
    // Only a row in edit or insert state has something to post. With nothing pending the window
    // simply closes.
    if (t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert)) {
        try {
            t->Post();
        } catch (const std::exception &e) {
            InformCard(QStringLiteral("Your changes were not saved"), QStringLiteral("The settings stay open"),
                       QStringLiteral("Could not save: %1\r\n\r\nYour changes are still in the window. Save again, or "
                                      "click Cancel to drop them.")
                           .arg(ErrorMessage(e)),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"));
            // Returns before LockAgain and done, so the window stays open, and the row is not
            // cancelled. The user can save again or choose Cancel.
            return false;
        }
    }
    LockAgain();
    done(QDialog::Accepted);
    return true;
}

void TfAccountSettings::CancelClick()
{
    // The row has to be cancelled before the bindings are refreshed, or they would load the very
    // values being dropped.
    if (TMemTable *t = Settings(); t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
        t->Cancel();
    // Brings the bound controls back in line with the row. If that flips the portal box back,
    // PortalSwitched runs and the dock item follows. The type boxes, the folder edit and the ROI
    // edits have no binding and are refilled by the next PrepareShow.
    for (TDataBinding *binding : findChildren<TDataBinding *>())
        binding->Refresh();
    LockAgain();
    // Calls done directly, because reject is overridden below and would save instead of
    // cancelling.
    done(QDialog::Rejected);
}

// Esc and the close box (QDialog's close event rejects) save; a refused save keeps the window open.
void TfAccountSettings::reject()
{
    // SaveAndClose ends through done and not through reject, so this does not call itself again.
    SaveAndClose();
}
