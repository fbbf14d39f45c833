/*
 * Writes the rules of one table to a file the user picks and reports the result on a card.
 * ExportRules asks for the path first, so cancelling costs no read, then finds the table,
 * refreshes it for a master export, turns its rows into bytes and saves them. Each failure ends in
 * NotExported, before the success card can be reached.
 */
#include "uRuleFileExport.h"

#include "uRuleFileDialogs.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"

#include <QSaveFile>

namespace {

// Null when the data module does not exist; ExportRules reports that as rules that are not loaded.
TMemTable *TableOf(TRuleFileKind kind)
{
    if (!DataModule1)
        return nullptr;
    switch (kind) {
    case TRuleFileKind::Journal:
        return DataModule1->Table_Rules;
    case TRuleFileKind::Master:
        return DataModule1->Table_All_Rules;
    case TRuleFileKind::Deposit:
        return DataModule1->Table_Deposit_Rules;
    case TRuleFileKind::Debit:
        return DataModule1->Table_Debit_Rules;
    }
    return nullptr;
}

void NotExported(const QString &why)
{
    InformCard(QStringLiteral("Export failed"), QStringLiteral("The rules were not exported"), why, QStringLiteral("Got it"),
               QStringLiteral("TVWARN"));
}

} // namespace

// Uses DataModule1 unchecked, so the caller must know it exists; ExportRules learns that from
// TableOf.
void ReadAllJournalRules()
{
    TTVBridgeTable *all = DataModule1->Table_All_Rules;
    if (all->Active())
        all->ReloadData();
    else
        all->Open();
}

void ExportRules(QWidget *owner, TRuleFileKind kind)
{
    const QString path =
        RuleFileChooser().AskExportFileName(owner, RuleExportFileName(kind, ClientText("CLIENT_NAME").trimmed()));
    if (path.isEmpty())
        return;
    TMemTable *table = TableOf(kind);
    if (!table) {
        NotExported(QStringLiteral("The rules are not loaded."));
        return;
    }
    // Only the master table is read again; the other kinds are written from what their table holds
    // now.
    if (kind == TRuleFileKind::Master) {
        try {
            ReadAllJournalRules();
        } catch (const std::exception &e) {
            NotExported(QStringLiteral("Tavrel couldn't read the journal rules of the firm just now: ") + ErrorMessage(e));
            return;
        }
    }
    const QByteArray bytes = RuleFileBytes(kind, RuleFileRecordsOf(*table, kind));
    // Written whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(path);
    // The steps run in order and a short write counts as a failure, so commit is reached only with
    // all bytes accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        NotExported(QStringLiteral("Tavrel could not write the file:\r\n") + path + QStringLiteral("\r\n\r\n")
                    + file.errorString());
        return;
    }
    const QString what = kind == TRuleFileKind::Master ? QStringLiteral("Master rules exported to:\r\n")
                                                       : QStringLiteral("Rules exported to:\r\n");
    InformCard(QStringLiteral("Export complete"), QString(), what + path, QStringLiteral("Done"));
}
