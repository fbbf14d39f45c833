// The QuickBooks Desktop kit against the Desktop stand-in over loopback: every object's add and
// search, escaping, QuickBooks' refusals, QuickBooks' states and a company kept across a restart.
#include "test_QBDFixture.h"

#include <QDir>

#include <pugixml.hpp>

#include <functional>
#include <memory>

namespace {

// Joins the result names in the order the search returned them, so comparing with a joined string
// also checks that order. No results give an empty string.
QString Names(const std::unique_ptr<TiqbObjSearch> &s)
{
    QStringList names;
    for (int i = 0; i < s->ResultCount(); ++i)
        names << s->ResultName(i);
    return names.join(QLatin1Char(','));
}

// Runs one search on a new object and hands it over with its results. A refusal by QuickBooks is
// not caught here and reaches the test as the kit's exception.
std::unique_ptr<TiqbObjSearch> Searched(int queryType,
                                        const std::function<void(TiqbObjSearch &)> &setup = {})
{
    auto s = std::make_unique<TiqbObjSearch>();
    s->SetQBConnectionString(kTavrelApp);
    s->SetQueryType(queryType);
    // The default lists active and inactive entries alike. It is set before setup runs, so that a
    // test can replace it with its own status.
    s->SetActiveStatus(asAll);
    if (setup)
        setup(*s);
    s->Search();
    return s;
}

// The text of the first element named tag anywhere in an aggregate.
QString ElementText(const QString &aggregate, const char *tag)
{
    pugi::xml_document doc;
    const QByteArray bytes = aggregate.toUtf8();
    // Unreadable XML gives a marker instead of an empty string, so a failed comparison shows that
    // the aggregate was broken and not that the element was empty.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return QStringLiteral("<unreadable>");
    // The first match in document order wins, whatever its depth, which matters for tags such as
    // Amount that can occur on several lines. A missing element gives an empty string, because
    // pugixml lets a null node be read.
    const pugi::xpath_node n = doc.select_node((std::string("//") + tag).c_str());
    return QString::fromUtf8(n.node().text().get());
}

} // namespace

