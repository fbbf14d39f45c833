#pragma once

// Ridir Idezi: fills a client's chart of accounts with the accounts a business of its industry
// usually needs. The window reads the client's chart from QuickBooks, starts a START job on the
// service, polls it, shows the proposed accounts the chart lacks, creates the ticked ones in
// QuickBooks and tells the service which were created. Reading and creating act on the current row
// of the clients table; the caller positions it first. GUI thread only: QuickBooks work waits in
// the one wait loop, the polls and the animation run on program timers.

#include "uSmartStartItems.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QListView;
class TBrandBar;
class TCardButton;
class TCardImage;
class TInkLabel;
class TProgramTimer;
class TStartListModel;
struct TResultCard;

enum class TStartPage { tpIntro, tpWork, tpPick, tpDone, tpMessage };

inline constexpr int kStartHeaderHeight = 62;
inline constexpr int kStartPollMs = 1500;
inline constexpr int kStartTickMs = 40;
inline constexpr int kStartPollGiveUp = 8;

class TfSmartStart : public QDialog
{
    Q_OBJECT
public:
    TfSmartStart(qint64 clientId, const QString &clientName, bool onlineClient);
    ~TfSmartStart() override;

    void ShowPage(TStartPage page, const QString &title, const QString &sub);
    void SetIndustry(const QString &industry);
    // The picker for the industry; false when the user went back from it with Esc.
    bool ChangeIndustry();
    void StartClick();
    void PollTick();
    void CreateClick();
    void UpdateCreateButton();
    void SetCreateProgress(const QString &text, int done, int total);
    void ShowMessagePage(const TStartMessage &message);
    void ToggleItem(int row);
    // Seconds since the window was made; the work page's bar is placed from it.
    void Animate();

    qint64 FClientID = 0;
    QString FClientName;
    bool FOnline = false;
    QString FIndustry;
    QString FSession;
    QList<TChartAcct> FChart;
    QList<TStartItem> FItems;
    QList<bool> FTicked;
    int FCreated = 0;
    double FPhase = 0;
    int FPollFails = 0;
    QElapsedTimer FAnimT0;
    TStartPage FPage = TStartPage::tpIntro;
    QString FHeadTitle, FHeadSub;
    QList<QWidget *> FPages;
    TResultCard *FIntroCard = nullptr, *FDoneCard = nullptr, *FMsgCard = nullptr;
    TProgramTimer *FTick = nullptr;
    TProgramTimer *FPoll = nullptr;
    QWidget *FHeader = nullptr;
    QLabel *FIndLbl = nullptr;
    QLabel *FIndChange = nullptr;
    TCardButton *FBStart = nullptr;
    TCardImage *FWorkImg = nullptr;
    QLabel *FWorkTxt = nullptr, *FWorkSub = nullptr;
    QWidget *FBar = nullptr;
    TCardButton *FBStop = nullptr;
    QLabel *FPickInfo = nullptr;
    QListView *FList = nullptr;
    TStartListModel *FModel = nullptr;
    QLabel *FCreateTxt = nullptr, *FCreateCount = nullptr;
    TBrandBar *FCreateBar = nullptr;
    TCardButton *FBCreate = nullptr, *FBCancelPick = nullptr;
    bool FClosed = false;
    // The bar's segment: its right end in pixels for the phase.
    static int SegmentEnd(double phase, int barWidth);

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildHeader();
    void BuildIntro();
    void BuildWork();
    void BuildPick();
    void BuildDone();
    void BuildMessage();
    void RefreshIntro();
    void FillPickPage();
    void ShowDonePage();
    int PickContentHeight() const;
    void SmartStartCloseQuery();
};

// The whole flow for one client; true when at least one account was created.
bool OpenSmartStart(qint64 clientId, const QString &clientName);
