// Pictures of the cards of a QuickBooks Online send (offscreen), one flow each: the card as the
// user meets it, and the busy card while the rules are checked.

#include "QBOPostingFixture.h"

#include "Artifacts.h"

#include <QImage>

namespace {

// Turns each run of characters other than a-z and 0-9 into one underscore, after lower-casing:
// "Not connected yet" becomes qbo_card_not_connected_yet. Titles that differ only in case or
// punctuation get the same name, so the later picture would replace the earlier one.
QString FileName(const QString &title)
{
    QString name = title.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return QStringLiteral("qbo_card_") + name;
}

class QBOPostingPictures : public QBOPostingTest
{
protected:
    void SetUp() override
    {
        QBOPostingTest::SetUp();
        OnCard = [](const TCardShowing &card) {
            EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("processing", FileName(card.Title))));
        };
    }
    // Works on the row the table's cursor is on; it does not look for a client. The prompt flag is
    // up for both the edit and the post, since either can set off the question meant for a user.
    void Blank(const char *field)
    {
        TMemTable &row = *Module->Table_Quickbooks;
        Module->SuppressQuickbooksEditPrompt = true;
        row.Edit();
        row.FieldByName(field).SetAsString(QString());
        row.Post();
        Module->SuppressQuickbooksEditPrompt = false;
    }
};

TEST_F(QBOPostingPictures, CardsThatStopBeforeSending)
{
    Lines({{"03/02/2024", "PAPER STORE", "30.00"}});
    Blank("QBO_REALMID");
    // The send ends at its first card, so the list holds one title and the paper store line never
    // gets as far as a request.
    EXPECT_FALSE(Post());
    EXPECT_EQ(QStringList{"Not connected yet"}, Cards);
}

TEST_F(QBOPostingPictures, SignInNotRenewedAccountMissingAndWrongType)
{
    Lines({{"03/02/2024", "PAPER STORE", "30.00"}});
    // The row's token has run out and the token service does not answer.
    TMemTable &row = *Module->Table_Quickbooks;
    Module->SuppressQuickbooksEditPrompt = true;
    row.Edit();
    // An hour in the past forces a renewal before anything else can be asked of QuickBooks Online,
    // and the one scripted 503 below is what that renewal meets.
    row.FieldByName("QBO_TOKENEXPIRESAT").SetAsDateTime(QDateTime::currentDateTime().addSecs(-3600));
    row.Post();
    Module->SuppressQuickbooksEditPrompt = false;
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), "POST", 1, 503);
    EXPECT_FALSE(Post());

    // An account the user names that QuickBooks Online does not have, not to be created.
    SetPickDestinationHook([](const QString &, int, QWidget *, const QStringList &, TDestinationChoice &choice) {
        // Returning true with a name filled in stands for a user who confirmed the dialog, so the
        // card that follows is about the missing account and not about a cancelled choice.
        choice.Chosen = QStringLiteral("Ghost Savings");
        return true;
    });
    Posting().Statement.Account = QStringLiteral("Unknown Bank 9921");
    EXPECT_FALSE(Post());
    SetPickDestinationHook({});

    // A card statement sent to a bank account.
    Posting().Statement.Account = QStringLiteral("Business Checking");
    Posting().Run.AccountCreateApproved = false;
    Posting().Statement.CreditCard = QStringLiteral("Yes");
    EXPECT_FALSE(Post());
    // Cards gathers the titles of all three sends in order, so a send that stops for another
    // reason, or shows a second card, breaks this comparison.
    EXPECT_EQ((QStringList{"QuickBooks Online did not answer", "Account not found in QuickBooks Online",
                           "Wrong account type"}),
              Cards);
}

// The journal's look for an unanswered entry that QuickBooks Online does not answer: the card that
// offers to look again.
TEST_F(QBOPostingPictures, TheJournalLookThatGetsNoAnswer)
{
    TTestClockScope clock;
    Journal(true);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00"}});
    // The first send ends without knowing whether the entry was stored. That open question is what
    // makes the second send look for it first.
    DropTheJournalAnswer();
    EXPECT_THROW(Post(), EQBOError);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00", false}});
    // Only journal entry queries fail, and the count is far above what one look would need, so
    // repeated tries are refused as well.
    Fault({{"entity", "journalentry"}, {"query", true}, {"status", 503}, {"count", 1000}});
    Answers = {CardResult::Cancel};
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ(QStringList{"Tavrel could not look for the earlier journal entry"}, Cards);
}

TEST_F(QBOPostingPictures, FailureCardsAndTheBusyCard)
{
    // Takes the place of the rules check: it draws the busy card with the client and account of
    // this send, then returns true so that the send goes on to the scripted refusals.
    SendLoopHooks().PreflightRules = [this](TPostingSession &, qint64, const QString &client, TQBOClient *) {
        const QImage face = RenderWorkCard({QStringLiteral("Getting ready to send"),
                                            QStringLiteral("Checking that QuickBooks Online has every account the rules use"),
                                            client, Posting().Statement.Account, QStringLiteral("QuickBooks Online")},
                                           0, 0, 0);
        EXPECT_TRUE(face.save(ArtifactPng("processing", "qbo_busy_getting_ready")));
        return true;
    };
    const QString invalid = QStringLiteral(
        R"({"Fault":{"Error":[{"Message":"Invalid Reference Id","Detail":"Account is inactive","code":"2500"}],"type":"ValidationFault"}})");
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    Qbo.Script(QBOStandin::CompanyPath("deposit"), "POST", 1, 400, invalid);
    EXPECT_TRUE(Post());
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "LATE FEE", "-12.50"}, {"03/04/2024", "RENT", "-900.00"}});
    // Two refusals for the two money-out lines, -12.50 and -900.00, while the deposit of 100.00
    // has none scripted. That gives the plural title, where the single refused deposit above gives
    // the singular one. Post still returns true in both cases.
    Qbo.Script(QBOStandin::CompanyPath("purchase"), "POST", 2, 400, invalid);
    EXPECT_TRUE(Post());
    const QString auth = QStringLiteral(
        R"({"Fault":{"Error":[{"Message":"message=AuthenticationFailed; errorCode=003200; statusCode=401","Detail":"Token revoked","code":"3200"}],"type":"AUTHENTICATION"}})");
    Lines({{"03/05/2024", "TRANSFER", "5.00"}});
    // A refusal for the sign-in gets the card for connecting again, not the one for a refused
    // transaction, although both reach the program as answers to a deposit.
    Qbo.Script(QBOStandin::CompanyPath("deposit"), "POST", 1, 403, auth);
    EXPECT_TRUE(Post());
    EXPECT_EQ((QStringList{"A transaction was not sent", "Some transactions were not sent", "Connect to QuickBooks Online again"}),
              Cards);
}

TEST_F(QBOPostingPictures, EarlierJournalEntryCard)
{
    TTestClockScope clock;
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "FEE", "-5.00"}});
    DropTheJournalAnswer();
    EXPECT_THROW(Post(), EQBOError);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "FEE", "-5.00", false}});
    // Nothing disturbs the look this time, so it finds the entry whose answer was lost and the
    // send ends at the card instead of posting the entry twice.
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ(QStringList{"QuickBooks Online already has this journal entry"}, Cards);
}

} // namespace
