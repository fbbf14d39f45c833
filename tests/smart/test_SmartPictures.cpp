// Pictures for a person to look at, under build/artifacts/smart/: Ridir Idezi's pages (the intro
// with and without an industry, the work page, the pick page with created, refused and less sure
// rows and its progress, the done page, each message page), the accounts for the investment lines
// (one row, five rows, ticked, hot, a new account, the pick box open) and every card on the way.

#include "InvestFixture.h"
#include "SmartStartFixture.h"

#include "Artifacts.h"

#include "ui/uPickBox.h"

#include <QPointer>

namespace {

// A picture that can't be written is reported under its name and the run goes on, because
// EXPECT_TRUE does not leave the calling function.
void Render(QWidget *widget, const QString &name)
{
    EXPECT_TRUE(RenderWidgetToPng(widget, ArtifactPng(QStringLiteral("smart"), name))) << name.toStdString();
}

// Every card but the window under test is rendered as it was built.
void RenderCards(SmartStandinTest &, std::function<void(const TCardShowing &)> &onCard, const QString &prefix)
{
    // The prefix is captured by value because the function stays in onCard after RenderCards has
    // returned; a reference would then point at a string that is gone. A card shown without a
    // window has nothing to render and is skipped.
    onCard = [prefix](const TCardShowing &card) {
        if (card.Window)
            Render(card.Window, CardPictureName(prefix, card.Title));
    };
}

} // namespace

// Opens the window four times for the same client. Each opening runs whatever Drive holds at that
// moment, so Drive has to be set before the call. The saved industry and the accounts created in
// one opening are still there in the next.
TEST_F(SmartStartJourneyTest, PicturesOfRidirIdezi)
{
    RenderCards(*this, OnCard, QStringLiteral("start_card_"));
    Drive = [](TfSmartStart &w) { Render(&w, QStringLiteral("start_intro_not_set")); };
    OpenSmartStart(41, QStringLiteral("Northwind Hardware"));

    QString error;
    ASSERT_TRUE(SaveClientIndustry(41, QStringLiteral("Restaurants"), error));
    Drive = [this](TfSmartStart &w) {
        Render(&w, QStringLiteral("start_intro"));
        // The work page is put up by hand, without a start, so no job can change its texts while
        // the picture is taken.
        w.ShowPage(TStartPage::tpWork, QStringLiteral("Ridir Idezi"), w.FIndustry);
        w.FWorkTxt->setText(QStringLiteral("Looking up the accounts this industry needs"));
        w.FWorkSub->setText(QStringLiteral("This takes a few seconds; for an industry Tavrel has no starter chart for yet, AI writes one."));
        w.FPhase = 1.2;
        Render(&w, QStringLiteral("start_work"));
        // Back to the intro, since the work page above was only put up for its picture; the real
        // proposal starts from here.
        w.ShowPage(TStartPage::tpIntro, QStringLiteral("Ridir Idezi"), QStringLiteral("The accounts a new client needs"));
        ASSERT_TRUE(ProposeAndWait(w));
        Render(&w, QStringLiteral("start_pick"));
        // Of the seven proposed accounts six start ticked, all but the fourth. Taking off the
        // first two and ticking the fourth leaves five, the total used for the progress below.
        w.ToggleItem(0);
        w.ToggleItem(1);
        w.ToggleItem(3);
        // Has to be set before the click. The first two adds are refused and the other three
        // succeed, so the page shows both kinds of row. The second click meets no refusal and
        // reaches the done page.
        Qbd.FailNextAdds(3170, 2);
        w.CreateClick();
        // The create has already returned here. Its progress is set again by hand so that one
        // picture holds it together with the finished rows, and it is taken back before the second
        // click.
        w.SetCreateProgress(StartCreatingText(QStringLiteral("Late Payment Penalties")), 3, 5);
        Render(&w, QStringLiteral("start_pick_created_not_created_progress"));
        w.SetCreateProgress({}, 0, 0);
        w.CreateClick();
        Render(&w, QStringLiteral("start_done"));
    };
    OpenSmartStart(41, QStringLiteral("Northwind Hardware"));

    const TStartFailure failures[] = {TStartFailure::sfChartNotRead, TStartFailure::sfNotTaken,
                                      TStartFailure::sfWaitStopped, TStartFailure::sfJobFailed,
                                      TStartFailure::sfNothingToAdd};
    Drive = [&failures](TfSmartStart &w) {
        for (const TStartFailure f : failures) {
            const TStartMessage m = StartMessage(f, w.FClientName, w.FIndustry);
            w.ShowMessagePage(m);
            Render(&w, CardPictureName(QStringLiteral("start_message_"), m.Title));
        }
    };
    OpenSmartStart(41, QStringLiteral("Northwind Hardware"));

    // Comes last, because with the feature off the window does not open and only a card is shown,
    // which OnCard renders.
    rulecloud::Control(QStringLiteral("/__test/features"),
                       {{"partner", rulecloud::kPartner}, {"features", QJsonObject{{"smart", false}}}});
    OpenSmartStart(41, QStringLiteral("Northwind Hardware"));
}

