#include "uFileDialogFit.h"

#include "platform/uLocale.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>

namespace {

// Room beside a cell's text: the gap before a name's icon and the cell's own margins.
constexpr int kCellMargins = 24;
// A first size that lists the usual statement names whole before anything is measured.
constexpr int kStartWidth = 880;
constexpr int kStartHeight = 520;

void FitToFolder(QFileDialog &dialog, QTreeView &tree, QFileSystemModel &model, const QString &folder)
{
    const QModelIndex root = model.index(folder);
    if (root != tree.rootIndex())
        return;   // another folder was read: the one shown is fitted when it is read
    // Each column as wide as its widest text (the name with its icon), never narrower than it was.
    const QFontMetrics metrics(tree.font());
    QHeaderView *header = tree.header();
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        int widest = 0;
        for (int row = 0; row < model.rowCount(root); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(model.index(row, section, root).data().toString()));
        const int wanted = std::max(header->sectionSizeHint(section),
                                    widest + kCellMargins + (section == 0 ? tree.iconSize().width() + tree.indentation() : 0));
        if (wanted > header->sectionSize(section))
            header->resizeSection(section, wanted);
    }
    int columns = 0;
    for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section))
            columns += header->sectionSize(section);
    const int missing = columns - tree.viewport()->width();
    if (missing <= 0)
        return;
    const QScreen *screen = dialog.screen();
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : dialog.width() + missing;
    dialog.resize(std::min(most, dialog.width() + missing), dialog.height());
}

// The "Date Modified" column in the form of the program's own times (Qt writes it in the
// system's long form otherwise, with seconds).
class TFileTimeDelegate final : public QStyledItemDelegate
{
public:
    TFileTimeDelegate(QFileSystemModel &model, QObject *parent) : QStyledItemDelegate(parent), FModel(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.model() == &FModel)
            option->text = TLocaleService::FormatStamp(FModel.lastModified(index));
    }

private:
    QFileSystemModel &FModel;
};

// The column of the files' times in Qt's file model.
constexpr int kTimeColumn = 3;

// Qt makes the dialog's own widgets when it first shows: they are looked for then.
class TFitOnShow final : public QObject
{
public:
    explicit TFitOnShow(QFileDialog &dialog) : QObject(&dialog), FDialog(dialog) { dialog.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &FDialog || event->type() != QEvent::Show || FDone)
            return false;
        FDone = true;
        auto *tree = FDialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        auto *model = FDialog.findChild<QFileSystemModel *>();
        if (!tree || !model)
            return false;   // the desktop's own dialog
        tree->setItemDelegateForColumn(kTimeColumn, new TFileTimeDelegate(*model, tree));
        const QScreen *screen = FDialog.screen();
        const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(kStartWidth, kStartHeight);
        FDialog.resize(std::min(room.width(), std::max(FDialog.width(), kStartWidth)),
                       std::min(room.height(), std::max(FDialog.height(), kStartHeight)));
        QFileDialog &dialog = FDialog;
        QObject::connect(model, &QFileSystemModel::directoryLoaded, this,
                         [&dialog, tree, model](const QString &folder) { FitToFolder(dialog, *tree, *model, folder); });
        // A folder read before the dialog showed is fitted now.
        FitToFolder(dialog, *tree, *model, model->filePath(tree->rootIndex()));
        return false;
    }

private:
    QFileDialog &FDialog;
    bool FDone = false;
};

} // namespace

void FitFileNames(QFileDialog &dialog)
{
    new TFitOnShow(dialog);   // the dialog owns it
}
