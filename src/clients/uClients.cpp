/*
 * Shows and runs the clients hub: a client list on the left, the current row's name and cards on
 * the right, and a footer of table commands. The widgets are built on the first show; from then on
 * the clients table drives the display, since DataEvent leads to the footer update and to
 * ShowCurrentRow, which refreshes the cards and lays the window out again. User actions run the
 * other way, through FooterClick, the card buttons or the event filter, into the table or the
 * hub's hooks. A pending edit is saved from the footer or on closing, with the bound controls
 * written to the row before it is posted.
 */
#include "uClients.h"

#include "uClientLists.h"
#include "uClientRow.h"
#include "uClientsHooks.h"
#include "uClientsLook.h"
#include "uQBDLink.h"
#include "uQBOConnect.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountAliases.h"
#include "ui/uAppFiles.h"
#include "ui/uCardKit.h"
#include "ui/uCardPictures.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uDataBinding.h"
#include "ui/uDataSetModel.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

constexpr int kHeaderHeight = 54;
constexpr int kFooterHeight = 46;
// The width is fixed and the height follows the cards. The detail pane gets 1000 - 300 = 700 px,
// and a card 700 - 2 * 20 = 660 px; the fixed positions further down rest on these numbers.
constexpr int kClientWidth = 1000;
constexpr int kListPaneWidth = 300;
constexpr int kCardMargin = 20;
constexpr int kCaptionTop = 10;   // the row above the client's name: its caption and the industry line

// Open Sans, with DejaVu Sans for the symbols it lacks (arrows, check marks, bullets).
QFont HubFont(int px, bool bold = false)
{
    QFont f = UiFont(px, bold);
    f.setFamilies({UiFontFamily(), QStringLiteral("DejaVu Sans")});
    return f;
}

// Returns a grey copy for a card that is not in use. ARGB32 keeps alpha apart from the colour
// channels, so the grey can replace them while the transparent edges stay as they were; the
// conversion also makes reading a scan line as QRgb valid.
QPixmap DimmedCopy(const QPixmap &source)
{
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // qRgba keeps the low eight bits of a channel, so a grey of 300 would wrap round to
            // 44, nearly black; clamping turns it into 255.
            const int g = qBound(0, DimmedGrey(qRed(line[x]), qGreen(line[x]), qBlue(line[x])), 255);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

// The portal's mark when no DKM.png lies beside the program: a blue rounded square with a "D".
QPixmap PortalMark(int size)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined contents, so it is filled before painting. Transparent lets the
    // card's tile show round the mark's corners.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(CardColors::PortalInk);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 6, 6);
    p.setPen(Qt::white);
    p.setFont(HubFont(size / 2, true));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("D"));
    return pm;
}

// Tries the picture found by LoadAppPicture first, then the one from CardPicture, and draws the
// mark when neither exists, so a card gets an icon in any case. Scaling keeps the proportions: a
// 200 x 100 picture at size 36 becomes 36 x 18, which the card's label centres.
QPixmap CardIcon(const QString &file, const QString &resource, int size)
{
    const QImage image = LoadAppPicture(file, resource);
    if (!image.isNull())
        return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (CardPictureExists(resource))
        return CardPicture(resource, QSize(size, size));
    return PortalMark(size);
}

// The integrations picture of the "more" panel, drawn: three linked tiles.
QPixmap IntegrationsPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile side follows the picture size: at 96 px a tile is 30 px wide, and the second one
    // begins at 0.55 * 96 = 52.8. The links run between tile centres (t / 2 from each corner) and
    // are drawn first, so the tiles cover their ends.
    const qreal t = size / 3.2;
    const QList<QPointF> at = {{size * 0.18, size * 0.2}, {size * 0.55, size * 0.12}, {size * 0.4, size * 0.55}};
    p.setPen(QPen(CardColors::DisabledLight, size / 24.0));
    p.drawLine(at[0] + QPointF(t / 2, t / 2), at[1] + QPointF(t / 2, t / 2));
    p.drawLine(at[0] + QPointF(t / 2, t / 2), at[2] + QPointF(t / 2, t / 2));
    p.drawLine(at[1] + QPointF(t / 2, t / 2), at[2] + QPointF(t / 2, t / 2));
    const QList<QColor> colours = {CardColors::DesktopFill, CardColors::OnlineFill, CardColors::LinkedFill};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colours[i]);
        p.setPen(QPen(CardColors::CardBorder, 1));
        p.drawRoundedRect(QRectF(at[i], QSizeF(t, t)), t / 5, t / 5);
    }
    return pm;
}

QPixmap CalendarPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(CardColors::Brand, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 3.5, size - 3, size - 5), 2, 2);
    p.fillRect(QRectF(1.5, 3.5, size - 3, 4), CardColors::Brand);
    p.setPen(Qt::NoPen);
    p.setBrush(CardColors::Brand);
    // Six day marks under the coloured band. At size 18 the columns step by (18 - 8) / 3 = 3.33 px
    // and start at 4, 7.33 and 10.67; the rows start at 9.5 and 13, inside the frame that ends at
    // 16.5.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(4 + c * (size - 8) / 3.0, 9.5 + r * 3.5, 2, 2));
    return pm;
}

// A real button drawn as a link, so it takes the focus and sends clicked() like the other buttons,
// which a label would not do by itself.
QPushButton *LinkButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(HubFont(13));
    b->setStyleSheet(QStringLiteral("QPushButton{color:" TAVREL_HEX_LINK ";text-decoration:underline;border:none;text-align:left;"
                                    "background:transparent}QPushButton:hover{color:" TAVREL_HEX_LINK_HOVER "}"));
    return b;
}

QPushButton *PlainButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(HubFont(13));
    return b;
}

} // namespace

// The painted header band: title, count and badges.
class THubHeader : public QWidget
{
public:
    explicit THubHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(kHeaderHeight); }
    void SetTexts(const QString &count, const QString &badges)
    {
        // The hub sends these texts on each scroll or change of the table, mostly unchanged;
        // comparing first avoids a repaint for every move in the list.
        if (count == FCount && badges == FBadges)
            return;
        FCount = count;
        FBadges = badges;
        update();
    }
    QString Count() const { return FCount; }
    QString Badges() const { return FBadges; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), CardColors::TableHeader);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Qt::white);
        p.setFont(HubFont(19, true));
        // Drawing at a point places the baseline there, so the font's ascent is added to put the
        // top of the title 15 px below the edge. The two texts on the right use rectangles instead
        // and end 24 px before the right edge.
        p.drawText(QPoint(22, 15 + QFontMetrics(p.font()).ascent()), QStringLiteral("Tavrel Clients"));
        p.setFont(HubFont(17));
        p.drawText(QRect(0, 6, width() - 24, 26), Qt::AlignRight | Qt::AlignVCenter, FCount);
        p.setFont(HubFont(12));
        p.setPen(CardColors::HeaderSubtitle);
        p.drawText(QRect(0, 36, width() - 24, 16), Qt::AlignRight | Qt::AlignVCenter, FBadges);
    }

