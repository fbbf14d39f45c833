// The bodies of QuickBooks Online posts with their members in order, the values of a line, the
// failure report, the earlier-journal search and the journal notes in tavrel.ini.

#include "quickbooks/uQBOPostingText.h"

#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "platform/uOrderedJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Amounts enter the tests as decimal text, so no double literal rounds them before Currency reads
// them.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// Dates and amounts in these tests are read and written by the locale service, so the fixture pins
// its formats around each test. "3/2/2024" must mean March 2 here whatever the regional settings
// of the machine are.
class QBOPostingText : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TLocaleFormats::US()); }
    // GoogleTest runs this after a failed test as well, so the pinned formats do not leak into
    // other suites of the same program.
    void TearDown() override { TLocaleService::Reset(); }
};

TEST_F(QBOPostingText, OrderedWriterKeepsMemberOrderAndWritesAmountsExactly)
{
    TOrderedJson o;
    // "z" is set twice: the later value 2 replaces 1, but the member stays in front of "a", where
    // it was first set. The quote inside the other value has to come out escaped.
    o.Set(QStringLiteral("z"), 1).Set(QStringLiteral("a"), QStringLiteral("x\"y")).Set(QStringLiteral("z"), 2);
    EXPECT_EQ(o.Text(), QStringLiteral(R"({"z":2,"a":"x\"y"})")) << "a member set again keeps its place";
    // Each amount must come back digit for digit, without padding zeros or an exponent. 0.1 has no
    // exact binary form and 123456789.1234 uses four decimals, so a rounding step on the way to
    // text would show up here.
    for (const char *amount : {"1234.5", "0.01", "1049.99", "123456789.1234", "0.1"})
        EXPECT_EQ(TOrderedJson::ValueText(Money(amount).ToJsonValue(), {}), QString::fromLatin1(amount));
    // QJsonObject sorts its members by name, so the order has to come from the second argument.
    // "c" and "b" are named there and come first; "a" is not named and follows them, and its null
    // is written out, not dropped.
    const QJsonObject nested{{QStringLiteral("b"), true}, {QStringLiteral("a"), QJsonValue()}, {QStringLiteral("c"), 3}};
    EXPECT_EQ(TOrderedJson::ValueText(nested, {QStringLiteral("c"), QStringLiteral("b")}),
              QStringLiteral(R"({"c":3,"b":true,"a":null})"));
}

TEST_F(QBOPostingText, DepositAndPurchaseBodiesCarryTheirMembersInOrder)
{
    // The last argument is the party id. With "7" the line carries an Entity of type Customer,
    // which the expected text below shows nested inside DepositLineDetail.
    const QJsonArray dep{QBODepositLine(Money("1234.5"), QStringLiteral("CLIENT PAYMENT"), QStringLiteral("81"), QStringLiteral("7"))};
    EXPECT_EQ(QBODepositBody(QStringLiteral("2024-03-02"), QStringLiteral("35"), QStringLiteral("CLIENT PAYMENT"), dep),
              QStringLiteral(R"({"TxnDate":"2024-03-02","DepositToAccountRef":{"value":"35"},"PrivateNote":"CLIENT PAYMENT",)"
                             R"("Line":[{"DetailType":"DepositLineDetail","Amount":1234.5,"Description":"CLIENT PAYMENT",)"
                             R"("DepositLineDetail":{"AccountRef":{"value":"81"},"Entity":{"value":"7","type":"Customer"}}}]})"));
    // An empty party id leaves out the Entity member altogether; it is not written with an empty
    // value. Searching the whole body works because none of the other values contains that word.
    const QJsonArray noParty{QBODepositLine(Money("5"), QStringLiteral("X"), QStringLiteral("81"), QString())};
    EXPECT_FALSE(QBODepositBody(QStringLiteral("d"), QStringLiteral("35"), QStringLiteral("X"), noParty).contains("Entity"));

    const QJsonArray buy{QBOPurchaseLine(Money("50"), QStringLiteral("CHECK 1042"), QStringLiteral("90"))};
    // The braces hold the payment type, the credit flag, the document number and the payee's id,
    // in that order. With the flag false no Credit member is written, and the payee comes out as
    // an EntityRef of type Vendor.
    EXPECT_EQ(QBOPurchaseBody(QStringLiteral("2024-03-03"), {QStringLiteral("Check"), false, QStringLiteral("1042"), QStringLiteral("12")},
                              QStringLiteral("35"), QStringLiteral("CHECK 1042"), buy),
              QStringLiteral(R"({"TxnDate":"2024-03-03","PaymentType":"Check","AccountRef":{"value":"35"},"DocNumber":"1042",)"
                             R"("PrivateNote":"CHECK 1042","EntityRef":{"value":"12","type":"Vendor"},"Line":[{"DetailType":)"
                             R"("AccountBasedExpenseLineDetail","Amount":50,"Description":"CHECK 1042",)"
                             R"("AccountBasedExpenseLineDetail":{"AccountRef":{"value":"90"}}}]})"));
    // With the flag true, Credit follows AccountRef. PrivateNote comes directly after it, which
    // shows that the empty document number left no DocNumber member behind.
    const QString credit = QBOPurchaseBody(QStringLiteral("2024-03-03"), {QStringLiteral("CreditCard"), true, QString(), QString()},
                                           QStringLiteral("36"), QStringLiteral("REFUND"), buy);
    EXPECT_TRUE(credit.startsWith(R"({"TxnDate":"2024-03-03","PaymentType":"CreditCard","AccountRef":{"value":"36"},"Credit":true,"PrivateNote")"))
        << credit.toStdString();
}

