/*
 * Builds the list of suggested accounts for a chart from the industry named in a job. A known
 * industry takes its fixed list, any other gets accounts written for it, and the shared accounts
 * follow in both cases. Both paths make their items through itemOf and number them by the growing
 * array, so the order of the appends is the order of the suggestions. Only the industry is read
 * from the job, so the same industry gives the same list.
 */
#include "CloudStartChart.h"

#include <QString>

namespace cloud {

namespace {

// An empty parent or reason still reaches the item as an empty string, unlike a null type or
// confidence.
struct StartAccount
{
    const char *name;
    const char *parent;
    const char *type;        // nullptr: the item carries no type
    const char *confidence;  // nullptr: the item carries no confidence
    const char *reason;
};

// Shared by every list: two accounts every demo chart holds (by leaf name, in another spelling), one
// without a type, one typed "other-expense".
const StartAccount kCommon[] = {
    {"Bank Service Charges", "Expenses", "Expense", "H", "Every business pays its bank"},
    {"OFFICE-SUPPLIES", "", "Expense", "M", "Paper, toner and the like"},
    {"Licenses and Permits", "", nullptr, "M", ""},
    {"Late Payment Penalties", "", "other-expense", "M", "Penalties are not an operating cost"},
};

const StartAccount kRestaurants[] = {
    {"Food Costs", "Cost of Goods Sold", "Cost of Goods Sold", "H", "Restaurants track food apart from drinks"},
    {"Beverage Costs", "Cost of Goods Sold", "Cost of Goods Sold", "H", "Drinks carry their own margin"},
    {"Kitchen Supplies", "", "Expense", "M", ""},
    {"Linen Service", "", "Expense", "L", "Some restaurants rent their linens"},
    {"Staff Meals", "", "Expense", "M", "Meals given to the staff on shift"},
};

const StartAccount kDental[] = {
    {"Dental Supplies", "", "Expense", "H", "Every practice buys supplies"},
    {"Lab Fees", "", "Cost of Goods Sold", "H", "Crowns and bridges come from a lab"},
    {"Continuing Education", "", "Expense", "M", "Licences need yearly courses"},
    {"Equipment Leases", "", "Expense", "L", "Some practices lease their chairs"},
    {"Patient Refunds", "", "Income", "M", ""},
};

const StartAccount kConstruction[] = {
    {"Job Materials", "Cost of Goods Sold", "Cost of Goods Sold", "H", "Materials are costed per job"},
    {"Subcontractors", "Cost of Goods Sold", "Cost of Goods Sold", "H", ""},
    {"Equipment Rental", "", "Expense", "M", "Most builders rent heavy equipment"},
    {"Small Tools", "", "Expense", "L", ""},
    {"Bonding Fees", "", "Expense", "M", "Public jobs need a bond"},
};

struct StarterList
{
    const char *industry;
    const StartAccount *accounts;
    // The length must be kept beside the pointer, since an array's size is lost once it is held as
    // one.
    int count;
};

// A starter list is reachable only through an entry here.
const StarterList kStarters[] = {
    {"restaurants", kRestaurants, int(std::size(kRestaurants))},
    {"dental practice", kDental, int(std::size(kDental))},
    {"construction", kConstruction, int(std::size(kConstruction))},
};

// The name also serves as group key and label. Type and confidence are added afterwards so that a
// null pointer leaves the key out altogether.
QJsonObject itemOf(int seq, const QString &name, const QString &parent, const char *type, const char *confidence,
                   const QString &reason)
{
    QJsonObject it{{"SEQ", seq}, {"GROUP_KEY", name}, {"LABEL", name}, {"NEW_NAME", name}, {"NEW_PARENT", parent},
                   {"REASON", reason}};
    if (type)
        it.insert("NEW_TYPE", QString::fromLatin1(type));
    if (confidence)
        it.insert("CONFIDENCE", QString::fromLatin1(confidence));
    return it;
}

// SEQ is the array size before the item is added plus one, so numbering starts at 1 and runs on
// across lists: after five restaurant accounts, the first shared one gets 6.
void append(QJsonArray &items, const StartAccount &a)
{
    items.append(itemOf(int(items.size()) + 1, QString::fromLatin1(a.name), QString::fromLatin1(a.parent), a.type,
                        a.confidence, QString::fromLatin1(a.reason)));
}

// The list written for an industry without a starter list: the same five accounts named after it.
void appendWritten(QJsonArray &items, const QString &industry)
{
    // The trimmed industry keeps its case in account names and is lowered only in the reason: "
    // Bakery " gives "Bakery Supplies", "Bakery Sales" and "Written for bakery businesses". A
    // blank industry gives "Trade Supplies".
    const QString trade = industry.trimmed().isEmpty() ? QStringLiteral("Trade") : industry.trimmed();
    const QString reason = QStringLiteral("Written for %1 businesses").arg(trade.toLower());
    items.append(itemOf(int(items.size()) + 1, trade + QStringLiteral(" Supplies"), {}, "Expense", "H", reason));
    items.append(itemOf(int(items.size()) + 1, trade + QStringLiteral(" Sales"), {}, "Income", "H", reason));
    items.append(itemOf(int(items.size()) + 1, QStringLiteral("Subscriptions"), {}, "Expense", "M", reason));
    items.append(itemOf(int(items.size()) + 1, QStringLiteral("Trade Shows"), {}, "Expense", "L", reason));
    items.append(itemOf(int(items.size()) + 1, QStringLiteral("Freight In"), QStringLiteral("Cost of Goods Sold"),
                        "Cost of Goods Sold", "M", reason));
}

} // namespace

QJsonArray startChartItems(const QJsonObject &job)
{
    const QString industry = job.value("industry").toString();
    QJsonArray items;
    const StarterList *starter = nullptr;
    // Case and outer spaces are ignored, but the rest must match in full: " Dental Practice "
    // finds its list, while "dental" does not and gets the written accounts.
    for (const StarterList &list : kStarters)
        if (industry.trimmed().compare(QString::fromLatin1(list.industry), Qt::CaseInsensitive) == 0)
            starter = &list;
    if (starter)
        for (int i = 0; i < starter->count; ++i)
            append(items, starter->accounts[i]);
    else
        appendWritten(items, industry);
    // Either path above adds five items, so these four take SEQ 6 to 9.
    for (const StartAccount &a : kCommon)
        append(items, a);
    return items;
}

} // namespace cloud
