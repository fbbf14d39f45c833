/*
 * Keeps a record of the task table's statements in one shared YearMemory() object and mirrors it
 * to a text file. Each timer tick runs MemFeed: MemLoad reads the file for the current path, the
 * table's rows stamp is compared with the last one fed, and on a difference MemNote runs over a
 * copy of the rows. MemNote sets Dirty when a row's facts changed, and MemSave writes the file
 * only then. MemLoad must have run before MemNote or MemFind, which do nothing while Loaded is
 * false. ParseYearMemory and YearMemoryBytes are the two directions of one format and have to
 * change together.
 */
#include "uYearMemory.h"

#include "uYearFetch.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "services/uShutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// YearMemoryBytes spells this text out again in its header literal, so the two must stay equal.
const QLatin1String kMagic("TVYEARMEM1");
constexpr int kWatchIntervalMs = 15000;

// A QPointer, because the application object owns the watch and may delete it; the pointer then
// turns null by itself.
QPointer<TYGWatch> gWatch;

// Empty, non-numeric or out-of-range text gives the fallback. Callers pick one that makes the
// result invalid: 0 for the parts of a date, -1 for the parts of a time.
int NumberOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

// The size and hash of a statement table's bytes, to tell an unchanged one.
QPair<qsizetype, size_t> BlobStamp(const TField *field)
{
    // The stamps live in memory only and are not written to the file, so the hash needs to be
    // stable just within one run.
    const QByteArray bytes = field ? field->AsBytes() : QByteArray();
    return {bytes.size(), qHash(bytes)};
}

// The month of the statement's last line, decoding the table only when it changed since it gave none.
QDate LastLineDate(const TYGTaskFields &row, const QString &uid)
{
    const TField *field = row.Table;
    if (!field || field->IsNull())
        return {};
    const auto stamp = BlobStamp(field);
    TYearMemory &memory = YearMemory();
    const auto known = memory.Undated.constFind(uid);
    if (known != memory.Undated.cend() && known.value() == stamp)
        return {};
    const QDateTime last = StatementTableLastDate(field);
    // A found date is not cached here. MemNote stores a row for it, and on the next pass it
    // returns at that stored row before asking for the last line again.
    if (last.isValid())
        return last.date();
    memory.Undated.insert(uid, stamp);
    return {};
}

// The flag is compared as text: "1", "-1" and "true" in any case count as yes, everything else,
// empty included, as no.
bool IsCsvRow(const TYGTaskFields &row)
{
    const QString csv = FieldText(row.Csv).toUpper();
    return csv == QLatin1String("1") || csv == QLatin1String("TRUE") || csv == QLatin1String("-1");
}

// Cuts the seconds and keeps the clock digits under UTC, which is the form MemMinute reads back:
// 14:05:37 becomes 14:05:00. An invalid time stays invalid.
TYGTime ToMinute(const TYGTime &time)
{
    if (!time.isValid())
        return {};
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()), Qt::UTC);
}

// Seen is left out on purpose: with it, each new day would make every row differ and the file
// would be rewritten for nothing.
bool SameFacts(const TYGMemRow &a, const TYGMemRow &b)
{
    return a.ClientId == b.ClientId && a.MonthNo == b.MonthNo && a.DFrom == b.DFrom && a.DTo == b.DTo
           && a.Lines == b.Lines && a.Last4 == b.Last4 && a.Sent == b.Sent && a.IsCC == b.IsCC
           && a.Account == b.Account;
}

// Writes the memory file's lines straight as UTF-8 into room made once: the file is rewritten
// whole, up to 20000 lines, so no line, field or number becomes a string of its own.
class TLineWriter
{
public:
    // The room must be an upper bound for all that will be written, since the methods below move
    // FAt forward without checking the end of the buffer.
    explicit TLineWriter(qsizetype room) : FEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
    {
        FOut.resize(room);
        FAt = FOut.data();
    }

