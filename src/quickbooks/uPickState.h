#pragma once

#include "uAcctNames.h"

#include <QList>
#include <QString>
#include <QStringList>

// The decisions of the destination account pick dialog, without a window: which accounts it lists
// and in which order, which one is the closest match, what its header, explanation, buttons, Remember
// box and hint say, what is selected after a search, and what the dialog answers. The dialog shows
// this state and forwards every user action here. Main thread only.

enum TAcctPickMode
{
    pmMissing,   // the statement's account is not in QuickBooks, or its linked account is gone
    pmChange,    // the statement posts to an account already; the user may switch
    pmLink,      // choose the account a statement name is linked to
};

struct TAcctPickResult
{
    QString Chosen;          // the QuickBooks account; empty when nothing was chosen
    bool CreateNew = false;  // to be created in QuickBooks when the statement is sent
    bool Remember = false;   // the caller stores the link statement name -> Chosen
};

struct TCandidate
{
    QString Name;
    double Score = 0;
    bool Strong = false;
    double Close = 0;
};

class TPickState
{
public:
    // ACurrent empty outside pmLink: the statement name takes its place. APending and AExistingLink
    // are trimmed; an empty client name reads "this client".
    TPickState(TAcctPickMode AMode, const QString &AFileAcct, TAcctKind AKind, const QStringList &AAccounts,
               const QString &ACurrent = {}, const QString &APending = {}, const QString &AClientName = {},
               const QString &AExistingLink = {});

    // --- What the dialog shows ---
    QString Title() const;
    QString Subtitle() const;
    QString Explanation() const;   // small HTML
    QString ExistingCaption() const;
    QString NewCaption() const;
    QString SearchCueText() const;
    QString NewCueText() const;
    QString InitialNewName() const;   // the new-name edit's start text (empty: it shows its cue)
    QString RememberCaption() const;
    QString SecondaryCaption() const;
    bool ShowsNewGroup() const { return Mode != pmLink; }

    // --- The list ---
    // Rebuilds Shown and the row texts for the search text (empty while the cue shows) and picks the
    // selection (-1 none).
    void Refill(const QString &ASearch);
    QStringList RowTexts() const;
    int Selected() const { return FSelected; }
    void Select(int ARow);   // a row of Shown, -1 none
    QString SelectedName() const;
    bool IsPending(const QString &AName) const;

    // --- The choices ---
    void SelectNewMode(bool ANew) { FNewMode = ANew; }
    bool NewMode() const { return FNewMode; }
    void SetNewName(const QString &AName) { FNewName = AName; }   // empty while the cue shows
    QString NewName() const { return FNewName; }
    // The user picked an account: the Remember box is ticked unless the user decided about it.
    void PersonChose();
    void RememberClicked(bool ATicked);
    bool RememberTicked() const { return FRememberTicked; }

    // --- The primary button, the Remember box and the hint ---
    bool PrimaryEnabled() const;
    QString PrimaryCaption() const;
    bool RememberVisible() const;
    QString HintText() const;
    // Whether the hint sits under the Remember box (24 pixels lower).
    bool HintBelowRemember() const { return RememberVisible(); }

    // --- Closing ---
    // What OK answers (the dialog asks the creation question first in new mode).
    TAcctPickResult Result() const;

    bool GuessMode() const;
    bool ChangeMode() const;

    const TAcctPickMode Mode;
    const TAcctKind Kind;
    const QString FileAcct;
    const QString Current;
    const QString Pending;
    const QString ExistingLink;
    const QString ClientName;
    const QStringList Accounts;
    QList<TCandidate> All;   // in display order
    int Best = -1;           // index into All of the closest match
    QList<int> Shown;        // indexes into All of the listed rows

private:
    QString KindWord() const { return AcctKindWord(Kind); }
    QString ShortName() const;
    QString RememberTail() const;
    QString NewModeTail() const;

    QString FFilter;
    int FSelected = -1;
    bool FNewMode = false;
    QString FNewName;
    bool FRememberTicked = false;
    bool FRememberByHand = false;
};

// prefix + quoted name, or the fallback when that is longer than the limit.
QString QuotedNameCaption(const QString &APrefix, const QString &AName, const QString &AFallback, int ALimit = 32);
// The statement name for captions: trimmed, its first 32 characters and "…" when longer than 34,
// with "&" doubled for a control caption when asked.
QString PickShortName(const QString &AFileAcct, bool AForCaption);

// The explanation of the next pick dialog (HTML); used once, then cleared.
void SetNextPickNote(const QString &AHtml);
QString TakeNextPickNote();
