/*
 * Draws a one-line box that opens a pop-up list, with an optional search field, and holds the one
 * value picked from it. DropDown builds the pop-up on first use, places and shows it, then Fill
 * matches the query against FCatalog and stores the outcome in FFill. Model and delegate keep no
 * rows of their own; they read FFill back through the box, so row numbers hold only until the next
 * fill. PickRow turns a row into a value, hides the pop-up and emits Picked. TChoiceBox narrows
 * this to a fixed list of strings addressed by index.
 */
#include "uPickBox.h"

#include "uCardKit.h"
#include "uFlatEdit.h"
#include "uFonts.h"

#include "platform/uClock.h"
#include "uPalette.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by PlacePickPopup, the table's row headers and the visible-row count in Fill; the three
// must agree or the pop-up height stops matching whole rows.
constexpr int RowHeight = 26;
// Time after the pop-up closes during which a press on the box does not open it again; see
// mousePressEvent.
constexpr int ReopenGuardMs = 250;

QFont PickFont(int pixelHeight, bool bold = false)
{
    return UiFont(-pixelHeight, bold);
}

} // namespace

// --- list model and painter ----------------------------------------------------------------------

// Two columns over the box's shown rows; the texts are built by the box when a row is painted.
class TPickListModel : public QAbstractTableModel
{
public:
    explicit TPickListModel(TPickBox *box) : QAbstractTableModel(box), FBox(box) {}

    int rowCount(const QModelIndex &parent) const override
    {
        // Reports one row even when nothing matches, so the delegate gets a cell in which to paint
        // the "nothing found" text.
        return parent.isValid() ? 0 : std::max<int>(1, int(FBox->FFill.Shown.size()));
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only tooltips come from the model, since the delegate fetches its text from the box. The
        // row check covers the placeholder row, which has no element in Shown.
        if (role != Qt::ToolTipRole || index.row() >= FBox->FFill.Shown.size())
            return {};
        const QString full = FBox->RowText(index.row()).Full;
        return full.isEmpty() ? QVariant() : QVariant(full);
    }
    void Reset()
    {
        // Call this after FFill has been replaced. A reset also drops the view's current index,
        // which is why Fill selects a row again afterwards.
        beginResetModel();
        endResetModel();
    }

private:
    TPickBox *FBox;
};

// Paints both columns from the box's state: the name as rich text on the left, the entry's info on
// the right. It ignores the view's own selection, which is switched off.
class TPickRowDelegate : public QStyledItemDelegate
{
public:
    explicit TPickRowDelegate(TPickBox *box) : QStyledItemDelegate(box), FBox(box) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const bool selected = row == FBox->SelectedRow();
        // Shown holds either a catalog index or one of the PickRow codes. The placeholder row gets
        // a value apart from None, and v is used as an index here only when it is zero or more.
        const int v = row < FBox->FFill.Shown.size() ? FBox->FFill.Shown[row] : PickRow::None - 100;
        const bool marked = v >= 0 && !FBox->FCatalog.Items()[v].Mark.isEmpty();
        painter->fillRect(option.rect, selected ? CardColors::ListSelected : (marked ? CardColors::PaleFill : QColor(Qt::white)));
        QString html;
        Qt::Alignment align = Qt::AlignLeft;
        // With no matches only column 0 carries the message; column 1 stays blank.
        if (FBox->FFill.Shown.isEmpty()) {
            if (index.column() == 0)
                html = PickNothingHtml(FBox->FFill.Query);
        } else if (index.column() == 0) {
            html = FBox->RowText(row).Html;
        } else {
            html = PickInfoHtml(FBox->FCatalog, FBox->RowContext(), v);
            align = Qt::AlignRight;
        }
        if (html.isEmpty())
            return;
        // The row texts contain markup, so a small document lays them out. Its default margin is
        // removed so the text starts exactly at the 5 pixel inset.
        QTextDocument doc;
        doc.setDefaultFont(option.font);
        doc.setDocumentMargin(0);
        doc.setHtml(QStringLiteral("<font color=\"" TAVREL_HEX_TEXT "\">%1</font>").arg(html));
        const QRect text = option.rect.adjusted(5, 0, -5, 0);
        const qreal width = doc.idealWidth();
        // QRect::right() is one less than the true edge, hence the + 1. A cell at x 200 and 100
        // wide gives an inset right() of 294, so text 60 wide starts at 295 - 60 = 235.
        const qreal left = align == Qt::AlignRight ? text.right() + 1 - width : text.left();
        const qreal top = text.top() + (text.height() - doc.size().height()) / 2.0;
        painter->save();
        // Keeps text wider than its cell from running into the neighbouring column.
        painter->setClipRect(option.rect);
        painter->translate(left, top);
        doc.drawContents(painter);
        painter->restore();
    }

