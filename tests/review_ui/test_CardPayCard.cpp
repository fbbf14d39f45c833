// The card payment pill of the review grid and its card: the pill painted (plain and hot, none in a
// narrow cell), the mouse over it and its click; the card's three forms (card statement, bank line
// without a card account, bank line already sent to a credit card account) and what each button
// runs; the card's account picked among the client's credit card accounts (the one with the line's
// four digits preselected) and set for the statement, or the card saying there is nothing to pick;
// "every month" opening the rule panel with its note;
// the cards of setting an account that such a line can meet (a name too long, the statement's own
// account). Pictures under build/artifacts/review_rules/, each card named after its title.

#include "ReviewWindowFixture.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"

#include "Artifacts.h"

#include "data/uStatementTable.h"
#include "platform/uLocale.h"
#include "review/uRuleCheck.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewGridDelegate.h"
#include "review_ui/uSetAccountUi.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TSeenCard
{
    QString Title;
    QStringList Buttons;   // left, right, then the third (the rightmost)
};

class CardPayCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetReviewRuleStateForTests();
        // The client whose lists are held: Blue Fern Cafe (Desktop), its chart with two card accounts.
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->Table_Quickbooks->SetResource(QString());
        Module->Table_Quickbooks->OpenForAppend();
        Module->Table_Quickbooks->LoadFromJson(
            QByteArray(R"([{"ID": 41, "CLIENT_NAME": "Blue Fern Cafe", "USE_QBO": false, "QB_FILE_NAME": "Fern.qbw"}])"));
        ResetClientListsForTests();
        ClientListsState().ListsClientID = QStringLiteral("41");
        for (const auto &[name, type] : QList<QPair<QString, QString>>{{"Amex 1001", "CreditCard"},
                                                                       {"Checking", "Bank"},
                                                                       {"Office Supplies", "Expense"},
                                                                       {"Visa 4321", "CreditCard"}})
        {
            TMemTable &chart = *Module->Table_ChartofAccounts;
            chart.Append();
            chart.FieldByName(QStringLiteral("Account_Name")).SetAsString(name);
            chart.FieldByName(QStringLiteral("Account_Type")).SetAsString(type);
            chart.Post();
        }
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            if (card.Key == QLatin1String("name_pick")) {
                ++Chosen;
                if (TickEveryMonth)
                    for (QCheckBox *box : card.Window->findChildren<QCheckBox *>())
                        box->setChecked(true);
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("card_payment_pick")));
                return PickAnswer;
            }
            TSeenCard seen{card.Title, {}};
            for (const char *name : {"CardLeftButton", "CardRightButton", "CardThirdButton"})
                if (auto *b = card.Window->findChild<QAbstractButton *>(QLatin1String(name)))
                    seen.Buttons << b->text();
            Seen.append(seen);
            // Named by title; the bank line already sent to a card account has a form of its own.
            const bool sentToCard = seen.Buttons.contains(QStringLiteral("Choose another card account"));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"),
                                                       CardPictureName(QStringLiteral("card_"), card.Title) +
                                                           (sentToCard ? QStringLiteral("_sent_to_a_card") : QString())));
            return Answer;
        });
        Stmt.AddRow(QStringLiteral("CP-1"), false, "100.00", "400.00");
        FillLines(*Stmt.Lines, {{"02/03/2026", "CHASE CREDIT CARD PAYMENT THANK YOU", "-300.00"},
                                {"02/04/2026", "BAKERY SUPPLY", "-100.00"},
                                {"02/05/2026", "DEPOSIT", "100.00"}});
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        CardPayHooks() = {};
        ResetClientListsForTests();
        DataModule1 = nullptr;
        Module.reset();
        ResetReviewRuleStateForTests();
        UnwireReviewForTest();
        TLocaleService::Reset();
    }
    std::unique_ptr<TfReviewTransactions> Open()
    {
        auto w = std::make_unique<TfReviewTransactions>();
        w->SetHost(&Host);
        w->SetTables(Stmt.Tables());
        w->SetWorkingOnCaption(Host.WorkingOn);
        w->resize(1200, 700);
        w->show();
        w->Model().RebuildRows();
        JoinCardMarks(*w);
        RefreshCardMarks(*w);
        w->Grid_Quickbooks->setColumnWidth(4, 420);
        QApplication::processEvents();
        return w;
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    QList<TSeenCard> Seen;
    int Answer = 0;
    int PickAnswer = CardResult::Ok;
    int Chosen = 0;   // pickers shown
    bool TickEveryMonth = false;   // the picker's remember box ticked
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(CardPayCard, PillPaintedHotAndClicked)
{
    auto w = Open();
    TReviewGridState &state = ReviewGridOf(*w);
    ASSERT_EQ(state.Maps.CardPay.size(), 1) << "the Chase payment is a card payment on a bank statement";
    QTableView *grid = w->Grid_Quickbooks;
    const int row = 0;
    grid->viewport()->repaint();
    const QRect pill = state.Delegate->CardPillAt(row);
    ASSERT_FALSE(pill.isEmpty()) << "the pill was painted and recorded";
    EXPECT_EQ(pill.width(), state.Delegate->CardPayPillWidth());
    EXPECT_EQ(pill.height(), 18);
    RenderWidgetToPng(grid, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("card_payment_pill")));

    QTest::mouseMove(grid->viewport(), pill.center());
    EXPECT_EQ(state.Delegate->CardPillHot, row);
    grid->viewport()->repaint();
    RenderWidgetToPng(grid, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("card_payment_pill_hot")));

    Answer = 2;   // Esc: nothing runs
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, pill.center());
    QApplication::processEvents();
    ASSERT_EQ(Seen.size(), 1);
    EXPECT_EQ(Seen[0].Title, QStringLiteral("This line pays a credit card"));
    EXPECT_EQ(Chosen, 0);
    EXPECT_EQ(Stmt.Lines->RecordCount(), 3);

    // Off the pill: not hot, no card.
    QTest::mouseMove(grid->viewport(), QPoint(pill.left() - 30, pill.center().y()));
    EXPECT_EQ(state.Delegate->CardPillHot, -1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(pill.left() - 30, pill.center().y()));
    QApplication::processEvents();
    EXPECT_EQ(Seen.size(), 1);

    // A cell narrower than the pill and 40 pixels shows the plain text and no pill to click.
    grid->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Interactive);   // Description stretches
    grid->setColumnWidth(4, state.Delegate->CardPayPillWidth() + 30);
    grid->viewport()->repaint();
    EXPECT_TRUE(state.Delegate->CardPillAt(row).isEmpty());
}

