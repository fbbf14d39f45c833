// The rule check of the review's lines over small in-memory tables: the line tests, the notes of
// doubtful, rival and chosen matches, statement-only accounts, the client's second read and the
// advanced rules read twice, and the trace file.

#include "../rules/RuleTables.h"
#include "ReviewFixture.h"

#include "review/uReviewLists.h"
#include "review/uRuleCheck.h"

#include "bridge/uBridgeClient.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBOError.h"
#include "rules/uCheckWords.h"
#include "rules/uRuleEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Amounts are parsed from decimal text, so a figure such as "-12.50" never passes through a
// floating-point literal on its way into Currency.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// --- line tests ---------------------------------------------------------------------------------------

TEST(RuleCheckLines, CheckLines)
{
    // The check words are process-wide and SetCheckWords below replaces them, so the cases start
    // from the defaults whatever ran before.
    ResetCheckWordsForTests();
    // The word must open the description, in either case, with a number after it: ECHECK, PAYCHECK
    // and DEBIT CHECK fail, and so do CHECK CARD and CHECK ORDER, where another word comes before
    // the number. A leading (DB) marker is skipped, and asterisks separate as well as a space
    // does.
    const struct
    {
        const char *Desc;
        bool Check;
    } cases[] = {
        {"CHECK 1043", true},        {"ECHECK 1043", false},      {"PAYCHECK 1043", false},
        {"CHECK CARD 55", false},    {"DEBIT CHECK 1043", false}, {"(DB) CHECK 7", true},
        {"check 12", true},          {"CHECK***1043", true},     {"CHECK ORDER 5", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsCheckLine(QString::fromLatin1(c.Desc)), c.Check) << c.Desc;
    // The first case flips from true to false once its text is listed, so a listed text rules a
    // line out as a check.
    SetCheckWords({QStringLiteral("CHECK 1043")});
    EXPECT_FALSE(IsCheckLine(QStringLiteral("CHECK 1043")));
    // The list outlives this test; leaving it set would change the answer for CHECK 1043 in later
    // tests.
    ResetCheckWordsForTests();
}

// The sign is read against the kind of account. On a bank line a positive amount is a deposit, on
// a card a negative one is (a payment of -10). A (DB) marker reverses this for a positive amount:
// the bank's (DB) DEPOSIT of 10 is not a deposit, the card's REFUND (DB) 12 of 10 is. Zero is on
// the deposit side of neither, and a positive check line is not a deposit.
TEST(RuleCheckLines, DepositSide)
{
    ResetCheckWordsForTests();
    const struct
    {
        bool Card;
        const char *Desc;
        const char *Amount;
        bool Deposit;
    } cases[] = {
        {false, "DEPOSIT", "10", true},        {false, "(DB) DEPOSIT", "10", false},
        {true, "PAYMENT", "-10", true},        {true, "REFUND (DB) 12", "10", true},
        {true, "SHOP", "10", false},           {false, "DEPOSIT", "0", false},
        {true, "PAYMENT", "0", false},         {false, "CHECK 1043", "10", false},
        {false, "FEE", "-10", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDepositSideLine(c.Card, QString::fromLatin1(c.Desc), Money(c.Amount)), c.Deposit)
            << c.Card << " " << c.Desc << " " << c.Amount;
}

// Sorts exceptions from reading a list into the three outcomes the caller can act on. The grant
// and the refused request both carry 400, so the status alone cannot tell them apart. No answer
// (status 0), a 504 and a bridge transport error all count as timed out; a plain runtime_error,
// which has no status, falls to Other.
TEST(RuleCheckLines, ListReadFailures)
{
    const EQBOInvalidGrant grant(QStringLiteral("invalid_grant"), 400);
    const EQBOError noAnswer(QStringLiteral("Could not reach QuickBooks Online"), 0);
    const EQBOError refused(QStringLiteral("Bad request"), 400);
    const EQBOError slow(QStringLiteral("The request timed out"), 504);
    const EBridgeTransport transport(28, QStringLiteral("Operation too slow"));
    const std::runtime_error other("disk full");
    EXPECT_EQ(ListReadFailure(grant), TListError::InvalidGrant);
    EXPECT_EQ(ListReadFailure(noAnswer), TListError::TimedOut);
    EXPECT_EQ(ListReadFailure(transport), TListError::TimedOut);
    EXPECT_EQ(ListReadFailure(slow), TListError::TimedOut);
    EXPECT_EQ(ListReadFailure(refused), TListError::Other);
    EXPECT_EQ(ListReadFailure(other), TListError::Other);
}

// --- notes -------------------------------------------------------------------------------------------------

TEST(RuleCheckNotes, DoubtNoteAndWhyCode)
{
    TRuleMatch inside;
    inside.Kind = TRuleKind::rkKeyword;
    // The spaces around the word belong to the rule, not to the text shown: both the note and the
    // code below must give ATT without them.
    inside.Word = QStringLiteral(" ATT ");
    inside.Account = QStringLiteral("Phone");
    inside.InsideWord = true;
    inside.InsideOf = QStringLiteral("MATT");
    EXPECT_EQ(RuleDoubtNote(inside, true),
              QStringLiteral("\u26A0  Please check this account\r\n\r\nThe rule ATT was found inside the word MATT,\r\n"
                             "so this line may not be for ATT.\r\n\r\nDouble-click the line to see every rule that "
                             "fits it\r\nand edit the one you want."));
    EXPECT_EQ(RuleWhyCode(inside), QStringLiteral("I\u0001ATT\u0001MATT\u0001Phone"));

    TRuleMatch rival;
    rival.Kind = TRuleKind::rkKeyword;
    rival.Word = QStringLiteral("AMAZON PRIME");
    rival.Account = QStringLiteral("Subscriptions");
    // The trailing space checks the trimming of the rival word too: the note has exactly two
    // spaces between AMAZON and "gives", and the code has none after AMAZON.
    rival.RivalWord = QStringLiteral("AMAZON ");
    rival.RivalAccount = QStringLiteral("Office");
    EXPECT_TRUE(RuleDoubtNote(rival, false)
                    .contains(QStringLiteral("Two rules fit this line:\r\nAMAZON PRIME  gives  Subscriptions\r\n"
                                             "AMAZON  gives  Office")));
    // For R the order is word, account, rival word, rival account, so the rule that won comes
    // before the one that lost.
    EXPECT_EQ(RuleWhyCode(rival), QStringLiteral("R\u0001AMAZON PRIME\u0001Subscriptions\u0001AMAZON\u0001Office"));
}

// --- the pass -----------------------------------------------------------------------------------------------

std::unique_ptr<TMemTable> LinesTable() { return MakeLinesTable(); }

// Appends one line and leaves the table standing on it. Rule_ID and Order are not set here, so a
// value found in them later comes from the pass.
void AddLine(TMemTable &t, const char *date, const char *desc, const char *total, const char *account = "")
{
    t.Append();
    t.FieldByName(QStringLiteral("Date")).SetAsString(QString::fromLatin1(date));
    t.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromLatin1(desc));
    t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Money(total));
    t.FieldByName(QStringLiteral("Account")).SetAsString(QString::fromLatin1(account));
    t.Post();
}

