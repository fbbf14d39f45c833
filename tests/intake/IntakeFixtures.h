#pragma once

// Statement files for the intake tests, built from the formats themselves: small PDFs with real
// cross-reference tables (and one locked with a user password, standard security handler revision 2),
// PDFs padded to an exact size, and large CSV files written at run time.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/uSystemInfo.h"

#include <vector>

#include <unistd.h>

inline QString WriteFixture(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// Objects 1..n in order, then the cross-reference table and the trailer (extra keys added to it).
inline QByteArray AssemblePdf(const std::vector<QByteArray> &objects, const QByteArray &trailerExtra = {},
                              const QByteArray &padding = {})
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    if (!padding.isEmpty())
        pdf += "%" + padding + "\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R " + trailerExtra
        + " >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

// linesPerPage adds statement lines to each page's text (bigger files for the benchmarks).
inline std::vector<QByteArray> PdfPageObjects(int pages, const QByteArray &label = "Statement page", int linesPerPage = 0)
{
    // 1 catalog, 2 pages, 3 font, then a page and its content per page.
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        const int pageObj = 4 + 2 * p;
        kids += QByteArray::number(pageObj) + " 0 R ";
        const QByteArray head = "BT /F1 28 Tf 72 700 Td (" + label + " " + QByteArray::number(p + 1)
            + ") Tj ET BT /F1 14 Tf 72 660 Td (01/02/2026  COFFEE  -5.00) Tj ET";
        QByteArray lines;
        for (int l = 0; l < linesPerPage; ++l)
            lines += " BT /F1 6 Tf 72 " + QByteArray::number(640 - (l % 100) * 6) + " Td (" + QByteArray::number(l)
                + "  03/14/2026  CARD PURCHASE PINEWOOD OFFICE SUPPLY  -125.40) Tj ET";
        const QByteArray text = head + lines;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                          + QByteArray::number(pageObj + 1) + " 0 R >>");
        objects.push_back("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return objects;
}

inline QByteArray MakePdf(int pages) { return AssemblePdf(PdfPageObjects(pages)); }

// A PDF with a binary (compressed-looking) stream, as real statements have: NUL bytes early on.
inline QByteArray MakeBinaryPdf()
{
    std::vector<QByteArray> objects = PdfPageObjects(1);
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    objects.push_back("<< /Length 256 >>\nstream\n" + bytes + "\nendstream");
    return AssemblePdf(objects);
}

// A whole PDF of exactly the size: a comment after the header takes the rest (the offsets grow by
// a digit or two as it does, so the padding is measured once more).
inline QByteArray MakePdfOfSize(qint64 size)
{
    qint64 padding = size - AssemblePdf(PdfPageObjects(1), {}, "x").size() + 1;
    QByteArray pdf = AssemblePdf(PdfPageObjects(1), {}, QByteArray(int(padding), 'x'));
    padding += size - pdf.size();
    return AssemblePdf(PdfPageObjects(1), {}, QByteArray(int(padding), 'x'));
}

inline QByteArray Rc4(const QByteArray &key, const QByteArray &data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), '\0');
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = char(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

// A one-page PDF that opens only with the user password "secret" (RC4 40-bit, revision 2).
inline QByteArray LockedPdfFixture()
{
    static const unsigned char padBytes[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                               0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                               0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    const QByteArray pad(reinterpret_cast<const char *>(padBytes), 32);
    const auto padded = [&pad](const QByteArray &pw) { return (pw + pad).left(32); };
    const QByteArray id = QByteArray::fromHex("0123456789abcdef0123456789abcdef");
    const qint32 permissions = -4;
    const QByteArray ownerKey = QCryptographicHash::hash(padded("owner"), QCryptographicHash::Md5).left(5);
    const QByteArray o = Rc4(ownerKey, padded("secret"));
    QByteArray p(4, '\0');
    for (int i = 0; i < 4; ++i)
        p[i] = char((quint32(permissions) >> (8 * i)) & 0xFF);
    const QByteArray key = QCryptographicHash::hash(padded("secret") + o + p + id, QCryptographicHash::Md5).left(5);
    const QByteArray u = Rc4(key, pad);
    std::vector<QByteArray> objects = PdfPageObjects(1);
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P "
                      + QByteArray::number(permissions) + " >>");
    const QByteArray encrypt = QByteArray::number(qulonglong(objects.size())) + " 0 R";
    return AssemblePdf(objects, "/Encrypt " + encrypt + " /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

inline QByteArray Utf16LeWithBom(const char *text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char *c = text; *c; ++c) {
        out += *c;
        out += '\0';
    }
    return out;
}

// A template CSV of about the size (rows of a statement), written in blocks.
inline void WriteBigCsv(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("Date,Amount,Description\r\n");
    QByteArray block;
    for (int i = 0; i < 1000; ++i)
        block += "09/0" + QByteArray::number(1 + i % 9) + "/2026,-" + QByteArray::number(10 + i % 90)
            + ".25,CARD PURCHASE PINEWOOD OFFICE SUPPLY #" + QByteArray::number(1000 + i) + "\r\n";
    while (file.size() < bytes)
        file.write(block);
}

// A CSV file in the template of exactly `bytes` bytes: some rows, then a hole the file system fills
// with zero bytes (nothing is written, so a file of hundreds of megabytes costs nothing). Only for
// checks that refuse it by its size before reading.
inline QString WriteCsvOfSize(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("Date,Amount,Description\r\n09/01/2026,-10.25,CARD PURCHASE\r\n");
        file.resize(bytes);
    }
    return path;
}

// Folders and files for the link rules: a folder inside the account's home folder (the user's own
// files), and a file of another account where one can be made (as root: given to "nobody");
// otherwise empty.
struct TLinkPlaces
{
    QTemporaryDir Home{OsHomeFolder() + QStringLiteral("/tavrel-test-XXXXXX")};
    QTemporaryDir HiddenHome{OsHomeFolder() + QStringLiteral("/.tavrel-test-XXXXXX")};

    QString OwnFile(const QString &name, const QByteArray &bytes) const { return WriteFixture(Home.path(), name, bytes); }
    QString HiddenFile(const QString &name, const QByteArray &bytes) const { return WriteFixture(HiddenHome.path(), name, bytes); }
    QString ForeignFile(const QString &name, const QByteArray &bytes) const
    {
        if (::geteuid() != 0)
            return {};
        const QString path = WriteFixture(Home.path(), name, bytes);
        return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0 ? path : QString();
    }
};
