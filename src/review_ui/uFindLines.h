#pragma once

// Finding lines of the statement: the find bar's search (every keystroke searches all lines at once
// and marks the matches by record number) and the three find cards (by date, amount, description).
// Headless: it works on the lines table and is tested without a window. GUI thread.

#include "ui/uAskCards.h"

#include <QString>

#include <vector>

class TMemTable;

// Upper case with every "," and "$" removed: the term and the searched texts are compared folded.
QString SearchFold(const QString &text);

// The find bar's matches.
struct TLineSearch
{
    QString Term;                // trimmed, upper-cased
    std::vector<int> MatchRecs;  // record numbers of the matches, in table order
    std::vector<char> MatchSet;  // per record number; empty when nothing matches
    int Count = 0;
    int Idx = -1;                // the current match; -1 none

    void Clear();
    // 0 no match, 1 a match, 2 the current match.
    int MarkOf(int recNo) const;
    // The index a step lands on: below 0 the last match, at or past the end the first.
    int Wrapped(int index) const;
    // The count label: "" without a term, "no matches", "%1 of %2", or for a quiet search "%1 match(es)".
    QString CountText(bool quiet) const;
};

// Recomputes the matches of search.Term over every line: Description, the date as shown, Total as
// plain text and as dollars, and Account, folded. The current line is kept. False when the table
// is closed or empty.
bool RunLineSearch(TMemTable &lines, TLineSearch &search);


// The number of lines the find card's text finds (TFindKind of the find card), and the key of the first: a date by its first five
// characters (06/30), an amount by its cents (with a minus sign money out only, else either sign),
// a description by the words it contains. The current line is kept.
int CountLineMatches(TMemTable &lines, TFindKind kind, const QString &text, QString &firstKey);

// The index field names of the find card's order.
QString FindOrderField(TFindKind kind);
