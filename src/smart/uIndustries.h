#pragma once

// The industries of the firm's clients: the industry line of the clients screen's client page
// (TIndustryLine) and the window "Industries of your clients" (TfIndustries) that lists every
// client with its industry, suggests one from the client's name or from an AI job on the service,
// and saves them one by one or all at once. GUI thread only.

#include "uIndustryRows.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTableWidget;
class TCardButton;
class TCardImage;
class TProgramTimer;
class TSmartHeader;
class TIndustryAIBar;

class TIndustryLine : public QObject
{
    Q_OBJECT
public:
    TIndustryLine(QWidget *panel, int top, QWidget *rightOf);
    ~TIndustryLine() override;

    void Layout();
    void ChangeClick();
    void StartClick();
    void AllClick();

    QLabel *Cap = nullptr;
    QLabel *Value = nullptr;
    QLabel *Change = nullptr;
    QLabel *Start = nullptr;
    QLabel *All = nullptr;
    qint64 ClientID = 0;
    QString ClientName;
    QPointer<QWidget> RightOf;
    QPointer<QWidget> Panel;
    int Top = 0;
    bool Destroying = false;
};

// Adds the line to the client page's panel when the service offers Smart; false when none was made.
bool CreateIndustryLine(QWidget *panel, int top, QWidget *rightOf);
// Shows a client's industry on the line (-1 keeps the line's client).
void RefreshIndustryLine(qint64 clientId, const QString &clientName);
// The line, when one exists (for tests).
TIndustryLine *CurrentIndustryLine();

class TfIndustries : public QDialog
{
    Q_OBJECT
public:
    static TfIndustries *CreateIt();
    ~TfIndustries() override;

    // Rows from the clients table, the industries list and the client industries.
    void Load();
    // Rows from given clients (the clients table's walk, or a test's).
    void LoadFrom(const QList<TIndClient> &clients);
    void FillIndustryGrid();
    void FillIndustryDetail();
    bool SaveRowIndustry(int index, const QString &industry);
    void AskAIClick();
    void PollIndustryJob();
    void SetClick();
    void ChangeClick();
    void UseAllClick();

    QList<TIndRow> FRows;
    QList<TIndustry> FList;
    TSmartHeader *FHeader = nullptr;
    QLabel *FInfo = nullptr;
    QLabel *FAIText = nullptr;
    QTableWidget *FGrid = nullptr;
    QLabel *FDName = nullptr;
    QLabel *FDWhy = nullptr;
    TCardButton *FBSet = nullptr;
    TCardButton *FBChange = nullptr;
    TCardButton *FBAll = nullptr;
    TCardButton *FBAI = nullptr;
    TCardButton *FBClose = nullptr;
    TCardImage *FImg = nullptr;
    QWidget *FDetail = nullptr;
    bool FHasSug = false;
    TIndustryAIBar *FAIBar = nullptr;
    TProgramTimer *FPoll = nullptr;
    TProgramTimer *FTick = nullptr;
    QString FSession;
    double FPhase = 0;
    int FPollFails = 0;
    int FCur = -1;
    bool FAIRunning = false;

public:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TfIndustries();
    void Build();
    void LayOut();
    void SetAIText(const QString &text, const QColor &color);
    void EndAIJob();
    void StopForClose();
    bool FClosed = false;
};

// Opens the window modally.
void ShowIndustries();
