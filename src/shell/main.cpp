// The program's main block: wires the parts of the program that the start calls into, then runs
// the program start and ends the process as it decides.
#include "uProgramStart.h"
#include "uShellWiring.h"
#include "uMain.h"
#include "uPresence.h"
#include "uStartConnection.h"
#include "uStartupFlow.h"
#include "uTavrelApplication.h"

#include "activity/uActivitySession.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "ui/uCommunication.h"
#include "bridge/uBridgeClient.h"
#include "data/uDataHooks.h"
#include "data/uInstallHooks.h"
#include "intake/uFilePreview.h"
#include "intake/uIntakeHooks.h"
#include "intake/uSendFiles.h"
#include "quickbooks/uQBDTiming.h"
#include "rules/uAdvPosting.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uCheckWords.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_ui/uGridUnhook.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardActivityAdapter.h"
#include "ui/uCommunication.h"
#include "update/uRunAsDesktop.h"
#include "update/uSwitchOver.h"
#include "update/uUpdate.h"
#include "update/uUpdateSwitch.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void SetInstallHooks()
{
    TInstallHooks &install = InstallHooks();
    install.SetupNotesFolder = [] { return SetupNotesFolder(); };
    install.WasReopenedAsUser = [] { return WasReopenedAsUser(); };
    install.ReopenedAsUserName = [] { return ReopenedAsUserName(); };
    install.MirrorAccessKeyToLegacy = [](const QString &dataFolder) { MirrorAccessKeyToLegacy(dataFolder); };
    install.AdoptLegacyAccessKey = [](const QString &dataFolder) { return AdoptLegacyAccessKey(dataFolder); };
    install.ReadLegacyFolder = [](const QString &dataFolder) { return ReadLegacyFolder(dataFolder); };
    install.SaveLegacyFolder = [](const QString &dataFolder, const QString &folder) {
        SaveLegacyFolder(dataFolder, folder);
    };
    install.FindLegacyDataFolder = [](QString &folder) { return FindLegacyDataFolder(folder); };
    install.WriteSetupNote = [](const QString &what, const QString &dataFolder, const QString &detail) {
        WriteSetupNote(what, dataFolder, detail);
    };
    install.JustUpdatedVersion = [] { return JustUpdatedVersion(); };
    install.ClearJustUpdatedVersion = [] { ClearJustUpdatedVersion(); };
}

// The rule engine's hooks: its dialogs' library, the timing log, the check phrases and the
// advanced rules at posting.
void SetRuleHooks()
{
    SetUnhookGridsHook([](const QList<TMemTable *> &tables) { return UnhookGridsUntilRehooked(tables); });
    // The data folder is known: the timing log and the check phrases' cache live there.
    DataHooks().SetQBDTimingDir = [](const QString &folder) {
        SetQBDTimingDir(folder);
        if (CheckWordsCacheFile().isEmpty())
            SetCheckWordsDataDir(folder);
    };
    SetCheckWordsSource([] {
        return BridgeGet(QStringLiteral("/v1/data/TV_CHECK_WORDS?partner=%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId))));
    });
    // Posting reads the firm's advanced rules from the table the rule service client opens on demand.
    SetPostingAdvRulesSource([]() -> TMemTable * { return AdvRulesTable(); });
}

// The send statements window: made with the screens at start, opened by the dock, read by the
// presence beat. Pending: the Processing Center fills ProcessingCenterLink() (the send steps, the
// queue count, its "Send to Cloud" button); the clients hub fills StartNewClientHook() ("+  New
// client" stays hidden until then).
void SetIntakeHooks()
{
    SetStartFormFactory(QStringLiteral("TfSendFiles"), [] { CreateSendFiles(); });
    SetShellScreen(TShellScreen::SendFiles, [] {
        TfSendFiles *window = CreateSendFiles();
        window->setEnabled(true);
        window->show();
        window->raise();
        window->activateWindow();
    });
    PresenceScreens().SendFilesVisible = [] { return fSendFiles && fSendFiles->isVisible(); };
    PresenceScreens().CurrentClientName = [] {
        TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
        if (!clients || !clients->Active() || clients->IsEmpty())
            return QString();
        return clients->FieldByName(QStringLiteral("CLIENT_NAME")).AsString();
    };
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SetProgramArguments(arguments);
    SetInstallHooks();
    SetRuleHooks();
    SetIntakeHooks();
    RegisterPreviewScheme();   // before the application object

    std::unique_ptr<TTavrelApplication> app;
    TProgramStartHooks &hooks = ProgramStartHooks();
    hooks.HasUpdateSwitch = [] { return HasUpdateSwitch(); };
    hooks.InitApplication = [&] {
        app = std::make_unique<TTavrelApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavrel"));
        QApplication::setOrganizationName(QStringLiteral("Tavrel"));
    };
    const auto activityLine = [](const QString &line) {
        const auto &add = ProgramStartHooks().AddActivityLine;
        if (add)
            add(line);
        else
            qInfo("Activity: %s", qPrintable(line));
    };
    SetSwitchOverActivityLine(activityLine);
    ConnectDataModuleHooks();
    InstallWaitLoopScreen();
    DataHooks().KeywordCaughtBy = [](const QString &word, const QString &other) { return KeywordCaughtBy(word, other); };
    
    hooks.CreateDataModule = [] { return CreateDataModuleAtStart(); };

    // The Activity window, the cards' activity tracking and the activity session's normal end.
    SetStartFormFactory(QStringLiteral("TfCommunication"),
                        [restore = arguments.value(0) == QLatin1String("/restoreprogress")] {
                            CreateCommunicationWindow(restore);
                            InstallCardActivityAdapter();
                        });
    hooks.ShowActivityWindow = [] { CommShow(); };
    hooks.AddActivityLine = [](const QString &line) { CommAddLine(line); };
    hooks.SetActivityLines = [](const QStringList &lines) { CommSetLines(lines); };
    hooks.ActivityFolder = [] { return ActivityFolder(); };
    StartupFlowHooks().ShowActivityWindow = [] { CommShow(); };
    StartupFlowHooks().ActivityLine = [](const QString &line) { CommAddLine(line); };

    InstallShellHooks();
    const TProgramStartResult result = RunProgramStart();
    if (result.Immediate) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(result.ExitCode);
    }
    ActShutdown();
    return result.ExitCode;
}
