/*
 * Runs the window in which a client is chosen, statement files are collected and Continue writes
 * them to the send queue. Files arrive from the picker, a drop or PrepareResend; the first two
 * pass through AddFiles, which checks them on a worker and rebuilds the list. The list items hold
 * the paths, while FHandKind and FPickedFor hold what was decided per path and must be cleared
 * along with them. Changes end in RefreshState, which derives captions and enabled states from the
 * current data. Continue checks for a wrong client, then for files already sent, asks, queues and
 * hides the window.
 */
#include "uSendFiles.h"

#include "uFileChecks.h"
#include "uFileInfo.h"
#include "uIntakeHooks.h"
#include "uSendChecks.h"
#include "uSendFileList.h"
#include "uSendQueue.h"
#include "uSendTexts.h"
#include "uIntakeResources.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "ui/uCommunication.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "data/uDataHooks.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "platform/uAtomicFile.h"
#include "ui/uDataSetModel.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uErrors.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uKeysForWindow.h"
#include "ui/uPickBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <utility>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <set>

// A QPointer turns null when the window is deleted, so CreateSendFiles can tell that it has to
// make a new one.
QPointer<TfSendFiles> fSendFiles;

namespace {

// The room a card's button gives its caption; FitsCardButton measures against it to choose between
// a long and a short caption.
constexpr int CardButtonWidth = 216;

// The header and three sample rows that SaveCsvTemplate writes. The strings carry no line ends;
// those are added when writing.
const char *TemplateLines[] = {"Date,Amount,Description", "09/01/2026,2500.00,DEPOSIT HARBOR STREET BAKERY",
                               "09/02/2026,-125.40,CARD PURCHASE PINEWOOD OFFICE SUPPLY", "09/03/2026,-480.00,CHECK 1042"};

// The same file as this file system compares it: the canonical path when the file is there.
QString SameFileKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the absolute path is then the
    // best key. For an existing file, links and ".." are resolved, so two spellings of one file
    // give one key.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

int TextWidth(const QFont &font, const QString &text) { return QFontMetrics(font).horizontalAdvance(text); }

bool FitsCardButton(const QString &caption)
{
    return CaptionFits(TextWidth(UiFont(15, true), caption), CardButtonWidth);
}

// Null while there is no data module, so callers test the result before they use it.
TTVBridgeTable *Clients() { return DataModule1 ? DataModule1->Table_Quickbooks : nullptr; }

// Moves the clients table to the client; a failure is only noted (the user can pick the client).
bool LocateClientById(qint64 clientId)
{
    TTVBridgeTable *clients = Clients();
    if (!clients || !clients->Active())
        return false;
    try {
        return clients->Locate(QStringLiteral("ID"), clientId);
    } catch (const std::exception &e) {
        qInfo("send window: the client %lld was not found again: %s", static_cast<long long>(clientId), e.what());
        return false;
    }
}

TCardButton *MakeButton(QWidget *parent, QRect place, const QString &caption, bool primary)
{
    auto *button = new TCardButton(parent);
    SetupCardButton(button, parent, place.x(), place.y(), place.width(), place.height(), caption,
                    primary ? CardColors::Brand : CardColors::SecondaryButton, primary ? QColor(Qt::white) : CardColors::Text);
    StyleCardButton(button, primary ? CardColors::Brand : CardColors::SecondaryButton, primary ? QColor(Qt::white) : CardColors::Text, 14);
    // Screen readers get the caption as it is now; a button whose caption changes later needs its
    // accessible name set again, as RefreshState does.
    button->setAccessibleName(caption);
    return button;
}

// The two lists show the focus as the program's boxes do: their frame turns to the accent blue,
// twice as thick. The frame takes the same room in both looks, so no row moves.
constexpr int kListFrame = 2;
// Border and padding add up to kListFrame in both looks: 1 + 1 at rest, 2 + 0 focused. A change to
// one needs the matching change in the other and in the grid's height.
#define SEND_LIST_FRAME_AT_REST "border:1px solid " TAVREL_HEX_FILE_LIST_BORDER ";padding:1px;"
#define SEND_LIST_FRAME_FOCUSED "border:2px solid " TAVREL_HEX_BRAND ";padding:0px;"

TCardLabel *MakeLabel(QWidget *parent, QRect place, const QString &caption, int height, const QColor &color, bool bold)
{
    auto *label = new TCardLabel(parent);
    SetupCardLabel(label, parent, place.x(), place.y(), place.width(), place.height(), caption, height, color, bold,
                   false, 3);
    return label;
}

} // namespace

// --- creation and layout ------------------------------------------------------------------------------

TfSendFiles::TfSendFiles(QWidget *parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    // Comes before the layout is built, so that embedded pictures are available to the controls.
    InitIntakeResources();
    setObjectName(QStringLiteral("TfSendFiles"));
    setWindowTitle(QStringLiteral("Select Bank Statements"));
    // All controls are placed by fixed coordinates, so the window has one size.
    setFixedSize(809, 596);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(UiFont(13));
    setAcceptDrops(true);
    BuildLayout();
    // The callback holds this window's pointer; the id is kept so that the destructor can take the
    // helper out again.
    FQuietFocusId = AddQuietFocusHelper([this] { SetFocusHighlight(false); });
}

TfSendFiles::~TfSendFiles()
{
    // From here on RefreshState returns at once, so a late signal does not touch controls that are
    // going away.
    FDestroying = true;
    // Without this the helper would later call into a destroyed window.
    RemoveQuietFocusHelper(FQuietFocusId);
}

// One window serves all openings. It is made without a parent and reused, and FormShow resets the
// list and the type each time, while the search text stays from the last opening.
TfSendFiles *CreateSendFiles()
{
    if (!fSendFiles)
        fSendFiles = new TfSendFiles();
    return fSendFiles;
}

// Builds the controls in an order that the end of the method relies on: the tab order needs all of
// them to exist, and the focus frame comes last so that it lies above them.
void TfSendFiles::BuildLayout()
{
    BuildCardHeader(this, width(), QStringLiteral("Send Bank Statements"),
                    QStringLiteral("Choose a client, pick the statement files, and continue"), QStringLiteral("TVISEND"));
    MakeLabel(this, {24, 112, 200, 16}, QStringLiteral("Find the client"), 12, CardColors::Secondary, true);
    auto *searchBox = new TFlatEdit(this);
    searchBox->setGeometry(24, 130, 380, 28);
    searchBox->SetTextHint(QStringLiteral("Start typing the name of the client"));
    // Edit_Search is the line edit inside the box; the event filter and the focus calls work on
    // it, not on the box.
    Edit_Search = searchBox->Edit();
    Edit_Search->setToolTip(searchBox->TextHint());
    Edit_Search->setAccessibleName(QStringLiteral("Find the client"));
    searchBox->SetCharCase(TFlatEdit::TCharCase::Upper);
    Edit_Search->installEventFilter(this);

    MakeLabel(this, {581, 112, 204, 16}, QStringLiteral("Statement type for new files"), 12, CardColors::Secondary, true);
    Combo_Statement = new TChoiceBox(this);
    Combo_Statement->setGeometry(581, 130, 204, 28);
    Combo_Statement->SetItems({QStringLiteral("Bank Statement"), QStringLiteral("Credit Card Statement")});
    // Index 1 is the credit card type; IsCardFile and PrepareResend rely on this order of the
    // items.
    Combo_Statement->SetItemIndex(0);
    Combo_Statement->setToolTip(QStringLiteral("New files get this type, unless the file name says otherwise. To "
                                               "change one file, click its type in the list."));
    Combo_Statement->setAccessibleName(QStringLiteral("Statement type for new files"));
    // Lets eventFilter see the box lose the focus, which turns the highlight off.
    Combo_Statement->installEventFilter(this);
    connect(Combo_Statement, &TChoiceBox::Changed, this, [this] {
        RunHandler("Combo_StatementChange", [this] { Combo_StatementChange(); });
    });

    BuildClientsGrid();
    BuildListAndPopup();
    BuildButtons();
    // Tab walks the window as it reads: the search row, the clients, the files, then the steps.
    const QList<QWidget *> order{Edit_Search, BNewClient, Combo_Statement, Grid_Quickbooks, BCsvTemplate,
                                 bRemove, ListFiles, bSelect, bSend, BCancel};
    // setTabOrder links two widgets at a time, so the chain is built pair by pair in the listed
    // order.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFocusFrame = new QFrame(this);
    FFocusFrame->setStyleSheet(QStringLiteral("border: 2px solid " TAVREL_HEX_FOCUS_RING "; border-radius: 5px; background: transparent;"));
    // The frame lies over the type box; clicks have to pass through it to reach the box.
    FFocusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    FFocusFrame->hide();
}

