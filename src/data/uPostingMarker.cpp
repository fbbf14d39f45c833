/*
 * Builds the one-line posting marker, adds a done or ended item to it, reads it back and judges
 * who holds a posting; it also normalises memos, reads guard dates and writes text files. Values
 * go out through MarkerValue and MarkerTime and come back through ParsePostingMarker, whose
 * TGuardMarker is what ClaimOfRun and JudgeClaim work on. Writer and reader must change together,
 * since both rest on the same prefix, on "|" between items and on the first "=" after a key. No
 * state is kept between calls.
 */
#include "data/uPostingMarker.h"

#include "platform/uAtomicFile.h"

namespace {

// Stands without its "|", which IsPostingMarker adds, so a longer first word such as "RAZODE12|"
// is not taken for a marker.
const QString kPrefix = QStringLiteral("RAZODE1");
constexpr const char *kTimeFormat = "yyyy-MM-ddTHH:mm:ss";

// Swaps one character for one, so " a|b=c " becomes "a/b-c". Installation and run ids must pass
// through here before they are compared with a parsed marker, which holds the changed form.
QString MarkerValue(const QString &value)
{
    QString v = value.trimmed();
    v.replace(QLatin1Char('|'), QLatin1Char('/'));
    v.replace(QLatin1Char('='), QLatin1Char('-'));
    return v;
}

// The reader's own form: the year in four places (a year before 1 as "-" and three digits), then
// "-mm-ddThh:nn:ss". Qt's "yyyy" writes a year before 1 in five places, which the reader refuses.
QString MarkerTime(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    const QDateTime local = time.toLocalTime();
    const int year = local.date().year();
    const QString yearText = year < 0 ? QStringLiteral("-%1").arg(-year, 3, 10, QLatin1Char('0'))
                                      : QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return yearText + local.toString(QString::fromLatin1(kTimeFormat).mid(4));
}

bool IsPostingMarker(const QString &text)
{
    return text.startsWith(kPrefix + QLatin1Char('|'), Qt::CaseInsensitive);
}

bool ReadNumber(const QString &text, int from, int length, int &value)
{
    // Without this test mid would return a shorter piece, and half a number could pass as a whole
    // one.
    if (from + length > text.size())
        return false;
    bool ok = false;
    value = text.mid(from, length).toInt(&ok);
    return ok;
}

// "yyyy-mm-dd" and, when the text is longer than 18 characters and its 11th is "T", the time of
// day from positions 12, 15 and 18.
bool ReadMarkerTime(const QString &text, QDateTime &time)
{
    // Cleared first, so a refused text leaves an invalid time and not the caller's old one.
    time = QDateTime();
    if (text.size() < 10)
        return false;
    int year = 0, month = 0, day = 0;
    if (!ReadNumber(text, 0, 4, year) || text.at(4) != QLatin1Char('-')
        || !ReadNumber(text, 5, 2, month) || text.at(7) != QLatin1Char('-')
        || !ReadNumber(text, 8, 2, day))
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    QTime clock(0, 0);
    // "2024-03-05T14:22:01" has 19 characters, with hour, minute and second at index 11, 14 and
    // 17. "2024-03-05T14:22" has 16 and reads as midnight of that day.
    if (text.size() > 18 && text.at(10) == QLatin1Char('T')) {
        int h = 0, n = 0, s = 0;
        if (!ReadNumber(text, 11, 2, h) || !ReadNumber(text, 14, 2, n) || !ReadNumber(text, 17, 2, s))
            return false;
        clock = QTime(h, n, s);
        if (!clock.isValid())
            return false;
    }
    time = QDateTime(date, clock);
    return true;
}

} // namespace

QString MakePostingMarker(const QString &user, const QString &machine, const QString &ws,
                          const QString &ver, const QDateTime &started)
{
    return kPrefix + QStringLiteral("|started=") + MarkerTime(started) + QStringLiteral("|user=")
           + MarkerValue(user) + QStringLiteral("|machine=") + MarkerValue(machine)
           + QStringLiteral("|ws=") + MarkerValue(ws) + QStringLiteral("|ver=") + MarkerValue(ver);
}

