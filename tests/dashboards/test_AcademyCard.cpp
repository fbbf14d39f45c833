// The Academy's join card offscreen, against a scripted service: its three modes and their
// pictures under build/artifacts/academy/, the checks of the typed name and address, claiming an
// invitation, sending the link again until the service says enough, another address, and what
// OpenAcademy does with each hello state.

#include "Artifacts.h"

#include "dashboards/uAcademy.h"
#include "dashboards/uAcademyCard.h"
#include "dashboards/uAcademyClient.h"
#include "dashboards/uInsights.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"
#include "platform/uMainThread.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace {

using TCardStepFn = std::function<void(TAcademyCard &card)>;

class AcademyCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAcademyClientForTests();
        OverrideFolderForTests(TFolder::RoamingAppData, Folder.path());
        SetAcademySettingsForTests(TAcademySettings{"https://a.test/api/fn/academy-app", QString(), "https://a.test/academy/", 6000, 15000});
        SetBridgeApiKey(QStringLiteral("firm-key"));
        SetAcademyLinkOpener([this](const QString &url) { Opened << url; });
        SetAcademyPosterForTests([this](const QString &, const QByteArray &body, const QString &) {
            std::lock_guard hold(Lock);
            const QString action = QJsonDocument::fromJson(body).object().value("action").toString();
            Actions << action;
            Sent << QJsonDocument::fromJson(body).object();
            if (!Answers.contains(action))
                return TAcademyPostResult{false, false, 0, {}};
            QList<QByteArray> &queue = Answers[action];
            const QByteArray answer = queue.size() > 1 ? queue.takeFirst() : queue.first();
            return TAcademyPostResult{true, false, 200, answer};
        });
        // Each showing of a card runs the next step on it once it shows (none: Cancel).
        SetCardAnswerHook([this](const TCardShowing &showing) -> std::optional<int> {
            Titles << showing.Title;
            auto *card = qobject_cast<TAcademyCard *>(showing.Window);
            if (!card || Steps.empty())
                return 2;
            TCardStepFn step = Steps.front();
            Steps.pop_front();
            QPointer<TAcademyCard> guard(card);
            QTimer::singleShot(0, card, [guard, step] {
                if (guard)
                    step(*guard);
            });
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        SetAcademyLinkOpener({});
        JoinAcademyWorkersForTests();
        DrainMainThreadQueueForTests();
        ResetAcademyClientForTests();
        SetBridgeApiKey(QString());
        ResetFolderOverrides();
    }
    void Answer(const QString &action, const QList<QByteArray> &answers) { Answers[action] = answers; }

    static QString Picture(const QString &name) { return ArtifactPng(QStringLiteral("academy"), name); }
    static QJsonObject Hello(int claimable)
    {
        QJsonArray people;
        const char *names[] = {"Dana Whitfield", "Marco Ruiz", "Priya Natarajan", "Tom Becker", "Lena Fischer"};
        for (int i = 0; i < claimable; ++i)
            people.append(QJsonObject{{"name", QString::fromLatin1(names[i]) + "  "}, {"email_masked", QStringLiteral("x***@brightledger.com")},
                                      {"member_id", QStringLiteral("m%1").arg(i + 1)}});
        QJsonObject hello{{"ok", true}, {"state", "join"}, {"suggest_email_domain", "brightledger.com"}};
        if (claimable > 0)
            hello.insert("claimable", people);
        return hello;
    }

    QTemporaryDir Folder;
    std::mutex Lock;
    QMap<QString, QList<QByteArray>> Answers;
    QStringList Actions;
    QList<QJsonObject> Sent;
    QStringList Opened;
    QStringList Titles;
    std::deque<TCardStepFn> Steps;
};

