// Saving an import through a rule table bound to the cloud stand-in: one POST per row, and when
// the service refuses the third of five, the two saved rows are deleted again (two DELETEs) and the
// service holds nothing of the import.
#include "../rules/RuleCloud.h"

#include "bridge/uBridgeTable.h"
#include "rules_screen/uRuleFileImport.h"

using namespace rulecloud;

namespace {

class RuleFileImportCloud : public RuleCloudTest
{
protected:
    // Has the same fields as a plain memory table, but is bound to a resource, whose name appears
    // in the request paths checked below. The resource and fields are set before Open.
    static std::unique_ptr<TTVBridgeTable> DebitRules()
    {
        auto t = std::make_unique<TTVBridgeTable>();
        t->SetResource(QStringLiteral("TV_DEBIT_RULES"));
        t->AddField(QStringLiteral("ID"), ftInteger);
        t->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
        t->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        t->AddField(QStringLiteral("WORD"), ftString, 80);
        t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
        t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
        t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
        t->Open();
        return t;
    }
    // Counts the logged requests of one method for the rule resource. The log runs through the
    // whole test, so a later count includes the earlier requests.
    static int Count(const QString &method)
    {
        int n = 0;
        for (const QJsonValue &r : Requests(QStringLiteral("/v1/data/TV_DEBIT_RULES*")))
            n += r.toObject().value("method").toString() == method;
        return n;
    }
    static TRuleFile Five()
    {
        TRuleFile file;
        QString error;
        EXPECT_TRUE(file.LoadFromText(QStringLiteral("WORD,ACCOUNT,VENDOR_ACCOUNT\r\nALPHA,Fuel,A\r\nBRAVO,Fuel,\r\n"
                                                     "CHARLIE,Fuel,C\r\nDELTA,Fuel,D\r\nECHO,Fuel,E\r\n"),
                                      error));
        return file;
    }
};

TEST_F(RuleFileImportCloud, OnePostPerRowAndTheThirdRefusedTakesTwoBack)
{
    auto table = DebitRules();
    // The scripted answers are used up in order, one per POST. Once the third has failed the
    // script is spent, so the five POSTs of the second save reach the real handler.
    Script(QStringLiteral("/v1/data/TV_DEBIT_RULES"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{}, QJsonObject{},   // the real handler answers the first two
                      QJsonObject{{"status", 500}, {"body", "{\"error\":\"the rule could not be stored\"}"}}});
    QString error;
    EXPECT_FALSE(SaveImportedRows(*table, 4, QStringLiteral("VENDOR_ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"), Five().Rows(),
                                  error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Saving stopped at line 4 of the file. "))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("The rules this import had already saved were taken back, so nothing was changed.")))
        << error.toStdString();
    // DELTA and ECHO are never sent, because saving stops at the first refusal. CHARLIE was not
    // stored, so only ALPHA and BRAVO need a DELETE.
    EXPECT_EQ(Count(QStringLiteral("POST")), 3);
    EXPECT_EQ(Count(QStringLiteral("DELETE")), 2);
    EXPECT_EQ(table->RecordCount(), 0);
    // Asks the service itself, since the table's own count would not show a row left behind there.
    EXPECT_EQ(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_DEBIT_RULES?partner=") + kPartner).toUtf8())
                  .array()
                  .size(),
              0);

    // Without the refusal: five POSTs, five rows on the service.
    EXPECT_TRUE(SaveImportedRows(*table, 4, QStringLiteral("VENDOR_ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"), Five().Rows(),
                                 error))
        << error.toStdString();
    // The 3 POSTs of the refused save plus 5 new ones. The same table is used again, so a refused
    // import must leave it fit for another save.
    EXPECT_EQ(Count(QStringLiteral("POST")), 8);
    EXPECT_EQ(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_DEBIT_RULES?partner=") + kPartner).toUtf8())
                  .array()
                  .size(),
              5);
}

} // namespace
