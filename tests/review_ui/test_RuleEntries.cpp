// From the review to the rules behind it, on the cloud stand-in's demo firm (Blue Fern Cafe): "Rule
// information" for lines with a keyword rule, an advanced rule, no rule and a rule removed
// elsewhere; the Smart pill and menu items shown only when the service offers Smart and the smart
// categorization is there, the pill's count and hint, and its click handing the statement over and
// checking the rules again. Pictures of the pill with and without its badge under
// build/artifacts/review_rules/.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "review/uSmartRows.h"
#include "review_ui/uLineMenu.h"
#include "review_ui/uRuleEntries.h"
#include "rules/uRulesFeatures.h"
#include "ui/uCardWidgets.h"

#include <QAction>
#include <QJsonDocument>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TShownCard
{
    QString Title, Subtitle, Body;
};

class RuleEntries : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        SetFeatures({});
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        ReviewExtensions().RuleCheck = [this](TfReviewTransactions &) { ++Checks; };
        SmartEntryHooks() = {};
        RuleInfoHooks() = {};
        ResetRulesFeaturesForTests();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        TDataModule1 &dm = *Module;
        dm.Table_Settings->Open();
        dm.Table_Quickbooks->Open();
        dm.Table_Rules->Open();
        dm.Table_Deposit_Rules->Open();
        dm.Table_Debit_Rules->Open();
        ASSERT_TRUE(dm.Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Blue Fern Cafe")));
        ASSERT_FALSE(dm.Table_Debit_Rules->IsEmpty()) << "the demo client has a debit rule";
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            const auto *subtitle = card.Window->findChild<TCardLabel *>(QStringLiteral("CardSubtitle"));
            const auto *body = card.Window->findChild<TCardLabel *>(QStringLiteral("CardText"));
            Cards.append({card.Title, subtitle ? subtitle->Caption() : QString(), body ? body->Caption() : QString()});
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("rule_information")));
            return 1;
        });
        Stmt.AddRow(QStringLiteral("RE-1"), false, "0.00", "0.00");
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        SmartEntryHooks() = {};
        RuleInfoHooks() = {};
        ReviewExtensions() = {};
        ResetRulesFeaturesForTests();
        TLocaleService::Reset();
    }

    // The service's rule capabilities for the demo firm (absent ones are offered).
    static void SetFeatures(const QJsonObject &features)
    {
        const QJsonObject body{{"partner", Firm.value(QStringLiteral("partner"))}, {"features", features}};
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/features"), QString::fromUtf8(QJsonDocument(body).toJson()));
    }
    // The statement's lines (date, description, total, rule id) in the review window.
    void Open(std::initializer_list<std::array<QString, 4>> rows)
    {
        Stmt.Lines = MakeRuleLines(rows);
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Window->SetTables(Stmt.Tables());
        Window->SetWorkingOnCaption(Host.WorkingOn);
    }
    QWidget *Pill() const { return Window->FSmartPill; }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    QList<TShownCard> Cards;
    int Checks = 0;
};

TEST_F(RuleEntries, RuleInformationShowsTheKeywordRuleAndNothingWithoutOne)
{
    TMemTable &debit = *Module->Table_Debit_Rules;
    debit.First();
    const QString id = debit.FieldByName(QStringLiteral("ID")).AsString();
    const QString word = debit.FieldByName(QStringLiteral("WORD")).AsString();
    const QString vendor = debit.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).AsString();
    qint64 advanced = 0;
    RuleInfoHooks().ShowAdvancedRuleInfo = [&advanced](TfReviewTransactions &, qint64 advId) { advanced = advId; };
    Open({{"02/03/2026", word + QStringLiteral(" 0042"), "-89.99", id},
           {"02/04/2026", "BAKERY SUPPLY", "-12.00", ""},
           {"02/05/2026", "WIRE FEE", "-15.00", "-7"},
           {"02/06/2026", "OLD RULE", "-1.00", "987654321"}});

    RuleInformationClick(*Window);
    ASSERT_EQ(Cards.size(), 1);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("This transaction has a rule"));
    EXPECT_EQ(Cards[0].Subtitle, KeywordRuleInfoSubtitle(word));
    EXPECT_TRUE(Cards[0].Body.contains(QStringLiteral("Vendor or customer:  ") + vendor)) << Cards[0].Body.toStdString();
    EXPECT_TRUE(Cards[0].Body.contains(QStringLiteral("(Ctrl+R)")));

    Stmt.Lines->Next();   // no rule (or a statement-only account)
    RuleInformationClick(*Window);
    Stmt.Lines->Next();   // an advanced rule: its own card, by its ID without the minus
    RuleInformationClick(*Window);
    EXPECT_EQ(advanced, 7);
    Stmt.Lines->Next();   // a rule deleted on another computer since the check
    RuleInformationClick(*Window);
    EXPECT_EQ(Cards.size(), 1) << "no other line shows a keyword card";
}