TEST_F(QBOPostingText, LineWrittenAsTextIsTheLineBuiltAsAnObject)
{
    // The posting writes a line no split rule replaces straight to text: it must be the text of the
    // same line built as an object, whatever the description and the amount hold.
    const struct
    {
        const char *Amount;
        QString Description;
    } cases[] = {
        {"1234.5", QStringLiteral("CLIENT PAYMENT")},
        {"0.01", QStringLiteral("QUOTE \"A\" BACK\\SLASH")},
        {"123456789.1234", QStringLiteral("TAB\tLINE\nFEED\rCR")},
        {"50", QString::fromUtf8("CAF\xC3\x89 \xE2\x82\xAC 12 \x01\x1F")},
        {"0.1", QString()},
        {"-7.25", QStringLiteral("REFUND")},
    };
    // The descriptions hold characters JSON has to escape (quote, backslash, tab, line feed,
    // carriage return, the controls 0x01 and 0x1F), letters and signs outside ASCII, and nothing
    // at all. The amounts add a negative one and one with four decimals.
    for (const auto &c : cases) {
        const Currency amount = Money(c.Amount);
        // A deposit line has two shapes, with and without its Entity, so each description is
        // written with a party and with an empty one.
        for (const QString &party : {QStringLiteral("7"), QString()}) {
            // The array holds just this one line, so its text must equal the line written
            // directly, member order and escapes included.
            EXPECT_EQ(QBODepositLineText(amount, c.Description, QStringLiteral("81"), party),
                      QBOLinesText(QJsonArray{QBODepositLine(amount, c.Description, QStringLiteral("81"), party)}))
                << c.Amount << " party " << party.toStdString();
        }
        EXPECT_EQ(QBOPurchaseLineText(amount, c.Description, QStringLiteral("90")),
                  QBOLinesText(QJsonArray{QBOPurchaseLine(amount, c.Description, QStringLiteral("90"))}))
            << c.Amount;
        // The body is given the finished line text here in place of an array. The description goes
        // in twice, as the note and inside the line, so a character left unescaped in either place
        // makes the whole body unparseable.
        const QString text = QBOPurchaseBody(QStringLiteral("2024-03-03"), {QStringLiteral("Check"), true, QStringLiteral("1042"), QStringLiteral("12")},
                                             QStringLiteral("35"), c.Description, QBOPurchaseLineText(amount, c.Description, QStringLiteral("90")));
        EXPECT_TRUE(QJsonDocument::fromJson(text.toUtf8()).isObject()) << text.toStdString();
        // Parsing undoes the escapes, so the note must come back as the very description that went
        // in.
        EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("PrivateNote")).toString(), c.Description);
    }
}

