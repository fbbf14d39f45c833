/*
 * Builds a trie of the keywords and runs texts through it one character at a time. The constructor
 * works in a fixed order: nodes, packed edges, fail and output links, then the key lists and each
 * node's first output, every stage reading what the earlier ones made. Step moves from node to
 * node by way of Child and the fail links, and Occurs, Find and FindPlaces differ in what they do
 * at a node that ends keys. Node 0 is the root and ends no key, so a positive output number means
 * a hit.
 */
#include "uKeywordScan.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

TKeywordScan::TKeywordScan(const QStringList &keys)
{
    // At most one node per key character: reserving that up front saves the regrowing.
    size_t chars = 1;
    for (const QString &key : keys)
        chars += static_cast<size_t>(key.size());
    FNodes.reserve(chars);
    FNodes.emplace_back();   // the root
    // keysAt and children are indexed by node number and must grow together with FNodes.
    std::vector<std::vector<int>> keysAt(1);
    std::vector<std::vector<std::pair<char16_t, int>>> children(1);
    keysAt.reserve(chars);
    children.reserve(chars);
    // The trie's edges while it grows; the lookups of Find use the packed form made below.
    std::unordered_map<std::uint64_t, int> edges;
    edges.reserve(chars);
    const auto edgeKey = [](int node, char16_t c) {
        // The node number sits above the 16 bits of the character, so no two edges share a key:
        // node 3 with 'A' (65) gives 3 * 65536 + 65 = 196673.
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 16) | c;
    };
    for (int k = 0; k < keys.size(); ++k) {
        const QString &key = keys[k];
        if (key.isEmpty())
            continue;
        int node = 0;
        for (QChar qc : key) {
            const char16_t c = qc.unicode();
            // The next free node number is stored only if the edge is new; otherwise the existing
            // child is followed, so keys with a common beginning share nodes.
            const auto [at, added] = edges.try_emplace(edgeKey(node, c), static_cast<int>(FNodes.size()));
            if (added) {
                FNodes.emplace_back();
                FNodes.back().Depth = FNodes[static_cast<size_t>(node)].Depth + 1;
                // Decided by the first character of the path and handed down unchanged to the
                // deeper nodes.
                FNodes.back().SeparatorStart = node == 0 ? !IsMatchWordChar(qc) : FNodes[static_cast<size_t>(node)].SeparatorStart;
                keysAt.emplace_back();
                children.emplace_back();
                children[static_cast<size_t>(node)].emplace_back(c, at->second);
            }
            node = at->second;
        }
        // Equal keys end at the same node, which then lists all their indexes in ascending order.
        keysAt[static_cast<size_t>(node)].push_back(k);
    }

    FEdges.reserve(edges.size());
    FSteps.resize(FNodes.size());
    FRootAscii.fill(-1);
    for (size_t node = 0; node < FNodes.size(); ++node) {
        auto &out = children[node];
        // Child's binary search relies on this order.
        std::sort(out.begin(), out.end());
        TStepNode &step = FSteps[node];
        step.EdgeCount = static_cast<int>(out.size());
        // First has two meanings: with one edge it is the child's node number, otherwise the index
        // in FEdges where the node's run begins. A leaf gets an empty run.
        step.First = out.size() == 1 ? out.front().second : static_cast<int>(FEdges.size());
        step.Only = out.size() == 1 ? out.front().first : char16_t(0);
        for (const auto &[c, child] : out) {
            if (out.size() > 1)
                FEdges.push_back({c, child});
            if (node == 0 && c < FRootAscii.size())
                FRootAscii[c] = child;
        }
    }

    // Fail and output links, breadth first.
    std::deque<int> queue;
    for (const auto &[c, child] : children[0]) {
        FSteps[static_cast<size_t>(child)].Fail = 0;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        // Breadth first, because a fail link leads to a shorter prefix whose own links must be
        // ready. With the keys "ATM FEE" and "FEE", the node for "ATM F" fails to "F", and so on
        // until "ATM FEE" fails to "FEE".
        for (const auto &[c, child] : children[static_cast<size_t>(node)]) {
            int f = FSteps[static_cast<size_t>(node)].Fail;
            int target = Child(f, c);
            while (target < 0 && f != 0) {
                f = FSteps[static_cast<size_t>(f)].Fail;
                target = Child(f, c);
            }
            const int fail = (target >= 0 && target != child) ? target : 0;
            TNode &n = FNodes[static_cast<size_t>(child)];
            FSteps[static_cast<size_t>(child)].Fail = fail;
            // Skips fail nodes that end no key, so a scan visits just those with something to
            // report. In the example above, the output of "ATM FEE" is the node of "FEE".
            n.Output = keysAt[static_cast<size_t>(fail)].empty() ? FNodes[static_cast<size_t>(fail)].Output
                                                                  : fail;
            queue.push_back(child);
        }
    }

    for (size_t node = 0; node < FNodes.size(); ++node) {
        if (keysAt[node].empty())
            continue;
        // The key lists are laid end to end in FKeyIds, and a node keeps just the start and length
        // of its run.
        FNodes[node].FirstKey = static_cast<int>(FKeyIds.size());
        FNodes[node].KeyCount = static_cast<int>(keysAt[node].size());
        FKeyIds.insert(FKeyIds.end(), keysAt[node].begin(), keysAt[node].end());
    }

    // Has to wait for the KeyCount values set above.
    for (size_t node = 0; node < FNodes.size(); ++node)
        FSteps[node].Out = FNodes[node].KeyCount > 0 ? static_cast<int>(node) : FNodes[node].Output;
}

