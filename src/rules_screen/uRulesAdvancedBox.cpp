/*
 * Shows one page's advanced rules above its keyword grid and passes clicks on its links to the
 * commands that create, edit, move and delete rules. The rules live in the shared
 * RulesAdvancedList(); Fill copies the page's rows from it into a table widget, and Layout then
 * divides the grid's designed space between the box and the grid. A left click on a link arrives
 * in eventFilter, which picks the command. When a command reports a change, Changed starts a
 * refill, so the table follows the list.
 */
#include "uRulesAdvancedBox.h"

#include "uRulesAdvancedList.h"
#include "uRulesAdvancedLogic.h"

#include "ui/uCardLabels.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace {

const int kBoxLeft = 24;
const int kBoxWidth = 1047;

} // namespace

// The grid must still stand at its designed place here, because its top and height are read once
// and later layouts start from them. Without a grid, 62 and 302 stand in.
TRulesAdvancedBox::TRulesAdvancedBox(int page, QWidget *panel, QTableView *grid)
    : QWidget(panel), FPage(page), FPanel(panel), FGrid(grid)
{
    setObjectName(QStringLiteral("AdvancedRulesBox%1").arg(page));
    FGridTop = grid ? grid->y() : 62;
    FGridHeight = grid ? grid->height() : 302;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardColors::PaleFill);
    setPalette(pal);
    setGeometry(kBoxLeft, FGridTop, kBoxWidth, 60);

    // A child of the panel and not of the box, so it can show while the box is hidden.
    FNewAlone = MakeLink(panel, QStringLiteral("+ New advanced rule"), CardColors::HeaderTop);
    FNewAlone->move(911, 31);
    FNewAlone->setToolTip(QStringLiteral("A rule with conditions: an amount over or under a limit, words it must or must not have, money in or out"));
    FNewAlone->hide();

    FHeader = new QLabel(this);
    FHeader->setFont(UiFont(11, true));
    FHeader->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_HEADER_TOP ";"));
    FHeader->setGeometry(12, 6, 520, 16);

    // From the right edge leftwards, 16 pixels apart.
    const QStringList captions{QStringLiteral("Delete"), QStringLiteral("Move down"), QStringLiteral("Move up"), QStringLiteral("Edit"),
                               QStringLiteral("+ New advanced rule")};
    // The edge where the next link ends: Delete ends at 1047 - 12 = 1035, and Move down ends 16
    // pixels left of where Delete begins. Prepending turns this right-to-left walk into the
    // left-to-right order of FLinks.
    int right = kBoxWidth - 12;
    for (const QString &caption : captions) {
        QLabel *link = MakeLink(this, caption, caption == QLatin1String("Delete") ? CardColors::Danger : CardColors::HeaderTop);
        right -= link->width();
        link->move(right, 5);
        right -= 16;
        FLinks.prepend(link);
    }

    FList = new QTableWidget(1, 3, this);
    FList->setGeometry(0, 26, kBoxWidth, 32);
    FList->horizontalHeader()->hide();
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(28);
    FList->setColumnWidth(0, 34);
    FList->setColumnWidth(1, 200);
    FList->setColumnWidth(2, kBoxWidth - 258);
    FList->setShowGrid(true);
    FList->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: " TAVREL_HEX_GRID_BORDER "; border: 0; }"));
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FList->setWordWrap(false);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setFont(UiFont(12, false));
    FList->viewport()->setCursor(Qt::PointingHandCursor);
    connect(FList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { EditClick(); });
    hide();
}

QLabel *TRulesAdvancedBox::MakeLink(QWidget *parent, const QString &caption, const QColor &colour)
{
    auto *link = new TInkLabel(parent);
    link->setText(caption);
    link->setFont(UiFont(12, true));
    link->SetFontColor(colour);
    link->setCursor(Qt::PointingHandCursor);
    link->setProperty("page", FPage);
    link->setAccessibleName(caption);
    link->adjustSize();
    link->installEventFilter(this);
    return link;
}

// Finds a link inside the box by its exact caption, null when none matches. Fill relies on finding
// both move links, so the captions it asks for must stay the same as in the constructor.
QLabel *TRulesAdvancedBox::Link(const QString &caption) const
{
    for (QLabel *link : FLinks)
        if (link->text() == caption)
            return link;
    return nullptr;
}

