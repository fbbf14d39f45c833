// The statement page without a browser (offscreen): the watcher's menu items, following the current
// line after the debounce, hiding when another statement opens or the review goes, the missing-file
// notes with "Find the file..." remembering the pick, and "Open the file".
#include "SPFixtures.h"
#include "TimerSentinel.h"

#include "intake/uIntakeHooks.h"
#include "platform/uFolders.h"
#include "statement_page/uSPFiles.h"
#include "statement_page/web/uStatementPage.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SPWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        OverrideFolderForTests(TFolder::LocalAppData, Dir.filePath(QStringLiteral("local")));
        SPResetPageFolderForTests();
        SetSentFromLookupForTests([this](const QString &) { return SentFrom; });
        SetSPBrowserUsableForTests(false);
        SetOwnProgramOpener([this](const QString &file) {
            Opened << file;
            return true;
        });
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return CardResult::Ok;
        });
        FillLines(*Host.Lines, {{"01/15/2026", "AMAZON MKTPLACE", "-25.99"},
                                {"01/16/2026", "PAYROLL", "1200.00"},
                                {"01/17/2026", "CHECK 1419", "-300.00"}});
        Host.Window.show();
        Watch = AttachStatementPage(&Host, &Host.Menu);
    }
    void TearDown() override
    {
        ResetStatementPageForTests();
        SetSPBrowserUsableForTests(std::nullopt);
        SetSPFilePickerForTests({});
        SetOwnProgramOpener({});
        SetCardAnswerHook({});
        ResetFolderOverrides();
        SPResetPageFolderForTests();
    }
    QString Statement(const char *name)
    {
        return WriteBytes(Dir.filePath(QString::fromLatin1(name)), SPMakePdf({TPdfPage{612, 792, {Text(72, 100, "01/15 AMAZON 25.99")}, {}}}));
    }

    QTemporaryDir Dir;
    TFakeReviewHost Host;
    TSPWatch *Watch = nullptr;
    QString SentFrom;
    QStringList Opened;
    QStringList Cards;
};

TEST_F(SPWatchTest, MenuItemsGoWhereN8IsAndTheInvestmentItemNeedsTheHook)
{
    const QList<QAction *> actions = Host.Menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Show on the statement"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Suggest accounts for the investment lines..."));
    EXPECT_EQ(actions[2], Host.N8);
    emit Host.Menu.aboutToShow();
    EXPECT_FALSE(Watch->InvestItem()->isVisible()) << "unset: hidden";
    QWidget *opened = nullptr;
    StatementPageHooks().IsInvestmentStatement = [] { return true; };
    StatementPageHooks().OpenInvestSuggest = [&opened](QWidget *review) { opened = review; };
    emit Host.Menu.aboutToShow();
    EXPECT_TRUE(Watch->InvestItem()->isVisible());
    Watch->InvestItem()->trigger();
    EXPECT_EQ(opened, &Host.Window);
    StatementPageHooks() = {};
    // Without N8 the items go at the end.
    ResetStatementPageForTests();
    QMenu plain;
    plain.addAction(QStringLiteral("One"));
    TFakeReviewHost other;
    TSPWatch watch(&other, &plain, nullptr);
    EXPECT_EQ(plain.actions().last()->text(), QStringLiteral("Suggest accounts for the investment lines..."));
}

TEST_F(SPWatchTest, ShowingFollowsTheLineAndOneFollowAfterQuickMoves)
{
    SentFrom = Statement("March.pdf");
    Watch->PageItem()->trigger();   // Ctrl+P
    TfStatementPage *page = qobject_cast<TfStatementPage *>(StatementPageWindow());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->State(), TSPState::spsNoBrowser);
    EXPECT_EQ(page->File(), SentFrom);
    EXPECT_EQ(page->LineText(), QStringLiteral("01/15/2026  \u00B7  AMAZON MKTPLACE  \u00B7  -$25.99"));
    EXPECT_TRUE(page->OpenButton()->isVisible());
    EXPECT_FALSE(page->FindButton()->isVisible());

    QSignalSpy follows(page, &TfStatementPage::Followed);
    Host.Lines->Next();
    Host.Lines->Next();   // within 200 ms of the first move
    Host.Lines->First();
    Host.Lines->Next();
    ASSERT_TRUE(follows.wait(2000));
    // Nothing more arrives after the one follow: a quiet time still running would end before a
    // timer of the quiet time started now.
    ASSERT_TRUE(TTimerSentinel(CoarseDueMs(TSPWatch::kQuietMs)).Wait());
    ASSERT_EQ(follows.size(), 1);
    EXPECT_TRUE(follows[0][0].toString().contains(QStringLiteral("PAYROLL")));
    // A field edit is no move.
    Host.Lines->Edit();
    Host.Lines->FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("PAYROLL ACME"));
    Host.Lines->Post();
    ASSERT_TRUE(TTimerSentinel(CoarseDueMs(TSPWatch::kQuietMs)).Wait());
    EXPECT_EQ(follows.size(), 1);
}

