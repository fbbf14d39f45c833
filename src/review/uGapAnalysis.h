#pragma once

// The gap analysis: the lines that may explain why the list does not agree with the figures the
// bank printed (a line that may be extra or counted twice, one that may have the wrong sign, a
// possible duplicate), and the card text that lists the ticked ones. Works over the row arrays;
// GUI thread.

#include "platform/uCurrency.h"

#include <QHash>
#include <QString>

#include <functional>

class TReviewRows;
struct TGapContext;
struct TMultiAccountState;

// "&", "<" and ">" as "&#38;", "&#60;" and "&#62;" (the cards' escape).
QString HtmlEscape(const QString &text);

// The width of a text as the card shows it (Segoe UI, 14 px, regular).
using TTextWidth = std::function<qreal(const QString &)>;
TTextWidth CardTextWidth();

// One line of a hint or card body: date (as "mm/dd/yyyy" when it reads), amount and description,
// the description cut with "…" so the plain text fits maxWidth; every part HTML-escaped.
QString GapLineHtml(const TTextWidth &width, const QString &dateText, const QString &descText, int maxWidth,
                    Currency amount);

class TGapAnalysis
{
public:
    // The three reasons, in this order.
    static const QString &ExtraReason();
    static const QString &WrongSignReason();
    static const QString &DuplicateReason();

    QHash<QString, QString> Why;   // line key to reason, the first one found
    bool Off = false;              // the list is off the bank's figures
    bool Over = false;             // more than the bank on one side and less on neither

    // currentUid: the trimmed UNIQUE_ID of the statement shown; investOn: an investment account
    // (never analysed); removedIn and removedOut: card payments taken off the list of the whole
    // statement, which the bank's figures still count.
    void Find(const TReviewRows &rows, const TGapContext &gap, const TMultiAccountState &multi,
              const QString &currentUid, bool investOn, Currency removedIn = {}, Currency removedOut = {});
    // The number of ticked lines with a reason and a list of up to three under their headings.
    int Describe(const TReviewRows &rows, QString &html, const TTextWidth &width = {}) const;

private:
    void Mark(const TReviewRows &rows, const std::vector<char> &inScope, const QString &reason, Currency x, int sign);
};
