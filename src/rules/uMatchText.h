#pragma once

// How rule keywords and statement descriptions are compared.
//
// Two upper-casings are in use and must not be mixed up:
//  - UpperAZ: only the letters a-z change. Stored upper-case forms (a condition's UText, a bank
//    account, the check tests) use it, so they never change length.
//  - NormalizeMatchText: the full Unicode upper-casing (accented letters included) plus the
//    clean-up of line breaks, no-break spaces and typographic quotes. Every comparison of a keyword
//    or description word with a description is made on two texts that went through it.

#include <QString>
#include <QStringList>
#include <QStringView>

// The text with a-z upper-cased and everything else unchanged.
QString UpperAZ(QStringView text);

// The text as every match sees it (unchanged when it holds nothing to normalise).
QString NormalizeMatchText(const QString &text);

// 0-9, A-Z, a-z and everything from U+0080 upwards.
bool IsMatchWordChar(QChar c);

// The 1-based position of the first occurrence of Part that starts a word (at the start of the
// text, after a character that is no word character, or anywhere when Part itself starts with one);
// 0 when there is none or Part is empty.
qsizetype WordStartPos(QStringView part, QStringView text);

// The whole word around a 1-based position (empty outside the text).
QString WordAround(const QString &text, qsizetype pos);

// For tests: the plain form that the keyword index (TKwIndex) must agree with. The index of the
// keyword a description goes to, or -1. Of the keywords found at a word start the
// first in list order anchors, and a longer keyword extending it at the same place takes over;
// without any at a word start, the first found anywhere is taken and Inside is set.
int BestKeyword(const QStringList &keywords, const QString &text, bool &inside);

// A short keyword (three word characters or fewer) found inside a longer word after a letter is a
// doubtful match: ATT inside MATT is, inside 123ATT it is not.
bool IsDoubtfulInsideMatch(const QString &keyword, const QString &word);

// Lines that Keyword would catch can go to Other instead (ACME AMAZON is caught by AMAZON;
// AMAZON PRIME is not, because the longer keyword extends the shorter one).
bool KeywordCaughtBy(const QString &keyword, const QString &other);

// Two keywords overlap when both, trimmed and upper-cased, are not empty and one holds the other
// (the copy and the import refuse a keyword that overlaps one the client has).
bool KeywordsOverlap(const QString &a, const QString &b);

// A keyword or word that trims to nothing matches nothing.
inline bool IsBlankKeyword(const QString &keyword) { return keyword.trimmed().isEmpty(); }
