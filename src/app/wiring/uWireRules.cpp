// The rules' wiring: the rule engine's timing log, check phrases and keyword checks, the rules
// window and the rule preflight of posting.

#include "uWiring.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "clients/uClientRow.h"
#include "clients/uClientsHooks.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "intake/uDKMSync.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "posting/uQBOPosting.h"
#include "posting/uRulePreflight.h"
#include "posting/uSendLoop.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uProcessingCenterHooks.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"
#include "quickbooks/uQBPromptGuard.h"
#include "review_ui/uLineMenu.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "review_ui/uSetAccountUi.h"
#include "rules/uAdvPosting.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uCheckWords.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_screen/uCopyRules.h"
#include "rules_screen/uRuleNames.h"
#include "rules_screen/uRules.h"
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_screen/uRulesValidateRun.h"
#include "rules_ui/uGridUnhook.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uPreflightCreate.h"
#include "rules_ui/uRuleNote.h"
#include "shell/uPresence.h"
#include "uProgramStart.h"
#include "ui/uAskCards.h"

#include <QMenu>
#include <QDir>
#include <QPointer>
#include <QUrl>

void WireRuleEngine()
{
    SetUnhookGridsHook([](const QList<TMemTable *> &tables) { return UnhookGridsUntilRehooked(tables); });
    Called("SetUnhookGridsHook");
    SetChooseNewAccountTypeHook([](const QString &name, const QString &clientName, const QString &product, bool income,
                                   QString &type) { return ChooseNewAccountType(name, clientName, product, income, type); });
    Called("SetChooseNewAccountTypeHook");
    // The review's "Set account for this line...": the name picker over the client's accounts.
    SetAccountHooks().PickAccount = [](const TSetAccountDialog &dialog, QString &account) {
        return PickAccountWithNamePicker(dialog, account);
    };
    // The data folder is known: the timing log and the check phrases' cache live there.
    // The data folder holds the QuickBooks timing logs and the installation's QuickBooks addresses.
    DataHooks().QuickBooksDataFolder = [](const QString &folder) {
        SetQBDTimingDir(folder);
        LoadQuickBooksAddresses(QDir(folder).filePath(QStringLiteral("tavrel.ini")));
        if (CheckWordsCacheFile().isEmpty())
            SetCheckWordsDataDir(folder);
        // The firm's support address is a setting of the installation, [Support] Address, else
        // the program's own: every notice that names it (the Online notices, the sign-in pages,
        // the send's cards) names the same one.
        const QString support = TIniFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")))
                                    .ReadString(QStringLiteral("Support"), QStringLiteral("Address"))
                                    .trimmed();
        if (!support.isEmpty()) {
            DataHooks().SupportEmail = support;
            SetQBOSupportAddress(support);
        }
    };
    WireCheckWords();
    // Posting reads the firm's advanced rules from the table the rule service client opens on demand.
    SetPostingAdvRulesSource([]() -> TMemTable * { return AdvRulesTable(); });
    Called("SetPostingAdvRulesSource");
    WireKeywordChecks();
}