TEST_F(RuleEntries, SmartEntryNeedsTheServiceAndTheSmartCategorization)
{
    Open({{"02/10/2026", "SHELL 12", "-20", "7"},
           {"02/03/2026", "PAYROLL ACME", "900", ""},
           {"02/05/2026", "BAKERY SUPPLY", "-12.00", ""},
           {"02/06/2026", "WATER", "-30.00", ""}});
    Window->Panel_V2->show();
    Window->Transactions_Using_Rules = 1;

    // Without the smart categorization nothing shows, even though the service offers Smart.
    UpdateSmartEntries(*Window);
    ASSERT_NE(Pill(), nullptr);
    EXPECT_TRUE(Pill()->isHidden());
    QMenu menu;
    BuildLineMenu(menu, {{QStringLiteral("QuickRule1Click"), [] {}}});
    AddRuleEntryItems(*Window, menu);
    ASSERT_NE(menu.findChild<QAction *>(QStringLiteral("FSmartMenu")), nullptr);
    EXPECT_FALSE(menu.findChild<QAction *>(QStringLiteral("FSmartMenu"))->isVisible());
    EXPECT_FALSE(menu.findChild<QAction *>(QStringLiteral("FSecondMenu"))->isVisible());

    QList<TSmartRow> handed;
    QString handedTitle;
    int handedMode = -1;
    bool answer = true;
    SmartEntryHooks().OpenSmartCategorize = [&](qint64 clientId, const QString &clientName, const QString &title, int mode,
                                                bool isCard, const QList<TSmartRow> &rows) {
        EXPECT_GT(clientId, 0);
        EXPECT_EQ(clientName, QStringLiteral("Blue Fern Cafe"));
        EXPECT_FALSE(isCard);
        handed = rows;
        handedTitle = title;
        handedMode = mode;
        return answer;
    };
    UpdateSmartEntries(*Window);
    EXPECT_FALSE(Pill()->isHidden());
    EXPECT_EQ(Window->FSmartWhite, 3);
    EXPECT_EQ(Pill()->toolTip(), SmartPillHint(3));
    EXPECT_EQ(Pill()->size(), QSize(188, 22));
    RenderWidgetToPng(Pill(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("smart_pill_badge")));

    // The menu items sit right after "Quick rule", in that order.
    QMenu menu2;
    BuildLineMenu(menu2, {{QStringLiteral("QuickRule1Click"), [] {}}});
    AddRuleEntryItems(*Window, menu2);
    const QList<QAction *> items = menu2.actions();
    const qsizetype quick = items.indexOf(LineMenuAction(menu2, QStringLiteral("QuickRule1Click")));
    ASSERT_GE(quick, 0);
    ASSERT_LT(quick + 2, items.size());
    EXPECT_EQ(items[quick + 1]->text(), QStringLiteral("Revaz Odizuzidud..."));
    EXPECT_EQ(items[quick + 2]->text(), QStringLiteral("Second opinion on the rules..."));
    EXPECT_TRUE(items[quick + 1]->isVisible());

    // The pill's click hands every line over, sorted, with the month in the title; rules changed,
    // so the rules are checked again.
    Window->show();
    QTest::mouseClick(Pill(), Qt::LeftButton);
    ASSERT_EQ(handed.size(), 4);
    EXPECT_EQ(handedMode, 0);
    EXPECT_EQ(handedTitle, QStringLiteral("Checking 0042, February 2026"));
    EXPECT_EQ(handed[0].Desc, QStringLiteral("PAYROLL ACME"));
    EXPECT_EQ(Checks, 1);

    // The second opinion; nothing changed, so no check.
    answer = false;
    items[quick + 2]->trigger();
    EXPECT_EQ(handedMode, 1);
    EXPECT_EQ(Checks, 1);

    // Every line has a rule: no badge, the other hint.
    Window->Transactions_Using_Rules = 4;
    UpdateSmartEntries(*Window);
    EXPECT_EQ(Pill()->toolTip(), SmartPillHint(0));
    RenderWidgetToPng(Pill(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("smart_pill_plain")));

    // The statement panel collapsed: the pill goes with it, the menu items stay.
    Window->Panel_V2->hide();
    UpdateSmartEntries(*Window);
    EXPECT_TRUE(Pill()->isHidden());
}

TEST_F(RuleEntries, SmartEntryHiddenWhenTheServiceDoesNotOfferIt)
{
    SetFeatures({{"smart", false}});
    ResetRulesFeaturesForTests();
    SmartEntryHooks().OpenSmartCategorize = [](qint64, const QString &, const QString &, int, bool,
                                               const QList<TSmartRow> &) { return false; };
    Open({{"02/03/2026", "PAYROLL ACME", "900", ""}});
    Window->Panel_V2->show();
    UpdateSmartEntries(*Window);
    EXPECT_TRUE(Pill()->isHidden());
    QMenu menu;
    BuildLineMenu(menu, {{QStringLiteral("QuickRule1Click"), [] {}}});
    AddRuleEntryItems(*Window, menu);
    EXPECT_FALSE(menu.findChild<QAction *>(QStringLiteral("FSmartMenu"))->isVisible());
}

}   // namespace