std::unique_ptr<TMemTable> ClientsTable(std::initializer_list<int> ids)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("Client_Name"), ftString, 80);
    t->AddField(QStringLiteral("General_Journal"), ftBoolean);
    t->CreateDataSet();
    for (int id : ids) {
        t->Append();
        t->FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        t->FieldByName(QStringLiteral("Client_Name")).SetAsString(QStringLiteral("Client %1").arg(id));
        t->FieldByName(QStringLiteral("General_Journal")).SetAsBoolean(false);
        t->Post();
    }
    // Appending leaves the table on the last client; this puts it back on the first.
    t->First();
    return t;
}

// A one-row queue whose current row names the statement's client. CLIENT_ID is text here while ID
// in the clients table is an integer, so the pass has to match the two across types.
std::unique_ptr<TMemTable> QueueRow(const char *clientId, const char *card = "0")
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("CLIENT_ID"), ftString, 20);
    t->AddField(QStringLiteral("CREDITCARD"), ftString, 5);
    t->CreateDataSet();
    t->Append();
    t->FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(QString::fromLatin1(clientId));
    t->FieldByName(QStringLiteral("CREDITCARD")).SetAsString(QString::fromLatin1(card));
    t->Post();
    return t;
}

// FuelRule and the rules from OtherRule share one condition, so they all fit any line containing
// SHELL and differ just in the account they give.
const QString FuelRule = QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"then":{"acc":"Fuel"}})");
QString OtherRule(const char *acc)
{
    // The account goes into the JSON unescaped, so it must hold no quote or backslash.
    return QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"then":{"acc":"%1"}})").arg(QLatin1String(acc));
}

