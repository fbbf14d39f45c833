/*
 * Turns posting counts into notices and into two cards for when posting gives up. The card
 * builders only fill in a TPostingCard; the summaries pass it to ShowPostingCard, which calls the
 * installed hook. That hook is the only state kept here and has to be set before the first
 * summary, or the card goes to the log instead of the screen. Both cards end with the same
 * instructions from WhatToDo.
 */
#include "uPostingCards.h"

#include "platform/uLocale.h"

#include <QtDebug>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The hook lives inside the function, so it is built on first use and can be set by start-up code
// in any order. The reference lets SetPostingCardHook replace it in place.
TPostingCardHook &PostingCardHook()
{
    static TPostingCardHook hook;
    return hook;
}

void ShowPostingCard(const TPostingCard &card)
{
    // Calling an empty std::function throws, so this test comes first. The card is not kept for
    // later: setting a hook afterwards does not bring it up.
    if (!PostingCardHook()) {
        qWarning("posting card %s not shown (no card kit): %s", qPrintable(card.CardKey), qPrintable(card.Title));
        return;
    }
    PostingCardHook()(card);
}

QString Times(int ARetries)
{
    return ARetries == 1 ? QStringLiteral("time") : QStringLiteral("times");
}

QString WhatToDo(const QString &ADetail)
{
    QString text = QStringLiteral("What to do:") + kCrLf +
                   QStringLiteral("1. Make sure QuickBooks is open with this company file and not busy.") + kCrLf +
                   QStringLiteral("2. Click Send to Cloud (Continue). Tavrel first checks QuickBooks, then sends only "
                                  "what is missing.");
    // The detail follows after a blank line; without one the text ends at step 2, with no trailing
    // line breaks.
    if (!ADetail.isEmpty())
        text += kCrLf + kCrLf + ADetail;
    return text;
}

} // namespace

QString CountText(int N)
{
    return TLocaleService::FormatNumber(double(N), 0);
}

// When resuming, ATxLines is what is still to be sent, not the size of the whole statement,
// because the text calls it the rest.
QString SplitEntryNotice(int ATxLines, int ALineLimit, int AParts, const QString &ADate, const QString &ARef,
                         bool AResumed)
{
    if (AResumed) {
        // The reference ends the sentence here, so it brings the full stop: "JE-12" becomes
        // "JE-12.", while one that already ends in a stop gets no second.
        const QString ref = ARef.endsWith(QLatin1Char('.')) ? ARef : ARef + QLatin1Char('.');
        // Date and reference are filled in last and together, so a "%1" within the reference is
        // left as it is.
        return QStringLiteral("Tavrel goes on with the rest: %1 transactions.").arg(CountText(ATxLines)) + kCrLf +
               QStringLiteral("QuickBooks takes at most %1 lines in one journal entry, so they go as %2 journal "
                              "entries, one after the other, dated %3 with the reference %4")
                   .arg(CountText(ALineLimit))
                   .arg(AParts)
                   .arg(ADate, ref) +
               kCrLf + QStringLiteral("You do not need to do anything.");
    }
    return QStringLiteral("This statement has %1 transactions.").arg(CountText(ATxLines)) + kCrLf +
           QStringLiteral("QuickBooks takes at most %1 lines in one journal entry, so Tavrel sends %2 journal "
                          "entries, one after the other.")
               .arg(CountText(ALineLimit))
               .arg(AParts) +
           kCrLf +
           QStringLiteral("They are all dated %1 with the reference %2, and each one says which part it is.")
               .arg(ADate, ARef) +
           kCrLf + QStringLiteral("You do not need to do anything.");
}

QString OneAtATimeNotice(int ALeft, int AMinutes, int ATotal)
{
    // With 40 left of 100 the text says that 40 of its 100 are still to go; with all 100 left it
    // gives the statement's size instead.
    const QString first = ALeft < ATotal
        ? QStringLiteral("%1 of its %2 transactions are still to go.").arg(CountText(ALeft), CountText(ATotal))
        : QStringLiteral("This statement has %1 transactions.").arg(CountText(ALeft));
    return first + kCrLf +
           QStringLiteral("QuickBooks takes them one at a time for this client, about %1 minutes.").arg(AMinutes) +
           kCrLf + QStringLiteral("Please keep QuickBooks open. You do not need to do anything else.");
}

QString QBStallNotice(int APart, int AParts, int ADone, int ATotal)
{
    // The part wording needs a real split and at least one finished part. Part 0 of 3 with nothing
    // done falls through to the plain "did not answer" text.
    if (AParts >= 2 && APart >= 1)
        return QStringLiteral("QuickBooks stopped answering after part %1 of %2.").arg(APart).arg(AParts) + kCrLf +
               QStringLiteral("This can happen with very big statements. Tavrel waits a moment, checks what "
                              "QuickBooks has, and goes on with the rest.") +
               kCrLf + QStringLiteral("Nothing is sent twice.");
    // Tested before the last text, which would otherwise say that QuickBooks stopped after 0
    // transactions.
    if (ADone < 1)
        return QStringLiteral("QuickBooks did not answer.") + kCrLf +
               QStringLiteral("Tavrel waits a moment, checks what QuickBooks has, and tries again.") + kCrLf +
               QStringLiteral("Nothing is sent twice.");
    return QStringLiteral("QuickBooks stopped answering after %1 of %2 transactions.")
               .arg(CountText(ADone), CountText(ATotal)) +
           kCrLf +
           QStringLiteral("Tavrel waits a moment, checks what QuickBooks has, and goes on with the rest.") + kCrLf +
           QStringLiteral("Nothing is sent twice.");
}

