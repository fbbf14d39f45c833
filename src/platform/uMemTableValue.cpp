/*
 * Converts between QVariant and the TValue a field stores, and puts stored values in order.
 * Inbound data goes through ToValue, which picks a reader by field type and reports failure by
 * returning false, or through ToValueOrThrow, which turns that failure into an exception.
 * Booleans, integers and money all end up in the same qint64 alternative, so ToVariant and ToText
 * need the field type the value was stored under to read it back. CompareValues and
 * StartsWithValue see only the stored alternatives and work without a type.
 */
#include "platform/uMemTableValue.h"

#include "platform/uMemTableOrder.h"

#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace memtable {

namespace {

// Currency is a custom metatype whose id is not a compile-time constant, so it cannot be a case
// label. The readers test for it here, ahead of their tests on built-in ids.
bool IsCurrencyVariant(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<Currency>();
}

// Doubles are rounded but text is not: 2.5 as a double gives 3, while the text "2.5" fails because
// toLongLong accepts whole numbers only. On failure the output may already have been overwritten,
// so callers pass a local.
bool ReadInteger(const QVariant &in, qint64 &out)
{
    if (IsCurrencyVariant(in)) {
        const Currency c = in.value<Currency>();
        // Money converts only when it is a whole number of units. A fractional remainder is
        // refused rather than rounded.
        if (c.Raw() % Currency::Scale != 0)
            return false;
        out = c.Raw() / Currency::Scale;
        return true;
    }
    switch (in.metaType().id()) {
    case QMetaType::Bool: out = in.toBool() ? 1 : 0; return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = in.toDouble();
        // The bound sits just below 2^63, about 9.223e18, so llround cannot overflow. NaN and
        // infinities are refused here as well.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return false;
        out = std::llround(d);
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        out = in.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    default: {
        bool ok = false;
        out = in.toLongLong(&ok);
        return ok;
    }
    }
}

// Text must be true, false, 1 or 0 after trimming, so the text "2" fails although the number 2
// reads as true. Other inputs pass through ReadInteger and its rounding: the double 0.4 becomes 0
// and so false, 0.5 becomes 1 and so true.
bool ReadBool(const QVariant &in, qint64 &out)
{
    if (in.metaType().id() == QMetaType::QString) {
        const QString s = in.toString().trimmed();
        if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s == u"1") {
            out = 1;
            return true;
        }
        if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s == u"0") {
            out = 0;
            return true;
        }
        return false;
    }
    if (IsCurrencyVariant(in)) {
        out = in.value<Currency>().IsZero() ? 0 : 1;
        return true;
    }
    qint64 n = 0;
    if (in.metaType().id() != QMetaType::Bool && !ReadInteger(in, n))
        return false;
    out = in.metaType().id() == QMetaType::Bool ? (in.toBool() ? 1 : 0) : (n != 0 ? 1 : 0);
    return true;
}

bool ReadFloat(const QVariant &in, double &out)
{
    if (IsCurrencyVariant(in)) {
        out = in.value<Currency>().ToDouble();
        return true;
    }
    if (in.metaType().id() == QMetaType::QString) {
        bool ok = false;
        out = in.toString().trimmed().toDouble(&ok);   // "." whatever the locale
        return ok;
    }
    bool ok = false;
    out = in.toDouble(&ok);
    return ok;
}

// Yields the scaled integer Currency keeps internally, not whole units. That is why true becomes
// Currency::Scale, the raw form of one unit.
bool ReadMoney(const QVariant &in, qint64 &out)
{
    if (IsCurrencyVariant(in)) {
        out = in.value<Currency>().Raw();
        return true;
    }
    // Currency's conversions can throw ECurrencyError. It is caught here so that a bad amount is
    // reported like any other failed conversion, by returning false.
    try {
        switch (in.metaType().id()) {
        case QMetaType::QString: {
            const auto c = Currency::TryParse(in.toString());
            if (!c)
                return false;
            out = c->Raw();
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            out = Currency::FromDouble(in.toDouble()).Raw();
            return true;
        case QMetaType::Bool:
            out = in.toBool() ? Currency::Scale : 0;
            return true;
        default: {
            bool ok = false;
            const qint64 n = in.toLongLong(&ok);
            if (!ok)
                return false;
            out = Currency::FromUnits(n).Raw();
            return true;
        }
        }
    } catch (const ECurrencyError &) {
        return false;
    }
}

// Tries the ISO form with milliseconds, then without, then a bare date, which becomes the start of
// that day. Text that matches none of these gives an invalid QDateTime, which callers detect
// through isValid.
QDateTime ParseDateTime(const QString &text)
{
    const QString s = text.trimmed();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate date = QDate::fromString(s, Qt::ISODate);
        if (date.isValid())
            dt = date.startOfDay();
    }
    return dt;
}

} // namespace

