#pragma once

// Comparing the names of portal clients with the firm's clients, and the link suggestions made of
// it. Pure functions, any thread.

#include "platform/uEditDistance.h"

#include <QString>

#include <vector>

// Lower-cased, "&" read as "and", everything but 0-9 and a-z a space, single spaces, trimmed, then
// the company-form words at the end removed (StripCompanySuffixes).
QString NormalizeClientName(const QString &name);
// Drops company-form words (llc, inc, co, ...) from the end while more than one word remains.
QString StripCompanySuffixes(const QString &name);

// Whether every space-separated word of A is one of B's words, ignoring case; false when A has no
// words.
bool AllWordsIn(const QString &A, const QString &B);

// How alike two client names are.
enum TClientNamesMatch : int
{
    cnmNone = 0,      // different, or either name empty after normalising
    cnmSimilar = 1,   // at most 15% of the longer normalised name edited, or every word of the
                      // shorter one found in the other
    cnmSame = 2       // equal after normalising
};
TClientNamesMatch ClientNamesMatch(const QString &A, const QString &B);

// One name on either side of a suggestion.
struct TDKMNamed
{
    QString Id;
    QString Name;
};

struct TDKMSuggestion
{
    QString PortalClientId;
    QString PortalClientName;
    qint64 ClientId = 0;
    QString ClientName;
};

struct TDKMCandidate
{
    qint64 Id = 0;
    QString Name;
};

// For each unlinked portal client in the given order, the first candidate (firm clients without a
// portal link, in table order) not yet taken whose names match as cnmSame. Similar names are never
// suggested. Goes through a map of normalised names, so its cost grows with the sum of
// both lists, not their product.
std::vector<TDKMSuggestion> SuggestLinks(const std::vector<TDKMNamed> &unlinkedPortalClients,
                                         const std::vector<TDKMCandidate> &candidates);
