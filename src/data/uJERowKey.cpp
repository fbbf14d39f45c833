#include "data/uJERowKey.h"

#include <QHash>

#include <vector>

namespace {

// Row positions by key, in row order, with a cursor that skips rows already claimed.
class TRowIndex
{
public:
    void Add(const QString &key, int position) { FRows[key].positions.push_back(position); }

    // The first unclaimed position for key, or -1.
    int FirstUnclaimed(const QString &key, const std::vector<bool> &claimed)
    {
        auto it = FRows.find(key);
        if (it == FRows.end())
            return -1;
        TEntry &e = it.value();
        // Claims through the other indexes can leave claimed rows anywhere in the list; they are
        // passed over once they reach the front.
        while (e.next < e.positions.size() && claimed[size_t(e.positions[e.next])])
            ++e.next;
        return e.next < e.positions.size() ? e.positions[e.next] : -1;
    }

private:
    struct TEntry
    {
        std::vector<int> positions;
        size_t next = 0;
    };
    QHash<QString, TEntry> FRows;
};

} // namespace

QList<int> MatchSentRowKeys(const QList<TJERowKey> &rows, const QList<TJERowKey> &sent)
{
    TRowIndex byKey, checksByDateAmount, othersByDateAmount;
    for (int i = 0; i < rows.size(); ++i) {
        byKey.Add(rows.at(i).Key, i);
        (rows.at(i).IsCheck ? checksByDateAmount : othersByDateAmount).Add(rows.at(i).DateAmount, i);
    }
    std::vector<bool> claimed(size_t(rows.size()), false);
    QList<int> recNos;
    auto claim = [&](int position) {
        claimed[size_t(position)] = true;
        recNos.append(rows.at(position).RecNo);
    };
    for (const TJERowKey &s : sent) {
        if (s.IsCheck)
            continue;
        if (const int p = byKey.FirstUnclaimed(s.Key, claimed); p >= 0)
            claim(p);
    }
    for (const TJERowKey &s : sent) {
        if (!s.IsCheck)
            continue;
        int p = checksByDateAmount.FirstUnclaimed(s.DateAmount, claimed);
        if (p < 0)
            p = othersByDateAmount.FirstUnclaimed(s.DateAmount, claimed);
        if (p >= 0)
            claim(p);
    }
    return recNos;
}
