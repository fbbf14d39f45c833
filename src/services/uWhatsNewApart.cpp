#include "uWhatsNewApart.h"

#include "uWhatsNewHost.h"
#include "uWhatsNewPipe.h"

#include "platform/uClock.h"
#include "ui/uKeysForWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QWidget>

namespace {

constexpr int kEndWaitMs = 5000;   // how long a program that ends waits for the window's process

QString &ChildOverride()
{
    static QString path;
    return path;
}

QPointer<QProcess> g_child;

// The window the child's stands over: the one the program names, else its active one, else its
// first visible window.
QWidget *OverWindow()
{
    if (QWidget *over = WhatsNewHooks().ApartWindowOver ? WhatsNewHooks().ApartWindowOver() : nullptr; over && over->isVisible())
        return over;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            return w;
    return nullptr;
}

// The program's windows take no input while the child's window is up, as a modal window's
// would block them; a click on one of them brings the child's window to the front.
class TInputBlock : public QObject
{
public:
    explicit TInputBlock(std::function<void()> clicked) : FClicked(std::move(clicked)) { qApp->installEventFilter(this); }
    ~TInputBlock() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
            if (FClicked)
                FClicked();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            // The keys typed for the window before it had the keyboard are kept for it (a key the
            // program's wait loop left queued comes here): the hold takes them.
            return !KeysHeldForWindow();
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        case QEvent::Close:
            return event->spontaneous();   // the window manager's close of a blocked window
        default:
            return false;
        }
    }

private:
    std::function<void()> FClicked;
};

// One showing in the child: what its lines said, carried out as they come.
class TChildShowing
{
public:
    TChildShowing(const TWNWindowStart &start, QProcess &child) : FStart(start), FChild(child), FDontShow(start.DontShow) {}

    void Read()
    {
        while (FChild.canReadLine())
            Take(ParseWhatsNewChildLine(FChild.readLine(64 * 1024)));
    }
    void Ended()
    {
        Read();
        if (!FClosed)
            qInfo("whatsnew: the window's process ended before its window closed (%s, exit code %d)",
                  FChild.exitStatus() == QProcess::CrashExit ? "crashed or killed" : "exited", FChild.exitCode());
    }
    QString How() const { return FHow.isEmpty() ? QStringLiteral("x") : FHow; }
    bool DontShow() const { return FDontShow; }
    bool PageShown() const { return FPageShown; }
    bool FellBack() const { return FFellBack; }

private:
    void Take(const TWNChildLine &line)
    {
        using K = TWNChildLine::TKind;
        TWhatsNewHost &host = DirectWhatsNewHost();
        switch (line.Kind) {
        case K::None:
            return;
        case K::Event:
            if (line.Action == QLatin1String("page"))
                FPageShown = true;
            if (line.Action == QLatin1String("fallback"))
                FFellBack = true;
            host.Event(line.Action, line.Target, line.Details, line.Result, line.Ms);
            return;
        case K::Timing:
            host.TimingNote(line.Text);
            return;
        case K::Academy:
            if (FStart.AcademyOffered)
                host.OpenAcademy();
            return;
        case K::Link:
            host.OpenLink(line.Text);   // only http, https and mailto
            return;
        case K::Dismiss:
            FDontShow = line.On;
            host.StoreDismissal(FStart.Entry.Id, line.On);
            return;
        case K::Ready:
            if (FReady)
                return;
            FReady = true;
            Send({TWNProgramLine::TKind::Keys, TakeKeysHeldForWindow()});
            return;
        case K::Closed:
            FClosed = true;
            FHow = line.How;
            FDontShow = line.DontShow;
            FPageShown = line.PageShown;
            FFellBack = line.FellBack;
            return;
        }
    }

public:
    void Send(const TWNProgramLine &line)
    {
        if (FChild.state() == QProcess::Running)
            FChild.write(WhatsNewProgramLine(line));
    }

private:
    const TWNWindowStart FStart;
    QProcess &FChild;
    bool FReady = false, FClosed = false;
    QString FHow;
    bool FDontShow;
    bool FPageShown = false, FFellBack = false;
};

} // namespace

QString WhatsNewChildProgram()
{
    if (!ChildOverride().isEmpty())
        return ChildOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrel-whatsnew"));
}

void SetWhatsNewChildProgramForTests(const QString &path) { ChildOverride() = path; }

bool WhatsNewApartOpen() { return g_child != nullptr; }

qint64 WhatsNewChildProcessId() { return g_child ? g_child->processId() : 0; }

bool ShowWhatsNewApart(const TWNEntry &entry, const QString &base, bool automatic)
{
    if (g_child)
        return true;   // nothing while one is open
    const QString program = WhatsNewChildProgram();
    if (!QFileInfo(program).isExecutable())
        return false;
    const TWNWindowStart start = WhatsNewWindowStart(entry, base, automatic);
    QWidget *over = OverWindow();
    QProcess child;
    child.setProgram(program);
    child.setArguments(WhatsNewChildArguments(start, over ? quint64(over->winId()) : 0));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(10000)) {
        qInfo("whatsnew: %s did not start (%s); the window shows in the program", qPrintable(program),
              qPrintable(child.errorString()));
        return false;
    }
    g_child = &child;
    WhatsNewUpdatedShown(start);
    const qint64 opened = TClock::TickCount();
    LogWhatsNewOpened(start);
    TChildShowing showing(start, child);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&showing] { showing.Read(); });
    QObject::connect(&child, &QProcess::finished, &loop, [&loop] { loop.quit(); });
    {
        TInputBlock block([&showing] { showing.Send({TWNProgramLine::TKind::Raise, {}}); });
        if (child.state() == QProcess::Running)
            loop.exec();
    }
    // The program ends with the window up: the end of its standard input closes the window, and its
    // process ends with the browser's files written.
    if (child.state() == QProcess::Running) {
        child.closeWriteChannel();
        if (!child.waitForFinished(kEndWaitMs))
            child.kill();
        child.waitForFinished(1000);
    }
    showing.Ended();
    g_child = nullptr;
    LogWhatsNewClosed(start.Entry, showing.How(), TClock::TickCount() - opened, showing.DontShow(), showing.PageShown(),
                      showing.FellBack());
    return true;
}
