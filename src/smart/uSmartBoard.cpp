/*
 * Shows the suggested rules as a list the user ticks, filters, sorts and searches, with a detail
 * panel below. The strip, the list model and the cell delegate hold no items of their own: they
 * read the board's model M, where FView maps list rows to item indexes and FCur holds the current
 * item index, not a row. Load fills M from the window and the session. ShowSmartBoard then
 * rebuilds the view and must run again after a change of tab, sort or search, while ticks and
 * edits refresh only what they touch. Changes restart a save timer in the window, and
 * UploadSmartDecisions sends what is unsaved.
 */
#include "uSmartBoard.h"

#include "uSmartApply.h"
#include "uSmartCategorize.h"
#include "uSmartCells.h"
#include "uSmartChecks.h"
#include "uSmartDetail.h"
#include "uSmartKit.h"

#include "bridge/uServerLog.h"
#include "platform/uMainThread.h"
#include "quickbooks/uClientQB.h"
#include "rules/uSmartJobs.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uBigHint.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>

namespace {

// Fixed pixel layout, stacked from top to bottom: the grid ends at 50 + 290 = 340, the detail
// panel runs from 346 to 596 and the foot starts at 600. Changing one height means moving the tops
// below it.
constexpr int kPageWidth = 1240;
constexpr int kMargin = 16;
constexpr int kStripTop = 6;
constexpr int kStripHeight = 40;
constexpr int kSearchWidth = 260;
constexpr int kGridTop = 50;
constexpr int kGridHeight = 290;
constexpr int kDetailTop = 346;
constexpr int kDetailHeight = 250;
constexpr int kFootTop = 600;
constexpr int kRowHeight = 28;

QString HeaderTickText(THeaderTick tick)
{
    switch (tick) {
    // An empty caption leaves the header of column 0 without a box.
    case THeaderTick::None:
        return {};
    case THeaderTick::Clear:
        return QStringLiteral("☐");
    case THeaderTick::Grey:
        return QStringLiteral("▣");
    case THeaderTick::Ticked:
        return QStringLiteral("☑");
    }
    return {};
}

} // namespace

// --- the filter strip -----------------------------------------------------------------------------

TSmartFilterStrip::TSmartFilterStrip(TSmartBoard &board, QWidget *parent) : QWidget(parent), FBoard(board)
{
    // Without tracking, move events come only while a button is held, and the hover colour of the
    // tabs would not follow the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Tests against the rectangles that the last paint stored in FTabRect, so a tab can be hit only
// where it was drawn. The result is -1 in the gaps between tabs.
int TSmartFilterStrip::TabAt(const QPoint &pos) const
{
    for (int t = 0; t < kSmartTabs; ++t)
        if (FTabRect[t].contains(pos))
            return t;
    return -1;
}

// Painting also does the layout: tab widths depend on captions and counts, so their hit rectangles
// are stored here for TabAt. A change of counts or filter needs an update() to keep both right.
void TSmartFilterStrip::paintEvent(QPaintEvent *)
{
    const TSmartBoardModel &m = FBoard.M;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont caption = UiFont(14, true);
    const QFont badge = UiFont(11, true);
    const QFontMetrics fc(caption);
    const QFontMetrics fb(badge);
    const int mid = height() / 2;
    int x = 0;
    // Draws one tab at x and moves x on past it. x is captured by reference, so the order of the
    // calls is the order on screen.
    auto paintTab = [&](int t, bool amber) {
        const bool current = m.FFilter == t;
        const bool lit = current || FTabHot == t;
        const int count = m.FTabCount[t];
        const int left = x;
        if (t == 1 || t == 2) {
            p.setPen(SmartBoardColors::Border);
            p.setBrush(t == 1 ? SmartBoardColors::Ticked : QColor(Qt::white));
            p.drawRect(QRectF(x + 0.5, mid - 7 + 0.5, 13, 13));
            x += 20;
        }
        const QString text = m.FilterCaption(t);
        // The first match wins: the current or hovered tab takes the accent colour even when amber
        // is set, and the count decides only between normal and grey text.
        QColor ink = lit ? SmartColors::Accent : amber ? SmartBoardColors::Amber
                                           : count > 0 ? SmartBoardColors::Text
                                                       : SmartBoardColors::Grey;
        p.setFont(caption);
        p.setPen(ink);
        p.drawText(QPoint(x, mid + fc.ascent() / 2 - 1), text);
        x += fc.horizontalAdvance(text) + 6;
        const QString digits = QString::number(count);
        // The badge grows with its digits but stays at least 22 wide: digits 7 wide give 22,
        // digits 21 wide give 33.
        const int bw = std::max(22, fb.horizontalAdvance(digits) + 12);
        QColor back = current ? SmartColors::Accent
                      : amber ? QColor(0xFB, 0xEE, 0xD7)
                              : (count > 0 ? QColor(0xE2, 0xE8, 0xEE) : QColor(0xEF, 0xF2, 0xF5));
        QColor fore = current ? QColor(Qt::white) : amber ? SmartBoardColors::Amber
                                                : count > 0 ? SmartBoardColors::Text
                                                            : SmartBoardColors::Grey;
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(x, mid - 9, bw, 18), 9, 9);
        p.setFont(badge);
        p.setPen(fore);
        p.drawText(QRectF(x, mid - 9, bw, 18), Qt::AlignCenter, digits);
        x += bw;
        // The rectangle ends at the badge, so the 22 pixels added next belong to no tab.
        FTabRect[t] = QRect(left, 0, x - left, height());
        x += 22;
    };
    for (int t = 0; t < 4; ++t)
        paintTab(t, false);
    // Emptied first, because this tab is not drawn in some states and its old place would
    // otherwise still react to clicks.
    FTabRect[kTabExisting] = QRect();
    if (m.Items.Kind == skSmart && m.FTabCount[kTabExisting] > 0) {
        p.setPen(SmartBoardColors::Border);
        // The last tab left a gap of 22, so x - 11 puts the divider in its middle.
        p.drawLine(x - 11, mid - 10, x - 11, mid + 10);
        paintTab(kTabExisting, true);
    }
    QString right;
    if (m.Items.Kind == skSecond || m.FFilter == kTabExisting) {
        right = m.CompareSummary(true);
        // The long summary needs its width plus 8 spare pixels. If it does not fit, the short one
        // is tried, and the check before drawing leaves out a text that still does not fit.
        if (x + QFontMetrics(UiFont(12)).horizontalAdvance(right) + 8 > width())
            right = m.CompareSummary(false);
    } else {
        right = QStringLiteral("Tick a payee to create its rule");
    }
    p.setFont(UiFont(12));
    const int rw = QFontMetrics(UiFont(12)).horizontalAdvance(right);
    if (x + rw + 8 <= width()) {
        p.setPen(SmartBoardColors::Grey);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignRight | Qt::AlignVCenter, right);
    }
}

