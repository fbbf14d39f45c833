// The checks a picked statement file passes, the info line of its hints, and the CSV preview page.
#include "uCsvText.h"
#include "uFileChecks.h"
#include "uFileInfo.h"

#include "IntakeFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Writes small files of known bytes into a temporary folder and compares what the intake code says
// about them with fixed answers. The same kinds of file go through several layers: the verdict
// with its list entry, the CSV line reader, the PDF page count, the hint's info line and the HTML
// preview page. The fixture's folder is the shared ground, and Write returns the full path that
// the function under test then takes. The last test needs no file and checks the field splitting
// on plain strings.
class FileChecksTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // folder, and the folder goes with it. File names can therefore repeat between tests.
    QTemporaryDir Dir;
    QString Write(const QString &name, const QByteArray &bytes) { return WriteFixture(Dir.path(), name, bytes); }
};

TEST_F(FileChecksTest, EachFileGetsItsVerdict)
{
    // The name's ending decides which rules apply: notes.txt passes with text that is neither a
    // PDF nor the CSV header. In the header, letter case does not matter but blanks after the
    // commas do, so lower.csv passes and spaced.csv is off the template. A file of only commas,
    // blanks and line ends counts as empty, while one of zero bytes is unreadable. The lone E9
    // byte in cp1252.csv is not valid UTF-8 and must not cause a refusal.
    const struct { const char *name; QByteArray bytes; TFileVerdict verdict; } cases[] = {
        {"good.pdf", MakePdf(3), TFileVerdict::Accepted},
        {"truncated.pdf", MakePdf(3).left(MakePdf(3).size() - 40), TFileVerdict::Unreadable},
        {"eof-far.pdf", MakePdf(1) + QByteArray(3000, ' '), TFileVerdict::Unreadable},
        {"empty.pdf", QByteArray(), TFileVerdict::Unreadable},
        {"word.pdf", QByteArray("PK\x03\x04word/document.xml") + QByteArray(200, 'x'), TFileVerdict::Unreadable},
        {"pdf-as.csv", MakeBinaryPdf(), TFileVerdict::Unreadable},   // a NUL byte in the head
        {"zero.csv", QByteArray(), TFileVerdict::Unreadable},
        {"ok.csv", "Date,Amount,Description\r\n01/02/2026,-5.00,COFFEE\r\n", TFileVerdict::Accepted},
        {"lower.csv", "date,amount,description\n1/2/2026,1,X\n", TFileVerdict::Accepted},
        {"bom.csv", "\xEF\xBB\xBF" "Date,Amount,Description\n1/2/2026,1,X\n", TFileVerdict::Accepted},
        {"utf16.csv", Utf16LeWithBom("Date,Amount,Description\r\n1/2/2026,1,X\r\n"), TFileVerdict::Accepted},
        {"commas.csv", "Date,Amount,Description\n,,\n , ,\n\n", TFileVerdict::EmptyCsv},
        {"blank.csv", "\n\n  \n", TFileVerdict::EmptyCsv},
        {"spaced.csv", "Date, Amount, Description\n1/2/2026,1,X\n", TFileVerdict::OffTemplate},
        {"bank.csv", "Posting Date;Betrag;Text\n1.2.2026;1,00;X\n", TFileVerdict::OffTemplate},
        {"cp1252.csv", "Date,Amount,Description\n1/2/2026,1,Caf\xE9\n", TFileVerdict::Accepted},
        {"notes.txt", "anything", TFileVerdict::Accepted},
    };
    for (const auto &c : cases) {
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        const TFileCheck check = CheckStatementFile(path);
        // Compared as int so that a failure prints the verdicts as plain numbers.
        EXPECT_EQ(int(check.Verdict), int(c.verdict)) << c.name;
        // An off-template file is reported by its full path, the other refusals by the bare file
        // name. Code that uses Entry has to look at Verdict first to know which of the two it
        // holds.
        if (c.verdict == TFileVerdict::OffTemplate) {
            EXPECT_EQ(check.Entry, path) << c.name;
        } else if (c.verdict != TFileVerdict::Accepted) {
            EXPECT_EQ(check.Entry, QString::fromLatin1(c.name));
        }
    }
}

