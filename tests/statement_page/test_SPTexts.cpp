// The statement page's decisions without a window: scripts, the page URL, placing beside the review,
// the head and note texts, and which files are shown or opened.
#include "statement_page/uSPTexts.h"
#include "statement_page/web/uStatementPage.h"
#include "ui/browser/uBrowserStart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Texts are written as quoted literals with their special characters escaped, while the amount
// stands as a bare number. FromRaw counts ten-thousandths, so 1234567891 must come out as
// 123456.7891.
TEST(SPScripts, ArgumentsAreJsonLiteralsAndTheAmountComesFromTheCurrency)
{
    // A line separator ends a script line in older engines; a quote or a backslash must not end the text.
    EXPECT_EQ(SPScriptText(QStringLiteral("a\"b\\c\u2028d\u2029e</script>")),
              QStringLiteral("\"a\\\"b\\\\c\\u2028d\\u2029e</script>\""));
    // The date loses the spaces around it, and the quotes inside the description are escaped so
    // that they do not end the literal.
    EXPECT_EQ(SPFollowScript(QStringLiteral(" 01/15/2024 "), QStringLiteral("AMAZON \"MKT\""), Currency::FromText(u"-25.99")),
              QStringLiteral("tv.follow({\"amount\":-25.99,\"desc\":\"AMAZON \\\"MKT\\\"\",\"date\":\"01/15/2024\"});"));
    // Four decimals pass exactly; a double would print 0.30000000000000004 for some sums.
    EXPECT_EQ(SPFollowScript({}, {}, Currency::FromRaw(1234567891)), QStringLiteral("tv.follow({\"amount\":123456.7891,\"desc\":\"\",\"date\":\"\"});"));
    EXPECT_EQ(SPOpenScript(QStringLiteral("sp-1-2.js"), true), QStringLiteral("tv.open(\"sp-1-2.js\", \"csv\");"));
    // A PDF is binary, so it travels as base64: the four bytes of "%PDF" become the eight
    // characters JVBERg==, none of which needs escaping.
    EXPECT_EQ(SPDataScriptPdf("%PDF"), QByteArray("tv.data(\"JVBERg==\");\n"));
    // A CSV travels as text, so its line ends have to become \r and \n escapes; a raw line break
    // inside the literal would break the script.
    EXPECT_EQ(SPDataScriptCsv(QStringLiteral("Date,Amount\r\n\"x\u2028\",1")),
              QByteArray("tv.csv(\"Date,Amount\\r\\n\\\"x\\u2028\\\",1\");\n"));
}

TEST(SPScripts, CsvBytesAreDecodedByTheirMark)
{
    // The three mark bytes EF BB BF are dropped from the text, and C3 A9 is read as the one letter
    // é.
    EXPECT_EQ(SPDecodeCsvBytes("\xEF\xBB\xBFJos\xC3\xA9"), QStringLiteral("Jos\u00E9"));
    EXPECT_EQ(SPDecodeCsvBytes("Jos\xE9"), QStringLiteral("Jos\u00E9"));   // no mark, not UTF-8: the Windows code page
    // The length is given because the text holds zero bytes: taken as a plain C string it would
    // stop after the "O". FF FE marks little-endian UTF-16, so the remaining four bytes are two
    // letters.
    EXPECT_EQ(SPDecodeCsvBytes(QByteArray("\xFF\xFEO\0K\0", 6)), QStringLiteral("OK"));
}

