#pragma once

// Importing rules files without a window: which rows of a file a client import or a master-file
// import takes and why others are left out, the texts of their previews and refusals, and the
// saving and taking back of rows through a rule table (a server table writes each row through at
// once). GUI thread for the tables; the planning and texts on any thread.

#include "rules/uMatchText.h"
#include "ui/uCardText.h"
#include "uRuleFile.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TMemTable;

inline constexpr int kRuleTextLimit = 80;

// CountText ("1 rule" or "n rules") is the program's one in ui/uCardText.h.
// The first five lines joined by line breaks and, for a longer list, "And n more.".
QString FirstFiveLines(const QStringList &lines);
// Its name, keyword, account or party is longer than 80 characters.
bool RuleFileRowTooLong(const TRuleFileRow &row);

// --- a client import ------------------------------------------------------------------------------

// "journal", "deposit" or "debit" (page 0, 1, 2).
QString ImportPageWord(int page);

struct TClientImportPlan
{
    // More than one distinct positive client number: a master file; nothing else is set then.
    int MasterFileClients = 0;
    QList<TRuleFileRow> Accepted;
    QStringList LeftOut;   // one line per row left out, with its reason
};
// Checks each row in file order against the client's existing keywords and the rows accepted
// before it.
TClientImportPlan PlanClientImport(const TRuleFile &file, const QStringList &existingKeywords);

// The card when a master file is offered to a client import.
QString MasterFileRefusalText(int page, int clients, const QString &clientName);
// The preview of the question "Add n rules?".
QString ClientImportPreview(int page, const TRuleFile &file, const TClientImportPlan &plan);
// The "Nothing to import" text.
QString NothingToImportText(const QStringList &leftOut);
// One summary line of an added row: "KEYWORD  →  account,  vendor party".
QString ImportSummaryLine(int page, const TRuleFileRow &row);

// --- a master-file import -------------------------------------------------------------------------

// The first reason a file is not a master file, or empty.
QString MasterFileError(const TRuleFile &file);

struct TMasterImportPlan
{
    QList<TRuleFileRow> Accepted;
    QMap<std::int64_t, int> PerClient;   // accepted rows by client number
    int NotInFirm = 0;
    int NoKeyword = 0;
    int TooLong = 0;
};
TMasterImportPlan PlanMasterImport(const TRuleFile &file, const QSet<std::int64_t> &firmClients);
// The lines after "None of the rules ..." or "Left out:", each starting with a line break.
QString MasterLeftOutText(const TMasterImportPlan &plan);
// The preview of "Replace journal rules from this file?".
QString MasterImportPreview(const TRuleFile &file, const TMasterImportPlan &plan, int toReplace);

// --- saving ---------------------------------------------------------------------------------------

// The progress of a save or a delete: (done, total); done 0 starts it.
using TCountProgress = std::function<void(int done, int total)>;

// Deletes the rows whose ID is in ids. remaining: how many were not deleted (IDs not found count
// as gone). False with the error's message when a delete failed.
[[nodiscard]] bool DeleteRowsById(TMemTable &table, const QList<std::int64_t> &ids, QString &error, int &remaining,
                    const TCountProgress &progress = {});

// Appends the rows to the table: CLIENT_ID the given client (or each row's own when clientId < 0),
// RULE_NAME, WORD, ACCOUNT, the party field (empty when the row is not defined) and the flag field
// (party blank). Its before-insert and after-post events are off meanwhile. On the first refusal
// the rows saved so far are taken back and error says where, why, and what is left.
[[nodiscard]] bool SaveImportedRows(TMemTable &table, std::int64_t clientId, const QString &partyField, const QString &flagField,
                      const QList<TRuleFileRow> &rows, QString &error, const TCountProgress &progress = {});