TEST_F(FileChecksTest, ThePdfSizeLimitIsFiftyMebibytes)
{
    // The limit itself still passes and one byte more fails, which pins the comparison as "greater
    // than". Both files have to be readable PDFs, or the first would be refused for another
    // reason.
    const QString exact = Write(QStringLiteral("exact.pdf"), MakePdfOfSize(MaxPdfBytes));
    const QString over = Write(QStringLiteral("over.pdf"), MakePdfOfSize(MaxPdfBytes + 1));
    EXPECT_EQ(int(CheckStatementFile(exact).Verdict), int(TFileVerdict::Accepted));
    const TFileCheck big = CheckStatementFile(over);
    EXPECT_EQ(int(big.Verdict), int(TFileVerdict::TooBig));
    // The entry gives the size in whole megabytes, so one byte over the limit still reads as 50
    // MB.
    EXPECT_EQ(big.Entry, QStringLiteral("over.pdf  (50 MB)"));
}

// A 60 MB CSV file is read; one above the limit is refused by its size, before a byte is read.
TEST_F(FileChecksTest, ALargeCsvIsReadAndOneAboveTheLimitIsTooBig)
{
    const QString path = Dir.filePath(QStringLiteral("big.csv"));
    // 60,000,000 bytes are about 57 MB in units of 1,048,576, more than the PDF limit allows, so
    // this also shows that CSV files have a limit of their own.
    WriteBigCsv(path, 60LL * 1000 * 1000);
    const TFileCheck check = CheckStatementFile(path);
    EXPECT_EQ(int(check.Verdict), int(TFileVerdict::Accepted));
    EXPECT_TRUE(CachedFileInfoLine(path).startsWith(QStringLiteral("CSV file  \u00B7  "))) << CachedFileInfoLine(path).toStdString();

    const TFileCheck over = CheckStatementFile(WriteCsvOfSize(Dir.filePath(QStringLiteral("over.csv")), MaxCsvBytes + 1));
    EXPECT_EQ(int(over.Verdict), int(TFileVerdict::TooBig));
    EXPECT_EQ(over.Entry, QStringLiteral("over.csv  (100 MB)"));
}

