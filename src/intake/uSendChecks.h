#pragma once

// What the send window reads from file names alone: whether a statement file's name mentions another
// client of the firm than the chosen one, whether it says bank or credit card, and when a send-queue
// row was made (the date at the start of its unique id). Pure text logic: no files, no service, any
// thread.
//
// File names and client names are compared as normalised words (upper case, accents folded, company
// words such as LLC dropped, single letters merged), so "Smith Plumbing March.pdf" belongs to
// "SMITH PLUMBING, LLC", while bank names, months and generic business words never count as evidence.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

struct TSendClient
{
    qint64 Id = 0;
    QString Name;
};

// One place where a client's key was found in a file name's words.
struct TFind
{
    int Client = -1;      // index of the client in the matcher
    int First = 0;        // first and last file-name word of the run, inclusive
    int Last = 0;
    int Len = 0;          // length of the client's key in characters
    bool Chosen = false;  // the key equals the chosen client's key
};

class TClientMatcher
{
public:
    explicit TClientMatcher(const std::vector<TSendClient> &clients);

    // True when the file name (a path or a bare name) names a client other than the chosen one;
    // index is then that client's index, otherwise -1.
    bool OtherClient(const QString &fileName, qint64 chosenId, int &index) const;

    int Count() const { return int(FIds.size()); }
    qint64 IdOf(int index) const { return FIds.at(size_t(index)); }
    QString NameOf(int index) const { return FNames.at(size_t(index)); }

private:
    std::vector<TFind> FindsIn(const QStringList &fileWords, const QString &chosenKey) const;

    std::vector<qint64> FIds;
    std::vector<QString> FNames;
    std::vector<QStringList> FWords;
    std::vector<QString> FKeys;
    std::vector<bool> FDistinct;
};

enum class TStatementKind { Unknown = 0, Bank = 1, CreditCard = 2 };

// The kind a file name states ("Chase Visa 1234" is a card, "checking" a bank statement); Unknown
// when it says neither or both.
TStatementKind StatementKindFromName(const QString &fileName);

// The local date and time at the start of a queue row's unique id ("dd-mm-yy--hh-nn-ss-zzz");
// false (and an invalid date) when the text does not start that way or is no real date and time.
bool ParseTaskStamp(const QString &uniqueId, QDateTime &stamp);

// The steps above, open for tests.
QStringList TokenizeName(const QString &text);
QString FoldUpper(const QString &word);
QStringList MergeSingleLetters(const QStringList &words);
QStringList NameWords(const QString &text);
bool IsDistinctName(const QStringList &words);
QString JoinWords(const QStringList &words);
bool RunMatchesKey(const QStringList &words, int start, const QString &key, int &last);
bool KeyInWords(const QString &key, const QStringList &words);
bool IsCompanyWord(const QString &word);
bool IsBankWord(const QString &word);
bool IsBusinessWord(const QString &word);
// The file name without its folder (either slash) and without its last extension.
QString FileNameStem(const QString &path);
