#pragma once

// Reads a statement CSV file line by line as text. The encoding: a byte-order mark decides (UTF-8,
// UTF-16 LE or BE); without one the file is UTF-8 when its first 64 KB are valid UTF-8, otherwise
// Windows-1252 (what spreadsheet programs save as "CSV" on Windows). Line ends CR LF, LF or CR.
// Reading is linear in the file's size, however long its lines: each chunk is decoded once onto the
// end of the buffer and searched once for line ends. Any thread; one reader per file.

#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <functional>
#include <optional>

class TCsvTextReader
{
public:
    explicit TCsvTextReader(const QString &path);
    // Reads a file the caller opened (from its start); the reader neither owns nor closes it.
    explicit TCsvTextReader(QIODevice &device);
    TCsvTextReader(const TCsvTextReader &) = delete;
    TCsvTextReader &operator=(const TCsvTextReader &) = delete;

    // False when the file cannot be opened; ErrorText says why.
    bool Open();
    // The next line without its end; nullopt at the end of the file. A read error raises
    // ECsvReadError (a file that is cut off under us, a disk error).
    std::optional<QString> ReadLine();
    // The same without a copy: the view stays valid until the next call.
    std::optional<QStringView> ReadLineView();
    // The next line in pieces, one after the other, for a reader that needs no whole line at once:
    // a line of many megabytes then costs no more memory than a piece, and the time stays linear
    // in its length. False at the end of the file (no piece given).
    bool ReadLinePieces(const std::function<void(QStringView)> &piece);
    QString ErrorText() const { return FDevice->errorString(); }

private:
    bool Fill();
    // Where the line that starts at FPos ends in the buffer (its CR or LF), or -1 when the buffer
    // holds no end yet (a CR just before FPos and an LF at it are one end).
    qsizetype LineEnd();
    // The buffer from FPos to end, which it then moves past (and past the end's character).
    QStringView TakeLine(qsizetype end);

    QFile FOwnFile;
    QIODevice *FDevice = nullptr;
    QStringDecoder FDecoder;
    QString FBuffer;
    qsizetype FPos = 0;    // start of the next line
    qsizetype FScan = 0;   // how far the buffer was searched for a line end
    bool FEof = false;
    bool FPendingCR = false;
};

class ECsvReadError : public std::exception
{
public:
    explicit ECsvReadError(QString text) : FText(std::move(text)), FUtf8(FText.toUtf8()) {}
    const char *what() const noexcept override { return FUtf8.constData(); }
    QString Text() const { return FText; }

private:
    QString FText;
    QByteArray FUtf8;
};

// The encoding the reader would choose for a file that starts with these bytes.
QStringConverter::Encoding CsvEncodingOf(const QByteArray &head, int &bomLength);
