// Posting a statement's lines to QuickBooks Desktop against the tavrel-qbd stand-in: separate lines
// and journal entries land with the right accounts, names, amounts, dates, memos and refs; the add
// retries; the company-file check; the statement's own account; journal entries in parts.
#include "RecordLostAt.h"
#include "processing/uDashboard.h"
#include "posting/uAutoResume.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "processing/uStatementRemoval.h"

#include "QBDPostingFixture.h"
#include "KeywordAndAdvancedRule.h"
#include "app/uProgramWiring.h"
#include "Artifacts.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "posting/uPostMarks.h"
#include "data/uWorkState.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"

#include <QScopeGuard>

#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWidget>


#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>

namespace {

using namespace qbdposting;

// Separate lines: each ticked row becomes a transaction of its own, a positive amount as a deposit
// and a negative one as a check. Five rows are loaded and four are ticked, so four transactions
// are expected, with the amounts sent without their sign.
TEST_F(QBDPostingTest, BankLinesLandOneByOneWithRulesDefaultsAndRefs)
{
    // The rule sits on the debit page, so it is there for money going out. COFFEE SHOP contains
    // FEE as well, which makes the unticked row a good witness: if it went in, it would show up as
    // a fifth transaction.
    Rule(Module->Table_Debit_Rules_Mem, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"),
         QStringLiteral("First Bank"));
    // A row takes a fifth value only to be left unticked; the others rely on the default, ticked.
    // The long check number is there for the cut of the reference checked below.
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"},
           {"03/03/2024", "CHECK 1234", "-50.00"},
           {"03/04/2024", "CHECK 1234567890123", "-60.00"},
           {"03/05/2024", "MONTHLY FEE", "-5.00"},
           {"03/06/2024", "COFFEE SHOP", "-7.25", false}});
    Post();

    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(4, txns.size());
    const QJsonObject dep = txns.at(0).toObject();
    EXPECT_EQ("deposit", dep.value("kind").toString());
    EXPECT_EQ("Checking", dep.value("account").toString());
    EXPECT_EQ("2024-03-02", dep.value("date").toString());
    EXPECT_EQ("CLIENT PAYMENT", dep.value("memo").toString());
    EXPECT_EQ("Sales", Line(dep, 0).value("account").toString());
    EXPECT_EQ("Acme", Line(dep, 0).value("entity").toString());
    EXPECT_EQ("100.00", Line(dep, 0).value("amount").toString());
    EXPECT_FALSE(dep.value("request_id").toString().isEmpty());

    // The word CHECK with a number gives two things: the number alone becomes the reference, and
    // the memo is rewritten as "Check 1234". The account and payee are the defaults, because no
    // rule matches this row.
    const QJsonObject check = txns.at(1).toObject();
    EXPECT_EQ("check", check.value("kind").toString());
    EXPECT_EQ("1234", check.value("ref").toString());
    EXPECT_EQ("Check 1234", check.value("memo").toString());
    EXPECT_EQ("Paper Co", check.value("payee").toString());
    EXPECT_FALSE(check.value("to_be_printed").toBool());
    EXPECT_EQ("Office", Line(check, 0).value("account").toString());
    EXPECT_EQ("50.00", Line(check, 0).value("amount").toString());
    // The row has 13 digits, 1234567890123, and the reference keeps the first 11 of them,
    // 12345678901. A change to the length of the cut shows up here.
    EXPECT_EQ("12345678901", txns.at(2).toObject().value("ref").toString());

    const QJsonObject fee = txns.at(3).toObject();
    EXPECT_EQ("check", fee.value("kind").toString());
    // Trimmed before the comparison, so a reference made of spaces counts as no number just as a
    // missing one does.
    EXPECT_EQ("", fee.value("ref").toString().trimmed());
    EXPECT_EQ("First Bank", fee.value("payee").toString());
    EXPECT_EQ("Bank Fees", Line(fee, 0).value("account").toString());
    EXPECT_EQ("5.00", Line(fee, 0).value("amount").toString());

    EXPECT_EQ(0, Ticked()) << "every line that went in is unticked, the unticked one stayed out";
    // The size is asserted first because reading entry 1 of a shorter list would be out of range.
    // The row's own text is looked for in entry 1, not at the head of the log.
    ASSERT_GE(Posting().Journal.Log.size(), 2);
    EXPECT_TRUE(Posting().Journal.Log.at(1).contains("CLIENT PAYMENT (03/02/2024)"));
    QFile tail(LastTransactionsLogPath());
    ASSERT_TRUE(tail.open(QIODevice::ReadOnly));
    // The mask picks the owner's two bits and the read bits of the group and of others. Equality
    // therefore means that the owner can read and write the log and that neither the group nor
    // others can read it.
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner,
              tail.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
}

// Each rule page gives its own party: the deposit page its customer, the debit page its vendor; a
// rule whose party is marked empty leaves the default in place.
TEST_F(QBDPostingTest, KeywordRulesGiveTheirPagesParty)
{
    AddAccount(QStringLiteral("Consulting Income"), atIncome);
    AddAccount(QStringLiteral("Rent Expense"), atExpense);
    AddCustomer(QStringLiteral("Globex"));
    Rule(Module->Table_Deposit_Rules_Mem, QStringLiteral("PAYMENT"), QStringLiteral("Consulting Income"),
         QStringLiteral("CUSTOMER_ACCOUNT"), QStringLiteral("Globex"));
    // An empty party is passed on purpose: the rule still decides the account, Rent Expense, while
    // the payee falls back to the default vendor, Paper Co. The FEE rule below names its party and
    // so replaces that default.
    Rule(Module->Table_Debit_Rules_Mem, QStringLiteral("RENT"), QStringLiteral("Rent Expense"), QStringLiteral("VENDOR_ACCOUNT"),
         QString());
    Rule(Module->Table_Debit_Rules_Mem, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"),
         QStringLiteral("First Bank"));
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"},
           {"03/03/2024", "OFFICE RENT", "-30.00"},
           {"03/04/2024", "MONTHLY FEE", "-5.00"}});
    Post();

    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(3, txns.size());
    const QJsonObject dep = txns.at(0).toObject();
    EXPECT_EQ("Consulting Income", Line(dep, 0).value("account").toString());
    EXPECT_EQ("Globex", Line(dep, 0).value("entity").toString());
    const QJsonObject rent = txns.at(1).toObject();
    EXPECT_EQ("Rent Expense", Line(rent, 0).value("account").toString());
    EXPECT_EQ("Paper Co", rent.value("payee").toString()) << "an empty vendor keeps the default";
    const QJsonObject fee = txns.at(2).toObject();
    EXPECT_EQ("Bank Fees", Line(fee, 0).value("account").toString());
    EXPECT_EQ("First Bank", fee.value("payee").toString());
}

