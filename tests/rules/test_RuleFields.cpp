// The typed fields of the keyword rule tables: every rule table of the data module resolves, each
// with its own party column (customers on the deposit rules, vendors elsewhere), and a table that
// lacks a field is refused with the table and the field named.
#include "rules/uRuleFields.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(RuleFields, EveryRuleTableResolvesWithItsOwnPartyColumn)
{
    TDataModule1 dm;
    const struct
    {
        TMemTable *Table;
        const char *Party;
        const char *EmptyParty;
        bool HasRuleType;
    } cases[] = {
        {dm.Table_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", true},
        {dm.Table_Debit_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", false},
        {dm.Table_Deposit_Rules, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", false},
        {dm.Table_All_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", true},
        {dm.Table_Rules_Mem, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", false},
        {dm.Table_Debit_Rules_Mem, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", false},
        {dm.Table_Deposit_Rules_Mem, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Table->objectName().toStdString());
        const TRuleFields f(*c.Table);
        EXPECT_EQ(f.Party.FieldName(), QLatin1String(c.Party));
        EXPECT_EQ(f.EmptyParty.FieldName(), QLatin1String(c.EmptyParty));
        EXPECT_EQ(f.RuleType != nullptr, c.HasRuleType);
    }
}

TEST(RuleFields, AMissingFieldIsNamedWithItsTable)
{
    for (const char *dropped : {"WORD", "EMPTY_CUSTOMER_ACC"}) {
        TMemTable rules;
        rules.setObjectName(QStringLiteral("Table_Deposit_Rules"));
        for (const char *name : {"ID", "CLIENT_ID", "RULE_NAME", "WORD", "ACCOUNT", "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC"})
            if (qstrcmp(name, dropped) != 0)
                rules.AddField(QString::fromLatin1(name), ftString, 80);
        rules.CreateDataSet();
        try {
            TRuleFields f(rules);
            ADD_FAILURE() << "no error without " << dropped;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The rules table (Table_Deposit_Rules) has no field '%1'.")
                                       .arg(QLatin1String(dropped)));
        }
    }
}

} // namespace
