#include "uBridgeTable.h"

#include "uBridgeClient.h"

#include "platform/uErrors.h"
#include "platform/uFastJson.h"
#include "platform/uJsonText.h"
#include "platform/uMemTableStore.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QSet>
#include <QUrl>


#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

namespace od = simdjson::ondemand;

bool IsIdName(const QString &name) { return name.compare(u"ID", Qt::CaseInsensitive) == 0; }

QString NoRowIdText(const QString &resource)
{
    return QStringLiteral("This row of %1 has no ID from the cloud service, so the change was not saved.").arg(resource);
}

// A read's answer as the readers take it: its bytes as they came, but for a byte-order mark
// before the text, which is dropped (as a text made of the bytes drops it).
QByteArray RowsAnswer(QByteArray body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    return body;
}

// The first character of the text that is not blank; 0 when there is none.
char FirstNonBlank(const QByteArray &utf8)
{
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) > ' ')
            return c;
    return 0;
}

// The reader failed on this text; LoadFromJson tries the general reader next.
class EReader : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// --- row JSON ------------------------------------------------------------------------------------

QString DoubleText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The text of a parsed JSON value: strings as they are, numbers as their shortest decimal text.
QString JsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min())
            return QString::number(whole);
        return DoubleText(value.toDouble());
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// A value as text the way a field shows it (AsString): booleans "True"/"False", numbers with ".".
QString VariantText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return DoubleText(value.toDouble());
    default: break;
    }
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().ToString();
    return value.toString();
}

// --- switching handlers off ----------------------------------------------------------------------

enum : unsigned {
    qsRow = 1,        // insert, edit, post, delete and new-record handlers
    qsCancel = 2,     // BeforeCancel, AfterCancel
    qsDelete = 4,     // BeforeDelete, AfterDelete only
    qsScroll = 8,     // BeforeScroll, AfterScroll (while rows are read in one by one)
};

} // namespace

// Switches sets of handlers off, sets the loading flag and suspends the controls for a scope; puts
// everything back when the scope ends, also on an exception.
class TBridgeQuiet
{
public:
    TBridgeQuiet(TTVBridgeTable &table, unsigned sets) : FTable(table), FOldLoading(table.FLoading)
    {
        const auto off = [this](TDataSetNotifyEvent &handler) {
            FSaved.emplace_back(&handler, std::exchange(handler, nullptr));
        };
        if (sets & qsRow) {
            for (TDataSetNotifyEvent *h : {&table.BeforeInsert, &table.AfterInsert, &table.BeforeEdit,
                                           &table.AfterEdit, &table.BeforePost, &table.AfterPost,
                                           &table.BeforeDelete, &table.AfterDelete, &table.OnNewRecord})
                off(*h);
        }
        if (sets & qsCancel) {
            off(table.BeforeCancel);
            off(table.AfterCancel);
        }
        if ((sets & qsDelete) && !(sets & qsRow)) {
            off(table.BeforeDelete);
            off(table.AfterDelete);
        }
        if (sets & qsScroll) {
            off(table.BeforeScroll);
            off(table.AfterScroll);
        }
        table.FLoading = true;
        table.DisableControls();
    }
    ~TBridgeQuiet()
    {
        for (auto &[slot, handler] : FSaved)
            *slot = std::move(handler);
        FTable.FLoading = FOldLoading;
        FTable.EnableControls();
    }
    TBridgeQuiet(const TBridgeQuiet &) = delete;
    TBridgeQuiet &operator=(const TBridgeQuiet &) = delete;

private:
    TTVBridgeTable &FTable;
    bool FOldLoading;
    std::vector<std::pair<TDataSetNotifyEvent *, TDataSetNotifyEvent>> FSaved;
};

namespace {

// Detaches the master link for a scope.
class TDetachMaster
{
public:
    explicit TDetachMaster(TMemTable &table) : FTable(table), FMaster(table.MasterSource())
    {
        if (FMaster)
            table.SetMasterSource(nullptr);
    }
    ~TDetachMaster()
    {
        if (!FMaster)
            return;
        try {
            FTable.SetMasterSource(FMaster);
        } catch (...) {   // a master that went away meanwhile: the table stays unlinked
            LogSwallowed("uBridgeTable: ~TDetachMaster");
        }
    }
    TDetachMaster(const TDetachMaster &) = delete;
    TDetachMaster &operator=(const TDetachMaster &) = delete;

private:
    TMemTable &FTable;
    TMemTable *FMaster;
};

// Detaches the index field names for a scope, so rows are appended in arrival order.
class TDetachIndex
{
public:
    explicit TDetachIndex(TMemTable &table) : FTable(table), FNames(table.IndexFieldNames())
    {
        if (!FNames.isEmpty())
            table.SetIndexFieldNames(QString());
    }
    ~TDetachIndex()
    {
        if (FNames.isEmpty())
            return;
        try {
            FTable.SetIndexFieldNames(FNames);
        } catch (...) {   // the names resolved when they were set; a close meanwhile keeps them
            LogSwallowed("uBridgeTable: ~TDetachIndex");
        }
    }
    TDetachIndex(const TDetachIndex &) = delete;
    TDetachIndex &operator=(const TDetachIndex &) = delete;

private:
    TMemTable &FTable;
    QString FNames;
};

// Server rows are taken as the service holds them: a required field left empty there does not
// refuse the row here.
class TRequiredOff
{
public:
    explicit TRequiredOff(TMemTable &table) : FDefs(table.FieldDefs())
    {
        for (int i = 0; i < FDefs.Count(); ++i) {
            if (FDefs[i].Required) {
                FIndexes.push_back(i);
                FDefs[i].Required = false;
            }
        }
    }
    ~TRequiredOff()
    {
        for (const int i : FIndexes)
            if (i < FDefs.Count())
                FDefs[i].Required = true;
    }
    TRequiredOff(const TRequiredOff &) = delete;
    TRequiredOff &operator=(const TRequiredOff &) = delete;

private:
    TFieldDefs &FDefs;
    std::vector<int> FIndexes;
};

bool FastKind(TFieldType type)
{
    switch (type) {
    case ftBoolean:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
    case ftFloat:
    case ftSingle:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftString:
    case ftWideString:
    case ftMemo:
    case ftWideMemo:
        return true;
    case ftUnknown:
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
        return false;
    }
    return false;
}

bool IsBinaryType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic || type == ftBytes || type == ftVarBytes;
}

std::string_view TrimToken(std::string_view token)
{
    while (!token.empty() && static_cast<unsigned char>(token.back()) <= ' ')
        token.remove_suffix(1);
    return token;
}

} // namespace

// --- ISO 8601 date texts -------------------------------------------------------------------------

namespace {

// The parts of an ISO 8601 text as the service writes it: "yyyy-mm-dd", optionally followed by
// "Thh:nn[:ss[.fff]]" and "Z" or an offset "+hh[:]nn" / "-hh".
struct TIsoParts
{
    enum TZone { NoTime, Local, Utc, Offset };
    QDate Date;
    QTime Time;
    TZone Zone = NoTime;
    int OffsetSecs = 0;

