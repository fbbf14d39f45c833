/*
 * Parses the accounts-map answer into labels, transaction slots and figures per account, and pairs
 * statement lines with those slots. Dates become Julian day numbers and amounts whole cents, and
 * both are packed into one hash key for the lookup. MatchLinesToSlots first counts hits with
 * either sign to settle the direction, then lets the lines take slots in turn, marking each slot
 * as used so that it serves one line only. Further routines work out from balances, or from the
 * last digits of a label, which account is meant. Where an index is returned, -1 means that none
 * was found or the choice was not clear.
 */
#include "uAcctMatch.h"

#include "platform/uNaturalOrder.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>

namespace {

constexpr int kNearDays = 3;

// Accepts a number or a text. A text that does not parse counts as 0 as well, so a bad amount does
// not drop its entry.
Currency AmountOf(const QJsonValue &value)
{
    if (value.isString())
        return Currency::FromJsonText(QStringView(value.toString().trimmed())).value_or(Currency());
    try {
        return Currency::FromJson(value).value_or(Currency());
    } catch (const ECurrencyError &) {
        return Currency();   // out of range: an unreadable amount counts as 0
    }
}

// Only whole numbers pass: 3.0 and the text " 3 " both give 3, while 3.5, other texts and other
// types give the fallback.
int IntegerOf(const QJsonValue &value, int otherwise)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d == double(qint64(d)) && d >= -2147483648.0 && d <= 2147483647.0)
            return int(d);
        return otherwise;
    }
    if (value.isString()) {
        bool ok = false;
        const int i = value.toString().trimmed().toInt(&ok);
        return ok ? i : otherwise;
    }
    return otherwise;
}

void ReadSummary(const QJsonArray &summary, int n, TAcctFigures &f)
{
    for (const QJsonValue &entry : summary) {
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        const int a = IntegerOf(o.value(QLatin1String("a")), -1);
        // Keeps the writes below inside the vectors, which must have been sized to n by
        // TAcctFigures::Reset beforehand.
        if (a < 0 || a >= n)
            continue;
        const auto take = [&](const char *name, std::vector<Currency> &value, std::vector<bool> &has, bool magnitude) {
            const QJsonValue v = o.value(QLatin1String(name));
            // A missing or null figure leaves its flag false, which keeps "not stated" apart from
            // a stated 0. When an account has several entries, the last stated figure wins.
            if (v.isUndefined() || v.isNull())
                return;
            const Currency amount = AmountOf(v);
            value[size_t(a)] = magnitude ? amount.Abs() : amount;
            has[size_t(a)] = true;
        };
        take("open", f.Open, f.HasOpen, false);
        take("close", f.Close, f.HasClose, false);
        take("dep", f.Dep, f.HasDep, false);
        // Stored without its sign, so -12.50 and 12.50 both become 12.50.
        take("deb", f.Deb, f.HasDeb, true);
    }
}

// Packs the day above the low 40 bits of the cents. The mask keeps the sign bits of a negative
// amount out of the day, and -1 and 1 cent still give different keys.
std::int64_t Key(std::int64_t day, std::int64_t cents)
{
    // Days stay well inside 2^24 and cents of a statement inside 2^39.
    return (day << 40) ^ (cents & ((std::int64_t(1) << 40) - 1));
}

using TBuckets = QHash<std::int64_t, std::vector<int>>;

} // namespace

void TAcctFigures::Reset(int n)
{
    const size_t s = size_t(std::max(n, 0));
    // Replaces old contents as well as sizing, so nothing of an earlier answer stays; a negative
    // count is taken as 0.
    Open.assign(s, Currency());
    Close.assign(s, Currency());
    Dep.assign(s, Currency());
    Deb.assign(s, Currency());
    HasOpen.assign(s, false);
    HasClose.assign(s, false);
    HasDep.assign(s, false);
    HasDeb.assign(s, false);
}

bool TAcctFigures::Sized(int n) const
{
    const size_t s = size_t(std::max(n, 0));
    return Open.size() == s && Close.size() == s && Dep.size() == s && Deb.size() == s && HasOpen.size() == s
        && HasClose.size() == s && HasDep.size() == s && HasDeb.size() == s;
}

