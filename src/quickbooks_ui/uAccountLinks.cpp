/*
 * Shows the links from statement names to QuickBooks accounts in a grid, and lets the user add,
 * change or remove them. Rows are read into FRows, and FShown holds the positions in FRows that
 * pass the client and search filters, in grid order. A change goes from the selected grid row
 * through PickLinkTarget to the link table; then LoadRows and FillGrid must run in that order,
 * because reading again can move the rows. Reading a client's accounts depends on the current row
 * of the shared clients table, so the code that moves that row normally puts it back.
 */
#include "uAccountLinks.h"

#include "uPickDialog.h"
#include "uQBUiArt.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uClientQB.h"
#include "services/uTavrelApplication.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"
#include "ui/uQBCards.h"
#include "ui/uVectorMarks.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <optional>

namespace {

const QColor kBack(0xF2, 0xEE, 0xEA);
const QColor kPostsTo(0x1E, 0x5F, 0xA0);
const QColor kCardKind(0x2A, 0x68, 0xB0);
const QColor kStepBorder(0xCC, 0xD0, 0xD8);
const QColor kSecondaryButton(0xE4, 0xE8, 0xEE);

const QString kGotIt = QStringLiteral("Got it");
const QString kLeftQuote = QStringLiteral("\u201C");
const QString kRightQuote = QStringLiteral("\u201D");

// Holds the one sign-in hook shared by all instances of the screen. As a static inside the
// function it exists before its first use, whatever the start-up order. It is empty until
// SetLinkSignInRecoveryHook is called, and PickLinkTarget checks for that.
std::function<bool()> &SignInRecovery()
{
    static std::function<bool()> hook;
    return hook;
}

QString Quoted(const QString &text)
{
    return kLeftQuote + text + kRightQuote;
}

// A painted header band: a title and a subtitle in the house blue, with an optional picture.
class THeaderBand : public QWidget
{
public:
    THeaderBand(QWidget *parent, const QString &title, int titleHeight, QPoint titleAt, const QString &sub,
                QPoint subAt)
        : QWidget(parent), FTitle(title), FSub(sub), FTitleHeight(titleHeight), FTitleAt(titleAt), FSubAt(subAt)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), CardColors::TableHeader);
        const QFont title = UiFont(FTitleHeight, true);
        p.setFont(title);
        p.setPen(Qt::white);
        // FTitleAt is the top left corner of the text, while drawText with a point expects the
        // baseline, so the font's ascent is added.
        p.drawText(FTitleAt + QPoint(0, QFontMetrics(title).ascent()), FTitle);
        const QFont sub = UiFont(-12);
        p.setFont(sub);
        p.setPen(CardColors::HeaderSubtitle);
        // The subtitle keeps 8 pixels free at the right edge. The same width goes to elidedText,
        // so a long subtitle ends in dots instead of being clipped.
        p.drawText(QRect(FSubAt, QSize(width() - FSubAt.x() - 8, QFontMetrics(sub).height())),
                   Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(sub).elidedText(FSub, Qt::ElideRight, width() - FSubAt.x() - 8));
    }

private:
    QString FTitle;
    QString FSub;
    int FTitleHeight;
    QPoint FTitleAt;
    QPoint FSubAt;
};

TCardPanel *WhiteCard(QWidget *parent, const QRect &at, qreal rounding, const QColor &border)
{
    auto *card = new TCardPanel(parent);
    card->setGeometry(at);
    card->SetFill(Qt::white);
    card->SetBorder(border);
    card->SetRounding(rounding);
    return card;
}

TCardImage *Picture(QWidget *parent, const QRect &at, const QString &name, QSize drawSize)
{
    auto *image = new TCardImage(parent);
    image->setGeometry(at);
    image->SetResource(name, drawSize);
    // The picture often lies on top of a button. Without this flag it would take the clicks meant
    // for the button below.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return image;
}

// A footer or dialog button with a 20 x 20 icon before its caption.
TCardButton *IconButton(QWidget *parent, const QRect &at, const QString &caption, const QString &icon, bool primary,
                        int fontHeight, std::function<void()> onClick = {})
{
    // With no onClick the button does nothing by itself; such buttons get a modal result from the
    // caller instead, as Close and Cancel do.
    auto *button = SetupCardButton(new TCardButton, parent, at.left(), at.top(), at.width(), at.height(), caption,
                                   primary ? CardColors::Brand : kSecondaryButton,
                                   primary ? QColor(Qt::white) : CardColors::Text, std::move(onClick));
    StyleCardButton(button, primary ? CardColors::Brand : kSecondaryButton, primary ? QColor(Qt::white) : CardColors::Text,
                    fontHeight);
    // The font is read back after StyleCardButton and only its weight is changed, so the size set
    // there is kept.
    QFont font = button->font();
    font.setBold(primary);
    button->setFont(font);
    button->SetCaptionIndent(22);
    // The icon is centred by height: on a button 30 high it starts at (30 - 20) / 2 = 5.
    Picture(button, QRect(10, (at.height() - 20) / 2, 20, 20), icon, {20, 20});
    return button;
}

QLineEdit *FlatEdit(QWidget *parent, const QRect &at, int fontHeight)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(at);
    edit->setFont(UiFont(fontHeight));
    // The border grows from 1 to 2 pixels on focus while the padding shrinks from 6 to 5, so the
    // text starts 7 pixels in both times and does not jump.
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 5px; padding: 0 6px;"
                                       " background: " TAVREL_HEX_WINDOW "; color: " TAVREL_HEX_TEXT "; }"
                                       "QLineEdit:focus { border: 2px solid " TAVREL_HEX_TABLE_HEADER "; padding: 0 5px; }"));
    return edit;
}