private:
    QString FCount;
    QString FBadges;
};

// One integration card: tile with icon, title, accent strip, state pill and action link; its own
// controls are children placed by the hub.
class THubCard : public QWidget
{
public:
    // Creates the card's own labels and link. The normal and the dimmed icon are both prepared
    // here, so switching the state later just swaps pixmaps.
    THubCard(QWidget *parent, const QString &title, const QPixmap &icon, QColor tile, QColor accent, int activeHeight,
             const QString &pillActive, const QString &pillInactive, const QString &actionText)
        : QWidget(parent), FTile(tile), FAccent(accent), FActiveHeight(activeHeight), FPillActive(pillActive),
          FPillInactive(pillInactive)
    {
        setAttribute(Qt::WA_StyledBackground, false);
        FIcon = new QLabel(this);
        FIcon->setPixmap(icon);
        FIcon->setAlignment(Qt::AlignCenter);
        FDimmed = DimmedCopy(icon);
        FIconPixmap = icon;
        FTitle = new QLabel(title, this);
        FTitle->setFont(HubFont(14, true));
        FPill = new QLabel(this);
        FPill->setFont(HubFont(12, true));
        FAction = LinkButton(actionText, this);
        FAction->setAccessibleName(actionText);
        // Comes last because SetActive moves and fills the children made above. The card has no
        // final width yet; resizeEvent repeats the call once it gets one.
        SetActive(true);
    }
    QPushButton *Action() const { return FAction; }
    bool Active() const { return FActive; }
    // Applies a state to the card's own parts: height, icon, title, pill and link. The controls
    // placed on the card by the hub are not touched, so the hub's UpdateCards has to show or hide
    // those itself.
    void SetActive(bool active)
    {
        // Stored before the height changes: the resize of a shown card comes back here through
        // resizeEvent with FActive, and an old value would undo the switch. The inner call sets
        // the same height again, so it ends there.
        FActive = active;
        const int w = width();
        setFixedHeight(CardHeight(active, FActiveHeight));
        FIcon->setPixmap(active ? FIconPixmap : FDimmed);
        FIcon->setGeometry(14, active ? 14 : 6, 40, 40);
        FTitle->move(64, active ? 12 : 17);
        FTitle->adjustSize();
        FTitle->setStyleSheet(active ? QString() : QStringLiteral("color:" TAVREL_HEX_SECONDARY));
        FPill->setText(active ? FPillActive : FPillInactive);
        FPill->setStyleSheet(QStringLiteral("color:%1").arg(active ? FAccent.name() : CardColors::Secondary.name()));
        FPill->adjustSize();
        // In use, the pill ends 18 px before the card's right edge. Otherwise it makes room for
        // the link: on a 660 px card the link starts at 416 and the pill ends at 398, again 18 px
        // apart.
        FPill->move(active ? w - 18 - FPill->width() : w - 262 - FPill->width(), active ? 14 : 17);
        FAction->setVisible(!active);
        FAction->setGeometry(w - 244, 14, 226, 24);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { SetActive(FActive); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(CardColors::CardBorder);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 6, 6);
        if (FActive) {
            p.setPen(Qt::NoPen);
            p.setBrush(FAccent);
            p.drawRoundedRect(QRectF(0, 0, 4, height()), 2, 2);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(FActive ? FTile : palette().color(QPalette::Window));
        // The coloured tile is painted at the icon label's place, so it follows SetActive when the
        // icon moves. The label is a child and is painted afterwards, on top of the tile.
        p.drawRoundedRect(QRectF(FIcon->geometry()), 8, 8);
    }

private:
    QColor FTile;
    QColor FAccent;
    int FActiveHeight;
    QString FPillActive;
    QString FPillInactive;
    bool FActive = true;
    QLabel *FIcon;
    QPixmap FIconPixmap;
    QPixmap FDimmed;
    QLabel *FTitle;
    QLabel *FPill;
    QPushButton *FAction;
};

namespace {

// The client list's cells: the name, then the tags at the right end.
class TClientCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints the background, the selection and the name first; the tags then go
        // over the right end of the cell.
        QStyledItemDelegate::paint(p, option, index);
        TTVBridgeTable *t = ClientsTable();
        if (!t || !DataModule1)
            return;
        const bool qboSwitch = DataModule1->QBOFeatureEnabled();
        // FindField may give no field; the matching tag is then left out. The values are read by
        // the number of the painted row, since the current record is usually another one.
        const TField *useQbo = t->FindField(QStringLiteral("USE_QBO"));
        const TField *linked = t->FindField(QStringLiteral("DKM_CLIENT_NAME"));
        const bool usesQbo = useQbo && t->DisplayValue(index.row(), useQbo->Index()).toBool();
        const bool isLinked = linked && !t->DisplayText(index.row(), linked->Index()).trimmed().isEmpty();
        const QList<QString> tags = ClientCellTags(qboSwitch, usesQbo, isLinked);
        if (tags.isEmpty())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->setFont(HubFont(11, true));
        const QFontMetrics fm(p->font());
        // Tags are placed from right to left, so the first in the list stands at the far right.
        // With right at 270 and a tag 24 px wide, w is 26, the tag starts at 244, and the next one
        // ends 34 px further left, at 236.
        int right = option.rect.right() - 6;
        for (const QString &tag : tags) {
            const int w = fm.horizontalAdvance(tag) + 2;
            const QRect r(right - w, option.rect.top(), w, option.rect.height());
            QColor colour = tag == QLatin1String("DKM")   ? CardColors::PortalInk
                            : tag == QLatin1String("QBO") ? CardColors::NavyInk
                                                          : CardColors::DesktopInk;
            if (selected)
                colour = option.palette.color(QPalette::HighlightedText);
            // Filled with the cell's own background so that a long client name does not show
            // through the tag's letters.
            p->fillRect(r, selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base));
            p->setPen(colour);
            p->drawText(r, Qt::AlignCenter, tag);
            right -= w + 8;
        }
        p->restore();
    }
};

// Handed out as a reference so that ClientsHub, FreeClientsHub and the destructor all change the
// same pointer.
TfClients *&HubInstance()
{
    static TfClients *hub = nullptr;
    return hub;
}

} // namespace

// Creates the hub on first use but builds no widgets; that waits for showEvent. Asking for the hub
// therefore opens nothing on the screen.
TfClients *ClientsHub()
{
    if (!HubInstance())
        HubInstance() = new TfClients();
    return HubInstance();
}

// Looks through the open windows instead of calling ClientsHub, which would create a hub just to
// answer the question. The result is null when the hub is absent or hidden.
QWidget *ShownClientsHub()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfClients *>(w) && w->isVisible())
            return w;
    return nullptr;
}

void FreeClientsHub()
{
    delete HubInstance();
    HubInstance() = nullptr;
}

