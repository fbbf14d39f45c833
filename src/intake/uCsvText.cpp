/*
 * Turns the bytes of a CSV file or an already opened device into text lines that the caller pulls
 * one at a time. Open must succeed before the first read: it picks the decoder from a sample and
 * steps past the byte-order mark. The read methods then share one cycle: LineEnd searches the
 * buffer, TakeLine hands out a view and moves FPos, and Fill decodes another chunk when no end was
 * found. The views point into FBuffer, so the next read may invalidate them.
 */
#include "uCsvText.h"

#include <algorithm>

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;

// Well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF); a sequence cut by
// the end of the sample is not a fault of the file.
bool ValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int extra = 0;
        // The range allowed for the second byte; later ones keep 0x80 to 0xBF. The lead byte
        // narrows it: E0 80 80 is overlong and fails because 0x80 is below 0xA0, and ED A0 80 is a
        // surrogate and fails because 0xA0 is above 0x9F.
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n)
                return true;   // cut by the end of the sample
            const unsigned char t = p[i + k];
            if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

QStringConverter::Encoding CsvEncodingOf(const QByteArray &head, int &bomLength)
{
    bomLength = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        bomLength = 3;
        return QStringConverter::Utf8;
    }
    if (head.startsWith("\xFF\xFE")) {
        bomLength = 2;
        return QStringConverter::Utf16LE;
    }
    if (head.startsWith("\xFE\xFF")) {
        bomLength = 2;
        return QStringConverter::Utf16BE;
    }
    if (ValidUtf8(head))
        return QStringConverter::Utf8;
    return QStringConverter::Latin1;   // marks the Windows-1252 case; see Open
}

TCsvTextReader::TCsvTextReader(const QString &path) : FOwnFile(path), FDevice(&FOwnFile) {}

TCsvTextReader::TCsvTextReader(QIODevice &device) : FDevice(&device) {}

bool TCsvTextReader::Open()
{
    if (FDevice == &FOwnFile) {
        if (!FOwnFile.open(QIODevice::ReadOnly))
            return false;
    } else if (!FDevice->isOpen() || !FDevice->seek(0)) {
        return false;
    }
    // Peeking leaves the position at the start, so Fill reads the sampled bytes again and the skip
    // drops just the byte-order mark.
    const QByteArray head = FDevice->peek(ChunkBytes);
    int bom = 0;
    const QStringConverter::Encoding encoding = CsvEncodingOf(head, bom);
    FDevice->skip(bom);
    if (encoding == QStringConverter::Latin1)
        FDecoder = QStringDecoder("windows-1252");
    if (encoding != QStringConverter::Latin1 || !FDecoder.isValid())
        FDecoder = QStringDecoder(encoding);
    return true;
}

bool TCsvTextReader::Fill()
{
    if (FEof)
        return false;
    QByteArray bytes(ChunkBytes, Qt::Uninitialized);
    const qint64 got = FDevice->read(bytes.data(), ChunkBytes);
    if (got < 0)
        throw ECsvReadError(FDevice->errorString());
    if (got == 0) {
        FEof = true;
        return false;
    }
    bytes.truncate(got);
    // The lines already handed out leave the buffer once they are at least half of it, so each
    // character is moved a bounded number of times.
    if (FPos > 0 && FPos >= FBuffer.size() / 2) {
        FBuffer.remove(0, FPos);
        FScan -= FPos;
        FPos = 0;
    }
    // The decoder keeps its state between calls, so a character whose bytes are split over two
    // chunks comes out whole with the second one.
    FBuffer += FDecoder.decode(bytes);
    return true;
}

qsizetype TCsvTextReader::LineEnd()
{
    // When a chunk ends between CR and LF, the line was already handed out at the CR. The LF that
    // opens the next chunk is swallowed here, or it would count as an empty line. The flag waits
    // until there is a character at FPos.
    if (FPendingCR && FPos < FBuffer.size()) {
        if (FBuffer.at(FPos) == QLatin1Char('\n'))
            ++FPos;
        FPendingCR = false;
    }
    const QChar *data = FBuffer.constData();
    const qsizetype size = FBuffer.size();
    for (qsizetype i = std::max(FScan, FPos); i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\n' || c == u'\r')
            return i;
    }
    // The next search starts at the text Fill appends, so a long line is not scanned again from
    // its beginning.
    FScan = size;
    return -1;
}

QStringView TCsvTextReader::TakeLine(qsizetype end)
{
    const QStringView line = QStringView(FBuffer).sliced(FPos, end - FPos);
    FPendingCR = end < FBuffer.size() && FBuffer.at(end) == QLatin1Char('\r');
    FPos = std::min(end + 1, FBuffer.size());
    FScan = FPos;
    return line;
}

std::optional<QStringView> TCsvTextReader::ReadLineView()
{
    for (;;) {
        const qsizetype end = LineEnd();
        if (end >= 0)
            return TakeLine(end);
        if (!Fill()) {
            // A last line without a line end is still returned, while a file that closes with a
            // line end yields no extra empty line.
            if (FPos >= FBuffer.size())
                return std::nullopt;
            return TakeLine(FBuffer.size());
        }
    }
}

bool TCsvTextReader::ReadLinePieces(const std::function<void(QStringView)> &piece)
{
    bool given = false;
    for (;;) {
        const qsizetype end = LineEnd();
        // An empty line still calls piece once, with an empty view; so does a line end that
        // arrives after all of the line's text was given out.
        if (end >= 0) {
            piece(TakeLine(end));
            return true;
        }
        // No end yet: what there is goes out, and leaves the buffer at the next read.
        if (FPos < FBuffer.size()) {
            piece(TakeLine(FBuffer.size()));
            given = true;
        }
        if (!Fill())
            return given;
    }
}

std::optional<QString> TCsvTextReader::ReadLine()
{
    const std::optional<QStringView> line = ReadLineView();
    if (!line)
        return std::nullopt;
    return line->toString();
}