void TSmartFilterStrip::mouseMoveEvent(QMouseEvent *event)
{
    const int hot = TabAt(event->position().toPoint());
    setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the mouse enters another tab or leaves one, not on each move.
    if (hot != FTabHot) {
        FTabHot = hot;
        update();
    }
}

void TSmartFilterStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int tab = TabAt(event->position().toPoint());
    if (tab >= 0 && tab != FBoard.M.FFilter)
        FBoard.SetTab(tab);
}

void TSmartFilterStrip::leaveEvent(QEvent *)
{
    if (FTabHot != -1) {
        FTabHot = -1;
        update();
    }
}

// --- the list model ---------------------------------------------------------------------------------

TSmartListModel::TSmartListModel(TSmartBoard &board) : FBoard(board) {}

int TSmartListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about the children of a cell, and a table has none.
    return parent.isValid() ? 0 : int(FBoard.M.FView.size());
}

int TSmartListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kSmartColumns;
}

QVariant TSmartListModel::data(const QModelIndex &index, int role) const
{
    // ShowSmartBoard rebuilds FView before it resets this model, so a request can come in between
    // with a row that the shorter view no longer has.
    if (!index.isValid() || index.row() >= FBoard.M.FView.size())
        return {};
    const int item = FBoard.M.FView[index.row()];
    const TSmartItems &items = FBoard.M.Items;
    const TSmartItem &it = items.Items[item];
    switch (role) {
    case Qt::DisplayRole:
        // In compare mode column 4 is plain text and column 5 is mini HTML; otherwise column 4 is
        // the mini HTML. The delegate's paint repeats this choice to know which text to parse, so
        // both must change together.
        if (index.column() == 4)
            return FBoard.M.Compare() ? CurrentRuleCellText(items, it, FBoard.ColumnWidth(4),
                                                            [this](const QString &t) { return FBoard.TextWidth(t); })
                                      : AccountCellHtml(items, it);
        if (index.column() == 5 && FBoard.M.Compare())
            return SuggestedCellHtml(items, it, FBoard.ColumnWidth(5), [this](const QString &t) { return FBoard.TextWidth(t); });
        return SmartCellText(items, it, index.column(), FBoard.M.Compare());
    case Qt::ToolTipRole:
        return SmartCellHint(items, it, index.column());
    case Qt::AccessibleTextRole:
        return it.Caption;
    default:
        return {};
    }
}

QVariant TSmartListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return HeaderTickText(FBoard.M.HeaderTick());
        return FBoard.M.Search.HeaderCaption(SmartColumnHeader(section, FBoard.M.Compare()), section);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == 2 || section == 3 ? Qt::AlignRight : section == 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    return {};
}

// The rows live in the board's model and have already changed when this is called. The reset only
// makes the grid drop its old indexes and read everything again.
void TSmartListModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Takes a row of the current view, not an item index; FillGridRow does the conversion.
void TSmartListModel::RowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, kSmartColumns - 1));
}