// Returns false when the input does not fit the field type, and leaves the output untouched in
// that case. A null input succeeds for any type and stores std::monostate, apart from the text
// case below.
bool ToValue(TFieldType type, const QVariant &in, TValue &out)
{
    if (!in.isValid() || in.isNull()) {
        // An empty QString is a value for text fields, not a null.
        if (!(in.metaType().id() == QMetaType::QString && IsStringType(type))) {
            out = std::monostate{};
            return true;
        }
    }
    switch (type) {
    case ftUnknown:
        return false;
    // Currency, booleans, doubles, byte arrays and date-times are handled before the general
    // canConvert branch so that their text follows this module's own format. Fifteen significant
    // digits hide binary noise: 0.1 + 0.2 is stored as "0.3".
    case ftString:
    case ftWideString:
    case ftMemo:
    case ftWideMemo:
        if (IsCurrencyVariant(in))
            out = in.value<Currency>().ToString();
        else if (in.metaType().id() == QMetaType::Bool)
            out = in.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (in.metaType().id() == QMetaType::Double)
            out = QString::number(in.toDouble(), 'g', 15);
        else if (in.metaType().id() == QMetaType::QByteArray)
            out = QString::fromUtf8(in.toByteArray());
        else if (in.metaType().id() == QMetaType::QDateTime)
            out = ToText(ftDateTime, TValue(in.toDateTime()));
        else if (in.canConvert<QString>())
            out = in.toString();
        else
            return false;
        return true;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc: {
        // Read into a 64-bit local first, so the range checks see the full number before it is
        // accepted. 40000, for example, passes for ftWord but fails for ftSmallint. ftLargeint
        // needs no check beyond ReadInteger's.
        qint64 n = 0;
        if (!ReadInteger(in, n))
            return false;
        if (type == ftSmallint && (n < -32768 || n > 32767))
            return false;
        if (type == ftWord && (n < 0 || n > 65535))
            return false;
        if ((type == ftInteger || type == ftAutoInc)
            && (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max()))
            return false;
        out = n;
        return true;
    }
    case ftBoolean: {
        qint64 b = 0;
        if (!ReadBool(in, b))
            return false;
        out = b;
        return true;
    }
    case ftFloat:
    case ftSingle: {
        double d = 0;
        if (!ReadFloat(in, d))
            return false;
        // Narrowing to float and widening again stores exactly what a single-precision field can
        // hold, so 0.1 is kept as about 0.100000001490116.
        out = type == ftSingle ? static_cast<double>(static_cast<float>(d)) : d;
        return true;
    }
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        // The raw scaled integer is stored, which keeps money exact. ToVariant and ToText rebuild
        // the Currency with FromRaw.
        qint64 raw = 0;
        if (!ReadMoney(in, raw))
            return false;
        out = raw;
        return true;
    }
    case ftDate: {
        // An input of another kind leaves the date invalid and fails the check below, as does
        // unreadable text. A date-time loses its time part.
        QDate date;
        if (in.metaType().id() == QMetaType::QDate)
            date = in.toDate();
        else if (in.metaType().id() == QMetaType::QDateTime)
            date = in.toDateTime().date();
        else if (in.metaType().id() == QMetaType::QString)
            date = ParseDateTime(in.toString()).date();
        if (!date.isValid())
            return false;
        out = date;
        return true;
    }
    case ftTime: {
        QTime time;
        if (in.metaType().id() == QMetaType::QTime)
            time = in.toTime();
        else if (in.metaType().id() == QMetaType::QDateTime)
            time = in.toDateTime().time();
        else if (in.metaType().id() == QMetaType::QString) {
            // A plain time is tried first. Text holding a full date-time, such as
            // "2024-03-05T08:30:00", falls through to ParseDateTime and gives 08:30.
            time = QTime::fromString(in.toString().trimmed(), Qt::ISODateWithMs);
            if (!time.isValid())
                time = ParseDateTime(in.toString()).time();
        }
        if (!time.isValid())
            return false;
        out = time;
        return true;
    }
    case ftDateTime:
    case ftTimeStamp: {
        QDateTime dt;
        if (in.metaType().id() == QMetaType::QDateTime)
            dt = in.toDateTime();
        else if (in.metaType().id() == QMetaType::QDate)
            dt = in.toDate().startOfDay();
        else if (in.metaType().id() == QMetaType::QString)
            dt = ParseDateTime(in.toString());
        if (!dt.isValid())
            return false;
        out = dt;
        return true;
    }
    // Text is stored as its UTF-8 bytes, matching the decoding in ToText. Numbers, dates and other
    // kinds are refused.
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
        if (in.metaType().id() == QMetaType::QByteArray)
            out = in.toByteArray();
        else if (in.metaType().id() == QMetaType::QString)
            out = in.toString().toUtf8();
        else
            return false;
        return true;
    }
    return false;
}

