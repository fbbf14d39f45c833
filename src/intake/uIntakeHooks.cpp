/*
 * Gives file intake its replaceable links to the rest of the program, each kept in a
 * function-local static and without a lock. File dialogs and opening a file use Qt when nothing
 * has been put in their slots; the two plain std::function hooks are empty until set, and calling
 * an empty one throws. On top of these run a timed flash of the send control and a preview that
 * falls back step by step.
 */
#include "uIntakeHooks.h"

#include "uFileInfo.h"

#include "platform/uMainThread.h"
#include "ui/browser/uBrowserModule.h"
#include "ui/uCardVariants.h"
#include "ui/uFileDialogFit.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <span>

namespace {

class TSystemFileChooser final : public IFileChooser
{
public:
    QStringList OpenStatements(QWidget *owner, const QString &title, const QString &folder) override
    {
        QFileDialog dialog(owner, title, folder,
                           QStringLiteral("Bank statements (*.pdf *.csv);;PDF files (*.pdf);;CSV files (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        FitFileNames(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }

    QString SaveCsvTemplate(QWidget *owner, const QString &title, const QString &folder, const QString &fileName) override
    {
        QFileDialog dialog(owner, title, folder, QStringLiteral("CSV files (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(fileName);
        FitFileNames(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }
};

// A reference to the pointer, so SetFileChooser can write it; null means the system dialogs. The
// slot does not own the chooser, which must stay alive until it is replaced or set back to null.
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

// Returns null when there is nothing to highlight. Otherwise the timer deletes itself after the
// last step, so a caller must not use the returned pointer later.
TProgramTimer *FlashProcessingCenterSend(QObject *guard, TSendPointOut pattern)
{
    if (!ProcessingCenterLink().HighlightSend)
        return nullptr;
    struct TStep
    {
        int At;
        bool On;
        bool Front;
    };
    static constexpr int kTickMs = 250;   // every step falls on a tick
    // Times are milliseconds and must be multiples of kTickMs, as a step at 600 would never equal
    // the running count. Here the highlight shows three times: 0-500, 750-1250 and 1500-2000. The
    // arrays are static because the timer's lambda keeps a span into them after this function has
    // returned.
    static constexpr TStep queuedSteps[] = {{0, true, false},    {500, false, false}, {750, true, false},
                                            {1250, false, false}, {1500, true, true},  {2000, false, false}};
    static constexpr TStep twiceSteps[] = {{0, true, false}, {500, false, false}, {750, true, false}, {1250, false, true}};
    const std::span<const TStep> steps = pattern == TSendPointOut::spTwice ? std::span<const TStep>(twiceSteps)
                                                                            : std::span<const TStep>(queuedSteps);
    auto *timer = new TProgramTimer(guard);
    timer->setObjectName(QStringLiteral("ProcessingCenterSendFlash"));
    timer->SetInterval(kTickMs);
    auto at = std::make_shared<int>(0);
    timer->OnTimer = [timer, at, steps] {
        for (const TStep &step : steps) {
            if (step.At != *at)
                continue;
            // Fetched anew at each step, so a link cleared during the flash is noticed.
            const TProcessingCenterLink &link = ProcessingCenterLink();
            if (link.HighlightSend)
                link.HighlightSend(step.On);
            if (link.FocusSend)
                link.FocusSend();
            if (step.Front && link.ShowInFront)
                link.ShowInFront();
        }
        *at += kTickMs;
        // For spTwice the call at 1250 raises the count to 1500, past the last step, and ends the
        // run.
        if (*at > steps.back().At) {
            timer->Stop();
            timer->deleteLater();
        }
    };
    // Without this direct call the highlight would start 250 ms late. It cannot end the run, since
    // the count only reaches 250, so Start() never revives a finished timer.
    timer->OnTimer();   // the first step at once
    timer->Start();
    return timer;
}

std::function<void()> &StartNewClientHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &CloseClientsWindowHook()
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
    // fromLocalFile keeps characters such as # in a file name from being read as parts of a URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void SetOwnProgramOpener(TOwnProgramOpener opener) { OpenerSlot() = std::move(opener); }

TPreviewWeb &PreviewWeb()
{
    static TPreviewWeb web;
    return web;
}

void OpenFilePreview(const QString &file, QWidget *owner)
{
    if (!QFileInfo::exists(file))
        return;
    if (BrowserPagesReady() && PreviewWeb().Show) {
        PreviewWeb().Show(file, owner);
        return;
    }
    const QString name = QFileInfo(file).fileName();
    qInfo("preview: %s: the browser windows are not there; the file goes to its own program", qPrintable(name));
    if (OpenInOwnProgram(file))
        return;
    qInfo("preview: the desktop did not open %s either", qPrintable(name));
    // Both ways have failed by now, so the text is asked for with either set to true.
    InformCard(QStringLiteral("This computer cannot show the file inside Tavrel"), name, PreviewNotOpenedText(file, true),
               QStringLiteral("OK"), {}, {}, {}, owner);
}

QString PreviewNotOpenedText(const QString &file, bool either)
{
    return (either ? QStringLiteral("No program on this computer opened it either.")
                   : QStringLiteral("No program on this computer opened it."))
           + QStringLiteral("\r\n\r\nThe file is in this folder:\r\n") + QDir::toNativeSeparators(FolderOfFile(file));
}
