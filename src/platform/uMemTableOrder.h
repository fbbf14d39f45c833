#pragma once

// The three-way order the table's store and its values share: -1, 0 or 1, from operator< alone.

namespace memtable {

template<typename T>
int ThreeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace memtable
