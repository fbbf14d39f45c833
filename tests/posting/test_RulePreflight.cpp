// The rule preflight of a QuickBooks Desktop send against tavrel-qbd, with the rules on tavrel-cloud
// and every card answered by the card hook: a rule re-pointed at QuickBooks' spelling without a
// card, a suggestion used, a missing vendor created, a refused name, a default's account created
// with the firm's type, the type dialog cancelled, a pick, A/R on money out, six creations, another
// client's lists, the switch off, QuickBooks not running, a split rule's account in the Desktop
// send; and the rule-problem card of a refused transaction with the rules window it opens.
#include "posting/uRulePreflight.h"

#include "QBDPostingFixture.h"
#include "PreflightRuleRows.h"
#include "SplitRule.h"
#include "Artifacts.h"
#include "DemoFirm.h"

#include "app/uProgramWiring.h"
#include "clients/uClientLists.h"
#include "posting/uSendLoop.h"
#include "rules/uRuleRepoint.h"
#include "rules/uRuleSessions.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uPreflightCreate.h"
#include "ui/uFlatEdit.h"
#include "ui/uMessageCard.h"

#include <QDialog>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>

using namespace qbdposting;

namespace {

// One card as the hook saw it. The tests count cards by Key and compare what the user reads by
// Title.
struct TShownCard
{
    QString Key, Title;
};

class RulePreflightDesktop : public QBDPostingTest
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    void SetUp() override
    {
        // A fatal failure inside a helper returns only from that helper. The wrapper makes SetUp
        // stop as well, before the rest is built on a firm that is not there.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        QBDPostingTest::SetUp();
        // The service runs for the whole suite, so rules left by an earlier test would still be
        // there and would match this test's lines.
        for (const char *resource : {"TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES"})
            ClearFirmRows(Partner(), QString::fromLatin1(resource));
        // The preflight compares this with the client being sent and skips its check when they
        // differ. Every test sends for client 7.
        ClientListsState().ListsClientID = QStringLiteral("7");
        // The service's log also outlives the test. LogRows starts at this count, so it sees only
        // rows written from here on.
        LogBase = int(AllLogRows().size());
        Module->Table_Settings->Edit();
        // The default for money out is an account the list below contains, so a line that matches
        // no rule raises no problem unless a test changes this.
        Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT")).SetAsString(QStringLiteral("Office"));
        Module->Table_Settings->Post();
        List(Module->Table_ChartofAccounts, {{"Checking", "Bank"}, {"Savings", "Bank"}, {"Visa", "Credit Card"},
                                             {"Sales", "Income"}, {"Office", "Expense"}, {"Bank Fees", "Expense"},
                                             {"Accounts Receivable", "Accounts Receivable"}});
        List(Module->Table_Deposit_Accounts, {});
        List(Module->Table_Vendors, {{"Paper Co", ""}, {"First Bank", ""}});
        List(Module->Table_Customers, {{"Acme", ""}});
        AddAccount(QStringLiteral("Accounts Receivable"), atAccountsReceivable);
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            // Recorded before an answer is chosen, so each card is counted whichever way it is
            // answered.
            Shown.push_back({card.Key, card.Title});
            // The cards of the preflight's fixes and of a refused name, for a person to look at.
            static const QStringList kPictured = {"preflight_", "rule_problem_", "rules_"};
            // The main card's key is "preflight" without an underscore, so it matches none of
            // these prefixes and is not drawn; the cards that follow from its fixes are.
            for (const QString &prefix : kPictured) {
                if (card.Key.startsWith(prefix)) {
                    EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_") + card.Key)));
                }
            }
            // Without OnPick the picker falls through to the next test and is answered Ok like the
            // other cards.
            if (card.Key == QLatin1String("name_pick") && OnPick)
                return OnPick(card.Window);
            if (card.Key != QLatin1String("preflight"))
                return CardResult::Ok;
            // An empty choice is "Not now", so a test that sets no answers leaves the problem as
            // it is and the preflight returns false.
            if (Answers.empty())
                return PreflightCardResult({});
            const TPreflightChoice choice = Answers.front();
            // The last answer is kept in the queue. One paCreate therefore creates at every card,
            // while paCreate followed by an empty choice creates once and then declines.
            if (Answers.size() > 1)
                Answers.pop_front();
            return PreflightCardResult(choice);
        });
        // Stands in for the rules window and notes its arguments as "page|search|rule", for
        // example "2|Harbor Movers|" when no rule is named.
        RulePreflightHooks().ShowRulesAtProblem = [this](int page, const QString &search, const QString &ruleId) {
            Opened << QStringLiteral("%1|%2|%3").arg(page).arg(search, ruleId);
        };
    }
    void TearDown() override
    {
        // The hooks are global and their functions hold this test object or locals of the test, so
        // they are cleared before the fixture is taken down.
        RulePreflightHooks() = {};
        SetChooseNewAccountTypeHook({});
        ClientListsState().ListsClientID.clear();
        QBDPostingTest::TearDown();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    // Replaces the whole content of a list table, so a test can call it again after SetUp for a
    // different chart. Vendors and customers use the same two fields, with an empty type.
    static void List(TMemTable *table, const QList<std::pair<const char *, const char *>> &rows)
    {
        if (!table->Active())
            table->Open();
        table->EmptyDataSet();
        for (const auto &[name, type] : rows) {
            table->Append();
            table->FieldByName(QStringLiteral("Account_Name")).SetAsString(QString::fromLatin1(name));
            table->FieldByName(QStringLiteral("Account_Type")).SetAsString(QString::fromLatin1(type));
            table->Post();
        }
    }
    void DebitRules(const QList<TRuleRow> &rules) { LoadDebitRules(*Module, Partner(), 7, rules); }
    // Returns the values in the table's own row order and leaves its cursor at the end.
    static QStringList Column(TMemTable *table, const char *field)
    {
        QStringList values;
        for (table->First(); !table->Eof(); table->Next())
            values << table->FieldByName(QString::fromLatin1(field)).AsString();
        return values;
    }
    // Reads the rules from the service and not from the program's tables, so a change that reached
    // only one of the two shows up.
    QStringList ServiceColumn(const char *field)
    {
        QStringList values;
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_DEBIT_RULES")))
            values << row.toObject().value(QString::fromLatin1(field)).toString();
        return values;
    }
    // The sorting of the hand-off, then the preflight.
    bool Preflight(const QList<TLine> &lines)
    {
        Lines(lines);
        TDataModule1 &dm = *Module;
        // Both flags are off: an ordinary bank statement, read without the advanced option. The
        // rent line of -900.00 lands in the withdrawals, which is where a debit rule applies.
        SortTickedLines(*dm.Table_Client_Transactions,
                        {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits}, false, false);
        // True means that the send may go on, either because no problem is left or because the
        // check was skipped.
        return PreflightRules(Posting(), 7, QStringLiteral("Acme"), nullptr);
    }
    QStringList Titles() const
    {
        QStringList titles;
        for (const TShownCard &card : Shown)
            titles << card.Title;
        return titles;
    }
    // Counts only the card that lists the problems, not the ones about a refused name or account.
    int PreflightCards() const
    {
        return int(std::count_if(Shown.begin(), Shown.end(), [](const TShownCard &c) { return c.Key == "preflight"; }));
    }
    static QString Memo() { return fCommunication()->MemoCommunication()->Lines().join(QLatin1Char('\n')); }
    static QJsonArray AllLogRows() { return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array(); }
    // The service's log rows of this test in a category, as "message | details".
    QStringList LogRows(const QString &category) const
    {
        QStringList rows;
        const QJsonArray all = AllLogRows();
        for (qsizetype i = LogBase; i < all.size(); ++i) {
            const QJsonObject r = all.at(i).toObject().value(QStringLiteral("row")).toObject();
            if (r.value(QStringLiteral("category")).toString() == category)
                rows << r.value(QStringLiteral("msg")).toString() + QStringLiteral(" | ")
                            + r.value(QStringLiteral("details")).toString();
        }
        return rows;
    }
    int CountNamed(int queryType, const QString &name)
    {
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(queryType);
        s.SetActiveStatus(asAll);
        s.Search();
        int n = 0;
        for (int i = 0; i < s.ResultCount(); ++i)
            n += s.ResultName(i) == name ? 1 : 0;
        return n;
    }

    // Static, because the process and the firm it serves are set up once for all tests of the
    // suite.
    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::vector<TShownCard> Shown;
    std::deque<TPreflightChoice> Answers;   // the last one answers every later card
    std::function<int(QDialog *)> OnPick;
    QStringList Opened;
    int LogBase = 0;
};