QString MakePostingMarker(const QString &user, const QString &machine, const QString &ws,
                          const QString &ver, const QDateTime &started, const QString &inst,
                          const QString &run, const QDateTime &claimedUtc)
{
    QString marker = MakePostingMarker(user, machine, ws, ver, started);
    // Tested after cleaning, so an id made of blanks counts as none; run and claimed are then left
    // out too.
    if (MarkerValue(inst).isEmpty())
        return marker;
    marker += QStringLiteral("|inst=") + MarkerValue(inst);
    if (!MarkerValue(run).isEmpty())
        marker += QStringLiteral("|run=") + MarkerValue(run);
    // Milliseconds let two renewals within the same second still differ in their text.
    if (claimedUtc.isValid())
        marker += QStringLiteral("|claimed=") + claimedUtc.toUTC().toString(Qt::ISODateWithMs);
    return marker;
}

QString RunEndedName(const QString &inst, const QString &run)
{
    return MarkerValue(inst) + QLatin1Char('/') + MarkerValue(run);
}

QString RecordRunEnded(const QString &before, const QString &inst, const QString &run)
{
    const QString item = QStringLiteral("|ended=") + RunEndedName(inst, run);
    // With neither started nor done this text parses as not Valid, so JudgeClaim finds the row
    // Free.
    if (before.trimmed().isEmpty())
        return kPrefix + item;
    if (!IsPostingMarker(before.trimmed()))
        return before.trimmed();
    // An earlier run's record in what the row held gives way: one record a row.
    QStringList items = before.trimmed().split(QLatin1Char('|'));
    // "RAZODE1|started=X|ended=a/1" with run 2 of a becomes "RAZODE1|started=X|ended=a/2".
    items.removeIf([](const QString &i) { return i.startsWith(QLatin1String("ended="), Qt::CaseInsensitive); });
    return items.join(QLatin1Char('|')) + item;
}

bool ClaimOfRun(const TGuardMarker &marker, const QString &inst, const QString &run)
{
    // The tests for empty ids keep a marker without claim items from matching a caller whose own
    // ids are empty.
    return marker.Valid && !marker.Done && !marker.Inst.isEmpty() && !marker.Run.isEmpty()
           && marker.Inst == MarkerValue(inst) && marker.Run == MarkerValue(run);
}

TClaimState JudgeClaim(const TGuardMarker &marker, const QString &inst, const QString &run, bool ownInTime,
                       bool earlierRunEnded, qint64 seenUnchangedMs, qint64 staleMs)
{
    // Comes before the tests of ownership: a finished marker is Free even for the run that wrote
    // it.
    if (!marker.Valid || marker.Done)
        return TClaimState::Free;
    // An own claim without ownInTime falls through to the waiting time below and is Held until
    // that has passed.
    if (ownInTime && ClaimOfRun(marker, inst, run))
        return TClaimState::Ours;
    const bool earlierRunOfThisInstallation = !marker.Inst.isEmpty() && !marker.Run.isEmpty()
                                              && marker.Inst == MarkerValue(inst) && marker.Run != MarkerValue(run);
    if (earlierRunEnded && earlierRunOfThisInstallation)
        return TClaimState::Stale;
    // The limit itself counts as stale: with staleMs 60000, 59999 gives Held and 60000 gives
    // Stale.
    return seenUnchangedMs >= staleMs ? TClaimState::Stale : TClaimState::Held;
}

QString AppendPostingDone(const QString &marker, const QDateTime &done)
{
    const QString m = marker.trimmed();
    const QString doneItem = QStringLiteral("|done=") + MarkerTime(done);
    if (!IsPostingMarker(m))
        return kPrefix + doneItem;
    if (m.contains(QStringLiteral("|done="), Qt::CaseInsensitive))
        return m;
    return m + doneItem;
}

