// The adds' qbXML written straight into its text is, byte for byte, what pugixml writes for the
// same request built as a tree, for every kind of add the kit makes and a table of values that
// need escaping (&, <, >, quotes, control characters, a NUL, non-ASCII, long memos, blanks). The
// tree below is built as the kit built it before it wrote its text itself.
#include "platform/qbd/uQBDKit.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "qbd/uQBXmlPrivate.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace {

// Keeps every request it is handed and answers each add as taken.
class TKeptRequests : public IQBRequestProcessor
{
public:
    // Takes the list by reference: the kit frees or keeps the processor as it likes, while the
    // requests stay with the fixture.
    explicit TKeptRequests(QList<QByteArray> &kept) : FKept(kept) {}
    void OpenConnection(const QString &) override { FOpen = true; }
    void CloseConnection() noexcept override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    QByteArray ProcessRequest(const QByteArray &qbxml) override
    {
        FKept.append(qbxml);
        // The first "AddRq" lies in the opening tag, ahead of the request id and all field values.
        // For "<DepositAddRq" the search back to '<' leaves "Deposit", from which the answer's
        // element names are built.
        const int at = qbxml.indexOf("AddRq");
        const int from = qbxml.lastIndexOf('<', at) + 1;
        const QByteArray kind = qbxml.mid(from, at - from);
        // Status 0 lets the add end as a success. Both a TxnID and a ListID are given, so one
        // answer serves transactions as well as accounts, vendors and customers.
        return "<?xml version=\"1.0\"?><QBXML><QBXMLMsgsRs><" + kind + "AddRs statusCode=\"0\" statusSeverity=\"Info\" "
               "statusMessage=\"Status OK\"><" + kind + "Ret><TxnID>1-1</TxnID><ListID>1-1</ListID></" + kind + "Ret></" + kind
               + "AddRs></QBXMLMsgsRs></QBXML>";
    }
    QString CurrentCompanyFileName() override { return {}; }

private:
    // Refers to the fixture's list, which must outlive every processor the factory makes.
    QList<QByteArray> &FKept;
    bool FOpen = false;
};

class QBRequestText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory holds this fixture's address, so TearDown has to clear it before the fixture
        // is gone.
        SetQBRequestProcessorFactory([this] { return std::make_unique<TKeptRequests>(Kept); });
    }
    void TearDown() override { SetQBRequestProcessorFactory({}); }
    // The one request the add sent.
    QByteArray Sent(TiqbComponent &object, const std::function<void()> &add)
    {
        // The connection string is set before the add runs, and the list is emptied so that
        // requests from an earlier object are not counted.
        object.SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
        Kept.clear();
        add();
        EXPECT_EQ(Kept.size(), 1);
        // value(0) gives an empty array when nothing was sent, so the test goes on to a failed
        // comparison instead of reading past the list.
        return Kept.value(0);
    }
    QList<QByteArray> Kept;
};

// --- the tree, as the kit built it -----------------------------------------------------------------

void TreeRef(pugi::xml_node parent, const char *name, const QString &fullName)
{
    // QuickBooks references are an element holding a FullName. It is written without a check for
    // an empty name; TreeLine makes that check itself before calling.
    QBXml::AddText(parent.append_child(name), "FullName", fullName);
}

// The node returned is a handle into doc, so doc must outlive it. pugixml copies names and values,
// which is why the temporary strings here may go at the end of each statement.
pugi::xml_node TreeAdd(pugi::xml_document &doc, const char *kind, const QString &requestId)
{
    pugi::xml_node rq = QBXml::NewRequest(doc).append_child((std::string(kind) + "AddRq").c_str());
    // Passed as a C string, so an id ends at its first NUL: the "nul" row's id is expected as just
    // "id". An empty id writes no attribute at all.
    if (!requestId.isEmpty())
        rq.append_attribute("requestID") = requestId.toUtf8().constData();
    return rq.append_child((std::string(kind) + "Add").c_str());
}

struct TTreeLine
{
    QString Account, Entity, Memo, Amount;
    bool Credit = false;
};

