// The web dashboard's contract without a window: the cut of the payload into script slices and
// their escapes, the payload's members and what is left out, the live payload and its reasons, the
// page's messages, the ROI limits, today's completed statements and the theme file.

#include "dashboards/uDashPayload.h"

#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The text a chunk script carries, unescaped as a script engine would read the string.
QString Unescaped(const QString &script)
{
    const QString prefix = QStringLiteral("window.tvChunk(\"");
    EXPECT_TRUE(script.startsWith(prefix) && script.endsWith(QStringLiteral("\");")));
    // The three characters taken off the end are the closing quote, the bracket and the semicolon.
    const QString body = script.mid(prefix.size()).chopped(3);
    // Wrapping the body as a one-element JSON array lets the JSON reader undo the escapes. A body
    // with a broken escape does not parse and gives an empty text, so the caller's comparison
    // fails.
    return QJsonDocument::fromJson(QStringLiteral("[\"%1\"]").arg(body).toUtf8()).array().at(0).toString();
}

} // namespace

// Holds two rules together: a slice has at most kDashSliceChars code units, and the two halves of
// a surrogate pair stay in one slice, even if the slice then ends one unit early.
TEST(DashTransport, SlicesAreCutAtTheLimitAndNeverSplitASurrogatePair)
{
    struct Case
    {
        const char *what;
        QString text;
        QList<int> sizes;
    };
    const QString pair = QString::fromUtf16(u"\U0001F9FE");   // two code units
    // In the third case the limit falls between the halves of the pair, so the first slice stops
    // at the limit less one and the second holds the pair and the "b", 2 + 1 = 3 units. In the
    // fourth the pair ends exactly at the limit and nothing has to move.
    const QList<Case> cases{
        {"exactly the limit: one slice", QString(kDashSliceChars, QLatin1Char('a')), {kDashSliceChars}},
        {"one more: two slices", QString(kDashSliceChars + 1, QLatin1Char('a')), {kDashSliceChars, 1}},
        {"a pair across the cut travels whole", QString(kDashSliceChars - 1, QLatin1Char('a')) + pair + QStringLiteral("b"),
         {kDashSliceChars - 1, 3}},
        {"a pair that ends the text may end the last slice", QString(kDashSliceChars - 2, QLatin1Char('a')) + pair,
         {kDashSliceChars}},
        {"nothing: no slice", QString(), {}},
    };
    for (const Case &c : cases) {
        const QStringList slices = DashSlices(c.text);
        QList<int> sizes;
        for (const QString &slice : slices)
            sizes << int(slice.size());
        EXPECT_EQ(sizes, c.sizes) << c.what;
        // The sizes alone would not show a lost or doubled character; joining the slices again
        // does.
        EXPECT_EQ(slices.join(QString()), c.text) << c.what;
    }
}

TEST(DashTransport, EscapesKeepEveryCharacterOfANameThroughTheScript)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("O\"Brien \\ Sons"), QStringLiteral("O\\\"Brien \\\\ Sons")},
        {QStringLiteral("a\tb\nc\rd\be\ff"), QStringLiteral("a\\tb\\nc\\rd\\be\\ff")},
        {QString(QChar(0x01)) + QChar(0x1F), QStringLiteral("\\u0001\\u001F")},
        {QStringLiteral("</script> caf\u00E9 \u2014"), QStringLiteral("</script> caf\u00E9 \u2014")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DashEscape(c.in), c.out) << c.in.toStdString();

    // The whole push: reset, one chunk per slice, apply; the chunks read back give the payload.
    const QString payload = QStringLiteral("{\"n\":\"tab\\there\"}") + QString(30, QChar(0x0A)) + QStringLiteral("\"\\");
    // A limit of 7 forces many slices through the tabs, line feeds, quotes and backslashes. The
    // slices are read back one by one, so an escape sequence split between two chunks would be
    // noticed.
    const QStringList scripts = DashPushScripts(payload, 7);
    // The first, last and middle scripts are taken by position below, which needs at least a
    // reset, one chunk and an apply.
    ASSERT_GE(scripts.size(), 3);
    EXPECT_EQ(scripts.first(), QStringLiteral("window.tvReset && window.tvReset();"));
    EXPECT_EQ(scripts.last(), QStringLiteral("window.tvApply && window.tvApply();"));
    QString back;
    // Leaves out the first and last script, the reset and the apply, which carry no text.
    for (const QString &script : scripts.mid(1, scripts.size() - 2))
        back += Unescaped(script);
    EXPECT_EQ(back, payload);
}

