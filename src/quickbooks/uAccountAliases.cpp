/*
 * Finds, stores and deletes the links that turn a client's statement account name into a
 * QuickBooks account. The functions that read or change links get one shared table from
 * AccountAliasTable and find or change nothing when it returns null. Link rows are found by
 * walking that table and comparing normalised names, so different spellings with the same key
 * share a link. These walks move the table's only cursor, so a caller must not count on its
 * current row after a call. LookupAccountAlias also leaves the writer's description in the shared
 * state, where LastAliasSource reads it until the next lookup or clear.
 */
#include "uAccountAliases.h"

#include "uPickState.h"

#include "activity/uActivityTrack.h"
#include "bridge/uBridgeTable.h"
#include "platform/uClock.h"
#include "platform/uSystemInfo.h"

#include <QtDebug>

#include <memory>

namespace {

// The state shared by all functions here. It owns the table, so the pointer AccountAliasTable
// hands out must not be deleted by a caller and dies with ResetAccountAliasesForTests. Unavailable
// is set by a failed opening, and only that reset clears it.
struct TAliasState
{
    std::unique_ptr<TTVBridgeTable> Table;
    bool Unavailable = false;
    QString LastSource;
};

TAliasState &State()
{
    static TAliasState state;
    return state;
}

// Builds the table closed; AccountAliasTable opens it. The text sizes 250 and 64 are the same
// limits the writers below cut their values to, so a size changed here has to be changed there
// too.
std::unique_ptr<TTVBridgeTable> MakeAliasTable()
{
    auto table = std::make_unique<TTVBridgeTable>();
    table->setObjectName(QStringLiteral("Table_Account_Aliases"));
    table->SetResource(QStringLiteral("TV_ACCOUNT_ALIASES"));
    table->AddField(QStringLiteral("ID"), ftInteger);
    table->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    table->AddField(QStringLiteral("FILE_ACCOUNT"), ftWideString, 250);
    table->AddField(QStringLiteral("QB_ACCOUNT"), ftWideString, 250);
    table->AddField(QStringLiteral("IS_CC"), ftBoolean);
    table->AddField(QStringLiteral("SRC_WORKSTATION"), ftWideString, 64);
    table->AddField(QStringLiteral("SRC_USER"), ftWideString, 64);
    table->AddField(QStringLiteral("SRC_AT"), ftDateTime);
    return table;
}

QString Field(TTVBridgeTable &t, const char *name)
{
    return t.FieldByName(QString::fromLatin1(name)).AsString();
}

// The row under the cursor belongs to the link (client, kind, key of the statement name).
bool IsLinkRow(TTVBridgeTable &t, qint64 AClientId, bool AIsCC, const QString &AKey)
{
    // The two plain comparisons come first, so the stored name is normalised only for rows of the
    // right client and kind. AKey must already be normalised by the caller.
    return t.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() == AClientId &&
           t.FieldByName(QStringLiteral("IS_CC")).AsBoolean() == AIsCC &&
           NormaliseAcctName(Field(t, "FILE_ACCOUNT")) == AKey;
}

// Fills the writer's fields of the current row; the caller must have called Edit or Append before
// and has to Post afterwards. With AWorkstation false the row keeps the workstation it had.
void StampWriter(TTVBridgeTable &t, bool AWorkstation)
{
    if (AWorkstation)
        t.FieldByName(QStringLiteral("SRC_WORKSTATION")).SetAsString(ComputerName().left(64));
    t.FieldByName(QStringLiteral("SRC_USER")).SetAsString(OsUserName().left(64));
    t.FieldByName(QStringLiteral("SRC_AT")).SetAsDateTime(TClock::Now());
}

// Cancels only while a row is being edited or inserted, so error paths can call it without knowing
// how far the write got.
void CancelPending(TTVBridgeTable &t)
{
    if (t.State() == dsEdit || t.State() == dsInsert)
        t.Cancel();
}

// Each part is left out when its field is empty: user "anna" alone gives "by anna", a date alone
// gives "on 3/7/2026", and neither gives an empty text.
QString SourceText(TTVBridgeTable &t)
{
    QString source;
    const QString user = Field(t, "SRC_USER").trimmed();
    if (!user.isEmpty())
        source = QStringLiteral("by ") + user;
    TField &at = t.FieldByName(QStringLiteral("SRC_AT"));
    if (!at.IsNull()) {
        if (!source.isEmpty())
            source += QLatin1Char(' ');
        source += QStringLiteral("on ") + at.AsDateTime().date().toString(QStringLiteral("M/d/yyyy"));
    }
    return source;
}

// Deletes every row of the link; the walk stays on the row after each deleted one.
void DeleteLinkRows(TTVBridgeTable &t, qint64 AClientId, bool AIsCC, const QString &AKey)
{
    t.First();
    while (!t.Eof()) {
        if (IsLinkRow(t, AClientId, AIsCC, AKey))
            t.Delete();
        else
            t.Next();
    }
}

// Points every row of the link at the account; answers whether the link had a row.
bool RepointLinkRows(TTVBridgeTable &t, qint64 AClientId, bool AIsCC, const QString &AKey, const QString &AQBAccount)
{
    bool found = false;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!IsLinkRow(t, AClientId, AIsCC, AKey))
            continue;
        // Set before the account is compared, so a link that already points at the account counts
        // as found and WriteAccountAlias appends no second row. Such a row also keeps its old user
        // and time.
        found = true;
        if (Field(t, "QB_ACCOUNT") == AQBAccount)
            continue;
        t.Edit();
        t.FieldByName(QStringLiteral("QB_ACCOUNT")).SetAsString(AQBAccount);
        StampWriter(t, false);
        t.Post();
    }
    return found;
}

} // namespace