// FRun holds raw pointers into tables the fixture owns. A test that replaces one of those tables
// must set the matching FRun pointer again before the run. FRun is declared after the tables and
// is therefore destroyed before them.
class RuleCheckPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ResetCheckWordsForTests();
        // A fatal failure in SetUp skips the test body, so no pass runs without a temporary folder
        // for its trace.
        ASSERT_TRUE(FTrace.isValid());
        SetRulesTraceFolderForTests(FTrace.path());
        FLines = LinesTable();
        FClients = ClientsTable({1, 2});
        FQueue = QueueRow("1");
        // Every side gets an empty working table. The rules themselves come from the Rules tables,
        // which a test fills through Keywords.
        for (int i = 0; i < RuleSideCount; ++i) {
            FMem[i] = KeywordTable(AllRuleSides[i], {});
            FRun.RulesMem[i] = FMem[i].get();
        }
        FRun.Lines = FLines.get();
        FRun.Clients = FClients.get();
        FRun.Queue = FQueue.get();
        // The key is the description alone, so the maps in FState are looked up by description and
        // each line of a test needs a description of its own.
        FRun.LineKey = [](const TMemTable &lines) { return lines.FieldByName(QStringLiteral("Description")).AsString(); };
        // Level and message are kept as one string, such as "WARN statement client not read,
        // reading it again"; the other two arguments are dropped.
        FRun.LogEvent = [this](const QString &level, const QString &, const QString &message, const QString &) {
            FEvents << level + QLatin1Char(' ') + message;
        };
        FRun.StartNotice = [this] { ++FNotices; };
        FRun.FlushLog = [this] { ++FFlushes; };
        // Freezing counts up and thawing counts down, so a freeze without its thaw leaves the
        // counter above zero.
        FRun.FreezeGrid = [this] { ++FFrozen; };
        FRun.ThawGrid = [this] { --FFrozen; };
    }
    void TearDown() override
    {
        // The trace folder is a process-wide setting, so it is reset while FTrace still exists;
        // the temporary folder is deleted when the fixture is destroyed.
        SetRulesTraceFolderForTests({});
        TLocaleService::Reset();
    }
    void Keywords(TRuleSide side, const QList<TKwRow> &rows)
    {
        // The rule tables the pass copies from.
        FSrc[SideIndex(side)] = KeywordTable(side, rows);
        // The fixture keeps the table alive in FSrc and the run borrows it. A second call for the
        // same side replaces the table, and the pointer with it.
        FRun.Rules[SideIndex(side)] = FSrc[SideIndex(side)].get();
    }
    QString Field(const char *desc, const char *field)
    {
        // Locate moves the current line of FLines. A miss is reported without stopping the test,
        // and the read then comes from whichever line is current, so look at the first failure
        // before the values after it.
        EXPECT_TRUE(FLines->Locate(QStringLiteral("Description"), QString::fromLatin1(desc)));
        return FLines->FieldByName(QLatin1String(field)).AsString();
    }

    QTemporaryDir FTrace;
    std::unique_ptr<TMemTable> FLines, FClients, FQueue, FAdv;
    std::unique_ptr<TMemTable> FMem[RuleSideCount], FSrc[RuleSideCount];
    TRuleCheckRun FRun;
    TRuleCheckState FState;
    QStringList FEvents;
    int FNotices = 0, FFlushes = 0, FFrozen = 0;
};

