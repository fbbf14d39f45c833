// The statement account links screen's list decisions.
#include "quickbooks/uLinkRows.h"

#include <gtest/gtest.h>

namespace {

// Leaves IsCC, User and Ws at TLinkRow's own defaults; the cell checks set them on a copy.
TLinkRow Row(qint64 id, qint64 client, const char *clientName, const char *file, const char *qb, const QDateTime &at)
{
    TLinkRow r;
    r.Id = id;
    r.ClientId = client;
    r.Client = QString::fromUtf8(clientName);
    r.FileAcct = QString::fromUtf8(file);
    r.QBAcct = QString::fromUtf8(qb);
    r.At = at;
    return r;
}

TEST(LinkRows, OrderFilterCellsAndCount)
{
    const QDateTime day(QDate(2026, 3, 4), QTime(9, 0));
    // Ids 1 and 2 share a time and id 3 is a day later, so one sort exercises both the time and
    // the id.
    QList<TLinkRow> rows = {Row(1, 7, "BLUE FERN", "Chase  Visa 4321", "Visa Card", day),
                            Row(2, 8, "OAK & ASH", "Ops Checking", "Checking", day),
                            Row(3, 7, "BLUE FERN", "Amex", "American Express", day.addDays(1))};
    // Sorts in place, and everything below counts on the order 3, 2, 1.
    SortLinkRows(rows);
    EXPECT_EQ(rows[0].Id, 3);   // newest
    EXPECT_EQ(rows[1].Id, 2);   // equal times: the higher id first
    EXPECT_EQ(rows[2].Id, 1);

    struct TCase
    {
        // 0 stands for every client. Client and search must both match: client 8 with "visa" shows
        // nothing, though id 1 of client 7 has that word.
        qint64 Client;
        const char *Search;
        // Positions in the sorted rows, not ids: client 7 owns ids 3 and 1, found at 0 and 2.
        QList<int> Shown;
    };
    const QList<TCase> cases = {
        {0, "", {0, 1, 2}},
        {7, "", {0, 2}},
        {0, "chase visa", {2}},      // runs of blanks count as one, any case
        {0, "VISA", {2}},            // the QuickBooks account too
        {0, "oak", {1}},             // the client's name too
        {8, "visa", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FilterLinkRows(rows, c.Client, QString::fromUtf8(c.Search)), c.Shown) << c.Search;

    TLinkRow cc = rows[2];
    cc.IsCC = true;
    cc.User = QStringLiteral("anna");
    cc.Ws = QStringLiteral("DESK-2");
    // The client cell starts with three blanks, and the double blank inside the account name is
    // kept, although the search treats it as one.
    EXPECT_EQ(LinkRowCells(cc), (QStringList{QStringLiteral("   BLUE FERN"), QStringLiteral("Chase  Visa 4321"),
                                             QStringLiteral("Visa Card"), QStringLiteral("Credit card"),
                                             QStringLiteral("anna on DESK-2"), QStringLiteral("03/04/2026")}));
    // A default row has no user and no time, which gives "?" and an empty date cell.
    EXPECT_EQ(LinkRowCells(TLinkRow{}).mid(3), (QStringList{QStringLiteral("Bank"), QStringLiteral("?"), QString()}));
    EXPECT_EQ(LinkCountText(0, 0), QString());
    EXPECT_EQ(LinkCountText(1, 1), QStringLiteral("1 link"));
    EXPECT_EQ(LinkCountText(3, 3), QStringLiteral("3 links"));
    // The total is named only when fewer rows are shown than exist.
    EXPECT_EQ(LinkCountText(2, 5), QStringLiteral("2 of 5 links"));
    EXPECT_TRUE(LinkGridEmptyText(true).startsWith(QLatin1String("Nothing matches.")));
    EXPECT_TRUE(LinkGridEmptyText(false).startsWith(QLatin1String("No links yet.")));
}

} // namespace
