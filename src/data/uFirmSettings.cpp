// Small operations on the firm's settings row and the clients table. Every change goes through the
// server tables and so is written through to the service.
#include "uData.h"
#include "uTableFields.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "uDataHooks.h"
#include "bridge/uServerLog.h"
#include "uTokenPrint.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <optional>

// Once true it stays true while the program runs, so the service is not asked again after a yes.
bool DefaultTypesSupported = false;
// When the service was last asked, or would have been but for a missing partner id; it spaces out
// the questions after a no.
QDateTime DefaultTypesCheckedAt;

namespace {

const QStringList kIncomeTypes{QStringLiteral("Income"), QStringLiteral("Other Income")};
const QStringList kExpenseTypes{QStringLiteral("Expense"), QStringLiteral("Other Expense"),
                                QStringLiteral("Cost of Goods Sold")};

// The written form of an accepted type; empty when the side does not accept it.
QString AcceptedType(bool income, const QString &type)
{
    // With income set, " other income " gives "Other Income" and "Expense" gives an empty text.
    const QString t = type.trimmed();
    for (const QString &accepted : income ? kIncomeTypes : kExpenseTypes)
        if (accepted.compare(t, Qt::CaseInsensitive) == 0)
            return accepted;
    return {};
}

QString TypeField(bool income)
{
    return income ? QStringLiteral("INCOME_ACCOUNT_TYPE") : QStringLiteral("EXPENSE_ACCOUNT_TYPE");
}

// A switch of the current row: false when the row, the field or a readable value is missing.
bool TrueField(const TMemTable &t, const char *name)
{
    if (!t.Active() || t.IsEmpty())
        return false;
    const TField *f = t.FindField(QString::fromLatin1(name));
    return f && !f->IsNull() && f->TryAsBoolean().value_or(false);
}

// A positive figure of the settings row, else the fallback.
double Figure(const TTVBridgeTable *settings, const char *name, double fallback)
{
    if (!settings->Active() || settings->IsEmpty())
        return fallback;
    const TField *f = settings->FindField(QString::fromLatin1(name));
    if (!f || f->IsNull())
        return fallback;
    // An unreadable value is taken as 0 and so ends in the fallback, as do zero and negative
    // figures.
    const double value = f->TryAsFloat().value_or(0);
    return value > 0 ? value : fallback;
}

// A member of a server row as text, its name matched ignoring case; empty when missing or null.
QString MemberText(const QJsonObject &row, const char *name)
{
    // The first name that matches decides. A number or a boolean also comes back empty, so this
    // suits the text members only.
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().isString() ? it.value().toString() : QString();
    return {};
}

// Holds the clients table for a programmatic change: no edit question, no screen updates, and the
// row it started on given back at the end (also when an error ends the change).
class TClientRowsGuard
{
public:
    // FMark is filled from FTable and members are initialised in the order they are declared, so
    // FMark must stay declared after FTable.
    explicit TClientRowsGuard(TDataModule1 &module)
        : FModule(module), FTable(*module.Table_Quickbooks), FMark(FTable.GetBookmark())
    {
        FModule.SuppressQuickbooksEditPrompt = true;
        FTable.DisableControls();
    }
    ~TClientRowsGuard()
    {
        // An exception leaving a destructor would end the program, so errors here are only logged,
        // and the controls and the flag below are put back in either case.
        try {
            // A change broken off by an error is dropped before the cursor moves back to the
            // marked row, which is checked first because it may be gone.
            if (FTable.State() == dsEdit || FTable.State() == dsInsert)
                FTable.Cancel();
            if (!FMark.IsNull() && FTable.BookmarkValid(FMark))
                FTable.GotoBookmark(FMark);
        } catch (...) {
            LogSwallowed("uFirmSettings: ~TClientRowsGuard");
        }
        FTable.EnableControls();
        FModule.SuppressQuickbooksEditPrompt = false;
    }
    TClientRowsGuard(const TClientRowsGuard &) = delete;
    TClientRowsGuard &operator=(const TClientRowsGuard &) = delete;

private:
    TDataModule1 &FModule;
    TTVBridgeTable &FTable;
    TBookmark FMark;
};

// Works on the row the cursor stands on and posts it at once. An empty id or name is stored as
// null, so an unlinked row looks the same as one that was never linked.
void SetLink(TMemTable &t, const TClientFields &f, const QString &id, const QString &name)
{
    if (t.State() == dsBrowse)
        t.Edit();
    if (id.isEmpty())
        f.DkmClientId.Clear();
    else
        f.DkmClientId.SetAsString(id);
    if (name.isEmpty())
        f.DkmClientName.Clear();
    else
        f.DkmClientName.SetAsString(name);
    t.Post();
}

// Empties the link of every row (but keepId's) that holds dkmId.
void UnlinkOthers(TMemTable &t, const TClientFields &f, const QString &dkmId, qint64 keepId, bool keep)
{
    // The fields in f follow the cursor. With "77" held by rows 3 and 5 and keepId 5, row 3 is
    // emptied and row 5 left alone; with keep false the id is ignored and both are emptied.
    // Callers rule out an empty dkmId, which would match each row that has no link.
    for (t.First(); !t.Eof(); t.Next()) {
        if (keep && f.Id.AsLargeInt() == keepId)
            continue;
        if (f.DkmClientId.AsString() == dkmId)
            SetLink(t, f, QString(), QString());
    }
}

} // namespace