QComboBox *ClientBox(QWidget *parent, const QRect &at)
{
    auto *box = new QComboBox(parent);
    box->setGeometry(at);
    box->setFont(UiFont(-13));
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// The grid's cells: the header in the house blue, alternate row shading, the account in bold blue,
// the kind in blue (card) or green (bank), who and when in grey.
class TLinkCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by FillGrid when the grid holds only its message row. Painting then drops the selection
    // colour and the column colours, so the message does not look like a link.
    bool Empty = false;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // The whole cell is filled here, since the base class paint is not called. Selection wins
        // over shading, and odd rows are the shaded ones.
        p->fillRect(r, selected && !Empty ? CardColors::SelectedRow : (index.row() % 2 ? CardColors::ShadeFill : QColor(Qt::white)));
        QColor color = CardColors::Text;
        bool bold = false;
        const int column = index.column();
        if (Empty)
            color = CardColors::Secondary;
        else if (column == 2) {
            color = kPostsTo;
            // The column numbers must follow the captions set in Build: 2 is the account, 3 the
            // kind, 4 and 5 who and when.
            bold = true;
        } else if (column == 3)
            color = index.data().toString() == QLatin1String("Bank") ? CardColors::Success : kCardKind;
        else if (column >= 4)
            color = CardColors::Secondary;
        const QFont font = UiFont(-13, bold);
        p->setFont(font);
        p->setPen(color);
        const QRect area = r.adjusted(4, 0, -4, 0);
        p->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, area.width()));
    }
};

// The grid's header row: the house blue with white bold captions.
class TLinkHeader : public QHeaderView
{
public:
    explicit TLinkHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(false); }

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        p->fillRect(rect, CardColors::TableHeader);
        p->setFont(UiFont(-13, true));
        p->setPen(Qt::white);
        // The caption comes from the model, where setHorizontalHeaderLabels puts it. With no model
        // the section is just a blue band.
        const QString caption = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        p->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
    }
};

// Takes the clients table to the client and back: the read of a client's accounts works on the
// current row.
class TClientRowVisit
{
public:
    // Remembers the row only when the table has records. For an empty table FPlace stays unset and
    // the destructor has nothing to restore. The table must outlive this object, which holds just
    // a reference.
    explicit TClientRowVisit(TMemTable &clients) : FClients(clients)
    {
        if (FClients.RecordCount() > 0)
            FPlace = FClients.GetBookmark();
    }
    ~TClientRowVisit()
    {
        if (FKeep || !FPlace)
            return;
        // This also runs while another exception is passing through, and an exception leaving a
        // destructor would end the program. A failed return to the old row is therefore logged and
        // dropped.
        try {
            FClients.GotoBookmark(*FPlace);
        } catch (...) {
            LogSwallowed("uAccountLinks: ~TClientRowVisit");
        }
    }
    void Keep() { FKeep = true; }

private:
    TMemTable &FClients;
    std::optional<TBookmark> FPlace;
    bool FKeep = false;
};

// Moves the table's current row when the client is found. The move is not undone here: a caller
// that wants the old row back creates a TClientRowVisit first.
bool LocateClient(TMemTable &clients, qint64 clientId)
{
    return clients.Locate(QStringLiteral("ID"), clientId);
}

} // namespace

// Replaces any earlier hook. PickLinkTarget calls it with the client's row current, and the hook
// returns true when the account list is worth reading again.
void SetLinkSignInRecoveryHook(std::function<bool()> AHook)
{
    SignInRecovery() = std::move(AHook);
}

// --- the screen -------------------------------------------------------------------------------------

