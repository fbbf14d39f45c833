#pragma once

// The destination account on the review window: the settling before a send (the window's
// EnsureDestinationAccount extension point), the header's click that changes it, and the header's
// pill, link icon and caption. GUI thread only.

#include <QString>

class QFont;
class TfReviewTransactions;
struct TDestHeader;
struct TDestinationRun;

// A field of the current client's row (trimmed); empty without a client.
QString ReviewClientText(const char *field);
// The destination steps with the window's surroundings (the Processing Center's box, the account
// lists and links, the pick dialog, the header).
TDestinationRun MakeDestinationRun(TfReviewTransactions &window);
// Makes name the statement's destination (the split at send moves it to its first part).
void ApplyReviewDestination(TfReviewTransactions &window, const QString &name, bool createNew, bool linked);
// Settles the destination; false when the user cancelled the pick dialog (nothing is sent).
bool RunEnsureDestination(TfReviewTransactions &window);
// The user clicked the header's account: picks another destination.
void ReviewAcctHeaderClick(TfReviewTransactions &window);
// Makes a click on the account name, its caption, the pill, the link icon or the bank avatar run
// ReviewAcctHeaderClick (once per window).
void InstallDestinationHeader(TfReviewTransactions &window);
// Shows an applied destination in the header: name, pill, link icon, captions (the window's
// FFileAcct, FAliasHit and FLinkOrigin say where it came from).
void ShowDestinationHeader(TfReviewTransactions &window, const TDestHeader &header);
// Places the pill and the link icon after the account name, or the "NEW " caption when the pill
// does not fit.
void PlaceNewPill(TfReviewTransactions &window);
// The width the caption may take (at least 120).
int AcctCapRoom(const TfReviewTransactions &window);
// Text width in the font plus one pixel per character (the caption's letter spacing).
int CapsTextWidth(const QFont &font, const QString &text);
