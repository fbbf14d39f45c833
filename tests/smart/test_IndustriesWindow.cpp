// The industry picker, the terms dialog, the industry line and the client industries window against
// tavrel-cloud: an industry added with and without the similar card, the AI job to READY, failed and
// given up.

#include "SmartFixture.h"

#include "smart/uSmartConsent.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

namespace smarttest {
namespace {

// Adds the rules the AI job is built from: SeedRules writes them to the service, and
// OpenRuleTables then opens the client-side tables.
class IndustriesWindow : public SmartFixture
{
protected:
    static void SeedRules(const QJsonArray &add)
    {
        QJsonObject answer;
        QString error;
        // The session is entered under kClient whatever client the rows name; each row carries its
        // own CLIENT_ID. A failed assertion ends this helper only, not the test that called it.
        ASSERT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", NewSessionId("M")}, {"kind", "MANUAL"}, {"client_id", kClient},
                                                   {"title", "seed"}, {"add", add}},
                                       answer, error))
            << error.toStdString();
    }
    static QJsonObject Debit(qint64 client, const char *word, const char *account)
    {
        return {{"table", "TV_DEBIT_RULES"},
                {"row", QJsonObject{{"CLIENT_ID", client}, {"RULE_NAME", word}, {"WORD", word}, {"ACCOUNT", account}}}};
    }
    void OpenRuleTables()
    {
        // To be called after SeedRules, so that the rows are already on the service when the
        // tables open.
        TDataModule1 &dm = Module.Module();
        for (TTVBridgeTable *t : {dm.Table_Rules, dm.Table_Deposit_Rules, dm.Table_Debit_Rules})
            t->Open();
    }
    QStringList Cards;
};

TEST_F(IndustriesWindow, AnIndustryIsAddedWithAndWithoutTheSimilarCard)
{
    // The cases depend on their order. The first takes the listed industry and adds nothing, so
    // "Bakeries" is still new for the second; once the second has added it, typing it again would
    // bring no add row.
    struct Case
    {
        const char *Typed;
        std::optional<int> SimilarAnswer;   // nullopt: no similar card expected
        const char *Stored;
    } cases[] = {
        {"Bakeries", 1, "Bakeries and cafes"},   // OK takes the listed industry
        {"Bakeries", 2, "Bakeries"},             // "Add mine anyway" adds the typed name
        {"Pet grooming", std::nullopt, "Pet grooming"},
    };
    int n = 0;
    for (const Case &c : cases) {
        bool similarShown = false;
        // The hook acts as the user. Choose can raise the similar card while the picker is still
        // open, so this same hook is entered a second time before the first call returns.
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            if (card.Key == QLatin1String(kIndustryPickKey)) {
                auto &pick = *static_cast<TfIndustryPick *>(card.Window);
                if (n == 0)
                    Snap(&pick, "industry_picker");
                pick.FSearch->SetText(QString::fromLatin1(c.Typed));
                // The add row comes after all matches, so the last row is the one to take whatever
                // else the search finds.
                const int last = pick.FList->count() - 1;
                EXPECT_EQ(pick.FList->item(last)->text(), QStringLiteral("+ Add \"%1\" as a new industry").arg(c.Typed));
                pick.FList->setCurrentRow(last);
                EXPECT_EQ(pick.BOk->text(), "Add industry");
                if (n == 0)
                    Snap(&pick, "industry_picker_add_row");
                pick.Choose();
                return pick.result();
            }
            if (card.Key == QLatin1String("industry_similar")) {
                similarShown = true;
                EXPECT_EQ(card.Title, "Did you mean Bakeries and cafes?");
                if (n == 0)
                    Snap(card.Window, "industry_similar_card");
                // If the card shows up where none is expected, the answer 2 still lets the flow
                // end, and the check of similarShown after the picker reports it.
                return c.SimilarAnswer.value_or(2);
            }
            return 1;
        });
        QString chosen;
        EXPECT_TRUE(PickIndustry(kClient, kClientName, QString(), chosen)) << c.Typed;
        EXPECT_EQ(chosen, c.Stored);
        EXPECT_EQ(similarShown, c.SimilarAnswer.has_value()) << c.Typed;
        EXPECT_EQ(ClientIndustry(kClient, true), c.Stored);
        ++n;
    }
    // Choosing the industry the client already has saves nothing.
    const int saves = int(Requests(QStringLiteral("/v1/clients/industry")).size());
    // The current industry is passed in another case, "pet GROOMING", and the picker still has Pet
    // grooming selected. Choosing it counts as accepted, yet the number of save requests stays as
    // it was.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        auto &pick = *static_cast<TfIndustryPick *>(card.Window);
        EXPECT_EQ(pick.FList->currentItem()->text(), "Pet grooming");
        pick.Choose();
        return pick.result();
    });
    QString chosen;
    EXPECT_TRUE(PickIndustry(kClient, kClientName, QStringLiteral("pet GROOMING"), chosen));
    EXPECT_EQ(int(Requests(QStringLiteral("/v1/clients/industry")).size()), saves);
}