private:
    TPickBox *FBox;
};

// --- placement -----------------------------------------------------------------------------------

TPickPopupPlace PlacePickPopup(const QRect &box, const QRect &area, bool searchable, int entries, bool hasNone,
                               bool allowNew, int dropMinWidth)
{
    // The list may be wider than the box but is never narrower; a searchable one gets at least 380
    // pixels.
    const int width = std::max({box.width(), searchable ? 380 : 120, dropMinWidth});
    const int base = (hasNone ? 1 : 0) + entries;
    // Searchable lists show 4 to 11 rows, plain ones 1 to 11. With 20 entries, a none row and new
    // names allowed, 22 is cut to 11, so the height is 64 + 11 * 26 = 350. A plain list of 3
    // entries needs 4 + 3 * 26 = 82.
    const int rows = searchable ? std::clamp(base + (allowNew ? 1 : 0), 4, 11) : std::clamp(base, 1, 11);
    const int chrome = searchable ? 64 : 4;
    const int height = chrome + rows * RowHeight;
    const int boxBottom = box.y() + box.height();
    const int areaBottom = area.y() + area.height();
    TPickPopupPlace place;
    // A searchable list must have space for 11 rows below the box even if it opens with fewer,
    // because Fill changes its height while the user types.
    place.Below = areaBottom >= boxBottom + chrome + (searchable ? 11 : rows) * RowHeight;
    const int top = place.Below ? boxBottom : box.y() - height;
    int left = box.x();
    const int areaRight = area.x() + area.width();
    // Shifts the pop-up left until its right edge meets the area's: with the edge at 1920, a 380
    // wide list at x 1700 moves to 1540.
    if (left + width > areaRight)
        left = areaRight - width;
    place.Rect = QRect(left, top, width, height);
    return place;
}

// --- the box -------------------------------------------------------------------------------------

TPickBox::TPickBox(QWidget *parent)
    : QWidget(parent), FNewFormat(QStringLiteral("+ Add \"%s\" as a new name")), FNewTag(QStringLiteral("new"))
{
    // Tells Qt not to clear the background first, so paintEvent has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFont(PickFont(14));
    resize(300, 28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("Pick list"));
    UpdateAccessibleName();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            CloseUp();
    });
}

// The pop-up's parent is the window, not the box, so it would outlive the box if it were not
// deleted here. Deleting it now also removes the view before the model, which is a child of the
// box. A null pointer is harmless.
TPickBox::~TPickBox()
{
    delete FPopup.data();
}

// Measures in the 13 pixel list font, not the box's own 14 pixel font, so use it for row texts
// only. The metrics are built once, on the first call.
int TPickBox::Measure(const QString &text, bool bold) const
{
    static const QFontMetrics normal(PickFont(13));
    static const QFontMetrics strong(PickFont(13, true));
    return (bold ? strong : normal).horizontalAdvance(text);
}

// Replaces the catalog but leaves the current value alone, even if the new items lack it. The old
// fill and cached row texts go too, because their numbers refer to the previous catalog.
void TPickBox::SetItems(const QList<TPickEntry> &items)
{
    FCatalog.SetItems(items, [this](const QString &text, bool bold) { return Measure(text, bold); });
    FFill = TPickFill();
    FFullNames.clear();
    if (FModel) {
        FModel->Reset();
        FList->verticalScrollBar()->setValue(0);
    }
    update();
}

