#pragma once

// Rules files: a client's keyword rules (or the journal rules of every client, the master file)
// as comma-separated text with a first line of column names. The writer makes the layout the
// export items have always written; the reader takes that layout and files edited in other
// programs, as long as their first line names the columns. GUI-free; any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class TMemTable;

// --- writing --------------------------------------------------------------------------------------

// The four exports, each with its own columns.
enum class TRuleFileKind {
    Journal,     // General journal rules of the client
    Master,      // General journal rules of every client
    Deposit,     // Deposit rules of the client
    Debit,       // Debit rules of the client
};

// The columns of an export, in file order.
QStringList RuleFileColumns(TRuleFileKind kind);

// One rule as written: the party is the vendor (journal, master, debit) or the customer (deposit).
struct TRuleFileRecord
{
    std::int64_t ClientID = 0;
    QString RuleName;
    QString Word;
    QString Account;
    QString RuleType;   // journal and master files only
    QString Party;
    bool NotDefined = false;
};

// The rules of a rule table as it shows them, first to last (a search filter, when set, narrows
// them). The cursor and the controls are left as they were.
QList<TRuleFileRecord> RuleFileRecordsOf(TMemTable &table, TRuleFileKind kind);

// The whole file: UTF-8 with a byte-order mark, CR LF after every line, quoted names and texts
// (a quote inside doubled), client numbers as plain digits, the flags as true or false.
QByteArray RuleFileBytes(TRuleFileKind kind, const QList<TRuleFileRecord> &records);

// The name the save dialog proposes: "General Journal Rules (<client>).TXT" and so on. Slashes,
// backslashes, control characters and leading dots of the client's name are left out, so the name
// never points the dialog at another folder.
QString RuleExportFileName(TRuleFileKind kind, const QString &clientName);

// --- reading --------------------------------------------------------------------------------------

// Files larger than this are not rules files and are refused unread.
constexpr qint64 kRuleFileMaxBytes = 8 * 1024 * 1024;
// A record with more cells than this is refused.
constexpr int kRuleFileMaxCells = 256;

struct TRuleFileRow
{
    int Line = 0;            // file line the row starts on; the column line is line 1
    std::int64_t ClientID = -1;   // -1 without a CLIENT_ID column or when it is not a number
    QString RuleName;
    QString Word;
    QString Account;
    QString Party;           // taken as written; empty when the file has no party column
    bool NotDefined = false;
};

class TRuleFile
{
public:
    // Reads the file: a regular file of at most kRuleFileMaxBytes, decoded from its byte-order mark
    // (UTF-8, UTF-16 LE or BE), else as UTF-8 when it is valid UTF-8, else as Windows-1252. False
    // with a whole-sentence error for the user when it cannot be read or is not a rules file; the
    // rows are then empty.
    bool Load(const QString &fileName, QString &error);
    // Parses text already decoded; false with the error, and no rows, on any fault. The rows'
    // texts share one buffer with the text as read (a copy of it when the text was shared): it
    // lives as long as any of them.
    bool LoadFromText(const QString &text, QString &error);
    bool LoadFromText(QString &&text, QString &error);
    // Decodes the bytes of a file as Load does; false with the error when marked text does not
    // decode.
    static bool DecodeBytes(const QByteArray &bytes, QString &text, QString &error);

    const QList<TRuleFileRow> &Rows() const { return FRows; }
    bool HasClientID() const { return FHasClientID; }
    // "VENDOR_ACCOUNT", "CUSTOMER_ACCOUNT" or empty.
    const QString &PartyField() const { return FPartyField; }

private:
    bool Fail(QString &error, const QString &text);

    QList<TRuleFileRow> FRows;
    bool FHasClientID = false;
    QString FPartyField;
};

// The tokenizer: the records of the text, each a list of cells, with the file line each starts
// on. Blank lines are skipped yet counted; a quoted cell may hold commas, doubled quotes and line
// breaks. False, with the line of the record, as soon as a record holds more than maxCells cells.
struct TRuleFileRecords
{
    QList<QStringList> Records;
    QList<int> StartLines;
    int TooWideLine = 0;   // the start line of a record over the limit; 0 when none
};
TRuleFileRecords SplitRuleFileText(const QString &text, int maxCells = kRuleFileMaxCells);

// The cell at index, empty when the index is negative or beyond the record.
QString RuleFileCell(int index, const QStringList &record);
// True for a non-empty text of the digits 0 to 9 only.
bool IsAllDigits(const QString &text);
