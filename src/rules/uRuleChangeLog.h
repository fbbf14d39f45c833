#pragma once

// The record of every rule change (saved, put first, copied, imported, deleted, undone, Revaz
// Odizuzidud applied or undone, names created or checked): an activity event of the usage log and a
// server-log row of category RULE_SAVED. Callers describe a change by a level, a one-line text and
// a facts text of "key=value" items separated by ";" (an item without "=" is a flag).
//
// Also here: the test for a QuickBooks error that says the name exists already, and the
// explanation of a QuickBooks refusal to create a name or an account (shown by TellQBCreateRefused
// in rules_ui) with its QB_CREATE server-log row.
//
// Server-log rows go through the server log's queue, which never makes the user wait, and only
// while the bridge has a firm key. Any thread; nothing here raises.

#include <QString>

struct TRuleEventKind
{
    QString Category;   // "RULES" or "SMART"
    QString Action;     // "saved", "undo", "use_first", "copy", "import", "deleted", "names", ...
};

// The category and action of a rule event, from the words of its text.
TRuleEventKind RuleEventOf(const QString &text);

struct TRuleFacts
{
    qint64 ClientId = 0;
    QString ClientName;
    QString Keyword;        // "keyword" or "word"
    QString DetailsJson;    // {"msg": text, then the facts' pairs in order}
};

// The facts of a change as the activity event takes them. Values of sensitive keys are "***".
TRuleFacts ParseRuleFacts(const QString &text, const QString &facts);
// The facts text with the values of sensitive keys replaced by "***" (what the server log gets).
QString MaskedRuleFacts(const QString &facts);

// The activity event, with result "ok", then (with a firm key) the RULE_SAVED server-log row.
void LogRuleChange(const QString &level, const QString &text, const QString &facts);
// The activity event only: INFO gives "ok", ERROR "fail", any other level "fail" when the text
// says "refused", else nothing.
void TrackRuleLogLine(const QString &level, const QString &text, const QString &facts);

// "3100", "already in use", or both "already" and "exist", in any case.
bool IsAlreadyExistsError(const QString &error);

// What the user is told when QuickBooks did not create a name or an account, and what is logged.
struct TQBRefusal
{
    bool AlreadyExists = false;
    QString Title;
    QString Body;        // paragraphs separated by an empty line
    QString Icon;        // TVINFO or TVWARN
    QString Level;       // INFO or WARN
    QString LogMessage;
};
// what: the kind of thing ("vendor", "income account"...); it is about an account when what says
// "account".
TQBRefusal QBCreateRefusal(const QString &what, const QString &name, const QString &error);
// The QB_CREATE server-log row of a refusal (with a firm key only).
void LogQBCreateRefused(const TQBRefusal &refusal, const QString &name, const QString &where,
                        const QString &error);
