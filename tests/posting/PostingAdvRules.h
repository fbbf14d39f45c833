#pragma once

// A client's advanced rules for the posting while the object lives: the program's wiring gives the
// posting the firm's TV_ADV_RULES; the suites give it a table of their own. The posting forgets the
// rules it read when the object comes and goes.

#include "rules/uAdvPosting.h"

#include "platform/uMemTable.h"

#include <memory>

struct TPostingAdvRules
{
    explicit TPostingAdvRules(std::unique_ptr<TMemTable> table) : Table(std::move(table))
    {
        ResetAdvancedPosting();
        SetPostingAdvRulesSource([this] { return Table.get(); });
    }
    ~TPostingAdvRules()
    {
        ResetAdvancedPosting();
        SetPostingAdvRulesSource({});
    }
    TPostingAdvRules(const TPostingAdvRules &) = delete;
    TPostingAdvRules &operator=(const TPostingAdvRules &) = delete;

    std::unique_ptr<TMemTable> Table;
};
