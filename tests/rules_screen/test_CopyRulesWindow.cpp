// The copy rules window against tavrel-cloud and tavrel-qbd: opened by ShowCopyRules and driven from
// the card hook from the pick page to the done page and its undo; the suggestions step hidden while
// the smart categorization's hooks are pending, and with them set by the test: the COPYMAP job, its
// polls into the maps, a failed job, lost polls and the retry card, the copy reusing the job's
// session and the job cancelled only when the window closes without a copy; the empty pick page,
// nothing to copy, a similar name and the preview's missing names. Every page is written as a
// picture under artifacts/copy_rules/, and the grids' column titles show whole.
#include "CopyRulesFixture.h"

#include "rules_screen/uCopyRulesDialog.h"

#include "clients/uClientLists.h"
#include "platform/uMainThread.h"
#include "rules_screen/uNameService.h"
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uPickBox.h"

#include "Artifacts.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>

using namespace copyrules;

namespace {

// Drives TfCopyRules by calling its click, timer and picker methods directly, so no test waits for
// a real timer. The pages run from pick through match and preview to done, while a message page
// leads back to pick. OnMatchPage takes the first steps for tests that start later. The smart
// hooks and the card answer hook outlive a single window, so they are cleared around each test; a
// test that needs suggestions sets its hooks before it makes the window.
class CopyRulesWindow : public CopyRulesFixture
{
protected:
    void SetUp() override
    {
        CopyRulesFixture::SetUp();
        // Empty hooks are not the same as hooks that answer false. With empty ones the suggestion
        // line has no text, while false shows kAIOffText.
        CopySmartHooks() = {};
    }
    void TearDown() override
    {
        CopySmartHooks() = {};
        // The tests' hooks capture local variables by reference, so one left in place would reach
        // into a finished test when the next card is shown.
        SetCardAnswerHook({});
        CopyRulesFixture::TearDown();
    }
    static void Picture(QWidget *window, const QString &name)
    {
        EXPECT_TRUE(RenderWidgetToPng(window, ArtifactPng(QStringLiteral("copy_rules"), name))) << qPrintable(name);
    }
    static void SetHooks(bool on)
    {
        CopySmartHooks().SmartCategorizeOn = [on] { return on; };
        CopySmartHooks().CanRunSmartCategorize = [on] { return on; };
    }
    // A window on the match page with Maple Bakery's rules.
    std::unique_ptr<TfCopyRules> OnMatchPage()
    {
        auto window = std::make_unique<TfCopyRules>(kDest, QStringLiteral("Harbor Dental"));
        window->Start();
        // The search narrows the list to Maple Bakery, so Next goes on with that client.
        window->SetSearch(QStringLiteral("maple"));
        window->PickNextClick();
        EXPECT_EQ(window->Page(), TCopyPage::cpMap);
        return window;
    }
    // Every column title of the grid is shown whole: its bold text and the section's padding fit.
    static void TitlesFit(QTableWidget *grid)
    {
        QFont bold = grid->horizontalHeader()->font();
        // The titles are measured with a bold copy of the header's font, and 12 pixels are added
        // for padding. A title 60 pixels wide therefore needs a section of at least 72.
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString title = grid->horizontalHeaderItem(c)->text();
            EXPECT_LE(metrics.horizontalAdvance(title) + 12, grid->horizontalHeader()->sectionSize(c)) << qPrintable(title);
        }
    }
    // The index is looked up by source name on each call, so the tests do not depend on the order
    // in which the maps were built.
    static int MapOf(TfCopyRules &window, const char *src) { return FindMap(window.State().Maps, QString::fromUtf8(src)); }
    QJsonObject Drive(const QString &path, const QJsonObject &body = {}) { return Control(path, body).object(); }
};

} // namespace