// Adds one object of each kind first, then reads them back by searching, and at the end parses
// every request body recorded on the way. The values are given in loose forms on purpose of the
// checks below, which expect them back in QuickBooks' own form.
TEST_F(QBDTest, EveryObjectAddsAndSearchesWithWellFormedQbxml)
{
    AddSmallCompany();
    // Added beneath Office, so its full name is Office:Paper. The check's expense line and the
    // name search below both depend on that form.
    AddAccount(QStringLiteral("Paper"), atExpense, QStringLiteral("Office"));
    {
        // Employees come from QuickBooks itself; the kit only searches them.
        auto rp = NewQBHttpRequestProcessor(QBDesktopAddress());
        rp->OpenConnection(QStringLiteral("Tavrel"));
        const QByteArray answer = rp->ProcessRequest(
            "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq onError=\"stopOnError\">"
            "<EmployeeAddRq><EmployeeAdd><FirstName>Jane</FirstName><LastName>Doe</LastName>"
            "</EmployeeAdd></EmployeeAddRq></QBXMLMsgsRq></QBXML>");
        // Asserted, since the employee search below needs Jane Doe to exist.
        ASSERT_TRUE(answer.contains("statusCode=\"0\"")) << answer.constData();
    }

    // The date and amount go in as 3/5/2024 and 100 and are expected back as 2024-03-05 and
    // 100.00. The returned id is compared with the one the search finds.
    const QString depositId = AddDeposit(QStringLiteral("Checking"), QStringLiteral("3/5/2024"),
                                         QStringLiteral("100"), QStringLiteral("Client payment"));
    EXPECT_FALSE(depositId.isEmpty());

    TiqbCheck check;
    check.SetQBConnectionString(kTavrelApp);
    // The address is passed as elements, not as plain text. They are all empty here, and the check
    // must still go in.
    check.SetAddress(QStringLiteral("<Addr1></Addr1><Addr2></Addr2><City></City><Country></Country>"));
    check.SetAccountName(QStringLiteral("Checking"));
    check.SetPayeeName(QStringLiteral("Paper Co"));
    check.SetRefNumber(QStringLiteral("1001"));
    check.SetIsToBePrinted(false);
    check.SetTransactionDate(QStringLiteral("2024-03-06"));
    check.SetMemo(QStringLiteral("CHECK 1001"));
    // Lines are addressed from 0, so a count of 1 leaves index 0 as the only line.
    check.SetExpenseCount(1);
    check.SetExpenseAccountName(0, QStringLiteral("Office:Paper"));
    check.SetExpenseAmount(0, QStringLiteral("25.5"));
    check.SetExpenseMemo(0, QStringLiteral("CHECK 1001"));
    check.Add();
    EXPECT_FALSE(check.RefId().isEmpty());

    TiqbCCCharge charge;
    charge.SetQBConnectionString(kTavrelApp);
    charge.SetItemCount(1);   // as posting sets it: an item line with nothing in it is not sent
    charge.SetExpenseCount(1);
    charge.SetAccountName(QStringLiteral("Visa"));
    charge.SetPayeeName(QStringLiteral("Paper Co"));
    // A two-digit year without leading zeros: 3/7/24 has to arrive as 2024-03-07.
    charge.SetTransactionDate(QStringLiteral("3/7/24"));
    charge.SetMemo(QStringLiteral("Toner"));
    charge.SetExpenseAccountName(0, QStringLiteral("Office"));
    charge.SetExpenseAmount(0, QStringLiteral("40.00"));
    charge.SetExpenseMemo(0, QStringLiteral("Toner"));
    // The charge and the credit are not checked here; the searches below prove that they went in.
    charge.Add();

    TiqbCCCredit credit;
    credit.SetQBConnectionString(kTavrelApp);
    credit.SetExpenseCount(1);
    credit.SetAccountName(QStringLiteral("Visa"));
    credit.SetPayeeName(QStringLiteral("Acme"));
    credit.SetTransactionDate(QStringLiteral("2024-03-08"));
    credit.SetMemo(QStringLiteral("Refund"));
    credit.SetExpenseAccountName(0, QStringLiteral("Office"));
    credit.SetExpenseAmount(0, QStringLiteral("25"));
    credit.SetExpenseMemo(0, QStringLiteral("Refund"));
    credit.Add();

    TiqbJournalEntry je;
    je.SetQBConnectionString(kTavrelApp);
    je.SetTransactionDate(QStringLiteral("2024-03-31"));
    je.SetRefNumber(QStringLiteral("V.A.R.O."));
    je.SetJournalLineCount(3);   // the last line stays empty and is not sent
    je.SetJournalLineAccountName(0, QStringLiteral("Checking"));
    je.SetJournalLineType(0, jltDebit);
    je.SetJournalLineAmount(0, QStringLiteral("12.50"));
    je.SetJournalLineAccountName(1, QStringLiteral("Sales"));
    je.SetJournalLineType(1, jltCredit);
    je.SetJournalLineAmount(1, QStringLiteral("12.50"));
    je.SetJournalLineMemo(1, QStringLiteral("COFFEE (3/5/24)"));
    je.SetJournalLineEntityName(1, QStringLiteral("Acme"));
    je.Add();

    EXPECT_EQ(QStringLiteral("Checking,Savings"),
              Names(Searched(qtAccountSearch, [](TiqbObjSearch &s) { s.SetAccountType(atBank); })));
    const auto accounts = Searched(qtAccountSearch, [](TiqbObjSearch &s) {
        // Lower case on purpose: the filter has to find Paper in spite of the capital, and the
        // result carries the full name with its parent.
        s.SetNameContains(QStringLiteral("paper"));
        s.SetRetrieveNamesOnly(true);
    });
    ASSERT_EQ(1, accounts->ResultCount());
    EXPECT_EQ(QStringLiteral("Office:Paper"), accounts->ResultName(0));
    // With names only requested, the aggregate must leave out details such as the account type.
    EXPECT_FALSE(accounts->ResultAggregate(0).contains(QLatin1String("AccountType")));
    EXPECT_EQ(QStringLiteral("Paper Co"), Names(Searched(qtVendorSearch)));
    EXPECT_EQ(QStringLiteral("Jane Doe"), Names(Searched(qtEmployeeSearch)));
    EXPECT_EQ(QStringLiteral("Acme"), Names(Searched(qtCustomerSearch)));

    const auto deposits = Searched(qtDepositSearch);
    ASSERT_EQ(1, deposits->ResultCount());
    EXPECT_EQ(depositId, deposits->ResultId(0));
    EXPECT_EQ(QStringLiteral("100.00"), ElementText(deposits->ResultAggregate(0), "DepositTotal"));
    EXPECT_EQ(QStringLiteral("2024-03-05"), ElementText(deposits->ResultAggregate(0), "TxnDate"));
    const auto checks = Searched(qtCheckSearch);
    ASSERT_EQ(1, checks->ResultCount());
    EXPECT_EQ(QStringLiteral("1001"), checks->ResultName(0));
    EXPECT_EQ(QStringLiteral("25.50"), ElementText(checks->ResultAggregate(0), "Amount"));
    EXPECT_EQ(QStringLiteral("2024-03-07"),
              ElementText(Searched(qtCCChargeSearch)->ResultAggregate(0), "TxnDate"));
    EXPECT_EQ(QStringLiteral("25.00"),
              ElementText(Searched(qtCCCreditSearch)->ResultAggregate(0), "Amount"));
    // The lines are asked for explicitly, because the checks below look for accounts and a memo
    // that belong to the lines.
    const auto journals =
        Searched(qtJournalEntrySearch, [](TiqbObjSearch &s) { s.SetIncludeLineItems(true); });
    ASSERT_EQ(1, journals->ResultCount());
    // Two account references for three declared lines: the empty last line was dropped before
    // sending.
    EXPECT_EQ(2, journals->ResultAggregate(0).count(QLatin1String("<AccountRef>")));
    EXPECT_TRUE(journals->ResultAggregate(0).contains(QLatin1String("COFFEE (3/5/24)")));

    TiqbCompany company;
    company.SetQBConnectionString(kTavrelApp);
    company.Get();
    EXPECT_EQ(QStringLiteral("Tavrel Demo Company"), company.CompanyName());
    EXPECT_EQ(QDir(Qbd.DataDir()).absoluteFilePath(QStringLiteral("Tavrel Demo Company.qbw")),
              company.Config(QStringLiteral("QBOpencompanyFile")));

    // Every request the kit sent was one well-formed qbXML message.
    const QList<QByteArray> bodies = Qbd.RequestBodies();
    // Keeps the loop below from passing over an empty or nearly empty list of requests.
    ASSERT_GE(bodies.size(), 20);
    for (const QByteArray &body : bodies) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(body.constData(), size_t(body.size()))) << body.constData();
        const pugi::xml_node msgs = doc.child("QBXML").child("QBXMLMsgsRq");
        ASSERT_TRUE(msgs) << body.constData();
        // A message set without any request inside would parse well but ask for nothing, so one
        // child at least is required.
        EXPECT_TRUE(msgs.first_child()) << body.constData();
    }
}

