#pragma once

// What the web dashboard's window and its page say to each other, without a window: the data
// payload and its transport in slices of script, the live payload, the page's messages, the ROI
// assumptions the toolbar's dialog accepts, today's completed work and the theme kept in
// Dashboard.ini. Any thread may call these unless a function says otherwise.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TMemTable;

// The page's script calls stay small: one call of several megabytes would be dropped by the browser.
inline constexpr int kDashSliceChars = 200000;

// The payload cut from its start into slices of at most maxChars UTF-16 code units; a slice that is
// not the last never ends on the first half of a surrogate pair. An empty text gives no slice.
QStringList DashSlices(const QString &json, int maxChars = kDashSliceChars);

// A slice as the body of a double-quoted script string: \b \t \n \f \r \" \\, any other control
// character as \u with four upper-case hex digits, everything else as it stands.
QString DashEscape(QStringView slice);

// The scripts that push one payload: tvReset, one tvChunk per slice, tvApply.
QStringList DashPushScripts(const QString &json, int maxChars = kDashSliceChars);

struct TDashUser
{
    int Ws = -1;            // WORKSTATION as a number; -1 when it is not one
    QString Name;           // USERNAME trimmed
    bool IsAdmin = false;
};

struct TDashMeta
{
    QDateTime Generated;    // local clock; written without a zone
    QString AppVer;
    QString Username;
    bool IsAdmin = false;
    qint64 InitialClientId = 0;
    QString Firm;
};

// The data payload, members in the page's order: schema, meta, settings, users, rows_raw (the rows
// answer when it is a JSON array, else []) and legacy_raw (the legacy answer; left out when that
// text is empty or not a JSON array). The answers are checked and passed on as they came, never
// parsed into objects and written again.
QString BuildDashPayload(const TDashMeta &meta, double minutesPerTx, double hourlyRate, const QList<TDashUser> &users,
                         const QByteArray &rowsJson, const QByteArray &legacyJson);

// The users table's rows as the payload lists them (WORKSTATION, USERNAME, IS_ADMIN); empty when
// the table is not open. GUI thread (the table is the data module's).
QList<TDashUser> DashUsersOf(TMemTable *users);

// A live poll's outcome.
struct TDashLive
{
    bool Available = false;
    QString Reason;         // "update", "net" or empty
    QByteArray Answer;      // the presence answer when available
};

// Why presence is not there: "update" when the error says 404 or "not found", else "net".
QString DashLiveReason(const QString &errorText);

// "3:07 pm": the poll's time as the live strip shows it.
QString DashLiveClock(const QTime &time);

// The live payload: available, reason, now, presence (only when available and the answer is an
// object with "entries", a copy of that value), today {queued, statements, tx}.
QString BuildLivePayload(const TDashLive &live, const QTime &now, int queued, int todayStatements, qint64 todayTx);

struct TDashToday
{
    int Statements = 0;
    qint64 Transactions = 0;
};

// Completed statements of today: a row counts when its PARTNER_RECEIVED_FILE (or FILE_CONVERTED when
// that is missing or empty) is set and not earlier than dayStart. The cursor and the display come
// back as they were; a failure keeps what was counted so far. GUI thread.
TDashToday CountTodayCompleted(TMemTable *completed, const QDateTime &dayStart);

// The page's messages.
enum class TDashMessage { YearView, Academy, Other };
TDashMessage DashMessageKind(const QString &text);
// The client of a {"yearview": id} message (a number or its text); 0 when none or not a number.
qint64 YearViewClientOf(const QString &text);

// The ROI assumptions as the dialog reads them: "," taken as ".", unreadable as 0; accepted when
// 0 < minutes <= 60 and 0 < rate <= 1000.
struct TRoiInput
{
    bool Accepted = false;
    double Minutes = 0;
    double Rate = 0;
};
TRoiInput ReadRoiInput(const QString &minutes, const QString &rate);
// A number as the dialog's edits show it ("0.0#": 2 → "2.0", 2.25 → "2.25", 2.256 → "2.26").
QString RoiEditText(double value);

// Dashboard.ini in the program's config folder: [View] Theme = dark | light.
QString DashboardIniPath();
// True (dark) unless Theme reads "light" in any letter case; a missing or unreadable file is dark.
bool ReadDashThemeDark(const QString &iniPath);
// Writes the theme; false when the file could not be written (the folder is made when missing).
[[nodiscard]] bool WriteDashTheme(const QString &iniPath, bool dark);

// "Tavrel Dashboard 2026-12-15.pdf".
QString DashPdfFileName(const QDate &today);

// "window.tvFocusClient(42);"
QString DashFocusScript(qint64 clientId);