TEST(DashPayload, MembersComeInThePageOrderAndBadAnswersAreLeftOut)
{
    TDashMeta meta;
    meta.Generated = QDateTime(QDate(2026, 12, 15), QTime(10, 30));
    meta.AppVer = QStringLiteral("2.26.7.144");
    meta.Username = QStringLiteral("CLERK2");
    meta.IsAdmin = true;
    meta.InitialClientId = 42;
    // The quotes in the firm's name, like the tab in the second user's, show that names are
    // escaped on their way into the payload.
    meta.Firm = QStringLiteral("TV-\"1\"");
    const QList<TDashUser> users{{3, QStringLiteral("Ann"), true}, {-1, QStringLiteral("Bo\tb"), false}};

    // The legacy answer is an empty array with blanks around it; it still counts as an array and
    // its member is kept.
    const QString full = BuildDashPayload(meta, 2.5, 30, users, R"([{"CLIENT_ID":5}])", " [ ] ");
    // Compared as text because QJsonObject sorts its keys: once parsed, the order of the members
    // could no longer be seen.
    EXPECT_TRUE(full.startsWith(QStringLiteral(
        R"({"schema":1,"meta":{"generated":"2026-12-15T10:30:00","app_ver":"2.26.7.144","username":"CLERK2",)"
        R"("is_admin":true,"initial_client_id":42,"firm":"TV-\"1\""},"settings":{"minutes_per_tx":2.5,"hourly_rate":30},)"
        R"("users":[{"ws":3,"name":"Ann","is_admin":true},{"ws":-1,"name":"Bo\tb","is_admin":false}],)")))
        << full.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(full.toUtf8()).object();
    EXPECT_EQ(parsed.value("rows_raw").toArray().at(0).toObject().value("CLIENT_ID").toInt(), 5);
    EXPECT_TRUE(parsed.contains("legacy_raw"));

    // The two answers fail differently. Bad rows become an empty rows_raw, so the page always
    // finds that member, while a bad legacy answer drops legacy_raw altogether. An empty but valid
    // legacy array, as in the first case, stays.
    const struct
    {
        const char *what;
        QByteArray rows;
        QByteArray legacy;
        bool rowsEmpty;
        bool hasLegacy;
    } cases[] = {
        {"rows not an array", R"({"error":"busy"})", "[]", true, true},
        {"rows cut off", R"([{"CLIENT_ID":5})", "", true, false},
        {"legacy failed", "[]", "", true, false},
        {"legacy not an array", "[{}]", R"({"x":1})", false, false},
        {"legacy broken", "[{}]", "[{", false, false},
    };
    for (const auto &c : cases) {
        const QString text = BuildDashPayload(meta, 2, 30, {}, c.rows, c.legacy);
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // One broken answer copied in as it came would make the whole payload unreadable, so the
        // document is parsed before its members are checked.
        ASSERT_TRUE(doc.isObject()) << c.what;
        EXPECT_EQ(doc.object().value("rows_raw").toArray().isEmpty(), c.rowsEmpty) << c.what;
        // toArray() gives an empty array for a missing member too, so this line is the one that
        // proves rows_raw is there.
        EXPECT_TRUE(doc.object().value("rows_raw").isArray()) << c.what;
        EXPECT_EQ(doc.object().contains("legacy_raw"), c.hasLegacy) << c.what;
    }
}

