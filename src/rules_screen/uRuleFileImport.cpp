/*
 * Decides which rows of a parsed rules file are taken, words that decision for the user, and
 * writes the accepted rows to a rule table. The planning functions only read their arguments and
 * return a plan, which the preview functions turn into text. SaveImportedRows then posts the
 * accepted rows one by one and, when one fails, hands the IDs saved so far to DeleteRowsById to
 * undo them. MasterFileError belongs before PlanMasterImport, which refuses no file and only sorts
 * its rows.
 */
#include "uRuleFileImport.h"

#include "uParagraphBreak.h"

#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

const QString kBreak = QStringLiteral("\r\n");

QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// Seven lines give the first five and then "And 2 more."; exactly five give no closing line, and
// an empty list gives an empty text.
QString FirstFiveLines(const QStringList &lines)
{
    QString out = lines.mid(0, 5).join(kBreak);
    if (lines.size() > 5)
        out += kBreak + QStringLiteral("And %1 more.").arg(lines.size() - 5);
    return out;
}

// Measures the texts untrimmed, because SaveImportedRows stores them untrimmed: 80 characters
// pass, 81 do not, and blanks at the ends count.
bool RuleFileRowTooLong(const TRuleFileRow &row)
{
    return row.RuleName.size() > kRuleTextLimit || row.Word.size() > kRuleTextLimit
           || row.Account.size() > kRuleTextLimit || row.Party.size() > kRuleTextLimit;
}

// Any page other than 1 and 2 reads as journal, so an unexpected number does not fail.
QString ImportPageWord(int page)
{
    if (page == 1)
        return QStringLiteral("deposit");
    if (page == 2)
        return QStringLiteral("debit");
    return QStringLiteral("journal");
}

// Works in two passes: the first only counts clients, and the second sorts each row into Accepted
// or LeftOut with the first reason that applies. The file's client numbers play no part in the
// second pass.
TClientImportPlan PlanClientImport(const TRuleFile &file, const QStringList &existingKeywords)
{
    TClientImportPlan plan;
    if (file.HasClientID()) {
        // A set, so repeated numbers count once, and numbers below 1 are ignored: rows with 12,
        // 12, 0 and -1 make one client and the import goes on, while 12 and 15 make two and stop
        // it.
        QSet<std::int64_t> clients;
        for (const TRuleFileRow &row : file.Rows())
            if (row.ClientID > 0)
                clients.insert(row.ClientID);
        if (clients.size() > 1) {
            plan.MasterFileClients = static_cast<int>(clients.size());
            return plan;
        }
    }
    QStringList accepted;
    for (const TRuleFileRow &row : file.Rows()) {
        const QString word = row.Word.trimmed();
        const QString at = QStringLiteral("Line %1, %2").arg(row.Line).arg(word);
        if (word.isEmpty()) {
            plan.LeftOut << QStringLiteral("Line %1 has no keyword.").arg(row.Line);
            continue;
        }
        if (RuleFileRowTooLong(row)) {
            plan.LeftOut << at + QStringLiteral(": a value is longer than %1 characters.").arg(kRuleTextLimit);
            continue;
        }
        // The client's own keywords are tried before the file's, so a word that overlaps both is
        // reported against the existing one.
        const auto existing = std::find_if(existingKeywords.cbegin(), existingKeywords.cend(),
                                           [&](const QString &k) { return KeywordsOverlap(word, k); });
        if (existing != existingKeywords.cend()) {
            plan.LeftOut << at + QStringLiteral(": overlaps the existing keyword ") + existing->trimmed()
                                + QLatin1Char('.');
            continue;
        }
        // Compares with accepted rows only. A row that was left out does not block a later one, so
        // the order of the file decides which of two overlapping rows gets in.
        const auto earlier = std::find_if(accepted.cbegin(), accepted.cend(),
                                          [&](const QString &k) { return KeywordsOverlap(word, k); });
        if (earlier != accepted.cend()) {
            plan.LeftOut << at + QStringLiteral(": overlaps ") + earlier->trimmed() + QStringLiteral(", earlier in the file.");
            continue;
        }
        // The trimmed word serves the comparisons, while the plan keeps the row as it was read,
        // blanks included.
        accepted << word;
        plan.Accepted << row;
    }
    return plan;
}