TEST_F(QBOPostingText, JournalBodyPutsLinesFirstAndTheirPartyOnlyWhenComplete)
{
    // The first line has both a party type and a party id and gets an Entity. The second has
    // neither, and its detail ends after AccountRef.
    const QJsonArray lines{
        QBOJournalLine(QStringLiteral("90"), QStringLiteral("Debit"), QStringLiteral("FEE on 03/05/2024"), QStringLiteral("Vendor"),
                       QStringLiteral("12"), Money("5")),
        QBOJournalLine(QStringLiteral("35"), QStringLiteral("Credit"), QLatin1String(kQBOBalancingLine), QString(), QString(), Money("5")),
    };
    const QString body = QBOJournalBody(lines, QStringLiteral("Tavrel batch posted 2024-04-01 09:30"), QStringLiteral("2024-03-31"));
    // A journal nests its party differently from a deposit: Entity holds an EntityRef with the id
    // and a separate Type, where a deposit puts value and type directly into Entity. The DocNumber
    // written here is the one FindEarlierJournalIn later recognises our journals by.
    EXPECT_EQ(body,
              QStringLiteral(R"({"Line":[{"DetailType":"JournalEntryLineDetail","Amount":5,"Description":"FEE on 03/05/2024",)"
                             R"("JournalEntryLineDetail":{"PostingType":"Debit","AccountRef":{"value":"90"},"Entity":{"EntityRef":)"
                             R"({"value":"12"},"Type":"Vendor"}}},{"DetailType":"JournalEntryLineDetail","Amount":5,"Description":)"
                             R"("V.A.R.O. - Tavrel balancing line","JournalEntryLineDetail":{"PostingType":"Credit","AccountRef":)"
                             R"({"value":"35"}}}],"DocNumber":"V.A.R.O. - Tavrel","PrivateNote":"Tavrel batch posted 2024-04-01 09:30",)"
                             R"("TxnDate":"2024-03-31"})"));
    EXPECT_TRUE(QJsonDocument::fromJson(body.toUtf8()).isObject());
    // The date is read month first, so this is February 10; 2024 is a leap year and the month ends
    // on the 29th.
    EXPECT_EQ(QBOMonthEndDate(QStringLiteral("02/10/2024")), QStringLiteral("2024-02-29"));
    // A date that cannot be read gives an empty text, unlike QBOTxnDate, which hands such a text
    // back unchanged.
    EXPECT_EQ(QBOMonthEndDate(QStringLiteral("soon")), QString());
}

TEST_F(QBOPostingText, LineValues)
{
    // The expected value is computed through TLocaleService::ParseDate, so both readings of a date
    // have to agree. QBOTxnDate gets the text with its blanks and must cope with them itself; only
    // the comparison trims first.
    for (const char *date : {"3/2/2024", "12/31/1999", " 10/19/2026 ", "1/1/2000"}) {
        const QString text = QString::fromLatin1(date);
        EXPECT_EQ(QBOTxnDate(text), TLocaleService::ParseDate(text.trimmed()).toString(QStringLiteral("yyyy-MM-dd"))) << date;
    }
    // Written out by hand, so that this one does not depend on the locale service's parser: month
    // 3, day 2, both padded to two digits.
    EXPECT_EQ(QBOTxnDate(QStringLiteral("3/2/2024")), QStringLiteral("2024-03-02"));
    // Text that is no date goes through as it stands.
    EXPECT_EQ(QBOTxnDate(QStringLiteral("sometime")), QStringLiteral("sometime"));
    // The number is looked for in the last word: "CHECK 1042" gives 1042, while in "CHK#77 PAID"
    // the last word is PAID and the 77 before it is not picked up.
    const struct { const char *desc; const char *number; } checks[] = {
        {"CHECK 1042", "1042"},
        {"CHK#77 PAID", ""},          // a last word without digits gives no number
        {"CHECK 1042 X", "1042"},     // one character after the last blank: the whole text's digits
        {"1042", "1042"},
    };
    for (const auto &c : checks)
        EXPECT_EQ(QBOCheckNumberTail(QString::fromLatin1(c.desc)), QString::fromLatin1(c.number)) << c.desc;
    // The limit is 21 characters: this number has exactly 21 and passes, the next has 22 and is
    // refused. Blanks alone are no number either.
    EXPECT_TRUE(QBODocNumberUsable(QStringLiteral("123456789012345678901")));
    EXPECT_FALSE(QBODocNumberUsable(QStringLiteral("1234567890123456789012")));
    EXPECT_FALSE(QBODocNumberUsable(QStringLiteral("  ")));
}

