// The Activity window: where its files live, Status.txt, bounds kept across runs and fitted to the
// right edge of the work area, "/restoreprogress", the site's start-up script (run only when it is
// trusted), and the memo keeping its newest line in view.
#include "uCommunication.h"
#include "uFonts.h"

#include "FocusSigns.h"

#include "bridge/uMainThreadWait.h"
#include "platform/uAppVersion.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TPaintCounter : public QWidget
{
public:
    int Paints = 0;   // GUI thread only

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
};

void WriteText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class CommunicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OverrideFolderForTests(TFolder::RoamingAppData, Root(QStringLiteral("roaming")));
        OverrideFolderForTests(TFolder::Program, Root(QStringLiteral("program")));
        OverrideFolderForTests(TFolder::DefaultDataRoot, Root(QStringLiteral("default")));
        QDir().mkpath(Root(QStringLiteral("program")));
    }
    void TearDown() override { ResetFolderOverrides(); }

    QString Root(const QString &name) const { return Dir.path() + QLatin1Char('/') + name; }
    // Makes the roaming Tavrel folder the activity folder.
    QString UseRoamingFolder()
    {
        const QString folder = Root(QStringLiteral("roaming")) + QStringLiteral("/Tavrel/");
        WriteText(folder + QStringLiteral("tavrel.ini"), QStringLiteral("[Bridge]\n"));
        return folder;
    }
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QTemporaryDir Dir;
};

TEST_F(CommunicationTest, ActivityFolderChoice)
{
    EXPECT_EQ(ActivityFolder(), Root(QStringLiteral("default")) + QLatin1Char('/'));

    // The last non-empty line of path.txt, each line trimmed.
    WriteText(Root(QStringLiteral("program/path.txt")), QStringLiteral("/first/place\n  /second/place  \n   \n"));
    EXPECT_EQ(ActivityFolder(), QStringLiteral("/second/place/"));

    // tavrel.ini in the roaming Tavrel folder wins over path.txt.
    const QString roaming = UseRoamingFolder();
    EXPECT_EQ(ActivityFolder(), roaming);
}

TEST_F(CommunicationTest, WritesStatusTextAndStartsWithTheStartingLine)
{
    const QString folder = UseRoamingFolder();
    TfCommunication window;
    const QStringList status = ReadText(folder + QStringLiteral("Status.txt")).split(QLatin1Char('\n'));
    ASSERT_GE(status.size(), 4);
    EXPECT_EQ(status[0], QStringLiteral("Tavrel \u00B7 Part of the V.A.R.O. Vezid"));
    EXPECT_TRUE(status[2].startsWith(QLatin1String("Version: ")));
    EXPECT_EQ(window.MemoCommunication()->Lines(), (QStringList{QStringLiteral("Starting Tavrel..."), QString()}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("  Activity"));
}

TEST_F(CommunicationTest, BoundsAreKeptAcrossRunsWithinTheWorkArea)
{
    UseRoamingFolder();
    const QRect work = WorkArea();
    {
        TfCommunication first;
        first.setGeometry(work.left() + 20, work.top() + 40, 330, 220);
        first.show();
        first.close();
    }
    TfCommunication second;
    const QRect restored = second.geometry();
    EXPECT_EQ(restored.width(), 330);
    EXPECT_EQ(restored.height(), 220);
    EXPECT_EQ(restored.top(), work.top() + 40);
    // Always at the right edge of its screen, whatever left was saved.
    EXPECT_EQ(restored.left() + restored.width(), work.left() + work.width() - 8);

    // Too small and far off the screens.
    TIniFile ini(CommBoundsFileName());
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), 90000);
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), -5000);
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Width"), 100);
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Height"), 100);
    TfCommunication third;
    const int narrowest = std::max(260, CommHeaderFullWidth(&third));   // the header's line whole
    EXPECT_EQ(third.width(), narrowest);
    EXPECT_EQ(third.height(), 160);
    EXPECT_EQ(third.geometry().top(), work.top() + 8);
    EXPECT_EQ(third.geometry().left() + narrowest, work.left() + work.width() - 8);
}