// Acts on the release of the left button and swallows that event. The caption text chooses the
// command, so a caption changed in the constructor must be changed here too.
bool TRulesAdvancedBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *link = qobject_cast<QLabel *>(watched);
        if (link && (link == FNewAlone || FLinks.contains(link))) {
            const QString caption = link->text();
            if (caption == QLatin1String("+ New advanced rule"))
                NewClick();
            else if (caption == QLatin1String("Edit"))
                EditClick();
            else if (caption == QLatin1String("Move up"))
                MoveClick(true);
            else if (caption == QLatin1String("Move down"))
                MoveClick(false);
            else if (caption == QLatin1String("Delete"))
                DeleteClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TRulesAdvancedBox::Fill()
{
    const TRulesAdvancedList &list = RulesAdvancedList();
    const QList<TAdvListRow> &rows = list.Rows(FPage);
    // Without the firm's advanced-rules table there is nothing to add a rule to.
    FNewAlone->setVisible(list.TableFound() && list.TotalCount(FPage) == 0 && list.Client() >= 0);
    FHeader->setText(list.HeaderText(FPage));
    const bool moves = list.MoveLinksShown(FPage);
    Link(QStringLiteral("Move up"))->setVisible(moves);
    Link(QStringLiteral("Move down"))->setVisible(moves);

    // Clearing also drops the selection. One blank row stays when there are no rules, which is why
    // SelectedRow checks against the list's own count and not the table's.
    FList->clearContents();
    FList->setRowCount(std::max<int>(1, int(rows.size())));
    const QFontMetrics bold(UiFont(12, true));
    int widest = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const TAdvListRow &row = rows[r];
        FList->setItem(r, 0, new QTableWidgetItem(row.NumberCell));
        // The tag's size is the 8 points of the rich text's dialect; a label reads size 8 as huge.
        auto *name = new QLabel(QString(row.NameCell).replace(QStringLiteral("size=\"8\""), QStringLiteral("style=\"font-size:10px\"")));
        name->setTextFormat(Qt::RichText);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setFont(UiFont(12, true));
        name->setContentsMargins(4, 0, 4, 0);
        // Lets clicks through the label to the table, which selects the row and opens the rule on
        // a double click.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        FList->setItem(r, 1, new QTableWidgetItem());
        FList->setCellWidget(r, 1, name);
        auto *text = new QTableWidgetItem(row.ListText);
        FList->setItem(r, 2, text);
        widest = std::max(widest, bold.horizontalAdvance(row.NameMeasured));
    }
    // The order matters: Layout gives the text column what the name column leaves, and the hints
    // below compare with that final width.
    FList->setColumnWidth(1, AdvNameColumnWidth(widest));
    Layout(int(rows.size()));
    // The whole text as the hint where the cell is too narrow for it.
    for (int r = 0; r < rows.size(); ++r)
        if (QTableWidgetItem *text = FList->item(r, 2); text && FList->fontMetrics().horizontalAdvance(text->text()) > FList->columnWidth(2) - 8)
            text->setToolTip(text->text());
}

// Starts from the designed top and height, not from where the grid stands now, so repeated fills
// do not push the grid further down. LayoutAdvPage decides the heights; this method measures its
// input and applies the answer.
void TRulesAdvancedBox::Layout(int shown)
{
    TAdvLayoutInput in;
    in.Shown = shown;
    in.DesignedTop = FGridTop;
    in.DesignedHeight = FGridHeight;
    if (FGrid && FGrid->verticalHeader()->defaultSectionSize() > 0) {
        in.RowHeight = FGrid->verticalHeader()->defaultSectionSize();
        in.LineWidth = FGrid->showGrid() ? 1 : 0;
        in.TitleRowHeight = FGrid->horizontalHeader()->isVisible() ? FGrid->horizontalHeader()->height() : 0;
        in.Frame = FGrid->height() - FGrid->viewport()->height() - in.TitleRowHeight;
        if (in.Frame < 0)
            in.Frame = 4;
    }
    const TAdvLayout out = LayoutAdvPage(in);
    if (out.BoxVisible) {
        setGeometry(kBoxLeft, FGridTop, kBoxWidth, out.BoxHeight);
        FList->setGeometry(0, 26, kBoxWidth, out.ListHeight);
        // The scroll bar only when rows are out of view; the text column fills the rest.
        const bool scrolls = shown > out.Rows;
        FList->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int bar = scrolls ? FList->verticalScrollBar()->sizeHint().width() : 0;
        // With columns of 34 and 200 and no scroll bar, the text gets 1047 - 2 - 34 - 200 = 811
        // pixels. It is not made narrower than 60.
        FList->setColumnWidth(2, std::max(60, kBoxWidth - 2 - bar - FList->columnWidth(0) - FList->columnWidth(1)));
        show();
        raise();
    } else {
        hide();
    }
    // Runs after hiding the box too, so the grid can move back up. A height below 60 leaves the
    // grid as it is, and an unchanged place is not set again.
    if (FGrid && out.GridHeight >= 60 && (FGrid->y() != out.GridTop || FGrid->height() != out.GridHeight))
        FGrid->setGeometry(FGrid->x(), out.GridTop, FGrid->width(), out.GridHeight);
}

void TRulesAdvancedBox::Restore()
{
    hide();
    if (FGrid)
        FGrid->setGeometry(FGrid->x(), FGridTop, FGrid->width(), FGridHeight);
}

int TRulesAdvancedBox::SelectedRow() const
{
    const int row = FList->currentRow();
    return row >= 0 && row < RulesAdvancedList().ShownCount(FPage) ? row : -1;
}

void TRulesAdvancedBox::SelectRow(int row)
{
    if (row >= 0 && row < FList->rowCount())
        FList->setCurrentCell(row, 2);
}

void TRulesAdvancedBox::Changed()
{
    if (OnChanged)
        OnChanged();
    else
        Fill();
}

void TRulesAdvancedBox::NewClick()
{
    if (NewAdvRuleFor(FPage))
        Changed();
}

void TRulesAdvancedBox::EditClick()
{
    const int row = SelectedRow();
    if (row >= 0 && EditAdvRuleAt(FPage, row))
        Changed();
}

// With no selection, -1 is passed on. A negative answer means there is no new place, so nothing is
// refilled or selected.
void TRulesAdvancedBox::MoveClick(bool up)
{
    const int target = MoveAdvRule(FPage, SelectedRow(), up);
    if (target < 0)
        return;
    // The refill loses the selection, so the moved row is selected after it; this needs OnChanged
    // to refill before it returns.
    Changed();
    SelectRow(target);
}

void TRulesAdvancedBox::DeleteClick()
{
    if (DeleteAdvRule(FPage, SelectedRow()))
        Changed();
}