TfAccountLinks::TfAccountLinks(qint64 AInitialClient, QWidget *AOwner) : TCardWindow(AOwner), FInitialClient(AInitialClient)
{
    setObjectName(QStringLiteral("fAccountLinks"));
    setWindowTitle(QStringLiteral("Statement account links"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // FInitialClient is set before this, because Build calls FillClients, which uses it to choose
    // the client shown first.
    Build();
}

// Places the controls at fixed coordinates and then fills them. The order at the end matters:
// FillClients comes before LoadRows, which takes the client names from the combo box, and FillGrid
// comes last because it filters what LoadRows read.
void TfAccountLinks::Build()
{
    InitQBScreensArt();
    constexpr int width = 980;
    constexpr int height = 560;
    setFixedSize(width, height);
    setFont(UiFont(-13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBack);
    setPalette(pal);

    auto *header = new THeaderBand(this, QStringLiteral("Statement account links"), -19, {64, 8},
                                   QStringLiteral("Which QuickBooks account each statement name posts to, per client. "
                                                  "Change or remove any of them here."),
                                   {65, 32});
    header->setObjectName(QStringLiteral("Panel_Header"));
    header->setGeometry(0, 0, width, 54);
    Picture(header, QRect(14, 7, 40, 40), QStringLiteral("TVACCTBANK"), {40, 40});

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("Panel_Body"));
    // The body takes what header and footer leave: 560 - 54 - 46 = 460 pixels. The footer starts
    // at 560 - 46 = 514, exactly where the body ends.
    body->setGeometry(0, 54, width, height - 54 - 46);
    SetBody(body);

    TCardPanel *filter = WhiteCard(body, QRect(16, 14, width - 32, 58), 0, CardColors::RestingBorder);
    filter->setObjectName(QStringLiteral("Card_Filter"));
    SetupCardLabel(new TCardLabel, filter, 16, 8, 420, 16, QStringLiteral("Find a statement name or an account"), -11,
                   CardColors::Secondary, false, false, 0);
    FSearch = FlatEdit(filter, QRect(16, 26, 420, 24), -13);
    FSearch->setObjectName(QStringLiteral("LinksSearch"));
    SetupCardLabel(new TCardLabel, filter, 460, 8, 300, 16, QStringLiteral("Client"), -11, CardColors::Secondary, false, false, 0);
    FClient = ClientBox(filter, QRect(460, 26, 300, 24));
    FClient->setObjectName(QStringLiteral("LinksClient"));
    FCount = SetupCardLabel(new TCardLabel, filter, 780, 28, filter->width() - 16 - 780, 20, {}, -12, CardColors::Secondary, false,
                            false, 0);
    FCount->SetLocation(2);
    FCount->setObjectName(QStringLiteral("LinksCount"));

    TCardPanel *list = WhiteCard(body, QRect(16, 84, width - 32, 340), 0, CardColors::RestingBorder);
    list->setObjectName(QStringLiteral("Card_List"));
    FGrid = new QTableWidget(list);
    FGrid->setObjectName(QStringLiteral("LinksGrid"));
    FGrid->setGeometry(1, 1, list->width() - 2, list->height() - 2);
    FGrid->setFrameShape(QFrame::NoFrame);
    FGrid->setFont(UiFont(-13));
    FGrid->setColumnCount(6);
    // The header belongs to the grid and is replaced before its height and captions are set, so
    // that those settings reach the header actually shown.
    FGrid->setHorizontalHeader(new TLinkHeader(FGrid));
    FGrid->setHorizontalHeaderLabels({QStringLiteral("   Client"), QStringLiteral("Statement name"),
                                      QStringLiteral("Posts to (QuickBooks)"), QStringLiteral("Kind"),
                                      QStringLiteral("Added by"), QStringLiteral("On")});
    FGrid->horizontalHeader()->setFixedHeight(27);
    FGrid->verticalHeader()->setVisible(false);
    FGrid->verticalHeader()->setDefaultSectionSize(27);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setShowGrid(false);
    // A scroll bar that is always there keeps the viewport from getting wider or narrower with the
    // number of rows, so the column widths stay the same while the user filters.
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setCursor(Qt::PointingHandCursor);
    // The grid does not take ownership of a delegate, so passing FGrid as parent is what frees it.
    // FillGrid casts the delegate back to TLinkCellDelegate without a check; another class must
    // not be set here alone.
    FGrid->setItemDelegate(new TLinkCellDelegate(FGrid));

    auto *note = SetupCardLabel(
        new TCardLabel, body, 16, 432, width - 32, 34,
        QStringLiteral("A link is made on the review screen: when a statement's file name does not match one of the "
                       "client's accounts and you choose one with \"Remember this\", the next statement with that name "
                       "posts there without asking. Links are per client, and a bank statement only ever links to a "
                       "bank account, a credit card to a credit card."),
        -11, CardColors::Secondary, false, true, 0);
    note->setObjectName(QStringLiteral("FInfo"));

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Panel_Footer"));
    footer->setGeometry(0, height - 46, width, 46);
    btnAdd = IconButton(footer, QRect(16, 8, 112, 30), QStringLiteral("Add link"), QStringLiteral("TVIADD"), false, -14,
                        [this] { DeliverGuarded([this] { AddLink(); return true; }); });
    btnAdd->setToolTip(QStringLiteral("Link a statement name to a QuickBooks account ahead of time"));
    btnChange = IconButton(footer, QRect(136, 8, 108, 30), QStringLiteral("Change"), QStringLiteral("TVICHANGE"), false,
                           -14, [this] { DeliverGuarded([this] { ChangeLink(); return true; }); });
    btnChange->setToolTip(QStringLiteral("Post statements with this name to a different account of the same kind"));
    btnRemove = IconButton(footer, QRect(252, 8, 108, 30), QStringLiteral("Remove"), QStringLiteral("TVIREMOVE"), false,
                           -14, [this] { DeliverGuarded([this] { RemoveLink(); return true; }); });
    btnRemove->setToolTip(QStringLiteral("Forget this link: the next statement with this name asks again"));
    bClose = IconButton(footer, QRect(width - 120, 7, 104, 32), QStringLiteral("Close"), QStringLiteral("TVICLOSE"),
                        true, -14);
    // Close has no click handler: its modal result ends the dialog.
    bClose->SetModalResult(CardResult::Cancel);
    for (TCardButton *b : {btnAdd, btnChange, btnRemove, bClose})
        b->setCursor(Qt::PointingHandCursor);

    connect(FSearch, &QLineEdit::textChanged, this, [this] { FillGrid(); });
    connect(FGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] {
        // A double click can also land on the message row of an empty grid. The button is enabled
        // only for a real link, so its state serves as the test.
        if (btnChange->isEnabled())
            DeliverGuarded([this] { ChangeLink(); return true; });
    });

    FillClients();
    // Connected only after the first fill. Until LoadRows has run there are no rows to filter.
    connect(FClient, &QComboBox::currentIndexChanged, this, [this] { FillGrid(); });
    LoadRows();
    FillGrid();
}

// Fills the combo box and FClientIds side by side: the item at position n has its id at position
// n, and position 0 is All clients with id 0. Both lists must be changed together. When the
// clients table is missing or closed, All clients is the only item.
void TfAccountLinks::FillClients()
{
    // Clearing and adding items changes the current index. The blocker keeps each of those changes
    // from starting a FillGrid.
    const QSignalBlocker quiet(FClient);
    FClient->clear();
    FClientIds.clear();
    FClient->addItem(QStringLiteral("All clients"));
    FClientIds << 0;
    if (DataModule1 && DataModule1->Table_Quickbooks && DataModule1->Table_Quickbooks->Active()) {
        TMemTable &clients = *DataModule1->Table_Quickbooks;
        // The loop below leaves the shared table at its end; this puts the current row back when
        // the block is left.
        TClientRowVisit visit(clients);
        const TClientFields f(clients);
        for (clients.First(); !clients.Eof(); clients.Next()) {
            FClient->addItem(f.ClientName.AsString().trimmed());
            FClientIds << f.Id.AsLargeInt();
        }
    }
    // indexOf gives -1 for a client that is not in the list, and the next line turns that into All
    // clients. An initial client of 0 also means All clients.
    const int at = FInitialClient ? int(FClientIds.indexOf(FInitialClient)) : 0;
    FClient->setCurrentIndex(at > 0 ? at : 0);
}

// Starts at 1, since position 0 stands for all clients. A link may belong to a client that is not
// in the list; it is then shown by number, for example Client #42, so that it can still be
// removed.
QString TfAccountLinks::ClientNameFor(qint64 AClientId) const
{
    for (int i = 1; i < FClientIds.size(); ++i)
        if (FClientIds.at(i) == AClientId)
            return FClient->itemText(i);
    return QStringLiteral("Client #") + QString::number(AClientId);
}

// Returns 0 for All clients, and also when nothing is selected.
qint64 TfAccountLinks::SelectedClient() const
{
    const int at = FClient->currentIndex();
    return at >= 0 && at < FClientIds.size() ? FClientIds.at(at) : 0;
}

// Reads the links into FRows anew and sorts them. FShown still points at the old positions
// afterwards, so FillGrid has to run before SelectedRow is used again. Without a link table FRows
// is left empty.
void TfAccountLinks::LoadRows()
{
    FRows.clear();
    TTVBridgeTable *t = AccountAliasTable();
    if (!t)
        return;
    // Other workstations' links as of now; when the service does not answer, the links as last read.
    try {
        t->ReloadData();
    } catch (const std::exception &e) {
        qWarning("account links: the links could not be reloaded, showing them as last read: %s", e.what());
    }
    for (t->First(); !t->Eof(); t->Next()) {
        TLinkRow row;
        row.Id = t->FieldByName(QStringLiteral("ID")).AsLargeInt();
        row.ClientId = t->FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
        // The name is copied now, from the combo box. Rows read before FillClients would all get
        // the number instead.
        row.Client = ClientNameFor(row.ClientId);
        row.FileAcct = t->FieldByName(QStringLiteral("FILE_ACCOUNT")).AsString();
        row.QBAcct = t->FieldByName(QStringLiteral("QB_ACCOUNT")).AsString();
        row.User = t->FieldByName(QStringLiteral("SRC_USER")).AsString();
        row.Ws = t->FieldByName(QStringLiteral("SRC_WORKSTATION")).AsString();
        row.IsCC = t->FieldByName(QStringLiteral("IS_CC")).AsBoolean();
        const TField &at = t->FieldByName(QStringLiteral("SRC_AT"));
        // A link without a recorded time keeps the default value in At.
        if (!at.IsNull())
            row.At = at.AsDateTime();
        FRows.append(row);
    }
    SortLinkRows(FRows);
}

// Shares the width by percent. The first five columns take 91 percent and the last gets the rest,
// including what rounding left over. At 900 pixels they are 144, 216, 216, 72 and 171, together
// 819, which leaves 81.
void TfAccountLinks::SetColumnWidths()
{
    const int w = FGrid->viewport()->width();
    // A viewport this narrow gives no useful shares, so the widths stay as they are.
    if (w < 300)
        return;
    const int shares[5] = {16, 24, 24, 8, 19};
    int used = 0;
    for (int c = 0; c < 5; ++c) {
        const int cw = w * shares[c] / 100;
        FGrid->setColumnWidth(c, cw);
        used += cw;
    }
    // At 500 pixels the first five use 455, and the last column gets 60 rather than the 45 left.
    FGrid->setColumnWidth(5, std::max(60, w - used));
}

// Rebuilds the grid from FRows with the current client and search text. It does not read the link
// table, so it is cheap enough to run on every key typed. The first row ends up selected, whatever
// was selected before.
void TfAccountLinks::FillGrid()
{
    FShown = FilterLinkRows(FRows, SelectedClient(), FSearch->text());
    // Selection signals are held back during the rebuild, when grid and FShown may not agree. That
    // is why UpdateButtons is called by hand at the end.
    const QSignalBlocker quiet(FGrid);
    FGrid->clearSelection();
    // One row is kept even when no link is shown, to carry the message.
    FGrid->setRowCount(std::max<int>(1, FShown.size()));
    auto *cells = static_cast<TLinkCellDelegate *>(FGrid->itemDelegate());
    // Set before the cells are painted again, so that the delegate and the contents agree.
    cells->Empty = FShown.isEmpty();
    for (int r = 0; r < FGrid->rowCount(); ++r) {
        // Grid row r shows the link at FShown[r] in FRows. The message row gets six empty texts
        // first, so that item(0, 1) exists when its text is set below.
        const QStringList texts = r < FShown.size() ? LinkRowCells(FRows.at(FShown.at(r))) : QStringList(6, QString());
        for (int c = 0; c < 6; ++c)
            FGrid->setItem(r, c, new QTableWidgetItem(texts.value(c)));
    }
    // The message of an empty list runs over the cells to the right of the client's.
    FGrid->clearSpans();
    if (FShown.isEmpty()) {
        // The argument tells the two empty cases apart: true when links exist but the filter hides
        // them, false when there are none at all.
        FGrid->item(0, 1)->setText(LinkGridEmptyText(!FRows.isEmpty()));
        // The message starts in column 1 and covers columns 1 to 5, as one column alone would cut
        // it short.
        FGrid->setSpan(0, 1, 1, 5);
    }
    else
        FGrid->selectRow(0);
    SetColumnWidths();
    FCount->SetCaption(LinkCountText(int(FShown.size()), int(FRows.size())));
    UpdateButtons();
}

// Returns a position in FRows, not a grid row. With FShown = {4, 7} the second grid row gives 7.
// The result is -1 when nothing is selected and for the message row, where FShown is empty.
int TfAccountLinks::SelectedRow() const
{
    const QModelIndexList rows = FGrid->selectionModel() ? FGrid->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return -1;
    const int r = rows.first().row();
    return r >= 0 && r < FShown.size() ? FShown.at(r) : -1;
}

// Takes a position in the grid, unlike the value SelectedRow returns. A position out of range
// leaves the selection alone.
void TfAccountLinks::SelectShown(int AShownIndex)
{
    if (AShownIndex >= 0 && AShownIndex < FShown.size())
        FGrid->selectRow(AShownIndex);
    UpdateButtons();
}

void TfAccountLinks::UpdateButtons()
{
    const bool some = SelectedRow() >= 0;
    btnChange->setEnabled(some);
    btnRemove->setEnabled(some);
}

// Reads the account names of one kind for one client. The clients table is moved to that client
// for the read and goes back on return, also after a failure. On false AErr holds the text that
// PickLinkTarget examines to choose its next step.
bool TfAccountLinks::ReadAccountsForClient(qint64 AClientId, TAcctKind AKind, QStringList &AList, QString &AErr)
{
    AList.clear();
    if (!DataModule1 || !DataModule1->Table_Quickbooks) {
        AErr = QStringLiteral("this client is no longer in the list");
        return false;
    }
    TMemTable &clients = *DataModule1->Table_Quickbooks;
    // Created before LocateClient, or the place remembered would already be the client's row.
    TClientRowVisit visit(clients);
    if (!LocateClient(clients, AClientId)) {
        AErr = QStringLiteral("this client is no longer in the list");
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool read = false;
    try {
        read = ReadDestinationAccounts(AKind, AList, AErr, this);
    } catch (const std::exception &e) {
        AErr = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    return read;
}

// Finds the account a statement name should post to and returns true only with a name in AChosen.
// It reads the account list, helps with sign-in or a wrong company file, and falls back to a typed
// name when no list can be had. It writes no link; that is left to the callers. An empty ACurrent
// means a new link, otherwise it is the account the link has now.
bool TfAccountLinks::PickLinkTarget(qint64 AClientId, TAcctKind AKind, const QString &AFileAcct,
                                    const QString &ACurrent, QString &AChosen)
{
    AChosen.clear();
    const QString kindWord = AcctKindWord(AKind);
    QStringList list;
    QString err;
    bool read = ReadAccountsForClient(AClientId, AKind, list, err);
    // invalid_grant is the OAuth error for a grant that has expired or been revoked. Reading again
    // without a new sign-in would fail the same way, so this case goes to the hook.
    if (!read && err.contains(QLatin1String("invalid_grant"))) {
        // The recovery works on the client's row, which stays current afterwards.
        if (!DataModule1 || !LocateClient(*DataModule1->Table_Quickbooks, AClientId))
            return false;
        // No hook set counts like a sign-in that did not succeed: there is no choice, and the link
        // stays as it is.
        if (!SignInRecovery() || !SignInRecovery()())
            return false;
        if (!ReadAccountsForClient(AClientId, AKind, list, err))
            return false;
        LocateClient(*DataModule1->Table_Quickbooks, AClientId);
        read = true;
    } else if (!read) {
        // Any other failure gets one more try. This call also replaces err, so the checks below
        // judge the second answer, not the first.
        read = ReadAccountsForClient(AClientId, AKind, list, err);
    }
    if (!read) {
        QString openFile;
        QString needFile;
        // A different company file would list the accounts of another client. Typing a name is not
        // offered here, because the user can put this right by opening the client's file.
        if (ParseDifferentCompanyFile(err, openFile, needFile)) {
            const TCardOverOwnWindowsOnly overTavrel;   // the user goes to QuickBooks' window with it open
            InformCard(QStringLiteral("Wrong company file open"), ClientNameFor(AClientId),
                       QStringLiteral("QuickBooks has a different company file open, and the accounts it lists belong "
                                      "to that file.\r\n\r\n")
                           + OpenClientFileText({}),
                       kGotIt, QStringLiteral("TVSWITCH"), CompanyFileDiffHtml(openFile, needFile),
                       QStringLiteral("link_wrong_file"));
            return false;
        }
        ServerLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"),
                  QStringLiteral("account list could not be read for a link: ") + err, ClientNameFor(AClientId));
        if (!AskCard(QStringLiteral("QuickBooks did not answer"),
                     QStringLiteral("The ") + kindWord + QStringLiteral(" list could not be read"),
                     QStringLiteral("Open QuickBooks with this client's company file (or connect the client to "
                                    "QuickBooks Online) and try again, or type the exact account name as it appears "
                                    "in QuickBooks."),
                     QStringLiteral("Type the name"), QStringLiteral("Cancel"), {}, {},
                     QStringLiteral("link_no_answer")))
            return false;
        // The input starts with the present account, so a change of link can be a small
        // correction. For a new link it starts empty.
        QString typed = ACurrent;
        if (!InputCard(QStringLiteral("Account name in QuickBooks"),
                       QStringLiteral("The exact name of the ") + kindWord + QStringLiteral(" statements named ")
                           + Quoted(AFileAcct) + QStringLiteral(" should post to"),
                       typed))
            return false;
        // A typed name cannot be compared with a list, since none could be read. Only surrounding
        // spaces are removed, and a name of spaces alone counts as no choice.
        AChosen = typed.trimmed();
        return !AChosen.isEmpty();
    }
    // Asked only for a new link. When the list already has an account with the statement's name,
    // the link would add nothing. A change skips this test, so the user can still pick that
    // account and ChangeLink then drops the link.
    if (ACurrent.trimmed().isEmpty()) {
        if (const int at = IndexOfAcctName(AFileAcct, list); at >= 0) {
            InformCard(QStringLiteral("No link needed"), {},
                       QStringLiteral("QuickBooks already has a ") + kindWord + QStringLiteral(" named ")
                           + Quoted(list.at(at)) + QStringLiteral(", so statements with that name post there directly."),
                       kGotIt, {}, {}, QStringLiteral("link_not_needed"));
            return false;
        }
    }
    TAcctPickResult result;
    // When called from the add dialog the active window is that dialog, so the picker opens above
    // it and not above the screen behind it.
    QWidget *owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    if (!PickDestinationAccount(pmLink, AFileAcct, AKind, list, result, owner, ACurrent, {}, ClientNameFor(AClientId),
                                ACurrent))
        return false;
    AChosen = result.Chosen;
    return !AChosen.isEmpty();
}

// Picks another account for the selected link. There are three results: the same account changes
// nothing, a different one is written to the link, and an account named like the statement removes
// the link.
void TfAccountLinks::ChangeLink()
{
    const int at = SelectedRow();
    if (at < 0)
        return;
    // A copy, not a reference: LoadRows empties FRows, and the card at the end still needs the
    // statement name.
    const TLinkRow row = FRows.at(at);
    QString chosen;
    // The kind comes from the link and cannot be changed here, so a bank link is only offered bank
    // accounts and a card link only card accounts.
    if (!PickLinkTarget(row.ClientId, row.IsCC ? akCreditCard : akBank, row.FileAcct, row.QBAcct, chosen))
        return;
    // Names are compared in their normalised form, so a difference that NormaliseAcctName removes
    // does not count as a new account.
    const QString key = NormaliseAcctName(chosen);
    if (key == NormaliseAcctName(row.QBAcct))
        return;
    if (key != NormaliseAcctName(row.FileAcct)) {
        RelinkAccountAlias(row.Id, chosen);
        LoadRows();
        FillGrid();
        return;
    }
    // The chosen account has the statement's own name. If Main Checking was linked to Old Checking
    // and the user now picks Main Checking, the names match without a link, so it is deleted
    // instead of rewritten.
    DeleteAccountAlias(row.Id);
    LoadRows();
    FillGrid();
    InformCard(QStringLiteral("Link removed"), {},
               QStringLiteral("Statements named ") + Quoted(row.FileAcct) + QStringLiteral(" match that account by ")
                   + QStringLiteral("name, so no link is needed any more."),
               kGotIt, {}, {}, QStringLiteral("link_removed"));
}

// Asks first, and deletes by the link's id only after a yes. The rows are then read again, so the
// grid shows what the table holds.
void TfAccountLinks::RemoveLink()
{
    const int at = SelectedRow();
    if (at < 0)
        return;
    const TLinkRow row = FRows.at(at);
    if (!ConfirmCard(QStringLiteral("Remove this link?"), row.FileAcct + QStringLiteral("  \u2192  ") + row.QBAcct,
                     QStringLiteral("The next statement named ") + Quoted(row.FileAcct) + QStringLiteral(" for ")
                         + row.Client + QStringLiteral(" will ask where to post again.") + QStringLiteral("\r\n\r\n")
                         + QStringLiteral("Nothing in QuickBooks changes."),
                     QStringLiteral("Remove link"), QStringLiteral("Keep it"), {}, {}, this,
                     QStringLiteral("link_remove")))
        return;
    DeleteAccountAlias(row.Id);
    LoadRows();
    FillGrid();
}

// --- the add-link dialog ------------------------------------------------------------------------------

namespace {

// The add-link dialog's controls and what was chosen; the choice always belongs to the client, kind
// and name shown, so every change of those clears it.
struct TAddLinkDlg
{
    TfAccountLinks *Form = nullptr;
    TCardWindow *Dlg = nullptr;
    QComboBox *Cb = nullptr;
    // Ids in the order of Cb's items. All clients is not among them, so each position is one lower
    // than in the screen's FClientIds.
    QList<qint64> CbIds;
    QRadioButton *RbBank = nullptr;
    QRadioButton *RbCard = nullptr;
    QLineEdit *Ed = nullptr;
    TCardLabel *Chosen = nullptr;
    TCardImage *ChosenIcon = nullptr;
    TCardButton *BPick = nullptr;
    TCardButton *BOk = nullptr;
    TCardButton *BCancel = nullptr;
    // Empty until PickClick succeeds, and emptied again by NameChange. AddLink adds nothing while
    // it is empty.
    QString Picked;

    // 0 means that no client is selected, which PickClick and AddLink both treat as a missing
    // step.
    qint64 ClientId() const
    {
        const int at = Cb->currentIndex();
        return at >= 0 && at < CbIds.size() ? CbIds.at(at) : 0;
    }
    TAcctKind Kind() const { return RbCard->isChecked() ? akCreditCard : akBank; }

    // Goes back to the state with nothing chosen. It runs after a change of client, kind or name,
    // since an account picked for one client or kind may not exist for another.
    void NameChange()
    {
        Picked.clear();
        Chosen->SetCaption(QStringLiteral("Not chosen yet"));
        Chosen->SetColor(CardColors::Secondary);
        // With the icon hidden the caption moves to the icon's place at 44. PickClick moves it to
        // 72, which leaves 8 pixels after an icon that ends at 64.
        Chosen->move(44, 46);
        ChosenIcon->hide();
        BOk->setEnabled(false);
    }

    // Chooses the account for step 3. Client and name must be there first: the client decides
    // whose accounts are read, and the name is shown in the cards and compared with the list.
    // Otherwise a card says which step is missing and nothing changes.
    void PickClick()
    {
        const QString n = Ed->text().trimmed();
        const bool noClient = ClientId() == 0;
        const QString tail = QStringLiteral("\r\n\r\nThen choose the account here in step 3.");
        if (noClient || n.isEmpty()) {
            QString sub;
            QString body;
            if (noClient && n.isEmpty()) {
                sub = QStringLiteral("Steps 1 and 2 are missing");
                body = QStringLiteral("Pick the client in step 1 and type the statement name in step 2.");
            } else if (noClient) {
                sub = QStringLiteral("Step 1 is missing");
                body = QStringLiteral("Pick the client in step 1.");
            } else {
                sub = QStringLiteral("Step 2 is missing");
                body = QStringLiteral("Type the statement name in step 2, the file name before the ^.");
            }
            InformCard(QStringLiteral("Almost there"), sub, body + tail, kGotIt, {}, {}, QStringLiteral("link_almost"));
            return;
        }
        QString chosen;
        // A cancelled pick leaves an earlier choice in place. It is still valid, since client,
        // kind and name have not changed since it was made. The empty argument marks this as a new
        // link.
        if (!Form->PickLinkTarget(ClientId(), Kind(), n, {}, chosen))
            return;
        Picked = chosen;
        Chosen->SetCaption(chosen);
        Chosen->SetColor(kPostsTo);
        Chosen->move(72, 46);
        ChosenIcon->show();
        BOk->setEnabled(true);
    }
};

// A step card: the white rounded card with its number badge and title.
TCardPanel *StepCard(QWidget *parent, int top, int height, int number, const QString &title)
{
    TCardPanel *card = WhiteCard(parent, QRect(196, top, 482, height), 10, kStepBorder);
    // The number is captured by value, because the badge is painted long after this function has
    // returned.
    auto *badge = new TMarkBox(card, [number](QPainter &p, qreal s) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, s, s), 5, 5);
        p.fillPath(path, CardColors::TableHeader);
        p.setFont(UiFont(-13, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::number(number));
    });
    badge->setGeometry(14, 10, 24, 24);
    SetupCardLabel(new TCardLabel, card, 46, 12, 420, 20, title, -13, CardColors::Text, true, false, 0);
    return card;
}

} // namespace

