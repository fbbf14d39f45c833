#include "uDKMMatch.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <deque>

namespace {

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
    while (words.size() > 1 && IsCompanyWord(words.last().toLower()))
        words.removeLast();
    return words.join(QLatin1Char(' '));
}

QString NormalizeClientName(const QString &name)
{
    QString text = name.trimmed().toLower();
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

int Levenshtein(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);
    std::vector<int> prev(std::size_t(m) + 1), cur(std::size_t(m) + 1);
    for (qsizetype j = 0; j <= m; ++j)
        prev[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + cost});
        }
        std::swap(prev, cur);
    }
    return prev[std::size_t(m)];
}

bool AllWordsIn(const QString &a, const QString &b)
{
    const QStringList wordsA = a.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wordsA.isEmpty())
        return false;
    const QStringList listB = b.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QSet<QString> wordsB(listB.begin(), listB.end());
    return std::all_of(wordsA.begin(), wordsA.end(), [&](const QString &w) { return wordsB.contains(w); });
}

int ClientNamesMatch(const QString &a, const QString &b)
{
    const QString na = NormalizeClientName(a);
    const QString nb = NormalizeClientName(b);
    if (na.isEmpty() || nb.isEmpty())
        return 0;
    if (na == nb)
        return 2;
    const qsizetype longer = std::max(na.size(), nb.size());
    const int distance = Levenshtein(na, nb);
    if (double(longer - distance) / double(longer) >= 0.85)
        return 1;
    const bool aShorter = na.size() <= nb.size();
    return AllWordsIn(aShorter ? na : nb, aShorter ? nb : na) ? 1 : 0;
}

std::vector<TDKMSuggestion> SuggestLinks(const std::vector<TDKMNamed> &unlinkedPortalClients,
                                         const std::vector<TDKMCandidate> &candidates)
{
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
        if (found == byName.end() || found->empty())
            continue;
        const TDKMCandidate *taken = found->front();
        found->pop_front();
        suggestions.push_back({portal.Id, portal.Name, taken->Id, taken->Name});
    }
    return suggestions;
}