    // The instant of a Utc or Offset text, in milliseconds since the epoch.
    qint64 EpochMSecs() const
    {
        constexpr qint64 kJulianDayOfEpoch = 2440588;
        return (Date.toJulianDay() - kJulianDayOfEpoch) * 86400000 + Time.msecsSinceStartOfDay()
               - qint64(OffsetSecs) * 1000;
    }
};

// Parses a trimmed text; `digit` gives a character's decimal value or -1.
template<typename Char, typename Digit>
bool ParseIsoText(const Char *text, qsizetype size, TIsoParts &out, Digit digit)
{
    qsizetype pos = 0;
    // Inlined where used: called out of line, the steps cost more than the text's reading.
    const auto digits = [&](int count, int &value) __attribute__((always_inline)) {
        if (pos + count > size)
            return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const int d = digit(text[pos + i]);
            if (d < 0)
                return false;
            value = value * 10 + d;
        }
        pos += count;
        return true;
    };
    const auto take = [&](char c) __attribute__((always_inline)) {
        if (pos < size && text[pos] == static_cast<Char>(c)) {
            ++pos;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0;
    if (!digits(4, year) || !take('-') || !digits(2, month) || !take('-') || !digits(2, day))
        return false;
    out.Date = QDate(year, month, day);
    if (!out.Date.isValid())
        return false;
    if (pos == size) {
        out.Zone = TIsoParts::NoTime;
        return true;
    }
    if (!take('T') && !take('t') && !take(' '))
        return false;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!digits(2, hour) || !take(':') || !digits(2, minute))
        return false;
    if (take(':')) {
        if (!digits(2, second))
            return false;
        if (take('.') || take(',')) {
            int scale = 100, places = 0;
            while (pos < size && digit(text[pos]) >= 0) {
                if (places < 3)
                    ms += digit(text[pos]) * scale;
                scale /= 10;
                ++places;
                ++pos;
            }
            if (places == 0)
                return false;
        }
    }
    out.Time = QTime(hour, minute, second, ms);
    if (!out.Time.isValid())
        return false;
    if (pos == size) {
        out.Zone = TIsoParts::Local;
        return true;
    }
    if (take('Z') || take('z')) {
        out.Zone = TIsoParts::Utc;
        out.OffsetSecs = 0;
        return pos == size;
    }
    const Char sign = text[pos];
    if (sign != static_cast<Char>('+') && sign != static_cast<Char>('-'))
        return false;
    ++pos;
    int offHours = 0, offMinutes = 0;
    if (!digits(2, offHours))
        return false;
    take(':');
    if (pos < size && !digits(2, offMinutes))
        return false;
    if (pos != size || offHours > 23 || offMinutes > 59)
        return false;
    out.Zone = TIsoParts::Offset;
    out.OffsetSecs = (offHours * 3600 + offMinutes * 60) * (sign == static_cast<Char>('-') ? -1 : 1);
    return true;
}

bool ParseIso(QStringView text, TIsoParts &out)
{
    text = text.trimmed();
    return ParseIsoText(text.data(), text.size(), out, [](QChar c) { return c.isDigit() ? c.digitValue() : -1; });
}

// UTF-8 straight from the JSON text. A text the ASCII reading refuses that holds other than ASCII
// is read again through QString, so that spaces and digits are told apart exactly as there (the
// ASCII reading takes no byte past 0x7f, so it never accepts a text QString would read otherwise).
bool ParseIso(std::string_view text, TIsoParts &out)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::string_view trimmed = text;
    while (!trimmed.empty() && space(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && space(trimmed.back()))
        trimmed.remove_suffix(1);
    if (ParseIsoText(trimmed.data(), static_cast<qsizetype>(trimmed.size()), out,
                     [](char c) __attribute__((always_inline)) { return c >= '0' && c <= '9' ? c - '0' : -1; }))
        return true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return ParseIso(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), out);
    return false;
}

// The instant of a date-time text exactly as the service writes one ("2024-05-01T10:00:00.000-04:00",
// or with "Z" for UTC), read in one pass; false for any other text, which ParseIso then reads.
// Where it answers, it gives the instant ParseIso's parts give.
bool ServiceInstant(const char *t, size_t size, qint64 &epoch)
{
    if (size != 24 && size != 29)
        return false;
    unsigned bad = 0;
    const auto digits2 = [&](int at) __attribute__((always_inline)) {
        const unsigned a = static_cast<unsigned char>(t[at]) - '0';
        const unsigned b = static_cast<unsigned char>(t[at + 1]) - '0';
        bad |= static_cast<unsigned>(a > 9) | static_cast<unsigned>(b > 9);
        return static_cast<int>(a * 10 + b);
    };
    const int year = digits2(0) * 100 + digits2(2);
    const int month = digits2(5);
    const int day = digits2(8);
    const int hour = digits2(11);
    const int minute = digits2(14);
    const int second = digits2(17);
    const int ms = digits2(20) * 10 + (static_cast<unsigned char>(t[22]) - '0');
    bad |= static_cast<unsigned>(static_cast<unsigned char>(t[22]) - '0' > 9);
    if (bad != 0 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.')
        return false;
    int offsetSecs = 0;
    if (size == 24) {
        if (t[23] != 'Z')
            return false;
    } else {
        const char sign = t[23];
        const int offHours = digits2(24);
        const int offMinutes = digits2(27);
        if (bad != 0 || (sign != '+' && sign != '-') || t[26] != ':' || offHours > 23 || offMinutes > 59)
            return false;
        offsetSecs = (offHours * 3600 + offMinutes * 60) * (sign == '-' ? -1 : 1);
    }
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month] + (month == 2 && leap)
        || hour > 23 || minute > 59 || second > 59)
        return false;
    // Days since 1970-01-01 of the proleptic Gregorian date, counted from March so that the leap day
    // ends the year.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 days = qint64(era) * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    epoch = days * 86400000 + ((hour * 60 + minute) * 60 + second) * 1000 + ms - qint64(offsetSecs) * 1000;
    return true;
}

// One text as local time, each conversion asking the system (a single row's worth).
QDateTime IsoToLocal(const TIsoParts &parts)
{
    switch (parts.Zone) {
    case TIsoParts::NoTime: return parts.Date.startOfDay();
    case TIsoParts::Local: return QDateTime(parts.Date, parts.Time, Qt::LocalTime);
    case TIsoParts::Utc:
    case TIsoParts::Offset: return QDateTime::fromMSecsSinceEpoch(parts.EpochMSecs(), Qt::LocalTime);
    }
    return {};
}

// Date texts of one load. A date-time column keeps instants, so a text with "Z" or an offset is
// its instant without asking the system anything. A text in local time (or a date column's day
// of an instant) needs the zone's offset, and each question to the system about the local zone
// costs a look at the zone file; a load reads thousands of dates that share a few days, so within
// one load (the zone does not change meanwhile) this keeps the UTC offset at the start of each UTC
// day asked about. A day whose offset is the same from two days before it to three days after it
// holds no change of offset near it: there an instant's local time is the instant plus that
// offset, and no local time is ambiguous. Any other day (around a change to or from daylight
// saving time) asks the system per text, exactly as a single conversion does.
class TLoadDates
{
public:
    // The instant of a date-time text, when it is known without asking the system; false for a
    // text the system must place (a local time near a change of offset, a date alone).
    bool Instant(const TIsoParts &parts, qint64 &epoch)
    {
        switch (parts.Zone) {
        case TIsoParts::Utc:
        case TIsoParts::Offset:
            epoch = parts.EpochMSecs();
            return true;
        case TIsoParts::Local: {
            const qint64 wall = (parts.Date.toJulianDay() - kJulianDayOfEpoch) * kDay + parts.Time.msecsSinceStartOfDay();
            int offset = 0;
            if (!PlainOffset(wall, offset))
                return false;
            epoch = wall - qint64(offset) * 1000;
            return true;
        }
        case TIsoParts::NoTime: return false;
        }
        return false;
    }

    // The local date-time of a text that Instant did not place.
    QDateTime Local(const TIsoParts &parts)
    {
        if (parts.Zone != TIsoParts::NoTime)
            return IsoToLocal(parts);
        if (const auto it = FDays.find(parts.Date.toJulianDay()); it != FDays.end())
            return it->second;
        QDateTime made = parts.Date.startOfDay();
        FDays.emplace(parts.Date.toJulianDay(), made);
        return made;
    }

    // The local date of a text: on a plain day without making a date-time.
    QDate LocalDate(const TIsoParts &parts)
    {
        qint64 epoch = 0;
        int offset = 0;
        switch (parts.Zone) {
        case TIsoParts::Local:   // a local time on a plain day is its own date
            if (Instant(parts, epoch))
                return parts.Date;
            break;
        case TIsoParts::Utc:
        case TIsoParts::Offset:
            epoch = parts.EpochMSecs();
            if (PlainOffset(epoch, offset))
                return QDate::fromJulianDay(FloorDiv(epoch + qint64(offset) * 1000, kDay) + kJulianDayOfEpoch);
            break;
        case TIsoParts::NoTime: break;
        }
        return Local(parts).date();
    }

private:
    static constexpr qint64 kDay = 86400000;
    static constexpr qint64 kJulianDayOfEpoch = 2440588;

    static qint64 FloorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    int OffsetAtDayStart(qint64 day)
    {
        auto it = FDayOffsets.find(day);
        if (it == FDayOffsets.end())
            it = FDayOffsets.emplace(day, QDateTime::fromMSecsSinceEpoch(day * kDay, Qt::LocalTime).offsetFromUtc()).first;
        return it->second;
    }