// Contains the keyword OFFICE RENT and takes money out, so it is matched against the debit rules.
const TLine kRent{"03/05/2024", "OFFICE RENT MARCH", "-900.00"};

TEST_F(RulePreflightDesktop, SameNameRepointsEverySpellingWithoutACard)
{
    // "bank  fees." differs from "Bank Fees" only in case, spacing and punctuation, so it counts
    // as the same name. LEASE matches no line sent here but has the same spelling and must be
    // moved too. COFFEE is already right and must stay.
    DebitRules({{"OFFICE RENT", "bank  fees.", "First Bank"}, {"LEASE", "bank  fees.", "First Bank"},
                {"COFFEE", "Office", "Paper Co"}});
    // The suite's service keeps the sessions of the cases before this one.
    QString error;
    const std::optional<QJsonArray> before = ReadRulesSessions(7, error);
    ASSERT_TRUE(before) << qPrintable(error);
    QStringList earlier;
    for (const QJsonValue &s : *before)
        earlier << s.toObject().value("SESSION_ID").toString();
    EXPECT_TRUE(Preflight({kRent}));
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(ServiceColumn("ACCOUNT"), QStringList({"Bank Fees", "Bank Fees", "Office"}));
    // The change has to reach three places: the service, the loaded rules table and its copy in
    // memory. A stale copy would bring the old spelling back into this send.
    EXPECT_EQ(Column(Module->Table_Debit_Rules, "ACCOUNT"), QStringList({"Bank Fees", "Bank Fees", "Office"}));
    QStringList inMemory = Column(Module->Table_Debit_Rules_Mem, "ACCOUNT");
    inMemory.sort();
    EXPECT_EQ(inMemory, QStringList({"Bank Fees", "Bank Fees", "Office"}));
    EXPECT_TRUE(Memo().contains("The rule OFFICE RENT now uses QuickBooks' spelling: Bank Fees.")) << qPrintable(Memo());
    // One rule change on the service, recorded under its own session.
    const std::optional<QJsonArray> sessions = ReadRulesSessions(7, error);
    ASSERT_TRUE(sessions) << qPrintable(error);
    QList<QJsonObject> added;
    for (const QJsonValue &s : *sessions)
        if (!earlier.contains(s.toObject().value("SESSION_ID").toString()))
            added << s.toObject();
    // Two rules moved, but as a single change: one session, whose history holds one entry for each
    // rule.
    ASSERT_EQ(added.size(), 1);
    const QJsonObject session = added.first();
    EXPECT_EQ(session.value("TITLE").toString(), "Rule saved: OFFICE RENT") << "a rule without a name goes by its keyword";
    EXPECT_EQ(session.value("KIND").toString(), "MANUAL");
    const std::optional<QJsonArray> history = ReadRulesHistory(7, session.value("SESSION_ID").toString(), 50, error);
    ASSERT_TRUE(history) << qPrintable(error);
    EXPECT_EQ(history->size(), 2);
    const QStringList saved = LogRows("RULE_SAVED");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().startsWith("rule account re-pointed at posting (same name) | client=7; page=2;"))
        << qPrintable(saved.first());
    // The log row names the keyword of the rule that met the line, while rows=2 tells that LEASE
    // moved with it.
    EXPECT_TRUE(saved.first().contains("keyword=OFFICE RENT; account was=bank  fees.; now=Bank Fees; rows=2"));
}