void TfSendFiles::BuildClientsGrid()
{
    // The grid's one column is headed by the window's own caption, not the field's name.
    auto *heading = new QLabel(QStringLiteral("Assign the statement files to:"), this);
    // The heading ends at 170 + 26 = 196, exactly where the grid begins, and has no bottom border
    // of its own, so the two look like one table.
    heading->setGeometry(24, 170, 761, 26);
    heading->setFont(UiFont(13, true));
    heading->setStyleSheet(QStringLiteral("QLabel{background:" TAVREL_HEX_HEADING_FILL ";color:" TAVREL_HEX_HEADING_INK ";border:1px solid " TAVREL_HEX_FILE_LIST_BORDER ";"
                                          "border-bottom:none;padding-left:8px;}"));
    // Under the heading the grid shows whole rows (four of 28 px and its frame), none cut in half.
    Grid_Quickbooks = new QTableView(this);
    // Gives 4 * 28 + 2 * 2 = 116 px. The row height set below and kListFrame have to change
    // together with this.
    Grid_Quickbooks->setGeometry(24, 196, 761, 4 * 28 + 2 * kListFrame);
    Grid_Quickbooks->horizontalHeader()->hide();
    // Tab leaves the list for the next control; the arrow keys choose the client.
    Grid_Quickbooks->setTabKeyNavigation(false);
    Grid_Quickbooks->setAlternatingRowColors(true);
    Grid_Quickbooks->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Quickbooks->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Quickbooks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Quickbooks->verticalHeader()->hide();
    Grid_Quickbooks->verticalHeader()->setDefaultSectionSize(28);
    Grid_Quickbooks->horizontalHeader()->setStretchLastSection(true);
    Grid_Quickbooks->setAccessibleName(QStringLiteral("Assign the statement files to:"));
    Grid_Quickbooks->setStyleSheet(QStringLiteral("QTableView{" SEND_LIST_FRAME_AT_REST "alternate-background-color:" TAVREL_HEX_SOFT_ROW_BAND ";"
                                                  "selection-background-color:" TAVREL_HEX_SELECTED_FILL ";selection-color:" TAVREL_HEX_TEXT ";}"
                                                  "QTableView:focus{" SEND_LIST_FRAME_FOCUSED "}"));
    DS_Quickbooks = new TDataSetModel(this);
    DS_Quickbooks->SetReadOnly(true);
    // A double-click on a client goes straight on to picking files for it.
    connect(Grid_Quickbooks, &QTableView::doubleClicked, this, [this] { RunHandler("bSelectClick", [this] { bSelectClick(); }); });
    ConnectDataSource();
}

void TfSendFiles::ConnectDataSource()
{
    TTVBridgeTable *clients = Clients();
    // Without a data module the grid stays empty and ClientChosen() answers false.
    if (!clients)
        return;
    DS_Quickbooks->SetDataSet(clients);
    DS_Quickbooks->SetColumns({QStringLiteral("CLIENT_NAME")});
    DS_Quickbooks->AttachView(Grid_Quickbooks);
    // While the window is hidden, changes in the table are ignored; FormShow refreshes at the next
    // opening anyway.
    const auto changed = [this] {
        if (isVisible())
            RefreshState();
    };
    // A client picked in the list over what the search found leaves the search text behind: it would
    // name another client than the chosen one, and the next opening would find that other client again.
    connect(DS_Quickbooks, &TDataSetModel::currentRowChanged, this, [this] {
        if (!isVisible())
            return;
        const QString typed = Edit_Search->text().trimmed();
        // With "SMI" typed and SMITH PLUMBING current the text stays; moving to JONES clears it.
        // Clearing starts no new search, because the search runs on a key release in the box and
        // not on a change of its text.
        if (!typed.isEmpty() && ClientChosen() && !ChosenClientName().startsWith(typed, Qt::CaseInsensitive))
            Edit_Search->clear();
        RefreshState();
    });
    connect(DS_Quickbooks, &QAbstractItemModel::modelReset, this, changed);
    connect(DS_Quickbooks, &QAbstractItemModel::dataChanged, this, changed);
}

void TfSendFiles::BuildListAndPopup()
{
    sLabel1 = MakeLabel(this, {24, 338, 116, 18}, QStringLiteral("Files to send:"), 13, CardColors::Text, true);
    Label_Total = MakeLabel(this, {142, 338, 100, 18}, QStringLiteral("0"), 13, CardColors::Brand, true);
    ListFiles = new QListWidget(this);
    ListFiles->setGeometry(24, 368, 761, 138);
    ListFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListFiles->setUniformItemSizes(true);
    // The delegate asks IsCardFile at each paint, so its chips follow the type box and the
    // hand-set kinds. The list is its parent and frees it.
    ListFiles->setItemDelegate(new TSendFileDelegate([this](const QString &f) { return IsCardFile(f); }, ListFiles));
    // Without tracking, moves would be reported only while a button is held, and the hints and the
    // hand cursor would not work.
    ListFiles->setMouseTracking(true);
    ListFiles->setAccessibleName(QStringLiteral("Files to send"));
    ListFiles->setStyleSheet(QStringLiteral("QListWidget{" SEND_LIST_FRAME_AT_REST "background:white;}"
                                            "QListWidget:focus{" SEND_LIST_FRAME_FOCUSED "}"));
    // Mouse events go to the viewport and keys to the list itself, so both need the filter.
    ListFiles->viewport()->installEventFilter(this);
    ListFiles->installEventFilter(this);
    ListFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListFiles, &QListWidget::itemSelectionChanged, this, [this] {
        // Filling or removing in bulk would cause a refresh on the way; whoever does it calls
        // RefreshState once afterwards.
        if (FInBulk == 0)
            RefreshState();
    });

    Popup_Clear_List = new QMenu(this);
    R1 = Popup_Clear_List->addAction(QStringLiteral("Remove from list"), this, [this] { RunHandler("R1Click", [this] { R1Click(); }); });
    FMenuSep = Popup_Clear_List->addSeparator();
    FMenuBank = Popup_Clear_List->addAction(QStringLiteral("Mark as Bank statement"), this, [this] {
        RunHandler("FMenuBank", [this] { SetKind(SelectedFiles(), false, QStringLiteral("menu")); });
    });
    FMenuCard = Popup_Clear_List->addAction(QStringLiteral("Mark as Credit card statement"), this, [this] {
        RunHandler("FMenuCard", [this] { SetKind(SelectedFiles(), true, QStringLiteral("menu")); });
    });
    FMenuBank->setCheckable(true);
    FMenuCard->setCheckable(true);
    Popup_Clear_List->addSeparator();
    Menu_ClearList = Popup_Clear_List->addAction(QStringLiteral("Clear the list (remove all files)"), this, [this] {
        RunHandler("Menu_ClearListClick", [this] { Menu_ClearListClick(); });
    });
    connect(ListFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Captions, check marks and enabled states have to match the selection that the right
        // button has just made.
        RefreshState();
        Popup_Clear_List->popup(ListFiles->viewport()->mapToGlobal(pos));
    });

    // A child of the viewport is not resized with it, so its geometry is set here, on each Resize
    // event and in RefreshState.
    FEmptyHint = new TListEmptyHint(ListFiles->viewport());
    FEmptyHint->setGeometry(ListFiles->viewport()->rect());
}