TEST(CommunicationBounds, ClampAndFit)
{
    const QRect desktop(0, 0, 1920, 1080);
    EXPECT_EQ(ClampCommBounds(QRect(5000, 5000, 100, 50), desktop), QRect(1800, 1000, 260, 160));
    EXPECT_EQ(ClampCommBounds(QRect(-300, -20, 400, 300), desktop), QRect(0, 0, 400, 300));
    const QRect work(0, 0, 1920, 1040);
    // Taller than the work area: shrunk and kept 8 px inside at the top.
    EXPECT_EQ(FitCommRect(QRect(10, 0, 300, 2000), work), QRect(1920 - 8 - 300, 8, 300, 1024));
    // Its bottom would pass the work area: moved up.
    EXPECT_EQ(FitCommRect(QRect(10, 900, 300, 200), work), QRect(1612, 1040 - 8 - 200, 300, 200));
}

TEST_F(CommunicationTest, RestoreProgressKeepsTheDesignedSizeSavesNothingAndRemovesOlderFiles)
{
    const QString folder = UseRoamingFolder();
    TIniFile(CommBoundsFileName()).WriteInteger(QStringLiteral("Window"), QStringLiteral("Width"), 500);
    const QString older = Root(QStringLiteral("default")) + QStringLiteral("/Tavrel-Communication.INI");
    WriteText(older, QStringLiteral("[Window]\nLeft=1\n"));
    const QString previousCurrent = QDir::currentPath();
    const QString current = Root(QStringLiteral("current"));
    QDir().mkpath(current);
    WriteText(current + QStringLiteral("/Tavrel-Communication.INI"), QStringLiteral("[Window]\nLeft=1\n"));
    const QString boundsBefore = ReadText(CommBoundsFileName());

    QDir::setCurrent(current);
    {
        TfCommunication window(true);
        EXPECT_EQ(window.width(), std::max(304, CommHeaderFullWidth(&window)));
        EXPECT_EQ(window.height(), 193);
        window.show();
        window.setGeometry(window.x(), window.y(), 280, 170);
        window.close();
    }
    QDir::setCurrent(previousCurrent);

    EXPECT_EQ(ReadText(CommBoundsFileName()), boundsBefore);
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_FALSE(QFile::exists(current + QStringLiteral("/Tavrel-Communication.INI")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Status.txt")));
}

TEST_F(CommunicationTest, StartupScriptRunsOnlyWhenTrusted)
{
    const QString folder = UseRoamingFolder();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString script = folder + QStringLiteral("Startup.sh");
    const QString marker = Root(QStringLiteral("ran.txt"));
    WriteText(script, QStringLiteral("echo ran > '%1'\n").arg(marker));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);

    { TfCommunication window; }
    EXPECT_TRUE(QFile::exists(marker));

    QFile::remove(marker);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    QString why;
    EXPECT_FALSE(IsTrustedStartupScript(script, &why));
    EXPECT_FALSE(why.isEmpty());
    { TfCommunication window; }
    EXPECT_FALSE(QFile::exists(marker));

    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup
                                      | QFile::ReadGroup | QFile::ExeGroup);
    EXPECT_FALSE(IsTrustedStartupScript(script));
}