// Runs the add dialog and, after OK, stores the link and shows it on the screen. The handlers hold
// references to d on this stack frame, so the dialog must not outlive the function; it is deleted
// before d goes away.
void TfAccountLinks::AddLink()
{
    TAddLinkDlg d;
    d.Form = this;
    QPointer<TCardWindow> dlg = new TCardWindow(this);
    d.Dlg = dlg;
    dlg->setObjectName(QStringLiteral("AddLinkDialog"));
    dlg->setWindowTitle(QStringLiteral("Add a link"));
    dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dlg->setFixedSize(700, 464);
    dlg->setFont(UiFont(-13));
    dlg->setAutoFillBackground(true);
    QPalette pal = dlg->palette();
    pal.setColor(QPalette::Window, kBack);
    dlg->setPalette(pal);

    auto *header = new THeaderBand(dlg, QStringLiteral("Add a link"), -21, {24, 12},
                                   QStringLiteral("Statements arriving with this name will post to the account you "
                                                  "choose, without asking."),
                                   {25, 41});
    header->setGeometry(0, 0, 700, 64);
    auto *body = new QWidget(dlg);
    body->setGeometry(0, 64, 700, 400);
    dlg->SetBody(body);

    TCardPanel *art = WhiteCard(body, QRect(22, 16, 160, 312), 10, kStepBorder);
    Picture(art, QRect(8, 86, 144, 140), QStringLiteral("TVLINK288"), {140, 140});

    TCardPanel *step1 = StepCard(body, 16, 104, 1, QStringLiteral("Client, and the kind of statement"));
    d.Cb = ClientBox(step1, QRect(44, 42, 236, 26));
    d.Cb->setObjectName(QStringLiteral("AddLinkClient"));
    // Starts at 1 to leave out All clients, because a link needs one client. Names and ids are
    // added together to keep their positions equal.
    for (int i = 1; i < FClient->count(); ++i) {
        d.Cb->addItem(FClient->itemText(i));
        d.CbIds << FClientIds.at(i);
    }
    const int screenPick = FClient->currentIndex();
    // Takes over the client chosen on the screen, one position lower as All clients is missing
    // here: 3 there is 2 here. With All clients on the screen the first client is taken, and with
    // no clients at all nothing is selected.
    d.Cb->setCurrentIndex(screenPick > 0 ? screenPick - 1 : (d.Cb->count() > 0 ? 0 : -1));
    d.RbBank = new QRadioButton(QStringLiteral("Bank"), step1);
    d.RbBank->setObjectName(QStringLiteral("AddLinkBank"));
    d.RbBank->setGeometry(300, 44, 62, 22);
    d.RbCard = new QRadioButton(QStringLiteral("Credit card"), step1);
    d.RbCard->setObjectName(QStringLiteral("AddLinkCard"));
    d.RbCard->setGeometry(366, 44, 110, 22);
    for (QRadioButton *rb : {d.RbBank, d.RbCard}) {
        rb->setFont(UiFont(-13));
        rb->setCursor(Qt::PointingHandCursor);
    }
    d.RbBank->setChecked(true);
    SetupCardLabel(new TCardLabel, step1, 44, 74, 430, 18,
                   QStringLiteral("A bank statement only ever links to a bank account, a credit card to a credit card."),
                   -11, CardColors::Secondary, false, false, 0);

    TCardPanel *step2 = StepCard(body, 130, 96, 2, QStringLiteral("The statement name"));
    d.Ed = FlatEdit(step2, QRect(44, 40, 422, 26), -13);
    d.Ed->setObjectName(QStringLiteral("AddLinkName"));
    SetupCardLabel(new TCardLabel, step2, 44, 70, 430, 18,
                   QStringLiteral("The file name before the ^, for example  Chase 1234 Checking"), -11, CardColors::Secondary, false,
                   false, 0);

    TCardPanel *step3 = StepCard(body, 236, 92, 3, QStringLiteral("Where it posts in QuickBooks"));
    d.ChosenIcon = Picture(step3, QRect(44, 46, 20, 20), QStringLiteral("TVILINK"), {20, 20});
    d.ChosenIcon->hide();
    d.Chosen = SetupCardLabel(new TCardLabel, step3, 44, 46, 262, 22, QStringLiteral("Not chosen yet"), -14, CardColors::Secondary,
                              true, false, 0);
    d.Chosen->setObjectName(QStringLiteral("AddLinkChosen"));
    d.BPick = IconButton(step3, QRect(314, 40, 152, 32), QStringLiteral("Choose account"), QStringLiteral("TVIPICK"),
                         false, -13, [&d] { DeliverGuarded([&d] { d.PickClick(); return true; }); });
    d.BPick->setObjectName(QStringLiteral("AddLinkChoose"));

    d.BOk = IconButton(body, QRect(438, 348, 132, 36), QStringLiteral("Add link"), QStringLiteral("TVIADD"), true, -13);
    d.BOk->setObjectName(QStringLiteral("AddLinkOk"));
    d.BOk->SetModalResult(CardResult::Ok);
    d.BCancel = IconButton(body, QRect(578, 348, 100, 36), QStringLiteral("Cancel"), QStringLiteral("TVICANCEL"), false,
                           -13);
    d.BCancel->SetModalResult(CardResult::Cancel);
    // Sets the starting state, with OK disabled. It uses the caption, the icon and the OK button,
    // so it can run only after all three exist.
    d.NameChange();

    connect(d.Ed, &QLineEdit::textChanged, dlg, [&d] { d.NameChange(); });
    connect(d.Cb, &QComboBox::currentIndexChanged, dlg, [&d] { d.NameChange(); });
    // The two buttons share a parent and exclude each other, so each switch in either direction
    // toggles Bank. Connecting the second one too would only clear the choice twice.
    connect(d.RbBank, &QRadioButton::toggled, dlg, [&d] { d.NameChange(); });

    CenterFormIn(dlg, OwnerWorkArea(this), this);
    TryFocus(d.Ed);
    const int result = ExecCard(dlg, QStringLiteral("add_link"), QStringLiteral("Add a link"));
    // The choices are read out before the delete, because the controls belong to the dialog and go
    // with it.
    const QString picked = d.Picked;
    const qint64 clientId = d.ClientId();
    const QString name = d.Ed->text().trimmed();
    const bool card = d.Kind() == akCreditCard;
    delete dlg.data();
    if (result != CardResult::Ok || picked.isEmpty() || clientId == 0)
        return;
    // A name typed by hand was never compared with the statement name. If both are the same once
    // normalised, statements match the account without a link, and none is stored.
    if (NormaliseAcctName(picked) == NormaliseAcctName(name)) {
        InformCard(QStringLiteral("No link needed"), {},
                   QStringLiteral("Statements named ") + Quoted(name) + QStringLiteral(" already match that account by name."),
                   kGotIt, {}, {}, QStringLiteral("link_not_needed"));
        return;
    }
    AddAccountAlias(clientId, name, picked, card);
    LoadRows();
    {
        // Both filters are changed quietly, and one FillGrid at the end does the work. The client
        // is set to that of the new link.
        const QSignalBlocker quiet(FClient);
        const int at = int(FClientIds.indexOf(clientId));
        FClient->setCurrentIndex(at > 0 ? at : 0);
    }
    {
        const QSignalBlocker quiet(FSearch);
        // An old search text could hide the link just added.
        FSearch->clear();
    }
    FillGrid();
}

// Opens the screen and returns when it is closed. AInitialClient is the client to filter by, 0 for
// all. The QPointer becomes null if the form is destroyed earlier, for instance with its owner,
// and deleting null does nothing.
void ShowAccountLinks(qint64 AInitialClient)
{
    QPointer<TfAccountLinks> form = new TfAccountLinks(AInitialClient, QApplication::activeWindow());
    ParentToTopForm(form);
    CenterFormIn(form, OwnerWorkArea(nullptr));
    ExecCard(form, QStringLiteral("account_links"), QStringLiteral("Statement account links"));
    delete form.data();
}