// The message quotes the input through QVariant's own string conversion, so a value with no such
// conversion shows up as empty quotes.
TValue ToValueOrThrow(TFieldType type, const QVariant &in, const QString &fieldName)
{
    TValue v;
    if (!ToValue(type, in, v))
        throw EDatabaseError(QStringLiteral("'%1' is not a valid value for field '%2'.")
                                 .arg(in.toString(), fieldName));
    return v;
}

// A text over a dataset's storage has no data block of its own: copy it.
QString OwnedText(const QString &text)
{
    // isMutable tells whether the string has a data block, which one made over raw memory lacks.
    // Returning such a string would share only the pointer, and it would dangle once that memory
    // was released. The constructor below allocates and copies the characters.
    if (text.isEmpty() || text.data_ptr().isMutable())
        return text;
    return QString(text.constData(), text.size());
}

// The value must have been stored for the same field type: std::get throws std::bad_variant_access
// if a type listed in the switch meets another alternative. The cast to int loses nothing for
// values from ToValue, which has already checked the range.
QVariant ToVariant(TFieldType type, const TValue &v)
{
    if (IsNullValue(v))
        return QVariant();
    switch (type) {
    case ftBoolean: return QVariant(std::get<qint64>(v) != 0);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return QVariant(static_cast<int>(std::get<qint64>(v)));
    case ftLargeint: return QVariant(std::get<qint64>(v));
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return QVariant::fromValue(Currency::FromRaw(std::get<qint64>(v)));
    default: break;
    }
    // The remaining types are described fully by the alternative they hold. Text goes through
    // OwnedText because the QVariant may outlive the storage it came from.
    return std::visit(
        [](const auto &x) -> QVariant {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QVariant();
            else if constexpr (std::is_same_v<T, QString>)
                return QVariant(OwnedText(x));
            else
                return QVariant::fromValue(x);
        },
        v);
}