// The posting needs no window: the session's view hears the heading and the bar's lines done of
// total, and a session with no view at all posts the same way.
TEST_F(QBDPostingTest, ASessionTellsItsViewTheProgressAndPostsWithoutOne)
{
    Lines(kCrashLines);
    Post();
    ASSERT_EQ(4, Qbd.Transactions().size());
    EXPECT_TRUE(View.Heading.startsWith("Sending ")) << View.Heading.toStdString();
    // Checked before the comparison with Done, since a bar that was never started would have 0 of
    // 0 and pass the next line.
    EXPECT_GT(View.Total, 0);
    EXPECT_EQ(View.Total, View.Done) << "the bar ends on the table's last line";
    EXPECT_TRUE(View.Calls.contains("ShowProgress:1")) << View.Calls.join(" ").toStdString();

    // A second session over the same data module, given no view. It needs its own kit objects and
    // its own statement account, because nothing set on the fixture's session carries over to it.
    TPostingSession silent(Module.get());
    silent.CreateKitObjects();
    silent.Statement.Account = QStringLiteral("Checking");
    Lines({{"03/10/2024", "SECOND CLIENT PAYMENT", "40.00"}, {"03/11/2024", "SECOND OFFICE RENT", "-30.00"}});
    TDataModule1 &dm = *Module;
    // The posting is called directly here, so the ticked rows have to be sorted into the check,
    // withdrawal and deposit tables first. Without this step the two new rows would not be in the
    // tables that the posting works through.
    SortTickedLines(*dm.Table_Client_Transactions, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                    false, false);
    PostQBDLines(silent);
    // Four transactions are there from the first send, and the two new rows make six. A row of the
    // first send going in again would push the count above that.
    EXPECT_EQ(6, Qbd.Transactions().size()) << "the session without a view posted its two lines";
}

TEST_F(QBDPostingTest, CardChargesAndCreditsUseTheCardObjects)
{
    Posting().Statement.Account = QStringLiteral("Visa");
    // The statement counts as a card statement through this text value, set together with the
    // account name; the name "Visa" alone is not what the test relies on.
    Posting().Statement.CreditCard = QStringLiteral("Yes");
    Lines({{"03/02/2024", "PAPER STORE", "30.00"}, {"03/03/2024", "REFUND PAPER STORE", "-25.00"}});
    Post();
    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(2, txns.size());
    EXPECT_EQ("cccharge", txns.at(0).toObject().value("kind").toString());
    EXPECT_EQ("cccredit", txns.at(1).toObject().value("kind").toString());
    EXPECT_EQ("Visa", txns.at(0).toObject().value("account").toString());
    EXPECT_EQ("30.00", Line(txns.at(0).toObject(), 0).value("amount").toString());
    EXPECT_EQ("Paper Co", txns.at(0).toObject().value("payee").toString());
    EXPECT_EQ("25.00", Line(txns.at(1).toObject(), 0).value("amount").toString());
    EXPECT_EQ("Acme", txns.at(1).toObject().value("payee").toString()) << "a card credit names the customer";
    EXPECT_EQ(0, Ticked());
}

// All ticked rows go into a single entry. Money in credits the other account and money out debits
// it, so 100.00 becomes a credit to Office and -40.00 a debit of 40.00 to the same account.
TEST_F(QBDPostingTest, JournalEntryTakesEveryTickedLineBySide)
{
    // The argument chooses the way of posting: true for a journal entry, false for separate lines.
    Client(true);
    // Journal entries take their rules from this one table, for money in and out alike, where
    // separate lines read the deposit and the debit pages.
    Rule(Module->Table_Rules_Mem, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"),
         QString());
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"},
           {"03/03/2024", "CHECK 77", "-40.00"},
           {"03/05/2024", "MONTHLY FEE", "-5.00"},
           {"03/06/2024", "COFFEE SHOP", "-7.25", false}});
    Post();
    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(1, txns.size());
    const QJsonObject je = txns.at(0).toObject();
    EXPECT_EQ("V.A.R.O.", je.value("ref").toString());
    // The entry has one date for all its lines, 31 March, although its last ticked row is of 5
    // March. The rows' own dates are kept in the memos of the journal lines.
    EXPECT_EQ("2024-03-31", je.value("date").toString());
    const QJsonArray lines = je.value("lines").toArray();
    // Three ticked rows and two lines for the bank account itself, one for money in and one for
    // money out, make five. The row left unticked must not remain as a blank sixth line.
    ASSERT_EQ(5, lines.size()) << "the unticked line's place is cut off";
    QStringList seen;
    // Each line is flattened to "side account amount entity" so that it can be looked up wherever
    // it stands in the entry. An expected text ending in a space, such as "credit Office 100.00 ",
    // states that the line has no entity.
    for (const QJsonValue &v : lines) {
        const QJsonObject l = v.toObject();
        seen << l.value("side").toString() + " " + l.value("account").toString() + " " + l.value("amount").toString() + " "
                    + l.value("entity").toString();
    }
    EXPECT_TRUE(seen.contains("credit Office 100.00 ")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.contains("debit Office 40.00 "));
    EXPECT_TRUE(seen.contains("debit Bank Fees 5.00 Paper Co")) << "a rule without a name takes the firm's vendor";
}

// An empty journal must not reach QuickBooks as an entry without lines. The send ends without an
// exception, and the Activity window tells the user why nothing was added.
TEST_F(QBDPostingTest, JournalWithNothingTickedAddsNoEntry)
{
    Client(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00", false}});
    Post();
    EXPECT_EQ(0, Qbd.Transactions().size());
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().join("\n").contains("Nothing was left to send"));
}

// The journal log cannot be written (its name is taken by a folder): before a journal entry that
// stops the send with nothing in QuickBooks and every line still ticked; separate lines, already in
// QuickBooks when the log comes, end sent.
TEST_F(QBDPostingTest, AJournalLogThatCannotBeWrittenStopsOnlyAJournalEntry)
{
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal entry" : "separate lines");
        Client(journal);
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/05/2024", "MONTHLY FEE", "-5.00"}});
        // Transactions are counted as a difference, so what an earlier round left in QuickBooks
        // does not matter to the round being checked.
        const int before = Qbd.Transactions().size();
        const QString log = LastTransactionsLogPath();
        // A file at this path would make mkpath fail, so it goes first. The folder that then takes
        // its place has the log's exact name and cannot be opened for writing.
        QFile::remove(log);
        ASSERT_TRUE(QDir().mkpath(log));
        // The folder is removed when the round ends, also when an assertion leaves the test early.
        // Otherwise it would still block the log for whatever runs next.
        const auto unblock = qScopeGuard([log] { QDir().rmdir(log); });
        if (journal) {
            try {
                Post();
                // Reached only if Post returned normally. The failure is recorded without ending
                // the test, so the count and the ticks below are still checked.
                ADD_FAILURE() << "the entry went on without its log";
            } catch (const std::exception &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains("LastTransactionsLog.txt")) << e.what();
            }
            EXPECT_EQ(before, Qbd.Transactions().size()) << "no entry without its log";
            EXPECT_EQ(2, Ticked());
        } else {
            // No exception is expected here: both rows are already in QuickBooks when the log is
            // written. Stopping with them still ticked would invite a second send of the same two
            // rows, so they must end unticked.
            Post();
            EXPECT_EQ(before + 2, Qbd.Transactions().size());
            EXPECT_EQ(0, Ticked());
        }
    }
}

