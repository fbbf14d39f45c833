#pragma once

// Building blocks of the data module's start-up (TDataModule1::DataModuleCreate), also used by
// tests. GUI thread.

#include <QChar>
#include <QString>

class TMemTable;

// The folder named by path.txt in programDir: its first line that is not blank, trimmed, with a
// trailing separator; empty when the file is missing, unreadable or blank.
QString ReadPathTxtFolder(const QString &programDir);

// The firm identity kept in the data folder's identification.ini ([Identification], one key per
// field of the identity table). Load replaces the table's rows by the one row of the file (none
// when the file is missing) and answers false on failure. Save writes the current row: false, with
// the reason in *error, when the table has no row or the file cannot be written.
bool LoadIdentificationFile(TMemTable &table, const QString &dataFolder);
[[nodiscard]] bool SaveIdentificationFile(TMemTable &table, const QString &dataFolder, QString *error = nullptr);

// A regional format QuickBooks Desktop does not take: a decimal separator other than "." or a
// short date format that does not begin with the month.
bool RegionFormatUnsuitable(QChar decimalSeparator, const QString &shortDateFormat);

// Reports the setup notes of SetupNotesFolder to the server log (at most 10 per start) and deletes
// them; a note older than 30 days is deleted unreported. The number reported. Never raises.
int ReportSetupNotes();

// A setup note's text as it is logged: CR LF as " | ", other control characters dropped, at most
// 1800 characters.
QString SetupNoteLogText(const QString &content);