// An add whose answer names no stored industry is no add: the card says so and the picker stays.
TEST_F(IndustriesWindow, AnAddWhoseAnswerNamesNoIndustryIsNotStored)
{
    Script(QStringLiteral("/v1/industries"), QStringLiteral("POST"), QJsonArray{QJsonObject{{"status", 200}, {"body", QJsonObject{{"ID", 99}}}}});
    QStringList cards;
    bool stayed = false;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        if (card.Key != QLatin1String(kIndustryPickKey))
            return 1;
        // The scripted answer has status 200 and an ID but no name. Choose must then leave the
        // dialog unaccepted with the typed text still in the search box, so that the user can try
        // again.
        auto &pick = *static_cast<TfIndustryPick *>(card.Window);
        pick.FSearch->SetText(QStringLiteral("Pet grooming"));
        pick.FList->setCurrentRow(pick.FList->count() - 1);
        pick.Choose();
        stayed = pick.result() != QDialog::Accepted && pick.FSearch->Text() == QLatin1String("Pet grooming");
        return pick.result();
    });
    // Counted before the picker opens, so the comparison afterwards shows that no industry was
    // saved for the client.
    const int saves = Calls(QStringLiteral("/v1/clients/industry"));
    QString chosen;
    EXPECT_FALSE(PickIndustry(kClient, kClientName, QString(), chosen));
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(cards.contains(QStringLiteral("The industry was not added"))) << cards.join('|').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("/v1/clients/industry")), saves);
    EXPECT_TRUE(ClientIndustry(kClient, true).isEmpty());
}

