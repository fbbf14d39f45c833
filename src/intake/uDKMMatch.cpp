/*
 * Compares client names from two sides and turns exact matches into link suggestions. Names are
 * first reduced to a common form by NormalizeClientName, and ClientNamesMatch judges them in that
 * form. SuggestLinks uses the same form as a map key to gather the candidates, lets
 * ClientNamesMatch confirm one and then takes it out of the map, so a candidate is handed out at
 * most once.
 */
#include "uDKMMatch.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <deque>

namespace {

// Expects the word in lower case already; StripCompanySuffixes lowers it before asking.
bool IsCompanyWord(const QString &word)
{
    static const QSet<QString> words = {
        QStringLiteral("llc"),  QStringLiteral("llp"),     QStringLiteral("lp"),      QStringLiteral("inc"),
        QStringLiteral("incorporated"), QStringLiteral("corp"), QStringLiteral("corporation"), QStringLiteral("co"),
        QStringLiteral("company"), QStringLiteral("ltd"), QStringLiteral("limited"), QStringLiteral("pllc"),
        QStringLiteral("pc"),   QStringLiteral("pa"),      QStringLiteral("dba"),     QStringLiteral("plc")};
    return words.contains(word);
}

} // namespace

QString StripCompanySuffixes(const QString &name)
{
    QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The last word standing is kept even when it is a company word: "Acme Co LLC" becomes "Acme",
    // but "Limited" alone stays "Limited" rather than becoming empty.
    while (words.size() > 1 && IsCompanyWord(words.last().toLower()))
        words.removeLast();
    return words.join(QLatin1Char(' '));
}

QString NormalizeClientName(const QString &name)
{
    QString text = name.trimmed().toLower();
    // The spaces around "and" keep it a word of its own, so "A&B" and "A & B" both end as "a and
    // b"; doubled spaces collapse in the loop below.
    text.replace(QLatin1Char('&'), QLatin1String(" and "));
    QString kept;
    kept.reserve(text.size());
    bool lastSpace = true;   // no leading space
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (keep) {
            kept += ch;
            lastSpace = false;
        } else if (!lastSpace) {
            kept += QLatin1Char(' ');
            lastSpace = true;
        }
    }
    return StripCompanySuffixes(kept.trimmed());
}

bool AllWordsIn(const QString &A, const QString &B)
{
    const QStringList words = A.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // all_of answers true for an empty list, so an A without words has to be refused here.
    if (words.isEmpty())
        return false;
    QSet<QString> others;
    for (const QString &word : B.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        others.insert(word.toLower());
    return std::all_of(words.begin(), words.end(), [&](const QString &word) { return others.contains(word.toLower()); });
}

TClientNamesMatch ClientNamesMatch(const QString &A, const QString &B)
{
    const QString a = NormalizeClientName(A);
    const QString b = NormalizeClientName(B);
    if (a.isEmpty() || b.isEmpty())
        return cnmNone;
    if (a == b)
        return cnmSame;
    const qsizetype longer = std::max(a.size(), b.size());
    // With a longer name of 20 characters, 3 edits give 20 * 17 = 340 against 17 * 20 = 340 and
    // count as similar; 4 edits give 320 and go on to the word test.
    const qsizetype distance = Levenshtein(a, b);
    // (longer - distance) / longer at least 0.85, in whole numbers: 20 (L - D) >= 17 L.
    if (20 * (longer - distance) >= 17 * longer)
        return cnmSimilar;
    const bool aShorter = a.size() <= b.size();
    return AllWordsIn(aShorter ? a : b, aShorter ? b : a) ? cnmSimilar : cnmNone;
}

std::vector<TDKMSuggestion> SuggestLinks(const std::vector<TDKMNamed> &unlinkedPortalClients,
                                         const std::vector<TDKMCandidate> &candidates)
{
    // Two names match as cnmSame only when their normalised texts are equal and not empty, so a map
    // of normalised names finds each portal client's candidates without comparing every pair; the
    // match itself decides on each one found.
    // Normalised name -> the candidates of that name not yet taken, in table order.
    QHash<QString, std::deque<const TDKMCandidate *>> byName;
    byName.reserve(qsizetype(candidates.size()));
    for (const TDKMCandidate &candidate : candidates) {
        const QString key = NormalizeClientName(candidate.Name);
        if (!key.isEmpty())
            byName[key].push_back(&candidate);
    }
    std::vector<TDKMSuggestion> suggestions;
    for (const TDKMNamed &portal : unlinkedPortalClients) {
        const QString key = NormalizeClientName(portal.Name);
        if (key.isEmpty())
            continue;
        auto found = byName.find(key);
        if (found == byName.end())
            continue;
        // A reference to the queue inside the map, so the erase below lasts: a second portal
        // client of the same name gets the next candidate, or none.
        std::deque<const TDKMCandidate *> &free = *found;
        const auto same = std::find_if(free.begin(), free.end(), [&portal](const TDKMCandidate *candidate) {
            return ClientNamesMatch(portal.Name, candidate->Name) == cnmSame;
        });
        if (same == free.end())
            continue;
        const TDKMCandidate *taken = *same;
        free.erase(same);
        suggestions.push_back({portal.Id, portal.Name, taken->Id, taken->Name});
    }
    return suggestions;
}
