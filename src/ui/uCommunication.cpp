/*
 * Shows a small log window and lets code on other threads write to it. The Comm functions pack
 * their work into a lambda that OnWindow runs on the main thread; without a window the work is
 * dropped, so CreateCommunicationWindow has to come first. Building the window writes the status
 * file, runs the site's start-up script if there is one, and only then settles the window's place.
 * Closing it either saves the bounds or, in restore mode, removes older bounds files. The header
 * layout and the bounds arithmetic are free functions that take their sizes as arguments and leave
 * the window's state alone.
 */
#include "uCommunication.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"

#include "platform/uAppVersion.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "uFonts.h"
#include "uPalette.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>

#include <unistd.h>

namespace {

constexpr int kDesignLeft = 1207;
constexpr int kDesignTop = 309;
constexpr int kDesignWidth = 304;
constexpr int kDesignHeight = 193;
constexpr int kHeaderHeight = 51;

// A QPointer turns null by itself when the window is destroyed, so later calls find no window
// instead of a dangling pointer.
QPointer<TfCommunication> gWindow;

// Accepts a backslash as well, because a folder read from path.txt may end in one.
QString WithTrailingSeparator(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

// The gradient band with the window's title, subtitle and the program version. It paints a box 7 px
// wider than itself on each side, as the layout's coordinates are the box's.
class TCommHeader : public QWidget
{
public:
    explicit TCommHeader(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("CommHeader"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // After this shift, x is counted from the box's left edge, as LayoutCommHeader counts it.
        // A text at box position 21 appears 14 px from the widget's own edge.
        p.translate(-kCommHeaderBoxInset, 0);
        const qreal boxWidth = width() + 2 * kCommHeaderBoxInset;
        QLinearGradient gradient(0, 0, boxWidth, 0);
        gradient.setColorAt(0, CardColors::Brand);
        gradient.setColorAt(1, CardColors::HeaderTop);
        p.fillRect(QRectF(0, 0, boxWidth, height()), gradient);
        // Worked out anew at each paint, so the shortening of the texts follows the current width.
        const TCommHeaderLayout layout = LayoutCommHeader(boxWidth, this);
        const auto draw = [&p](const QFont &font, const QColor &colour, const TCommHeaderText &text) {
            if (text.Text.isEmpty())
                return;
            p.setFont(font);
            p.setPen(colour);
            p.drawText(text.Baseline, text.Text);
        };
        draw(CommHeaderTitleFont(), Qt::white, layout.Title);
        draw(CommHeaderTextFont(), CardColors::BannerSubtitle, layout.Subtitle);
        draw(CommHeaderTextFont(), CardColors::BannerSubtitle, layout.Version);
    }
};

// Replaces the whole file. If it can't be opened, the status is silently left out and start-up
// goes on.
void WriteStatusFile(const QStringList &lines)
{
    const QString folder = ActivityFolder();
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("Status.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QString &line : lines)
        out << line << '\n';
}

// The window is tested inside the lambda, on the main thread, because it may be gone by the time a
// queued call runs. For the same reason callers capture their text by value: the lambda can
// outlive the call that made it.
void OnWindow(std::function<void(TfCommunication *)> fn)
{
    RunOnMainThread(
        [fn = std::move(fn)] {
            if (gWindow)
                fn(gWindow);
        },
        TRunOnMain::NowIfOnMainThread);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files

QString ActivityFolder()
{
    // A tavrel.ini in the roaming folder decides at once. Otherwise the folder comes from path.txt
    // beside the program, and from the default data root when that file is missing or blank.
    const QString roaming = WithTrailingSeparator(RoamingAppDataDir()) + QStringLiteral("Tavrel/");
    if (QFileInfo::exists(roaming + QStringLiteral("tavrel.ini")))
        return roaming;
    QString folder = DefaultDataRoot();
    QFile pathFile(QDir(ProgramDir()).filePath(QStringLiteral("path.txt")));
    if (pathFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&pathFile);
        // The last line that isn't blank wins: "/a", a blank line and "/b" give "/b/".
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty())
                folder = line;
        }
    }
    return WithTrailingSeparator(folder);
}

// Makes a file name part from the account and the computer: "user 1" on "PC.lan" becomes
// "user_1-PC_lan". The replacement is one-way, so names that differ only in replaced characters
// share the same part.
QString CommUserPart()
{
    QString user = OsUserName().trimmed();
    if (user.isEmpty())
        user = QStringLiteral("user");
    QString part = user + QLatin1Char('-') + ComputerName().trimmed();
    for (QChar &c : part) {
        const char16_t u = c.unicode();
        const bool keep = u == '-' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!keep)
            c = QLatin1Char('_');
    }
    return part;
}

// With the account and computer in the name, users who share a data folder keep separate window
// positions.
QString CommBoundsFileName()
{
    return ActivityFolder() + QStringLiteral("Tavrel-Communication-") + CommUserPart() + QStringLiteral(".INI");
}

QStringList CommOpeningLines()
{
    return {QStringLiteral("Tavrel \u00B7 Part of the V.A.R.O. Vezid"), QString(),
            QStringLiteral("Version: ") + AppFileVersion(), QString()};
}

QFont CommHeaderTitleFont()
{
    return UiSemiboldFont(15);
}

QFont CommHeaderTextFont()
{
    return UiFont(11);
}

namespace {

// Places one text with its top-left at (left, top), cut with "…" to the room it has; nothing when
// not even the ellipsis fits.
TCommHeaderText PlaceHeaderText(const QString &text, qreal left, qreal top, qreal room, const QFontMetricsF &metrics)
{
    TCommHeaderText placed;
    if (room <= 0)
        return placed;
    placed.Text = metrics.elidedText(text, Qt::ElideRight, room);
    if (placed.Text.isEmpty())
        return placed;
    // drawText places text by its baseline, so the font's ascent is added to the wanted top.
    placed.Baseline = QPointF(left, top + metrics.ascent());
    const QRectF ink = metrics.tightBoundingRect(placed.Text);
    // Covers both the advance width and the ink, as glyphs can stick out on either side. With left
    // 21, ink from -1 to 41 and an advance of 40, the rectangle starts at 20 and is 42 wide.
    placed.Painted = QRectF(left + std::min<qreal>(ink.left(), 0), top,
                            std::max(metrics.horizontalAdvance(placed.Text), ink.right()) - std::min<qreal>(ink.left(), 0),
                            metrics.height());
    return placed;
}

} // namespace

namespace {

constexpr qreal kHeadLeft = 21;     // the title and subtitle start here
constexpr qreal kHeadRight = 19;    // the version ends this far from the box's right edge
constexpr qreal kHeadGap = 8;       // least room between the subtitle and the version

QString HeaderSubtitle() { return QStringLiteral("Live log \u00B7 what Tavrel is doing right now"); }

// A null version stands for the program's own; a string that is empty but not null is taken as
// given.
QString HeaderVersion(const QString &version)
{
    return QStringLiteral("v") + (version.isNull() ? AppFileVersion() : version);
}

} // namespace

// The smallest widget width at which subtitle and version both fit uncut. Texts of 200 and 40 px
// need a box of 21 + 200 + 8 + 40 + 19 = 288, and the box overhangs the widget by 7 px on each
// side, which leaves 274. The sum mirrors LayoutCommHeader, so both must use the same margins.
int CommHeaderFullWidth(QPaintDevice *device, const QString &version)
{
    const QFontMetricsF text(CommHeaderTextFont(), device);
    const qreal box = kHeadLeft + text.horizontalAdvance(HeaderSubtitle()) + kHeadGap
                      + text.horizontalAdvance(HeaderVersion(version)) + kHeadRight;
    // Rounded up, because losing a fraction of a pixel would already bring the ellipsis.
    return int(std::ceil(box)) - 2 * kCommHeaderBoxInset;
}

TCommHeaderLayout LayoutCommHeader(qreal boxWidth, QPaintDevice *device, const QString &version)
{
    constexpr qreal kLeft = kHeadLeft;
    constexpr qreal kRight = kHeadRight;
    constexpr qreal kTitleTop = 6;
    constexpr qreal kTextTop = 27;
    constexpr qreal kGap = kHeadGap;
    const QFontMetricsF title(CommHeaderTitleFont(), device);
    const QFontMetricsF text(CommHeaderTextFont(), device);
    const QString versionText = HeaderVersion(version);

    TCommHeaderLayout layout;
    // The version keeps its place at the right as long as the box has room for it beside the margin.
    const qreal versionWidth = text.horizontalAdvance(versionText);
    // The version is placed first and the subtitle gets what remains. In a box of 318 a 40 px
    // version starts at 259, which leaves 259 - 8 - 21 = 230 for the subtitle. In a very narrow
    // box the version is held at the left margin and shortened, and the subtitle's room turns
    // negative, so it is left out.
    const qreal versionLeft = std::max(kLeft, boxWidth - kRight - versionWidth);
    layout.Version = PlaceHeaderText(versionText, versionLeft, kTextTop, boxWidth - kRight - versionLeft, text);
    // When not even a shortened version fits, the subtitle may run to the right margin.
    const qreal subtitleRoom = (layout.Version.Text.isEmpty() ? boxWidth - kRight : versionLeft - kGap) - kLeft;
    layout.Subtitle = PlaceHeaderText(HeaderSubtitle(), kLeft,
                                      kTextTop, subtitleRoom, text);
    layout.Title = PlaceHeaderText(QStringLiteral("Activity"), kLeft, kTitleTop, boxWidth - kRight - kLeft, title);
    return layout;
}

// Brings saved bounds back within reach after a change of screens. The left edge stays at least
// 120 px and the top at least 80 px before the desktop's far edges: on a 1920 px wide desktop
// starting at 0, a saved left of 3000 becomes 1800. The outer max comes last, so the near edge
// wins on a tiny desktop. Oversized bounds are not cut here; FitCommRect does that.
QRect ClampCommBounds(const QRect &saved, const QRect &desktop)
{
    const int width = std::max(saved.width(), 260);
    const int height = std::max(saved.height(), 160);
    const int left = std::max(desktop.left(), std::min(saved.left(), desktop.left() + desktop.width() - 120));
    const int top = std::max(desktop.top(), std::min(saved.top(), desktop.top() + desktop.height() - 80));
    return QRect(left, top, width, height);
}

// Docks the window 8 px from the right edge of the work area, whatever its left was, and keeps 8
// px free above and below. In a 1920 x 1040 area at 0,0, a 304 x 193 window with top 1000 moves to
// left 1608, top 839.
QRect FitCommRect(const QRect &bounds, const QRect &workArea)
{
    // Taking off both 8 px gaps here guarantees that moving the window up further down can't push
    // it above the upper gap.
    const int height = std::min(bounds.height(), workArea.height() - 16);
    const int width = std::min(bounds.width(), workArea.width() - 16);
    // Added up by hand because QRect::bottom() is one less than top plus height.
    const int workBottom = workArea.top() + workArea.height();
    int top = std::max(bounds.top(), workArea.top() + 8);
    if (top + height > workBottom - 8)
        top = workBottom - 8 - height;
    const int left = workArea.left() + workArea.width() - 8 - width;
    return QRect(left, top, width, height);
}

// Decides whether the script may run, by owner and write permissions of the file and of the folder
// that holds it. The checks stop at the first failure, and its reason goes to why, which may be
// null.
bool IsTrustedStartupScript(const QString &path, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const uint me = static_cast<uint>(::geteuid());
    // Root counts beside the account the program runs as, since root could change the file whoever
    // owns it.
    const auto trustedOwner = [me](const QFileInfo &info) { return info.ownerId() == me || info.ownerId() == 0; };
    const auto othersWrite = [](const QFileInfo &info) {
        return info.permission(QFile::WriteGroup) || info.permission(QFile::WriteOther);
    };
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile())
        return refuse(QStringLiteral("not a regular file"));
    if (!trustedOwner(file))
        return refuse(QStringLiteral("owned by another account"));
    if (othersWrite(file))
        return refuse(QStringLiteral("others can change it"));
    // The folder matters as much as the file: on Unix, write access to a folder is enough to
    // replace a file in it, without any right to the file itself.
    const QFileInfo folder(file.absolutePath());
    if (!trustedOwner(folder))
        return refuse(QStringLiteral("its folder is owned by another account"));
    if (othersWrite(folder))
        return refuse(QStringLiteral("others can change its folder"));
    return true;
}