void TfSendFiles::BuildButtons()
{
    BNewClient = MakeButton(this, {420, 130, 145, 28}, QStringLiteral("+  New client"), false);
    connect(BNewClient, &QAbstractButton::clicked, this, [this] {
        RunHandler("BNewClientClick", [] {
            // The hook is looked up at the click, not when the button is built, so a hook set or
            // removed in between is respected.
            if (StartNewClientHook())
                StartNewClientHook()();
        });
    });
    // FormShow repeats this, because the hook may be set after the window was created.
    BNewClient->setVisible(bool(StartNewClientHook()));
    BCsvTemplate = MakeButton(this, {409, 332, 140, 30}, QStringLiteral("CSV template..."), false);
    BCsvTemplate->setToolTip(QStringLiteral("Save the CSV layout Tavrel reads: Date, Amount, Description"));
    connect(BCsvTemplate, &QAbstractButton::clicked, this, [this] { RunHandler("BCsvTemplateClick", [this] { SaveCsvTemplate(); }); });
    bRemove = MakeButton(this, {561, 332, 224, 30}, QStringLiteral("Remove from list"), false);
    connect(bRemove, &QAbstractButton::clicked, this, [this] { RunHandler("bRemoveClick", [this] { bRemoveClick(); }); });

    MakeLabel(this, {24, 516, 200, 16}, QStringLiteral("Step 1"), 12, CardColors::Secondary, true);
    MakeLabel(this, {290, 516, 50, 16}, QStringLiteral("Step 2"), 12, CardColors::Secondary, true);
    FDestLabel = MakeLabel(this, {344, 516, 441, 16}, QString(), 14, CardColors::Secondary, true);
    bSelect = MakeButton(this, {24, 536, 250, 44}, QStringLiteral("Select Statement Files"), true);
    bSelect->setToolTip(QStringLiteral("Pick the PDF or CSV statement files. You can also drag them onto this window "
                                       "from a folder."));
    connect(bSelect, &QAbstractButton::clicked, this, [this] { RunHandler("bSelectClick", [this] { bSelectClick(); }); });
    // A first caption only; RefreshState replaces it with one that fits the current files and
    // client.
    bSend = MakeButton(this, {290, 536, 330, 44}, QStringLiteral("Continue"), true);
    connect(bSend, &QAbstractButton::clicked, this, [this] { RunHandler("bSendClick", [this] { bSendClick(); }); });
    BCancel = MakeButton(this, {635, 536, 150, 44}, QStringLiteral("Cancel"), false);
    // Goes through closeEvent like Escape does, so both ways of leaving do the same work.
    connect(BCancel, &QAbstractButton::clicked, this, &QWidget::close);
}

// A failure leaving a handler goes to the program's exception handler.
void TfSendFiles::RunHandler(const char *name, const std::function<void()> &step)
{
    // Exceptions must not travel through Qt's event loop, so each handler is run from here. With
    // no AppException hook set, the failure is written to the log under the handler's name.
    try {
        step();
    } catch (...) {
        if (DataHooks().AppException) {
            DataHooks().AppException(std::current_exception());
            return;
        }
        qWarning("send window: %s failed and no exception handler is set", name);
    }
}

// --- what the window holds -----------------------------------------------------------------------------

QStringList TfSendFiles::ListedFiles() const
{
    QStringList files;
    for (int i = 0; i < ListFiles->count(); ++i)
        files << ListFiles->item(i)->data(FilePathRole).toString();
    return files;
}

// In the order of the rows, not in the order in which they were selected.
QStringList TfSendFiles::SelectedFiles() const
{
    QStringList files;
    for (int i = 0; i < ListFiles->count(); ++i)
        if (ListFiles->item(i)->isSelected())
            files << ListFiles->item(i)->data(FilePathRole).toString();
    return files;
}

// Three sources in falling order: a kind set by hand, what the file name says, then the type box.
// "Chase Visa 1234.pdf" is a card even while the box says bank. "March.pdf" follows the box, and
// since nothing is stored for it, changing the box changes files already listed.
bool TfSendFiles::IsCardFile(const QString &file) const
{
    const auto hand = FHandKind.constFind(file);
    if (hand != FHandKind.constEnd())
        return *hand;
    switch (StatementKindFromName(file)) {
    case TStatementKind::CreditCard:
        return true;
    case TStatementKind::Bank:
        return false;
    case TStatementKind::Unknown:
        break;
    }
    return Combo_Statement->ItemIndex() == 1;
}

// The chosen client is the current row of the clients table. A row still being inserted does not
// count as one, nor does a row with a blank name.
bool TfSendFiles::ClientChosen() const
{
    TTVBridgeTable *clients = Clients();
    if (!clients || !clients->Active() || clients->IsEmpty() || clients->State() == dsInsert)
        return false;
    return !clients->FieldByName(QStringLiteral("CLIENT_NAME")).AsString().trimmed().isEmpty();
}

QString TfSendFiles::ChosenClientName() const
{
    return ClientChosen() ? Clients()->FieldByName(QStringLiteral("CLIENT_NAME")).AsString().trimmed() : QString();
}

// 0 stands for no client; PrepareResend likewise treats only ids above 0 as a client.
qint64 TfSendFiles::ChosenClientId() const
{
    return ClientChosen() ? Clients()->FieldByName(QStringLiteral("ID")).AsLargeInt() : 0;
}

// Replaces all rows and with them the selection. Kinds set by hand and remembered clients are
// keyed by path, so they survive the rebuild; ForgetListedFiles clears them as well.
void TfSendFiles::SetListFiles(const QStringList &files)
{
    // A counter rather than a flag, so that nested bulk changes keep the selection handler quiet
    // until the outermost one ends.
    ++FInBulk;
    ListFiles->clear();
    for (const QString &file : files) {
        // Giving the list as parent already appends the item; adding it again would be wrong.
        auto *item = new QListWidgetItem(QFileInfo(file).fileName(), ListFiles);
        item->setData(FilePathRole, file);
        item->setSizeHint(QSize(0, FileRowHeight));
    }
    --FInBulk;
    Label_Total->SetCaption(QString::number(ListFiles->count()));
}

// Clears the per-file notes together with the rows. If they stayed, the same path added later
// would take its old hand-set kind and its old client.
void TfSendFiles::ForgetListedFiles()
{
    SetListFiles({});
    FHandKind.clear();
    FPickedFor.clear();
}

void TfSendFiles::RememberPickedFor(const QStringList &files)
{
    // With no client chosen nothing is noted, and CheckOtherClient then has only the file's name
    // to go by.
    if (!ClientChosen())
        return;
    const TPickedFor client{ChosenClientId(), ChosenClientName()};
    for (const QString &file : files)
        FPickedFor.insert(file, client);
}

// Counts the files whose kind changes with the type box, that is those that reach the last step of
// IsCardFile. Used for the activity log.
int TfSendFiles::CountFollowingCombo() const
{
    int following = 0;
    for (const QString &file : ListedFiles())
        if (!FHandKind.contains(file) && StatementKindFromName(file) == TStatementKind::Unknown)
            ++following;
    return following;
}

// --- the window state -----------------------------------------------------------------------------------