// The site's script runs on a worker inside the wait loop. It waits for a sign that the GUI thread
// gives only from a pass of that loop, after it has repainted a window: a script run on the GUI
// thread would never see it and would give up without writing its mark.
TEST_F(CommunicationTest, StartupScriptRunsOnAWorkerWhileWindowsKeepPainting)
{
    const QString folder = UseRoamingFolder();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString started = Root(QStringLiteral("started"));
    const QString go = Root(QStringLiteral("go"));
    const QString marker = Root(QStringLiteral("ran.txt"));
    const QString script = folder + QStringLiteral("Startup.sh");
    WriteText(script, QStringLiteral("touch '%1'\nn=0\nwhile [ ! -e '%2' ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n+1)); "
                                     "done\n[ -e '%2' ] && echo ran > '%3'\n")
                          .arg(started, go, marker));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);

    TPaintCounter other;
    other.resize(80, 40);
    other.show();
    QCoreApplication::processEvents();
    int paintsAsked = -1;
    bool passesOnGuiThreadInWait = true;
    SetWaitPassObserverForTests([&](qint64) {
        passesOnGuiThreadInWait = passesOnGuiThreadInWait && IsInWorkerWait()
                                  && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!QFile::exists(started) || QFile::exists(go))
            return;
        if (paintsAsked < 0) {
            paintsAsked = other.Paints;
            other.update();
            return;
        }
        if (other.Paints > paintsAsked)
            WriteText(go, QStringLiteral("go"));
    });
    { TfCommunication window; }
    SetWaitPassObserverForTests(nullptr);

    EXPECT_TRUE(passesOnGuiThreadInWait);
    EXPECT_TRUE(QFile::exists(go));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(CommunicationTest, MemoKeepsTheNewestLineInView)
{
    UseRoamingFolder();
    TfCommunication window;
    window.show();
    TCommMemo *memo = window.MemoCommunication();
    for (int i = 0; i < 200; ++i)
        memo->AddLine(QStringLiteral("Reading QuickBooks accounts %1").arg(i));
    QScrollBar *bar = memo->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(memo->Margins(), QMargins(9, 5, 9, 3));

    memo->ReplaceLastLine(QStringLiteral("Done <b>"));
    memo->AddBoldLine(QStringLiteral("Ready"));
    const QStringList lines = memo->Lines();
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Done <b>"));
    EXPECT_EQ(lines.last(), QStringLiteral("Ready"));
    // Quotes, ampersands, angle brackets and runs of blanks show as typed.
    for (const QString &typed : {QStringLiteral("Posting to \"Checking\", linked for statements named \"A & B\"."),
                                 QStringLiteral("Statements named \"1 < 2\" go to \"Fees & Charges\"."),
                                 QStringLiteral("  \u2022 moved.pdf"), QStringLiteral("Account not in QuickBooks:  Consulting")}) {
        memo->AddLine(typed);
        EXPECT_EQ(memo->Lines().last(), typed);
    }
}

// The log is the window's Tab stop, and with the keyboard on it a plain frame shows so.
TEST_F(CommunicationTest, TheLogShowsWhenItHasTheKeyboard)
{
    UseRoamingFolder();
    TfCommunication window;
    window.show();
    QApplication::setActiveWindow(&window);
    TCommMemo *memo = window.MemoCommunication();
    memo->AddLine(QStringLiteral("Reading QuickBooks accounts"));
    EXPECT_TRUE(memo->focusPolicy() & Qt::TabFocus);
    EXPECT_GE(PlainFocusPixels(&window, memo, nullptr), PlainFocusFloor(memo)) << "no plain sign of the focus on the log";
    EXPECT_EQ(memo->Margins(), QMargins(9, 5, 9, 3));
}

// The Activity window speaks in the program's one font: the header's title and texts and the memo.
TEST_F(CommunicationTest, TheWindowUsesTheProgramsFont)
{
    UseRoamingFolder();
    TfCommunication window;
    EXPECT_EQ(CommHeaderTitleFont().family(), UiFontFamily());
    EXPECT_EQ(CommHeaderTitleFont().pixelSize(), 15);
    EXPECT_EQ(CommHeaderTitleFont().weight(), UiSemiboldFont(15).weight());
    EXPECT_EQ(CommHeaderTextFont().family(), UiFontFamily());
    EXPECT_EQ(window.MemoCommunication()->font().family(), UiFontFamily());
    EXPECT_EQ(window.MemoCommunication()->font().pixelSize(), 13);
}

} // namespace