// The fill alone: the entry in the buffer as the posting would send it, nothing in QuickBooks, and
// the progress bar at each table's end although the clock never gave it a tenth of a second.
TEST_F(QBDPostingTest, JournalFillBuildsTheEntryAndSendsNothing)
{
    TTestClockScope clock;
    Client(true);
    Rule(Module->Table_Rules_Mem, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"),
         QString());
    // The descriptions are kept in a list of their own because constData gives a pointer into each
    // array's buffer. That list has to live until the rows have been loaded.
    QList<QByteArray> fees;
    for (int i = 0; i < 250; ++i)
        fees << QByteArray("MONTHLY FEE ") + QByteArray::number(i);
    QList<TLine> lines = {{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "CHECK 77", "-40.00"}};
    for (const QByteArray &fee : std::as_const(fees))
        lines.append({"03/05/2024", fee.constData(), "-5.00"});
    lines.append({"03/06/2024", "COFFEE SHOP", "-7.25", false});
    Lines(lines);
    TDataModule1 &dm = *Module;
    // The fill is called without the rest of the posting, so the sorting that must come before it
    // is done here by hand.
    SortTickedLines(*dm.Table_Client_Transactions, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                    false, false);

    FillQBDJournal(Posting());

    EXPECT_EQ(0, Qbd.Transactions().size());
    const TJELineBuffer &je = JournalBuffer();
    // The count is 2 account lines, 1 deposit, 1 check and 250 fees, which makes 254. COFFEE SHOP
    // is unticked and adds nothing.
    ASSERT_EQ(254, je.JournalLineCount()) << "the two account lines and the ticked lines, the unticked one cut off";
    EXPECT_EQ("Checking", je.JournalLineAccountName(0));
    EXPECT_EQ("Office", je.JournalLineAccountName(1));
    EXPECT_EQ(jltCredit, je.JournalLineType(1));
    EXPECT_EQ("100.00", je.JournalLineAmount(1));
    EXPECT_EQ("CLIENT PAYMENT (03/02/2024)", je.JournalLineMemo(1));
    EXPECT_EQ("Checking", je.JournalLineAccountName(2));
    EXPECT_EQ(jltDebit, je.JournalLineType(3));
    EXPECT_EQ("40.00", je.JournalLineAmount(3));
    for (int i = 4; i < 254; ++i) {
        EXPECT_EQ("Bank Fees", je.JournalLineAccountName(i)) << i;
        EXPECT_EQ("Paper Co", je.JournalLineEntityName(i)) << i;
        EXPECT_EQ(jltDebit, je.JournalLineType(i)) << i;
        EXPECT_EQ("5.00", je.JournalLineAmount(i)) << i;
    }
    // The bar counts one table at a time and starts afresh for each, so the last total is the 250
    // withdrawals and not all 252 ticked rows.
    EXPECT_EQ(250, View.Total);
    EXPECT_EQ(250, View.Done) << "the bar ends on the table's last line";
}

// Each line's rule is found on its upper-cased description, plain ASCII or not, and its memo keeps
// the description as the hand-off wrote it with the line's date, a check's date as MM/dd/yyyy.
TEST_F(QBDPostingTest, JournalFillReadsEachLineAsWritten)
{
    Client(true);
    TMemTable *rules = Module->Table_Rules_Mem;
    Rule(rules, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"), QString());
    Rule(rules, QStringLiteral("CAF\u00C9"), QStringLiteral("Meals"), QStringLiteral("VENDOR_ACCOUNT"), QString());
    // The sharp s has no single capital here: upper-casing turns it into SS, so "straße 5 parking"
    // becomes "STRASSE 5 PARKING" and this rule fits. A comparison letter by letter would miss it.
    Rule(rules, QStringLiteral("STRASSE"), QStringLiteral("Travel"), QStringLiteral("VENDOR_ACCOUNT"), QString());
    Rule(rules, QStringLiteral("SHOP"), QStringLiteral("Supplies"), QStringLiteral("VENDOR_ACCOUNT"), QString());
    // Each case pairs a row with the memo and account expected for it. The text with the sharp s
    // is written as two adjoining literals because a hex escape takes every hex digit that
    // follows, and the next letter, e, is one. CHECK 102 matches no rule and shows the default
    // account.
    const struct
    {
        TLine Line;
        const char *Memo;   // Latin-1, as the line
        const char *Account;
    } cases[] = {
        {{"03/02/2024", "client payment", "100.00"}, "client payment (03/02/2024)", "Office"},
        {{"03/04/2024", "Monthly fee", "-5.00"}, "Monthly fee (03/04/2024)", "Bank Fees"},
        {{"03/05/2024", "MONTHLY FEE", "-6.00"}, "MONTHLY FEE (03/05/2024)", "Bank Fees"},
        {{"03/06/2024", "caf\xe9 roma", "-7.00"}, "caf\xe9 roma (03/06/2024)", "Meals"},
        {{"03/07/2024", "stra\xdf" "e 5 parking", "-3.00"}, "stra\xdf" "e 5 parking (03/07/2024)", "Travel"},
        {{"3/8/2024", "CHECK 101 shop", "-20.00"}, "Check 101 shop (03/08/2024)", "Supplies"},
        {{"12/31/1999", "CHECK 102", "-21.00"}, "Check 102 (12/31/1999)", "Office"},
    };
    QList<TLine> lines;
    for (const auto &c : cases)
        lines << c.Line;
    Lines(lines);
    TDataModule1 &dm = *Module;
    SortTickedLines(*dm.Table_Client_Transactions, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                    false, false);
    // Makes sure that both CHECK rows really went to the checks table. If they were taken for
    // withdrawals, the memos built for checks would go untested.
    ASSERT_EQ(2, dm.Table_Client_Checks->RecordCount());

    FillQBDJournal(Posting());

    const TJELineBuffer &je = JournalBuffer();
    ASSERT_EQ(int(std::size(cases)) + 2, je.JournalLineCount());
    // The buffer follows the order of the tables and not that of the cases, so lines are found by
    // memo. This needs a different memo for each case, which is why the two fee rows differ in
    // case and in date.
    QMap<QString, QString> accountOfMemo;
    for (int i = 0; i < je.JournalLineCount(); ++i)
        accountOfMemo.insert(je.JournalLineMemo(i), je.JournalLineAccountName(i));
    for (const auto &c : cases) {
        const QString memo = QString::fromLatin1(c.Memo);
        ASSERT_TRUE(accountOfMemo.contains(memo)) << memo.toStdString();
        EXPECT_EQ(QLatin1String(c.Account), accountOfMemo.value(memo)) << memo.toStdString();
    }
}

// The entry holds at most 1024 lines and two of them belong to the bank account. So 1022 rows fill
// it exactly, while 1023 rows would need 1025 lines and have to be sent in parts.
TEST_F(QBDPostingTest, LongJournalGoesInOneEntryUpTo1022LinesAndInPartsAbove)
{
    Client(true);
    for (const int n : {1022, 1023}) {
        QList<TLine> lines;
        QList<QByteArray> texts;
        texts.reserve(n * 2);
        for (int i = 0; i < n; ++i) {
            // Texts and amounts share one list: row i has its description at 2i and its amount at
            // 2i + 1. Amounts alternate between 1.00 and -1.00, so both account lines are needed
            // and the limit is met with both in place.
            texts << QByteArray::number(i).prepend("SHOP ") << QByteArray(i % 2 ? "-1.00" : "1.00");
        }
        for (int i = 0; i < n; ++i)
            lines.append({"03/02/2024", texts.at(2 * i).constData(), texts.at(2 * i + 1).constData()});
        Lines(lines);
        const int before = Qbd.Transactions().size();
        Post();
        const QJsonArray txns = Qbd.Transactions();
        // The entry of the first round is still in QuickBooks during the second, so only the
        // growth counts: one transaction for 1022 rows, two for 1023.
        EXPECT_EQ(n == 1022 ? 1 : 2, txns.size() - before) << n;
        if (n == 1023) {
            EXPECT_EQ(0, Ticked()) << "each part unticks its rows";
            EXPECT_EQ(2, Posting().Run.Split.PartsIn);
        }
    }
}

// Two adds fail and the third succeeds, all with one request id. That id is what ties the resends
// to the first attempt, and QuickBooks must end with a single deposit however often the add was
// sent.
TEST_F(QBDPostingTest, UnexpectedErrorsAreResentWithTheSameRequestId)
{
    // The waits between the resends are spent on the test clock, so they can be added up below
    // without the test really taking that long.
    TTestClockScope clock;
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    Qbd.FailNextAdds(699, 2);
    Post();
    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(1, txns.size());
    // The id is read from the deposit that went in, and then looked for in the raw requests. Only
    // deposit adds are counted, which gives 3: two that failed and one that was taken.
    const QString id = txns.at(0).toObject().value("request_id").toString();
    int carrying = 0;
    for (const QByteArray &body : Qbd.RequestBodies())
        if (body.contains("DepositAddRq") && body.contains(id.toUtf8()))
            ++carrying;
    EXPECT_EQ(3, carrying);
    // The waits are 3 and then 10 seconds, 13,000 ms in all. The check is a lower bound, so other
    // short waits during the send do not upset it.
    EXPECT_GE(clock.Clock().SleptMs(), 3000 + 10000) << "the two waits before the resends";
}

// Just one add is set to fail, so a single resend would have succeeded and both payments would be
// in. No transaction and two ticked rows therefore show that the error came out at the first
// failure and that nothing was sent after it.
TEST_F(QBDPostingTest, ClosedConnectionIsRaisedAtOnceWhenTheFirmSwitchedItsResendOff)
{
    TTestClockScope clock;
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\nRetry822=0\r\n"));
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "OTHER PAYMENT", "10.00"}});
    Qbd.FailNextAdds(822, 1);
    EXPECT_ANY_THROW(Post());
    EXPECT_EQ(0, Qbd.Transactions().size());
    EXPECT_EQ(2, Ticked());
}

