#pragma once

// The copy rules wizard's window: a code-built modal dialog with a header band and five pages (pick
// the source client, match the accounts, preview, done, message). Every decision comes from
// uCopyRules and every call from uCopyRulesRun; this unit only shows them, answers the controls and
// runs the suggestions' two program timers. Shown through ExecCard (key "copy_rules"), so tests drive
// it from the card hook. Main thread only.

#include "uCopyRules.h"

#include "ui/uResultCard.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QListWidget;
class QTableWidget;
class TCardButton;
class TChoiceBox;
class TFlatEdit;
class TInkLabel;
class TPickBox;
class TProgramTimer;

enum class TCopyPage { cpPick, cpMap, cpPreview, cpDone, cpMessage };

class TfCopyRules : public QDialog
{
    Q_OBJECT

public:
    TfCopyRules(qint64 AClientID, const QString &AClientName, QWidget *AParent = nullptr);
    ~TfCopyRules() override;

    // The pick page with the clients loaded (what ShowCopyRules shows first).
    void Start();
    void ShowPage(TCopyPage APage, const QString &ATitle, const QString &ASub);
    void ShowMessagePage(const QString &ATitle, const QString &ABody, bool ABack, const QString &AIcon);

    // The controls' actions, public so tests drive the window as a user would.
    void SetSearch(const QString &AText);
    void SelectClient(int ARow);
    void PickNextClick();
    void SelectMap(int AIndex);   // for tests: a click on the map grid's row
    void PickDestination(const QString &AValue);   // as if picked or typed in the pick box
    void PickNewType(const QString &ACaption);
    void MapNextClick();
    void PreviewBackClick();
    void CopyClick();
    void UndoClick();
    void SuggestClick();
    void PollTimer();
    void MessageOkClick();

    TCopyPage Page() const { return FPage; }
    bool Changed() const { return FChanged; }
    TCopyState &State() { return FState; }
    QString HeadTitle() const { return FHeadTitle; }
    QString HeadSub() const { return FHeadSub; }
    QListWidget *ClientList() const { return FList; }   // for tests
    QTableWidget *MapGrid() const { return FGrid; }   // for tests
    QTableWidget *DetailRules() const { return FDRules; }   // for tests
    TPickBox *DestBox() const { return FDDest; }   // for tests
    TCardButton *PickNextButton() const { return FBNext; }   // for tests
    TCardButton *MapNextButton() const { return FBMapNext; }   // for tests
    TCardButton *SuggestButton() const { return FBAI; }   // for tests
    TCardButton *CopyButton() const { return FBCopy; }   // for tests
    TCardButton *UndoButton() const { return FBUndo; }   // for tests
    TInkLabel *DetailHow() const { return FDHow; }   // for tests
    TInkLabel *PickNote() const { return FPickNote; }   // for tests
    TInkLabel *AIText() const { return FAIText; }   // for tests
    QWidget *AIBar() const { return FAIBar; }   // for tests
    QCheckBox *AdvancedOption() const { return FOptAdv; }   // for tests
    const TResultCard &PreviewCard() const { return FPrevCard; }   // for tests
    const TResultCard &DoneCard() const { return FDoneCard; }   // for tests
    const TResultCard &MessageCard() const { return FMsgCard; }   // for tests
    TProgramTimer *PollTimerObject() const { return FPoll; }   // for tests
    double Phase() const { return FPhase; }
    // The bar's animation step (the 40 ms timer).
    void TickBar();

protected:
    void done(int AResult) override;

private:
    void BuildHeader();
    void BuildPickPage();
    void BuildMapPage();
    void BuildCardPages();
    void FillClientList();
    void FillMapGrid();
    void ShowMapDetail(int AIndex);
    void BuildPreview();
    void FitCardPage(TResultCard &ACard);
    void SetAIStatus(const QString &AText, const QString &AColour, bool ABesideBar);
    void ApplyPoll(const TPollOutcome &AOutcome);
    void StopSuggestions();

    TCopyState FState;
    QList<TCopyClient> FClients;
    QHash<qint64, int> FCounts;
    QList<int> FShown;
    int FCopied = 0;
    int FCreated = 0;
    int FLeftOut = 0;
    bool FChanged = false;
    QString FLeftOutText;
    bool FLoadingDetail = false;
    int FMapRow = -1;
    int FPollFails = 0;
    double FPhase = 0;
    bool FAIOffered = false;
    bool FClosing = false;
    QString FCopyLines;
    QStringList FFailedSrc;

    QWidget *FHeader = nullptr;
    QString FHeadTitle, FHeadSub;
    std::array<QWidget *, 5> FPages{};
    TCopyPage FPage = TCopyPage::cpPick;

    TFlatEdit *FSearch = nullptr;
    QListWidget *FList = nullptr;
    QCheckBox *FOptAdv = nullptr;
    TInkLabel *FPickNote = nullptr;
    TCardButton *FBNext = nullptr;

    TInkLabel *FMapInfo = nullptr;
    QTableWidget *FGrid = nullptr;
    TInkLabel *FDSrc = nullptr;
    TInkLabel *FDHow = nullptr;
    QTableWidget *FDRules = nullptr;
    TInkLabel *FDRulesLbl = nullptr;
    TPickBox *FDDest = nullptr;
    TChoiceBox *FDType = nullptr;
    TInkLabel *FDTypeLbl = nullptr;
    TCardButton *FBAI = nullptr;
    QWidget *FAIBar = nullptr;
    TInkLabel *FAIText = nullptr;
    TProgramTimer *FPoll = nullptr;
    TProgramTimer *FTick = nullptr;
    TCardButton *FBMapNext = nullptr;

    TResultCard FPrevCard, FDoneCard, FMsgCard;
    TCardButton *FBCopy = nullptr;
    TCardButton *FBPrevBack = nullptr;
    TCardButton *FBUndo = nullptr;
    TCardButton *FBDoneClose = nullptr;
    bool FMsgBack = false;
};
