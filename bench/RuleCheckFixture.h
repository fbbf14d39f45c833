#pragma once

// The review's rule check benchmarks' client: 2,000 keyword rules and 200 advanced rules on the
// debit side, a 5,000-line statement against them (its lines table, its lines as the matcher takes
// them and as the card marks see them), one client and its queue row; and the floor of a check over
// a lines table.
#include "review/uCardPayments.h"
#include "review/uRuleCheck.h"

#include "AdvancedRulesFixture.h"
#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include <memory>
#include <random>

namespace rulecheckbench {

inline constexpr int Lines = 5000;
inline constexpr int Keywords = 2000;
inline constexpr int Advanced = 200;

inline const char *const Syllables[] = {"AC", "ME", "BO", "RA", "TEK", "LI", "NO", "VA", "ZU", "PER", "SO", "DI"};
inline const char *const Trades[] = {"HARDWARE", "DINER", "FUEL", "SUPPLY", "PHARMACY", "MARKET"};

inline QString Name(std::mt19937 &random)
{
    QString s;
    for (int i = 0; i < 3; ++i)
        s += QLatin1String(Syllables[random() % std::size(Syllables)]);
    return s;
}

struct TBench
{
    std::unique_ptr<TMemTable> LinesTable, Clients, Queue, Adv;
    std::unique_ptr<TMemTable> Rules[RuleSideCount], Mem[RuleSideCount];
    QList<TRuleTxn> Txns;
    QList<TPayRow> Rows;
};

inline std::unique_ptr<TMemTable> KeywordTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t->CreateDataSet();
    return t;
}

inline const TBench &Bench()
{
    static const TBench b = [] {
        TBench f;
        std::mt19937 random(37);
        QStringList words;
        for (int i = 0; i < RuleSideCount; ++i) {
            f.Rules[i] = KeywordTable();
            f.Mem[i] = KeywordTable();
        }
        TMemTable &debit = *f.Rules[SideIndex(TRuleSide::rsDebit)];
        for (int i = 0; i < Keywords; ++i) {
            const QString w = Name(random) + QLatin1Char(' ') + QLatin1String(Trades[i % std::size(Trades)]);
            words << w;
            debit.Append();
            debit.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            debit.FieldByName(QStringLiteral("WORD")).SetAsString(w);
            debit.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Expense %1").arg(i % 60));
            debit.Post();
        }
        f.Adv = MakeAdvancedRulesTable();
        TMemTable &adv = *f.Adv;
        for (int i = 0; i < Advanced; ++i) {
            const QString keyword = words[random() % Keywords];
            const QString def = QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"%1"}],)"
                                               R"("if":[{"f":"amount","op":"between","v":%2,"v2":%3}],"then":{"acc":"Advanced %4"}})")
                                    .arg(keyword)
                                    .arg(10 + i)
                                    .arg(500 + i)
                                    .arg(i);
            AppendAdvancedRule(adv, i, keyword, def);
        }
        f.LinesTable = std::make_unique<TMemTable>();
        TMemTable &lines = *f.LinesTable;
        DefineStatementLines(lines);   // the program's own columns
        lines.CreateDataSet();
        for (int i = 0; i < Lines; ++i) {
            QString desc;
            switch (random() % 6) {
            case 0: desc = QStringLiteral("POS PURCHASE ") + Name(random); break;
            case 1: desc = QStringLiteral("CHASE CREDIT CARD PAYMENT"); break;
            default: desc = QStringLiteral("POS PURCHASE ") + words[random() % Keywords]; break;
            }
            desc += QStringLiteral(" %1").arg(random() % 100000);
            const Currency total = Currency::FromCents(-static_cast<std::int64_t>(100 + random() % 100000) * (i % 7 ? 1 : -1));
            lines.Append();
            lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("01/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            lines.FieldByName(QStringLiteral("Description")).SetAsString(desc);
            lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(total);
            lines.Post();
            f.Txns << TRuleTxn{desc, total, false, QStringLiteral("1234")};
            f.Rows << TPayRow{QString::number(i), desc, total, i % 3 ? QStringLiteral("Expense 1") : NoRuleYetText(), i % 3 == 0, {}};
        }
        f.Clients = std::make_unique<TMemTable>();
        f.Clients->AddField(QStringLiteral("ID"), ftInteger);
        f.Clients->AddField(QStringLiteral("General_Journal"), ftBoolean);
        f.Clients->CreateDataSet();
        f.Clients->Append();
        f.Clients->FieldByName(QStringLiteral("ID")).SetAsInteger(1);
        f.Clients->FieldByName(QStringLiteral("General_Journal")).SetAsBoolean(false);
        f.Clients->Post();
        f.Queue = std::make_unique<TMemTable>();
        f.Queue->AddField(QStringLiteral("CLIENT_ID"), ftString, 20);
        f.Queue->CreateDataSet();
        f.Queue->Append();
        f.Queue->FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(QStringLiteral("1"));
        f.Queue->Post();
        return f;
    }();
    return b;
}