TEST_F(QBOPostingText, SignInRefusalsAndTheBulletList)
{
    // QBOLineFailure joins date, amount, description and message into one entry of the failure
    // list. The entries below differ in how they mention a token or 401, because
    // AllRefusedForSignIn has only this text to judge by.
    const QString auth = QBOLineFailure("03/02/2024", "12.00", "A", "message=AuthenticationFailed; statusCode=401");
    const QString token = QStringLiteral("Journal Entry (3 lines): the TOKEN expired");
    // The 401 here is a check number inside the message, so searching for the bare digits would
    // misread it.
    const QString clash = QBOLineFailure("03/02/2024", "12.00", "CHECK 9", "QuickBooks Online already has check number 401 (x)");
    const QString other = QBOLineFailure("03/02/2024", "12.00", "B", "Invalid account");
    const QString status = QBOLineFailure("03/02/2024", "12.00", "C", "QBO POST Purchase returned HTTP 401: {}");
    const QString port = QBOLineFailure("03/02/2024", "12.00", "D", "could not connect to 127.0.0.1 port 40125");
    const struct { QStringList list; bool signIn; } cases[] = {
        {{auth, token}, true},
        {{status}, true},
        {{port}, false},          // digits of a port that hold 401 are no refusal
        {{status, port}, false},
        {{auth, other}, false},
        {{auth, clash}, false},   // a check number never counts as a sign-in refusal
        {{}, false},
    };
    // One failure of another kind is enough to make the answer false, as {auth, other} shows. The
    // empty list gives false too, although "all of nothing" would usually be true.
    for (const auto &c : cases)
        EXPECT_EQ(AllRefusedForSignIn(c.list), c.signIn) << c.list.join(" / ").toStdString();

    // The first three fields are date, amount and description, and what follows is the reason:
    // "Invalid | account ref" is joined back into "Invalid account ref". The minus moves in front
    // of the dollar sign. An entry with too few fields, such as "short | text", is shown as it
    // stands.
    EXPECT_EQ(FormatRefusedLines({QStringLiteral("03/02/2024 | $-12.00 | COFFEE | Invalid | account ref"), QStringLiteral("short | text")}),
              QStringLiteral("• 03/02/2024, -$12.00, COFFEE\r\n   Invalid account ref\r\n• short | text"));
    // The date and the description are shown without the blanks around them, as the amount is.
    EXPECT_EQ(FormatRefusedLines({QStringLiteral("  03/02/2024 |  $-12.00  |   COFFEE SHOP    | Invalid")}),
              QStringLiteral("• 03/02/2024, -$12.00, COFFEE SHOP\r\n   Invalid"));
}

TEST_F(QBOPostingText, ReportAndCardWordings)
{
    const QStringList one{QStringLiteral("d | $1 | x | y")};
    const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
    // Without failures the report is one sentence between two empty lines, and the count of 3 does
    // not appear in it.
    EXPECT_EQ(QBOPostingReport({}, false, 3), (QStringList{QString(), "Finished sending to QuickBooks Online.", QString()}));
    // The last argument counts what went through. With 2 sent beside one failure, the report must
    // also say that the sent ones are unticked.
    const QStringList report = QBOPostingReport(one, false, 2);
    EXPECT_EQ(report.at(1), QStringLiteral("Done posting to QBO with 1 FAILED transaction(s)."));
    EXPECT_TRUE(report.contains("What went through is unticked, so it is never sent twice."));
    // With nothing sent, the flag chooses between two wordings: true says nothing from the
    // statement was recorded, false only that nothing new was recorded this time.
    EXPECT_TRUE(QBOPostingReport(two, true, 0).contains("Nothing from this statement was recorded in QuickBooks Online."));
    EXPECT_TRUE(QBOPostingReport(two, false, 0).contains("Nothing new was recorded this time."));
    EXPECT_EQ(QBOFailureCardTitle(1), QStringLiteral("A transaction was not sent"));
    // The card has wordings of its own for one failure and for several, so both list lengths are
    // tried.
    EXPECT_TRUE(QBOFailureCardBody(two, false, 0).startsWith("2 transactions could not be sent to QuickBooks Online:"));
    EXPECT_TRUE(QBOFailureCardBody(one, false, 1).contains("untick it in the review."));
    EXPECT_TRUE(QBOFailureCardBody(two, true, 0).contains("It stays in the queue, ticked the way it was."));
}