bool TDataModule1::QBOFeatureEnabled() const { return TrueField(*Table_Settings, "QBO_ENABLED"); }

bool TDataModule1::DKMActive() const { return TrueField(*Table_Settings, "DKM_ENABLED"); }

// A stored 0 gives 2, not 0, and so does a missing column on an older server.
double TDataModule1::RoiMinutesPerTx() const
{
    return Figure(Table_Settings, "MINUTES_PER_TX", 2);
}

double TDataModule1::RoiHourlyRate() const
{
    return Figure(Table_Settings, "HOURLY_RATE", 30);
}

// Takes the figures as given: a 0 is stored, but RoiMinutesPerTx and RoiHourlyRate then answer
// with their defaults.
void TDataModule1::SetRoiSettings(double minutes, double rate)
{
    TTVBridgeTable &t = *Table_Settings;
    if (!t.Active())
        t.Open();
    TField *minutesField = t.FindField(QStringLiteral("MINUTES_PER_TX"));
    TField *rateField = t.FindField(QStringLiteral("HOURLY_RATE"));
    // Checked before the row is put into edit, so a server without these columns leaves the row
    // untouched.
    if (!minutesField || !rateField)
        throw EDatabaseError(QStringLiteral("The server needs the latest Tavrel Bridge update before these can be saved "
                                            "for the firm. Until then the dashboard uses the defaults."));
    // Tells whether this call began the edit. If the user had one pending, a successful Post saves
    // that along with the two figures, while a failure must not throw it away.
    const bool ours = t.State() == dsBrowse;
    if (ours)
        t.Edit();
    // Kept as variants, so that a null comes back as null and not as 0.
    const QVariant minutesBefore = minutesField->AsVariant();
    const QVariant rateBefore = rateField->AsVariant();
    try {
        minutesField->SetAsFloat(minutes);
        rateField->SetAsFloat(rate);
        if (t.State() == dsEdit || t.State() == dsInsert)
            t.Post();
    } catch (...) {
        // Not saved: the row keeps the figures it had, as the caller tells the user. An edit the
        // user had begun (a default name typed, a type chosen) stays pending with everything else
        // it holds, to be saved when the window closes.
        const bool editing = t.State() == dsEdit || t.State() == dsInsert;
        if (ours && editing) {
            t.Cancel();
        } else if (editing) {
            minutesField->SetAsVariant(minutesBefore);
            rateField->SetAsVariant(rateBefore);
        }
        throw;
    }
}

QString TDataModule1::DefaultAccountType(bool income) const
{
    const TTVBridgeTable &t = *Table_Settings;
    if (!t.Active() || t.IsEmpty())
        return {};
    const TField *f = t.FindField(TypeField(income));
    if (!f || f->IsNull())
        return {};
    // A stored text that the side does not accept reads as no default.
    return AcceptedType(income, f->AsString());
}