TEST_F(CopyRulesWindow, PickToDoneFromTheCardHookThenUndone)
{
    QStringList cards;
    bool drove = false;
    // The hook is entered once for the copy window and again, from inside the first call, when
    // UndoClick shows its question. It answers 1 to that question, which agrees to the undo, and 2
    // to any other card, which declines it.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        if (card.Key != QLatin1String("copy_rules"))
            return card.Title == QLatin1String("Undo the copy?") ? std::optional<int>(1) : std::optional<int>(2);
        // The cast relies on the key checked above, which tells this window from the other cards
        // that reach the hook.
        auto *window = static_cast<TfCopyRules *>(card.Window);
        EXPECT_EQ(window->Page(), TCopyPage::cpPick);
        EXPECT_EQ(window->ClientList()->count(), 1);
        EXPECT_EQ(window->HeadTitle(), "Copy rules");
        window->PickNextClick();
        EXPECT_EQ(window->HeadTitle(), "Match the accounts");
        EXPECT_EQ(window->HeadSub(), "Copying from Maple Bakery");
        // The suggestions step is hidden while the smart categorization is not built.
        EXPECT_FALSE(window->SuggestButton()->isVisibleTo(window));
        EXPECT_TRUE(window->AIText()->text().isEmpty());
        // Water has no match in the chart yet, and Next stays disabled until every account has a
        // destination or is left out.
        EXPECT_FALSE(window->MapNextButton()->isEnabled());
        window->SelectMap(MapOf(*window, "Water"));
        // This name is not in the chart, so picking it asks for a new account that the copy will
        // create.
        window->PickDestination(QStringLiteral("Utilities:Water"));
        EXPECT_TRUE(window->MapNextButton()->isEnabled());
        window->MapNextClick();
        EXPECT_EQ(window->Page(), TCopyPage::cpPreview);
        EXPECT_EQ(window->CopyButton()->text(), "Copy 4 rules");
        window->CopyClick();
        EXPECT_EQ(window->Page(), TCopyPage::cpDone);
        EXPECT_EQ(window->DoneCard().Title->text(), "Rules copied");
        window->UndoClick();
        EXPECT_EQ(window->DoneCard().Title->text(), "Undone");
        EXPECT_TRUE(window->DoneCard().Body->text().startsWith("4 rules were taken back"));
        EXPECT_FALSE(window->UndoButton()->isVisibleTo(window));
        // The expectations above run only if the hook is called. The flag, set after the last of
        // them, shows that the whole path was driven.
        drove = true;
        window->accept();
        return QDialog::Accepted;
    });
    // The result stays true although the rules were taken back, because the window was closed with
    // accept.
    EXPECT_TRUE(ShowCopyRules(kDest, QStringLiteral("Harbor Dental")));
    EXPECT_TRUE(drove);
    EXPECT_TRUE(cards.contains("Undo the copy?"));
    // The undo takes back rules only; the account created in QuickBooks stays.
    EXPECT_TRUE(Accounts().contains("Utilities:Water"));
    EXPECT_EQ(Checked, QStringList{"copy_rules"});
    EXPECT_EQ(ServerRows("TV_DEBIT_RULES", kDest), 1);   // only this client's own rule is left
}