// Lines are read whole whatever their length, also where a line end, a CR LF pair or a character of
// several bytes falls on the edge of a 64 KB read; read in pieces, they are the same lines.
TEST_F(FileChecksTest, LongLinesAreReadWholeAcrossReads)
{
    // Two bytes in UTF-8 but one character once decoded, so a read that ends between them must
    // carry the first byte over to the next.
    const QByteArray e = "\xC3\xA9";   // é
    // A read holds 65,536 bytes, offsets 0 to 65,535. After 65,535 letters the CR is the last byte
    // of the first read and the LF the first byte of the second; taken separately they would give
    // an extra empty line. After 65,536 letters the LF opens the second read. In the third case
    // the two bytes of the accented letter lie at offsets 65,535 and 65,536. The last case ends
    // its lines with CR alone and has an empty line in the middle.
    const struct { const char *name; QList<QByteArray> lines; QByteArray end; } cases[] = {
        {"crlf on the edge", {QByteArray(65535, 'a'), "bbb"}, "\r\n"},
        {"lf on the edge", {QByteArray(65536, 'a'), "b"}, "\n"},
        {"a character cut by the edge", {QByteArray(65535, 'a') + e + "z", "b"}, "\r\n"},
        {"lines of several reads", {"Date,Amount,Description", "01/02/2026,-5.00," + QByteArray(3 * 1048576 + 7, 'X'),
                                    QByteArray(200000, 'y'), "", "last"}, "\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last line gets a line end too, and the size check below then shows that a final line
        // end adds no empty line after it.
        const QString path = Write(QStringLiteral("long.csv"), c.lines.join(c.end) + c.end);
        TCsvTextReader reader(path);
        ASSERT_TRUE(reader.Open());
        QStringList read;
        // The loop tests whether there is a value, not whether the text is empty, so the empty
        // line of the last case is collected and only the end of the file stops it.
        while (const std::optional<QString> line = reader.ReadLine())
            read << *line;
        // Must stop the test on failure, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(read.size(), c.lines.size());
        for (qsizetype i = 0; i < read.size(); ++i)
            EXPECT_EQ(read.at(i), QString::fromUtf8(c.lines.at(i))) << "line " << i;
        // Read in pieces, the same lines.
        TCsvTextReader pieces(path);
        ASSERT_TRUE(pieces.Open());
        QStringList joined;
        QString line;
        // The return value says whether there was a line, and the callback delivers its text in
        // parts. An empty line therefore still has to return true, even if no text arrives for it.
        while (pieces.ReadLinePieces([&line](QStringView piece) { line += piece; })) {
            joined << line;
            // The reader does not know about this buffer; without the reset each line would be
            // added to the ones before it.
            line.clear();
        }
        EXPECT_EQ(joined, read);
    }
    // The check reads such a file to its end: a statement of one 5 MB row is one row.
    const QString wide = Write(QStringLiteral("wide.csv"), "Date,Amount,Description\r\n01/02/2026,-5.00," + QByteArray(5 * 1048576, 'D') + "\r\n");
    EXPECT_EQ(int(CheckStatementFile(wide).Verdict), int(TFileVerdict::Accepted));
    EXPECT_TRUE(CachedFileInfoLine(wide).startsWith(QStringLiteral("CSV file  \u00B7  1 row  \u00B7  "))) << CachedFileInfoLine(wide).toStdString();
}

// A link is followed only to a file of the user's own: a regular file of this account inside the
// home folder, in no hidden folder of it. A plain file is read wherever it is.
TEST_F(FileChecksTest, LinksLeadOnlyToTheUsersOwnFiles)
{
    // A valid statement, so wherever it is refused below the reason is the link and not the
    // content.
    const QByteArray csv = "Date,Amount,Description\n01/02/2026,-5.00,COFFEE\n";
    TLinkPlaces places;
    ASSERT_TRUE(places.Home.isValid() && places.HiddenHome.isValid()) << "the home folder takes no test folder";
    const QString own = places.OwnFile(QStringLiteral("march.csv"), csv);
    const QString ownLink = Dir.filePath(QStringLiteral("to-own.csv"));
    // QFile::link takes the target first and the name of the new link second. This link serves as
    // the target of chain.csv, which makes a link to a link.
    ASSERT_TRUE(QFile::link(own, ownLink));
    // Where the final target lies decides, not the number of links: chain.csv leads over
    // to-own.csv to march.csv and passes. The home folder is inside the allowed area but is no
    // regular file, so it is Unreadable rather than LinkOutside, and so is a link whose target
    // does not exist.
    const struct { const char *name; QString target; TFileVerdict verdict; } cases[] = {
        {"system.csv", QStringLiteral("/etc/passwd"), TFileVerdict::LinkOutside},
        {"key.csv", places.HiddenFile(QStringLiteral("id.csv"), csv), TFileVerdict::LinkOutside},
        {"foreign.csv", places.ForeignFile(QStringLiteral("theirs.csv"), csv), TFileVerdict::LinkOutside},
        {"own.csv", own, TFileVerdict::Accepted},
        {"chain.csv", ownLink, TFileVerdict::Accepted},
        {"folder.csv", places.Home.path(), TFileVerdict::Unreadable},
        {"nowhere.csv", Dir.filePath(QStringLiteral("missing.csv")), TFileVerdict::Unreadable},
    };
    for (const auto &c : cases) {
        if (c.target.isEmpty())
            continue;   // no file of another account can be made here
        SCOPED_TRACE(c.name);
        const QString link = Dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QFile::link(c.target, link));
        const TFileCheck check = CheckStatementFile(link);
        EXPECT_EQ(int(check.Verdict), int(c.verdict));
        if (c.verdict == TFileVerdict::LinkOutside) {
            // The entry shows both the link's own name and the path it leads to, so the user can
            // see why the file was refused.
            EXPECT_EQ(check.Entry, QStringLiteral("%1  (a link to %2)").arg(QString::fromLatin1(c.name), c.target));
        }
    }
    EXPECT_EQ(int(CheckStatementFile(Write(QStringLiteral("plain.csv"), csv)).Verdict), int(TFileVerdict::Accepted));
}

TEST_F(FileChecksTest, PipesFoldersAndLockedPdfsAreUnreadable)
{
    const QString fifo = Dir.filePath(QStringLiteral("pipe.pdf"));
    // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody
    // does here. The check has to notice that this is no regular file before a plain open could
    // block.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(int(CheckStatementFile(fifo).Verdict), int(TFileVerdict::Unreadable));   // and does not hang

    // The folder's name ends in .pdf, so the name alone would let it through.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.pdf")));
    EXPECT_EQ(int(CheckStatementFile(Dir.filePath(QStringLiteral("folder.pdf"))).Verdict), int(TFileVerdict::Unreadable));
    EXPECT_EQ(int(CheckStatementFile(Dir.filePath(QStringLiteral("missing.pdf"))).Verdict), int(TFileVerdict::Unreadable));

    const TFileCheck check = CheckStatementFile(Write(QStringLiteral("locked.pdf"), LockedPdfFixture()));
    EXPECT_EQ(int(check.Verdict), int(TFileVerdict::Unreadable));
    // A password gets a remark of its own in the entry, although the verdict is the same as for a
    // damaged file.
    EXPECT_EQ(check.Entry, QStringLiteral("locked.pdf  (needs a password)"));
    EXPECT_EQ(PdfPageCount(Dir.filePath(QStringLiteral("locked.pdf"))), 1);   // from its text, without a crash
}