// The rule set the floors build each pass: every side's keyword rules and the advanced rules.
inline void LoadAllRules(TRuleSet &set, const TBench &b)
{
    for (const TRuleSide side : AllRuleSides)
        set.LoadKeyword(side, b.Rules[SideIndex(side)].get());
    set.LoadAdvanced(b.Adv.get(), 1);
}

// The check's run over a lines table with the fixture's client and rules.
inline TRuleCheckRun CheckRunOver(const TBench &b, TMemTable *lines)
{
    TRuleCheckRun run;
    run.Lines = lines;
    run.Clients = b.Clients.get();
    run.Queue = b.Queue.get();
    run.AdvRules = b.Adv.get();
    for (int i = 0; i < RuleSideCount; ++i) {
        run.Rules[i] = b.Rules[i].get();
        run.RulesMem[i] = b.Mem[i].get();
    }
    run.LineKey = [](const TMemTable &t) { return t.FieldByName(QStringLiteral("Description")).AsString(); };
    return run;
}

// The rule check's floor over a lines table: the least its work can cost where the lines live in
// their table. The rule set built from the same tables, every line read and matched in an order
// that its writes do not move (date and description), the match written into the three fields the
// grid reads (Order, Rule_ID, Account: one edit a line), and the lines put back in their default
// order, since Order changed. What the check adds to it: the notes, the line keys, the choices and
// the count.
inline void CheckFloorPass(const TBench &b, TMemTable &lines)
{
    TField &desc = lines.FieldByName(QStringLiteral("Description"));
    TField &total = lines.FieldByName(QStringLiteral("Total"));
    TField &order = lines.FieldByName(QStringLiteral("Order"));
    TField &ruleId = lines.FieldByName(QStringLiteral("Rule_ID"));
    TField &account = lines.FieldByName(QStringLiteral("Account"));
    TRuleSet set;
    LoadAllRules(set, b);
    lines.SetIndexFieldNames(QStringLiteral("Date;Description"));
    for (lines.First(); !lines.Eof(); lines.Next()) {
        TRuleTxn txn;
        txn.Description = desc.AsString();
        txn.Total = total.AsCurrency();
        const TRuleMatch m = set.Match(RuleSideOfLine(false, false, txn.Description, txn.Total), txn);
        lines.Edit();
        if (m.Kind == TRuleKind::rkNone) {
            order.Clear();
            ruleId.Clear();
            account.SetAsString(NoRuleYetText());
        } else {
            order.SetAsInteger(4);
            ruleId.SetAsString(QString::number(m.RuleID));
            account.SetAsString(m.Account);
        }
        lines.Post();
    }
    lines.SetIndexFieldNames(QStringLiteral("Order;Date;Description"));
}

} // namespace rulecheckbench