TEST_F(QBOPostingText, EarlierJournalIsOursWithinHalfACentAndTheSameLineCount)
{
    // Builds a journal with one debit line and extraLines credits of 1 each, so its line count is
    // extraLines + 1. The debit is marked "debit" in lower case, so the search must compare the
    // posting type without regard to case.
    const auto entry = [](const char *id, const char *doc, const char *debit, int extraLines) {
        QJsonArray lines{QJsonObject{{"Amount", QString::fromLatin1(debit).toDouble()},
                                     {"JournalEntryLineDetail", QJsonObject{{"PostingType", "debit"}}}}};
        for (int i = 0; i < extraLines; ++i)
            lines.append(QJsonObject{{"Amount", 1}, {"JournalEntryLineDetail", QJsonObject{{"PostingType", "Credit"}}}});
        return QJsonObject{{"Id", id}, {"DocNumber", doc}, {"Line", lines}};
    };
    // The first entry has the right amount but another document number. The second is ours despite
    // its case and blanks, 0.004 off the amount, with three lines. The third matches exactly and
    // has two lines.
    const QJsonArray entries{entry("1", "OTHER", "100.00", 1), entry("2", " v.a.r.o. - tavrel ", "100.004", 2),
                             entry("3", "V.A.R.O. - Tavrel", "100.00", 1)};
    // 100.004 lies within half a cent of 100, and the debit plus two credits make the three lines
    // asked for.
    EXPECT_EQ(FindEarlierJournalIn(entries, Money("100"), 3), QStringLiteral("2"));
    EXPECT_EQ(FindEarlierJournalIn(entries, Money("100"), 2), QStringLiteral("3")) << "the line count must agree";
    // A count of 0 switches the line check off. Entries 2 and 3 then both fit, and the earlier one
    // in the array is taken although the later one is exact.
    EXPECT_EQ(FindEarlierJournalIn(entries, Money("100"), 0), QStringLiteral("2")) << "no count: the amount alone";
    // 100.01 is 0.006 away from the second entry and 0.01 from the third, both more than half a
    // cent.
    EXPECT_EQ(FindEarlierJournalIn(entries, Money("100.01"), 0), QString());
    EXPECT_EQ(USDateOfQBODate(QStringLiteral("2024-03-31")), QStringLiteral("03/31/2024"));
    // Text that is not in QuickBooks Online's date form is returned unchanged.
    EXPECT_EQ(USDateOfQBODate(QStringLiteral("31.3.2024")), QStringLiteral("31.3.2024"));

    // A note is written as text and parsed back, so the writer and the parser must keep the same
    // fields in the same order.
    const TQBOJournalNote note = ParseQBOJournalNote(QBOJournalNoteText("id-1", "2024-03-31", Money("1234.5"), 4));
    EXPECT_TRUE(note.Valid);
    EXPECT_EQ(note.Amount, Money("1234.50"));
    EXPECT_EQ(note.Lines, 4);
    // LookFirst stays false unless the writer is given the extra argument, as it is for the next
    // note.
    EXPECT_FALSE(note.LookFirst);
    const TQBOJournalNote unsure = ParseQBOJournalNote(QBOJournalNoteText("id-1", "2024-03-31", Money("1234.5"), 4, true));
    EXPECT_EQ(unsure.Lines, 4);
    EXPECT_TRUE(unsure.LookFirst) << "a duplicate refusal that could not be looked up";
    // An amount that cannot be read becomes -1 and not 0, so it cannot pass for a real zero. With
    // the amount field missing altogether, the note is not valid.
    EXPECT_EQ(ParseQBOJournalNote(QStringLiteral("id|2024-03-31|x")).Amount, Money("-1"));
    EXPECT_FALSE(ParseQBOJournalNote(QStringLiteral("id|2024-03-31")).Valid);
}