// --- the delegate -----------------------------------------------------------------------------------

TSmartCellDelegate::TSmartCellDelegate(TSmartBoard &board) : QStyledItemDelegate(&board), FBoard(board) {}

// Splits text with font and b tags into runs of one style. "A &amp; <font color=#FF0000>B
// <b>C</b></font>" gives "A & " without a colour, "B " in red and "C" in red and bold. Other tags
// are dropped, though they still end a run.
QList<TSmartCellDelegate::TRun> TSmartCellDelegate::ParseMiniHtml(const QString &html)
{
    QList<TRun> runs;
    QList<QColor> colors;
    int bold = 0;
    QString text;
    // Closes the run with the style in force so far, so it has to be called before a tag changes
    // the colour or the bold count.
    auto flush = [&] {
        if (text.isEmpty())
            return;
        runs.append({text, colors.isEmpty() ? QColor() : colors.last(), bold > 0});
        text.clear();
    };
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            const qsizetype end = html.indexOf(QLatin1Char(';'), i);
            // Only amp, lt and gt are decoded. Another ampersand, with or without a semicolon
            // after it, stays as a plain character and the scan goes on right behind it.
            const QStringView entity = end > i ? QStringView(html).mid(i + 1, end - i - 1) : QStringView();
            if (entity == u"amp" || entity == u"lt" || entity == u"gt") {
                text += entity == u"amp" ? QLatin1Char('&') : entity == u"lt" ? QLatin1Char('<') : QLatin1Char('>');
                i = end;
                continue;
            }
            text += c;
            continue;
        }
        if (c != QLatin1Char('<')) {
            text += c;
            continue;
        }
        const qsizetype end = html.indexOf(QLatin1Char('>'), i);
        // A "<" that is never closed is not a tag: the rest of the string is shown as text.
        if (end < 0) {
            text += html.mid(i);
            break;
        }
        const QString tag = html.mid(i + 1, end - i - 1).trimmed();
        flush();
        if (tag.startsWith(QLatin1String("font"), Qt::CaseInsensitive)) {
            const qsizetype hash = tag.indexOf(QLatin1Char('#'));
            // A font tag without a "#" colour still pushes an invalid colour, so that its closing
            // tag removes this entry and not the colour of an outer font tag. Paint replaces an
            // invalid colour with the cell's own.
            colors.append(hash >= 0 ? QColor(tag.mid(hash, 7)) : QColor());
        } else if (tag.compare(QLatin1String("/font"), Qt::CaseInsensitive) == 0) {
            if (!colors.isEmpty())
                colors.removeLast();
        } else if (tag.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0) {
            ++bold;
        } else if (tag.compare(QLatin1String("/b"), Qt::CaseInsensitive) == 0) {
            // Held at zero so that a stray closing tag cannot cancel the next opening one.
            bold = std::max(0, bold - 1);
        }
        i = end;
    }
    flush();
    return runs;
}

// Keeps the parsed runs by their HTML text, since the same cells are painted again and again. Past
// 20000 entries the whole cache is emptied, so the returned reference must not be kept beyond the
// next call.
const QList<TSmartCellDelegate::TRun> &TSmartCellDelegate::Runs(const QString &html) const
{
    auto found = FRuns.constFind(html);
    if (found != FRuns.constEnd())
        return *found;
    if (FRuns.size() > 20000)
        FRuns.clear();
    return *FRuns.insert(html, ParseMiniHtml(html));
}

