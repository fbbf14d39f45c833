// The cards of the rule service client, shown for real and answered by the test hook: the
// cloud-unreachable card after a failed call that never reached the service (and its "Try again"),
// the server-error card, and QuickBooks refusals to create a name or an account. Each card is
// written under artifacts/rules/ for a person to look at.
#include "rules_ui/uRuleServiceCards.h"

#include "rules/uRuleService.h"

#include "bridge/uBridgeClient.h"

#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDialog>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Records a failure or passes an error text, lets the client show its card, and checks which card
// came up and what the answer led to. NoteServerFailure has to come before the calls that report
// or ask, because they choose between the retry card and the server error card by the failure last
// noted. Capture sets a hook that renders the card, remembers its key and title in Shown and
// answers with a fixed number, so nothing waits for a person.
QString ArtifactPath(const QString &name)
{
    // The environment variable moves the pictures elsewhere; without it they go to an artifacts
    // folder under the current directory.
    const QString root = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("artifacts")));
    return QDir(root).filePath(QStringLiteral("rules/") + name + QStringLiteral(".png"));
}

// Key and title are copied out, so they can be checked after the card has closed.
struct TShownCard
{
    QString Key;
    QString Title;
};

class RuleServiceCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetBridgeForTests();   // no firm key: no server-log rows leave the test
        ResetRuleServiceForTests();
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
        SetCardAnswerHook({});
        ResetRuleServiceForTests();
    }

    // Shows each card, writes it to name's PNG and answers it with answer.
    void Capture(const QString &name, int answer)
    {
        // The hook reads the name when a card appears, not when it is set, so cards shown under
        // one Capture write to the same file and the last one stays.
        FName = name;
        SetCardAnswerHook([this, answer](const TCardShowing &card) -> std::optional<int> {
            // The card is shown and its events are run first, so the picture has its final layout.
            card.Window->show();
            QApplication::processEvents();
            EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPath(FName)));
            Shown.append(TShownCard{card.Key, card.Title});
            return answer;
        });
    }

    QString FName;
    QList<TShownCard> Shown;
};

} // namespace

TEST_F(RuleServiceCardsTest, AnUnreachableServiceOffersTryAgain)
{
    // A transport failure means that no answer came back, which is what makes a retry worth
    // offering.
    NoteServerFailure(EBridgeTransport(7, QStringLiteral("Couldn't connect to server")));
    Capture(QStringLiteral("cloud_unreachable"), 1);
    EXPECT_TRUE(ReportServerFailure(QStringLiteral("while saving the rule"), QStringLiteral("The rule was not saved"),
                                    QStringLiteral("Couldn't connect to server")));
    // The same noted failure serves a second question, and answer 1 again means trying once more.
    EXPECT_TRUE(AskRetryIfUnreachable(QStringLiteral("while undoing the session")));
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown.first().Key, QStringLiteral("cloud_down"));

    // Answer 2 declines, so the caller is told not to repeat the call. The failure noted at the
    // start still applies.
    Capture(QStringLiteral("cloud_unreachable"), 2);
    EXPECT_FALSE(ReportServerFailure(QStringLiteral("while saving the rule"), {}, {}));
}

TEST_F(RuleServiceCardsTest, AnErrorAnswerShowsTheServerErrorCardOnceAndNoRetry)
{
    // Here the server did answer, with status 500, so this failure is not treated as unreachable.
    NoteServerFailure(EBridgeHTTP(500, QStringLiteral("database locked"), {}));
    Capture(QStringLiteral("server_error"), 1);
    // False comes back without a card, as the empty list checked below shows.
    EXPECT_FALSE(AskRetryIfUnreachable(QStringLiteral("while saving the rule")));
    EXPECT_FALSE(ReportServerFailure(QStringLiteral("while saving the rule"), {}, QStringLiteral("database locked")));
    EXPECT_TRUE(Shown.isEmpty());   // no title: nothing to show
    // With a title the card appears, but answer 1 does not mean a retry here as it does on the
    // unreachable card.
    EXPECT_FALSE(ReportServerFailure(QStringLiteral("while deleting the rule"), QStringLiteral("The rule was not deleted"),
                                     QStringLiteral("database locked")));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown.first().Title, QStringLiteral("The rule was not deleted"));
    EXPECT_EQ(Shown.first().Key, QStringLiteral("rules_server_error"));
    EXPECT_TRUE(ServerErrorCardBody().startsWith(QStringLiteral("Tavrel's server answered with an error")));
}

TEST_F(RuleServiceCardsTest, QuickBooksRefusalsForNamesAndAccounts)
{
    // The kind of thing being created goes into the title: "vendor" gives "The vendor was not
    // created".
    struct Case
    {
        const char *png;
        const char *what;
        const char *name;
        const char *error;
        const char *title;
    };
    // A name already in use is recognised by number 3100 or by the words "already exists" and has
    // a title of its own. The other refusals share one form of title, so their differences are
    // seen in the pictures. The angle brackets in the last name show how a card draws text that
    // looks like markup.
    const Case cases[] = {
        {"qb_exists_name", "vendor", "Harbor Dental Supply", "Error 3100: name in use", "Already in QuickBooks"},
        {"qb_exists_account", "expense account", "Office Supplies", "already exists", "Already in QuickBooks"},
        {"qb_too_long_name", "vendor", "The Very Long Name Of A Harbor Dental Supply Company", "string too long",
         "The vendor was not created"},
        {"qb_too_long_account", "income account", "Consulting income from the harbour office", "3070",
         "The income account was not created"},
        {"qb_permission", "customer", "Acme", "3260 no permission", "The customer was not created"},
        {"qb_busy", "vendor", "Acme", "QuickBooks is busy", "The vendor was not created"},
        {"qb_other", "account", "Fuel <cards>", "odd error", "The account was not created"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so a count of one means that this refusal showed exactly one
        // card.
        Shown.clear();
        Capture(QString::fromLatin1(c.png), 1);
        TellQBCreateRefused(QString::fromLatin1(c.what), QString::fromLatin1(c.name), QString::fromLatin1(c.error),
                            QStringLiteral("quick_rule"));
        // Stops the test if no card came, since first() needs an entry to read.
        ASSERT_EQ(Shown.size(), 1) << c.png;
        EXPECT_EQ(Shown.first().Title, QString::fromLatin1(c.title)) << c.png;
    }
}