// Registers the callbacks through which other units reach the hub. Each one holds this object's
// address, so the destructor has to take every one back.
TfClients::TfClients(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("  Tavrel Clients"));
    setObjectName(QStringLiteral("fClients"));
    SetClientRowShownHandler([this] { ShowCurrentRow(); });
    SetClientsFormShown([this](bool shown) {
        // A read of the lists can run before the hub was ever opened, for instance from posting;
        // without this test the end of that read would make the window appear.
        if (!FHubBuilt)
            return;
        if (shown)
            show();
        else
            hide();
    });
    FQuietFocusId = AddQuietFocusHelper([this] { SetFocusHelper(false); });
}

TfClients::~TfClients()
{
    // FObserved is null when the table was never observed or has gone first, as DataEvent clears
    // it then; otherwise the table would go on sending events to a deleted hub.
    if (FObserved)
        FObserved->RemoveObserver(this);
    RemoveQuietFocusHelper(FQuietFocusId);
    SetClientRowShownHandler({});
    SetClientsFormShown({});
    // Another TfClients may be created with a parent; its end must not clear the pointer to the
    // shared hub.
    if (HubInstance() == this)
        HubInstance() = nullptr;
}

// Builds the whole window once, at the first show. Later shows return at once, and members such as
// FHeader, FCardQBD and FSearch can be used from here on.
void TfClients::BuildHubLayout()
{
    if (FHubBuilt)
        return;
    FHubBuilt = true;
    resize(kClientWidth, 664);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardColors::FormFill);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(HubFont(13));

    FHeader = new THubHeader(this);
    FFooter = new QWidget(this);
    FFooter->setAutoFillBackground(true);
    FFooter->setPalette(pal);
    BuildFooter(FFooter);
    auto *listPane = new QWidget(this);
    BuildListPane(listPane);
    BuildStepsPanel(listPane);
    FDetail = new QWidget(this);
    BuildDetailPane(FDetail);

    FHeader->setGeometry(0, 0, kClientWidth, kHeaderHeight);
    listPane->setGeometry(0, kHeaderHeight, kListPaneWidth, 664 - kHeaderHeight - kFooterHeight);
    FDetail->setGeometry(kListPaneWidth, kHeaderHeight, kClientWidth - kListPaneWidth, 664 - kHeaderHeight - kFooterHeight);
    // Built on the first show: children made after their window was shown must be shown themselves.
    for (QWidget *part : std::initializer_list<QWidget *>{FHeader, FFooter, listPane, FDetail})
        part->show();

    FPopup = new QMenu(this);
    QAction *newClient = FPopup->addAction(QStringLiteral("New Client"), this, [this] { StartNewClient(); });
    newClient->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    // The action is also added to the window itself, so Ctrl+N works while the popup menu is
    // closed.
    addAction(newClient);
    QAction *separator = FPopup->addSeparator();
    QAction *force = FPopup->addAction(QStringLiteral("Force disconnect from QuickBooks Online"), this, [] { ForceDisconnectQBO(); });
    QAction *toQbd = FPopup->addAction(QStringLiteral("Switch this client to QuickBooks Desktop"), this, [this] { SwitchToQBD(this); });
    // Worked out at each opening, because the firm's switch and the current client may have
    // changed. The two commands exclude each other, one needing the switch on and the other off,
    // and the separator shows when either does.
    connect(FPopup, &QMenu::aboutToShow, this, [separator, force, toQbd] {
        const bool qboSwitch = DataModule1 && DataModule1->QBOFeatureEnabled();
        force->setVisible(qboSwitch);
        toQbd->setVisible(!qboSwitch && ClientFlag("USE_QBO"));
        separator->setVisible(force->isVisible() || toQbd->isVisible());
    });

    // Observing starts after the panes are built, so no table event meets missing widgets. The
    // table is remembered so that the destructor detaches from the very one it was attached to.
    if (TTVBridgeTable *t = ClientsTable()) {
        FObserved = t;
        t->AddObserver(this);
    }
    LayoutCards();
    UpdateFooterButtons();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { FollowFocus(now); });
    // Carries out a ShowStepsPanel call made before the panel existed; until now it was just noted
    // in FStepsWanted.
    ShowStepsPanel(FStepsWanted);
}

// Panel_Steps: over the lower part of the client list, which a new row does not need.
void TfClients::BuildStepsPanel(QWidget *listPane)
{
    FStepsPanel = new QFrame(listPane);
    FStepsPanel->setObjectName(QStringLiteral("Panel_Steps"));
    FStepsPanel->setStyleSheet(QStringLiteral("#Panel_Steps{background:" TAVREL_HEX_WINDOW ";border:1px solid " TAVREL_HEX_TABLE_HEADER ";border-radius:4px}"));
    FStepsText = new QLabel(FStepsPanel);
    FStepsText->setFont(HubFont(13));
    FStepsText->setWordWrap(true);
    FStepsText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FStepsPanel->setGeometry(12, listPane->height() - 170, 276, 150);
    FStepsText->setGeometry(12, 10, 252, 130);
    FStepsPanel->hide();

    FFocusFrame = new QFrame(this);
    FFocusFrame->setObjectName(QStringLiteral("FocusHelper"));
    FFocusFrame->setStyleSheet(QStringLiteral("#FocusHelper{background:transparent;border:2px solid " TAVREL_HEX_TABLE_HEADER ";border-radius:3px}"));
    // The frame lies over the focused control, so without this attribute it would take the clicks
    // meant for that control.
    FFocusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    FFocusFrame->hide();
}

// Shows or hides the steps for a new client. Before the window is built the wish is just stored,
// and BuildHubLayout carries it out.
void TfClients::ShowStepsPanel(bool visible)
{
    FStepsWanted = visible;
    if (!FStepsPanel)
        return;
    if (visible) {
        const QStringList steps = NewClientSteps(DataModule1 && DataModule1->QBOFeatureEnabled());
        // The first entry becomes the bold heading and the others follow as paragraphs. value(0)
        // gives an empty text for an empty list, and escaping keeps characters such as < and &
        // from being read as markup by the label.
        QString html = QStringLiteral("<b>%1</b>").arg(steps.value(0).toHtmlEscaped());
        for (qsizetype i = 1; i < steps.size(); ++i)
            html += QStringLiteral("<br><br>") + steps.at(i).toHtmlEscaped();
        FStepsText->setText(html);
        // Placed afresh each time because LayoutCards changes the pane's height. In a pane of 564
        // px the 150 px panel starts at 564 - 150 - 20 = 394.
        FStepsPanel->move(FStepsPanel->x(), FStepsPanel->parentWidget()->height() - FStepsPanel->height() - 20);
        FStepsPanel->raise();
    }
    FStepsPanel->setVisible(visible);
}

bool TfClients::StepsPanelShown() const
{
    // isHidden asks about the panel's own setting, so the answer holds even while the whole hub is
    // hidden. Before the panel exists, the stored wish is the answer.
    return FStepsPanel ? !FStepsPanel->isHidden() : FStepsWanted;
}