TEST_F(CopyRulesWindow, PagesAsPictures)
{
    auto window = std::make_unique<TfCopyRules>(kDest, QStringLiteral("Harbor Dental"));
    window->Start();
    Picture(window.get(), "pick_list");
    EXPECT_TRUE(window->PickNote()->text().startsWith("Maple Bakery has 3 keyword rules."));
    window->SetSearch(QStringLiteral("zzz"));
    EXPECT_FALSE(window->PickNextButton()->isEnabled());
    Picture(window.get(), "pick_search_nothing");
    // The client is written Maple Bakery, so finding it by MAPLE shows that the search ignores
    // case.
    window->SetSearch(QStringLiteral("MAPLE"));
    EXPECT_TRUE(window->PickNextButton()->isEnabled());
    Picture(window.get(), "pick_search");

    // The message pages.
    window->AdvancedOption()->setChecked(false);
    // QuickBooks is stopped only now, so the pick page has loaded and the failure comes when Next
    // reads the chart.
    ASSERT_EQ(200, Qbd.Control("state", {{"running", false}}));
    window->PickNextClick();
    EXPECT_EQ(window->Page(), TCopyPage::cpMessage);
    EXPECT_EQ(window->MessageCard().Title->text(), "QuickBooks did not answer");
    Picture(window.get(), "message_chart_not_read");
    window->MessageOkClick();
    EXPECT_EQ(window->Page(), TCopyPage::cpPick);
    // QuickBooks and the advanced option are both put back, since the pages below need a chart
    // that can be read and the full set of rules.
    ASSERT_EQ(200, Qbd.Control("state", {{"running", true}}));
    window->AdvancedOption()->setChecked(true);

    // The match page with every How.
    window->PickNextClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpMap);
    // Only the heading is changed for this picture. The call after it restores the real title and
    // source name, so the later pictures show the page as a user meets it.
    window->ShowPage(TCopyPage::cpMap, QStringLiteral("Reading the chart of accounts"), QStringLiteral("Harbor Dental"));
    Picture(window.get(), "map_reading_header");
    window->ShowPage(TCopyPage::cpMap, QStringLiteral("Match the accounts"), QStringLiteral("Copying from Maple Bakery"));
    Picture(window.get(), "map_choose");
    TitlesFit(window->MapGrid());
    TitlesFit(window->DetailRules());
    window->SelectMap(MapOf(*window, "Water"));
    window->DestBox()->DropDown();
    Picture(window.get(), "map_pick_box_open");
    // The open list is a top-level window of its own and would be missing from a picture of the
    // dialog. The loop finds it among the visible ones, and the width limit passes over small
    // helper windows.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != window.get() && top->isVisible() && top->geometry().width() > 100)
            Picture(top, "map_pick_box_list");
    window->DestBox()->CloseUp();
    window->PickDestination(QStringLiteral("Utilities:Water"));
    Picture(window.get(), "map_create_it");
    // An empty destination means that the rules of this account are left out, which counts as a
    // decision.
    window->PickDestination(QString());
    Picture(window.get(), "map_leave_out");
    // Utilities is already in the chart, so this picks an existing account and nothing has to be
    // created.
    window->PickDestination(QStringLiteral("Utilities"));
    Picture(window.get(), "map_your_choice");
    window->SelectMap(MapOf(*window, "Fuel"));
    Picture(window.get(), "map_same_name");

    // Preview with a left-out rule and the names note, then a red status.
    window->SelectMap(MapOf(*window, "Water"));
    // Water still points to Utilities from the pictures above. Leaving it out again gives the
    // preview a rule to list under its left-out heading.
    window->PickDestination(QString());
    window->MapNextClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpPreview);
    EXPECT_TRUE(window->PreviewCard().Note->text().startsWith("Left out:\nCITY WATER:  account left out"));
    Picture(window.get(), "preview");
    // With after at 0 the service fails before it stores a row. The failure serves one request:
    // the copy further down goes through without its being cleared.
    Control("/__test/rules/apply-fail", {{"partner", kPartner}, {"after", 0}});
    window->CopyClick();
    EXPECT_EQ(window->Page(), TCopyPage::cpPreview);
    EXPECT_TRUE(window->PreviewCard().Status->text().startsWith("Nothing was copied: "));
    // The window stays on the preview with Copy enabled, so the user can try again or go back to
    // the accounts.
    EXPECT_TRUE(window->CopyButton()->isEnabled());
    Picture(window.get(), "preview_red_status");

    // A copy with a refused account, done; then undone.
    window->PreviewBackClick();
    window->SelectMap(MapOf(*window, "Water"));
    // Here the new account is to be called Water at the top level, not under Utilities, and the
    // refusal set below is for that name.
    window->PickDestination(QStringLiteral("Water"));
    window->MapNextClick();
    ASSERT_EQ(200, Qbd.Control("fail", {{"code", 3180}, {"kind", "Account"}, {"name", "Water"},
                                        {"message", "There was an error when saving an account."}}));
    // The refused account does not keep the window on the preview. The other rules are copied, and
    // the done page names the account that QuickBooks did not add.
    window->CopyClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpDone);
    EXPECT_TRUE(window->DoneCard().Note->text().startsWith("QuickBooks did not add the account Water."));
    Picture(window.get(), "done_failed_account");
    // This hook takes a picture of the question before it answers 1, since the card is gone once
    // UndoClick returns.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("copy_rules"), QStringLiteral("undo_question")));
        return 1;
    });
    window->UndoClick();
    Picture(window.get(), "undone");
}