    void Char(char c) { *FAt++ = c; }
    void Text(QStringView text)
    {
        // Ids, digits and most names are ASCII: copied as they are, the encoder only for the rest.
        const char16_t *at = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        for (; i < n && at[i] < 0x80; ++i)
            FAt[i] = char(at[i]);
        FAt += i;
        // From the first non-ASCII unit on, the whole rest goes to the encoder: of "Zoë Ltd" the
        // loop copies "Zo" and the encoder writes "ë Ltd".
        if (i < n)
            FAt = FEncoder.appendToBuffer(FAt, text.mid(i));
    }
    // Fills exactly width places from the right, with leading zeros: 7 in width 2 gives "07". The
    // value must not be negative, and digits beyond the width are dropped.
    void Digits(qint64 value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            FAt[i] = char('0' + value % 10);
            value /= 10;
        }
        FAt += width;
    }
    void Number(qint64 value)
    {
        if (value < 0) {
            Char('-');
            value = -value;
        }
        // Counts the digits before writing, as Digits needs the width: 0 stays at 1, while 305
        // passes through 30 and 3 and ends at 3.
        int width = 1;
        for (qint64 rest = value / 10; rest > 0; rest /= 10)
            ++width;
        Digits(value, width);
    }
    // Writes yyyyMMdd, or nothing for an invalid date; the field is then empty and MemDay reads it
    // back as an invalid date.
    void Day(const QDate &date)
    {
        if (!date.isValid())
            return;
        // The lines' days repeat a lot: each slot keeps the last day written through it.
        const qint64 julian = date.toJulianDay();
        // The Julian day modulo 512 picks the slot, so days within a run of 512 never share one;
        // days exactly 512 apart replace each other.
        TDaySlot &slot = FDays[size_t(julian) % FDays.size()];
        if (slot.Julian != julian) {
            int year = 0;
            int month = 0;
            int day = 0;
            date.getDate(&year, &month, &day);
            char *at = slot.Text;
            for (int i = 3; i >= 0; --i, year /= 10)
                at[i] = char('0' + year % 10);
            at[4] = char('0' + month / 10);
            at[5] = char('0' + month % 10);
            at[6] = char('0' + day / 10);
            at[7] = char('0' + day % 10);
            slot.Julian = julian;
        }
        std::memcpy(FAt, slot.Text, 8);
        FAt += 8;
    }
    // Cuts the buffer to the bytes written and moves it out. FAt no longer points into the
    // writer's own buffer afterwards, so this has to be the last call.
    QByteArray Take()
    {
        FOut.truncate(FAt - FOut.constData());
        return std::move(FOut);
    }

private:
    struct TDaySlot
    {
        // No valid date has this Julian day, so the first use of a slot always fails the
        // comparison in Day and fills Text.
        qint64 Julian = std::numeric_limits<qint64>::min();
        char Text[8];
    };
    std::array<TDaySlot, 512> FDays{};
    QStringEncoder FEncoder;
    QByteArray FOut;
    char *FAt = nullptr;
};

} // namespace

// The fields are looked up once and read the table's current row at each use, so one object serves
// a whole walk while the table moves on with Next().
TYGTaskFields::TYGTaskFields(const TMemTable &t)
    : Uid(t.FindField(QStringLiteral("UNIQUE_ID"))), ClientId(t.FindField(QStringLiteral("CLIENT_ID"))),
      StatementFrom(t.FindField(QStringLiteral("STATEMENT_FROM"))),
      StatementTo(t.FindField(QStringLiteral("STATEMENT_TO"))),
      DatedFrom(t.FindField(QStringLiteral("TRANSACTIONS_DATED_FROM"))),
      DatedTo(t.FindField(QStringLiteral("TRANSACTIONS_DATED_TO"))),
      Received(t.FindField(QStringLiteral("FILE_RECEIVED"))), Converted(t.FindField(QStringLiteral("FILE_CONVERTED"))),
      Sent(t.FindField(QStringLiteral("PARTNER_RECEIVED_FILE"))),
      Transactions(t.FindField(QStringLiteral("TRANSACTIONS"))),
      EntriesFound(t.FindField(QStringLiteral("ENTRIES_FOUND"))),
      AccountNumber(t.FindField(QStringLiteral("ACCOUNT_NUMBER"))),
      AccountName(t.FindField(QStringLiteral("ACCOUNT_NAME"))), QBAccount(t.FindField(QStringLiteral("QB_ACCOUNT"))),
      CreditCard(t.FindField(QStringLiteral("CREDITCARD"))), Csv(t.FindField(QStringLiteral("CSV"))),
      Table(t.FindField(QStringLiteral("TRANSACTIONS_TABLE"))),
      DeleteRequest(t.FindField(QStringLiteral("DELETE_REQUEST"))),
      AccountsNote(t.FindField(QStringLiteral("ACCOUNTS_NOTE"))), Validation(t.FindField(QStringLiteral("VALIDATION")))
{
}

