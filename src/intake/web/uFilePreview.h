#pragma once

// TfFilePreview: a modal window in which the user looks at a statement file before it is sent. A PDF
// is drawn by pdf.js in a page of ours inside the embedded browser; a CSV file is shown as an HTML
// table. The page reaches the one file through a URL scheme of ours and nothing else: no network, no
// file:// access, no context menu or developer tools. When the browser cannot be used, cannot load
// the page or pdf.js cannot open the PDF, the file goes to its own program and the window closes; when the desktop cannot open it
// either, the window stays and says so.
// GUI thread.

#include <QDialog>
#include <QString>

class QTimer;
class QWebEngineView;
class TCardButton;

// Registers the scheme the preview pages are served from. Must run before the application object
// is made (the program's main and the tests' set-up call it).
void RegisterPreviewScheme();

// Whether the embedded browser can be used here; tests may answer for it.
bool PreviewBrowserUsable();
void SetPreviewBrowserUsableForTests(std::optional<bool> usable);

// Lets the browser's renderer run without its sandbox (tests run as root; the program never does).
void AllowUnsandboxedRendererForTests();

class TfFilePreview : public QDialog
{
    Q_OBJECT
public:
    TfFilePreview(const QString &file, QWidget *owner);
    ~TfFilePreview() override;

    QString File() const { return FFile; }
    QWebEngineView *Browser() const { return FBrowser; }
    // For tests: true once the page told us it shows the file (pages drawn, or the table loaded).
    bool PageShown() const { return FShown; }
    // For tests: true while the window says that the file could be neither shown nor handed over.
    bool SaysNotOpened() const { return FNote && FNote->isVisible(); }

signals:
    void PageReady();
    void HandedToOwnProgram();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Build();
    void PlaceButtons();
    void AttachTimer();
    void LoadFailed(const QString &why);
    // The file could be neither shown here nor handed over: the window says so in place of the page.
    void ShowNotOpened();
    void OpenClick();
    void PageTitleChanged(const QString &title);

    QString FFile;
    QWidget *FHead = nullptr;
    QWidget *FHost = nullptr;
    QWidget *FFoot = nullptr;
    QWebEngineView *FBrowser = nullptr;
    QTimer *FAttach = nullptr;
    TCardButton *FBtnClose = nullptr;
    TCardButton *FBtnOpen = nullptr;
    QWidget *FNote = nullptr;
    QWidget *FNoteTitle = nullptr;
    QWidget *FNoteBody = nullptr;
    bool FShown = false;
    bool FHandedOver = false;
};

// Shows the preview of an existing file modally above the owner; nothing for a missing file.
void ShowFilePreview(const QString &file, QWidget *owner);