// The history lists a re-pointed rule as a saved rule: by its name, by its keyword when it has none.
TEST(RepointRequest, IsTitledAsTheSavedRule)
{
    TPreflightProblem problem;
    problem.RuleWord = QStringLiteral("OFFICE RENT");
    const struct
    {
        // Names are trimmed before use: " Rent " gives Rent, and a name of blanks counts as none,
        // like an empty one, so the keyword takes its place.
        QString RuleName, Title;
    } cases[] = {{QStringLiteral(" Rent "), QStringLiteral("Rule saved: Rent")},
                 {QStringLiteral("  "), QStringLiteral("Rule saved: OFFICE RENT")},
                 {QString(), QStringLiteral("Rule saved: OFFICE RENT")}};
    for (const auto &c : cases) {
        const QJsonObject request = RepointRequest(QStringLiteral("TV_DEBIT_RULES"), 7, problem,
                                                   QStringLiteral("Bank Fees"), {3}, c.RuleName);
        EXPECT_EQ(request.value("title").toString(), c.Title) << qPrintable(c.RuleName);
        EXPECT_EQ(request.value("kind").toString(), "MANUAL");
    }
}

TEST_F(RulePreflightDesktop, ARepointTheServiceRefusesMovesNoRow)
{
    DebitRules({{"OFFICE RENT", "bank  fees.", "First Bank"}, {"LEASE", "bank  fees.", "First Bank"}});
    // Makes the next rule change fail with a 500, once. The automatic re-point meets it, so the
    // problem it would have removed quietly goes to the card.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"path", "/v1/rules/apply"},
                                                           {"method", "POST"},
                                                           {"answers", QJsonArray{QJsonObject{{"status", 500},
                                                                                              {"body", "store failed"}}}}})
                                     .toJson(QJsonDocument::Compact)));
    EXPECT_FALSE(Preflight({kRent})) << "the problem stays and the card is answered Not now";
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_EQ(ServiceColumn("ACCOUNT"), QStringList({"bank  fees.", "bank  fees."}));
    // The copy in memory still has the old spelling in both rows: it is not changed ahead of the
    // service, or the two would disagree after a refusal.
    EXPECT_EQ(Column(Module->Table_Debit_Rules_Mem, "ACCOUNT"), QStringList({"bank  fees.", "bank  fees."}));
    EXPECT_EQ(LogRows("PREFLIGHT").filter("could not re-point a rule to Bank Fees").size(), 1);
    EXPECT_TRUE(LogRows("RULE_SAVED").isEmpty());
}