TYearMemory &YearMemory()
{
    static TYearMemory memory;
    return memory;
}

// Keeps ASCII letters, digits and underscores so the result fits in a file name: "Ann-Lee 2" gives
// "AnnLee2". Text with none of these gives "X", so the part is never empty.
QString MemNamePart(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_')
            out += c;
    }
    return out.isEmpty() ? QStringLiteral("X") : out;
}

QString MemPath()
{
    // Worked out afresh on each call, which is how MemLoad notices that the partner or the data
    // folder changed.
    const QString partner = BridgeConfig().PartnerId.trimmed();
    if (partner.isEmpty() || !DataModule1 || DataModule1->FDataDir.isEmpty())
        return {};
    QString folder = DataModule1->FDataDir;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Tavrel-YearMemory-") + MemNamePart(partner) + QLatin1Char('-')
           + MemNamePart(OsUserName()) + QStringLiteral(".txt");
}

// Exactly eight characters, yyyyMMdd: "20240229" is a date, "20230229" is not and gives an invalid
// one.
QDate MemDay(const QString &text)
{
    if (text.size() != 8)
        return {};
    const QDate date(NumberOr(text.left(4), 0), NumberOr(text.mid(4, 2), 0), NumberOr(text.mid(6, 2), 0));
    return date.isValid() ? date : QDate();
}

TYGTime MemMinute(const QString &text)
{
    if (text.size() != 12)
        return {};
    const QDate date = MemDay(text.left(8));
    if (!date.isValid())
        return {};
    // A bad time on a good day becomes midnight instead of an invalid value, so the row still
    // counts as sent: "202403052561" gives 5 March 2024, 00:00.
    const QTime time(NumberOr(text.mid(8, 2), -1), NumberOr(text.mid(10, 2), -1));
    return QDateTime(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
}

QHash<QString, TYGMemRow> ParseYearMemory(const QByteArray &bytes)
{
    QHash<QString, TYGMemRow> rows;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList f = line.split(QLatin1Char('\t'));
        // The length check also drops the empty piece after the last line break. Eight fields are
        // the least a row needs.
        if (f.size() < 8 || f.at(0).isEmpty() || f.at(0) == kMagic)
            continue;
        TYGMemRow row;
        row.ClientId = f.at(1).toLongLong();
        // A month that is no number becomes -1, and the line is dropped with it.
        row.MonthNo = NumberOr(f.at(2), -1);
        if (row.MonthNo < 0)
            continue;
        row.DFrom = MemDay(f.at(3));
        row.DTo = MemDay(f.at(4));
        row.Lines = NumberOr(f.at(5), -1);
        row.Last4 = f.at(6);
        row.Seen = MemDay(f.at(7));
        // Lines of eight to ten fields are still taken, without a sent time, card flag or account.
        // AddMemoryRows passes over such rows until MemNote fills them in.
        if (f.size() >= 11) {
            row.Sent = MemMinute(f.at(8));
            row.IsCC = f.at(9) == QLatin1String("1");
            row.Account = f.at(10);
        }
        rows.insert(f.at(0), row);
    }
    return rows;
}

