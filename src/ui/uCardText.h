#pragma once

#include "platform/uCardHtml.h"

#include <QString>

class Currency;

// Text routines of the cards' small HTML subset ("<b>", "<br>", "<font color=...>", the references
// "&#38;", "&#60;", "&#62;" and "&nbsp;") and the measuring that the card layouts are built on.
// Font heights are pixel heights; negative as the platform writes them (-13 is 13-pixel text).

// Card details in the cards' dark ink: the mini-HTML inside a <font> of CardColors::DetailsInk.
QString CardDarkInk(const QString &html);

// Drops every character from a "<" to its matching ">", counting nesting; a lone ">" is dropped
// too. Other characters are kept.
QString StripTags(const QString &text);

// A capitals caption in the text grey (Secondary) over a bold value: "<font ...>LABEL</font><br><b>value</b>rest".
QString CardFactHtml(const QString &label, const QString &value, const QString &rest);

// "1 statement" or "n statements": the program's one count text (whole sentences keep their words
// whole; only the count and the word's number change).
QString CountText(qsizetype n, const QString &singular, const QString &plural);

// "$1,234.50" for zero and above, "-$1,234.50" below zero.
QString FormatDollars(Currency amount);

// Rich details as plain text: "<br>" (any case) becomes CR LF, tags are dropped, and the four
// references become "&", "<", ">" and a space.
QString CardRichToPlain(const QString &rich);

// Whether a text contains the needle, ignoring case.
bool ContainsNoCase(const QString &text, const QString &needle);

// The height of rich text laid out by the card renderer (QTextDocument) word-wrapped in a box
// width - 2 pixels wide; 0 for empty text or a width of 2 or less.
int HtmlTextHeight(const QString &html, int fontHeight, int width);
// The laid-out width of rich text in a 4000-pixel box; 0 for empty text.
int HtmlTextWidth(const QString &html, int fontHeight);

// Word-wrapped height of the text with its tags stripped, as the platform measures it, times 1.2,
// plus 4: the generous measure of the original layout.
int DrawnHeight(const QString &text, int fontHeight, bool bold, int width);
// Anti-aliased height of the text with its tags stripped, in a box width - 1 pixels wide,
// rounded up; 0 for empty text.
int SmoothHeight(const QString &text, int fontHeight, bool bold, int width);
// Width of one line of text in the card font.
int CardTextWidth(const QString &text, int fontHeight, bool bold);

// Plain card text shows CR LF as line breaks; the painter wants "\n".
QString CardPlainForDisplay(const QString &text);