TEST_F(RulePreflightDesktop, ASuggestionIsUsedAndTheRecheckIsClean)
{
    // "Bank Fee" lacks the s, so it is not the same name as "Bank Fees" but only close to it. That
    // makes it a suggestion, which needs the user's answer.
    DebitRules({{"OFFICE RENT", "Bank Fee", "First Bank"}});
    Answers = {{TPreflightAction::paUseSuggestion, 0}};
    EXPECT_TRUE(Preflight({kRent}));
    // The answer would be repeated for a second card, so exactly one card shows that the check
    // made after the fix found nothing more.
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_EQ(ServiceColumn("ACCOUNT"), QStringList({"Bank Fees"}));
    EXPECT_TRUE(Memo().contains("The rule OFFICE RENT now uses Bank Fees."));
    EXPECT_EQ(LogRows("RULE_SAVED").size(), 1);
    EXPECT_TRUE(LogRows("RULE_SAVED").first().contains("(suggested)"));
}

TEST_F(RulePreflightDesktop, AMissingVendorIsCreatedAndTheRecheckIsClean)
{
    DebitRules({{"OFFICE RENT", "Office", "Northwind Realty"}});
    Answers = {{TPreflightAction::paCreate, 0}};
    EXPECT_TRUE(Preflight({kRent}));
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_EQ(CountNamed(qtVendorSearch, "Northwind Realty"), 1);
    // The new vendor is in the list in memory as well as in QuickBooks, so it is no longer missing
    // for the checks that use this list.
    EXPECT_TRUE(Column(Module->Table_Vendors, "Account_Name").contains("Northwind Realty"))
        << qPrintable(Column(Module->Table_Vendors, "Account_Name").join(" / "));
    EXPECT_TRUE(Memo().contains("Northwind Realty\" added to QuickBooks.")) << qPrintable(Memo());
    EXPECT_EQ(LogRows("PREFLIGHT").filter("created a missing name or account in QuickBooks: Northwind Realty; client 7").size(), 1);
}