// Only the journal page (0) points to the master import, since a master file holds journal rules;
// the deposit and debit pages can only suggest a file from one client.
QString MasterFileRefusalText(int page, int clients, const QString &clientName)
{
    QString advice;
    if (page == 0) {
        advice = QStringLiteral("To bring back the rules of every client, use ")
                 + Quoted(QStringLiteral("Import General Journal Rules (Master File)"))
                 + QStringLiteral(": each client gets its own rules.") + kTwoBreaks
                 + QStringLiteral("To give this client the rules of one other client, open that client, use ")
                 + Quoted(QStringLiteral("Export General Journal Rules")) + QStringLiteral(" and import that file here.");
    } else {
        advice = QStringLiteral("To give this client the rules of one other client, open that client, export its ")
                 + ImportPageWord(page) + QStringLiteral(" rules and import that file here.");
    }
    return QStringLiteral("This file holds the rules of %1 clients.").arg(clients) + kTwoBreaks
           + QStringLiteral("Imported here, all of them would become rules of ") + clientName + QLatin1Char('.') + kTwoBreaks
           + advice + kTwoBreaks + QStringLiteral("Nothing was changed.");
}

// Expects a plan that was not stopped as a master file. The first count is of all rows and the
// second of accepted ones: ten rows with three left out read as 10 rules held and 7 to be added.
QString ClientImportPreview(int page, const TRuleFile &file, const TClientImportPlan &plan)
{
    QString text = QStringLiteral("The file holds ") + CountText(file.Rows().size(), QStringLiteral("rule"), QStringLiteral("rules"))
                   + QStringLiteral(". ") + CountText(plan.Accepted.size(), QStringLiteral("rule"), QStringLiteral("rules"))
                   + QStringLiteral(" will be added to this client's ") + ImportPageWord(page) + QStringLiteral(" rules.");
    if (file.PartyField().isEmpty())
        text += QStringLiteral(" The file names no vendor or customer, so the added rules will have none (Not defined).");
    else if (page == 1 && file.PartyField() == QLatin1String("VENDOR_ACCOUNT"))
        text += QStringLiteral(" The file names vendors, not customers: its vendor names become the customers of the added "
                               "rules.");
    else if (page == 2 && file.PartyField() == QLatin1String("CUSTOMER_ACCOUNT"))
        text += QStringLiteral(" The file names customers, not vendors: its customer names become the vendors of the added "
                               "rules.");
    if (!plan.LeftOut.isEmpty())
        text += kTwoBreaks + CountText(plan.LeftOut.size(), QStringLiteral("rule is"), QStringLiteral("rules are"))
                + QStringLiteral(" left out:") + kBreak + FirstFiveLines(plan.LeftOut);
    return text;
}

QString NothingToImportText(const QStringList &leftOut)
{
    return QStringLiteral("None of the rules in the file can be added to this client.") + kTwoBreaks + FirstFiveLines(leftOut)
           + kTwoBreaks + QStringLiteral("Nothing was changed.");
}

// The capitals are for display only; the stored keyword keeps its case. A party is left off when
// the row is flagged or the name is blank, the same cases in which SaveImportedRows sets the flag.
QString ImportSummaryLine(int page, const TRuleFileRow &row)
{
    QString line = row.Word.trimmed().toUpper() + QStringLiteral("  \u2192  ") + row.Account.trimmed();
    if (!row.NotDefined && !row.Party.trimmed().isEmpty())
        line += QStringLiteral(",  ") + (page == 1 ? QStringLiteral("customer ") : QStringLiteral("vendor "))
                + row.Party.trimmed();
    return line;
}

// The checks run from the whole file down to single rows, so a missing column is reported as such
// and not as a bad number on the first row. One row with a number below 1, which includes the
// reader's -1, refuses the whole file.
QString MasterFileError(const TRuleFile &file)
{
    if (!file.HasClientID())
        return QStringLiteral("This file has no CLIENT_ID column, so it is not a master file.") + kTwoBreaks
               + QStringLiteral("To add rules to one client, use ")
               + Quoted(QStringLiteral("Import General Journal Rules for this Client")) + QLatin1Char('.');
    if (file.PartyField() == QLatin1String("CUSTOMER_ACCOUNT"))
        return QStringLiteral("This file names customers, so it holds deposit rules. A master file holds journal rules.");
    for (const TRuleFileRow &row : file.Rows())
        if (row.ClientID < 1)
            return QStringLiteral("Line %1 of the file has no valid client number.").arg(row.Line);
    return {};
}