TEST_F(QBDTest, ValuesAreEscapedAndComeBackUnchanged)
{
    AddSmallCompany();
    const QString vendor = QStringLiteral("Smith & \"Sons\" <Ltd> 'x'");
    AddVendor(vendor);
    // Sent unescaped, this memo would close its own element and add an amount of 999. It has to
    // come back as plain text, and the total of 10.00 further down shows that no markup took
    // effect.
    const QString memo = QStringLiteral("</Memo><Amount>999</Amount> & more");
    AddDeposit(QStringLiteral("Checking"), QStringLiteral("2024-03-05"), QStringLiteral("10"), memo);

    // The filter value holds angle brackets too, so this checks the escaping of search requests as
    // well as that of adds.
    const auto vendors = Searched(qtVendorSearch, [](TiqbObjSearch &s) {
        s.SetNameContains(QStringLiteral("<Ltd>"));
    });
    ASSERT_EQ(1, vendors->ResultCount());
    EXPECT_EQ(vendor, vendors->ResultName(0));
    const auto deposits = Searched(qtDepositSearch);
    ASSERT_EQ(1, deposits->ResultCount());
    EXPECT_EQ(memo, ElementText(deposits->ResultAggregate(0), "Memo"));
    EXPECT_EQ(QStringLiteral("10.00"), ElementText(deposits->ResultAggregate(0), "DepositTotal"));
}

