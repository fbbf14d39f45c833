// QuickBooks' wiring: Online's settings, the Desktop calls' wait, the cards and Desktop's surroundings.

#include "uWiring.h"

#include "bridge/uMainThreadWait.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "intake/uDKM.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uQBDPosting.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDiagnose.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBPromptGuard.h"
#include "quickbooks_ui/uAccountLinks.h"
#include "quickbooks_ui/uPickDialog.h"
#include "quickbooks_ui/uQBReadyCard.h"
#include "quickbooks_ui/uQBSetupWizard.h"
#include "review_ui/uReviewExtensions.h"
#include "rules_screen/uRules.h"
#include "rules_ui/uRuleNote.h"
#include "services/uTavrelApplication.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "uProgramStart.h"
#include "ui/uAcctWaitCard.h"
#include "ui/uActivityHooks.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uQBDetect.h"

void WireQuickBooks()
{
    WireIntegrationSettings();
    // QuickBooks Desktop calls made on the GUI thread wait in the program's wait loop, where the
    // working card keeps moving (it shows instead of the slow-network toast).
    WireQBCallWaiter();
    // Account names with their type in card texts come from the open client's chart.
    SetAccountNameWithTypeHook([](const QString &account) { return QBAccountNameWithType(account); });
    Called("SetAccountNameWithTypeHook");
    WireQuickBooksCards();
    // The account links' texts of the run are forgotten at its end.
    AtProgramEnd([] { ClearAccountAliasState(); });
}

void WireQBCallWaiter()
{
    SetQBCallWaiter([](const std::function<void()> &exchange) {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        RunOnWorkerAndWait(exchange, options);
    });
    Called("SetQBCallWaiter");
}

// The cards QuickBooks' reads and posting show through the card kit.
void WireQuickBooksCards()
{
    // The review's read of a client's accounts shows the wait card when it lasts.
    SetAcctWaitCardHook([](QWidget *owner, const QString &title, const QString &sub, const QString &client,
                           const QString &where) { return AcctWaitCardWindow(owner, {title, sub, client, where}); });
    Called("SetAcctWaitCardHook");
    // Posting's give-up cards are the card kit's information cards.
    SetPostingCardHook([](const TPostingCard &card) {
        InformCard(card.Title, card.Subtitle, card.Body, card.Button, card.Picture, {}, card.CardKey);
    });
    Called("SetPostingCardHook");
}

// The integration settings fetched at start carry the firm's QuickBooks Online app values and
// its portal key.
void WireIntegrationSettings()
{
    SetIntegrationConfigListener([](const TIntegrationConfig &config) {
        SetQBOOverrides(config.QboClientId, config.QboClientSecret, config.QboRedirectUrl);
        // The portal key the firm's integration settings deliver, for when its settings hold none.
        SetDKMIntegrationKey(config.DkmApiKey);
    });
    Called("SetIntegrationConfigListener");
    // A start-up fetch that failed is made again when a sign-in or a token renewal needs the
    // firm's QuickBooks Online app values, instead of failing every sign-in until a restart.
    SetQBOAppValuesRetry([] {
        if (const std::optional<TIntegrationConfig> config = RetryIntegrationConfig())
            SetQBOOverrides(config->QboClientId, config->QboClientSecret, config->QboRedirectUrl);
    });
    Called("SetQBOAppValuesRetry");
}

void WireQuickBooksDesktop()
{
    // The not-ready card asks the process diagnosis why QuickBooks does not answer.
    SetQBDiagnosis([](TQBDiagResult &result) { DiagnoseQuickBooks(result); }, [] { return EndHiddenQuickBooks(); });
    Called("SetQBDiagnosis");
    // Cards stay put while a QuickBooks prompt is brought over them; the main window starts the guard.
    SetQBPromptGuardActiveHook([] { return PromptGuardInForce(); });
    Called("SetQBPromptGuardActiveHook");
    MainFormHooks().StartPromptGuard = [] { StartPromptGuard(); };
    // Without a desktop to list, QuickBooks is detected by asking its request processor.
    SetQuickBooksAnswersHook([] { return QuickBooksAnswersRequests(); });
    Called("SetQuickBooksAnswersHook");
    // The setup wizard is made with the screens at start and kept.
    SetStartFormFactory(QStringLiteral("TfQB_Setup_Instructions"), [] { CreateQBSetupWizard(); });
    // Continue asks whether QuickBooks Desktop is open with the ready card, naming the clients.
    ContinueHooks().AskQBDesktopReady = [](const QString &names, bool someAreQBO) {
        return AskQBDesktopReady(names.split(QLatin1Char('\n'), Qt::SkipEmptyParts), someAreQBO);
    };
    // Posting asks for the statement's destination with the pick dialog when its account is missing.
    SetPickDestinationHook([](const QString &account, int kind, QWidget *owner, const QStringList &accounts,
                              TDestinationChoice &choice) {
        TAcctPickResult result;
        const bool picked = PickDestinationAccount(pmMissing, account, kind == 1 ? akCreditCard : akBank, accounts,
                                                   result, owner);
        choice.Chosen = result.Chosen;
        choice.CreateNew = result.CreateNew;
        choice.Remember = result.Remember;
        return picked;
    });
    // The clients hub shows the setup wizard from Configure and keeps its windows under QuickBooks'
    // sign-in page while a connection is made; the wizard hides the hub while it reads the lists.
    TClientsHubHooks &hub = ClientsHubHooks();
    hub.ShowQBDesktopSetup = [] { ShowQBSetupWizard(); };
    hub.CloseQBDesktopSetup = [] { return CloseQBSetupWizard(); };
    hub.LowerOwnTopmost = [] { LowerOwnTopmost(); };
    hub.RestoreOwnTopmost = [] { RestoreOwnTopmost(); };
    QBSetupHubHooks().HideClientsHub = [] {
        if (TfClients *clients = ClientsHub(); clients && clients->isVisible())
            clients->hide();
    };
    QBSetupHubHooks().ShowClientsHub = [] { ShowClientsHub(); };
    // The statement account links screen: from the tray menu for every client, from the clients hub
    // with its client selected.
    SetTrayMenuCommand(QStringLiteral("MI_AccountLinks"), [] { ShowAccountLinks(0); });
    hub.ShowAccountLinks = [](qint64 clientId) { ShowAccountLinks(clientId); };
}