// Each row lands in exactly one place, and the first test that applies wins: a row of an unknown
// client with a blank keyword counts under NotInFirm only. Unlike PlanClientImport, it does not
// compare keywords with each other.
TMasterImportPlan PlanMasterImport(const TRuleFile &file, const QSet<std::int64_t> &firmClients)
{
    TMasterImportPlan plan;
    for (const TRuleFileRow &row : file.Rows()) {
        if (!firmClients.contains(row.ClientID))
            ++plan.NotInFirm;
        else if (row.Word.trimmed().isEmpty())
            ++plan.NoKeyword;
        else if (RuleFileRowTooLong(row))
            ++plan.TooLong;
        else {
            plan.Accepted << row;
            // The first accepted row of a client creates its entry at 0 before adding one, so the
            // size of PerClient is the number of clients with at least one accepted row.
            ++plan.PerClient[row.ClientID];
        }
    }
    return plan;
}

// Returns an empty text when all three counts are 0, which MasterImportPreview uses to drop its
// heading as well.
QString MasterLeftOutText(const TMasterImportPlan &plan)
{
    QString text;
    if (plan.NotInFirm > 0)
        text += kBreak + CountText(plan.NotInFirm, QStringLiteral("rule belongs"), QStringLiteral("rules belong"))
                + QStringLiteral(" to clients that are not in this firm.");
    if (plan.NoKeyword > 0)
        text += kBreak + CountText(plan.NoKeyword, QStringLiteral("rule has"), QStringLiteral("rules have"))
                + QStringLiteral(" no keyword.");
    if (plan.TooLong > 0)
        text += kBreak + CountText(plan.TooLong, QStringLiteral("rule has"), QStringLiteral("rules have"))
                + QStringLiteral(" a value longer than %1 characters.").arg(kRuleTextLimit);
    return text;
}

// The rule count is of accepted rows, not of the file's rows: ten rows with two left out read as 8
// journal rules. The number to replace comes from the caller and only picks the wording here.
QString MasterImportPreview(const TRuleFile &file, const TMasterImportPlan &plan, int toReplace)
{
    QString text = QStringLiteral("The file holds ")
                   + CountText(plan.Accepted.size(), QStringLiteral("journal rule"), QStringLiteral("journal rules"))
                   + QStringLiteral(" for ") + CountText(plan.PerClient.size(), QStringLiteral("client"), QStringLiteral("clients"))
                   + QLatin1Char('.');
    if (toReplace > 0)
        text += QStringLiteral(" They replace the ")
                + CountText(toReplace, QStringLiteral("journal rule"), QStringLiteral("journal rules"))
                + QStringLiteral(" those clients have now.");
    else
        text += QStringLiteral(" Those clients have no journal rules now.");
    text += QStringLiteral(" Clients that are not in the file keep their rules.") + kTwoBreaks
            + QStringLiteral("The current rules are removed only after every rule in the file has been saved, so if saving "
                             "stops part way, no rule is lost.");
    if (file.PartyField().isEmpty())
        text += kTwoBreaks + QStringLiteral("This file has no vendor names (older master files did not save them).") + kTwoBreaks
                + QStringLiteral("The imported rules will have no vendor, and the vendor names of the rules they replace "
                                 "will be lost.");
    const QString leftOut = MasterLeftOutText(plan);
    if (!leftOut.isEmpty())
        text += kTwoBreaks + QStringLiteral("Left out:") + leftOut;
    return text;
}

// Scans the table once from the top and deletes each row whose ID is still wanted, so the order of
// ids does not matter. It moves the table's cursor and does not put it back.
bool DeleteRowsById(TMemTable &table, const QList<std::int64_t> &ids, QString &error, int &remaining,
                    const TCountProgress &progress)
{
    error.clear();
    // The set drops duplicates, so IDs 5, 5 and 9 give a total of 2 and the progress can reach it.
    QSet<std::int64_t> left(ids.cbegin(), ids.cend());
    const int total = static_cast<int>(left.size());
    remaining = total;
    if (progress)
        progress(0, total);
    try {
        TField &id = table.FieldByName(QStringLiteral("ID"));
        table.First();
        // Stops as soon as the last wanted row is gone, without walking the rest of the table.
        while (!table.Eof() && remaining > 0) {
            if (!left.remove(id.AsLargeInt())) {
                table.Next();
                continue;
            }
            // No Next follows: the loop relies on Delete leaving the cursor on the row after the
            // deleted one, and another step would skip that row unchecked.
            table.Delete();
            --remaining;
            if (progress)
                progress(total - remaining, total);
        }
    } catch (const std::exception &e) {
        // Here remaining keeps the number not yet deleted; the caller needs it to say how many
        // rows are still there.
        error = ErrorMessage(e);
        return false;
    }
    // IDs the scan did not meet are cleared from the count, so after a success SaveImportedRows
    // does not report them as left behind.
    remaining = 0;
    return true;
}