TEST_F(QBDTest, RefusalsRaiseTheObjectsErrorWithQuickBooksNumber)
{
    AddSmallCompany();
    // Every call uses a new object, so a refused deposit leaves nothing behind for the next case.
    // The exception leaves through Add to the loop below.
    auto deposit = [](const QString &account, const QString &lineAccount, const QString &amount) {
        TiqbDeposit d;
        d.SetQBConnectionString(kTavrelApp);
        d.SetDepositToAccountName(account);
        d.SetDepositLineCount(1);
        d.SetDepositLineAccountName(0, lineAccount);
        d.SetDepositLineAmount(0, amount);
        d.Add();
    };
    // Even lines debit Checking and odd lines credit Sales, 1.00 each except for the last, so an
    // even number of lines balances when lastAmount is 1.00. Four lines ending in 1.01 give debits
    // of 2.00 against credits of 2.01.
    auto journal = [](int lines, const QString &lastAmount) {
        TiqbJournalEntry je;
        je.SetQBConnectionString(kTavrelApp);
        je.SetJournalLineCount(lines);
        for (int i = 0; i < lines; ++i) {
            je.SetJournalLineAccountName(i, i % 2 ? QStringLiteral("Sales") : QStringLiteral("Checking"));
            je.SetJournalLineType(i, i % 2 ? jltCredit : jltDebit);
            je.SetJournalLineAmount(i, i == lines - 1 ? lastAmount : QStringLiteral("1.00"));
        }
        je.Add();
    };
    struct Case
    {
        const char *what;
        std::function<void()> call;
        const char *className;
        int code;
        QString fragment;   // in the lower-cased message
        bool formRefused = false;   // refused by QuickBooks' schema check, not by the company
    };
    // The duplicate names differ from the existing ones only in case, so they also show that names
    // are compared without regard to it. The journal of 1026 lines balances at 513.00 on each
    // side, which leaves the number of lines as the reason for its refusal.
    const Case cases[] = {
        {"duplicate vendor", [&] { AddVendor(QStringLiteral("paper co")); }, "EiqbVendor", 3100,
         QStringLiteral("already in use")},
        {"duplicate account", [&] { AddAccount(QStringLiteral("CHECKING"), atBank); }, "EiqbAccount",
         3100, QStringLiteral("already in use")},
        {"unknown deposit account",
         [&] { deposit(QStringLiteral("Nope"), QStringLiteral("Sales"), QStringLiteral("1")); },
         "EiqbDeposit", 3140, QStringLiteral("invalid reference to quickbooks account \"nope\" in the deposit.")},
        {"unknown line account",
         [&] { deposit(QStringLiteral("Checking"), QStringLiteral("Gone"), QStringLiteral("1")); },
         "EiqbDeposit", 3140, QStringLiteral("account \"gone\" in the deposit line.")},
        {"name too long", [&] { AddCustomer(QString(42, QLatin1Char('n'))); }, "EiqbCustomer", 3070,
         QStringLiteral("the string \"%1\" in the field \"name\" is too long.").arg(QString(42, QLatin1Char('n'))),
         true},
        {"grouped amount",
         [&] { deposit(QStringLiteral("Checking"), QStringLiteral("Sales"), QStringLiteral("1,234.50")); },
         "EiqbDeposit", -2147220480,
         QStringLiteral("quickbooks found an error when parsing the provided xml text stream."), true},
        {"unbalanced journal", [&] { journal(4, QStringLiteral("1.01")); }, "EiqbJournalEntry", 3180,
         QStringLiteral("not in balance")},
        {"journal over 1024 lines", [&] { journal(1026, QStringLiteral("1.00")); }, "EiqbJournalEntry",
         3180, QStringLiteral("at most 1024 lines")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The name that is too long and the grouped amount are refused for their form, and this
        // has to be announced before the call. The other cases are valid requests that the company
        // itself turns down.
        if (c.formRefused)
            Qbd.ExpectRefusals();
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const EiqbError &e) {
            EXPECT_STREQ(c.className, e.ClassName());
            EXPECT_EQ(c.code, e.Code());
            // The message starts with the number itself, for example "3100: ".
            EXPECT_TRUE(e.Message().startsWith(QString::number(c.code) + QStringLiteral(": ")))
                << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().toLower().contains(c.fragment)) << qPrintable(e.Message());
        }
    }
    // A journal entry of exactly 1024 lines goes in.
    EXPECT_NO_THROW(journal(1024, QStringLiteral("1.00")));
}

