// tavrel-whatsnew: the What's new window in a process of its own, started by the program
// (services/uWhatsNewApart) with the window's start as its arguments. The browser engine it loads
// ends with it, so the program gives all of its memory back when the window closes. What the
// window does outside itself goes to the program as lines on the standard output (services/
// uWhatsNewPipe); the program's lines come on the standard input: the keys typed for the window
// before it had the keyboard, typed into it here in order before the keys typed into it since, and
// "raise". The standard input at its end (the program is gone) closes the window.
#include "services/uTavrelApplication.h"
#include "services/uWhatsNewPipe.h"
#include "statement_page/web/uWhatsNewWindow.h"
#include "ui/browser/uBrowserModule.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kKeysWaitMs = 3000;   // how long the window waits for the program's keys once it has the keyboard

void Write(const TWNChildLine &line)
{
    const QByteArray text = WhatsNewChildLine(line);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

TWNChildLine LineOf(TWNChildLine::TKind kind)
{
    TWNChildLine line;
    line.Kind = kind;
    return line;
}

// The host of the window in this process: each call is a line to the program.
class TPipeHost : public TWhatsNewHost
{
public:
    void Event(const QString &action, const QString &target, const QString &details, const QString &result,
               qint64 ms) override
    {
        TWNChildLine line = LineOf(TWNChildLine::TKind::Event);
        line.Action = action;
        line.Target = target;
        line.Details = details;
        line.Result = result;
        line.Ms = ms;
        Write(line);
    }
    void TimingNote(const QString &text) override { WriteText(TWNChildLine::TKind::Timing, text); }
    void OpenAcademy() override { Write(LineOf(TWNChildLine::TKind::Academy)); }
    void OpenLink(const QString &address) override { WriteText(TWNChildLine::TKind::Link, address); }
    void StoreDismissal(const QString &, bool on) override
    {
        TWNChildLine line = LineOf(TWNChildLine::TKind::Dismiss);
        line.On = on;
        Write(line);
    }

private:
    static void WriteText(TWNChildLine::TKind kind, const QString &text)
    {
        TWNChildLine line = LineOf(kind);
        line.Text = text;
        Write(line);
    }
};

// The keys: this process keeps what is typed into the window from its showing on, until the
// program's keys (typed before the window had the keyboard) came; then both go to its focused box,
// the program's first.
class TWindowKeys
{
public:
    explicit TWindowKeys(TfWhatsNew &form) : FForm(form), FHold(std::make_unique<TTypedKeysHold>(TKeysHeld::Every))
    {
        FHold->KeepAimedAt(&form);
        FWait.setSingleShot(true);
        FWait.setInterval(kKeysWaitMs);
        QObject::connect(&FWait, &QTimer::timeout, &form, [this] { Deliver({}); });
    }
    // The window is shown: once it has the keyboard, the program is told.
    void Shown()
    {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &FForm, [this] { LookForKeyboard(); });
        LookForKeyboard();
    }
    void Deliver(const QList<TTypedKey> &fromProgram)
    {
        if (!FHold)
            return;
        FWait.stop();
        QList<TTypedKey> keys = fromProgram + FHold->Take();
        FHold.reset();
        if (!keys.isEmpty())
            TTypedKeysHold::ReplayToFocus(&FForm, keys);
    }

private:
    void LookForKeyboard()
    {
        if (FReadySent || !FForm.isVisible())
            return;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::focusWindow() != FForm.windowHandle())
            return;
        FReadySent = true;
        Write(LineOf(TWNChildLine::TKind::Ready));
        FWait.start();
    }
    TfWhatsNew &FForm;
    std::unique_ptr<TTypedKeysHold> FHold;
    QTimer FWait;
    bool FReadySent = false;
};

// The program's lines on the standard input.
class TProgramLines
{
public:
    TProgramLines(TfWhatsNew &form, TWindowKeys &keys) : FForm(form), FKeys(keys), FNotifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&FNotifier, &QSocketNotifier::activated, &form, [this] { Read(); });
    }

private:
    void Read()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // The program is gone: nothing the window does can reach it any more.
            FNotifier.setEnabled(false);
            FForm.close();
            return;
        }
        FBuffer.append(chunk, n);
        if (FBuffer.size() > 1024 * 1024)
            FBuffer.clear();   // no line of the program is that long
        for (qsizetype end = FBuffer.indexOf('\n'); end >= 0; end = FBuffer.indexOf('\n')) {
            Take(ParseWhatsNewProgramLine(FBuffer.left(end)));
            FBuffer.remove(0, end + 1);
        }
    }
    void Take(const TWNProgramLine &line)
    {
        switch (line.Kind) {
        case TWNProgramLine::TKind::Keys:
            FKeys.Deliver(line.Keys);
            return;
        case TWNProgramLine::TKind::Raise:
            FForm.raise();
            FForm.activateWindow();
            return;
        case TWNProgramLine::TKind::None:
            return;
        }
    }
    TfWhatsNew &FForm;
    TWindowKeys &FKeys;
    QSocketNotifier FNotifier;
    QByteArray FBuffer;
};

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<TWNChildStart> child = ParseWhatsNewChildArguments(arguments);
    if (!child) {
        std::fprintf(stderr, "tavrel-whatsnew: started without the window's start; the program starts it\n");
        return 2;
    }
    // A program gone mid-line ends nothing here: its lines are dropped, and its standard input's end
    // closes the window.
    std::signal(SIGPIPE, SIG_IGN);
    // The browser windows' start, linked in: the pages drawn in software and our schemes, before the
    // application object, as the browser engine linked in starts with it (and would load the window
    // system's GL for its share context otherwise).
    BrowserPagesReady();
    TTavrelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setOrganizationName(QStringLiteral("Tavrel"));
    QApplication::setQuitOnLastWindowClosed(false);

    TPipeHost host;
    TfWhatsNew form(child->Start, host);
    if (child->OverWindow != 0) {
        form.winId();
        if (QWindow *over = QWindow::fromWinId(WId(child->OverWindow)))
            form.windowHandle()->setTransientParent(over);
    }
    TWindowKeys keys(form);
    TProgramLines lines(form, keys);
    const TWNClosed closed = RunWhatsNewForm(form, [&keys] { keys.Shown(); });
    TWNChildLine line = LineOf(TWNChildLine::TKind::Closed);
    line.How = closed.How;
    line.DontShow = closed.DontShow;
    line.PageShown = closed.PageShown;
    line.FellBack = closed.FellBack;
    Write(line);
    return 0;
}
