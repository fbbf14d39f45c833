/*
 * Works out what the edit card may do from a list of rows and the card's values, touching neither
 * a window nor the table. Typed names pass through UserKey before they meet the selected name, and
 * FindUser matches them to rows; workstation texts are read as numbers, with 0 for anything
 * unreadable. The save plan runs its checks in a fixed order and returns a refusal with its text,
 * or the step to take with its row and success text. A row index in a plan counts within the list
 * passed in, so it must be used before that list or the table behind it changes.
 */
#include "uUsersRules.h"

#include "services/uWorkstation.h"

#include <climits>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral("  •");

// Trims both sides, so a stored name with stray blanks or lower-case letters still matches an
// upper-cased key.
bool SameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Gives numbers as text so they can share one multi-string arg() call with names. That call fills
// its places in a single pass, so a name that happens to contain %2 is not substituted again.
QString Number(int n)
{
    return QString::number(n);
}

// The row a Save or a Remove changes: the old name while renaming, else the typed one.
QString ChangedName(const TUserCard &card, const QString &name)
{
    const bool renaming = !card.SelectedUser.isEmpty() && card.SelectedUser != name;
    return renaming ? card.SelectedUser : name;
}

QString ExistingUserText(const QString &name, const TUserRow &row)
{
    QString text = QStringLiteral("%1 is already in the list, on workstation #%2").arg(name, row.Workstation.trimmed());
    if (row.Admin)
        text += QStringLiteral(", as an administrator");
    return text + QStringLiteral(". Their own settings are shown and nothing was changed. To add someone else, click + "
                                 "New and type a different name.");
}

// Leaves Action at its default Refuse and Row at -1, so a refusal names no row to write.
TUserSavePlan Refusal(const QString &name, const QString &message)
{
    TUserSavePlan plan;
    plan.Name = name;
    plan.Message = message;
    return plan;
}

}  // namespace

QString UserKey(const QString &typed)
{
    return typed.trimmed().toUpper();
}

int FindUser(const TUserRows &rows, const QString &name)
{
    const QString key = name.trimmed();
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (SameName(rows[i].Name, key))
            return i;
    return -1;
}

int AdminCount(const TUserRows &rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const TUserRow &row) { return row.Admin; }));
}

int UserWorkstation(const QString &text)
{
    // Text that is no number and numbers outside the int range both give 0; the range test comes
    // before the cast so that a large value cannot wrap into a valid-looking workstation.
    const std::optional<qint64> n = WorkstationNumber(text);
    return n && *n >= INT_MIN && *n <= INT_MAX ? int(*n) : 0;
}

QString WorkstationOwner(const TUserRows &rows, int number, const QString &forUser)
{
    for (const TUserRow &row : rows)
        if (UserWorkstation(row.Workstation) == number && !SameName(row.Name, forUser))
            return row.Name;
    return {};
}

int NextFreeWorkstation(const TUserRows &rows)
{
    // Indexed by the workstation number itself, so slot 0 stays unused. Rows with 1, 2 and 4 give
    // 3; duplicates mark the same slot twice, and numbers outside 1..255 are passed over and block
    // nothing.
    bool taken[256] = {};
    for (const TUserRow &row : rows) {
        const int n = UserWorkstation(row.Workstation);
        if (n >= 1 && n <= 255)
            taken[n] = true;
    }
    for (int n = 1; n <= 255; ++n)
        if (!taken[n])
            return n;
    return 256;
}

TUserLine UserModeLine(const TUserRows &rows, const QString &typed, const QString &selectedUser)
{
    const QString name = UserKey(typed);
    if (name.isEmpty())
        return {QStringLiteral("New user  ·  type the Windows sign-in name"), TUserTone::Plain};
    const bool isUser = FindUser(rows, name) >= 0;
    if (!selectedUser.isEmpty() && name != selectedUser && !isUser)
        return {QStringLiteral("Renaming %1 to %2%3  Save updates this user").arg(selectedUser, name, kSeparator),
                TUserTone::Blue};
    if (selectedUser.isEmpty() && isUser)
        return {QStringLiteral("%1 is already in the list  •  Save shows their own settings").arg(name), TUserTone::Red};
    if (!isUser)
        return {QStringLiteral("New user %1%2  Save adds this user").arg(name, kSeparator), TUserTone::Blue};
    return {QStringLiteral("Editing %1%2  Save updates this user").arg(name, kSeparator), TUserTone::Plain};
}