TEST_F(CardPayCard, TheCardsAccountPickedAmongTheCardAccounts)
{
    FillLines(*Stmt.Lines, {{"02/14/2026", "PAYMENT TO CARD 4321 REF 20260214", "-250.00"}});
    auto w = Open();
    Stmt.Lines->Last();
    const QString key = CurrentLineKey(*Stmt.Lines);
    Answer = kRuleCardFirstResult;   // "Choose the card's account"
    CardPayAsk(*w);
    ASSERT_EQ(Chosen, 1) << "the picker showed";
    EXPECT_EQ(ReviewRuleState().ChosenAcct.value(key), QStringLiteral("Visa 4321"))
        << "the account holding the line's four digits was preselected and set for the statement";

    // The line now goes to a card account: "Choose another card account", then cancelled.
    ReviewRuleState().ChosenAcct.clear();
    Answer = kRuleCardSecondResult;
    PickAnswer = CardResult::Cancel;
    Stmt.Lines->Last();
    CardPayAsk(*w);
    EXPECT_EQ(Chosen, 2);
    EXPECT_TRUE(ReviewRuleState().ChosenAcct.isEmpty());

    // A chart read without any named account: the card says so and no picker shows.
    TMemTable &chart = *Module->Table_ChartofAccounts;
    chart.EmptyDataSet();
    chart.Append();
    chart.FieldByName(QStringLiteral("Account_Name")).SetAsString(QStringLiteral("  "));
    chart.Post();
    Seen.clear();
    Stmt.Lines->Last();
    CardPayChooseAccount(*w);
    EXPECT_EQ(Chosen, 2);
    ASSERT_FALSE(Seen.isEmpty());
    EXPECT_EQ(Seen.last().Title, QStringLiteral("No accounts to choose from"));
}