void TfSendFiles::RefreshState()
{
    if (FDestroying)
        return;
    try {
        // First collects plain counts and texts, then lets SendWindowState decide, then applies
        // the answer. Rules about captions and enabled states belong there; this method only
        // carries them out.
        TSendStateInput in;
        in.ClientChosen = ClientChosen();
        in.ClientName = ChosenClientName();
        in.ComboText = Combo_Statement->Text();
        for (int i = 0; i < ListFiles->count(); ++i) {
            const QListWidgetItem *item = ListFiles->item(i);
            const bool card = IsCardFile(item->data(FilePathRole).toString());
            // The conditional picks which counter is raised, so Bank and Card together equal
            // Files. The selected counters work the same way.
            ++(card ? in.Card : in.Bank);
            ++in.Files;
            if (!item->isSelected())
                continue;
            ++in.Selected;
            ++(card ? in.SelectedCard : in.SelectedBank);
        }
        const TSendState s = SendWindowState(in);
        R1->setText(s.RemoveCaption);
        // The button has a fixed width and falls back to the short caption when the full one does
        // not fit; the menu entry gets the full one in any case.
        const bool fits = CaptionFits(TextWidth(UiFont(14, true), s.RemoveCaption), bRemove->width());
        bRemove->setText(fits ? s.RemoveCaption : s.RemoveShortCaption);
        bRemove->setAccessibleName(bRemove->text());
        for (QAction *a : {R1, FMenuBank, FMenuCard})
            a->setEnabled(s.RemoveEnabled);
        bRemove->setEnabled(s.RemoveEnabled);
        // The check marks show the kind of the selected files. Clicking a checkable action flips
        // its mark by itself, and the refresh after SetKind puts the right state back.
        FMenuBank->setChecked(s.BankChecked);
        FMenuCard->setChecked(s.CardChecked);
        bRemove->setToolTip(s.RemoveHint);
        Menu_ClearList->setEnabled(s.ClearEnabled);
        Label_Total->SetCaption(s.Total);
        bSend->setText(s.SendCaption);
        bSend->setAccessibleName(s.SendCaption);
        bSend->setEnabled(s.SendEnabled);
        bSend->setToolTip(s.SendHint);
        UpdateDestLabel(s.DestClient, s.DestKinds, s.DestText, s.DestChosen);
        FEmptyHint->setGeometry(ListFiles->viewport()->rect());
        FEmptyHint->setVisible(ListFiles->count() == 0);
        // Repaints the rows, since a kind may have changed without any item changing.
        ListFiles->viewport()->update();
    } catch (const std::exception &e) {
        // Refreshes also run from signals outside RunHandler, so a failure is logged here and does
        // not reach Qt.
        qWarning("send window: the window state was not refreshed: %s", e.what());
    }
}

void TfSendFiles::UpdateDestLabel(const QString &client, const QString &kinds, const QString &fullText, bool chosen)
{
    // The caption may be shortened to fit, so the tooltip carries the whole text.
    FDestLabel->setToolTip(fullText);
    FDestLabel->SetColor(chosen ? CardColors::Brand : CardColors::Secondary);
    if (!chosen) {
        FDestLabel->SetCaption(fullText);
        return;
    }
    // The same size and weight the label was made with; measuring in another font would cut the
    // text too early or too late.
    const QFont font = UiFont(14, true);
    FDestLabel->SetCaption(FitDestText(client, kinds, FDestLabel->width(),
                                       [&font](const QString &t) { return TextWidth(font, t); }));
}

// --- showing and closing ---------------------------------------------------------------------------------

void TfSendFiles::showEvent(QShowEvent *event)
{
    // Centred on the screen at every opening, where nothing of the program's covers it.
    if (!event->spontaneous())
        CenterFormIn(this, OwnerWorkArea(nullptr));
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored. FormShow would then empty the list the user has collected.
    if (!event->spontaneous())
        RunHandler("FormShow", [this] { FormShow(); });
}

// Resets the window for a new opening: type back to bank, no files, no resend file. PrepareResend
// depends on this having run inside show() before it fills in its own values.
void TfSendFiles::FormShow()
{
    if (CloseClientsWindowHook()) {
        try {
            CloseClientsWindowHook()();
        } catch (...) {
            LogSwallowed("uSendFiles: closing the clients window");   // the send window opens all the same
        }
    }
    Combo_Statement->SetItemIndex(0);
    FResendFile.clear();
    ForgetListedFiles();
    BNewClient->setVisible(bool(StartNewClientHook()));
    // The text left from the last opening finds its client again, so the box and the chosen row
    // agree from the start.
    if (!Edit_Search->text().trimmed().isEmpty())
        LocateClientByPrefix(Edit_Search->text());
    RefreshState();
    // The search box has the focus with its text selected as the window shows: the first key typed
    // replaces the last opening's client. Once more after the showing's own work, unless the user
    // has typed into it meanwhile.
    TryFocus(Edit_Search);
    Edit_Search->selectAll();
    const QString shown = Edit_Search->text();
    QueueOnMainThread(this, [this, shown] {
        // Leaves the box alone if the window has gone again, or if the text differs from what was
        // shown; selecting it then would let the next key wipe what the user has typed.
        if (!isVisible() || (Edit_Search->hasFocus() && Edit_Search->text() != shown))
            return;
        TryFocus(Edit_Search);
        Edit_Search->selectAll();
    });
}

void TfSendFiles::closeEvent(QCloseEvent *event)
{
    // The lines that named this window's client are not true once the user is elsewhere.
    for (const QStringList &lines : std::exchange(FClientLines, {}))
        CommTakeBackLines(lines);
    // The frame would otherwise still be there at the next opening.
    SetFocusHighlight(false);
    QWidget::closeEvent(event);
    TProcessingCenterLink &pc = ProcessingCenterLink();
    if (pc.HighlightSend)
        pc.HighlightSend(false);
    // The window is brought to the front before its button is given the focus. Each hook is tested
    // separately, so one that is not set does not hold back the others.
    if (pc.ShowInFront)
        pc.ShowInFront();
    if (pc.FocusSend)
        pc.FocusSend();
}

void TfSendFiles::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget does not close on Escape as a QDialog does, so it is done here.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfSendFiles::LocateClientByPrefix(const QString &text)
{
    TTVBridgeTable *clients = Clients();
    if (!clients || !clients->Active() || text.trimmed().isEmpty())
        return;
    try {
        // Matches the beginning of the name without regard to case: "smi" finds SMITH PLUMBING.
        // Whether anything was found is not reported; callers ask ClientChosen().
        clients->Locate(QStringLiteral("CLIENT_NAME"), text, loCaseInsensitive | loPartialKey);
    } catch (const std::exception &e) {
        qInfo("send window: finding the client \"%s\" failed: %s", qPrintable(text), e.what());
    }
}

void TfSendFiles::Edit_SearchKeyUp() { LocateClientByPrefix(Edit_Search->text()); }

// Enter in the search box takes the client it found: the files are picked for that client next.
void TfSendFiles::Edit_SearchEnter()
{
    // The search normally runs when a key is released, and Enter can be pressed before the last
    // letter's key is up. Searching again makes sure the whole text was used.
    LocateClientByPrefix(Edit_Search->text());
    if (ClientChosen())
        TryFocus(bSelect);
}

// --- the focus highlight ----------------------------------------------------------------------------------

void TfSendFiles::SetFocusHighlight(bool on)
{
    // The frame is the last thing BuildLayout makes, while the event filter that leads here is
    // installed earlier.
    if (!FFocusFrame)
        return;
    // Three pixels outside the box on each side: 204 x 28 becomes 210 x 34.
    FFocusFrame->setGeometry(Combo_Statement->geometry().adjusted(-3, -3, 3, 3));
    FFocusFrame->setVisible(on);
    if (on)
        FFocusFrame->raise();
}

bool TfSendFiles::FocusHighlightOn() const { return FFocusFrame && FFocusFrame->isVisible(); }