TEST_F(RulePreflightDesktop, ARefusedNameEndsWithItsCard)
{
    DebitRules({{"OFFICE RENT", "Office", "Northwind Realty"}});
    Answers = {{TPreflightAction::paCreate, 0}};
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 3100}, {"count", 1}, {"kind", "Vendor"}}));
    EXPECT_FALSE(Preflight({kRent}));
    // The refusal ends the preflight. The problem card does not come back, although the queued
    // answer would have tried to create the name again.
    EXPECT_EQ(Titles(), QStringList({"One rule needs a fix before sending",
                                     "QuickBooks did not create these names"}))
        << qPrintable(Titles().join(" / "));
    EXPECT_EQ(CountNamed(qtVendorSearch, "Northwind Realty"), 0);
    EXPECT_EQ(LogRows("PREFLIGHT").filter("could not create a missing name: Northwind Realty").size(), 1);
}

TEST_F(RulePreflightDesktop, ADefaultsMissingAccountIsCreatedWithTheFirmsTypeWithoutAsking)
{
    Module->Table_Settings->Edit();
    // No rules are loaded in this test, so the coffee line falls to the default account, and
    // Postage is not in the chart.
    Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT")).SetAsString(QStringLiteral("Postage"));
    Module->Table_Settings->Post();
    Module->SetDefaultAccountType(false, QStringLiteral("Other Expense"));
    bool asked = false;
    // If the dialog were asked for, the hook would note it and cancel, so the test would fail
    // twice: by the flag and by the account that is not created.
    SetChooseNewAccountTypeHook([&asked](const QString &, const QString &, const QString &, bool, QString &) {
        asked = true;
        return false;
    });
    Answers = {{TPreflightAction::paCreate, 0}};
    EXPECT_TRUE(Preflight({{"03/06/2024", "COFFEE SHOP", "-7.25"}}));
    EXPECT_FALSE(asked);
    EXPECT_EQ(CountNamed(qtAccountSearch, "Postage"), 1);
    EXPECT_TRUE(Memo().contains("Postage\" added to QuickBooks as Other Expense.")) << qPrintable(Memo());
}

TEST_F(RulePreflightDesktop, TheTypeDialogCancelledShowsTheCardAgain)
{
    DebitRules({{"OFFICE RENT", "Rent", "First Bank"}});
    QStringList asked;
    SetChooseNewAccountTypeHook([&asked](const QString &name, const QString &, const QString &product, bool income, QString &) {
        // Notes the name, the product and the direction of the money; a rule on a withdrawal must
        // ask for an account for money out.
        asked << name + "|" + product + (income ? "|in" : "|out");
        return false;
    });
    // The first answer leads to the type dialog, which is cancelled. The second one, "Not now",
    // answers the card that comes back; with paCreate alone the two would alternate.
    Answers = {{TPreflightAction::paCreate, 0}, {}};
    EXPECT_FALSE(Preflight({kRent}));
    EXPECT_EQ(asked, QStringList({"Rent|QuickBooks Desktop|out"}));
    EXPECT_EQ(PreflightCards(), 2);
    EXPECT_EQ(CountNamed(qtAccountSearch, "Rent"), 0);
}

TEST_F(RulePreflightDesktop, ARefusedAccountEndsWithItsCard)
{
    DebitRules({{"OFFICE RENT", "Rent", "First Bank"}});
    // Stands for a user who chose Expense, so this time the creation gets past the dialog and the
    // refusal comes from QuickBooks.
    SetChooseNewAccountTypeHook([](const QString &, const QString &, const QString &, bool, QString &type) {
        type = QStringLiteral("Expense");
        return true;
    });
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 3180}, {"count", 1}, {"kind", "Account"}}));
    Answers = {{TPreflightAction::paCreate, 0}};
    EXPECT_FALSE(Preflight({kRent}));
    EXPECT_EQ(Titles(), QStringList({"One rule needs a fix before sending", "QuickBooks did not create the account"}));
    EXPECT_EQ(CountNamed(qtAccountSearch, "Rent"), 0);
    EXPECT_EQ(LogRows("PREFLIGHT").filter("QuickBooks Desktop did not create a missing account: Rent (Expense)").size(), 1);
}