// Goes from many rows to one and then to none, changing the same Lines and Review along the way.
// The order matters: each opening depends on what the steps before it left behind.
TEST_F(InvestJourneyTest, PicturesOfTheAccountsForTheInvestmentLines)
{
    AddAccount(QStringLiteral("Dividend Income"), atOtherIncome);
    RenderCards(*this, OnCard, QStringLiteral("invest_card_"));
    AddLine(u"YOU BOUGHT 25 ACME CORP COMMON STOCK REINVESTED FROM THE QUARTERLY DISTRIBUTION", u"-2480.00");
    AddLine(u"INTEREST EARNED CASH BALANCE", u"3.87");
    OnInvestWindow = [](TfInvestSuggest &w) {
        Render(&w, QStringLiteral("invest_five_rows"));
        w.ToggleRow(0);
        w.ToggleRow(3);
        w.SetHot(1);
        Render(&w, QStringLiteral("invest_ticked_hot_new_account"));
        // The pick box is looked up by its row. A row without one gives a null pointer, and the
        // assertion then leaves this function before anything is accepted. The popup can only be
        // rendered between DropDown and CloseUp.
        TPickBox *box = w.FPicks.value(1);
        ASSERT_NE(box, nullptr);
        box->DropDown();
        if (QWidget *popup = box->Popup())
            Render(popup, QStringLiteral("invest_pick_box_open"));
        box->CloseUp();
        // Undoes the two toggles made for the picture, so the accept works on the ticks the window
        // opened with.
        w.ToggleRow(0);
        w.ToggleRow(3);
        w.AcceptClick();   // the new-accounts card, then the saves
    };
    OpenInvestSuggestFor(Review);

    // One row: only the dividend line is left without a rule.
    for (Lines->First(); !Lines->Eof(); Lines->Next())
        if (!Lines->FieldByName(QStringLiteral("Description")).AsString().contains(QStringLiteral("QUALIFIED"))) {
            // The dividend line is found by the word QUALIFIED in its description; the others are
            // edited and posted one record at a time.
            Lines->Edit();
            Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QStringLiteral("9"));
            Lines->Post();
        }
    OnInvestWindow = [](TfInvestSuggest &w) {
        Render(&w, QStringLiteral("invest_one_row"));
        // Closed without accepting, so the dividend line still has no rule in the openings that
        // follow.
        w.reject();
    };
    OpenInvestSuggestFor(Review);

    // The stop cards and the chart cards.
    Review.StatementAccount.clear();
    OpenInvestSuggestFor(Review);
    // Filled in again so that the next openings stop at the chart and not at the missing account.
    Review.StatementAccount = QStringLiteral("Joint Brokerage");
    InvestCalls().ReadChart = [](QList<TChartItem> &, QString &error) {
        error = QStringLiteral("QuickBooks has a different company file open");
        return false;
    };
    OpenInvestSuggestFor(Review);
    InvestCalls().ReadChart = [](QList<TChartItem> &, QString &error) {
        error = QStringLiteral("QuickBooks is not running.");
        return false;
    };
    OpenInvestSuggestFor(Review);
    // Now the dividend line gets a rule as well, which leaves no line to suggest anything for.
    for (Lines->First(); !Lines->Eof(); Lines->Next()) {
        Lines->Edit();
        Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QStringLiteral("9"));
        Lines->Post();
    }
    OpenInvestSuggestFor(Review);
    rulecloud::Control(QStringLiteral("/__test/features"),
                       {{"partner", rulecloud::kPartner}, {"features", QJsonObject{{"adv_rules", false}}}});
    // The features are dropped and read again after the change, so the next opening goes by the
    // new answer and not by one read earlier.
    ResetRulesFeaturesForTests();
    GetRulesFeatures(true);
    OpenInvestSuggestFor(Review);
    // Seven openings and the new-accounts card of the first one make eight titles. More are
    // allowed, and a failure prints them all.
    EXPECT_GE(Titles.size(), 8) << Titles.join(" | ").toStdString();
}

TEST_F(InvestJourneyTest, PicturesOfTheCardsOfARefusedAccountAndAFailedSave)
{
    AddAccount(QStringLiteral("Dividend Income"), atOtherIncome);
    Qbd.FailNextAdds(3170, 1);
    OnCard = [](const TCardShowing &card) {
        if (card.Window)
            Render(card.Window, CardPictureName(QStringLiteral("invest_card_"), card.Title));
        // The failing save is switched on from within the card hook, by a card that is neither the
        // one asking to create accounts nor the one reporting the failed save.
        if (!card.Title.contains(QStringLiteral("not saved")) && !card.Title.startsWith(QStringLiteral("Create ")))
            rulecloud::Control(QStringLiteral("/__test/rules/apply-fail"), {{"partner", rulecloud::kPartner}, {"after", 0}});
    };
    OnInvestWindow = [](TfInvestSuggest &w) { w.AcceptClick(); };
    OpenInvestSuggestFor(Review);
    EXPECT_TRUE(Titles.contains(QStringLiteral("The rule was not saved"))) << Titles.join(" | ").toStdString();
}