// The firm's check phrases come from the service.
void WireCheckWords()
{
    SetCheckWordsSource([] {
        return BridgeGet(QStringLiteral("/v1/data/TV_CHECK_WORDS?partner=%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId))));
    });
    Called("SetCheckWordsSource");
}

// The rule tables' overlap test of a new keyword, and its card's text.
void WireKeywordChecks()
{
    DataHooks().KeywordCaughtBy = [](const QString &word, const QString &other) { return KeywordCaughtBy(word, other); };
    DataHooks().KeywordOverlapText = [](const QString &word, const QString &otherWord, const QString &account,
                                        const QString &partyLabel, const QString &party, const QString &tail) {
        return KeywordOverlapText(word, otherWord, account, partyLabel, party, tail);
    };
}

// The rules window, made at start-up; the data module's rule tables, the clients hub, the presence
// beat and the rule names check of the rule editors reach it here.
void WireRulesScreen()
{
    SetStartFormFactory(QStringLiteral("TfRules"), [] { CreateRules(); });
    SetCheckRuleNamesHook(CheckRuleNamesNow);
    Called("SetCheckRuleNamesHook");
    SetRuleNamePickHook([](const QString &kindWord, const QString &typed, const QString &clientName, const QStringList &names,
                           const QHash<QString, QString> &types, bool income) {
        TNamePickArgs args;
        args.KindWord = kindWord;
        args.Missing = typed;
        args.ClientName = clientName;
        args.Candidates = names;
        args.Types = types;
        args.HasTypes = !types.isEmpty();
        args.MoneyIn = income;
        QString chosen;
        PickQuickBooksName(args, chosen, nullptr, {}, fRules && fRules->isVisible() ? fRules.data() : nullptr);
        return chosen;
    });
    WireRulesWindow();
    ClientsHubHooks().ShowRulesScreen = [] { CreateRules()->ShowRules(nullptr); };
    ClientsHubHooks().SetRulesScreenControlsEnabled = [](bool enabled) {
        if (!DataModule1)
            return;
        TDataModule1 &dm = *DataModule1;
        for (TMemTable *t : {static_cast<TMemTable *>(dm.Table_Rules), static_cast<TMemTable *>(dm.Table_Deposit_Rules),
                             static_cast<TMemTable *>(dm.Table_Debit_Rules), static_cast<TMemTable *>(dm.Table_Quickbooks),
                             dm.Table_ChartofAccounts, static_cast<TMemTable *>(dm.Table_All_Rules), dm.Table_Vendors,
                             dm.Table_Customers, dm.Table_Deposit_Accounts}) {
            if (enabled && t->ControlsDisabled())
                t->EnableControls();
            else if (!enabled)
                t->DisableControls();
        }
    };
    PresenceScreens().RulesScreenVisible = [] { return fRules && fRules->isVisible(); };
    // "Copy from a client" opens the copy wizard.
    CopyRulesFromClientHook() = [](qint64 clientId, const QString &clientName) { return ShowCopyRules(clientId, clientName); };
    // Validate Rules runs without the window: posting's first step on both roads.
    SendLoopHooks().ValidateRules = [] { RulesValidateForSend(RulePreflightSwitch()); };
    QBOPostingHooks().ValidateRules = [](bool deferAutoCreate) { RulesValidateForSend(deferAutoCreate); };
    QBOPostingHooks().NamesAddedText = [] { return QBONamesAddedNote(); };
    // The rule preflight of both posting paths, and the rules window it reaches.
    WireRulePreflight();
    RulePreflightHooks().RunQBODeferredNames = [](TQBOClient *client, const QStringList *needed) {
        RunQBODeferredNames(client, needed);
    };
    RulePreflightHooks().RunDeferredAutoCreate = [] { RunDeferredAutoCreate(); };
    RulePreflightHooks().DropDeferredAutoCreate = [] { RulesValidateFlags().FAutoCreateDeferred = false; };
    RulePreflightHooks().ClearQBONamesAdded = [] { ClearQBONamesAdded(); };
    RulePreflightHooks().QBONamesAddedText = [] { return QBONamesAddedNote(); };
    RulePreflightHooks().ShowRulesAtProblem = [](int page, const QString &search, const QString &ruleId) {
        // The review's rule to stand on is its Search_Rule; it and the window's fix request come
        // back as they were, also when the window raises.
        QPointer<TfReviewTransactions> review = fReviewTransactions;
        const QString oldRule = review ? review->Search_Rule : QString();
        TfRules *rules = CreateRules();
        const auto back = qScopeGuard([review, oldRule] {
            if (review)
                review->Search_Rule = oldRule;
            if (fRules) {
                fRules->PrepareFix(-1, QString());
                fRules->SetSearchRule(QString());
            }
        });
        if (review)
            review->Search_Rule = ruleId;
        rules->PrepareFix(page, search);
        rules->SetSearchRule(ruleId);
        rules->ShowRules(review && review->isVisible() ? review.data() : nullptr);
    };
    RulesValidateHooks().CheckProgress = [](const QString &label, int position, int maximum, bool shown) {
        ShowProcessingCenterCheckProgress(label, position, maximum, shown);
    };
    // The review's "Open or create a new transaction rule" opens the window on the line's rule.
    TReviewExtensions &review = ReviewExtensions();
    review.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        if (QAction *open = LineMenuAction(menu, QStringLiteral("C3Click"))) {
            open->setVisible(true);
            QObject::connect(open, &QAction::triggered, &window, [&window] { ShowRulesFromReview(window); });
        }
    });
}

// The rule preflight the send loop runs before it posts a statement.
void WireRulePreflight()
{
    SendLoopHooks().PreflightRules = [](TPostingSession &session, qint64 clientId, const QString &clientName, TQBOClient *client) {
        return PreflightRules(session, clientId, clientName, client);
    };
}

// What the data module's rule tables ask of the rules window, and the window's advanced rules and
// "+ Add a condition".
void WireRulesWindow()
{
    TRulesScreenHooks &rules = DataHooks().RulesScreen;
    rules.Exists = [] { return !fRules.isNull(); };
    rules.Showing = [] { return fRules && fRules->isVisible(); };
    rules.BringToFront = [] {
        if (!fRules)
            return;
        fRules->raise();
        fRules->activateWindow();
    };
    rules.FocusKeywordEdit = [](TMemTable &table) {
        if (fRules)
            fRules->FocusKeywordEdit(table);
    };
    rules.NoteFromEdit = [](TMemTable &table, int kind, const QString &line, const QString &title) {
        return fRules && fRules->NoteFromEdit(table, kind, title, line);
    };
    rules.NoteKeywordClash = [](TMemTable &table, const QString &word, const QString &otherAccount, const QString &other) {
        return fRules && fRules->NoteKeywordClash(table, word, otherAccount, other);
    };
    rules.RulePosted = [](TMemTable &table) {
        if (fRules)
            fRules->RulePosted(table);
    };
    rules.RuleCancelled = [](TMemTable &table) {
        if (fRules)
            fRules->RuleCancelled(table);
    };
    rules.CheckNamesBeforePost = [](TMemTable &table) {
        if (fRules)
            fRules->CheckNamesBeforePost(table);
    };
    // The advanced rules of the client, for the pages' counts and searches, and "+ Add a condition".
    RulesScreenExtensions().AdvancedShownCount = [](int page) {
        RulesAdvancedList().EnsureClient(ClientRowId());
        return RulesAdvancedList().ShownCount(page);
    };
    RulesScreenExtensions().AdvancedSearch = [](int page, const QString &text) {
        RulesAdvancedList().EnsureClient(ClientRowId());
        RulesAdvancedList().SetSearch(page, text);
    };
    RulesScreenExtensions().AddCondition = [](int page, TMemTable &table) { return GrowKeywordRule(page, table); };
}