    bool PlainOffset(qint64 epoch, int &offset)
    {
        const qint64 day = FloorDiv(epoch, kDay);
        if (day == FLastDay) {
            offset = FLastOffset;
            return FLastPlain;
        }
        FLastDay = day;
        auto it = FPlainDays.find(day);
        if (it == FPlainDays.end()) {
            int dayOffset = 0;
            const bool plain = PlainDay(day, dayOffset);
            it = FPlainDays.emplace(day, std::pair{dayOffset, plain}).first;
        }
        FLastOffset = it->second.first;
        FLastPlain = it->second.second;
        offset = FLastOffset;
        return FLastPlain;
    }

    bool PlainDay(qint64 day, int &offset)
    {
        offset = OffsetAtDayStart(day);
        for (qint64 near = day - 2; near <= day + 3; ++near)
            if (OffsetAtDayStart(near) != offset)
                return false;
        return true;
    }

    qint64 FLastDay = std::numeric_limits<qint64>::min();
    int FLastOffset = 0;
    bool FLastPlain = false;
    std::unordered_map<qint64, int> FDayOffsets;
    std::unordered_map<qint64, std::pair<int, bool>> FPlainDays;   // day: its offset, and whether plain
    std::unordered_map<qint64, QDateTime> FDays;
};

} // namespace

// --- the readers ---------------------------------------------------------------------------------

// Reads server rows into the table through a loader, which keeps the rows apart until the whole
// text was read: a reader that fails leaves the table as it was. The fast reader (general = false)
// takes exactly the scalar token rules; the general reader also reads blob columns and
// never refuses a value: one that does not fit its field leaves the field empty, and an object or
// array value is kept as its JSON text in a text field.
//
// Every token of the text is read (values without a field too) and nothing may follow the rows,
// so a text the reader takes is valid JSON throughout.
class TRowReader
{
public:
    TRowReader(TTVBridgeTable &table, bool general, const std::unordered_set<qint64> *skip)
        : FTable(table), FGeneral(general), FSkip(skip)
    {
        for (int i = 0; i < table.FieldCount(); ++i) {
            TField &f = table.Fields(i);
            if (f.FieldKind() != fkData)
                continue;
            TColumn column{i, IsIdName(f.FieldName()), KindOf(f.DataType())};
            StoreOf(f.DataType(), column);
            FColumns.emplace(f.FieldName().toUpper().toStdString(), column);
        }
    }

    // Reads the rows; replace: they take the place of the table's rows, else they follow them.
    // The number of rows kept.
    int Run(const QByteArray &padded, bool replace)
    {
        TMemTableLoader loader(FTable, replace ? TMemTableLoader::TMode::Replace : TMemTableLoader::TMode::Append);
        FLoader = &loader;
        for (auto &[name, column] : FColumns) {
            column.Staged = loader.StagedColumn(column.Field);
            if (!column.Staged || FGeneral)
                column.Store = TStore::None;
        }
        TJsonParserLease lease;
        od::document doc = TJsonParserLease::Parser().iterate(JsonPaddedView(padded));
        FDoc = &doc;
        FBegin = padded.constData();
        FEnd = padded.constData() + padded.capacity();
        FSize = padded.size();
        const od::json_type type = doc.type().value();
        switch (type) {
        case od::json_type::array:
            ReadArray(doc.get_array().value());
            break;
        case od::json_type::object:
            ReadRow(doc.get_object().value());
            break;
        case od::json_type::number:
            doc.get_number().value();
            break;
        case od::json_type::string:
            doc.get_string().value();
            break;
        case od::json_type::boolean:
            doc.get_bool().value();
            break;
        case od::json_type::null:
            if (!doc.is_null().value())
                throw EReader("not JSON");
            break;
        }
        if (type == od::json_type::array || type == od::json_type::object) {
            const char *next = nullptr;
            if (doc.current_location().get(next) == simdjson::SUCCESS)
                throw EReader("text after the rows");
        }
        FLoader = nullptr;
        FDoc = nullptr;
        return loader.Commit();
    }

private:
    // What a column takes, worked out once for the load.
    enum class TKind : std::uint8_t { Text, Integer, Money, Float, Boolean, Date, Time, DateTime, Binary };
    // How a value of the column's own kind goes straight into its staged column (the fast reader
    // only); None: every value through the loader's setters.
    enum class TStore : std::uint8_t { None, Text, Integer, Boolean, Float, Single, Money, Instant };
    struct TColumn
    {
        int Field;
        bool IsId;
        TKind Kind;
        TStore Store = TStore::None;
        qint64 Min = 0;   // the whole numbers an integer column stores as they are
        qint64 Max = 0;
        memtable::TColumn *Staged = nullptr;   // set for each load
    };