TPostingCard PartsAbortCard(const QString &ASubtitle, int ASavedParts, int AParts, int ATxSaved, int ATxTotal,
                            int ARetries, const QString &ADetail)
{
    // One saved part has its own wording, as "parts 1 to 1" would read wrongly. The card expects
    // at least one saved part.
    const QString first = ASavedParts == 1
        ? QStringLiteral("QuickBooks saved part 1 (%1 transactions) and then stopped answering.").arg(CountText(ATxSaved))
        : QStringLiteral("QuickBooks saved parts 1 to %1 (%2 transactions) and then stopped answering.")
              .arg(ASavedParts)
              .arg(CountText(ATxSaved));
    const QString r = CountText(ATxTotal - ATxSaved);
    // Of 5 parts, 2 saved leave 3 and give "Parts 3 to 5"; 3 saved give "Parts 4 and 5"; 4 saved
    // give "Part 5". The first missing part is therefore ASavedParts + 1 and the last is AParts.
    const int left = AParts - ASavedParts;
    QString missing;
    if (left <= 1)
        missing = QStringLiteral("Part %1 (%2 transactions) could not be sent.").arg(AParts).arg(r);
    else if (left == 2)
        missing = QStringLiteral("Parts %1 and %2 (%3 transactions) could not be sent.")
                      .arg(ASavedParts + 1)
                      .arg(AParts)
                      .arg(r);
    else
        missing = QStringLiteral("Parts %1 to %2 (%3 transactions) could not be sent.")
                      .arg(ASavedParts + 1)
                      .arg(AParts)
                      .arg(r);
    // Without a retry the sentence is left out, so the card does not claim one.
    if (ARetries >= 1)
        missing += QStringLiteral(" Tavrel tried again %1 %2.").arg(ARetries).arg(Times(ARetries));

    TPostingCard card;
    card.Title = QStringLiteral("Posting stopped after part %1 of %2").arg(ASavedParts).arg(AParts);
    card.Subtitle = ASubtitle;
    card.Body = first + kCrLf + kCrLf + QStringLiteral("Those transactions are safe in QuickBooks and are never sent again.") +
                kCrLf + kCrLf + missing + kCrLf + kCrLf + QStringLiteral("They stay in the queue.") + kCrLf + kCrLf +
                WhatToDo(ADetail);
    card.Picture = QStringLiteral("TVPAUSE");
    card.Button = QStringLiteral("OK");
    card.CardKey = QStringLiteral("je_split_stopped");
    return card;
}

TPostingCard TxAbortCard(const QString &ASubtitle, int ASaved, int ATotal, int ARetries, const QString &ADetail)
{
    const QString t = Times(ARetries);
    QString first;
    QString second;
    // The remainder is named only when there is one: 30 saved of 50 leaves "The other 20". If the
    // saved count reaches or passes the total, the difference would be 0 or negative, so the text
    // speaks of "the rest" without a number.
    if (ASaved < ATotal) {
        first = QStringLiteral("QuickBooks has %1 of the %2 transactions of this statement.\r\n\r\nThose are safe in "
                               "QuickBooks and are never sent again.")
                    .arg(CountText(ASaved), CountText(ATotal));
        second = QStringLiteral("QuickBooks stopped answering, and Tavrel tried again %1 %2.\r\n\r\nThe other %3 "
                                "transactions stay in the queue.")
                     .arg(ARetries)
                     .arg(t, CountText(ATotal - ASaved));
    } else {
        first = QStringLiteral("QuickBooks has %1 transactions of this statement.\r\n\r\nThose are safe in QuickBooks "
                               "and are never sent again.")
                    .arg(CountText(ASaved));
        second = QStringLiteral("QuickBooks stopped answering, and Tavrel tried again %1 %2.\r\n\r\nThe rest stays in "
                                "the queue.")
                     .arg(ARetries)
                     .arg(t);
    }
    TPostingCard card;
    card.Title = QStringLiteral("Posting stopped");
    card.Subtitle = ASubtitle;
    card.Body = first + kCrLf + kCrLf + second + kCrLf + kCrLf + WhatToDo(ADetail);
    card.Picture = QStringLiteral("TVPAUSE");
    card.Button = QStringLiteral("OK");
    // Each of the two cards has its own key, which is also what the log names when no hook is set.
    card.CardKey = QStringLiteral("resume_stopped");
    return card;
}

void PartsAbortSummary(const QString &ASubtitle, int ASavedParts, int AParts, int ATxSaved, int ATxTotal,
                       int ARetries, const QString &ADetail)
{
    ShowPostingCard(PartsAbortCard(ASubtitle, ASavedParts, AParts, ATxSaved, ATxTotal, ARetries, ADetail));
}

void TxAbortSummary(const QString &ASubtitle, int ASaved, int ATotal, int ARetries, const QString &ADetail)
{
    ShowPostingCard(TxAbortCard(ASubtitle, ASaved, ATotal, ARetries, ADetail));
}

void SetPostingCardHook(TPostingCardHook AHook)
{
    // Replaces any earlier hook. Passing an empty one brings back logging in place of showing.
    PostingCardHook() = std::move(AHook);
}