// The order list fixes the sequence of the child elements, which differs between the adds: 'a'
// account, 'e' entity, 'm' memo, '$' amount. A letter left out is a field that kind of line never
// writes.
void TreeLine(pugi::xml_node add, const char *name, const TTreeLine &l, std::initializer_list<char> order)
{
    // A line with nothing in it gives no element. An amount of blanks counts as nothing, while a
    // memo of blanks is content and is kept.
    if (l.Account.isEmpty() && l.Entity.isEmpty() && l.Memo.isEmpty() && l.Amount.trimmed().isEmpty())
        return;
    pugi::xml_node line = add.append_child(name);
    for (const char part : order) {
        if (part == 'a' && !l.Account.isEmpty())
            TreeRef(line, "AccountRef", l.Account);
        if (part == 'e' && !l.Entity.isEmpty())
            TreeRef(line, "EntityRef", l.Entity);
        if (part == 'm' && !l.Memo.isEmpty())
            QBXml::AddText(line, "Memo", l.Memo);
        // The "blanks" row has an amount of three spaces, so its lines carry no Amount element.
        if (part == '$' && !l.Amount.trimmed().isEmpty())
            QBXml::AddText(line, "Amount", QBXml::AmountForXml(l.Amount));
    }
}

// The values of one row of the table: every text field of every add gets one of them.
struct TValues
{
    const char *Case;
    QString Text;    // names, memos, the reference number
    QString Amount;
    QString Id;      // the request id
};

QList<TValues> ValueTable()
{
    QString longMemo;
    // Adds up to more than 8,000 characters, with something to escape in each of the 300 repeats,
    // so escaping is tried across a long run of text and not just once.
    for (int i = 0; i < 300; ++i)
        longMemo += QStringLiteral("PAYMENT %1 & <REF> \"%2\" 'x' é ").arg(i).arg(i * 7);
    // Joined in as a character, so the NUL sits inside the string with text after it and shows
    // what becomes of the tail.
    const QChar nul(u'\0');
    // Each row gives the case name, text, amount and request id. The ampersand row holds text that
    // already looks escaped: its "&amp;" is plain text here and must come out as "&amp;amp;".
    return {
        {"plain", QStringLiteral("PAYMENT 1 REF 13"), QStringLiteral("10.37"), QStringLiteral("{0A1B-22}")},
        {"ampersand", QStringLiteral("AT&T & Sons &amp; &#38;"), QStringLiteral("-5.00"), QStringLiteral("id&1")},
        {"angles", QStringLiteral("<Memo>x</Memo> a < b > c ]]> -->"), QStringLiteral(" 7.10 "), QStringLiteral("<id>")},
        {"quotes", QStringLiteral("\"double\" and 'single' `back`"), QStringLiteral("1"), QStringLiteral("a\"b'c")},
        {"non-ASCII", QStringLiteral("Café Müller — 東京 ½ € 😀"), QStringLiteral("0.01"), QStringLiteral("é€😀")},
        {"controls", QStringLiteral("tab\there line\nfeed cr\rbell\x07 esc\x1b us\x1f"), QStringLiteral("2.00"),
         QStringLiteral("t\ti\nd\r\x01")},
        {"nul", QStringLiteral("before") + nul + QStringLiteral("after"), QStringLiteral("3") + nul + QStringLiteral("4"),
         QStringLiteral("id") + nul + QStringLiteral("tail")},
        {"blanks", QStringLiteral("  padded  "), QStringLiteral("   "), QStringLiteral(" ")},
        {"long memo", longMemo, QStringLiteral("123456789.99"), QStringLiteral("{LONG}")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("9"), QStringLiteral("s")},
    };
}

// The three expense adds.
constexpr int kCheck = 0, kCharge = 1, kCredit = 2;

} // namespace