    static void StoreOf(TFieldType type, TColumn &column)
    {
        const auto range = [&column](qint64 min, qint64 max) {
            column.Store = TStore::Integer;
            column.Min = min;
            column.Max = max;
        };
        switch (type) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftWideMemo: column.Store = TStore::Text; return;
        case ftLargeint: range(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()); return;
        case ftInteger:
        case ftAutoInc: range(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()); return;
        case ftSmallint: range(-32768, 32767); return;
        case ftWord: range(0, 65535); return;
        case ftBoolean: column.Store = TStore::Boolean; return;
        case ftFloat: column.Store = TStore::Float; return;
        case ftSingle: column.Store = TStore::Single; return;
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: column.Store = TStore::Money; return;
        case ftDateTime:
        case ftTimeStamp: column.Store = TStore::Instant; return;
        default: column.Store = TStore::None; return;
        }
    }

    static TKind KindOf(TFieldType type)
    {
        if (IsStringType(type))
            return TKind::Text;
        if (IsIntegerType(type))
            return TKind::Integer;
        if (IsMoneyType(type))
            return TKind::Money;
        if (IsFloatType(type))
            return TKind::Float;
        if (IsBinaryType(type))
            return TKind::Binary;
        switch (type) {
        case ftDate: return TKind::Date;
        case ftTime: return TKind::Time;
        case ftDateTime:
        case ftTimeStamp: return TKind::DateTime;
        default: return TKind::Boolean;
        }
    }

    // Rows of one body name their members in the same order: the column found for the member in
    // the same place of the row before is checked first, inline.
    // The member's name is compared as it stands in the body, without unescaping it, when the
    // name remembered for its place has nothing an escape could spell.
    __attribute__((always_inline)) const TColumn *Find(od::field &member, size_t place)
    {
        if (place < FRecentCount) {
            const TRecentMember &recent = FRecent[place];
            if (recent.Plain && recent.Spelled(member.key().raw(), FEnd))
                return recent.Column;
        }
        return FindAgain(member, place);
    }

    // The member was not the one expected in its place: looked up by its name, and remembered.
    __attribute__((noinline)) const TColumn *FindAgain(od::field &member, size_t place)
    {
        const std::string_view key = member.unescaped_key().value();
        if (place < FRecent.size() && FRecent[place].Key == key)
            return FRecent[place].Column;
        const TColumn *column = FindByName(key);
        if (place >= FRecent.size())
            FRecent.resize(place + 1);
        FRecentCount = FRecent.size();
        FRecent[place].Remember(key, column);
        return column;
    }

    // After the first rows of the body's outer list, room for about as many rows as the body
    // holds at their size, so that the columns are not moved as they grow.
    void ReserveByFirstRows(qsizetype rowsRead)
    {
        const char *at = nullptr;
        if (!FDoc || FDoc->current_location().get(at) != simdjson::SUCCESS || at <= FBegin)
            return;
        const qsizetype used = at - FBegin;
        const qsizetype estimate = FSize / std::max<qsizetype>(1, used / rowsRead);
        FLoader->ReserveRows(FLoader->RowCount() + (estimate - rowsRead) + estimate / 32);
    }

    const TColumn *FindByName(std::string_view key)
    {
        FKey.assign(key);
        for (char &c : FKey)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const auto it = FColumns.find(FKey);
        return it == FColumns.end() ? nullptr : &it->second;
    }

    // Reads a scalar that no field takes, so that it is checked as any other.
    static void SkipScalar(od::value &value, od::json_type type)
    {
        switch (type) {
        case od::json_type::number:
            value.get_double().value();
            return;
        case od::json_type::string:
            value.get_string().value();
            return;
        case od::json_type::boolean:
            value.get_bool().value();
            return;
        case od::json_type::null:
            if (!value.is_null().value())
                throw EReader("not JSON");
            return;
        case od::json_type::object:
        case od::json_type::array:
            return;
        }
    }

    void ReadArray(od::array array)
    {
        const bool outer = FDepth++ == 0;
        qsizetype rows = 0;
        for (auto element : array) {
            od::value value = element.value();
            const od::json_type type = value.type().value();
            switch (type) {
            case od::json_type::object:
                ReadRow(value.get_object().value());
                if (outer && ++rows == kRowsBeforeReserve)
                    ReserveByFirstRows(rows);
                break;
            case od::json_type::array:
                ReadArray(value.get_array().value());
                break;
            case od::json_type::number:
            case od::json_type::string:
            case od::json_type::boolean:
            case od::json_type::null:
                SkipScalar(value, type);
                break;
            }
        }
        --FDepth;
    }

    void ReadRow(od::object row)
    {
        TMemTableLoader &loader = *FLoader;
        const quint32 slot = loader.BeginRow();
        qint64 rowId = 0;
        size_t place = 0;
        for (auto result : row) {
            // The member in place: copied out of the result, its parts were written and read back
            // in sizes that stall the processor's store forwarding on every member.
            if (const simdjson::error_code error = result.error())
                throw simdjson::simdjson_error(error);
            od::field &member = const_cast<od::field &>(result.value_unsafe());
            const TColumn *column = Find(member, place++);
            od::value &value = member.value();
            if (column && column->Store != TStore::None && Store(*column, value, slot, rowId))
                continue;
            const od::json_type type = value.type().value();
            if (type == od::json_type::object || type == od::json_type::array) {
                if (!FGeneral)
                    throw EReader("non-scalar value");
                const std::string_view raw = type == od::json_type::object
                                                 ? value.get_object().value().raw_json().value()
                                                 : value.get_array().value().raw_json().value();
                if (column && column->Kind == TKind::Text)
                    loader.SetText(column->Field, Utf8Text(raw));
                continue;
            }
            if (!column || type == od::json_type::null) {
                SkipScalar(value, type);
                continue;
            }
            if (!FGeneral) {
                ReadValue(*column, value, type, rowId);
                continue;
            }
            try {
                ReadValue(*column, value, type, rowId);
            } catch (const EDatabaseError &) {   // does not fit the field: left empty
            } catch (const ECurrencyError &) {
            }
        }
        if (FSkip && rowId != 0 && FSkip->count(rowId))
            loader.DropRow();
        else
            loader.EndRow();
    }

    // Writes a value of the column's own kind straight into its staged column, as the loader's
    // setter of that kind stores it; false, with the value left unread, for any other value (a
    // null, another type, a text with escapes, a date-time in another form), which the per-value
    // path reads.
    __attribute__((always_inline)) bool Store(const TColumn &column, od::value &value, quint32 slot, qint64 &rowId)
    {
        memtable::TColumn &staged = *column.Staged;
        switch (column.Store) {
        case TStore::Text: {
            const char *token = value.raw_json_token().data();
            if (*token != '"')
                return false;
            // A text taken from the body is left unread: the step to the next member skips it, as
            // it skips any value not read.
            if (const char *end = PlainStringEnd(token + 1)) {
                staged.LoadTextUtf8(slot, token + 1, static_cast<size_t>(end - token - 1), true);
            } else {   // unescaped by the parser, into its own buffer
                const std::string_view text = value.get_string().value();
                staged.LoadTextUtf8(slot, text.data(), text.size(), false);
            }
            return true;
        }
        case TStore::Instant: {
            const char *token = value.raw_json_token().data();
            const char *end = *token == '"' ? PlainStringEnd(token + 1) : nullptr;
            qint64 epoch = 0;
            if (!end || !ServiceInstant(token + 1, static_cast<size_t>(end - token - 1), epoch))
                return false;
            staged.LoadInstant(slot, epoch);   // left unread, as a text is
            return true;
        }
        case TStore::Integer: {
            std::int64_t whole = 0;
            if (value.get_int64().get(whole) != simdjson::SUCCESS)
                return false;
            if (column.IsId)
                rowId = whole;
            if (whole >= column.Min && whole <= column.Max)
                staged.LoadInteger(slot, whole);
            else
                FLoader->SetInteger(column.Field, whole);   // converts it, or says why it cannot
            return true;
        }
        case TStore::Boolean: {
            bool on = false;
            if (value.get_bool().get(on) != simdjson::SUCCESS)
                return false;
            staged.LoadInteger(slot, on ? 1 : 0);
            return true;
        }
        case TStore::Float:
        case TStore::Single: {
            // As ReadNumber reads it: a whole number first ("-0" is 0), else a double.
            std::int64_t whole = 0;
            double number = 0;
            if (value.get_int64().get(whole) == simdjson::SUCCESS) {
                if (column.IsId)
                    rowId = whole;
                number = static_cast<double>(whole);
            } else if (value.get_double().get(number) != simdjson::SUCCESS) {
                return false;
            }
            staged.LoadFloat(slot, column.Store == TStore::Single ? static_cast<double>(static_cast<float>(number)) : number);
            return true;
        }
        case TStore::Money: {
            const std::string_view raw = TrimToken(value.raw_json_token());
            if (IsDecimalNumber(raw)) {   // left for the step to the next member to skip
                const auto money = Currency::FromJsonText(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
                if (!money)
                    return false;
                staged.LoadInteger(slot, money->Raw());
                return true;
            }
            std::int64_t whole = 0;
            if (value.get_int64().get(whole) == simdjson::SUCCESS) {
                if (column.IsId)
                    rowId = whole;
                staged.LoadInteger(slot, Currency::FromUnits(whole).Raw());
                return true;
            }
            double number = 0;   // read so that a token that is not a JSON number never gets in
            if (value.get_double().get(number) != simdjson::SUCCESS)
                return false;
            const auto money = Currency::FromJsonText(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
            if (!money)
                throw EDatabaseError(QStringLiteral("'%1' is not an amount.").arg(Utf8Text(raw)));
            staged.LoadInteger(slot, money->Raw());
            return true;
        }
        case TStore::None: return false;
        }
        return false;
    }

    // True for a JSON number with a fraction and without an exponent ("-"? (0 | [1-9][0-9]*) "."
    // [0-9]+), as nearly every amount is written: checked here, it need not be read as a double.
    static bool IsDecimalNumber(std::string_view token)
    {
        const auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
        size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
        const size_t whole = i;
        while (i < token.size() && digit(token[i]))
            ++i;
        if (i == whole || (token[whole] == '0' && i - whole > 1) || i + 1 >= token.size() || token[i] != '.')
            return false;
        for (++i; i < token.size(); ++i)
            if (!digit(token[i]))
                return false;
        return true;
    }

    // The closing quote of a string's text that holds no escape, or null at its first backslash.
    // `text` starts after the opening quote in a body that simdjson checked and padded, so the
    // quote is there and the 16 bytes read from any place before it are within the padding.
    static const char *PlainStringEnd(const char *text)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        for (;; text += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
            const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
            const auto backslashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
            if ((quotes | backslashes) != 0) {
                const int first = __builtin_ctz(quotes | backslashes);
                return (quotes >> first) & 1 ? text + first : nullptr;
            }
        }
#else
        for (;; ++text) {
            if (*text == '"')
                return text;
            if (*text == '\\')
                return nullptr;
        }
#endif
    }

    void ReadValue(const TColumn &column, od::value &value, od::json_type type, qint64 &rowId)
    {
        switch (type) {
        case od::json_type::number:
            ReadNumber(column, value, rowId);
            return;
        case od::json_type::string:
            ReadText(column, StringOf(value), rowId);
            return;
        case od::json_type::boolean:
            FLoader->SetBoolean(column.Field, value.get_bool().value());
            return;
        case od::json_type::null:
        case od::json_type::object:
        case od::json_type::array:
            return;
        }
    }

    void ReadNumber(const TColumn &column, od::value &value, qint64 &rowId)
    {
        TMemTableLoader &loader = *FLoader;
        // The token's text only for the columns that may take it as text; a whole number is read
        // once (a value that is not one is left unread for the double below).
        const bool keepsText = column.Kind != TKind::Integer && column.Kind != TKind::Float;
        const std::string_view raw = keepsText ? TrimToken(value.raw_json_token()) : std::string_view();
        std::int64_t parsed = 0;
        if (value.get_int64().get(parsed) == simdjson::SUCCESS) {
            const qint64 whole = parsed;
            if (column.IsId)
                rowId = whole;
            switch (column.Kind) {
            case TKind::Integer: loader.SetInteger(column.Field, whole); return;
            case TKind::Money: loader.SetCurrency(column.Field, Currency::FromUnits(whole)); return;
            case TKind::Float: loader.SetFloat(column.Field, static_cast<double>(whole)); return;
            default: loader.SetText(column.Field, Utf8Text(raw)); return;
            }
        }
        // A decimal number (or a whole one beyond 64 bits): money from its exact text, any other
        // field as a float. The number is read as a double in every case, so that a token that is
        // not a JSON number never gets in.
        const double number = value.get_double().value();
        if (column.Kind == TKind::Money) {
            const auto money = Currency::FromJsonText(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
            if (!money)
                throw EDatabaseError(QStringLiteral("'%1' is not an amount.").arg(Utf8Text(raw)));
            loader.SetCurrency(column.Field, *money);
            return;
        }
        if (column.Kind == TKind::Text) {
            loader.SetText(column.Field, Utf8Text(raw));
            return;
        }
        loader.SetFloat(column.Field, number);
    }

    void ReadText(const TColumn &column, std::string_view text, qint64 &rowId)
    {
        TMemTableLoader &loader = *FLoader;
        const TKind kind = column.Kind;
        if (kind == TKind::Date || kind == TKind::Time || kind == TKind::DateTime) {
            if (text.empty())
                return;
            if (kind == TKind::Time) {
                const QString s = Utf8Text(text);
                QTime time = QTime::fromString(s, Qt::ISODateWithMs);
                if (!time.isValid())
                    time = TTVBridgeTable::DateTimeFromJson(s).time();
                if (!time.isValid())
                    throw EDatabaseError(QStringLiteral("'%1' is not a time.").arg(s));
                loader.SetTime(column.Field, time);
                return;
            }
            TIsoParts parts;
            if (!ParseIso(text, parts))
                throw EDatabaseError(QStringLiteral("'%1' is not a date.").arg(Utf8Text(text)));
            if (kind == TKind::Date) {
                const QDate day = FDates.LocalDate(parts);
                if (!day.isValid())
                    throw EDatabaseError(QStringLiteral("'%1' is not a date.").arg(Utf8Text(text)));
                loader.SetDate(column.Field, day);
                return;
            }
            qint64 epoch = 0;
            if (FDates.Instant(parts, epoch)) {
                loader.SetInstant(column.Field, epoch);
                return;
            }
            const QDateTime when = FDates.Local(parts);
            if (!when.isValid())
                throw EDatabaseError(QStringLiteral("'%1' is not a date.").arg(Utf8Text(text)));
            loader.SetDateTime(column.Field, when);
            return;
        }
        if (kind == TKind::Binary) {
            loader.SetBytes(column.Field, QByteArray::fromBase64(QByteArray(text.data(), static_cast<qsizetype>(text.size()))));
            return;
        }
        // Straight into the table's storage, which keeps texts that repeat down a column once.
        loader.SetTextUtf8(column.Field, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        if (column.IsId && FGeneral)
            rowId = IdOf(loader.Value(column.Field));
    }

    // A string value's text. One without a backslash is its span of the body between the quotes
    // (nothing to unescape, and the body was checked as UTF-8 before the walk), so it is not
    // copied out first; one with escapes is unescaped by the parser.
    static std::string_view StringOf(od::value &value)
    {
        const std::string_view token = TrimToken(value.raw_json_token());
        if (token.size() >= 2 && std::memchr(token.data() + 1, '\\', token.size() - 2) == nullptr) {
            value.get_raw_json_string().value();   // steps past the value
            return token.substr(1, token.size() - 2);
        }
        return value.get_string().value();
    }

    // The ID a value read into the ID field stands for (as the field's AsLargeInt reads it); 0 when
    // it is not a number.
    static qint64 IdOf(const QVariant &value)
    {
        if (value.metaType().id() == QMetaType::Double)
            return std::llround(value.toDouble());
        bool ok = false;
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        return ok ? id : 0;
    }

    TTVBridgeTable &FTable;
    bool FGeneral;
    const std::unordered_set<qint64> *FSkip;
    std::unordered_map<std::string, TColumn> FColumns;
    // The member found in one place of the row before.
    struct TRecentMember
    {
        std::string Key;
        const TColumn *Column = nullptr;
        bool Plain = false;   // no backslash or quote: the body spells it as it is
        // A plain name of up to 31 bytes and its closing quote, zero-filled, and one bit for each
        // of those bytes: compared with the body's bytes 32 at a time.
        alignas(16) char Spelling[32] = {};
        std::uint32_t Mask = 0;

        void Remember(std::string_view key, const TColumn *column)
        {
            Key.assign(key);
            Column = column;
            Plain = key.find_first_of("\\\"") == std::string_view::npos;
            std::memset(Spelling, 0, sizeof Spelling);
            Mask = 0;
            if (Plain && key.size() < sizeof Spelling) {
                std::memcpy(Spelling, key.data(), key.size());
                Spelling[key.size()] = '"';
                Mask = key.size() + 1 == 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << (key.size() + 1)) - 1;
            }
        }

        // True when the raw name (after its opening quote, in a body that ends at `end` with its
        // padding) is this one.
        bool Spelled(const char *raw, const char *end) const
        {
#if defined(__SSE2__)
            // The padding after the body leaves room for 32 bytes from any name in it.
            if (Mask != 0 && end - raw >= 32) {
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + 16));
                const auto same =
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i *>(Spelling)))))
                    | static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i *>(Spelling + 16)))))
                          << 16;
                return (same & Mask) == Mask;
            }
