// The test read of the open company's transactions: every transaction with its lines, in the order
// QuickBooks took them, so tests can check what posting put into QuickBooks.
#include "QbdCompany.h"

#include <QJsonObject>

namespace qbd {

namespace {

// Splits a count of hundredths into whole and fraction. The sign comes off first, because / and %
// would both give negative parts: -1205 becomes 1205, then 12 and 5, and padding to two digits
// makes "-12.05". -5 gives "-0.05", keeping its minus though the whole part is 0.
QString cents(qint64 value)
{
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const qint64 a = value < 0 ? -value : value;
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// Keeps m_mutex until the return, so code that takes the same mutex cannot switch files or add
// lines between the two queries.
QJsonArray Company::transactionsForTests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString file = currentOpenFile();
    QJsonArray all;
    // The request id comes from a subquery, so a transaction with no row in request_ids is still
    // listed; an inner join would drop it.
    standin::Stmt txns(m_db, "SELECT t.txn_id, t.kind, t.account, t.txn_date, t.ref_number, t.memo, t.payee, "
                             "t.to_be_printed, (SELECT r.request_id FROM request_ids r WHERE r.company = t.company "
                             "AND r.result_id = t.txn_id) FROM txns t WHERE t.company = ?1 ORDER BY t.txn_number");
    txns.bind(1, file);
    standin::Stmt lines(m_db, "SELECT account, entity, memo, line_kind, amount FROM txn_lines WHERE company = ?1 "
                              "AND txn_id = ?2 ORDER BY line_no");
    while (txns.step()) {
        QJsonObject t{{QStringLiteral("txn_id"), txns.text(0)},     {QStringLiteral("kind"), txns.text(1)},
                      {QStringLiteral("account"), txns.text(2)},    {QStringLiteral("date"), txns.text(3)},
                      {QStringLiteral("ref"), txns.text(4)},        {QStringLiteral("memo"), txns.text(5)},
                      {QStringLiteral("payee"), txns.text(6)},      {QStringLiteral("to_be_printed"), txns.int64(7) != 0},
                      {QStringLiteral("request_id"), txns.text(8)}};
        QJsonArray rows;
        // One prepared statement serves all transactions, so it must go back to its start before
        // the next id is bound.
        lines.reset();
        lines.bind(1, file).bind(2, txns.text(0));
        while (lines.step())
            rows.append(QJsonObject{{QStringLiteral("account"), lines.text(0)},
                                    {QStringLiteral("entity"), lines.text(1)},
                                    {QStringLiteral("memo"), lines.text(2)},
                                    {QStringLiteral("side"), lines.text(3)},
                                    {QStringLiteral("amount"), cents(lines.int64(4))}});
        t.insert(QStringLiteral("lines"), rows);
        all.append(t);
    }
    return all;
}

} // namespace qbd