TEST_F(RuleCheckPass, WritesRulesAccountsAndNotes)
{
    // ATT occurs inside MATT, and AMAZON and AMAZON PRIME both fit the video line but give
    // different accounts. STAPLES fits its line with no competitor, which makes it the undoubted
    // case.
    Keywords(TRuleSide::rsDebit, {{11, QStringLiteral("ATT"), QStringLiteral("Phone")},
                                  {12, QStringLiteral("AMAZON"), QStringLiteral("Office")},
                                  {13, QStringLiteral("AMAZON PRIME"), QStringLiteral("Subscriptions")},
                                  {14, QStringLiteral("STAPLES"), QStringLiteral("Office")}});
    AddLine(*FLines, "01/02", "MATT PAYMENT", "-5");
    AddLine(*FLines, "01/03", "AMAZON PRIME VIDEO", "-9");
    AddLine(*FLines, "01/04", "STAPLES 55", "-20");
    AddLine(*FLines, "01/05", "UNKNOWN SHOP", "-3", "Old account");
    AddLine(*FLines, "01/06", "STAPLES 77", "-30");
    // The choice covers a line that rule 14 would also fit, so the test shows a chosen account
    // winning over a keyword rule.
    FRun.FindChoice = [](const QString &desc, Currency, QString &account) {
        if (desc != QLatin1String("STAPLES 77"))
            return false;
        account = QStringLiteral("Chosen Supplies");
        return true;
    };

    RunRuleCheck(FRun, FState);

    EXPECT_EQ(FFrozen, 0) << "the grid is thawed";
    EXPECT_EQ(Field("STAPLES 55", "Rule_ID"), QStringLiteral("14"));
    EXPECT_EQ(Field("STAPLES 55", "Order"), QStringLiteral("4"));
    // The account the line came with is overwritten: when the pass runs in full, a line that fits
    // no rule does not keep its old account.
    EXPECT_EQ(Field("UNKNOWN SHOP", "Account"), NoRuleYetText());
    EXPECT_TRUE(Field("UNKNOWN SHOP", "Order").isEmpty());
    EXPECT_EQ(Field("STAPLES 77", "Account"), QStringLiteral("Chosen Supplies"));
    // The account came from a choice and not from a rule, so no rule is named, yet the line still
    // gets an Order as a matched line does.
    EXPECT_TRUE(Field("STAPLES 77", "Rule_ID").isEmpty());
    EXPECT_EQ(Field("STAPLES 77", "Order"), QStringLiteral("4"));
    EXPECT_EQ(FState.ChosenAcct.value(QStringLiteral("STAPLES 77")), QStringLiteral("Chosen Supplies"));

    // ATT inside MATT: doubtful, with the inside paragraph.
    EXPECT_EQ(Field("MATT PAYMENT", "Rule_ID"), QStringLiteral("11"));
    EXPECT_TRUE(FState.Notes.Inside.value(QStringLiteral("MATT PAYMENT")));
    EXPECT_TRUE(FState.Notes.Doubt.value(QStringLiteral("MATT PAYMENT")).contains(QStringLiteral("inside the word MATT")));
    // AMAZON PRIME with AMAZON as a rival posting elsewhere.
    EXPECT_GE(FState.Notes.Multi.value(QStringLiteral("AMAZON PRIME VIDEO")), 2);
    EXPECT_TRUE(FState.Notes.Why.value(QStringLiteral("AMAZON PRIME VIDEO")).startsWith(QLatin1Char('R')));
    EXPECT_FALSE(FState.Notes.Doubt.contains(QStringLiteral("STAPLES 55")));
    // Of the five lines only UNKNOWN SHOP is left out; the chosen line counts too, in agreement
    // with "matched=4 of 5" in the trace.
    EXPECT_EQ(FState.UsingRules, 4);
    EXPECT_EQ(FNotices, 0);
    EXPECT_EQ(FFlushes, 1);
    // The trace holds its check entry.
    QFile trace(RulesTraceFile());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    // Here rules= counts the advanced rules, of which there are none, and debit= the four keyword
    // rows. The text stops at "gj=", so what follows it is left unchecked.
    EXPECT_TRUE(text.contains(QStringLiteral("check: clients=2 queueClient=1 rules=0 debit=4 deposit=0 gj=")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("  matched=4 of 5")));
}

TEST_F(RuleCheckPass, ChosenAdvancedRuleListsTheOthers)
{
    // All three rules fit the line and the first one sets the account. Their ids and the 10, 20,
    // 30 rise together, so this test does not show which of the two decides.
    FAdv = AdvancedTable({{1, 1, QStringLiteral("D"), 10, FuelRule, QStringLiteral("Shell fuel"), QStringLiteral("SHELL")},
                          {2, 1, QStringLiteral("D"), 20, OtherRule("Meals"), QStringLiteral("Shell meals")},
                          {3, 1, QStringLiteral("D"), 30, OtherRule("Travel"), QStringLiteral("Shell travel")}});
    FRun.AdvRules = FAdv.get();
    // The type is found although the name is in capitals here and "Meals" in the rule. Travel has
    // no entry, so its part of the note ends after the account.
    FRun.AccountTypes = [] { return QStringList{QStringLiteral("MEALS=Expense")}; };
    AddLine(*FLines, "01/02", "SHELL 123", "-40");

    RunRuleCheck(FRun, FState);

    // An advanced rule's id is written negated, 1 as -1, which keeps it apart from keyword rule
    // ids such as 14 in the same field.
    EXPECT_EQ(Field("SHELL 123", "Rule_ID"), QStringLiteral("-1"));
    const QString note = FState.Notes.Chosen.value(QStringLiteral("SHELL 123"));
    EXPECT_EQ(note, QStringLiteral("\u2714  Tavrel uses Shell fuel for this line.\r\nShell meals also fits:  Meals \u00B7 "
                                   "Expense.\r\nShell travel also fits:  Travel.\r\nClick 3 rules to change."));
    // The count includes the rule that was used: one used and two others make 3, the same number
    // as in the note's last line.
    EXPECT_EQ(FState.Notes.Calm.value(QStringLiteral("SHELL 123")), 3);
}