TEST(DashLive, ReasonsAndThePresenceMember)
{
    // A 404 or a "not found" in any case of letters means "update"; a time-out and a 500 both
    // count as "net".
    const struct
    {
        QString error;
        const char *reason;
    } reasons[] = {
        {QStringLiteral("bridge HTTP 404"), "update"},
        {QStringLiteral("Resource Not Found"), "update"},
        {QStringLiteral("Timeout was reached"), "net"},
        {QStringLiteral("bridge HTTP 500"), "net"},
    };
    for (const auto &r : reasons)
        EXPECT_EQ(DashLiveReason(r.error), QLatin1String(r.reason)) << r.error.toStdString();

    // Presence is passed on when the service was available and its answer is an object with
    // entries. An answer without them, or one that is no object, leaves the member out but keeps
    // the payload available.
    const struct
    {
        const char *what;
        TDashLive live;
        bool hasPresence;
    } cases[] = {
        {"entries passed on", {true, {}, R"({"entries":[{"user":"Ann","ws":3}],"x":1})"}, true},
        {"no entries", {true, {}, R"({"other":[]})"}, false},
        {"not an object", {true, {}, "[1]"}, false},
        {"not available", {false, QStringLiteral("net"), {}}, false},
    };
    for (const auto &c : cases) {
        const QString text = BuildLivePayload(c.live, QTime(15, 7), 4, 2, 31);
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        // Text that does not parse gives an empty object, so this catches a malformed payload
        // before the single members are compared.
        ASSERT_FALSE(o.isEmpty()) << c.what;
        EXPECT_EQ(o.contains("presence"), c.hasPresence) << c.what;
        EXPECT_EQ(o.value("available").toBool(), c.live.Available) << c.what;
        EXPECT_EQ(o.value("now").toString(), QStringLiteral("3:07 pm")) << c.what;
        // The three numbers 4, 2 and 31 come back as queued, statements and tx, also when the live
        // service was not available.
        EXPECT_EQ(o.value("today").toObject(), (QJsonObject{{"queued", 4}, {"statements", 2}, {"tx", 31}})) << c.what;
    }
    // Five past midnight must read 12:05 am and not 0:05; the line below does the same for noon,
    // which is 12:00 pm.
    const QString net = BuildLivePayload({false, QStringLiteral("net"), {}}, QTime(0, 5), 0, 0, 0);
    EXPECT_TRUE(net.startsWith(QStringLiteral(R"({"available":false,"reason":"net","now":"12:05 am","today")"))) << net.toStdString();
    EXPECT_EQ(DashLiveClock(QTime(12, 0)), QStringLiteral("12:00 pm"));
}

TEST(DashMessages, YearViewAndAcademyMessages)
{
    // Client 0 stands for no usable client: "x", -3 and a text that is not JSON all give it. The
    // last case shows that the kind does not depend on the text parsing, and "yearview" wins when
    // "academy" is there as well.
    const struct
    {
        QString text;
        TDashMessage kind;
        qint64 client;
    } cases[] = {
        {QStringLiteral(R"({"yearview":"42"})"), TDashMessage::YearView, 42},
        {QStringLiteral(R"({"yearview":42})"), TDashMessage::YearView, 42},
        {QStringLiteral(R"({"yearview":"0"})"), TDashMessage::YearView, 0},
        {QStringLiteral(R"({"yearview":"x"})"), TDashMessage::YearView, 0},
        {QStringLiteral(R"({"yearview":-3})"), TDashMessage::YearView, 0},
        {QStringLiteral(R"({"yearview":"7","academy":"team"})"), TDashMessage::YearView, 7},
        {QStringLiteral(R"({"academy":"team","rid":1})"), TDashMessage::Academy, 0},
        {QStringLiteral(R"({"other":1})"), TDashMessage::Other, 0},
        {QStringLiteral("not json \"yearview\""), TDashMessage::YearView, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DashMessageKind(c.text), c.kind) << c.text.toStdString();
        EXPECT_EQ(YearViewClientOf(c.text), c.client) << c.text.toStdString();
    }
}