bool ParseAccountsMap(const QByteArray &json, TAcctMapAnswer &answer)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    const QJsonValue accounts = root.value(QLatin1String("accounts"));
    const QJsonValue tx = root.value(QLatin1String("tx"));
    // Fewer than two accounts is refused, as there is nothing to tell apart.
    if (!accounts.isArray() || !tx.isArray() || accounts.toArray().size() < 2)
        return false;

    // Filled on the side and moved over at the end, so a refused answer leaves the caller's object
    // untouched.
    TAcctMapAnswer out;
    // A label that is neither text nor number becomes an empty string instead of being skipped,
    // because slots and figures refer to accounts by position.
    for (const QJsonValue &label : accounts.toArray())
        out.Labels << (label.isString() ? label.toString() : (label.isDouble() ? QString::number(label.toDouble()) : QString()));
    const int n = out.Count();

    for (const QJsonValue &entry : tx.toArray()) {
        if (!entry.isArray())
            continue;
        // The positions are account index, date, amount and an optional description. An item that
        // is too short or has no valid date is dropped.
        const QJsonArray item = entry.toArray();
        if (item.size() < 3)
            continue;
        const QDate d = QDate::fromString(item.at(1).toString(), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            continue;
        TAcctSlot slot;
        slot.A = IntegerOf(item.at(0), -1);
        if (!item.at(0).isDouble())
            slot.A = -1;   // only an integer names an account
        slot.D = d;
        slot.Cents = CentsHalfEven(AmountOf(item.at(2)));
        // A slot that names no known account starts as used: matching passes it over, yet it stays
        // in the list.
        slot.Used = slot.A < 0 || slot.A >= n;
        if (item.size() > 3)
            slot.Desc = LetterDigitKey(item.at(3).toString());
        out.Slots.push_back(std::move(slot));
    }

    out.Figures.Reset(n);
    const QJsonValue summary = root.value(QLatin1String("summary"));
    if (summary.isArray())
        ReadSummary(summary.toArray(), n, out.Figures);

    // Padded to one entry per account, so indexing by account works when the answer has fewer
    // kinds; surplus ones are ignored.
    for (int i = 0; i < n; ++i)
        out.Kinds << QString();
    const QJsonValue kinds = root.value(QLatin1String("kinds"));
    if (kinds.isArray()) {
        const QJsonArray k = kinds.toArray();
        for (int i = 0; i < std::min(int(k.size()), n); ++i)
            out.Kinds[i] = k.at(i).toString().trimmed().toLower();
    }
    answer = std::move(out);
    return true;
}

// The raw value counts ten-thousandths, so 100 of them make a cent, and a tie goes to the even
// cent: raw 12350 gives 124, 12450 also gives 124, and -12350 gives -124.
std::int64_t CentsHalfEven(Currency amount)
{
    const std::int64_t raw = amount.Raw();
    std::int64_t q = raw / 100;
    const std::int64_t r = raw % 100;   // same sign as raw
    if (r > 50 || (r == 50 && (q % 2) != 0))
        ++q;
    else if (r < -50 || (r == -50 && (q % 2) != 0))
        --q;
    return q;
}

// Finds the single account that carries both balances when all accounts' movements together
// explain them but its own do not. With open 100.00, close 150.00, own movements 30.00 and another
// account's 20.00, 100 + 50 meets the close while 100 + 30 and 100 - 30 do not, so that account is
// returned.
int OneBillMainCard(const TAcctMapAnswer &answer)
{
    const TAcctFigures &f = answer.Figures;
    const int n = answer.Count();
    if (!f.Sized(n))
        return -1;
    int candidate = -1;
    for (int i = 0; i < n; ++i) {
        const bool open = f.HasOpen[size_t(i)];
        const bool close = f.HasClose[size_t(i)];
        // An account with only one of the two balances leaves the question open, and so does a
        // second account with both.
        if (open != close)
            return -1;
        if (!open)
            continue;
        if (candidate >= 0)
            return -1;
        candidate = i;
    }
    if (candidate < 0)
        return -1;
    std::int64_t total = 0;
    std::int64_t own = 0;
    for (const TAcctSlot &s : answer.Slots) {
        // Slots without a known account count in neither sum.
        if (s.A < 0 || s.A >= n)
            continue;
        total += s.Cents;
        if (s.A == candidate)
            own += s.Cents;
    }
    const std::int64_t open = CentsHalfEven(f.Open[size_t(candidate)]);
    const std::int64_t close = CentsHalfEven(f.Close[size_t(candidate)]);
    // Both directions are tried, since movements may be signed for or against the balance.
    const bool allExplain = open + total == close || open - total == close;
    const bool ownExplains = open + own == close || open - own == close;
    return allExplain && !ownExplains ? candidate : -1;
}