TEST_F(QBOPostingText, JournalNotesKeepTheRestOfTavrelIniAndItsOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavrel.ini"));
    {
        // The inner block closes the file, so its text is on disk before the first journal call
        // opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; firm settings\r\n[Posting]\r\nDuplicateGuard=1\r\n");
    }
    // The last argument steers the counter: 0 only reads it, 1 adds a try and returns the new
    // count, and -1 clears it.
    EXPECT_EQ(QBOJournalTries(path, QStringLiteral(" U-1 "), 0), 0);
    EXPECT_EQ(QBOJournalTries(path, QStringLiteral("U-1"), 1), 1);
    EXPECT_EQ(QBOJournalTries(path, QStringLiteral("U-1"), 1), 2);
    // With true the call stores the given text and here returns an empty one; with false it leaves
    // the note alone and returns what is stored.
    EXPECT_EQ(QBOJournalOpenNote(path, QStringLiteral("U-1"), QStringLiteral("a|b|1.00|2"), true), QString());
    EXPECT_EQ(QBOJournalOpenNote(path, QStringLiteral("U-1"), QString(), false), QStringLiteral("a|b|1.00|2"));
    EXPECT_EQ(QBOJournalTries(path, QStringLiteral(""), 1), 0) << "a task without an id has no notes";
    // The notes are written into a file that already has settings, so the key from the [Posting]
    // section must survive the rewriting.
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Posting"), QStringLiteral("DuplicateGuard")), QStringLiteral("1"));
    // The mask keeps just the read rights of the group and of others; neither may be left after
    // the notes were written.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The count goes from 2 straight to 0, so -1 is a reset and not a step back by one.
    EXPECT_EQ(QBOJournalTries(path, QStringLiteral("U-1"), -1), 0);
    // Storing an empty text removes the note.
    QBOJournalOpenNote(path, QStringLiteral("U-1"), QString(), true);
    TIniFile after(path);
    // Both keys must be gone from the file, not left behind with a 0 or an empty value.
    EXPECT_FALSE(after.ValueExists(QStringLiteral("QBOJournal"), QStringLiteral("U-1")));
    EXPECT_FALSE(after.ValueExists(QStringLiteral("QBOJournalOpen"), QStringLiteral("U-1")));
}

TEST_F(QBOPostingText, HeldTransactionNeedsDateAmountAndAccount)
{
    // The first row is 0.004 off the amount asked for, within half a cent. The second has the
    // right date but sits on account 99.
    const QJsonArray rows{QJsonObject{{"TxnDate", "2024-03-02"}, {"TotalAmt", 100.004}, {"AccountRef", QJsonObject{{"value", "35"}}}},
                          QJsonObject{{"TxnDate", "2024-03-02"}, {"TotalAmt", 7}, {"AccountRef", QJsonObject{{"value", "99"}}}}};
    EXPECT_TRUE(QBOHoldsTransaction(rows, "Purchase", "2024-03-02", "35", Money("100")));
    // 100.01 is 0.006 away from the row's 100.004, just outside half a cent.
    EXPECT_FALSE(QBOHoldsTransaction(rows, "Purchase", "2024-03-02", "35", Money("100.01")));
    EXPECT_FALSE(QBOHoldsTransaction(rows, "Purchase", "2024-03-02", "35", Money("7"))) << "another account";
    // The rows name their account in AccountRef, as a purchase does. A deposit has it in
    // DepositToAccountRef, so the same row is no match when read as a deposit.
    EXPECT_FALSE(QBOHoldsTransaction(rows, "Deposit", "2024-03-02", "35", Money("100"))) << "a deposit names its account apart";
}

} // namespace