TEST_F(CopyRulesWindow, PreviewProgressAndDonePictures)
{
    auto window = OnMatchPage();
    window->SelectMap(MapOf(*window, "Water"));
    window->PickDestination(QStringLiteral("Utilities:Water"));
    window->MapNextClick();
    // The progress as the copy shows it while QuickBooks creates the account.
    ShowResultCardProgress(const_cast<TResultCard &>(window->PreviewCard()),
                           QStringLiteral("Creating the account \"Utilities:Water\" in QuickBooks"), 0, 2);
    // CopyClick returns only when the copy has ended, so the progress is put on the card by hand
    // for the picture.
    Picture(window.get(), "preview_progress");
    // The progress is ended before the real copy, which then starts from a card in its normal
    // state.
    EndResultCardProgress(const_cast<TResultCard &>(window->PreviewCard()));
    window->CopyClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpDone);
    EXPECT_TRUE(window->DoneCard().Note->text().startsWith("To undo this"));
    Picture(window.get(), "done");
}

TEST_F(CopyRulesWindow, SuggestionsIntoTheMapsAndTheirLines)
{
    // These hooks are set but answer false, so the page explains that suggestions are off, unlike
    // the empty hooks in the card hook test.
    SetHooks(false);
    auto off = OnMatchPage();
    EXPECT_FALSE(off->SuggestButton()->isVisibleTo(off.get()));
    EXPECT_EQ(off->AIText()->text(), kAIOffText);
    Picture(off.get(), "map_ai_off_line");
    off.reset();

    SetHooks(true);
    auto window = OnMatchPage();
    ASSERT_TRUE(window->SuggestButton()->isVisibleTo(window.get()));
    window->SuggestClick();
    const QJsonObject job = LastBody("/v1/smart/start");
    EXPECT_EQ(job.value("kind").toString(), "COPYMAP");
    // Only Water is sent. The other accounts already have a match in the chart and need no
    // suggestion.
    EXPECT_EQ(job.value("accounts").toArray(), (QJsonArray{QJsonObject{{"name", "Water"}, {"type", "Expense"}}}));
    EXPECT_EQ(job.value("qb").toString(), "QBD");
    // SuggestClick gives the state its session id. It is kept here to check later that the copy is
    // stored under the same one.
    const QString session = window->State().Session;
    ASSERT_FALSE(session.isEmpty());
    EXPECT_TRUE(window->AIBar()->isVisibleTo(window.get()));
    EXPECT_EQ(window->AIText()->text(), kWaitingQueueText);
    // The bar is moved by hand, so the picture shows it partly on its way without waiting for a
    // timer.
    for (int i = 0; i < 10; ++i)
        window->TickBar();
    Picture(window.get(), "map_ai_bar");

    // Polls until the job is ready: its suggestion goes into the map.
    for (int i = 0; i < 20 && window->AIBar()->isVisibleTo(window.get()); ++i)
        window->PollTimer();
    EXPECT_FALSE(window->AIBar()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->AIText()->text().startsWith("\u2714  ")) << qPrintable(window->AIText()->text());
    const TAcctMap &water = window->State().Maps[MapOf(*window, "Water")];
    EXPECT_FALSE(water.Dest.isEmpty());
    Picture(window.get(), "map_ai_green");
    {
        // A job that suggests a chart account: "Suggested" with its reason in the detail panel.
        auto other = OnMatchPage();
        other->SuggestClick();
        // The job is found by its session and made ready with one item. GROUP_KEY carries the
        // source account's name, which ties the item to its map, and ACCOUNT names an existing
        // account, so the fields for a new one stay empty.
        Drive("/__test/smart", {{"partner", kPartner},
                                {"session", other->State().Session},
                                {"status", "READY"},
                                {"items", QJsonArray{QJsonObject{{"SEQ", 1},
                                                                 {"GROUP_KEY", "Water"},
                                                                 {"LABEL", "Water"},
                                                                 {"ACCOUNT", "Utilities"},
                                                                 {"NEW_NAME", ""},
                                                                 {"NEW_TYPE", ""},
                                                                 {"NEW_PARENT", ""},
                                                                 {"REASON", "Water bills are utilities in this chart"}}}}});
        for (int i = 0; i < 20 && other->AIBar()->isVisibleTo(other.get()); ++i)
            other->PollTimer();
        const TAcctMap &suggested = other->State().Maps[MapOf(*other, "Water")];
        EXPECT_EQ(suggested.How, kHowSuggested);
        EXPECT_EQ(suggested.Dest, "Utilities");
        other->SelectMap(MapOf(*other, "Water"));
        // The panel puts the item's REASON after the word Suggested, so the user reads why this
        // account was proposed.
        EXPECT_EQ(other->DetailHow()->text(), "Suggested: Water bills are utilities in this chart");
        Picture(other.get(), "map_suggested");
    }

    // The copy uses the job's session; closing after it does not cancel the job.
    window->MapNextClick();
    // Back on the first window, whose own job filled in Water, so the preview opens without a
    // choice made by hand.
    window->CopyClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpDone);
    EXPECT_EQ(LastBody("/v1/rules/apply").value("session").toString(), session);
    // Compared with the count so far and not with zero, because only a cancel sent by this closing
    // matters.
    const int cancels = int(Requests("/v1/smart/cancel").size());
    window->accept();
    EXPECT_EQ(Requests("/v1/smart/cancel").size(), cancels);
}

