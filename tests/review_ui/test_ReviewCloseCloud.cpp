// A CSV statement stored on the cloud stand-in, opened in the review window and closed with
// Continue: the list totals land on the stand-in's TASKS row. A card payment removed and brought
// back on the service, with pictures of its two notes (build/artifacts/review_rules/).

#include "ReviewWindowFixture.h"

#include "Artifacts.h"
#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uLocale.h"
#include "review_ui/uCardPaymentsUi.h"
#include "rules_ui/uRuleNote.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The same partner and key go to StartCloudWithFirm and to the bridge settings in SetUp, and the
// partner is also part of the stored statement and of the TASKS query. They have to agree, so that
// a statement is stored for the partner whose rows are read back.
const QString kPartner = QStringLiteral("7341");
const QString kKey = QStringLiteral("review-close-key-9a01c3d7");

class ReviewCloseCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Close firm")); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // The condition in the message keeps a null Cloud from being dereferenced while the
        // failure is printed.
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The reset comes before the four setters, so each test gives address, key, partner and
        // workstation anew.
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBridgeWorkstation(QStringLiteral("3"));
        Module = std::make_unique<TDataModule1>();
        // DataModule1 only points at the module; Module owns it.
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("3");
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        // The global pointer is cleared before the module is destroyed, so it never points at a
        // dead object.
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
    }

    // Reads the partner's TASKS rows afresh and returns the first with this UNIQUE_ID. An unknown
    // uid, or a reply that is not a JSON array, gives an empty object.
    QJsonObject ServerRow(const QString &uid) const
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner)).toUtf8()).array();
        for (const QJsonValue &v : rows)
            if (v.toObject().value("UNIQUE_ID").toString() == uid)
                return v.toObject();
        return {};
    }

    // Stores the statement on the stand-in, opens this workstation's task rows on it and loads the
    // statement's lines into the data module's lines table.
    void LoadStatement(const QString &uid, const QJsonObject &task, const QJsonArray &lines)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/statement"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", kPartner}, {"task", task}, {"lines", lines}}).toJson()));
        TTVBridgeTable &t = *Module->Table_Completed;
        // The filter is set before Open, and its argument 3 equals the WORKSTATION value of the
        // tasks in both tests.
        t.SetFilterName(QStringLiteral("queuews"));
        t.SetFilterArg(QStringLiteral("3"));
        t.Open();
        // Locate makes the row current, and TRANSACTIONS_TABLE is read from that row below. A
        // failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        ASSERT_TRUE(t.Locate(QStringLiteral("UNIQUE_ID"), uid));
        TStatementContext ctx;
        ctx.Lines = Module->Table_Client_Transactions;
        ctx.Completed = Module->Table_Completed;
        ctx.StateDir = State.path();
        LoadTransactionsFromBytes(ctx, t.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), false);
    }

    std::unique_ptr<TDataModule1> Module;
    QTemporaryDir State;
    // Static because the suite setup creates it before any fixture object exists;
    // TearDownTestSuite deletes it.
    static inline StandinProcess *Cloud = nullptr;
};

TEST_F(ReviewCloseCloud, CsvStatementClosedWithContinueHasItsTotalsOnTheTaskRow)
{
    const QString uid = QStringLiteral("CSV-CLOSE-1");
    // Both totals start at 0, so the figures checked at the end can only come from the close.
    const QJsonObject task{{"UNIQUE_ID", uid}, {"CLIENT_ID", 1}, {"WORKSTATION", 3}, {"STARTED", "x"}, {"COMPLETED", "x"},
                           {"SCANNED_DOC", 0}, {"CSV", 1}, {"CREDITS_TOTAL", 0}, {"DEBITS_TOTAL", 0}, {"VERSION", 1}};
    const QJsonArray lines{QJsonObject{{"Date", "03/02/2026"}, {"Description", "DEPOSIT"}, {"Total", "1200.10"}},
                           QJsonObject{{"Date", "03/09/2026"}, {"Description", "RENT"}, {"Total", "-700.25"}},
                           QJsonObject{{"Date", "03/14/2026"}, {"Description", "FEE"}, {"Total", "-4.5"}}};
    ASSERT_NO_FATAL_FAILURE(LoadStatement(uid, task, lines));
    TTVBridgeTable &t = *Module->Table_Completed;
    ASSERT_EQ(Module->Table_Client_Transactions->RecordCount(), 3);

    TFakeReviewHost host;
    TCardScript cards;
    // The answer is installed before the window opens, because B_ContinueClick runs through the
    // question in one call and the checks follow at once.
    cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    cards.Install();
    TfReviewTransactions window;
    window.SetHost(&host);
    window.SetTables({Module->Table_Client_Transactions, &t, nullptr});
    ReviewHidesDashboard = true;
    window.FormShow();
    window.FormActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.B_ContinueClick();

    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.InBalance);
    const QJsonObject row = ServerRow(uid);
    EXPECT_EQ(Currency::FromJson(row.value("CREDITS_TOTAL")), Currency::FromText(u"1200.10"));
    // Debits are saved without their sign: 700.25 + 4.50 = 704.75.
    EXPECT_EQ(Currency::FromJson(row.value("DEBITS_TOTAL")), Currency::FromText(u"704.75"));
}