// Changes the row but does not post it: the edit stays pending until something else posts the
// table, as SetRoiSettings does.
void TDataModule1::SetDefaultAccountType(bool income, const QString &type)
{
    TTVBridgeTable &t = *Table_Settings;
    if (!t.Active() || t.IsEmpty())
        return;
    TField &f = t.FieldByName(TypeField(income));
    const QString value = AcceptedType(income, type);
    // Compared with case, so a stored "income" is rewritten as "Income". A type the side does not
    // accept has become empty by now and clears the field.
    if (value == f.AsString().trimmed())
        return;
    if (t.State() == dsBrowse)
        t.Edit();
    if (value.isEmpty())
        f.Clear();
    else
        f.SetAsString(value);
}

// A no holds for 1800 seconds: after one at 10:00 a call at 10:29 answers false without a request,
// and one at 10:30 asks again.
bool TDataModule1::ServerKeepsDefaultTypes()
{
    if (DefaultTypesSupported)
        return true;
    const QDateTime now = TClock::Now();
    if (DefaultTypesCheckedAt.isValid() && DefaultTypesCheckedAt.secsTo(now) < 30 * 60)
        return false;
    // Set before the request, so a failed one also starts the wait and an unreachable service does
    // not slow down each call.
    DefaultTypesCheckedAt = now;
    const QString partner = BridgeConfig().PartnerId;
    if (partner.isEmpty())
        return false;
    bool keeps = false;
    try {
        const QString answer = BridgeGet(QStringLiteral("/v1/data/TV_SETTINGS?partner=") +
                                         QString::fromLatin1(QUrl::toPercentEncoding(partner)));
        // Looks for the quoted member names, not their values, so a firm whose defaults are still
        // null counts as supported. Both names must be there.
        keeps = answer.contains(QStringLiteral("\"INCOME_ACCOUNT_TYPE\"")) &&
                answer.contains(QStringLiteral("\"EXPENSE_ACCOUNT_TYPE\""));
    } catch (const std::exception &e) {
        // Asked again after the wait above; until then the defaults are not offered.
        qInfo("settings: the service was not asked whether it keeps the default account types: %s", e.what());
        keeps = false;
    }
    DefaultTypesSupported = keeps;
    return keeps;
}

// Keeps a DKM client linked to at most one row: the other rows that hold the id are emptied before
// this one is written. An empty dkmId touches no other row and just removes this row's link.
void TDataModule1::SetTavrelDKMLink(qint64 clientId, const QString &dkmId, const QString &dkmName)
{
    TTVBridgeTable &t = *Table_Quickbooks;
    if (!t.Active())
        return;
    TClientRowsGuard guard(*this);
    const TClientFields f(t);
    if (!dkmId.isEmpty())
        UnlinkOthers(t, f, dkmId, clientId, true);
    // The walk through the rows has moved the cursor, so the client has to be located again before
    // SetLink writes to the current row.
    if (t.Locate(QStringLiteral("ID"), clientId))
        SetLink(t, f, dkmId, dkmName);
}

void TDataModule1::ClearDKMLinkFor(const QString &dkmId)
{
    TTVBridgeTable &t = *Table_Quickbooks;
    if (dkmId.isEmpty() || !t.Active())
        return;
    TClientRowsGuard guard(*this);
    // With keep false no row is spared, and the 0 is not used.
    UnlinkOthers(t, TClientFields(t), dkmId, 0, false);
}

