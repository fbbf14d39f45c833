#pragma once

// A plain keyword scan for the benchmarks' floors, sharing nothing with the program's scanner: the
// keys in a trie whose nodes keep their children as one sorted run of (character, node), the
// root's ASCII children also in a table, walked from every place of the text for as long as the
// text follows an edge (no failure links). It finds what the program's TKeywordScan::FindPlaces
// finds: each key that occurs, ascending, with its first place and its first place at a word
// start (1-based; 0: none), a key that starts with no word character starting a word anywhere.

#include "rules/uKeywordScan.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

class TPlainTrieScan
{
public:
    explicit TPlainTrieScan(const QStringList &keys) : FKeyLength(size_t(keys.size())), FSeparatorStart(size_t(keys.size()))
    {
        std::vector<std::map<char16_t, std::int32_t>> children(1);
        std::vector<std::vector<std::int32_t>> ends(1);
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const QString &key = keys[k];
            FKeyLength[size_t(k)] = key.size();
            FSeparatorStart[size_t(k)] = !key.isEmpty() && !WordChar(key.front().unicode());
            if (key.isEmpty())
                continue;
            std::int32_t node = 0;
            for (const QChar c : key) {
                const auto at = children[size_t(node)].find(c.unicode());
                if (at != children[size_t(node)].end()) {
                    node = at->second;
                    continue;
                }
                const auto made = std::int32_t(children.size());
                children[size_t(node)].emplace(c.unicode(), made);
                children.emplace_back();
                ends.emplace_back();
                node = made;
            }
            ends[size_t(node)].push_back(std::int32_t(k));
        }
        FRootAscii.fill(0);
        for (size_t n = 0; n < children.size(); ++n) {
            FEdgeStart.push_back(std::int32_t(FEdgeChars.size()));
            for (const auto &[c, to] : children[n]) {
                FEdgeChars.push_back(c);
                FEdgeTargets.push_back(to);
                if (n == 0 && c < 128)
                    FRootAscii[c] = to;
            }
            FKeyStart.push_back(std::int32_t(FKeys.size()));
            FKeys.insert(FKeys.end(), ends[n].begin(), ends[n].end());
        }
        FEdgeStart.push_back(std::int32_t(FEdgeChars.size()));
        FKeyStart.push_back(std::int32_t(FKeys.size()));
        FSeen.assign(size_t(keys.size()), 0);
        FPlaceOf.assign(size_t(keys.size()), 0);
    }

    void FindPlaces(QStringView text, std::vector<TKeyPlace> &found) const
    {
        found.clear();
        ++FGeneration;
        const char16_t *chars = text.utf16();
        const qsizetype n = text.size();
        for (qsizetype start = 0; start < n; ++start) {
            std::int32_t node = chars[start] < 128 ? FRootAscii[chars[start]] : Child(0, chars[start]);
            const bool afterSeparator = start == 0 || !WordChar(chars[start - 1]);
            for (qsizetype i = start; node > 0;) {
                for (std::int32_t e = FKeyStart[size_t(node)]; e < FKeyStart[size_t(node) + 1]; ++e) {
                    const std::int32_t k = FKeys[size_t(e)];
                    const bool wordStart = afterSeparator || FSeparatorStart[size_t(k)];
                    if (FSeen[size_t(k)] != FGeneration) {
                        FSeen[size_t(k)] = FGeneration;
                        FPlaceOf[size_t(k)] = std::uint32_t(found.size());
                        found.push_back(TKeyPlace{k, start + 1, wordStart ? start + 1 : 0});
                    } else if (wordStart && found[FPlaceOf[size_t(k)]].WordStart == 0) {
                        found[FPlaceOf[size_t(k)]].WordStart = start + 1;
                    }
                }
                if (++i == n)
                    break;
                node = Child(node, chars[i]);
            }
        }
        std::sort(found.begin(), found.end(), [](const TKeyPlace &a, const TKeyPlace &b) { return a.Key < b.Key; });
    }

private:
    static bool WordChar(char16_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    }
    std::int32_t Child(std::int32_t node, char16_t c) const
    {
        const auto from = FEdgeChars.begin() + FEdgeStart[size_t(node)];
        const auto to = FEdgeChars.begin() + FEdgeStart[size_t(node) + 1];
        const auto at = std::lower_bound(from, to, c);
        return at != to && *at == c ? FEdgeTargets[size_t(at - FEdgeChars.begin())] : 0;
    }

    std::vector<std::int32_t> FEdgeStart;   // node -> its first edge; one more at the end
    std::vector<char16_t> FEdgeChars;
    std::vector<std::int32_t> FEdgeTargets;
    std::array<std::int32_t, 128> FRootAscii{};
    std::vector<std::int32_t> FKeyStart;    // node -> its first key ending there; one more at the end
    std::vector<std::int32_t> FKeys;
    std::vector<qsizetype> FKeyLength;
    std::vector<bool> FSeparatorStart;
    mutable std::vector<std::uint32_t> FSeen;
    mutable std::vector<std::uint32_t> FPlaceOf;
    mutable std::uint32_t FGeneration = 0;
};

// The keyword chosen among the places found (ascending by key; keys from `keywords` on are other
// words and choose nothing): the first in row order at a word start, a longer one that extends it
// at the same place, else the first found inside a word; -1 when none. words: the keys.
inline int PlainPickKeyword(const std::vector<TKeyPlace> &found, const QStringList &words, int keywords)
{
    int pick = -1;
    qsizetype at = 0;
    for (const TKeyPlace &p : found) {
        if (p.Key >= keywords)
            break;
        if (pick < 0 && p.WordStart > 0) {
            pick = p.Key;
            at = p.WordStart;
        } else if (pick >= 0 && p.WordStart == at && words[p.Key].size() > words[pick].size()
                   && words[p.Key].startsWith(words[pick])) {
            pick = p.Key;
        }
    }
    if (pick < 0 && !found.empty() && found.front().Key < keywords)
        pick = found.front().Key;
    return pick;
}
