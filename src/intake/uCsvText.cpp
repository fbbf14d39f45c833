#include "uCsvText.h"

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;

bool ValidUtf8(const QByteArray &bytes)
{
    // A sequence cut by the end of the sample is not a fault of the file.
    qsizetype end = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= end; ++back) {
        const uchar c = uchar(bytes.at(end - back));
        if ((c & 0xC0) == 0x80)
            continue;
        if (c >= 0xC0)
            end -= back;
        break;
    }
    QStringDecoder probe(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)probe.decode(QByteArrayView(bytes).first(end));
    return !probe.hasError();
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
        FDecoder = QStringDecoder(encoding, QStringConverter::Flag::Stateless);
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