// Draws the whole cell by itself, background included, and does not use the selection or focus
// state in the option. The current row is known only from FCur.
void TSmartCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TSmartBoardModel &m = FBoard.M;
    if (index.row() >= m.FView.size())
        return;
    const int itemIndex = m.FView[index.row()];
    const TSmartItem &it = m.Items.Items[itemIndex];
    const int column = index.column();
    const TSmartCellColors colors = SmartCellColors(m.Items, it, column, index.row() + 1, m.Compare());
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, colors.Back);
    if (column == 0) {
        // An item that is the same as its rule gets no tick box.
        if (!m.Items.SameAsRule(it)) {
            const QRectF box(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(it.Ticked() ? SmartColors::Accent : QColor(0x8A, 0x96, 0xA3), 1.2));
            p->setBrush(it.Ticked() ? SmartColors::Accent : QColor(Qt::white));
            p->drawRoundedRect(box, 3, 3);
            if (it.Ticked()) {
                p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p->drawPolyline(QPolygonF({box.topLeft() + QPointF(3.5, 7.5), box.topLeft() + QPointF(6.5, 10.5),
                                           box.topLeft() + QPointF(11.5, 4.5)}));
            }
        }
    } else {
        // Read through the model, so the cell shows the same text that the model fitted to the
        // column width.
        const QString text = index.data(Qt::DisplayRole).toString();
        QFont font = UiFont(13, colors.Bold);
        const QRect tr = r.adjusted(6, 0, -6, 0);
        if (column == 2 || column == 3) {
            p->setFont(font);
            p->setPen(colors.Text);
            p->drawText(tr, Qt::AlignRight | Qt::AlignVCenter, text);
        } else {
            int x = tr.left();
            // Drawing at a point places the baseline there, not the top, so the height is worked
            // out from the font's ascent to centre the text in the row.
            const int baseline = r.center().y() + QFontMetrics(font).ascent() / 2 - 1;
            p->setClipRect(tr);
            const bool html = (column == 4 && !m.Compare()) || (column == 5 && m.Compare());
            const QList<TRun> plain{TRun{text, QColor(), false}};
            for (const TRun &run : html ? Runs(text) : plain) {
                QFont f = UiFont(13, colors.Bold || run.Bold);
                const QFontMetrics fm(f);
                // A run gets the width that the runs before it left over. With tr ending at 200
                // and x at 150, a run 80 wide is cut with an ellipsis to fit 50.
                const int room = tr.right() - x;
                if (room <= 0)
                    break;
                const QString shown = fm.horizontalAdvance(run.Text) > room ? fm.elidedText(run.Text, Qt::ElideRight, room)
                                                                           : run.Text;
                p->setFont(f);
                p->setPen(run.Color.isValid() ? run.Color : colors.Text);
                p->drawText(QPoint(x, baseline), shown);
                x += fm.horizontalAdvance(shown);
            }
            // The text clip is 6 pixels narrower on both sides than the cell. Left on, it would
            // cut the frame of the current row drawn below.
            p->setClipping(false);
        }
    }
    // The frame is drawn in pieces: the cells draw its top and bottom, the first column its left
    // edge and the last column its right edge. A row must therefore be repainted as a whole when
    // it becomes current or stops being so.
    if (itemIndex == m.FCur) {
        p->setPen(QPen(SmartBoardColors::Frame, 2));
        p->setBrush(Qt::NoBrush);
        const int y0 = r.top() + 1;
        const int y1 = r.bottom();
        p->drawLine(r.left(), y0, r.right() + 1, y0);
        p->drawLine(r.left(), y1, r.right() + 1, y1);
        if (column == 0)
            p->drawLine(r.left() + 1, y0, r.left() + 1, y1);
        if (column == kSmartColumns - 1)
            p->drawLine(r.right(), y0, r.right(), y1);
    }
    p->restore();
}

// --- the board --------------------------------------------------------------------------------------

TSmartBoard::TSmartBoard(TfSmart &window, QWidget *page) : QWidget(page), FWindow(window)
{
    setObjectName(QStringLiteral("SmartBoard"));
    setAutoFillBackground(true);
    setGeometry(0, 0, kPageWidth, 720 - kSmartHeaderHeight);
    SaveDecisions = SaveSmartDecisions;
    M.Items.OnChanged = [this] {
        // Stop and Start begin the wait anew, so a burst of changes leads to one save after the
        // last of them.
        FWindow.FSaveTimer->Stop();
        FWindow.FSaveTimer->Start();
    };
    BuildControls();
    FApply = new TSmartApplyPages(*this);
}

TSmartBoard::~TSmartBoard()
{
    // Deleted here because the child widgets go later, in the base destructor, so the apply pages
    // are gone while the board's controls still exist.
    delete FApply;
}

