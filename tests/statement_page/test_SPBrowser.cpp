// The statement page in the real browser, under Xvfb (the StatementPageXvfb cases, run by their own
// CTest entry): the line finder's cases as a table against PDFs made here, checks framed by their
// caption side, CSV rows, the password and scanned-page messages, a follow before the document is
// ready, a superseded open, the page kept inside its folder, the canvas cap, the size and page-count
// limits, and a killed page process. The pictures go to artifacts/statement_page/.
#include "SPFixtures.h"
#include "../intake/IntakeFixtures.h"

#include "platform/uFolders.h"
#include "statement_page/uSPFiles.h"
#include "statement_page/web/uStatementPage.h"

#include "Artifacts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Before the application object: shared contexts, and (root's test runs only) no browser sandbox.
const bool BrowserReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowUnsandboxedStatementPageForRootTests();
    return true;
}();

struct TReport
{
    QString Kind;
    QString Text;
};

class StatementPageXvfb : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Folder = &BrowserRunFolder();
        OverrideFolderForTests(TFolder::LocalAppData, Folder->filePath(QStringLiteral("local")));
        OverrideFolderForTests(TFolder::RoamingAppData, Folder->filePath(QStringLiteral("roaming")));
    }
    static void TearDownTestSuite()
    {
        delete Page;
        Page = nullptr;
        ResetFolderOverrides();
        Folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(BrowserReady);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry statement_page_xvfb runs it under Xvfb";
        SetSPBrowserUsableForTests(true);
        if (!Page) {
            Page = new TfStatementPage(nullptr);
            Page->setGeometry(100, 60, 640, 860);
        }
        Reports.clear();
        Connection = QObject::connect(Page, &TfStatementPage::PageReported, [this](const QString &kind, const QString &text) {
            Reports.push_back({kind, text});
        });
    }
    void TearDown() override
    {
        QObject::disconnect(Connection);
        SetSPBrowserUsableForTests(std::nullopt);
    }

    QString Fixture(const QString &name, const QByteArray &bytes) { return WriteBytes(Folder->filePath(name), bytes); }

    bool Has(const char *kind) const
    {
        return std::any_of(Reports.begin(), Reports.end(), [kind](const TReport &r) { return r.Kind == QLatin1String(kind); });
    }

    // Loads a file and waits until the page reports it ready or failed.
    void Open(const QString &file)
    {
        Reports.clear();
        Page->LoadFile(QStringLiteral("uid-") + QFileInfo(file).baseName(), file, {});
        Page->ShowQuiet();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Has("ready") || Has("failure"); }, 90000)) << "the page did not answer";
    }

    QJsonObject State()
    {
        QVariant result;
        bool done = false;
        Page->Browser()->page()->runJavaScript(QStringLiteral("tv.state()"), [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        return QJsonDocument::fromJson(result.toString().toUtf8()).object();
    }

    QJsonObject FollowAndWait(const char *date, const char *desc, const char *amount)
    {
        Reports.clear();
        Page->Follow(QString::fromUtf8(date), QString::fromUtf8(desc), Currency::FromText(QString::fromUtf8(amount)));
        EXPECT_TRUE(QTest::qWaitFor([this] { return Has("place"); }, 30000)) << desc;
        return State();
    }

    // The value of a script's last expression on the page.
    QVariant Js(const QString &script)
    {
        QVariant result;
        bool done = false;
        Page->Browser()->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        return result;
    }

    // The page at rest: a smooth scroll moves the view every frame, so it has ended when the view's
    // place is the same over two frames.
    void AtRest()
    {
        Js(QStringLiteral("(() => { const v = document.getElementById('view'); window.tvAtRest = false;"
                          " let last = '', same = 0;"
                          " const look = () => { const at = v.scrollTop + ',' + v.scrollLeft;"
                          "   same = at === last ? same + 1 : 0; last = at;"
                          "   if (same >= 2) window.tvAtRest = true; else requestAnimationFrame(look); };"
                          " requestAnimationFrame(look); })()"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return Js(QStringLiteral("window.tvAtRest === true")).toBool(); }, 20000))
            << "the page's scroll came to rest";
    }

    // The picture once the page is at rest (while it is shown) and the screen shows its last frame:
    // two grabs in a row alike.
    void Shot(const QString &name)
    {
        if (Page->State() == TSPState::spsPage)
            AtRest();
        QImage shot = Page->screen()->grabWindow(Page->winId()).toImage();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QImage next = Page->screen()->grabWindow(Page->winId()).toImage();
            const bool alike = next == shot;
            shot = next;
            return alike;
        }, 20000)) << "the picture settled";
        const QString path = ArtifactPng(QStringLiteral("statement_page"), name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(shot.save(path));
    }

    static QByteArray StatementPdf()
    {
        TPdfPage p1;
        p1.Pieces = {Text(72, 60, "STATEMENT OF ACCOUNT  January 2026"),
                     Text(72, 80, "TOTAL 25.99"),
                     Text(72, 100, "01/15 AMAZON MKTPLACE 25.99"),
                     Text(72, 160, "Check 1001 250.00"), Text(320, 160, "Check 1002 250.00"),
                     Text(72, 190, "01/20 ACH DEBIT 77.10"),
                     Text(72, 220, "01/22 STARBUCKS STORE 14.50"),
                     Text(72, 250, "01/25 CHECK 1419 300.00")};
        TPdfPage p2;   // captions under the pictures
        p2.Pieces = {Picture(72, 100, 200, 90), Text(72, 205, "Check 1419 300.00"),
                     Picture(320, 100, 200, 90), Text(320, 205, "Check 1420 45.00")};
        TPdfPage p3;   // captions over the pictures, the pictures inside form objects
        p3.Pieces = {Text(72, 100, "Check number: 2001"), Picture(72, 110, 200, 90, true),
                     Text(72, 212, "Check number: 2002"), Picture(72, 222, 200, 90, true)};
        return SPMakePdf({p1, p2, p3});
    }

    static inline QTemporaryDir *Folder = nullptr;
    static inline TfStatementPage *Page = nullptr;
    std::vector<TReport> Reports;
    QMetaObject::Connection Connection;
};