TEST_F(QBDTest, QuickBooksStatesReachTheKit)
{
    AddSmallCompany();
    TiqbCompany company;
    company.SetQBConnectionString(kTavrelApp);
    const QString mainFile = company.Config(QStringLiteral("QBOpencompanyFile"));
    ASSERT_FALSE(mainFile.isEmpty());

    // A connection left open dies with QuickBooks; the kit reports it as 822.
    TiqbVendor vendor;
    vendor.SetQBConnectionString(kTavrelApp);
    // Opened by hand while QuickBooks is still running, so that the Add below meets a lost
    // connection. Without it the Add would have to connect first and would meet the state tested
    // as 600.
    vendor.OpenQBConnection();
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{QStringLiteral("running"), false}}));
    vendor.SetVendorName(QStringLiteral("Late Vendor"));
    try {
        vendor.Add();
        ADD_FAILURE() << "added while QuickBooks is closed";
    } catch (const EiqbVendor &e) {
        EXPECT_EQ(822, e.Code());
    }

    struct Case
    {
        const char *what;
        QJsonObject state;
        int code;
        const char *fragment;
    };
    // The states build on each other: a post names only the keys it changes. Each case therefore
    // first clears what the one before it set, such as busy before access_denied, and the order
    // cannot be changed without adjusting those keys.
    const Case cases[] = {
        {"not running", {{QStringLiteral("running"), false}}, 600, "could not start quickbooks"},
        {"busy", {{QStringLiteral("running"), true}, {QStringLiteral("busy"), true}}, 608,
         "cannot currently be accessed"},
        {"refused", {{QStringLiteral("busy"), false}, {QStringLiteral("access_denied"), true}}, 611,
         "denied by the user"},
        {"no file open", {{QStringLiteral("access_denied"), false}, {QStringLiteral("open_file"), QString()}},
         610, "no file is open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), c.state));
        try {
            // The same company object is used for every case, so an error must not keep it from
            // trying again under the next state.
            company.Get();
            ADD_FAILURE() << "no error";
        } catch (const EiqbCompany &e) {
            EXPECT_EQ(c.code, e.Code());
            EXPECT_TRUE(e.Message().toLower().contains(QLatin1String(c.fragment))) << qPrintable(e.Message());
        }
    }
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{QStringLiteral("running"), false}}));
    // Asking for the open file while QuickBooks is closed gives an empty string and no exception,
    // unlike Get.
    EXPECT_EQ(QString(), company.Config(QStringLiteral("QBOpencompanyFile")));

    // Another company file open: the kit says which, and works in that (empty) company.
    const QString other = QStringLiteral("C:\\Clients\\Other.qbw");
    // Both keys are needed: QuickBooks was stopped just above, and the last case left it without
    // an open file.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{QStringLiteral("running"), true},
                                                         {QStringLiteral("open_file"), other}}));
    EXPECT_EQ(other, company.Config(QStringLiteral("QBOpencompanyFile")));
    EXPECT_EQ(0, CountOf(qtAccountSearch));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{QStringLiteral("open_file"), mainFile}}));
    // The five accounts come from AddSmallCompany and reappear with the main file, so the visit to
    // the other company left them alone. The tests on inactive accounts and on the restart rely on
    // the same number.
    EXPECT_EQ(5, CountOf(qtAccountSearch));

    // Without an application name the kit does not connect at all.
    TiqbCustomer nameless;
    try {
        nameless.OpenQBConnection();
        ADD_FAILURE() << "connected without an application name";
    } catch (const EiqbCustomer &e) {
        // This code is one of the kit's own constants, unlike the numbers from QuickBooks checked
        // above.
        EXPECT_EQ(QBKitError::NoApplicationName, e.Code());
    }
    // A Reset keeps the connection string: an add after a reconnect still connects.
    TiqbVendor again;
    again.SetQBConnectionString(kTavrelApp);
    // Set before the Reset and not again after it, so the add can connect only if the string was
    // kept.
    again.Reset();
    again.SetVendorName(QStringLiteral("After Reset"));
    EXPECT_NO_THROW(again.Add());
}

