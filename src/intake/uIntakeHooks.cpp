#include "uIntakeHooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>

namespace {

class TSystemFileChooser final : public IFileChooser
{
public:
    QStringList OpenStatements(QWidget *owner, const QString &title, const QString &folder) override
    {
        return QFileDialog::getOpenFileNames(owner, title, folder,
                                             QStringLiteral("Bank statements (*.pdf *.csv);;PDF files (*.pdf);;CSV files (*.csv)"));
    }

    QString SaveCsvTemplate(QWidget *owner, const QString &title, const QString &folder, const QString &fileName) override
    {
        QFileDialog dialog(owner, title, folder, QStringLiteral("CSV files (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }
};

IFileChooser *&ChooserSlot()
{
    static IFileChooser *chooser = nullptr;
    return chooser;
}

TOwnProgramOpener &OpenerSlot()
{
    static TOwnProgramOpener opener;
    return opener;
}

} // namespace

TProcessingCenterLink &ProcessingCenterLink()
{
    static TProcessingCenterLink link;
    return link;
}

void FlashProcessingCenterSend(QObject *guard)
{
    if (!ProcessingCenterLink().HighlightSend)
        return;
    struct TStep
    {
        int At;
        bool On;
        bool Front;
    };
    static const TStep steps[] = {{0, true, false},   {500, false, false}, {750, true, false},
                                  {1250, false, false}, {1500, true, true},  {2000, false, false}};
    for (const TStep &step : steps) {
        QTimer::singleShot(step.At, guard, [step] {
            const TProcessingCenterLink &link = ProcessingCenterLink();
            if (link.HighlightSend)
                link.HighlightSend(step.On);
            if (step.Front && link.ShowInFront)
                link.ShowInFront();
        });
    }
}

std::function<void()> &StartNewClientHook()
{
    static std::function<void()> hook;
    return hook;
}

IFileChooser &FileChooser()
{
    static TSystemFileChooser system;
    return ChooserSlot() ? *ChooserSlot() : system;
}

void SetFileChooser(IFileChooser *chooser) { ChooserSlot() = chooser; }

bool OpenInOwnProgram(const QString &file)
{
    if (OpenerSlot())
        return OpenerSlot()(file);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void SetOwnProgramOpener(TOwnProgramOpener opener) { OpenerSlot() = std::move(opener); }
