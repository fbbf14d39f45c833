/*
 * Connects the data module to the start-up's hooks and cards, then creates it. The forwarding
 * hooks look up their program-start counterpart at each call, so one installed later is picked up
 * without connecting again. While it is unset, activity lines go to the log and the other
 * forwarded calls do nothing.
 */
#include "uStartConnection.h"
#include "uProgramStart.h"

#include "data/uData.h"
#include "data/uDataHooks.h"

#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"

#include <QtDebug>

namespace {

void StartActivityLine(const QString &line)
{
    const auto &add = ProgramStartHooks().AddActivityLine;
    if (add)
        add(line);
    else
        qInfo("Activity: %s", qPrintable(line));
}

// Until the main window installs the program's exception handler, a start-up error is logged.
void LogStartError(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so a null error is passed over without a
        // log line.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("start-up error: %s", e.what());
    } catch (...) {
        qWarning("start-up error");
    }
}

} // namespace

void ConnectDataModuleHooks()
{
    TDataHooks &hooks = DataHooks();
    hooks.AddActivityLine = StartActivityLine;
    hooks.ProcessMessages = [] {
        const auto &process = ProgramStartHooks().ProcessMessages;
        if (process)
            process();
    };
    hooks.ShowActivityWindow = [] {
        const auto &show = ProgramStartHooks().ShowActivityWindow;
        if (show)
            show();
    };
    hooks.ShowSplash = [] {
        const auto &show = ProgramStartHooks().ShowSplash;
        if (show)
            show();
    };
    // The card hooks call the card functions directly, with no program-start hook between; this
    // one hands the user's answer back to the data module.
    hooks.AskCard = [](const TCardRequest &card) {
        return AskCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.CancelCaption, card.Picture,
                       card.Details);
    };
    hooks.InformCard = [](const TCardRequest &card) {
        InformCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.Picture, card.Details);
    };
    hooks.CloudDownCard = [](const QString &what) { return CloudDownCard(what); };
    hooks.KeywordOverlapText = [](const QString &word, const QString &otherWord, const QString &account,
                                  const QString &partyLabel, const QString &party, const QString &tail) {
        return KeywordOverlapText(word, otherWord, account, partyLabel, party, tail);
    };
    // A handler installed earlier, such as the one from InstallShellHooks, is kept; one assigned
    // later simply replaces this fallback.
    if (!hooks.AppException)
        hooks.AppException = LogStartError;
}

bool CreateDataModuleAtStart()
{
    TDataModule1 *module = CreateDataModule1();
    module->DataModuleCreate();
    // Read only after DataModuleCreate has run, so the answer reflects the state that step left.
    return module->FBridgeReady;
}
