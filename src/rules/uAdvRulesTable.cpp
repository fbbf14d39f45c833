/*
 * Opens the advanced rules table on first use and hands out the one shared instance held in g_adv.
 * AdvRulesTable answers nullptr while the feature is off or the wait after a failed opening runs,
 * whereas ReadAdvRulesTableAgain skips that wait and passes the opening error on. Callers get a
 * plain pointer that g_adv owns, so they should ask again rather than keep it.
 */
#include "uAdvRulesTable.h"

#include "uRulesFeatures.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include "platform/uClock.h"

#include <QtDebug>

#include <memory>
#include <optional>

namespace {

struct TAdvTableState
{
    std::unique_ptr<TTVBridgeTable> Table;
    std::optional<qint64> FailedAt;   // tick of the last failed opening
};

TAdvTableState g_adv;

std::unique_ptr<TTVBridgeTable> MakeAdvRulesTable()
{
    auto table = std::make_unique<TTVBridgeTable>();
    table->setObjectName(QStringLiteral("Table_Adv_Rules"));
    table->SetResource(QStringLiteral("TV_ADV_RULES"));
    table->AddField(QStringLiteral("ID"), ftInteger);
    table->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    table->AddField(QStringLiteral("SIDE"), ftString, 1);
    table->AddField(QStringLiteral("NAME"), ftWideString, 120);
    table->AddField(QStringLiteral("PRIORITY"), ftInteger);
    table->AddField(QStringLiteral("ACTIVE"), ftBoolean);
    table->AddField(QStringLiteral("KEYWORD"), ftWideString, 250);
    table->AddField(QStringLiteral("ACCOUNT"), ftWideString, 250);
    table->AddField(QStringLiteral("ELSE_ACCOUNT"), ftWideString, 250);
    table->AddField(QStringLiteral("DEF"), ftWideString, 4000);
    table->AddField(QStringLiteral("ORIGIN"), ftString, 1);
    table->AddField(QStringLiteral("SESSION_ID"), ftString, 40);
    table->AddField(QStringLiteral("SRC_WORKSTATION"), ftString, 64);
    table->AddField(QStringLiteral("SRC_USER"), ftString, 64);
    table->AddField(QStringLiteral("SRC_AT"), ftDateTime);
    return table;
}

// Without this pause each call to AdvRulesTable would try a failed opening again at once.
bool WaitingAfterFailure()
{
    return g_adv.FailedAt && TClock::TickCount() - *g_adv.FailedAt < kAdvRulesRetryMs;
}

} // namespace

TTVBridgeTable *AdvRulesTable()
{
    if (WaitingAfterFailure())
        return nullptr;
    if (!GetRulesFeatures(false).AdvRules)
        return nullptr;
    if (!g_adv.Table)
        g_adv.Table = MakeAdvRulesTable();
    if (g_adv.Table->Active())
        return g_adv.Table.get();
    try {
        g_adv.Table->Open();
    } catch (const std::exception &e) {
        qWarning("advanced rules: the table did not open: %s", e.what());
        g_adv.FailedAt = TClock::TickCount();
        // The failed table is dropped, so the next try after the wait starts with a new one.
        g_adv.Table.reset();
        return nullptr;
    }
    g_adv.FailedAt.reset();
    return g_adv.Table.get();
}

// A failed reload is only logged and the table object stays the same, so pointers handed out
// before remain valid.
void ReloadAdvRulesTable()
{
    if (!g_adv.Table || !g_adv.Table->Active())
        return;
    try {
        g_adv.Table->ReloadData();
    } catch (const std::exception &e) {
        qWarning("advanced rules: the reload failed, the rows loaded before stay: %s", e.what());
    }
}

// An open table is reloaded in place, and a failure there does not reach the caller. Only a first
// opening can throw.
TTVBridgeTable *ReadAdvRulesTableAgain()
{
    if (g_adv.Table && g_adv.Table->Active()) {
        ReloadAdvRulesTable();
        return g_adv.Table.get();
    }
    if (!GetRulesFeatures(false).AdvRules)
        return nullptr;
    // Built aside and moved into g_adv once it is open, which destroys a closed table still held
    // there.
    auto table = MakeAdvRulesTable();
    try {
        table->Open();
    } catch (const std::exception &) {
        g_adv.FailedAt = TClock::TickCount();
        g_adv.Table.reset();
        throw;
    }
    g_adv.FailedAt.reset();
    g_adv.Table = std::move(table);
    return g_adv.Table.get();
}

// The name is matched trimmed and without regard to case. The advanced table comes before the data
// module check because it does not depend on that module.
TTVBridgeTable *RulesTableByName(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    if (upper == QLatin1String("TV_ADV_RULES"))
        return AdvRulesTable();
    if (!DataModule1)
        return nullptr;
    if (upper == QLatin1String("TV_RULES"))
        return DataModule1->Table_Rules;
    if (upper == QLatin1String("TV_DEBIT_RULES"))
        return DataModule1->Table_Debit_Rules;
    if (upper == QLatin1String("TV_DEPOSIT_RULES"))
        return DataModule1->Table_Deposit_Rules;
    return nullptr;
}

// Clears the failure tick too, so the next call may open at once.
void ResetAdvRulesTableForTests()
{
    g_adv.Table.reset();
    g_adv.FailedAt.reset();
}