TGuardMarker ParsePostingMarker(const QString &text)
{
    TGuardMarker marker;
    const QString t = text.trimmed();
    if (!IsPostingMarker(t))
        return marker;
    const QStringList items = t.split(QLatin1Char('|'));
    // Starts at 1 to pass over the prefix. Items without "=" and unknown keys are skipped, and of
    // a repeated key the last one counts.
    for (int i = 1; i < items.size(); ++i) {
        const QString &item = items.at(i);
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = item.left(eq).toLower();
        const QString value = item.mid(eq + 1);
        // The result can be ignored because a time that does not read leaves Started invalid. A
        // done item counts by its key alone, whatever its value.
        if (key == QLatin1String("started"))
            ReadMarkerTime(value, marker.Started);
        else if (key == QLatin1String("done"))
            marker.Done = true;
        else if (key == QLatin1String("user"))
            marker.User = value;
        else if (key == QLatin1String("machine"))
            marker.Machine = value;
        else if (key == QLatin1String("ws"))
            marker.Ws = value;
        else if (key == QLatin1String("ver"))
            marker.Ver = value;
        else if (key == QLatin1String("inst"))
            marker.Inst = value;
        else if (key == QLatin1String("run"))
            marker.Run = value;
        else if (key == QLatin1String("claimed"))
            marker.Claimed = QDateTime::fromString(value, Qt::ISODateWithMs).toUTC();
        else if (key == QLatin1String("ended"))
            marker.Ended = value;
    }
    marker.Valid = marker.Done || marker.Started.isValid();
    return marker;
}

QString NormaliseGuardMemo(const QString &memo, Currency &amount)
{
    QString text = memo;
    const int db = text.indexOf(QStringLiteral("(DB) "), 0, Qt::CaseInsensitive);
    if (db >= 0) {
        text.remove(db, 5);
        // A zero or already negative amount stays as it is, so the sign is never flipped back to
        // positive.
        if (amount > Currency())
            amount = -amount;
    }
    const int cr = text.indexOf(QStringLiteral("(CR) "), 0, Qt::CaseInsensitive);
    if (cr >= 0)
        text.remove(cr, 5);
    if (text.contains(QLatin1Char('*')))
        text.replace(QStringLiteral("***"), QStringLiteral(" "));
    return text;
}

bool ParseGuardDate(const QString &text, QDateTime &date)
{
    date = QDateTime();
    const QString t = text.trimmed();
    if (t.contains(QLatin1Char('/'))) {
        const QStringList parts = t.split(QLatin1Char('/'));
        if (parts.size() != 3)
            return false;
        bool okM = false, okD = false, okY = false;
        const int month = parts.at(0).trimmed().toInt(&okM);
        const int day = parts.at(1).trimmed().toInt(&okD);
        // Takes four characters at most, so "3/5/2024 10:00" gives 2024, while "3/5/24 10:00"
        // leaves "24 1" and is refused.
        int year = parts.at(2).trimmed().left(4).toInt(&okY);
        if (!okM || !okD || !okY)
            return false;
        if (year >= 0 && year <= 99)
            year += 2000;
        const QDate d(year, month, day);
        if (!d.isValid())
            return false;
        date = QDateTime(d, QTime(0, 0));
        return true;
    }
    if (t.contains(QLatin1Char('-')))
        return ReadMarkerTime(t, date);
    return false;
}

bool AtomicWriteText(const QString &path, const QStringList &lines, QString *error)
{
    // An empty list still gives a file, holding just these three bytes; otherwise each line, the
    // last included, ends in a newline.
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : lines) {
        data += line.toUtf8();
        data += '\n';
    }
    TAtomicWriteOptions options;
    options.Durable = true;
    options.OwnerOnly = true;   // what this computer's accounts may not read about a client's posting
    return AtomicWriteBytes(path, data, options, error);
}
