#pragma once

// Statements the cloud service gives a closer look (a deeper, slower read: the task's SUBCATEGORY
// begins with DEEP_READ). This unit keeps them between refreshes, with the time each was first
// seen and the file name the upload gave it, and decides what the floating "Taking a closer look"
// card does after each refresh; the card itself lives in uCloserLookCard. GUI-free; GUI thread.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct TCloserItem
{
    QString UID;
    QString Client;
    QString Account;
    QString Line;   // the text the card shows
};

// What the card should do after a sync.
enum class TCloserCardAction
{
    Free,      // no item left: hide and free the card
    Hide,      // every item was dismissed: hide it, keep it built
    Refresh,   // nothing changed and it shows: new minutes, check its place in the window order
    Rebuild,   // build it again and show it
};

struct TCloserSync
{
    QList<TCloserItem> Came;
    QList<TCloserItem> Went;
    TCloserCardAction Card = TCloserCardAction::Free;
};

bool IsDeepRead(const QString &subcategory);
// The upload names the file of each task it creates.
void RememberCloserFile(const QString &uid, const QString &filePath);
// "Client · Account · name-part" (see the card); "A statement" when all are empty.
QString CloserLineText(const QString &uid, const QString &client, const QString &account);

// Takes the deep-read items of this refresh and the number of statements being read; cardVisible
// says whether the card shows now.
TCloserSync SyncCloserLook(const QList<TCloserItem> &current, int totalReading, bool cardVisible);
// "Got it": the items on the card now stay hidden until another statement starts a closer look.
void DismissCloserLook();

bool HasCloserItems();
int CloserCount();
QList<TCloserItem> CloserItems();
int CloserTotalReading();
bool IsCloserUID(const QString &uid);
bool IsCloserClientAccount(const QString &client, const QString &account);
int CloserMinutes(const QString &uid);
int LongestCloserMinutes();
// Empties the items, first-seen times, dismissed list and total (the card is the caller's).
void ResetCloserLookState();

// Texts of the card.
QString CloserMinutesText(int minutes);
QString CloserTitleText(int itemCount);
QString CloserBodyText(int itemCount);