#endif
            return od::raw_json_string(reinterpret_cast<const uint8_t *>(raw)).unsafe_is_equal(static_cast<size_t>(end - raw), Key);
        }
    };
    static constexpr qsizetype kRowsBeforeReserve = 64;

    std::string FKey;
    std::vector<TRecentMember> FRecent;
    size_t FRecentCount = 0;   // FRecent.size(), kept at hand
    od::document *FDoc = nullptr;
    const char *FBegin = nullptr;
    const char *FEnd = nullptr;   // the end of the body's padding
    qsizetype FSize = 0;
    int FDepth = 0;
    TMemTableLoader *FLoader = nullptr;
    TLoadDates FDates;
};

// --- TTVBridgeTable ------------------------------------------------------------------------------

TTVBridgeTable::TTVBridgeTable(QObject *owner) : TMemTable(owner) {}

TTVBridgeTable::~TTVBridgeTable() = default;

QString TTVBridgeTable::DataPath() const
{
    return QStringLiteral("/v1/data/%1?partner=%2")
        .arg(FResource, QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId)));
}

QString TTVBridgeTable::RowPath(qint64 id) const
{
    return QStringLiteral("/v1/data/%1/%2?partner=%3")
        .arg(FResource)
        .arg(id)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId)));
}

QString TTVBridgeTable::LoadPath() const
{
    QString path = DataPath();
    if (!FFilterName.isEmpty()) {
        path += QLatin1String("&filter=") + FFilterName;
        if (!FFilterArg.isEmpty())
            path += QLatin1String("&arg=") + QString::fromLatin1(QUrl::toPercentEncoding(FFilterArg));
    }
    return path;
}

qint64 TTVBridgeTable::RowId() const
{
    TField *id = FindField(QStringLiteral("ID"));
    if (!id || !Active() || (State() == dsBrowse && IsEmpty()))
        return 0;
    return id->AsLargeInt();
}

qint64 TTVBridgeTable::MaxStoredId() const
{
    TField *id = FindField(QStringLiteral("ID"));
    if (!id)
        return 0;
    TMemTable all;   // a second cursor over every stored row: no master, no filter
    all.CloneCursor(const_cast<TTVBridgeTable &>(*this));
    const QVariant max = all.Max(id->FieldName());
    return max.isValid() ? max.toLongLong() : 0;
}