TEST(DashRoi, LimitsAndTheCommaDecimal)
{
    // Minutes are accepted above 0 up to 60 and the rate above 0 up to 1000, both upper limits
    // included. A refused input still returns the numbers as read, so "60.5" gives 60.5, while
    // "abc" and an empty text give 0.
    const struct
    {
        const char *minutes;
        const char *rate;
        bool accepted;
        double m;
        double r;
    } cases[] = {
        {"60", "1000", true, 60, 1000},       {"2,5", "30", true, 2.5, 30},   {"2", "0.5", true, 2, 0.5},
        {"0", "30", false, 0, 30},            {"60.5", "30", false, 60.5, 30}, {"2", "0", false, 2, 0},
        {"2", "1000.01", false, 2, 1000.01}, {"abc", "30", false, 0, 30},   {"", "", false, 0, 0},
    };
    for (const auto &c : cases) {
        const TRoiInput input = ReadRoiInput(QString::fromLatin1(c.minutes), QString::fromLatin1(c.rate));
        EXPECT_EQ(input.Accepted, c.accepted) << c.minutes << " " << c.rate;
        EXPECT_DOUBLE_EQ(input.Minutes, c.m) << c.minutes;
        EXPECT_DOUBLE_EQ(input.Rate, c.r) << c.rate;
    }
    // At least one decimal is shown and further ones are kept: 2 becomes "2.0", 2.25 stays "2.25".
    EXPECT_EQ(RoiEditText(2), QStringLiteral("2.0"));
    EXPECT_EQ(RoiEditText(2.25), QStringLiteral("2.25"));
    EXPECT_EQ(RoiEditText(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(RoiEditText(30), QStringLiteral("30.0"));
}

TEST(DashToday, CompletedStatementsOfTodayFallBackToTheReadStamp)
{
    auto table = std::make_unique<TMemTable>();
    table->AddField("ID", ftInteger);
    table->AddField("PARTNER_RECEIVED_FILE", ftDateTime);
    table->AddField("FILE_CONVERTED", ftDateTime);
    table->AddField("TRANSACTIONS", ftInteger);
    table->CreateDataSet();
    const QDateTime dayStart(QDate(2026, 12, 15), QTime(0, 0));
    const auto add = [&](int id, const QDateTime &delivered, const QDateTime &converted, int tx) {
        table->Append();
        table->FieldByName("ID").SetAsInteger(id);
        // An invalid time leaves the field unset, which is how a statement that was not sent or
        // not read looks in the table.
        if (delivered.isValid())
            table->FieldByName("PARTNER_RECEIVED_FILE").SetAsDateTime(delivered);
        if (converted.isValid())
            table->FieldByName("FILE_CONVERTED").SetAsDateTime(converted);
        table->FieldByName("TRANSACTIONS").SetAsInteger(tx);
        table->Post();
    };
    // Rows 1, 2 and 5 count: 3 statements with 10 + 5 + 1 = 16 transactions. Row 4 was read today
    // but sent one second before midnight, and its sent stamp decides. Row 5 shows that the start
    // of the day belongs to the day.
    add(1, dayStart.addSecs(3600), {}, 10);                  // sent today
    add(2, {}, dayStart.addSecs(7200), 5);                    // not sent, read today
    add(3, {}, {}, 99);                                       // received today, no stamp
    add(4, dayStart.addSecs(-1), dayStart.addSecs(60), 7);    // sent yesterday: its own stamp counts
    add(5, dayStart, {}, 1);                                  // at midnight
    // Moves to the second row, neither the first nor the last, so that a count that left the
    // cursor at either end would be seen below.
    table->First();
    table->Next();
    const TDashToday today = CountTodayCompleted(table.get(), dayStart);
    EXPECT_EQ(today.Statements, 3);
    EXPECT_EQ(today.Transactions, 16);
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2) << "the current row comes back";
    // Without a table the count is zero.
    EXPECT_EQ(CountTodayCompleted(nullptr, dayStart).Statements, 0);
}

TEST(DashTheme, LightInAnyCaseAndDarkOtherwise)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first read meets a missing file and a missing
    // folder.
    const QString ini = dir.filePath(QStringLiteral("sub/Dashboard.ini"));
    EXPECT_TRUE(ReadDashThemeDark(ini)) << "no file: dark";
    // The section, the key and the value are each read without regard to case, and blanks around
    // the equals sign do not matter.
    for (const char *text : {"[View]\nTheme=LIGHT\n", "[view]\ntheme = light\n"}) {
        // QFile creates the file but not its folder, so the folder is made first.
        QDir().mkpath(dir.filePath("sub"));
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before the read, so that the text has left the buffer and is on disk.
        file.close();
        EXPECT_FALSE(ReadDashThemeDark(ini)) << text;
    }
    // The file says light at this point, so reading dark afterwards proves that the write replaced
    // the value.
    EXPECT_TRUE(WriteDashTheme(ini, true));
    EXPECT_TRUE(ReadDashThemeDark(ini));
    // Neither folder exists; the write has to create both.
    const QString fresh = dir.filePath(QStringLiteral("new/folder/Dashboard.ini"));
    EXPECT_TRUE(WriteDashTheme(fresh, false));
    EXPECT_FALSE(ReadDashThemeDark(fresh));
    EXPECT_EQ(DashPdfFileName(QDate(2026, 12, 5)), QStringLiteral("Tavrel Dashboard 2026-12-05.pdf"));
}