// Brings the cursor to the client the tokens belong to, lets SaveTokensToClientRow do the work on
// that row, and returns to where the user was. A ClientRowId of 0 means the current row. Without a
// refresh token nothing is saved.
TTokenSave TDataModule1::QBOTokensRefreshed(const TQBOTokens &tokens, TQBOTokens *rowNow)
{
    TTVBridgeTable &t = *Table_Quickbooks;
    if (tokens.RefreshToken.isEmpty() || !t.Active() || t.IsEmpty())
        return TTokenSave::NotSaved;
    const auto warn = [&](const QString &message) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"), message,
                  QStringLiteral("id=%1; realm=%2; token=%3")
                      .arg(tokens.ClientRowId)
                      .arg(tokens.RealmId, TokenFingerprint(tokens.RefreshToken)));
    };

    TBookmark mark;
    bool moved = false;
    if (tokens.ClientRowId != 0 && tokens.ClientRowId != t.FieldByName(QStringLiteral("ID")).AsLargeInt()) {
        // Leaving a row in the middle of an edit would disturb the user's changes, so the save is
        // refused instead.
        if (t.State() == dsEdit || t.State() == dsInsert) {
            warn(QStringLiteral("refreshed tokens not saved: another client row is being edited"));
            return TTokenSave::NotSaved;
        }
        mark = t.GetBookmark();
        moved = true;
        t.DisableControls();
        if (!t.Locate(QStringLiteral("ID"), tokens.ClientRowId)) {
            warn(QStringLiteral("refreshed tokens not saved: the client row was not found"));
            // This exit has to undo the move itself, since the code that does so at the end is not
            // reached.
            if (t.BookmarkValid(mark))
                t.GotoBookmark(mark);
            t.EnableControls();
            return TTokenSave::NotSaved;
        }
    }

    const TTokenSave saved = SaveTokensToClientRow(tokens, rowNow, warn);

    if (moved) {
        if (t.BookmarkValid(mark))
            t.GotoBookmark(mark);
        t.EnableControls();
    }
    return saved;
}

// Works on the current row. Held means that the row or the service has these tokens, Superseded
// that another connection was found there, and NotSaved that reading or writing failed. Only
// Superseded fills rowNow.
TTokenSave TDataModule1::SaveTokensToClientRow(const TQBOTokens &tokens, TQBOTokens *rowNow,
                                               const std::function<void(const QString &)> &warn)
{
    TTVBridgeTable &t = *Table_Quickbooks;
    const auto text = [&t](const char *name) { return t.FieldByName(QString::fromLatin1(name)).AsString(); };
    // All three match the local copy, so the service is not asked at all.
    if (text("QBO_REALMID") == tokens.RealmId && text("QBO_REFRESHTOKEN") == tokens.RefreshToken
        && text("QBO_ACCESSTOKEN") == tokens.AccessToken)
        return TTokenSave::Held;

    // Another computer may have connected, disconnected or renewed this client since this copy was
    // loaded: what the service holds now decides (a table without a service is its own row).
    const qint64 id = t.FieldByName(QStringLiteral("ID")).AsLargeInt();
    std::optional<QJsonObject> fresh;
    if (t.Resource().isEmpty()) {
        fresh = QJsonObject{{"QBO_REALMID", text("QBO_REALMID")},
                            {"QBO_REFRESHTOKEN", text("QBO_REFRESHTOKEN")},
                            {"QBO_ACCESSTOKEN", text("QBO_ACCESSTOKEN")},
                            {"QBO_TOKENEXPIRESAT", text("QBO_TOKENEXPIRESAT")}};
    } else {
        try {
            fresh = t.ReadServerRow(id);
        } catch (const std::exception &e) {
            warn(QStringLiteral("refreshed tokens not saved: the client row could not be read: ") + ErrorMessage(e));
            return TTokenSave::NotSaved;
        }
        if (!fresh) {
            warn(QStringLiteral("refreshed tokens not saved: the client row was not found"));
            return TTokenSave::NotSaved;
        }
        // The decision below reads the service's row itself; a local copy that does not take it
        // (a load under way) keeps its older values until the next read.
        if (t.State() == dsBrowse && !t.AdoptServerRow(*fresh, false, TTVBridgeTable::TRowMembers::Whole))
            qWarning("client row %lld: the service's row was not taken into the local copy", static_cast<long long>(id));
    }
    const QString realm = MemberText(*fresh, "QBO_REALMID");
    const QString refresh = UnwrapBase64Text(MemberText(*fresh, "QBO_REFRESHTOKEN"));
    const bool sameRealm = realm == tokens.RealmId;
    // Both sides are unwrapped, so that a Base64 form and the plain form of one token compare as
    // equal. For tokens renewed from R1 to R2, a row holding R1 may be updated, one holding R2 has
    // them already, and one holding R3 was changed elsewhere and wins.
    const bool renewedFromThere = refresh == UnwrapBase64Text(tokens.RenewedFrom);
    const bool oursThere = refresh == UnwrapBase64Text(tokens.RefreshToken);
    if (!sameRealm || !(renewedFromThere || oursThere)) {
        warn(QStringLiteral("refreshed tokens not saved: the client's QuickBooks Online connection was changed on "
                            "another computer; that one is kept"));
        // Hands the caller the connection now in force. RenewedFrom is set to its own refresh
        // token, so that a later renewal from it passes the check above.
        if (rowNow) {
            rowNow->RealmId = realm;
            rowNow->RefreshToken = MemberText(*fresh, "QBO_REFRESHTOKEN");
            rowNow->AccessToken = MemberText(*fresh, "QBO_ACCESSTOKEN");
            rowNow->ExpiresAt = TTVBridgeTable::DateTimeFromJson(MemberText(*fresh, "QBO_TOKENEXPIRESAT"));
            rowNow->ClientRowId = id;
            rowNow->RenewedFrom = rowNow->RefreshToken;
        }
        return TTokenSave::Superseded;
    }
    // If only the access token differs, the row is still written, to bring it and its expiry up to
    // date.
    if (oursThere && UnwrapBase64Text(MemberText(*fresh, "QBO_ACCESSTOKEN")) == UnwrapBase64Text(tokens.AccessToken))
        return TTokenSave::Held;

    // Put back to its former value at the end, not to false, because a caller may already have set
    // it.
    const bool oldSuppress = SuppressQuickbooksEditPrompt;
    SuppressQuickbooksEditPrompt = true;
    TTokenSave saved = TTokenSave::NotSaved;
    try {
        if (t.State() == dsBrowse)
            t.Edit();
        t.FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(tokens.RefreshToken);
        t.FieldByName(QStringLiteral("QBO_ACCESSTOKEN")).SetAsString(tokens.AccessToken);
        t.FieldByName(QStringLiteral("QBO_TOKENEXPIRESAT")).SetAsDateTime(tokens.ExpiresAt);
        t.Post();
        // Reached only if Post did not throw, so NotSaved stands for each failure before it.
        saved = TTokenSave::Held;
    } catch (const std::exception &e) {
        try {
            if (t.State() == dsEdit)
                t.Cancel();
        } catch (...) {
            LogSwallowed("uFirmSettings: TDataModule1::SaveTokensToClientRow");
        }
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"), QStringLiteral("refreshed tokens not saved: ") + ErrorMessage(e));
    }
    SuppressQuickbooksEditPrompt = oldSuppress;
    return saved;
}