// Returning true keeps an event from its widget. That happens for Enter in the search box, Delete
// in the list and a double-click on a row; the other events handled here are looked at and passed
// on.
bool TfSendFiles::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Combo_Statement && event->type() == QEvent::FocusOut) {
        SetFocusHighlight(false);
        return false;
    }
    if (watched == Edit_Search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunHandler("Edit_SearchEnter", [this] { Edit_SearchEnter(); });
            // Enter has been used to take the client, so the edit does not get it as well.
            return true;
        }
        return false;
    }
    if (watched == Edit_Search && event->type() == QEvent::KeyRelease) {
        // On release the typed character is already in the text; at the key press it would still
        // be missing.
        RunHandler("Edit_SearchKeyUp", [this] { Edit_SearchKeyUp(); });
        return false;
    }
    if (watched == ListFiles && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            RunHandler("ListFilesDelete", [this] { RemoveSelected(QStringLiteral("delete_key")); });
            return true;
        }
        return false;
    }
    // Events of the three watched controls were dealt with above, so what is left is the list's
    // viewport or something for the base class.
    if (watched != ListFiles->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        FEmptyHint->setGeometry(ListFiles->viewport()->rect());
        return false;
    case QEvent::MouseMove:
        ListMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QListWidgetItem *item = ListFiles->itemAt(mouse->position().toPoint());
        // A right click on an unselected row selects just that row, so the menu acts on what was
        // clicked. On a row that is already selected the whole selection is kept for the menu.
        if (mouse->button() == Qt::RightButton && item && !item->isSelected()) {
            ListFiles->clearSelection();
            item->setSelected(true);
            // NoUpdate moves the keyboard's row without touching the selection that was just made.
            ListFiles->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            return ListMouseRelease(static_cast<QMouseEvent *>(event)->position().toPoint());
        return false;
    case QEvent::MouseButtonDblClick:
        return ListDoubleClick(static_cast<QMouseEvent *>(event)->position().toPoint());
    default:
        return false;
    }
}

// --- the list's mouse -------------------------------------------------------------------------------------

QString TfSendFiles::RowHint(const QString &file, const QPoint &pos, const QRect &row) const
{
    const QString name = QFileInfo(file).fileName();
    // The chips are tested first because they lie inside the row, whose general hint would
    // otherwise win.
    if (PreviewChipRect(row).contains(pos))
        return QStringLiteral("Look at %1 before it is sent").arg(name);
    if (KindChipRect(row).contains(pos))
        return IsCardFile(file) ? QStringLiteral("This file goes as a credit card statement.\nClick to make it a bank statement.")
                                : QStringLiteral("This file goes as a bank statement.\nClick to make it a credit card statement.");
    QString info = CachedFileInfoLine(file);
    // Splits the one-line file information for the tooltip, so the saved date gets its own line.
    info.replace(QStringLiteral("  \u00B7  saved "), QStringLiteral("\nSaved "));
    return QStringList{name, QStringLiteral("In ") + QFileInfo(file).path(), info,
                       QStringLiteral("Double-click or click Preview to look at it")}
        .join(QLatin1Char('\n'));
}

