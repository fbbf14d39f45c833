/*
 * Builds rule tables in memory from short row lists and repeats the posting's keyword search over
 * them. KeywordTable makes the table of one side and AdvancedTable the table of JSON rules; both
 * return it open, on its first row and owned by the caller. PostingWalkFinds searches a keyword
 * table for a description and answers partly through the table's position, so a caller reads the
 * account from the current row right after a true result and before anything moves the table.
 */
#pragma once

// Small in-memory rule tables shaped like the program's keyword-rule copies and TV_ADV_RULES.

#include "rules/uMatchText.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleWalk.h"

#include "platform/uMemTable.h"

#include <QVariant>

#include <memory>

struct TKwRow
{
    TKwRow(TRuleId id, const QString &word, const QString &account, const QString &party = {},
           bool noParty = false)
        : ID(id), Word(word), Account(account), Party(party), NoParty(noParty)
    {
    }
    TRuleId ID = 0;
    QString Word;
    QString Account;
    QString Party;
    bool NoParty = false;
};

// The two party columns take their names from the side: for rsDebit they are VENDOR_ACCOUNT and
// EMPTY_VENDOR_ACC. A test that reads them has to use the names of its own side.
inline std::unique_ptr<TMemTable> KeywordTable(TRuleSide side, const QList<TKwRow> &rows)
{
    auto table = std::make_unique<TMemTable>();
    table->AddField(QStringLiteral("ID"), ftInteger);
    table->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    // Not filled for the rows below; the temporary row of the advanced posting carries its
    // "Advanced: ..." text here.
    table->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    table->AddField(QStringLiteral("WORD"), ftString, 80);
    table->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    table->AddField(SidePartyField(side), ftString, 80);
    table->AddField(SideEmptyPartyField(side), ftBoolean);
    table->CreateDataSet();
    for (const TKwRow &row : rows) {
        table->Append();
        table->FieldByName(QStringLiteral("ID")).SetAsLargeInt(row.ID);
        // The keyword rows belong to client 1 whatever client a test works with, which tells them
        // from a temporary row that carries the client's own ID.
        table->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1);
        table->FieldByName(QStringLiteral("WORD")).SetAsString(row.Word);
        table->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(row.Account);
        table->FieldByName(SidePartyField(side)).SetAsString(row.Party);
        table->FieldByName(SideEmptyPartyField(side)).SetAsBoolean(row.NoParty);
        table->Post();
    }
    table->First();
    return table;
}

// Priority and Active are variants so that a row can hold null in them, which a plain int or bool
// could not express. A row that names neither origin nor active is active.
struct TAdvRow
{
    TAdvRow(TRuleId id, TRuleId clientId, const QString &side, const QVariant &priority,
            const QString &def, const QString &name = {}, const QString &keyword = {},
            const QString &origin = {}, const QVariant &active = true)
        : ID(id), ClientID(clientId), Side(side), Priority(priority), Def(def), Name(name),
          Keyword(keyword), Origin(origin), Active(active)
    {
    }
    TRuleId ID = 0;
    TRuleId ClientID = 1;
    QString Side = QStringLiteral("D");
    QVariant Priority = 100;   // invalid: null
    QString Def;
    QString Name;
    QString Keyword;
    QString Origin;
    QVariant Active = true;    // invalid: null
};

inline std::unique_ptr<TMemTable> AdvancedTable(const QList<TAdvRow> &rows)
{
    auto table = std::make_unique<TMemTable>();
    table->AddField(QStringLiteral("ID"), ftInteger);
    table->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    table->AddField(QStringLiteral("SIDE"), ftString, 1);
    table->AddField(QStringLiteral("NAME"), ftString, 100);
    table->AddField(QStringLiteral("KEYWORD"), ftString, 100);
    table->AddField(QStringLiteral("PRIORITY"), ftInteger);
    table->AddField(QStringLiteral("ORIGIN"), ftString, 1);
    table->AddField(QStringLiteral("ACTIVE"), ftBoolean);
    table->AddField(QStringLiteral("DEF"), ftMemo);
    table->CreateDataSet();
    for (const TAdvRow &row : rows) {
        table->Append();
        table->FieldByName(QStringLiteral("ID")).SetAsLargeInt(row.ID);
        table->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(row.ClientID);
        table->FieldByName(QStringLiteral("SIDE")).SetAsString(row.Side);
        table->FieldByName(QStringLiteral("NAME")).SetAsString(row.Name);
        table->FieldByName(QStringLiteral("KEYWORD")).SetAsString(row.Keyword);
        table->FieldByName(QStringLiteral("PRIORITY")).SetAsVariant(row.Priority);
        table->FieldByName(QStringLiteral("ORIGIN")).SetAsString(row.Origin);
        table->FieldByName(QStringLiteral("ACTIVE")).SetAsVariant(row.Active);
        table->FieldByName(QStringLiteral("DEF")).SetAsString(row.Def);
        table->Post();
    }
    table->First();
    return table;
}

// The posting's keyword walk over one table: the line's row located, then rows tested from the
// first index to the last; true with the table on the row that answered.
inline bool PostingWalkFinds(TMemTable &table, const QString &desc)
{
    const QString upper = UpperAZ(desc);
    int first = 0;
    // With last below first the loop runs zero times unless the locate call sets a range.
    int last = -1;
    LocateRuleForLine(table, upper, first, last);
    // The index only counts steps: the rows are read at the table's own position, so the locate
    // call has to leave the table on row first. With first 2 and last 4, up to three rows are
    // tested, and Eof ends the loop sooner.
    for (int i = first; i <= last && !table.Eof(); ++i, table.Next()) {
        // Returns without moving on, since the caller reads the answer from this row.
        if (MatchKeywordRowFast(table, table.FieldByName(QStringLiteral("WORD")).AsString(), upper) > 0)
            return true;
    }
    return false;
}