TEST_F(RulePreflightDesktop, APickedAccountRepointsTheRule)
{
    DebitRules({{"OFFICE RENT", "Rent", "First Bank"}});
    Answers = {{TPreflightAction::paPick, 0}};
    // Types into the picker's search box and confirms. The search is in lower case and still finds
    // "Bank Fees", whose own spelling is what the rule gets.
    OnPick = [](QDialog *window) {
        window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"))->SetText(QStringLiteral("bank fees"));
        return CardResult::Ok;
    };
    EXPECT_TRUE(Preflight({kRent}));
    EXPECT_EQ(ServiceColumn("ACCOUNT"), QStringList({"Bank Fees"}));
    EXPECT_TRUE(Memo().contains("The rule OFFICE RENT now uses Bank Fees."));
    // The same log category covers every kind of re-point; this word tells a pick from
    // "(suggested)" and "(same name)".
    EXPECT_TRUE(LogRows("RULE_SAVED").first().contains("(picked)"));
}

TEST_F(RulePreflightDesktop, AccountsReceivableOnMoneyOutIsAWrongTypeProblem)
{
    // The account is in the chart under exactly this name, so nothing is missing and only its type
    // on a withdrawal can be the problem.
    DebitRules({{"OFFICE RENT", "Accounts Receivable", "First Bank"}});
    EXPECT_FALSE(Preflight({kRent}));
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_TRUE(Memo().contains("QuickBooks will not take this account on these lines:  Accounts Receivable"))
        << qPrintable(Memo());
    const QStringList stopped = LogRows("PREFLIGHT").filter("posting stopped before anything was sent: 1 problem(s); client 7;");
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_TRUE(stopped.first().contains("(rule ")) << qPrintable(stopped.first());
}

TEST_F(RulePreflightDesktop, SixCreationsEndThePreflight)
{
    QList<TRuleRow> rules;
    QList<TLine> lines;
    static const char *kWords[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF"};
    static const char *kVendors[] = {"Vendor A", "Vendor B", "Vendor C", "Vendor D", "Vendor E", "Vendor F", "Vendor G"};
    // Seven rules, each with a vendor of its own that QuickBooks lacks, and one line for each, so
    // there is one problem more than the preflight will fix.
    for (int i = 0; i < 7; ++i) {
        rules.append({kWords[i], "Office", kVendors[i]});
        lines.append({"03/05/2024", kWords[i], "-1.00"});
    }
    DebitRules(rules);
    Answers = {{TPreflightAction::paCreate, 0}};
    EXPECT_FALSE(Preflight(lines));
    // After the sixth creation the preflight gives up and returns false instead of showing a
    // seventh card, which bounds the round of card, fix and check.
    EXPECT_EQ(PreflightCards(), 6);
    int created = 0;
    for (const char *vendor : kVendors)
        created += CountNamed(qtVendorSearch, QString::fromLatin1(vendor));
    EXPECT_EQ(created, 6);
}

TEST_F(RulePreflightDesktop, SkippedOrOffPostsAsItIs)
{
    // The rule stays wrong through all three runs. A result of true without a card therefore means
    // that the check was not made, not that it found nothing.
    DebitRules({{"OFFICE RENT", "Rent", "First Bank"}});
    // The lists in memory are another client's.
    ClientListsState().ListsClientID = QStringLiteral("8");
    EXPECT_TRUE(Preflight({kRent}));
    EXPECT_EQ(LogRows("PREFLIGHT").filter("skipped: the lists in memory are not this client's (8)").size(), 1);
    // The switch is off.
    ClientListsState().ListsClientID = QStringLiteral("7");
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\nRulePreflight=0\r\n"));
    EXPECT_TRUE(Preflight({kRent}));
    // QuickBooks is not running: the check itself fails and posting goes on.
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\n"));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"running", false}}));
    EXPECT_TRUE(Preflight({kRent}));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"running", true}}));
    EXPECT_TRUE(Shown.empty());
    // The pattern wants an error class after "skipped: ", which leaves out the row about the other
    // client's lists from the first run.
    EXPECT_EQ(LogRows("PREFLIGHT").filter(QRegularExpression("^skipped: E")).size(), 1)
        << qPrintable(LogRows("PREFLIGHT").join("\n"));
}