int TTVBridgeTable::StoredRowCount() const
{
    TMemTable all;
    all.CloneCursor(const_cast<TTVBridgeTable &>(*this));
    return all.RecordCount();
}

// --- opening and loading -------------------------------------------------------------------------

void TTVBridgeTable::InternalOpen()
{
    TMemTable::InternalOpen();
    if (FLoading || FResource.isEmpty())
        return;
    // Fetched before the table counts as open, so a failure leaves it closed. The rows go in once
    // the table is open, ahead of the AfterOpen handler.
    FPendingBody = RowsAnswer(BridgeGetBytes(LoadPath()));
    try {
        CheckRowsAnswer(FPendingBody);
    } catch (...) {
        FPendingBody.clear();
        throw;
    }
    FUserAfterOpen = AfterOpen;
    AfterOpen = [this](TMemTable &table) {
        AfterOpen = std::exchange(FUserAfterOpen, nullptr);
        FinishOpenLoad();
        if (AfterOpen) {
            const TDataSetNotifyEvent handler = AfterOpen;
            handler(table);
        }
    };
}

void TTVBridgeTable::FinishOpenLoad()
{
    const QByteArray body = std::exchange(FPendingBody, QByteArray());
    try {
        TBridgeQuiet quiet(*this, qsRow);
        LoadAnswer(body);
        FOwnIds.clear();
        First();
    } catch (...) {
        Close();
        throw;
    }
}

void TTVBridgeTable::ReloadData()
{
    if (FResource.isEmpty())
        return;
    const QByteArray body = RowsAnswer(BridgeGetBytes(LoadPath()));
    CheckRowsAnswer(body);
    FullReload(body);
}

void TTVBridgeTable::CheckRowsAnswer(const QByteArray &utf8) const
{
    // The service answers a read with a list, "[]" when it holds no rows. A blank answer (a proxy's
    // empty page, a cut connection) or any other value is no list of rows: taking it for one would
    // empty the table.
    const QString name = FResource.isEmpty() ? objectName() : FResource;
    const char first = FirstNonBlank(utf8);
    if (first == 0)
        throw EDatabaseError(QStringLiteral("The cloud service sent an empty answer for the rows of %1.").arg(name));
    if (first != '[')
        throw EDatabaseError(
            QStringLiteral("The cloud service sent rows of %1 that cannot be read (not a list of rows).").arg(name));
}

void TTVBridgeTable::FullReload(const QByteArray &body)
{
    TBridgeQuiet quiet(*this, qsRow);
    if (!Active()) {
        TMemTable::Close();
        CreateDataSet();   // the loading flag keeps InternalOpen from fetching again
    }
    LoadAnswer(body);
    FOwnIds.clear();
    First();
}

void TTVBridgeTable::LoadAnswer(const QByteArray &body)
{
    try {
        LoadFromJson(body);
    } catch (const EDatabaseError &) {
        // The readers take UTF-8 alone; an answer with bytes that are not is read as its text
        // (each bad sequence a replacement character), which leaves the good answers' bytes as
        // they came.
        if (body.isValidUtf8())
            throw;
        LoadFromJson(QString::fromUtf8(body).toUtf8());
    }
}

bool TTVBridgeTable::FastReaderServes() const
{
    const TFieldDefs &defs = FieldDefs();
    for (const TFieldDef &def : defs) {
        if (def.Kind != fkData)
            continue;
        if (!FastKind(def.DataType))
            return false;
    }
    return true;
}

int TTVBridgeTable::RunReader(const QByteArray &padded, bool general, bool replace,
                              const std::unordered_set<qint64> *skip)
{
    TRowReader reader(*this, general, skip);
    return reader.Run(padded, replace);
}

void TTVBridgeTable::LoadFromJson(const QByteArray &utf8)
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
    TDetachMaster master(*this);
    TDetachIndex index(*this);
    SetLogChanges(false);
    TBridgeQuiet quiet(*this, qsScroll);
    TRequiredOff required(*this);
    if (FirstNonBlank(utf8) == 0) {
        EmptyDataSet();
        FLastReader = TReader::None;
        return;
    }
    const QByteArray padded = JsonPadded(utf8);
    // The readers put their rows in only once the whole text was read, so a failed read leaves
    // the table as it was. The fast reader reads every token of the text: what it takes is JSON.
    if (FastReaderServes()) {
        try {
            RunReader(padded, false, true, nullptr);
            FLastReader = TReader::Fast;
            return;
        } catch (const std::exception &) {   // read it again, as the general reader reads it
        }
    }
    // The general reader skips over the insides of object and array values, so the text is checked
    // whole first: one that is not JSON at all leaves the table as it was.
    const auto unreadable = [this](const char *why) {
        return EDatabaseError(QStringLiteral("The cloud service sent rows of %1 that cannot be read (%2).")
                                  .arg(FResource.isEmpty() ? objectName() : FResource, QString::fromUtf8(why)));
    };
    simdjson::dom::parser check;
    const simdjson::error_code error = check.parse(padded.constData(), static_cast<size_t>(padded.size()), false).error();
    if (error != simdjson::SUCCESS)
        throw unreadable(simdjson::error_message(error));
    // JSON the reader still cannot take (a lone true with blanks after it trips simdjson's reading
    // of a single value) is refused the same way.
    try {
        RunReader(padded, true, true, nullptr);
    } catch (const simdjson::simdjson_error &e) {
        throw unreadable(e.what());
    } catch (const EReader &e) {
        throw unreadable(e.what());
    }
    FLastReader = TReader::General;
}

// --- the row JSON --------------------------------------------------------------------------------

QString TTVBridgeTable::DateTimeToJson(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const QDateTime local = value.toLocalTime();
    int offset = local.offsetFromUtc();
    // An offset with seconds (a zone's local mean time, before it took standard time) has no
    // +hh:mm text that keeps the instant: such an instant goes out in UTC.
    if (offset % 60 != 0)
        return value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (offset == 0)
        return text + u'Z';
    const QChar sign = offset < 0 ? u'-' : u'+';
    offset = std::abs(offset) / 60;
    return text + sign + QStringLiteral("%1:%2").arg(offset / 60, 2, 10, QLatin1Char('0'))
                             .arg(offset % 60, 2, 10, QLatin1Char('0'));
}

QDateTime TTVBridgeTable::DateTimeFromJson(QStringView text)
{
    TIsoParts parts;
    if (!ParseIso(text, parts))
        return {};
    return IsoToLocal(parts);
}

QByteArray TTVBridgeTable::BlobToBase64(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    constexpr qsizetype kLine = 76;
    QByteArray out;
    out.reserve(plain.size() + plain.size() / kLine * 2);
    for (qsizetype i = 0; i < plain.size(); i += kLine) {
        if (i > 0)
            out += "\r\n";
        out.append(plain.constData() + i, std::min(kLine, plain.size() - i));
    }
    return out;
}

QString TTVBridgeTable::RowJson(bool omitNulls) const
{
    return FieldsJson(omitNulls ? TFieldsSent::InsertedRow : TFieldsSent::WholeRow);
}

QString TTVBridgeTable::ChangedJson() const
{
    return FieldsJson(TFieldsSent::Changed);
}

bool TTVBridgeTable::FieldChanged(const TField &field) const
{
    // Against the row as it was stored when the edit began. A null and an empty value differ: a
    // field cleared is a change the service must hear of.
    const QVariant now = field.AsVariant();
    const QVariant before = field.OldValue();
    const bool nowNull = !now.isValid() || now.isNull();
    const bool beforeNull = !before.isValid() || before.isNull();
    if (nowNull || beforeNull)
        return nowNull != beforeNull;
    return now != before;
}