void TfClients::SetFocusHelper(bool on)
{
    FFocusHelper = on;
    // Applied at once to the control that has the focus now; otherwise the frame would wait for
    // the next focus change. A null widget hides it.
    FollowFocus(on ? QApplication::focusWidget() : nullptr);
}

QWidget *TfClients::FocusHighlighted() const
{
    return FFocusFrame && !FFocusFrame->isHidden() ? FFocused.data() : nullptr;
}

// Moves the highlight frame to the focused control, and hides it when the helper is off or the
// focus is outside the hub. It runs on every focus change in the program, so controls of other
// windows arrive here too.
void TfClients::FollowFocus(QWidget *focused)
{
    if (!FFocusFrame)
        return;
    // isAncestorOf also accepts the hub itself, so that case is excluded: a focused window without
    // a focused control gets no frame.
    const bool ours = focused && focused != this && isAncestorOf(focused);
    if (!FFocusHelper || !ours) {
        FFocused = nullptr;
        FFocusFrame->hide();
        return;
    }
    FFocused = focused;
    // The frame is a child of the hub, so the position is translated from the control's own
    // parent. The search box at (12, 30) in the list pane lies at (12, 84) in the hub; with 3 px
    // on each side its 276 x 28 become a frame of 282 x 34 at (9, 81).
    FFocusFrame->setGeometry(QRect(focused->mapTo(this, QPoint(0, 0)), focused->size()).adjusted(-3, -3, 3, 3));
    FFocusFrame->show();
    FFocusFrame->raise();
}

// Builds the command buttons from a table. The tag ties a button to its case in FooterClick and to
// its rule in UpdateFooterButtons, so the numbers must agree in all three places. Tags 10 and 11
// belong to buttons elsewhere in the window.
void TfClients::BuildFooter(QWidget *footer)
{
    struct TFooterDef
    {
        int Tag;
        const char *Symbol;
        const char *Caption;
        const char *Hint;
        int Width;
    };
    static const TFooterDef defs[] = {
        {1, "«", "", "First client", 62},      {2, "‹", "", "Previous client", 62},   {3, "›", "", "Next client", 62},
        {4, "»", "", "Last client", 62},       {5, "+", "New", "New client", 96},     {6, "−", "Delete", "Delete client", 104},
        {7, "✓", "Save", "Save changes", 96},  {8, "✕", "Cancel", "Cancel changes", 104}, {9, "↻", "Refresh", "Refresh", 108},
    };
    int x = 8;
    for (const TFooterDef &d : defs) {
        const QString caption = QString::fromUtf8(d.Caption);
        const QString text = caption.isEmpty() ? QString::fromUtf8(d.Symbol)
                                               : QString::fromUtf8(d.Symbol) + QStringLiteral("   ") + caption;
        auto *b = new QPushButton(text, footer);
        b->setFont(HubFont(caption.isEmpty() ? 18 : 14));
        b->setToolTip(QString::fromUtf8(d.Hint));
        b->setAccessibleName(QString::fromUtf8(d.Hint));
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("tag", d.Tag);
        // The four navigation buttons end below the list pane; the edit commands start under the
        // detail pane, at 308. With their widths and 6 px gaps, Refresh ends at 840, clear of
        // Close at 892.
        if (d.Tag == 5)
            x = kListPaneWidth + 8;
        b->setGeometry(x, 8, d.Width, 30);
        x += d.Width + 6;
        connect(b, &QPushButton::clicked, this, [this, tag = d.Tag] { FooterClick(tag); });
        FFooterButtons << b;
    }
    auto *close = new QPushButton(QStringLiteral("Close"), footer);
    close->setFont(HubFont(14));
    close->setCursor(Qt::PointingHandCursor);
    close->setObjectName(QStringLiteral("bClose"));
    close->setGeometry(kClientWidth - 108, 8, 100, 30);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void TfClients::BuildListPane(QWidget *pane)
{
    auto *label = new QLabel(QStringLiteral("Search clients"), pane);
    label->setFont(HubFont(12, true));
    label->setGeometry(12, 10, 276, 18);
    FSearch = new QLineEdit(pane);
    FSearch->setGeometry(12, 30, 276, 28);
    FSearch->setAccessibleName(QStringLiteral("Search clients"));
    // The filter lets eventFilter see the key releases that drive the search, without a line edit
    // class of its own.
    FSearch->installEventFilter(this);
    FList = new QTableView(pane);
    FList->setGeometry(12, 66, 276, 470);
    FList->horizontalHeader()->hide();
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(24);
    FList->setShowGrid(false);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrows move between clients.
    FList->setTabKeyNavigation(false);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The one column shows the name; the delegate adds the tags from fields that are not columns
    // of the model.
    FList->setItemDelegate(new TClientCellDelegate(FList));
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    FList->installEventFilter(this);
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { ShowPopup(FList->viewport()->mapToGlobal(at)); });
    FModel = new TDataSetModel(this);
    FModel->SetReadOnly(true);
    if (TTVBridgeTable *t = ClientsTable()) {
        FModel->SetDataSet(t);
        FModel->SetColumns({QStringLiteral("CLIENT_NAME")});
    }
    FModel->AttachView(FList);
    FList->horizontalHeader()->setStretchLastSection(true);
}

