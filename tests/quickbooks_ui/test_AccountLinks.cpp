// The statement account links screen against the cloud stand-in (the link table) and the Desktop
// stand-in (the client's accounts): the list and its filters, Change (to another account, and to the
// statement's own name), Remove, Add (with "No link needed", a refused write, a wrong company file and
// a typed name when QuickBooks does not answer). Pictures go to build/artifacts/links/.
#include "Artifacts.h"
#include "CloudFirm.h"

#include "../quickbooks/test_QBDFixture.h"

#include "quickbooks_ui/uAccountLinks.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountAliases.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <memory>

namespace {

// Drives the links screen with the dialogs it opens. SetUp gives each test a fresh link table in
// the cloud object, three QuickBooks accounts and three clients that share one company file. Cards
// are answered by a hook that must be installed before the call that shows them, because those
// calls return only after the card has closed; TearDown clears it. Tests then compare what the
// screen shows with StoredLinks, which reads the table again. The static object below is built on
// first use and shared by the whole suite.
TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(QStringLiteral("7422"), QStringLiteral("links-firm-key-5d1e70"), QStringLiteral("Links firm"));
    return cloud;
}

void PressReturn(QWidget *target)
{
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the handlers have finished when the caller goes on.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class AccountLinksTest : public QBDTest
{
protected:
    // Runs once, ahead of the first SetUp, which already needs the started cloud for its Fresh
    // call.
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        // The base fixture comes first because the lines below already talk to Qbd.
        QBDTest::SetUp();
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs;
        // Module is then null, and resetting it does nothing.
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        ResetAccountAliasesForTests();

        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        AddAccount(QStringLiteral("Operating"), atBank);
        AddAccount(QStringLiteral("Payroll"), atBank);
        AddAccount(QStringLiteral("Visa Business"), atCreditCard);

        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        TTVBridgeTable *clients = Module->Table_Quickbooks;
        clients->SetResource(QString());
        clients->OpenForAppend();
        // Splits the path just after its last slash, so the folder keeps the slash:
        // "C:/co/Main.qbw" has it at 5, cut is 6, giving "C:/co/" and "Main.qbw". Without a slash
        // cut is 0 and the folder is empty.
        const qsizetype cut = MainFile.lastIndexOf(QLatin1Char('/')) + 1;
        QJsonArray rows;
        // Each name is stored with a trailing blank, while the tests expect the names on screen
        // without it.
        for (const auto &[id, name] : {std::pair{41, "Blue Fern Cafe"}, {42, "Cedar Ridge Dental"}, {43, "Harbor Books"}})
            rows.append(QJsonObject{{"ID", id}, {"CLIENT_NAME", QString::fromLatin1(name) + QLatin1Char(' ')},
                                    {"USE_QBO", false}, {"QB_FILE_PATH", MainFile.left(cut)},
                                    {"QB_FILE_NAME", MainFile.mid(cut)}});
        clients->LoadFromJson(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        // Leaves the cursor on record 1, the position the wrong-file test expects to find again.
        clients->First();
    }
    void TearDown() override
    {
        // The hook may hold this fixture's pointer or references to a test's locals, so it must be
        // gone before they are.
        SetCardAnswerHook({});
        ResetAccountAliasesForTests();
        Module.reset();
        QBDTest::TearDown();
    }

    // The three links of the firm: two of Blue Fern Cafe, one of Cedar Ridge Dental.
    static void SeedLinks()
    {
        // The order counts: the Cedar Ridge link is remembered last and is therefore expected in
        // the top row. The two blanks in "Visa  4411" are deliberate too, since RowOf compares
        // exactly while the search has to match across different spacing.
        RememberAccountAlias(41, QStringLiteral("Chase 1234 Checking"), QStringLiteral("Operating"), false);
        RememberAccountAlias(41, QStringLiteral("Visa  4411"), QStringLiteral("Visa Business"), true);
        RememberAccountAlias(42, QStringLiteral("Wells Payroll"), QStringLiteral("Payroll"), false);
    }
    // The links as the service holds them: "client|statement name|account".
    static QStringList StoredLinks()
    {
        // Drops the alias state held in this process first, so the rows come from a new read and
        // not from what the screen just changed.
        ResetAccountAliasesForTests();
        QStringList links;
        // A null table yields an empty list, the same result as a table without links.
        if (TTVBridgeTable *t = AccountAliasTable())
            for (t->First(); !t->Eof(); t->Next())
                links << QStringLiteral("%1|%2|%3").arg(t->FieldByName("CLIENT_ID").AsString(),
                                                        t->FieldByName("FILE_ACCOUNT").AsString(),
                                                        t->FieldByName("QB_ACCOUNT").AsString());
        // Makes the result independent of the table's row order.
        links.sort();
        return links;
    }
    static int RowOf(const TfAccountLinks &screen, const QString &fileAcct)
    {
        // Shown holds indexes into Rows, and SelectShown takes a position in Shown. With Shown {0,
        // 2} and the name at Rows 2, the result is 1. A link hidden by a filter gives -1, just
        // like one that does not exist.
        for (int i = 0; i < screen.Shown().size(); ++i)
            if (screen.Rows().at(screen.Shown().at(i)).FileAcct == fileAcct)
                return i;
        return -1;
    }
    // Answers the cards: the pick dialog takes `pick` by its search and Enter (Cancel when empty);
    // every other card answers from `answers` by its key (default OK) and is recorded.
    void AnswerCards(const QString &pick, const QMap<QString, int> &answers = {},
                     std::function<void(QDialog *)> onCard = {})
    {
        // The texts and the callback are captured by value because the hook outlives this call;
        // the fixture is captured as a pointer.
        SetCardAnswerHook([this, pick, answers, onCard](const TCardShowing &showing) -> std::optional<int> {
            Cards << (showing.Key.isEmpty() ? showing.Title : showing.Key);
            if (onCard)
                onCard(showing.Window);
            if (showing.Key == QLatin1String("acct_pick")) {
                if (pick.isEmpty())
                    return CardResult::Cancel;
                QDialog *window = showing.Window;
                // Queued, so it runs once the dialog's own event loop is turning. With the window
                // as context, the call is dropped if the window is destroyed first.
                QTimer::singleShot(0, window, [window, pick] {
                    auto *search = window->findChild<QLineEdit *>(QStringLiteral("PickSearch"));
                    search->setFocus();
                    search->setText(pick);
                    // setText emits textChanged but not textEdited, so the signal a typing user
                    // would cause is emitted by hand.
                    emit search->textEdited(pick);
                    PressReturn(search);
                    // If Enter found nothing to take, the dialog is still open; cancelling it
                    // makes the test fail on its result instead of hanging.
                    if (window->isVisible())
                        window->done(CardResult::Cancel);
                });
                // No answer from the hook means the dialog really runs, and the queued steps above
                // close it.
                return std::nullopt;
            }
            return answers.value(showing.Key, CardResult::Ok);
        });
    }

    QString MainFile;
    std::unique_ptr<TDataModule1> Module;
    // Keeps growing across calls, so a test clears it before comparing the whole list of cards.
    QStringList Cards;
};

TEST_F(AccountLinksTest, ListsFiltersAndCountsTheFirmsLinks)
{
    {
        TfAccountLinks none(43);
        // An empty grid still has a first row, whose second column carries the message.
        EXPECT_EQ(none.FGrid->item(0, 1)->text(), LinkGridEmptyText(false));
        EXPECT_FALSE(none.btnChange->isEnabled());
        EXPECT_TRUE(RenderWidgetToPng(&none, ArtifactPng(QStringLiteral("links"), QStringLiteral("screen_empty"))));
    }
    SeedLinks();
    TfAccountLinks screen(43);
    // From the clients hub for a client without links while others have some.
    EXPECT_EQ(screen.SelectedClient(), 43);
    EXPECT_EQ(screen.FGrid->item(0, 1)->text(), QStringLiteral("Nothing matches. Clear the search or pick another client."));
    EXPECT_EQ(screen.FCount->Caption(), QStringLiteral("0 of 3 links"));
    EXPECT_FALSE(screen.btnRemove->isEnabled());

    // Entry 0 of the client box stands for all clients, so the caption loses its "of 3" part.
    screen.FClient->setCurrentIndex(0);
    EXPECT_EQ(screen.Shown().size(), 3);
    EXPECT_EQ(screen.FCount->Caption(), QStringLiteral("3 links"));
    EXPECT_EQ(screen.FGrid->item(0, 0)->text(), QStringLiteral("   Cedar Ridge Dental"));   // newest first
    EXPECT_TRUE(screen.btnChange->isEnabled());

    // The search ignores case and extra blanks and also looks at client names: "blue fern" finds
    // both links of that client. "payroll" occurs in the statement name and the account of one
    // link, which counts once.
    const struct
    {
        const char *Search;
        int Shown;
    } searches[] = {{"visa", 1}, {"  VISA   4411 ", 1}, {"blue fern", 2}, {"payroll", 1}, {"nothing like it", 0}};
    for (const auto &s : searches) {
        screen.FSearch->setText(QLatin1String(s.Search));
        EXPECT_EQ(screen.Shown().size(), s.Shown) << s.Search;
    }
    screen.FSearch->setText(QStringLiteral("visa"));
    EXPECT_EQ(screen.FCount->Caption(), QStringLiteral("1 of 3 links"));

    // A reload the service refuses keeps the links as last read.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"path", "/v1/data/TV_ACCOUNT_ALIASES"}, {"method", "GET"},
                                                           {"count", 1}, {"status", 500},
                                                           {"body", R"({"error":"down for a moment"})"}})
                                     .toJson()));
    // Meets the single 500 answer scripted above for a GET of the link table.
    EXPECT_NO_THROW(screen.LoadRows());
    EXPECT_EQ(screen.Rows().size(), 3);
    EXPECT_TRUE(RenderWidgetToPng(&screen, ArtifactPng(QStringLiteral("links"), QStringLiteral("screen_filtered"))));
}

