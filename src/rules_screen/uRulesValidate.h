#pragma once

// Validate Rules without a window: the walk of a client's keyword rules against its QuickBooks
// lists, the four lists of missing names it leaves for the creation steps, the progress gate, the
// names kept back for QuickBooks Online while a statement is sent, and the texts of all of it.
// Pure functions and plain state over datasets; the GUI thread (the datasets' thread) for the
// state, any thread for the texts.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TMemTable;

// A list of names that holds each at most once, letter case ignored, in the order added.
class TNameList
{
public:
    // False when the list has the name already.
    bool Add(const QString &name);
    bool Has(const QString &name) const { return FKeys.contains(name.toCaseFolded()); }
    void Clear();
    const QStringList &Items() const { return FItems; }
    bool IsEmpty() const { return FItems.isEmpty(); }
    qsizetype Size() const { return FItems.size(); }

private:
    QStringList FItems;
    QSet<QString> FKeys;
};

// The four lists of names the client's QuickBooks lacks, as the last Validate Rules left them;
// the creation steps of the same send read them. Emptied by the next Validate Rules.
struct TMissingNames
{
    TNameList Vendors;     // List_Vendors
    TNameList Customers;   // List_Customers
    TNameList Expense;     // List_Expense: accounts of journal and debit rules
    TNameList Income;      // List_Income: accounts of deposit rules
    void Clear();
    bool IsEmpty() const;
};
TMissingNames &MissingRuleNames();

// The tables Validate Rules reads: the three rule tables (each showing the current client's rules)
// and the four QuickBooks lists (names in Account_Name). A null table is skipped.
struct TValidateSources
{
    TMemTable *JournalRules = nullptr;   // ACCOUNT, VENDOR_ACCOUNT
    TMemTable *DebitRules = nullptr;     // ACCOUNT, VENDOR_ACCOUNT
    TMemTable *DepositRules = nullptr;   // ACCOUNT, CUSTOMER_ACCOUNT
    TMemTable *Chart = nullptr;
    TMemTable *DepositAccounts = nullptr;
    TMemTable *Vendors = nullptr;
    TMemTable *Customers = nullptr;
};

// The rows of the three rule tables as they show them now.
int ValidateRowCount(const TValidateSources &sources);

// The names of a list table, letter case folded, for lookups. Built once and kept while the table
// stays attached and unchanged, so the lists reused within a send are not hashed again. An empty
// (or closed) table gives an empty set, and then nothing counts as missing against it.
QSet<QString> ListNameKeys(TMemTable *list);

// Walks the rule tables, each from its first row (journal, debit, deposit), and adds to `into`
// every account and party not found in its list table (as stored, not trimmed, letter case
// ignored). A blank party is never found, so it adds one blank entry. beforeRow(n) is called with
// the running row count before each row is checked. The cursors end on their last rows; the
// caller puts them back.
void CollectMissingNames(const TValidateSources &sources, TMissingNames &into,
                         const std::function<void(int n)> &beforeRow = {});

// The firm's defaults from the settings row.
struct TFirmNameDefaults
{
    QString Customer;   // CUSTOMER_NAME
    QString Vendor;     // VENDOR_NAME
    QString Expense;    // EXPENSE_ACCOUNT
    QString Income;     // INCOME_ACCOUNT
};
// Adds the fixed names and the defaults, each unless its list has it: "Customer Not Defined",
// "Vendor Not Defined", "To Be Classified", "Miscellaneous Income" and the four defaults.
void AddFixedNames(TMissingNames &names, const TFirmNameDefaults &defaults);

// "Validating Rules...  (n of N)".
QString ValidateProgressLine(int n, int total);

// The progress line and the busy card change at most every 150 ms, and always for the last row.
class TValidateProgressGate
{
public:
    static constexpr std::int64_t kIntervalMs = 150;
    // True when row n of total should be shown at nowMs; it then counts as shown.
    bool Due(int n, int total, std::int64_t nowMs);

private:
    std::int64_t FLastMs = 0;
};

// Whether QuickBooks Desktop is offered the name: at most 41 characters once trimmed and no "?".
bool DesktopCreatable(const QString &name);

// --- QuickBooks Online names kept back for the send -------------------------------------------------

// For the life of the program, GUI thread only.
struct TQBONameState
{
    TNameList Pending;             // "V|name" and "C|name", trimmed, never blank
    std::int64_t PendingClient = 0;   // the client they were collected for; 0 for none
    QSet<QString> Tried;           // realm id + "|" + letter + "|" + upper-cased name
    QStringList Added;             // "V|name" or "C|name" added while sending
    void ClearPending();
};
TQBONameState &QBONameState();

// Keeps back the vendors and customers of the lists for client clientId: "V|" entries, then
// "C|" entries, blank names left out. Clears what was pending before.
void KeepBackQBONames(TQBONameState &state, const TMissingNames &names, std::int64_t clientId);

// The key under which a name refused as a duplicate is not offered again.
QString TriedQBONameKey(const QString &realmId, QChar letter, const QString &name);

// "the vendor X", "the vendors X and Y", "the customers A, B, C and 2 more"; empty for no names.
QString NamesPhrase(const QStringList &names, const QString &singular, const QString &plural);
// The note about names added to QuickBooks Online while sending; empty when none was added.
QString QBONamesAddedText(const QStringList &added);

// The lines of the Online check's summary of ignored entries: "  • entry", or, for an entry with
// "[", the part before it and on the next line the part from it.
QStringList IgnoredEntryLines(const QString &entry);
// The reason a QuickBooks Online refusal gives: the text of its "Message" member; empty when the
// error holds none.
QString QBOMessageMember(const QString &error);

// --- Check for Duplicate Keywords/Rules ------------------------------------------------------------

// The overlapping keywords of one page: every pair i < j of the trimmed, non-blank keywords (in
// table order) where one upper-cased keyword holds the other, as the lines
// label + ": \"word i\" conflicts with \"word j\""; firstWord is word i of the first pair.
struct TKeywordOverlaps
{
    QStringList Pairs;
    QString FirstWord;
};
TKeywordOverlaps FindKeywordOverlaps(const QString &label, const QStringList &keywords);
// "GJ", "Deposit" or "Debit" for page 0, 1, 2.
QString DuplicateCheckLabel(int page);
// The card's subtitle and text for the pairs found.
QString OverlapsSubtitle(int pairs);
QString OverlapsText(const QStringList &pairs);