// Sets the value without emitting Picked; PickRow and StepValue emit it themselves. A name found
// in the catalog takes the catalog's spelling, while an unknown or new one is kept as given,
// trimmed. An empty value cannot be new.
void TPickBox::SetValue(const QString &name, bool isNew)
{
    const int index = isNew ? -1 : FCatalog.IndexOfName(name);
    FValue = index >= 0 ? FCatalog.EntryName(index) : name.trimmed();
    FValueIsNew = isNew && !FValue.isEmpty();
    FNoneChosen = false;
    UpdateAccessibleName();
    update();
}

void TPickBox::SetNone()
{
    // Must come first, because SetValue clears FNoneChosen. The flag separates a deliberate choice
    // of none from a box that is simply empty; both have an empty FValue.
    SetValue({}, false);
    FNoneChosen = FNoneIsChoice && !FNoneText.isEmpty();
    UpdateAccessibleName();
    update();
}

void TPickBox::SetNoneText(const QString &text)
{
    FNoneText = text;
    update();
}

void TPickBox::SetTextHint(const QString &hint)
{
    FTextHint = hint;
    UpdateAccessibleName();
    update();
}

QString TPickBox::EffectiveSearchHint() const
{
    if (!FSearchHint.isEmpty())
        return FSearchHint;
    return FAllowNew ? QStringLiteral("Type to search, or type a new name") : QStringLiteral("Type to search");
}

void TPickBox::SetInfoInBox(bool on)
{
    FInfoInBox = on;
    update();
}

void TPickBox::SetNewTag(const QString &tag)
{
    FNewTag = tag;
    update();
}

void TPickBox::UpdateAccessibleName()
{
    QString shown = FValue;
    if (shown.isEmpty())
        shown = FNoneChosen ? FNoneText : FTextHint;
    setAccessibleName(shown);
}

// --- pop-up ---------------------------------------------------------------------------------------

QWidget *TPickBox::Popup() const
{
    return FPopup;
}

bool TPickBox::IsOpen() const
{
    return FPopup && FPopup->isVisible();
}