TEST_F(QBDTest, InactiveAccountsAreListedOnlyWhenAsked)
{
    AddSmallCompany();
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("active"), {{QStringLiteral("kind"), QStringLiteral("Account")},
                                                          {QStringLiteral("name"), QStringLiteral("Savings")},
                                                          {QStringLiteral("active"), false}}));
    EXPECT_EQ(5, CountOf(qtAccountSearch, asAll));
    EXPECT_EQ(4, CountOf(qtAccountSearch, asActiveOnly));
    const auto inactive = Searched(qtAccountSearch, [](TiqbObjSearch &s) {
        // Runs after Searched has set asAll and so replaces it.
        s.SetActiveStatus(asInactiveOnly);
    });
    ASSERT_EQ(1, inactive->ResultCount());
    EXPECT_EQ(QStringLiteral("false"), ElementText(inactive->ResultAggregate(0), "IsActive"));
    EXPECT_EQ(QStringLiteral("Bank"), ElementText(inactive->ResultAggregate(0), "AccountType"));
}

TEST_F(QBDTest, CompanyIsKeptAcrossARestart)
{
    AddSmallCompany();
    // The last argument is a fixed request id. The same id is sent again after the restart, where
    // it must be recognised.
    AddDeposit(QStringLiteral("Checking"), QStringLiteral("2024-03-05"), QStringLiteral("5"),
               QStringLiteral("kept"), QStringLiteral("00000000010000100001"));
    TiqbCompany company;
    company.SetQBConnectionString(kTavrelApp);
    const QString file = company.Config(QStringLiteral("QBOpencompanyFile"));

    ASSERT_TRUE(Qbd.Restart()) << qPrintable(Qbd.Error());
    EXPECT_EQ(file, company.Config(QStringLiteral("QBOpencompanyFile")));
    EXPECT_EQ(5, CountOf(qtAccountSearch));
    EXPECT_EQ(1, CountOf(qtVendorSearch));
    EXPECT_EQ(1, CountOf(qtDepositSearch));
    // The request ids QuickBooks took are kept too: a resend after the restart is refused.
    try {
        AddDeposit(QStringLiteral("Checking"), QStringLiteral("2024-03-05"), QStringLiteral("5"),
                   QStringLiteral("kept"), QStringLiteral("00000000010000100001"));
        ADD_FAILURE() << "the same request id went in twice";
    } catch (const EiqbDeposit &e) {
        // The repeated id is answered with 511, and the count below confirms that no second
        // deposit was entered.
        EXPECT_EQ(511, e.Code());
    }
    EXPECT_EQ(1, CountOf(qtDepositSearch));
}
