// The review of a credit-card statement as a user works it with the mouse: the card's payment line
// carries the "Card payment" tag, its card removes the line (the statement's debits total on the
// service lowered by the payment), Undo brings it back with the total, and the line menu's "Credit
// card payment" removes it again, so the total is lowered once, never twice. A quick rule made from
// one line of a payee through the quick rule panel takes that payee's other line too. The send then
// puts every charge in QuickBooks Desktop once, the payment none, and the charges add up to the
// statement's totals as the service holds them.
#include "ProgramJourney.h"

#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewGridDelegate.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uMessageCard.h"

#include <QComboBox>
#include <QLineEdit>

using namespace journey;

namespace {

const QString kStatement = QStringLiteral("Visa Card 7781^BlueFern-Visa-2024-03.pdf");
const QString kPayment = QStringLiteral("PAYMENT - THANK YOU");

class CardPayments : public ProgramJourney
{
protected:
    // The text the review's grid shows in a row's cell of the column with that heading.
    static QString GridText(int row, const QString &heading)
    {
        const QAbstractItemModel *model = fReviewTransactions->Grid_Quickbooks->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == heading)
                return model->index(row, column).data().toString().trimmed();
        return {};
    }
    static int PaymentRow() { return RowWith(fReviewTransactions->Grid_Quickbooks, kPayment); }
    // The "Card payment" tag of the payment's Description cell, where the grid painted it.
    static QRect PaymentTag()
    {
        const TReviewGridDelegate *painter = ReviewGridOf(*fReviewTransactions).Delegate;
        return painter && PaymentRow() >= 0 ? painter->CardPillAt(PaymentRow()) : QRect();
    }
    static void ClickPaymentTag()
    {
        QWidget *grid = fReviewTransactions->Grid_Quickbooks->viewport();
        const QPoint at = PaymentTag().center();
        QTest::mouseMove(grid, at);
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    }
    // The review's note with that title, showing its action.
    static TRuleToast *NoteWithAction(const QString &title)
    {
        TRuleToast *note = RuleNoteWidget();
        return note && note->Showing() && note->Title() == title && !note->ActionRect().isEmpty() ? note : nullptr;
    }
    static QLineEdit *QuickRuleWord()
    {
        QWidget *edit = QuickRulePanelOf(*fReviewTransactions)->findChild<QWidget *>(QStringLiteral("Edit_QuickRule_Word"));
        return edit ? edit->findChild<QLineEdit *>() : nullptr;
    }
    Currency DebitsOnService() const
    {
        return Currency::FromJson(TaskRow(UniqueId).value(QStringLiteral("DEBITS_TOTAL"))).value_or(Currency());
    }
    // The card's statements post to the company's Visa Card account.
    void LinkTheCard() const
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", ClientId(QStringLiteral("Blue Fern Cafe"))},
                                                               {"FILE_ACCOUNT", "Visa Card 7781"}, {"QB_ACCOUNT", "Visa Card"},
                                                               {"IS_CC", true}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}})
                                         .toJson(QJsonDocument::Compact)));
    }
    // March's statement of the card with these transaction lines.
    QString CardStatement(const QStringList &lines)
    {
        return PdfStatement(kStatement, QStringList{QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 7781"),
                                                    QStringLiteral("Account type: Credit Card"),
                                                    QStringLiteral("Period: 03/01/2024 to 03/31/2024")}
                                            + lines);
    }

    QString UniqueId;
};

