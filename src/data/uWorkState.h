#pragma once

// The work-state files of a statement: which lines must not be posted (unticked by the user, or
// already posted), kept per user and client so that a statement opened again, or a send cut short
// by a crash or a QuickBooks error, resumes with the same ticks instead of posting a line twice.
//
// Files, in the state folder (the roaming application-data folder's Tavrel folder):
//   tavrel_state_<user>_<client>.txt     optional first line "__ADVANCED_READ_MODE__", then one
//                                        line key per line not to post
//   tavrel_prepost_<user>_<client>.txt   the user's unticked keys just before posting began
//   tavrel_asread_<user>_<uid>.txt       "debits total|number of debits" as the service read them
//   tavrel_partticks_<user>.txt          "part uid<TAB>line key" lines (at most 20000)
// <user> is the account name and <client>, <uid> the ids, each cut down to A-Z, a-z, 0-9, "-"
// and "_" ("-" only for the client id).
//
// A line key is NormalizeTxDate(Date) + "|" + Description + "|" + the text of Total. A statement
// kept pending opens again with its lines as read, so the files hold each line's key as it was
// read (LineKeyAsRead), whatever edits of its date, description or amount came since; the keys
// the review gives are the lines' keys now, and name the lines that have them. Keys count:
// a file holding a key twice leaves two lines of that key unposted, so identical lines keep their
// own ticks. Two statements of one client share the state file; saving or clearing one rewrites
// only its own keys and keeps the other statement's.
//
// Keys are found and removed without regard to letter case. State and pre-post files are written
// atomically (durable) while the duplicate guard is on, else plainly; both ways as UTF-8 with a
// byte-order mark and CR LF. A file without a byte-order mark is read as UTF-8 when it is valid
// UTF-8, else in the Windows Western code page.
//
// Thread: the GUI thread (the tables belong to it).

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class TMemTable;

// A work-state file that exists but cannot be read, or cannot be written.
class EWorkStateError : public std::runtime_error
{
public:
    explicit EWorkStateError(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// What the statement operations work on: the data module's tables and settings. The data module
// fills one and keeps it; tests build their own.
struct TStatementContext
{
    TMemTable *Lines = nullptr;       // Table_Client_Transactions: the lines of the open statement
    TMemTable *Completed = nullptr;   // Table_Completed: its current row is the current task
    TMemTable *Queue = nullptr;       // Table_Queue: this workstation's statements in progress
    QString DataDir;                  // the data folder (tavrel.ini, posting/)
    QString StateDir;                 // the state folder; empty: the roaming folder's Tavrel
    QString UserName;                 // empty: the account the program runs as
    QString Workstation;              // this computer's workstation number
    bool *AdvancedReadMode = nullptr; // the data module's flag; nullptr: OwnAdvancedReadMode
    bool OwnAdvancedReadMode = false;

    // Server-log rows (level, category, message, details); empty: ServerLog.
    std::function<void(const QString &, const QString &, const QString &, const QString &)> Log;
    // The line post rule found a card-payment line with a negative total: the Processing Center's
    // statement's AskToCheckSign becomes "Yes". Empty: nothing.
    std::function<void()> AskToCheckSignAmex;

    bool &AdvancedRead() { return AdvancedReadMode ? *AdvancedReadMode : OwnAdvancedReadMode; }
    void WriteLog(const QString &level, const QString &category, const QString &message,
                  const QString &details) const;
};

inline constexpr const char *kAdvancedReadMarker = "__ADVANCED_READ_MODE__";

// The statement line behind one posted journal line (as the journal-entry buffer records it).
struct TSentRowRef
{
    bool Valid = false;
    QString Date;
    QString Desc;
    QString Total;
    bool IsCheck = false;
};

// A file name part cut down to the allowed characters ("A-Z a-z 0-9 - _", or without "_" when
// allowUnderscore is false). A part made only of removed characters becomes "h" + 16 hex digits
// of the SHA-256 of the raw text, so two such parts never share a name; an empty part stays empty.
QString SafeNamePart(const QString &raw, bool allowUnderscore = true);

// Reads a work-state file's lines (a final line end adds no empty line; in a file with a byte-order
// mark, a last line without its line end is a torn append and left out). Nothing when the file
// does not exist; raises EWorkStateError when it exists but cannot be read.
std::optional<QStringList> ReadStateFile(const QString &path);

class TWorkState
{
public:
    explicit TWorkState(TStatementContext &context) : C(context) {}

    // The state folder with a trailing separator; created when missing.
    QString GetStateDir() const;
    // The user part of this user's file names.
    QString UserPart() const;
    // The current task's client id (trimmed CLIENT_ID of Table_Completed's row), else "0".
    QString CurrentClientId() const;
    QString GetTransactionStateFile() const;
    QString PrePostStateFile() const;
    QString AsReadFile() const;      // empty when the current task has no unique id
    QString PartTicksFile() const;
    QString PartAccountsFile() const;

    // The marker (advanced-read mode on), then the key of every unticked line in table order.
    QStringList BuildStateLines() const;
    // Writes this statement's unticked keys, keeping the other statement's; nothing without lines.
    void SaveTransactionState();
    // The statement's stored table was written from its lines as they stand (a split): from now on
    // they count as read so, and the state file names this statement's unticked lines by their keys
    // now, keeping the other statement's. Raises EWorkStateError when the file cannot be written.
    void LinesStoredAsTheyStand();
    // Before posting: the pre-post copy (guard on), then every line's key into the state file.
    void PreSaveAllAsUnchecked();
    int MarkRowsSent(const QList<TSentRowRef> &refs);
    // The same for several changed ticks; either list may be absent.
    void UpdateTransactionStates(const QStringList *unchecked, const QStringList *checked);
    void EnsureAdvancedReadModeFlag();
    bool HasAdvancedReadModeInStateFile() const;
    bool ScanForAdvancedReadModeFlag();
    void ClearAdvancedReadModeFlag();
    // The statement is finished or removed: its keys leave the state file (the other statement's
    // stay), its marker goes, and this user's old state files are cleaned up.
    void ClearTransactionState();
    // Atomic (guard on) or plain; a failed atomic write falls back to a plain one; a failed plain
    // write raises EWorkStateError.
    void WriteStateLines(const QString &path, const QStringList &lines) const;

    // Applies the state file to freshly loaded lines (step of the load): the marker sets
    // AdvancedReadMode; each key (or its cleaned form) unticks one line. Raises when the file
    // exists but cannot be read.
    void ApplyStateFile(const QString &path);

    void SavePartTicks(const QString &partUid, const QStringList &off);
    std::optional<QStringList> TakePartTicks(const QString &uid);
    void ApplyPartTicks();

    // The QuickBooks account a split named for one of its later parts, and whether the user chose
    // to create it; kept per user for the part's later opens and sends, whichever send they are in.
    // Saving raises when the file cannot be written; reading answers false when nothing is kept.
    void SavePartAccount(const QString &partUid, const QString &account, bool create);
    bool KeptPartAccount(const QString &uid, QString &account, bool &create);

    void RecordDebitsAsRead();
    void RestoreDebitsAsRead();

private:
    TStatementContext &C;
};