TEST_F(CopyRulesWindow, LostPollsAndAFailedJobAndClosingWithoutACopy)
{
    SetHooks(true);
    auto window = OnMatchPage();
    window->SuggestClick();
    const QString session = window->State().Session;
    ASSERT_FALSE(session.isEmpty());
    // The service goes away: two lost polls keep the text, the third reconnects, the eighth asks.
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    QStringList asked;
    // The answer 2 declines to try again, and the titles are collected to see how often the user
    // was asked.
    SetCardAnswerHook([&asked](const TCardShowing &card) -> std::optional<int> {
        asked << card.Title;
        return 2;
    });
    // Each call stands for one lost poll. Polls 1 and 2 leave the waiting text alone, the third
    // shows the reconnecting text, and the card comes once in all eight, so a short outage does
    // not disturb the user.
    for (int i = 1; i <= 8; ++i) {
        window->PollTimer();
        if (i == 2) {
            EXPECT_EQ(window->AIText()->text(), kWaitingQueueText);
        }
        if (i == 3) {
            EXPECT_EQ(window->AIText()->text(), kReconnectingText);
        }
    }
    EXPECT_EQ(asked, QStringList{"Can't reach the Tavrel cloud"});
    EXPECT_EQ(window->AIText()->text(), kSuggestStoppedText);
    // After the user declines, the button can be pressed again and the timer is off. A timer still
    // running would bring the card back.
    EXPECT_TRUE(window->SuggestButton()->isEnabled());
    EXPECT_FALSE(window->PollTimerObject()->Enabled());
    Picture(window.get(), "map_ai_stopped");
    // The service is put back before the second SuggestClick, which has to start a new job there.
    SetBridgeBaseURL(Cloud()->baseUrl());

    // A job that fails at the service says why in red.
    window->SuggestClick();
    // The session is read from the state after the second click, so the error reaches the job that
    // is now being polled.
    Drive("/__test/smart", {{"partner", kPartner}, {"session", window->State().Session}, {"error", "The model is busy."}});
    for (int i = 0; i < 20 && window->AIBar()->isVisibleTo(window.get()); ++i)
        window->PollTimer();
    // The service's own message is shown first, followed by the hint that the accounts can still
    // be chosen by hand.
    EXPECT_EQ(window->AIText()->text(), "The model is busy. You can choose the accounts below.");
    Picture(window.get(), "map_ai_red");

    // Closing without a copy cancels the job.
    const QString last = window->State().Session;
    window->reject();
    EXPECT_EQ(LastBody("/v1/smart/cancel").value("session").toString(), last);
}