// Posts row by row and remembers the ID of each saved row, since undoing means deleting those rows
// again. An empty list succeeds without touching a row.
bool SaveImportedRows(TMemTable &table, std::int64_t clientId, const QString &partyField, const QString &flagField,
                      const QList<TRuleFileRow> &rows, QString &error, const TCountProgress &progress)
{
    error.clear();
    // The window's per-row checks and notes stay out of an import; its before-post check stays on.
    const TDataSetNotifyEvent beforeInsert = table.BeforeInsert;
    const TDataSetNotifyEvent afterPost = table.AfterPost;
    table.BeforeInsert = nullptr;
    table.AfterPost = nullptr;
    table.DisableControls();
    // Runs on every way out, after any taking back, so the deletes also happen with the handlers
    // off and the controls disabled. The handlers return before the controls are enabled again.
    const auto restore = qScopeGuard([&] {
        table.BeforeInsert = beforeInsert;
        table.AfterPost = afterPost;
        table.EnableControls();
    });

    const int total = static_cast<int>(rows.size());
    if (progress)
        progress(0, total);
    QList<std::int64_t> saved;
    for (const TRuleFileRow &row : rows) {
        try {
            // The flag in the file outranks a name beside it: a flagged row with a party is stored
            // without the party.
            const QString party = row.NotDefined ? QString() : row.Party;
            table.Append();
            // A client number of 0 or more is used for all rows; a negative one lets each row keep
            // its own, as rows of several clients need.
            table.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(clientId >= 0 ? clientId : row.ClientID);
            table.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(row.RuleName);
            table.FieldByName(QStringLiteral("WORD")).SetAsString(row.Word);
            table.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(row.Account);
            table.FieldByName(partyField).SetAsString(party);
            // Derived from the party actually stored, not copied from the row, so an unflagged row
            // with a blank party is still saved as not defined.
            table.FieldByName(flagField).SetAsBoolean(party.trimmed().isEmpty());
            table.Post();
            // Reached only once Post has returned, so a refused row is not in the list to take
            // back.
            saved << table.FieldByName(QStringLiteral("ID")).AsLargeInt();
            if (progress)
                progress(static_cast<int>(saved.size()), total);
        } catch (const std::exception &e) {
            // The refused row may still be open for editing and has to be dropped before
            // DeleteRowsById moves the cursor.
            if (table.State() != dsBrowse)
                table.Cancel();
            // An EAbort gets a fixed sentence in place of its own message.
            const QString reason =
                dynamic_cast<const EAbort *>(&e) ? QStringLiteral("Tavrel refused that rule.") : ErrorMessage(e);
            QString deleteError;
            int remaining = 0;
            // A failed undo is logged and does not hide the first error. With three rows saved and
            // one deleted before the undo fails, remaining is 2 and the text below names 2 rules
            // still there.
            if (!DeleteRowsById(table, saved, deleteError, remaining))
                qWarning("rules import: the rules saved before the failure were not all taken back: %s", qPrintable(deleteError));
            QString outcome;
            if (saved.isEmpty())
                outcome = QStringLiteral("Nothing was saved.");
            else if (remaining > 0)
                outcome = CountText(remaining, QStringLiteral("rule"), QStringLiteral("rules"))
                          + QStringLiteral(" saved by this import could not be taken back and are still there.") + kTwoBreaks
                          + QStringLiteral("Check the rules before you import the file again.");
            else
                outcome = QStringLiteral("The rules this import had already saved were taken back, so nothing was changed.");
            error = QStringLiteral("Saving stopped at line %1 of the file. ").arg(row.Line) + reason + kTwoBreaks + outcome;
            return false;
        }
    }
    return true;
}
