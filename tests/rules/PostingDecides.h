#pragma once

// What the posting makes of one line of a client's bank statement with the program's source of
// advanced rules (the firm's TV_ADV_RULES): the account of the advanced rule that decides the
// line, empty when none does. The posting's tables point at a client row, a statement and the
// line while the object lives.

#include "AdvPostingFixture.h"

#include "bridge/uBridgeTable.h"
#include "rules/uAdvRulesTable.h"

struct TPostingDecides
{
    TPostingDecides(TRuleId clientId, const QString &desc, const char *total)
        : Journal(KeywordTable(TRuleSide::rsJournal, {})), Deposit(KeywordTable(TRuleSide::rsDeposit, {})),
          Debit(KeywordTable(TRuleSide::rsDebit, {})),
          Clients(OneRowTable({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("GENERAL_JOURNAL"), ftBoolean}},
                              {QVariant::fromValue(clientId), false})),
          Tasks(OneRowTable({{QStringLiteral("UNIQUE_ID"), ftString}}, {QStringLiteral("TASK-1")})),
          Checks(LineTable()), Withdrawals(LineTable())
    {
        AddLine(*Withdrawals, desc, total);
        SetAdvPostingTables(TAdvPostingTables{Journal.get(), Deposit.get(), Debit.get(), Clients.get(), Checks.get(),
                                              Tasks.get()});
        SetPostingAdvRulesSource([]() -> TMemTable * { return AdvRulesTable(); });
        ResetAdvancedPosting();
    }
    ~TPostingDecides()
    {
        ResetAdvancedPosting();
        SetAdvPostingTables(std::nullopt);
        SetPostingAdvRulesSource({});
    }
    TPostingDecides(const TPostingDecides &) = delete;
    TPostingDecides &operator=(const TPostingDecides &) = delete;

    QString Account() const
    {
        TRuleMatch match;
        Withdrawals->First();
        return MatchAdvancedForLine(Withdrawals.get(), false, QStringLiteral("Checking"), match) ? match.Account : QString();
    }

    std::unique_ptr<TMemTable> Journal, Deposit, Debit, Clients, Tasks, Checks, Withdrawals;
};
