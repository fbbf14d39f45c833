// The "Some rules were not read" notice: shown once the review is the active window, never when it
// does not become active within its 60 ticks; its picture in build/artifacts/review_rules/.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "platform/uLocale.h"
#include "review/uRuleCheck.h"
#include "review_ui/uQuickRuleSave.h"
#include "review_ui/uRuleCheckUi.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RuleCheckNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        ResetReviewRuleStateForTests();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Shown << card.Title;
            if (card.Window)
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("rules_not_read")));
            return 1;
        });
        Stmt.AddRow(QStringLiteral("P-1"), false, "100.00", "100.00");
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetReviewRuleStateForTests();
        TLocaleService::Reset();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    QStringList Shown;
};

TEST_F(RuleCheckNotice, ShownOnceTheReviewIsActive)
{
    TfReviewTransactions w;
    w.SetHost(&Host);
    w.SetTables(Stmt.Tables());
    ReviewRuleState().ClientMissing = true;
    StartRuleCheckNotice(w);
    // Not showing yet: the watch goes on.
    EXPECT_TRUE(RuleCheckNoticeTick(w));
    EXPECT_TRUE(Shown.isEmpty());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    {
        // A quick rule being saved has its own cards: the notice waits for the save to end.
        TQuickSaveRunning saving;
        EXPECT_TRUE(RuleCheckNoticeTick(w));
        EXPECT_TRUE(Shown.isEmpty());
    }
    EXPECT_FALSE(RuleCheckNoticeTick(w));
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Some rules were not read")});
}

TEST_F(RuleCheckNotice, NothingAfterSixtyTicks)
{
    TfReviewTransactions w;
    w.SetHost(&Host);
    w.SetTables(Stmt.Tables());
    ReviewRuleState().AdvFailed = true;
    StartRuleCheckNotice(w);
    int ticks = 0;
    while (RuleCheckNoticeTick(w))
        ++ticks;
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(RuleCheckNoticeTries(), 61);
    EXPECT_TRUE(Shown.isEmpty());
}

}   // namespace