std::vector<Currency> AccountNets(const TAcctMapAnswer &answer)
{
    // One net per label, in label order; an account without slots keeps 0.
    std::vector<Currency> nets(size_t(answer.Count()));
    for (const TAcctSlot &s : answer.Slots)
        if (s.A >= 0 && s.A < answer.Count())
            nets[size_t(s.A)] += Currency::FromCents(s.Cents);
    return nets;
}

int PrintedBalanceAccount(const std::vector<Currency> &nets, Currency open, Currency close)
{
    // Half a cent in raw units; the strict comparison lets through only differences smaller than
    // that.
    const Currency halfCent = Currency::FromRaw(50);
    // The first account that fits wins, with its net added or subtracted: open 100.00, close 80.00
    // and a net of 20.00 fit by subtraction. When open equals close, an account with a net of 0
    // fits.
    for (size_t i = 0; i < nets.size(); ++i)
        if ((open + nets[i] - close).Abs() < halfCent || (open - nets[i] - close).Abs() < halfCent)
            return int(i);
    return -1;
}

namespace {

// The free slotList of some buckets, in the answer's order.
void Gather(const TBuckets &buckets, std::int64_t day, std::int64_t cents, int reach, std::vector<int> &out)
{
    out.clear();
    // A reach of 3 looks up seven keys, from three days before to three days after.
    for (std::int64_t d = day - reach; d <= day + reach; ++d) {
        const auto it = buckets.constFind(Key(d, cents));
        if (it != buckets.constEnd())
            out.insert(out.end(), it->begin(), it->end());
    }
    // The buckets were joined day by day, so sorting restores the answer's order. A single bucket
    // is already ascending, because its indices were added in that order.
    if (reach > 0)
        std::sort(out.begin(), out.end());
}

// Prefers the first free slot whose description agrees, and otherwise falls back to the first free
// slot. With slots 4 and 7 free and only 7 agreeing, it returns 7; with neither agreeing, 4.
int Scan(const std::vector<int> &order, const std::vector<TAcctSlot> &slotList, const QString &desc)
{
    int candidate = -1;
    for (int ix : order) {
        const TAcctSlot &s = slotList[size_t(ix)];
        if (s.Used)
            continue;
        if (candidate < 0)
            candidate = ix;
        // A free slot without a description ends the search, and the first free slot seen so far
        // is taken.
        if (s.Desc.isEmpty())
            break;
        if (SameDescKey(s.Desc, desc))
            return ix;
    }
    return candidate;
}

} // namespace

// Gives each line the index of its slot or -1, and marks the taken slots as used in the caller's
// list. Lines whose Day is 0 are left out of both the sign check and the matching.
TMapMatch MatchLinesToSlots(const std::vector<TMapLine> &lines, std::vector<TAcctSlot> &slotList)
{
    TMapMatch m;
    m.Slot.assign(lines.size(), -1);

    // The sign check, on counts of the free slotList.
    QHash<std::int64_t, int> same, other;
    // Two copies of the counts, because each direction uses up its own: two equal lines against
    // one slot count as one hit, not two.
    for (const TAcctSlot &s : slotList) {
        if (s.Used)
            continue;
        const std::int64_t k = Key(s.D.toJulianDay(), s.Cents);
        ++same[k];
        ++other[k];
    }
    for (const TMapLine &line : lines) {
        if (line.Day == 0)
            continue;
        auto e = same.find(Key(line.Day, line.Cents));
        if (e != same.end() && *e > 0) {
            --*e;
            ++m.Exact;
        }
        auto o = other.find(Key(line.Day, -line.Cents));
        if (o != other.end() && *o > 0) {
            --*o;
            ++m.OtherWay;
        }
    }
    // Settled once for the whole call: from here either every line's cents are flipped or none
    // are.
    const bool negate = m.Negated();

    // Both maps hold the same free slots, by signed and by absolute cents. They are not updated
    // after a hit, because Scan skips used slots.
    TBuckets signedBuckets, absBuckets;
    for (int i = 0; i < int(slotList.size()); ++i) {
        const TAcctSlot &s = slotList[size_t(i)];
        if (s.Used)
            continue;
        const std::int64_t day = s.D.toJulianDay();
        signedBuckets[Key(day, s.Cents)].push_back(i);
        absBuckets[Key(day, s.Cents < 0 ? -s.Cents : s.Cents)].push_back(i);
    }

    std::vector<int> order;
    for (size_t li = 0; li < lines.size(); ++li) {
        const TMapLine &line = lines[li];
        if (line.Day == 0)
            continue;
        const std::int64_t cents = negate ? -line.Cents : line.Cents;
        const std::int64_t absCents = cents < 0 ? -cents : cents;
        // From strict to loose: same day with the sign, within three days with the sign, then the
        // same two without it. A line of -25.00 with no flip and a slot of 25.00 two days later
        // meet only in the fourth pass. All passes are tried for one line before the next, so
        // earlier lines choose first.
        const std::array<std::pair<const TBuckets *, int>, 4> passes{
            {{&signedBuckets, 0}, {&signedBuckets, kNearDays}, {&absBuckets, 0}, {&absBuckets, kNearDays}}};
        for (size_t p = 0; p < passes.size(); ++p) {
            const bool byAbs = p >= 2;
            Gather(*passes[p].first, line.Day, byAbs ? absCents : cents, passes[p].second, order);
            const int hit = Scan(order, slotList, line.Desc);
            if (hit >= 0) {
                slotList[size_t(hit)].Used = true;
                m.Slot[li] = hit;
                break;
            }
        }
    }
    return m;
}

