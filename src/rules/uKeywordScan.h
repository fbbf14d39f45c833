#pragma once

// Finds which of many keywords occur in a text in one pass over the text (an Aho-Corasick
// automaton), so that matching a line against a client's thousands of keyword spellings costs
// about the length of the line rather than the number of keywords.
//
// Immutable once built; Find may be called from any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <vector>

class TKeywordScan
{
public:
    // Keys are compared exactly, as given; empty keys are never found.
    explicit TKeywordScan(const QStringList &keys);

    // The indexes of the keys that occur in the text, ascending, each once.
    std::vector<int> Find(QStringView text) const;

private:
    struct TNode
    {
        int Fail = 0;        // longest proper suffix that is also in the trie
        int Output = -1;     // nearest node along the fail chain (itself excluded) that ends keys
        int FirstKey = -1;   // keys ending here: FKeyIds[FirstKey .. FirstKey + KeyCount)
        int KeyCount = 0;
    };

    int Child(int node, char16_t c) const;
    static std::uint64_t EdgeKey(int node, char16_t c)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 16) | c;
    }

    std::vector<TNode> FNodes;
    std::unordered_map<std::uint64_t, int> FEdges;
    std::vector<int> FKeyIds;
};