// Gives the child's node number, or -1 when the node has no edge for the character.
int TKeywordScan::Child(int node, char16_t c) const
{
    if (node == 0 && c < FRootAscii.size())
        return FRootAscii[c];
    const TStepNode &n = FSteps[static_cast<size_t>(node)];
    // Tested before FEdges is touched, because First is then a node number and no index.
    if (n.EdgeCount == 1)
        return n.Only == c ? n.First : -1;
    const TEdge *first = FEdges.data() + n.First;
    const TEdge *last = first + n.EdgeCount;
    if (last - first > 8) {
        const TEdge *at = std::lower_bound(first, last, c, [](const TEdge &e, char16_t ch) { return e.Char < ch; });
        return at != last && at->Char == c ? at->Target : -1;
    }
    for (; first != last; ++first) {
        if (first->Char == c)
            return first->Target;
    }
    return -1;
}

int TKeywordScan::Step(int node, char16_t c) const
{
    int next = Child(node, c);
    // Ends because each fail link leads to a shorter prefix, at last the root. One character
    // deepens the node by at most one, so over a whole text there are no more fail steps than
    // characters.
    while (next < 0 && node != 0) {
        node = FSteps[static_cast<size_t>(node)].Fail;
        next = Child(node, c);
    }
    return next < 0 ? 0 : next;
}

bool TKeywordScan::Occurs(QStringView text) const
{
    // Just the root: there were no keys, or all were empty.
    if (FNodes.size() <= 1)
        return false;
    int node = 0;
    for (QChar qc : text) {
        node = Step(node, qc.unicode());
        if (FSteps[static_cast<size_t>(node)].Out > 0)
            return true;
    }
    return false;
}

std::vector<int> TKeywordScan::Find(QStringView text) const
{
    std::vector<int> found;
    if (FNodes.size() <= 1)
        return found;
    int node = 0;
    for (QChar qc : text) {
        node = Step(node, qc.unicode());
        // One position can end several keys. With the keys "ATM FEE" and "FEE", the last E of "ATM
        // FEE" reports the first through Out and the second through Output.
        for (int out = FSteps[static_cast<size_t>(node)].Out; out > 0; out = FNodes[static_cast<size_t>(out)].Output) {
            const TNode &n = FNodes[static_cast<size_t>(out)];
            found.insert(found.end(), FKeyIds.begin() + n.FirstKey,
                         FKeyIds.begin() + n.FirstKey + n.KeyCount);
        }
    }
    // Hits come in text order and may repeat; unique removes just neighbours, so the sort must
    // come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void TKeywordScan::FindPlaces(QStringView text, std::vector<TKeyPlace> &found) const
{
    found.clear();
    if (FNodes.size() <= 1)
        return;
    // The nodes that end keys where they occur, each once with its first start and its first word
    // start (1-based): a node's occurrences come in the order of their ends, so of their starts. A
    // line finds few, so a short search of those seen beats any table.
    struct TSeen
    {
        int Node;
        qsizetype Start;
        qsizetype WordStart;
    };
    // Keeps its memory from call to call, while each thread has its own, so concurrent scans do
    // not share it.
    thread_local std::vector<TSeen> seen;
    seen.clear();
    int node = 0;
    for (qsizetype j = 0; j < text.size(); ++j) {
        node = Step(node, text[j].unicode());
        for (int out = FSteps[static_cast<size_t>(node)].Out; out > 0; out = FNodes[static_cast<size_t>(out)].Output) {
            const TNode &n = FNodes[static_cast<size_t>(out)];
            // Counted from 0: in "ATM FEE" the key "FEE" ends at j = 6 with Depth 3, so it starts
            // at 4 and is stored as 5.
            const qsizetype start = j + 1 - n.Depth;
            const bool wordStart = start == 0 || n.SeparatorStart || !IsMatchWordChar(text[start - 1]);
            // The first hit fixes Start, and later ones can only fill in a missing WordStart. In
            // "COFFEE FEE" the key "FEE" first stands inside a word, giving Start 4 and WordStart
            // 0; the second hit sets WordStart to 8.
            const auto at = std::find_if(seen.begin(), seen.end(), [out](const TSeen &s) { return s.Node == out; });
            if (at == seen.end())
                seen.push_back({out, start + 1, wordStart ? start + 1 : 0});
            else if (at->WordStart == 0 && wordStart)
                at->WordStart = start + 1;
        }
    }
    size_t keys = 0;
    for (const TSeen &s : seen)
        keys += static_cast<size_t>(FNodes[static_cast<size_t>(s.Node)].KeyCount);
    found.reserve(keys);   // a fresh list grows once, not once a doubling
    // Equal keys share a node, so each of them gets an entry with the same places.
    for (const TSeen &s : seen) {
        const TNode &n = FNodes[static_cast<size_t>(s.Node)];
        for (int k = n.FirstKey; k < n.FirstKey + n.KeyCount; ++k)
            found.push_back({FKeyIds[static_cast<size_t>(k)], s.Start, s.WordStart});
    }
    // Ascending by key; a short list, mostly in order already.
    for (size_t i = 1; i < found.size(); ++i) {
        const TKeyPlace place = found[i];
        size_t j = i;
        for (; j > 0 && found[j - 1].Key > place.Key; --j)
            found[j] = found[j - 1];
        found[j] = place;
    }
}
