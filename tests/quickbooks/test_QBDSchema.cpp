// The Desktop stand-in reads every message against QuickBooks' qbXML 13.0 schema, as QuickBooks
// does: a table of valid requests, each sent as is and then with one planted fault, and the kit's
// objects with the longest values the schema allows.
#include "test_QBDFixture.h"

#include <pugixml.hpp>

namespace {

// The signed 32-bit reading of the hex value: 0x80040400 is 2147746816, and less 2^32 that gives
// -2147220480. Codes arrive here as int, so the negative form is the one to compare with.
constexpr int kParseError = -2147220480;   // 0x80040400

// Wraps one or more requests in a valid envelope. The requests are inserted as they are, unescaped
// and unchecked, so that a test can put a fault into them; onError matters only when several
// requests share a message.
QByteArray Message(const QByteArray &requests, const char *onError = "stopOnError")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"13.0\"?>\n<QBXML>"
           "<QBXMLMsgsRq onError=\"" + QByteArray(onError) + "\">" + requests
           + "</QBXMLMsgsRq></QBXML>";
}

// Brings two ways of refusing into one form. A fault of form makes the whole message fail with an
// exception, while a request that was read but refused comes back with a status code in its
// answer.
struct Outcome
{
    int Code = 0;        // the parse error, or the status of the first answer
    QString Message;
};

// Sends one message through the request processor, as the kit does.
Outcome Send(const QByteArray &message)
{
    // Each call uses a request processor of its own, so nothing carries over from a message
    // refused before.
    auto rp = NewQBHttpRequestProcessor(QBDesktopAddress());
    rp->OpenConnection(QStringLiteral("Tavrel"));
    try {
        const QByteArray answer = rp->ProcessRequest(message);
        pugi::xml_document doc;
        doc.load_buffer(answer.constData(), size_t(answer.size()));
        // Only the first answer is read. A message with several requests whose answers matter has
        // to be sent and read by the test itself, as the test of a too long text does.
        const pugi::xml_node rs = doc.child("QBXML").child("QBXMLMsgsRs").first_child();
        // An answer without a status code gives -1, so an empty or unexpected answer cannot pass
        // for 0, which means success.
        return {rs.attribute("statusCode").as_int(-1),
                QString::fromUtf8(rs.attribute("statusMessage").value())};
    } catch (const EiqbError &e) {
        return {e.Code(), e.Message()};
    }
}

// Valid requests against the small company; each fault below changes one of them in one place.
const QByteArray kAccountAdd =
    "<AccountAddRq requestID=\"7\"><AccountAdd><Name>Fees</Name><AccountType>Expense</AccountType>"
    "<OpenBalanceDate>2024-01-01</OpenBalanceDate></AccountAdd></AccountAddRq>";
const QByteArray kCustomerAdd =
    "<CustomerAddRq><CustomerAdd><Name>Beta LLC</Name><IsActive>true</IsActive>"
    "<CreditLimit>1500.00</CreditLimit></CustomerAdd></CustomerAddRq>";
const QByteArray kVendorAdd =
    "<VendorAddRq><VendorAdd><Name>Gamma Ltd</Name><VendorAddress><Addr1>1 Main St</Addr1>"
    "<City>Springfield</City></VendorAddress></VendorAdd></VendorAddRq>";
const QByteArray kEmployeeAdd =
    "<EmployeeAddRq><EmployeeAdd><FirstName>Jane</FirstName><LastName>Doe</LastName>"
    "<HiredDate>2024-01-15</HiredDate></EmployeeAdd></EmployeeAddRq>";
const QByteArray kDepositAdd =
    "<DepositAddRq><DepositAdd><TxnDate>2024-03-05</TxnDate><DepositToAccountRef><FullName>Checking"
    "</FullName></DepositToAccountRef><DepositLineAdd><AccountRef><FullName>Sales</FullName>"
    "</AccountRef><Amount>100.00</Amount></DepositLineAdd></DepositAdd></DepositAddRq>";