TEST_F(QBRequestText, EveryAddIsTheTreesTextByteForByte)
{
    for (const TValues &v : ValueTable()) {
        // Puts the row's name into every failure message from the blocks below, which otherwise
        // name only the kind of add.
        SCOPED_TRACE(v.Case);
        const QString t = v.Text;
        {
            TiqbDeposit d;
            d.SetDepositLineCount(2);
            d.SetDepositToAccountName(t);
            d.SetDepositLineAccountName(0, t);
            d.SetDepositLineEntityName(0, t);
            d.SetDepositLineMemo(0, t);
            d.SetDepositLineAmount(0, v.Amount);
            d.SetMemo(t);
            d.SetTransactionDate(QStringLiteral("3/7/2024"));
            d.SetQBRequestId(v.Id);
            const QByteArray sent = Sent(d, [&] { d.Add(); });
            pugi::xml_document doc;
            pugi::xml_node add = TreeAdd(doc, "Deposit", v.Id);
            // The date is set as month/day/year and goes through DateForXml for the tree; the
            // expense adds below are given an ISO date, expected in the text unchanged.
            QBXml::AddText(add, "TxnDate", QBXml::DateForXml(QStringLiteral("3/7/2024")));
            TreeRef(add, "DepositToAccountRef", t);
            QBXml::AddText(add, "Memo", t);
            // A deposit line names the entity before the account, unlike the expense and journal
            // lines.
            TreeLine(add, "DepositLineAdd", {t, t, t, v.Amount}, {'e', 'a', 'm', '$'});
            EXPECT_EQ(sent, QBXml::ToBytes(doc)) << "deposit";
        }
        // The three kinds share their setters through TiqbExpenseTxn, so one body fills them all
        // and only the check's extra fields need a cast.
        for (const int kind : {kCheck, kCharge, kCredit}) {
            std::unique_ptr<TiqbExpenseTxn> x;
            if (kind == kCheck)
                x = std::make_unique<TiqbCheck>();
            else if (kind == kCharge)
                x = std::make_unique<TiqbCCCharge>();
            else
                x = std::make_unique<TiqbCCCredit>();
            x->SetExpenseCount(1);
            x->SetAccountName(t);
            x->SetPayeeName(t);
            x->SetRefNumber(t);
            x->SetMemo(t);
            x->SetTransactionDate(QStringLiteral("2024-03-07"));
            x->SetExpenseAccountName(0, t);
            x->SetExpenseMemo(0, t);
            x->SetExpenseAmount(0, v.Amount);
            x->SetQBRequestId(v.Id);
            if (kind == kCheck) {
                // The parity of the amount's length is just a way to get both answers from the
                // table: "10.37" has 5 characters and gives false, " 7.10 " has 6 and gives true.
                static_cast<TiqbCheck &>(*x).SetIsToBePrinted(v.Amount.size() % 2 == 0);
                // The address is handed over as a piece of XML, already escaped. The tree is built
                // from the plain text, "1 Main & Co", so a second escaping of the entities would
                // show as a difference.
                static_cast<TiqbCheck &>(*x).SetAddress(QStringLiteral("<Addr1>1 Main &amp; Co</Addr1><City>Tōkyō &lt;x&gt;</City>"));
            }
            const QByteArray sent = Sent(*x, [&] { x->Add(); });
            const char *name = kind == kCheck ? "Check" : kind == kCharge ? "CreditCardCharge" : "CreditCardCredit";
            pugi::xml_document doc;
            pugi::xml_node add = TreeAdd(doc, name, v.Id);
            TreeRef(add, "AccountRef", t);
            TreeRef(add, "PayeeEntityRef", t);
            // A check writes its RefNumber before the date, the two card transactions after it.
            // The order is part of the comparison, so these two conditions must stay on either
            // side of TxnDate.
            if (kind == kCheck)
                QBXml::AddText(add, "RefNumber", t);
            QBXml::AddText(add, "TxnDate", QStringLiteral("2024-03-07"));
            if (kind != kCheck)
                QBXml::AddText(add, "RefNumber", t);
            QBXml::AddText(add, "Memo", t);
            if (kind == kCheck) {
                pugi::xml_node address = add.append_child("Address");
                QBXml::AddText(address, "Addr1", QStringLiteral("1 Main & Co"));
                QBXml::AddText(address, "City", QStringLiteral("Tōkyō <x>"));
                QBXml::AddText(add, "IsToBePrinted", v.Amount.size() % 2 == 0 ? QStringLiteral("true") : QStringLiteral("false"));
            }
            // Expense lines put the amount ahead of the memo and have no entity; the payee stands
            // on the transaction itself.
            TreeLine(add, "ExpenseLineAdd", {t, QString(), t, v.Amount}, {'a', '$', 'm'});
            EXPECT_EQ(sent, QBXml::ToBytes(doc)) << name;
        }
        {
            TiqbJournalEntry je;
            je.SetJournalLineCount(3);
            je.SetTransactionDate(QStringLiteral("03/31/2024"));
            je.SetRefNumber(t);
            je.SetMemo(t);
            je.SetJournalLineAccountName(0, t);
            je.SetJournalLineAmount(0, v.Amount);
            je.SetJournalLineType(0, jltDebit);
            je.SetJournalLineAccountName(1, t);
            je.SetJournalLineEntityName(1, t);
            je.SetJournalLineMemo(1, t);
            je.SetJournalLineAmount(1, v.Amount);
            je.SetJournalLineType(1, jltCredit);
            je.SetQBRequestId(v.Id);
            const QByteArray sent = Sent(je, [&] { je.Add(); });
            pugi::xml_document doc;
            pugi::xml_node add = TreeAdd(doc, "JournalEntry", v.Id);
            QBXml::AddText(add, "TxnDate", QBXml::DateForXml(QStringLiteral("03/31/2024")));
            QBXml::AddText(add, "RefNumber", t);
            QBXml::AddText(add, "Memo", t);
            // The debit line was given no entity or memo and the credit line has both, so optional
            // parts are tried absent and present in one request.
            TreeLine(add, "JournalDebitLine", {t, QString(), QString(), v.Amount}, {'a', '$', 'm', 'e'});
            TreeLine(add, "JournalCreditLine", {t, t, t, v.Amount}, {'a', '$', 'm', 'e'});
            EXPECT_EQ(sent, QBXml::ToBytes(doc)) << "journal entry";
        }
        {
            TiqbAccount a;
            a.SetAccountName(t);
            a.SetParentName(t);
            a.SetAccountType(atExpense);
            a.SetQBRequestId(v.Id);
            const QByteArray sent = Sent(a, [&] { a.Add(); });
            pugi::xml_document doc;
            pugi::xml_node add = TreeAdd(doc, "Account", v.Id);
            QBXml::AddText(add, "Name", t);
            TreeRef(add, "ParentRef", t);
            // The expected type name comes from the kit's own table, so this checks where and how
            // it is written, not the name itself.
            QBXml::AddText(add, "AccountType", QBAccountTypeXmlName(atExpense));
            EXPECT_EQ(sent, QBXml::ToBytes(doc)) << "account";
        }
        {
            TiqbVendor vendor;
            vendor.SetVendorName(t);
            vendor.SetQBRequestId(v.Id);
            const QByteArray sent = Sent(vendor, [&] { vendor.Add(); });
            pugi::xml_document doc;
            // TreeAdd's node is used at once, as Name is the vendor's only field here.
            QBXml::AddText(TreeAdd(doc, "Vendor", v.Id), "Name", t);
            EXPECT_EQ(sent, QBXml::ToBytes(doc)) << "vendor";
        }
    }
}

// Elements left without content, an add without a request id, and an add whose every field is
// empty: the tree writes them as "<name />" and without the attribute.
TEST_F(QBRequestText, EmptyElementsAndNoRequestIdAreTheTreesText)
{
    // No setter is called on the deposit, so not even a date is written and the add element stays
    // empty.
    TiqbDeposit d;
    const QByteArray sent = Sent(d, [&] { d.Add(); });
    pugi::xml_document doc;
    TreeAdd(doc, "Deposit", QString());
    EXPECT_EQ(sent, QBXml::ToBytes(doc));
    // Pins the spelling itself, with the space before the slash. The comparison above would still
    // pass if both sides changed together.
    EXPECT_TRUE(sent.contains("<DepositAdd />")) << sent.constData();

    TiqbCustomer customer;
    customer.SetCustomerName(QString());
    const QByteArray named = Sent(customer, [&] { customer.Add(); });
    pugi::xml_document tree;
    // The tree gets a Name with empty text, so the kit must treat a name set to nothing exactly as
    // AddText does.
    QBXml::AddText(TreeAdd(tree, "Customer", QString()), "Name", QString());
    EXPECT_EQ(named, QBXml::ToBytes(tree));
}
