/*
 * Turns an edited rule into one request for the rule service and sends it, as plain keyword rows
 * or as one advanced row. SaveAdvRule prepares once and then sends in a loop; PrepareAdvRuleSave
 * lets FitsAsKeywordRule choose the form and hands over to KeywordRowsSave or AdvancedRowSave. The
 * local rule tables are read on the way, for keyword clashes and the next priority, through cloned
 * cursors. ReadAdvRule differs: it locates its row on the shared table itself and so moves that
 * table's current row.
 */
#include "uAdvRuleSave.h"

#include "uAdvRulesTable.h"
#include "uMatchText.h"
#include "uRuleDef.h"
#include "uRuleSessions.h"
#include "uRuleSide.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QLocale>

#include <memory>

namespace {

// Keeps the advanced rules table's current row while a routine walks it on a clone.
std::unique_ptr<TMemTable> AllRows(TMemTable &ATable)
{
    // The callers check that the table is open before they clone it. Each call gives a fresh
    // cursor on the first row, so a walk can start without calling First.
    auto rows = std::make_unique<TMemTable>();
    rows->CloneCursor(ATable, false);
    rows->First();
    return rows;
}

bool ClientRow(const TMemTable &ARow, qint64 AClientID)
{
    return ARow.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() == AClientID;
}

// WordStart has to be tested beside the operator, because a keyword row stores only its WORD and
// has no column that could tell another kind of match apart.
bool IsWordStartDesc(const TRuleCond &ACond)
{
    return ACond.Field == TCondField::cfDesc && ACond.Op == TCondOp::coContains && ACond.WordStart;
}

// The catch is tested in both directions, so it does not matter whether the new word or the stored
// keyword is the wider one. AUpperRow must come in trimmed and in upper case, since the comparison
// with == heeds case.
bool KeywordsClash(const QStringList &AWords, const QString &AUpperRow)
{
    for (const QString &word : AWords)
        if (word == AUpperRow || KeywordCaughtBy(word, AUpperRow) || KeywordCaughtBy(AUpperRow, word))
            return true;
    return false;
}

QString StationStamp()
{
    return TClock::Now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// IDs of 0 or less are dropped, and an empty table name gives an empty array, which lets the
// callers leave "remove" out of the request.
QJsonArray RemoveItems(const QString &ATable, const QList<qint64> &AIDs)
{
    QJsonArray items;
    if (ATable.isEmpty())
        return items;
    for (qint64 id : AIDs)
        if (id > 0)
            items.append(QJsonObject{{"table", ATable}, {"id", id}});
    return items;
}

// Calls WhenC.first(), so the rule must have a condition; FitsAsKeywordRule has made sure of that.
// Each word becomes a row of its own with the same name and account: the words ACME and ZENITH
// under a blank rule name give two rows, both named ACME.
TAdvRuleSave KeywordRowsSave(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, const QList<qint64> &AExceptIDs,
                             const QString &ARemoveTable)
{
    const QString table = SideRulesTable(ARule.Side);
    const QStringList words = CondWords(ARule.WhenC.first());
    const QString name = ARule.Name.trimmed().isEmpty() ? words.value(0).trimmed() : ARule.Name.trimmed();
    const QString entity = ARule.ThenA.Entity.trimmed();
    // A blank party sets the empty-party flag just as NoEntity does, so both cases end up as the
    // same stored row.
    const bool noEntity = ARule.ThenA.NoEntity || entity.isEmpty();
    QJsonArray add;
    for (const QString &word : words)
        add.append(QJsonObject{{"table", table},
                               {"row", QJsonObject{{"CLIENT_ID", AClientID},
                                                   {"RULE_NAME", name},
                                                   {"WORD", word.trimmed()},
                                                   {"ACCOUNT", ARule.ThenA.Account.trimmed()},
                                                   {SidePartyField(ARule.Side), ARule.ThenA.NoEntity ? QString() : entity},
                                                   {SideEmptyPartyField(ARule.Side), noEntity}}}});
    // An advanced rule that was edited down to keyword form changes tables. Its old row is removed
    // in the request that adds the keywords, so the rule does not stay stored in both forms.
    QJsonArray remove;
    if (AAdvID > 0)
        remove.append(QJsonObject{{"table", "TV_ADV_RULES"}, {"id", AAdvID}});
    for (const QJsonValue &item : RemoveItems(ARemoveTable, AExceptIDs))
        remove.append(item);
    QJsonObject request{{"session", NewSessionId(QStringLiteral("M"))},
                        {"kind", "MANUAL"},
                        {"client_id", AClientID},
                        {"title", QStringLiteral("Rule saved: ") + name},
                        {"add", add}};
    if (!remove.isEmpty())
        request.insert(QStringLiteral("remove"), remove);
    return TAdvRuleSave{request, true, name};
}

TAdvRuleSave AdvancedRowSave(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, const QList<qint64> &AExceptIDs,
                             const QString &ARemoveTable, QChar AOrigin)
{
    // A changed rule keeps its place in the order; only a new one is put behind the client's other
    // rules of that side.
    const int priority = AAdvID != 0 ? ARule.Priority : NextAdvRulePriority(AClientID, ARule.Side);
    const QString label = ARule.Name.isEmpty() ? ARule.Keyword : ARule.Name;
    // KEYWORD and ACCOUNT are stored beside DEF because FindAdvRuleSpelling answers from these
    // columns, so they must be written together with the definition. ELSE_ACCOUNT is JSON null
    // without an otherwise action, which keeps that apart from an action whose account is empty.
    QJsonObject row{{"CLIENT_ID", AClientID},
                    {"SIDE", QString(SideLetter(ARule.Side))},
                    {"NAME", ARule.Name},
                    {"PRIORITY", priority},
                    {"ACTIVE", true},
                    {"KEYWORD", ARule.Keyword},
                    {"ACCOUNT", ARule.ThenA.Account},
                    {"ELSE_ACCOUNT", ARule.ElseA.Present ? QJsonValue(ARule.ElseA.Account) : QJsonValue(QJsonValue::Null)},
                    {"DEF", BuildRuleDef(ARule)},
                    {"SRC_WORKSTATION", BridgeWorkstation()},
                    {"SRC_USER", BridgeUser()},
                    {"SRC_AT", StationStamp()}};
    QJsonObject request{{"session", NewSessionId(QStringLiteral("M"))}, {"kind", "MANUAL"}, {"client_id", AClientID}};
    if (AAdvID != 0) {
        request.insert(QStringLiteral("title"), QStringLiteral("Advanced rule changed: ") + label);
        request.insert(QStringLiteral("change"), QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"row", row}, {"id", AAdvID}}});
    } else {
        // ORIGIN is sent only for a new row; a change leaves it out of the row, and AOrigin is
        // then ignored.
        row.insert(QStringLiteral("ORIGIN"), QString(AOrigin));
        request.insert(QStringLiteral("title"), QStringLiteral("Advanced rule added: ") + label);
        request.insert(QStringLiteral("add"), QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"row", row}}});
    }
    // These are the keyword rows a conversion replaces. They travel with the new advanced row, so
    // one request carries both halves of the swap.
    const QJsonArray remove = AExceptIDs.isEmpty() ? QJsonArray() : RemoveItems(ARemoveTable, AExceptIDs);
    if (!remove.isEmpty())
        request.insert(QStringLiteral("remove"), remove);
    return TAdvRuleSave{request, false, label};
}

} // namespace