// The closing date itself is closed too: with 2 March as the date, the row of 2 March is refused
// and the one of 3 March is allowed.
TEST_F(QBDPostingTest, AddsOnOrBeforeTheClosingDateAreRefusedWithItsText)
{
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"closing_date", "2024-03-02"}}));
    Lines({{"03/03/2024", "CLIENT PAYMENT", "100.00"}, {"03/02/2024", "OLD PAYMENT", "10.00"}});
    QString error;
    try {
        Post();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(error.contains(QLatin1String("closing date"), Qt::CaseInsensitive)) << error.toStdString();
    const QJsonArray txns = Qbd.Transactions();
    // Dates come as year, month and day with leading zeros, so comparing them as text is the same
    // as comparing them as dates.
    for (const QJsonValue &t : txns)
        EXPECT_GT(t.toObject().value("date").toString(), QStringLiteral("2024-03-02"));
    // Written to hold whichever row is sent first: if the allowed row went in, one stays ticked;
    // if the refusal came before it, both do.
    EXPECT_EQ(2 - txns.size(), Ticked()) << "the refused line stays ticked";
}

TEST_F(QBDPostingTest, WrongCompanyFileCardTriesAgainAfterTheSwitchOrStops)
{
    const QString need = QDir(Qbd.DataDir()).absoluteFilePath(QStringLiteral("Tavrel Demo Company.qbw"));
    Local(Module->Table_Quickbooks);
    // The client's company file is stored as a folder and a file name. The folder needs its
    // closing slash, which the text adds after the first value.
    Module->Table_Quickbooks->LoadFromJson(QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Acme","QB_FILE_PATH":"%1/","QB_FILE_NAME":"%2"}])")
                                               .arg(QFileInfo(need).absolutePath(), QFileInfo(need).fileName()));
    Module->Table_Quickbooks->First();
    EXPECT_TRUE(OpenCompanyFileIsTheClients(Posting())) << "the client's file is open";

    ASSERT_EQ(200, Qbd.Control("state", {{"open_file", "/srv/books/Other Company.qbw"}}));
    int shown = 0;
    // The hook plays the user: while the card is up it switches QuickBooks to the right file, then
    // answers "Try again". The check must look at the open file anew after the answer; a
    // remembered result would show the card a second time.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        ++shown;
        EXPECT_EQ("Wrong company file open", card.Title);
        RenderWidgetToPng(card.Window, ArtifactPng("processing", "card_wrong_company_file"));
        Qbd.Control("state", {{"open_file", need}});
        return CardResult::Ok;   // "Try again"
    });
    EXPECT_TRUE(OpenCompanyFileIsTheClients(Posting()));
    EXPECT_EQ(1, shown);

    ASSERT_EQ(200, Qbd.Control("state", {{"open_file", "/srv/books/Other Company.qbw"}}));
    // This time the file stays the wrong one and the user stops, so the check has to return false,
    // which tells the caller to send nothing.
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Yes; });   // "Stop for now"
    EXPECT_FALSE(OpenCompanyFileIsTheClients(Posting()));

    // A session without a view has no one to switch the file: it stops at once, showing nothing,
    // where "Try again" would ask QuickBooks for ever.
    shown = 0;
    SetCardAnswerHook([&](const TCardShowing &) -> std::optional<int> {
        ++shown;
        return CardResult::Cancel;
    });
    TPostingSession silent(Module.get());
    silent.CreateKitObjects();
    EXPECT_FALSE(OpenCompanyFileIsTheClients(silent));
    EXPECT_EQ(0, shown);
}

// The typed name is matched without regard to case or outer spaces and then replaced by
// QuickBooks' own spelling, as in "  Checking " to "Checking". The statement must carry that
// spelling afterwards, since it is the account the transactions name.
TEST_F(QBDPostingTest, StatementAccountIsSettledAsQuickBooksSpellsIt)
{
    // Savings is made inactive first, so the SAVINGS case also shows that an inactive account is
    // found and does not lead to the pick dialog.
    Qbd.Control("active", {{"kind", "Account"}, {"name", "Savings"}, {"active", false}});
    const struct
    {
        const char *Typed;
        const char *Posts;
    } cases[] = {{"checking", "Checking"}, {"  Checking ", "Checking"}, {"SAVINGS", "Savings"}};
    for (const auto &c : cases) {
        Posting().Statement.Account = QLatin1String(c.Typed);
        EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0)) << c.Typed;
        EXPECT_EQ(QLatin1String(c.Posts), Posting().Statement.Account) << c.Typed;
    }

    // Not found: the pick dialog answers; cancelled, nothing is sent.
    QString asked;
    SetPickDestinationHook([&](const QString &account, int, QWidget *, const QStringList &list, TDestinationChoice &choice) {
        asked = account;
        EXPECT_TRUE(list.contains("Checking"));
        choice.Chosen = QStringLiteral("Savings");
        return true;
    });
    Posting().Statement.Account = QStringLiteral("Chase 4411");
    EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ("Chase 4411", asked);
    EXPECT_EQ("Savings", Posting().Statement.Account);

    // Returning false is the user closing the dialog without a choice. The account must then count
    // as not settled, and the Activity window names the statement account that was left without a
    // destination.
    SetPickDestinationHook([](const QString &, int, QWidget *, const QStringList &, TDestinationChoice &) { return false; });
    Posting().Statement.Account = QStringLiteral("Chase 4411");
    EXPECT_FALSE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    const QString memo = fCommunication()->MemoCommunication()->Lines().join("\n");
    EXPECT_TRUE(memo.contains("Not sent: no QuickBooks bank account was chosen for") && memo.contains("Chase 4411")) << memo.toStdString();

    // CreateNew asks for an account under the chosen name, not for an existing one, so the call
    // has to create it before it can succeed.
    SetPickDestinationHook([](const QString &, int, QWidget *, const QStringList &, TDestinationChoice &choice) {
        choice.Chosen = QStringLiteral("Chase 4411");
        choice.CreateNew = true;
        return true;
    });
    EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    // The same name again with two spaces and in lower case, now with no hook to answer the
    // dialog. It can only be settled by finding the account just created, and it takes over that
    // account's spelling.
    Posting().Statement.Account = QStringLiteral("chase  4411");
    SetPickDestinationHook({});
    EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0)) << "created before";
    EXPECT_EQ("Chase 4411", Posting().Statement.Account);

    // With creation approved for the run, the missing card account is made without the dialog. The
    // flag is then cleared and the call repeated: the second success shows that the account really
    // exists and was not merely waved through.
    Posting().Run.AccountCreateApproved = true;
    Posting().Statement.Account = QStringLiteral("Amex 1009");
    EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch3, *Posting().iqbAccount3, 1));
    Posting().Run.AccountCreateApproved = false;
    EXPECT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch3, *Posting().iqbAccount3, 1));
}