TEST_F(AccountLinksTest, ChangeAndRemoveALink)
{
    SeedLinks();
    TfAccountLinks screen(41);
    screen.SelectShown(RowOf(screen, QStringLiteral("Chase 1234 Checking")));
    AnswerCards(QStringLiteral("Payroll"));
    screen.ChangeLink();
    EXPECT_TRUE(StoredLinks().contains(QStringLiteral("41|Chase 1234 Checking|Payroll"))) << StoredLinks().join(',').toStdString();

    // Pointing the link at an account named like the statement removes it, and says so.
    AddAccount(QStringLiteral("Chase 1234 Checking"), atBank);
    // The first change already recorded its pick dialog, which would spoil the exact comparison
    // below.
    Cards.clear();
    screen.SelectShown(RowOf(screen, QStringLiteral("Chase 1234 Checking")));
    AnswerCards(QStringLiteral("Chase 1234 Checking"));
    screen.ChangeLink();
    EXPECT_EQ(Cards, (QStringList{"acct_pick", "link_removed"}));
    EXPECT_EQ(RowOf(screen, QStringLiteral("Chase 1234 Checking")), -1);

    // Remove asks first; "Keep it" keeps the link.
    screen.SelectShown(RowOf(screen, QStringLiteral("Visa  4411")));
    AnswerCards({}, {{QStringLiteral("link_remove"), CardResult::Cancel}});
    screen.RemoveLink();
    EXPECT_NE(RowOf(screen, QStringLiteral("Visa  4411")), -1);
    AnswerCards({}, {{QStringLiteral("link_remove"), CardResult::Yes}});
    screen.RemoveLink();
    // The link of client 42 survives, yet the screen shows no rows because it is still filtered to
    // client 41.
    EXPECT_EQ(StoredLinks(), (QStringList{"42|Wells Payroll|Payroll"}));
    EXPECT_EQ(screen.Shown().size(), 0);
}