QByteArray YearMemoryBytes(const QHash<QString, TYGMemRow> &rows)
{
    // Numbers and dates are written by hand: the file is rewritten whole, up to 20000 lines.
    struct TLine
    {
        qint64 Day;
        const QString *Uid;
        const TYGMemRow *Row;
    };
    std::vector<TLine> order;
    order.reserve(size_t(rows.size()));
    // The entries point into rows, which must stay unchanged until the end. A row with an invalid
    // Seen has the smallest Julian day, so it sorts first and is the first to go when there are
    // too many.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        order.push_back({it.value().Seen.toJulianDay(), &it.key(), &it.value()});
    // Oldest first; rows of one day in no fixed order (a day's rows are many: comparing their ids
    // would cost more than writing them).
    std::stable_sort(order.begin(), order.end(), [](const TLine &a, const TLine &b) { return a.Day < b.Day; });
    // The sort puts the oldest first, so skipping at the front keeps the newest: 20003 rows skip
    // 3.
    const size_t skip = order.size() > size_t(kYearMemoryMaxRows) ? order.size() - size_t(kYearMemoryMaxRows) : 0;
    // Room for the whole file at once: a text's UTF-8 takes at most three bytes per UTF-16 unit;
    // the other fields of a line take at most 64 bytes.
    qsizetype room = 32;
    for (size_t i = skip; i < order.size(); ++i)
        room += 3 * (order[i].Uid->size() + order[i].Row->Last4.size() + order[i].Row->Account.size()) + 64;
    TLineWriter out(room);
    out.Text(u"\uFEFFTVYEARMEM1\r\n");
    const QChar tab(QLatin1Char('\t'));
    for (size_t i = skip; i < order.size(); ++i) {
        const TYGMemRow &r = *order[i].Row;
        out.Text(*order[i].Uid);
        out.Char('\t');
        out.Number(r.ClientId);
        out.Char('\t');
        out.Number(r.MonthNo);
        out.Char('\t');
        out.Day(r.DFrom);
        out.Char('\t');
        out.Day(r.DTo);
        out.Char('\t');
        out.Number(r.Lines);
        out.Char('\t');
        out.Text(r.Last4);
        out.Char('\t');
        out.Day(r.Seen);
        out.Char('\t');
        // An unsent statement leaves the field empty, which MemMinute reads back as an invalid
        // time.
        if (r.Sent.isValid()) {
            out.Day(r.Sent.date());
            out.Digits(r.Sent.time().hour(), 2);
            out.Digits(r.Sent.time().minute(), 2);
        }
        out.Char('\t');
        out.Char(r.IsCC ? '1' : '0');
        out.Char('\t');
        // A tab inside the name would split the field when the line is read. The replacement works
        // on a copy, as the rows are constant here.
        if (r.Account.contains(tab))
            out.Text(QString(r.Account).replace(tab, QLatin1Char(' ')));
        else
            out.Text(r.Account);
        out.Char('\r');
        out.Char('\n');
    }
    return out.Take();
}

void MemLoad()
{
    TYearMemory &memory = YearMemory();
    const QString path = MemPath();
    if (memory.Loaded && memory.Path == path)
        return;
    memory.Rows.clear();
    // Without this reset an unchanged task table would look already fed, and the rows of the new
    // path would miss its statements.
    memory.FedStamp = {};
    // Set even when there is no path or file, so MemNote can work on an empty memory; the empty
    // Path is what stops MemSave.
    memory.Loaded = true;
    memory.Path = path;
    memory.Dirty = false;
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;   // no file yet, or an unreadable one: the memory starts empty
    memory.Rows = ParseYearMemory(file.readAll());
}

void MemSave()
{
    TYearMemory &memory = YearMemory();
    if (!memory.Loaded || !memory.Dirty || memory.Path.isEmpty())
        return;
    // Cleared before the write, so a failed write is logged once and tried again after the next
    // noted change, not on each tick.
    memory.Dirty = false;
    QString error;
    TAtomicWriteOptions options;
    options.Durable = true;
    options.OwnerOnly = true;
    if (!AtomicWriteBytes(memory.Path, YearMemoryBytes(memory.Rows), options, &error))
        qWarning("Year view: the year memory was not written: %s", qPrintable(error));
}

TYGTaskDates TaskDates(const TYGTaskFields &row)
{
    return {StatementDate(FieldText(row.StatementFrom)), StatementDate(FieldText(row.StatementTo)),
            StatementDate(FieldText(row.DatedFrom)), StatementDate(FieldText(row.DatedTo))};
}