// Blocks the calling thread for up to 5 s to start, waitMs to run and 2 s to stop, so it belongs
// on a worker. Refusal, failure to start and outcome all go to the server log.
bool RunStartupScript(const QString &path, int waitMs)
{
    QString why;
    if (!IsTrustedStartupScript(path, &why)) {
        qWarning("Activity: start-up script %s not run: %s", qPrintable(path), qPrintable(why));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("STARTUP"), QStringLiteral("Start-up script not run"),
                  path + QStringLiteral(": ") + why);
        return false;
    }
    // The shell reads the file's lines, never its name: the name goes over as one argument.
    QProcess process;
    // Relative paths in the script then start from its own folder, not from wherever the program
    // was launched.
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A script that tries to read input gets end of file at once instead of waiting for it until
    // the time runs out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Handing the file to sh means that it needs no execute permission and that its #! line has no
    // effect.
    process.start(QStringLiteral("/bin/sh"), {QFileInfo(path).absoluteFilePath()});
    if (!process.waitForStarted(5000)) {
        qWarning("Activity: start-up script %s could not be started", qPrintable(path));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("STARTUP"), QStringLiteral("Start-up script could not be started"), path);
        return false;
    }
    const bool finished = process.waitForFinished(waitMs);
    // The second wait lets the killed shell be collected before the QProcess goes out of scope.
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    const QString outcome = finished ? QStringLiteral("exit code %1").arg(process.exitCode())
                                     : QStringLiteral("stopped after %1 ms").arg(waitMs);
    qInfo("Activity: ran start-up script %s (%s)", qPrintable(path), qPrintable(outcome));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("STARTUP"), QStringLiteral("Ran start-up script"),
              path + QStringLiteral(": ") + outcome);
    // True means that the script came to a normal end, not that it succeeded: exit code 3 still
    // returns true and shows up in the log alone. Being stopped or ended by a signal returns
    // false.
    return finished && process.exitStatus() == QProcess::NormalExit;
}

