/*
 * Turns dashboard state into the JSON and script texts the page takes in, and reads back what
 * comes from the page, the ROI edits and the theme file. The data payload is joined from text
 * pieces, so server answers are spliced in as they came after a syntax check; DashPushScripts then
 * cuts the result into slices, escapes each one and frames them with a reset and an apply call.
 * The two functions that walk a table borrow its cursor and put it back. Apart from a parser kept
 * per thread, nothing is remembered between calls.
 */
#include "uDashPayload.h"

#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <simdjson.h>

#include <cmath>
#include <stdexcept>

namespace {

// The parser owns the memory behind the elements it returns, so a result holds only until the next
// parse on the same thread. IsJsonArray reads its root at once and keeps nothing.
simdjson::dom::parser &ThreadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

// True when the text is one well-formed JSON array (whitespace around it allowed).
bool IsJsonArray(const QByteArray &text)
{
    if (text.trimmed().isEmpty())
        return false;
    simdjson::dom::element root;
    // The whole text is parsed, not just its first bracket, because BuildDashPayload pastes it in
    // unchanged and one syntax error would make the entire payload unreadable.
    if (ThreadParser().parse(text.constData(), size_t(text.size())).get(root) != simdjson::SUCCESS)
        return false;
    return root.is_array();
}

QString CompactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One value as JSON text (a string quoted and escaped, a number as JSON writes it).
QString JsonText(const QJsonValue &value)
{
    // QJsonDocument takes only an object or an array as its root, so a single value is wrapped and
    // then cut out again. For the text ab the document is {"v":"ab"}; dropping the 5 characters of
    // the prefix and the closing brace leaves "ab" with its quotes.
    static const int prefix = int(QStringLiteral("{\"v\":").size());
    return CompactJson({{"v", value}}).mid(prefix).chopped(1);
}

} // namespace

QStringList DashSlices(const QString &json, int maxChars)
{
    // With maxChars at 1, a high surrogate would shrink the slice to length 0 and the loop below
    // would never advance.
    Q_ASSERT(maxChars > 1);   // a slice must hold a whole surrogate pair
    QStringList slices;
    qsizetype at = 0;
    const qsizetype total = json.size();
    while (at < total) {
        qsizetype length = std::min<qsizetype>(maxChars, total - at);
        const bool last = at + length >= total;
        // Example with maxChars 4 and a text of "abc", one emoji (two code units) and "d": the
        // first cut would fall inside the emoji, so the slice shrinks to "abc" and the next one
        // starts with the whole emoji.
        if (!last && QChar::isHighSurrogate(json.at(at + length - 1).unicode()))
            --length;
        slices.append(json.mid(at, length));
        at += length;
    }
    return slices;
}

QString DashEscape(QStringView slice)
{
    QString out;
    out.reserve(slice.size() + slice.size() / 16 + 8);
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar ch : slice) {
        const char16_t c = ch.unicode();
        // Each continue here goes on with the next character of the for loop, so only characters
        // without a short escape get past the switch.
        switch (c) {
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        default: break;
        }
        if (c < 32) {
            out += QLatin1String("\\u00");
            out += QLatin1Char(hex[(c >> 4) & 0xF]);
            out += QLatin1Char(hex[c & 0xF]);
            continue;
        }
        out += ch;
    }
    return out;
}

// The scripts must run in list order, since a chunk carries no index. A text of 450000 characters
// gives five scripts: the reset, chunks of 200000, 200000 and 50000 (when no cut meets a surrogate
// pair), and the apply. An empty text gives just the reset and the apply.
QStringList DashPushScripts(const QString &json, int maxChars)
{
    QStringList scripts{QStringLiteral("window.tvReset && window.tvReset();")};
    for (const QString &slice : DashSlices(json, maxChars))
        scripts.append(QStringLiteral("window.tvChunk(\"") + DashEscape(slice) + QStringLiteral("\");"));
    scripts.append(QStringLiteral("window.tvApply && window.tvApply();"));
    return scripts;
}

