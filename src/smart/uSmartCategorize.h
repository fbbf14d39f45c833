#pragma once

// The Revaz Odizuzidud window (TfSmart): its pages, header and timers, the setup page, the job (the
// chart read from QuickBooks, the request, the start, the work page following the session step by
// step, picking up an open session) and the message page. The board, apply and done pages are
// the suggestion board's (uSmartBoard). GUI thread only.
//
// Every call to the service or QuickBooks waits in the program's one wait loop; each timer handler
// stops its own timer before such a call and starts it again only when the work goes on. Closing
// never cancels a working session: Stop does, and Stop before a session exists sends nothing.

#include "uSmartProgress.h"
#include "uSmartRequest.h"
#include "uSmartSetup.h"

#include "quickbooks/uClientChart.h"

#include <QDateTime>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class TCardButton;
class TCardImage;
class TProgramTimer;
class TSmartHeader;
class TSmartWorkBar;
class TSmartStepDot;
struct TResultCard;

enum TSmartPage
{
    spSetup,
    spWork,
    spBoard,
    spApply,
    spDone,
    spMessage
};

class TfSmart : public QDialog
{
    Q_OBJECT

public:
    // Creates the window (no owner) with every page built; the caller fills FIndustry, fills the
    // setup page, chooses the first page and shows it.
    static TfSmart *CreateFor(qint64 AClientID, const QString &AClientName, const QString &ATitle,
                              const QList<TSmartRow> &ARows, bool AIsCard, TSmartKind AKind);
    ~TfSmart() override;

    void ShowPage(TSmartPage APage, const QString &ATitle, const QString &ASubtitle);
    void ShowMessagePage(const QString &ATitle, const QString &ABody, bool ARetry, const QString &AMainCaption,
                         const QString &AAltCaption, const QString &APicture);
    bool ReadChart();
    QJsonObject BuildSmartRequest();
    void StartJob();
    void SetStage(int AIndex, const QString &AText);
    void PollSmartSession();
    void ResumeSmartSession();
    void FillSetupPage();
    void UpdateTermsLine();
    void UpdateStartState();
    // Shows the setup page again with the kind's heading (after a failure or a retry).
    void ShowSetupAgain();
    // Starts the resume timer on the found session.
    void BeginResume(const QString &ASession, const QString &AStatus);

    // --- state (the board's parts read and write it) -----------------------------------------------
    qint64 FClientID = 0;
    QString FClientName;
    QString FTitle;
    QString FIndustry;
    bool FWantAllRules = false;
    TSmartKind FKind = skSmart;
    bool FIsCard = false;
    bool FIsAdmin = false;
    QList<TSmartRow> FRows;
    QList<TChartAcct> FChart;
    QStringList FChartNames;   // active accounts, sorted, no duplicates (without case)
    QList<TClientName> FNames;
    bool FNamesOK = false;
    QString FSession;
    QDateTime FStarted;
    bool FChanged = false;
    bool FApplied = false;
    TSmartPollState FPollState;   // failed polls, progress, step, last status, work text
    QString FHeadTitle;
    QString FHeadSub;
    double FPhase = 0;
    qint64 FAnimT0 = 0;
    double FBarShown = 0;
    TSmartPage FPage = spSetup;
    bool FMsgRetry = false;
    QString FResumeSession;
    QString FResumeStatus;
    bool FStartOK = false;
    int FNWhite = 0;
    int FNBlue = 0;
    bool FStopAsked = false;   // Stop was pressed while the chart was read

    // --- controls ---------------------------------------------------------------------------------------
    TSmartHeader *FHeader = nullptr;
    std::array<QWidget *, 6> FPages{};
    QCheckBox *FOptNew = nullptr;
    QCheckBox *FOptBlue = nullptr;
    QCheckBox *FOptFirm = nullptr;
    QCheckBox *FTermsCb = nullptr;
    QLabel *FTermsTxt = nullptr;
    QLabel *FTermsLink = nullptr;
    QLabel *FScopeLbl = nullptr;
    QLabel *FIndLbl = nullptr;
    QLabel *FStartWhy = nullptr;
    QLabel *FStartLink = nullptr;
    QLabel *FAllRulesLink = nullptr;
    QLabel *FOffLink = nullptr;
    TCardButton *FBStart = nullptr;
    TCardButton *FBCancel = nullptr;
    TCardButton *FBStop = nullptr;
    TCardButton *FBBackground = nullptr;
    QLabel *FWorkText = nullptr;
    QLabel *FElapsed = nullptr;
    TCardImage *FStagePic = nullptr;
    TSmartWorkBar *FBar = nullptr;
    std::array<TSmartStepDot *, kSmartStepCount> FDots{};
    std::array<QLabel *, kSmartStepCount> FStepLbls{};
    TResultCard *FMsgCard = nullptr;
    TProgramTimer *FTick = nullptr;
    TProgramTimer *FPoll = nullptr;
    TProgramTimer *FSaveTimer = nullptr;
    TProgramTimer *FResumeTimer = nullptr;

public:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TfSmart();
    void BuildPages();
    void BuildSetupPage();
    void BuildWorkPage();
    void BuildCardPages();
    void LayOutSetupPage();
    void TickAnim();
    void StopClick();
    void ContinueInBackground();
    void MessageMain();
    void ChangeIndustryClick();
    void SmartStartClick();
    void AllRulesClick();
    void TurnOffClick();
    void ShowReady(const QJsonObject &ASession);
    void StopTimersForClose();
    int FStageShown = -2;
    int FPicBaseTop = 0;
    int FWorkHeight = 0;   // the work page's own height
    bool FClosing = false;
};

// The entry from the review: gates, the industry, an open session, the window; true when rules
// changed. Afterwards a second opinion on all rules runs when the user asked for it.
bool OpenSmartCategorize(qint64 AClientID, const QString &AClientName, const QString &ATitle,
                         const QList<TSmartRow> &ARows, bool AIsCard, TSmartKind AKind);
// From the cached features: loaded, offered and not turned off.
bool SmartCategorizeOn();
// Re-reads the features and explains with a card why Smart cannot run; may turn it on again for an
// administrator.
bool SmartCategorizeAllowed();
// SmartCategorizeAllowed, and the terms accepted here or now in the terms dialog.
bool CanRunSmartCategorize();

// Tests: whether the current user counts as an administrator when no main window exists.
void SetSmartAdminForTests(std::optional<bool> isAdmin);

