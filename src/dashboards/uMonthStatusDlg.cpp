#include "uMonthStatusDlg.h"

#include "uMonthStatus.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

constexpr int kWidth = 760;
constexpr int kHeaderHeight = 96;
constexpr int kLeft = 32;
constexpr int kInner = 696;
constexpr int kItemHeight = 40;
const QColor kText(0x33, 0x33, 0x33);
const QString kExample = QStringLiteral("For example: the client says the account had no transactions this month");

// Draws one status of the list: chip, caption and hint.
class TStatusItemDelegate : public QStyledItemDelegate
{
public:
    TStatusItemDelegate(TStatusDlg *dlg, QObject *parent) : QStyledItemDelegate(parent), FDlg(dlg) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const int code = FDlg->Codes.value(row);
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, (option.state & QStyle::State_Selected) ? CardColors::SelectedItem : Qt::white);
        const TStatusColours colours = MonthStatusColours(code);
        const QRectF chip(r.left() + 10, r.top() + (r.height() - 24) / 2.0, 84, 24);
        PaintStatusChip(*painter, chip, colours.Fill, colours.Border);
        painter->setFont(UiSemiboldFont(11));
        painter->setPen(colours.Ink);
        painter->drawText(chip, Qt::AlignCenter, MonthStatusChip(code));

        const int captionLeft = int(chip.right()) + 14;
        const QRect caption(captionLeft, r.top(), std::max(0, r.right() - 300 - captionLeft), r.height());
        painter->setFont(UiFont(15));
        painter->setPen(kText);
        painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(MonthStatusCaption(code), Qt::ElideRight, caption.width()));
        const QRect hint(r.right() - 296, r.top(), 296 - 12, r.height());
        painter->setFont(UiFont(13));
        painter->setPen(CardColors::Secondary);
        painter->drawText(hint, Qt::AlignRight | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(FDlg->Hints.value(row), Qt::ElideRight, hint.width()));
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(CardColors::Secondary, 1, Qt::DotLine);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kInner, kItemHeight}; }

private:
    TStatusDlg *FDlg;
};


} // namespace