// A split rule's account that the company file lacks is on the preflight card of the program's
// Desktop send before any line goes: "Not now" sends nothing; created from the card, the check
// goes in as the rule's lines.
TEST_F(RulePreflightDesktop, TheDesktopSendAsksForASplitAccountTheCompanyLacksBeforeAnyLine)
{
    // Rent is put in both the company and the list, so Utilities is the only account of the split
    // rule that can be missing.
    AddAccount(QStringLiteral("Rent"), atExpense);
    List(Module->Table_ChartofAccounts, {{"Checking", "Bank"}, {"Sales", "Income"}, {"Office", "Expense"}, {"Rent", "Expense"}});
    ClientWithFile(false);
    // Connects the program's own preflight to the send loop, so this test goes through Send and
    // not through the helper above. The other check of the loop is replaced by one that does
    // nothing.
    WireRulePreflight();
    SendLoopHooks().ValidateRules = [] {};
    // Clears both hooks when the test ends, also when an assertion returns early, so that no other
    // test sends through them.
    const auto unwire = qScopeGuard([] {
        SendLoopHooks().ValidateRules = nullptr;
        SendLoopHooks().PreflightRules = nullptr;
    });
    SetChooseNewAccountTypeHook([](const QString &, const QString &, const QString &, bool, QString &type) {
        type = QStringLiteral("Expense");
        return true;
    });
    const splitrule::TSplitRentRule rule(7, QStringLiteral("D"), QStringLiteral("Utilities"));
    Lines({{"03/05/2024", "OFFICE RENT MARCH", "-1000.00"}});

    // Send returns true when it stopped, the opposite sense of Preflight.
    EXPECT_TRUE(Send()) << "the send stops";
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_TRUE(Memo().contains("Account not in QuickBooks:  Utilities")) << qPrintable(Memo());
    EXPECT_TRUE(Qbd.Transactions().isEmpty());
    // The line is still ticked, which is what lets the second send below take it up again.
    EXPECT_EQ(Ticked(), 1);

    Shown.clear();
    Answers = {{TPreflightAction::paCreate, 0}};
    EXPECT_FALSE(Send());
    EXPECT_EQ(PreflightCards(), 1);
    EXPECT_EQ(CountNamed(qtAccountSearch, "Utilities"), 1);
    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(txns.size(), 1);
    QStringList lines;
    for (const QJsonValue &line : txns.at(0).toObject().value("lines").toArray())
        lines << line.toObject().value("account").toString() + " " + line.toObject().value("amount").toString();
    // One check of 1000.00 goes in as two lines, 600.00 and 400.00, and not as two transactions.
    EXPECT_EQ(lines, QStringList({"Rent 600.00", "Utilities 400.00"}));
    EXPECT_EQ(Ticked(), 0);
}

