#pragma once

// The marks of a send: each line QuickBooks took is unticked in the lines table and recorded in the
// user's work-state file before the next line goes, so a send cut short (QuickBooks closes, the
// program is killed) never posts a line twice. Marking costs the same whatever the statement's size:
//
// - Index. When a statement's posting starts, one walk of the lines table files every ticked line
//   under its key (NormalizeTxDate(Date) + "|" + Description + "|" + Total text) and under its date
//   and total (all lines, and separately the lines whose description holds "CHECK"), in table order,
//   with the key it was read with (LineKeyAsRead), which its mark appends to the state file.
//   A mark takes the first line of its key that is still ticked: no walk, no re-read of the file.
//   Each line is filed with its place in the view as the walk found it, so a mark goes straight
//   to that place when the line is still there (no search of the view by the line's keys), and
//   looks the line up by its bookmark only when the view moved under it.
//   The index belongs to the lines table's row epoch: when the table was emptied or loaded again
//   since, the index is built again (and the state file rewritten) before the mark.
// - State file. At the statement's start and end the file is rewritten whole from the table's ticks
//   (TWorkState::SaveTransactionState: the other statement's keys and the advanced-read marker stay).
//   In between, a mark appends the line's key and flushes it to disk (fdatasync) before the next
//   add: before it returns, or, when the send asked for it (TMarkFlush::BeforeNextLine), on a
//   thread of its own while the send readies its next line, Settle waiting for it before that
//   line goes. The file stays open from one mark to the next (and is opened again when it was
//   replaced whole in between). The file then holds each key as many times as lines
//   of that key are unticked, as a whole rewrite would. A crash during an append can leave part of
//   a key at the end; the reader ignores a last line without its line end (ReadStateFile).
// - A failed append falls back to a whole rewrite, which raises EWorkStateError when it fails too:
//   the line is in QuickBooks, so posting must not go on without its record.
//
// Matching is the same as TWorkState's MarkRowsSent: a line by its exact key; a check by date and
// total, first among lines whose description holds "CHECK" while the duplicate guard is on, then
// among all ticked lines.
//
// One send runs at a time in the program, so the marks of the statement in hand are one object,
// CurrentPostMarks(). Thread: the GUI thread (the lines table belongs to it).

#include "data/uWorkState.h"
#include "platform/uAtomicFile.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

class TField;
struct TBookmark;

// When a mark's record is on disk: before MarkSent returns, or by the next Settle (which the send
// calls before each line it sends and after its last).
enum class TMarkFlush { BeforeReturn, BeforeNextLine };

class TPostMarks
{
public:
    TPostMarks() = default;
    TPostMarks(const TPostMarks &) = delete;
    TPostMarks &operator=(const TPostMarks &) = delete;

    // The statement's posting starts: the index is built from the context's lines table and the
    // state file rewritten whole. Raises EWorkStateError when the file cannot be written.
    void Begin(const TStatementContext &context, TMarkFlush flush = TMarkFlush::BeforeReturn);
    // The statement's posting ended (done or stopped): the state file is rewritten whole from the
    // table's ticks (errors logged, never raised) and the index dropped.
    void End();
    // The statement was stamped done and its work state cleared: the index is dropped, nothing
    // written.
    void Drop();
    // True between Begin and End.
    bool Active() const { return FActive; }

    // A separate line went in: the first ticked line of this date, description and total is
    // unticked and its key appended to the state file, on disk when this returns. False when no
    // ticked line has that key (nothing written). Without Begin, begins with the last context.
    [[nodiscard]] bool MarkSent(const QString &txDate, const QString &txDesc, const QString &txTotal);
    // A check went in: the first ticked line of this date and total (see above).
    [[nodiscard]] bool MarkCheckSent(const QString &txDate, const QString &txTotal);

    // The last mark's record is on disk when this returns. When its append failed, the state file
    // is written whole, which raises EWorkStateError when it fails too (nothing more may be sent).
    void Settle();

    // For the thread that sends the next line, while the GUI thread waits for it and makes no
    // mark: waits until the last mark's record is on disk, and raises EMarkNotOnDisk when its flush
    // failed (nothing went: the GUI thread then settles, which writes the file whole, before the
    // line goes).
    void AwaitRecord() const;

    // Lines marked since Begin.
    int Marked() const { return FMarked; }
    // The state file the marks go to (empty before Begin).
    QString StateFile() const { return FStateFile; }

private:
    struct TQueue
    {
        QList<std::int64_t> Rows;   // bookmark rows, table order
        QList<int> Places;          // each row's RecNo in the view when the index was built
        QList<QString> Keys;        // each row's line key as read (its name in the state file)
        qsizetype Next = 0;         // rows before this are unticked or gone
        void Add(std::int64_t row, int place, const QString &key)
        {
            Rows.append(row);
            Places.append(place);
            Keys.append(key);
        }
    };

    void Build();
    bool Stale() const;
    // Unticks the first ticked line of the queue.
    bool Take(TQueue *queue);
    void Append(const QString &key);
    // The append of the last mark failed (why): the state file is written whole.
    void WriteWhole(const QString &why);

    TStatementContext FContext;
    bool FActive = false;
    bool FHaveContext = false;
    bool FGuardOn = true;
    std::uint64_t FEpoch = 0;
    int FMarked = 0;
    QString FStateFile;
    // Whether the file's end was looked at since it was named: an append cut short can only be
    // left by an earlier run, since every record this one writes ends its line.
    bool FEndChecked = false;
    QHash<QString, TQueue> FByKey;          // line key -> ticked lines
    QHash<QString, TQueue> FByDateTotal;    // date|total -> ticked lines
    QHash<QString, TQueue> FChecks;         // date|total -> ticked lines whose description holds CHECK
    QString FTakenKey;                      // the key of the line Take unticked
    TField *FSend = nullptr;                // the lines' Send field, found when the index is built
    TMarkFlush FFlush = TMarkFlush::BeforeReturn;
    TDurableAppender FFile;                 // the state file, open between marks
    QString FPendingKey;                    // the key of the append in flight
};

// Raised by AwaitRecord: the last mark's record did not reach the disk.
class EMarkNotOnDisk : public std::exception
{
public:
    const char *what() const noexcept override { return "the last sent line's record did not reach the disk"; }
};

// The marks of the send in hand (one program-wide object; GUI thread).
TPostMarks &CurrentPostMarks();

// Called with each key just before it is appended to the state file (crash tests stop the process
// there: the line is in QuickBooks, its record is not). Unset in the program.
void SetPostMarkAppendProbeForTests(std::function<void(const QString &key)> probe);
