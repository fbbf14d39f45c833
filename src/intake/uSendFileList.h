#pragma once

// The painted parts of the send window's file list: each row (file name, folder, the kind chip and
// the Preview chip) and the hint painted over the list while it is empty. Main thread.

#include <QRectF>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

// Item data of a row: the full path.
constexpr int FilePathRole = Qt::UserRole;
constexpr int FileRowHeight = 42;

// The Preview chip: 84 x 26, its right edge 12 px inside the row's, centred vertically.
QRectF PreviewChipRect(const QRect &row);
// The kind chip: 92 x 24, its right edge 10 px left of the Preview chip, centred vertically.
QRectF KindChipRect(const QRect &row);

class TSendFileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // isCard answers the kind of a listed path (the window's kind rule).
    TSendFileDelegate(std::function<bool(const QString &)> isCard, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void PaintTexts(QPainter &p, const QRect &row, const QString &path) const;
    void PaintKindChip(QPainter &p, const QRectF &chip, bool card) const;
    void PaintPreviewChip(QPainter &p, const QRectF &chip) const;

    std::function<bool(const QString &)> FIsCard;
};

// "No files yet." over a dashed frame; drops on it reach the window as drops on the list do.
class TListEmptyHint : public QWidget
{
    Q_OBJECT
public:
    explicit TListEmptyHint(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