TMemTable *SideKeywordTable(TRuleSide ASide)
{
    if (!DataModule1)
        return nullptr;
    // There is no default case, so a value outside the three sides falls through to the nullptr
    // below.
    switch (ASide) {
    case TRuleSide::rsJournal: return DataModule1->Table_Rules;
    case TRuleSide::rsDeposit: return DataModule1->Table_Deposit_Rules;
    case TRuleSide::rsDebit: return DataModule1->Table_Debit_Rules;
    }
    return nullptr;
}

// AAmount is written only on success. "$1,234.5" is reduced to "1234.5" and gives 1234.50, while
// "$" alone leaves nothing and fails.
bool ParseRuleAmount(const QString &AText, Currency &AAmount)
{
    QString text = AText.trimmed();
    text.remove(QLatin1Char('$')).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    // Runs after the blanks and "$" are gone, so "- 5" and "$-5" both read as 5. Only one sign is
    // dropped: "--5" still holds "-5" and is refused by the Sign check.
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    if (text.isEmpty())
        return false;
    const std::optional<Currency> amount = Currency::TryParse(text);
    if (!amount || amount->Sign() < 0)
        return false;
    AAmount = amount->RoundTo(2);
    return true;
}

QString FormatRuleAmount(Currency AAmount)
{
    return AAmount.ToFixed(2);
}