TTVBridgeTable *AccountAliasTable()
{
    TAliasState &s = State();
    if (s.Unavailable)
        return nullptr;
    if (!s.Table) {
        // Built and registered for activity tracking once per table object, before the first
        // opening; later calls reuse it.
        s.Table = MakeAliasTable();
        ActTrackDataset(s.Table.get(), QStringLiteral("account_map"), QStringLiteral("FILE_ACCOUNT"), false);
    }
    if (s.Table->Active())
        return s.Table.get();
    try {
        s.Table->Open();
    } catch (const std::exception &e) {
        qWarning("account links: the table did not open, links are unavailable for this run: %s", e.what());
        // From here on calls return null at the top without trying to open again, so the warning
        // is logged once and not at each lookup.
        s.Unavailable = true;
        return nullptr;
    }
    return s.Table.get();
}

void LookupAccountAlias(qint64 AClientId, const QString &AFileAccount, TAcctKind AKind, QString &AQBAccount)
{
    // Both results are emptied before any early return, so a blank name or an unavailable table
    // can't leave the answer of an earlier lookup behind.
    AQBAccount.clear();
    State().LastSource.clear();
    const QString key = NormaliseAcctName(AFileAccount);
    if (key.isEmpty())
        return;
    TTVBridgeTable *t = AccountAliasTable();
    if (!t)
        return;
    try {
        // The walk doesn't stop at a match: with two matching rows pointing at "Checking A" and
        // then "Checking B", the result is "Checking B", and the source text is replaced along
        // with it.
        for (t->First(); !t->Eof(); t->Next()) {
            if (!IsLinkRow(*t, AClientId, AKind == akCreditCard, key))
                continue;
            AQBAccount = Field(*t, "QB_ACCOUNT");
            State().LastSource = SourceText(*t);
        }
    } catch (const std::exception &e) {
        // A match read before the failure stays in AQBAccount, so the caller may still get an
        // account after this warning.
        qWarning("account links: the lookup stopped: %s", e.what());
    }
}

QString LastAliasSource()
{
    return State().LastSource;
}

