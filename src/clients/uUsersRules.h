#pragma once

// The decisions of the users and workstations dialog, without a window: the mode line of the edit
// card, the order of Save's and Remove's checks, and the workstation numbers. The dialog reads the
// users table into a list of rows and carries out the step these functions choose.

#include <QString>
#include <QVector>

struct TUserRow
{
    QString Name;         // USERNAME as stored
    QString Workstation;  // WORKSTATION as stored (decimal digits, or anything an old row holds)
    bool Admin = false;   // IS_ADMIN
};

using TUserRows = QVector<TUserRow>;

// The name as it is compared and stored: trimmed and upper-case.
QString UserKey(const QString &typed);
// The row of this name (without regard to case), or -1.
int FindUser(const TUserRows &rows, const QString &name);
int AdminCount(const TUserRows &rows);
// A WORKSTATION text read as an integer; 0 when it is not a number.
int UserWorkstation(const QString &text);
// The first user other than forUser (without regard to case) whose number is this one; empty when none.
QString WorkstationOwner(const TUserRows &rows, int number, const QString &forUser);
// The lowest of 1..255 that no row holds; 256 when all are taken.
int NextFreeWorkstation(const TUserRows &rows);

enum class TUserTone { Plain, Blue, Red, Green, Grey };

struct TUserLine
{
    QString Text;
    TUserTone Tone = TUserTone::Plain;
};

// The edit card's mode line for the typed name and the name loaded for editing (empty for a new user).
TUserLine UserModeLine(const TUserRows &rows, const QString &typed, const QString &selectedUser);

struct TUserCard
{
    QString Typed;         // the name edit as it stands
    int Workstation = 1;   // the spin edit
    bool Admin = false;    // the administrator tick
    QString SelectedUser;  // upper-cased name loaded for editing; empty while a new user is typed
};

enum class TUserSaveAction {
    Refuse,        // Message says why; nothing is written
    ShowExisting,  // switch to editing Row (the name typed as new is a user); Message says so
    Rename,        // edit Row: USERNAME = Name, WORKSTATION, IS_ADMIN
    Update,        // edit Row: WORKSTATION, IS_ADMIN
    Add,           // append a row
};

struct TUserSavePlan
{
    TUserSaveAction Action = TUserSaveAction::Refuse;
    QString Name;     // the name to store (trimmed, upper-case)
    int Row = -1;     // the row edited or shown
    QString Message;  // the refusal, or the success text once written
};

// Save's checks in their order, and the write that follows when none refuses.
TUserSavePlan PlanUserSave(const TUserRows &rows, const TUserCard &card);

struct TUserRemovePlan
{
    bool Refused = false;
    QString Message;       // the refusal
    int Row = -1;          // the row to delete
    bool OwnAccount = false;  // the name is the operating-system account running the program: ask again
};

TUserRemovePlan PlanUserRemove(const TUserRows &rows, const QString &typed, const QString &ownAccount);

// The footer buttons after every change of the card.
struct TUserButtons
{
    bool Save = false;
    bool Cancel = false;
    bool Remove = false;
};

struct TUserSnapshot
{
    QString Name;
    int Workstation = 1;
    bool Admin = false;
};

TUserButtons UserButtons(const TUserRows &rows, const TUserCard &card, const TUserSnapshot &snapshot);