// Every way the industries window saves: "Use every suggestion" up to its first failed save, "Use ..."
// for one row, the picker opened on a row's suggestion, and the industry line's "Set".
TEST_F(IndustriesWindow, EverySaveOfTheWindowReachesTheService)
{
    // Industries the three clients' names fit, so that each row starts with a suggestion.
    for (const char *name : {"Bakery", "Dentistry", "Holdings"}) {
        QStringList similar;
        QString error, stored;
        ASSERT_TRUE(AddIndustry(QString::fromLatin1(name), true, similar, error, stored)) << name;
    }
    const auto stored = [](qint64 id) { return ClientIndustry(id, true); };
    // Looks rows up by client id, because clients with an industry are sorted last and a row's
    // position changes from one opening of the window to the next. Returns -1 when the client has
    // no row.
    const auto rowOf = [](const TfIndustries &w, qint64 id) {
        for (int i = 0; i < w.FRows.size(); ++i)
            if (w.FRows.at(i).ID == id)
                return i;
        return -1;
    };
    QStringList cards;
    QString picked;          // what the picker showed as selected, and its mark
    // The hook below holds this by reference, so giving it a new function before each
    // ShowIndustries changes what happens in the window without installing another hook.
    std::function<void(TfIndustries &)> act;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        if (card.Key == QLatin1String(kIndustryPickKey)) {
            auto &pick = *static_cast<TfIndustryPick *>(card.Window);
            // Nothing may be selected, in which case the text stays empty. The role read here
            // holds the row's mark, so a suggested row reads "Holdings/suggested".
            QListWidgetItem *item = pick.FList->currentItem();
            picked = item ? item->text() + QLatin1Char('/') + item->data(Qt::UserRole + 2).toString() : QString();
            Snap(&pick, "industry_picker_row_suggestion");
            pick.Choose();
            return pick.result();
        }
        if (card.Key != QLatin1String(kIndustriesKey))
            return 1;   // "Use them", "Got it"
        auto &w = *static_cast<TfIndustries *>(card.Window);
        act(w);
        return int(QDialog::Accepted);
    });

    // "Use every suggestion": the second save fails, the rest keep their suggestions.
    Script(QStringLiteral("/v1/clients/industry"), QStringLiteral("PUT"),
           QJsonArray{QJsonObject{}, QJsonObject{{"status", 500}, {"body", QJsonObject{{"error", "database busy"}}}}});
    // The empty first entry of the script lets the first save through, and the 500 meets the
    // second. The script has no entry for a third save, so one would have succeeded; an empty
    // industry for client 23 therefore shows that the run stopped at the failure.
    act = [&](TfIndustries &w) {
        ASSERT_EQ(w.FRows.size(), 3);
        for (const TIndRow &row : w.FRows)
            ASSERT_FALSE(row.Suggest.isEmpty()) << row.Name.toStdString();
        w.UseAllClick();
        // No client has an industry yet, so the rows are in name order: Harbor, Lakeside,
        // Northwind.
        EXPECT_EQ(w.FRows.at(0).Now_, "Bakery");
        EXPECT_TRUE(w.FRows.at(1).Now_.isEmpty());
        EXPECT_EQ(w.FRows.at(1).Suggest, "Dentistry");
        EXPECT_EQ(w.FRows.at(2).Suggest, "Holdings");
        Snap(&w, "industries_use_all_stopped");
    };
    ShowIndustries();
    EXPECT_TRUE(cards.contains(QStringLiteral("The industry was not saved"))) << cards.join('|').toStdString();
    EXPECT_EQ(stored(kClient), "Bakery");
    EXPECT_TRUE(stored(22).isEmpty());
    EXPECT_TRUE(stored(23).isEmpty());

    // "Use Dentistry" on its row.
    act = [&](TfIndustries &w) {
        // SetClick works on the current row, so the selection has to reach FCur first; the
        // assertion on it stops this step before the wrong client is saved.
        w.FGrid->setCurrentCell(rowOf(w, 22), 0);
        ASSERT_EQ(w.FCur, rowOf(w, 22));
        // isHidden reads the button's own flag. isVisible would also be false whenever the window
        // itself is not on the screen.
        ASSERT_FALSE(w.FBSet->isHidden());
        EXPECT_EQ(w.FBSet->text(), "Use Dentistry");
        w.SetClick();
        EXPECT_EQ(w.FRows.at(rowOf(w, 22)).Now_, "Dentistry");
    };
    ShowIndustries();
    EXPECT_EQ(stored(22), "Dentistry");

    // The picker on a row without an industry offers the row's suggestion, and taking it saves it.
    act = [&](TfIndustries &w) {
        w.FGrid->setCurrentCell(rowOf(w, 23), 0);
        ASSERT_EQ(w.FCur, rowOf(w, 23));
        // Opens the picker inside the window's own card, so the hook runs again with the picker's
        // key, notes the selected row and accepts it.
        w.ChangeClick();
        EXPECT_EQ(w.FRows.at(rowOf(w, 23)).Now_, "Holdings");
    };
    ShowIndustries();
    EXPECT_EQ(picked, "Holdings/suggested");
    EXPECT_EQ(stored(23), "Holdings");

    // The industry line's "Change" saves the industry picked for its client.
    QWidget panel;
    panel.resize(900, 80);
    ASSERT_TRUE(CreateIndustryLine(&panel, 50, nullptr));
    // The line works on the client passed here, not on client 21, which is current in the clients
    // table.
    RefreshIndustryLine(22, QStringLiteral("Lakeside Dentistry LLC"));
    TIndustryLine *line = CurrentIndustryLine();
    ASSERT_NE(line, nullptr);
    // This hook takes each card for the picker, so the flow must raise no other. Choose takes the
    // row that the search has selected by itself.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        auto &pick = *static_cast<TfIndustryPick *>(card.Window);
        pick.FSearch->SetText(QStringLiteral("Dental practice"));
        pick.Choose();
        return pick.result();
    });
    line->ChangeClick();
    // Client 22 already had Dentistry from the step with "Use Dentistry", so this also shows that
    // a stored industry is replaced.
    EXPECT_EQ(stored(22), "Dental practice");
    EXPECT_EQ(line->Value->text(), "Dental practice");
}