TEST_F(AccountLinksTest, AddALinkThroughTheDialog)
{
    TfAccountLinks screen(42);
    // The dialog: Cedar Ridge Dental selected; the choice clears when the kind changes.
    auto fill = [](QDialog *w, const QString &name, bool card) {
        w->findChild<QLineEdit *>(QStringLiteral("AddLinkName"))->setText(name);
        w->findChild<QRadioButton *>(card ? QStringLiteral("AddLinkCard") : QStringLiteral("AddLinkBank"))->setChecked(true);
    };
    auto chosen = [](QDialog *w) { return w->findChild<TCardLabel *>(QStringLiteral("AddLinkChosen"))->Caption(); };
    // click() returns only after the pick dialog it opens has closed, so the hook is entered again
    // from inside the add dialog's hook.
    auto choose = [](QDialog *w) { w->findChild<TCardButton *>(QStringLiteral("AddLinkChoose"))->click(); };
    // Starts at -1 so that a hook that never got this far is told apart from a disabled button,
    // which gives 0.
    int okEnabledAfterSwitch = -1;
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        if (showing.Key == QLatin1String("add_link")) {
            QDialog *w = showing.Window;
            EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("AddLinkClient"))->currentText(),
                      QStringLiteral("Cedar Ridge Dental"));
            RenderWidgetToPng(w, ArtifactPng(QStringLiteral("links"), QStringLiteral("add_before")));
            fill(w, QStringLiteral("Amex 1009"), true);
            // Takes over the hook before Choose is clicked, since the pick dialog has to be
            // answered by AnswerCards and not by this lambda.
            AnswerCards(QStringLiteral("Visa Business"));
            choose(w);
            EXPECT_EQ(chosen(w), QStringLiteral("Visa Business"));
            RenderWidgetToPng(w, ArtifactPng(QStringLiteral("links"), QStringLiteral("add_after")));
            fill(w, QStringLiteral("Amex 1009"), false);
            okEnabledAfterSwitch = w->findChild<TCardButton *>(QStringLiteral("AddLinkOk"))->isEnabled();
            EXPECT_EQ(chosen(w), QStringLiteral("Not chosen yet"));
            // Going back to the card kind does not bring the old choice back, so it is chosen
            // again; the AnswerCards hook is still in place for that.
            fill(w, QStringLiteral("Amex 1009"), true);
            choose(w);
            SetCardAnswerHook({});
            return CardResult::Ok;
        }
        return CardResult::Cancel;
    });
    screen.AddLink();
    EXPECT_EQ(okEnabledAfterSwitch, 0);
    EXPECT_EQ(StoredLinks(), (QStringList{"42|Amex 1009|Visa Business"}));
    EXPECT_EQ(screen.Shown().size(), 1);
    EXPECT_EQ(screen.SelectedClient(), 42);

    // A name QuickBooks already has needs no link: nothing is stored.
    Cards.clear();
    // This hook stays installed during Choose, so it also records and answers the
    // "link_not_needed" card. The lower-case "payroll" has to match the account "Payroll".
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        Cards << showing.Key;
        if (showing.Key == QLatin1String("add_link")) {
            fill(showing.Window, QStringLiteral("payroll"), false);
            choose(showing.Window);
            EXPECT_FALSE(showing.Window->findChild<TCardButton *>(QStringLiteral("AddLinkOk"))->isEnabled());
            return CardResult::Ok;
        }
        return CardResult::Ok;
    });
    screen.AddLink();
    EXPECT_EQ(Cards, (QStringList{"add_link", "link_not_needed"}));
    EXPECT_EQ(StoredLinks().size(), 1);

    // A write the service refuses is raised, not swallowed.
    ASSERT_TRUE(AccountAliasTable());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"path", "/v1/data/TV_ACCOUNT_ALIASES"}, {"method", "POST"},
                                                           {"count", 1}, {"status", 400},
                                                           {"body", R"({"error":"refused by test"})"}})
                                     .toJson()));
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        if (showing.Key == QLatin1String("add_link")) {
            fill(showing.Window, QStringLiteral("Chase 77"), false);
            AnswerCards(QStringLiteral("Operating"));
            choose(showing.Window);
            SetCardAnswerHook({});
            return CardResult::Ok;
        }
        return CardResult::Cancel;
    });
    EXPECT_ANY_THROW(screen.AddLink());
    // The one link left is the Amex link from the first part.
    EXPECT_EQ(StoredLinks().size(), 1);
}

