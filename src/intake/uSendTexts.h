#pragma once

// Every text of the send window and its cards, made from plain values: the window state (captions,
// hints, what is enabled), the destination line and its fitting, and the cards of adding, removing,
// checking and sending files. No user interface; tests read them without a window.

#include <QString>
#include <QStringList>

#include <functional>

// A card as the window shows it (InformCard / ConfirmCard / AskCard).
struct TCardSpec
{
    QString Title;
    QString Subtitle;
    QString Body;
    QString Details;
    QString Yes;      // the only button of an information card
    QString No;
    QString Icon;
    QString Key;
};

// Names from files, folders and clients put into a card body: a "<b>" among them would make the
// body markup, so it is broken with an invisible space.
QString PlainName(const QString &name);

// --- the window state ---------------------------------------------------------------------------------

struct TSendStateInput
{
    bool ClientChosen = false;
    QString ClientName;
    int Files = 0;
    int Bank = 0;              // kinds of every listed file
    int Card = 0;
    int Selected = 0;
    int SelectedBank = 0;
    int SelectedCard = 0;
    QString ComboText;         // "Bank Statement" / "Credit Card Statement"
};

struct TSendState
{
    QString RemoveCaption;       // also the menu item's
    QString RemoveShortCaption;  // the button's when the long one does not fit
    bool RemoveEnabled = false;  // also the menu's marking items
    bool BankChecked = false;
    bool CardChecked = false;
    QString RemoveHint;
    bool ClearEnabled = false;
    QString Total;
    QString SendCaption;
    bool SendEnabled = false;
    QString SendHint;
    QString DestText;            // before fitting; DestClient holds the part that may be shortened
    QString DestClient;
    QString DestKinds;
    bool DestChosen = false;
};

TSendState SendWindowState(const TSendStateInput &in);

// "%1 Bank, %2 Credit Card" when both are present, else "Bank Statement(s)" / "Credit Card Statement(s)".
QString KindSummaryText(int bank, int card);

// The destination text fitted to a width: while wider than width - 6 the client name loses its last
// character (trailing blanks trimmed) and gets "…", as long as the name is longer than 6 characters.
QString FitDestText(const QString &client, const QString &kinds, int width,
                    const std::function<int(const QString &)> &textWidth);
// A button caption fits when its width * 1.05 (rounded) + 28 is at most the button's width.
bool CaptionFits(int textWidth, int buttonWidth);

// --- cards --------------------------------------------------------------------------------------------

// One entry a line, three at most, then "and %d more" (or "...and %d more" with dots).
QString FirstEntries(const QStringList &entries, bool dots);

TCardSpec TooBigCard(const QStringList &entries);
// The same card for CSV files above their limit (100 MB).
TCardSpec CsvTooBigCard(const QStringList &entries);
// Links that lead out of the user's own files (each entry names where it leads).
TCardSpec LinkOutsideCard(const QStringList &entries);
TCardSpec UnreadableCard(const QStringList &entries);
TCardSpec EmptyCsvCard(const QStringList &entries);
TCardSpec OffTemplateCard(const QStringList &paths);
TCardSpec NotStatementsCard(const QStringList &items, bool hadFolder);
TCardSpec ConfirmRemoveCard(const QStringList &names, bool clearAll);
TCardSpec NothingToSendCard();
TCardSpec SendAskCard(const QString &client, int bank, int card, int files);
TCardSpec PickAgainCard(const QString &file);
// The Activity window's line once the files are queued: where they wait (the Processing Center's
// counter) and the button that sends them.
QString QueuedWhereNextText(int files);
TCardSpec TemplateSavedCard(const QString &path);
TCardSpec TemplateNotSavedCard(const QString &path);

// The wrong-client card: the flagged files, each with the other client its name names or it was
// added for (picked or dropped while that client was chosen). longYesFits answers whether
// "Send to <client> anyway" fits a card button.
struct TWrongClientHit
{
    QString File;
    QString Other;
    bool AddedFor = false;   // added for Other, rather than named after it
};
TCardSpec WrongClientCard(const QString &chosen, const QList<TWrongClientHit> &hits, bool longYesFits);

// The already-sent card: each hit's file, whether sent, and its date as a short date.
struct TAlreadySentLine
{
    QString File;
    bool Sent = false;
    QString Date;
};
TCardSpec AlreadySentCard(const QString &client, const QList<TAlreadySentLine> &hits, bool longNoFits);