// Booleans and money must be handled by type before the general qint64 branch, which would
// otherwise print 1 for True and the unscaled raw number for an amount.
QString ToText(TFieldType type, const TValue &v)
{
    if (IsNullValue(v))
        return QString();
    switch (type) {
    case ftBoolean: return std::get<qint64>(v) != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return Currency::FromRaw(std::get<qint64>(v)).ToString();
    default: break;
    }
    if (const auto *n = std::get_if<qint64>(&v))
        return QString::number(*n);
    if (const auto *d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 15);
    if (const auto *s = std::get_if<QString>(&v))
        return OwnedText(*s);
    if (const auto *b = std::get_if<QByteArray>(&v))
        return QString::fromUtf8(*b);
    if (const auto *date = std::get_if<QDate>(&v))
        return date->toString(Qt::ISODate);
    // Milliseconds appear only when they are not zero: 08:30:00, but 08:30:00.250.
    if (const auto *time = std::get_if<QTime>(&v))
        return time->toString(time->msec() ? Qt::ISODateWithMs : Qt::ISODate);
    if (const auto *dt = std::get_if<QDateTime>(&v))
        return dt->toString(dt->time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return QString();
}

namespace {

// The first place from `i` on before `n` where the two texts differ, or `n`: eight units a step
// where the processor has SSE2. Texts that are compared often share long beginnings (a statement's
// descriptions), which this passes over at once.
qsizetype FirstDifference(const char16_t *a, const char16_t *b, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Stops while fewer than eight units remain, so a load never reads past the end. The plain
    // loop below finishes the rest, or does all the work without SSE2.
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
        // Each equal unit sets two bits of the mask. If units 0 and 1 match and unit 2 differs,
        // the mask ends in 001111, countr_one gives 4, and the result is i + 2.
        if (same != 0xffffu)
            return i + std::countr_one(same) / 2;   // two mask bits a unit
    }
#endif
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Without regard to case: ASCII letters compare lower-cased, other characters case-folded (as
// QString's own comparison does), with a quick path for the ASCII text most fields hold. Only the
// places where the two texts differ as they stand are looked at.
int CompareTextNoCase(QStringView a, QStringView b)
{
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    // A difference that is only one of case is stepped over by resuming at i + 1. With "Abc" and
    // "aBd" the loop visits positions 0 and 1, finds them equal, and decides at position 2 with
    // -1.
    for (qsizetype i = FirstDifference(pa, pb, 0, n); i < n; i = FirstDifference(pa, pb, i + 1, n)) {
        char16_t ca = pa[i];
        char16_t cb = pb[i];
        if (ca < 128 && cb < 128) {
            // Folding to lower case rather than upper also fixes where punctuation sorts: '_' is
            // 95, so it comes before every letter, as 'a' is 97.
            if (ca >= u'A' && ca <= u'Z')
                ca = static_cast<char16_t>(ca + 32);
            if (cb >= u'A' && cb <= u'Z')
                cb = static_cast<char16_t>(cb + 32);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            continue;
        }
        const char32_t fa = QChar::toCaseFolded(char32_t(ca));
        const char32_t fb = QChar::toCaseFolded(char32_t(cb));
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    // The common part is equal, so the shorter text comes first: "ab" sorts before "ABC".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

int CompareText(QStringView a, QStringView b, bool caseInsensitive)
{
    if (caseInsensitive)
        return CompareTextNoCase(a, b);
    // QString's comparison promises only a sign, so the result is brought to -1, 0 or 1 like the
    // other comparisons here.
    const int c = a.compare(b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Null sorts before everything else and equals another null. Money arrives here as its raw scaled
// integer, so it ranks meaningfully only against other money values; bring both sides to the same
// field type first.
int CompareValues(const TValue &a, const TValue &b, bool caseInsensitive)
{
    if (a.index() != b.index()) {
        // Mixed kinds only meet when one side is null, or through a numeric comparison.
        if (IsNullValue(a))
            return -1;
        if (IsNullValue(b))
            return 1;
        const auto *ai = std::get_if<qint64>(&a);
        const auto *bd = std::get_if<double>(&b);
        if (ai && bd)
            return ThreeWay(static_cast<double>(*ai), *bd);
        const auto *ad = std::get_if<double>(&a);
        const auto *bi = std::get_if<qint64>(&b);
        if (ad && bi)
            return ThreeWay(*ad, static_cast<double>(*bi));
        // Kinds that share no meaning still get a fixed order, by their position in the variant,
        // so sorting stays consistent.
        return ThreeWay(a.index(), b.index());
    }
    // The case numbers are positions in TValue's list of alternatives. Reordering that list means
    // changing them here, and also the 3 tested in the overload below.
    switch (a.index()) {
    case 0: return 0;
    case 1: return ThreeWay(std::get<1>(a), std::get<1>(b));
    case 2: return ThreeWay(std::get<2>(a), std::get<2>(b));
    case 3: {
        const QString &x = std::get<3>(a);
        const QString &y = std::get<3>(b);
        return CompareText(x, y, caseInsensitive);
    }
    case 4: return ThreeWay(std::get<4>(a), std::get<4>(b));
    case 5: return ThreeWay(std::get<5>(a), std::get<5>(b));
    case 6: return ThreeWay(std::get<6>(a), std::get<6>(b));
    case 7: return ThreeWay(std::get<7>(a), std::get<7>(b));
    default: return 0;
    }
}

// Orders without regard to case first and uses case only to break ties. "abc" against "ABC" gives
// 0 at first, then 1, because 'a' is 97 and 'A' is 65. Texts that differ only in case therefore
// keep a definite order.
int CompareValues(const TValue &a, const TValue &b)
{
    const int c = CompareValues(a, b, true);
    if (c != 0 || a.index() != 3 || b.index() != 3)
        return c;
    return CompareText(std::get<3>(a), std::get<3>(b), false);
}

// A null or any non-text value on either side gives false.
bool StartsWithValue(const TValue &text, const TValue &prefix, bool caseInsensitive)
{
    const auto *s = std::get_if<QString>(&text);
    const auto *p = std::get_if<QString>(&prefix);
    if (!s || !p)
        return false;
    if (!caseInsensitive)
        return s->startsWith(*p);
    // Only the first p->size() units of the text are compared, so equality there means the prefix
    // matches. In this branch an empty prefix matches any text.
    return s->size() >= p->size() && CompareTextNoCase(QStringView(*s).left(p->size()), *p) == 0;
}

} // namespace memtable
