// Pictures of the review window for a person to look at (build/artifacts/review/): statements in
// and out of balance, CSV, a version-2 card statement, an investment statement, another year's
// statement, the info box in its layouts, and every card of the window's close checks.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "platform/uLocale.h"
#include "review_ui/uReviewFigures.h"
#include "review_ui/uReviewPanels.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds demo statements, opens each in a real review window against a fake host, and writes PNGs
// whose figures nobody compares: the checks cover only exposure and the writing of window and info
// box pictures. Open takes a window through its load, and Shot draws it. Cards are drawn from the
// answer hook, which runs inside close, the prompt tick or the opening itself, so CardPicture must
// name the file before the step that raises the card. Host is shared by the blocks of a test, so a
// setting made in one block lasts into the next until changed.
class ReviewPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        // The hook answers in place of a person, so no card waits for input. While CardPicture is
        // empty, cards are answered but not drawn.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            if (card.Window && !CardPicture.isEmpty())
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review"), CardPicture));
            return 2;
        });
    }
    void TearDown() override
    {
        // The hook captured this fixture, so it must go before the fixture does, or a later card
        // would call into a dead object.
        SetCardAnswerHook({});
        TLocaleService::Reset();
    }

    // Callers declare the statement before the window, so the window is destroyed first and never
    // outlives the tables it was given.
    std::unique_ptr<TfReviewTransactions> Open(TReviewStatement &stmt)
    {
        auto w = std::make_unique<TfReviewTransactions>();
        w->SetHost(&Host);
        w->SetTables(stmt.Tables());
        // With this flag up, FormShow may hold the window back, and FormActivate then loads the
        // statement and shows it. The exposure wait therefore has to come after both.
        ReviewHidesDashboard = true;
        w->resize(1018, 648);
        w->FormShow();
        w->FormActivate();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }

    void Shot(TfReviewTransactions &w, const QString &name)
    {
        EXPECT_TRUE(RenderWidgetToPng(&w, ArtifactPng(QStringLiteral("review"), name)));
    }

    TFakeReviewHost Host;
    // File name for the next card's picture. It stays in force until changed, so a second card
    // under the same name would replace the first picture.
    QString CardPicture;
};

// The four debits, the unticked one included, come to 82.25 + 129.99 + 300.00 + 535.00 = 1047.24,
// and the one credit is 1250.00. Statements meant to balance print exactly these totals, so change
// both together.
void BankLines(TReviewStatement &s)
{
    FillLines(*s.Lines, {{"02/01/2026", "OPENING DEPOSIT - PAYROLL ACME", "1250.00"},
                         {"02/03/2026", "STAPLES STORE 0042", "-82.25"},
                         {"02/05/2026", "COMCAST CABLE", "-129.99"},
                         {"02/09/2026", "CHECK 1041", "-300.00"},
                         {"02/12/2026", "PG&E UTILITY", "-535.00", false}});
}

