#pragma once

// The portal inbox (TfDKMSync, global fDKMSync): everything the firm's clients uploaded to the
// Dokimo portal as one grid, a row per portal client, bank account and tax year, with twelve month
// cells. From here the user links portal clients to the firm's clients, renames the account names
// statements are filed under, and imports selected statements into the send queue. Created once at
// start and kept for the whole run; its data survives closing and reopening. GUI thread only: portal
// calls run on a worker inside the program's wait loop while the overlay's bar keeps moving.

#include "uDKMInbox.h"
#include "uDKMMatch.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QTableView;
class TCardButton;
class TFlatEdit;
class TProgramTimer;
class TQRAnimThread;
class TQRTrack;
class TfDKMSync;

// The grid's model over the window's visible rows (16 columns, see ColumnCaption).
class TDKMGridModel : public QAbstractTableModel
{
public:
    explicit TDKMGridModel(TfDKMSync *form);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    void Reset();
    void Changed();

private:
    TfDKMSync *FForm;
};

class TfDKMSync : public QWidget
{
    Q_OBJECT
    friend class TDKMGridModel;

public:
    explicit TfDKMSync(QWidget *parent = nullptr);
    ~TfDKMSync() override;

    // Shows the inbox focused on a portal client (may be empty).
    void OpenForClient(const QString &dkmClientId);

    // Published handlers.
    void bRefreshClick();
    void Edit_SearchChange();
    void bSelectAllNewClick();
    void bClearSelClick();
    void bStateActionClick();
    void bStateSecondaryClick();
    void bSuccessDismissClick();
    void bBannerActionClick();
    void bImportClick();
    void bSuccessSendClick();

    // Lookups of the firm's clients table (its current row kept).
    qint64 TavrelClientIdFor(const QString &dkmClientId) const;

    // Counters.
    int NewLinkedCount() const;
    int ClientsWithNewCount() const;
    int SelectedCount() const;
    int UnlinkedClientCount() const;

    void RefreshAll();
    void ComputeSuggestions();
    bool SuggestionFor(const QString &dkmClientId, qint64 &clientId, QString &clientName) const;
    void ApplyFilter();
    void FillGrid();
    void RenderState();
    void UpdateDockBadge();
    void SortBy(int col);
    // A click on a grid cell (month cells select; the link and name columns edit).
    void GridClickCell(int row, int col);
    void ToggleCell(int row, int col);
    // The entries of the link drop-down of a row (FComboMap rebuilt).
    QStringList LinkEntries(int row);
    void ApplyTavrelPick(int row, const QString &picked);
    void RenamePostsAs(int row, const QString &typed);

    // For tests and the PNGs.
    TInboxState State() const { return FState; }
    const std::vector<TDKMAcctYear> &Data() const { return FData; }
    const std::vector<TGridRow> &Rows() const { return FRows; }
    QTableView *Grid() const { return FGrid; }
    QString SubtitleShown() const { return FSubtitle; }            // for tests
    QString SelectionText() const;                                 // for tests
    QString SuccessText() const;                                   // for tests
    bool SuccessShown() const;                                     // for tests
    TCardButton *ImportButton() const { return FImport; }          // for tests
    QWidget *Overlay() const { return FLoadOverlay; }
    // Shows or hides the loading overlay (the PNGs show it without a call).
    void ShowLoading(bool on);
    QString HighlightClientId() const { return FHighlightClientId; }   // for tests
    // The import's download folder (the user's subfolder included when it is on).
    static QString DownloadFolder();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildUi();
    void FormShow();
    void SizeColumns();
    void UpdateActionButtons();
    void UpdateRefreshedLabel();
    void FocusClient();
    void ShowPortalSetupHelp();
    void InformInbox(const QString &title, const QString &bodyHtml, const QStringList &names = {});
    bool AskImport(const QString &title, const QString &bodyHtml, const QString &subtitle);
    void ShowSuccess(const QString &text);
    void GoToProcessingCenter();
    void PaintHeader(QPainter &painter);
    void LayoutPanels();
    QString LinkedNameCached(const QString &dkmClientId) const;
    void ClearHighlight();
    void ImportOne(TDKMClient &client, const QHash<QString, QString> &fresh, const QString &folder, TDKMAcctYear &row,
                   int month, TImportCounts &counts, QSet<QString> &tails);

    TDKMGridModel *FModel = nullptr;
    QTableView *FGrid = nullptr;
    QWidget *FHdrBox = nullptr;
    TFlatEdit *FSearchBox = nullptr;
    QLineEdit *Edit_Search = nullptr;   // the search box's edit
    TCardButton *FRefresh = nullptr;
    QWidget *Panel_Banner = nullptr;
    QLabel *FBannerText = nullptr;
    TCardButton *bBannerAction = nullptr;
    QWidget *Panel_Success = nullptr;
    QLabel *FSuccessText = nullptr;
    QWidget *Panel_State = nullptr;
    QLabel *FStateTitle = nullptr;
    QLabel *FStateBody = nullptr;
    TCardButton *bStateAction = nullptr;
    TCardButton *bStateSecondary = nullptr;
    QWidget *FActionBar = nullptr;
    TCardButton *FSelectAllNew = nullptr;
    TCardButton *FClear = nullptr;
    TCardButton *FImport = nullptr;
    TCardButton *FClose = nullptr;
    QLabel *FLegend = nullptr;
    QLabel *FSelText = nullptr;

    std::vector<TDKMAcctYear> FData;
    std::vector<TGridRow> FRows;
    TPostsAsOverrides FPostsAsOverride;
    std::vector<TDKMSuggestion> FSuggestions;
    QHash<QString, qint64> FComboMap;
    mutable QHash<QString, QString> FLinkedCache;   // portal id -> linked firm client name, per fill
    bool FHasLoaded = false;
    QDateTime FLastRefresh;
    QString FLastError;
    TInboxState FState = TInboxState::isNoKey;
    QString FSubtitle;
    QString FHighlightClientId;
    QString FocusClientId;
    TProgramTimer *FSpotFade = nullptr;
    int FSortCol = -1;
    bool FSortAsc = true;
    std::optional<QPoint> FFramePlace;   // where the frame goes once the window manager has framed and activated the window

    QWidget *FLoadOverlay = nullptr;
    QLabel *FLoadLogo = nullptr;
    QLabel *FLoadTitle = nullptr;
    QLabel *FLoadSub = nullptr;
    TQRTrack *FLoadTrack = nullptr;
    std::unique_ptr<TQRAnimThread> FLoadAnim;
};

extern QPointer<TfDKMSync> fDKMSync;
TfDKMSync *CreateDKMSync();

// The support address the help and key cards name (a setting; tests and the wiring set it).
QString &DKMSupportAddress();