void TfClients::BuildDetailPane(QWidget *pane)
{
    const int width = kClientWidth - kListPaneWidth;
    auto *label = new QLabel(QStringLiteral("CLIENT NAME"), pane);
    label->setFont(HubFont(12, true));
    label->setGeometry(kCardMargin, kCaptionTop, 200, 18);
    FName = new QLineEdit(pane);
    FName->setFont(HubFont(17, true));
    FName->setGeometry(kCardMargin, 30, width - 2 * kCardMargin, 32);
    FName->setAccessibleName(QStringLiteral("Client name"));
    FName->installEventFilter(this);
    // textEdited comes from typing and not from setText, so the rewriting below does not call
    // itself, and text loaded from the row is left alone. setText moves the cursor to the end,
    // hence the restore: a "b" typed between A and C gives "ABC" with the cursor still after the
    // B.
    connect(FName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text != text.toUpper()) {
            const int at = FName->cursorPosition();
            FName->setText(text.toUpper());
            FName->setCursorPosition(at);
        }
    });
    FYearButton = new QPushButton(QStringLiteral("Year view"), pane);
    FYearButton->setFont(HubFont(13, true));
    FYearButton->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_BRAND));
    FYearButton->setIcon(QIcon(CalendarPicture(18)));
    FYearButton->setToolTip(QStringLiteral(
        "Year view: this client's bank and credit card accounts, January to December. See what was sent to QuickBooks, "
        "what is waiting and what is missing, and who did what and when."));
    FYearButton->setCursor(Qt::PointingHandCursor);
    connect(FYearButton, &QPushButton::clicked, this, [this] { FooterClick(11); });
    if (TTVBridgeTable *t = ClientsTable())
        FBindings << TDataBinding::BindLineEdit(FName, *t, QStringLiteral("CLIENT_NAME"));

    const QPixmap qb = CardIcon(QStringLiteral("QB.png"), QStringLiteral("QBLOGO44"), 36);
    FCardQBD = new THubCard(pane, QStringLiteral("QuickBooks Desktop"), qb, CardColors::DesktopFill, CardColors::DesktopInk,
                            kDesktopCardHeight, QStringLiteral("●  In use"), QStringLiteral("Not in use"),
                            QStringLiteral("Use QuickBooks Desktop instead  ▸"));
    FCardQBO = new THubCard(pane, QStringLiteral("QuickBooks Online"), qb, CardColors::OnlineFill, CardColors::NavyInk,
                            kOnlineCardHeight, QStringLiteral("●  In use"), QStringLiteral("Not in use"),
                            QStringLiteral("Use QuickBooks Online instead  ▸"));
    FCardDKM = new THubCard(pane, QStringLiteral("Dokimo"), CardIcon(QStringLiteral("DKM.png"), QStringLiteral("DKMLOGO36"), 36),
                            CardColors::LinkedFill, CardColors::PortalInk, kPortalCardHeight, QStringLiteral("✓  Linked"),
                            QStringLiteral("Not linked"), QStringLiteral("Link to a Dokimo client  ▸"));
    // All cards start at the same place and just get their width here; LayoutCards stacks the
    // shown ones afterwards.
    for (THubCard *card : {FCardQBD, FCardQBO, FCardDKM})
        card->setGeometry(kCardMargin, 70, width - 2 * kCardMargin, card->height());
    connect(FCardQBD->Action(), &QPushButton::clicked, this, [this] { SwitchToQBD(this); });
    connect(FCardQBO->Action(), &QPushButton::clicked, this, [] { SwitchToQBO(); });
    connect(FCardDKM->Action(), &QPushButton::clicked, this, [this] { OpenPortal(); });
    // Lets a click anywhere on the card open the portal, not just one on its link.
    FCardDKM->installEventFilter(this);

    // Desktop card: the company file and its folder, "Select file..." and "Configure".
    const int cardWidth = width - 2 * kCardMargin;
    auto *fileLabel = new QLabel(QStringLiteral("Company file"), FCardQBD);
    fileLabel->setGeometry(64, 44, 100, 24);
    // UpdateCards finds the captions by this object name to hide them with the fields. A further
    // caption on this card needs the same name, or it stays visible on the card when it is not in
    // use.
    fileLabel->setObjectName(QStringLiteral("DesktopOnly"));
    FFileName = new QLineEdit(FCardQBD);
    FFileName->setReadOnly(true);
    FFileName->setGeometry(164, 44, cardWidth - 164 - 140, 26);
    FFileName->installEventFilter(this);
    auto *folderLabel = new QLabel(QStringLiteral("Folder"), FCardQBD);
    folderLabel->setGeometry(64, 80, 100, 24);
    folderLabel->setObjectName(QStringLiteral("DesktopOnly"));
    FFolder = new QLineEdit(FCardQBD);
    FFolder->setReadOnly(true);
    FFolder->setGeometry(164, 80, cardWidth - 164 - 140, 26);
    FFolder->installEventFilter(this);
    FFileButton = PlainButton(QStringLiteral("Select file..."), FCardQBD);
    FFileButton->setGeometry(cardWidth - 128, 44, 110, 26);
    FConfigure = PlainButton(QStringLiteral("Configure"), FCardQBD);
    FConfigure->setGeometry(cardWidth - 128, 80, 110, 26);
    connect(FFileButton, &QPushButton::clicked, this, [this] { ChooseCompanyFile(this); });
    connect(FConfigure, &QPushButton::clicked, this, [] { ConfigureDesktop(); });

    // Online card: the state line and the connect button.
    FQBOStatus = new QLabel(FCardQBO);
    FQBOStatus->setGeometry(64, 40, 260, 24);
    // Gets its place and size in UpdateQBOStatus, because the caption, and with it the width,
    // depends on the connection state.
    FQBOButton = PlainButton(QStringLiteral("Connect to QuickBooks Online"), FCardQBO);
    connect(FQBOButton, &QPushButton::clicked, this, [] { QBOConnectButtonClick(); });

    // Portal card: the line and "Open  ▸".
    FDKMLine = new QLabel(FCardDKM);
    FDKMLine->setGeometry(64, 36, cardWidth - 64 - 120, 22);
    FDKMLine->setCursor(Qt::PointingHandCursor);
    FDKMLine->setToolTip(QStringLiteral("Open Dokimo to see and import this client's bank statements"));
    FDKMLine->installEventFilter(this);
    FDKMOpen = new QLabel(QStringLiteral("<a href=\"open\" style=\"color:" TAVREL_HEX_LINK "\">Open  ▸</a>"), FCardDKM);
    FDKMOpen->setGeometry(cardWidth - 100, 36, 80, 22);
    connect(FDKMOpen, &QLabel::linkActivated, this, [this] { OpenPortal(); });

    // The panel that fills the room under the cards.
    FCardMore = new QWidget(pane);
    FCardMore->setObjectName(QStringLiteral("Card_More"));
    FCardMore->setAttribute(Qt::WA_StyledBackground);
    FCardMore->setStyleSheet(QStringLiteral("#Card_More{background:white;border:1px solid " TAVREL_HEX_LIGHT_BORDER ";border-left:4px solid " TAVREL_HEX_CARD_BORDER "}"));
    auto *moreTitle = new QLabel(CardMoreTitle(), FCardMore);
    moreTitle->setFont(HubFont(14, true));
    moreTitle->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY ";border:none"));
    moreTitle->setGeometry(18, 12, cardWidth - 160, 22);
    FMoreText = new QLabel(FCardMore);
    FMoreText->setWordWrap(true);
    FMoreText->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY ";border:none"));
    FMorePicture = new QLabel(FCardMore);
    FMorePicture->setStyleSheet(QStringLiteral("border:none"));

    FOptions = new QWidget(pane);
    BuildOptionsRow(FOptions);

    // The industry line sits on the caption row, clear of the name box and the Year view button.
    if (ClientsHubHooks().CreateIndustryLine) {
        // The industry line is an extra: when it cannot be made, the failure is logged and the hub
        // opens without it.
        try {
            ClientsHubHooks().CreateIndustryLine(pane, kCaptionTop, FYearButton);
        } catch (const std::exception &e) {
            qWarning("clients hub: the industry line was not added: %s", e.what());
        }
    }
    FitYearButton();
    // During building the button does not count as visible, so the call above gives the name box
    // the full 660 px. This second call runs from the event loop, when the window is up, and makes
    // room for the button.
    QueueOnMainThread(this, [this] { FitYearButton(); });
}