// The setting is held between 10 and 1024: 5 is raised to 10 and 5000 is lowered to 1024. Zero is
// not raised to 10 but counts as not set, so it gives 1000, as a missing line or a missing file
// does.
TEST_F(QBDPostingTest, PartLimitFromTheSetting)
{
    const struct
    {
        const char *Ini;
        int Limit;
    } cases[] = {{"JournalPartLines=5", 10}, {"JournalPartLines=5000", 1024}, {"JournalPartLines=0", 1000}, {"", 1000}};
    for (const auto &c : cases) {
        WriteIni(QStringLiteral("[Posting]\r\n%1\r\n").arg(QLatin1String(c.Ini)));
        EXPECT_EQ(c.Limit, JournalPartLimit(Module->FDataDir)) << c.Ini;
    }
    QFile::remove(DataFile("tavrel.ini"));
    EXPECT_EQ(1000, JournalPartLimit(Module->FDataDir));
}

TEST_F(QBDPostingTest, JournalLinesMustBeTheirRows)
{
    TDataModule1 &dm = *Module;
    // Sets up the smallest journal that has a row behind it: one deposit of 100 and a buffer of
    // three lines, the two account lines and the row's line at index 1. The other tables are
    // emptied so that no leftover row has to be matched.
    const auto build = [&](const QString &memoDate, const QString &amount) {
        TMemTable &d = *dm.Table_Client_Deposits;
        d.EmptyDataSet();
        d.Append();
        d.FieldByName("Date").SetAsString("03/02/2024");
        d.FieldByName("Description").SetAsString("SHOP");
        d.FieldByName("Total").SetAsCurrency(Currency::FromText(u"100"));
        d.Post();
        dm.Table_Client_Checks->EmptyDataSet();
        dm.Table_Client_Withdraws->EmptyDataSet();
        TJELineBuffer &je = JournalBuffer();
        je.Reset();
        je.SetJournalLineCount(3);
        je.SetJournalLineMemo(1, "SHOP (" + memoDate + ")");
        je.SetJournalLineAmount(1, amount);
    };
    // The rule in numbers: 100.004 still fits a row of 100, as it is the same amount to the cent,
    // while 100.01 does not. A line with the right amount but another date than its row is refused
    // too.
    const struct
    {
        const char *Date;
        const char *Amount;
        bool Fits;
    } cases[] = {{"03/02/2024", "100.004", true}, {"03/02/2024", "100.01", false}, {"03/03/2024", "100.00", false}};
    for (const auto &c : cases) {
        build(QLatin1String(c.Date), QLatin1String(c.Amount));
        if (c.Fits) {
            EXPECT_NO_THROW(CheckJournalLinesMatchRows(Posting(), "U-41")) << c.Amount;
            // A line that fits is also linked to its row, and that link is what shows it as
            // matched; the absence of an exception alone would not.
            EXPECT_TRUE(JournalBuffer().RowRef(1).Valid);
        } else {
            EXPECT_THROW(CheckJournalLinesMatchRows(Posting(), "U-41"), EJESplitRefused) << c.Date << " " << c.Amount;
        }
    }
    // The buffer still holds the last case, with the wrong date, so the parts must be refused as
    // well. The counters start at -1 so that a 0 in sent can only have been written by the call.
    int parts = -1, sent = -1;
    EXPECT_THROW(PostJournalInParts(Posting(), "U-41", parts, sent), EJESplitRefused);
    EXPECT_EQ(0, sent);
    EXPECT_EQ(0, Qbd.Transactions().size()) << "nothing is sent";
}

// The working card's count of a journal entry's filling and of a line-by-line send moves about ten
// times a second, on the first line and on the last, not once a line.
TEST_F(QBDPostingTest, CardCountsStepAboutEveryTenthOfASecond)
{
    // One case counts the filling of a journal entry and the other the lines sent. The line count
    // also steps on its very first line, which is why its bounds are one higher. For the filling
    // no first text is checked.
    const struct
    {
        bool Lines;
        const char *First, *Last;
        int Least, Most;
    } cases[] = {
        {false, nullptr, "Getting the transactions ready, 3,000 of 3,000", 9, 12},
        {true, "1 of 3,000 transactions are in QuickBooks", "3,000 of 3,000 transactions are in QuickBooks", 10, 13},
    };
    for (const auto &c : cases) {
        TTestClockScope clock;
        ResetJournalCardUpdatesForTests();
        TPostingSession::TJournal &card = Posting().Journal;
        card.EntryWork = !c.Lines;
        card.LinesWork = c.Lines;
        card.EntryDone = card.LinesDone = 0;
        card.EntryTotal = card.LinesTotal = 3000;
        // Both step times start at the present moment, so the first tenth of a second is measured
        // from here and not from a time left by an earlier case.
        card.EntryStepAt = card.LinesStepAt = TClock::TickCount();
        for (int i = 0; i < 3000; ++i) {
            // One millisecond passes for every third line, so 3,000 lines take 1,000 ms. A step
            // each 100 ms gives about ten updates, far from the 3,000 that one update a line would
            // make.
            if (i % 3 == 0)
                clock.Clock().Advance(1);
            StepLineProgress(Posting());
        }
        EXPECT_GE(JournalCardUpdatesForTests(), c.Least) << c.Last;
        EXPECT_LE(JournalCardUpdatesForTests(), c.Most) << c.Last;
        if (c.First) {
            EXPECT_EQ(c.First, JournalCardStepsForTests().first());
        }
        EXPECT_EQ(c.Last, JournalCardStepsForTests().last());
        // Both marks are cleared, so that the session does not go on looking as if a count were
        // running.
        card.EntryWork = card.LinesWork = false;
    }
}

