#pragma once

// Finds which of many keywords occur in a text in one pass over the text (an Aho-Corasick
// automaton), so that matching a line against a client's thousands of keyword spellings costs
// about the length of the line rather than the number of keywords.
//
// Immutable once built; Find may be called from any thread.

#include "uMatchText.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

class TKeywordScan
{
public:
    // Keys are compared exactly, as given; empty keys are never found.
    explicit TKeywordScan(const QStringList &keys);

    // The indexes of the keys that occur in the text, ascending, each once.
    std::vector<int> Find(QStringView text) const;
    // Whether any key occurs in the text (stops at the first one found).
    bool Occurs(QStringView text) const;

private:
    struct TNode
    {
        int Fail = 0;        // longest proper suffix that is also in the trie
        int Output = -1;     // nearest node along the fail chain (itself excluded) that ends keys
        int FirstKey = -1;   // keys ending here: FKeyIds[FirstKey .. FirstKey + KeyCount)
        int KeyCount = 0;
    };

    int Child(int node, char16_t c) const;
    // The node after reading c in node: its child, else along the fail links.
    int Step(int node, char16_t c) const;

    std::vector<TNode> FNodes;
    // The edges of node n are FEdgeChars/FEdgeTargets[FEdgeStart[n] .. FEdgeStart[n + 1]), sorted
    // by character: most nodes have one or two, read in a short scan. The root's ASCII edges are
    // also in a table, since every character of a text that starts nothing goes back there.
    std::vector<int> FEdgeStart;
    std::vector<char16_t> FEdgeChars;
    std::vector<int> FEdgeTargets;
    std::array<int, 128> FRootAscii{};
    std::vector<int> FKeyIds;
};

// The keyword a description goes to, decided as BestKeyword decides it but asked only of the
// candidates: the indexes (ascending) of the keywords whose trimmed form occurs in the description,
// as a TKeywordScan over the trimmed keywords finds them. Keywords that do not occur can neither
// anchor nor extend the anchor, so the answer is the same. wordAt(i) gives keyword i normalised.
struct TKeywordPick
{
    int Index = -1;        // -1: no keyword occurs
    qsizetype Pos = 0;     // word-start position of the anchor (1-based)
    bool Inside = false;   // only found inside a word
};

template <typename WordAt>
TKeywordPick PickKeyword(const QString &normDesc, const std::vector<int> &cands, WordAt wordAt)
{
    TKeywordPick pick;
    for (int i : cands) {
        const qsizetype p = WordStartPos(wordAt(i), normDesc);
        if (p > 0) {
            pick.Index = i;
            pick.Pos = p;
            break;
        }
    }
    if (pick.Index < 0) {
        for (int i : cands) {
            if (normDesc.contains(wordAt(i))) {
                pick.Index = i;
                pick.Inside = true;
                break;
            }
        }
        return pick;
    }
    QStringView best = QStringView(wordAt(pick.Index)).trimmed();
    for (int i : cands) {
        const QStringView k = QStringView(wordAt(i)).trimmed();
        if (k.size() > best.size() && k.startsWith(best) && WordStartPos(k, normDesc) == pick.Pos) {
            pick.Index = i;
            best = k;
        }
    }
    return pick;
}
