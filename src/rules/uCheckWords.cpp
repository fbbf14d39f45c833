/*
 * Answers whether a bank line contains one of the firm's phrases, from an in-memory list of
 * upper-cased texts. A refresh runs the cache file and then the service text through
 * ParseCheckWords, which picks the usable rows and passes them to SetCheckWords, where the list is
 * replaced under its lock. Searches work on a copy, so they may run beside a refresh. The refresh
 * state has no lock and belongs to the main thread; the data folder and the source are set there
 * before the first refresh.
 */
#include "uCheckWords.h"

#include "uMatchText.h"
#include "uRuleJson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include "platform/uAtomicFile.h"
#include "platform/uClock.h"

#include <stdexcept>

namespace {

constexpr qint64 RefreshIntervalMs = 20000;

// The list and its lock: replaced as a whole, read as a copy.
QMutex &ListLock()
{
    // A local static is made on first use, so other files' static initialisers may call in here,
    // and C++ makes its construction thread-safe.
    static QMutex lock;
    return lock;
}

QStringList &List()
{
    static QStringList list;
    return list;
}

// Refresh state and hooks: main thread only.
struct TRefreshState
{
    bool CacheRead = false;
    bool ServiceReadDone = false;
    qint64 LastAttempt = 0;
    QString DataDir;
    TCheckWordsSource Source;
};

TRefreshState &RefreshState()
{
    static TRefreshState state;
    return state;
}

// A member of a row object, its name compared ignoring the case of a-z.
QJsonValue Member(const QJsonObject &row, QLatin1String name)
{
    // The name must be given in upper case, because the key alone is folded. Of keys that differ
    // only in case, the first in iteration order counts.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (UpperAZ(it.key()) == name)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

// A row without ACTIVE, or with null there, counts as active. Otherwise its text must be 1 or
// true; any other text, the empty one included, drops the row.
bool RowIsActive(const QJsonObject &row)
{
    const QJsonValue active = Member(row, QLatin1String("ACTIVE"));
    if (active.isUndefined() || active.isNull())
        return true;
    const QString text = JsonValueText(active);
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString ReadUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the check-phrase cache could not be read");
    return QString::fromUtf8(file.readAll());
}

// Deletes the first occurrence of a marker.
void DeleteFirst(QString &text, QLatin1String marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        text.remove(at, marker.size());
}

} // namespace

void LoadCheckWords(const QString &cachePath, const TCheckWordsSource &source, bool force)
{
    TRefreshState &state = RefreshState();
    try {
        if (!state.CacheRead) {
            // Set before the read, so a cache file that cannot be read is not tried again on later
            // calls.
            state.CacheRead = true;
            if (!cachePath.isEmpty() && QFile::exists(cachePath))
                ParseCheckWords(ReadUtf8File(cachePath));
        }
        const qint64 now = TClock::TickCount();
        // With the last attempt at 100000, a call at 119999 returns here and one at 120000 asks
        // the service.
        if (!force && state.ServiceReadDone && now - state.LastAttempt < RefreshIntervalMs)
            return;
        // Stamped before the source is called, so that a call that throws starts the wait too.
        state.LastAttempt = now;
        if (!source)
            throw std::runtime_error("no source for the check phrases");
        const QString text = source();
        // The file is written after the text has parsed as an array, so an unusable answer does
        // not overwrite a good cache. It holds the raw text, which the next process filters
        // afresh.
        if (ParseCheckWords(text)) {
            state.ServiceReadDone = true;
            if (!cachePath.isEmpty())
                (void)AtomicWriteText(cachePath, text);   // a cache that cannot be written is no error
        }
    } catch (const std::exception &e) {
        // An unreadable cache or a failed service call leaves the list as it was; the wait applies
        // to failures too, so an unreachable service is not asked again on every line.
        qInfo("check phrases: the list stays as it was: %s", e.what());
        state.ServiceReadDone = true;
    }
}

bool FindCheckWord(const QString &description, QString &phrase)
{
    phrase.clear();
    const QStringList phrases = CheckWords();
    if (phrases.isEmpty())
        return false;
    // The phrases are stored in upper case, so folding the description allows a plain contains
    // below.
    QString t1 = UpperAZ(description);
    DeleteFirst(t1, QLatin1String("(DB) "));
    DeleteFirst(t1, QLatin1String("(CR) "));
    t1.replace(QLatin1String("***"), QLatin1String(" "));
    // "CHECK *** IMAGE FEE" has three blanks in a row in t1 and one in t2, where the phrase "CHECK
    // IMAGE FEE" is found. t1 is searched as well because a stored phrase may itself hold a run of
    // blanks.
    QString t2 = t1;
    static const QRegularExpression blankRuns(QStringLiteral(" {2,}"));
    t2.replace(blankRuns, QStringLiteral(" "));
    for (const QString &p : phrases) {
        if (t1.contains(p) || t2.contains(p)) {
            phrase = p;
            return true;
        }
    }
    return false;
}

bool HasCheckWord(const QString &description)
{
    QString phrase;
    return FindCheckWord(description, phrase);
}

bool ParseCheckWords(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray())
        return false;
    // Unusable rows are skipped one by one. An array without usable rows still replaces the list,
    // with an empty one.
    QStringList phrases;
    const QJsonArray rows = doc.array();
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        const QJsonObject row = value.toObject();
        const QJsonValue phrase = Member(row, QLatin1String("PHRASE"));
        if (phrase.isUndefined() || phrase.isNull() || !RowIsActive(row))
            continue;
        const QString text = JsonValueText(phrase).trimmed();
        if (!text.isEmpty())
            phrases << text;
    }
    SetCheckWords(phrases);
    return true;
}

void SetCheckWords(const QStringList &phrases)
{
    QStringList kept;
    for (const QString &phrase : phrases) {
        const QString upper = UpperAZ(phrase.trimmed());
        // Measured after trimming. The bare word CHECK would match a real check line such as
        // "CHECK 1234".
        if (upper.size() < 3 || upper == QLatin1String("CHECK") || upper == QLatin1String("CHECKS"))
            continue;
        kept << upper;
    }
    // The new list is complete before the lock is taken, so readers wait for no more than the
    // assignment.
    QMutexLocker locker(&ListLock());
    List() = kept;
}

QStringList CheckWords()
{
    QMutexLocker locker(&ListLock());
    return List();
}

void SetCheckWordsDataDir(const QString &dir)
{
    RefreshState().DataDir = dir;
}

QString CheckWordsCacheFile()
{
    const QString &dir = RefreshState().DataDir;
    if (dir.isEmpty())
        return {};
    return QDir(dir).filePath(QStringLiteral("check_words.json"));
}

void SetCheckWordsSource(TCheckWordsSource source)
{
    RefreshState().Source = std::move(source);
}

void RefreshCheckWords(bool force)
{
    LoadCheckWords(CheckWordsCacheFile(), RefreshState().Source, force);
}

void ResetCheckWordsForTests()
{
    RefreshState() = TRefreshState();
    SetCheckWords({});
}
