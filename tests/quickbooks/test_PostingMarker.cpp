// The posting marker, the guard's date and memo readers, and the atomic text writer.
#include "data/uPostingMarker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Whole seconds only: the marker's text holds no fractions, so a start with milliseconds would not
// compare equal after a round trip.
const QDateTime kStarted(QDate(2024, 3, 5), QTime(14, 22, 1));

} // namespace

TEST(PostingMarker, RoundTripAndEscapedValues)
{
    // "|" parts the fields and "=" parts name from value, so neither may stay inside a value. "
    // anna|b=c " is trimmed and becomes anna/b-c. Parsing does not turn it back.
    const QString marker = MakePostingMarker(QStringLiteral(" anna|b=c "), QStringLiteral("DESK-3"),
                                             QStringLiteral("2"), QStringLiteral("2.26.12.100"), kStarted);
    // The instance, the run and the claim time are not passed here, and the text has no fields for
    // them.
    EXPECT_EQ(QStringLiteral("RAZODE1|started=2024-03-05T14:22:01|user=anna/b-c|machine=DESK-3|ws=2|ver=2.26.12.100"),
              marker);
    TGuardMarker m = ParsePostingMarker(marker);
    EXPECT_TRUE(m.Valid);
    EXPECT_FALSE(m.Done);
    EXPECT_EQ(kStarted, m.Started);
    EXPECT_EQ(QStringLiteral("anna/b-c"), m.User);
    EXPECT_EQ(QStringLiteral("DESK-3"), m.Machine);
    EXPECT_EQ(QStringLiteral("2"), m.Ws);
    EXPECT_EQ(QStringLiteral("2.26.12.100"), m.Ver);

    const QDateTime done = kStarted.addSecs(600);
    // Blanks around the marker are dropped before the field is added, and 600 seconds after
    // 14:22:01 gives 14:32:01.
    const QString finished = AppendPostingDone(QStringLiteral("  ") + marker + QStringLiteral(" "), done);
    EXPECT_EQ(marker + QStringLiteral("|done=2024-03-05T14:32:01"), finished);
    // A second call must not move the time of completion: it would otherwise read 14:33:01.
    EXPECT_EQ(finished, AppendPostingDone(finished, done.addSecs(60)));   // already done: unchanged
    m = ParsePostingMarker(finished);
    EXPECT_TRUE(m.Done);
    EXPECT_EQ(kStarted, m.Started);

    // Not a marker: a done-only marker, which still reads as valid and done.
    const QString doneOnly = AppendPostingDone(QString(), done);
    EXPECT_EQ(QStringLiteral("RAZODE1|done=2024-03-05T14:32:01"), doneOnly);
    m = ParsePostingMarker(doneOnly);
    // No start is needed for a valid marker once done is present.
    EXPECT_TRUE(m.Valid);
    EXPECT_TRUE(m.Done);
}

TEST(PostingMarker, ReadingOddMarkers)
{
    struct Case
    {
        const char *text;
        bool valid;
        const char *ws;
        QDateTime started;
    };
    // The tag and the field names match in any letter case, a date alone means midnight, and
    // unknown or nameless fields are skipped. A start that is no real time, such as February 30,
    // spoils the whole marker, and so does another tag.
    const Case cases[] = {
        {"razode1|started=2024-03-05|ws=7", true, "7", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"RAZODE1|started=yesterday|user=x", false, "", QDateTime()},
        {"RAZODE1|started=2024-02-30T10:00:00", false, "", QDateTime()},
        {"RAZODE1|junk|WS=3|other=1|started=2024-03-05T09:08:07", true, "3",
         QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7))},
        {"RAZODE2|started=2024-03-05", false, "", QDateTime()},
        {"posted by hand", false, "", QDateTime()},
    };
    for (const Case &c : cases) {
        const TGuardMarker m = ParsePostingMarker(QString::fromLatin1(c.text));
        EXPECT_EQ(c.valid, m.Valid) << c.text;
        EXPECT_EQ(QString::fromLatin1(c.ws), m.Ws) << c.text;
        EXPECT_EQ(c.started, m.Started) << c.text;
    }
}