// Runs once, on the first DropDown; later openings reuse the same widgets. FFill and the fonts are
// not tied to the pop-up, but anything touching FList or FModel needs it to exist.
void TPickBox::BuildPopup()
{
    // A Qt::Popup window is closed by Qt itself on a click outside, without passing through
    // CloseUp. The event filter installed at the end therefore watches for Hide.
    FPopup = new QFrame(window(), Qt::Popup | Qt::FramelessWindowHint);
    FPopup->setObjectName(QStringLiteral("PickPopup"));
    FPopup->setAutoFillBackground(true);
    QPalette framePalette = FPopup->palette();
    framePalette.setColor(QPalette::Window, CardColors::RestingBorder);
    FPopup->setPalette(framePalette);
    auto *outer = new QVBoxLayout(FPopup);
    // The one pixel margin lets the frame's background show around the white panel, which makes
    // the border.
    outer->setContentsMargins(1, 1, 1, 1);
    auto *panel = new QWidget(FPopup);
    panel->setAutoFillBackground(true);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(panelPalette);
    outer->addWidget(panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FSearchBox = new TFlatEdit(panel);
    FSearchBox->setFixedHeight(30);
    FSearchBox->Edit()->setFont(PickFont(14));
    FSearchBox->Edit()->setAccessibleName(QStringLiteral("Search"));
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(6, 6, 6, 4);
    searchRow->addWidget(FSearchBox);
    layout->addLayout(searchRow);
    // DropDown sets the text itself and then calls Fill, so FFilling stops that change from
    // filling the list a second time.
    connect(FSearchBox, &TFlatEdit::Changed, this, [this] {
        if (!FFilling)
            Fill(FSearchBox->Text());
    });
    FSearchBox->Edit()->installEventFilter(this);

    FModel = new TPickListModel(this);
    FList = new QTableView(panel);
    FList->setObjectName(QStringLiteral("PickList"));
    FList->setModel(FModel);
    FList->setItemDelegate(new TPickRowDelegate(this));
    FList->setFrameShape(QFrame::NoFrame);
    FList->horizontalHeader()->hide();
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FList->verticalHeader()->setDefaultSectionSize(RowHeight);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FList->setShowGrid(false);
    // The highlighted row is FFill.Selected, painted by the delegate; a selection in the view
    // would be a second, competing state.
    FList->setSelectionMode(QAbstractItemView::NoSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setFocusPolicy(Qt::ClickFocus);
    FList->setTabKeyNavigation(false);
    FList->setFont(PickFont(13));
    // Without mouse tracking, entered would fire only while a button is held, and the highlight
    // would not follow the pointer.
    FList->setMouseTracking(true);
    FList->setAccessibleName(QStringLiteral("Matches"));
    FList->installEventFilter(this);
    auto *listRow = new QVBoxLayout;
    listRow->setContentsMargins(1, 0, 1, 0);
    listRow->addWidget(FList, 1);
    layout->addLayout(listRow, 1);
    connect(FList, &QTableView::clicked, this, [this](const QModelIndex &index) { PickRow(index.row()); });
    connect(FList, &QTableView::entered, this, [this](const QModelIndex &index) { SelectListRow(index.row()); });

    FFoot = new QLabel(QStringLiteral("Enter or a click picks  \u00B7  Esc closes, nothing changes"), panel);
    FFoot->setFont(PickFont(11));
    QPalette footPalette = FFoot->palette();
    footPalette.setColor(QPalette::WindowText, CardColors::Secondary);
    FFoot->setPalette(footPalette);
    auto *footRow = new QVBoxLayout;
    footRow->setContentsMargins(8, 2, 8, 4);
    footRow->addWidget(FFoot);
    layout->addLayout(footRow);

    FPopup->installEventFilter(this);
}

// Opens the list with an initial query: empty for a click or an opening key, or the character just
// typed on the closed box.
void TPickBox::DropDown(const QString &initial)
{
    if (!isEnabled())
        return;
    QToolTip::hideText();
    if (!FPopup)
        BuildPopup();
    FSearchBox->setVisible(FSearchable);
    FFoot->setVisible(FSearchable);
    PlacePopup();
    FFilling = true;
    FSearchBox->SetText(initial);
    FFilling = false;
    FPopup->show();
    FSearchBox->SetTextHint(EffectiveSearchHint());
    // Comes after show so that the list has its laid-out size; the column widths and visible-row
    // count are read from the viewport.
    Fill(initial);
    if (FSearchable) {
        FSearchBox->Edit()->setFocus(Qt::PopupFocusReason);
        // Puts the cursor behind the initial character, so the next key adds to it.
        FSearchBox->Edit()->end(false);
    } else {
        FList->setFocus(Qt::PopupFocusReason);
    }
    update();
}

void TPickBox::PlacePopup()
{
    const QRect box(mapToGlobal(QPoint(0, 0)), size());
    const TPickPopupPlace place = PlacePickPopup(box, OwnerWorkArea(this), FSearchable, FCatalog.Count(),
                                                 !FNoneText.isEmpty(), FAllowNew, FDropMinWidth);
    // Remembered for Fill, which may resize the pop-up only when it hangs below the box.
    FBelow = place.Below;
    FPopup->setGeometry(place.Rect);
}

// Reruns the query and brings the open list in line with it. The order matters: the model is reset
// before spans and widths are set for the new rows, and the row is selected before scrolling,
// since SelectListRow clamps FFill.Selected. Before the pop-up exists only the data is refreshed.
void TPickBox::Fill(const QString &query)
{
    TPickFillInput input;
    input.Query = query;
    input.Value = FValue;
    input.ValueIsNew = FValueIsNew;
    input.NoneText = FNoneText;
    input.AllowNew = FAllowNew;
    FFill = FillPickRows(FCatalog, input);
    FFullNames.clear();
    if (!FPopup)
        return;
    FList->setUpdatesEnabled(false);
    FModel->Reset();
    ApplyListLayout();
    FFoot->setText(FooterText());
    // Below the box the top edge stays put and the height can follow the row count. Above it, the
    // bottom edge touches the box, and a new height would pull the two apart.
    if (FBelow && FSearchable) {
        QRect rect = FPopup->geometry();
        rect.setHeight(PickPopupHeightBelow(int(FFill.Shown.size())));
        FPopup->setGeometry(rect);
    }
    SelectListRow(FFill.Selected);
    const int visibleRows = std::max(1, FList->viewport()->height() / RowHeight);
    FList->verticalScrollBar()->setValue(PickTopRow(FFill.Selected, visibleRows));
    FList->setUpdatesEnabled(true);
}

void TPickBox::ApplyListLayout()
{
    // Spans belong to row numbers, so those of the previous fill would otherwise merge the wrong
    // rows.
    FList->clearSpans();
    // Falls back to the pop-up's width while the viewport has none. The 4 is one pixel on each
    // side for the frame and one for the list's margin, so 380 gives 376.
    const int client = FList->viewport()->width() > 0 ? FList->viewport()->width() : FPopup->width() - 4;
    const int tagWidth = Measure(FNewTag + QStringLiteral(", current"), true);
    const int info = PickInfoColumnWidth(FCatalog, FValueIsNew && !FValue.isEmpty(), tagWidth, client);
    FList->setColumnWidth(1, info);
    FList->setColumnWidth(0, std::max(0, client - info));
    if (info <= 0)
        return;
    // New and none rows have no entry info, so their text may use both columns. With no info
    // column there is nothing to merge.
    for (int row = 0; row < FFill.Shown.size(); ++row) {
        const int v = FFill.Shown[row];
        if (v == PickRow::New || v == PickRow::None)
            FList->setSpan(row, 0, 1, 2);
    }
}

// Room for the text of one row, less the delegate's 5 pixel inset on each side. With columns of
// 280 and 96, an ordinary row gets 270 and a spanning one 366. The delegate's inset and this 10
// must change together.
int TPickBox::ColumnTextWidth(int row) const
{
    if (!FList)
        return 0;
    const int v = row < FFill.Shown.size() ? FFill.Shown[row] : 0;
    const bool spans = v == PickRow::New || v == PickRow::None;
    const int width = FList->columnWidth(0) + (spans ? FList->columnWidth(1) : 0);
    return width - 10;
}

TPickRowContext TPickBox::RowContext() const
{
    TPickRowContext context;
    context.Query = FFill.Query;
    context.Value = FValue;
    context.NoneText = FNoneText;
    context.NewFormat = FNewFormat;
    context.NewTag = FNewTag;
    return context;
}

// Builds a row's text on first request and keeps it in FFullNames, as painting and tooltips ask
// for it repeatedly. The result depends on the column width and the query, so the cache is emptied
// on each Fill. Rows outside the fill give an empty text.
TPickRowText TPickBox::RowText(int row) const
{
    if (row < 0 || row >= FFill.Shown.size())
        return {};
    const auto found = FFullNames.constFind(row);
    if (found != FFullNames.constEnd())
        return *found;
    const TPickRowText text = PickRowText(FCatalog, RowContext(), FFill.Shown[row], ColumnTextWidth(row),
                                          [this](const QString &t, bool bold) { return Measure(t, bold); });
    FFullNames.insert(row, text);
    return text;
}

int TPickBox::SelectedRow() const
{
    return FFill.Selected;
}

QString TPickBox::FooterText() const
{
    return PickFooter(FFill, FCatalog.Count(), FAllowNew);
}

void TPickBox::SelectListRow(int row)
{
    const int rows = std::max<int>(1, int(FFill.Shown.size()));
    // Callers may pass any number: Page Up from row 3 asks for -7 and gets 0. An empty fill counts
    // as one row, so the selection is then 0.
    FFill.Selected = std::clamp(row, 0, rows - 1);
    if (!FList)
        return;
    FList->setCurrentIndex(FModel->index(FFill.Selected, 0));
    // The view does not know about the painted highlight, so the whole viewport is redrawn to
    // clear the old row as well.
    FList->viewport()->update();
}

// Handles keys for both the search field and the list, returning true when the key is used up.
// False lets the key go on, which is how letters reach the search field.
bool TPickBox::PopupKey(QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        CloseUp();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no matches Enter does nothing, yet it is still consumed, so the pop-up stays open.
        if (!FFill.Shown.isEmpty())
            PickRow(FFill.Selected);
        return true;
    case Qt::Key_PageUp:
        SelectListRow(FFill.Selected - 10);
        FList->scrollTo(FModel->index(FFill.Selected, 0));
        return true;
    case Qt::Key_PageDown:
        SelectListRow(FFill.Selected + 10);
        FList->scrollTo(FModel->index(FFill.Selected, 0));
        return true;
    case Qt::Key_Up:
        SelectListRow(FFill.Selected - 1);
        FList->scrollTo(FModel->index(FFill.Selected, 0));
        return true;
    case Qt::Key_Down:
        SelectListRow(FFill.Selected + 1);
        FList->scrollTo(FModel->index(FFill.Selected, 0));
        return true;
    default:
        return false;
    }
}

void TPickBox::PickRow(int row)
{
    // Also catches a click on the "nothing found" row, which is row 0 of an empty Shown.
    if (row < 0 || row >= FFill.Shown.size())
        return;
    const QString oldValue = FValue;
    const bool oldNew = FValueIsNew;
    const bool oldNone = FNoneChosen;
    // A value of Current keeps the present name as a new one, New takes the tidied query, and
    // anything other than the three codes is a catalog index.
    const int v = FFill.Shown[row];
    if (v == PickRow::None)
        SetNone();
    else if (v == PickRow::Current)
        SetValue(FValue, true);
    else if (v == PickRow::New)
        SetValue(TidyNewName(FFill.Query), true);
    else
        SetValue(FCatalog.EntryName(v), false);
    // The name alone is not enough: going from an untouched empty box to a chosen none changes
    // only FNoneChosen.
    const bool changed = FValue != oldValue || FValueIsNew != oldNew || FNoneChosen != oldNone;
    FPicking = true;
    // Hiding runs PopupClosed before the signal goes out, so a Picked handler finds the new value
    // set and the list closed. FPicking is true just for that closing.
    CloseUp();
    FPicking = false;
    if (changed || FPickSame)
        emit Picked(this);
}

// Only hides the pop-up. The work that follows lives in PopupClosed, reached through the Hide
// event, so every way of closing ends the same.
void TPickBox::CloseUp()
{
    if (!IsOpen())
        return;
    FPopup->hide();
}

// Records the closing time for the reopen guard and returns the focus to the box. A box that was
// disabled or hidden meanwhile does not ask for it.
void TPickBox::PopupClosed()
{
    FClosedAt = TClock::TickCount();
    update();
    QWidget *form = window();
    if (focusPolicy() != Qt::NoFocus && isEnabled() && isVisible() && form && form->isVisible()) {
        form->raise();
        form->activateWindow();
        setFocus(Qt::PopupFocusReason);
    }
}

// --- the box's input ------------------------------------------------------------------------------

void TPickBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The press that dismisses the pop-up can also arrive at the box and would open it again at
    // once. If it closed at tick 10000, a press at 10100 is ignored and one at 10300 opens the
    // list. A negative FClosedAt skips the guard.
    if (FClosedAt >= 0 && TClock::TickCount() - FClosedAt < ReopenGuardMs)
        return;
    if (IsOpen())
        CloseUp();
    else
        DropDown();
}