TEST_F(AcademyCard, ModesAndTheirPictures)
{
    {
        TAcademyCard plain(TCardMode::cmJoin, Hello(0));
        EXPECT_TRUE(plain.FClaims.isEmpty());
        EXPECT_EQ(plain.FEdEmail->text(), QStringLiteral("@brightledger.com"));
        EXPECT_FALSE(plain.FEdName->text().isEmpty());
        EXPECT_EQ(plain.width(), 700);
        EXPECT_GE(plain.height(), 96 + 210);
        RenderWidgetToPng(&plain, Picture("join"));
    }
    {
        TAcademyCard people(TCardMode::cmJoin, Hello(5));
        ASSERT_EQ(people.FClaims.size(), 3);   // five claimable people: the first three
        EXPECT_EQ(people.FClaims[0]->text(), QStringLiteral("Dana Whitfield   ·   x***@brightledger.com"));
        RenderWidgetToPng(&people, Picture("join-claimable"));
    }
    {
        TAcademyCard pending(TCardMode::cmPending, QJsonObject{{"email_masked", "a***@brightledger.com"}});
        EXPECT_EQ(pending.FPrimary->text(), QStringLiteral("Send my link again"));
        EXPECT_EQ(pending.FSecondary->text(), QStringLiteral("Use a different email"));
        RenderWidgetToPng(&pending, Picture("pending"));
    }
    {
        TAcademyCard sent(TCardMode::cmSent, QJsonObject{});
        EXPECT_EQ(sent.findChild<TCardLabel *>("AcademyAddress")->Caption(), QStringLiteral("your work email"));
        RenderWidgetToPng(&sent, Picture("sent"));
    }
    // A message from the service is shown as plain text, never as markup.
    {
        TAcademyCard join(TCardMode::cmJoin, Hello(0));
        join.show();
        join.FEdName->setText(QStringLiteral("Ann Lee"));
        join.FEdEmail->setText(QStringLiteral("ann@brightledger.com"));
        Answer("join", {R"({"ok":false,"message":"<b>ann@brightledger.com</b> is taken."})"});
        join.FPrimary->click();
        EXPECT_EQ(join.FMsg->Caption(), QStringLiteral("<b>ann@brightledger.com</b> is taken."));
        RenderWidgetToPng(&join, Picture("message"));
        emit join.FEdEmail->textEdited(QStringLiteral("ann2@brightledger.com"));   // typing clears the message
        EXPECT_TRUE(join.FMsg->Caption().isEmpty());
    }
}