TEST(SPFiles, PageUrlIsPercentEncoded)
{
    struct Case { const char *path; const char *url; };
    // A drive path gets an empty host and so three slashes, while a share's server name becomes
    // the host. An unescaped # or ? would cut the path short as a fragment or a query, and a bare
    // % would read as the start of an escape.
    const Case cases[] = {
        {"/home/ana/Bank statements/März ^ Chase.pdf", "file:///home/ana/Bank%20statements/M%C3%A4rz%20%5E%20Chase.pdf"},
        {"C:\\Users\\ana\\sp\\statementpage.html", "file:///C:/Users/ana/sp/statementpage.html"},
        {"\\\\server\\share\\a b.html", "file://server/share/a%20b.html"},
        {"/tmp/x#y?z%.html", "file:///tmp/x%23y%3Fz%25.html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PageFileUrl(QString::fromUtf8(c.path)), QString::fromLatin1(c.url)) << c.path;
}

TEST(SPFiles, CaptionKindAndSender)
{
    // The caption is the part after the ^, without the folder and the extension.
    EXPECT_EQ(StatementFileCaption(QStringLiteral("/s/Chase 1234^March 2026.pdf")), QStringLiteral("March 2026"));
    // Without a ^ the whole name is used and only the last extension goes, so "Plain.statement"
    // keeps its dot. The backslashes count as folder separators on this platform too.
    EXPECT_EQ(StatementFileCaption(QStringLiteral("C:\\s\\Plain.statement.csv")), QStringLiteral("Plain.statement"));
    EXPECT_EQ(SPHeadFirstLine({}, {}), QStringLiteral("The statement page"));
    EXPECT_EQ(SPHeadFirstLine(QStringLiteral("/a/b.pdf"), QStringLiteral("Acme  \u00B7  Checking")),
              QStringLiteral("b  \u00B7  Acme  \u00B7  Checking"));
    // Each part is trimmed, and a part that is only dashes counts as not given, so no separator is
    // left hanging after "Acme".
    EXPECT_EQ(SPTitleOf(QStringLiteral(" Acme "), QStringLiteral("---")), QStringLiteral("Acme"));
    EXPECT_EQ(SPHeadLineText(QStringLiteral("01/02/2026 "), QStringLiteral(" COFFEE"), Currency::FromText(u"-1234.5")),
              QStringLiteral("01/02/2026  \u00B7  COFFEE  \u00B7  -$1,234.50"));
    EXPECT_TRUE(IsCsvStatementFile(QStringLiteral("a.TXT")));
    EXPECT_FALSE(IsCsvStatementFile(QStringLiteral("a.pdf")));

    struct Case { const char *uid; const char *sender; };
    // The id reads day-month-year, then hour-minute with optional further parts, then the sender:
    // 15-01-26 and 14-05-09-123 give 01/15/2026 and 2:05 PM. A date or an hour that cannot exist
    // drops the time but keeps the name.
    const Case cases[] = {
        {"15-01-26--14-05-09-123--ANA--77--ID--ABC", "ANA on 01/15/2026 at 2:05 PM"},
        {"15-01-26--09-30--BOB--77", "BOB on 01/15/2026 at 9:30 AM"},
        {"31-02-26--14-05--ANA--77", "ANA"},          // no such day
        {"15-01-26--99-05--ANA--77", "ANA"},          // no such hour
        {"15-01-26--14-05", ""},                      // the id does not tell
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SenderFromUid(QString::fromLatin1(c.uid)), QString::fromLatin1(c.sender)) << c.uid;
}

TEST(SPFiles, OnlyRegularStatementFilesAreOpened)
{
    QTemporaryDir dir;
    // The file closes when the lambda's QFile goes out of scope, so the byte is written before the
    // path is used.
    const auto make = [&dir](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return f.fileName();
    };
    const QString pdf = make("a.PDF");
    make("run.sh");
    // The folder and the pipe carry accepted extensions on purpose: the name alone must not
    // decide. Opening a pipe for reading could block until something writes to it.
    QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));
    ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.csv"))).constData(), 0600);
    // The link leads to a regular file and is accepted, so the check looks at the target and not
    // at the link itself.
    QFile::link(pdf, dir.filePath(QStringLiteral("link.pdf")));
    struct Case { QString file; bool opened; };
    const Case cases[] = {
        {pdf, true}, {dir.filePath(QStringLiteral("link.pdf")), true},
        {dir.filePath(QStringLiteral("run.sh")), false}, {dir.filePath(QStringLiteral("folder.pdf")), false},
        {dir.filePath(QStringLiteral("pipe.csv")), false}, {dir.filePath(QStringLiteral("gone.pdf")), false}, {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsOpenableStatementFile(c.file), c.opened) << qPrintable(c.file);
}

TEST(SPNotes, EachNoteStateHasItsTexts)
{
    // A known sent path selects the "moved" note, which names the file and its folder; without a
    // path the same state gives the "another computer" note.
    const TSPNote moved = SPNoteFor(TSPState::spsMissing, {}, QStringLiteral("/home/ana/Statements/March.pdf"));
    EXPECT_EQ(moved.Title, QStringLiteral("The statement file is not on this computer any more"));
    EXPECT_TRUE(moved.Third.startsWith(QStringLiteral("March.pdf\n/home/ana/Statements\n\nIf the file was moved")));
    const TSPNote other = SPNoteFor(TSPState::spsMissing, QStringLiteral("15-01-26--14-05-09-123--ANA--77"), {});
    EXPECT_EQ(other.Title, QStringLiteral("This statement was sent from another computer"));
    EXPECT_TRUE(other.Text.endsWith(QStringLiteral(" It was sent by ANA on 01/15/2026 at 2:05 PM.")));
    // An id that yields no sender leaves the whole sentence out, not a sentence with a gap in it.
    EXPECT_FALSE(SPNoteFor(TSPState::spsMissing, QStringLiteral("x"), {}).Text.contains(QStringLiteral("sent by")));
    EXPECT_EQ(SPNoteFor(TSPState::spsNoBrowser, {}, {}).Title, QStringLiteral("This computer cannot show statement pages inside Tavrel"));
    EXPECT_EQ(SPNoteFor(TSPState::spsOther, {}, {}).Text, QStringLiteral("Click a line in the list after the statement opens."));
    EXPECT_TRUE(SPNoteFor(TSPState::spsPage, {}, {}).Title.isEmpty());
}

TEST(SPPlace, BesideTheReview)
{
    const QRect work(0, 0, 1920, 1040);
    struct Case { const char *what; QRect review; QRect page; };
    // Worked through for the 1920 x 1040 work area: 1220 + 8 = 1228 on the right; 1920 - 1428 =
    // 492 when less is free; 1920 - 600 = 1320 at the edge; 700 - 8 - 600 = 92 on the left; 1040 -
    // 560 = 480 for the top of the page beside a short review.
    const Case cases[] = {
        {"700 free right: 8 px right of it, 600 wide", QRect(0, 100, 1220, 800), QRect(1228, 100, 600, 800)},
        {"500 free right: 492 wide", QRect(0, 100, 1420, 800), QRect(1428, 100, 492, 800)},
        {"300 free on both sides: at the right edge", QRect(300, 100, 1320, 800), QRect(1320, 100, 600, 800)},
        {"free left only", QRect(700, 0, 1220, 1000), QRect(92, 0, 600, 1000)},
        {"a short review gets 560, moved up to end inside", QRect(0, 900, 1200, 100), QRect(1208, 480, 600, 560)},
    };
    for (const Case &c : cases) {
        TSPPlaceInput in;
        in.Review = c.review;
        in.WorkArea = work;
        EXPECT_EQ(SPPlaceBeside(in), c.page) << c.what;
    }
    // A wider [Page] Width is held to half the work area, and never under 440.
    TSPPlaceInput wide;
    // This review leaves 1920 - 808 = 1112 to its right, so the free space does not limit the
    // width; only the bounds 960 and 440 do.
    wide.Review = QRect(0, 0, 800, 600);
    wide.WorkArea = work;
    wide.IniWidth = 1500;
    EXPECT_EQ(SPPlaceBeside(wide).width(), 960);
    wide.IniWidth = 200;
    EXPECT_EQ(SPPlaceBeside(wide).width(), 440);
    // The user's place: the offset kept as the review moves, clamped into the work area.
    TSPPlaceInput user;
    user.WorkArea = work;
    user.UserPlaced = true;
    // The offset runs from the review's top left corner: 50 + 1228 = 1278 and 20 + 100 = 120. The
    // page then ends at 1918, just inside the work area.
    user.Offset = QPoint(1228, 100);
    user.UserSize = QSize(640, 700);
    user.Review = QRect(50, 20, 1220, 800);
    EXPECT_EQ(SPPlaceBeside(user), QRect(1278, 120, 640, 700));
    // Now 400 + 1228 = 1628 would run past the right edge, so the left side is held at 1920 - 640
    // = 1280. The size stays as the user made it.
    user.Review = QRect(400, 20, 1220, 800);
    EXPECT_EQ(SPPlaceBeside(user), QRect(1280, 120, 640, 700));
}

} // namespace

// As root with the browser's sandbox on, Chromium ends the program: the page is not offered then.
TEST(SPBrowserStart, RootWithTheSandboxOnIsRefused)
{
    // Only uid 0 can be refused, and either setting lifts the refusal: "1" in Disable, or
    // --no-sandbox anywhere among the flags. Blanks in Disable do not count as set, and other
    // flags change nothing.
    const struct
    {
        unsigned Uid;
        const char *Disable;
        const char *Flags;
        bool Refused;
    } cases[] = {{0, "", "", true},           {0, "1", "", false}, {0, "", "--disable-gpu --no-sandbox", false},
                 {0, "  ", "--disable-gpu", true}, {1000, "", "", false}};
    for (const auto &c : cases)
        EXPECT_EQ(BrowserSandboxRefusesStart(c.Uid, c.Disable, c.Flags), c.Refused) << c.Uid << " '" << c.Disable << "' '" << c.Flags << "'";
}