QString BuildDashPayload(const TDashMeta &meta, double minutesPerTx, double hourlyRate, const QList<TDashUser> &users,
                         const QByteArray &rowsJson, const QByteArray &legacyJson)
{
    // Members are written in the page's order; QJsonObject would sort them, so the object is
    // assembled from compact pieces.
    const QString generated = meta.Generated.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QString metaText = QStringLiteral("{\"generated\":") + JsonText(generated);
    metaText += QStringLiteral(",\"app_ver\":") + JsonText(meta.AppVer);
    metaText += QStringLiteral(",\"username\":") + JsonText(meta.Username);
    metaText += QStringLiteral(",\"is_admin\":") + (meta.IsAdmin ? QStringLiteral("true") : QStringLiteral("false"));
    metaText += QStringLiteral(",\"initial_client_id\":") + QString::number(meta.InitialClientId);
    metaText += QStringLiteral(",\"firm\":") + JsonText(meta.Firm) + QLatin1Char('}');

    QString usersText = QStringLiteral("[");
    for (const TDashUser &user : users) {
        // The text starts as "[", so a length above 1 means a user has already been written and a
        // comma is due.
        if (usersText.size() > 1)
            usersText += QLatin1Char(',');
        usersText += QStringLiteral("{\"ws\":") + QString::number(user.Ws);
        usersText += QStringLiteral(",\"name\":") + JsonText(user.Name);
        usersText += QStringLiteral(",\"is_admin\":") + (user.IsAdmin ? QStringLiteral("true}") : QStringLiteral("false}"));
    }
    usersText += QLatin1Char(']');

    QString payload;
    // UTF-8 never has fewer bytes than the same text has UTF-16 units, so the byte sizes are
    // enough room for both answers.
    payload.reserve(rowsJson.size() + legacyJson.size() + usersText.size() + 512);
    payload += QStringLiteral("{\"schema\":1,\"meta\":") + metaText;
    payload += QStringLiteral(",\"settings\":{\"minutes_per_tx\":") + JsonText(minutesPerTx);
    payload += QStringLiteral(",\"hourly_rate\":") + JsonText(hourlyRate) + QLatin1Char('}');
    payload += QStringLiteral(",\"users\":") + usersText;
    payload += QStringLiteral(",\"rows_raw\":");
    payload += IsJsonArray(rowsJson) ? QString::fromUtf8(rowsJson.trimmed()) : QStringLiteral("[]");
    if (IsJsonArray(legacyJson))
        payload += QStringLiteral(",\"legacy_raw\":") + QString::fromUtf8(legacyJson.trimmed());
    payload += QLatin1Char('}');
    return payload;
}

QList<TDashUser> DashUsersOf(TMemTable *users)
{
    QList<TDashUser> list;
    if (!users || !users->Active())
        return list;
    // A column the table lacks leaves a null pointer, and the reads in the loop then fall back to
    // -1, an empty name and no admin right.
    TField *ws = users->FindField(QStringLiteral("WORKSTATION"));
    TField *name = users->FindField(QStringLiteral("USERNAME"));
    TField *admin = users->FindField(QStringLiteral("IS_ADMIN"));
    const TBookmark at = users->GetBookmark();
    // The order matters: the bookmark is taken before First moves the cursor, and the controls are
    // enabled again only after the cursor is back.
    users->DisableControls();
    for (users->First(); !users->Eof(); users->Next()) {
        TDashUser user;
        bool number = false;
        // " 7 " gives 7; an empty or non-numeric text leaves number false, so the user is listed
        // with -1 and not dropped.
        const int station = ws ? ws->AsString().trimmed().toInt(&number) : 0;
        user.Ws = number ? station : -1;
        user.Name = name ? name->AsString().trimmed() : QString();
        user.IsAdmin = admin && !admin->IsNull() && admin->AsBoolean();
        list.append(user);
    }
    if (users->BookmarkValid(at))
        users->GotoBookmark(at);
    users->EnableControls();
    return list;
}

QString DashLiveReason(const QString &errorText)
{
    if (errorText.contains(QLatin1String("404")) || errorText.toLower().contains(QLatin1String("not found")))
        return QStringLiteral("update");
    return QStringLiteral("net");
}

