#pragma once

// The rows the review hands to the smart categorization for a whole statement, and the texts of the
// "Rule information" card of a keyword rule. GUI thread (the lines table is walked).

#include "platform/uCurrency.h"

#include <QList>
#include <QString>

#include <functional>

class TMemTable;

// One line as the smart categorization receives it.
struct TSmartRow
{
    QString Key;          // "r1", "r2", ... in the sorted order
    QString Desc;
    QString Date;         // "yyyy-mm-dd" when the line's date reads as mm/dd/yyyy, else as written
    Currency Amount;      // negative for money out
    QChar Side;           // J, P or D
    QString Acc;          // the rule's account; empty without a rule
    qint64 RuleID = 0;    // negative for an advanced rule
    QString RuleTable;
    bool White = false;   // no rule
};

// Every line of the table (position and controls kept), sorted by date text, description and
// amount; fullTitle is title + ", " + the earliest date's "MMMM yyyy" when a date was read.
QList<TSmartRow> ReviewSmartRows(TMemTable &lines, bool isCard, bool journal, const QString &title, QString &fullTitle);

// The keyword rule behind a line, as its information card shows it.
struct TKeywordRuleInfo
{
    QString Word;
    QString RuleName;
    QString Account;
    QString Party;   // the rule's vendor or customer, or the firm's default when the rule keeps none
};
// Looks the rule of id up in rules (the client's keyword table of the line's side, read without
// moving its cursor); deposit is true for the deposit table (a customer), false for the journal and
// debit tables (a vendor). defaultParty is the firm settings' customer or vendor name. False when no
// row has the ID.
bool FindKeywordRuleInfo(const TMemTable &rules, qint64 id, bool deposit, const QString &defaultParty,
                         TKeywordRuleInfo &info);

// The keyword-rule card's subtitle and body.
QString KeywordRuleInfoSubtitle(const QString &word);
QString KeywordRuleInfoBody(const QString &ruleName, const QString &accountWithType, const QString &party);

// The Smart pill of the statement panel: its hint for the number of lines without a rule, and where
// its star, caption and badge go (badge width 0 without a badge). Sizes in pixels.
QString SmartPillHint(int white);
struct TSmartPillLayout
{
    int Left = 0;        // of the star; the caption starts 28 px further
    int BadgeLeft = 0;
    int BadgeWidth = 0;  // 0: no badge
};
TSmartPillLayout SmartPillLayout(int pillWidth, int captionWidth, int numberWidth, int white);

// The smart categorization, run modally over the rows (set by the smart categorization's part);
// true when rules changed. Unset: the entry stays hidden.
struct TSmartEntryHooks
{
    std::function<bool(qint64 clientId, const QString &clientName, const QString &title, int secondOpinion, bool isCard,
                       const QList<TSmartRow> &rows)>
        OpenSmartCategorize;
};
TSmartEntryHooks &SmartEntryHooks();