namespace {

// Creates or re-points the link; a link of a name to itself deletes it. Raises after cancelling the
// pending edit.
void WriteAccountAlias(TTVBridgeTable &t, qint64 AClientId, const QString &fileAccount, const QString &AQBAccount,
                       bool AIsCC)
{
    const QString key = NormaliseAcctName(fileAccount);
    try {
        // The keys are compared, not the texts, so an account that differs from the statement name
        // only in ways the normalising removes also deletes the link.
        if (NormaliseAcctName(AQBAccount) == key) {
            DeleteLinkRows(t, AClientId, AIsCC, key);
            return;
        }
        // Cut before the comparison in RepointLinkRows: a 300-character account is stored as 250
        // characters, and the uncut text would look like a change every time.
        const QString qbAccount = AQBAccount.left(250);
        if (RepointLinkRows(t, AClientId, AIsCC, key, qbAccount))
            return;
        t.Append();
        t.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(AClientId);
        t.FieldByName(QStringLiteral("FILE_ACCOUNT")).SetAsString(fileAccount.left(250));
        t.FieldByName(QStringLiteral("QB_ACCOUNT")).SetAsString(qbAccount);
        t.FieldByName(QStringLiteral("IS_CC")).SetAsBoolean(AIsCC);
        StampWriter(t, true);
        t.Post();
    } catch (...) {
        // The table stays open and shared, so a half-made edit must not be left for the next user
        // of it. Rows posted before the failure keep their new account.
        CancelPending(t);
        throw;
    }
}

} // namespace

void RememberAccountAlias(qint64 AClientId, const QString &AFileAccount, const QString &AQBAccount, bool AIsCC)
{
    const QString fileAccount = AFileAccount.trimmed();
    if (fileAccount.isEmpty() || AQBAccount.trimmed().isEmpty())
        return;
    TTVBridgeTable *t = AccountAliasTable();
    if (!t)
        return;
    // Differs from AddAccountAlias only in this catch; both go through WriteAccountAlias, which
    // has already cancelled the pending edit when the exception arrives here.
    try {
        WriteAccountAlias(*t, AClientId, fileAccount, AQBAccount, AIsCC);
    } catch (const std::exception &e) {
        qWarning("account links: the link of %s was not remembered: %s", qPrintable(fileAccount), e.what());
    }
}

void AddAccountAlias(qint64 AClientId, const QString &AFileAccount, const QString &AQBAccount, bool AIsCC)
{
    const QString fileAccount = AFileAccount.trimmed();
    if (fileAccount.isEmpty() || AQBAccount.trimmed().isEmpty())
        return;
    if (TTVBridgeTable *t = AccountAliasTable())
        WriteAccountAlias(*t, AClientId, fileAccount, AQBAccount, AIsCC);
}

void RelinkAccountAlias(qint64 AId, const QString &AQBAccount)
{
    const QString qbAccount = AQBAccount.trimmed();
    TTVBridgeTable *t = AccountAliasTable();
    if (!t || qbAccount.isEmpty())
        return;
    // An id that is no longer in the table is passed over without an error. Only this one row
    // changes; unlike WriteAccountAlias, there is no check for a name linked to itself.
    if (!t->Locate(QStringLiteral("ID"), AId))
        return;
    try {
        t->Edit();
        t->FieldByName(QStringLiteral("QB_ACCOUNT")).SetAsString(qbAccount.left(250));
        StampWriter(*t, true);
        t->Post();
    } catch (...) {
        CancelPending(*t);
        throw;
    }
}

void DeleteAccountAlias(qint64 AId)
{
    TTVBridgeTable *t = AccountAliasTable();
    if (t && t->Locate(QStringLiteral("ID"), AId))
        t->Delete();
}

void DeleteClientAliases(qint64 AClientId)
{
    TTVBridgeTable *t = AccountAliasTable();
    if (!t)
        return;
    try {
        t->First();
        while (!t->Eof()) {
            // Next is called only for a row that stays: after Delete the following row is already
            // the current one, and moving on would skip it. Both kinds of account go, since IS_CC
            // isn't checked.
            if (t->FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() == AClientId)
                t->Delete();
            else
                t->Next();
        }
    } catch (const std::exception &e) {
        CancelPending(*t);
        qWarning("account links: the links of client %lld were not all deleted: %s", AClientId, e.what());
    }
}

void ClearAccountAliasState()
{
    State().LastSource.clear();
    TakeNextPickNote();   // a note left unused by a dialog that never opened
}

// The next AccountAliasTable call builds a new table and tries to open it again. Pointers obtained
// before this call are no longer valid.
void ResetAccountAliasesForTests()
{
    TAliasState &s = State();
    s.Table.reset();
    s.Unavailable = false;
    s.LastSource.clear();
}