void TfClients::BuildOptionsRow(QWidget *row)
{
    const int width = kClientWidth - kListPaneWidth - 2 * kCardMargin;
    FJournal = new QCheckBox(QStringLiteral("Use general journal entries"), row);
    FJournal->setToolTip(QStringLiteral("Process all transactions as a single General Journal"));
    FJournal->setGeometry(0, 4, 200, 26);
    if (TTVBridgeTable *t = ClientsTable())
        FBindings << TDataBinding::BindCheckBox(FJournal, *t, QStringLiteral("GENERAL_JOURNAL"));
    FLinksButton = PlainButton(QStringLiteral("Account links"), row);
    FLinksButton->setToolTip(
        QStringLiteral("Account links: which QuickBooks bank or credit card account each statement name posts to for this client"));
    FLinksButton->setGeometry(206, 2, 120, 30);
    connect(FLinksButton, &QPushButton::clicked, this, [this] { FooterClick(10); });
    FRulesButton = PlainButton(QStringLiteral("Chart of Accounts Rules"), row);
    FRulesButton->setGeometry(332, 2, 170, 30);
    connect(FRulesButton, &QPushButton::clicked, this, [] { bChartOfAccountsClick(); });
    FReportButton = PlainButton(QStringLiteral("Transaction Report"), row);
    // Takes the rest of the row: 660 - 508 = 152 px.
    FReportButton->setGeometry(508, 2, width - 508, 30);
    connect(FReportButton, &QPushButton::clicked, this, [] {
        if (HasCurrentClient() && ClientsHubHooks().ShowFirmDashboard)
            ClientsHubHooks().ShowFirmDashboard(ClientRowId());
    });
    // A button whose hook is not set is hidden instead of doing nothing when clicked. The other
    // buttons keep their fixed places.
    FLinksButton->setVisible(bool(ClientsHubHooks().ShowAccountLinks));
    FReportButton->setVisible(bool(ClientsHubHooks().ShowFirmDashboard));
    // LayoutCards adds this height to the window's, so a taller row must change it here.
    row->setFixedHeight(36);
}

// Sets the Year view button at the right end of the name row and gives the name box what is left.
// A caption 62 px wide makes the button 62 + 28 + 24 = 114 px, starting at 680 - 114 = 566; the
// name box then gets 566 - 8 - 20 = 538 px.
void TfClients::FitYearButton()
{
    if (!FYearButton || !FName)
        return;
    FYearButton->setVisible(bool(ClientsHubHooks().ShowYearView));
    const int right = kClientWidth - kListPaneWidth - kCardMargin;
    const int width = QFontMetrics(FYearButton->font()).horizontalAdvance(FYearButton->text()) + 28 + 24;
    FYearButton->setGeometry(right - width, FName->y(), width, FName->height());
    const int nameWidth = FYearButton->isVisible() ? FYearButton->x() - 8 - FName->x() : right - FName->x();
    // A very wide caption must not squeeze the name box away; at 120 px or less the box keeps its
    // former width.
    if (nameWidth > 120)
        FName->setFixedWidth(nameWidth);
}

// Starts a new row and puts the focus in the name box. With an edit or a new row already under way
// no further row is started; the focus alone moves.
void TfClients::StartNewClient()
{
    TTVBridgeTable *t = ClientsTable();
    if (!t || !t->Active())
        return;
    // A new row the table refuses goes on to the program's handler: the person clicked New Client.
    if (t->State() != dsEdit && t->State() != dsInsert)
        t->Append();
    if (FName && FName->isVisible() && FName->isEnabled())
        FName->setFocus();
}

// The common entry for the footer, the Account links and Year view buttons and the list's delete
// key. A closed table makes all of them do nothing.
void TfClients::FooterClick(int tag)
{
    TTVBridgeTable *t = ClientsTable();
    if (!t || !t->Active())
        return;
    const bool editing = t->State() == dsEdit || t->State() == dsInsert;
    try {
        switch (tag) {
        case 1: t->First(); break;
        case 2: t->Prior(); break;
        case 3: t->Next(); break;
        case 4: t->Last(); break;
        case 5: StartNewClient(); break;
        case 6: DeleteClient(); break;
        case 7:
            if (editing) {
                // The bound controls hand their contents to the row before Post stores it; text
                // still standing in the name box would otherwise miss the save.
                for (TDataBinding *b : std::as_const(FBindings))
                    b->UpdateRecord();
                t->Post();
            }
            break;
        case 8:
            if (editing)
                t->Cancel();
            break;
        case 9: t->ReloadData(); break;
        case 10:
            if (ClientsHubHooks().ShowAccountLinks)
                ClientsHubHooks().ShowAccountLinks(ClientRowId());
            break;
        case 11:
            if (ClientsHubHooks().ShowYearView)
                ClientsHubHooks().ShowYearView(ClientRowId());
            break;
        default: break;
        }
    } catch (const EAbort &) {
        // a refused save showed its card and keeps the row in edit state
    }
    // Reached after a refused save as well, so the buttons match the state the table was left in.
    // Other exceptions leave before this line and go to the caller.
    UpdateFooterButtons();
}

// Asks first, then removes the row and the client's account links. A "no" on the card leaves
// everything as it was.
void TfClients::DeleteClient()
{
    if (!HasCurrentClient())
        return;
    const QString name = ClientNameTrimmed();
    if (!ConfirmCard(QStringLiteral("Delete this client?"), name,
                     QStringLiteral("This removes the client and its QuickBooks setup from Tavrel.\r\n\r\nIts transaction rules "
                                    "are kept.\r\n\r\nThis can't be undone."),
                     QStringLiteral("Delete client"), QStringLiteral("Keep it"), QString(), QString(), this))
        return;
    // Read before the delete, because afterwards the current row is no longer this client and the
    // links of another one would be removed.
    const qint64 id = ClientRowId();
    // The row first: a refused delete raises here and the client keeps its account links.
    ClientsTable()->Delete();
    // The row is already gone at this point, so a failure here is logged and not raised: it must
    // not look as if the client had not been deleted.
    try {
        DeleteClientAliases(id);
    } catch (const std::exception &e) {
        qWarning("clients hub: the account links of a deleted client stay on the service: %s", e.what());
    }
}

// Opens the portal for the current client. The "Link to a Dokimo client" action comes here too, so
// the ID handed to the hook is empty for a client that has none.
void TfClients::OpenPortal()
{
    if (!DataModule1 || !DataModule1->DKMActive())
        return;
    if (ClientsHubHooks().OpenPortalInbox)
        ClientsHubHooks().OpenPortalInbox(ClientText("DKM_CLIENT_ID").trimmed());
    else
        NoteHubHookUnset("OpenPortalInbox");
}

// Moves to a client whose name begins with the typed text, letter case ignored: "ac" finds "ACME".
// Outside browse state nothing happens, so a search does not leave a row that is being edited, and
// an emptied box keeps the current row.
void TfClients::SearchKeyUp()
{
    TTVBridgeTable *t = ClientsTable();
    const QString text = FSearch->text();
    if (!t || !t->Active() || text.isEmpty() || t->State() != dsBrowse)
        return;
    t->Locate(QStringLiteral("CLIENT_NAME"), text, loCaseInsensitive | loPartialKey);
}

void TfClients::ShowPopup(const QPoint &at)
{
    if (FPopup)
        FPopup->popup(at);
}

