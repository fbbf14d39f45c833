// The typed fields of the data module's tables: each struct resolves over every table the data
// module gives it (all three task views, both send queue views, the three work tables of posting),
// and a table that lacks one of its fields is refused with one error naming the table and the
// field. The work tables and server tables are defined without a service.
#include "uData.h"
#include "uTableFields.h"

#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TStructCase
{
    const char *Struct;
    std::function<void(const TMemTable &)> Resolve;
    std::vector<TMemTable *> Tables;   // the data module's tables the struct is made over
    const char *Dropped;               // a field the struct needs
    const char *Role;                  // how the error names the table
};

std::vector<TStructCase> Cases(TDataModule1 &dm)
{
    return {
        {"TLineFields", [](const TMemTable &t) { TLineFields f(t); }, {dm.Table_Client_Transactions}, "Total",
         "statement lines"},
        {"TWorkLineFields", [](const TMemTable &t) { TWorkLineFields f(t); },
         {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_Client_Withdraws}, "Description", "work lines"},
        {"TSendQueueFields", [](const TMemTable &t) { TSendQueueFields f(t); },
         {dm.Table_Send2Server, dm.Table_Send2Server_NoFilter}, "SENT", "send queue"},
        {"TTaskFields", [](const TMemTable &t) { TTaskFields f(t); },
         {dm.Table_Queue, dm.Table_Completed, dm.Table_Tasks}, "UNIQUE_ID", "tasks"},
        {"TClientFields", [](const TMemTable &t) { TClientFields f(t); }, {dm.Table_Quickbooks}, "USE_QBO", "clients"},
    };
}

// A table with the data fields of `source` but `dropped`.
std::unique_ptr<TMemTable> CopyWithout(const TMemTable &source, const char *dropped, const QString &name)
{
    auto t = std::make_unique<TMemTable>();
    t->setObjectName(name);
    for (const TFieldDef &def : source.FieldDefs())
        if (def.Kind == fkData && def.Name.compare(QLatin1String(dropped), Qt::CaseInsensitive) != 0)
            t->AddField(def.Name, def.DataType, def.Size);
    t->CreateDataSet();
    return t;
}

QString RaisedMessage(const std::function<void(const TMemTable &)> &resolve, const TMemTable &table)
{
    try {
        resolve(table);
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QStringLiteral("(nothing raised)");
}

class TableFields : public ::testing::Test
{
protected:
    void SetUp() override { Module = std::make_unique<TDataModule1>(); }
    void TearDown() override { Module.reset(); }
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(TableFields, EachStructResolvesOverEveryTableTheDataModuleGivesIt)
{
    for (const TStructCase &c : Cases(*Module))
        for (const TMemTable *table : c.Tables) {
            SCOPED_TRACE(std::string(c.Struct) + " over " + table->objectName().toStdString());
            EXPECT_NO_THROW(c.Resolve(*table));
        }
    // The optional fields are there where the table has them.
    EXPECT_NE(TTaskFields(*Module->Table_Completed).AccountsNote, nullptr);
    EXPECT_EQ(TTaskFields(*Module->Table_Queue).AccountsNote, nullptr);
    EXPECT_NE(TSendQueueFields(*Module->Table_Send2Server).ClientName, nullptr);
}

TEST_F(TableFields, AMissingFieldIsNamedWithItsTable)
{
    for (const TStructCase &c : Cases(*Module)) {
        SCOPED_TRACE(c.Struct);
        const auto named = CopyWithout(*c.Tables.front(), c.Dropped, QStringLiteral("Table_Test"));
        EXPECT_EQ(RaisedMessage(c.Resolve, *named),
                  QStringLiteral("The %1 table (Table_Test) has no field '%2'.")
                      .arg(QLatin1String(c.Role), QLatin1String(c.Dropped)));
        const auto unnamed = CopyWithout(*c.Tables.front(), c.Dropped, QString());
        EXPECT_EQ(RaisedMessage(c.Resolve, *unnamed),
                  QStringLiteral("The %1 table has no field '%2'.").arg(QLatin1String(c.Role), QLatin1String(c.Dropped)));
    }
}

TEST_F(TableFields, TheFieldsReadAndWriteTheCurrentRowOfTheirOwnCursor)
{
    TMemTable &lines = *Module->Table_Client_Transactions;
    for (const char *description : {"COFFEE", "RENT"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromLatin1(description));
        lines.Post();
    }
    TMemTable clone;
    clone.CloneCursor(lines);
    const TLineFields mine(lines);
    const TLineFields theirs(clone);
    lines.First();
    clone.Last();
    EXPECT_EQ(mine.Description.AsString(), QStringLiteral("COFFEE"));
    EXPECT_EQ(theirs.Description.AsString(), QStringLiteral("RENT"));
    lines.Edit();
    mine.Account.SetAsString(QStringLiteral("Meals"));
    lines.Post();
    clone.First();
    EXPECT_EQ(theirs.Account.AsString(), QStringLiteral("Meals"));
}

} // namespace
