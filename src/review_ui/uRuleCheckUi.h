#pragma once

// The rule check on the review window: the pass of src/review/uRuleCheck over the data module's
// tables and the window, the "Some rules were not read" notice, and the review's read of the
// client's QuickBooks lists with its failure cards. GUI thread only.

#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"

class QObject;
class TfReviewTransactions;

// Runs the rule check for the statement under review (the window's RuleCheck extension point).
void RunReviewRuleCheck(TfReviewTransactions &window);
// The lines show their stored choices or rules again (after a set or an undo).
void ReviewApplyLineChoices(TfReviewTransactions &window);
// The pass's tables and steps for the window (the data module must exist); the window outlives it.
TRuleCheckRun MakeRuleCheckRun(TfReviewTransactions &window);
// The statement's queue row and the data module's clients table as the review's client check moves
// them: a client the clients table lacks (added on another computer after it was read) is read
// again from the service, once more after kClientsReopenRetryMs when that read fails, and the
// keyword-rule tables follow the clients row again. The quick rule panel, its save and set account
// check the statement's client with these; the rule check reads the clients again the same way.
TStatementClientTables ReviewStatementClientTables(TfReviewTransactions &window);
// Starts the watch (a tick every kRuleCheckNoticeMs) that shows "Some rules were not read" once the
// review is the active window (at most 60 ticks; nothing is shown after that).
constexpr int kRuleCheckNoticeMs = 700;
void StartRuleCheckNotice(TfReviewTransactions &window);
// The notice's tick (tests drive it); true while the watch goes on.
bool RuleCheckNoticeTick(TfReviewTransactions &window);
int RuleCheckNoticeTries();   // for tests

// Reads the current client's QuickBooks lists for the review (the clients hub's read). Returns when
// they were read; raises EAbort when the read failed with a card shown (not ready, no answer) or
// silently (a refused sign-in not mended); other failures pass unchanged.
void ReadReviewLists(QObject *sender);
