/*
 * Small helpers for the posting routines: they judge and reword QuickBooks error texts, count and
 * describe queued statements, log a posting's start and end, and take check numbers and repeated
 * words out of descriptions. Most work only on their arguments. The exceptions share file-level
 * state without a lock: LogPostingStart leaves the tick and task id that LogPostingDone and
 * PostingElapsedMs read, and NotCheckByServerList remembers the phrases it has logged.
 */
#include "posting/uPostingRoutines.h"

#include "activity/uActivity.h"
#include "bridge/uServerLog.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "rules/uCheckWords.h"

#include <QCoreApplication>
#include <QLocale>

#include <memory>

namespace {

const QString kCrLf2 = QStringLiteral("\r\n\r\n");

qint64 g_postingStartTick = 0;
qint64 g_postingTaskId = 0;
// Each phrase is stored between bars and searched for with both, so a part of a longer one is not
// taken for it: after "|LATE FEE|", the phrase "FEE" still counts as new.
QString g_loggedPhrases = QStringLiteral("|");

bool IsLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// A lasting code outweighs every sign of a passing error: "connection lost" gives true, "610:
// connection lost" gives false. Code 511 counts only at the start of the text, the others
// anywhere.
bool IsTransientQBDError(const QString &text)
{
    const bool codeCandidate = text.contains(QLatin1String("699:")) || text.contains(QLatin1String("822:"))
        || text.contains(QLatin1String("608:")) || text.contains(QLatin1String("801:"))
        || text.trimmed().startsWith(QLatin1String("511:"));
    const bool wordCandidate = text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("connection"), Qt::CaseInsensitive);
    if (!codeCandidate && !wordCandidate)
        return false;
    const bool lasting = text.contains(QLatin1String("606:")) || text.contains(QLatin1String("610:"))
        || text.contains(QLatin1String("611:"));
    return !lasting;
}

// The closing sentence is added whatever the text says, so call this only for a failure that left
// nothing in QuickBooks. "Failed. QuickBooks error message: Bad date" becomes "Failed.", a blank
// line, then "QuickBooks said:  Bad date", followed by any advice.
QString ExplainQBError(const QString &text)
{
    static const QString marker = QStringLiteral("QUICKBOOKS ERROR MESSAGE:");
    QString result = text.trimmed();
    const int at = result.toUpper().indexOf(marker);
    if (at >= 0)
        result = result.left(at).trimmed() + kCrLf2 + QStringLiteral("QuickBooks said:  ")
            + result.mid(at + marker.size()).trimmed();
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("NOT IN BALANCE")))
        result += kCrLf2
            + QStringLiteral("An entry that will not balance is usually one transaction posted as the wrong kind, "
                             "a credit sent over as a check, for example.")
            + kCrLf2 + QStringLiteral("Open the statement, check the transaction types, and send it again.");
    if (upper.contains(QLatin1String("CLOSING DATE")))
        result += kCrLf2 + QStringLiteral("What to do:\r\n")
            + QStringLiteral("1. Check that the statement belongs to this client and this month.\r\n")
            + QStringLiteral("2. If it does, ask the person who manages the QuickBooks company file to move the "
                             "closing date (in QuickBooks: Edit, Preferences, Accounting, Company Preferences, "
                             "Set Date/Password).\r\n")
            + QStringLiteral("3. Click Send to Cloud (Continue) again.");
    return result + kCrLf2 + QStringLiteral("Nothing was posted to QuickBooks, so nothing needs undoing.");
}

// Walks a cursor of its own, so the caller's table stays on its row. Gives -1 when there is no
// open table, and counts all rows when the field is missing.
int QueuedStatementCount(TMemTable *completed)
{
    if (!completed || !completed->Active())
        return -1;
    auto cursor = std::make_unique<TMemTable>();
    cursor->CloneCursor(*completed, true);
    TField *received = cursor->FindField(QStringLiteral("PARTNER_RECEIVED_FILE"));
    if (!received)
        return cursor->RecordCount();
    int count = 0;
    for (cursor->First(); !cursor->Eof(); cursor->Next())
        if (received->IsNull())
            ++count;
    return count;
}

QString PickingUpText(int queuedCount)
{
    return queuedCount < 2 ? QStringLiteral("Picking up your statement") : QStringLiteral("Picking up your statements");
}

// Singular for exactly 1, so 0 and the -1 of QueuedStatementCount read as plural here, while
// PickingUpText puts both in the singular.
QString StillQueuedText(int queuedCount, bool capitalize)
{
    const QString text = queuedCount == 1 ? QStringLiteral("the statement is still queued")
                                          : QStringLiteral("the statements are still queued");
    return capitalize ? text.left(1).toUpper() + text.mid(1) : text;
}

void LogPostingStart(const QString &target, qint64 taskId, const QString &client, int lines)
{
    g_postingStartTick = TClock::TickCount();
    g_postingTaskId = taskId;
    ActLog(QStringLiteral("POSTING"), QStringLiteral("start"), client,
           ActDetails("task_id", taskId, "client", client, "target", target, "lines", lines), QStringLiteral("info"), -1);
}