void TfClients::UpdateFooterButtons()
{
    TTVBridgeTable *t = ClientsTable();
    const bool open = t && t->Active();
    const bool editing = open && (t->State() == dsEdit || t->State() == dsInsert);
    // The && order matters: the table's state and emptiness are read only when it is open. A
    // closed table thus counts as neither editing nor holding rows.
    const TFooterState s = FooterStateFor(open, editing, open && !t->IsEmpty());
    for (QPushButton *b : std::as_const(FFooterButtons)) {
        const int tag = b->property("tag").toInt();
        // Tags 1 to 4 share one flag. The final branch serves tag 9, and would also apply to a new
        // tag that gets no rule of its own.
        const bool on = tag <= 4 ? s.Navigate : tag == 5 ? s.New : tag == 6 ? s.Delete : tag == 7 ? s.Save : tag == 8 ? s.Cancel : s.Refresh;
        b->setEnabled(on);
    }
    UpdateHeaderCount();
}

void TfClients::UpdateHeaderCount()
{
    if (!FHeader)
        return;
    TTVBridgeTable *t = ClientsTable();
    // A missing or closed table is shown as a count of 0.
    const int count = t && t->Active() ? t->RecordCount() : 0;
    const bool qbo = DataModule1 && DataModule1->QBOFeatureEnabled();
    const bool dkm = DataModule1 && DataModule1->DKMActive();
    FHeader->SetTexts(HeaderCountText(count), HeaderBadgesText(qbo, dkm));
}

// Fills the QuickBooks Online card's state line and button from the look chosen for the current
// state. It does not decide whether they are shown; UpdateCards does.
void TfClients::UpdateQBOStatus()
{
    if (!FQBOStatus)
        return;
    const QDateTime connected = ClientDateTime("QBO_CONNECTEDAT");
    // Turned into local time before the date is taken, since the day can differ: 23:30 UTC on 2
    // March is already 3 March two hours further east. Without a stored time an empty date is
    // passed.
    const TQBOStatusLook look = QBOStatusLookFor(CurrentQBOState(), connected.isValid() ? connected.toLocalTime().date() : QDate());
    FQBOStatus->setText(look.Text);
    FQBOStatus->setToolTip(look.Hint);
    FQBOStatus->setStyleSheet(QStringLiteral("color:%1").arg(look.Colour.name()));
    FQBOButton->setText(look.ButtonCaption);
    FQBOButton->setToolTip(look.ButtonHint);
    // The button is sized to its caption and kept 18 px from the card's right edge: 200 px wide on
    // a 660 px card, it starts at 442.
    const int w = QBOButtonWidth(QFontMetrics(FQBOButton->font()).horizontalAdvance(look.ButtonCaption));
    FQBOButton->setGeometry(FCardQBO->width() - 18 - w, 40, w, 30);
}

void TfClients::UpdateDesktopControls()
{
    if (!FFileName)
        return;
    FFileName->setText(ClientText("QB_FILE_NAME"));
    FFolder->setText(ClientText("QB_FILE_PATH"));
    // File name and folder are filled in above in any case; this decides whether the controls can
    // be used. Hiding them is left to UpdateCards.
    const bool on = DesktopControlsEnabled(ClientFlag("USE_QBO"), DataModule1 && DataModule1->QBOFeatureEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{FFileName, FFolder, FFileButton, FConfigure})
        w->setEnabled(on);
}

void TfClients::UpdateDKMLinkLabel()
{
    if (!FDKMLine)
        return;
    const bool active = DataModule1 && DataModule1->DKMActive();
    // A first setting based on the portal switch alone. UpdateCards runs later in ShowCurrentRow
    // and hides the line again when the card is not active.
    FCardDKM->setVisible(active);
    FDKMLine->setVisible(active);
    if (!active)
        return;
    const QString linked = ClientText("DKM_CLIENT_NAME");
    if (!linked.trimmed().isEmpty()) {
        FDKMLine->setText(QStringLiteral("◆  Linked to ") + linked);
        FDKMLine->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_GRID_HEADER_TEXT));
    } else {
        FDKMLine->setText(QStringLiteral("◇  Not linked yet"));
        FDKMLine->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY));
    }
}

// Brings the three cards into line with the firm's switches and the current row, and then lays the
// window out. Without a current row the flags read as false and the texts as empty.
void TfClients::UpdateCards()
{
    if (!FCardQBD)
        return;
    const bool qbo = DataModule1 && DataModule1->QBOFeatureEnabled();
    const bool dkm = DataModule1 && DataModule1->DKMActive();
    const TCardStates s = CardStatesFor(qbo, dkm, ClientFlag("USE_QBO"), !ClientText("DKM_CLIENT_NAME").trimmed().isEmpty());
    FCardQBD->SetActive(s.DesktopActive);
    FCardQBO->setVisible(s.OnlineVisible);
    FCardQBO->SetActive(s.OnlineActive);
    FCardDKM->setVisible(s.PortalVisible);
    FCardDKM->SetActive(s.PortalActive);
    // SetActive arranges just the card's own parts, so the controls the hub put on it are shown or
    // hidden here; left visible, they would lie over the link of a card not in use.
    for (QWidget *w : std::initializer_list<QWidget *>{FFileName, FFolder, FFileButton, FConfigure})
        w->setVisible(s.DesktopActive);
    for (QLabel *label : FCardQBD->findChildren<QLabel *>(QStringLiteral("DesktopOnly")))
        label->setVisible(s.DesktopActive);
    FQBOStatus->setVisible(s.OnlineActive);
    FQBOButton->setVisible(s.OnlineActive);
    FDKMLine->setVisible(s.PortalActive);
    FDKMOpen->setVisible(s.PortalActive);
    // Must follow the SetActive and setVisible calls, because the layout is worked out from which
    // cards are shown and how high they are.
    LayoutCards();
}

