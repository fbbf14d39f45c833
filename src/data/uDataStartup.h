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
// when the file is missing); Save writes the current row. Both answer false on failure.
bool LoadIdentificationFile(TMemTable &table, const QString &dataFolder);
bool SaveIdentificationFile(TMemTable &table, const QString &dataFolder);

// A regional format QuickBooks Desktop does not take: a decimal separator other than "." or a
// short date format that does not begin with the month.
bool RegionFormatUnsuitable(QChar decimalSeparator, const QString &shortDateFormat);

// Reports the setup notes of SetupNotesFolder to the server log (at most 10 per start) and deletes
// them; a note older than 30 days is deleted unreported. The number reported. Never raises.
int ReportSetupNotes();

// A setup note's text as it is logged: CR LF as " | ", other control characters dropped, at most
// 1800 characters.
QString SetupNoteLogText(const QString &content);