TEST_F(CardPayments, APaymentRemovedLowersTheDebitsOnceAndAQuickRuleTakesThePayeesLines)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    LinkTheCard();
    const QStringList rulesBefore = KeywordRules(QStringLiteral("Blue Fern Cafe"));
    // Charges are money out on a card; the payment to the card is money in.
    const QString file = CardStatement({QStringLiteral("03/02/2024 CITY PARKING 0077 12.00"),
                                        QStringLiteral("03/05/2024 PAYMENT - THANK YOU -500.00"),
                                        QStringLiteral("03/09/2024 STAPLES 0042 23.10"),
                                        QStringLiteral("03/16/2024 STAPLES 0087 61.20")});

    AnswerCard = [this](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("This line pays the card"))
            return kRuleCardFirstResult;   // Remove the line
        if (card.Title == QLatin1String("Mark as a credit card payment?"))
            return CardResult::Yes;
        return LookFirstThenSend(card);
    };
    Currency debitsAsRead, debitsRemoved, debitsBack, debitsRemovedAgain, debitsAtSend, creditsAtSend;
    QStringList staplesAccounts;
    QPointer<TfReviewTransactions> review;
    // Read as the service reads statements of its standard layout: its printed totals stay the
    // statement's own, so a removed payment changes them on the service.
    std::vector<TStep> steps = StepsToReview(QStringLiteral("Blue Fern Cafe"), file, review, false);
    steps.push_back({QStringLiteral("the payment's Card payment tag"), [] { return !PaymentTag().isEmpty(); },
                     [&] {
                         UniqueId = review->StatementField(QStringLiteral("UNIQUE_ID")).trimmed();
                         debitsAsRead = DebitsOnService();
                         ClickPaymentTag();
                     }});
    // The review's own question comes once it shows, and settles the statement's account on the
    // service first: the debits read after it are those the service keeps.
    steps.push_back({QStringLiteral("the payment removed, with Undo, and the review's question"),
                     [this] {
                         return PaymentRow() < 0 && NoteWithAction(QStringLiteral("Card payment removed"))
                                && ReadyAsked >= 1;
                     },
                     [&] {
                         debitsRemoved = DebitsOnService();
                         TRuleToast *note = NoteWithAction(QStringLiteral("Card payment removed"));
                         QTest::mouseClick(note, Qt::LeftButton, Qt::NoModifier, note->ActionRect().center());
                     }});
    steps.push_back({QStringLiteral("the payment back"), [] { return PaymentRow() >= 0; },
                     [&] {
                         debitsBack = DebitsOnService();
                         RightClickRow(review->Grid_Quickbooks, PaymentRow(), 1);
                     }});
    steps.push_back({QStringLiteral("the line menu of the payment"), [] { return OpenMenuItem(QStringLiteral("Credit card payment")); },
                     [] { ClickMenuItem(QStringLiteral("Credit card payment")); }});
    steps.push_back({QStringLiteral("the payment removed again"), [] { return PaymentRow() < 0; },
                     [&] { debitsRemovedAgain = DebitsOnService(); RightClickRow(review->Grid_Quickbooks, RowWith(review->Grid_Quickbooks, QStringLiteral("STAPLES 0042")), 1); }});
    steps.push_back({QStringLiteral("the line menu of a Staples line"), [] { return OpenMenuItem(QStringLiteral("Quick rule")); },
                     [] { ClickMenuItem(QStringLiteral("Quick rule")); }});
    steps.push_back({QStringLiteral("the quick rule panel with the client's accounts"),
                     [] {
                         TQuickRulePanel *panel = QuickRulePanelOf(*fReviewTransactions);
                         return panel && panel->isVisible() && !panel->FQRLoading->isVisible() && QuickRuleWord()
                                && panel->Combo_QuickRule_Account->findText(QStringLiteral("Office Supplies")) >= 0;
                     },
                     [] {
                         // The user keeps the payee's name of the words and picks the account.
                         QLineEdit *word = QuickRuleWord();
                         word->setFocus();
                         QTest::keyClick(word, Qt::Key_A, Qt::ControlModifier);
                         QTest::keyClicks(word, QStringLiteral("STAPLES"));
                         QComboBox *account = QuickRulePanelOf(*fReviewTransactions)->Combo_QuickRule_Account;
                         account->setCurrentIndex(account->findText(QStringLiteral("Office Supplies")));
                         Click(QuickRulePanelOf(*fReviewTransactions)->B_QuickRule_Save);
                     }});
    steps.push_back({QStringLiteral("both Staples lines on the rule's account"),
                     [] {
                         QTableView *grid = fReviewTransactions->Grid_Quickbooks;
                         return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == fReviewTransactions
                                    ? GridText(RowWith(grid, QStringLiteral("STAPLES 0042")), QStringLiteral("QB Account"))
                                              == QLatin1String("Office Supplies")
                                          && GridText(RowWith(grid, QStringLiteral("STAPLES 0087")), QStringLiteral("QB Account"))
                                                 == QLatin1String("Office Supplies")
                                    : false;
                     },
                     [&] {
                         debitsAtSend = DebitsOnService();
                         creditsAtSend = Currency::FromJson(TaskRow(UniqueId).value(QStringLiteral("CREDITS_TOTAL"))).value_or(Currency());
                         Click(review->B_Continue);
                     }});
    steps.push_back({QStringLiteral("the send to end"),
                     [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
                     [] {}});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // The payment's 500.00 comes off the debits once: removed, back with Undo, removed again.
    EXPECT_EQ(debitsAsRead.ToString().toStdString(), "500");
    EXPECT_EQ(debitsRemoved.ToString().toStdString(), "0");
    EXPECT_EQ(debitsBack.ToString().toStdString(), "500");
    EXPECT_EQ(debitsRemovedAgain.ToString().toStdString(), "0");
    EXPECT_EQ(debitsAtSend.ToString().toStdString(), "0");
    EXPECT_TRUE(Cards.contains(QStringLiteral("This line pays the card"))) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Cards.contains(QStringLiteral("Mark as a credit card payment?"))) << Cards.join(QStringLiteral(" | ")).toStdString();

    // The quick rule is the client's on the service.
    QStringList rulesAfter = rulesBefore;
    rulesAfter << QStringLiteral("STAPLES: Office Supplies");
    rulesAfter.sort();
    EXPECT_EQ(KeywordRules(QStringLiteral("Blue Fern Cafe")), rulesAfter);

    // Every charge once, the payment not at all, the Staples lines on the rule's account.
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(),
              "2024-03-02 -12 CITY PARKING 0077\n2024-03-09 -23.1 STAPLES 0042\n2024-03-16 -61.2 STAPLES 0087");
    const QStringList accounts = QbdPostedAccounts();
    EXPECT_TRUE(accounts.contains(QStringLiteral("STAPLES 0042: Office Supplies"))) << accounts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(accounts.contains(QStringLiteral("STAPLES 0087: Office Supplies"))) << accounts.join(QLatin1Char('\n')).toStdString();
    // The charges add up to the statement's totals as the service held them at the send.
    Currency posted;
    for (const QString &line : QbdPostedLines())
        posted = posted + Currency::FromText(line.section(QLatin1Char(' '), 1, 1));
    EXPECT_EQ(posted.Abs().ToString().toStdString(), (creditsAtSend - debitsAtSend).Abs().ToString().toStdString());
}

} // namespace