TEST_F(RuleCheckPass, MoreThanThreeOtherFits)
{
    QList<TAdvRow> rows{{1, 1, QStringLiteral("D"), 10, FuelRule, QStringLiteral("Shell fuel")}};
    const char *accounts[] = {"A1", "A2", "A3", "A4", "A5"};
    // Adds rules 2 to 6, each with its own account, so five others fit beside Shell fuel.
    for (int i = 0; i < 5; ++i)
        rows.append({TRuleId(2 + i), 1, QStringLiteral("D"), 20 + i, OtherRule(accounts[i]), QStringLiteral("R%1").arg(i)});
    FAdv = AdvancedTable(rows);
    FRun.AdvRules = FAdv.get();
    AddLine(*FLines, "01/02", "SHELL 123", "-40");

    RunRuleCheck(FRun, FState);

    const QString note = FState.Notes.Chosen.value(QStringLiteral("SHELL 123"));
    EXPECT_EQ(note.count(QStringLiteral(" also fits:  ")), 3);
    // Three of the five others are named, 5 - 3 = 2 are summed up, and the 6 counts all the
    // fitting rules, the used one included.
    EXPECT_TRUE(note.contains(QStringLiteral("\r\n2 more rules also fit.\r\nClick 6 rules to change."))) << note.toStdString();
}

TEST_F(RuleCheckPass, MissingClientKeepsTheLines)
{
    // The clients table holds just 1 and 2, so client 9 cannot be found however often it is read.
    FQueue = QueueRow("9");
    FRun.Queue = FQueue.get();
    int reopened = 0;
    // The first reopening throws and the second succeeds without bringing the client, so both ways
    // of failing are met in one run.
    FRun.ReopenClients = [&reopened] {
        if (++reopened == 1)
            throw EDatabaseError(QStringLiteral("connection reset"));
    };
    // Replaces the wait between attempts, so the test does not pause.
    FRun.Sleep = [](int) {};
    // This rule would turn the account into Office, so finding "Kept" afterwards shows that the
    // pass left the line alone.
    Keywords(TRuleSide::rsDebit, {{14, QStringLiteral("STAPLES"), QStringLiteral("Office")}});
    AddLine(*FLines, "01/04", "STAPLES 55", "-20", "Kept");

    RunRuleCheck(FRun, FState);

    EXPECT_TRUE(FState.ClientMissing);
    EXPECT_EQ(reopened, 2) << "opened once more after a failed opening";
    EXPECT_EQ(Field("STAPLES 55", "Account"), QStringLiteral("Kept"));
    // Two reopenings still give one warning and one error: the failed opening is not logged as an
    // event of its own.
    EXPECT_EQ(FEvents, (QStringList{QStringLiteral("WARN statement client not read, reading it again"),
                                    QStringLiteral("ERROR statement client could not be read")}));
    EXPECT_EQ(FNotices, 1);
}