TEST_F(AcademyCard, SendMyLinkChecksWhatWasTyped)
{
    TAcademyCard card(TCardMode::cmJoin, Hello(0));
    card.show();
    card.FEdName->setText(QStringLiteral("  "));
    card.FPrimary->click();
    EXPECT_EQ(card.FMsg->Caption(), QStringLiteral("Type your name, so your team knows who you are."));
    card.FEdName->setText(QStringLiteral("Ann Lee"));
    card.FEdEmail->setText(QStringLiteral("@brightledger.com"));
    card.FPrimary->click();
    EXPECT_EQ(card.FMsg->Caption(), QStringLiteral("Type your work email, for example jane@yourfirm.com."));
    EXPECT_TRUE(Actions.isEmpty());

    // Sent: the card asks to switch to the sent mode with the typed address masked.
    card.FEdEmail->setText(QStringLiteral(" ann@brightledger.com "));
    Answer("join", {R"({"ok":true,"state":"pending"})"});
    card.FPrimary->click();
    EXPECT_EQ(Actions, QStringList{"join"});
    EXPECT_EQ(Sent[0].value("name").toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(Sent[0].value("email").toString(), QStringLiteral("ann@brightledger.com"));
    EXPECT_TRUE(card.FSwitch);
    EXPECT_EQ(card.FNextMode, TCardMode::cmSent);
    EXPECT_EQ(card.FEmailMasked, QStringLiteral("a***@brightledger.com"));
}

TEST_F(AcademyCard, ClaimResendAndAnotherAddress)
{
    // Claim the second invitation, then "Got it" on the sent card.
    Answer("claim", {R"({"ok":true,"state":"pending"})"});
    Steps.push_back([](TAcademyCard &card) { card.FClaims[1]->click(); });
    Steps.push_back([](TAcademyCard &card) {
        RenderWidgetToPng(&card, ArtifactPng(QStringLiteral("academy"), QStringLiteral("sent-after-claim")));
        card.FPrimary->click();
    });
    EXPECT_EQ(ShowAcademyCard(TCardMode::cmJoin, Hello(3)), 2);
    EXPECT_EQ(Sent.last().value("member_id").toString(), QStringLiteral("m2"));
    EXPECT_EQ(Titles, (QStringList{"Join the Tavrel Academy", "Check your email"}));

    // Pending: send again twice; the third time the service says enough and the button says Got it.
    Titles.clear();
    Answer("resend", {R"({"ok":true,"email_masked":"k***@brightledger.com"})", R"({"ok":false,"code":"rate_limited","message":"Twice already this hour."})"});
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    Steps.push_back([](TAcademyCard &card) {
        EXPECT_EQ(card.findChild<TCardLabel *>("AcademyAddress")->Caption(), QStringLiteral("k***@brightledger.com"));
        card.FPrimary->click();
    });
    EXPECT_EQ(ShowAcademyCard(TCardMode::cmPending, QJsonObject{{"email_masked", "a***@firm.com"}}), 2);
    Steps.push_back([](TAcademyCard &card) {
        card.FPrimary->click();
        EXPECT_EQ(card.FMsg->Caption(), QStringLiteral("Twice already this hour."));
        EXPECT_EQ(card.FPrimary->text(), QStringLiteral("Got it"));
        RenderWidgetToPng(&card, ArtifactPng(QStringLiteral("academy"), QStringLiteral("rate-limited")));
        card.FPrimary->click();
    });
    EXPECT_EQ(ShowAcademyCard(TCardMode::cmPending, QJsonObject{{"email_masked", "a***@firm.com"}}), 2);

    // "Use a different email" opens the join card with the masked address's domain prefilled.
    Steps.push_back([](TAcademyCard &card) { card.FSecondary->click(); });
    Steps.push_back([](TAcademyCard &card) {
        EXPECT_EQ(card.FMode, TCardMode::cmJoin);
        EXPECT_EQ(card.FEdEmail->text(), QStringLiteral("@firm.com"));
        card.reject();
    });
    EXPECT_EQ(ShowAcademyCard(TCardMode::cmPending, QJsonObject{{"email_masked", "a***@firm.com"}}), 2);

    // No answer at all: the card falls back (3).
    Answers.remove("resend");
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    EXPECT_EQ(ShowAcademyCard(TCardMode::cmPending, QJsonObject{}), AcademyCardResult::FellBack);
}

TEST_F(AcademyCard, OpenAcademyActsOnEachState)
{
    // Ready: the member's own link, opened as it came and logged without its query.
    Answer("hello", {R"({"ok":true,"state":"ready","assigned_open":3,"overdue":1})"});
    Answer("open", {R"({"ok":true,"link":"https://academy.test/start?token=abc"})"});
    OpenAcademy();
    EXPECT_EQ(Opened, QStringList{"https://academy.test/start?token=abc"});
    EXPECT_TRUE(AcademyFirstClickDone());
    EXPECT_EQ(AcademyAssignedOpen(), 3);

    // A link that is not https and a state that is neither join nor pending: the web page.
    Opened.clear();
    Answer("open", {R"({"ok":true,"url":"http://academy.test/x","state":"other"})"});
    OpenAcademy();
    EXPECT_EQ(Opened, QStringList{"https://a.test/academy/"});

    // Join: the card; a join answered "ready" closes it and opens the member's link.
    Opened.clear();
    Answer("hello", {QJsonDocument(Hello(0)).toJson(QJsonDocument::Compact)});
    Answer("join", {R"({"ok":true,"state":"ready"})"});
    Answer("open", {R"({"ok":true,"url":"https://academy.test/m"})"});
    Steps.push_back([](TAcademyCard &card) {
        card.FEdName->setText(QStringLiteral("Ann Lee"));
        card.FEdEmail->setText(QStringLiteral("ann@brightledger.com"));
        card.FPrimary->click();
    });
    OpenAcademy();
    EXPECT_EQ(Opened, QStringList{"https://academy.test/m"});
    EXPECT_EQ(AcademyAssignedOpen(), 0);   // a join state clears the counters

    // Pending: the card in its pending mode.
    Titles.clear();
    Answer("hello", {R"({"ok":true,"state":"pending","email_masked":"a***@x.com"})"});
    OpenAcademy();
    EXPECT_EQ(Titles, QStringList{"Check your email"});

    // No service at all: the web page.
    Opened.clear();
    Answers.clear();
    OpenAcademy();
    EXPECT_EQ(Opened, QStringList{"https://a.test/academy/"});

    // No firm key: no call, the web page.
    Opened.clear();
    Actions.clear();
    SetBridgeApiKey(QString());
    OpenAcademy();
    EXPECT_TRUE(Actions.isEmpty());
    EXPECT_EQ(Opened, QStringList{"https://a.test/academy/"});
}

TEST_F(AcademyCard, TeamAcademyButtonOfTheNativeDashboard)
{
    QStringList shown;
    SetCardAnswerHook([&shown](const TCardShowing &showing) -> std::optional<int> {
        shown << showing.Title;
        RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("academy"), QStringLiteral("team-academy")));
        return 1;   // "Open the Academy"
    });
    TfInsights window;
    window.TeamAcademy();
    EXPECT_EQ(shown.value(0), QStringLiteral("Team Academy"));
    EXPECT_EQ(Opened, QStringList{"https://a.test/academy/"});   // no service here: the page
}

} // namespace
