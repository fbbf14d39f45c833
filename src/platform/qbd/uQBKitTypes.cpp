/*
 * Turns the kit's account types into the names qbXML uses and into the kit's own spelling, both
 * from one table, and builds the error object the kit throws.
 */
#include "qbd/uQBKitTypes.h"

#include <array>

namespace {

struct TTypeName
{
    TiqbAccountTypes Type;
    const char *Xml;
};

constexpr std::array<TTypeName, 16> kTypeNames{{
    {atAccountsPayable, "AccountsPayable"},
    {atAccountsReceivable, "AccountsReceivable"},
    {atBank, "Bank"},
    {atCostOfGoodsSold, "CostOfGoodsSold"},
    {atCreditCard, "CreditCard"},
    {atEquity, "Equity"},
    {atExpense, "Expense"},
    {atFixedAsset, "FixedAsset"},
    {atIncome, "Income"},
    {atLongTermLiability, "LongTermLiability"},
    {atNonPosting, "NonPosting"},
    {atOtherAsset, "OtherAsset"},
    {atOtherCurrentAsset, "OtherCurrentAsset"},
    {atOtherCurrentLiability, "OtherCurrentLiability"},
    {atOtherExpense, "OtherExpense"},
    {atOtherIncome, "OtherIncome"},
}};

} // namespace

QString QBAccountTypeXmlName(TiqbAccountTypes type)
{
    for (const TTypeName &t : kTypeNames)
        if (t.Type == type)
            return QString::fromLatin1(t.Xml);
    // atUnspecified has no entry in the table and ends here with an empty name.
    return {};
}

QString QBAccountTypeKitName(TiqbAccountTypes type)
{
    // Handled apart because its empty table name would leave a bare "at"; atBank, by contrast,
    // finds "Bank" and becomes "atBank".
    if (type == atUnspecified)
        return QStringLiteral("atUnspecified");
    return QStringLiteral("at") + QBAccountTypeXmlName(type);
}

// The base class holds the message as UTF-8 for what(), while FMessage keeps the QString.
EiqbError::EiqbError(int code, const QString &message, const char *className)
    : std::runtime_error(message.toStdString()), FCode(code), FMessage(message),
      FClassName(className)
{
}
