/*
 * Prepares remembered account links for a grid: it orders them, picks the rows that fit a client
 * and a search text, and builds the cell texts, count and empty message. FilterLinkRows answers
 * indexes into the list it was given, so sorting that list afterwards makes them point at other
 * rows.
 */
#include "uLinkRows.h"

#include "uAcctNames.h"

#include <algorithm>

void SortLinkRows(QList<TLinkRow> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const TLinkRow &a, const TLinkRow &b) {
        // Newest first; links with the same time go by the higher id, so the order does not depend
        // on how they arrived.
        if (a.At != b.At)
            return a.At > b.At;
        return a.Id > b.Id;
    });
}

QList<int> FilterLinkRows(const QList<TLinkRow> &rows, qint64 clientId, const QString &search)
{
    // Search text and names pass through the same normalising, so they compare alike; a search
    // that normalises to nothing matches every row.
    const QString key = NormaliseAcctName(search);
    QList<int> shown;
    for (int i = 0; i < rows.size(); ++i) {
        const TLinkRow &r = rows[i];
        // A client id of 0 stands for all clients.
        if (clientId != 0 && r.ClientId != clientId)
            continue;
        const bool matches = key.isEmpty() || NormaliseAcctName(r.FileAcct).contains(key)
                             || NormaliseAcctName(r.QBAcct).contains(key) || NormaliseAcctName(r.Client).contains(key);
        if (matches)
            shown << i;
    }
    return shown;
}

QStringList LinkRowCells(const TLinkRow &row)
{
    QString by = row.User.isEmpty() ? QStringLiteral("?") : row.User;
    if (!row.Ws.isEmpty())
        by += QStringLiteral(" on ") + row.Ws;
    // An invalid time, or one at or before the 1970 epoch, shows as a blank cell.
    const QString on = row.At.isValid() && row.At.toMSecsSinceEpoch() > 0 ? row.At.toString(QStringLiteral("MM/dd/yyyy"))
                                                                           : QString();
    return {QStringLiteral("   ") + row.Client, row.FileAcct, row.QBAcct,
            row.IsCC ? QStringLiteral("Credit card") : QStringLiteral("Bank"), by, on};
}

QString LinkGridEmptyText(bool anyLinks)
{
    if (anyLinks)
        return QStringLiteral("Nothing matches. Clear the search or pick another client.");
    return QStringLiteral("No links yet. They appear here the first time someone chooses \"Remember this\" on the "
                          "review screen.");
}

QString LinkCountText(int shown, int total)
{
    if (total == 0)
        return {};
    // 1 of 1 gives "1 link", 3 of 12 gives "3 of 12 links".
    if (shown == total)
        return QStringLiteral("%1 %2").arg(total).arg(total == 1 ? QStringLiteral("link") : QStringLiteral("links"));
    return QStringLiteral("%1 of %2 links").arg(shown).arg(total);
}