// The header's three texts never meet: at the narrowest width the window keeps, its designed width
// and a wide one, at pixel ratios 1 and 2. The renderings go under artifacts/activity/ to look at.
TEST_F(CommunicationTest, HeaderTextsNeverOverlapAtAnyWidthOrPixelRatio)
{
    UseRoamingFolder();
    auto window = std::make_unique<TfCommunication>(true);
    auto *header = window->findChild<QWidget *>(QStringLiteral("CommHeader"));
    ASSERT_NE(header, nullptr);
    window->show();
    const QString folder = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::tempPath()) + QStringLiteral("/activity");
    QDir().mkpath(folder);
    const QString version = QStringLiteral("v") + AppFileVersion();

    // The window is never narrower than its header's whole line; the design's 304 px is the least
    // it asks for.
    const int narrowest = CommHeaderFullWidth(header);
    EXPECT_EQ(window->minimumWidth(), std::max(260, narrowest));
    window->resize(200, 193);
    window->layout()->activate();
    EXPECT_EQ(LayoutCommHeader(header->width() + 2 * kCommHeaderBoxInset, header).Subtitle.Text,
              QStringLiteral("Live log \u00B7 what Tavrel is doing right now"))
        << "the subtitle is cut at the window's narrowest, " << header->width() << " px";

    for (const int width : {std::max(260, narrowest), std::max(304, narrowest), 900}) {
        window->resize(width, 193);
        window->layout()->activate();
        ASSERT_EQ(header->width(), width);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("width %1, ratio %2").arg(width).arg(ratio).toStdString());
            QImage image(header->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            header->render(&image);
            image.save(QStringLiteral("%1/header-%2px-x%3.png").arg(folder).arg(width).arg(ratio));

            const qreal box = width + 2 * kCommHeaderBoxInset;
            const TCommHeaderLayout layout = LayoutCommHeader(box, &image);
            EXPECT_EQ(layout.Version.Text, version);
            EXPECT_LE(layout.Version.Painted.right(), box - 19 + 0.5);
            EXPECT_FALSE(layout.Subtitle.Text.isEmpty());
            EXPECT_FALSE(layout.Subtitle.Painted.intersects(layout.Version.Painted));
            EXPECT_FALSE(layout.Title.Painted.intersects(layout.Version.Painted));
            EXPECT_FALSE(layout.Title.Painted.intersects(layout.Subtitle.Painted));
            EXPECT_EQ(layout.Title.Text, QStringLiteral("Activity"));
        }
    }
    // Wide enough, nothing is cut; narrow, the subtitle ends in the ellipsis.
    EXPECT_EQ(LayoutCommHeader(900 + 2 * kCommHeaderBoxInset, header).Subtitle.Text,
              QStringLiteral("Live log \u00B7 what Tavrel is doing right now"));
    EXPECT_TRUE(LayoutCommHeader(260 + 2 * kCommHeaderBoxInset, header).Subtitle.Text.endsWith(QChar(0x2026)));
    // A box too narrow for the version still keeps the texts apart.
    const TCommHeaderLayout tiny = LayoutCommHeader(60, header);
    EXPECT_FALSE(tiny.Subtitle.Painted.intersects(tiny.Version.Painted));
}

namespace {

// A step's lines taken back: the newest run of them goes, wherever it stands, with the lines
// around it kept.
TEST(CommunicationMemo, TakeBackTheNewestRunOfLines)
{
    const struct
    {
        const char *what;
        QStringList before;
        QStringList taken;
        QStringList after;
    } cases[] = {
        {"in the middle", {"a", "wait", "b"}, {"wait"}, {"a", "b"}},
        {"at the end", {"a", "pick", "  for: x", ""}, {"pick", "  for: x", ""}, {"a"}},
        {"at the start", {"pick", "  for: x", "b"}, {"pick", "  for: x"}, {"b"}},
        {"all of them", {"wait"}, {"wait"}, {}},
        {"the newest of two", {"wait", "a", "wait", "b"}, {"wait"}, {"wait", "a", "b"}},
        {"not there", {"a", "b"}, {"wait"}, {"a", "b"}},
        {"only as a whole run", {"pick", "a", "  for: x"}, {"pick", "  for: x"}, {"pick", "a", "  for: x"}},
    };
    for (const auto &c : cases) {
        TCommMemo memo;
        memo.SetLines(c.before);
        memo.TakeBackLines(c.taken);
        EXPECT_EQ(memo.Lines(), c.after) << c.what;
    }
}

} // namespace