void TSmartBoard::BuildControls()
{
    FStrip = new TSmartFilterStrip(*this, this);
    // The strip is 1240 - 32 - 260 - 12 = 936 wide and ends at 952, which leaves 12 pixels before
    // the search box at 964.
    FStrip->setGeometry(kMargin, kStripTop, kPageWidth - 2 * kMargin - kSearchWidth - 12, kStripHeight);

    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("SmartSearch"));
    FSearch->setPlaceholderText(QStringLiteral("Search payees, keywords, accounts, lines"));
    FSearch->setToolTip(QStringLiteral("Search every list at once\r\nPayees, rule keywords, vendors, accounts,\r\nand the "
                                       "words and amounts of the transactions.\r\nTwo words find the rows that have "
                                       "both.\r\n\r\nCtrl+F comes here, Esc clears it."));
    FSearch->setFont(UiFont(13));
    FSearch->setGeometry(kPageWidth - kMargin - kSearchWidth, kStripTop + 6, kSearchWidth, 28);
    // The board sees the keys of the box and of the grid first, in eventFilter.
    FSearch->installEventFilter(this);
    AttachBigHint(FSearch);
    FSearchClear = new QToolButton(this);
    FSearchClear->setText(QStringLiteral("✕"));
    FSearchClear->setToolTip(QStringLiteral("Clear the search"));
    FSearchClear->setAutoRaise(true);
    FSearchClear->setCursor(Qt::PointingHandCursor);
    FSearchClear->setGeometry(FSearch->geometry().right() - 26, FSearch->y() + 2, 24, 24);
    FSearchClear->hide();
    connect(FSearchClear, &QToolButton::clicked, this, [this] {
        // Clearing quietly does not start the search timer, so the list has to be refreshed by the
        // call that follows.
        ClearSearchQuietly();
        ApplySearch();
        FSearch->setFocus();
    });
    FSearchTimer = new TProgramTimer(this);
    // The search runs 180 ms after the last change of the text, as typing restarts the timer.
    FSearchTimer->SetInterval(180);
    FSearchTimer->SetEnabled(false);
    FSearchTimer->OnTimer = [this] {
        // Stopped first, so that one pause in typing gives one search and not a repeated one.
        FSearchTimer->Stop();
        ApplySearch();
    };
    connect(FSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        FSearchClear->setVisible(!text.isEmpty());
        FSearchTimer->Stop();
        FSearchTimer->Start();
    });

    FModel = new TSmartListModel(*this);
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("SmartGrid"));
    FGrid->setModel(FModel);
    // A view does not own its delegate; the board is its parent and deletes it.
    FGrid->setItemDelegate(new TSmartCellDelegate(*this));
    FGrid->setGeometry(kMargin, kGridTop, kPageWidth - 2 * kMargin, kGridHeight);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    FGrid->horizontalHeader()->setFixedHeight(kRowHeight);
    FGrid->horizontalHeader()->setSectionsClickable(true);
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setCursor(Qt::PointingHandCursor);
    FGrid->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section{background:" TAVREL_HEX_TABLE_HEADER ";color:white;font-weight:bold;border:0;padding-left:4px;}"));
    // The grid's own selection is off, because the current row is FCur, moved by GridClicked and
    // GridKey and framed by the delegate.
    FGrid->setSelectionMode(QAbstractItemView::NoSelection);
    FGrid->setFocusPolicy(Qt::StrongFocus);
    FGrid->setShowGrid(false);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown even for a short list, so the column widths that SetCompareMode works out do not
    // change with the number of rows.
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setFont(UiFont(13));
    FGrid->installEventFilter(this);
    AttachBigHint(FGrid);
    connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex &index) { GridClicked(index); });
    connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });

    FEmpty = new QLabel(FGrid);
    FEmpty->setObjectName(QStringLiteral("SmartEmpty"));
    FEmpty->setAlignment(Qt::AlignCenter);
    FEmpty->setWordWrap(true);
    FEmpty->setFont(UiFont(14));
    FEmpty->setStyleSheet(QStringLiteral("background:white;color:" TAVREL_HEX_SECONDARY ";"));
    FEmpty->hide();
    PinNoteToAnchor(FEmpty, FGrid, TNoteFit::nfRows, 0);

    FDetail = new TSmartDetailPanel(*this, this);
    FDetail->setGeometry(0, kDetailTop, kPageWidth, kDetailHeight);

    FFootText = SmartLabel(this, QString(), 13, false, SmartBoardColors::Text);
    FFootText->setObjectName(QStringLiteral("SmartFoot"));
    FFootText->setGeometry(kMargin, kFootTop + 8, 760, 44);
    FBLater = SmartButton(this, QStringLiteral("Finish later"), false, [this] { FinishLater(); });
    FBApply = SmartButton(this, QStringLiteral("Create the rules"), true, [this] { ApplyGoClick(); });
    FBApply->setGeometry(kPageWidth - kMargin - 200, kFootTop + 12, 200, 36);
    // Placed from the apply button, whose geometry must be set first: 1024 - 12 - 140 = 872.
    FBLater->setGeometry(FBApply->x() - 12 - 140, kFootTop + 12, 140, 36);

    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // Ctrl+F works while the focus is on the board or on a control inside it.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        FSearch->setFocus();
        FSearch->selectAll();
    });
}

// Measures in the regular 13 font of the list. The cell texts are fitted to their columns with it.
int TSmartBoard::TextWidth(const QString &text) const
{
    return QFontMetrics(UiFont(13)).horizontalAdvance(text);
}

int TSmartBoard::ColumnWidth(int column) const
{
    return FGrid->columnWidth(column);
}

// Gives the columns their widths for the mode, and column 4 what is left, but at least 120. With a
// client width of 1189, other columns of 800 in total leave it 389; at 1100 only 89 would be left,
// so it gets 120.
void TSmartBoard::SetCompareMode()
{
    const bool compare = M.Compare();
    int fixed = 0;
    for (int c = 0; c < kSmartColumns; ++c)
        if (c != 4)
            fixed += SmartColumnWidth(c, compare);
    const int client = FGrid->viewport()->width() > 0 ? FGrid->width() - FGrid->verticalScrollBar()->sizeHint().width() - 2
                                                      : FGrid->width();
    for (int c = 0; c < kSmartColumns; ++c)
        FGrid->setColumnWidth(c, c == 4 ? std::max(120, client - fixed) : SmartColumnWidth(c, compare));
}

