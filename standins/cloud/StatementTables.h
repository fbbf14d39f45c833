#pragma once

// Statement transactions as the cloud service hands them to the program: the task's
// TRANSACTIONS_TABLE, a table in the in-memory table component's save format (the program's own
// reader and writer, platform/uTableStream.h), base64-encoded with CR LF after every 76 characters.

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace cloud {

// One line of a read statement. total is an amount as text ("-4.50"); empty for none.
struct StatementLine
{
    QString date;
    QString description;
    QString amount1;
    QString amount2;
    QString total;
};

// The TRANSACTIONS_TABLE value: columns Date, Description, Amount1, Amount2 (text) and Total
// (currency); binary form version 4 unless xml is set. Raises std::runtime_error for a total that
// is no amount.
QString transactionsTableBlob(const QList<StatementLine> &lines, bool xml = false, int version = 4);

// Lines from a JSON array of objects {"Date", "Description", "Amount1", "Amount2", "Total"}
// (Total a number or a text); nothing with *error when a member has the wrong type.
std::optional<QList<StatementLine>> statementLinesFromJson(const QJsonArray &array, QString *error);

// Base64 with CR LF after every 76 characters, as the service sends blobs.
QString wrappedBase64(const QByteArray &bytes);

} // namespace cloud