void TfSendFiles::ListMouseMove(const QPoint &pos)
{
    // itemAt and visualItemRect both work in viewport coordinates, which is what the event's
    // position is given in.
    QListWidgetItem *item = ListFiles->itemAt(pos);
    QString hint;
    bool onChip = false;
    if (item) {
        const QRect row = ListFiles->visualItemRect(item);
        hint = RowHint(item->data(FilePathRole).toString(), pos, row);
        onChip = PreviewChipRect(row).contains(pos) || KindChipRect(row).contains(pos);
    }
    ListFiles->viewport()->setCursor(onChip ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Moves arrive continuously; the tooltip is set again only when its text differs. SetKind
    // empties FListHint so that the next move writes a new one.
    if (hint == FListHint)
        return;
    FListHint = hint;
    ListFiles->viewport()->setToolTip(hint);
}

// Returns false in each case, so the list finishes its own click handling after a chip has acted.
bool TfSendFiles::ListMouseRelease(const QPoint &pos)
{
    QListWidgetItem *item = ListFiles->itemAt(pos);
    if (!item)
        return false;
    const QRect row = ListFiles->visualItemRect(item);
    const QString file = item->data(FilePathRole).toString();
    if (KindChipRect(row).contains(pos)) {
        // Turns the clicked file alone, even when several rows are selected; the menu is the way
        // to change a whole selection.
        RunHandler("KindChip", [&] { SetKind({file}, !IsCardFile(file), QStringLiteral("chip")); });
        return false;
    }
    if (PreviewChipRect(row).contains(pos))
        RunHandler("PreviewChip", [&] { OpenPreview(file); });
    return false;
}

bool TfSendFiles::ListDoubleClick(const QPoint &pos)
{
    QListWidgetItem *item = ListFiles->itemAt(pos);
    if (!item)
        return false;
    const QRect row = ListFiles->visualItemRect(item);
    // The two releases of a double-click each turn the kind, so it ends where it began. No preview
    // is opened for it.
    if (KindChipRect(row).contains(pos))
        return true;
    const QString file = item->data(FilePathRole).toString();
    if (!PreviewChipRect(row).contains(pos))   // a click on the chip opened it already
        RunHandler("ListFilesDblClick", [&] { OpenPreview(file); });
    return true;
}

void TfSendFiles::OpenPreview(const QString &file) { OpenFilePreview(file, this); }

// --- kinds --------------------------------------------------------------------------------------------------

void TfSendFiles::SetKind(const QStringList &files, bool card, const QString &how)
{
    int changed = 0;
    for (const QString &file : files) {
        // Counted before the insert, because IsCardFile would read the new value afterwards.
        if (IsCardFile(file) != card)
            ++changed;
        // Stored even when the kind stays the same: from now on the file no longer follows its
        // name or the type box.
        FHandKind.insert(file, card);
    }
    ListFiles->viewport()->update();
    // The tooltip still names the old kind; emptying both makes the next mouse move build it
    // again.
    FListHint.clear();
    ListFiles->viewport()->setToolTip(QString());
    RefreshState();
    LogAct(QStringLiteral("type_set"), ChosenClientName(),
           ActDetails("client", ChosenClientName(), "type", card ? "card" : "bank", "files", int(files.size()),
                      "changed", changed, "how", how));
}

void TfSendFiles::Combo_StatementChange()
{
    // Files without a hand-set kind or a telling name change with the box, so their chips have to
    // be painted again.
    ListFiles->viewport()->update();
    RefreshState();
    LogAct(QStringLiteral("type_default"), ChosenClientName(),
           ActDetails("client", ChosenClientName(), "type", Combo_Statement->ItemIndex() == 1 ? "card" : "bank",
                      "files", int(ListFiles->count()), "following", CountFollowingCombo()));
}

// --- removing -----------------------------------------------------------------------------------------------

bool TfSendFiles::ConfirmRemove(const QStringList &files, bool clearAll)
{
    QStringList names;
    for (const QString &file : files)
        names << QFileInfo(file).fileName();
    return AskCardSpec(ConfirmRemoveCard(names, clearAll), true, this);
}

void TfSendFiles::RemoveFiles(const QStringList &files)
{
    // Removal goes by path, and the set keeps the lookup quick when many rows are removed.
    const std::set<QString> gone(files.begin(), files.end());
    ++FInBulk;
    // Runs from the end, because taking out a row moves the rows after it up by one.
    for (int i = ListFiles->count() - 1; i >= 0; --i) {
        const QString file = ListFiles->item(i)->data(FilePathRole).toString();
        if (gone.count(file) == 0)
            continue;
        // takeItem gives the item back to the caller, who has to delete it.
        delete ListFiles->takeItem(i);
        FHandKind.remove(file);
        FPickedFor.remove(file);
    }
    --FInBulk;
    // The total is set here because the selection handler is held off; the rest of the window
    // needs the RefreshState that callers do next.
    Label_Total->SetCaption(QString::number(ListFiles->count()));
}

void TfSendFiles::RemoveSelected(const QString &how)
{
    // The paths are copied before the question, so what is removed is what the question named.
    const QStringList files = SelectedFiles();
    if (!files.isEmpty() && ConfirmRemove(files, false)) {
        RemoveFiles(files);
        LogAct(QStringLiteral("list_removed"), ChosenClientName(),
               ActDetails("client", ChosenClientName(), "client_id", ChosenClientId(), "files", int(files.size()),
                          "left", int(ListFiles->count()), "how", how));
    }
    // Done after a refusal too, so the window state is right whichever way the question ended.
    RefreshState();
    FocusAfterRemove();
}

void TfSendFiles::FocusAfterRemove()
{
    QWidget *focus = QApplication::focusWidget();
    // A control of this window that has the focus keeps it, except the remove button. Otherwise
    // the focus goes to the list, or to the select button when no file is left.
    if (focus && focus != bRemove && isAncestorOf(focus))
        return;
    TryFocus(ListFiles->count() == 0 ? static_cast<QWidget *>(bSelect) : ListFiles);
}

void TfSendFiles::bRemoveClick() { RemoveSelected(QStringLiteral("button")); }
void TfSendFiles::R1Click() { RemoveSelected(QStringLiteral("menu")); }

void TfSendFiles::Menu_ClearListClick()
{
    // Copied first, because both the question and the log entry need the files after the list has
    // been emptied.
    const QStringList files = ListedFiles();
    if (files.isEmpty() || !ConfirmRemove(files, true))
        return;
    ForgetListedFiles();
    LogAct(QStringLiteral("list_removed"), ChosenClientName(),
           ActDetails("client", ChosenClientName(), "client_id", ChosenClientId(), "files", int(files.size()), "left", 0,
                      "how", "clear"));
    RefreshState();
    FocusAfterRemove();
}

// --- cards ----------------------------------------------------------------------------------------------------

void TfSendFiles::ShowCardSpec(const TCardSpec &card)
{
    InformCard(card.Title, card.Subtitle, card.Body, card.Yes, card.Icon, card.Details, card.Key);
}

bool TfSendFiles::AskCardSpec(const TCardSpec &card, bool confirm, QWidget *owner)
{
    // confirm chooses ConfirmCard over AskCardOwned. Of the calls here, just the final question
    // before sending passes false.
    if (confirm)
        return ConfirmCard(card.Title, card.Subtitle, card.Body, card.Yes, card.No, card.Icon, card.Details, owner, card.Key);
    return AskCardOwned(card.Title, card.Subtitle, card.Body, card.Yes, card.No, card.Icon, card.Details, owner, card.Key);
}

void TfSendFiles::LogAct(const QString &act, const QString &target, const QString &details, const QString &result)
{
    ActLog(QStringLiteral("STATEMENT"), act, target, details, result, -1);   // no duration
}

// --- picking and dropping ----------------------------------------------------------------------------------------

QString StatementsStartFolder()
{
    // The installer makes this folder on Windows. Here it is made on first use: a picker pointed at
    // a missing folder opens somewhere else, with the folder's name typed in as a file name.
    const QString folder = ToBeProcessedDir();
    // A folder that cannot be made is only logged; the path is returned all the same and the
    // picker still opens.
    if (!QDir().mkpath(folder))
        qWarning("send window: the statements folder %s cannot be made", qPrintable(folder));
    return folder;
}

void TfSendFiles::bSelectClick()
{
    const QString client = ChosenClientName();
    const QStringList picking{QStringLiteral("Select PDF or CSV Statements"), QStringLiteral("  for client: ") + client, QString()};
    CommSetLines(picking);
    // Kept so that closeEvent can take exactly these lines back.
    FClientLines << picking;
    // The file name typed on as the picker comes up goes into it.
    TKeysForWindow keys;
    const QStringList files = FileChooser().OpenStatements(
        this, QStringLiteral("Select statements for %1  (PDF or CSV)").arg(client), StatementsStartFolder());
    // A cancelled picker gives an empty list: nothing is added or logged, but the window is
    // refreshed and the type box is pointed out as after a real choice.
    AddFiles(files, QStringLiteral("picker"));
    SetFocusHighlight(true);
    TryFocus(Combo_Statement);
}

void TfSendFiles::DropFiles(const QStringList &items)
{
    // Drops are ignored while the window is disabled, which is the case while Continue writes the
    // queue.
    if (!isVisible() || !isEnabled() || items.isEmpty())
        return;
    QStringList statements;
    QStringList refused;
    bool hadFolder = false;
    for (const QString &item : items) {
        // The extension alone is not enough: a folder named "March.pdf" has to be refused, hence
        // the test for a file.
        const bool statement = (HasPdfExtension(item) || HasCsvExtension(item)) && QFileInfo(item).isFile();
        if (statement) {
            statements << item;
            continue;
        }
        refused << item;
        // One folder among the refused items is enough to change what the card says.
        hadFolder = hadFolder || QFileInfo(item).isDir();
    }
    // The drag came from another program, so this window has to come forward before any card
    // appears.
    raise();
    activateWindow();
    if (!statements.isEmpty()) {
        const QString dragged = QStringLiteral("PDF or CSV Statements dragged in for client: ") + ChosenClientName();
        CommAddLine(dragged);
        FClientLines << QStringList{dragged};
        // The good files are added before the card about the refused ones, so a mixed drop loses
        // nothing.
        AddFiles(statements, QStringLiteral("drop"));
    }
    if (!refused.isEmpty())
        ShowCardSpec(NotStatementsCard(refused, hadFolder));
    // If another window is active by now, the focus cannot usefully go to the type box, and no
    // highlight is shown.
    if (statements.isEmpty() || !isActiveWindow())
        return;
    SetFocusHighlight(true);
    // The highlight is turned off when the box loses the focus. If the box did not get the focus,
    // that event would not come, so it is turned off here.
    if (!TryFocus(Combo_Statement))
        SetFocusHighlight(false);
}

void TfSendFiles::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfSendFiles::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt asks again on each move, so the drag has to be accepted here as well as on entering.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfSendFiles::dropEvent(QDropEvent *event)
{
    QStringList items;
    // Web addresses are also URLs; they are passed over without a message, and an empty list makes
    // DropFiles return at once.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            items << url.toLocalFile();
    // Accepted before DropFiles, which may show cards and wait for answers.
    event->acceptProposedAction();
    RunHandler("DropFiles", [&] { DropFiles(items); });
}

// --- adding files ---------------------------------------------------------------------------------------------------

void TfSendFiles::AddFiles(const QStringList &files, const QString &how)
{
    // work starts as the current list, gets the accepted files at its end, and replaces the list
    // once it is complete.
    QStringList work = ListedFiles();
    std::set<QString> known(work.begin(), work.end());
    const int before = int(work.size());
    QList<TFileCheck> checks;
    QList<std::pair<QString, QString>> fresh;   // the path as given, the file's key
    for (const QString &file : files) {
        const QString key = SameFileKey(file);
        // insert reports false for a known key. This drops files already listed as well as the
        // same file given twice in one go.
        if (known.insert(key).second)
            fresh.append({file, key});
    }
    // The checks look at the path as given: a link is judged as a link (the key has it resolved).
    // The list then holds the key, with the info line made in the check.
    RunOnWorkerAndWait([&checks, fresh] {
        // Runs on a worker while this method waits, which is why checks can be filled by
        // reference. fresh is a copy.
        for (const auto &[given, key] : fresh) {
            TFileCheck check = CheckStatementFile(given);
            // Later hints ask for the information by the listed path, so the line made for the
            // given path is stored again under the key. Links leading outside and unreadable files
            // are not listed and are left out.
            if (key != given && check.Verdict != TFileVerdict::LinkOutside && check.Verdict != TFileVerdict::Unreadable)
                StoreFileInfoLine(key, CachedFileInfoLine(given));
            check.Path = key;
            checks << check;
        }
    });
    ShowAddCards(work, checks);
    // Has to come before the sort, while the new files still form the tail. With three files
    // listed before and two accepted, mid(3) is exactly the two new ones.
    RememberPickedFor(work.mid(before));   // the files this adding put on the list
    std::sort(work.begin(), work.end());
    SetListFiles(work);
    // A cancelled picker leaves no entry in the activity log.
    if (!files.isEmpty()) {
        const auto count = [&checks](TFileVerdict v) {
            return int(std::count_if(checks.begin(), checks.end(), [v](const TFileCheck &c) { return c.Verdict == v; }));
        };
        LogAct(QStringLiteral("list_added"), ChosenClientName(),
               ActDetails("client", ChosenClientName(), "how", how, "chosen", int(files.size()), "added",
                          int(ListFiles->count()) - before, "too_big", count(TFileVerdict::TooBig), "unreadable",
                          count(TFileVerdict::Unreadable), "empty_csv", count(TFileVerdict::EmptyCsv), "off_template",
                          count(TFileVerdict::OffTemplate), "link_outside", count(TFileVerdict::LinkOutside)));
    }
    RefreshState();
}

// Sorts the results by verdict and shows at most one card for each kind of problem, however many
// files it concerns. Accepted files and those off the template keep their path, because both can
// end up in work; the others are only named on a card.
void TfSendFiles::ShowAddCards(QStringList &work, const QList<TFileCheck> &checks)
{
    QStringList tooBig, csvTooBig, linkOutside, unreadable, emptyCsv, offTemplate;
    for (const TFileCheck &check : checks) {
        switch (check.Verdict) {
        case TFileVerdict::Accepted:
            work << check.Path;
            break;
        case TFileVerdict::TooBig:
            (check.Csv ? csvTooBig : tooBig) << check.Entry;
            break;
        case TFileVerdict::LinkOutside:
            linkOutside << check.Entry;
            break;
        case TFileVerdict::Unreadable:
            unreadable << check.Entry;
            break;
        case TFileVerdict::EmptyCsv:
            emptyCsv << check.Entry;
            break;
        case TFileVerdict::OffTemplate:
            offTemplate << check.Path;
            break;
        }
    }
    if (!tooBig.isEmpty())
        ShowCardSpec(TooBigCard(tooBig));
    if (!csvTooBig.isEmpty())
        ShowCardSpec(CsvTooBigCard(csvTooBig));
    if (!linkOutside.isEmpty())
        ShowCardSpec(LinkOutsideCard(linkOutside));
    if (!unreadable.isEmpty())
        ShowCardSpec(UnreadableCard(unreadable));
    if (!emptyCsv.isEmpty())
        ShowCardSpec(EmptyCsvCard(emptyCsv));
    // With no such file the work is done; what follows is about CSV files off the template, which
    // the user may still let in.
    if (offTemplate.isEmpty())
        return;
    if (AskCardSpec(OffTemplateCard(offTemplate), true, nullptr)) {
        work << offTemplate;
        CommAddLine(QStringLiteral("Added although not in the Tavrel CSV template: %1 file(s).").arg(offTemplate.size()));
        return;
    }
    CommAddLine(QStringLiteral("Left out, not in the Tavrel CSV template: %1 file(s).").arg(offTemplate.size()));
    // After a refusal the template is offered at once, so the user can bring the files into its
    // layout.
    SaveCsvTemplate();
}

bool TfSendFiles::SaveCsvTemplate()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = FileChooser().SaveCsvTemplate(this, QStringLiteral("Save the Tavrel CSV template"), documents,
                                                       QStringLiteral("Tavrel CSV template.csv"));
    // An empty path means the dialog was cancelled, which is no failure and gets no card.
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    // Each line, the last one included, ends with CR and LF.
    for (const char *line : TemplateLines)
        bytes += QByteArray(line) + "\r\n";
    QString error;
    // On failure the log gets the error text and the file's name, and the user gets a card.
    if (!AtomicWriteBytes(path, bytes, {}, &error)) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("CSV"), QStringLiteral("CSV template not saved: ") + error,
                  QFileInfo(path).fileName());
        ShowCardSpec(TemplateNotSavedCard(path));
        return false;
    }
    CommAddLine(QStringLiteral("CSV template saved: ") + path);
    ShowCardSpec(TemplateSavedCard(path));
    return true;
}

