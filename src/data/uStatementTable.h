#pragma once

// The lines of a statement: reading the task's transactions table (TRANSACTIONS_TABLE, in the
// in-memory table component's save format, see platform/uTableStream.h) into the lines table
// Table_Client_Transactions, the rules every line follows (its kind, credit or debit mark and
// date), the line key, and the probes that tell whether a task's table reads.
//
// Line kind (field Order): -1 card-payment thank-you line, 1 no readable date, 2 no description,
// 3 ordinary line; other values are kept as they arrived.
//
// Dates: "parses with the computer's short date format" means the day, month and year in the
// order of the short date format, separated by the date separator, one to four digits each, the
// year optional (this year), two-digit years within 50 years of today, and nothing but blanks
// after. The line's date text is written with a two-digit day and month and a four-digit year in
// the order of the short date format (MM/dd/yyyy for US formats).
//
// Thread: the GUI thread (the tables belong to it); the pure routines are thread-safe.

#include "platform/uCurrency.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <stdexcept>

class TField;
class TMemTable;
struct TStatementContext;

// A statement whose transactions or dates cannot be read. Message() is the text for the user.
class EStatementUnreadable : public std::runtime_error
{
public:
    explicit EStatementUnreadable(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// --- dates ------------------------------------------------------------------------------------

// The date in the computer's short date format (see above); false when it does not read.
bool TryParseShortDate(QStringView text, QDate &date);
// The key form of a line date: "mm/dd/yy" (with the date separator) when the text holds "/" and
// parses, else the text unchanged.
QString NormalizeTxDate(const QString &dateText);
bool StatementDateReadable(const QString &text);
// The tolerant reader of the work tables: the short date format, else "M/D/Y" groups from the
// start (a two-digit year is 20yy). Raises EStatementUnreadable naming the text.
QDate ParseStatementDate(const QString &text);
// Rewrites a date that parses into the padded form of the short date format; false (newText =
// text) when the text has no "/", does not parse, or would not change.
bool ExpandStatementDate(const QString &text, QString &newText);
// A date as a line holds it: two-digit day and month, four-digit year, in the short format's order.
QString StatementDateText(const QDate &date);
// A line's date text as the screens show it: a text with "/" that reads with the short date format
// in the user's short date form (a statement that printed "11/02/26" and one whose load wrote
// "11/02/2026" both show 11/2/2026 under M/d/yyyy); any other text as it is. The text kept in the
// line (and its key) does not change.
QString StatementDateShown(const QString &text);

// --- money ------------------------------------------------------------------------------------

// The text of a total in line keys: the shortest exact decimal (at most 15 significant digits)
// with the computer's decimal separator, no grouping.
QString TotalKeyText(Currency total);
// The same for a field; empty when it is null.
QString TotalKeyText(const TField &total);
// How the lines' Total shows: "$1,234.50", "-$1,234.50". Edited as "0.00".
QString TotalDisplayText(Currency total);
QString TotalEditText(Currency total);
// The money text reader of Total: blanks and "$" ignored, "(12.00)" negative, the computer's
// separators. Nothing when it does not read.
std::optional<Currency> ParseMoneyText(QStringView text);
// Stores typed text into a Total field: empty text empties it; text the reader refuses goes to the
// field's own conversion, which raises EDatabaseError.
void SetTotalFromText(TField &total, const QString &text);

// --- line keys --------------------------------------------------------------------------------

QString StatementLineKey(const QString &date, const QString &description, const QString &totalText);
// The key of the lines table's current line.
QString CurrentLineKey(const TMemTable &lines);

// A statement kept pending opens again with its lines as they were read, so the work-state files
// name a line by the key it was read with: the lines table's hidden field KeyAsRead holds it from
// the first change of the line's date, description or amount on (a line never changed has the
// key it was read with).
inline constexpr const char *kKeyAsReadField = "KeyAsRead";
// The key the lines table's current line was read with.
QString LineKeyAsRead(const TMemTable &lines);

// Both keys of the lines table's current line, its fields found once (for walks over the lines).
class TLineKeyReader
{
public:
    explicit TLineKeyReader(const TMemTable &lines);
    // The key of the line as it is now.
    QString Now() const;
    // The key the line was read with; with the key now given, that one when the line never changed.
    QString AsRead() const;
    QString AsRead(const QString &now) const;

private:
    const TField *FDate, *FDesc, *FTotal, *FAsRead;
};

// From now on the first change of a line's date, description or amount keeps the key the line had
// before it in KeyAsRead (no field: nothing). The load sets it up.
void KeepLineKeysAsRead(TMemTable &lines);
// The lines now stand as read (their statement's stored table was written from them): every
// line's KeyAsRead is emptied. Screen updates and the post rule are the caller's.
void ForgetLineKeysAsRead(TMemTable &lines);

// --- probes -----------------------------------------------------------------------------------

// False for empty bytes; true when they read as a table.
bool StatementBytesReadable(const QByteArray &bytes);
// The table's row count; -1 for empty bytes or any failure.
int StatementBytesRowCount(const QByteArray &bytes);

// The same over a task's blob field: false / -1 when the field is missing, null, no blob field or
// unreadable.
bool StatementTableReadable(const TField *field);
int StatementTableRowCount(const TField *field);
// Earliest and latest row date on or after 2005-01-01; false (both invalid) when none or on error.
bool StatementTableRange(const TField *field, QDateTime &from, QDateTime &to);
// The date of the last row (table order) that parses and is on or after 2005-01-01; invalid when
// none or on error.
QDateTime StatementTableLastDate(const TField *field);

// --- the lines table --------------------------------------------------------------------------

// The columns, running total, order and kind filter (defined, off until a caller switches it on)
// of the data module's lines table Table_Client_Transactions; the caller creates the dataset.
void DefineStatementLines(TMemTable &lines);
// Adds the integer column AcctIx when missing (closing and reopening the table as needed); on
// failure the table is put back as it was. True when the column is there afterwards.
bool EnsureAcctIxField(TMemTable &lines);
// The before-post rule of the lines table (kind, credit or debit, date). askToCheckSign is called
// for a card-payment line with a negative total (may be empty).
void ApplyLinePostRule(TMemTable &lines, const std::function<void()> &askToCheckSign);
// Sets the lines table's BeforePost to ApplyLinePostRule with the context's hook.
void InstallLinePostRule(TStatementContext &context);
// The before-post rule of the deposits, checks and withdrawals tables: Date re-written from
// ParseStatementDate; an unreadable date raises EStatementUnreadable and the post stops.
void ApplyWorkDatePostRule(TMemTable &table);

// Fills the lines table from a task's transactions table: filler rows skipped, Send ticked (or
// kept from the stream with keepSend), CreditDebit set, dates re-written, then the user's state
// file, the part ticks and the as-read debits (both without keepSend) applied. Raises
// EStatementUnreadable when the stream cannot be read (the lines are left as they were) and
// EWorkStateError when the state file exists but cannot be read (the lines are loaded by then).
void LoadTransactionsFromBytes(TStatementContext &context, const QByteArray &bytes, bool keepSend);

// The message of an unreadable or empty transactions table.
QString StatementWithoutTransactionsText();
