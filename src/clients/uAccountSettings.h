#pragma once

// The administrators' settings window of the firm (TfAccountSettings): the firm's settings row on
// the service (default names and account types, QuickBooks Online and portal switches, the portal's
// download folder, the assumptions of the dashboard, the Vizi Duviz mode) and what is this
// computer's own (Advanced Read Mode, the firm access key). One instance for the life of the
// process, shown modally from the dock's settings item. Main thread only.

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TCardButton;
class TCardLabel;
class TITGuide;
class TMemTable;

// What the window needs of the subsystems above it; filled in the program's wiring.
struct TAccountSettingsHooks
{
    // The Processing Center's Advanced Read Mode switch: whether the window exists, its state and
    // enabled state, and setting it (which takes the choice over for this computer's sends).
    std::function<bool()> HasAdvancedReadMode;
    std::function<bool()> AdvancedReadMode;
    std::function<bool()> AdvancedReadModeEnabled;
    std::function<void(bool)> SetAdvancedReadMode;
    // The main window shows or hides the portal's dock item after DKM_ENABLED changed.
    std::function<void()> SyncDKMDockItem;
    // An open web dashboard reloads its data after the assumptions changed.
    std::function<void()> RefreshWebDashboard;
    // Stores a key the service accepted for this workstation (data folder's configuration, then current).
    std::function<void(const QString &key)> SaveAccessKey;
};

TAccountSettingsHooks &AccountSettingsHooks();

// The folder picker, the save dialog and the file opener of the window and its guide; tests answer
// them. Each default shows the real dialog or asks the desktop.
struct TAdminDialogs
{
    // The chosen folder; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &title, const QString &start)> PickFolder;
    // The chosen file; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &title, const QString &filter, const QString &start)> SaveFile;
    std::function<bool(const QString &path)> OpenFile;
};

TAdminDialogs &AdminDialogs();

class TfAccountSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfAccountSettings(QWidget *parent = nullptr);
    ~TfAccountSettings() override;

    // The steps of every showing (builds what is not built yet); ShowModal runs them and shows the window.
    void PrepareShow();
    int ShowModal();

    // Closing: "Save and close", Esc and the close box post a pending edit of the settings row;
    // false (the window stays open, the service's text on a card) when the service refuses it.
    bool SaveAndClose();
    void CancelClick();

    void TestConnectionClick();
    void SaveKeyClick();
    void PasteClick();
    void CheckSupportCode();
    void LocalDataClick();
    void RoiEditDone();
    void BrowseClick();
    void ResetFolderClick();
    void AdvancedReadClick();

    // What the window shows (for tests).
    bool KeySectionShown() const;   // for tests
    QString StatusText() const;     // for tests

    // Controls reached by the tests by object name too.
    QTabWidget *FTabs = nullptr;
    QLineEdit *FIncome = nullptr;
    QLineEdit *FExpense = nullptr;
    QLineEdit *FVendor = nullptr;
    QLineEdit *FCustomer = nullptr;
    QComboBox *FIncomeType = nullptr;
    QComboBox *FExpenseType = nullptr;
    TCardLabel *FAccountsHelp = nullptr;
    QCheckBox *FQboEnabled = nullptr;
    QCheckBox *FDkmEnabled = nullptr;
    QLineEdit *FDkmPath = nullptr;
    QPushButton *FBrowse = nullptr;
    QPushButton *FReset = nullptr;
    QCheckBox *FSubFolder = nullptr;
    QLineEdit *FMaster = nullptr;
    QLineEdit *FKey = nullptr;
    QLabel *FStatus = nullptr;
    QPushButton *FLocalData = nullptr;
    QLabel *FLocalHint = nullptr;
    QCheckBox *FAutoPilot = nullptr;
    QCheckBox *FAdvRead = nullptr;
    QLineEdit *FMinutes = nullptr;
    QLineEdit *FRate = nullptr;
    TITGuide *FGuide = nullptr;

    bool FLayoutBuilt = false;
    bool FConnBuilt = false;
    bool FMiscBuilt = false;
    bool FITBuilt = false;
    bool FTypesLoading = false;
    bool FDKMPathLoading = false;
    int FConnGateH = 0;
    bool FConnShifted = false;

protected:
    void reject() override;

private:
    TMemTable *Settings() const;
    void BuildLayout();
    void BuildAccountsTab(QWidget *page);
    void BuildQboTab(QWidget *page);
    void BuildDkmTab(QWidget *page);
    void BuildConnectionTab();
    void BuildMiscTab();
    void BuildITTab();
    void ShowTypeChoices();
    void FillTypeChoices();
    void TypeChosen(bool income, int index);
    void FillRoiEdits();
    void FillDownloadFolder();
    void EnablePortalControls();
    void PortalSwitched();
    void StoreDownloadFolder(const QString &text);
    void ResetConnection();
    void ApplyLock(bool open);
    void Status(const QString &text, const QColor &colour);
    void LockAgain();

    QWidget *FConnPage = nullptr;
    QWidget *FKeySection = nullptr;
    QWidget *FBelowKey = nullptr;
    QWidget *FMiscPage = nullptr;
    QTimer *FCodeTimer = nullptr;
    int FIncomeFullW = 0;
    bool FPortalWatched = false;
    bool FPortalShown = false;   // DKM_ENABLED as the dock item was last told
};

// The single instance, made on first use; FreeAccountSettings ends it (tests, the end of the program).
TfAccountSettings *AccountSettingsWindow();
void FreeAccountSettings();