TEST_F(IndustriesWindow, TheTermsDialogSavesTheAgreementOrOnlyShowsTheTerms)
{
    // One dialog serves both uses: ShowSmartTerms opens it without FAgree, AskSmartConsent with
    // it. The agreement can only be confirmed once the box is ticked.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        auto &d = *static_cast<TfSmartConsent *>(card.Window);
        if (!d.FAgree) {
            Snap(&d, "terms_read_only");
            return QDialog::Accepted;
        }
        Snap(&d, "terms_agree");
        EXPECT_FALSE(d.FBOk->isEnabled());
        d.FCb->setChecked(true);
        EXPECT_TRUE(d.FBOk->isEnabled());
        d.FBOk->click();
        return d.result();
    });
    ShowSmartTerms();
    // Reading the terms must not count as accepting them. Only the agreement sets both the mark on
    // this computer and the firm's flag in the features.
    EXPECT_FALSE(SmartTermsAcceptedHere());
    EXPECT_TRUE(AskSmartConsent());
    EXPECT_TRUE(SmartTermsAcceptedHere());
    EXPECT_TRUE(GetRulesFeatures(false).SmartAgreed);
}

TEST_F(IndustriesWindow, TheIndustryLineFollowsTheClient)
{
    QWidget panel;
    panel.resize(900, 80);
    auto *button = new QWidget(&panel);
    button->setGeometry(700, 10, 120, 30);
    ASSERT_TRUE(CreateIndustryLine(&panel, 50, button));
    RefreshIndustryLine(kClient, kClientName);
    TIndustryLine *line = CurrentIndustryLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Value->text(), "not set");
    EXPECT_EQ(line->Change->text(), "Set");
    EXPECT_FALSE(line->Start->isHidden());
    // The link ends where the neighbouring button ends. QRect counts the last pixel as its right
    // edge, so both are at 700 + 120 - 1 = 819.
    EXPECT_EQ(line->All->geometry().right(), button->geometry().right());
    Snap(&panel, "industry_line_not_set");
    QString error;
    ASSERT_TRUE(SaveClientIndustry(kClient, QStringLiteral("Bakeries and cafes"), error));
    // Called with -1 and no name, the line still shows client 21's industry and picks up the one
    // just saved.
    RefreshIndustryLine(-1, {});
    EXPECT_EQ(line->Value->text(), "Bakeries and cafes");
    EXPECT_EQ(line->Change->text(), "Change");
    Snap(&panel, "industry_line");
}