QString TTVBridgeTable::FieldsJson(TFieldsSent which) const
{
    QString out;
    out.reserve(256);
    out += u'{';
    bool first = true;
    for (int i = 0; i < FieldCount(); ++i) {
        const TField &f = Fields(i);
        if (f.FieldKind() != fkData || !(f.ProviderFlags() & pfInUpdate) || IsIdName(f.FieldName()))
            continue;
        if (which == TFieldsSent::Changed && !FieldChanged(f))
            continue;
        const bool isNull = f.IsNull();
        if (isNull && which == TFieldsSent::InsertedRow)
            continue;
        if (!first)
            out += u',';
        first = false;
        AppendJsonQuoted(out, f.FieldName());
        out += u':';
        if (isNull) {
            out += QLatin1String("null");
            continue;
        }
        const TFieldType type = f.DataType();
        switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            out += QString::number(f.AsLargeInt());
            break;
        case ftBoolean:
            out += f.AsBoolean() ? QLatin1String("true") : QLatin1String("false");
            break;
        case ftFloat:
        case ftSingle: {
            const double d = f.AsFloat();
            out += std::isfinite(d) ? DoubleText(d) : QStringLiteral("null");
            break;
        }
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            out += f.AsCurrency().ToString();
            break;
        case ftDate:
            AppendJsonQuoted(out, DateTimeToJson(f.AsDate().startOfDay()));
            break;
        case ftTime:
            AppendJsonQuoted(out, f.AsTime().toString(QStringLiteral("HH:mm:ss.zzz")));
            break;
        case ftDateTime:
        case ftTimeStamp:
            AppendJsonQuoted(out, DateTimeToJson(f.AsDateTime()));
            break;
        case ftBlob:
        case ftGraphic:
        case ftBytes:
        case ftVarBytes:
            AppendJsonQuoted(out, QString::fromLatin1(BlobToBase64(f.AsBytes())));
            break;
        case ftMemo:
        case ftWideMemo:
            AppendJsonQuoted(out, UnwrapBase64Text(f.AsString()));
            break;
        case ftString:
        case ftWideString:
        case ftUnknown:
            AppendJsonQuoted(out, f.AsString());
            break;
        }
    }
    out += u'}';
    return out;
}

// --- write-through -------------------------------------------------------------------------------

void TTVBridgeTable::DoBeforePost()
{
    TMemTable::DoBeforePost();   // the BeforePost handler may stop the post
    if (FLoading || FResource.isEmpty())
        return;
    // The required check runs here, before anything reaches the service; the ID is the service's
    // to give, so an insert may leave it empty.
    for (int i = 0; i < FieldCount(); ++i) {
        const TField &f = Fields(i);
        if (!f.Required() || f.FieldKind() != fkData || IsIdName(f.FieldName()))
            continue;
        if (f.IsNull() || (IsStringType(f.DataType()) && f.AsString().isEmpty()))
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value.").arg(f.DisplayLabel()));
    }
    if (State() == dsInsert) {
        const QString json = RowJson(true);
        LastSentJSON = json;
        AdoptInsertReply(BridgeRequest(QStringLiteral("POST"), DataPath(), json));
        return;
    }
    // An edit carries the fields this edit changed and nothing else: the service keeps what other
    // workstations wrote into the rest of the row since this copy was loaded. An edit that changed
    // nothing has nothing to write.
    const QString json = ChangedJson();
    if (json == QLatin1String("{}"))
        return;
    LastSentJSON = json;
    TField *id = FindField(QStringLiteral("ID"));
    const qint64 rowId = id ? id->AsLargeInt() : 0;
    // A row of the service holds the ID the service gave it when it was loaded or inserted.
    TAVREL_CHECK(!id || rowId != 0, throw EDatabaseError(NoRowIdText(FResource)));
    try {
        BridgeRequest(QStringLiteral("PUT"), RowPath(rowId), json);
    } catch (const EBridgeHTTP &e) {
        if (e.Status != 404)
            throw;
        // The row is gone from the service: another workstation deleted it after this copy was
        // loaded. Nothing brings it back; the change stays in the edit, unsaved, and the user is
        // told why.
        throw EBridgeHTTP(e.Status,
                          QStringLiteral("This row is no longer on the cloud service (another computer may have "
                                         "deleted it), so the change was not saved (%1).")
                              .arg(e.Message()),
                          e.Body);
    }
}

void TTVBridgeTable::AdoptInsertReply(const QString &answer)
{
    // The new row is the service's once it has an ID: without one, a later edit or delete of it
    // could not name it. An answer without the ID (204, a blank 200, an object without it) is an
    // unsure write: the service may have stored the row or not. The row stays unsaved here, as
    // after a refusal, and the user is told to look before adding it again.
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    const QJsonObject row = doc.object();
    qint64 newId = 0;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (IsIdName(it.key()) && it.value().isDouble())
            newId = it.value().toInteger();
    TField *idField = FindField(QStringLiteral("ID"));
    if (idField && newId == 0)
        throw EDatabaseError(QStringLiteral("The cloud service did not answer with the ID of the new row of %1: the row "
                                            "may not have been saved, or it may have been. Reload to see whether it is "
                                            "there before adding it again.")
                                 .arg(FResource));
    if (idField) {
        idField->SetAsLargeInt(newId);
        FOwnIds.insert(newId);
    }
    for (auto it = row.begin(); it != row.end(); ++it) {
        TField *f = FindField(it.key());
        if (!f || f->FieldKind() != fkData || IsIdName(f->FieldName()))
            continue;
        const QJsonValue value = it.value();
        if (!f->IsNull() || value.isNull() || value.isUndefined())
            continue;
        switch (f->DataType()) {
        case ftString:
        case ftWideString:
            f->SetAsString(JsonValueText(value));
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
            if (value.isDouble())
                f->SetAsLargeInt(value.toInteger());
            break;
        case ftBoolean:
            f->SetAsBoolean(value.isBool() && value.toBool());
            break;
        default:
            break;   // other kinds keep their local value
        }
    }
}

void TTVBridgeTable::InternalDelete()
{
    if (FLoading || FResource.isEmpty()) {
        TMemTable::InternalDelete();
        return;
    }
    const qint64 id = RowId();
    qint64 clientId = 0;
    if (TField *client = FindField(QStringLiteral("CLIENT_ID")))
        clientId = client->AsString().trimmed().toLongLong();
    const QString reason = BridgeWithdrawReason();
    TAVREL_CHECK(!FindField(QStringLiteral("ID")) || id != 0, throw EDatabaseError(NoRowIdText(FResource)));
    BridgeRequest(QStringLiteral("DELETE"), RowPath(id), QString());
    TMemTable::InternalDelete();
    if (FResource.compare(u"TASKS", Qt::CaseInsensitive) == 0 && !reason.isEmpty()) {
        try {
            NotifyTaskWithdrawn(id, clientId, reason);
        } catch (...) {   // the listener's trouble is not the delete's
            LogSwallowed("uBridgeTable: TTVBridgeTable::InternalDelete");
        }
    }
}

void TTVBridgeTable::InternalRefresh()
{
    if (FResource.isEmpty() || FLoading) {
        TMemTable::InternalRefresh();
        return;
    }
    const qint64 id = RowId();
    ReloadData();
    if (id != 0)
        Locate(QStringLiteral("ID"), id);
}

// --- local changes without the service ----------------------------------------------------------

int TTVBridgeTable::PullNewer()
{
    if (FResource.isEmpty() || FNewerUnsupported || !Active() || FLoading || State() != dsBrowse)
        return 0;
    try {
        qint64 since = MaxStoredId();
        for (const qint64 own : FOwnIds)
            since = std::min(since, own - 1);
        QByteArray body;
        try {
            body = RowsAnswer(BridgeGetBytes(DataPath() + QStringLiteral("&filter=newid&arg=%1").arg(since)));
        } catch (const EBridgeHTTP &e) {
            if (e.Message().toLower().contains(QLatin1String("unknown filter")))
                FNewerUnsupported = true;
            return 0;
        }
        QByteArray trimmed = body.trimmed();
        if (!trimmed.isValidUtf8())   // read as its text, as a load reads it (a pull is small)
            trimmed = QString::fromUtf8(trimmed).toUtf8();
        if (trimmed.isEmpty() || trimmed == "[]") {
            FOwnIds.clear();
            return 0;
        }
        if (!trimmed.startsWith('['))
            return 0;   // no list of rows: nothing is appended
        if (!FastReaderServes()) {
            ReloadData();
            return 0;
        }
        int appended = 0;
        bool failed = false;
        {
            TBridgeQuiet quiet(*this, qsRow | qsCancel | qsScroll);
            TDetachMaster master(*this);
            TDetachIndex index(*this);
            TRequiredOff required(*this);
            SetLogChanges(false);
            const int before = StoredRowCount();
            try {
                RunReader(JsonPadded(trimmed), false, false, &FOwnIds);
            } catch (const std::exception &) {
                failed = true;
            }
            appended = StoredRowCount() - before;
        }
        FOwnIds.clear();
        if (failed) {
            ReloadData();   // whatever half of the rows went in, the table is whole again
            return 0;
        }
        return appended;
    } catch (...) {
        // The rows stay as they were; the next pull or load brings what is new.
        LogSwallowed("uBridgeTable: TTVBridgeTable::PullNewer");
        return 0;
    }
}