QString DashLiveClock(const QTime &time)
{
    // Hours 0 and 12 both leave remainder 0 and must show as 12: 00:05 becomes "12:05 am", 12:05
    // "12:05 pm" and 15:07 "3:07 pm".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString BuildLivePayload(const TDashLive &live, const QTime &now, int queued, int todayStatements, qint64 todayTx)
{
    QString text = QStringLiteral("{\"available\":") + (live.Available ? QStringLiteral("true") : QStringLiteral("false"));
    // The reason is blanked when presence is available, whatever live.Reason still holds.
    text += QStringLiteral(",\"reason\":") + JsonText(live.Available ? QString() : live.Reason);
    text += QStringLiteral(",\"now\":\"") + DashLiveClock(now) + QLatin1Char('"');
    if (live.Available) {
        const QJsonDocument answer = QJsonDocument::fromJson(live.Answer);
        if (answer.isObject() && answer.object().contains(QLatin1String("entries"))) {
            const QJsonValue entries = answer.object().value(QLatin1String("entries"));
            // Unlike the rows of the data payload, this value is parsed and written again, so
            // members of objects inside it come out sorted by name.
            text += QStringLiteral(",\"presence\":") + JsonText(entries);
        }
    }
    // The arg calls work on this literal alone, before it is appended, so a percent sign inside
    // the presence text cannot be taken for a placeholder.
    text += QStringLiteral(",\"today\":{\"queued\":%1,\"statements\":%2,\"tx\":%3}}")
                .arg(queued)
                .arg(todayStatements)
                .arg(todayTx);
    return text;
}

TDashToday CountTodayCompleted(TMemTable *completed, const QDateTime &dayStart)
{
    TDashToday today;
    if (!completed || !completed->Active())
        return today;
    const TBookmark at = completed->GetBookmark();
    completed->DisableControls();
    // The try block ends before the cursor is restored, so an exception from a field read still
    // reaches GotoBookmark and EnableControls below.
    try {
        TField *delivered = completed->FindField(QStringLiteral("PARTNER_RECEIVED_FILE"));
        TField *converted = completed->FindField(QStringLiteral("FILE_CONVERTED"));
        TField *transactions = completed->FindField(QStringLiteral("TRANSACTIONS"));
        for (completed->First(); !completed->Eof(); completed->Next()) {
            // A filled delivery stamp decides alone: a row delivered yesterday and converted today
            // is not counted. The conversion stamp is used only when the delivery one is missing,
            // null or blank.
            TField *stamp = delivered && !delivered->IsNull() && !delivered->AsString().trimmed().isEmpty() ? delivered
                                                                                                           : converted;
            if (!stamp || stamp->IsNull() || stamp->AsString().trimmed().isEmpty())
                continue;
            const QDateTime when = stamp->AsDateTime();
            if (!when.isValid() || when < dayStart)
                continue;
            // The statement is counted before its transactions are read, so a row with a null
            // TRANSACTIONS still counts as one statement and adds no transactions.
            ++today.Statements;
            if (transactions && !transactions->IsNull())
                today.Transactions += transactions->AsInteger();
        }
    } catch (const std::exception &e) {
        // A row that cannot be read ends the count; what was counted so far is shown.
        qWarning("today's completed statements not fully counted: %s", e.what());
    }
    if (completed->BookmarkValid(at))
        completed->GotoBookmark(at);
    completed->EnableControls();
    return today;
}

TDashMessage DashMessageKind(const QString &text)
{
    // This is a plain search for the quoted word, not a parse. A text holding both words is a
    // YearView, and YearViewClientOf then gives 0 if it finds no usable id.
    if (text.contains(QLatin1String("\"yearview\"")))
        return TDashMessage::YearView;
    if (text.contains(QLatin1String("\"academy\"")))
        return TDashMessage::Academy;
    return TDashMessage::Other;
}

qint64 YearViewClientOf(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return 0;
    const QJsonValue value = doc.object().value(QLatin1String("yearview"));
    QString number;
    if (value.isString())
        number = value.toString();
    else if (value.isDouble())
        number = QString::number(value.toDouble(), 'f', 0);
    bool ok = false;
    const qint64 id = number.trimmed().toLongLong(&ok);
    // Zero and negative ids also end as 0, so a caller has one value to test for "no client".
    return ok && id > 0 ? id : 0;
}

TRoiInput ReadRoiInput(const QString &minutes, const QString &rate)
{
    const auto read = [](QString text) {
        // "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5", which is no number and gives 0.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? value : 0.0;
    };
    TRoiInput input;
    input.Minutes = read(minutes);
    input.Rate = read(rate);
    // Both values are kept even when refused: 61 minutes gives Accepted false with Minutes still
    // 61. An unreadable edit arrives as 0 and fails the lower bound.
    input.Accepted = input.Minutes > 0 && input.Minutes <= 60 && input.Rate > 0 && input.Rate <= 1000;
    return input;
}

QString RoiEditText(double value)
{
    QString text = QString::number(std::round(value * 100) / 100, 'f', 2);
    // At most one zero is dropped, so one decimal stays: "2.50" becomes "2.5" and "2.00" becomes
    // "2.0". The point is used in every locale, and ReadRoiInput can read it back.
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QString DashboardIniPath()
{
    return QDir(QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel"))).filePath(QStringLiteral("Dashboard.ini"));
}

bool ReadDashThemeDark(const QString &iniPath)
{
    try {
        // A missing key takes the default "dark" and an exception ends in the catch, so both give
        // true; an unknown word such as "blue" also counts as dark.
        const TIniFile ini(iniPath);
        return ini.ReadString(QStringLiteral("View"), QStringLiteral("Theme"), QStringLiteral("dark")).trimmed().compare(
                   QLatin1String("light"), Qt::CaseInsensitive)
               != 0;
    } catch (const std::exception &e) {
        qWarning("dashboard theme not read: %s", e.what());
        return true;
    }
}

bool WriteDashTheme(const QString &iniPath, bool dark)
{
    try {
        // The folder is made before the file is opened for writing; mkpath also succeeds when it
        // already exists. The function's result depends on exceptions alone: true means that none
        // was thrown.
        QDir().mkpath(QFileInfo(iniPath).path());
        TIniFile ini(iniPath);
        ini.WriteString(QStringLiteral("View"), QStringLiteral("Theme"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        return true;
    } catch (const std::exception &e) {
        qWarning("dashboard theme not saved: %s", e.what());
        return false;
    }
}

QString DashPdfFileName(const QDate &today)
{
    return QStringLiteral("Tavrel Dashboard ") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QString DashFocusScript(qint64 clientId)
{
    // Only digits and perhaps a minus sign can enter the script here, so no escaping is needed.
    return QStringLiteral("window.tvFocusClient(%1);").arg(clientId);
}
