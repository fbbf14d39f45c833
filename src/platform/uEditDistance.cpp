/*
 * Fills the edit-distance table row by row over B, overwriting a single row in place, so the work
 * grows with the product of both lengths.
 */
#include "uEditDistance.h"

#include <algorithm>
#include <vector>

int Levenshtein(const QString &A, const QString &B)
{
    const qsizetype n = A.size();
    const qsizetype m = B.size();
    thread_local std::vector<int> row;
    row.resize(size_t(m) + 1);
    for (qsizetype j = 0; j <= m; ++j)
        row[size_t(j)] = int(j);
    const QChar *a = A.constData();
    const QChar *b = B.constData();
    for (qsizetype i = 1; i <= n; ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        const QChar ca = a[i - 1];
        for (qsizetype j = 1; j <= m; ++j) {
            // The old value is kept before the overwrite: it is the next column's diagonal.
            const int above = row[size_t(j)];
            const int cost = ca == b[j - 1] ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[size_t(m)];
}