// A card payment on a statement read from a PDF, removed from the review and brought back with
// the note's Undo: the task row on the service follows both times (debits total and count).
TEST_F(ReviewCloseCloud, CardPaymentRemovedAndUndoneOnTheService)
{
    const QString uid = QStringLiteral("PDF-CARDPAY-1");
    // The stored figures agree with the lines below: 300.00 + 700.25 + 4.50 = 1004.75 in 3 debits.
    const QJsonObject task{{"UNIQUE_ID", uid}, {"CLIENT_ID", 1}, {"WORKSTATION", 3}, {"STARTED", "x"}, {"COMPLETED", "x"},
                           {"SCANNED_DOC", 1}, {"CSV", 0}, {"CREDITS_TOTAL", "1200.10"}, {"DEBITS_TOTAL", "1004.75"},
                           {"DEBITS", "3"}, {"VERSION", 1}};
    const QJsonArray lines{QJsonObject{{"Date", "03/02/2026"}, {"Description", "DEPOSIT"}, {"Total", "1200.10"}},
                           QJsonObject{{"Date", "03/05/2026"}, {"Description", "CHASE CREDIT CARD PAYMENT THANK YOU"},
                                       {"Total", "-300.00"}},
                           QJsonObject{{"Date", "03/09/2026"}, {"Description", "RENT"}, {"Total", "-700.25"}},
                           QJsonObject{{"Date", "03/14/2026"}, {"Description", "FEE"}, {"Total", "-4.5"}}};
    ASSERT_NO_FATAL_FAILURE(LoadStatement(uid, task, lines));
    TTVBridgeTable &t = *Module->Table_Completed;
    TMemTable &rows = *Module->Table_Client_Transactions;
    ASSERT_EQ(rows.RecordCount(), 4);

    TFakeReviewHost host;
    TCardScript cards;
    cards.Install();
    TfReviewTransactions window;
    window.SetHost(&host);
    window.SetTables({&rows, &t, nullptr});
    ReviewHidesDashboard = true;
    window.FormShow();
    window.FormActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // CardPayRemove receives only the window, so the card payment has to be the current line
    // first.
    ASSERT_TRUE(rows.Locate(QStringLiteral("Description"), QStringLiteral("CHASE CREDIT CARD PAYMENT THANK YOU")));

    CardPayRemove(window);
    EXPECT_EQ(rows.RecordCount(), 3);
    QJsonObject row = ServerRow(uid);
    // 1004.75 - 300.00 = 704.75, and the count goes from 3 to 2.
    EXPECT_EQ(Currency::FromJson(row.value("DEBITS_TOTAL")), Currency::FromText(u"704.75"));
    // Going through QVariant accepts the count as a JSON number or as text.
    EXPECT_EQ(row.value("DEBITS").toVariant().toString(), QStringLiteral("2"));
    // The adjustment keeps the sign of the removed line, and Undo has to bring it back to zero.
    EXPECT_EQ(window.FCardPaymentAdj, Currency::FromText(u"-300.00"));

    TRuleToast *note = RuleNoteWidget();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Title(), QStringLiteral("Card payment removed"));
    EXPECT_EQ(note->Line(), QStringLiteral("The debits total is $300.00 lower."));
    RenderWidgetToPng(note, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("note_card_payment_removed")));
    // Without an action area there is no place to click, so the test stops here.
    ASSERT_FALSE(note->ActionRect().isEmpty());
    QTest::mouseClick(note, Qt::LeftButton, {}, note->ActionRect().center());
    // The note runs its action after the click.
    EXPECT_TRUE(QTest::qWaitFor([&rows] { return rows.RecordCount() == 4; }, 5000));
    EXPECT_EQ(rows.RecordCount(), 4);
    row = ServerRow(uid);
    EXPECT_EQ(Currency::FromJson(row.value("DEBITS_TOTAL")), Currency::FromText(u"1004.75"));
    EXPECT_EQ(row.value("DEBITS").toVariant().toString(), QStringLiteral("3"));
    EXPECT_TRUE(window.FCardPaymentAdj.IsZero());
    // The note is asked for again instead of using the earlier pointer, so the check reads the one
    // showing now.
    EXPECT_EQ(RuleNoteWidget()->Title(), QStringLiteral("Card payment back"));
    RenderWidgetToPng(RuleNoteWidget(), ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("note_card_payment_back")));
    // This test never goes through Continue, so it closes the window itself while the host and
    // tables still exist.
    window.done(0);
}

} // namespace
