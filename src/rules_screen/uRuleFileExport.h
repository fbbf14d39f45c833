#pragma once

// The rules window's export items: the save dialog (through the rules file chooser), the file
// written in the export's layout, and the card that says where it went. GUI thread.

#include "uRuleFile.h"

class QWidget;

// Exports the current client's rules of a page as the page shows them (journal, deposit, debit),
// or every client's journal rules (master), read again from the service first. Cancelling the
// dialog ends it; a file that cannot be written, or rules that cannot be read, say so on a card and
// leave nothing half written.
void ExportRules(QWidget *owner, TRuleFileKind kind);

// Opens the firm's journal rules (Table_All_Rules), or reads them again from the service when
// open; raises what the read raised.
void ReadAllJournalRules();
