// Importing rules files without a window: the rows a client import takes (overlaps with the
// client's keywords and earlier rows, empty and long values, master files refused), the previews,
// the master-file checks, and saving with the take-back when a row is refused part way.
#include "rules_screen/uRuleFileImport.h"

#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses rule text for the tests. A failed parse is reported with its message through EXPECT_TRUE,
// which does not stop the test, so the caller still gets a file back and its own checks run on
// whatever that file holds.
TRuleFile FileOf(const QString &text)
{
    TRuleFile file;
    QString error;
    EXPECT_TRUE(file.LoadFromText(text, error)) << error.toStdString();
    return file;
}

TEST(RuleFileImport, Helpers)
{
    EXPECT_EQ(CountText(1, QStringLiteral("rule"), QStringLiteral("rules")), QStringLiteral("1 rule"));
    // Zero takes the plural word; the singular goes with 1.
    EXPECT_EQ(CountText(0, QStringLiteral("rule"), QStringLiteral("rules")), QStringLiteral("0 rules"));
    const QStringList seven{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")};
    // Five of the seven lines are joined and the rest counted: 7 - 5 = 2 gives the closing line.
    // The next check passes exactly five, the boundary, where that closing line must not appear.
    EXPECT_EQ(FirstFiveLines(seven), QStringLiteral("a\r\nb\r\nc\r\nd\r\ne\r\nAnd 2 more."));
    EXPECT_EQ(FirstFiveLines(seven.mid(0, 5)), QStringLiteral("a\r\nb\r\nc\r\nd\r\ne"));
    // Overlap works both ways round, ignores case and ignores outer spaces: "rental" contains
    // RENT, and " car wash" contains WASH. The empty keyword needs its own rule, because a plain
    // substring test finds an empty string inside any text and would call it an overlap with CAR.
    const struct
    {
        const char *A, *B;
        bool Overlap;
    } pairs[] = {{"RENT", "rental", true}, {" car wash", "WASH", true}, {"CAR", "CAR", true},
                 {"", "CAR", false},        {"GAS", "CAR", false}};
    for (const auto &p : pairs)
        EXPECT_EQ(KeywordsOverlap(QString::fromLatin1(p.A), QString::fromLatin1(p.B)), p.Overlap) << p.A << p.B;
}

TEST(RuleFileImport, ClientImportLeavesOutWithReasons)
{
    // One character over the limit of 80 that the refusal names. It goes into the ACCOUNT of the
    // CAF row, so the limit is shown to cover more than the keyword.
    const QString long81(81, QLatin1Char('x'));
    const TRuleFile file = FileOf(QStringLiteral("CLIENT_ID,WORD,ACCOUNT,VENDOR_ACCOUNT\r\n"
                                                 "7,RENT,Rent,Lord\r\n"
                                                 "7,RENTAL,Rent,\r\n"
                                                 "7,  ,Fuel,\r\n"
                                                 "7,CAF,%1,\r\n"
                                                 ",SHELL,Fuel,\r\n"
                                                 "7,GAS,Fuel,\r\n")
                                      .arg(long81));
    const TClientImportPlan plan = PlanClientImport(file, {QStringLiteral(" SHELL STATION ")});
    EXPECT_EQ(plan.MasterFileClients, 0);
    ASSERT_EQ(plan.Accepted.size(), 2);
    EXPECT_EQ(plan.Accepted[0].Word, QStringLiteral("RENT"));
    EXPECT_EQ(plan.Accepted[1].Word, QStringLiteral("GAS"));
    EXPECT_EQ(plan.LeftOut, (QStringList{QStringLiteral("Line 3, RENTAL: overlaps RENT, earlier in the file."),
                                         QStringLiteral("Line 4 has no keyword."),
                                         QStringLiteral("Line 5, CAF: a value is longer than 80 characters."),
                                         QStringLiteral("Line 6, SHELL: overlaps the existing keyword SHELL STATION.")}));

    // The counts must add up: 6 rules in the file are 2 added and 4 left out. With 1 as the first
    // argument the text speaks of deposit rules, whose party is a customer, so a file with a
    // vendor column gets the extra sentence on how its names are used.
    EXPECT_EQ(ClientImportPreview(1, file, plan),
              QStringLiteral("The file holds 6 rules. 2 rules will be added to this client's deposit rules. The file names "
                             "vendors, not customers: its vendor names become the customers of the added rules.\r\n\r\n"
                             "4 rules are left out:\r\n")
                  + plan.LeftOut.join(QStringLiteral("\r\n")));
    EXPECT_EQ(ImportSummaryLine(1, plan.Accepted[0]), QString::fromUtf8("RENT  \u2192  Rent,  customer Lord"));
    // A rule without a party ends after the account, with no trailing comma or empty party word.
    EXPECT_EQ(ImportSummaryLine(0, plan.Accepted[1]), QString::fromUtf8("GAS  \u2192  Fuel"));

    // One rule inside an existing keyword: nothing to import.
    const TRuleFile one = FileOf(QStringLiteral("WORD,ACCOUNT\r\nWASH,Car\r\n"));
    // Here the new keyword lies inside the existing one, the reverse of RENTAL, which contained
    // the earlier RENT.
    const TClientImportPlan none = PlanClientImport(one, {QStringLiteral("CAR WASH")});
    EXPECT_TRUE(none.Accepted.isEmpty());
    EXPECT_TRUE(NothingToImportText(none.LeftOut).contains(QStringLiteral(": overlaps the existing keyword CAR WASH.")));
    // Planned again with no existing keywords, so WASH is accepted and the preview has a rule to
    // describe. The file has neither party column, which brings the closing sentence.
    EXPECT_TRUE(ClientImportPreview(2, one, PlanClientImport(one, {}))
                    .endsWith(QStringLiteral("The file names no vendor or customer, so the added rules will have none "
                                             "(Not defined).")));
}

TEST(RuleFileImport, MasterFilesAndClientFiles)
{
    const TRuleFile master = FileOf(QStringLiteral("CLIENT_ID,WORD,ACCOUNT,VENDOR_ACCOUNT\r\n3,A,x,\r\n4,B,y,\r\n9,C,z,\r\n"
                                                   "4,,y,\r\n"));
    // Distinct clients are counted, not rows: 3, 4, 9 and 4 again make 3.
    EXPECT_EQ(PlanClientImport(master, {}).MasterFileClients, 3);
    EXPECT_TRUE(MasterFileRefusalText(2, 3, QStringLiteral("Acme"))
                    .startsWith(QStringLiteral("This file holds the rules of 3 clients.\r\n\r\nImported here, all of them "
                                               "would become rules of Acme.")));
    // An empty text means the file may be used as a master file. The row without a keyword does
    // not spoil the whole file; the plan counts it instead.
    EXPECT_EQ(MasterFileError(master), QString());
    // Only clients 3 and 4 are in the firm. The four rows split into two accepted, one for client
    // 9 counted as not in the firm, and one for client 4 without a keyword.
    const TMasterImportPlan plan = PlanMasterImport(master, {3, 4});
    EXPECT_EQ(plan.Accepted.size(), 2);
    EXPECT_EQ(plan.NotInFirm, 1);
    EXPECT_EQ(plan.NoKeyword, 1);
    EXPECT_EQ(MasterLeftOutText(plan), QStringLiteral("\r\n1 rule belongs to clients that are not in this firm.\r\n1 rule "
                                                      "has no keyword."));
    // The 2 rules and 2 clients are those accepted, not the 4 rows and 3 clients of the file. The
    // 5 is passed in by the caller as the number of rules to be replaced.
    EXPECT_TRUE(MasterImportPreview(master, plan, 5)
                    .startsWith(QStringLiteral("The file holds 2 journal rules for 2 clients. They replace the 5 journal "
                                               "rules those clients have now.")));

    // A client file whose rows all carry one client's number, or none, is no master file.
    EXPECT_EQ(PlanClientImport(FileOf(QStringLiteral("CLIENT_ID,WORD\r\n3,A\r\n3,B\r\n,C\r\n")), {}).MasterFileClients, 0);

    const struct
    {
        const char *Text;
        const char *ErrorStart;
    } errors[] = {
        {"WORD\r\nA\r\n", "This file has no CLIENT_ID column"},
        {"CLIENT_ID,WORD,CUSTOMER_ACCOUNT\r\n3,A,\r\n", "This file names customers"},
        {"CLIENT_ID,WORD\r\n3,A\r\n0,B\r\n", "Line 3 of the file has no valid client number."},
    };
    for (const auto &e : errors)
        EXPECT_TRUE(MasterFileError(FileOf(QString::fromLatin1(e.Text))).startsWith(QString::fromLatin1(e.ErrorStart)))
            << e.Text;
}

// An empty in-memory rule table, owned by the caller. The fields are added before CreateDataSet
// builds the table from them, and the text fields hold 80 characters, the same limit the import
// checks.
std::unique_ptr<TMemTable> RuleTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t->CreateDataSet();
    return t;
}