TEST_F(SPWatchTest, AnotherStatementOrTheReviewGoingHidesThePage)
{
    SentFrom = Statement("March.pdf");
    ShowStatementPage();
    TfStatementPage *page = qobject_cast<TfStatementPage *>(StatementPageWindow());
    ASSERT_TRUE(page && page->isVisible());
    Host.Uid = QStringLiteral("16-01-26--10-00-00-000--ANA--77--ID--OTHER");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, 1000)) << "hidden within the 250 ms watch";
    EXPECT_FALSE(Watch->Bound());
    ShowStatementPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->Uid(), Host.Uid);
    Host.Window.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, 1000));
    EXPECT_TRUE(page->Uid().isEmpty());
    // Nothing opens while the review is not on screen.
    ShowStatementPage();
    EXPECT_FALSE(page->isVisible());
}

TEST_F(SPWatchTest, AMovedFileIsFoundAndRememberedForTheStatement)
{
    SentFrom = Dir.filePath(QStringLiteral("gone/March.pdf"));
    ShowStatementPage();
    TfStatementPage *page = qobject_cast<TfStatementPage *>(StatementPageWindow());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->State(), TSPState::spsMissing);
    EXPECT_TRUE(page->FindButton()->isVisible());
    EXPECT_FALSE(page->OpenButton()->isVisible());
    const QString moved = Statement("March moved.pdf");
    QString startedAt;
    SetSPFilePickerForTests([&](QWidget *, const QString &title, const QString &start) {
        EXPECT_EQ(title, QStringLiteral("Find the statement file"));
        startedAt = start;
        return moved;
    });
    page->FindFileClick();
    EXPECT_EQ(startedAt, SentFrom);
    EXPECT_EQ(page->File(), moved);
    EXPECT_EQ(page->State(), TSPState::spsNoBrowser);
    EXPECT_EQ(SPRememberedFile(Host.Uid), moved);
    // The next opening shows the remembered file.
    DetachStatementPage();
    ShowStatementPage();
    EXPECT_EQ(page->File(), moved);
    // A statement sent from another computer: no sent path.
    SentFrom.clear();
    ASSERT_TRUE(page->isVisible());
    Host.Uid = QStringLiteral("15-01-26--14-05-09-123--BOB--77--ID--X");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, 5000)) << "the watch lets go of the other statement";
    ShowStatementPage();
    EXPECT_EQ(page->State(), TSPState::spsMissing);
    EXPECT_TRUE(SPNoteFor(page->State(), page->Uid(), {}).Text.contains(QStringLiteral("sent by BOB")));
}

TEST_F(SPWatchTest, OpenTheFilePassesOnlyStatementFiles)
{
    SentFrom = Statement("March.pdf");
    ShowStatementPage();
    TfStatementPage *page = qobject_cast<TfStatementPage *>(StatementPageWindow());
    page->OpenFileClick();
    EXPECT_EQ(Opened, QStringList{SentFrom});
    EXPECT_TRUE(Cards.isEmpty());
    // A remembered file that is not a statement file (it was renamed meanwhile) is not passed on.
    const QString script = WriteBytes(Dir.filePath(QStringLiteral("March.pdf.sh")), "#!/bin/sh\n");
    page->LoadFile(page->Uid(), script, SentFrom);
    page->OpenFileClick();
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_EQ(Cards, QStringList{QStringLiteral("Tavrel did not open this file")});
}

TEST_F(SPWatchTest, AUserMoveEndsAfterQuietAndKeepsItsOffset)
{
    SetSPWorkAreaForTests([](QWidget *) { return QRect(0, 0, 1920, 1040); });
    SentFrom = Statement("March.pdf");
    ShowStatementPage();
    TfStatementPage *page = qobject_cast<TfStatementPage *>(StatementPageWindow());
    const QRect placed = page->PlacedBounds();
    EXPECT_EQ(placed.left(), Host.Window.geometry().right() + 1 + 8);
    page->setGeometry(placed.translated(0, 100));   // the user drags it 100 px down
    EXPECT_FALSE(page->UserPlaced()) << "not before 300 ms of quiet";
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->UserPlaced(); }, 2000));
    Host.Window.setGeometry(Host.Window.geometry().translated(30, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->geometry().topLeft() == placed.topLeft() + QPoint(30, 100); }, 1000));
    // A changed width is kept for the next showing, which is placed beside the review afresh.
    page->resize(520, page->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return SPIniWidth() == 520; }, 2000));
    page->close();
    ShowStatementPage();
    EXPECT_FALSE(page->UserPlaced());
    EXPECT_EQ(page->geometry().width(), 520);
    EXPECT_EQ(page->geometry().top(), Host.Window.geometry().top());
    SetSPWorkAreaForTests({});
}

} // namespace

// The page shows over its review: tied to the review's window, and staying on top as the review
// does, so a review that stays on top of other programs does not cover it where it lies over it.
TEST(SPWindow, StaysOverItsReviewAlsoOneThatStaysOnTop)
{
    for (const bool reviewOnTop : {false, true}) {
        QWidget review(nullptr, reviewOnTop ? Qt::Window | Qt::WindowStaysOnTopHint : Qt::Window);
        review.resize(800, 600);
        review.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
        TfStatementPage page(&review);
        page.ShowQuiet();
        EXPECT_EQ(page.windowFlags().testFlag(Qt::WindowStaysOnTopHint), reviewOnTop) << reviewOnTop;
        ASSERT_TRUE(page.windowHandle());
        EXPECT_EQ(page.windowHandle()->transientParent(), review.windowHandle()) << reviewOnTop;
        page.HideNow();
    }
}
