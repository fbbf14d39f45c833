// Pictures for a person to look at, under build/artifacts/smart/: the cards and the page the other
// window tests pass through without picturing them. "Revaz Odizuzidud is off for your firm" as an
// administrator and as a user sees it, "Revaz Odizuzidud is off" after an administrator turned it
// off, the resume page when the ready suggestions cannot be read, "The list of industries is not
// available" and "Use every suggestion?". Each is also checked to be the card its path shows.

#include "SmartFixture.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardLabels.h"
#include "ui/uResultCard.h"

#include <QLabel>

namespace smarttest {
namespace {

class SmartCardPictures : public SmartFixture
{
protected:
    // Every card is noted by its key; the cards named in Pictures are rendered under their picture
    // name; answer decides (nullopt: the card's second button, which declines).
    void Answer(std::function<std::optional<int>(const TCardShowing &)> answer)
    {
        SetCardAnswerHook([this, answer](const TCardShowing &card) -> std::optional<int> {
            Keys << card.Key;
            if (Pictures.contains(card.Key))
                Snap(card.Window, Pictures.value(card.Key));
            if (answer)
                if (const std::optional<int> a = answer(card))
                    return a;
            return 2;
        });
    }
    // This computer's user becomes an administrator of the firm on the service.
    static void BecomeAdministrator()
    {
        LoadStationIdentity();
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
                   QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"3","IS_ADMIN":true})").arg(OsUserName()));
    }
    bool Open() { return OpenSmartCategorize(kClient, kClientName, kTitle, Lines(), false, skSmart); }

    QStringList Keys;
    QHash<QString, QString> Pictures;
};

TEST_F(SmartCardPictures, OffForTheFirmAsAnAdministratorAndAsAUserSeesIt)
{
    BecomeAdministrator();
    QString error;
    ASSERT_TRUE(WithdrawSmartTerms(error)) << error.toStdString();
    Pictures = {{QStringLiteral("smart_off_admin"), QStringLiteral("card_off_for_your_firm_admin")},
                {QStringLiteral("smart_off_user"), QStringLiteral("card_off_for_your_firm_user")}};
    Answer({});
    for (const bool admin : {true, false}) {
        SetSmartAdminForTests(admin);
        Keys.clear();
        EXPECT_FALSE(Open());
        EXPECT_EQ(Keys, QStringList{admin ? QStringLiteral("smart_off_admin") : QStringLiteral("smart_off_user")});
    }
    EXPECT_TRUE(GetRulesFeatures(true).SmartOff) << "\"Not now\" leaves it off";
}

TEST_F(SmartCardPictures, TurnedOffByAnAdministrator)
{
    BecomeAdministrator();
    SetSmartAdminForTests(true);
    AcceptTermsHere();
    Pictures = {{QStringLiteral("smart_turn_off"), QStringLiteral("card_turn_off")},
                {QStringLiteral("smart_off_done"), QStringLiteral("card_off")}};
    Answer([](const TCardShowing &card) -> std::optional<int> {
        if (card.Key == QLatin1String(kSmartWindowKey)) {
            auto &w = *static_cast<TfSmart *>(card.Window);
            QTest::mouseClick(w.FOffLink, Qt::LeftButton);
            return w.result();
        }
        if (card.Key == QLatin1String("smart_turn_off"))
            return 1;   // Turn it off
        return std::nullopt;
    });
    EXPECT_FALSE(Open());
    EXPECT_EQ(Keys, (QStringList{QLatin1String(kIndustryPickKey), QLatin1String(kSmartWindowKey), QStringLiteral("smart_turn_off"),
                                 QStringLiteral("smart_off_done")}));
    EXPECT_TRUE(GetRulesFeatures(true).SmartOff);
}

TEST_F(SmartCardPictures, ResumedSuggestionsThatCannotBeRead)
{
    AddChart();
    AcceptTermsHere();
    QString error, session;
    ASSERT_TRUE(StartSmartJob(QJsonObject{{"kind", "SMART"}, {"client_id", kClient}, {"title", kTitle}, {"rows", QJsonArray()}},
                              session, error));
    ASSERT_TRUE(WaitFor([&] { return SessionStatus(session) == "READY"; }));
    Script(QStringLiteral("/v1/smart/session"), QStringLiteral("GET"),
           QJsonArray{QJsonObject{{"status", 500}, {"body", R"({"error":"The session store is busy."})"}}});
    QString title, button;
    Answer([&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key == QLatin1String("smart_continue"))
            return 1;   // Continue
        if (card.Key != QLatin1String(kSmartWindowKey))
            return std::nullopt;   // the server failure: not tried again
        auto &w = *static_cast<TfSmart *>(card.Window);
        EXPECT_TRUE(WaitFor([&] { return w.FPage == spMessage; }));
        title = w.FMsgCard->Title->text();
        Snap(&w, QStringLiteral("message_suggestions_not_read"));
        return int(QDialog::Rejected);
    });
    Open();
    EXPECT_EQ(title, QStringLiteral("The suggestions could not be read"));
    EXPECT_EQ(SessionStatus(session), "READY") << "the suggestions wait on the service";
}

TEST_F(SmartCardPictures, TheListOfIndustriesIsNotAvailable)
{
    Script(QStringLiteral("/v1/industries"), QStringLiteral("GET"), QJsonArray{QJsonObject{{"status", 500}}});
    Pictures = {{QStringLiteral("industry_list_missing"), QStringLiteral("card_industry_list_missing")}};
    Answer({});
    QString chosen;
    EXPECT_FALSE(PickIndustry(kClient, kClientName, QString(), chosen));
    EXPECT_EQ(Keys, QStringList{QStringLiteral("industry_list_missing")}) << "no picker without the list";
}

TEST_F(SmartCardPictures, UseEverySuggestion)
{
    AcceptTermsHere();
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(
        QJsonObject{{"session", NewSessionId("M")}, {"kind", "MANUAL"}, {"client_id", kClient}, {"title", "seed"},
                    {"add", QJsonArray{QJsonObject{{"table", "TV_DEBIT_RULES"},
                                                   {"row", QJsonObject{{"CLIENT_ID", kClient}, {"RULE_NAME", "KING ARTHUR FLOUR"},
                                                                       {"WORD", "KING ARTHUR FLOUR"}, {"ACCOUNT", "Baking Supplies"}}}}}}},
        answer, error))
        << error.toStdString();
    TDataModule1 &dm = Module.Module();
    for (TTVBridgeTable *t : {dm.Table_Rules, dm.Table_Deposit_Rules, dm.Table_Debit_Rules})
        t->Open();
    Pictures = {{QStringLiteral("industries_use_all"), QStringLiteral("card_use_every_suggestion")}};
    QString industry = QStringLiteral("-");
    Answer([&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key != QLatin1String(kIndustriesKey))
            return std::nullopt;   // "Use every suggestion?": Cancel
        auto &w = *static_cast<TfIndustries *>(card.Window);
        w.FPoll->SetInterval(20);
        w.AskAIClick();
        EXPECT_TRUE(WaitFor([&] { return !w.FAIRunning; }));
        w.UseAllClick();
        industry = w.FRows.at(0).Now_;
        return int(QDialog::Accepted);
    });
    ShowIndustries();
    EXPECT_TRUE(Keys.contains(QStringLiteral("industries_use_all")));
    EXPECT_TRUE(industry.isEmpty()) << "cancelled: nothing was used";
}

} // namespace
} // namespace smarttest