// Line by line the bar moves on the first line, then ten times a second, and on the last line; a
// send that stops between two moves leaves it at the lines that went in.
TEST_F(QBDPostingTest, TheBarMovesTenTimesASecondAndEndsOnTheLinesThatWentIn)
{
    // The texts are static so that the pointers in the returned rows outlive the call. Each call
    // clears them again, so the rows of one call have to be loaded before the next call is made.
    const auto march = [](int count, const char *amount) {
        static QList<QByteArray> texts;
        texts.clear();
        for (int i = 0; i < count; ++i)
            texts << QByteArray::number(i).prepend("PAYMENT ");
        QList<TLine> lines;
        for (int i = 0; i < count; ++i)
            lines.append({"03/02/2024", texts.at(i).constData(), amount});
        return lines;
    };
    TTestClockScope clock;
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\nRetry822=0\r\n"));
    // 25 ms a line: the bar moves about every fourth line.
    SetPostMarkAppendProbeForTests([&clock](const QString &) { clock.Clock().Advance(25); });
    // Taken off at the end of the test, also after a failed assertion. The probe refers to the
    // clock above, which no longer exists once the test has returned.
    const auto probe = qScopeGuard([] { SetPostMarkAppendProbeForTests({}); });

    Lines(march(40, "5.00"));
    View.DoneValues.clear();
    Post();
    ASSERT_EQ(40, Qbd.Transactions().size());
    QList<int> moves = View.DoneValues;
    moves.removeAll(0);   // each table's pass starts the bar at nothing
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(40, moves.last()) << "the bar ends on the table's last line";
    EXPECT_EQ(1, moves.first());
    // Forty lines at 25 ms take one second, which gives about ten moves, plus the first and the
    // last line. The bounds of 9 and 14 leave room for where the tenths happen to fall.
    EXPECT_GE(moves.size(), 9);
    EXPECT_LE(moves.size(), 14) << "not once a line";

    // The fifth add fails: four lines are in, between two of the bar's moves.
    const int before = int(Qbd.Transactions().size());
    Qbd.FailNextAdds(3000, 1, false, 4);
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Ok; });
    Lines(march(10, "6.00"));
    View.DoneValues.clear();
    try {
        Post();
    } catch (...) {
    }
    SetCardAnswerHook({});
    EXPECT_EQ(4, int(Qbd.Transactions().size()) - before);
    ASSERT_FALSE(View.DoneValues.isEmpty());
    EXPECT_EQ(4, View.DoneValues.last()) << "the bar stands at the lines that went in";
}

// The 1,100 rows do not fit one entry and go as two parts. With two parts counted as in from
// before, the new ones are parts 3 and 4 of 4, while the closing note speaks only of the 2 parts
// of this send.
TEST_F(QBDPostingTest, PartsNumberOnAfterThoseAlreadyInAndLeaveANote)
{
    Client(true);
    QList<QByteArray> texts;
    QList<TLine> lines;
    for (int i = 0; i < 1100; ++i)
        texts << QByteArray::number(i).prepend("SHOP ");
    for (int i = 0; i < 1100; ++i)
        lines.append({"03/02/2024", texts.at(i).constData(), i % 2 ? "-2.00" : "2.00"});
    Lines(lines);
    // Makes this send look like the continuation of one that already brought two parts in. It has
    // to be set before Post, since the numbering starts from it.
    Posting().AutoResume.Chain.PartsIn = 2;
    Post();
    EXPECT_EQ(2, Qbd.Transactions().size());
    const QStringList steps = JournalCardStepsForTests();
    // The card shows other steps too, so the text is searched for among all of them. The number of
    // transactions in the middle is left open; the part number and the parts already in are what
    // must be right.
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const QString &s) {
        return s.startsWith("Part 3 of 4, ") && s.endsWith(" transactions. Parts 1 and 2 are in QuickBooks.");
    })) << steps.join(" | ").toStdString();
    EXPECT_EQ(QStringList{"Sent in 2 parts|All 1,100 transactions are in QuickBooks."}, View.Notes) << "the note at the lines";
    // Draws the card with fixed texts for the picture only; nothing is read back from the send
    // above.
    const QImage card = RenderWorkCard({"Sending the journal entries", "Part 3 of 4, 1,000 transactions. Parts 1 and 2 are in "
                                        "QuickBooks.", "Acme", "Checking", "QuickBooks Desktop"},
                                       2, 4, 2);
    card.save(ArtifactPng("processing", "work_card_journal_parts"));
}

} // namespace

