#pragma once

// Shared types of the QuickBooks Desktop kit: the enumerations its objects take and the errors they
// raise. Every error text begins with QuickBooks' error number and a colon ("699: ..."), which is how
// the posting code recognises the transient and the known refusals.

#include <QString>

#include <stdexcept>

// Account types as qbXML names them; atUnspecified means "any type" in a search and is refused by an
// account add.
enum TiqbAccountTypes {
    atUnspecified = 0,
    atAccountsPayable,
    atAccountsReceivable,
    atBank,
    atCostOfGoodsSold,
    atCreditCard,
    atEquity,
    atExpense,
    atFixedAsset,
    atIncome,
    atLongTermLiability,
    atNonPosting,
    atOtherAsset,
    atOtherCurrentAsset,
    atOtherCurrentLiability,
    atOtherExpense,
    atOtherIncome,
};

// The qbXML enumeration text of a type ("CostOfGoodsSold"); empty for atUnspecified.
QString QBAccountTypeXmlName(TiqbAccountTypes type);
// The kit's type name with its prefix ("atCostOfGoodsSold").
QString QBAccountTypeKitName(TiqbAccountTypes type);

enum TiqbActiveStatus { asActiveOnly = 0, asInactiveOnly, asAll };
enum TiqbPaidStatus { psAll = 0, psPaidOnly, psNotPaidOnly };

// What an object search looks for. The numbers are the kit's and are fixed: the program stores and
// passes them as plain integers.
enum TiqbQueryTypes {
    qtVendorSearch = 1,
    qtEmployeeSearch = 2,
    qtCheckSearch = 9,
    qtCCCreditSearch = 10,
    qtCCChargeSearch = 11,
    qtCustomerSearch = 12,
    qtJournalEntrySearch = 17,
    qtAccountSearch = 19,
    qtDepositSearch = 20,
    // A search whose kind is named by the object search's SpecialQueryType ("OtherName").
    qtSpecialQuery = 101,
};

enum TiqbJournalLineTypes { jltDebit = 0, jltCredit = 1 };

// Error numbers the kit itself uses for faults found before QuickBooks is asked (QuickBooks' own
// numbers come through as QuickBooks sends them).
namespace QBKitError {
constexpr int NotRunning = 600;        // the request processor cannot reach QuickBooks
constexpr int NoApplicationName = 601; // the connection string names no application
constexpr int BadIndex = 602;          // a line or result index outside the list
constexpr int BadValue = 603;          // a property value the kit cannot send
constexpr int BadAnswer = 604;         // QuickBooks' answer could not be read
} // namespace QBKitError

// The base of every kit error. ClassName() is the name the program logs and compares ("EiqbDeposit").
class EiqbError : public std::runtime_error
{
public:
    EiqbError(int code, const QString &message, const char *className = "EiqbError");

    int Code() const { return FCode; }
    // "699: The request could not be processed." — number, colon, blank, QuickBooks' text.
    QString Message() const { return FMessage; }
    const char *ClassName() const { return FClassName; }

private:
    int FCode;
    QString FMessage;
    const char *FClassName;
};

#define TAVREL_IQB_ERROR(Name)                                                                 \
    class Name : public EiqbError                                                              \
    {                                                                                          \
    public:                                                                                    \
        Name(int code, const QString &message) : EiqbError(code, message, #Name) {}            \
    };

TAVREL_IQB_ERROR(EiqbCompany)
TAVREL_IQB_ERROR(EiqbObjSearch)
TAVREL_IQB_ERROR(EiqbAccount)
TAVREL_IQB_ERROR(EiqbVendor)
TAVREL_IQB_ERROR(EiqbCustomer)
TAVREL_IQB_ERROR(EiqbDeposit)
TAVREL_IQB_ERROR(EiqbCheck)
TAVREL_IQB_ERROR(EiqbCCCharge)
TAVREL_IQB_ERROR(EiqbCCCredit)
TAVREL_IQB_ERROR(EiqbJournalEntry)

#undef TAVREL_IQB_ERROR