// The record a program leaves as it ends, after what the row held: over nothing it is no marker;
// over a claim the claim reads as before; an earlier record gives way; a text that is no marker
// stays as it was.
TEST(PostingMarker, TheRecordOfAProgramsEndKeepsWhatTheRowHeld)
{
    // The full form: "i1" is the instance, "r1" the run, and the claim time is given in UTC while
    // the start is local.
    const QString claim = MakePostingMarker(QStringLiteral("anna"), QStringLiteral("DESK-3"), QStringLiteral("2"),
                                            QStringLiteral("2.26.12.100"), kStarted, QStringLiteral("i1"), QStringLiteral("r1"),
                                            QDateTime(QDate(2024, 3, 5), QTime(13, 22, 41), QTimeZone::utc()));
    struct Case
    {
        const char *how;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"nothing", QString(), QStringLiteral("RAZODE1|ended=i9/r9")},
        {"blanks", QStringLiteral("  "), QStringLiteral("RAZODE1|ended=i9/r9")},
        {"another run's claim", claim, claim + QStringLiteral("|ended=i9/r9")},
        {"an earlier record", QStringLiteral("RAZODE1|ended=i8/r8"), QStringLiteral("RAZODE1|ended=i9/r9")},
        {"a claim with an earlier record", claim + QStringLiteral("|ended=i8/r8"), claim + QStringLiteral("|ended=i9/r9")},
        {"no marker", QStringLiteral("posted by hand"), QStringLiteral("posted by hand")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // The two ids are joined with a slash into one ended field, which replaces an earlier one
        // and never piles up: i8/r8 gives way to i9/r9.
        const QString after = RecordRunEnded(c.before, QStringLiteral("i9"), QStringLiteral("r9"));
        EXPECT_EQ(c.after, after);
        const TGuardMarker was = ParsePostingMarker(c.before);
        const TGuardMarker is = ParsePostingMarker(after);
        // Recording an end must not change what the row claims. Over an empty row the text gains
        // the tag, yet it stays invalid, unlike a text with only a done field.
        EXPECT_EQ(was.Valid, is.Valid);
        EXPECT_EQ(was.Done, is.Done);
        EXPECT_EQ(was.Run, is.Run);
        EXPECT_EQ(was.Claimed, is.Claimed);
        // Text that is no marker comes back untouched, so no end can be read from it.
        EXPECT_EQ(c.after.contains(QLatin1String("ended=")) ? QStringLiteral("i9/r9") : QString(), is.Ended);
    }
}

TEST(PostingMarker, GuardDatesAndMemos)
{
    const QDate march5(2024, 3, 5);
    // The slashed form is month first; the year 24 becomes 2024 and 0 becomes 2000. A month name,
    // a missing or extra part, or a day that does not exist is refused, marked here by a null
    // date.
    const std::pair<const char *, QDate> dates[] = {
        {"3/5/24", march5},           {"03/05/2024", march5},  {"2024-03-05", march5},
        {" 3/5/2024 ", march5},       {"3/5/0", QDate(2000, 3, 5)},
        {"Mar 5", QDate()},           {"2/30/2024", QDate()},  {"3/5", QDate()},
        {"3/5/24/1", QDate()},        {"", QDate()},           {"2024-13-01", QDate()},
    };
    for (const auto &[text, expected] : dates) {
        // Made anew for each text, so a refused one cannot show the date of the text before it.
        QDateTime d;
        EXPECT_EQ(expected.isValid(), ParseGuardDate(QString::fromLatin1(text), d)) << text;
        EXPECT_EQ(expected, d.date()) << text;
    }
    QDateTime withTime;
    ASSERT_TRUE(ParseGuardDate(QStringLiteral("2024-03-05T14:22:01-05:00"), withTime));
    // The offset is not applied to the clock time: 14:22:01 stays as written and is not converted
    // to another zone.
    EXPECT_EQ(QTime(14, 22, 1), withTime.time());

    struct Memo
    {
        const char *memo;
        const char *amount;
        const char *text;
        const char *after;
    };
    // (DB) sets the sign and does not flip it: 4.50 and -4.50 both end as -4.5. When (CR) and (DB)
    // both occur, both are removed and the amount turns negative. A (DB) that ends the memo is
    // left alone, and so is its amount.
    const Memo memos[] = {
        {"(DB) COFFEE", "4.50", "COFFEE", "-4.5"},
        {"(db) COFFEE", "-4.50", "COFFEE", "-4.5"},
        {"(CR) REFUND (DB) X", "10", "REFUND X", "-10"},
        {"CARD ***1234 SHOP", "3", "CARD  1234 SHOP", "3"},   // the blank before stays
        {"PLAIN (DB)", "3", "PLAIN (DB)", "3"},
    };
    for (const Memo &m : memos) {
        // The amount goes in and comes out through the same variable, so the memo must be
        // normalised before the amount is checked.
        Currency amount = Currency::FromText(QString::fromLatin1(m.amount));
        EXPECT_EQ(QString::fromLatin1(m.text), NormaliseGuardMemo(QString::fromLatin1(m.memo), amount)) << m.memo;
        EXPECT_EQ(Currency::FromText(QString::fromLatin1(m.after)), amount) << m.memo;
    }
}