void TSmartBoard::Load(const QJsonObject &session)
{
    TSmartItems &items = M.Items;
    items.Kind = FWindow.FKind;
    items.IsCard = FWindow.FIsCard;
    items.IsQBO = CurrentClientQB().IsQBO;
    items.SetRows(FWindow.FRows);
    items.SetChart(FWindow.FChart, FWindow.FChartNames);
    items.SetNames(FWindow.FNames, FWindow.FNamesOK);
    items.ReadRule = [](TSmartItem &item) { ReadStoredRule(item); };
    items.ReadSmartItems(session);
    M.Search.DropHay();
    M.FFirstShow = true;
    // FCur is an index into the items just replaced, so the old one would point at a different
    // payee. -1 means no current item.
    M.FCur = -1;
    FDetail->BuildPickEntries();
}

// The full refresh of the page. The view has to be rebuilt before the model reset and before the
// empty text is shown, as both go by FView. Without a single item, as opposed to an empty filter,
// the window shows a message page instead.
void TSmartBoard::ShowSmartBoard()
{
    // Read before ShowPage changes the page. It is used again at the end, so that the grid takes
    // the focus on entry only and a search refresh does not pull it out of the search box.
    const bool first = FWindow.FPage != spBoard;
    if (M.Items.Items.isEmpty()) {
        const bool second = M.Items.Kind == skSecond;
        FWindow.ShowMessagePage(second ? QStringLiteral("Your rules look right") : QStringLiteral("Nothing to suggest"),
                                second ? QStringLiteral("Your firm's memory, common practice and AI agree with the rules "
                                                        "of these transactions.\r\n\r\nNothing to change.")
                                       : QStringLiteral("Tavrel found no payee it could suggest an account for."),
                                false, QStringLiteral("Close"), QString(), QStringLiteral("TVSMARTDONE"));
        return;
    }
    if (first)
        FWindow.ShowPage(spBoard, SmartKindHeading(M.Items.Kind), M.BoardHeaderSub(FWindow.FTitle));
    // Holds back painting until the view, the widths and the detail panel fit together again.
    setUpdatesEnabled(false);
    M.RebuildView();
    SetCompareMode();
    FModel->Reset();
    FEmpty->setText(M.EmptyText(FSearch->text()));
    FEmpty->setVisible(M.FView.isEmpty());
    if (M.FCur >= 0)
        FGrid->scrollTo(FModel->index(int(M.FView.indexOf(M.FCur)), 1));
    FStrip->update();
    UpdateHeaderTick();
    FDetail->ShowItemDetail();
    UpdateBoardFoot();
    setUpdatesEnabled(true);
    if (first)
        FGrid->setFocus();
}

void TSmartBoard::UpdateHeaderTick()
{
    FModel->headerDataChanged(Qt::Horizontal, 0, kSmartColumns - 1);
}

// An item hidden by the filter or the search has no row, and neither has -1, so both are passed
// over. SelectItem relies on this when there was no current item before.
void TSmartBoard::FillGridRow(int index)
{
    const qsizetype row = M.FView.indexOf(index);
    if (row >= 0)
        FModel->RowChanged(int(row));
}

void TSmartBoard::SelectItem(int index)
{
    const int old = M.FCur;
    // Set before the two rows are refreshed, because the delegate compares with FCur to take the
    // frame off the old row and put it on the new one.
    M.FCur = index;
    FillGridRow(old);
    FillGridRow(index);
    const qsizetype row = M.FView.indexOf(index);
    if (row >= 0)
        FGrid->scrollTo(FModel->index(int(row), 1));
    FDetail->ShowItemDetail();
}

// The model decides whether the tick is allowed. On a problem the item is selected and the focus
// goes to the field to correct; when nothing changed, nothing is redrawn.
void TSmartBoard::SetItemTick(int index, bool tick)
{
    const TTickResult result = M.SetItemTick(index, tick);
    if (result == TTickResult::Problem) {
        SelectItem(index);
        FDetail->FocusFirstProblem();
        return;
    }
    if (result != TTickResult::Changed)
        return;
    FillGridRow(index);
    FStrip->update();
    UpdateHeaderTick();
    UpdateBoardFoot();
    // The detail panel shows the current item only, so a tick on another row leaves it alone.
    if (index == M.FCur)
        FDetail->ShowItemDetail();
}

void TSmartBoard::TickAllShown(bool tick)
{
    setUpdatesEnabled(false);
    M.TickAllShown(tick);
    // One signal covers all rows. The last index is size - 1, so an empty view has to be left out.
    if (!M.FView.isEmpty())
        emit FModel->dataChanged(FModel->index(0, 0), FModel->index(int(M.FView.size()) - 1, kSmartColumns - 1));
    setUpdatesEnabled(true);
    FStrip->update();
    UpdateHeaderTick();
    UpdateBoardFoot();
    FDetail->ShowItemDetail();
}