void TPickBox::keyPressEvent(QKeyEvent *event)
{
    if (!isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool plain = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    const int key = event->key();
    // Without a search field, plain Up and Down change the value in place. With Alt, Down falls
    // through to the next test and opens the list instead.
    if (!FSearchable && plain && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        StepValue(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Down
        || key == Qt::Key_F4) {
        DropDown();
        return;
    }
    const QString text = event->text();
    // Accepts a single printable character above space without Ctrl or Alt; space itself has
    // already opened the list. The character becomes the first letter of the query.
    const bool typed = text.size() == 1 && text.at(0).unicode() > u' ' && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (FSearchable && typed) {
        DropDown(text);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Moves to a neighbouring entry and reports it like a pick. If the step lands on the name already
// held, nothing is emitted, unless that value was marked new and now becomes the catalog entry.
void TPickBox::StepValue(int step)
{
    if (FCatalog.Count() == 0)
        return;
    const int index = PickStepIndex(FCatalog.IndexOfName(FValue), step, FCatalog.Count());
    const QString name = FCatalog.EntryName(index);
    if (name.compare(FValue, Qt::CaseInsensitive) == 0 && !FValueIsNew)
        return;
    SetValue(name, false);
    emit Picked(this);
}

void TPickBox::enterEvent(QEnterEvent *event)
{
    FHover = true;
    update();
    QWidget::enterEvent(event);
}

void TPickBox::leaveEvent(QEvent *event)
{
    FHover = false;
    update();
    QWidget::leaveEvent(event);
}

void TPickBox::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TPickBox::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TPickBox::changeEvent(QEvent *event)
{
    // A disabled box must not keep an open list. PopupClosed then sees the box disabled and leaves
    // the focus alone.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        CloseUp();
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

bool TPickBox::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A tooltip set on the box wins while the list is closed. Otherwise the full text appears,
        // but only when paintEvent had to shorten it and left it in FCutValue.
        if (!toolTip().isEmpty() && !IsOpen())
            return QWidget::event(event);
        const auto *help = static_cast<QHelpEvent *>(event);
        if (IsOpen() || FCutValue.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), FCutValue, this);
        return true;
    }
    return QWidget::event(event);
}

bool TPickBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FPopup && event->type() == QEvent::Hide) {
        PopupClosed();
        // Returning false lets the pop-up process its own Hide event as usual.
        return false;
    }
    if ((FSearchBox && watched == FSearchBox->Edit()) || watched == FList) {
        // The list keys are tried first, so Up, Down and Enter in the search field act on the rows
        // rather than on the text.
        if (event->type() == QEvent::KeyPress && PopupKey(static_cast<QKeyEvent *>(event)))
            return true;
        if (watched == FList && event->type() == QEvent::KeyPress && FSearchable) {
            // Typing while the list has the focus goes on to the search field.
            QApplication::sendEvent(FSearchBox->Edit(), event);
            FSearchBox->Edit()->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- painting -------------------------------------------------------------------------------------

void TPickBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF client = rect();
    const bool enabled = isEnabled();
    painter.fillRect(rect(), enabled ? QColor(Qt::white) : CardColors::DisabledFill);
    const bool active = enabled && (hasFocus() || FHover || IsOpen());
    painter.setPen(QPen(active ? CardColors::Brand : CardColors::RestingBorder, 1.0));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one pixel pen on pixel centres, which keeps the line sharp
    // with antialiasing. Focus or an open list adds a second line inside it.
    painter.drawRect(client.adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus() || IsOpen())
        painter.drawRect(client.adjusted(1.5, 1.5, -1.5, -1.5));

    const int right = width();
    const qreal middle = height() / 2.0;
    // Width taken at the right by the new tag or the info text; the value's room shrinks by it.
    // The tag takes precedence, so at most one of the two is drawn.
    int reserve = 0;
    if (FValueIsNew && !FNewTag.isEmpty()) {
        const QFont tagFont = PickFont(11, true);
        const int tagText = QFontMetrics(tagFont).horizontalAdvance(FNewTag);
        // In a box 300 wide with a tag text of 24, the tag runs from 236 to 270. The reserve is
        // 44, so the value's room ends at 8 + 220 = 228, 8 pixels before the tag.
        const QRectF tag(right - (tagText + 14) - 26, middle - 9, (tagText + 14) - 4, 18);
        painter.setPen(CardColors::ListSelected);
        painter.setBrush(CardColors::ListSelected);
        painter.drawRoundedRect(tag, 4, 4);
        painter.setFont(tagFont);
        painter.setPen(CardColors::Brand);
        painter.drawText(tag.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, FNewTag);
        reserve = tagText + 14 + 6;
    } else if (FInfoInBox) {
        const int index = FCatalog.IndexOfName(FValue);
        const QString info = index >= 0 && !FValue.isEmpty() ? FCatalog.Items()[index].Info : QString();
        if (!info.isEmpty()) {
            const int infoWidth = QFontMetrics(font()).horizontalAdvance(info);
            painter.setFont(font());
            painter.setPen(CardColors::Secondary);
            painter.drawText(QRectF(right - (infoWidth + 40), 0, infoWidth + 12, height()),
                             Qt::AlignVCenter | Qt::AlignRight, info);
            reserve = infoWidth + 12;
        }
    }

    QString text = FValue;
    QColor ink = enabled ? CardColors::Text : CardColors::Secondary;
    // A chosen none is drawn in the normal ink like a value, while the hint of an empty box uses
    // the paler one.
    if (text.isEmpty() && FNoneChosen) {
        text = FNoneText;
    } else if (text.isEmpty()) {
        text = FTextHint;
        ink = CardColors::Secondary;
    }
    // Leaves 8 pixels at the left and 28 for the arrow at the right; a very narrow box gets a room
    // of zero rather than a negative width.
    const QRect room(8, 0, std::max(0, right - reserve - 28 - 8), height());
    const QFontMetrics metrics(font());
    FCutValue = metrics.horizontalAdvance(text) > room.width() ? text : QString();
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text, Qt::ElideRight, room.width()));

    if (enabled) {
        QPainterPath arrow;
        arrow.moveTo(right - 21, middle - 2);
        arrow.lineTo(right - 11, middle - 2);
        arrow.lineTo(right - 16, middle + 3);
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColors::Secondary);
        painter.drawPath(arrow);
    }
}

