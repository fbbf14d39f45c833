#pragma once

// The Activity window: a small tool window that shows, line by line, what the program is doing
// right now. Its memo (MemoCommunication) is the program-wide progress log that any part of the
// program appends to. The window writes its opening text to Status.txt of the activity folder,
// runs the site's start-up script of that folder, keeps its size and place per account and
// computer, and sits at the right edge of its screen with the newest line in view.
//
// Threads: the window and its memo belong to the GUI thread. Other threads use CommAddLine and the
// other Comm* calls, which queue to the GUI thread.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

class QPaintDevice;
class QRect;

// The folder of the window's files, with a trailing separator: the roaming application-data
// folder's Tavrel folder when tavrel.ini is there; else the last non-empty line of path.txt beside
// the program; else the default Tavrel folder.
QString ActivityFolder();
// The account and computer part of the bounds file's name: "user-computer", every character but
// "-", 0-9, A-Z, "_" and a-z made "_".
QString CommUserPart();
QString CommBoundsFileName();
// The opening text of the window and of Status.txt.
QStringList CommOpeningLines();

// The header band: "Activity", the subtitle and the program version, laid out from their fonts'
// metrics in the coordinates of the header's paint box (kCommHeaderBoxInset wider than the header
// on each side). The version keeps its place at the right; the subtitle gets the room left of it and
// the title the room of the whole line, each cut with "…" when it does not fit.
struct TCommHeaderText
{
    QString Text;      // as painted; empty when nothing fits
    QPointF Baseline;  // where it is drawn
    QRectF Painted;    // the rectangle its glyphs cover
};
struct TCommHeaderLayout
{
    TCommHeaderText Title;
    TCommHeaderText Subtitle;
    TCommHeaderText Version;
};
inline constexpr int kCommHeaderBoxInset = 7;
QFont CommHeaderTitleFont();
QFont CommHeaderTextFont();
// device gives the metrics (the header itself, or an image at another pixel ratio); a null version
// is the program's own.
TCommHeaderLayout LayoutCommHeader(qreal boxWidth, QPaintDevice *device, const QString &version = QString());
// The header's width (the window's client width) at which its subtitle and version show whole.
int CommHeaderFullWidth(QPaintDevice *device, const QString &version = QString());

// Bounds kept within the desktop: width at least 260, height at least 160, left within the desktop
// (up to 120 px before its right edge), top within it (up to 80 px before its bottom edge).
QRect ClampCommBounds(const QRect &saved, const QRect &desktop);
// Placed in the work area: at most its size less 16, at least 8 px below its top and 8 px above its
// bottom, ending 8 px inside its right edge.
QRect FitCommRect(const QRect &bounds, const QRect &workArea);

// Whether the site's start-up script may run: a regular file owned by this account (or root) that
// no one else can write, in a folder owned likewise that no one else can write.
bool IsTrustedStartupScript(const QString &path, QString *why = nullptr);
// Runs the script without a shell reading its name, hidden, in its folder, waiting up to waitMs
// (then it is stopped). True when it ran to its end. What ran and how it ended goes to the log.
// Any thread; the window runs it on a worker inside the wait loop.
bool RunStartupScript(const QString &path, int waitMs);

// The memo: read-only rich text whose newest line is always in view.
class TCommMemo : public QTextEdit
{
    Q_OBJECT

public:
    explicit TCommMemo(QWidget *parent = nullptr);

    void AddLine(const QString &line);
    void AddBoldLine(const QString &line);
    // Replaces the last line (adds one when the memo is empty).
    void ReplaceLastLine(const QString &line);
    void SetLines(const QStringList &lines);
    // Takes out the newest run of lines equal to these, one after another; nothing when the memo
    // holds no such run. The lines around it stay as they are.
    void TakeBackLines(const QStringList &lines);
    QStringList Lines() const;
    // Text margins of 9 px left and right, 5 px top and 3 px bottom; set only when they differ.
    void SetMargins();
    QMargins Margins() const { return viewportMargins(); }

private:
    void ScrollToEnd();
};

class TfCommunication : public QWidget
{
    Q_OBJECT

public:
    // restoreProgress: started with "/restoreprogress": the window keeps its designed bounds,
    // saves none and removes two older bounds files when it closes.
    explicit TfCommunication(bool restoreProgress = false, QWidget *parent = nullptr);
    ~TfCommunication() override;

    TCommMemo *MemoCommunication() const { return FMemo; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void RestoreCommBounds();
    void SaveCommBounds();
    void FitCommToWorkArea();
    void RemoveOlderBoundsFiles();

    TCommMemo *FMemo = nullptr;
    bool FRestoreProgress = false;
};

// The one window (created by the program start); nullptr before it exists and after it is gone.
TfCommunication *fCommunication();
// Creates the one window when it does not exist yet; GUI thread.
TfCommunication *CreateCommunicationWindow(bool restoreProgress);

// The progress log from any thread: on the GUI thread at once, from others queued to it. Added
// lines also go to the program's log ("Activity: " and the line), also while the window does not
// exist; the other calls do nothing then.
void CommAddLine(const QString &line);
void CommAddBoldLine(const QString &line);
void CommReplaceLastLine(const QString &line);
void CommSetLines(const QStringList &lines);
// A step's lines that are no longer true (a wait that ended, a screen the user left) taken out.
void CommTakeBackLines(const QStringList &lines);
void CommClear();
// Shows and raises the window, or hides it.
void CommShow();
void CommHide();

// How long the start-up waits for the site's script.
inline constexpr int kStartupScriptWaitMs = 60000;