TEST_F(StatementPageXvfb, TheFinderMarksEachLineAsTheTableSays)
{
    Open(Fixture(QStringLiteral("January.pdf"), StatementPdf()));
    const QJsonObject ready = State();
    ASSERT_TRUE(ready[QStringLiteral("ready")].toBool());
    EXPECT_EQ(ready[QStringLiteral("pages")].toInt(), 3);
    EXPECT_EQ(ready[QStringLiteral("label")].toString(), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(ready[QStringLiteral("note")].toString(), QStringLiteral("Click a line in the list to see it on the statement."));

    struct Case
    {
        const char *what, *date, *desc, *amount;
        int page;              // the yellow line's page, 0 for none
        const char *lineHas;   // the yellow line holds this
        const char *note;      // the note starts with this
        const char *style;
    };
    const Case cases[] = {
        {"words and date forms beat the TOTAL line", "01/15/2024", "AMAZON MKTPLACE PMTS", "-25.99", 1, "AMAZON",
         "This line is on page 1, marked in yellow.", "plain"},
        {"only skipped words: by amount alone", "01/20/2026", "ACH DEBIT", "-77.10", 1, "ACH DEBIT 77.10",
         "This line is on page 1", "plain"},
        {"the description without its amount", "01/22/2026", "STARBUCKS STORE", "-14.55", 1, "STARBUCKS",
         "The description is on page 1, marked in yellow. The amount -$14.55 is not printed the same way there.", "warning"},
        {"nowhere", "02/01/2026", "NOTHING LIKE IT", "999.99", 0, "",
         "Tavrel could not find $999.99 on the statement.", "warning"},
    };
    for (const Case &c : cases) {
        const QJsonObject s = FollowAndWait(c.date, c.desc, c.amount);
        const QJsonObject hit = s[QStringLiteral("hit")].toObject();
        EXPECT_EQ(hit[QStringLiteral("page")].toInt(), c.page) << c.what;
        EXPECT_TRUE(hit[QStringLiteral("text")].toString().contains(QString::fromUtf8(c.lineHas))) << c.what;
        EXPECT_TRUE(s[QStringLiteral("note")].toString().startsWith(QString::fromUtf8(c.note)))
            << c.what << ": " << s[QStringLiteral("note")].toString().toStdString();
        EXPECT_EQ(s[QStringLiteral("noteStyle")].toString(), QString::fromUtf8(c.style)) << c.what;
        if (c.what == cases[0].what)
            Shot(QStringLiteral("marked_line"));
        if (c.what == cases[3].what)
            Shot(QStringLiteral("not_found"));
    }

    // A two-column line: only the second transaction is marked.
    const QJsonObject two = FollowAndWait("01/18/2026", "CHECK 1002", "-250.00");
    EXPECT_TRUE(two[QStringLiteral("hit")].toObject()[QStringLiteral("text")].toString().contains(QStringLiteral("Check 1002")));
    const QJsonObject band = two[QStringLiteral("band")].toObject();
    EXPECT_GT(band[QStringLiteral("x")].toDouble(), 200) << "the band starts after the first amount";
    EXPECT_LE(band[QStringLiteral("x")].toDouble() + band[QStringLiteral("w")].toDouble(), 612);

    // Checks with a picture: captions under the pictures on page 2, over them on page 3.
    const QJsonObject under = FollowAndWait("06/30/2026", "Check 1419 (Payee - Rent - Original Date: 06/30/2026)", "-300.00");
    const QJsonObject frame = under[QStringLiteral("check")].toObject();
    EXPECT_EQ(frame[QStringLiteral("page")].toInt(), 2);
    EXPECT_NEAR(frame[QStringLiteral("x")].toDouble(), 72, 1);
    EXPECT_NEAR(frame[QStringLiteral("y")].toDouble(), 100, 1);
    EXPECT_EQ(under[QStringLiteral("noteStyle")].toString(), QStringLiteral("check"));
    EXPECT_TRUE(under[QStringLiteral("note")].toString().startsWith(
        QStringLiteral("Check 1419 for $300.00: framed in blue on page 2, its line in yellow on page 1.")))
        << under[QStringLiteral("note")].toString().toStdString();
    Shot(QStringLiteral("framed_check"));
    const QJsonObject over = FollowAndWait("07/02/2026", "CHECK 2002 ORIGINAL DATE 07/01/2026", "-45.00");
    EXPECT_EQ(over[QStringLiteral("check")].toObject()[QStringLiteral("page")].toInt(), 3);
    EXPECT_NEAR(over[QStringLiteral("check")].toObject()[QStringLiteral("y")].toDouble(), 222, 1)
        << "the picture under its caption, not the one over it";

    // Zooming keeps the marks in page units.
    Page->Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('bigger').click()"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return State()[QStringLiteral("zoom")].toString() == QLatin1String("125%"); }, 5000));
}

TEST_F(StatementPageXvfb, CsvRowsScannedPagesPasswordsAndMissingAmounts)
{
    QByteArray csv = "\xEF\xBB\xBF" "Date;Description;Amount\r\n";
    for (int i = 1; i <= 5000; ++i)
        csv += "01/" + QByteArray::number(i % 28 + 1).rightJustified(2, '0') + "/2026;SHOP " + QByteArray::number(i) + ";-" +
               QByteArray::number(i) + ".25\r\n";
    Open(Fixture(QStringLiteral("January.csv"), csv));
    EXPECT_EQ(State()[QStringLiteral("rows")].toInt(), 3000);
    EXPECT_EQ(State()[QStringLiteral("label")].toString(), QStringLiteral("CSV file"));
    const QJsonObject row = FollowAndWait("01/03/2026", "SHOP 1234", "-1234.25");
    EXPECT_EQ(row[QStringLiteral("hitRow")].toString(), QStringLiteral("1234"));
    EXPECT_EQ(row[QStringLiteral("note")].toString(), QStringLiteral("This line is row 1234 of the file, marked in yellow."));
    Shot(QStringLiteral("csv_row"));

    TPdfPage scanned;
    scanned.Pieces = {Picture(0, 0, 612, 792)};
    Open(Fixture(QStringLiteral("Scanned.pdf"), SPMakePdf({scanned})));
    const QJsonObject picture = FollowAndWait("01/15/2026", "AMAZON", "-25.99");
    EXPECT_TRUE(picture[QStringLiteral("note")].toString().startsWith(
        QStringLiteral("This statement is a picture of its pages, so Tavrel cannot find the line by itself.")));
    Shot(QStringLiteral("scanned_page"));

    Open(Fixture(QStringLiteral("Locked.pdf"), LockedPdfFixture()));
    EXPECT_EQ(State()[QStringLiteral("message")].toString(), QStringLiteral("This statement has a password"));
    Shot(QStringLiteral("password"));
}

TEST_F(StatementPageXvfb, AFollowBeforeReadyAndASupersededOpen)
{
    const QString statement = Fixture(QStringLiteral("January.pdf"), StatementPdf());
    std::vector<TPdfPage> many;
    for (int i = 0; i < 150; ++i)
        many.push_back(TPdfPage{612, 792, {Text(72, 100, "01/02 COFFEE 5.00"), Text(72, 120, "01/03 BOOKS 12.00")}, {}});
    const QString big = Fixture(QStringLiteral("Many.pdf"), SPMakePdf(many));
    Reports.clear();
    Page->LoadFile(QStringLiteral("a"), big, {});
    Page->LoadFile(QStringLiteral("b"), statement, {});   // supersedes the first at once
    Page->Follow(QStringLiteral("01/15/2024"), QStringLiteral("AMAZON MKTPLACE"), Currency::FromText(u"-25.99"));
    Page->ShowQuiet();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Has("place"); }, 90000));
    const QJsonObject s = State();
    EXPECT_EQ(s[QStringLiteral("pages")].toInt(), 3) << "only the second file is shown";
    EXPECT_TRUE(s[QStringLiteral("hit")].toObject()[QStringLiteral("text")].toString().contains(QStringLiteral("AMAZON")));
    // Both opens have ended, the first file's reading with its late results included.
    EXPECT_TRUE(QTest::qWaitFor([this] { return State()[QStringLiteral("opening")].toInt() == 0; }, 90000));
    EXPECT_EQ(State()[QStringLiteral("pages")].toInt(), 3) << "the first file's late results were dropped";
    EXPECT_TRUE(FollowAndWait("01/02/2026", "COFFEE", "-5.00")[QStringLiteral("hit")].isNull())
        << "nor are the first file's amounts looked for";
}

