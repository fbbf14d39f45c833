#include "uRulesAdvancedList.h"

#include "uRulesAdvancedLogic.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSpellings.h"
#include "rules_ui/uAdvRuleEditor.h"

namespace {

bool ValidPage(int page) { return page >= 0 && page < 3; }

const QList<TAdvListRow> &NoRows()
{
    static const QList<TAdvListRow> none;
    return none;
}

// The chart's type captions by trimmed, upper-cased account.
TAcctTypeCaptions ChartTypes()
{
    TAcctTypeCaptions types;
    for (const QString &entry : ChartAccountTypeList()) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            types.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return types;
}

// Each distinct Account_Name of a list table, in table order.
QStringList Names(TMemTable *list)
{
    QStringList names;
    if (!list || !list->Active())
        return names;
    const TField *field = list->FindField(QStringLiteral("Account_Name"));
    if (!field)
        return names;
    for (int row = 0; row < list->DisplayRowCount(); ++row) {
        const QString name = list->DisplayValue(row, field->Index()).toString();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QString KeywordTableOf(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal:
        return QStringLiteral("TV_RULES");
    case TRuleSide::rsDeposit:
        return QStringLiteral("TV_DEPOSIT_RULES");
    case TRuleSide::rsDebit:
        return QStringLiteral("TV_DEBIT_RULES");
    }
    return {};
}

QString Trimmed(TMemTable &table, const QString &field)
{
    const TField *f = table.FindField(field);
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

void TRulesAdvancedList::FillPage(int page, const QList<TAdvRule> &sideRules, const TAcctTypeCaptions &types)
{
    if (!ValidPage(page))
        return;
    FTypes = types;
    FPages[page].Rules = sideRules;
    Refill(page);
}

void TRulesAdvancedList::Refill(int page)
{
    TPage &p = FPages[page];
    p.Rows.clear();
    int place = 0;
    for (const TAdvRule &rule : std::as_const(p.Rules)) {
        ++place;
        const QString text = AdvListText(rule, FTypes);
        if (!p.SearchKey.isEmpty() && !AdvSearchMatches(p.SearchKey, AdvSearchText(rule, text)))
            continue;
        p.Rows.append({rule.ID, place, AdvNumberCell(place), AdvNameCell(rule), AdvNameMeasured(rule), text});
    }
}

void TRulesAdvancedList::EnsureClient(TRuleId clientId)
{
    if (clientId != FClientID)
        Reload(clientId);
}

void TRulesAdvancedList::Reload(TRuleId clientId)
{
    FClientID = clientId;
    TRuleSet set;
    if (TTVBridgeTable *adv = AdvRulesTable())
        set.LoadAdvanced(adv, clientId);
    FTypes = ChartTypes();
    for (int page = 0; page < 3; ++page) {
        FPages[page].Rules = set.AdvancedRules(AdvPageSide(page));
        Refill(page);
    }
}

bool TRulesAdvancedList::SetSearch(int page, const QString &text)
{
    if (!ValidPage(page))
        return false;
    const QString key = AdvSearchKey(text);
    if (key == FPages[page].SearchKey)
        return false;
    FPages[page].SearchKey = key;
    Refill(page);
    return true;
}

int TRulesAdvancedList::ShownCount(int page) const { return ValidPage(page) ? int(FPages[page].Rows.size()) : 0; }

int TRulesAdvancedList::TotalCount(int page) const { return ValidPage(page) ? int(FPages[page].Rules.size()) : 0; }

const QList<TAdvListRow> &TRulesAdvancedList::Rows(int page) const { return ValidPage(page) ? FPages[page].Rows : NoRows(); }

bool TRulesAdvancedList::Searching(int page) const { return ValidPage(page) && !FPages[page].SearchKey.isEmpty(); }

QString TRulesAdvancedList::HeaderText(int page) const
{
    return AdvHeaderText(Searching(page), ShownCount(page), TotalCount(page));
}

TRulesAdvancedList &RulesAdvancedList()
{
    static TRulesAdvancedList list;
    return list;
}

bool GrowKeywordRule(int page, TMemTable &table)
{
    if (!table.Active() || table.IsEmpty())
        return false;
    if (table.State() != dsBrowse)
        table.Post();
    const TRuleSide side = AdvPageSide(page);
    TAdvEditContext context;
    context.ClientID = ClientRowId();
    context.ClientName = ClientText("CLIENT_NAME");
    context.Side = side;
    if (DataModule1) {
        const bool deposit = side == TRuleSide::rsDeposit;
        context.Accounts = Names(deposit ? DataModule1->Table_Deposit_Accounts : DataModule1->Table_ChartofAccounts);
        context.Entities = Names(deposit ? DataModule1->Table_Customers : DataModule1->Table_Vendors);
    }
    context.ConvertTable = KeywordTableOf(side);

    TAdvRule seed = NewKeywordAdvRule(side, Trimmed(table, QStringLiteral("WORD")));
    seed.Name = Trimmed(table, QStringLiteral("RULE_NAME"));
    seed.ThenA.Present = true;
    seed.ThenA.Account = Trimmed(table, QStringLiteral("ACCOUNT"));
    seed.ThenA.Entity = Trimmed(table, RulesPartyField(table));
    seed.ThenA.NoEntity = seed.ThenA.Entity.isEmpty();

    const QList<TSpelling> spellings = CurrentRuleSpellings(table);
    for (const TSpelling &spelling : spellings) {
        context.ConvertIDs << spelling.ID;
        if (!seed.WhenC.isEmpty())
            AddCondAlt(seed.WhenC.first(), spelling.Word.trimmed());
    }
    if (spellings.isEmpty())
        if (const TField *id = table.FindField(QStringLiteral("ID")))
            context.ConvertIDs << id->AsLargeInt();
    const bool saved = EditAdvRule(context, 0, seed);
    if (saved)
        RulesAdvancedList().Reload(context.ClientID);
    return saved;
}

std::function<bool(qint64 clientId, const QString &clientName)> &CopyRulesFromClientHook()
{
    static std::function<bool(qint64, const QString &)> hook;
    return hook;
}