// ---------------------------------------------------------------------------------------------
// The memo

TCommMemo::TCommMemo(QWidget *parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("MemoCommunication"));
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // The log takes the keyboard (Tab, the arrows scroll it, Ctrl+C copies): with the focus, a frame
    // in the focus blue shows it, in room kept for it all the time.
    setStyleSheet(QStringLiteral("TCommMemo { border: 2px solid transparent; }"
                                 " TCommMemo:focus { border: 2px solid " TAVREL_HEX_FOCUS_RING "; }"));
    setFont(UiFont(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, CardColors::Text);
    setPalette(pal);
    // Hooked to the text itself, so the view follows the newest line whichever method made the
    // change.
    connect(this, &QTextEdit::textChanged, this, [this] {
        SetMargins();
        ScrollToEnd();
    });
}

void TCommMemo::AddLine(const QString &line)
{
    // Plain text in a paragraph of its own, as typed: through append() an escaped line without a
    // tag was taken for plain text and showed "&quot;" and "&amp;", and markup would fold its blanks.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty paragraph, which the first line fills. A blank line
    // added to an empty log therefore leaves it empty, and the next line takes its place. The
    // default formats keep a bold line above from carrying over.
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
}

// The bold tag makes append() read the text as HTML, and the escaping keeps any "<" or "&" in the
// line as plain characters.
void TCommMemo::AddBoldLine(const QString &line)
{
    append(QStringLiteral("<b>") + line.toHtmlEscaped() + QStringLiteral("</b>"));
}

