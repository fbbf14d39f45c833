#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The question asked before statements of QuickBooks Desktop clients are sent: is QuickBooks
// Desktop open, idle and on the right company file? Nothing in QuickBooks is read here; the
// company file is checked by posting. Main thread only.

// The card's decisions.
// Step 2's text: one company file for zero or one name, "one of these clients" for more.
QString ReadyStepTwoText(int names);
// How many name pills show (at most 4) and the line under them ("and 2 more"; empty when all show).
int ReadyPillCount(int names);
QString ReadyMoreText(int names);

// Shows the card modally; true only for "It's open, continue" (Enter). "Not yet", Esc and the close
// box answer false, and the caller stops the send. anyOnline adds the note that QuickBooks Online
// clients need nothing open.
bool AskQBDesktopReady(const QStringList &clientNames, bool anyOnline);
