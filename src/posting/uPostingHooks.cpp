/*
 * Keeps the one set of posting hooks and calls them for the posting routines, testing each hook
 * first because calling an empty std::function throws.
 */
#include "posting/uPostingHooks.h"

#include "data/uDataHooks.h"

TPostingHooks &PostingHooks()
{
    static TPostingHooks hooks;
    return hooks;
}

void PostingBoldLine(const QString &line)
{
    if (const auto &bold = PostingHooks().ActivityBoldLine)
        bold(line);
    else
        DataActivityLine(line);
}

void PostingClearActivity()
{
    if (const auto &clear = PostingHooks().ClearActivityLines)
        clear();
}

TListsReuseScope::TListsReuseScope()
{
    if (const auto &reuse = PostingHooks().SetListsReuse)
        reuse(true);
}

TListsReuseScope::~TListsReuseScope()
{
    // Runs when an exception unwinds the scope too, so reuse is switched off again.
    if (const auto &reuse = PostingHooks().SetListsReuse)
        reuse(false);
}

void PostingShowActivity()
{
    if (const auto &show = DataHooks().ShowActivityWindow)
        show();
}