// --- Continue's checks ----------------------------------------------------------------------------------------------

bool TfSendFiles::CheckOtherClient()
{
    if (!ClientChosen())
        return true;
    const QString chosen = ChosenClientName();
    const qint64 chosenId = ChosenClientId();
    // A file added for another client than the one chosen now is flagged for that; the other
    // files when their names name another client (skipped when the clients cannot be read).
    const QStringList files = ListedFiles();
    QHash<QString, QString> named;   // file -> the other client its name names
    try {
        std::vector<TSendClient> list;
        TMemTable rows;
        // The rows are walked on a cursor of their own. Moving the clients table itself would
        // change the chosen client, which is its current row.
        rows.CloneCursor(*Clients(), false);
        const TClientFields f(rows);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const QString name = f.ClientName.AsString().trimmed();
            // Clients without a name can match nothing and are left out of the list.
            if (!name.isEmpty())
                list.push_back({f.Id.AsLargeInt(), name});
        }
        const TClientMatcher matcher(list);
        for (const QString &file : files) {
            int index = -1;
            if (matcher.OtherClient(file, chosenId, index))
                named.insert(file, matcher.NameOf(index));
        }
    } catch (const std::exception &e) {
        // Results gathered before the failure are dropped, so the names are either all checked or
        // not used. The comparison with the client a file was picked for still runs.
        named.clear();
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SEND"),
                  QStringLiteral("wrong client check skipped: %1: %2").arg(ErrorTypeName(e), ErrorMessage(e)));
    }
    QList<TWrongClientHit> hits;
    for (const QString &file : files) {
        const auto picked = FPickedFor.constFind(file);
        // The remembered client comes first, since it rests on what the user did and not on words.
        // A file picked for the chosen client still goes on to the test of its name.
        if (picked != FPickedFor.constEnd() && picked->Id != chosenId)
            hits << TWrongClientHit{QFileInfo(file).fileName(), picked->Name, true};
        else if (named.contains(file))
            hits << TWrongClientHit{QFileInfo(file).fileName(), named.value(file)};
    }
    if (hits.isEmpty())
        return true;
    // The card can offer the long caption only if the client's name leaves room for it.
    const bool longFits = FitsCardButton(QStringLiteral("Send to %1 anyway").arg(chosen));
    const bool anyway = AskCardSpec(WrongClientCard(chosen, hits, longFits), true, this);
    LogAct(QStringLiteral("wrong_client"), chosen,
           ActDetails("client", chosen, "client_id", chosenId, "files", int(hits.size()), "total", int(ListFiles->count()),
                      "choice", anyway ? "anyway" : "back"),
           anyway ? QStringLiteral("ok") : QStringLiteral("cancel"));
    if (!anyway)
        TryFocus(Edit_Search);
    return anyway;
}

bool TfSendFiles::CheckAlreadySent()
{
    if (!ClientChosen())
        return true;
    // Takes the table that is open, the plain one first. With neither open the check is passed
    // over and Continue goes on.
    TTVBridgeTable *view = DataModule1->Table_Send2Server->Active() ? DataModule1->Table_Send2Server
                                                                    : DataModule1->Table_Send2Server_NoFilter;
    if (!view->Active())
        return true;
    const QString client = ChosenClientName();
    const QStringList files = ListedFiles();
    QList<TAlreadySentLine> lines;
    QStringList hitFiles;
    int waiting = 0;
    try {
        const std::vector<TSentHit> hits = FindAlreadySent(*view, ChosenClientId(), files, FResendFile,
                                                           [](const QString &f) { return QFileInfo(f).lastModified(); });
        // hits has one entry for each file in the same order, so a single index serves both.
        for (int i = 0; i < files.size(); ++i) {
            const TSentHit &hit = hits[size_t(i)];
            if (!hit.Found)
                continue;
            hitFiles << files.at(i);
            // Counts the hits that are queued but not yet sent; it goes into the log entry only.
            waiting += hit.Sent ? 0 : 1;
            lines << TAlreadySentLine{QFileInfo(files.at(i)).fileName(), hit.Sent, TLocaleService::FormatDate(hit.When.date())};
        }
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SEND"),
                  QStringLiteral("already sent check skipped: %1: %2").arg(ErrorTypeName(e), ErrorMessage(e)));
        // A failed lookup must not keep the user from sending, so it is logged and Continue goes
        // on.
        return true;
    }
    if (lines.isEmpty())
        return true;
    const bool again = AskCardSpec(AlreadySentCard(client, lines, FitsCardButton(QStringLiteral("Remove them from the list"))),
                                   true, this);
    // Only the files found in the queue are removed. Of five files with two already sent, three
    // stay and Continue goes on with them.
    if (!again)
        RemoveFiles(hitFiles);
    RefreshState();
    LogAct(QStringLiteral("already_sent"), client,
           ActDetails("client", client, "client_id", ChosenClientId(), "files", int(hitFiles.size()), "waiting", waiting,
                      "total", int(files.size()), "choice", again ? "again" : "removed", "left", int(ListFiles->count())));
    if (ListFiles->count() == 0)
        TryFocus(bSelect);
    // When removing has emptied the list there is nothing left to send, so Continue stops and the
    // focus is on the select button.
    return ListFiles->count() > 0;
}

