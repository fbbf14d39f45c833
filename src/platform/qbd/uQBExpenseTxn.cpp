/*
 * Builds the add request for three kinds of transaction from one set of fields, with FKind, fixed
 * at construction, choosing the element name and the parts that differ. SetExpenseCount has to
 * come before the line setters, since an index past the count raises. Add reads a check's address
 * first and then hands over to the shared add code, which calls back to fill the request, send it
 * and report failures. The fields stay as they are after Add, until a setter or Reset changes
 * them.
 */
#include "qbd/uQBExpenseTxn.h"

#include "qbd/uQBAddPrivate.h"

namespace {

// The parts of a qbXML address, in the order qbXML takes them.
const char *const kAddressParts[] = {"Addr1", "Addr2",      "Addr3",   "Addr4", "Addr5",
                                     "City",  "State",      "PostalCode", "Country", "Note"};

const char *const kExpenseLine = "Expense line";

} // namespace

void TiqbExpenseTxn::SetExpenseCount(int value) { SetLineCount(FLines, value); }

QString TiqbExpenseTxn::ExpenseAccountName(int index) const { return LineAt(FLines, index, kExpenseLine).AccountName; }
void TiqbExpenseTxn::SetExpenseAccountName(int index, const QString &value)
{
    LineAt(FLines, index, kExpenseLine).AccountName = value;
}
QString TiqbExpenseTxn::ExpenseAmount(int index) const { return LineAt(FLines, index, kExpenseLine).Amount; }
void TiqbExpenseTxn::SetExpenseAmount(int index, const QString &value) { LineAt(FLines, index, kExpenseLine).Amount = value; }
QString TiqbExpenseTxn::ExpenseMemo(int index) const { return LineAt(FLines, index, kExpenseLine).Memo; }
void TiqbExpenseTxn::SetExpenseMemo(int index, const QString &value) { LineAt(FLines, index, kExpenseLine).Memo = value; }

void TiqbExpenseTxn::SetItemCount(int value)
{
    if (value < 0)
        Raise(QBKitError::BadValue, QStringLiteral("A line count cannot be negative."));
    FItemCount = value;
}

void TiqbExpenseTxn::Add()
{
    FRefId.clear();
    // The check's address comes as qbXML text; only its known parts with a value are sent again.
    pugi::xml_document address;
    // Parsed before AddElement, so an unreadable address raises before anything is sent. The parts
    // come side by side without a parent, say an Addr1 and a City; the wrapper gives them one node
    // to be looked up in.
    if (FKind == tkCheck && !FAddress.trimmed().isEmpty()) {
        const QByteArray wrapped = "<Address>" + FAddress.toUtf8() + "</Address>";
        if (!address.load_buffer(wrapped.constData(), size_t(wrapped.size())))
            Raise(QBKitError::BadValue, QStringLiteral("The check's address is not readable qbXML."));
    }
    // The last branch takes whatever is neither check nor charge, so a new TKind value would be
    // posted as a card credit unless it gets its own case.
    const char *kind = FKind == tkCheck      ? "Check"
                       : FKind == tkCCCharge ? "CreditCardCharge"
                                             : "CreditCardCredit";
    FRefId = QBXml::AddElement(
        kind, "TxnID", QBRequestId(),
        [&](QBXml::TRequestText &add) {
            if (!FAccountName.isEmpty())
                add.Ref("AccountRef", FAccountName);
            if (!FPayeeName.isEmpty())
                add.Ref("PayeeEntityRef", FPayeeName);
            // A check takes RefNumber before the date, the card kinds after it; the two conditions
            // exclude each other, so it is written once at most.
            if (FKind == tkCheck && !FRefNumber.isEmpty())
                add.Text("RefNumber", FRefNumber);
            if (!FTxnDate.trimmed().isEmpty())
                add.Text("TxnDate", QBXml::DateForXml(FTxnDate));
            if (FKind != tkCheck && !FRefNumber.isEmpty())
                add.Text("RefNumber", FRefNumber);
            if (!FMemo.isEmpty())
                add.Text("Memo", FMemo);
            if (FKind == tkCheck) {
                pugi::xml_node parts = address.child("Address");
                bool opened = false;
                for (const char *part : kAddressParts) {
                    const QString value = QBXml::ChildText(parts, part);
                    if (value.isEmpty())
                        continue;
                    // Opened only at the first part with a value, so an address whose parts are
                    // all empty writes no element, and Close runs only when Open did.
                    if (!opened)
                        add.Open("Address");
                    opened = true;
                    add.Text(part, value);
                }
                if (opened)
                    add.Close();
                add.Text("IsToBePrinted",
                               FIsToBePrinted ? QStringLiteral("true") : QStringLiteral("false"));
            }
            QBXml::AddLines(add, FLines, {QBXml::lpAccount, QBXml::lpAmount, QBXml::lpMemo},
                            [](const TiqbTxnLine &) { return "ExpenseLineAdd"; });
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbExpenseTxn::Reset()
{
    TiqbComponent::Reset();
    FAccountName.clear();
    FPayeeName.clear();
    FRefNumber.clear();
    FMemo.clear();
    FTxnDate.clear();
    FLines.clear();
    FItemCount = 0;
    FRefId.clear();
    FIsToBePrinted = false;
    // TiqbCheck::Reset saves the address around this call and puts it back.
    FAddress.clear();
}