// Follows an edit of one item: marks it unsaved, restarts the save timer and refreshes the row,
// the counts and the foot. The view is not rebuilt, so the item keeps its row until the next
// ShowSmartBoard, even if it no longer fits the tab. The detail panel is not redrawn either.
void TSmartBoard::ItemChanged(int index)
{
    if (index < 0 || index >= M.Items.Items.size())
        return;
    M.Items.Items[index].Dirty = true;
    FWindow.FSaveTimer->Stop();
    FWindow.FSaveTimer->Start();
    FillGridRow(index);
    M.CountFilterTabs();
    FStrip->update();
    UpdateHeaderTick();
    UpdateBoardFoot();
}

void TSmartBoard::UpdateBoardFoot()
{
    FFootText->setText(M.FootText(!FWindow.FSession.isEmpty()));
    const QString caption = M.ApplyCaption();
    FBApply->setText(caption);
    FBApply->setAccessibleName(caption);
    // With no accepted item there is nothing to apply, so the button is off.
    FBApply->setEnabled(M.AcceptedCount() > 0);
}

void TSmartBoard::SetTab(int tab)
{
    M.FFilter = tab;
    M.FTickNote.clear();
    ShowSmartBoard();
}

void TSmartBoard::ApplySearch()
{
    M.ApplySearchText(FSearch->text());
    // Without items ShowSmartBoard would replace the current page with its message page, so the
    // search text is only stored.
    if (M.Items.Items.isEmpty())
        return;
    ShowSmartBoard();
}

// Empties the search without refreshing the list, which the caller must do. The blocked signal
// would have hidden the clear button and restarted the timer, so the button is hidden by hand and
// the terms are cleared directly.
void TSmartBoard::ClearSearchQuietly()
{
    FSearchTimer->Stop();
    const QSignalBlocker quiet(FSearch);
    FSearch->clear();
    FSearchClear->hide();
    M.Search.Terms.clear();
}

void TSmartBoard::ClickSortColumn(int column)
{
    M.Search.ClickSortColumn(column);
    ShowSmartBoard();
}

void TSmartBoard::HeaderClicked(int column)
{
    if (column == 0) {
        // A partly ticked list becomes fully ticked; only a fully ticked one is cleared.
        TickAllShown(M.HeaderTick() != THeaderTick::Ticked);
        return;
    }
    ClickSortColumn(column);
}

void TSmartBoard::GridClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= M.FView.size())
        return;
    const int item = M.FView[index.row()];
    if (item != M.FCur)
        SelectItem(item);
    // The row is already current here, so one click on the box of another row both selects and
    // toggles it.
    if (index.column() == 0)
        SetItemTick(item, !M.Items.Items[item].Ticked());
}

