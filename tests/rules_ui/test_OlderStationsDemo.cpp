// The warning about older workstations on the cloud stand-in's demo firm: its other two
// workstations (one without every spelling of an advanced rule, one without advanced rules) are
// listed with their users, and the question a rule with spellings asks shows them (picture under
// artifacts/rules/).

#include "rules_ui/uRuleCards.h"

#include "rules/uOlderStations.h"
#include "rules/uRuleService.h"
#include "rules/uRulesFeatures.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "ui/uCardTestHook.h"

#include "Artifacts.h"
#include "DemoFirm.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace {

class OlderStationsDemo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cloud.reset(StartDemoCloud(Firm));
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud.get(), Firm));
        ResetRuleServiceForTests();
        ResetOlderStationsForTests();
        CreateDataModule1();
        DataModule1->Table_USers->Open();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        FreeDataModule1();
        ResetRuleServiceForTests();
        ResetBridgeForTests();
        Cloud.reset();
    }
    std::unique_ptr<StandinProcess> Cloud;
    QJsonObject Firm;
};

TEST_F(OlderStationsDemo, TheDemoFirmsOtherWorkstationsAreAskedAbout)
{
    ASSERT_TRUE(GetRulesFeatures(true).Loaded);
    const QList<TStationVer> without = StationsWithoutAdvRules();
    ASSERT_EQ(without.size(), 1);
    EXPECT_EQ(without[0].Ws, QStringLiteral("3"));
    EXPECT_EQ(UsersOfWorkstation(QStringLiteral("3")), QStringLiteral("payroll, intern"));

    const TOlderStationsQuestion question = OlderStationsQuestionForRule(OlderStationsFor(true), true);
    ASSERT_TRUE(question.Ask);
    EXPECT_TRUE(question.Details.contains(QStringLiteral("frontdesk"))) << qPrintable(question.Details);
    EXPECT_TRUE(question.Details.contains(QStringLiteral("2.26.10.30"))) << qPrintable(question.Details);
    EXPECT_TRUE(question.Details.contains(QStringLiteral("payroll, intern"))) << qPrintable(question.Details);

    QStringList titles;
    SetCardAnswerHook([&titles](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("older_stations_demo_firm")));
        return 2;
    });
    EXPECT_FALSE(ConfirmOlderStationsForRule(true)) << "declined: not saved";
    EXPECT_EQ(titles, QStringList{QStringLiteral("Some computers still use an older Tavrel")});
}

} // namespace
