#pragma once

// The data-upgrade wizard: the window through which a firm moves the older release's local data to
// the cloud service, once. Welcome, preparation (close the other workstations), the progress grid
// of the eleven tables, and the success page or a conclusion that says what to do. The run itself
// is migration/uUpgrade's TUpgradeRun; this window only shows it.
//
// Main thread. During a run every service call waits in the one wait loop and the run's repaint
// passes only repaint, so a second click on "Start Upgrade" or the close box waits for its end.

#include "migration/uUpgrade.h"

#include <QDialog>

#include <vector>

class QTableWidget;
class TCardButton;
class TCardImage;
class TCardLabel;
class TCardPanel;
class TGradientBar;
class TLegacyDatabases;

class TfMigration : public QDialog, private TUpgradeProgress
{
    Q_OBJECT
public:
    TfMigration(TLegacyDatabases &legacy, QWidget *owner = nullptr);
    ~TfMigration() override;

    // The pages (public for the start-up's tests and pictures).
    void ShowWelcome();
    void ShowPrepare();
    void ShowProgress();
    void ShowSuccess(qint64 rows, int areas) override;
    // "Start Upgrade": one run, never two at once, none without a partner id.
    void RunUpgrade();

    // True once the run concluded with success (up to date, or every table verified).
    bool Result() const { return FAllOK && FConcluded; }
    bool Running() const { return FRunning; }
    bool MovedData() const { return FMovedData; }
    int RunCount() const { return FRuns; }   // for tests

    // For tests: the controls by role.
    TCardButton *StartButton() const { return FBtnStart; }
    TCardButton *CloseButton() const { return FBtnClose; }   // for tests
    QTableWidget *Grid() const { return FGrid; }
    TCardLabel *StatusLabel() const { return FStatus; }   // for tests
    TCardLabel *BannerLabel() const { return FBanner; }   // for tests
    TCardPanel *SuccessPage() const { return FSuccess; }   // for tests

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // TUpgradeProgress
    void SetStatus(const QString &text) override;
    void SetOverallBar(int percent) override;
    void SetStepBar(int percent) override;
    void SetStepLabel(const QString &text) override;
    void ShowSteps(const std::vector<TMigStep> &steps) override;
    void SelectStep(int index) override;
    void SetStepState(int index, TMigRowState state, const QString &statusText) override;
    void SetRecords(int index, const QString &text) override;
    void Repaint() override;
    void Conclude(const QString &text, bool ok, bool stepsShown) override;

    void BuildWizard();
    void BuildHeader();
    void BuildWelcome();
    void BuildPrepare();
    void BuildProgress();
    void BuildSuccessPage();
    void SetHeader(const QString &title, const QString &subtitle);
    void ShowPage(QWidget *page);
    void ShowConclusionArt(const QString &text, bool ok);
    void CloseWithResult();

    TLegacyDatabases &FLegacy;
    TCardPanel *FHeader = nullptr;
    TCardPanel *FWelcome = nullptr;
    TCardPanel *FPrepare = nullptr;
    TCardPanel *FProgress = nullptr;
    TCardPanel *FSuccess = nullptr;
    TCardPanel *FWarnCard = nullptr;
    TCardLabel *FTitle = nullptr;
    TCardLabel *FSubtitle = nullptr;
    TCardLabel *FWelHead = nullptr;
    TCardLabel *FWelBody = nullptr;
    TCardLabel *FWelFoot = nullptr;
    TCardLabel *FIntro = nullptr;
    TCardLabel *FWarnHdr = nullptr;
    TCardLabel *FWarn = nullptr;
    TCardLabel *FBanner = nullptr;
    TCardLabel *FBannerSub = nullptr;
    TCardLabel *FStatus = nullptr;
    TCardLabel *FSuccessHead = nullptr;
    TCardLabel *FSuccessBody = nullptr;
    TCardButton *FBtnGetStarted = nullptr;
    TCardButton *FBtnStart = nullptr;
    TCardButton *FBtnBack = nullptr;
    TCardButton *FBtnLater = nullptr;
    TCardButton *FBtnClose = nullptr;
    TCardButton *FBtnFinish = nullptr;
    TCardImage *FMascot = nullptr;
    TCardImage *FSuccessMascot = nullptr;
    TCardImage *FSuccessCheck = nullptr;
    TCardImage *FConcludeMascot = nullptr;
    TCardImage *FConcludeArt = nullptr;
    QTableWidget *FGrid = nullptr;
    TGradientBar *FBar = nullptr;
    TGradientBar *FStepBar = nullptr;
    TCardLabel *FStepLbl = nullptr;
    TCardImage *FProgMascot = nullptr;
    std::vector<TMigRowState> FRowState;
    bool FRunning = false;
    bool FAllOK = false;
    bool FConcluded = false;
    bool FMovedData = false;
    int FRuns = 0;
};

// Shows the wizard modally over the older databases; true when it ended concluded with success,
// whatever closed it. UpgradeMovedData tells afterwards whether the run got past the lock.
bool RunDataUpgradeWizard(TLegacyDatabases &legacy);
bool UpgradeMovedData();