namespace {

// A send that stops after the review keeps the lines as the review left them, the payment taken
// out; the next Continue opens them again so: the service's debits stay lowered with them, and the
// second send puts every charge in QuickBooks once.
class CardPaymentAfterStop : public CardPayments
{
};

TEST_F(CardPaymentAfterStop, TheLinesKeptAtAStopKeepTheirLoweredDebits)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    LinkTheCard();
    const QString file = CardStatement({QStringLiteral("03/02/2024 CITY PARKING 0077 12.00"),
                                        QStringLiteral("03/05/2024 PAYMENT - THANK YOU -500.00"),
                                        QStringLiteral("03/09/2024 STAPLES 0042 23.10")});
    // QuickBooks refuses the first add of the first send.
    THttpClient http;
    THttpRequest fail;
    fail.Verb = "POST";
    fail.Url = Qbd.baseUrl() + QStringLiteral("/__test/qbd/fail");
    fail.Headers = {{"Content-Type", "application/json"}};
    fail.Body = R"({"code": 3180, "count": 1, "after": 0, "message": "There was an error when saving a transaction."})";
    ASSERT_EQ(http.Send(fail).Status, 200);

    AnswerCard = [this](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("This line pays the card"))
            return kRuleCardFirstResult;   // Remove the line
        return LookFirstThenSend(card);
    };
    Currency debitsRemoved, debitsAfterStop, debitsReopened;
    bool paymentReopened = true;
    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToReview(QStringLiteral("Blue Fern Cafe"), file, review, false);
    steps.push_back({QStringLiteral("the payment's Card payment tag"), [] { return !PaymentTag().isEmpty(); },
                     [&] {
                         UniqueId = review->StatementField(QStringLiteral("UNIQUE_ID")).trimmed();
                         ClickPaymentTag();
                     }});
    steps.push_back({QStringLiteral("the payment removed and the review's question"),
                     [this] { return PaymentRow() < 0 && ReadyAsked == 1; },
                     [&] {
                         debitsRemoved = DebitsOnService();
                         Click(review->B_Continue);
                     }});
    steps.push_back({QStringLiteral("the send stopped"),
                     [this] {
                         return ReadyAsked == 1 && Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget()
                                && !(fReviewTransactions && fReviewTransactions->isVisible());
                     },
                     [&] {
                         debitsAfterStop = DebitsOnService();
                         Click(fDashboard->bSend2Server2);
                     }});
    steps.push_back({QStringLiteral("the review again"),
                     [&review] {
                         review = fReviewTransactions.data();
                         return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                                && QApplication::activeModalWidget() == review;
                     },
                     [&] {
                         paymentReopened = PaymentRow() >= 0;
                         debitsReopened = DebitsOnService();
                     }});
    steps.push_back({QStringLiteral("the review's question again"), [this] { return ReadyAsked == 2; },
                     [&review] { Click(review->B_Continue); }});
    steps.push_back({QStringLiteral("the second send to end"),
                     [this] { return ReadyAsked == 2 && !fReviewTransactions->isVisible() && Showing(fDashboard) && !fDashboard->SendRunning()
                                     && !QApplication::activeModalWidget(); },
                     [] {}});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    EXPECT_EQ(debitsRemoved.ToString().toStdString(), "0");
    EXPECT_EQ(debitsAfterStop.ToString().toStdString(), "0");
    EXPECT_FALSE(paymentReopened) << "the kept lines are the review's, without the payment";
    EXPECT_EQ(debitsReopened.ToString().toStdString(), "0") << "the debits stay with the lines they belong to";
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(), "2024-03-02 -12 CITY PARKING 0077\n2024-03-09 -23.1 STAPLES 0042")
        << Cards.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