bool TTVBridgeTable::ApplyRemote(qint64 id, bool deleteRow, const QStringList &names, const QVariantList &values)
{
    if (FResource.isEmpty() || !Active() || FLoading || State() != dsBrowse || !FindField(QStringLiteral("ID")))
        return false;
    try {
        TBridgeQuiet quiet(*this, qsRow | qsCancel);
        TDetachMaster master(*this);
        const TBookmark here = GetBookmark();
        const auto back = [&] {
            if (!here.IsNull() && BookmarkValid(here))
                GotoBookmark(here);
        };
        if (!Locate(QStringLiteral("ID"), id))
            return false;
        if (deleteRow) {
            Delete();
            back();
            return true;
        }
        std::vector<std::pair<TField *, QVariant>> changes;
        for (int i = 0; i < names.size() && i < values.size(); ++i) {
            TField *f = FindField(names[i]);
            if (!f || f->FieldKind() != fkData)
                continue;
            if (f->AsString() != VariantText(values[i]))
                changes.emplace_back(f, values[i]);
        }
        if (changes.empty()) {
            back();
            return false;
        }
        try {
            Edit();
            for (auto &[field, value] : changes)
                field->SetAsVariant(value);
            Post();
        } catch (...) {
            LogSwallowed("uBridgeTable: TTVBridgeTable::ApplyRemote");
            Cancel();
            back();
            return false;
        }
        back();
        return true;
    } catch (...) {
        // The local copy keeps its row; the next load brings the other workstation's change.
        LogSwallowed("uBridgeTable: TTVBridgeTable::ApplyRemote");
        return false;
    }
}

bool TTVBridgeTable::AdoptServerRow(const QJsonObject &row, bool own, TRowMembers members)
{
    if (!Active() || FLoading || State() != dsBrowse)
        return false;
    if (!row.contains(QLatin1String("ID")))
        return false;
    bool whole = false;
    const qint64 id = JsonValueText(row.value(QLatin1String("ID"))).trimmed().toLongLong(&whole);
    if (!whole || id == 0)
        return false;

    TBridgeQuiet quiet(*this, qsRow | qsCancel);
    const TBookmark here = GetBookmark();
    bool added = false;
    {
        TDetachMaster master(*this);
        const bool found = Locate(QStringLiteral("ID"), id);
        try {
            if (found) {
                Edit();
            } else {
                Append();
                if (own)
                    added = FOwnIds.insert(id).second;
            }
            if (members == TRowMembers::Whole)
                ClearFieldsNotIn(row);
            for (auto it = row.begin(); it != row.end(); ++it) {
                TField *f = FindField(it.key());
                if (!f || f->FieldKind() != fkData)
                    continue;
                const QJsonValue value = it.value();
                if (value.isNull()) {
                    f->Clear();
                    continue;
                }
                const QString text = JsonValueText(value);
                const TFieldType type = f->DataType();
                if (IsIntegerType(type)) {
                    f->SetAsLargeInt(text.trimmed().toLongLong());
                } else if (type == ftBoolean) {
                    f->SetAsBoolean((value.isBool() && value.toBool())
                                    || text.compare(u"true", Qt::CaseInsensitive) == 0);
                } else if (IsMoneyType(type)) {
                    f->SetAsCurrency(Currency::TryParse(text.trimmed()).value_or(Currency()));
                } else if (IsFloatType(type)) {
                    f->SetAsFloat(text.trimmed().toDouble());
                } else if (IsDateTimeType(type)) {
                    if (text.isEmpty())
                        continue;
                    const QDateTime when = DateTimeFromJson(text);
                    if (!when.isValid())
                        throw EDatabaseError(QStringLiteral("'%1' is not a date.").arg(text));
                    if (type == ftDate)
                        f->SetAsDate(when.date());
                    else if (type == ftTime)
                        f->SetAsTime(when.time());
                    else
                        f->SetAsDateTime(when);
                } else if (IsBinaryType(type)) {
                    f->SetAsBytes(QByteArray::fromBase64(text.toLatin1()));
                } else {
                    f->SetAsString(text);
                }
            }
            Post();
        } catch (...) {
            Cancel();
            if (added)
                FOwnIds.erase(id);
            if (!here.IsNull() && BookmarkValid(here))
                GotoBookmark(here);
            throw;
        }
    }
    if (!here.IsNull() && BookmarkValid(here))
        GotoBookmark(here);
    return true;
}

void TTVBridgeTable::ClearFieldsNotIn(const QJsonObject &row)
{
    QSet<QString> named;
    named.reserve(row.size());
    for (auto it = row.begin(); it != row.end(); ++it)
        named.insert(it.key().toUpper());
    for (int i = 0; i < FieldCount(); ++i) {
        TField &f = Fields(i);
        if (f.FieldKind() != fkData || !(f.ProviderFlags() & pfInUpdate) || IsIdName(f.FieldName()))
            continue;
        if (!named.contains(f.FieldName().toUpper()) && !f.IsNull())
            f.Clear();
    }
}

void TTVBridgeTable::AdoptRows(TMemTable *source)
{
    if (!source || !source->Active())
        return;
    TBridgeQuiet quiet(*this, qsRow);
    source->DisableControls();
    const bool filtered = source->Filtered();
    const TBookmark position = source->GetBookmark();
    try {
        if (!Active())
            CreateDataSet();
        else
            EmptyDataSet();
        {
            TDetachIndex index(*this);
            SetLogChanges(false);
            // Every row the source holds: its filter and its master link are lifted meanwhile.
            TDetachMaster sourceMaster(*source);
            source->SetFiltered(false);
            AppendRowsFrom(*source);
            source->SetFiltered(filtered);
        }
        First();
    } catch (...) {
        source->SetFiltered(filtered);
        source->EnableControls();
        throw;
    }
    if (!position.IsNull() && source->BookmarkValid(position))
        source->GotoBookmark(position);
    source->EnableControls();
}

bool TTVBridgeTable::ForgetRow(qint64 id)
{
    if (!Active() || FLoading || id == 0 || State() != dsBrowse)
        return false;
    TBridgeQuiet quiet(*this, qsDelete);
    TDetachMaster master(*this);
    if (!Locate(QStringLiteral("ID"), id))
        return false;
    Delete();
    return true;
}

QJsonArray TTVBridgeTable::ServerRowsAt(const QString &path) const
{
    const QByteArray body = RowsAnswer(BridgeGetBytes(path));
    const QJsonDocument document = QJsonDocument::fromJson(body.isValidUtf8() ? body : QString::fromUtf8(body).toUtf8());
    if (!document.isArray())
        throw EDatabaseError(QStringLiteral("The cloud service's answer for %1 is not a list of rows.").arg(FResource));
    return document.array();
}

QJsonArray TTVBridgeTable::ReadServerRows() const
{
    return ServerRowsAt(DataPath());
}

std::optional<QJsonObject> TTVBridgeTable::ReadServerRow(qint64 id) const
{
    QJsonArray rows;
    try {
        rows = ServerRowsAt(DataPath() + QStringLiteral("&filter=newid&arg=%1").arg(id - 1));
    } catch (const EBridgeHTTP &e) {
        if (!e.Message().toLower().contains(QLatin1String("unknown filter")))
            throw;
        rows = ReadServerRows();
    }
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it.key().compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
                continue;
            bool whole = false;
            if (JsonValueText(it.value()).trimmed().toLongLong(&whole) == id && whole)
                return row;
            break;
        }
    }
    return std::nullopt;
}

void TTVBridgeTable::OpenForAppend()
{
    if (Active())
        return;
    const bool old = FLoading;
    FLoading = true;
    try {
        TMemTable::Close();
        CreateDataSet();
    } catch (...) {
        FLoading = old;
        throw;
    }
    FOwnIds.clear();
    FLoading = old;
}