// --- TChoiceBox -----------------------------------------------------------------------------------

TChoiceBox::TChoiceBox(QWidget *parent) : TPickBox(parent)
{
    SetSearchable(false);
    SetAllowNew(false);
    resize(width(), 26);
    // Changed follows Picked alone, so setting the value or index from code does not raise it.
    connect(this, &TPickBox::Picked, this, [this] { emit Changed(this); });
}

void TChoiceBox::SetItems(const QStringList &choices)
{
    FChoices = choices;
    QList<TPickEntry> entries;
    for (int i = 0; i < choices.size(); ++i) {
        TPickEntry entry;
        entry.Name = choices[i];
        // Carries the position in the caller's list into the entry.
        entry.Rank = i;
        entries << entry;
    }
    TPickBox::SetItems(entries);
    // Drops a value that the new choices no longer contain, ignoring case. This happens without a
    // signal.
    if (!Value().isEmpty() && !choices.contains(Value(), Qt::CaseInsensitive))
        SetValue({}, false);
}

// Looks the value up by text on each call, ignoring case, and gives -1 for empty or unknown. With
// choices "Red" and "red" the answer is 0 even after SetItemIndex(1).
int TChoiceBox::ItemIndex() const
{
    if (Value().isEmpty())
        return -1;
    for (int i = 0; i < FChoices.size(); ++i) {
        if (FChoices[i].compare(Value(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TChoiceBox::SetItemIndex(int index)
{
    // An index out of range clears the box, so the -1 returned by ItemIndex can be passed back in.
    if (index < 0 || index >= FChoices.size())
        SetValue({}, false);
    else
        SetValue(FChoices[index], false);
}
