/*
 * Treats the keyword rows of one client that share name, account, party and rule type as the
 * spellings of one rule. It lists them, finds keywords that clash, adds and removes spellings, and
 * carries an edit of one row to its siblings. Searches run on a second cursor from ClientRows, so
 * the screen's row stays put. AddSpelling and RemoveSpelling work on the dataset itself, while
 * CarryRuleEdit and CombineRules go to the service through SendRowChanges. CarryRuleEdit needs the
 * key as it was before the edit, which CurrentRuleKey gives.
 */
#include "uRuleSpellings.h"

#include "uMatchText.h"
#include "uRuleSessions.h"
#include "uAdvRulesTable.h"

#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <utility>

namespace {

const QString kID = QStringLiteral("ID");
const QString kClientID = QStringLiteral("CLIENT_ID");
const QString kWord = QStringLiteral("WORD");
const QString kRuleName = QStringLiteral("RULE_NAME");
const QString kAccount = QStringLiteral("ACCOUNT");
const QString kRuleType = QStringLiteral("RULE_TYPE");
const QString kCustomer = QStringLiteral("CUSTOMER_ACCOUNT");
const QString kVendor = QStringLiteral("VENDOR_ACCOUNT");

// The form in which names and keywords are compared: " Office " and "OFFICE" count as equal.
QString Upper(const QString &AText)
{
    return AText.trimmed().toUpper();
}

// A column the table does not have reads as empty text, which lets the same code serve tables with
// different columns.
QString Text(const TMemTable &ACursor, const QString &AField)
{
    const TField *field = ACursor.FindField(AField);
    return field ? field->AsString() : QString();
}

qint64 RowID(const TMemTable &ACursor)
{
    return ACursor.FieldByName(kID).AsLargeInt();
}

// The table's kind is told by its columns: one with CUSTOMER_ACCOUNT uses the customer pair, and
// any other the vendor pair.
QString EmptyPartyField(const TMemTable &ADataSet)
{
    return ADataSet.FindField(kCustomer) ? QStringLiteral("EMPTY_CUSTOMER_ACC") : QStringLiteral("EMPTY_VENDOR_ACC");
}

// The precondition of RowID on the screen's dataset: it is open, stands on a row and has the ID
// column.
bool HasRows(const TMemTable &ADataSet)
{
    return ADataSet.Active() && !ADataSet.IsEmpty() && ADataSet.FindField(kID);
}

// A second cursor on the dataset's rows that shows every row of one client, whatever the screen's
// filter and master link.
std::unique_ptr<TMemTable> ClientRows(TMemTable &ADataSet, qint64 AClientID)
{
    auto rows = std::make_unique<TMemTable>();
    rows->CloneCursor(ADataSet, false);
    rows->SetFilter(QStringLiteral("CLIENT_ID = %1").arg(AClientID));
    rows->SetFiltered(true);
    // Callers loop straight to Eof, so the cursor has to start on the first row.
    rows->First();
    return rows;
}

// The rows' key read from any cursor on the table.
TRuleKey KeyOf(const TMemTable &ACursor)
{
    TRuleKey key;
    const TField *client = ACursor.FindField(kClientID);
    key.ClientID = client ? client->AsLargeInt() : 0;
    key.Name = Upper(Text(ACursor, kRuleName));
    key.Account = Upper(Text(ACursor, kAccount));
    key.Party = Upper(Text(ACursor, RulesPartyField(ACursor)));
    key.RuleType = Upper(Text(ACursor, kRuleType));
    // A row without a name or an account belongs to no group. Otherwise all unnamed rows on one
    // account would pass for one rule. Party and rule type may be empty and are still compared.
    key.Valid = client && ACursor.FindField(kRuleName) && ACursor.FindField(kAccount) && !key.Name.isEmpty()
                && !key.Account.isEmpty();
    return key;
}

// While a routine moves through the rows: the screen's controls off, its filter lifted and, when
// asked, its after-edit event switched off; on every way out all of it is put back and the cursor
// returns to the row it was on (a failure to return is only logged).
class TQuietRows
{
public:
    // The row to return to is read before anything is switched off, so the dataset must stand on a
    // row when this is built.
    TQuietRows(TMemTable &ADataSet, bool AMuteAfterEdit)
        : FDataSet(ADataSet), FReturnTo(RowID(ADataSet)), FFiltered(ADataSet.Filtered()), FMuted(AMuteAfterEdit)
    {
        FDataSet.DisableControls();
        if (FMuted)
            FAfterEdit = std::exchange(FDataSet.AfterEdit, nullptr);
        if (FFiltered)
            FDataSet.SetFiltered(false);
    }
    ~TQuietRows()
    {
        try {
            // A row still in edit or insert is given up first, before the filter and the cursor
            // are changed.
            if (FDataSet.State() != dsBrowse)
                FDataSet.Cancel();
            if (FMuted)
                FDataSet.AfterEdit = std::move(FAfterEdit);
            if (FFiltered)
                FDataSet.SetFiltered(true);
            // The search comes after the filter is back, so the row is looked up under the
            // screen's own filter.
            if (!FDataSet.Locate(kID, FReturnTo))
                qInfo("rule spellings: row %lld not found to return to", static_cast<long long>(FReturnTo));
        } catch (const std::exception &e) {
            qWarning("rule spellings: returning to row %lld failed: %s", static_cast<long long>(FReturnTo), e.what());
        }
        // This stands outside the try block so that it pairs with DisableControls even when a step
        // above raised.
        FDataSet.EnableControls();
    }
    TQuietRows(const TQuietRows &) = delete;
    TQuietRows &operator=(const TQuietRows &) = delete;

private:
    TMemTable &FDataSet;
    qint64 FReturnTo;
    bool FFiltered;
    bool FMuted;
    TDataSetNotifyEvent FAfterEdit;
};

// Fills what a message shows, trimmed but in the stored case. SameRule and Exact are left to the
// caller, which knows the rule being edited.
void FillClash(TSpellingClash &AClash, const TMemTable &ARow, const QString &ARowWord, const QString &APartyField)
{
    AClash.Found = true;
    AClash.ID = RowID(ARow);
    AClash.Word = ARowWord.trimmed();
    AClash.RuleName = Text(ARow, kRuleName).trimmed();
    AClash.Account = Text(ARow, kAccount).trimmed();
    AClash.Party = Text(ARow, APartyField).trimmed();
}

// The test has a direction: the existing keyword must catch the new word. An existing "CAFE"
// clashes with a new "CAFE ROMA", because it already starts a word inside it. A row with a blank
// keyword clashes with nothing.
bool Clashes(const QString &AUpperWord, const QString &AUpperKeyword)
{
    return !AUpperKeyword.isEmpty() && (AUpperKeyword == AUpperWord || KeywordCaughtBy(AUpperWord, AUpperKeyword));
}

// The server table the dataset shows, for the rule-change request.
TTVBridgeTable &ServerTable(TMemTable &ADataSet)
{
    // A dataset that is no server table, such as an in-memory copy, is refused here, before a
    // request is built.
    auto *table = dynamic_cast<TTVBridgeTable *>(&ADataSet);
    if (!table || table->Resource().isEmpty())
        throw ERuleChange(QStringLiteral("These rules are not a table of the rule service."));
    return *table;
}

// Sends the rows' changes as one rule change and adopts the answer; the dataset itself takes the
// answer's rows too when it is not the program's own table of that name.
int SendRowChanges(TMemTable &ADataSet, const QString &ARuleName, const QList<std::pair<qint64, QJsonObject>> &AChanges)
{
    if (AChanges.isEmpty())
        return 0;
    TTVBridgeTable &table = ServerTable(ADataSet);
    QJsonArray change;
    // Each item holds the row's ID and only the columns to change, so the request says nothing
    // about the row's other columns.
    for (const auto &[id, row] : AChanges)
        change.append(QJsonObject{{"table", table.Resource()}, {"id", id}, {"row", row}});
    const QJsonObject request{{"session", NewSessionId(QStringLiteral("M"))},
                              {"kind", "MANUAL"},
                              {"client_id", KeyOf(ADataSet).ClientID},
                              {"title", QStringLiteral("Rule saved: ") + ARuleName},
                              {"change", change}};
    QJsonObject answer;
    QString error;
    // The exception leaves before any row is adopted, so the local rows still match what the
    // service holds.
    if (!ApplyRulesOnServer(request, answer, error))
        throw ERuleChange(error);
    // ApplyRulesOnServer has already adopted the answer into the table registered under this name.
    // When that is the dataset at hand, adopting again would only repeat the work.
    if (RulesTableByName(table.Resource()) == &table)
        return static_cast<int>(AChanges.size());
    // The after-edit event is muted because these rows come from the service and are not edits by
    // the user.
    TQuietRows quiet(ADataSet, true);
    for (const QJsonValue &item : answer.value(QStringLiteral("changed_rows")).toArray()) {
        const QJsonObject row = item.toObject().value(QStringLiteral("row")).toObject();
        if (!row.isEmpty())
            AdoptRuleRow(table, row, true);
    }
    // Counts the rows sent, not the rows found in the answer.
    return static_cast<int>(AChanges.size());
}

// Both a missing column and a null value become JSON null, so a cleared value is sent as null and
// not as empty text.
QJsonValue JsonOf(const TMemTable &ACursor, const QString &AField)
{
    const TField *field = ACursor.FindField(AField);
    if (!field || field->IsNull())
        return QJsonValue::Null;
    return QJsonValue::fromVariant(field->AsVariant());
}

QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

} // namespace