TEST_F(AccountLinksTest, WrongCompanyFileAndATypedName)
{
    TfAccountLinks screen(41);
    // Same folder as the client's file, so the two paths differ in the file name alone.
    const QString other = QFileInfo(MainFile).absolutePath() + QStringLiteral("/Other Client.qbw");
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", other}}));
    AnswerCards({}, {}, [](QDialog *w) {
        RenderWidgetToPng(w, ArtifactPng(QStringLiteral("links"), QStringLiteral("wrong_file")));
    });
    QString account;
    // The warning is answered with OK, and the result is still false: no pick dialog follows.
    EXPECT_FALSE(screen.PickLinkTarget(41, akBank, QStringLiteral("Chase 1234"), {}, account));
    EXPECT_EQ(Cards, (QStringList{"link_wrong_file"}));
    EXPECT_EQ(DataModule1->Table_Quickbooks->RecNo(), 1);   // the clients table is back where it was

    // QuickBooks does not answer: the name can be typed instead.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}, {"running", false}}));
    Cards.clear();
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        Cards << (showing.Key.isEmpty() ? showing.Title : showing.Key);
        // Types into whichever card has an edit box; cards without one are just answered with OK.
        if (auto *edit = showing.Window->findChild<QLineEdit *>())
            edit->setText(QStringLiteral("  Operating Acct "));
        return CardResult::Ok;
    });
    EXPECT_TRUE(screen.PickLinkTarget(43, akBank, QStringLiteral("Chase 1234"), {}, account));
    EXPECT_EQ(account, QStringLiteral("Operating Acct"));
    // One card reports the missing answer and a second takes the name, whose outer blanks are
    // trimmed from the account.
    ASSERT_EQ(Cards.size(), 2);
    EXPECT_EQ(Cards.first(), QStringLiteral("link_no_answer"));

    // A client that is gone is reported like a failed read.
    Cards.clear();
    AnswerCards({}, {{QStringLiteral("link_no_answer"), CardResult::Cancel}});
    // No client row has the ID 99. Cancel on the card ends the attempt, so no card for typing a
    // name follows.
    EXPECT_FALSE(screen.PickLinkTarget(99, akBank, QStringLiteral("Chase 1234"), {}, account));
    EXPECT_EQ(Cards, (QStringList{"link_no_answer"}));
}

TEST_F(AccountLinksTest, ScreenShowsThroughItsCard)
{
    SeedLinks();
    QStringList keys;
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        keys << showing.Key;
        auto *screen = qobject_cast<TfAccountLinks *>(showing.Window);
        EXPECT_NE(screen, nullptr);
        // EXPECT_NE does not stop the lambda, and an ASSERT cannot be used in a function that
        // returns a value, so the pointer is tested again.
        if (screen) {
            EXPECT_EQ(screen->SelectedClient(), 41);
            EXPECT_EQ(screen->Shown().size(), 2);
            RenderWidgetToPng(screen, ArtifactPng(QStringLiteral("links"), QStringLiteral("screen")));
        }
        return CardResult::Cancel;
    });
    ShowAccountLinks(41);
    EXPECT_EQ(keys, (QStringList{"account_links"}));
}

} // namespace