// Lines picked one after another faster than the page answers: every follow is answered, the last
// one's place is what the page shows, and a check's picture search still under way for an earlier
// line never takes its place. The amounts a follow looks for belong to the statement shown: a line of
// a statement shown before (or of an open that was superseded) is not found in the next one.
TEST_F(StatementPageXvfb, QuickFollowsTheLastWinsAndEachStatementItsOwnAmounts)
{
    std::vector<TPdfPage> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(TPdfPage{612, 792, {Text(72, 100, "01/02 COFFEE 5.00"), Text(72, 120, "01/03 BOOKS 12.00")}, {}});
    Open(Fixture(QStringLiteral("Coffee.pdf"), SPMakePdf(many)));
    const QJsonObject coffee = FollowAndWait("01/02/2026", "COFFEE", "-5.00");
    EXPECT_EQ(coffee[QStringLiteral("hit")].toObject()[QStringLiteral("page")].toInt(), 1) << "the first of equal lines wins";

    Open(Fixture(QStringLiteral("January.pdf"), StatementPdf()));
    const QJsonObject gone = FollowAndWait("01/02/2026", "COFFEE", "-5.00");
    EXPECT_TRUE(gone[QStringLiteral("hit")].isNull()) << "a line of the statement shown before";
    EXPECT_TRUE(gone[QStringLiteral("note")].toString().startsWith(QStringLiteral("Tavrel could not find -$5.00 on the statement.")))
        << gone[QStringLiteral("note")].toString().toStdString();

    struct Line
    {
        const char *date, *desc, *amount, *lineHas;
    };
    const Line lines[] = {
        {"01/15/2024", "AMAZON MKTPLACE PMTS", "-25.99", "AMAZON"},
        {"06/30/2026", "Check 1419 (Payee - Rent - Original Date: 06/30/2026)", "-300.00", ""},   // its picture searched
        {"01/20/2026", "ACH DEBIT", "-77.10", "ACH DEBIT 77.10"},
        {"01/18/2026", "CHECK 1002", "-250.00", "Check 1002"},
        {"01/22/2026", "STARBUCKS STORE", "-14.50", "STARBUCKS"},
    };
    // The head on the screen, its two lines (the window's own drawing, not a fresh paint of the widget).
    const auto head = [this] { return Page->screen()->grabWindow(Page->winId(), 0, 0, Page->width(), 58).toImage(); };
    for (int round = 0; round < 3; ++round) {
        AtRest();
        const QImage before = head();
        Reports.clear();
        for (const Line &l : lines)
            Page->Follow(QString::fromUtf8(l.date), QString::fromUtf8(l.desc), Currency::FromText(QString::fromUtf8(l.amount)));
        const Line &last = lines[std::size(lines) - 1];
        const auto lastPlaced = [&] {
            for (auto r = Reports.rbegin(); r != Reports.rend(); ++r)
                if (r->Kind == QLatin1String("place"))
                    return QJsonDocument::fromJson(r->Text.toUtf8()).object();
            return QJsonObject();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return lastPlaced()[QStringLiteral("text")].toString().contains(QString::fromUtf8(last.lineHas)); }, 30000))
            << "round " << round << ": the last line is answered";
        AtRest();   // a late answer of an earlier line would have come by now
        EXPECT_TRUE(lastPlaced()[QStringLiteral("text")].toString().contains(QString::fromUtf8(last.lineHas))) << "round " << round;
        EXPECT_TRUE(lastPlaced()[QStringLiteral("check")].isNull()) << "round " << round;
        const QJsonObject s = State();
        EXPECT_TRUE(s[QStringLiteral("hit")].toObject()[QStringLiteral("text")].toString().contains(QString::fromUtf8(last.lineHas)))
            << "round " << round;
        EXPECT_TRUE(s[QStringLiteral("check")].isNull()) << "round " << round << ": no frame of the earlier check";
        EXPECT_EQ(s[QStringLiteral("noteStyle")].toString(), QStringLiteral("plain")) << "round " << round;
        EXPECT_EQ(Page->LineText(), SPHeadLineText(QString::fromUtf8(last.date), QString::fromUtf8(last.desc),
                                                    Currency::FromText(QString::fromUtf8(last.amount))));
        // The head's new line is drawn with the page's frame (or alone when the page shows nothing new).
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Page->HeadRepaintPending(); }, 5000)) << "round " << round;
        if (round == 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return head() != before; }, 5000)) << "the head shows the new line";
        }
    }
}

