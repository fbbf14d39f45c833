#pragma once

// Pointing the keyword rules that use a name QuickBooks does not know at a name it does know, when
// the send's preflight settles a problem: every rule row of the client on the problem's page whose
// account (or vendor or customer) is the same QuickBooks name as the problem's goes to the new name.
//
// The rows go to the rule service as one rule change (an "M" session of kind MANUAL), and the
// service's answer is adopted into the server table; the in-memory copy the posting reads follows
// only once the service stored the change. So a failure part-way never leaves one rule's spellings
// on two accounts: either every row moved or none did.
//
// Main thread only; the routines move the tables' cursors and switch their events off for the time.

#include "uPreflight.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class TMemTable;
class TTVBridgeTable;

// The server table and its in-memory copy of one keyword-rule page. Empty: the data module's tables
// of the problem's page (Table_Rules and Table_Rules_Mem, the deposit or the debit pair).
struct TRepointTables
{
    TTVBridgeTable *Server = nullptr;
    TMemTable *Memory = nullptr;
};

// The rule column a problem's name lives in on its page: ACCOUNT for an account problem,
// CUSTOMER_ACCOUNT for a name on the deposit page, VENDOR_ACCOUNT for a name on the others.
QString RepointField(const TPreflightProblem &AProblem);

// The rule-change request that moves the rows (ids) to ANewName, titled as a saved rule: "Rule
// saved: " + ARuleName (the rule's RULE_NAME), or + the problem's keyword when the rule has no name.
QJsonObject RepointRequest(const QString &AResource, qint64 AClientID, const TPreflightProblem &AProblem,
                           const QString &ANewName, const QList<qint64> &AIds, const QString &ARuleName = {});

// Re-points the rows (see above) and answers how many rows of the server table changed; 0 for a
// problem that is not on a keyword-rule page (0 to 2) and when no row uses the name. Raises
// ERuleChange (uRuleSpellings.h) when the service did not store the change; nothing changed then.
int RepointRules(qint64 AClientID, const TPreflightProblem &AProblem, const QString &ANewName,
                 TRepointTables ATables = {});

// The server-log row (INFO RULE_SAVED) of a re-pointed rule; AHow is "same name", "suggested" or
// "picked". Never raises.
void LogRepoint(qint64 AClientID, const TPreflightProblem &AProblem, const QString &ANewName, int ARows,
                const QString &AHow);
