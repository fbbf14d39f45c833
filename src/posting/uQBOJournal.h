#pragma once

// A statement posted to QuickBooks Online as one journal entry (clients in journal mode): the
// ticked lines on their sides, balanced against the statement's own account, posted with a request
// id that stays the same while the lines, the date and the tries counter do. A post that got no
// answer leaves a note in tavrel.ini; before a changed entry goes out, QuickBooks Online is
// searched for the earlier one and the send stops when it is there. GUI thread.

class TPostingSession;
struct TQBOPostContext;

// Adds to the context's failures when QuickBooks Online refuses the entry; raises the call's error
// when the post got no answer (after noting it), and the silent EAbort when the earlier entry was
// found (Run.StopNote set).
void PostJournalEntryAll(TPostingSession &session, TQBOPostContext &context);