TEST_F(RulePreflightDesktop, RuleProblemCardsOfARefusedCheck)
{
    // The second rule writes the vendor in lower case with a trailing blank, yet both count as
    // using it. Both keywords also occur in OFFICE RENT MARCH; the expected choice is OFFICE RENT,
    // the first row.
    DebitRules({{"OFFICE RENT", "Office", "Northwind Realty"}, {"RENT", "Office", "northwind realty "}});
    Lines({kRent});
    SortTickedLines(*Module->Table_Client_Transactions,
                    {Module->Table_Client_Checks, Module->Table_Client_Withdraws, Module->Table_Client_Deposits}, false, false);
    // Puts the cursor on the rent line, the transaction that the log row at the end of this test
    // must name.
    Module->Table_Client_Withdraws->First();
    // The service gives the rules their IDs, so they are read back instead of being written into
    // the expectations.
    const QList<qint64> ids = [this] {
        QList<qint64> list;
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_DEBIT_RULES")))
            list << row.toObject().value("ID").toInteger();
        return list;
    }();
    ASSERT_EQ(ids.size(), 2);
    const struct
    {
        const char *Class;
        const char *Message;
        bool Shown;
        const char *Title;   // empty: no card
        const char *Opened;  // the rules window's page, search and rule; empty: not opened
    } cases[] = {
        // Two rules use the vendor: the one whose keyword is in the line is chosen.
        {"EiqbCheck", "There is an invalid reference to QuickBooks Vendor \"Northwind Realty\" in the Check payee.", true,
         "A rule needs a vendor QuickBooks does not have", "2|Northwind Realty|%1"},
        // No rule and no default: the debit page, or the deposit page for a deposit.
        {"EiqbCheck", "There is an invalid reference to QuickBooks Vendor \"Harbor Movers\" in the Check payee.", true, "",
         "2|Harbor Movers|"},
        {"EiqbDeposit", "There is an invalid reference to QuickBooks Customer \"Bay Clinic\" in the Deposit.", true, "",
         "1|Bay Clinic|"},
        // A default uses the name: an information card only.
        {"EiqbCheck", "There is an invalid reference to QuickBooks Account \"Sales\" in the Check line.", true, "", ""},
        {"EiqbCheck", "QuickBooks is busy.", false, "", ""},
    };
    for (const auto &c : cases) {
        Shown.clear();
        Opened.clear();
        // Otherwise the note of an earlier case would satisfy the check of the next one.
        Posting().Run.StopNote.clear();
        // Returns whether the message was about a missing name. The last case, a busy QuickBooks,
        // gives false with no card and no window opened.
        EXPECT_EQ(ShowRuleProblemCard(Posting(), QString::fromLatin1(c.Class), QString::fromLatin1(c.Message), 7,
                                      QStringLiteral("Acme")),
                  c.Shown)
            << c.Message;
        EXPECT_EQ(Shown.size(), c.Shown ? 1u : 0u) << c.Message;
        // An empty title skips only this comparison; the count above still applies to the case.
        if (*c.Title) {
            EXPECT_EQ(Titles().value(0), QString::fromLatin1(c.Title)) << c.Message;
        }
        // Only the first case has a %1, which becomes the ID of the OFFICE RENT rule; the other
        // texts stay as they are.
        const QString opened = QString::fromLatin1(c.Opened).arg(ids.at(0));
        EXPECT_EQ(Opened, opened.isEmpty() ? QStringList() : QStringList{opened}) << c.Message;
        if (c.Shown) {
            EXPECT_TRUE(Posting().Run.StopNote.startsWith("Posting stopped, QuickBooks refused the ")) << c.Message;
        }
    }
    // One row for each of the four refusals over a missing name; the busy message adds none.
    EXPECT_EQ(LogRows("RULE_REF").size(), 4);
    EXPECT_TRUE(LogRows("RULE_REF").first().startsWith(
        QStringLiteral("missing vendor \"Northwind Realty\" refused (Check payee); client 7; rule %1 \"OFFICE RENT\"; 2 rule(s) "
                       "use it; already in QuickBooks 0; tx 03/05/2024 OFFICE RENT MARCH \u2011$900.00")
            .arg(ids.at(0))))
        << qPrintable(LogRows("RULE_REF").first());
}

TEST_F(RulePreflightDesktop, TheRulesOpenFromClientsWhenTheListsAreAnotherClients)
{
    // The lists belong to client 8 while the problem is client 7's, so the user gets a card
    // pointing to Clients and the window hook is not called.
    ClientListsState().ListsClientID = QStringLiteral("8");
    OpenRulesAtProblem(Posting(), 7, 2, QStringLiteral("Harbor Movers"), 0);
    EXPECT_EQ(Titles(), QStringList({"Open the rules from Clients"}));
    EXPECT_TRUE(Opened.isEmpty());
    ClientListsState().ListsClientID = QStringLiteral("7");
    RulePreflightHooks().ShowRulesAtProblem = [](int, const QString &, const QString &) {
        // An error while the window opens must not leave the call: it ends as a card for the user
        // and a row in the log.
        throw std::runtime_error("the window broke");
    };
    Shown.clear();
    OpenRulesAtProblem(Posting(), 7, 2, QStringLiteral("Harbor Movers"), 0);
    EXPECT_EQ(Titles(), QStringList({"The rules did not open"}));
    EXPECT_EQ(LogRows("RULE_REF").filter("Fix this rule did not open: ").size(), 1);
}

} // namespace
