/*
 * Keeps the single set of callbacks through which the data module reaches the layers above it, and
 * wraps the common calls so that an unset callback does nothing or gives the caller's own answer.
 */
#include "uDataHooks.h"

#include "migration/uLegacyDb.h"

TDataHooks &DataHooks()
{
    static TDataHooks hooks;
    return hooks;
}

void ResetDataHooks()
{
    DataHooks() = TDataHooks();
}

void DataActivityLine(const QString &line)
{
    const auto &add = DataHooks().AddActivityLine;
    if (add)
        add(line);
}

void DataProcessMessages()
{
    const auto &process = DataHooks().ProcessMessages;
    if (process)
        process();
}

bool DataAskCard(const TCardRequest &card, bool unsetAnswer)
{
    const auto &ask = DataHooks().AskCard;
    return ask ? ask(card) : unsetAnswer;
}

void DataInformCard(const TCardRequest &card)
{
    const auto &inform = DataHooks().InformCard;
    if (inform)
        inform(card);
}

// The older databases' unit sits below the data module: its Activity window lines come through here.
[[maybe_unused]] static const bool gLegacyLinesForwarded = [] {
    // Runs when the static is initialised, so no start-up code has to make this connection.
    LegacyActivityLine() = [](const QString &line) { DataActivityLine(line); };
    return true;
}();