void TaskPeriod(const TYGTaskFields &row, const QString &uid, const TYGTaskDates &dates, QDate &from, QDate &to)
{
    // One valid statement date is enough to take both, even if the other is invalid: the two pairs
    // of dates are never mixed.
    if (dates.StatementFrom.isValid() || dates.StatementTo.isValid()) {
        from = dates.StatementFrom;
        to = dates.StatementTo;
        return;
    }
    from = dates.DatedFrom;
    to = dates.DatedTo;
    QDate first;
    QDate last;
    // The given transaction dates are overwritten only on success, so they stay when the table
    // yields no period.
    if (CsvPeriod(row, uid, first, last)) {
        from = first;
        to = last;
    }
}

int TaskLines(const TYGTaskFields &row, bool converted)
{
    if (!converted)
        return -1;
    qint64 lines = FieldInt(row.Transactions);
    if (lines <= 0)
        lines = FieldInt(row.EntriesFound);
    // Stops at 0 so that a negative count cannot be taken for the -1 that means the file is not
    // read yet.
    return int(std::max<qint64>(lines, 0));
}

bool CsvPeriod(const TYGTaskFields &taskRow, const QString &uid, QDate &first, QDate &last)
{
    first = QDate();
    last = QDate();
    if (!IsCsvRow(taskRow))
        return false;
    TYearMemory &memory = YearMemory();
    // A period once found is returned by id alone, without touching the table's bytes.
    const auto known = memory.CsvPeriods.constFind(uid);
    if (known != memory.CsvPeriods.cend()) {
        first = known.value().first;
        last = known.value().second;
        return true;
    }
    const TField *field = taskRow.Table;
    if (!field || field->IsNull())
        return false;
    const auto stamp = BlobStamp(field);
    const auto failed = memory.NoRange.constFind(uid);
    if (failed != memory.NoRange.cend() && failed.value() == stamp)
        return false;
    QDateTime from;
    QDateTime to;
    bool got = false;
    try {
        got = StatementTableRange(field, from, to);
    } catch (const std::exception &) {
        got = false;   // an unreadable table gives no period
    }
    // A period whose end is invalid fails here as well, since a null QDate compares lower than
    // every valid one. The stamp is kept so the same bytes are not decoded again.
    if (!got || !from.isValid() || from.date() > to.date()) {
        memory.NoRange.insert(uid, stamp);
        return false;
    }
    first = from.date();
    last = to.date();
    memory.CsvPeriods.insert(uid, {first, last});
    return true;
}

void MemNote(const TMemTable &taskRow)
{
    MemNote(TYGTaskFields(taskRow), TClock::Today());
}

void MemNote(const TYGTaskFields &taskRow, const QDate &today)
{
    TYearMemory &memory = YearMemory();
    const QString uid = FieldText(taskRow.Uid);
    // A row noted before MemLoad would be lost, because loading clears Rows.
    if (uid.isEmpty() || !memory.Loaded)
        return;
    TYGTaskDates dates = TaskDates(taskRow);
    int month = StatementMonth(dates.StatementTo, dates.DatedTo);
    const auto stored = memory.Rows.constFind(uid);
    // A statement that gives no month now but has a stored row keeps that row as it is, including
    // the month found earlier.
    if (month < 0) {
        if (stored != memory.Rows.cend())
            return;
        const QDate last = LastLineDate(taskRow, uid);
        if (!last.isValid())
            return;
        month = MonthOfDate(last);
        // These dates gave no month, so TaskPeriod must not record them as the period; a CSV
        // period can still take their place.
        dates.DatedFrom = QDate();
        dates.DatedTo = QDate();
    }
    TYGMemRow row;
    row.ClientId = FieldInt(taskRow.ClientId);
    row.MonthNo = month;
    TaskPeriod(taskRow, uid, dates, row.DFrom, row.DTo);
    row.Lines = TaskLines(taskRow, FieldTime(taskRow.Converted).isValid());
    row.Last4 = NumberLast4(FieldText(taskRow.AccountNumber));
    row.Seen = today;
    // The file keeps the minute; comparing to the minute keeps an unchanged row unchanged.
    row.Sent = ToMinute(FieldTime(taskRow.Sent));
    row.IsCC = FieldInt(taskRow.CreditCard) != 0;
    row.Account = FieldText(taskRow.AccountName);
    // Done before the comparison: the file holds a space there, and a name with a tab would differ
    // from its stored row after each load.
    if (row.Account.contains(QLatin1Char('\t')))
        row.Account.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // A task without a sent time or an account name does not wipe out the ones already known. When
    // nothing else differs, the row keeps its old Seen and the file is not rewritten.
    if (stored != memory.Rows.cend()) {
        if (!row.Sent.isValid())
            row.Sent = stored->Sent;
        if (row.Account.isEmpty())
            row.Account = stored->Account;
        if (SameFacts(row, *stored))
            return;
    }
    memory.Rows.insert(uid, row);
    memory.Dirty = true;
}

