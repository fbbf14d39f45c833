#pragma once

// The journal entry of a statement on its way to QuickBooks Desktop: the window's journal-line
// buffer, its balance check before sending, the proof that every transaction line is its statement
// row, and an entry longer than QuickBooks takes sent as balanced parts, each part's rows unticked
// as soon as QuickBooks has it. Also the progress step of every line the send builds or posts, and
// the count of ticked lines. GUI thread.

#include <QString>
#include <QStringList>

class TPostingSession;
class TJELineBuffer;

// The window's journal-line buffer (FJE), made on first use.
TJELineBuffer &JournalBuffer();

// Lines of the open statement whose Send tick is set (0 when the lines table is closed); the
// table's position is kept and its controls are off while counting.
int TickedLineCount(TPostingSession &session);

// [Posting] JournalPartLines of the data folder's tavrel.ini through JELineLimit; 1000 when the
// file cannot be read.
int JournalPartLimit(const QString &dataDir);

// Rebalances the buffer before it is sent; true when it changed the lines. Never raises.
bool JournalBalanceBeforeSend(TPostingSession &session, const QString &taskDetails);
// Raises EJESplitRefused on the first transaction line that is not its statement row; a line that
// fits gets its row remembered.
void CheckJournalLinesMatchRows(TPostingSession &session, const QString &taskDetails);
// Sends the buffer in balanced parts (nothing when it cannot be split safely: EJESplitRefused);
// the rows of each part that went in are unticked at once. Posting errors pass on.
void PostJournalInParts(TPostingSession &session, const QString &taskDetails, int &parts, int &sent);

// One more line built or posted, tableDone lines of the current table: the progress bar, the send
// steps, the working card. The bar moves on the first line, on the table's last line and otherwise
// at most every 100 ms by the program clock; the journal's card moves at most every 100 ms and on
// its last line.
void StepLineProgress(TPostingSession &session, int tableDone);
// The bar at tableDone lines when a table's pass ends early (a stop, a failure) between two moves.
void CatchUpLineProgress(TPostingSession &session, int tableDone);
// One more line posted: the bar one further, every time.
void StepLineProgress(TPostingSession &session);
// Closes the journal-building card level when it is open.
void EndJEWork(TPostingSession &session);

// Tests: how many times the journal's card step was set since the last reset.
int JournalCardUpdatesForTests();
void ResetJournalCardUpdatesForTests();
// The first step texts the card got since the reset.
QStringList JournalCardStepsForTests();
