// The program starts while a statement it sent is still being read (a send cut short by a killed
// program leaves it so until the service has read it): the start-up card about pending statements
// comes with its own words, and the user keeps the statements: the Processing Center comes forward.
#include "ProgramJourney.h"

#include "ui/uCardWidgets.h"

#include "Artifacts.h"

using namespace journey;

namespace {

class PendingAtStart : public ProgramJourney
{
};

TEST_F(PendingAtStart, TheCardOffersToKeepAStatementStillBeingRead)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QJsonObject task{{"PARTNER_ID", Partner()}, {"CLIENT_ID", ClientId(QStringLiteral("Blue Fern Cafe"))},
                           {"CLIENT_ID_NAME", "Blue Fern Cafe"}, {"ACCOUNT_NAME", "Checking"}, {"WORKSTATION", 1},
                           {"UNIQUE_ID", QStringLiteral("19-12-26--10-00-00-000--ROOT--") + Partner() + QStringLiteral("--ID--PENDINGATSTART000001")},
                           {"FILE_RECEIVED", now}, {"STARTED", "0"}, {"COMPLETED", "0"}, {"DELETE_REQUEST", 0}, {"QUEUE", 0},
                           {"CREDITCARD", 0}, {"CSV", 0}, {"VERSION", 2}, {"SCANNED_DOC", 0}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + Partner(),
               QString::fromUtf8(QJsonDocument(task).toJson(QJsonDocument::Compact)));

    QStringList texts;
    AnswerCard = [&texts](const TCardShowing &card) -> std::optional<int> {
        if (card.Title != QLatin1String("Pending transactions found"))
            return std::nullopt;
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("e2e"), QStringLiteral("pending_at_start_card")));
        return 2;   // "Keep my transactions"
    };
    RunProgram({{QStringLiteral("the Processing Center after the start-up card"),
                 [this] { return Cards.contains(QStringLiteral("Pending transactions found")) && Showing(fDashboard); }, [] {}}});
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString();
    const QString shown = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Statements were read but not sent to QuickBooks yet"))) << shown.toStdString();
}

} // namespace
