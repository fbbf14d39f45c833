#pragma once

// Where the send window reaches the screens above or beside it, and the two platform services it
// asks (the system file dialogs, opening a file in its own program). Each hook is set once at start
// by the program's wiring; all are called on the GUI thread; an unset hook means that step is
// skipped (and said once in the log). Tests set their own.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

// The Processing Center's controls as the send window uses them. Pending for the Processing Center
// window, which fills them when it lands.
struct TProcessingCenterLink
{
    // Continue step 4: the send-steps control shows no active step.
    std::function<void()> ClearSendSteps;
    // Continue step 7: the queue count on its labels, whether the batch holds a CSV file, and its
    // beta switch enabled.
    std::function<void(int queued, bool batchHasCsv)> ShowQueued;
    // Show it and bring it to the front.
    std::function<void()> ShowInFront;
    // The focus highlight of its "Send to Cloud" button on or off.
    std::function<void(bool on)> HighlightSend;
    // Its "Send to Cloud" button takes the focus (the send window closed; each step of the flash).
    std::function<void()> FocusSend;
    // Whether its "Send to Cloud" button can be clicked now (no send running).
    std::function<bool()> SendEnabled;
};
TProcessingCenterLink &ProcessingCenterLink();

// The Processing Center's "Send to Cloud" button pointed out, the button focused at each step (when
// FocusSend is set):
// - after the send window queued statements (spQueued): on 500 ms, off 250, on 500, off 250, on with
//   the window to the front again, 500 ms, off;
// - after the portal inbox's "Continue to send" (spTwice): on 500 ms, off 250, on 500, then off with
//   the window to the front again.
// The steps run on a program timer (objectName "ProcessingCenterSendFlash") owned by guard, so the
// program keeps running meanwhile and a wait holds them back; the timer goes after the last step.
// Returns the timer; nothing (and null) without HighlightSend.
class TProgramTimer;
enum class TSendPointOut { spQueued, spTwice };
TProgramTimer *FlashProcessingCenterSend(QObject *guard, TSendPointOut pattern = TSendPointOut::spQueued);

// "+  New client": shows the clients window in front and starts a new client; the button stays
// hidden while it is not set.
std::function<void()> &StartNewClientHook();
// Closes the clients window when it shows: the send window's show does.
std::function<void()> &CloseClientsWindowHook();

// The system file dialogs. Tests install a chooser that answers without a window.
class IFileChooser
{
public:
    virtual ~IFileChooser() = default;
    // Several existing PDF or CSV files; empty when cancelled.
    virtual QStringList OpenStatements(QWidget *owner, const QString &title, const QString &folder) = 0;
    // A path to save the CSV template to; empty when cancelled.
    virtual QString SaveCsvTemplate(QWidget *owner, const QString &title, const QString &folder,
                                    const QString &fileName) = 0;
};
IFileChooser &FileChooser();
// Test seam: replaces the chooser (nullptr restores the system dialogs).
void SetFileChooser(IFileChooser *chooser);

// Hands a file to the program the desktop uses for it; false when the desktop could not.
using TOwnProgramOpener = std::function<bool(const QString &file)>;
bool OpenInOwnProgram(const QString &file);
// Test seam: replaces the opener (an empty function restores the desktop's).
void SetOwnProgramOpener(TOwnProgramOpener opener);

// What the browser module gives the send window once it has started (uBrowserModule.h); empty before.
struct TPreviewWeb
{
    // Shows the preview of an existing file modally above the owner (web/uFilePreview.h).
    std::function<void(const QString &file, QWidget *owner)> Show;
};
TPreviewWeb &PreviewWeb();
// The preview of an existing file (nothing for a missing one). Where the browser windows cannot be
// loaded the file goes to its own program, as the preview hands it over when it cannot show it.
void OpenFilePreview(const QString &file, QWidget *owner);
// What the preview and its card say when the desktop did not open the file. either: after the
// preview could not show it.
QString PreviewNotOpenedText(const QString &file, bool either);