TEST_F(CopyRulesWindow, EmptyPickPageAndNothingToCopy)
{
    // Oak Florist's only rule has no account: listed, but there is nothing to copy.
    constexpr qint64 oak = 9;
    QJsonObject answer;
    QString error;
    // The rule is stored through the service directly, and its account is the empty argument after
    // the keyword. It is enough to get Oak Florist listed but not to be copied.
    ASSERT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", NewSessionId("M")}, {"kind", "MANUAL"}, {"client_id", oak},
                                               {"title", "seed"}, {"add", QJsonArray{KwRow("TV_DEBIT_RULES", oak, "PETALS", "", "Petal Co")}}},
                                   answer, error))
        << error.toStdString();
    // The row is a copy of the source client's row with a new id and name, so the other fields
    // keep values that the list accepts.
    QJsonObject oakRow = SourceRow;
    oakRow.insert("ID", oak);
    oakRow.insert("CLIENT_NAME", "Oak Florist");
    Module.Clients({DestRow, SourceRow, oakRow});
    auto window = std::make_unique<TfCopyRules>(kDest, QStringLiteral("Harbor Dental"));
    window->Start();
    window->SetSearch(QStringLiteral("oak"));
    // Advanced rules are switched off, so the keyword rule without an account is all that Next has
    // to consider.
    window->AdvancedOption()->setChecked(false);
    window->PickNextClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpMessage);
    EXPECT_EQ(window->MessageCard().Title->text(), "Nothing to copy");
    EXPECT_EQ(window->MessageCard().Body->text(), "Oak Florist has no rule with a keyword and an account.");
    Picture(window.get(), "message_nothing_to_copy");
    window->MessageOkClick();
    // The message does not end the window: OK leads back to the pick page, where another client
    // can be chosen.
    EXPECT_EQ(window->Page(), TCopyPage::cpPick);

    // No other client of the firm has rules: an empty list, Next disabled, the note says so.
    Module.Clients({DestRow});
    auto empty = std::make_unique<TfCopyRules>(kDest, QStringLiteral("Harbor Dental"));
    empty->Start();
    EXPECT_EQ(empty->ClientList()->count(), 0);
    EXPECT_FALSE(empty->PickNextButton()->isEnabled());
    EXPECT_EQ(empty->PickNote()->text(), kNoClientsText);
    Picture(empty.get(), "pick_empty");
}

TEST_F(CopyRulesWindow, SimilarNameDetailAndMissingNamesNote)
{
    // Seeded before the window opens, since the source's rules are read on the way to the match
    // page.
    Seed({KwRow("TV_DEBIT_RULES", kSource, "PILOT", "Auto:Fuel", "Pilot")});
    auto window = OnMatchPage();
    const int autoFuel = MapOf(*window, "Auto:Fuel");
    // Stops the test before the index is used, because a name that is not found would give a
    // position outside Maps.
    ASSERT_GE(autoFuel, 0);
    EXPECT_EQ(window->State().Maps[autoFuel].How, kHowSimilar);
    // Auto:Fuel and Fuel share only their last segment, which is enough for a similar match and
    // not for the same name.
    EXPECT_EQ(window->State().Maps[autoFuel].Dest, "Fuel");
    window->SelectMap(autoFuel);
    EXPECT_EQ(window->DetailHow()->text(), "This client's chart has an account with a similar name.");
    Picture(window.get(), "map_similar_name");

    // This client's lists are read and lack the vendors City and Pilot: the preview names them.
    ClientListsState().ListsClientID = QString::number(kDest);
    TDataModule1 &dm = Module.Module();
    for (const char *account : {"Fuel", "Sales", "Utilities", "Utilities:Water"})
        AddNameToList(dm.Table_ChartofAccounts, QString::fromUtf8(account), QStringLiteral("Expense"));
    // Shell is the only vendor added, so City and Pilot are missing and Shell must not be listed
    // with them.
    AddNameToList(dm.Table_Vendors, QStringLiteral("Shell"));
    // Water has to be decided first, or Next would stay disabled and the preview would not open.
    window->SelectMap(MapOf(*window, "Water"));
    window->PickDestination(QStringLiteral("Utilities:Water"));
    window->MapNextClick();
    ASSERT_EQ(window->Page(), TCopyPage::cpPreview);
    const QString note = window->PreviewCard().Note->text();
    EXPECT_TRUE(note.contains("Harbor Dental's QuickBooks does not have these names yet: ")) << qPrintable(note);
    EXPECT_TRUE(note.contains("City") && note.contains("Pilot")) << qPrintable(note);
    EXPECT_FALSE(note.contains("Shell,")) << qPrintable(note);
    Picture(window.get(), "preview_missing_names");
}
