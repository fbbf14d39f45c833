#pragma once

// The texts posting shows while it sends a statement in several journal entries, sends a client's
// transactions one at a time or waits for a QuickBooks that stopped answering, and the two cards it
// shows when it gives up after its automatic retries. Counts are written with CountText; line breaks
// are CR LF. The text functions are pure (any thread); the two summaries show their card (GUI thread).

#include <QString>

#include <functional>

// The number with the pattern "#,##0" in the user's number settings (the locale service).
QString CountText(int N);

// Posting passes 1024 as the line limit.
QString SplitEntryNotice(int ATxLines, int ALineLimit, int AParts, const QString &ADate, const QString &ARef,
                         bool AResumed);
QString OneAtATimeNotice(int ALeft, int AMinutes, int ATotal);
QString QBStallNotice(int APart, int AParts, int ADone, int ATotal);

// What the two give-up cards show.
struct TPostingCard
{
    QString Title;
    QString Subtitle;
    QString Body;
    QString Picture;   // "TVPAUSE"
    QString Button;    // "OK"
    QString CardKey;   // "je_split_stopped", "resume_stopped"
};

// The cards' contents (pure).
TPostingCard PartsAbortCard(const QString &ASubtitle, int ASavedParts, int AParts, int ATxSaved, int ATxTotal,
                            int ARetries, const QString &ADetail);
TPostingCard TxAbortCard(const QString &ASubtitle, int ASaved, int ATotal, int ARetries, const QString &ADetail);

// Show those cards through the inform-card hook below.
void PartsAbortSummary(const QString &ASubtitle, int ASavedParts, int AParts, int ATxSaved, int ATxTotal,
                       int ARetries, const QString &ADetail);
void TxAbortSummary(const QString &ASubtitle, int ASaved, int ATotal, int ARetries, const QString &ADetail);

// The UI kit's information card (InformCard with the card's picture and key). Set at start-up by the
// wiring unit; GUI thread. Unset: the card is logged and skipped.
using TPostingCardHook = std::function<void(const TPostingCard &card)>;
void SetPostingCardHook(TPostingCardHook AHook);