// The references need the small company: Checking pays, Paper Co is a vendor and Office an expense
// account. The optional parts, such as the check number, are there so that the table can move or
// spoil them.
const QByteArray kCheckAdd =
    "<CheckAddRq><CheckAdd><AccountRef><FullName>Checking</FullName></AccountRef><PayeeEntityRef>"
    "<FullName>Paper Co</FullName></PayeeEntityRef><RefNumber>1001</RefNumber><TxnDate>2024-03-06"
    "</TxnDate><IsToBePrinted>false</IsToBePrinted><ExpenseLineAdd><AccountRef><FullName>Office"
    "</FullName></AccountRef><Amount>25.50</Amount></ExpenseLineAdd></CheckAdd></CheckAddRq>";
const QByteArray kChargeAdd =
    "<CreditCardChargeAddRq><CreditCardChargeAdd><AccountRef><FullName>Visa</FullName></AccountRef>"
    "<TxnDate>2024-03-07</TxnDate><ExpenseLineAdd><AccountRef><FullName>Office</FullName>"
    "</AccountRef><Amount>40.00</Amount></ExpenseLineAdd></CreditCardChargeAdd></CreditCardChargeAddRq>";
const QByteArray kCreditAdd =
    "<CreditCardCreditAddRq><CreditCardCreditAdd><AccountRef><FullName>Visa</FullName></AccountRef>"
    "<RefNumber>R-1</RefNumber><ExpenseLineAdd><AccountRef><FullName>Office</FullName></AccountRef>"
    "<Amount>-3</Amount></ExpenseLineAdd></CreditCardCreditAdd></CreditCardCreditAddRq>";
// Kept apart from the entry so that one row can take out all the lines at once. It has to stand
// above kJournalAdd, because constants of one source file are built from top to bottom. The
// debits, 12.50 + 0.00, equal the credit of 12.50, so the entry balances.
const QByteArray kJournalLines =
    "<JournalDebitLine><AccountRef><FullName>Checking</FullName></AccountRef><Amount>12.50</Amount>"
    "</JournalDebitLine><JournalCreditLine><AccountRef><FullName>Sales</FullName></AccountRef>"
    "<Amount>12.50</Amount></JournalCreditLine><JournalDebitLine><AccountRef><FullName>Office"
    "</FullName></AccountRef><Amount>0.00</Amount></JournalDebitLine>";
const QByteArray kJournalAdd = "<JournalEntryAddRq><JournalEntryAdd><TxnDate>2024-03-31</TxnDate>"
                               + kJournalLines + "</JournalEntryAdd></JournalEntryAddRq>";
// The elements stand in the order the schema demands. ListID, which one row adds, belongs to
// another alternative of the same query and may not stand beside these filters.
const QByteArray kAccountQuery =
    "<AccountQueryRq metaData=\"NoMetaData\"><MaxReturned>10</MaxReturned><ActiveStatus>All"
    "</ActiveStatus><NameFilter><MatchCriterion>Contains</MatchCriterion><Name>Check</Name>"
    "</NameFilter><AccountType>Bank</AccountType></AccountQueryRq>";
// The range covers the check dated 2024-03-06 from kCheckAdd. It uses the from and to form, so a
// DateMacro added to it mixes two alternatives.
const QByteArray kCheckQuery =
    "<CheckQueryRq><TxnDateRangeFilter><FromTxnDate>2024-01-01</FromTxnDate><ToTxnDate>2024-12-31"
    "</ToTxnDate></TxnDateRangeFilter><AccountFilter><FullName>Checking</FullName></AccountFilter>"
    "<IncludeLineItems>true</IncludeLineItems></CheckQueryRq>";
const QByteArray kDepositQuery =
    "<DepositQueryRq><ModifiedDateRangeFilter><FromModifiedDate>2024-01-01T00:00:00-05:00"
    "</FromModifiedDate></ModifiedDateRangeFilter></DepositQueryRq>";
// A self-closing request, so its name occurs once. Replacing that one name gives an unknown but
// well-formed request, and the refusal is about the name and not about tags that do not match.
const QByteArray kCompanyQuery = "<CompanyQueryRq requestID=\"1\"/>";

} // namespace