TEST_F(ReviewPictures, StatementsAndTheirCards)
{
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("P-1"), false, "1250.00", "1047.24");
        BankLines(s);
        auto w = Open(s);
        Shot(*w, QStringLiteral("bank_pdf_in_balance"));
    }
    {
        TReviewStatement s;
        // Printed credits are 50.00 above the list's 1250.00, which is what makes the close raise
        // the balance card.
        s.AddRow(QStringLiteral("P-2"), false, "1300.00", "1047.24");
        BankLines(s);
        auto w = Open(s);
        Shot(*w, QStringLiteral("bank_pdf_out_of_balance"));
        // Named only after Open and cleared after close, so just the cards of this close are
        // drawn.
        CardPicture = QStringLiteral("card_not_in_balance");
        w->close();
        CardPicture.clear();
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("C-1"), true, "0", "0", 1);
        BankLines(s);
        auto w = Open(s);
        Shot(*w, QStringLiteral("csv"));
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("V-1"), false, "82.25", "1250.00", 2);
        FillLines(*s.Lines, {{"02/02/2026", "PAYMENT - THANK YOU", "1250.00"}, {"02/04/2026", "AIRLINE TICKET", "-82.25"}});
        // Set before Open, since the window consults the host while it loads, and put back below
        // because the next block uses the same Host.
        Host.Card = QStringLiteral("Yes");
        Host.WorkingOn = QStringLiteral("Active Client: Cedar Dental  /  Credit Card: Visa 4417");
        auto w = Open(s);
        w->FInfoBox->SetCollapsed(false);
        QApplication::processEvents();
        Shot(*w, QStringLiteral("version2_card"));
        Host.Card = QStringLiteral("No");
        Host.WorkingOn = QStringLiteral("Active Client: Blue Fern Cafe  /  Account: Checking 0042");
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("I-1"), false, "5000.00", "0.00", 2);
        FillLines(*s.Lines, {{"02/01/2026", "SWEEP TO MONEY MARKET", "5000.00"}});
        Host.WorkingOn = QStringLiteral("Active Client: Oak Holdings  /  Account: Brokerage 7781");
        auto w = Open(s);
        Shot(*w, QStringLiteral("investment"));
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("Y-1"), false, "1250.00", "1047.24", 1, QStringLiteral("02/01/2019"), QStringLiteral("02/28/2019"));
        BankLines(s);
        auto w = Open(s);
        Shot(*w, QStringLiteral("another_year"));
    }
    {
        // The cards of the close checks.
        TReviewStatement s;
        // No lines are added, so the close finds nothing to send. The same window is closed twice,
        // within a send and outside one, which relies on the first answer leaving it open.
        s.AddRow(QStringLiteral("N-1"), false, "0", "0");
        auto w = Open(s);
        CardPicture = QStringLiteral("card_nothing_left");
        w->close();
        Host.BySend = false;
        CardPicture = QStringLiteral("card_nothing_left_delete");
        w->close();
        Host.BySend = true;
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("T-1"), false, "1250.00", "1047.24");
        // The only line is unticked, so both closes meet the check for ticked lines. BySend goes
        // back to true before the prompt is run by hand instead of waiting for its timer.
        FillLines(*s.Lines, {{"02/01/2026", "DEPOSIT", "1250.00", false}});
        auto w = Open(s);
        CardPicture = QStringLiteral("card_nothing_checked_remove");
        w->close();
        Host.BySend = false;
        CardPicture = QStringLiteral("card_nothing_checked");
        w->close();
        Host.BySend = true;
        CardPicture = QStringLiteral("card_ready_to_send");
        w->PromptTimerTick();
    }
    {
        TReviewStatement s;
        s.AddRow(QStringLiteral("S-1"), false, "40.00", "100.00");
        FillLines(*s.Lines, {{"02/03/2026", "PAYMENT", "-100.00"}, {"02/04/2026", "STORE", "-40.00"}});
        Host.Card = QStringLiteral("Yes");
        Host.SignAsk = QStringLiteral("Yes");
        // The sign question comes up during the opening, so the picture is named before Open,
        // unlike the close cards above.
        CardPicture = QStringLiteral("card_flip_signs");
        auto w = Open(s);
        Host.Card = QStringLiteral("No");
    }
}

TEST_F(ReviewPictures, InfoBoxLayouts)
{
    TReviewStatement s;
    s.AddRow(QStringLiteral("B-1"), false, "1250.00", "1047.24", 2);
    BankLines(s);
    auto w = Open(s);
    TReviewInfoBox box(*w, nullptr);
    box.LoadFromStatement(s.Task.get(), QStringLiteral("BANK STATEMENT INFO"));
    // These texts are set after LoadFromStatement so that the pictures show them and not what the
    // row holds. The summary adds up: 5,000.00 + 1,250.00 - 1,047.24 = 5,202.76.
    box.Input.AccountType = QStringLiteral("Business checking");
    box.Input.AccountNumber = QStringLiteral("000120042");
    box.Input.AccountHolder = QStringLiteral("Blue Fern Cafe LLC");
    box.Input.StatementFrom = QStringLiteral("02/01/2026");
    box.Input.StatementTo = QStringLiteral("02/28/2026");
    box.Input.Validation = QStringLiteral("Passed");
    box.Input.Summary = QStringLiteral("Deposits: Original $1,250.00; Debits: Original 1,047.24; Balance: 5,000.00 opening, statement "
                                       "says 5,202.76 (reconciles)");
    box.Input.Pages = QStringLiteral("3");
    box.Input.Size = QStringLiteral("0.42 MB");
    box.Input.ProcessingTime = QStringLiteral("14 s");
    const struct
    {
        const char *Name;
        int Width;
        bool Collapsed;
    } layouts[] = {{"infobox_4x1", 1000, false}, {"infobox_2x2", 819, false}, {"infobox_collapsed", 1000, true}};
    box.Input.ListDep = Currency::FromText(u"1250.00");
    // The list's credits equal the statement's 1,250.00, while its debits are 535.00 more than the
    // statement's 1,047.24, so the box has one matching and one differing side to show.
    box.Input.ListDeb = Currency::FromText(u"-1582.24");
    for (const auto &l : layouts) {
        box.Collapsed = l.Collapsed;
        // The height is asked for at the same width and after Collapsed is set, so each picture is
        // sized for its own layout.
        box.setFixedSize(l.Width, box.PanelHeight(l.Width));
        EXPECT_TRUE(RenderWidgetToPng(&box, ArtifactPng(QStringLiteral("review"), QLatin1String(l.Name))));
    }
}

} // namespace
