/*
 * Turns the search properties into one qbXML query, sends it and splits the answer into three
 * parallel lists: names, ids and aggregates. Search looks the query type up in a constant table
 * that gives the request, answer and result elements and tells lists from transactions; that flag
 * decides which filters are sent and which fields are read. The result getters read what the last
 * Search left behind, so they need one to have run.
 */
#include "qbd/uQBObjSearch.h"

#include "qbd/uQBXmlPrivate.h"

namespace {

// One kind of query: Rq is the request element, Rs the answer element under QBXMLMsgsRs, Ret the
// element repeated for each result.
struct TQueryKind
{
    int QueryType;
    const char *Rq;
    const char *Rs;
    const char *Ret;
    // True: results carry ListID and FullName. False: they carry TxnID and RefNumber.
    bool IsList;
};

constexpr TQueryKind kKinds[] = {
    {qtVendorSearch, "VendorQueryRq", "VendorQueryRs", "VendorRet", true},
    {qtEmployeeSearch, "EmployeeQueryRq", "EmployeeQueryRs", "EmployeeRet", true},
    {qtCheckSearch, "CheckQueryRq", "CheckQueryRs", "CheckRet", false},
    {qtCCCreditSearch, "CreditCardCreditQueryRq", "CreditCardCreditQueryRs", "CreditCardCreditRet",
     false},
    {qtCCChargeSearch, "CreditCardChargeQueryRq", "CreditCardChargeQueryRs", "CreditCardChargeRet",
     false},
    {qtCustomerSearch, "CustomerQueryRq", "CustomerQueryRs", "CustomerRet", true},
    {qtJournalEntrySearch, "JournalEntryQueryRq", "JournalEntryQueryRs", "JournalEntryRet", false},
    {qtAccountSearch, "AccountQueryRq", "AccountQueryRs", "AccountRet", true},
    {qtDepositSearch, "DepositQueryRq", "DepositQueryRs", "DepositRet", false},
};

// The special queries (query type 101), by their SpecialQueryType.
struct TSpecialKind
{
    const char *Name;
    TQueryKind Kind;
};

constexpr TSpecialKind kSpecialKinds[] = {
    {"OtherName", {qtSpecialQuery, "OtherNameQueryRq", "OtherNameQueryRs", "OtherNameRet", true}},
};

// Null when nothing matches, which Search turns into error 603. The pointer leads into a constant
// table, so it stays valid. Special names match in either case: "othername" finds OtherName.
const TQueryKind *KindOf(int queryType, const QString &specialType)
{
    if (queryType == qtSpecialQuery) {
        for (const TSpecialKind &k : kSpecialKinds)
            if (specialType.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0)
                return &k.Kind;
        return nullptr;
    }
    for (const TQueryKind &k : kKinds)
        if (k.QueryType == queryType)
            return &k;
    return nullptr;
}

const char *ActiveStatusText(TiqbActiveStatus status)
{
    switch (status) {
    case asActiveOnly:
        return "ActiveOnly";
    case asInactiveOnly:
        return "InactiveOnly";
    case asAll:
        return "All";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "ActiveOnly";
}

// A status QuickBooks gives a query that found nothing.
constexpr int kNoMatch = 1;

} // namespace

void TiqbObjSearch::Search()
{
    // Cleared before anything can raise, so a failed search leaves ResultCount at 0 instead of the
    // previous results.
    FNames.clear();
    FIds.clear();
    FAggregates.clear();
    const TQueryKind *kind = KindOf(FQueryType, FSpecialQueryType);
    if (!kind && FQueryType == qtSpecialQuery)
        Raise(QBKitError::BadValue,
              QStringLiteral("The kit has no special query \"%1\".").arg(FSpecialQueryType));
    // kind is dereferenced from here on, so the code relies on Raise not returning.
    if (!kind)
        Raise(QBKitError::BadValue,
              QStringLiteral("The kit has no search of query type %1.").arg(FQueryType));

    pugi::xml_document request;
    pugi::xml_node rq = QBXml::NewRequest(request).append_child(kind->Rq);
    rq.append_attribute("requestID") = "1";
    // qbXML takes the elements of a query in this order.
    if (FMaxResults > 0)
        QBXml::AddText(rq, "MaxReturned", QString::number(FMaxResults));
    if (kind->IsList) {
        QBXml::AddText(rq, "ActiveStatus", QString::fromLatin1(ActiveStatusText(FActiveStatus)));
        if (!FNameContains.isEmpty()) {
            pugi::xml_node filter = rq.append_child("NameFilter");
            QBXml::AddText(filter, "MatchCriterion", QStringLiteral("Contains"));
            QBXml::AddText(filter, "Name", FNameContains);
        }
        // atUnspecified has no qbXML text, so the element is left out and accounts of every type
        // come back.
        if (FQueryType == qtAccountSearch && FAccountType != atUnspecified)
            QBXml::AddText(rq, "AccountType", QBAccountTypeXmlName(FAccountType));
        if (FNamesOnly) {
            QBXml::AddText(rq, "IncludeRetElement", QStringLiteral("ListID"));
            QBXml::AddText(rq, "IncludeRetElement", QStringLiteral("Name"));
            QBXml::AddText(rq, "IncludeRetElement", QStringLiteral("FullName"));
        }
    } else {
        if (!FModifiedStart.isEmpty()) {
            pugi::xml_node filter = rq.append_child("ModifiedDateRangeFilter");
            QBXml::AddText(filter, "FromModifiedDate", QBXml::DateForXml(FModifiedStart));
        }
        // Either end may stand alone: a start of 3/5/2024 without an end sends just FromTxnDate
        // 2024-03-05.
        if (!FTxnStart.isEmpty() || !FTxnEnd.isEmpty()) {
            pugi::xml_node filter = rq.append_child("TxnDateRangeFilter");
            if (!FTxnStart.isEmpty())
                QBXml::AddText(filter, "FromTxnDate", QBXml::DateForXml(FTxnStart));
            if (!FTxnEnd.isEmpty())
                QBXml::AddText(filter, "ToTxnDate", QBXml::DateForXml(FTxnEnd));
        }
        if (!FAccountName.isEmpty())
            QBXml::AddText(rq.append_child("AccountFilter"), "FullName", FAccountName);
        QBXml::AddText(rq, "IncludeLineItems",
                       FLineItems ? QStringLiteral("true") : QStringLiteral("false"));
    }
    const QByteArray answer = Exchange(QBXml::ToBytes(request));

    pugi::xml_document doc;
    pugi::xml_node rs;
    QBXml::TStatus status;
    QString problem;
    if (!QBXml::ParseAnswer(doc, answer, kind->Rs, rs, status, problem))
        Raise(QBKitError::BadAnswer, problem);
    // Tested before IsError, so a query without matches returns quietly with the lists empty.
    if (status.Code == kNoMatch)
        return;
    if (status.IsError())
        Raise(status.Code, status.Message);
    for (pugi::xml_node ret = rs.child(kind->Ret); ret; ret = ret.next_sibling(kind->Ret)) {
        QString name;
        if (kind->IsList) {
            name = QBXml::ChildText(ret, "FullName");
            // FullName carries the parents; a result without one falls back to its plain Name.
            if (name.isEmpty())
                name = QBXml::ChildText(ret, "Name");
        } else {
            name = QBXml::ChildText(ret, "RefNumber");
        }
        QString id = QBXml::ChildText(ret, kind->IsList ? "ListID" : "TxnID");
        // Each result adds one entry to all three lists, even an empty name or id, so one index
        // fits them all.
        FNames.append(name);
        FIds.append(id);
        FAggregates.append(QBXml::ToXmlText(ret));
    }
}

QString TiqbObjSearch::ResultName(int index) const
{
    // The check has to come first: QStringList::at must not be given an index outside the list.
    CheckIndex(index, int(FNames.size()), "Result");
    return FNames.at(index);
}

QString TiqbObjSearch::ResultId(int index) const
{
    CheckIndex(index, int(FIds.size()), "Result");
    return FIds.at(index);
}

QString TiqbObjSearch::ResultAggregate(int index) const
{
    CheckIndex(index, int(FAggregates.size()), "Result");
    return FAggregates.at(index);
}

void TiqbObjSearch::Reset()
{
    // Repeats the defaults of the member initialisers in the class; a default changed there has to
    // change here too. The last results are dropped as well.
    TiqbComponent::Reset();
    FQueryType = qtAccountSearch;
    FSpecialQueryType.clear();
    FAccountType = atUnspecified;
    FActiveStatus = asActiveOnly;
    FPaidStatus = psAll;
    FNameContains.clear();
    FNamesOnly = false;
    FAccountName.clear();
    FModifiedStart.clear();
    FTxnStart.clear();
    FTxnEnd.clear();
    FLineItems = false;
    FMaxResults = 0;
    FIterate = false;
    FNames.clear();
    FIds.clear();
    FAggregates.clear();
}
