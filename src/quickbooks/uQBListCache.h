#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Bookkeeping for reusing a client's QuickBooks lists across the statements of one send.
//
// A list generation starts anew with every send to QuickBooks; the program counts every addition it
// makes to a QuickBooks list (vendor, customer, account) process-wide; a stamp records the last
// complete list read (client, company, generation, additions counted when the read began). The list
// read decides with ListsStillValid whether the lists it holds may serve the next statement.
//
// Threads: the add count is atomic and may be bumped from any thread (the chart job creates names on
// a worker). The generation, the open company and the stamp are main-thread state.

// The current list generation (starts at 0).
int ListGeneration();

// A send to QuickBooks starts: a new generation, the stamp stops being valid, no company is open.
void BumpListGeneration();

// Counts one addition to a QuickBooks list. AWhat names it for the timing log ("a vendor",
// "a customer", "an account"); the note is only written on the main thread while a stamp is valid.
void NoteListAdded(const QString &AWhat);

// The additions counted so far (atomic read). A list reader takes it before it starts reading.
int ListAddCount();

// The company whose lists QuickBooks has open now: "QBO:" + realm id, or a Desktop company file's
// full path. Stored trimmed and upper-cased.
void SetOpenListCompany(const QString &ACompany);

// Records a finished list read. The stamp is valid only when AClientId is not empty.
void StampListsRead(const QString &AClientId, const QString &ACompany, int AAddsAtStart);

// True when the stamped read still describes this client's lists: same generation, no addition since
// the read began, same client, and the stamped company is the one open now. AAgeSec is the stamp's
// age in whole seconds, also when the answer is false.
bool ListsStillValid(const QString &AClientId, int &AAgeSec);

// The stamp's company key.
QString StampedListCompany();

// The company key of a company text: trimmed and upper-cased.
QString NormaliseListCompany(const QString &ACompany);

// Where the "Lists: ..." note goes. The timing log's note writer by default.
using TListNoteSink = std::function<void(const QString &text)>;
// Test seam: tests replace the note writer (an empty function drops notes). Set before use, from
// the main thread.
void SetListNoteSink(TListNoteSink ASink);
void ResetListNoteSink();

// Back to the state at program start (tests).
void ResetListCacheForTests();