TEST_F(IndustriesWindow, TheAIJobSuggestsFailsOrIsGivenUp)
{
    // The terms are accepted and the rules loaded before any window opens, since the Ask AI button
    // and the job's contents are settled from them.
    AcceptTermsHere();
    SeedRules({Debit(kClient, "KING ARTHUR FLOUR", "Baking Supplies"), Debit(kClient, "OVEN REPAIR CO", "Equipment Repairs")});
    OpenRuleTables();
    enum class Way { Ready, Failed, GivenUp };
    // Each way gets a window of its own. No suggestion is saved in any of them, so all three start
    // with the same rows and send the same request.
    for (Way way : {Way::Ready, Way::Failed, Way::GivenUp}) {
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            if (card.Key != QLatin1String(kIndustriesKey))
                return 2;
            auto &w = *static_cast<TfIndustries *>(card.Window);
            EXPECT_EQ(w.FRows.size(), 3);
            EXPECT_TRUE(w.FHasSug);
            EXPECT_FALSE(w.FBAI->isHidden());
            if (way == Way::Ready)
                Snap(&w, "industries");
            // Asks more often than the service steps, which is every 60 ms, so each change of the
            // job is seen soon.
            w.FPoll->SetInterval(20);
            // The failures are set up before the job starts, so that the first poll already meets
            // one. Eight in a row are enough for the window to stop asking.
            if (way == Way::GivenUp)
                Script(QStringLiteral("/v1/smart/session"), QStringLiteral("GET"),
                       QJsonArray{QJsonObject{{"status", 500}}, QJsonObject{{"status", 500}}, QJsonObject{{"status", 500}},
                                  QJsonObject{{"status", 500}}, QJsonObject{{"status", 500}}, QJsonObject{{"status", 500}},
                                  QJsonObject{{"status", 500}}, QJsonObject{{"status", 500}}});
            w.AskAIClick();
            EXPECT_FALSE(w.FSession.isEmpty());
            EXPECT_FALSE(w.FBAI->isEnabled());
            // This has to come after AskAIClick, because the job to be failed is named by the
            // session that the click creates.
            if (way == Way::Failed)
                Control(QStringLiteral("/__test/smart"),
                        QJsonObject{{"partner", kPartner}, {"session", w.FSession}, {"error", "The rules could not be read."}});
            // The window may end the job by clearing its running flag or by enabling the button
            // again, so either one ends the wait.
            EXPECT_TRUE(WaitFor([&] { return !w.FAIRunning || w.FBAI->isEnabled(); }));
            switch (way) {
            case Way::Ready: {
                EXPECT_EQ(w.FAIText->text(),
                          QStringLiteral("\u2714  1 suggestion from AI. Check them, then use them one by one or all at once."));
                // Harbor Bakery is the only client with rules in the job, so the one suggestion
                // counted in the text has to be on its row.
                const TIndRow &bakery = w.FRows.at(0);
                EXPECT_EQ(bakery.ID, kClient);
                EXPECT_EQ(bakery.Suggest, "Bakeries and cafes");
                EXPECT_EQ(bakery.From, "AI");
                EXPECT_EQ(bakery.Conf, "H");
                Snap(&w, "industries_ai_done");
                break;
            }
            case Way::Failed:
                // The service's own error text comes first, followed by what the user can still
                // do.
                EXPECT_EQ(w.FAIText->text(), "The rules could not be read. You can pick the industries below.");
                Snap(&w, "industries_ai_failed");
                break;
            case Way::GivenUp:
                // Giving up is worded differently from a failed job: no reason from the service is
                // shown, and asking again is offered.
                EXPECT_EQ(w.FAIText->text(), "The suggestions stopped. You can pick the industries below, or ask again.");
                EXPECT_TRUE(w.FBAI->isEnabled()) << "asking again is allowed";
                break;
            }
            return int(QDialog::Accepted);
        });
        ShowIndustries();
    }
    const QJsonObject job = LastBody(QStringLiteral("/v1/smart/start"));
    EXPECT_EQ(job.value("kind").toString(), "INDUSTRY");
    ASSERT_EQ(job.value("clients").toArray().size(), 1) << "only the current client's rules are in memory";
    EXPECT_EQ(job.value("clients").toArray().at(0).toObject().value("accounts").toArray(),
              QJsonArray({"Baking Supplies", "Equipment Repairs"}));
}

TEST_F(IndustriesWindow, EveryClientWithAnIndustryShowsTwoColumnsAndNoAIButton)
{
    QString error;
    // The casts are needed because a braced list in a loop must have one type, and kClient is a
    // qint64.
    for (qint64 id : {kClient, qint64(22), qint64(23)})
        ASSERT_TRUE(SaveClientIndustry(id, QStringLiteral("Consulting"), error));
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        auto &w = *static_cast<TfIndustries *>(card.Window);
        // With an industry on each row there is nothing to suggest, so the suggestion column is
        // left out and both suggestion buttons are hidden.
        EXPECT_EQ(w.FGrid->columnCount(), 2);
        EXPECT_TRUE(w.FInfo->text().startsWith("Every client has an industry."));
        EXPECT_TRUE(w.FBAI->isHidden());
        EXPECT_TRUE(w.FBAll->isHidden());
        Snap(&w, "industries_all_set");
        return int(QDialog::Accepted);
    });
    ShowIndustries();
}

} // namespace
} // namespace smarttest
