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
#include <span>
#include <vector>

// Where a key occurs in a text: its first place and its first place at the start of a word, both
// 1-based (WordStart 0: it starts no word there). A key that starts with a character that is no
// word character starts a word wherever it stands, as WordStartPos has it.
struct TKeyPlace
{
    int Key = -1;
    qsizetype First = 0;
    qsizetype WordStart = 0;
};

class TKeywordScan
{
public:
    // Keys are compared exactly, as given; empty keys are never found.
    explicit TKeywordScan(const QStringList &keys);

    // The indexes of the keys that occur in the text, ascending, each once.
    std::vector<int> Find(QStringView text) const;
    // The keys that occur in the text with their places, ascending by key, each once: what
    // WordStartPos and indexOf would give for each, from the same one pass over the text.
    void FindPlaces(QStringView text, std::vector<TKeyPlace> &found) const;
    // Whether any key occurs in the text (stops at the first one found).
    bool Occurs(QStringView text) const;

private:
    struct TNode
    {
        int Output = -1;     // nearest node along the fail chain (itself excluded) that ends keys
        int FirstKey = -1;   // keys ending here: FKeyIds[FirstKey .. FirstKey + KeyCount)
        int KeyCount = 0;
        int Depth = 0;                 // the length of the keys that end here
        bool SeparatorStart = false;   // they start with a character that is no word character
    };
    // What a step of the scan reads of a node, apart, so that the steps' nodes stay in the cache.
    struct TStepNode
    {
        int Fail = 0;        // longest proper suffix that is also in the trie
        int Out = -1;        // the first node along the fail chain, itself included, that ends keys
        int EdgeCount = 0;
        // One edge (most nodes of a trie have one): its target, with its character in Only; more:
        // they are FEdges[First .. First + EdgeCount).
        int First = 0;
        char16_t Only = 0;
    };

    int Child(int node, char16_t c) const;
    // The node after reading c in node: its child, else along the fail links.
    int Step(int node, char16_t c) const;

    struct TEdge
    {
        char16_t Char;
        int Target;
    };

    std::vector<TNode> FNodes;
    std::vector<TStepNode> FSteps;
    // The edges of each node with more than one, sorted by character, each character beside its
    // target, a node's edges in one run: most have two or three, read in a short scan. The root's
    // ASCII edges are also in a table, since every character of a text that starts nothing goes
    // back there.
    std::vector<TEdge> FEdges;
    std::array<int, 128> FRootAscii{};
    std::vector<int> FKeyIds;
};

// The keyword a description goes to, decided as BestKeyword decides it but asked only of the
// keywords found: the places (ascending by key) of the keywords' trimmed forms, as a TKeywordScan
// over the trimmed keywords finds them in the normalised description. Keywords that do not occur
// can neither anchor nor extend the anchor, so the answer is the same. wordAt(i) gives keyword i
// normalised, keyAt(i) it trimmed (the scan's key). A keyword without spaces around it is where its
// key is; one with spaces around it (rare) is looked for on its own.
struct TKeywordPick
{
    int Index = -1;        // -1: no keyword occurs
    qsizetype Pos = 0;     // word-start position of the anchor (1-based)
    bool Inside = false;   // only found inside a word
    qsizetype At = 0;      // where the chosen keyword stands: its word-start position (1 when it has
                           // none), or its first position when found inside a word
};

// Keyword word's word-start position in the description, given its key's place.
inline qsizetype WordStartOfPlace(const TKeyPlace &place, QStringView word, QStringView keyForm, const QString &normDesc)
{
    return word.size() == keyForm.size() ? place.WordStart : WordStartPos(word, normDesc);
}

// What the pick asks of a keyword beside its place: its key's length and whether the keyword has
// spaces around it (padded: normalised, it is longer than its key, and is looked for on its own).
struct TKeyShape
{
    qsizetype KeyLength = 0;
    bool Padded = false;
};

// The same, told the keyword's shape; one that is not padded is where its key is, and its strings
// are not read.
template <typename WordAt>
qsizetype WordStartOfPlace(const TKeyPlace &place, const TKeyShape &shape, WordAt wordAt, const QString &normDesc)
{
    return shape.Padded ? WordStartPos(wordAt(place.Key), normDesc) : place.WordStart;
}

// shapeAt(i): keyword i's shape. A caller that keeps each keyword's saves the pick reading the
// strings of every keyword found.
template <typename WordAt, typename KeyAt, typename ShapeAt>
TKeywordPick PickKeyword(const QString &normDesc, std::span<const TKeyPlace> found, WordAt wordAt, KeyAt keyAt,
                         ShapeAt shapeAt)
{
    TKeywordPick pick;
    const TKeyPlace *anchor = nullptr;
    for (const TKeyPlace &place : found) {
        const qsizetype p = WordStartOfPlace(place, shapeAt(place.Key), wordAt, normDesc);
        if (p > 0) {
            pick.Index = place.Key;
            pick.Pos = p;
            anchor = &place;
            break;
        }
    }
    if (!anchor) {
        for (const TKeyPlace &place : found) {
            const bool padded = shapeAt(place.Key).Padded;
            if (!padded || normDesc.contains(wordAt(place.Key))) {
                pick.Index = place.Key;
                pick.Inside = true;
                pick.At = padded ? normDesc.indexOf(wordAt(place.Key)) + 1 : place.First;
                break;
            }
        }
        return pick;
    }
    // A longer key that starts with the chosen one at the same place takes over. Once the chosen
    // key itself stands at that place (it is not padded), every key found starting there that is
    // longer starts with it.
    TKeyShape best = shapeAt(pick.Index);
    bool bestThere = !best.Padded;
    for (const TKeyPlace &place : found) {
        if (place.WordStart != pick.Pos)
            continue;
        const TKeyShape shape = shapeAt(place.Key);
        if (shape.KeyLength <= best.KeyLength
            || (!bestThere && !QStringView(keyAt(place.Key)).startsWith(QStringView(keyAt(pick.Index)))))
            continue;
        pick.Index = place.Key;
        best = shape;
        bestThere = true;
        anchor = &place;
    }
    const qsizetype at = WordStartOfPlace(*anchor, best, wordAt, normDesc);
    pick.At = at > 0 ? at : 1;
    return pick;
}

// A keyword's shape read from its strings: keyword normalised, its key.
inline TKeyShape KeyShapeOf(QStringView word, QStringView key)
{
    return {key.size(), word.size() != key.size()};
}

template <typename WordAt, typename KeyAt>
struct TKeyShapeOfStrings
{
    WordAt &WordOf;
    KeyAt &KeyOf;
    TKeyShape operator()(int key) const { return KeyShapeOf(WordOf(key), KeyOf(key)); }
};

template <typename WordAt, typename KeyAt>
TKeywordPick PickKeyword(const QString &normDesc, std::span<const TKeyPlace> found, WordAt wordAt, KeyAt keyAt)
{
    return PickKeyword(normDesc, found, wordAt, keyAt, TKeyShapeOfStrings<WordAt, KeyAt>{wordAt, keyAt});
}