bool FitsAsKeywordRule(const TAdvRule &ARule, qint64 AClientID, const QList<qint64> &AExceptIDs)
{
    // The size test must stand before WhenC.first() below. Whatever else is tested here has no
    // column in a keyword row and would be lost if the rule were stored that way.
    if (ARule.First || ARule.WhenC.size() != 1 || !ARule.IfC.isEmpty() || ARule.ElseA.Present
        || !ARule.ThenA.Splits.isEmpty() || ARule.ThenA.Account.trimmed().isEmpty())
        return false;
    const TRuleCond &cond = ARule.WhenC.first();
    const QStringList words = CondUpperWords(cond);
    if (!IsWordStartDesc(cond) || words.isEmpty())
        return false;
    TMemTable *table = SideKeywordTable(ARule.Side);
    if (!table || !table->Active())
        return false;
    auto rows = AllRows(*table);
    for (; !rows->Eof(); rows->Next()) {
        // Rows in AExceptIDs are about to be replaced by this save. Without the exception a
        // converted keyword rule would clash with its own old rows.
        if (!ClientRow(*rows, AClientID) || AExceptIDs.contains(rows->FieldByName(QStringLiteral("ID")).AsLargeInt()))
            continue;
        const QString keyword = rows->FieldByName(QStringLiteral("WORD")).AsString().trimmed().toUpper();
        if (!keyword.isEmpty() && KeywordsClash(words, keyword))
            return false;
    }
    return true;
}

// Works in steps of 10: a client with priorities 10 and 35 on this side gets 45. Rules of other
// clients or of the other sides do not count.
int NextAdvRulePriority(qint64 AClientID, TRuleSide ASide)
{
    TMemTable *table = AdvRulesTable();
    if (!table || !table->Active() || table->IsEmpty())
        return 10;
    const QString letter(SideLetter(ASide));
    int largest = 0;
    auto rows = AllRows(*table);
    for (; !rows->Eof(); rows->Next())
        if (ClientRow(*rows, AClientID)
            && rows->FieldByName(QStringLiteral("SIDE")).AsString().trimmed().compare(letter, Qt::CaseInsensitive) == 0)
            largest = std::max(largest, rows->FieldByName(QStringLiteral("PRIORITY")).AsInteger());
    return std::max(10, largest + 10);
}

// ARule is reset first and then filled step by step, so after false it may hold defaults or half a
// rule and must not be used.
bool ReadAdvRule(qint64 AID, TAdvRule &ARule)
{
    ARule = TAdvRule();
    TMemTable *table = AdvRulesTable();
    if (!table || !table->Active() || !table->Locate(QStringLiteral("ID"), AID))
        return false;
    const QString letter = table->FieldByName(QStringLiteral("SIDE")).AsString().trimmed();
    if (letter.isEmpty() || !SideFromLetter(letter.at(0), ARule.Side))
        return false;
    ARule.ID = AID;
    ARule.ClientID = table->FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
    ARule.Name = table->FieldByName(QStringLiteral("NAME")).AsString();
    ARule.Keyword = table->FieldByName(QStringLiteral("KEYWORD")).AsString();
    ARule.Priority = table->FieldByName(QStringLiteral("PRIORITY")).AsInteger();
    // A null ACTIVE counts as switched on. ORIGIN is looked up with FindField, and a missing
    // column or an empty value leaves the default origin in place.
    const TField &active = table->FieldByName(QStringLiteral("ACTIVE"));
    ARule.Active = active.IsNull() || active.AsBoolean();
    if (const TField *origin = table->FindField(QStringLiteral("ORIGIN")); origin && !origin->AsString().isEmpty())
        ARule.Origin = origin->AsString().at(0);
    return ParseRuleDef(table->FieldByName(QStringLiteral("DEF")).AsString(), ARule);
}

void RefreshRulesMem(TRuleSide ASide)
{
    if (!DataModule1)
        return;
    TBatchMove *move = nullptr;
    switch (ASide) {
    case TRuleSide::rsJournal: move = &DataModule1->BatchMove_Table_Rules; break;
    case TRuleSide::rsDeposit: move = &DataModule1->BatchMove_Table_Deposit_Rules; break;
    case TRuleSide::rsDebit: move = &DataModule1->BatchMove_Table_Debit_Rules; break;
    }
    // A copy that fails to fill leaves the matching without this side's rules: its error goes to the
    // caller's action, which says it.
    TAVREL_CHECK(move->Source && move->Destination, return);
    // The copy is emptied before the move so that the rows of the last fill do not stay beside the
    // new ones.
    if (move->Destination->Active())
        move->Destination->EmptyDataSet();
    move->Execute();
}