TEST(RuleFileImport, TheThirdOfFiveRefusedTakesTheFirstTwoBack)
{
    // The file has no CLIENT_ID column, so the client, 7, is given to the save itself.
    const TRuleFile file = FileOf(QStringLiteral("WORD,ACCOUNT,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC\r\n"
                                                 "A,x,V,false\r\nB,x,V,true\r\nC,x,,false\r\nD,x,,false\r\nE,x,,false\r\n"));
    // The refusal comes in two forms: Abort, which brings no message, so a general sentence stands
    // in, and a database error, whose own text is passed on.
    for (const bool silent : {true, false}) {
        auto t = RuleTable();
        int nextId = 100;
        int beforeInsertCalls = 0;
        t->BeforeInsert = [&](TMemTable &) { ++beforeInsertCalls; };
        // Plays the part of the service: a row that passes gets the next ID, so A becomes 101 and
        // B 102, while C is refused before it gets one.
        t->BeforePost = [&](TMemTable &table) {
            if (table.FieldByName(QStringLiteral("WORD")).AsString() == QLatin1String("C")) {
                if (silent)
                    Abort();
                throw EDatabaseError(QStringLiteral("The service said no."));
            }
            table.FieldByName(QStringLiteral("ID")).SetAsInteger(++nextId);
        };
        QString error;
        QList<int> progress;
        EXPECT_FALSE(SaveImportedRows(*t, 7, QStringLiteral("VENDOR_ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"),
                                      file.Rows(), error, [&](int done, int) { progress << done; }));
        EXPECT_EQ(t->RecordCount(), 0) << "the two saved rows are taken back";
        EXPECT_EQ(error, QStringLiteral("Saving stopped at line 4 of the file. ")
                             + (silent ? QStringLiteral("Tavrel refused that rule.") : QStringLiteral("The service said no."))
                             + QStringLiteral("\r\n\r\nThe rules this import had already saved were taken back, so nothing "
                                              "was changed."));
        // Progress tells how many rows are done: 0, 1, then 2 when C is tried. The refused row
        // adds no step, and neither does the take-back.
        EXPECT_EQ(progress, (QList<int>{0, 1, 2}));
        EXPECT_EQ(beforeInsertCalls, 0) << "the window's insert check is off during the import";
        EXPECT_TRUE(static_cast<bool>(t->BeforeInsert)) << "and back afterwards";
    }
}