// Each base request is first sent unchanged. Only because those go through can a later refusal be
// put down to the one planted change.
TEST_F(QBDTest, EveryPlantedFaultIsRefusedAsQuickBooksRefusesIt)
{
    AddSmallCompany();
    // The requests that add come before the queries. All of them run against the same company, so
    // the journal entry added here is the one counted at the end.
    const QByteArray bases[] = {kAccountAdd, kCustomerAdd, kVendorAdd,   kEmployeeAdd,  kDepositAdd,
                                kCheckAdd,   kChargeAdd,   kCreditAdd,   kJournalAdd,   kAccountQuery,
                                kCheckQuery, kDepositQuery, kCompanyQuery};
    for (const QByteArray &base : bases) {
        const Outcome o = Send(Message(base));
        // Status 1 is accepted as well: it is QuickBooks' answer to a query that was read
        // correctly but matched nothing.
        EXPECT_TRUE(o.Code == 0 || o.Code == 1) << o.Code << " " << qPrintable(o.Message) << "\n"
                                                << base.constData();
    }

    // One character over the 41 that a customer name may have. account160 likewise is one over the
    // 159 that a reference to an account takes.
    const QByteArray name42(42, 'n');
    const QByteArray account160(160, 'a');
    struct Case
    {
        const char *what;
        // A reference is enough, since the base requests are constants that live as long as the
        // program; the loop makes its own copy before it plants the fault.
        const QByteArray &base;
        QByteArray from, to;   // the fault: the first `from` becomes `to`
        int code;
        const char *fragment;  // in the refusal's detail (parse errors) or status message
    };
    // Each row changes one place only, so one rule is tested at a time. For example "100.00"
    // becomes "1,234.50" in the deposit: the message stays well-formed and in order, and only the
    // form of the amount can be refused.
    const Case cases[] = {
        // order
        {"name after a later element", kCustomerAdd, "<Name>Beta LLC</Name><IsActive>true</IsActive>",
         "<IsActive>true</IsActive><Name>Beta LLC</Name>", kParseError, "out of order"},
        {"check number after its date", kCheckAdd, "<RefNumber>1001</RefNumber><TxnDate>2024-03-06</TxnDate>",
         "<TxnDate>2024-03-06</TxnDate><RefNumber>1001</RefNumber>", kParseError, "<RefNumber> is out of order"},
        {"line amount before its account", kDepositAdd,
         "<AccountRef><FullName>Sales</FullName></AccountRef><Amount>100.00</Amount>",
         "<Amount>100.00</Amount><AccountRef><FullName>Sales</FullName></AccountRef>", kParseError,
         "out of order"},
        {"account type twice", kAccountAdd, "<AccountType>Expense</AccountType>",
         "<AccountType>Expense</AccountType><AccountType>Bank</AccountType>", kParseError, "repeated"},
        // unknown and unsupported elements
        {"unknown element", kVendorAdd, "</Name>", "</Name><Nickname>G</Nickname>", kParseError,
         "<Nickname> is not an element of <VendorAdd>"},
        {"journal memo (not in QuickBooks Desktop)", kJournalAdd, "</TxnDate>", "</TxnDate><Memo>Month end</Memo>",
         kParseError, "<Memo> is not an element of <JournalEntryAdd>"},
        {"customer suffix (not in QuickBooks Desktop)", kCustomerAdd, "<CreditLimit>", "<Suffix>Jr</Suffix><CreditLimit>",
         kParseError, "<Suffix> is not an element"},
        {"unknown request", kCompanyQuery, "CompanyQueryRq", "CompanyPeekRq", kParseError,
         "<CompanyPeekRq> is not a request"},
        {"unknown attribute", kCompanyQuery, "requestID=\"1\"", "requestID=\"1\" urgent=\"yes\"", kParseError,
         "takes no attribute \"urgent\""},
        {"text inside an aggregate", kDepositAdd, "<DepositLineAdd>", "<DepositLineAdd>oops", kParseError,
         "<DepositLineAdd> holds text"},
        // missing required elements
        {"account without a type", kAccountAdd, "<AccountType>Expense</AccountType>", "", kParseError,
         "<AccountAdd> needs <AccountType>"},
        {"check without its account", kCheckAdd, "<AccountRef><FullName>Checking</FullName></AccountRef><Payee",
         "<Payee", kParseError, "<CheckAdd> needs <AccountRef>"},
        {"deposit line without its account", kDepositAdd,
         "<AccountRef><FullName>Sales</FullName></AccountRef><Amount>", "<Amount>", kParseError,
         "<DepositLineAdd> needs <AccountRef>"},
        {"journal entry without lines", kJournalAdd, kJournalLines, "", kParseError, "needs at least one line"},
        {"empty deposit line", kDepositAdd, "<DepositLineAdd><AccountRef><FullName>Sales</FullName></AccountRef><Amount>100.00</Amount></DepositLineAdd>",
         "<DepositLineAdd/>", kParseError, "needs one of its alternatives"},
        // mixed alternatives
        {"date range and date macro", kCheckQuery, "</ToTxnDate>", "</ToTxnDate><DateMacro>ThisMonth</DateMacro>",
         kParseError, "mixes alternatives"},
        {"modified and transaction dates", kDepositQuery, "</ModifiedDateRangeFilter>",
         "</ModifiedDateRangeFilter><TxnDateRangeFilter><FromTxnDate>2024-01-01</FromTxnDate></TxnDateRangeFilter>",
         kParseError, "mixes alternatives"},
        {"list ids with filters", kAccountQuery, "<MaxReturned>", "<ListID>80000001-1</ListID><MaxReturned>",
         kParseError, "mixes alternatives"},
        // value forms
        {"amount with a thousands separator", kDepositAdd, "100.00", "1,234.50", kParseError,
         "does not take the value \"1,234.50\""},
        {"amount with three decimals", kCheckAdd, "25.50", "25.505", kParseError, "\"25.505\""},
        {"amount with a currency sign", kCustomerAdd, "1500.00", "$1500.00", kParseError, "\"$1500.00\""},
        {"date in US form", kEmployeeAdd, "2024-01-15", "01/15/2024", kParseError, "<HiredDate> does not take"},
        {"date that does not exist", kCheckQuery, "2024-01-01", "2024-02-30", kParseError, "\"2024-02-30\""},
        {"date and time without the T", kDepositQuery, "2024-01-01T00:00:00-05:00", "2024-01-01 00:00",
         kParseError, "<FromModifiedDate> does not take"},
        {"boolean in capitals", kCheckAdd, "<IsToBePrinted>false", "<IsToBePrinted>False", kParseError,
         "\"False\""},
        {"boolean as a digit", kCheckQuery, "<IncludeLineItems>true", "<IncludeLineItems>1", kParseError,
         "<IncludeLineItems> does not take"},
        {"unknown account type", kAccountAdd, "<AccountType>Expense", "<AccountType>Expenses", kParseError,
         "\"Expenses\""},
        {"enumeration in other letter case", kAccountQuery, "<ActiveStatus>All", "<ActiveStatus>all",
         kParseError, "\"all\""},
        {"max returned below its minimum", kAccountQuery, "<MaxReturned>10", "<MaxReturned>0", kParseError,
         "<MaxReturned> does not take"},
        {"unknown metaData value", kAccountQuery, "NoMetaData", "Some", kParseError, "metaData=\"Some\""},
        // lengths: refused on the request itself
        {"customer name of 42 characters", kCustomerAdd, "Beta LLC", name42, 3070,
         "in the field \"Name\" is too long."},
        {"account name of 32 characters", kAccountAdd, "<Name>Fees</Name>", "<Name>" + QByteArray(32, 'f') + "</Name>",
         3070, "is too long."},
        {"check number of 12 characters", kCheckAdd, "<RefNumber>1001</RefNumber>",
         "<RefNumber>100110011001</RefNumber>", 3070, "\"100110011001\" in the field \"RefNumber\""},
        {"account reference of 160 characters", kDepositAdd, "<FullName>Checking</FullName>",
         "<FullName>" + account160 + "</FullName>", 3070, "in the field \"FullName\" is too long."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray body = c.base;
        // If a base request is edited and the text is no longer found, the row stops here with a
        // clear failure instead of sending a request without its fault.
        ASSERT_TRUE(body.contains(c.from));
        // Replaces the first occurrence only. The overload that takes two texts would change all
        // of them and could plant more than one fault.
        body.replace(body.indexOf(c.from), c.from.size(), c.to);
        Qbd.ExpectRefusals();
        const Outcome o = Send(Message(body));
        EXPECT_EQ(c.code, o.Code) << qPrintable(o.Message);
        const QString said = c.code == kParseError ? Qbd.LastRefusal() : o.Message;
        EXPECT_TRUE(said.contains(QLatin1String(c.fragment))) << qPrintable(said);
        if (c.code != kParseError)
            continue;
        EXPECT_EQ(QStringLiteral("%1: QuickBooks found an error when parsing the provided XML text "
                                 "stream.").arg(kParseError),
                  o.Message);
    }

    // A journal entry whose debits and credits differ is QuickBooks' own refusal, not the schema's.
    QByteArray unbalanced = kJournalAdd;
    // The credit of 12.51 no longer meets the debits of 12.50. The message is valid in form, so it
    // is not announced with ExpectRefusals, which would make the totals in TearDown differ.
    unbalanced.replace("<Amount>12.50</Amount></JournalCreditLine>", "<Amount>12.51</Amount></JournalCreditLine>");
    const Outcome o = Send(Message(unbalanced));
    EXPECT_EQ(3180, o.Code);
    EXPECT_TRUE(o.Message.contains(QLatin1String("not in balance"))) << qPrintable(o.Message);
    EXPECT_EQ(1, CountOf(qtJournalEntrySearch));   // only the valid one of the base requests
}

// Starts from one small valid message and damages its envelope in one place per row, while the
// request inside stays the same. No company data is needed for that.
TEST_F(QBDTest, TheEnvelopeIsReadAsQuickBooksReadsIt)
{
    const QByteArray query = "<CompanyQueryRq/>";
    const QByteArray body = "<QBXML><QBXMLMsgsRq onError=\"stopOnError\">" + query + "</QBXMLMsgsRq></QBXML>";
    const QByteArray head = "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?>";
    EXPECT_EQ(0, Send(head + body).Code);
    // An encoding, line breaks and a comment between the declaration and the qbxml instruction are
    // all allowed, so the check for the instruction must not expect it directly after the
    // declaration.
    EXPECT_EQ(0, Send("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- a note -->\r\n"
                      "<?qbxml version=\"13.0\"?>\r\n" + body).Code);

    struct Case
    {
        const char *what;
        // Held by value, because the rows are put together from temporary strings.
        QByteArray message;
        const char *fragment;
    };
    // The rows go from the outside in: the declaration, the version instruction, the onError
    // attribute, the root element and the requests. The last row leaves out a closing tag, so
    // there the text is no XML document at all.
    const Case cases[] = {
        {"no declaration", "<?qbxml version=\"13.0\"?>" + body, "does not begin with an XML declaration"},
        {"no version instruction", "<?xml version=\"1.0\"?>" + body, "no <?qbxml"},
        {"another qbXML version", "<?xml version=\"1.0\"?><?qbxml version=\"99.0\"?>" + body, "not 13.0"},
        {"no onError", head + "<QBXML><QBXMLMsgsRq>" + query + "</QBXMLMsgsRq></QBXML>", "no onError"},
        {"unknown onError", head + "<QBXML><QBXMLMsgsRq onError=\"stop\">" + query + "</QBXMLMsgsRq></QBXML>",
         "onError=\"stop\""},
        {"another root", head + "<QBXMLMsgsRq onError=\"stopOnError\">" + query + "</QBXMLMsgsRq>", "<QBXML>"},
        {"no request", head + "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"/></QBXML>", "holds no request"},
        {"not well-formed", head + "<QBXML><QBXMLMsgsRq onError=\"stopOnError\">" + query + "</QBXML>",
         "not well-formed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Qbd.ExpectRefusals();
        // All of these are faults of form, so they share one code, and only the fragment tells
        // whether the message was refused for the reason the row is about.
        EXPECT_EQ(kParseError, Send(c.message).Code);
        EXPECT_TRUE(Qbd.LastRefusal().contains(QLatin1String(c.fragment))) << qPrintable(Qbd.LastRefusal());
    }
}

// The small company is not added here, so the counts of vendors and customers start at 0 and show
// directly which of the two requests took effect.
TEST_F(QBDTest, ATooLongTextRefusesItsOwnRequestOnly)
{
    // A fault of form anywhere refuses the whole message, however onError is set ...
    QByteArray badAmount = kCustomerAdd;
    // A period for thousands and a comma for decimals is not an amount the schema takes.
    badAmount.replace("1500.00", "1.500,00");
    Qbd.ExpectRefusals();
    // The valid vendor request stands first and onError asks to go on, yet no vendor exists
    // afterwards. The whole message is read before its first request runs.
    EXPECT_EQ(kParseError, Send(Message(QByteArray(kVendorAdd) + badAmount, "continueOnError")).Code);
    EXPECT_EQ(0, CountOf(qtVendorSearch));

    // ... while a text over its length refuses its own request, and the next one runs.
    QByteArray tooLong = kCustomerAdd;
    // 42 characters, one more than a customer name may have.
    tooLong.replace("Beta LLC", QByteArray(42, 'b'));
    Qbd.ExpectRefusals();
    // Sent without the helper above, since that reads the first answer only and this message has
    // two.
    auto rp = NewQBHttpRequestProcessor(QBDesktopAddress());
    rp->OpenConnection(QStringLiteral("Tavrel"));
    // The request to be refused stands first, so the vendor can only be added if processing goes
    // on after a refusal. With stopOnError this message would not show that.
    const QByteArray answer = rp->ProcessRequest(Message(tooLong + kVendorAdd, "continueOnError"));
    pugi::xml_document doc;
    doc.load_buffer(answer.constData(), size_t(answer.size()));
    const pugi::xml_node rs = doc.child("QBXML").child("QBXMLMsgsRs");
    EXPECT_EQ(3070, rs.child("CustomerAddRs").attribute("statusCode").as_int());
    // A missing attribute would be read as 0 too, so it is the vendor count below that proves the
    // second request ran.
    EXPECT_EQ(0, rs.child("VendorAddRs").attribute("statusCode").as_int()) << answer.constData();
    EXPECT_EQ(0, CountOf(qtCustomerSearch));
    EXPECT_EQ(1, CountOf(qtVendorSearch));
}

// Works from the other side: values at the limit have to pass through the kit's objects. No
// refusals are announced, so a single one makes the check in TearDown fail, even if the objects
// raised no error.
TEST_F(QBDTest, EveryKitObjectTakesTheLongestValuesTheSchemaAllows)
{
    // Account names of 31 characters, five levels deep: a full name of 31 * 5 + 4 = 159, the most a
    // reference to an account takes.
    QStringList levels;
    for (const char letter : {'A', 'B', 'C', 'D', 'E'})
        levels << QString(31, QLatin1Char(letter));
    // The parent is the path of the levels before it: empty for the first account, "A...:B..." for
    // the third. Parents have to be created before their children, so the order of the loop
    // matters.
    for (int i = 0; i < levels.size(); ++i)
        AddAccount(levels.at(i), atBank, levels.mid(0, i).join(QLatin1Char(':')));
    const QString deepAccount = levels.join(QLatin1Char(':'));
    // Guards the premise of the test: with a shorter path, the references below would no longer be
    // at the limit.
    ASSERT_EQ(159, deepAccount.size());
    AddAccount(QString(31, QLatin1Char('I')), atIncome);
    AddAccount(QString(31, QLatin1Char('K')), atCreditCard);
    const QString income = QString(31, QLatin1Char('I'));
    const QString card = QString(31, QLatin1Char('K'));

    // The last character takes two bytes in UTF-8, so the name has 41 characters but 42 bytes. It
    // passes only if the limit counts characters.
    const QString vendorName = QString(40, QLatin1Char('v')) + QChar(0x00E9);   // 41 characters
    const QString customerName = QString(41, QLatin1Char('c'));
    TiqbVendor vendor;
    vendor.SetQBConnectionString(kTavrelApp);
    vendor.SetVendorName(vendorName);
    vendor.SetCreditLimit(QStringLiteral("99999999999.99"));
    vendor.Add();
    TiqbCustomer customer;
    customer.SetQBConnectionString(kTavrelApp);
    customer.SetCustomerName(customerName);
    customer.SetCreditLimit(QStringLiteral("-0.01"));
    customer.Add();

    // The memo length used for every memo below, on the header as well as on the lines. The number
    // of 11 digits is one shorter than the check number that the table above sees refused.
    const QString memo(4095, QLatin1Char('m'));
    const QString ref(11, QLatin1Char('9'));
    TiqbDeposit deposit;
    deposit.SetQBConnectionString(kTavrelApp);
    deposit.SetDepositToAccountName(deepAccount);
    // A date in US form, which the schema itself does not take, as the HiredDate row shows. The
    // kit has to convert it before it sends the deposit.
    deposit.SetTransactionDate(QStringLiteral("12/31/2099"));
    deposit.SetMemo(memo);
    deposit.SetDepositLineCount(1);
    deposit.SetDepositLineEntityName(0, customerName);
    deposit.SetDepositLineAccountName(0, income);
    deposit.SetDepositLineMemo(0, memo);
    deposit.SetDepositLineAmount(0, QStringLiteral("12345678901.23"));
    deposit.Add();

    TiqbCheck check;
    check.SetQBConnectionString(kTavrelApp);
    check.SetAccountName(deepAccount);
    check.SetPayeeName(vendorName);
    check.SetRefNumber(ref);
    check.SetTransactionDate(QStringLiteral("2099-12-31"));
    check.SetMemo(memo);
    // The address goes in as ready XML elements, each filled to its own length: 41 for the address
    // lines and the note, 31 for city and country, 21 for the state and 13 for the postal code.
    check.SetAddress(QStringLiteral("<Addr1>%1</Addr1><Addr2>%1</Addr2><Addr3>%1</Addr3><Addr4>%1</Addr4>"
                                    "<Addr5>%1</Addr5><City>%2</City><State>%3</State><PostalCode>%4"
                                    "</PostalCode><Country>%2</Country><Note>%1</Note>")
                         .arg(QString(41, QLatin1Char('a')), QString(31, QLatin1Char('c')),
                              QString(21, QLatin1Char('s')), QString(13, QLatin1Char('9'))));
    check.SetIsToBePrinted(true);
    check.SetExpenseCount(1);
    check.SetExpenseAccountName(0, income);
    // One decimal is given although the amounts of the base requests mostly have two. The check
    // has to go through in this form as well.
    check.SetExpenseAmount(0, QStringLiteral("0.5"));
    check.SetExpenseMemo(0, memo);
    check.Add();

    TiqbCCCharge charge;
    TiqbCCCredit credit;
    // Charge and credit share the base class through which their fields are set, so one loop posts
    // one of each. The casts give both pointers the same type, which the braced list needs.
    for (TiqbExpenseTxn *txn : {static_cast<TiqbExpenseTxn *>(&charge), static_cast<TiqbExpenseTxn *>(&credit)}) {
        txn->SetQBConnectionString(kTavrelApp);
        txn->SetAccountName(card);
        txn->SetPayeeName(customerName);
        txn->SetRefNumber(ref);
        // The year has two digits and must be read as 2001: the searches below start at 1/1/2000
        // and still have to find both transactions.
        txn->SetTransactionDate(QStringLiteral("1/1/01"));
        txn->SetMemo(memo);
        txn->SetExpenseCount(1);
        txn->SetExpenseAccountName(0, deepAccount);
        txn->SetExpenseAmount(0, QStringLiteral("-7"));
        txn->SetExpenseMemo(0, memo);
        txn->Add();
    }

    TiqbJournalEntry je;
    je.SetQBConnectionString(kTavrelApp);
    je.SetTransactionDate(QStringLiteral("2099-12-31"));
    je.SetRefNumber(ref);
    je.SetJournalLineCount(2);
    je.SetJournalLineAccountName(0, deepAccount);
    je.SetJournalLineType(0, jltDebit);
    // The same amount as on the credit line. If they differ, the entry is refused with 3180 as not
    // in balance, which has nothing to do with lengths.
    je.SetJournalLineAmount(0, QStringLiteral("12345678901.23"));
    je.SetJournalLineMemo(0, memo);
    je.SetJournalLineEntityName(0, vendorName);
    je.SetJournalLineAccountName(1, income);
    je.SetJournalLineType(1, jltCredit);
    je.SetJournalLineAmount(1, QStringLiteral("12345678901.23"));
    je.SetJournalLineMemo(1, memo);
    je.SetJournalLineEntityName(1, customerName);
    je.Add();

    // Every search with its longest name and account filters, both kinds of date filter.
    struct Search
    {
        int QueryType;
        int Found;
    };
    // One match for each kind that was added and none for employees, since this company has no
    // employee; that search still has to pass the schema.
    const Search lists[] = {{qtAccountSearch, 1}, {qtVendorSearch, 1}, {qtCustomerSearch, 1}, {qtEmployeeSearch, 0}};
    for (const Search &s : lists) {
        TiqbObjSearch search;
        search.SetQBConnectionString(kTavrelApp);
        search.SetQueryType(s.QueryType);
        search.SetActiveStatus(asAll);
        search.SetMaxResults(1);
        search.SetRetrieveNamesOnly(true);
        // The name filter takes the full path of 159 characters, far more than the 31 of an
        // account's own name. For employees the customer name only serves as a long text that
        // matches nothing.
        search.SetNameContains(s.QueryType == qtAccountSearch ? deepAccount
                               : s.QueryType == qtVendorSearch ? vendorName
                                                               : customerName);
        if (s.QueryType == qtAccountSearch)
            search.SetAccountType(atBank);
        search.Search();
        EXPECT_EQ(s.Found, search.ResultCount()) << s.QueryType;
    }
    const Search txns[] = {{qtDepositSearch, 1}, {qtCheckSearch, 1}, {qtCCChargeSearch, 1},
                           {qtCCCreditSearch, 1}, {qtJournalEntrySearch, 1}};
    for (const Search &s : txns) {
        // The two date filters take turns because they are alternatives in the schema; a query
        // that holds both is refused, as the row with modified and transaction dates shows.
        for (const bool byModified : {false, true}) {
            TiqbObjSearch search;
            search.SetQBConnectionString(kTavrelApp);
            search.SetQueryType(s.QueryType);
            // Charges and credits were posted to the card account, all other transactions to the
            // deep account. With the wrong one the search would be valid but find nothing.
            search.SetAccountName(s.QueryType == qtCCChargeSearch || s.QueryType == qtCCCreditSearch ? card
                                                                                                      : deepAccount);
            if (byModified) {
                search.SetModifiedDateStart(QStringLiteral("2000-01-01"));
            } else {
                search.SetTransactionDateStart(QStringLiteral("1/1/2000"));
                // Deposit, check and journal entry are dated on this very day, so they are found
                // only if the end of the range counts as part of it.
                search.SetTransactionDateEnd(QStringLiteral("2099-12-31"));
            }
            search.SetIncludeLineItems(true);
            // Above the single match expected, so that a second match would show in the count
            // instead of being cut off by the limit.
            search.SetMaxResults(5);
            search.Search();
            EXPECT_EQ(s.Found, search.ResultCount()) << s.QueryType << " " << byModified;
        }
    }
    const auto deposits = std::make_unique<TiqbObjSearch>();
    deposits->SetQBConnectionString(kTavrelApp);
    deposits->SetQueryType(qtDepositSearch);
    deposits->SetIncludeLineItems(true);
    deposits->Search();
    // Asserted, since the lines below read the result at index 0.
    ASSERT_EQ(1, deposits->ResultCount());
    // Reads the deposit back to show that the longest memo and the large amount were stored whole,
    // neither shortened nor rounded. Being accepted would not prove that.
    EXPECT_TRUE(deposits->ResultAggregate(0).contains(memo));
    EXPECT_TRUE(deposits->ResultAggregate(0).contains(QLatin1String("12345678901.23")));
}