void TCommMemo::ReplaceLastLine(const QString &line)
{
    if (document()->isEmpty()) {
        AddLine(line);
        return;
    }
    QTextCursor cursor(document()->lastBlock());
    cursor.select(QTextCursor::BlockUnderCursor);
    // Selects again from the start to the end of the paragraph. BlockUnderCursor also takes in the
    // line break before it, and replacing that would join the new text to the line above.
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

void TCommMemo::SetLines(const QStringList &lines)
{
    clear();
    for (const QString &line : lines)
        AddLine(line);
}

// Removes the most recent run of exactly these lines and leaves the log alone if there is none. It
// searches backwards: with A, B, C, B, C, taking back B, C matches at index 3 and leaves A, B, C.
// The comparison uses plain text, so a bold line matches as well.
void TCommMemo::TakeBackLines(const QStringList &lines)
{
    const QStringList now = Lines();
    const qsizetype n = lines.size();
    qsizetype at = -1;
    // With more lines wanted than present, i starts below zero and the loop doesn't run; n > 0
    // keeps an empty list from matching.
    for (qsizetype i = now.size() - n; i >= 0 && n > 0; --i)
        if (now.mid(i, n) == lines) {
            at = i;
            break;
        }
    if (at < 0)
        return;
    const QTextBlock first = document()->findBlockByNumber(int(at));
    const QTextBlock last = document()->findBlockByNumber(int(at + n - 1));
    QTextCursor cursor(document());
    // One line break has to go along with the run, or a blank line would stay behind. Which one
    // depends on whether a line follows, a line precedes or the run is the whole log.
    if (last.next().isValid()) {
        // The run and the line break after it.
        cursor.setPosition(first.position());
        cursor.setPosition(last.next().position(), QTextCursor::KeepAnchor);
    } else if (first.previous().isValid()) {
        // The last lines: the line break before them and the run.
        cursor.setPosition(first.position() - 1);
        // A block's length counts its closing separator, so one less is the end of its text.
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    } else {
        clear();
        return;
    }
    cursor.removeSelectedText();
}

QStringList TCommMemo::Lines() const
{
    // An empty document still has one paragraph; without this test it would be reported as one
    // blank line.
    if (document()->isEmpty())
        return {};
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void TCommMemo::SetMargins()
{
    const QMargins wanted(9, 5, 9, 3);
    // Called on each text change and window resize, so it skips the new layout when the margins
    // already fit.
    if (viewportMargins() != wanted)
        setViewportMargins(wanted);
}

void TCommMemo::ScrollToEnd()
{
    if (QScrollBar *bar = verticalScrollBar())
        bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------------------------------------
// The window

TfCommunication::TfCommunication(bool restoreProgress, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
    , FRestoreProgress(restoreProgress)
{
    setObjectName(QStringLiteral("fCommunication"));
    setWindowTitle(QStringLiteral("  Activity"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // As designed, but never so narrow that the header's line is cut (the fonts here are wider than
    // the design's).
    setMinimumWidth(std::max(260, CommHeaderFullWidth(this)));
    setGeometry(kDesignLeft, kDesignTop, std::max(kDesignWidth, minimumWidth()), kDesignHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new TCommHeader(this);
    header->setFixedHeight(kHeaderHeight);
    layout->addWidget(header);
    FMemo = new TCommMemo(this);
    layout->addWidget(FMemo, 1);
    FMemo->SetMargins();

    // The opening lines pass through the memo just to be written to the status file; the start-up
    // text replaces them straight after.
    FMemo->SetLines(CommOpeningLines());
    WriteStatusFile(FMemo->Lines());
    FMemo->SetLines({QStringLiteral("Starting Tavrel..."), QString()});

    const QString script = ActivityFolder() + QStringLiteral("Startup.sh");
    if (QFileInfo::exists(script)) {
        // The site's script may take its time: it runs on a worker while the wait loop keeps the
        // windows painted, never on the GUI thread.
        TMainThreadWaitOptions wait;
        wait.SlowNetworkToast = false;   // no connection is involved
        // The script path is captured by reference, so this relies on the wait not returning
        // before the worker is done with it. The result of RunStartupScript is dropped because it
        // logs its own outcome.
        const TWorkerWaitResult ran =
            WaitForWorker([&script] { RunStartupScript(script, kStartupScriptWaitMs); }, wait);
        if (ran.Error)
            qWarning("Activity: start-up script %s ended with an error of its runner", qPrintable(script));
    }

    // Fitting comes last, as the restored size may be larger than the present screen. In restore
    // mode the designed geometry is used instead of the saved one.
    if (!FRestoreProgress)
        RestoreCommBounds();
    FitCommToWorkArea();
}

TfCommunication::~TfCommunication() = default;

void TfCommunication::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FMemo)
        FMemo->SetMargins();
}

// No delete-on-close is set here, so closing merely hides the window and it goes on collecting
// lines.
void TfCommunication::closeEvent(QCloseEvent *event)
{
    if (FRestoreProgress)
        RemoveOlderBoundsFiles();
    else
        SaveCommBounds();
    QWidget::closeEvent(event);
}

// A value missing from the file falls back to the present geometry, so a first start keeps the
// designed place. Errors are logged and swallowed, so a bad file can't stop the window from being
// built.
void TfCommunication::RestoreCommBounds()
{
    try {
        const TIniFile ini(CommBoundsFileName());
        const QRect now = geometry();
        const QString section = QStringLiteral("Window");
        const QRect saved(ini.ReadInteger(section, QStringLiteral("Left"), now.left()),
                          ini.ReadInteger(section, QStringLiteral("Top"), now.top()),
                          ini.ReadInteger(section, QStringLiteral("Width"), now.width()),
                          ini.ReadInteger(section, QStringLiteral("Height"), now.height()));
        const QScreen *screen = QGuiApplication::primaryScreen();
        // The virtual geometry spans the screens of the desktop, so a position on a second monitor
        // is accepted.
        const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
        setGeometry(ClampCommBounds(saved, desktop));
    } catch (...) {
        LogSwallowed("uCommunication: RestoreCommBounds");
    }
}

// geometry() leaves out the window frame, just as setGeometry() does on restoring, so the window
// doesn't creep by the frame's size from one session to the next.
void TfCommunication::SaveCommBounds()
{
    try {
        TIniFile ini(CommBoundsFileName());
        const QRect bounds = geometry();
        const QString section = QStringLiteral("Window");
        ini.WriteInteger(section, QStringLiteral("Left"), bounds.left());
        ini.WriteInteger(section, QStringLiteral("Top"), bounds.top());
        ini.WriteInteger(section, QStringLiteral("Width"), bounds.width());
        ini.WriteInteger(section, QStringLiteral("Height"), bounds.height());
    } catch (...) {
        LogSwallowed("uCommunication: SaveCommBounds");
    }
}

void TfCommunication::FitCommToWorkArea()
{
    // The centre may lie on no screen at all, and then the primary one is used. With no screen
    // whatever, the geometry stays as it is.
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(FitCommRect(geometry(), screen->availableGeometry()));
}

void TfCommunication::RemoveOlderBoundsFiles()
{
    // This name lacks the account and computer part, so the file that SaveCommBounds writes isn't
    // touched.
    const QString name = QStringLiteral("Tavrel-Communication.INI");
    for (const QString &path : {QDir(DefaultDataRoot()).filePath(name), QDir::current().filePath(name)}) {
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

// ---------------------------------------------------------------------------------------------
// The one window and the calls from anywhere

TfCommunication *fCommunication()
{
    return gWindow.data();
}

TfCommunication *CreateCommunicationWindow(bool restoreProgress)
{
    // While a window exists, it is returned and restoreProgress is ignored. The pointer is set
    // after the constructor has returned, so Comm calls handled during the script's wait still
    // find no window.
    if (!gWindow)
        gWindow = new TfCommunication(restoreProgress);
    return gWindow;
}

void CommAddLine(const QString &line)
{
    // Written at once on the calling thread, so the line reaches the program's log even when there
    // is no window to show it.
    qInfo("Activity: %s", qPrintable(line));
    OnWindow([line](TfCommunication *w) { w->MemoCommunication()->AddLine(line); });
}

void CommAddBoldLine(const QString &line)
{
    qInfo("Activity: %s", qPrintable(line));
    OnWindow([line](TfCommunication *w) { w->MemoCommunication()->AddBoldLine(line); });
}

void CommReplaceLastLine(const QString &line)
{
    OnWindow([line](TfCommunication *w) { w->MemoCommunication()->ReplaceLastLine(line); });
}

void CommSetLines(const QStringList &lines)
{
    OnWindow([lines](TfCommunication *w) { w->MemoCommunication()->SetLines(lines); });
}

void CommTakeBackLines(const QStringList &lines)
{
    OnWindow([lines](TfCommunication *w) { w->MemoCommunication()->TakeBackLines(lines); });
}

void CommClear()
{
    OnWindow([](TfCommunication *w) { w->MemoCommunication()->clear(); });
}

void CommShow()
{
    OnWindow([](TfCommunication *w) {
        w->show();
        // show() does nothing for a window that is visible but covered, so it is raised as well.
        w->raise();
    });
}

void CommHide()
{
    OnWindow([](TfCommunication *w) { w->hide(); });
}
