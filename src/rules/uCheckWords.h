#pragma once

// The firm's check phrases: texts that banks print in lines that hold the word CHECK but are no
// paper checks ("CHECK IMAGE FEE"). The list lives for the whole process, is cached in the data
// folder as check_words.json and refreshed from the service at most every 20 seconds unless a
// refresh is forced.
//
// Threads: the list is replaced as a whole under a lock and read as a copy, so FindCheckWord and
// HasCheckWord may be called from any thread. Refreshes (LoadCheckWords, RefreshCheckWords) run on
// the main thread; their throttle state is not locked.

#include <QString>
#include <QStringList>

#include <functional>

// Answers the JSON text of the firm's TV_CHECK_WORDS rows (an array of row objects). It may throw:
// a failed call counts as a completed read for the 20-second wait.
using TCheckWordsSource = std::function<QString()>;

// Refreshes the list: the cache file on the first call of the process, then the service unless a
// read completed less than 20 seconds ago (force ignores that wait). Never raises.
void LoadCheckWords(const QString &cachePath, const TCheckWordsSource &source, bool force);

// The description holds a check phrase; Phrase is the first one found in list order.
bool FindCheckWord(const QString &description, QString &phrase);
bool HasCheckWord(const QString &description);

// Replaces the list from a service text; false, list unchanged, when the text is no JSON array.
bool ParseCheckWords(const QString &json);

// Replaces the list: phrases of at least three characters, never the bare CHECK or CHECKS,
// upper-cased (a-z).
void SetCheckWords(const QStringList &phrases);

// A copy of the current list.
QStringList CheckWords();

// Hooks set once at start-up by the code that opens the data module and the cloud bridge: the data
// folder (where check_words.json lives) and the reader of the firm's TV_CHECK_WORDS rows (a bridge
// GET of /v1/data/TV_CHECK_WORDS?partner=<registration id> answering the body text, raising on
// failure). Main-thread settings. Without a source a refresh reads the cache file and then waits
// as after a failed call.
void SetCheckWordsDataDir(const QString &dir);
QString CheckWordsCacheFile();   // empty while no data folder is set
void SetCheckWordsSource(TCheckWordsSource source);

// LoadCheckWords with the cache file of the data folder and the source set above.
void RefreshCheckWords(bool force);

// Back to the state of a fresh process (empty list, cache not read, no service read, no hooks).
void ResetCheckWordsForTests();