TEST_F(StatementPageXvfb, ThePageStaysInItsFolder)
{
    // A page script run at opening and a link: neither may reach anything.
    TPdfPage page;
    page.Pieces = {Text(72, 100, "01/15 AMAZON MKTPLACE 25.99")};
    page.ExtraPage = "/Annots [<< /Type /Annot /Subtype /Link /Rect [72 680 300 700] /A << /S /URI /URI (http://127.0.0.1:9/link) >> >>]";
    const QByteArray pdf = SPMakePdf({page}, "/OpenAction << /S /JavaScript /JS (app.launchURL\\('http://127.0.0.1:9/js'\\);) >>");
    // The refusals of this case (the list is the program's, kept across cases and repeats).
    const qsizetype earlier = SPRefusedRequests().size();
    const auto refusedHere = [earlier] { return SPRefusedRequests().mid(earlier).join(QLatin1Char(' ')); };
    Open(Fixture(QStringLiteral("Scripted.pdf"), pdf));
    EXPECT_TRUE(State()[QStringLiteral("ready")].toBool());
    EXPECT_TRUE(refusedHere().isEmpty()) << refusedHere().toStdString();
    const QUrl before = Page->Browser()->url();
    // A script beside the statement but outside the page folder, then a way out of the page.
    WriteBytes(Folder->filePath(QStringLiteral("outside.js")), "window.outsideRan = true;");
    Page->Browser()->page()->runJavaScript(QStringLiteral(
        "var s = document.createElement('script'); s.src = %1; document.body.appendChild(s);"
        "fetch('file:///etc/hostname').catch(function(){});"
        "window.open('file:///etc/passwd'); alert('x');"
        "setTimeout(function(){ location.href = 'file:///etc/passwd#leave'; }, 300);")
        .arg(SPScriptText(QUrl::fromLocalFile(Folder->filePath(QStringLiteral("outside.js"))).toString())));
    // The page's own leaving (the only request with the fragment) is refused, not merely late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusedHere().contains(QLatin1String("etc/passwd#leave")); }, 10000));
    EXPECT_EQ(Page->Browser()->url(), before);
    const QString refused = refusedHere();
    EXPECT_TRUE(refused.contains(QStringLiteral("outside.js"))) << refused.toStdString();
    QVariant ran;
    bool done = false;
    Page->Browser()->page()->runJavaScript(QStringLiteral("window.outsideRan === true"), [&](const QVariant &v) {
        ran = v;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_FALSE(ran.toBool()) << "a script outside the folder never runs";
    EXPECT_TRUE(State()[QStringLiteral("ready")].toBool()) << "the page is still ours";
}

TEST_F(StatementPageXvfb, LimitsHugePagesAndAKilledPageProcess)
{
    TPdfPage huge{14400, 14400, {Text(72, 100, "01/15 AMAZON MKTPLACE 25.99", 40)}, {}};
    Open(Fixture(QStringLiteral("Huge.pdf"), SPMakePdf({huge})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return State()[QStringLiteral("drawn")].toInt() == 1; }, 60000));
    EXPECT_LE(State()[QStringLiteral("maxCanvasPixels")].toDouble(), 16000000.0);

    const QString tooBig = Folder->filePath(QStringLiteral("Big.pdf"));
    QFile big(tooBig);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("%PDF-1.4\n");
    big.resize(60LL * 1024 * 1024);
    big.close();
    Reports.clear();
    Page->LoadFile(QStringLiteral("big"), tooBig, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return State()[QStringLiteral("message")].toString() == QLatin1String("The statement could not be opened here"); }, 20000));
    EXPECT_TRUE(Page->DataFile().isEmpty());

    TPdfPage one{612, 792, {Text(72, 100, "page")}, {}};
    Open(Fixture(QStringLiteral("Pages2001.pdf"), SPMakePdf({one}, {}, 2001)));
    EXPECT_EQ(State()[QStringLiteral("message")].toString(), QStringLiteral("The statement could not be opened here"));

    const qint64 pid = Page->Browser()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page->State() == TSPState::spsOther; }, 20000));
    Shot(QStringLiteral("other"));
    Open(Fixture(QStringLiteral("January.pdf"), StatementPdf()));
    EXPECT_EQ(Page->State(), TSPState::spsPage);
    EXPECT_EQ(State()[QStringLiteral("pages")].toInt(), 3) << "the next statement loads the page again";
}

} // namespace
