#pragma once

#include <QString>

// The classic edit distance between two texts over UTF-16 code units: the fewest insertions,
// deletions and substitutions (each costing 1) that turn A into B. Letter case counts. One row of
// integers as long as B, kept per thread; never raises; any thread.
int Levenshtein(const QString &A, const QString &B);