// Needs LogPostingStart before it: the task id and the elapsed time both come from the last start.
void LogPostingDone(const QString &client, bool qbo)
{
    const QString target = qbo ? QStringLiteral("QBO") : QStringLiteral("QBD");
    ActLog(QStringLiteral("POSTING"), QStringLiteral("done"), client,
           ActDetails("task_id", g_postingTaskId, "client", client, "target", target), QStringLiteral("ok"),
           TClock::TickCount() - g_postingStartTick);
}

// A start tick of 0 stands for no posting started yet.
qint64 PostingElapsedMs() { return g_postingStartTick == 0 ? 0 : TClock::TickCount() - g_postingStartTick; }

bool NotCheckByServerList(const QString &description)
{
    QString phrase;
    if (!FindCheckWord(description, phrase))
        return false;
    const QString key = QLatin1Char('|') + phrase + QLatin1Char('|');
    if (!g_loggedPhrases.contains(key)) {
        g_loggedPhrases += phrase + QLatin1Char('|');
        ServerLog(QStringLiteral("INFO"), QStringLiteral("CHECK_WORDS"),
                  QStringLiteral("not a check by the server list: \"%1\"").arg(phrase), description.left(120));
    }
    return true;
}

void ResetLoggedCheckPhrasesForTests()
{
    g_loggedPhrases = QStringLiteral("|");
}

// Expects upper-case text, since CHECK and NO are matched as capitals. The first digit run after
// CHECK that stands clear of letters wins: "CHECK 12TH ST 345" gives 345.
QString CheckNumberFromText(const QString &upper)
{
    const int check = upper.indexOf(QLatin1String("CHECK"));
    if (check < 0)
        return {};
    const int from = check + 5;
    int i = from;
    while (i < upper.size()) {
        if (!IsDigit(upper[i])) {
            ++i;
            continue;
        }
        int end = i;
        while (end < upper.size() && IsDigit(upper[end]))
            ++end;
        const bool afterCheck = i == from;
        const bool noLetterBefore = i == 0 || !IsLetter(upper[i - 1]);
        // Accepts "CHECK NO1234", where a blank stands before NO, but not the 77 of "CASINO77",
        // where NO ends a longer word.
        const bool afterNo = i >= 2 && upper[i - 2] == QLatin1Char('N') && upper[i - 1] == QLatin1Char('O')
            && (i == 2 || !IsLetter(upper[i - 3]));
        const bool letterAfter = end < upper.size() && IsLetter(upper[end]);
        if ((afterCheck || noLetterBefore || afterNo) && !letterAfter)
            return upper.mid(i, end - i);
        // Skips the whole rejected run, so its later digits are not tried as a number of their
        // own.
        i = end;
    }
    // No run qualified, so the last word's digits are used if it has two or more characters,
    // otherwise all digits of the text: "12 CHECK AB34" gives 34, "12 CHECK X" gives 12.
    QString digits = DigitsOnly(upper);
    const int blank = upper.lastIndexOf(QLatin1Char(' '));
    if (blank >= 0 && upper.size() - blank - 1 >= 2)
        digits = DigitsOnly(upper.mid(blank));
    return digits;
}

// Drops the first six characters unchecked, then leading zeros, but keeps the last character:
// "CHECK 00120" gives 120, "CHECK 000" gives 0. Six characters or fewer give an empty text.
QString CheckNumberTail(const QString &text)
{
    const QString tail = text.mid(6);
    int i = 0;
    while (i < tail.size() - 1 && tail[i] == QLatin1Char('0'))
        ++i;
    return tail.mid(i);
}

QString DigitsOnly(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (IsDigit(c))
            digits += c;
    return digits;
}

// Drops a word seen anywhere earlier, not just next to its twin, ignoring case and keeping the
// first spelling: "ACME Store acme 12" becomes "ACME Store 12".
void DropRepeatedWords(QString &text)
{
    QStringList seen;
    QString out;
    int i = 0;
    while (i < text.size()) {
        int start = i;
        while (start < text.size() && text[start] == QLatin1Char(' '))
            ++start;
        out += text.mid(i, start - i);
        if (start >= text.size())
            break;
        int end = start;
        while (end < text.size() && text[end] != QLatin1Char(' '))
            ++end;
        const QString word = text.mid(start, end - start);
        int next = end;
        bool repeated = false;
        for (const QString &s : seen)
            if (s.compare(word, Qt::CaseInsensitive) == 0)
                repeated = true;
        if (repeated) {
            // The blanks before the dropped word are already in out, so those after it are
            // skipped, or the gap would double.
            while (next < text.size() && text[next] == QLatin1Char(' '))
                ++next;
        } else {
            seen << word;
            out += word;
        }
        i = next;
    }
    // A repeated last word leaves the blank before it behind.
    while (!text.endsWith(QLatin1Char(' ')) && out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    text = out;
}


QString ExeVersionText()
{
    return AppFileVersion();
}