// Leaves row untouched when it returns false, so callers must check the result before they use it.
bool MemFind(const QString &uid, TYGMemRow &row)
{
    const TYearMemory &memory = YearMemory();
    const auto it = memory.Rows.constFind(uid);
    if (!memory.Loaded || it == memory.Rows.cend())
        return false;
    row = it.value();
    return true;
}

void MemFeed()
{
    if (YearShutdown() || !DataModule1)
        return;
    TMemTable *tasks = DataModule1->Table_Completed;
    try {
        // A table in the middle of an edit or insert is left alone until a later tick.
        if (!tasks || !tasks->Active() || tasks->State() != dsBrowse)
            return;
    } catch (const std::exception &) {
        return;   // a table that cannot say whether it is open is left for the next tick
    }
    MemLoad();
    if (YearMemory().Path.isEmpty())
        return;
    TYearMemory &memory = YearMemory();
    const TRowsStamp stamp = tasks->RowsStamp();
    if (stamp == memory.FedStamp) {
        MemSave();   // nothing new in the tasks; a row noted otherwise may still wait
        return;
    }
    // The walk moves the copy's cursor, so the shared table stays on its current row.
    const std::unique_ptr<TMemTable> clone = CloneRows(tasks);
    try {
        const TYGTaskFields fields(*clone);
        const QDate today = TClock::Today();
        for (; !clone->Eof(); clone->Next())
            MemNote(fields, today);
        // Stored only after the whole walk: when a row throws, the old stamp stays and the next
        // tick reads all rows again. The rows noted up to then are still saved below.
        memory.FedStamp = stamp;
    } catch (const std::exception &e) {
        qWarning("Year view: a task row could not be read: %s", e.what());
    }
    MemSave();
}

TYGWatch::TYGWatch(QObject *owner) : QObject(owner)
{
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(kWatchIntervalMs);
    FTimer->OnTimer = [this] { Tick(); };
    FTimer->SetEnabled(true);
}

TYGWatch::~TYGWatch()
{
    // The QPointer is cleared only later, in QObject's destructor, so without this YearWatch()
    // could still return a half-destroyed watch.
    if (gWatch == this)
        gWatch = nullptr;
}

// Exceptions end here and do not reach the timer that calls it; the next tick simply tries again.
void TYGWatch::Tick()
{
    if (YearShutdown() || ApplicationTerminating())
        return;
    try {
        MemFeed();
    } catch (const std::exception &e) {
        qWarning("Year view: the year watch tick failed: %s", e.what());
    }
}

void StartYearWatch()
{
    if (gWatch)
        return;
    try {
        gWatch = new TYGWatch(QCoreApplication::instance());
    } catch (const std::exception &e) {
        qWarning("Year view: the year watch could not start: %s", e.what());
    }
}

TYGWatch *YearWatch()
{
    return gWatch;
}

void ResetYearMemoryForTests()
{
    // Deleting the watch clears gWatch, so StartYearWatch can create a new one. The fresh memory
    // has Loaded false, so the next MemLoad reads the file again.
    delete gWatch.data();
    YearMemory() = TYearMemory();
}
