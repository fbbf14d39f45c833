#pragma once

// Storing an advanced rule through the rule service: as keyword rows (one per spelling) when the
// rule is nothing more than a description word start and an account and no keyword of the client
// clashes, else as one advanced rule row. One user action's save is one request: it is built once
// (with its session id) and every retry sends that same request, so a save whose answer was lost
// after the service stored it is not stored twice. Also the next free priority, reading a stored
// rule, and refreshing the posting code's in-memory keyword tables.
//
// Main thread only (the rule tables belong to the data module). Service failures come back as
// false with an error text; LastServerCallUnreachable tells whether the service answered.

#include "uRuleTypes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class TMemTable;

// The data module's keyword-rule table of a side (Table_Rules, Table_Deposit_Rules,
// Table_Debit_Rules); nullptr when there is no data module.
TMemTable *SideKeywordTable(TRuleSide ASide);

// Amounts typed in the editor: trimmed, every "$", "," and blank removed, one leading "-" removed,
// read with "." as decimal point; valid for a number of at least 0, rounded to whole cents.
bool ParseRuleAmount(const QString &AText, Currency &AAmount);
// "0.00" with "." as decimal point (1234.5 -> "1234.50").
QString FormatRuleAmount(Currency AAmount);

// Whether the rule is stored as keyword rows: not First; exactly one when-condition, a description
// "word starts with" with at least one word; no test, no otherwise action, no splits; an account;
// the side's keyword table open; and no row of the client (other than AExceptIDs) whose keyword
// equals, catches or is caught by one of the rule's words.
bool FitsAsKeywordRule(const TAdvRule &ARule, qint64 AClientID, const QList<qint64> &AExceptIDs);

// 10 without rows; else the largest PRIORITY of the client's rules of that side + 10, at least 10.
int NextAdvRulePriority(qint64 AClientID, TRuleSide ASide);
// Reads the stored advanced rule; false for a missing table or row, an unknown side letter or a
// definition that does not read.
bool ReadAdvRule(qint64 AID, TAdvRule &ARule);
// Refills the side's in-memory keyword copy from its server table; raises when it cannot.
void RefreshRulesMem(TRuleSide ASide);

// An advanced rule of the client and side (other than AExceptID) whose description words equal the
// word, start a word of it, or of which it starts a word.
struct TAdvSpellingHit
{
    bool Found = false;
    QString Word;      // the rule's word that was hit
    QString Label;     // its NAME, or KEYWORD when the name is blank
    QString Account;
};
TAdvSpellingHit FindAdvRuleSpelling(qint64 AClientID, TRuleSide ASide, qint64 AExceptID, const QString &AWord);

// One save, built once and sent as often as the user asks.
struct TAdvRuleSave
{
    QJsonObject Request;   // the body of the rule change, with its session id
    bool AsKeyword = false;
    QString Label;         // the rule's name as the history shows it
};
// Builds the save of a rule. AAdvID > 0 changes that stored rule; AExceptIDs are keyword rows the
// save replaces (a converted keyword rule), removed from ARemoveTable in the same request.
// AOrigin is the new advanced row's ORIGIN.
TAdvRuleSave PrepareAdvRuleSave(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, const QList<qint64> &AExceptIDs,
                                const QString &ARemoveTable, QChar AOrigin);
// Sends the prepared save; the answer's rows are adopted into the open rule tables.
[[nodiscard]] bool SendAdvRuleSave(const TAdvRuleSave &ASave, QString &AError);

// Asked after a failed send with its error text: true sends the same request again.
using TRetrySave = std::function<bool(const QString &AError)>;
// Prepares the save and sends it, resending the same request while ARetry answers true (no ARetry:
// one try). AAsKeyword tells how it was stored.
[[nodiscard]] bool SaveAdvRule(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, QString &AError, bool &AAsKeyword,
                 const QList<qint64> &AExceptIDs, const QString &ARemoveTable, QChar AOrigin, const TRetrySave &ARetry = {});