TEST_F(FileChecksTest, PdfPagesComeFromPopplerAndFromTheTextOnlyWhenItCannotOpen)
{
    EXPECT_EQ(PdfPageCount(Write(QStringLiteral("three.pdf"), MakePdf(3))), 3);
    // Text counts: four page objects and one /Pages; compressed pages leave /Count; neither gives 0.
    EXPECT_EQ(PdfPageCountInText("/Type /Pages /Count 4 /Type/Page /Type /Page\n/Type\r\n/Page /Type /Page>>"), 4);
    // Without any page object the number comes from /Count: of 2 and 7 the answer is 7, and the
    // /Count followed by x contributes nothing.
    EXPECT_EQ(PdfPageCountInText("/Type /Pages /Count 2 ... /Count 7 /Count x"), 7);
    EXPECT_EQ(PdfPageCountInText("nothing here"), 0);
    // A PDF Poppler cannot open is counted from its text.
    EXPECT_EQ(PdfPageCount(Write(QStringLiteral("broken.pdf"), "%PDF-1.4 /Type /Page /Type /Page %%EOF")), 2);
}

TEST_F(FileChecksTest, InfoLineAndSizes)
{
    // Below 1024 the bytes are given exactly. Kilobytes are whole numbers with halves going to the
    // even neighbour: 1536 is 1.5 and gives 2, 2560 is 2.5 and also gives 2, 3584 is 3.5 and gives
    // 4. Megabytes have two decimals, so the one byte above 50 MB disappears.
    const struct { qint64 bytes; const char *text; } sizes[] = {
        {0, "0 bytes"}, {1023, "1023 bytes"}, {1536, "2 KB"}, {2560, "2 KB"}, {3584, "4 KB"},
        {1048576, "1.00 MB"}, {52428801, "50.00 MB"},
    };
    for (const auto &s : sizes)
        EXPECT_EQ(SizeText(s.bytes), QString::fromLatin1(s.text)) << s.bytes;

    const QString pdf = Write(QStringLiteral("jan.pdf"), MakePdf(1));
    {
        // setFileTime works only on an open file. ReadWrite keeps the contents, and the block
        // closes the file before the info line is asked for.
        QFile touch(pdf);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(QDateTime(QDate(2026, 3, 2), QTime(21, 5)), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(FileInfoLine(pdf), QStringLiteral("PDF  \u00B7  1 page  \u00B7  %1  \u00B7  saved 03/02/2026 9:05 PM")
                                     .arg(SizeText(QFileInfo(pdf).size())));
    const QString csv = Write(QStringLiteral("a.CSV"), "Date,Amount,Description\n\n1,2,3\n4,5,6\n");
    EXPECT_TRUE(FileInfoLine(csv).startsWith(QStringLiteral("CSV file  \u00B7  2 rows  \u00B7  37 bytes  \u00B7  saved ")));
    // An unknown extension is shown in capitals and cut to ten letters.
    const QString other = Write(QStringLiteral("scan.verylongextension"), "x");
    EXPECT_TRUE(FileInfoLine(other).startsWith(QStringLiteral("VERYLONGEX file  \u00B7  1 bytes")));
    EXPECT_EQ(FileInfoLine(Dir.filePath(QStringLiteral("gone.pdf"))), QStringLiteral("The file is not there any more"));
}

TEST_F(FileChecksTest, CsvTextIsDecodedByMarkThenUtf8ThenWindows1252)
{
    // E9 followed by a blank is no valid UTF-8, so cp.csv falls back to Windows-1252, where 80 is
    // the euro sign. The UTF-16 text contains NUL bytes, so its length of 8 is given explicitly; a
    // plain C string would end at the first one. It also has no line end, and its only line must
    // still come out.
    const struct { const char *name; QByteArray bytes; QString firstLine; } cases[] = {
        {"utf8.csv", "Caf\xC3\xA9,1\n", QStringLiteral("Caf\u00E9,1")},
        {"cp.csv", "Caf\xE9 \x80,1\r\n", QStringLiteral("Caf\u00E9 \u20AC,1")},
        {"bom16be.csv", QByteArray("\xFE\xFF\0A\0,\0B", 8), QStringLiteral("A,B")},
        {"cr.csv", "A\rB", QStringLiteral("A")},
    };
    for (const auto &c : cases) {
        TCsvTextReader reader(Write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(reader.Open());
        // A reader that returns no line shows up as an empty string and fails the comparison with
        // the case's name.
        EXPECT_EQ(reader.ReadLine().value_or(QString()), c.firstLine) << c.name;
    }
}

TEST_F(FileChecksTest, CsvPreviewPage)
{
    QByteArray thousand = "Date,Amount,Description\n";
    for (int i = 1; i <= 1000; ++i)
        thousand += "01/02/2026," + QByteArray::number(i) + ",ROW\n\n";
    const QString page = CsvAsHtml(Write(QStringLiteral("k.csv"), thousand));
    EXPECT_TRUE(page.contains(QStringLiteral("The first 300 of 1000 rows, as the file has them.")));
    // Row numbers have the cell class n and amounts the class num, so an amount cannot be mistaken
    // for a row number here.
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"n\">300</td>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<td class=\"n\">301</td>")));

    EXPECT_TRUE(CsvAsHtml(Write(QStringLiteral("h.csv"), "Date,Amount\n")).contains(QStringLiteral("0 rows, as the file has them.")));
    EXPECT_TRUE(CsvAsHtml(Write(QStringLiteral("e.csv"), "\n \n")).contains(QStringLiteral("This file has no lines.")));

    // The header decides the delimiter. With semicolons the comma in (1,234.50) is part of the
    // amount, and the markup in the last field must arrive escaped.
    const QString semi = CsvAsHtml(Write(QStringLiteral("s.csv"), "Date;Amount;Description\n1;(1,234.50);<b>x</b>\n"));
    EXPECT_TRUE(semi.contains(QStringLiteral("1 row, as the file has them.")));
    EXPECT_TRUE(semi.contains(QStringLiteral("<th>Description</th>")));
    EXPECT_TRUE(semi.contains(QStringLiteral("<td class=\"num\">(1,234.50)</td><td>&lt;b&gt;x&lt;/b&gt;</td>")));

    // A short row is filled with empty cells up to the header's three columns, while a longer row
    // keeps its fourth cell instead of losing data.
    const QString padded = CsvAsHtml(Write(QStringLiteral("p.csv"), "a,b,c\n1\n1,2,3,4\n"));
    EXPECT_TRUE(padded.contains(QStringLiteral("<td class=\"num\">1</td><td></td><td></td></tr>")));
    EXPECT_TRUE(padded.contains(QStringLiteral("<td class=\"num\">4</td></tr>")));
}

