// The cloud stand-in's reader of uploaded statements at the edges of what it reads.
#include "StatementReader.h"
#include "StatementTables.h"

#include <QFile>
#include <QJsonObject>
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

namespace {

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

const QStringList kDemoHead = {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 0042"),
                               QStringLiteral("Account type: Checking")};

} // namespace

// The reader answers as the newer reading does, from what the file prints: every PDF gets version 2;
// the printed deposits and debits are the task's totals and appear after "Original" in the
// validation summary only when the statement prints them, else the totals are the lines' own; the
// balance piece comes from the printed balances. A CSV file prints nothing and keeps its version.
TEST(StatementReader, TheTaskTellsWhatTheStatementPrintsOfItsTotals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QJsonValue Version;   // undefined: not written
        const char *Summary;  // nullptr: not written
        const char *Validation;
        double Credits, Debits;
    } cases[] = {
        // The demo's February and March print only their balances.
        {"february.pdf",
         PdfWithLines(kDemoHead + QStringList{"Period: 02/01/2024 to 02/29/2024", "Opening balance: 4,210.00", "Closing balance: 4,412.76",
                                              "02/01/2024 SQUARE INC DEPOSIT 1,250.00 5,460.00", "02/03/2024 STARBUCKS #1123 -4.85 5,455.15",
                                              "02/05/2024 SYSCO FOODS -612.40 4,842.75", "02/09/2024 COMCAST CABLE -129.99 4,712.76",
                                              "02/12/2024 CHECK 1041 -300.00 4,412.76"}),
         2, "Deposits: Extracted $1250.00 (not printed); Debits: Extracted $1047.24 (not printed); "
            "Balance: $4210.00 + deposits - debits = $4412.76 (reconciles)",
         "Passed", 1250.00, 1047.24},
        {"march.pdf",
         PdfWithLines(kDemoHead + QStringList{"Period: 03/01/2024 to 03/31/2024", "Opening balance: 4,412.76", "Closing balance: 5,044.61",
                                              "03/01/2024 SQUARE INC DEPOSIT 1,480.25 5,893.01", "03/04/2024 SYSCO FOODS -538.10 5,354.91",
                                              "03/08/2024 PG&E UTILITY -211.30 5,143.61", "03/15/2024 CHECK 1042 -275.00 4,868.61",
                                              "03/22/2024 SQUARE INC DEPOSIT 176.00 5,044.61"}),
         2, "Deposits: Extracted $1656.25 (not printed); Debits: Extracted $1024.40 (not printed); "
            "Balance: $4412.76 + deposits - debits = $5044.61 (reconciles)",
         "Passed", 1656.25, 1024.40},
        // May's file holds two accounts, each printing its totals: the statement's are their sums.
        {"may.pdf",
         PdfWithLines(kDemoHead + QStringList{"Period: 05/01/2024 to 05/31/2024", "Checking ending 0042", "Opening balance: 5,044.61",
                                              "Closing balance: 5,700.11", "Deposits: 1,210.00", "Debits: 554.50",
                                              "05/02/2024 SQUARE INC DEPOSIT 1,210.00 6,254.61", "05/06/2024 SYSCO FOODS -554.50 5,700.11",
                                              "Savings ending 5678", "Opening balance: 10,000.00", "Closing balance: 10,012.50",
                                              "Deposits: 12.50", "Debits: 0.00", "05/31/2024 INTEREST PAID 12.50 10,012.50"}),
         2, "Deposits: Original $1222.50 / Extracted $1222.50 (matched); Debits: Original $554.50 / Extracted $554.50 (matched)",
         "Passed", 1222.50, 554.50},
        // Two accounts, one without printed totals: the statement prints no totals of them all.
        {"one-account-prints.pdf",
         PdfWithLines({"Checking ending 1111", "Opening balance: 100.00", "Closing balance: 110.00", "Deposits: 10.00", "Debits: 0.00",
                       "05/02/2024 DEPOSIT 10.00", "Savings ending 2222", "Opening balance: 50.00", "Closing balance: 51.00",
                       "05/31/2024 INTEREST 1.00"}),
         2, "Deposits: Extracted $11.00 (not printed); Debits: Extracted $0.00 (not printed)", "Passed", 11.00, 0.00},
        // A line the reading missed: the printed totals stand and the summary says where they differ.
        {"missed-line.pdf",
         PdfWithLines({"Period: 06/01/2024 to 06/30/2024", "Opening balance: 1,000.00", "Closing balance: 1,145.50",
                       "Deposits: 150.00", "Debits: (4.50)", "06/02/2024 DEPOSIT 100.00", "06/05/2024 COFFEE -4.50"}),
         2, "Deposits: Original $150.00 / Extracted $100.00 (mismatch); Debits: Original $4.50 / Extracted $4.50 (matched); "
            "Balance: $1000.00 + deposits - debits = $1095.50 (statement says $1145.50)",
         "Failed", 150.00, 4.50},
        // One account under its heading is the statement's own.
        {"one-heading.pdf",
         PdfWithLines({"Checking ending 1234", "Opening balance: 10.00", "Closing balance: 5.00", "Deposits: 0.00", "Debits: 5.00",
                       "06/05/2024 COFFEE -5.00"}),
         2, "Deposits: Original $0.00 / Extracted $0.00 (matched); Debits: Original $5.00 / Extracted $5.00 (matched); "
            "Balance: $10.00 + deposits - debits = $5.00 (reconciles)",
         "Passed", 0.00, 5.00},
        // Balances that the lines do not join, and nothing printed at all.
        {"off-balance.pdf", PdfWithLines({"Opening balance: 10.00", "Closing balance: 20.00", "06/05/2024 COFFEE -5.00"}), 2,
         "Deposits: Extracted $0.00 (not printed); Debits: Extracted $5.00 (not printed); "
         "Balance: $10.00 + deposits - debits = $5.00 (statement says $20.00)",
         "Failed", 0.00, 5.00},
        {"lines-only.pdf", PdfWithLines({"06/05/2024 COFFEE -5.00", "06/06/2024 REFUND 2.00"}), 2,
         "Deposits: Extracted $2.00 (not printed); Debits: Extracted $5.00 (not printed)", "Unchecked", 2.00, 5.00},
        // A scan: no statement read, and nothing named as printed.
        {"scan.pdf", PdfWithLines({}), 2, nullptr, "Unchecked", 0, 0},
        {"checking.csv", "Date,Amount,Description\n06/02/2024,100.00,DEPOSIT\n06/05/2024,-4.50,COFFEE\n", QJsonValue::Undefined,
         nullptr, "Unchecked", 100.00, 4.50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteFile(dir, QString::fromLatin1(c.Name), c.Bytes);
        ASSERT_FALSE(path.isEmpty());
        const QJsonObject fields = cloud::readStatementFile(path).fields;
        EXPECT_EQ(fields.value(QStringLiteral("VERSION")), c.Version);
        if (c.Summary)
            EXPECT_EQ(fields.value(QStringLiteral("VALIDATION_SUMMARY")).toString().toStdString(), c.Summary);
        else
            EXPECT_FALSE(fields.contains(QStringLiteral("VALIDATION_SUMMARY")));
        EXPECT_EQ(fields.value(QStringLiteral("VALIDATION")).toString().toStdString(), c.Validation);
        EXPECT_DOUBLE_EQ(fields.value(QStringLiteral("CREDITS_TOTAL")).toDouble(), c.Credits);
        EXPECT_DOUBLE_EQ(fields.value(QStringLiteral("DEBITS_TOTAL")).toDouble(), c.Debits);
    }
}