// --- Continue ------------------------------------------------------------------------------------------------------------

void TfSendFiles::bSendClick()
{
    // The keys typed on as the send's first card comes up (Enter for "Send these statements?").
    TKeysForWindow keys;
    if (ListFiles->count() == 0) {
        ShowCardSpec(NothingToSendCard());
        return;
    }
    // The order matters: the client is settled before the search for files already sent, which
    // looks under that client. The second check is not run if the first stops.
    if (!CheckOtherClient() || !CheckAlreadySent())
        return;
    // Counted after the checks, because the second one may have removed files.
    int bank = 0, card = 0;
    for (const QString &file : ListedFiles())
        ++(IsCardFile(file) ? card : bank);
    if (!AskCardSpec(SendAskCard(ChosenClientName(), bank, card, int(ListFiles->count())), false, nullptr))
        return;
    // Blocks clicks and drops while rows are written, so the list cannot change under the loop in
    // QueueRows.
    setEnabled(false);
    // Lets the disabled look appear before the work holds the GUI thread.
    PumpPaintMessages();
    if (ProcessingCenterLink().ClearSendSteps)
        ProcessingCenterLink().ClearSendSteps();
    CommClear();
    try {
        QueueRows();
    } catch (...) {
        // Makes the window usable again before passing the failure on to RunHandler. The list is
        // still filled, because it is emptied only in FinishContinue.
        setEnabled(true);
        Grid_Quickbooks->setEnabled(true);
        RefreshState();
        throw;
    }
    // Logged once the rows are written, so a failed attempt leaves no "sent" entry.
    LogAct(QStringLiteral("sent"), ChosenClientName(),
           ActDetails("client", ChosenClientName(), "client_id", ChosenClientId(), "files", bank + card, "type",
                      bank > 0 && card > 0 ? "Mixed" : (card > 0 ? "Credit Card Statement" : "Bank Statement"), "bank", bank,
                      "card", card));
    ActClientSwitched(ChosenClientId(), ChosenClientName());
    FinishContinue();
}

void TfSendFiles::QueueRows()
{
    TTVBridgeTable &queue = *DataModule1->Table_Send2Server;
    // The tails of the unique ids in use. NewUniqueId is given this set, which starts empty when
    // the queue rows cannot be had.
    QSet<QString> tails;
    if (TTVBridgeTable *all = AllQueueRows())
        tails = QueuedTails(*all);
    const QString registrationId = FirmRegistrationId();
    for (const QString &file : ListedFiles()) {
        TQueueRow row;
        row.RegistrationId = registrationId;
        row.ClientId = ChosenClientId();
        row.File = file;
        row.UniqueId = NewUniqueId(registrationId, tails);
        row.Workstation = DataModule1->Workstation;
        // The kind is fixed here: from now on the row counts, not the type box or the name.
        row.CreditCard = IsCardFile(file);
        // The next file is made within the same loop, so its id has to know this one too.
        tails.insert(TailOf(row.UniqueId));
        PostQueueRow(queue, row);
        // The loop runs on the GUI thread; this lets the windows repaint between rows.
        PumpPaintMessages();
    }
}

void TfSendFiles::FinishContinue()
{
    ForgetListedFiles();
    TTVBridgeTable &queue = *DataModule1->Table_Send2Server;
    // Looks through the whole queue, not just the files added now, so CSV files from earlier count
    // as well.
    bool hasCsv = false;
    const TField &file = TSendQueueFields(queue).PdfFile;
    for (queue.First(); !queue.Eof(); queue.Next())
        hasCsv = hasCsv || file.AsString().toUpper().endsWith(QLatin1String(".CSV"));
    // The walk has left the table at its end; this puts it back on the first row.
    queue.First();
    if (ProcessingCenterLink().ShowQueued)
        ProcessingCenterLink().ShowQueued(queue.RecordCount(), hasCsv);
    // The files have no row in the list until they are uploaded: the Activity window says where
    // they wait and which button sends them, beside the button's flash.
    CommAddLine(QueuedWhereNextText(queue.RecordCount()));
    Grid_Quickbooks->setEnabled(true);
    setEnabled(true);
    RefreshState();
    // Hidden, not closed: closeEvent does not run, so the steps it takes are not taken here. The
    // Processing Center is brought forward below instead.
    hide();
    if (ProcessingCenterLink().ShowInFront)
        ProcessingCenterLink().ShowInFront();
    FlashSendButton();
}

void TfSendFiles::FlashSendButton()
{
    // The flash timer belongs to this window, which is hidden but still exists, so the steps run
    // to their end.
    FlashProcessingCenterSend(this);
}

// --- sending again -----------------------------------------------------------------------------------------------------

void TfSendFiles::PrepareResend(qint64 clientId, bool creditCard, const QString &file)
{
    setEnabled(true);
    // Has to come before the values are set: showing runs FormShow, which empties the list and the
    // resend file and resets the type box.
    show();
    raise();
    activateWindow();
    if (clientId > 0) {
        // The search text is set to the name found, so that box and chosen row agree.
        if (LocateClientById(clientId))
            Edit_Search->setText(Clients()->FieldByName(QStringLiteral("CLIENT_NAME")).AsString());
        // Repeated once the events queued by the showing have run, in case they moved the table to
        // another client.
        QueueOnMainThread(this, [this, clientId] {
            if (isVisible())
                LocateClientById(clientId);
        });
    }
    Combo_Statement->SetItemIndex(creditCard ? 1 : 0);
    // FormShow does not run when the window was already open, so the old files are cleared here as
    // well.
    ForgetListedFiles();
    const bool present = !file.isEmpty() && QFileInfo::exists(file);
    if (present) {
        SetListFiles({file});
        // Stored as set by hand, so the name cannot overrule it: a file called "Visa.pdf" first
        // sent as a bank statement goes as one again.
        FHandKind.insert(file, creditCard);
        // Passed on to FindAlreadySent, so the check on Continue knows which file is being sent
        // again on purpose.
        FResendFile = file;
        // Noted only if that client really is the current one. If it was not found, the file would
        // be tied to whichever client happens to be chosen.
        if (clientId > 0 && ChosenClientId() == clientId)
            RememberPickedFor({file});
    }
    RefreshState();
    // When the file is missing or none was given, the user is asked to pick it again; client and
    // type are already set.
    if (present)
        CommAddLine(QStringLiteral("Ready: same client, same file, %1.").arg(Combo_Statement->Text()));
    else
        ShowCardSpec(PickAgainCard(file));
}

bool RequeueTask(const QString &uniqueId, QString &newUniqueId, QString &file)
{
    // Cleared first, so that without a data module both are empty when false is returned.
    newUniqueId.clear();
    file.clear();
    if (!DataModule1)
        return false;
    return RequeueQueueRow(*DataModule1->Table_Send2Server_NoFilter, *DataModule1->Table_Send2Server, uniqueId,
                           FirmRegistrationId(), DataModule1->Workstation, newUniqueId, file);
}