// Esc during a send reaches it through the wait loop and stops it between two lines: the line in
// QuickBooks at that moment is in and marked, nothing after it went, the marks are on disk, and Esc
// asked nothing else (no exit question).
TEST_F(QBDPostingTest, EscStopsTheSendBetweenTwoLinesWithEveryPostedLineMarked)
{
    Lines({{"03/02/2024", "PAYMENT ONE", "10.00"},
           {"03/03/2024", "PAYMENT TWO", "20.00"},
           {"03/04/2024", "PAYMENT THREE", "30.00"},
           {"03/05/2024", "PAYMENT FOUR", "40.00"}});
    int cards = 0;
    // Any card at all is counted, with Cancel as the answer, so an exit question caused by Esc
    // would show in the count at the end and would not hold up the test.
    SetCardAnswerHook([&cards](const TCardShowing &) -> std::optional<int> {
        ++cards;
        return CardResult::Cancel;
    });
    QStringList marked;
    // Esc goes to the window the view names for the send: a plain one of the test's own here.
    QWidget stopWindow;
    View.StopWindow = &stopWindow;
    // The probe runs when a posted line is being marked. The key press is put in the queue and not
    // delivered at once, so it takes effect only when the send next lets events through. Only the
    // first mark queues it.
    SetPostMarkAppendProbeForTests([&stopWindow, &marked](const QString &key) {
        // The first line is in QuickBooks: the user presses Esc.
        if (marked.isEmpty())
            QCoreApplication::postEvent(&stopWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        marked.append(key);
    });
    const bool stopped = StoppedByEsc(Posting(), [&] { Post(); });
    SetPostMarkAppendProbeForTests({});
    ASSERT_TRUE(stopped) << "the stop is the silent abort";
    EXPECT_TRUE(Posting().Run.StopNote.contains("between two lines")) << Posting().Run.StopNote.toStdString();
    EXPECT_FALSE(Posting().Run.StopRequested) << "the request was used up";
    const QJsonArray txns = Qbd.Transactions();
    // The exact number is not fixed, because it depends on when the queued key is handled. At
    // least the first line is in, and fewer than four must be, or the send was not stopped at all.
    ASSERT_GE(txns.size(), 1);
    ASSERT_LT(txns.size(), 4) << "the send stopped before the last line";
    EXPECT_EQ(marked.size(), txns.size()) << "every line in QuickBooks is marked";
    EXPECT_EQ(Ticked(), 4 - txns.size());
    // Marks are written in the order in which the lines went in, so the first mark belongs to the
    // first transaction and so on. A mark's key contains the line's description, which is matched
    // with the memo.
    for (qsizetype i = 0; i < txns.size(); ++i)
        EXPECT_TRUE(marked.at(i).contains(txns.at(i).toObject().value("memo").toString()));
    // The marks are on disk: the lines loaded again take them back.
    Lines({{"03/02/2024", "PAYMENT ONE", "10.00"},
           {"03/03/2024", "PAYMENT TWO", "20.00"},
           {"03/04/2024", "PAYMENT THREE", "30.00"},
           {"03/05/2024", "PAYMENT FOUR", "40.00"}});
    // Loading the rows again ticks all four. Applying the state file then has to untick exactly
    // those in QuickBooks, which shows that the marks were read from disk and not from memory.
    TStatementContext context = StatementContextOf(Posting());
    TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
    EXPECT_EQ(Ticked(), 4 - txns.size());
    // Lets any event still in the queue be delivered before the cards are counted, so that a late
    // question cannot slip past the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(cards, 0) << "Esc was the send's, not the window's exit question";
}

// Each line's record is flushed while the next line is handed over and its qbXML made, and is on
// disk before that line's add goes: a record that can be written neither as an append nor whole
// stops the send before anything more goes to QuickBooks, after the first line as after the last.
TEST_F(QBDPostingTest, ARecordThatCannotReachTheDiskStopsTheSendBeforeTheNextLine)
{
    const QList<TLine> lines = {{"03/02/2024", "PAYMENT ONE", "10.00"},
                                {"03/03/2024", "PAYMENT TWO", "20.00"},
                                {"03/04/2024", "PAYMENT THREE", "30.00"}};
    // The two ends of the send: with the first record lost, one line is in and the other two are
    // held back; with the third lost, all three are in and no next line is left to hold back, yet
    // the send must still end with the error.
    for (const int failing : {1, 3}) {
        SCOPED_TRACE(failing == 1 ? "the first line's record" : "the last line's record");
        const qsizetype before = Qbd.Transactions().size();
        Lines(lines);
        TStatementContext context = StatementContextOf(Posting());
        // Lives for one round only, so the next round begins with a state file that can be written
        // again until its own failing record.
        const TRecordLostAt lost(TWorkState(context).GetTransactionStateFile(), failing);
        EXPECT_THROW(Post(), EWorkStateError);
        EXPECT_EQ(before + failing, Qbd.Transactions().size()) << "nothing went after the line whose record was lost";
        EXPECT_EQ(failing, lost.Marks);
    }
}

// Each way a send stops against QuickBooks gets its one card from AbortPosting, with what QuickBooks
// recorded before the stop: access refused (611), QuickBooks not running, the closing date before
// any line and after three, an error after 3 of 10 lines. Pictures of each card go to the artifacts.
TEST_F(QBDPostingTest, EachStopFromQuickBooksGetsItsCard)
{
    TTestClockScope clock;
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\nRetry822=0\r\n"));
    // Posting's cards as the program shows them.
    WireQuickBooksCards();
    QStringList titles, bodies;
    QString picture;
    // The hook keeps a reference to the picture's name, which each case sets before its send.
    // Titles and texts are gathered by card, so their number also tells how many cards were shown.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles.append(card.Title);
        QString text;
        for (TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            text += label->Caption() + QLatin1Char('\n');
        bodies.append(text);
        EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("processing", picture)));
        return CardResult::Ok;
    });
    // The texts are only ever added to, never cleared, because the rows of all cases are built
    // before the first of them is loaded and their pointers must all remain valid together.
    const auto march = [](int n, const char *firstDate = "03/20/2024") {
        QList<TLine> lines;
        static QList<QByteArray> keep;
        for (int i = 0; i < n; ++i) {
            keep.append(QByteArray("PAYMENT ") + QByteArray::number(i + 1));
            lines.append({i == 0 ? firstDate : "03/21/2024", keep.last().constData(), "10.00"});
        }
        return lines;
    };
    // A case names what goes wrong, the rows to send, and the outcome: the card's title, a piece
    // of its text and how many lines QuickBooks has recorded by then.
    struct TCase
    {
        const char *Picture;
        std::function<void()> Arrange;
        QList<TLine> Lines;
        const char *Title;
        int Recorded;
        const char *BodyHas;
    };
    const QList<TCase> cases = {
        {"stop_access_denied", [this] { Qbd.Control("state", {{"access_denied", true}}); }, march(2),
         "QuickBooks is blocking Tavrel", 0, "Nothing was changed."},
        {"stop_not_ready", [this] { Qbd.Control("state", {{"running", false}}); }, march(2), "QuickBooks isn't ready", 0, ""},
        {"stop_closing_date_none", [this] { Qbd.Control("state", {{"closing_date", "2024-03-25"}}); }, march(3),
         "The books are closed for this date", 0, "Set Date/Password"},
        // Deposits go before withdrawals: three deposits in, then the old withdrawal is refused.
        {"stop_closing_date_three", [this] { Qbd.Control("state", {{"closing_date", "2024-03-10"}}); },
         {{"03/20/2024", "PAID A", "1.00"}, {"03/21/2024", "PAID B", "2.00"}, {"03/22/2024", "PAID C", "3.00"},
          {"03/05/2024", "OLD FEE", "-4.00"}, {"03/23/2024", "LATER FEE", "-5.00"}},
         "The books are closed for this date", 3, "QuickBooks recorded 3 transactions of this statement before that"},
        {"stop_three_of_ten", [this] { Qbd.FailNextAdds(3000, 1, false, 3); }, march(10), "Posting stopped", 3,
         "QuickBooks recorded 3 transactions of this statement before it stopped."},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Picture);
        // Each case starts from a working QuickBooks, since the state set by the one before would
        // otherwise stop this send for the wrong reason.
        ASSERT_EQ(200, Qbd.Control("state", {{"running", true}, {"access_denied", false}, {"closing_date", ""}}));
        titles.clear();
        bodies.clear();
        picture = QLatin1String(c.Picture);
        Lines(c.Lines);
        const int before = int(Qbd.Transactions().size());
        // The fault is set after the rows are loaded and the transactions counted, so that it
        // meets the send alone.
        c.Arrange();
        Posting().Run.ChargePending = true;
        // Taken before the send, because posting unticks each line that goes in. In the last case
        // 10 are ticked at the start and 7 at the end, which agrees with the 3 recorded.
        Posting().Run.TickedAtStart = Ticked();
        Posting().Run.Busy = true;
        std::exception_ptr error;
        try {
            Post();
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << "the send stopped";
        // QuickBooks is back to normal before the card is made, so the card has to find its reason
        // in the saved exception; the state no longer shows it.
        ASSERT_EQ(200, Qbd.Control("state", {{"running", true}, {"access_denied", false}, {"closing_date", ""}}));
        EXPECT_EQ(c.Recorded, int(Qbd.Transactions().size()) - before);
        AbortPosting(Posting(), error);
        EXPECT_FALSE(Posting().Run.Busy);
        // The count of lines accepted before the stop is kept on the run and must agree with what
        // QuickBooks holds, as the card tells the user the same number.
        EXPECT_EQ(c.Recorded, Posting().Run.PartWayAccepted);
        EXPECT_EQ(int(c.Lines.size()) - c.Recorded, Ticked()) << "what went in is unticked, the rest stays ticked";
        ASSERT_EQ(1, titles.size()) << titles.join(" / ").toStdString();
        EXPECT_EQ(QLatin1String(c.Title), titles.at(0));
        EXPECT_TRUE(bodies.at(0).contains(QLatin1String(c.BodyHas))) << bodies.at(0).toStdString();
        EXPECT_EQ(0, View.WorkDepth) << "every working card the send opened is closed after the stop: "
                                     << View.WorkSteps.join(" / ").toStdString();
    }
    // The hooks put in place for the real cards are taken out again, so that they do not reach the
    // tests that follow.
    SetPostingCardHook({});
    SetAcctWaitCardHook({});
}

