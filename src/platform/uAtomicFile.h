#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>

// How a file is replaced. Durable also flushes the folder entry, so the new file survives a power
// cut right after the call; OwnerOnly creates it readable and writable by its owner alone (0600),
// for files that hold a key, a token or a password. Flush false skips the wait for the disk: for a
// file that needs to outlive the program (a crash, a kill), not the computer, and that is written
// where a wait would hold up a call that is timed (readers still see the old file or the new one).
struct TAtomicWriteOptions
{
    bool Durable = false;
    bool OwnerOnly = false;
    bool Flush = true;
};

// Writes the whole file or nothing: the data goes to a temporary file in the same folder, is
// flushed to disk and then renamed over the target, so a reader sees the old file or the new one,
// never a part. Missing folders are created. A link is followed and its target replaced. An
// existing file keeps its permissions unless OwnerOnly asks for 0600. On failure the target is left
// as it was, the temporary file is removed, false is returned and *error (when given) says why.
[[nodiscard]] bool AtomicWriteBytes(const QString &path, QByteArrayView data, TAtomicWriteOptions options = {},
                                    QString *error = nullptr);
// The same for text, written as UTF-8.
[[nodiscard]] bool AtomicWriteText(const QString &path, QStringView text, TAtomicWriteOptions options = {},
                                   QString *error = nullptr);

// A file that bytes are appended to, a record written line by line. Each append goes to the end of
// the file (created when missing) and is flushed to disk before it returns (fdatasync; the folder
// too when the file was new), so what was appended survives a crash or a power cut right after the
// call. A crash during the call can leave a part of the bytes at the end: readers of such files
// ignore a last line without its line end. False (with *error) when the file cannot be opened,
// written or flushed. ownerOnly: a new file is created readable and writable by its owner alone
// (0600), and an existing one is narrowed to that before the bytes go in (files that hold a
// client's transactions). The file stays open from one append to the next; it is let go when the
// path names another file by the next append (the file was replaced whole or removed), and on any
// failure, so that the next append opens the path again. One thread at a time.
class TAppendFile
{
public:
    TAppendFile() = default;
    ~TAppendFile();
    TAppendFile(const TAppendFile &) = delete;
    TAppendFile &operator=(const TAppendFile &) = delete;

    [[nodiscard]] bool AppendDurable(const QString &path, QByteArrayView data, QString *error = nullptr,
                                     bool ownerOnly = false);
    // Lets the file go; false when closing it failed.
    bool Close();

private:
    int FFd = -1;
    QString FPath;
    bool FOwnerOnly = false;   // the file held open was found or made 0600
};

// A TAppendFile whose appends run on a thread of their own, one at a time, so that the caller's
// next work overlaps the disk's flush: Start hands the bytes over and returns at once, Wait returns
// once they are on disk (true) or could not be added (false, *error says why). Start waits for the
// append before it. The file stays open between appends, as TAppendFile keeps it. One caller
// thread.
class TDurableAppender
{
public:
    TDurableAppender();
    ~TDurableAppender();   // waits for the append in hand, then lets the file go
    TDurableAppender(const TDurableAppender &) = delete;
    TDurableAppender &operator=(const TDurableAppender &) = delete;

    void Start(const QString &path, QByteArray bytes, bool ownerOnly);
    // The append on the calling thread, on disk when it returns (after the one in hand).
    [[nodiscard]] bool AppendNow(const QString &path, QByteArrayView bytes, QString *error, bool ownerOnly);
    // Whether an append was started and not yet waited for.
    bool Pending() const { return FPending; }
    [[nodiscard]] bool Wait(QString *error = nullptr);
    // From any thread, while the owner's thread starts and waits for nothing: waits until the
    // append in hand (if any) has ended; false when it did not reach the disk. Its outcome stays
    // for Wait, which the owner still calls.
    [[nodiscard]] bool WaitEnded() const;
    // Waits (its outcome dropped) and lets the file go.
    void Close();

private:
    struct TWorker;
    std::unique_ptr<TWorker> d;
    std::atomic<bool> FPending{false};
};

// Narrows an existing file to its owner (0600). False when the file is missing or cannot be changed.
[[nodiscard]] bool RestrictToOwner(const QString &path);
