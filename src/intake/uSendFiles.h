#pragma once

// TfSendFiles: the window in which a user chooses a client, picks or drops that client's statement
// files (PDF or CSV), marks each as a bank or a credit-card statement and presses Continue, which
// queues one send-queue row per file for the Processing Center. Created once at start (fSendFiles)
// and shown and hidden many times. GUI thread only.

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLineEdit;
class QListWidget;
class QMenu;
class QTableView;
class TCardButton;
class TCardLabel;
class TChoiceBox;
class TDataSetModel;
class TListEmptyHint;
struct TCardSpec;
struct TFileCheck;

class TfSendFiles : public QWidget
{
    Q_OBJECT

public:
    explicit TfSendFiles(QWidget *parent = nullptr);
    ~TfSendFiles() override;

    // Shows the window for sending one statement file again as the given kind.
    void PrepareResend(qint64 clientId, bool creditCard, const QString &file);

    // --- the controls (names of the original form) ---------------------------------------------------
    QTableView *Grid_Quickbooks = nullptr;
    TDataSetModel *DS_Quickbooks = nullptr;
    QLineEdit *Edit_Search = nullptr;
    TChoiceBox *Combo_Statement = nullptr;
    QListWidget *ListFiles = nullptr;
    TCardLabel *Label_Total = nullptr;
    TCardLabel *sLabel1 = nullptr;
    TCardButton *bSelect = nullptr;
    TCardButton *bSend = nullptr;
    TCardButton *bRemove = nullptr;
    TCardButton *BCancel = nullptr;
    TCardButton *BNewClient = nullptr;
    TCardButton *BCsvTemplate = nullptr;
    QMenu *Popup_Clear_List = nullptr;
    QAction *R1 = nullptr;
    QAction *FMenuSep = nullptr;
    QAction *FMenuBank = nullptr;
    QAction *FMenuCard = nullptr;
    QAction *Menu_ClearList = nullptr;
    TListEmptyHint *FEmptyHint = nullptr;
    TCardLabel *FDestLabel = nullptr;

    // --- what the window holds -----------------------------------------------------------------------
    QStringList ListedFiles() const;
    bool IsCardFile(const QString &file) const;
    bool ClientChosen() const;
    QString ChosenClientName() const;
    qint64 ChosenClientId() const;
    bool FocusHighlightOn() const;   // for tests

    // --- steps, open for the handlers and for tests --------------------------------------------------
    void AddFiles(const QStringList &files, const QString &how);
    void DropFiles(const QStringList &items);
    void SetKind(const QStringList &files, bool card, const QString &how);
    void RemoveFiles(const QStringList &files);
    bool SaveCsvTemplate();
    bool CheckOtherClient();
    bool CheckAlreadySent();
    void RefreshState();

    // --- the handlers ----------------------------------------------------------------------------------
    void FormShow();
    void bSelectClick();
    void bSendClick();
    void bRemoveClick();
    void R1Click();
    void Menu_ClearListClick();
    void Edit_SearchKeyUp();
    void Edit_SearchEnter();
    void Combo_StatementChange();
    void OpenPreview(const QString &file);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QStringList> FClientLines;   // the Activity lines that name the chosen client
    void BuildLayout();
    void BuildClientsGrid();
    void BuildListAndPopup();
    void BuildButtons();
    void ConnectDataSource();
    void RunHandler(const char *name, const std::function<void()> &step);

    QStringList SelectedFiles() const;
    void SetListFiles(const QStringList &files);
    void RemoveSelected(const QString &how);
    bool ConfirmRemove(const QStringList &files, bool clearAll);
    void FocusAfterRemove();
    void ListMouseMove(const QPoint &pos);
    bool ListMouseRelease(const QPoint &pos);
    bool ListDoubleClick(const QPoint &pos);
    QString RowHint(const QString &file, const QPoint &pos, const QRect &row) const;
    void UpdateDestLabel(const QString &client, const QString &kinds, const QString &fullText, bool chosen);
    void LocateClientByPrefix(const QString &text);
    void ShowCardSpec(const TCardSpec &card);
    bool AskCardSpec(const TCardSpec &card, bool confirm, QWidget *owner);
    void ShowAddCards(QStringList &work, const QList<TFileCheck> &checks);
    void QueueRows();
    void FinishContinue();
    void FlashSendButton();
    void SetFocusHighlight(bool on);
    void LogAct(const QString &act, const QString &target, const QString &details, const QString &result = QStringLiteral("ok"));
    int CountFollowingCombo() const;

    void ForgetListedFiles();
    void RememberPickedFor(const QStringList &files);

    // The client a listed file was picked or dropped for (files added with no client chosen have
    // none): Continue asks before it sends one of them under another client.
    struct TPickedFor
    {
        qint64 Id = 0;
        QString Name;
    };
    QHash<QString, bool> FHandKind;   // path -> true for a credit-card statement
    QHash<QString, TPickedFor> FPickedFor;   // path -> the client chosen when it was added
    QString FResendFile;
    int FInBulk = 0;
    bool FDestroying = false;
    QString FListHint;
    QFrame *FFocusFrame = nullptr;
    int FQuietFocusId = 0;
};

// The one send window (created at start); null before it is made.
extern QPointer<TfSendFiles> fSendFiles;
TfSendFiles *CreateSendFiles();

// Queues the file of an earlier queue row again for a second read (no window). False when the queue
// view is not open, the row is not there or its file is gone; a failed post raises.
bool RequeueTask(const QString &uniqueId, QString &newUniqueId, QString &file);

// The start folder of the file picker: "To Be Processed" under the default data folder, made when missing.
QString StatementsStartFolder();