TEST(PostingMarker, AtomicWriteTextReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posting_marker.txt"));
    // The first text is longer than the second, so any remainder of it would show if the second
    // were written over it in place.
    ASSERT_TRUE(AtomicWriteText(path, {QStringLiteral("first"), QStringLiteral("ünïcode")}));
    ASSERT_TRUE(AtomicWriteText(path, {QStringLiteral("RAZODE1|done=2024-03-05T14:32:01")}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so these are its real bytes: the UTF-8 byte order
    // mark, then the line closed by a single line feed.
    EXPECT_EQ(QByteArray("\xEF\xBB\xBFRAZODE1|done=2024-03-05T14:32:01\n"), f.readAll());
    // No helper file may stay beside the target after the write.
    EXPECT_EQ(QStringList{QStringLiteral("posting_marker.txt")}, QDir(dir.path()).entryList(QDir::Files));
    // A plain file stands where a folder is needed, so the write cannot succeed and must report it
    // by returning false.
    EXPECT_FALSE(AtomicWriteText(dir.filePath(QStringLiteral("posting_marker.txt/inside")), {QStringLiteral("x")}));
}

// Every start time the reader accepts reads back the same from the marker written for it, the
// years before 1 (which the reader takes as "-" and three digits) and the far ends included.
TEST(PostingMarker, EveryStartTheReaderAcceptsReadsBackAfterARewrite)
{
    // A sign takes the place of the first digit, so each year fills four characters: -999 is the
    // lowest and 9999 the highest.
    const char *starts[] = {"0001-01-01", "-001-01-01T00:00:00", "-999-12-31T23:59:59", "-044-03-15T12:00:00",
                            "0999-06-30T08:00:00", "9999-12-31T23:59:59", "+001-02-03", "2024-02-29T00:00:01"};
    for (const char *start : starts) {
        const TGuardMarker read = ParsePostingMarker(QStringLiteral("RAZODE1|started=") + QLatin1String(start));
        // Stops here if the text is refused, since the comparisons below would otherwise say
        // nothing about a real start.
        ASSERT_TRUE(read.Valid) << start;
        // The claim time is null, and the marker must still come out valid.
        const QString rewritten = MakePostingMarker(QStringLiteral("anna"), QStringLiteral("DESK-3"), QStringLiteral("2"),
                                                    QStringLiteral("2.26.12.100"), read.Started, QStringLiteral("inst-1"),
                                                    QStringLiteral("run-1"), QDateTime());
        const TGuardMarker again = ParsePostingMarker(rewritten);
        EXPECT_TRUE(again.Valid) << start << " -> " << rewritten.toStdString();
        EXPECT_EQ(read.Started, again.Started) << start << " -> " << rewritten.toStdString();
        // The start doubles as the done time, so the done field has to carry the same extreme
        // years without disturbing the start.
        EXPECT_EQ(read.Started, ParsePostingMarker(AppendPostingDone(rewritten, read.Started)).Started) << start;
    }
}
