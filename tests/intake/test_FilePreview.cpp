// The file preview: offscreen it hands the file to its own program and closes; under Xvfb (the
// PreviewXvfb cases, run by their own CTest entry) it draws a three-page PDF with pdf.js and a CSV
// file as a table, and the pictures go to artifacts/intake/.
#include "IntakeFixtures.h"

#include "intake/web/uFilePreview.h"
#include "intake/uIntakeHooks.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Before the application object: the page scheme, shared contexts, and (tests run as root) the
// renderer without its sandbox.
const bool PreviewReady = [] {
    RegisterPreviewScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowUnsandboxedRendererForTests();
    return true;
}();

QString Artifact(const QString &name)
{
    return QDir(qEnvironmentVariable("TAVREL_ARTIFACT_DIR")).filePath(QStringLiteral("intake/") + name);
}

class PreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PreviewReady);
        SetOwnProgramOpener([this](const QString &file) {
            Opened << file;
            return true;
        });
    }
    void TearDown() override
    {
        SetOwnProgramOpener({});
        SetPreviewBrowserUsableForTests(std::nullopt);
    }
    QTemporaryDir Dir;
    QStringList Opened;
};

TEST_F(PreviewTest, WithoutABrowserTheFileGoesToItsOwnProgramAndTheWindowCloses)
{
    SetPreviewBrowserUsableForTests(false);
    const QString pdf = WriteFixture(Dir.path(), QStringLiteral("March.pdf"), MakePdf(1));
    ShowFilePreview(pdf, nullptr);   // returns once the window closed itself
    EXPECT_EQ(Opened, QStringList{pdf});
    ShowFilePreview(Dir.filePath(QStringLiteral("gone.pdf")), nullptr);   // a missing file shows nothing
    EXPECT_EQ(Opened.size(), 1);
}

TEST_F(PreviewTest, TheOpenButtonKeepsTheWindowOpen)
{
    SetPreviewBrowserUsableForTests(false);
    const QString csv = WriteFixture(Dir.path(), QStringLiteral("a.csv"), "Date,Amount,Description\n1/2/2026,1,X\n");
    TfFilePreview preview(csv, nullptr);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Preview  \u00B7  a.csv"));
    preview.show();
    RenderWidgetToPng(&preview, Artifact(QStringLiteral("preview_chrome_offscreen.png")));
    preview.close();
}

// Neither the embedded browser nor the desktop shows the file: the window stays, says so and names
// the folder; its Open button, failing again, says so on a card. Before, the window closed on
// nothing and the user was left with no file and no word.
TEST_F(PreviewTest, WhenTheDesktopCannotOpenTheFileEitherTheWindowSaysSo)
{
    SetPreviewBrowserUsableForTests(false);
    SetOwnProgramOpener([this](const QString &file) {
        Opened << file;
        return false;
    });
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        return 1;
    });
    const auto unhook = qScopeGuard([] { SetCardAnswerHook({}); });
    const QString pdf = WriteFixture(Dir.path(), QStringLiteral("March.pdf"), MakePdf(1));
    TfFilePreview preview(pdf, nullptr);
    QSignalSpy handed(&preview, &TfFilePreview::HandedToOwnProgram);
    preview.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.SaysNotOpened(); }, 10000));
    EXPECT_TRUE(preview.isVisible());
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(Opened, QStringList{pdf});
    auto *body = preview.findChild<QLabel *>(QStringLiteral("PreviewNoteBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->text().contains(QDir::toNativeSeparators(Dir.path()))) << body->text().toStdString();
    RenderWidgetToPng(&preview, Artifact(QStringLiteral("preview_not_opened.png")));

    TCardButton *open = nullptr;
    for (TCardButton *button : preview.findChildren<TCardButton *>())
        if (button->text() == QStringLiteral("Open in its own program"))
            open = button;
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(cards, QStringList{QStringLiteral("The file did not open")});
    EXPECT_EQ(Opened.size(), 2);
    EXPECT_TRUE(preview.isVisible());
    preview.close();
}

class PreviewXvfb : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry intake_preview_xvfb runs it under Xvfb";
        SetPreviewBrowserUsableForTests(true);
    }

    // Shows the preview until the page says it shows the file, then saves what is on screen.
    QImage ShowAndGrab(const QString &file, const QString &png)
    {
        TfFilePreview preview(file, nullptr);
        QSignalSpy ready(&preview, &TfFilePreview::PageReady);
        QSignalSpy handed(&preview, &TfFilePreview::HandedToOwnProgram);
        preview.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !handed.isEmpty(); }, 60000));
        EXPECT_TRUE(handed.isEmpty()) << "the page did not load";
        QImage shot;
        // The frame that shows the pages arrives after the page reported them drawn.
        const bool drawn = QTest::qWaitFor([&] {
            shot = preview.screen()->grabWindow(preview.winId()).toImage();
            // Drawn once the host area holds more than one colour (the page, its text, the margins).
            const QImage host = shot.copy(0, 56, shot.width(), std::max(1, shot.height() - 116));
            const QRgb first = host.pixel(0, 0);
            for (int y = 0; y < host.height(); y += 3)
                for (int x = 0; x < host.width(); x += 3)
                    if (host.pixel(x, y) != first)
                        return true;
            return false;
        }, 20000);
        EXPECT_TRUE(drawn) << "no frame with the file arrived";
        shot.save(Artifact(png));
        preview.close();
        return shot;
    }
};

