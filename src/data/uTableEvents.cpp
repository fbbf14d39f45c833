// The handlers of the firm tables' events: what a keyword rule and a client must hold before they
// reach the service, the questions before an existing row is changed, time stamps, and the saved
// and cancelled lines of the Activity window. A refused post is a silent abort that leaves the row
// in edit or insert state for the user to correct; nothing reaches the service then.
#include "uData.h"

#include "bridge/uBridgeTable.h"
#include "uDataHooks.h"
#include "uDataStartup.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"

namespace {

// What differs between the three rule tables, so that one set of handlers can serve them all. The
// handlers installed by AttachTableEvents keep a pointer to one of these, so a kind must live as
// long as the tables do; the constants below have static storage for that.
struct TRuleTableKind
{
    const char *PartyField;
    const char *NoPartyFlag;
    const char *PartyLabel;
    const char *DefaultAccountField;   // of Table_Settings
    // Set for the debit rules alone: RuleAfterCancel then sends the Activity window back after
    // writing its lines.
    bool SendBehindOnCancel;
};

const TRuleTableKind kJournalRules{"VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", "Vendor", "EXPENSE_ACCOUNT", false};
const TRuleTableKind kDepositRules{"CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", "Customer", "INCOME_ACCOUNT", false};
const TRuleTableKind kDebitRules{"VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", "Vendor", "EXPENSE_ACCOUNT", true};

// A field the table lacks reads as an empty string, so a caller cannot tell it from a field that
// is there but empty.
QString Str(const TMemTable &t, const char *field)
{
    const TField *f = t.FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// Hooks are optional. One that was not set counts as "no screen", which makes the handlers fall
// back to their own cards.
bool RulesScreenExists()
{
    const auto &exists = DataHooks().RulesScreen.Exists;
    return exists && exists();
}

// Kept apart from RulesScreenExists because a screen may exist while hidden: the handlers report
// posts and cancels to an existing screen, but bring it to the front only when it is showing.
bool RulesScreenShowing()
{
    const auto &showing = DataHooks().RulesScreen.Showing;
    return showing && showing();
}

bool ActivityShowing()
{
    const auto &showing = DataHooks().ActivityWindowShowing;
    return showing && showing();
}

void ShowActivity()
{
    const auto &show = DataHooks().ShowActivityWindow;
    if (show)
        show();
}

void FocusHelperOff()
{
    const auto &off = DataHooks().ClientsScreen.FocusHelperOff;
    if (off)
        off();
}

void StepsPanel(bool visible)
{
    const auto &panel = DataHooks().ClientsScreen.ShowStepsPanel;
    if (panel)
        panel(visible);
}

// Builds a card with a single caption to acknowledge. It leaves Subtitle unset, so a caller that
// wants one sets it on the result, as CheckKeywordOverlap does.
TCardRequest Inform(const QString &title, const QString &body, const QString &picture)
{
    TCardRequest card;
    card.Title = title;
    card.Body = body;
    card.OkCaption = QStringLiteral("Got it");
    card.Picture = picture;
    return card;
}

// A new row counts as changed. For an edited row the old and new words are compared trimmed and in
// upper case, so going from "Shell" to " SHELL" is no change.
bool KeywordChanged(const TMemTable &table)
{
    if (table.State() == dsInsert)
        return true;
    const TField &word = table.FieldByName(QStringLiteral("WORD"));
    return word.AsString().trimmed().toUpper() != word.OldValue().toString().trimmed().toUpper();
}

// The first other rule of the same client whose keyword catches the new one.
void CheckKeywordOverlap(TTVBridgeTable &table, const TRuleTableKind &kind)
{
    // An edit that leaves the keyword alone skips the scan. A rule that already overlaps another
    // can therefore still have its account or party changed.
    if (!KeywordChanged(table))
        return;
    const QString word = table.FieldByName(QStringLiteral("WORD")).AsString().trimmed();
    if (word.isEmpty())
        return;
    // The hook holds the matching rule itself; without it there is nothing to test with, and the
    // post goes on.
    const auto &caughtBy = DataHooks().KeywordCaughtBy;
    if (!caughtBy)
        return;
    const bool inserting = table.State() == dsInsert;
    const qint64 clientId = table.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
    const TField &idField = table.FieldByName(QStringLiteral("ID"));
    // A row being inserted may have no ID yet. Then no row is left out by its ID in the scan,
    // rather than a null being compared as if it were a number.
    const bool hasId = !idField.IsNull();
    const qint64 id = idField.AsLargeInt();

    // The scan walks a clone, because moving the table's own cursor would leave the row that is
    // being posted. The clone takes over the table's index, so the clash reported is the first in
    // the table's own order.
    TMemTable other;
    other.CloneCursor(table);
    other.SetIndexFieldNames(table.IndexFieldNames());
    for (other.First(); !other.Eof(); other.Next()) {
        if (other.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() != clientId)
            continue;
        // The stored copy of the edited row is in the clone too, and must not be reported as a
        // clash with itself.
        if (hasId && other.FieldByName(QStringLiteral("ID")).AsLargeInt() == id)
            continue;
        const QString otherWord = Str(other, "WORD");
        const QString o = otherWord.trimmed().toUpper();
        if (o.isEmpty() || !caughtBy(word, o))
            continue;
        const QString otherAccount = Str(other, "ACCOUNT");
        // The rules screen gets the first chance to show the clash. When its hook returns true the
        // card is skipped, but the post is refused on both paths.
        const auto &clash = DataHooks().RulesScreen.NoteKeywordClash;
        if (RulesScreenExists() && clash && clash(table, word, otherAccount, otherWord))
            Abort();
        const QString tail = inserting ? QStringLiteral("The new rule was not saved. Please use a different keyword.")
                                       : QStringLiteral("The change was not saved. Please use a different keyword.");
        // Without the text hook the body of the card is the tail alone, which still says that
        // nothing was saved.
        const auto &overlapText = DataHooks().KeywordOverlapText;
        TCardRequest card = Inform(QStringLiteral("Keyword already covered"),
                                   overlapText ? overlapText(word, otherWord, otherAccount,
                                                             QString::fromLatin1(kind.PartyLabel),
                                                             Str(other, kind.PartyField), tail)
                                               : tail,
                                   QStringLiteral("TVRULES"));
        card.Subtitle = QStringLiteral("This keyword overlaps an existing rule");
        DataInformCard(card);
        Abort();
    }
}

// Both refusals come before the first field is filled in, so a refused post leaves the row as the
// user typed it. The steps that fill in values follow, and the check of the names runs last so
// that it sees the final party, account and rule name.
void RuleBeforePost(TDataModule1 &module, TTVBridgeTable &table, const TRuleTableKind &kind)
{
    // 1. A keyword is required.
    if (table.FieldByName(QStringLiteral("WORD")).AsString().trimmed().isEmpty()) {
        const auto &note = DataHooks().RulesScreen.NoteFromEdit;
        // True only when the rules screen exists and its hook reports that it showed the note. In
        // the other cases the card tells the user, so the refusal does not go unexplained.
        const bool noted =
            RulesScreenExists() && note &&
            note(table, 3, QStringLiteral("Type the word this rule looks for in the description. Then click Save."),
                 QStringLiteral("Add a keyword first"));
        if (!noted)
            DataInformCard(Inform(QStringLiteral("Add a keyword first"),
                                  QStringLiteral("Type the word this rule should look for in the description, then save."),
                                  QStringLiteral("TVRULES")));
        Abort();
    }
    // 2. No other rule of the client may cover the keyword.
    CheckKeywordOverlap(table, kind);
    // 3. The party and its no-party flag agree.
    TField &party = table.FieldByName(QString::fromLatin1(kind.PartyField));
    // The flag wins over a name. With the flag on and "Acme" in the party, the party is cleared;
    // with the flag off or null and no party, the flag is turned on. Clearing comes first, so
    // afterwards the flag is on exactly when the party is empty.
    TField &noParty = table.FieldByName(QString::fromLatin1(kind.NoPartyFlag));
    if (!noParty.IsNull() && noParty.AsBoolean())
        party.Clear();
    if (party.AsString().isEmpty())
        noParty.SetAsBoolean(true);
    // 4. The firm's default account.
    TField &account = table.FieldByName(QStringLiteral("ACCOUNT"));
    // An account the user chose is kept. The default needs an open settings table with a row;
    // without one the account stays empty and the post still goes on.
    if (account.AsString().isEmpty() && module.Table_Settings->Active() && !module.Table_Settings->IsEmpty())
        account.SetAsString(module.Table_Settings->FieldByName(QString::fromLatin1(kind.DefaultAccountField)).AsString());
    // 5. A rule is named after its keyword.
    TField &name = table.FieldByName(QStringLiteral("RULE_NAME"));
    if (name.AsString().isEmpty())
        name.SetAsString(table.FieldByName(QStringLiteral("WORD")).AsString());
    // 6. The rules screen checks the names against the client's QuickBooks lists.
    const auto &checkNames = DataHooks().RulesScreen.CheckNamesBeforePost;
    if (RulesScreenExists() && checkNames)
        checkNames(table);
}

// Runs when the table is already in edit state, so the question cannot prevent the edit; a "no"
// has to undo it with Cancel.
void RuleAfterEdit(TMemTable &table)
{
    TCardRequest card;
    card.Title = QStringLiteral("Edit this rule?");
    card.Body = QStringLiteral(
        "You're about to change an existing rule for this client. The change applies to every future statement.");
    card.OkCaption = QStringLiteral("Save changes");
    card.CancelCaption = QStringLiteral("Leave it as is");
    if (DataAskCard(card, true))
        return;
    // The state is read after the answer, so a table that has left edit state by then is not
    // cancelled.
    if (table.State() == dsEdit || table.State() == dsInsert)
        table.Cancel();
}

void RuleAfterPost(TMemTable &table)
{
    // A visible rules screen is enough here and the Activity window stays closed, though the lines
    // are written to it all the same. RuleAfterCancel differs: it opens the window even when the
    // rules screen is showing.
    if (!ActivityShowing() && !RulesScreenShowing())
        ShowActivity();
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Changes were saved."));
    const auto &hooks = DataHooks().RulesScreen;
    if (RulesScreenShowing() && hooks.BringToFront)
        hooks.BringToFront();
    if (RulesScreenExists() && hooks.RulePosted)
        hooks.RulePosted(table);
}

void RuleAfterCancel(TMemTable &table, const TRuleTableKind &kind)
{
    if (!ActivityShowing())
        ShowActivity();
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Changes were cancelled."));
    if (kind.SendBehindOnCancel && DataHooks().SendActivityWindowBack)
        DataHooks().SendActivityWindowBack();
    const auto &hooks = DataHooks().RulesScreen;
    // Comes after the Activity window was shown, so that the rules screen ends up in front of it.
    if (RulesScreenShowing() && hooks.BringToFront)
        hooks.BringToFront();
    if (RulesScreenExists() && hooks.RuleCancelled)
        hooks.RuleCancelled(table);
}

// Code that edits a client on its own sets SuppressQuickbooksEditPrompt first; it must be set
// before Edit is called, since this handler runs as part of entering edit state.
void ClientAfterEdit(TDataModule1 &module, TMemTable &table)
{
    if (module.SuppressQuickbooksEditPrompt)
        return;
    TCardRequest card;
    card.Title = QStringLiteral("Edit this client?");
    card.Subtitle = Str(table, "CLIENT_NAME");
    card.Body = QStringLiteral(
        "You are about to change this client's setup.\r\n\r\nWhen you are done, click Save to keep the changes, or "
        "Cancel to undo them.");
    card.OkCaption = QStringLiteral("Edit client");
    card.CancelCaption = QStringLiteral("Leave it as it is");
    if (!DataAskCard(card, true))
        table.Cancel();
}

// The time stamp is set and the steps panel hidden before the checks, so both happen for a refused
// post too. The row then stays open, and the next attempt stamps it again.
void ClientBeforePost(TMemTable &table)
{
    table.FieldByName(QStringLiteral("DATE_TIME")).SetAsDateTime(TClock::Now());
    StepsPanel(false);
    const auto &screen = DataHooks().ClientsScreen;
    if (Str(table, "CLIENT_NAME").isEmpty()) {
        DataInformCard(Inform(QStringLiteral("Give this client a name"), QStringLiteral("Type the client's name, then save."),
                              QStringLiteral("TVINFO")));
        if (screen.FocusClientName)
            screen.FocusClientName();
        Abort();
    }
    const TField &useQbo = table.FieldByName(QStringLiteral("USE_QBO"));
    // A client needs a company file unless QuickBooks Online is on, and a null USE_QBO counts as
    // off. No file and null is refused, no file and true passes, a file and false passes.
    if (Str(table, "QB_FILE_NAME").isEmpty() && !(!useQbo.IsNull() && useQbo.AsBoolean())) {
        DataInformCard(Inform(QStringLiteral("QuickBooks file needed"),
                              QStringLiteral("Choose this client's QuickBooks company file (or turn on QuickBooks Online "
                                             "for the client) before saving."),
                              QStringLiteral("TVSWITCH")));
        if (screen.FocusFileButton)
            screen.FocusFileButton();
        Abort();
    }
    FocusHelperOff();
}

// Opens the Activity window without asking whether it or another screen is showing, unlike the
// handlers of the rules.
void ClientLine(const char *text)
{
    ShowActivity();
    DataActivityLine(QString());
    DataActivityLine(QString::fromLatin1(text));
}

} // namespace

// Installs the handlers on tables that must already exist, then wraps them in a last pass. A
// handler assigned after that pass would also run for rows loaded from the service. Several
// handlers capture the module itself, so it must outlive them.
void TDataModule1::AttachTableEvents()
{
    const std::pair<TTVBridgeTable *, const TRuleTableKind *> rules[] = {
        {Table_Rules, &kJournalRules}, {Table_Deposit_Rules, &kDepositRules}, {Table_Debit_Rules, &kDebitRules}};
    for (const auto &[table, kind] : rules) {
        table->BeforeInsert = [](TMemTable &t) {
            const auto &focus = DataHooks().RulesScreen.FocusKeywordEdit;
            if (focus)
                focus(t);
        };
        // The init captures copy the two pointers under their own names, since C++17 does not let
        // a lambda capture a structured binding directly. The copies also stay valid after the
        // loop has ended.
        table->BeforePost = [this, table = table, kind = kind](TMemTable &) { RuleBeforePost(*this, *table, *kind); };
        table->AfterEdit = [](TMemTable &t) { RuleAfterEdit(t); };
        table->AfterPost = [](TMemTable &t) { RuleAfterPost(t); };
        table->AfterCancel = [kind = kind](TMemTable &t) { RuleAfterCancel(t, *kind); };
    }

    TTVBridgeTable &clients = *Table_Quickbooks;
    clients.BeforeInsert = [](TMemTable &) {
        const auto &focus = DataHooks().ClientsScreen.FocusClientName;
        if (focus)
            focus();
        StepsPanel(true);
    };
    clients.AfterInsert = [](TMemTable &) { FocusHelperOff(); };
    clients.AfterEdit = [this](TMemTable &t) { ClientAfterEdit(*this, t); };
    clients.BeforePost = [](TMemTable &t) { ClientBeforePost(t); };
    clients.BeforeCancel = [](TMemTable &) { StepsPanel(false); };
    clients.AfterCancel = [](TMemTable &) {
        ClientLine("Changes were cancelled.");
        FocusHelperOff();
    };
    clients.AfterPost = [](TMemTable &) {
        FocusHelperOff();
        ClientLine("Changes were saved.");
    };
    clients.AfterDelete = [](TMemTable &) { FocusHelperOff(); };

    Table_Identification->BeforePost = [](TMemTable &t) {
        t.FieldByName(QStringLiteral("Date_Time")).SetAsDateTime(TClock::Now());
    };
    // The identity lives in the data folder, not on the service: a file that cannot be written is
    // the save's failure, said to the user by whoever posted.
    Table_Identification->AfterPost = [this](TMemTable &t) {
        // The row has been posted in memory by now, so the error reports a file that was not
        // written and does not take the change back. With an empty data folder no file is written
        // and no error raised.
        QString error;
        if (!FDataDir.isEmpty() && !SaveIdentificationFile(t, FDataDir, &error))
            throw EDatabaseError(QStringLiteral("Your firm's details were not saved: ") + error);
    };
    for (TTVBridgeTable *queue : {Table_Send2Server, Table_Send2Server_NoFilter})
        queue->BeforePost = [](TMemTable &t) {
            t.FieldByName(QStringLiteral("DATE_TIME")).SetAsDateTime(TClock::Now());
        };

    // The handlers are for the user's changes: rows the tables fill in themselves from the service
    // pass by them.
    for (TTVBridgeTable *table : {Table_Rules, Table_Deposit_Rules, Table_Debit_Rules, Table_Quickbooks,
                                  Table_Identification, Table_Send2Server, Table_Send2Server_NoFilter})
        for (TDataSetNotifyEvent *handler : {&table->BeforeInsert, &table->AfterInsert, &table->AfterEdit,
                                             &table->BeforePost, &table->AfterPost, &table->BeforeCancel,
                                             &table->AfterCancel, &table->AfterDelete})
            if (*handler)
                *handler = [inner = std::move(*handler)](TMemTable &t) {
                    // The table passed in is asked at the time of the event, so one wrapper fits
                    // every table. While it loads its rows, the inner handler is skipped, and with
                    // it the questions, the checks and the time stamps. Handlers that were not set
                    // are left unset, as there is nothing to wrap.
                    const auto *bridge = qobject_cast<const TTVBridgeTable *>(&t);
                    if (bridge && bridge->Loading())
                        return;
                    inner(t);
                };
}

// Adds up what the open rule tables pulled. Zero may mean that nothing was new, that the pulls
// failed or that the tables are closed, so it is no proof that the rules are up to date.
int TDataModule1::PullNewRules()
{
    int count = 0;
    for (TTVBridgeTable *table : {Table_Rules, Table_Debit_Rules, Table_Deposit_Rules}) {
        if (table->Active())
            count += table->PullNewer();   // 0 for a pull that failed
    }
    return count;
}
