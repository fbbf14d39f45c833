#include "uCsvText.h"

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

TCsvTextReader::TCsvTextReader(const QString &path) : FFile(path) {}

bool TCsvTextReader::Open()
{
    if (!FFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = FFile.peek(ChunkBytes);
    int bom = 0;
    const QStringConverter::Encoding encoding = CsvEncodingOf(head, bom);
    FBom = bom > 0;
    FUtf16 = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    FFile.skip(bom);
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
    const QByteArray bytes = FFile.read(ChunkBytes);
    if (bytes.isEmpty()) {
        if (FFile.error() != QFileDevice::NoError)
            throw ECsvReadError(FFile.errorString());
        FEof = true;
        return false;
    }
    FBuffer = FBuffer.mid(FPos) + FDecoder.decode(bytes);
    FPos = 0;
    return true;
}

std::optional<QString> TCsvTextReader::ReadLine()
{
    for (;;) {
        if (FPendingCR && FPos < FBuffer.size()) {
            if (FBuffer.at(FPos) == QLatin1Char('\n'))
                ++FPos;
            FPendingCR = false;
        }
        for (qsizetype i = FPos; i < FBuffer.size(); ++i) {
            const QChar c = FBuffer.at(i);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            QString line = FBuffer.mid(FPos, i - FPos);
            FPos = i + 1;
            FPendingCR = c == QLatin1Char('\r');
            return line;
        }
        if (!Fill()) {
            if (FPos >= FBuffer.size())
                return std::nullopt;
            QString line = FBuffer.mid(FPos);
            FPos = FBuffer.size();
            return line;
        }
    }
}