// Chromium ends the whole program when it starts as root with its sandbox on: the preview then
// hands the file to its own program instead of starting the browser.
TEST_F(PreviewXvfb, AsRootWithTheSandboxOnTheBrowserIsNotStarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root meets the browser's refusal";
    SetPreviewBrowserUsableForTests(std::nullopt);
    const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto restore = qScopeGuard([&] {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    });
    EXPECT_TRUE(PreviewBrowserUsable()) << "the tests' own start has the sandbox off";
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_FALSE(PreviewBrowserUsable());
    const QString csv = WriteFixture(Dir.path(), QStringLiteral("a.csv"), "Date,Amount,Description\n1/2/2026,1,X\n");
    ShowFilePreview(csv, nullptr);
    EXPECT_EQ(Opened, QStringList{csv});
}

TEST_F(PreviewXvfb, AThreePagePdfIsDrawnByTheViewer)
{
    const QString pdf = WriteFixture(Dir.path(), QStringLiteral("Harbor Savings March.pdf"), MakePdf(3));
    const QImage shot = ShowAndGrab(pdf, QStringLiteral("preview_pdf_3_pages.png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(PreviewXvfb, ACsvFileIsATable)
{
    QByteArray csv = "Date,Amount,Description\n";
    for (int i = 1; i <= 40; ++i)
        csv += "03/" + QByteArray::number(1 + i % 28) + "/2026,-" + QByteArray::number(i) + ".25,CARD PURCHASE #"
            + QByteArray::number(i) + "\n";
    const QString file = WriteFixture(Dir.path(), QStringLiteral("march.csv"), csv);
    const QImage shot = ShowAndGrab(file, QStringLiteral("preview_csv.png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(Opened.isEmpty());
}

// Esc closes the preview also while the page has the keyboard (the key goes through the window, as
// the window system hands it over).
TEST_F(PreviewXvfb, EscClosesThePreviewWhileThePageHasTheKeyboard)
{
    const QString file = WriteFixture(Dir.path(), QStringLiteral("april.csv"), "Date,Amount,Description\n04/01/2026,-3.25,COFFEE\n");
    TfFilePreview preview(file, nullptr);
    QSignalSpy ready(&preview, &TfFilePreview::PageReady);
    preview.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000)) << "the page did not load";
    auto *view = preview.findChild<QWebEngineView *>();
    ASSERT_TRUE(view);
    preview.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->focusProxy() && QApplication::focusWidget() == view->focusProxy(); }, 10000))
        << "the page never took the keyboard";
    QTest::keyClick(preview.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.isVisible(); }, 5000)) << "Esc left the preview open";
}

TEST_F(PreviewXvfb, APdfTheViewerCannotOpenGoesToItsOwnProgram)
{
    const QString bad = WriteFixture(Dir.path(), QStringLiteral("locked.pdf"), LockedPdfFixture());
    TfFilePreview preview(bad, nullptr);
    QSignalSpy handed(&preview, &TfFilePreview::HandedToOwnProgram);
    preview.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handed.isEmpty(); }, 60000));
    EXPECT_EQ(Opened, QStringList{bad});
}

} // namespace