TEST(RuleFileImport, SavedRowsCarryTheirValues)
{
    const TRuleFile file = FileOf(QStringLiteral("CLIENT_ID,WORD,ACCOUNT,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC\r\n"
                                                 "3,A,x,Vend,false\r\n4,B,y,Gone,true\r\n"));
    auto t = RuleTable();
    int nextId = 0;
    t->BeforePost = [&](TMemTable &table) { table.FieldByName(QStringLiteral("ID")).SetAsInteger(++nextId); };
    QString error;
    // With -1 as the client, each row keeps the CLIENT_ID from the file, so one save can hold
    // rules of clients 3 and 4. The progress callback may be left out.
    ASSERT_TRUE(SaveImportedRows(*t, -1, QStringLiteral("VENDOR_ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"), file.Rows(),
                                 error));
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 3);
    EXPECT_EQ(t->FieldByName(QStringLiteral("VENDOR_ACCOUNT")).AsString(), QStringLiteral("Vend"));
    EXPECT_FALSE(t->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());
    t->Next();
    EXPECT_EQ(t->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 4);
    // The flag wins over the name: the file gives Gone as the vendor but sets EMPTY_VENDOR_ACC to
    // true, so the name is dropped.
    EXPECT_EQ(t->FieldByName(QStringLiteral("VENDOR_ACCOUNT")).AsString(), QString()) << "not defined: no party";
    EXPECT_TRUE(t->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());

    // Deleting by ID: a missing ID counts as gone; a failed delete says how many are left.
    int remaining = -1;
    EXPECT_TRUE(DeleteRowsById(*t, {2, 99}, error, remaining));
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(t->RecordCount(), 1);
    // The exception must not leave DeleteRowsById: it comes back as false, with its text in error
    // and the one row not deleted in remaining.
    t->BeforeDelete = [](TMemTable &) { throw EDatabaseError(QStringLiteral("offline")); };
    EXPECT_FALSE(DeleteRowsById(*t, {1}, error, remaining));
    EXPECT_EQ(error, QStringLiteral("offline"));
    EXPECT_EQ(remaining, 1);
}

} // namespace
