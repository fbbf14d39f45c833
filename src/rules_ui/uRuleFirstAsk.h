#pragma once

// "Use it first" with the user: the plan of rules/uRuleFirst, the rule card that explains the clash
// and what changes on this statement, the warning about workstations on older versions, and the one
// rule-change request (resent unchanged, with its session id, when the user asks to try again after
// a failure). GUI thread only; the cards go through the kit, so tests answer them with the card hook.

#include "rules/uRuleFirst.h"

// True when the chosen rule now comes first and the change is stored on the service; false when
// there was nothing to do, the user declined, or the save failed (nothing changed then).
bool UseRuleFirst(TFirstAsk &ask, TFirstDone &done, const TFirstSources &sources = {});
