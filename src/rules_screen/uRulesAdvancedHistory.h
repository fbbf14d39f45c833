#pragma once

// The History tab of the rules window without a widget: the rows of the change history as the
// grid shows them, what an undo would bring back and what it brought back (marked text), the
// reason words of the service's skips, the card texts of a single and a session undo, and the
// marked text turned into the cards' HTML. Pure functions; any thread.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Account names (trimmed, upper-cased) to their type captions, for " · type" after an account.
using THistoryTypes = QHash<QString, QString>;

// The marks of marked text: bold on/off, grey on/off, an indent; a line feed ends a line.
inline constexpr QChar kMarkBold = QChar(1);
inline constexpr QChar kMarkGrey = QChar(2);
inline constexpr QChar kMarkIndent = QChar(3);

// One entry as the service sends it, every member read as text.
struct THistoryEntry
{
    std::int64_t ID = 0;
    QString SessionID, AtTime, UserName, Ws, Action, UndoneBy, TableName;
    QString OldWord, NewWord, OldRuleName, NewRuleName, OldAccount, NewAccount, OldPriority, NewPriority;
    QString NewDef;
};
THistoryEntry HistoryEntryFromJson(const QJsonObject &object);

// The five cells of a row: When, Who, What, Rule, Account.
QStringList HistoryRowCells(const THistoryEntry &entry);
// "Advanced rule", "Deposit rule", "Debit rule" or "Journal rule".
QString HistoryKindLabel(const QString &tableName);

// What an undo brings back (future) or brought back (past), in marked text.
QString HistoryUndoText(const THistoryEntry &entry, bool past, const THistoryTypes &types = {});
// "It is not used first any more" / "It is not used first now" for an added rule used first;
// empty otherwise.
QString HistoryFirstRuleLine(const THistoryEntry &entry, bool past);
// The question's text of an entry: "•  " + future text, and its first-rule line on a line of its own.
QString HistoryWillText(const THistoryEntry &entry, const THistoryTypes &types = {});

// The words for a reason the service gives for a skipped change.
QString HistorySkipWords(const QString &why);

// The information line after a read: count of entries, or none yet.
QString HistoryInfoLine(int entries);
// "✔  Undone: " + the first line of the past text without marks + ". The undo is listed at the top."
QString HistorySuccessLine(const QString &pastText);
// The first line of marked text with the bold and grey marks removed.
QString HistoryPlainFirstLine(const QString &marked);
// Marked text as the cards' HTML.
QString MarkedTextToHtml(const QString &marked);

// The card after a single undo that the service skipped.
QString HistorySkippedOneText(const QString &why);

// The outcome of a session undo.
struct THistorySessionResult
{
    QString Title;      // "Session undone" or "Session undone, mostly"
    QString Subtitle;
    QString Text;
    QString Details;    // marked text
};
// pending: the session's changes not yet undone (last to first as the service listed them);
// undone and skipped (history ID to reason) from the service's answer.
THistorySessionResult HistorySessionResult(const QList<THistoryEntry> &pending, int undone,
                                           const QHash<std::int64_t, QString> &skipped, int skippedCount,
                                           const THistoryTypes &types = {});
// The session question's subtitle: "1 change goes back", "%d changes go back", or empty.
QString HistorySessionQuestionSubtitle(int pending);