void PaintStatusChip(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    painter.fillPath(path, QColor(fill.rgb()));
    if (border.isValid()) {
        painter.setPen(QPen(QColor(border.rgb()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

TStatusDlg::TStatusDlg(const QString &clientName, const QString &accountName, const QString &monthText,
                       const QString &note, int status)
{
    FWindow = new TCardWindow();
    FWindow->setFont(UiFont(13));
    setParent(FWindow);
    BuildCardHeader(FWindow, kWidth, QStringLiteral("Status for ") + monthText,
                    clientName + QStringLiteral(" \u00B7 ") + accountName);

    auto *panel = new TCardPanel(FWindow);
    panel->SetFill(Qt::white);
    FWindow->SetBody(panel);

    const QString intro = QStringLiteral("Choose why ") + monthText + QStringLiteral(" has no statement in Tavrel.")
                          + QStringLiteral("\n\nEveryone at the firm sees it in the Year view, with your name and the time.");
    const QFont introFont = UiFont(14);
    const int introHeight =
        QFontMetrics(introFont).boundingRect(QRect(0, 0, kInner, 10000), Qt::TextWordWrap, intro).height();
    SetupCardLabel(new TCardLabel(panel), panel, kLeft, 22, kInner, introHeight, intro, 14, kText, false, true, 0);

    const int listTop = 22 + introHeight + 16;
    List = new QListWidget(panel);
    List->setGeometry(kLeft, listTop, kInner, 4 + kItemHeight * 4);
    List->setFrameShape(QFrame::NoFrame);
    List->setFont(UiFont(15));
    List->setCursor(Qt::PointingHandCursor);
    List->setItemDelegate(new TStatusItemDelegate(this, List));
    List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->setUniformItemSizes(true);
    for (int code = 1; code <= 4; ++code) {
        auto *item = new QListWidgetItem(MonthStatusCaption(code), List);
        item->setSizeHint(QSize(kInner, kItemHeight));
        Codes.append(code);
        Hints.append(MonthStatusHint(code));
    }
    List->setCurrentRow(status >= 1 && status <= 4 ? int(Codes.indexOf(status)) : 0);
    connect(List, &QListWidget::itemDoubleClicked, this, [this] { ListDbl(); });

    const int labelTop = listTop + 4 + kItemHeight * 4 + 20;
    SetupCardLabel(new TCardLabel(panel), panel, kLeft, labelTop, kInner, 20, QStringLiteral("Note (optional)"), 13,
                   kText, true, false, 0);
    Note = new QLineEdit(panel);
    Note->setGeometry(kLeft, labelTop + 24, kInner, 30);
    Note->setFont(UiFont(14));
    Note->setMaxLength(500);
    Note->setPlaceholderText(kExample);
    Note->setText(note);
    SetupCardLabel(new TCardLabel(panel), panel, 34, labelTop + 60, 694, 18, kExample + QLatin1Char('.'), 12, CardColors::Secondary,
                   false, false, 0);

    const int buttonsTop = labelTop + 100;
    SaveButton = SetupCardButton(new TCardButton(panel), panel, 528, buttonsTop, 200, 44,
                                 QStringLiteral("Save the status"), CardColors::Brand, Qt::white);
    SaveButton->SetModalResult(QDialog::Accepted);
    CancelButton = SetupCardButton(new TCardButton(panel), panel, 374, buttonsTop, 140, 44, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, kText);
    CancelButton->SetModalResult(2);
    if (status != 0) {
        ClearButton = SetupCardButton(new TCardButton(panel), panel, kLeft, buttonsTop, 180, 44,
                                      QStringLiteral("Clear the status"), CardColors::SecondaryButton, kText, [this] { ClearClick(); });
    }
    for (TCardButton *button : {SaveButton, CancelButton, ClearButton}) {
        if (!button)
            continue;
        StyleCardButton(button, button->Color(), button->CaptionColor(), 14);
        button->setFocusPolicy(Qt::NoFocus);   // no focus frame on the buttons
        SetHandCursor(button);
    }

    const int panelHeight = buttonsTop + 72;
    panel->setGeometry(0, kHeaderHeight, kWidth, panelHeight);
    FWindow->setFixedSize(kWidth, kHeaderHeight + panelHeight);
    for (QObject *watched : std::initializer_list<QObject *>{FWindow, List, Note, SaveButton, CancelButton, ClearButton})
        if (watched)
            watched->installEventFilter(this);
}

TStatusDlg::~TStatusDlg() = default;

void TStatusDlg::ListDbl()
{
    if (List->currentRow() >= 0)
        FWindow->done(QDialog::Accepted);
}

void TStatusDlg::ClearClick()
{
    Cleared = true;
    FWindow->done(QDialog::Accepted);
}

bool TStatusDlg::KeyDown(int key)
{
    if (key == Qt::Key_Escape) {
        FWindow->done(2);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (List->currentRow() >= 0)
            FWindow->done(QDialog::Accepted);
        return true;
    }
    return false;
}

bool TStatusDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && KeyDown(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QObject::eventFilter(watched, event);
}

bool AskMonthStatus(const QString &clientName, const QString &accountName, const QString &monthText,
                    QString &note, int &status)
{
    auto *dlg = new TStatusDlg(clientName, accountName, monthText, note, status);
    std::unique_ptr<TCardWindow> window(dlg->Window());
    CenterFormIn(window.get(), OwnerWorkArea(nullptr));
    PrepareCardForm(window.get());
    dlg->List->setFocus();
    const int result = ExecCard(window.get(), QStringLiteral("month_status"), QStringLiteral("Status for ") + monthText);
    if (result != QDialog::Accepted)
        return false;
    const QString typed = dlg->Note->text().trimmed();
    if (dlg->Cleared) {
        note = typed;
        status = 0;
        return true;
    }
    const int row = dlg->List->currentRow();
    if (row < 0)
        return false;
    note = typed;
    status = dlg->Codes.value(row);
    return true;
}