bool TSmartBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // Returning true swallows the key, so the grid or the search box does not act on it as
        // well.
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == FGrid && GridKey(key))
            return true;
        if (watched == FSearch && SearchKey(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TSmartBoard::GridKey(QKeyEvent *key)
{
    // Drops the other modifiers, such as the keypad one, so that keypad arrows work like the
    // normal ones.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (mods & Qt::ControlModifier) {
        // Only Ctrl alone counts: A ticks all shown rows and E unticks them. Ctrl with Shift or
        // Alt goes on to the grid.
        if (mods != Qt::ControlModifier || M.FView.isEmpty())
            return false;
        if (key->key() == Qt::Key_A || key->key() == Qt::Key_E) {
            TickAllShown(key->key() == Qt::Key_A);
            return true;
        }
        return false;
    }
    if (mods & Qt::AltModifier)
        return false;
    const int row = int(M.FView.indexOf(M.FCur));
    switch (key->key()) {
    case Qt::Key_Space:
        if (M.FCur >= 0)
            SetItemTick(M.FCur, !M.Items.Items[M.FCur].Ticked());
        // Swallowed even without a current item, so the grid does not use the key in its own way.
        return true;
    case Qt::Key_A:
        if (M.FCur >= 0)
            SetItemTick(M.FCur, true);
        return true;
    case Qt::Key_S:
        if (M.FCur >= 0)
            SetItemTick(M.FCur, false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (M.FView.isEmpty())
            return true;
        // One row less than fits, so that a row stays in sight after paging: a viewport 260 high
        // holds 260 / 28 = 9 rows and moves by 8.
        const int page = std::max(1, FGrid->viewport()->height() / kRowHeight - 1);
        int next = row < 0 ? 0 : row;
        switch (key->key()) {
        case Qt::Key_Up: next -= 1; break;
        case Qt::Key_Down: next += 1; break;
        case Qt::Key_PageUp: next -= page; break;
        case Qt::Key_PageDown: next += page; break;
        case Qt::Key_Home: next = 0; break;
        default: next = int(M.FView.size()) - 1; break;
        }
        // Keeps the target inside the list: page down by 8 from row 5 of 10 rows asks for 13 and
        // lands on 9.
        next = std::clamp(next, 0, int(M.FView.size()) - 1);
        if (M.FView[next] != M.FCur)
            SelectItem(M.FView[next]);
        return true;
    }
    default:
        return false;
    }
}

bool TSmartBoard::SearchKey(QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (mods == Qt::ControlModifier && key->key() == Qt::Key_A) {
        FSearch->selectAll();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Down) {
        // A search still waiting for its timer runs now, so the focus moves into a list that
        // matches the typed text.
        if (FSearchTimer->Enabled()) {
            FSearchTimer->Stop();
            ApplySearch();
        }
        // With no row found the focus stays in the search box. The key is swallowed all the same,
        // so Enter does not reach a default button of the dialog.
        if (!M.FView.isEmpty())
            FGrid->setFocus();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        // With nothing to clear, Esc is left for the window to handle.
        if (FSearch->text().isEmpty())
            return false;
        FSearchClear->click();
        return true;
    }
    return false;
}

// Sends the unsaved decisions. True means they are saved or there was nothing to send; false means
// the service did not take them. A failure is reported to the user only when final is set, as
// there is no later try then.
bool TSmartBoard::UploadSmartDecisions(bool final)
{
    // once applied, the session is closed on the service: the decisions are in its rules
    if (FWindow.FSession.isEmpty() || FWindow.FApplied)
        return true;
    const QJsonArray body = M.Items.DecisionsBody();
    if (body.isEmpty())
        return true;
    QString error;
    if (SaveDecisions(FWindow.FSession, body, error)) {
        // Cleared only after a successful save, so that after a failure the items stay marked for
        // the next try.
        M.Items.ClearDirty();
        return true;
    }
    if (final) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SMART"), QStringLiteral("revaz odizuzidud decisions not saved"),
                  QStringLiteral("client=%1; session=%2; items=%3; error=%4")
                      .arg(FWindow.FClientID)
                      .arg(FWindow.FSession)
                      .arg(body.size())
                      .arg(error));
        InformCard(QStringLiteral("Your latest choices were not saved"), SmartKindHeading(M.Items.Kind),
                   QStringLiteral("Open Revaz Odizuzidud on this statement again to check them."), QStringLiteral("OK"),
                   QStringLiteral("TVWARN"), error, QStringLiteral("smart_unsaved"), &FWindow);
    }
    return false;
}

void TSmartBoard::FinishLater()
{
    // Both timers stop before the upload, so no poll or second save starts while the warning card
    // is open or the window closes. The window closes even if the save failed.
    FWindow.FPoll->Stop();
    FWindow.FSaveTimer->Stop();
    UploadSmartDecisions(true);
    FWindow.done(QDialog::Rejected);
}

// Looks for an item that cannot be applied before going on. If there is one, it is brought into
// view and explained, and the apply page is not opened.
void TSmartBoard::ApplyGoClick()
{
    QString problem;
    const int bad = M.FirstProblem(problem);
    if (bad >= 0) {
        if (M.BringIntoView(bad)) {
            ClearSearchQuietly();
        }
        // The view has to be rebuilt before SelectItem, or the item could still lack a row to
        // scroll to.
        ShowSmartBoard();
        SelectItem(bad);
        InformCard(QStringLiteral("This one needs a change first"), M.Items.Items[bad].Caption,
                   problem + QStringLiteral(" Or untick it: it then stays as it is."), QStringLiteral("Got it"),
                   QStringLiteral("TVRULES"), QString(), QStringLiteral("smart_needs_change"), &FWindow);
        return;
    }
    // The upload below takes the place of the waiting save. Its result is not checked: a failed
    // save does not keep the apply page from opening.
    FWindow.FSaveTimer->Stop();
    UploadSmartDecisions(false);
    FApply->ShowApplyPage();
}

// --- what the window asks of its board ----------------------------------------------------------------

TSmartBoard &SmartBoardOf(TfSmart &window)
{
    // Returns the board of the window, made on first use. The page is its parent and owns it, and
    // the search covers direct children only, so later calls find the same board.
    QWidget *page = window.FPages[spBoard];
    if (auto *board = page->findChild<TSmartBoard *>(QString(), Qt::FindDirectChildrenOnly))
        return *board;
    return *new TSmartBoard(window, page);
}

void ShowSmartBoardFor(TfSmart &window, const QJsonObject &session)
{
    TSmartBoard &board = SmartBoardOf(window);
    board.Load(session);
    board.ShowSmartBoard();
}

void UploadSmartDecisionsFor(TfSmart &window, bool final)
{
    QWidget *page = window.FPages[spBoard];
    auto *board = page->findChild<TSmartBoard *>(QString(), Qt::FindDirectChildrenOnly);
    // A window that has not shown its board yet has no decisions to save, so none is created here.
    if (!board)
        return;
    board->UploadSmartDecisions(final);
    if (!final)
        board->UpdateBoardFoot();
}
