#pragma once

// The common pieces of the program's client of the cloud service's rule and smart interface
// (features, consent, industries, rule changes, history, smart jobs): the partner query every
// path ends with, one call through the bridge, and the record of whether the last failed call
// reached the service at all, which decides between the cloud-unreachable card and the
// server-error card (uRuleServiceCards.h in rules_ui).
//
// Threads: the GUI thread. A call made there runs on a worker inside the program-wide wait loop
// (BridgeCall). The failure record is main-thread state.

#include <QString>

#include <exception>

// Refreshes the station identity (the workstation and Windows user the service records with every
// change) and answers "partner=" + the URL-encoded partner id of the bridge configuration.
QString PartnerQuery();

// fixedPath ends in "?": it is followed by the partner query, then by extra ("&name=value...").
QString RuleServicePath(const QString &fixedPath, const QString &extra = {});

// One call of the interface: verb, the fixed path (ending in "?"), further query pairs, and a JSON
// body for POST and PUT. Raises what the bridge raises.
QString RuleServiceCall(const QString &verb, const QString &fixedPath, const QString &extra = {},
                        const QString &body = {});

// Records whether a failed call was unreachable (true unless the service answered with an HTTP
// status above 0) and answers the failure's message.
QString NoteServerFailure(const std::exception &error);
// The service answered with something the program cannot read: reached, but failed.
void NoteServerAnsweredBadly();
// Whether the last failure noted never reached the service. Ask right after the failed call.
bool LastServerCallUnreachable();

// The text of the "could not read" failure of apply and undo.
inline constexpr const char *kUnreadableAnswerText = "The server sent an answer Tavrel could not read.";

// Tests: forgets every cache of the rule service client (features, industries, client
// industries, the advanced rules table) and the failure record; waits for a running refresh.
void ResetRuleServiceForTests();
