#pragma once

// TfClients: the clients hub. One row per client of the clients table (DataModule1's
// Table_Quickbooks): the header with the count and the firm's badges, the client list with its
// search and tags, the client's name and Year view button, the three integration cards (QuickBooks
// Desktop, QuickBooks Online, the statement portal), the options row and the footer. Made once at
// start-up and kept; the hub is built on its first show. GUI thread.
//
// The decisions it shows come from uClientsLook; the work of its buttons from uQBDLink,
// uQBOConnect and uClientLists, which stand without the window.

#include "platform/uMemTable.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class TDataBinding;
class TDataSetModel;
class THubCard;
class THubHeader;

class TfClients : public QWidget, private IDataSetObserver
{
    Q_OBJECT

public:
    explicit TfClients(QWidget *parent = nullptr);
    ~TfClients() override;

    // The send screen's "+  New client": a new row, the name box focused.
    void StartNewClient();
    // Builds the hub once (the first show does it).
    void BuildHubLayout();
    // The action of a footer or detail button by its tag (1..11).
    void FooterClick(int tag);
    // The row shown changed (or the firm's switches): header, status, controls, cards.
    void ApplyFirmSwitches();
    void ShowCurrentRow();

    // The steps panel of a new client (the data module shows it when a row is inserted and hides
    // it when the row is saved or cancelled); kept until the hub is built.
    void ShowStepsPanel(bool visible);
    bool StepsPanelShown() const;   // for tests
    // The focus highlighter: a frame around the hub's focused control while it is on. On when the
    // hub is built; the data module switches it off after an insert, a save, a cancel or a
    // delete, and so does every card before it shows.
    void SetFocusHelper(bool on);
    bool FocusHelperOn() const { return FFocusHelper; }   // for tests
    // The control the frame is drawn around; nullptr while it is off or nothing is focused (for tests).
    QWidget *FocusHighlighted() const;

    // For tests and pictures.
    QString HeaderCountShown() const;
    QString BadgesShown() const;   // for tests
    bool FooterButtonEnabled(int tag) const;
    bool CardMoreShown() const;   // for tests
    QMenu *PopupMenu() const { return FPopup; }   // for tests
    QLineEdit *SearchBox() const { return FSearch; }   // for tests
    QLineEdit *NameBox() const { return FName; }
    QPushButton *FileButton() const { return FFileButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Esc closes the QuickBooks Desktop setup window when it shows, else the hub.
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DataEvent(TMemTable &dataSet, TDataEvent event, int info) override;
    void BuildFooter(QWidget *footer);
    void BuildListPane(QWidget *pane);
    void BuildDetailPane(QWidget *pane);
    void BuildOptionsRow(QWidget *row);
    void UpdateFooterButtons();
    void UpdateHeaderCount();
    void UpdateQBOStatus();
    void UpdateDesktopControls();
    void UpdateDKMLinkLabel();
    void UpdateCards();
    void LayoutCards();
    void FitYearButton();
    void DeleteClient();
    void OpenPortal();
    void SearchKeyUp();
    void ShowPopup(const QPoint &at);
    void BuildStepsPanel(QWidget *listPane);
    void FollowFocus(QWidget *focused);

    bool FHubBuilt = false;
    TMemTable *FObserved = nullptr;
    THubHeader *FHeader = nullptr;
    QWidget *FFooter = nullptr;
    QWidget *FDetail = nullptr;
    QLineEdit *FSearch = nullptr;
    QTableView *FList = nullptr;
    TDataSetModel *FModel = nullptr;
    QLineEdit *FName = nullptr;
    QPushButton *FYearButton = nullptr;
    THubCard *FCardQBD = nullptr;
    THubCard *FCardQBO = nullptr;
    THubCard *FCardDKM = nullptr;
    QWidget *FCardMore = nullptr;
    QLabel *FMoreText = nullptr;
    QLabel *FMorePicture = nullptr;
    QWidget *FOptions = nullptr;
    QLineEdit *FFileName = nullptr;
    QLineEdit *FFolder = nullptr;
    QPushButton *FFileButton = nullptr;
    QPushButton *FConfigure = nullptr;
    QLabel *FQBOStatus = nullptr;
    QPushButton *FQBOButton = nullptr;
    QLabel *FDKMLine = nullptr;
    QLabel *FDKMOpen = nullptr;
    QCheckBox *FJournal = nullptr;
    QPushButton *FLinksButton = nullptr;
    QPushButton *FRulesButton = nullptr;
    QPushButton *FReportButton = nullptr;
    QMenu *FPopup = nullptr;
    QList<QPushButton *> FFooterButtons;
    QList<TDataBinding *> FBindings;
    QWidget *FStepsPanel = nullptr;   // Panel_Steps
    QLabel *FStepsText = nullptr;
    bool FStepsWanted = false;
    QWidget *FFocusFrame = nullptr;   // FocusHelper's frame
    QPointer<QWidget> FFocused;
    bool FFocusHelper = true;
    int FQuietFocusId = 0;
};

// The one hub of the program (made on first use, parent-less); nullptr after FreeClientsHub.
TfClients *ClientsHub();
// The hub window on screen (the one the program made or another), or null while none shows.
QWidget *ShownClientsHub();
void FreeClientsHub();