ERuleChange::ERuleChange(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

// An invalid key equals nothing, not even itself, so rows without a name or an account are never
// grouped.
bool SameRuleKey(const TRuleKey &A, const TRuleKey &B)
{
    return A.Valid && B.Valid && A.ClientID == B.ClientID && A.Name == B.Name && A.Account == B.Account
           && A.Party == B.Party && A.RuleType == B.RuleType;
}

QString RulesPartyField(const TMemTable &ADataSet)
{
    return ADataSet.FindField(kCustomer) ? kCustomer : kVendor;
}

QString RulesPartyWord(const TMemTable &ADataSet)
{
    return ADataSet.FindField(kCustomer) ? QStringLiteral("Customer") : QStringLiteral("Vendor");
}

TRuleKey CurrentRuleKey(const TMemTable &ADataSet)
{
    return KeyOf(ADataSet);
}

// The row the dataset stands on comes first, then its siblings in cursor order. A row whose key is
// not valid is listed alone.
QList<TSpelling> CurrentRuleSpellings(TMemTable &ADataSet)
{
    QList<TSpelling> spellings;
    if (!HasRows(ADataSet))
        return spellings;
    const qint64 current = RowID(ADataSet);
    spellings.append(TSpelling{current, ADataSet.FieldByName(kWord).AsString().trimmed()});
    const TRuleKey key = KeyOf(ADataSet);
    if (!key.Valid)
        return spellings;
    auto rows = ClientRows(ADataSet, key.ClientID);
    for (; !rows->Eof(); rows->Next())
        if (RowID(*rows) != current && SameRuleKey(KeyOf(*rows), key))
            spellings.append(TSpelling{RowID(*rows), rows->FieldByName(kWord).AsString().trimmed()});
    return spellings;
}

// Answers whether some keyword of the client already covers AWord. A clash with another rule
// outranks one within the same rule, since it decides which account the lines go to.
bool FindSpellingClash(TMemTable &ADataSet, const QString &AWord, TSpellingClash &AClash)
{
    AClash = {};
    const QString upper = Upper(AWord);
    if (upper.isEmpty() || !HasRows(ADataSet))
        return false;
    const qint64 current = RowID(ADataSet);
    const TRuleKey key = KeyOf(ADataSet);
    const QString partyField = RulesPartyField(ADataSet);
    auto rows = ClientRows(ADataSet, key.ClientID);
    for (; !rows->Eof(); rows->Next()) {
        const bool isCurrent = RowID(*rows) == current;
        // The current row is read from the dataset itself and not from the second cursor, so
        // values still being edited are the ones compared.
        const TMemTable &row = isCurrent ? ADataSet : *rows;
        const QString word = row.FieldByName(kWord).AsString();
        const QString keyword = Upper(word);
        if (!Clashes(upper, keyword))
            continue;
        FillClash(AClash, row, word, partyField);
        // The current row counts as the same rule even when its key is not valid, which
        // SameRuleKey alone would deny.
        AClash.SameRule = isCurrent || SameRuleKey(KeyOf(row), key);
        AClash.Exact = keyword == upper;
        // Only another rule's clash ends the search. With "CAFE ROMA" typed, a sibling "CAFE" is
        // noted but the loop goes on, and a later "ROMA" of another rule replaces it. Among
        // several siblings the last one found remains.
        if (!AClash.SameRule)
            break;
    }
    return AClash.Found;
}

// Serves a rule that has no row yet: the client is passed in and no current row is needed, so an
// open but empty table works. The first clash ends the search, and SameRule is not set, because
// there is no own rule to compare with.
bool FindNewRuleClash(TMemTable &ADataSet, qint64 AClientID, const QString &AWord, TSpellingClash &AClash)
{
    AClash = {};
    const QString upper = Upper(AWord);
    if (upper.isEmpty() || !ADataSet.Active())
        return false;
    const QString partyField = RulesPartyField(ADataSet);
    auto rows = ClientRows(ADataSet, AClientID);
    for (; !rows->Eof(); rows->Next()) {
        const QString word = rows->FieldByName(kWord).AsString();
        const QString keyword = Upper(word);
        if (!Clashes(upper, keyword))
            continue;
        FillClash(AClash, *rows, word, partyField);
        AClash.Exact = keyword == upper;
        return true;
    }
    return false;
}

// Adds AWord as a further row of the current rule. False with AClash.Found set means the word is
// taken; false without it means the word was blank or there was no row to copy from.
bool AddSpelling(TMemTable &ADataSet, const QString &AWord, TSpellingClash &AClash)
{
    AClash = {};
    const QString word = AWord.trimmed();
    if (word.isEmpty() || !HasRows(ADataSet))
        return false;
    // A pending edit is settled first, so the clash search and the copied values start from a
    // finished row.
    ADataSet.CheckBrowseMode();
    if (FindSpellingClash(ADataSet, word, AClash))
        return false;
    // A rule without a name has no valid key, so a second row could not be tied to it. It takes
    // its own keyword as its name first: a row "CAFE" becomes the rule "CAFE", and the new row
    // copies that name.
    if (ADataSet.FieldByName(kRuleName).AsString().trimmed().isEmpty()) {
        // The event is off for this one edit and is put back on both ways out, with or without an
        // exception.
        TDataSetNotifyEvent afterEdit = std::exchange(ADataSet.AfterEdit, nullptr);
        try {
            ADataSet.Edit();
            ADataSet.FieldByName(kRuleName).SetAsString(ADataSet.FieldByName(kWord).AsString().trimmed());
            ADataSet.Post();
        } catch (...) {
            ADataSet.AfterEdit = std::move(afterEdit);
            throw;
        }
        ADataSet.AfterEdit = std::move(afterEdit);
    }
    const QString partyField = RulesPartyField(ADataSet);
    const QString emptyField = EmptyPartyField(ADataSet);
    // The values are read before Append, because afterwards the dataset stands on the new, blank
    // row.
    QList<std::pair<QString, QVariant>> values{{kClientID, ADataSet.FieldByName(kClientID).AsVariant()},
                                               {kRuleName, ADataSet.FieldByName(kRuleName).AsVariant()},
                                               {kAccount, ADataSet.FieldByName(kAccount).AsVariant()},
                                               {kWord, word}};
    // These columns are not in every rule table, so only those present are copied.
    for (const QString &optional : {partyField, emptyField, kRuleType})
        if (const TField *field = ADataSet.FindField(optional))
            values.append({optional, field->AsVariant()});
    // The filter is lifted while the row is added, and the cursor goes back to the original row
    // when the function ends.
    TQuietRows quiet(ADataSet, false);
    ADataSet.Append();
    try {
        for (const auto &[name, value] : values)
            ADataSet.FieldByName(name).SetAsVariant(value);
        ADataSet.Post();
    } catch (...) {
        // The half-filled row is dropped before the exception goes on, so the dataset is not left
        // in insert mode.
        ADataSet.Cancel();
        throw;
    }
    return true;
}

bool RemoveSpelling(TMemTable &ADataSet, qint64 AID)
{
    // The current row is refused because the cursor has to return to it afterwards; an ID of 0
    // stands for no row.
    if (AID == 0 || !HasRows(ADataSet) || AID == RowID(ADataSet))
        return false;
    ADataSet.CheckBrowseMode();
    TQuietRows quiet(ADataSet, false);
    if (!ADataSet.Locate(kID, AID))
        return false;
    ADataSet.Delete();
    return true;
}

// Call after the edited row is posted. The siblings still hold the old key and are found by it. If
// row 11 of rows 11, 12 and 13 moves from account "Office" to "Travel", rows 12 and 13 are sent
// with the new ACCOUNT and the answer is 2.
int CarryRuleEdit(TMemTable &ADataSet, const TRuleKey &AOldKey)
{
    if (!AOldKey.Valid || ADataSet.State() != dsBrowse || !HasRows(ADataSet))
        return 0;
    const TRuleKey now = KeyOf(ADataSet);
    // Keys ignore case and outer spaces, so an edit of just those, or of the keyword alone,
    // carries nothing over.
    if (SameRuleKey(now, AOldKey))
        return 0;
    const qint64 current = RowID(ADataSet);
    QList<qint64> others;
    {
        // The block ends the second cursor before the change is sent and its answer is written
        // into the table.
        auto rows = ClientRows(ADataSet, AOldKey.ClientID);
        for (; !rows->Eof(); rows->Next())
            if (RowID(*rows) != current && SameRuleKey(KeyOf(*rows), AOldKey))
                others.append(RowID(*rows));
    }
    if (others.isEmpty())
        return 0;
    QJsonObject row;
    // Only the parts of the key that differ are sent, so an edit of the account leaves the
    // siblings' name, party and rule type alone.
    if (now.Name != AOldKey.Name)
        row.insert(kRuleName, JsonOf(ADataSet, kRuleName));
    if (now.Account != AOldKey.Account)
        row.insert(kAccount, JsonOf(ADataSet, kAccount));
    if (now.Party != AOldKey.Party) {
        const QString partyField = RulesPartyField(ADataSet);
        row.insert(partyField, JsonOf(ADataSet, partyField));
        // The party's companion column goes along with it, so the two stay in step on each
        // sibling.
        if (ADataSet.FindField(EmptyPartyField(ADataSet)))
            row.insert(EmptyPartyField(ADataSet), JsonOf(ADataSet, EmptyPartyField(ADataSet)));
    }
    if (now.RuleType != AOldKey.RuleType && ADataSet.FindField(kRuleType))
        row.insert(kRuleType, JsonOf(ADataSet, kRuleType));
    if (row.isEmpty())
        return 0;   // only the client changed: that row left the rule, the others stay as they are
    QList<std::pair<qint64, QJsonObject>> changes;
    for (qint64 id : std::as_const(others))
        changes.append({id, row});
    return SendRowChanges(ADataSet, ADataSet.FieldByName(kRuleName).AsString().trimmed(), changes);
}

// Lists rows that post to the same account and party with the same rule type but under another
// name, which makes them candidates for CombineRules. Rows without a name qualify too.
QList<TSpelling> SimilarRules(TMemTable &ADataSet)
{
    QList<TSpelling> similar;
    if (ADataSet.State() != dsBrowse || !HasRows(ADataSet))
        return similar;
    const TRuleKey key = KeyOf(ADataSet);
    // Without a party, every rule on the account that lacks one would look similar, so nothing is
    // offered.
    if (!key.Valid || key.Party.isEmpty())
        return similar;
    const qint64 current = RowID(ADataSet);
    auto rows = ClientRows(ADataSet, key.ClientID);
    for (; !rows->Eof(); rows->Next()) {
        const TRuleKey other = KeyOf(*rows);
        if (RowID(*rows) != current && other.Account == key.Account && other.Party == key.Party
            && other.RuleType == key.RuleType && other.Name != key.Name)
            similar.append(TSpelling{RowID(*rows), rows->FieldByName(kWord).AsString().trimmed()});
    }
    return similar;
}

// Joins the given rows to the current rule by giving them its name, and nothing else. They become
// its spellings only if account, party and rule type already agree, as they do for the rows
// SimilarRules lists.
int CombineRules(TMemTable &ADataSet, const QList<qint64> &AIDs)
{
    if (AIDs.isEmpty() || !HasRows(ADataSet))
        return 0;
    ADataSet.CheckBrowseMode();
    const QString name = ADataSet.FieldByName(kRuleName).AsString();
    if (name.trimmed().isEmpty())
        return 0;
    const qint64 current = RowID(ADataSet);
    QList<std::pair<qint64, QJsonObject>> changes;
    for (qint64 id : AIDs)
        if (id != current && id != 0)
            changes.append({id, QJsonObject{{kRuleName, name}}});
    return SendRowChanges(ADataSet, name.trimmed(), changes);
}

// Words a clash that was found; AClash must be filled. The account is passed in as it should be
// shown, and AClash.Account is not used.
TSpellingClashText SpellingClashText(const QString &APartyWord, const QString &AWord, const TSpellingClash &AClash,
                                     const QString &AAccountShown)
{
    const QString typed = Quoted(AWord.trimmed());
    const QString clashWord = Quoted(AClash.Word);
    const QString crlf = QStringLiteral("\r\n");
    const QString twoLines = crlf + crlf;
    // A rule without a name is shown by its keyword, so the line is not left blank.
    const QString ruleShown = AClash.RuleName.isEmpty() ? AClash.Word : AClash.RuleName;
    const QString partyLine = AClash.Party.isEmpty() ? QString() : crlf + APartyWord + QStringLiteral(":  ") + AClash.Party;
    const QString ruleLines = QStringLiteral("Rule:  ") + ruleShown + crlf + QStringLiteral("Account:  ") + AAccountShown + partyLine;

    TSpellingClashText text;
    text.Subtitle = typed;
    if (AClash.SameRule && AClash.Exact) {
        text.Title = QStringLiteral("Already a spelling of this rule");
        text.Body = QStringLiteral("This rule already looks for ") + clashWord + QStringLiteral(". Nothing to add.");
        return text;
    }
    // Reached for a keyword that is not identical: with "CAFE" in the rule, "CAFE ROMA" would add
    // no line that "CAFE" does not already take.
    if (AClash.SameRule) {
        text.Title = QStringLiteral("This spelling would never be used");
        text.Body = QStringLiteral("This rule's spelling ") + clashWord + QStringLiteral(" already starts a word inside ") + typed
                    + QStringLiteral(", so it takes every line ") + typed + QStringLiteral(" would.") + twoLines
                    + QStringLiteral("Both post to the same account, so these lines are covered already.");
        return text;
    }
    text.Title = QStringLiteral("Used by another rule");
    if (AClash.Exact) {
        text.Body = QStringLiteral("Another rule of this client already looks for ") + clashWord + QStringLiteral(":") + twoLines
                    + ruleLines + twoLines
                    + QStringLiteral("One keyword can only belong to one rule, or the lines would not know where to go.") + twoLines
                    + QStringLiteral("If those lines belong here, delete that rule first (or change its keyword), then add the spelling here.");
        return text;
    }
    // What remains is another rule with a shorter keyword, such as its "CAFE" against a typed
    // "CAFE ROMA".
    text.Body = QStringLiteral("The keyword ") + clashWord + QStringLiteral(" of another rule of this client starts a word inside ")
                + typed + QStringLiteral(".") + twoLines
                + QStringLiteral("That rule comes first, so it would take every line this spelling would catch:") + twoLines
                + ruleLines + twoLines
                + QStringLiteral("Use words that start where the payee's name starts, or change that rule.");
    return text;
}
