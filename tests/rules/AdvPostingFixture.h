/*
 * Sets up the advanced posting on small in-memory tables, so that tests can decide bank lines
 * without a database. SetUp builds the tables, hands the posting raw pointers to them and hooks
 * the rule source and the log to the fixture object. A test then adds rules for client 7 with
 * AddAdvanced and lines with AddLine, asks the posting about a line and looks at the tables or at
 * the caught log. The posting keeps its state outside the fixture, so it is reset both before and
 * after each test, and TearDown unhooks it while the tables still exist.
 */
#pragma once

// The tables of the posting around one client: the three in-memory keyword tables, the clients,
// the statement's task and its line tables, and TV_ADV_RULES; the advanced posting and the line
// choices pointed at them, their log rows caught.

#include "RuleTables.h"

#include "rules/uAdvPosting.h"
#include "rules/uLineChoices.h"
#include "rules/uRuleWalk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

struct TLogRow
{
    QString Level, Category, Message, Details;
};

// Values go into the fields by position, so a non-empty list needs one for each field. With an
// empty list the table has its columns and no row, which is how LineTable gets its start.
inline std::unique_ptr<TMemTable> OneRowTable(const QList<std::pair<QString, TFieldType>> &fields,
                                              const QVariantList &values)
{
    auto t = std::make_unique<TMemTable>();
    for (const auto &[name, type] : fields)
        t->AddField(name, type, type == ftString ? 200 : 0);
    t->CreateDataSet();
    if (values.isEmpty())
        return t;
    t->Append();
    for (int i = 0; i < fields.size(); ++i)
        t->FieldByName(fields[i].first).SetAsVariant(values[i]);
    t->Post();
    return t;
}

inline std::unique_ptr<TMemTable> LineTable()
{
    return OneRowTable({{QStringLiteral("Date"), ftString}, {QStringLiteral("Description"), ftString},
                        {QStringLiteral("Total"), ftCurrency}},
                       {});
}

// The total comes as text, such as "-900", and is parsed straight to Currency, so no binary
// fraction gets in between.
inline void AddLine(TMemTable &lines, const QString &desc, const char *total, const QString &date = QStringLiteral("01/15/2027"))
{
    lines.Append();
    lines.FieldByName(QStringLiteral("Date")).SetAsString(date);
    lines.FieldByName(QStringLiteral("Description")).SetAsString(desc);
    lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(total)));
    lines.Post();
}

// A rule definition: description contains a word; then an account, optionally split.
inline QString SplitRuleDef(const QString &word, const QString &account, const QString &splits = QStringLiteral("[]"),
                            const QString &entity = QString())
{
    return QStringLiteral(R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"%1"}],)"
                          R"("then":{"acc":"%2","ent":"%3","split":%4},"else":null})")
        .arg(word, account, entity, splits);
}

class AdvPostingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Journal = KeywordTable(TRuleSide::rsJournal, {{1, "RENT", "Rent Keyword"}});
        Deposit = KeywordTable(TRuleSide::rsDeposit, {{2, "SALES", "Sales"}});
        Debit = KeywordTable(TRuleSide::rsDebit, {{3, "RENT", "Rent Keyword", "Landlord"}});
        Clients = OneRowTable({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("GENERAL_JOURNAL"), ftBoolean}},
                              {7, false});
        Tasks = OneRowTable({{QStringLiteral("UNIQUE_ID"), ftString}}, {QStringLiteral("TASK-1")});
        Checks = LineTable();
        Deposits = LineTable();
        Withdrawals = LineTable();
        Advanced = AdvancedTable({});
        // Deposits and Withdrawals are not handed over here: a test passes one of them with each
        // question, positioned on the line it asks about.
        SetAdvPostingTables(TAdvPostingTables{Journal.get(), Deposit.get(), Debit.get(), Clients.get(),
                                              Checks.get(), Tasks.get()});
        // The source is a callback that hands out the fixture's table, so rules added after SetUp
        // are there when the posting first loads them.
        SetPostingAdvRulesSource([this] { return Advanced.get(); });
        SetAdvPostingLog([this](const QString &level, const QString &category, const QString &message,
                                const QString &details) { Log << TLogRow{level, category, message, details}; });
        ResetLineChoicesForTests();
        SetLineChoicesFolder(Dir.path());
        ResetAdvancedPosting();
    }
    void TearDown() override
    {
        // The hooks hold this and the posting holds pointers to member tables, so they are all let
        // go before the fixture is destroyed.
        ResetAdvancedPosting();
        SetAdvPostingTables(std::nullopt);
        SetPostingAdvRulesSource({});
        SetAdvPostingLog({});
        ResetLineChoicesForTests();
    }

    // CLIENT_ID 7 matches the row in Clients; a test that changes that row to 8 leaves these rules
    // without effect.
    void AddAdvanced(TRuleId id, const QString &side, const QString &def, const QString &keyword)
    {
        Advanced->Append();
        Advanced->FieldByName(QStringLiteral("ID")).SetAsLargeInt(id);
        Advanced->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(7);
        Advanced->FieldByName(QStringLiteral("SIDE")).SetAsString(side);
        Advanced->FieldByName(QStringLiteral("PRIORITY")).SetAsInteger(10);
        Advanced->FieldByName(QStringLiteral("ACTIVE")).SetAsBoolean(true);
        Advanced->FieldByName(QStringLiteral("KEYWORD")).SetAsString(keyword);
        Advanced->FieldByName(QStringLiteral("NAME")).SetAsString(keyword);
        Advanced->FieldByName(QStringLiteral("DEF")).SetAsString(def);
        Advanced->Post();
    }
    // Compares only the start of the message, so a test can leave out the tail, but the category
    // has to be exactly RULES.
    bool LogHas(const QString &level, const QString &start) const
    {
        for (const TLogRow &row : Log)
            if (row.Level == level && row.Category == QLatin1String("RULES") && row.Message.startsWith(start))
                return true;
        return false;
    }
    // Turns the filter off and leaves it off, with the table at its end, so a test has to check
    // Filtered() and the current row before it counts.
    int TemporaryRows(TMemTable &t) const
    {
        int n = 0;
        t.SetFiltered(false);
        for (t.First(); !t.Eof(); t.Next())
            n += t.FieldByName(QStringLiteral("ID")).AsInteger() == TemporaryRuleRowId;
        return n;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TMemTable> Journal, Deposit, Debit, Clients, Tasks, Checks, Deposits, Withdrawals, Advanced;
    QList<TLogRow> Log;
};
