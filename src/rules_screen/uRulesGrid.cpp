/*
 * Gives the keyword rule tables their look and draws their cells by hand. StyleRulesGrid sets the
 * fixed properties, FitRuleColumns shares out the width using the arithmetic in uRulesLogic.cpp,
 * and the delegate's paint picks colours and layout from the column's field name and the row. What
 * the model does not hold (account types, spelling counts, the flashing row) comes from the
 * callbacks in TRuleCellSource, which are asked again at each paint and so should be quick.
 */
#include "uRulesGrid.h"

#include "uRulesLogic.h"
#include "ui/uFonts.h"

#include "rules/uRuleWording.h"
#include "ui/uDataSetModel.h"
#include "ui/uFormLayout.h"
#include "ui/uPalette.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>

QString RuleColumnTitle(const QString &field)
{
    const QString f = field.toUpper();
    if (f == QLatin1String("RULE_NAME"))
        return QStringLiteral("Rule name");
    if (f == QLatin1String("WORD"))
        return QStringLiteral("Keyword to match");
    if (f == QLatin1String("ACCOUNT"))
        return QStringLiteral("QB account");
    if (f == QLatin1String("VENDOR_ACCOUNT"))
        return QStringLiteral("Vendor");
    if (f == QLatin1String("CUSTOMER_ACCOUNT"))
        return QStringLiteral("Customer");
    // An unknown field keeps its name exactly as passed in, not the upper-cased copy used for
    // comparing.
    return field;
}

// The delegate keeps the bare model pointer and uses it at each paint, so the model has to outlive
// it. Callbacks in the source may be left unset; paint tests each one before calling it.
TRuleCellDelegate::TRuleCellDelegate(TDataSetModel *model, TRuleCellSource source, QObject *parent)
    : QStyledItemDelegate(parent), FModel(model), FSource(std::move(source))
{
}

void TRuleCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TField *field = FModel->ColumnField(index.column());
    const QString name = field ? field->FieldName().toUpper() : QString();
    const bool selected = option.state & QStyle::State_Selected;
    const int row = index.row();
    const QString text = index.data(Qt::DisplayRole).toString();

    // 1. to 3. The background.
    QColor back = row % 2 == 0 ? QColor(Qt::white) : CardColors::RowBand;
    QColor ink = CardColors::StrongText;
    if (selected) {
        back = QColor(0xAC, 0xD2, 0xF2);
        ink = QColor(0x05, 0x15, 0x20);
    }
    // Later choices win: the flash green replaces both the row band and the selection colour, with
    // a darker green when selected. The keyword warning below comes last and covers the flash too,
    // but it is skipped on a selected row.
    if (FSource.Flashing && FSource.Flashing(row))
        back = selected ? QColor(0xD4, 0xEB, 0xCD) : QColor(0xE7, 0xF5, 0xE3);
    QString unprinted;
    if (!selected && name == QLatin1String("WORD") && FindUnprintedChars(text, unprinted))
        back = CardColors::EditedFill;

    // 4. The fill and the selection bar.
    painter->save();
    painter->fillRect(option.rect, back);
    if (selected && index.column() == 0)
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), 4, option.rect.height()), CardColors::Brand);

    // 5. The text rectangle.
    QRect r = option.rect.adjusted(6, 4, -6, -3);
    const QFont cellFont = UiFont(13, false);
    painter->setFont(cellFont);
    painter->setPen(ink);
    const QFontMetrics fm(cellFont);

    // 6. The account with its type on a second line.
    if (name == QLatin1String("ACCOUNT") && FSource.AccountType) {
        const QString type = FSource.AccountType(text.trimmed().toUpper());
        if (!type.isEmpty()) {
            painter->drawText(QRect(r.left(), r.top(), r.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
                              fm.elidedText(text, Qt::ElideRight, r.width()));
            painter->setPen(selected ? ink : CardColors::FaintText);
            painter->drawText(QRect(r.left(), r.top() + fm.height() + 1, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
                              fm.elidedText(type, Qt::ElideRight, r.width()));
            // This early way out needs its own restore to match the save above; otherwise the font
            // and pen would carry over into the next cell.
            painter->restore();
            return;
        }
    }

    // 7. The badge of the other spellings.
    if (name == QLatin1String("WORD") && FSource.SpellingCount) {
        const QString badge = SpellingBadge(FSource.SpellingCount(row));
        if (!badge.isEmpty()) {
            const QFont badgeFont = UiFont(11, false);
            const QFontMetrics bm(badgeFont);
            const int w = bm.horizontalAdvance(badge) + 12;
            // QRect::right() is one less than the true edge, hence the + 1: the pill ends flush
            // with the text rectangle.
            const QRectF pill(r.right() - w + 1, r.top(), w, 17);
            painter->setRenderHint(QPainter::Antialiasing);
            const QColor badgeFill(0xD8, 0xE2, 0xEA);
            painter->setPen(badgeFill);
            painter->setBrush(badgeFill);
            painter->drawRoundedRect(pill, 8, 8);
            painter->setFont(badgeFont);
            painter->setPen(QColor(0x30, 0x4A, 0x60));
            painter->drawText(pill.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, badge);
            painter->setFont(cellFont);
            painter->setPen(ink);
            // The keyword wraps within what is left of the pill, with a gap of 4 pixels, so the
            // two do not overlap.
            r.setRight(int(pill.left()) - 4);
        }
    }

    // 8. Other text, word-wrapped with an ellipsis at the end.
    const QString shown = fm.elidedText(text, Qt::ElideRight, r.width() * qMax(1, r.height() / qMax(1, fm.height())));
    // The text was cut to the cell's width times the lines that fit. A 46 pixel row leaves 39 for
    // text, so a font 17 high gives two lines and a cut at twice the width.
    painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    painter->restore();
}

void StyleRulesGrid(QTableView *grid)
{
    grid->setFrameShape(QFrame::Box);
    grid->setLineWidth(1);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(false);
    grid->setWordWrap(true);
    grid->verticalHeader()->hide();
    // The account cell draws two text lines in this height. FitRuleColumns sets the same 46 again,
    // so change both together.
    grid->verticalHeader()->setDefaultSectionSize(46);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setFont(UiFont(13, true));
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setFont(UiFont(13, false));
    grid->setStyleSheet(QStringLiteral("QTableView { border: 1px solid " TAVREL_HEX_HEADER_FILL "; gridline-color: " TAVREL_HEX_HEADER_FILL "; }"
                                       "QHeaderView::section { color: " TAVREL_HEX_GRID_HEADER_TEXT "; background: " TAVREL_HEX_WINDOW "; border: none;"
                                       " border-right: 1px solid " TAVREL_HEX_HEADER_FILL "; border-bottom: 1px solid " TAVREL_HEX_HEADER_FILL "; padding-left: 6px; }"));
}

void FitRuleColumns(QTableView *grid)
{
    const int columns = grid->model() ? grid->model()->columnCount() : 0;
    if (columns <= 1)
        return;
    QList<int> widths;
    // A hidden column counts as 0, so it takes no room from the visible ones; its stored width is
    // left alone below.
    for (int c = 0; c < columns; ++c)
        widths << (grid->isColumnHidden(c) ? 0 : grid->columnWidth(c));
    const QList<int> fitted = FitRuleColumnWidths(widths, grid->viewport()->width());
    // Only widths that really differ are set, which spares needless resizing of the grid.
    for (int c = 0; c < columns; ++c)
        if (!grid->isColumnHidden(c) && fitted[c] != widths[c])
            grid->setColumnWidth(c, fitted[c]);
    StretchGridColumn(grid, 0, 120);
    if (grid->verticalHeader()->defaultSectionSize() != 46)
        grid->verticalHeader()->setDefaultSectionSize(46);
}