TEST_F(CardPayCard, EveryMonthOpensTheRulePanelWithTheNote)
{
    FillLines(*Stmt.Lines, {{"02/14/2026", "PAYMENT TO CARD 4321 REF 20260214", "-250.00"}});
    auto w = Open();
    Stmt.Lines->Last();
    QString words, account;
    CardPayHooks().OpenEveryMonthRule = [&](TfReviewTransactions &, const QString &w2, const QString &a) {
        words = w2;
        account = a;
        return true;
    };
    TickEveryMonth = true;
    CardPayChooseAccount(*w);
    EXPECT_EQ(account, QStringLiteral("Visa 4321"));
    EXPECT_EQ(words, QStringLiteral("PAYMENT TO CARD 4321")) << "up to the matched digits";
    TRuleToast *note = RuleNoteWidget();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Title(), QStringLiteral("Every month: check the words, then Save"));
    EXPECT_EQ(note->Line(), QStringLiteral("The rule sends this card payment to Visa 4321 on the next statements too."));
    RenderWidgetToPng(note, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("note_every_month")));
}

TEST_F(CardPayCard, TheCardsFormsAndTheirButtons)
{
    auto w = Open();
    Stmt.Lines->First();
    const QString key = CurrentLineKey(*Stmt.Lines);

    struct Case
    {
        const char *Why;
        bool CardStatement;
        const char *ChosenAccount;   // with the type list saying it is a credit card account
        int Answer;
        const char *Title;
        int Chosen;
        int Lines;
        QStringList Buttons;
    };
    const QString keep = QStringLiteral("Keep it"), remove = QStringLiteral("Remove the line");
    const Case cases[] = {
        {"bank line, no card account: Enter chooses the account", false, "", kRuleCardFirstResult,
         "This line pays a credit card", 1, 3, {keep, remove, QStringLiteral("Choose the card's account")}},
        {"bank line sent to a card account: the second button chooses another", false, "Visa 4321", kRuleCardSecondResult,
         "This line pays a credit card", 1, 3, {remove, QStringLiteral("Choose another card account"), keep}},
        {"bank line sent to a card account: Keep it runs nothing", false, "Visa 4321", kRuleCardFirstResult,
         "This line pays a credit card", 0, 3, {remove, QStringLiteral("Choose another card account"), keep}},
        {"card statement: Remove the line", true, "", kRuleCardFirstResult, "This line pays the card", 0, 2, {keep, remove}},
    };
    for (const Case &c : cases) {
        Seen.clear();
        Chosen = 0;
        Answer = c.Answer;
        Host.Card = c.CardStatement ? QStringLiteral("Yes") : QStringLiteral("No");
        ReviewRuleState().ChosenAcct.clear();
        ReviewRuleState().RowAccTypes = {QStringLiteral("VISA 4321=CreditCard")};
        ReviewRuleState().HasAccTypes = true;
        PickAnswer = CardResult::Cancel;
        if (*c.ChosenAccount)
            ReviewRuleState().ChosenAcct.insert(key, QString::fromLatin1(c.ChosenAccount));
        Stmt.Lines->First();
        CardPayAsk(*w);
        ASSERT_EQ(Seen.size(), 1) << c.Why;
        EXPECT_EQ(Seen[0].Title, QLatin1String(c.Title)) << c.Why;
        EXPECT_EQ(Seen[0].Buttons, c.Buttons) << c.Why;
        EXPECT_EQ(Chosen, c.Chosen) << c.Why;
        EXPECT_EQ(Stmt.Lines->RecordCount(), c.Lines) << c.Why;
    }
}

TEST_F(CardPayCard, SettingAnAccountTheLinesCannotTake)
{
    auto w = Open();
    Stmt.Lines->First();
    const QString key = CurrentLineKey(*Stmt.Lines);
    struct Case
    {
        const char *Why;
        QString Account;
        const char *Title;
    };
    const Case cases[] = {
        {"a name of more than 80 characters", QStringLiteral("Credit Cards:Chase Sapphire Preferred Business Card ending "
                                                             "4321 (primary cardholder)"),
         "This account name is too long"},
        {"the statement's own account", w->WorkingOnAccount(), "The account was not used"},
    };
    ASSERT_FALSE(w->WorkingOnAccount().trimmed().isEmpty());
    for (const Case &c : cases) {
        Seen.clear();
        SetAccountForKeys(*w, {key}, QString(), c.Account, QStringLiteral("card_payment"));
        ASSERT_EQ(Seen.size(), 1) << c.Why;
        EXPECT_EQ(Seen[0].Title, QLatin1String(c.Title)) << c.Why;
        EXPECT_FALSE(ReviewRuleState().ChosenAcct.contains(key)) << c.Why;
    }
}

}   // namespace