// True means that the current client is set to QuickBooks Online while the firm has it switched
// off, and that the user has been told. In the other cases nothing is shown.
bool TDataModule1::WarnIfClientQBOStranded(bool addCommCenterLine)
{
    if (!TrueField(*Table_Quickbooks, "USE_QBO") || QBOFeatureEnabled())
        return false;
    const QString support = DataHooks().SupportEmail;
    if (addCommCenterLine) {
        const auto &showing = DataHooks().ActivityWindowShowing;
        // An unset showing hook counts as a hidden window, so the window is then opened if there
        // is a hook for it.
        if (!(showing && showing()) && DataHooks().ShowActivityWindow)
            DataHooks().ShowActivityWindow();
        // An empty line sets the notice apart from the lines before it.
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Skipped \"%1\" because QuickBooks Online is not currently enabled for your firm. "
                                        "To reactivate, contact support at %2.")
                             .arg(Table_Quickbooks->FieldByName(QStringLiteral("CLIENT_NAME")).AsString(), support));
    }
    TCardRequest card;
    card.Title = QStringLiteral("QuickBooks Online is off for your firm");
    card.Subtitle = QStringLiteral("This client is set up for QuickBooks Online");
    card.Body = QStringLiteral("To turn on QuickBooks Online, contact support at %1.\r\n\r\nOr switch this client back to "
                              "QuickBooks Desktop: right-click it on the Clients screen and choose \"Switch this client "
                              "to QuickBooks Desktop\".")
                    .arg(support);
    card.OkCaption = QStringLiteral("Got it");
    // The card is shown with or without the activity line.
    DataInformCard(card);
    return true;
}
