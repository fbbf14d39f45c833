// The cloud stand-in's reader of uploaded statements at the edges of what it reads.
#include "StatementReader.h"
#include "StatementTables.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A one-page PDF whose text layer holds the lines, one a line (Helvetica, a correct cross-reference
// table).
QByteArray PdfWithLines(const QStringList &lines)
{
    QByteArray content = "BT /F1 11 Tf 14 TL 72 740 Td\n";
    for (const QString &line : lines)
        content += '(' + line.toLatin1() + ") Tj T*\n";
    content += "ET\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

// Found by the cloud_reader fuzz targets: amounts within money's range whose sum, balance proof or
// printed balance is not. The exception left the reader, which never raises, and ended the
// stand-in's reader thread and with it the stand-in; now the file comes back without statement text
// and the summary says why.
TEST(StatementReader, AmountsWhoseSumsLeaveMoneysRangeGiveAStatementWithoutText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } files[] = {
        {"credits.csv", "Date,Amount,Description\n01/01/2024,900000000000000,A\n01/02/2024,900000000000000,B\n"},
        {"one-account.csv", "Date,Amount,Description,Account\n01/01/2024,-900000000000000,A,Checking ending 1234\n"
                            "01/02/2024,-900000000000000,B,Checking ending 1234\n01/02/2024,1,C,Visa card ending 9876\n"},
        {"lines.pdf", PdfWithLines({"01/02/2024 A 900,000,000,000,000.00", "01/03/2024 B 900,000,000,000,000.00"})},
        {"opening.pdf", PdfWithLines({"Opening balance: 922,337,203,685,477.58", "Closing balance: 1.00",
                                      "01/02/2024 COFFEE -4.50"})},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.Name);
        const QString path = dir.filePath(QString::fromLatin1(f.Name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.Bytes);
        file.close();
        const cloud::StatementRead read = cloud::readStatementFile(path);
        EXPECT_FALSE(read.hasText);
        EXPECT_EQ(read.fields.value(QStringLiteral("SUMMARY")).toString(),
                  QStringLiteral("The statement's amounts are too large to add up."));
        EXPECT_EQ(read.fields.value(QStringLiteral("VALIDATION")).toString(), QStringLiteral("Unchecked"));
    }

    // Amounts at the top of the range that add up are read.
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Date,Amount,Description\n01/01/2024,900000000000000,A\n01/02/2024,-900000000000000,B\n");
    file.close();
    const cloud::StatementRead read = cloud::readStatementFile(path);
    ASSERT_TRUE(read.hasText);
    EXPECT_EQ(read.lines.size(), 2);
    EXPECT_EQ(read.fields.value(QStringLiteral("CREDITS_TOTAL")).toDouble(), 9e14);
    EXPECT_NO_THROW(cloud::transactionsTableBlob(read.lines));
}