// Stops at the first hit in row order. A rule whose definition does not read is skipped and does
// not end the search.
TAdvSpellingHit FindAdvRuleSpelling(qint64 AClientID, TRuleSide ASide, qint64 AExceptID, const QString &AWord)
{
    TAdvSpellingHit hit;
    const QString word = NormalizeMatchText(AWord.trimmed().toUpper());
    TMemTable *table = AdvRulesTable();
    if (word.isEmpty() || !table || !table->Active())
        return hit;
    const QString letter(SideLetter(ASide));
    auto rows = AllRows(*table);
    for (; !rows->Eof(); rows->Next()) {
        if (!ClientRow(*rows, AClientID) || rows->FieldByName(QStringLiteral("ID")).AsLargeInt() == AExceptID
            || rows->FieldByName(QStringLiteral("SIDE")).AsString().trimmed().compare(letter, Qt::CaseInsensitive) != 0)
            continue;
        TAdvRule rule;
        if (!ParseRuleDef(rows->FieldByName(QStringLiteral("DEF")).AsString(), rule))
            continue;
        for (const TRuleCond &cond : std::as_const(rule.WhenC)) {
            // A "does not contain" condition names words the rule avoids, so they cannot compete
            // for the spelling.
            if (cond.Field != TCondField::cfDesc || cond.Op == TCondOp::coNotContains)
                continue;
            for (const QString &upper : CondUpperWords(cond)) {
                const QString other = NormalizeMatchText(upper);
                // WordStartPos gives 0 for no match. Asking it both ways finds SHELL against a
                // rule's SHELL OIL, and SHELL OIL against a rule's SHELL.
                if (other != word && WordStartPos(other, word) == 0 && WordStartPos(word, other) == 0)
                    continue;
                const QString name = rows->FieldByName(QStringLiteral("NAME")).AsString();
                hit.Found = true;
                hit.Word = upper;
                hit.Label = name.trimmed().isEmpty() ? rows->FieldByName(QStringLiteral("KEYWORD")).AsString() : name;
                hit.Account = rows->FieldByName(QStringLiteral("ACCOUNT")).AsString();
                return hit;
            }
        }
    }
    return hit;
}

TAdvRuleSave PrepareAdvRuleSave(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, const QList<qint64> &AExceptIDs,
                                const QString &ARemoveTable, QChar AOrigin)
{
    // Comes before the builders because AdvancedRowSave writes the workstation and user into the
    // row.
    LoadStationIdentity();
    if (FitsAsKeywordRule(ARule, AClientID, AExceptIDs)) {
        // A rule that fits has exactly one when-condition: its words are the keyword rows.
        TAVREL_CHECK(ARule.WhenC.size() == 1,
                     return AdvancedRowSave(ARule, AClientID, AAdvID, AExceptIDs, ARemoveTable, AOrigin));
        return KeywordRowsSave(ARule, AClientID, AAdvID, AExceptIDs, ARemoveTable);
    }
    return AdvancedRowSave(ARule, AClientID, AAdvID, AExceptIDs, ARemoveTable, AOrigin);
}

// AError is cleared on each try, so the text of an earlier failure does not survive a later
// success.
bool SendAdvRuleSave(const TAdvRuleSave &ASave, QString &AError)
{
    AError.clear();
    QJsonObject answer;
    return ApplyRulesOnServer(ASave.Request, answer, AError);
}

// AAsKeyword is set before the first send and therefore also holds after a failure. The form is
// not chosen again between tries, even if the tables have changed meanwhile.
bool SaveAdvRule(const TAdvRule &ARule, qint64 AClientID, qint64 AAdvID, QString &AError, bool &AAsKeyword,
                 const QList<qint64> &AExceptIDs, const QString &ARemoveTable, QChar AOrigin, const TRetrySave &ARetry)
{
    const TAdvRuleSave save = PrepareAdvRuleSave(ARule, AClientID, AAdvID, AExceptIDs, ARemoveTable, AOrigin);
    AAsKeyword = save.AsKeyword;
    for (;;) {
        if (SendAdvRuleSave(save, AError))
            return true;
        if (!ARetry || !ARetry(AError))
            return false;
    }
}