TUserSavePlan PlanUserSave(const TUserRows &rows, const TUserCard &card)
{
    const QString name = UserKey(card.Typed);
    if (name.isEmpty())
        return Refusal(name, QStringLiteral("Type the person's Windows sign-in name first."));
    const int existing = FindUser(rows, name);
    // A name that differs from the selected one in case or outer blanks alone is not a rename,
    // because name is already the key and SelectedUser is upper-cased.
    const bool renaming = !card.SelectedUser.isEmpty() && card.SelectedUser != name;
    if (card.SelectedUser.isEmpty() && existing >= 0) {
        TUserSavePlan plan{TUserSaveAction::ShowExisting, name, existing, ExistingUserText(name, rows[existing])};
        return plan;
    }
    if (renaming && existing >= 0)
        return Refusal(name, QStringLiteral("%1 is already in the list. Two people cannot share a Windows sign-in name.")
                                 .arg(name));
    // The number check leaves out the row being changed, under its old name while renaming. With
    // ANNA on #1 and BEN on #2, renaming BEN to CARL on #2 passes; on #1 it is refused with #3 as
    // the next free number.
    const QString changed = ChangedName(card, name);
    const QString owner = WorkstationOwner(rows, card.Workstation, changed);
    if (!owner.isEmpty())
        return Refusal(name, QStringLiteral("Workstation #%1 already belongs to %2. Each user needs their own number, the "
                                            "next free one is #%3.")
                                 .arg(Number(card.Workstation), owner, Number(NextFreeWorkstation(rows))));
    // For a new user this is -1, since a name already in the list has returned above, so the
    // administrator check concerns existing rows. It counts before the change: with one
    // administrator left, clearing that tick is refused.
    const int changedRow = FindUser(rows, changed);
    if (changedRow >= 0 && rows[changedRow].Admin && !card.Admin && AdminCount(rows) <= 1)
        return Refusal(name, QStringLiteral("This is the only administrator, make someone else an administrator first."));
    if (renaming) {
        if (changedRow < 0)
            return Refusal(name, QStringLiteral("That user is no longer in the list, reopen this window."));
        return {TUserSaveAction::Rename, name, changedRow,
                QStringLiteral("%1 is now %2. They keep workstation #%3.").arg(changed, name, Number(card.Workstation))};
    }
    if (!card.SelectedUser.isEmpty()) {
        if (changedRow < 0)
            return Refusal(name, QStringLiteral("That user is no longer in the list, reopen this window."));
        return {TUserSaveAction::Update, name, changedRow, QStringLiteral("%1 updated.").arg(name)};
    }
    return {TUserSaveAction::Add, name, -1, QStringLiteral("%1 added.").arg(name)};
}

TUserRemovePlan PlanUserRemove(const TUserRows &rows, const QString &typed, const QString &ownAccount)
{
    TUserRemovePlan plan;
    const QString name = UserKey(typed);
    plan.Row = FindUser(rows, name);
    if (plan.Row < 0) {
        plan.Refused = true;
        plan.Message = QStringLiteral("Select a user in the list first.");
        return plan;
    }
    if (rows[plan.Row].Admin && AdminCount(rows) <= 1) {
        plan.Refused = true;
        plan.Message = QStringLiteral("This is the only administrator, make someone else an administrator first.");
        return plan;
    }
    // Being one's own account does not refuse the removal; it sets a flag for the caller to ask
    // again. A blank account name leaves the flag false.
    plan.OwnAccount = !ownAccount.trimmed().isEmpty() && name == UserKey(ownAccount);
    return plan;
}

TUserButtons UserButtons(const TUserRows &rows, const TUserCard &card, const TUserSnapshot &snapshot)
{
    const QString name = UserKey(card.Typed);
    // The typed name is compared as a key, so the snapshot has to hold the upper-cased name too;
    // otherwise an untouched card would count as changed. An emptied name still enables Cancel but
    // not Save.
    const bool dirty = name != snapshot.Name || card.Workstation != snapshot.Workstation || card.Admin != snapshot.Admin;
    return {dirty && !name.isEmpty(), dirty, FindUser(rows, name) >= 0};
}
