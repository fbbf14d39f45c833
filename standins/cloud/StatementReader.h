#pragma once

// How the cloud stand-in reads an uploaded statement file, in the demo layout:
// - CSV: the send window's template (first line "Date,Amount,Description"; other spellings of the
//   headers are taken, a UTF-8 byte-order mark is skipped); money out negative.
// - PDF: the text layer (Poppler), line by line: "Bank:", "Account:", "Account type:",
//   "Period: MM/DD/YYYY to MM/DD/YYYY", "Opening balance:", "Closing balance:", and one transaction
//   a line "MM/DD/YYYY description amount [balance]", money out negative. A file holding several
//   accounts has a heading line "<name> ending NNNN" before each account's lines ("card" in the
//   heading for a credit card), each account with its own "Opening balance:", "Closing balance:",
//   "Deposits:" and "Debits:" lines.
// - CSV with an Account column: one account for each of its values, in their order.
// Several accounts give the task's ACCOUNTS_NOTE and the accounts map the service keeps for it.
// The result fills the task fields the layout gives; totals are summed exactly. A PDF is answered
// as the newer reading answers (VERSION NewerReadingVersion): CREDITS_TOTAL and DEBITS_TOTAL are the
// totals the statement prints ("Deposits:", "Debits:"; for several accounts, when every account
// prints its own), else the sums of the lines read; VALIDATION_SUMMARY has a "Deposits:" and a
// "Debits:" piece naming the printed total after "Original" only when there is one, and a "Balance:"
// piece when both balances are printed ("(reconciles)", or "statement says" the printed closing);
// VALIDATION is "Passed" when every printed figure agrees with the lines, "Failed" when one does
// not, "Unchecked" when nothing was printed to compare. A CSV file prints nothing: its totals are the
// lines', it gets no summary and keeps the version its task was sent with.
// A file is not read (answered as unreadable: no table, the summary says why) when it is bigger than
// the service takes (PDF 50 MiB, CSV 100 MiB: the send window's limits, checked before a byte is
// read), has no text, holds no statement layout (a PDF without a period, a balance or a
// transaction line: a letter), or is a CSV with a row whose amount cannot be read.

#include "StatementTables.h"

#include <QJsonObject>
#include <QString>

namespace cloud {

struct StatementRead
{
    bool hasText = false;       // false: not read as a statement (no table, the summary says why)
    QString why;                // why it was not read
    QList<StatementLine> lines;
    QJsonObject fields;         // task fields: totals, counts, balances, period, bank, pages, size...
    QByteArray accountsMap;     // the accounts map ({"accounts","kinds","tx","summary"}); empty for one account
};

// The reading version the service writes into the task of every PDF it reads: the newer reading,
// whose lines come with their dates written in full.
constexpr int NewerReadingVersion = 2;

// The largest files the service reads.
constexpr qint64 MaxPdfReadBytes = 52428800;
constexpr qint64 MaxCsvReadBytes = 104857600;

// Reads the file; never raises (a file it cannot read comes back without text).
StatementRead readStatementFile(const QString &path);

} // namespace cloud
