// The statement page under a window manager: Xvfb with openbox (the CTest entry
// statement_page_owner_xvfb starts both). The page beside a review that stays on top and is modal,
// as the review shows itself, is the review's own window for the window manager (WM_TRANSIENT_FOR,
// also after the browser's surface made Qt create the page's window anew), so the review brought
// forward as a click in it does leaves the page above it. The screen goes to
// artifacts/statement_page/page-over-review.png.
#include "SPFixtures.h"
#include "XWindows.h"

#include "Artifacts.h"

#include "platform/uFolders.h"
#include "statement_page/web/uStatementPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Before the application object: shared contexts, and (root's test runs only) no browser sandbox.
const bool BrowserReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowUnsandboxedStatementPageForRootTests();
    return true;
}();

class StatementPageOwnerXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BrowserReady);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry statement_page_owner_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        OverrideFolderForTests(TFolder::LocalAppData, BrowserRunFolder().filePath(QStringLiteral("local")));
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        SetSPBrowserUsableForTests(true);
    }
    void TearDown() override
    {
        SetSPBrowserUsableForTests(std::nullopt);
        ResetFolderOverrides();
    }
    QTemporaryDir Dir;
};

TEST_F(StatementPageOwnerXvfb, ThePageStaysAboveTheReviewAfterAClickInTheReview)
{
    // The review: staying on top and application-modal, as the review window shows itself.
    QWidget review(nullptr, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                                | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    review.setWindowTitle(QStringLiteral("Review Transactions"));
    review.setWindowModality(Qt::ApplicationModal);
    review.setGeometry(60, 80, 1400, 700);   // wide: the page beside it overlaps it
    review.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review, 20000));

    TPdfPage sheet;
    sheet.Pieces = {Text(72, 100, "01/15 AMAZON MKTPLACE 25.99"), Text(72, 130, "01/16 PAYROLL ACME CORP 1,200.00")};
    const QString pdf = WriteBytes(Dir.filePath(QStringLiteral("statement.pdf")), SPMakePdf({sheet}));
    auto *page = new TfStatementPage(&review);
    const auto gone = qScopeGuard([page] { delete page; });
    bool ready = false;
    QObject::connect(page, &TfStatementPage::PageReported, [&ready](const QString &kind, const QString &) {
        ready = ready || kind == QLatin1String("ready") || kind == QLatin1String("failure");
    });
    page->LoadFile(QStringLiteral("uid-owner"), pdf, {});
    page->ShowQuiet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, 90000)) << "the page did not answer";
    ASSERT_TRUE(page->Browser()) << "the browser is in the page";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, 20000));

    // The browser's surface made the page's window anew: the window manager still reads the review as
    // its owner.
    EXPECT_EQ(TransientFor(page), quint32(review.winId()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StackPlace(page) > StackPlace(&review) && StackPlace(&review) >= 0; }, 10000))
        << "the page is shown above the review";

    // A click in the review: the window manager gives it the keyboard and raises it.
    GiveTheKeyboard(&review);
    review.raise();
    review.activateWindow();
    QTest::qWait(500);   // the window manager restacks after the raise
    EXPECT_TRUE(QTest::qWaitFor([&] { return StackPlace(page) > StackPlace(&review); }, 5000))
        << "the page stays above its review: page " << StackPlace(page) << ", review " << StackPlace(&review);
    const QString png = ArtifactPng(QStringLiteral("statement_page"), QStringLiteral("page-over-review"));
    QDir().mkpath(QFileInfo(png).path());
    QGuiApplication::primaryScreen()->grabWindow(0).save(png);
    page->HideNow();
    review.close();
}

} // namespace