TEST_F(RuleCheckPass, AdvancedRulesReadTwice)
{
    // A table without its definition column cannot be read; the reload brings a good one.
    auto broken = std::make_unique<TMemTable>();
    // The row belongs to the statement's client, so it cannot be passed over as another client's
    // rule before the absent column matters.
    broken->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    broken->CreateDataSet();
    broken->Append();
    broken->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1);
    broken->Post();
    FAdv = AdvancedTable({{1, 1, QStringLiteral("D"), 10, FuelRule, QStringLiteral("Shell fuel")}});
    FRun.AdvRules = broken.get();
    // The reload hands back a borrowed pointer; FAdv keeps ownership and has to outlive the run.
    FRun.ReloadAdvRules = [this] { return FAdv.get(); };
    Keywords(TRuleSide::rsDebit, {{14, QStringLiteral("STAPLES"), QStringLiteral("Office")}});
    AddLine(*FLines, "01/02", "SHELL 123", "-40");
    AddLine(*FLines, "01/04", "STAPLES 55", "-20");

    RunRuleCheck(FRun, FState);
    EXPECT_FALSE(FState.AdvFailed);
    EXPECT_EQ(Field("SHELL 123", "Account"), QStringLiteral("Fuel"));
    EXPECT_EQ(FEvents, QStringList{QStringLiteral("WARN advanced rules not read, reading them again")});

    // Failing twice: only the keyword rules, the flag and the notice.
    FEvents.clear();
    // The same FState goes into this run, so AdvFailed has to change from false to true, and the
    // Fuel account written by the first run has to be replaced by the no-rule text.
    FRun.AdvRules = broken.get();
    FRun.ReloadAdvRules = [&broken] { return broken.get(); };
    RunRuleCheck(FRun, FState);
    EXPECT_TRUE(FState.AdvFailed);
    EXPECT_EQ(Field("SHELL 123", "Account"), NoRuleYetText());
    EXPECT_EQ(Field("STAPLES 55", "Account"), QStringLiteral("Office"));
    EXPECT_EQ(FEvents, (QStringList{QStringLiteral("WARN advanced rules not read, reading them again"),
                                    QStringLiteral("ERROR advanced rules could not be read")}));
    // The counter was not reset between the two runs, so 1 also shows that the first run, whose
    // reload worked, gave no notice.
    EXPECT_EQ(FNotices, 1);

    // The service offers advanced rules but their table did not open: read again; a second miss
    // is a failure too, never a silent pass on keyword rules alone.
    for (const bool opensAgain : {true, false}) {
        FEvents.clear();
        FRun.AdvRules = nullptr;
        // With no table set, this flag is what tells a table that failed to open from a client
        // that simply has no advanced rules.
        FRun.AdvRulesOffered = true;
        FRun.ReloadAdvRules = [this, opensAgain]() -> TMemTable * { return opensAgain ? FAdv.get() : nullptr; };
        RunRuleCheck(FRun, FState);
        // The first round follows a failed run, so it also checks that a good reload clears the
        // flag.
        EXPECT_EQ(FState.AdvFailed, !opensAgain);
        EXPECT_EQ(Field("SHELL 123", "Account"), opensAgain ? QStringLiteral("Fuel") : NoRuleYetText());
        // A successful reload logs its warning alone; a second miss adds the error.
        EXPECT_EQ(FEvents.size(), opensAgain ? 1 : 2) << FEvents.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(RuleCheckPass, KeepAliveEveryHundredthLine)
{
    // With 250 lines the beats fall at the 100th and 200th. The last 50 add none, and a beat at
    // the very start would make it three.
    for (int i = 0; i < 250; ++i)
        AddLine(*FLines, "01/02", QStringLiteral("LINE %1").arg(i).toLatin1().constData(), "-1");
    int beats = 0;
    FRun.KeepAlive = [&beats] { ++beats; };
    RunRuleCheck(FRun, FState);
    EXPECT_EQ(beats, 2);
}

TEST(RulesTraceFile, RotatesAndIsOwnerOnly)
{
    QTemporaryDir dir;
    // The logs folder does not exist yet, so writing the trace has to create it. The 200 is the
    // size at which the file is rotated.
    SetRulesTraceFolderForTests(dir.path() + QStringLiteral("/logs"), 200);
    // The texts alone come to 450 characters (ten of 22 and ten of 23), well over the limit, so
    // rotation must happen during the loop.
    for (int i = 0; i < 20; ++i)
        RulesTrace(QStringLiteral("entry %1 with some text").arg(i));
    // QFileInfo caches what it reads, so it is created after the last entry is written.
    const QFileInfo now(RulesTraceFile());
    EXPECT_TRUE(now.exists());
    // The bound is above 200 to leave room for an entry that carries the file past the limit
    // before it is rotated.
    EXPECT_LT(now.size(), 260);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/logs/rules_trace.1.log")));
    EXPECT_EQ(now.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    SetRulesTraceFolderForTests({});
}

}   // namespace