// A stop's card is asked of the session's view, which may answer it without a window; a session
// without a view explains the stop in the Activity window only and shows no card.
TEST_F(QBDPostingTest, AStopsCardGoesThroughTheViewAndASessionWithoutOneShowsNone)
{
    int shown = 0;
    SetCardAnswerHook([&shown](const TCardShowing &) -> std::optional<int> {
        ++shown;
        return CardResult::Ok;
    });
    // The view answers each card itself, so the hook for card windows above must never be called.
    // Its counter staying at 0 is the proof.
    View.Answer = [](const TPostingCardText &) -> std::optional<bool> { return true; };
    // A plain runtime error with no code of its own, so only the words of its message can mark it
    // as a closing-date stop.
    const std::exception_ptr closing =
        std::make_exception_ptr(std::runtime_error("The transaction is dated on or before the closing date of this company file."));
    Posting().Run.Busy = true;
    AbortPosting(Posting(), closing);
    EXPECT_EQ(QStringList{"inform:The books are closed for this date"}, View.Cards);
    ASSERT_EQ(1, View.CardTexts.size());
    EXPECT_EQ("Acme", View.CardTexts.at(0).Subtitle);
    EXPECT_EQ("TVWARN", View.CardTexts.at(0).Picture);
    EXPECT_EQ(0, shown) << "the view answered the card";

    TPostingSession silent(Module.get());
    silent.CreateKitObjects();
    silent.Run.Busy = true;
    // The first stop has already written to the Activity window. It is emptied so that the text
    // looked for below can only come from the session without a view.
    fCommunication()->MemoCommunication()->SetLines({});
    AbortPosting(silent, closing);
    // The run must be released even when there is nobody to show a card to; a session left busy
    // would still look as if it were sending.
    EXPECT_FALSE(silent.Run.Busy);
    EXPECT_EQ(0, shown) << "a session without a view shows no card";
    EXPECT_TRUE(fCommunication()->MemoCommunication()->Lines().join("\n").contains("It is safe to try again."));
}

// Three passing stops in a row resume by themselves, each going on with what was left; the fourth
// is explained by the summary of what got in over the tries.
TEST_F(QBDPostingTest, AfterThreeBusyTriesTheSummarySaysWhatGotIn)
{
    TTestClockScope clock;
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\nRetry822=0\r\n"));
    // Posting's cards as the program shows them; each card's title and text as shown.
    WireQuickBooksCards();
    struct TShownCard
    {
        QString Title, Body;
    };
    // Every card shown lands here, not just the summary. A size of 1 at the end therefore also
    // says that the three stops that were resumed showed no card.
    QList<TShownCard> summaries;
    SetCardAnswerHook([&summaries](const TCardShowing &card) -> std::optional<int> {
        QString text;
        for (TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            text += label->Caption() + QLatin1Char('\n');
        summaries.append({card.Title, text});
        EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("processing", "stop_summary_after_three_tries")));
        return CardResult::Ok;
    });
    QList<TLine> lines;
    QList<QByteArray> names;
    for (int i = 0; i < 10; ++i)
        names.append(QByteArray("PAYMENT ") + QByteArray::number(i + 1));
    for (const QByteArray &name : names)
        lines.append({"03/20/2024", name.constData(), "10.00"});
    Lines(lines);
    int resumes = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Two adds go through and the third fails, in every round. QuickBooks holds 2, 4, 6 and
        // then 8 lines, and each round begins with two fewer ticked: 10, 8, 6 and 4.
        Qbd.FailNextAdds(822, 1, false, 2);
        Posting().Run.ChargePending = true;
        Posting().Run.TickedAtStart = Ticked();
        std::exception_ptr error;
        try {
            Post();
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        // A true answer means that the stop was taken as a passing one and another try was
        // arranged. That try is called off and its work ended, because the loop does the next send
        // itself and two sends of the same lines must not overlap.
        if (TryAutoResume(Posting(), error)) {
            ++resumes;
            CancelResume();
            EndResumeWork(Posting());
            continue;
        }
        // Reached in the fourth round only, when no further try is granted and the stop has to be
        // explained.
        AbortPosting(Posting(), error);
    }
    EXPECT_EQ(3, resumes);
    EXPECT_EQ(8, Qbd.Transactions().size());
    EXPECT_EQ(2, Ticked());
    ASSERT_EQ(1, summaries.size());
    EXPECT_EQ("Posting stopped", summaries.at(0).Title);
    // The summary counts over the whole chain: 8 of 10. Counted from the last round alone it would
    // be 2 of the 4 lines that were still ticked.
    EXPECT_TRUE(summaries.at(0).Body.contains("QuickBooks has 8 of the 10 transactions of this statement."))
        << summaries.at(0).Body.toStdString();
    EXPECT_TRUE(summaries.at(0).Body.contains("tried again 3 times")) << summaries.at(0).Body.toStdString();
    SetPostingCardHook({});
    SetAcctWaitCardHook({});
}

// A fee line that the keyword rule "FEE" and an advanced rule both fit goes to QuickBooks Desktop
// where the review says it goes: the advanced rule, checked first, takes the large fee with its
// account and payee; its test fails for the small fee, which has no otherwise action, so the
// keyword rule takes that one.
TEST_F(QBDPostingTest, ALineBothAKeywordAndAnAdvancedRuleFitPostsAsTheReviewShows)
{
    using namespace keywordandadvanced;
    AddAccount(kAdvancedAccount, atExpense);
    AddVendor(kAdvancedPayee);
    Rule(Module->Table_Debit_Rules_Mem, QStringLiteral("FEE"), QStringLiteral("Bank Fees"), QStringLiteral("VENDOR_ACCOUNT"),
         QStringLiteral("First Bank"));
    const TAdvancedFeeRule advanced(7);
    // The review is asked first, with the same table of keyword rules that the posting will read,
    // so both sides are held to the same expected winners.
    advanced.ExpectTheReviewShowsEachWinner(Module->Table_Debit_Rules_Mem);
    QList<TLine> lines;
    for (const TFeeLine &fee : kFeeLines)
        lines.append({"03/05/2024", fee.Desc, fee.Total});
    Lines(lines);
    Post();

    const QJsonArray txns = Qbd.Transactions();
    ASSERT_EQ(txns.size(), 2);
    for (const QJsonValue &t : txns) {
        const QJsonObject check = t.toObject();
        SCOPED_TRACE(check.value("memo").toString().toStdString());
        // The fee is found by its memo and not by its position, so the check does not depend on
        // the order of posting. The pointer is asserted before use, as a memo that fits no fee
        // gives none.
        const TFeeLine *fee = FeeLineOf(check.value("memo").toString());
        ASSERT_TRUE(fee);
        EXPECT_EQ(check.value("payee").toString(), QString::fromLatin1(fee->Payee));
        EXPECT_EQ(Line(check, 0).value("account").toString(), QString::fromLatin1(fee->Account));
        // The expected amount is the row's total without its first character, the minus sign: a
        // row of -5.00 would be sent as 5.00.
        EXPECT_EQ(Line(check, 0).value("amount").toString(), QString::fromLatin1(fee->Total).mid(1));
    }
    EXPECT_EQ(0, Ticked());
}
