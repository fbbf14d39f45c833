// The export items: the proposed name reaches the chooser, the page's rules are written in the
// export's layout and read back whole, a cancelled dialog writes nothing, and a folder that cannot
// be written to gives the failure card and no file.
#include "../clients/ClientsFixture.h"
#include "Artifacts.h"

#include "rules_screen/uRuleFile.h"
#include "rules_screen/uRuleFileDialogs.h"
#include "rules_screen/uRuleFileExport.h"
#include "rules_screen/uRuleFileImportRun.h"
#include "rules_screen/uRulesValidateRun.h"
#include "ui/uCardTestHook.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class TAnswerChooser final : public IRuleFileChooser
{
public:
    QString AskExportFileName(QWidget *, const QString &proposed) override
    {
        Proposed = proposed;
        return Answer;
    }
    QString AskImportFileName(QWidget *) override { return Answer; }
    QString Answer;
    QString Proposed;
};

class RuleFileExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetRuleFileChooser(&Chooser);
        Module.Clients({TClientsModule::DesktopRow(41, QStringLiteral("Blue/Fern Cafe"), QStringLiteral("C:\\Books\\"),
                                                   QStringLiteral("Fern.qbw"))});
        TTVBridgeTable *debit = Module.Module().Table_Debit_Rules;
        debit->SetResource(QString());
        debit->OpenForAppend();
        debit->LoadFromJson(QByteArray(R"([{"ID":1,"CLIENT_ID":41,"RULE_NAME":"Fuel","WORD":"SHELL, \"OIL\"","ACCOUNT":"Auto",
                                           "VENDOR_ACCOUNT":"Shell","EMPTY_VENDOR_ACC":false},
                                          {"ID":2,"CLIENT_ID":41,"RULE_NAME":"","WORD":"FEE","ACCOUNT":"Bank Fees",
                                           "VENDOR_ACCOUNT":"","EMPTY_VENDOR_ACC":true}])"));
    }
    void TearDown() override { SetRuleFileChooser(nullptr); }

    TClientsModule Module;
    TCardScript Cards;
    TAnswerChooser Chooser;
    QTemporaryDir Dir;
};

TEST_F(RuleFileExport, WritesThePageAndSaysWhere)
{
    Chooser.Answer = Dir.filePath(QStringLiteral("debit.txt"));
    ExportRules(nullptr, TRuleFileKind::Debit);
    EXPECT_EQ(Chooser.Proposed, QStringLiteral("Debit Rules (BlueFern Cafe).TXT"));
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("Export complete")});

    QFile file(Chooser.Answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"CLIENT_ID\",\"RULE_NAME\",\"WORD\",\"ACCOUNT\",\"VENDOR_ACCOUNT\","
                                 "\"EMPTY_VENDOR_ACC\"\r\n41,\"Fuel\",\"SHELL, \"\"OIL\"\"\",\"Auto\",\"Shell\",false\r\n"))
        << bytes.constData();
    TRuleFile back;
    QString error;
    ASSERT_TRUE(back.Load(Chooser.Answer, error)) << error.toStdString();
    ASSERT_EQ(back.Rows().size(), 2);
    EXPECT_TRUE(back.Rows()[1].NotDefined);
}

TEST_F(RuleFileExport, CancelledOrUnwritableLeavesNoFile)
{
    Chooser.Answer.clear();
    ExportRules(nullptr, TRuleFileKind::Debit);
    EXPECT_TRUE(Cards.Titles.isEmpty());

    Chooser.Answer = Dir.filePath(QStringLiteral("no-such-folder/debit.txt"));
    ExportRules(nullptr, TRuleFileKind::Debit);
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("Export failed")});
    EXPECT_FALSE(QFile::exists(Chooser.Answer));
}

// The duplicate check of the same window: none on the page, then FEE against FEES, after which the
// page stands on the first rule of the pair.
TEST_F(RuleFileExport, DuplicateKeywordsOfThePage)
{
    Cards.OnCard = [](const TCardShowing &card) {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(QStringLiteral("card_"), card.Title)));
    };
    TTVBridgeTable *debit = Module.Module().Table_Debit_Rules;
    CheckDuplicateRules(*debit, 2);
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("No duplicates")});

    debit->LoadFromJson(QByteArray(R"([{"ID":1,"CLIENT_ID":41,"WORD":"SHELL"},{"ID":2,"CLIENT_ID":41,"WORD":" fee "},
                                      {"ID":3,"CLIENT_ID":41,"WORD":"FEES"},{"ID":4,"CLIENT_ID":41,"WORD":"GAS"}])"));
    debit->Last();
    CheckDuplicateRules(*debit, 2);
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("Overlapping keywords found"));
    EXPECT_EQ(debit->FieldByName(QStringLiteral("ID")).AsInteger(), 2);
}

// A client import of five rows whose third is refused while saving: the first two are taken back
// and the card says so; the same file without the refusal adds all five after the question.
TEST_F(RuleFileExport, AClientImportTakesBackWhatItSavedWhenARowIsRefused)
{
    const QString path = Dir.filePath(QStringLiteral("five.txt"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("WORD,ACCOUNT,VENDOR_ACCOUNT\r\nALPHA,Fuel,A\r\nBRAVO,Fuel,B\r\nCHARLIE,Fuel,C\r\nDELTA,Fuel,D\r\nECHO,Fuel,E\r\n");
    out.close();
    Chooser.Answer = path;
    TTVBridgeTable *debit = Module.Module().Table_Debit_Rules;
    int nextId = 10;
    bool refuse = true;
    debit->BeforePost = [&](TMemTable &table) {
        if (refuse && table.FieldByName(QStringLiteral("WORD")).AsString() == QLatin1String("CHARLIE"))
            throw EDatabaseError(QStringLiteral("The service refused the rule."));
        table.FieldByName(QStringLiteral("ID")).SetAsInteger(++nextId);
    };
    Cards.Answer(QStringLiteral("Import rules from a file?"), {1});
    Cards.Answer(QStringLiteral("Add 5 rules?"), {1});
    TImportPage page;
    page.Page = 2;
    page.Table = debit;
    ImportRulesForClient(nullptr, page);
    EXPECT_EQ(Cards.Titles, (QStringList{QStringLiteral("Import rules from a file?"), QStringLiteral("Add 5 rules?"),
                                         QStringLiteral("The import did not finish")}));
    EXPECT_EQ(debit->RecordCount(), 2) << "only the two rules that were there before";

    refuse = false;
    Cards.Titles.clear();
    // The result is the rule card, the client and the file in its chips.
    QString shownTexts, shownKind;
    bool chips = false;   // the client's and the file's (painted; the picture shows them)
    Cards.OnCard = [&](const TCardShowing &card) {
        if (card.Title != QLatin1String("Rules imported"))
            return;
        shownKind = card.Window->objectName();
        chips = card.Window->findChild<QWidget *>(QStringLiteral("RuleCardChips")) != nullptr;
        for (const QLabel *label : card.Window->findChildren<QLabel *>())
            shownTexts += label->text() + QLatin1Char('\n');
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_rules_imported")));
    };
    ImportRulesForClient(nullptr, page);
    Cards.OnCard = {};
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("Rules imported"));
    EXPECT_EQ(shownKind, QStringLiteral("RuleCard"));
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("WHAT WAS ADDED"), Qt::CaseInsensitive)) << shownTexts.toStdString();
    EXPECT_TRUE(chips);
    EXPECT_EQ(debit->RecordCount(), 7);
    debit->BeforePost = nullptr;
}

} // namespace