// Stacks the shown cards, fits the "more" panel and the options row below them, and sizes the
// window to the result.
void TfClients::LayoutCards()
{
    if (!FCardQBD)
        return;
    QList<THubCard *> visible;
    for (THubCard *card : {FCardQBD, FCardQBO, FCardDKM})
        if (!card->isHidden())
            visible << card;
    QList<int> heights;
    for (THubCard *card : visible)
        heights << card->height();
    const THubCardsLayout layout = LayoutCardsFor(heights);
    // Heights were collected in the order of the visible list, so the top at an index belongs to
    // the card at the same index.
    for (qsizetype i = 0; i < visible.size(); ++i)
        visible[i]->move(kCardMargin, layout.CardTops[i]);
    const int width = kClientWidth - kListPaneWidth - 2 * kCardMargin;
    FCardMore->setVisible(layout.MoreVisible);
    if (layout.MoreVisible) {
        FCardMore->setGeometry(kCardMargin, layout.MoreTop, width, layout.MoreHeight);
        const int pic = layout.MoreLongText ? 96 : 52;
        FMoreText->setText(CardMoreText(layout.MoreLongText));
        // With the 96 px picture the text gets 660 - 18 - 96 - 64 - 12 = 470 px and ends at 488;
        // the picture starts at 500, which leaves the gap of 12.
        FMoreText->setGeometry(18, 38, width - 18 - pic - 64 - 12, layout.MoreHeight - 46);
        FMorePicture->setPixmap(IntegrationsPicture(pic));
        FMorePicture->setGeometry(width - 64 - pic, (layout.MoreHeight - pic) / 2, pic, pic);
    }
    FOptions->setGeometry(kCardMargin, layout.OptionsTop, width, FOptions->height());
    // The height follows from the content: with the options row at 500 and 36 px high, it is 54 +
    // 46 + 500 + 36 + 16 = 652.
    const int height = kHeaderHeight + kFooterHeight + layout.OptionsTop + FOptions->height() + 16;
    const int bodyHeight = height - kHeaderHeight - kFooterHeight;
    FDetail->resize(FDetail->width(), bodyHeight);
    if (QWidget *listPane = FList ? FList->parentWidget() : nullptr) {
        // The list pane keeps the same height as the detail pane: a body of 552 px leaves the list
        // 552 - 66 - 10 = 476 px, above the footer.
        listPane->resize(listPane->width(), bodyHeight);
        FList->resize(FList->width(), bodyHeight - FList->y() - 10);
    }
    FFooter->setGeometry(0, height - kFooterHeight, kClientWidth, kFooterHeight);
    resize(kClientWidth, height);
    // Centred in the screen's work area, never above its top nor past its left edge: the place is
    // worked out afresh at every opening, so it never drifts with the window frame.
    if (const QScreen *screen = this->screen())
        CenterFormIn(this, screen->availableGeometry());
}

// Shows the current row again throughout the window. It runs on table events and whenever
// RefreshShownClientRow is called. Before the window is built each step returns early, so a call
// at that time does no harm.
void TfClients::ShowCurrentRow()
{
    UpdateQBOStatus();
    UpdateDesktopControls();
    UpdateDKMLinkLabel();
    // Last of the four, as it has the final say on what is visible and then lays out the window.
    UpdateCards();
    if (isVisible() && HasCurrentClient() && ClientsHubHooks().RefreshIndustryLine) {
        // A failing industry line is just logged, so the list is still repainted below.
        try {
            ClientsHubHooks().RefreshIndustryLine(ClientRowId(), ClientNameTrimmed());
        } catch (const std::exception &e) {
            qInfo("clients hub: industry line not refreshed: %s", e.what());
        }
    }
    if (FList)
        FList->viewport()->update();
}

// Shows a change of the firm's switches, and runs at each show. The guard is needed because the
// cards do not exist before the first show.
void TfClients::ApplyFirmSwitches()
{
    if (!FHubBuilt)
        return;
    FCardQBO->setVisible(DataModule1 && DataModule1->QBOFeatureEnabled());
    UpdateHeaderCount();
    ShowCurrentRow();
}

void TfClients::DataEvent(TMemTable &, TDataEvent event, int)
{
    // The table is going away: forgetting it keeps the destructor from calling RemoveObserver on a
    // table that no longer exists.
    if (event == TDataEvent::Destroying) {
        FObserved = nullptr;
        return;
    }
    if (!FHubBuilt)
        return;
    // The buttons depend on open, editing and empty, not on the position, so a mere scroll does
    // not update them here. A state change alone, in turn, does not redraw the cards.
    if (event == TDataEvent::StateChange || event == TDataEvent::DataSetChange) {
        UpdateFooterButtons();
    }
    if (event == TDataEvent::DataSetScroll || event == TDataEvent::DataSetChange || event == TDataEvent::RecordChange
        || event == TDataEvent::LayoutChange) {
        UpdateHeaderCount();
        ShowCurrentRow();
    }
}

QString TfClients::HeaderCountShown() const
{
    return FHeader ? FHeader->Count() : QString();
}

QString TfClients::BadgesShown() const
{
    return FHeader ? FHeader->Badges() : QString();
}

// Answers false for a tag without a footer button, such as 10 or 11, and before the footer is
// built.
bool TfClients::FooterButtonEnabled(int tag) const
{
    for (QPushButton *b : FFooterButtons)
        if (b->property("tag").toInt() == tag)
            return b->isEnabled();
    return false;
}

bool TfClients::CardMoreShown() const
{
    return FCardMore && !FCardMore->isHidden();
}

void TfClients::showEvent(QShowEvent *event)
{
    // Has to come first: the calls below use widgets that do not exist until the first show. The
    // rest runs at each show, also when the hub returns after a read of the lists.
    BuildHubLayout();
    CommShow();
    UpdateHeaderCount();
    ApplyFirmSwitches();
    FSearch->setFocus();
    QWidget::showEvent(event);
}

// Saves a pending edit before the window closes. Hiding the hub during a read does not pass
// through here, so that leaves the edit alone.
void TfClients::closeEvent(QCloseEvent *event)
{
    TTVBridgeTable *t = ClientsTable();
    if (t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert)) {
        try {
            for (TDataBinding *b : std::as_const(FBindings))
                b->UpdateRecord();
            t->Post();
        } catch (const EAbort &) {
            event->ignore();   // the save was refused: the hub stays open with the row in edit state
            return;
        }
    }
    CommShow();
    QWidget::closeEvent(event);
    // Called after the save, so whoever listens finds the row already stored; a refused save
    // returns above and the hook is not called.
    if (const auto &closed = ClientsHubHooks().Closed)
        closed();
    else
        NoteHubHookUnset("Closed");
}

void TfClients::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The QuickBooks Desktop setup window goes first; with none showing, Esc closes the hub as
        // it closes the program's other windows (a pending edit is saved first, as by the close box).
        const auto &closeSetup = ClientsHubHooks().CloseQBDesktopSetup;
        if (!closeSetup)
            NoteHubHookUnset("CloseQBDesktopSetup");
        // True from the hook means that it dealt with the key, and the hub then stays open; a
        // second Esc can close it.
        if (closeSetup && closeSetup())
            return;
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfClients::eventFilter(QObject *watched, QEvent *event)
{
    // On release the box already holds the new text, which the search reads. Returning false
    // leaves the key to the box as well.
    if (watched == FSearch && event->type() == QEvent::KeyRelease) {
        SearchKeyUp();
        return false;
    }
    // The two boxes are read-only, so a key press opens the choice of a company file instead, and
    // is used up here.
    if ((watched == FFileName || watched == FFolder) && event->type() == QEvent::KeyPress) {
        ChooseCompanyFile(this);
        return true;
    }
    if (watched == FList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Delete takes the same way as the footer's Delete button, including its
        // confirmation, and works only while that button is enabled.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) && FooterButtonEnabled(6)) {
            FooterClick(6);
            return true;
        }
    }
    // Used up here, so that a click on the line does not travel on to the card below it, which is
    // watched too and would open the portal a second time.
    if ((watched == FDKMLine || watched == FCardDKM) && event->type() == QEvent::MouseButtonRelease) {
        OpenPortal();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