// Keeps ASCII letters, raised to upper case, and digits: "Cafe #12, NY" becomes "CAFE12NY". A text
// with none of these gives an empty key, which SameDescKey never matches.
QString LetterDigitKey(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            out += QChar(u - 32);
        else if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            out += c;
    }
    return out;
}

bool SameDescKey(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    // Keys of different length agree when the shorter one begins the longer, as with a description
    // cut short. Both need eight characters, so that a brief common start is not enough:
    // "PAYMENTT" agrees with "PAYMENTTHANKYOU", "PAYMENT" does not.
    if (a.size() < 8 || b.size() < 8)
        return false;
    const qsizetype n = std::min(a.size(), b.size());
    return QStringView(a).left(n) == QStringView(b).left(n);
}

QString LastDigitRun(const QString &text)
{
    // Walks back over anything after the last digit, then over the digits: "Card 12 ending 3456 x"
    // gives "3456". Without a digit both ends reach 0 and the result is empty.
    int end = int(text.size());
    while (end > 0 && !IsAsciiDigit(text.at(end - 1)))
        --end;
    int start = end;
    while (start > 0 && IsAsciiDigit(text.at(start - 1)))
        --start;
    return text.mid(start, end - start);
}

QString LabelLast4(const QString &label)
{
    const QString run = LastDigitRun(label.trimmed());
    // A run shorter than four digits is returned as it is, so the result can have fewer than four
    // characters or be empty.
    return run.size() > 4 ? run.right(4) : run;
}

QString ShortLabel(const QString &label)
{
    const QString t = label.trimmed();
    // The search ignores case but the cut is made in the original text: "Card Ending 1234" gives
    // "Ending 1234". A label without the word is returned whole, only trimmed.
    const qsizetype at = t.toLower().indexOf(QLatin1String("ending "));
    return at >= 0 ? t.mid(at) : t;
}

QString EndingDigits(const QString &shortLabel)
{
    // The prefix is seven characters long, so a text of that size or less has nothing after it.
    if (shortLabel.size() <= 7 || !shortLabel.startsWith(QLatin1String("ending "), Qt::CaseInsensitive))
        return {};
    int i = 7;
    // Skips masking characters and takes the first digit run, not the last: "ending x1234 (99)"
    // gives "1234".
    while (i < shortLabel.size() && !IsAsciiDigit(shortLabel.at(i)))
        ++i;
    const int start = i;
    while (i < shortLabel.size() && IsAsciiDigit(shortLabel.at(i)))
        ++i;
    return shortLabel.mid(start, i - start);
}

int SentAccountOf(const QStringList &labels, const QString &sentName)
{
    const QString run = LastDigitRun(sentName);
    // Fewer than four digits in the name are too few to identify an account.
    if (run.size() < 4)
        return -1;
    const QString last4 = run.right(4);
    int found = -1;
    for (int i = 0; i < labels.size(); ++i) {
        if (LabelLast4(labels.at(i)) != last4)
            continue;
        // Two labels with the same last four digits make the name ambiguous, so neither is chosen.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}