TEST(CsvSplitTest, FieldsQuotesAndDelimiters)
{
    // An empty line is one empty field, not a list without fields.
    EXPECT_EQ(SplitCsvLine(QString(), QLatin1Char(',')), QStringList{QString()});
    EXPECT_EQ(SplitCsvLine(QStringLiteral("a,\"b,c\",\"d\"\"e\""), QLatin1Char(',')),
              (QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d\"e")}));
    // Quotes may also start in the middle of a field: they are dropped, the delimiter between them
    // is kept as text, and the y after them still belongs to the same field.
    EXPECT_EQ(SplitCsvLine(QStringLiteral("x\"1;2\"y;z"), QLatin1Char(';')),
              (QStringList{QStringLiteral("x1;2y"), QStringLiteral("z")}));
    EXPECT_EQ(SplitCsvLine(QStringLiteral("a\tb,c\td"), QLatin1Char('\t')),
              (QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d")}));
    for (const char *n : {"(1,234.50)", "$99", " -5 ", "0.5"})
        EXPECT_TRUE(LooksNumeric(QString::fromLatin1(n))) << n;
    // A currency sign without a digit is no number, and neither is a date, although it has digits.
    for (const char *n : {"12/31/2025", "", "$", "abc"})
        EXPECT_FALSE(LooksNumeric(QString::fromLatin1(n))) << n;
    EXPECT_EQ(HtmlCellText(QStringLiteral("a&<>\"")), QStringLiteral("a&amp;&lt;&gt;&quot;"));
}

} // namespace
