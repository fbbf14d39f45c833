#pragma once

// Comparing client names with industry names: the comparison words of a name, the industry a
// client's name suggests, and the rows of the industry picker for a search text. GUI-free.

#include "rules/uIndustryService.h"   // TIndustry

#include <QList>
#include <QString>
#include <QStringList>

// Upper case, anything but A-Z and 0-9 a blank; the stop words and words under 3 letters dropped; a
// final S dropped from a word of more than 3 letters not ending in SS. Order and duplicates kept.
QStringList IndustryWords(const QString &text);

// The industry whose name fits the client's name best (earlier wins a tie); empty when none scores.
// Only industry words of 4 letters or more count: equal words, or a client word that begins with
// the industry word and is at most 3 letters longer, score the industry word's length.
QString GuessIndustry(const QString &clientName, const QList<TIndustry> &industries);

// One row of the picker's list.
struct TIndustryPickRow
{
    QString Text;          // the industry name, or the add row's text
    bool AddRow = false;
    int Industry = -1;     // index into the list; -1 for the add row
    QString Mark;          // "now", "suggested" or empty (a pill)
    QString Note;          // the group of a shared industry, or "added by your firm"
};

struct TIndustryPickList
{
    QList<TIndustryPickRow> Rows;
    QString Query;         // the search text trimmed, blanks runs made one
    int Selected = -1;
    int TopRow = 0;        // the selected row as the fourth visible one where possible
    bool OkEnabled = false;
    QString OkCaption;     // "Use this industry" or "Add industry"
};

// The rows for the search text, with the selection: the current industry, else the guess (only
// without a current one), else the first row when searching.
TIndustryPickList IndustryPickRows(const QList<TIndustry> &all, const QString &search, const QString &current,
                                   const QString &guess);
// The add row's text for a query.
QString IndustryAddRowText(const QString &query);
// The similar-industry card's body.
QString SimilarIndustryBody(const QString &similar, const QString &typed);
