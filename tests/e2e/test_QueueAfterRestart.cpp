// The program starts with the statements an earlier run left read and not yet in QuickBooks (the
// demo firm's three, each with its send-queue row sent). The user keeps them: the Processing Center
// lists them under "Statements Queued: 3" (the three wait for Send to Cloud (Continue), as the
// posting texts' "still queued" says) and "Statements Processing: 0", and the Activity window says
// they wait; a long client or account name cut in its column has the whole name as its
// tip. Send to Cloud (Continue) then posts the first, and the next client's review shows a list
// without it.
#include "ProgramJourney.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uHttpClient.h"
#include "processing/uDashboard.h"
#include "review_ui/uReviewTransactions.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"

#include <QLabel>

using namespace journey;

namespace {

class QueueAfterRestart : public ProgramJourney
{
protected:
    // QuickBooks Desktop opens the company file the statement in hand needs, as the user does at
    // "Wrong company file open".
    void OpenTheFileOfTheStatementInHand()
    {
        const QString client = fDashboard->Data()->Table_Completed->FieldByName(QStringLiteral("CLIENT_ID_NAME")).AsString();
        for (const QJsonValue &row : FirmRows(QStringLiteral("TV_QUICKBOOKS"))) {
            const QJsonObject c = row.toObject();
            if (c.value(QStringLiteral("CLIENT_NAME")).toString() != client)
                continue;
            THttpClient http;
            THttpRequest r;
            r.Verb = "POST";
            r.Url = Qbd.baseUrl() + QStringLiteral("/__test/qbd/state");
            r.Headers = {{"Content-Type", "application/json"}};
            r.Body = QJsonDocument(QJsonObject{{"open_file", c.value(QStringLiteral("QB_FILE_PATH")).toString()
                                                                 + c.value(QStringLiteral("QB_FILE_NAME")).toString()}})
                         .toJson(QJsonDocument::Compact);
            EXPECT_EQ(http.Send(r).Status, 200);
        }
    }
    static QStringList QueueClients()
    {
        QStringList rows;
        const QAbstractItemModel *model = fDashboard->Grid_Total_Trans_Dashboard->model();
        for (int row = 0; model && row < model->rowCount(); ++row)
            rows << model->index(row, 1).data().toString().trimmed();
        return rows;
    }
};

TEST_F(QueueAfterRestart, TheRowsAreExplainedAndAPostedStatementLeavesTheList)
{
    // The earlier run uploaded the three statements: their send-queue rows are sent.
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    QStringList waiting;
    for (const QJsonValue &value : FirmRows(QStringLiteral("TASKS"))) {
        const QJsonObject task = value.toObject();
        if (!task.value(QStringLiteral("PARTNER_RECEIVED_FILE")).toString().isEmpty())
            continue;
        waiting << task.value(QStringLiteral("CLIENT_ID_NAME")).toString();
        const QString file = PdfStatement(task.value(QStringLiteral("UNIQUE_ID")).toString() + QStringLiteral(".pdf"),
                                          {QStringLiteral("Account: 0042"), QStringLiteral("02/01/2024 SQUARE INC DEPOSIT 1,250.00")});
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"REGISTRATION_ID", Partner()},
                                                               {"CLIENT_ID", task.value(QStringLiteral("CLIENT_ID")).toVariant().toString()},
                                                               {"PDF_FILE", file}, {"SENT", true}, {"RECEIVED", true},
                                                               {"UNIQUE_ID", task.value(QStringLiteral("UNIQUE_ID")).toString()},
                                                               {"ACCOUNT_NAME", task.value(QStringLiteral("ACCOUNT_NAME")).toString()},
                                                               {"WORKSTATION", "1"}, {"CREDITCARD", false}})
                                         .toJson(QJsonDocument::Compact)));
    }
    ASSERT_EQ(waiting.size(), 3) << waiting.join(QStringLiteral(", ")).toStdString();
    AnswerCard = [this](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("Pending transactions found"))
            return 2;   // "Keep my transactions"
        if (card.Title == QLatin1String("Wrong company file open")) {
            OpenTheFileOfTheStatementInHand();
            return CardResult::Ok;   // "Try again"
        }
        return LookFirstThenSend(card);
    };
    QString queued, processing, clientLine, northwindTip, queuedAtTheNextReview;
    QStringList atStart, atTheNextReview, activity;
    QString posted;
    RunProgram({{QStringLiteral("the Processing Center with the three statements"),
                 [this] {
                     return Cards.contains(QStringLiteral("Pending transactions found")) && Showing(fDashboard)
                            && QueueClients().size() == 3 && !QApplication::activeModalWidget();
                 },
                 [&] {
                     queued = fDashboard->Panel_LocalTasks->text();
                     processing = fDashboard->Panel_Remote_Tasks->text();
                     clientLine = fDashboard->Panel_WorkingOn->text();
                     atStart = QueueClients();
                     activity = fCommunication()->MemoCommunication()->Lines();
                     const QAbstractItemModel *model = fDashboard->Grid_Total_Trans_Dashboard->model();
                     const int row = int(atStart.indexOf(QStringLiteral("Northwind Hardware")));
                     if (row >= 0)
                         northwindTip = model->index(row, 2).data(Qt::ToolTipRole).toString();
                     Click(fDashboard->bSend2Server2);
                 }},
                {QStringLiteral("the first statement's review"),
                 [] {
                     TfReviewTransactions *review = fReviewTransactions.data();
                     return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                            && QApplication::activeModalWidget() == review;
                 },
                 [&] {
                     posted = fDashboard->Data()->Table_Completed->FieldByName(QStringLiteral("CLIENT_ID_NAME")).AsString().trimmed();
                     Click(fReviewTransactions->B_Continue);
                 }},
                {QStringLiteral("the next client's review"),
                 [this] {
                     TfReviewTransactions *review = fReviewTransactions.data();
                     return ReadyAsked >= 2 && review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                            && QApplication::activeModalWidget() == review;
                 },
                 [&] {
                     atTheNextReview = QueueClients();
                     queuedAtTheNextReview = fDashboard->Panel_LocalTasks->text();
                     EndProgram();
                 }}},
               300000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ncards: " << Cards.join(QStringLiteral(" | ")).toStdString();

    // Nothing waits to go up; the rows are statements read and waiting for Send to Cloud
    // (Continue), and the counter counts them.
    EXPECT_EQ(queued, QStringLiteral("Statements Queued: 3"));
    EXPECT_EQ(processing, QStringLiteral("Statements Processing: 0"));
    EXPECT_EQ(atStart.size(), 3);
    EXPECT_TRUE(activity.contains(QStringLiteral("Pending Tasks Detected!"))) << activity.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(clientLine.startsWith(QStringLiteral("Active Client: ---"))) << clientLine.toStdString();
    EXPECT_EQ(northwindTip, QStringLiteral("Individual Brokerage 5521"));

    // The statement that went in is not listed at the next client's review.
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_FALSE(atTheNextReview.contains(posted)) << atTheNextReview.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(atTheNextReview.size(), 2) << atTheNextReview.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(queuedAtTheNextReview, QStringLiteral("Statements Queued: 2"));
}

} // namespace
