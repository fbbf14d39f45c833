/*
 * Checks, before a statement is posted, that QuickBooks has the names and accounts its lines will
 * use, and explains a refusal that names one of them. PreflightRules builds a TRulePreflight whose
 * Run collects the needs of the work tables, looks them up and loops over a card until no problem
 * is left or the send stops. A fix changes the stored rule and the needs in memory together, and
 * Recheck then renews the problem list. ShowRuleProblemCard works the other way round, from a
 * refusal message back to the rule or firm default behind it. Windows and services are reached
 * through hooks.
 */
#include "posting/uRulePreflight.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uTableFields.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingSession.h"
#include "posting/uPostingStop.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uRuleRef.h"
#include "rules/uAdvPosting.h"
#include "rules/uMatchText.h"
#include "rules/uNamePick.h"
#include "rules/uPreflight.h"
#include "rules/uPreflightNames.h"
#include "rules/uQBDLookup.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleRepoint.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleSpellings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <iterator>
#include <memory>
#include <optional>

namespace {

// The client whose QuickBooks lists the tables hold (empty: none, or unknown here).
QString ListsClientID()
{
    // Without the hook the answer is an empty text, which never equals a client number, so Collect
    // and OpenRulesAtProblem then treat the lists as not being this client's.
    const auto &lists = PostingHooks().ListsClientID;
    return lists ? lists() : QString();
}

// Tells the person through the hook; without it the failure only goes to the log, and there the
// title is left out.
void ReportRuleServiceFailure(const QString &whileText, const QString &title, const QString &detail)
{
    if (const auto &report = PostingHooks().ReportServerFailure)
        report(whileText, title, detail);
    else
        qWarning("Preflight: %s failed: %s", qPrintable(whileText), qPrintable(detail));
}

// Six creations end one preflight; the person sends again for more.
constexpr int kMaxCreations = 6;
// The lowest similarity a suggested name needs.
constexpr double kSuggestFrom = 0.55;

// "EiqbVendor: 3100: The name ... is already in use." for the exception being handled.
QString ErrorText(const std::exception &e)
{
    // Works only inside a catch block: std::current_exception() is null anywhere else, and the
    // class name would be lost.
    return ExceptionClassName(std::current_exception()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

// Writes a WARN entry to the server log; it shows nothing to the person.
void Warn(const QString &category, const QString &message, const QString &details)
{
    ServerLog(QStringLiteral("WARN"), category, message, details);
}

// Reads the current row and answers an empty text for a null, closed or empty table and for a
// field the table lacks. Callers therefore cannot tell a missing field from a blank one.
QString Field(TMemTable *table, const QString &name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return QString();
    const TField *field = table->FindField(name);
    return field ? field->AsString() : QString();
}

// The firm's four fallback values, passed by position: income account, expense account, vendor,
// customer. Swapping two of them would still compile, as all are texts.
TPreflightDefaults FirmDefaults()
{
    TMemTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    return {Field(settings, QStringLiteral("INCOME_ACCOUNT")), Field(settings, QStringLiteral("EXPENSE_ACCOUNT")),
            Field(settings, QStringLiteral("VENDOR_NAME")), Field(settings, QStringLiteral("CUSTOMER_NAME"))};
}

// Looks at the current row of Table_Quickbooks, so that table must already stand on the client
// being posted. With no row or no such field the answer is false.
bool ClientPostsJournal()
{
    TMemTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (!clients || !clients->Active() || clients->IsEmpty())
        return false;
    const TField *journal = clients->FindField(QStringLiteral("General_Journal"));
    return journal && journal->AsBoolean();
}

// Hands out pointers to the data module's own tables, so a list built earlier still sees rows
// added later. Without a data module the lists are empty.
TPreflightLists ClientLists()
{
    if (!DataModule1)
        return {};
    return {DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts, DataModule1->Table_Vendors,
            DataModule1->Table_Customers};
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Separates vendors and customers from accounts. Every other kind, a wrong type included, is
// handled as an account by Create and Pick.
bool IsNameKind(TPreflightKind kind)
{
    return kind == TPreflightKind::pkMissingName || kind == TPreflightKind::pkInactiveName;
}

// --- the preflight -----------------------------------------------------------------------------------

class TRulePreflight
{
public:
    // A null client means QuickBooks Desktop, any other value QuickBooks Online. The session and
    // the client are only referred to here, so both must outlive the object.
    TRulePreflight(TPostingSession &session, qint64 clientId, const QString &clientName, TQBOClient *client)
        : D(session), FClientID(clientId), FClientName(clientName), FOnline(client)
    {
    }

    // True lets the posting go on, which also covers a check that was switched off, skipped or
    // failed; false ends the send.
    bool Run();

private:
    // False when the lists belong to another client and the check has to be skipped.
    bool Collect();
    void Check();
    // Runs Check again behind a progress card. False means the check itself failed, and the
    // callers then let the posting go on.
    bool Recheck();
    bool SameNamePass();
    QStringList Suggestions() const;
    QString ProblemList() const;
    void StopNotes() const;
    // One fix of the card; the answer says how the loop goes on.
    enum class TNext { nLoop, nGoOn, nStop };
    // The fixes share one pattern: nLoop brings the next round, nGoOn posts without a further
    // check, nStop ends the send.
    TNext UseSuggestion(const TPreflightProblem &problem, const QString &suggestion);
    TNext Create(const TPreflightProblem &problem, int &creations);
    TNext Pick(const TPreflightProblem &problem);
    TNext EditRule(const TPreflightProblem &problem);
    // Re-points the problem's rules and needs; false (logged, a card when the person chose it) when
    // the rule service did not store it.
    bool Repoint(const TPreflightProblem &problem, const QString &name, const QString &how, bool quiet);
    // The list limits the Online creation to the names this statement needs; null gives no such
    // list. Desktop ignores it.
    void RunDeferredCreation(const QStringList *needed);
    // Account types are compared only for a Desktop bank statement that is not posted as a journal
    // entry.
    bool AddsWrongTypes() const { return !FOnline && !FJournal && !FCard; }
    TCandidateContext CandidateContext() const;

    TPostingSession &D;
    qint64 FClientID;
    QString FClientName;
    TQBOClient *FOnline;
    // FJournal and FCard hold their real values only after Collect has got past its client test;
    // the later steps depend on them.
    bool FJournal = false;
    bool FCard = false;
    // Filled once by Collect. Repoint keeps it in step with the stored rules, which is why Recheck
    // need not read the work tables again.
    QList<TPreflightNeed> FNeeds;
    // The outcome of the latest Check. The card's row number and the list from Suggestions both
    // index into it.
    QList<TPreflightProblem> FProblems;
    QElapsedTimer FClock;
};

// Runs the name creation that was held back until now. Online and Desktop have separate hooks; a
// missing Online hook is logged, a missing Desktop hook is passed over.
void TRulePreflight::RunDeferredCreation(const QStringList *needed)
{
    const TRulePreflightHooks &hooks = RulePreflightHooks();
    if (FOnline) {
        if (hooks.RunQBODeferredNames)
            hooks.RunQBODeferredNames(FOnline, needed);
        else
            qInfo("Preflight: the rules window's name creation is not available (skipped)");
        return;
    }
    if (hooks.RunDeferredAutoCreate)
        hooks.RunDeferredAutoCreate();
}

// Gathers what each line of the three work tables will need from QuickBooks and, for Online,
// creates the names found before anything is looked up.
bool TRulePreflight::Collect()
{
    const QString listsOf = ListsClientID();
    // Checking against another client's lists would report names as missing that this client has,
    // so the check is given up.
    if (listsOf != QString::number(FClientID)) {
        Warn(QStringLiteral("PREFLIGHT"),
             QStringLiteral("skipped: the lists in memory are not this client's (") + listsOf + QLatin1Char(')'),
             QStringLiteral("client ") + QString::number(FClientID));
        // The posting goes on without a check here, so the names held back still have to be
        // created first.
        RunDeferredCreation(nullptr);
        return false;
    }
    FJournal = ClientPostsJournal();
    // Only the exact text "No" makes a bank statement; an empty value counts as a card.
    FCard = D.Statement.CreditCard != QLatin1String("No");
    const TPreflightDefaults defaults = FirmDefaults();
    ResetAdvancedPosting();
    // PreflightRules has already returned for a null data module, so the pointer can be followed
    // here.
    TDataModule1 &dm = *DataModule1;
    const TPreflightRuleTables rules{dm.Table_Rules_Mem, dm.Table_Deposit_Rules_Mem, dm.Table_Debit_Rules_Mem};
    const QString account = D.Statement.Account;
    const bool card = FCard;
    TPreflightCallbacks callbacks;
    callbacks.IsDepositSide = [](bool isCard, const QString &desc, Currency total) { return IsMoneyIn(isCard, desc, total); };
    // Captures copies of the card flag and the account, so the callback does not depend on this
    // object. When no advanced rule matches, the match is left untouched.
    callbacks.MatchLine = [card, account](TMemTable &line, TPreflightMatch &match) {
        TRuleMatch found;
        if (!MatchAdvancedForLine(&line, card, account, found))
            return false;
        match.Account = found.Account;
        match.RuleID = found.RuleID;
        match.EntityEmpty = found.EntityEmpty;
        match.Word = found.Word;
        match.Entity = found.Entity;
        return true;
    };
    // Every post takes the split lines of a rule (a journal entry's too), and account creation is
    // off once the check is done: a split account the company lacks is asked for here.
    callbacks.SplitAccounts = [card, account](TMemTable &line) {
        QStringList accounts;
        AdvSplitAccountsForLine(&line, card, account, accounts);
        return accounts;
    };
    // The three calls add to the same list, so problems from deposits, checks and withdrawals end
    // up on one card.
    CollectPreflightNeeds(dm.Table_Client_Deposits, PreflightDeposits, FJournal, FCard, defaults, rules, callbacks, FNeeds);
    CollectPreflightNeeds(dm.Table_Client_Checks, PreflightChecks, FJournal, FCard, defaults, rules, callbacks, FNeeds);
    CollectPreflightNeeds(dm.Table_Client_Withdraws, PreflightWithdrawals, FJournal, FCard, defaults, rules, callbacks,
                          FNeeds);
    // A journal entry of a bank statement posts money coming in to the firm's income account.
    if (FOnline && FJournal && !FCard)
        for (TPreflightNeed &need : FNeeds)
            if (need.RulePage < 0 && need.MoneyIn) {
                // A page below zero marks a need that comes from a firm default, so accounts named
                // by a rule are kept. The caption is changed too, because the card and the log
                // name the default by it.
                need.Account = defaults.Income;
                need.DefaultAccountWhich = QStringLiteral("default income account");
            }
    if (FOnline) {
        QStringList entities;
        QSet<QString> seen;
        for (const TPreflightNeed &need : std::as_const(FNeeds)) {
            // Names are compared without outer blanks and case, and the first spelling wins: "Acme
            // " followed by "ACME" gives the single entry "Acme".
            const QString key = need.Entity.trimmed().toUpper();
            if (!key.isEmpty() && !seen.contains(key)) {
                seen.insert(key);
                entities << need.Entity.trimmed();
            }
        }
        // With no names at all this passes an empty list, which is not the same as the null of the
        // skipped check.
        RunDeferredCreation(&entities);
    }
    return true;
}

// Turns the needs into problems. Online asks through the client, Desktop through the list tables
// in memory; the lookup is built anew for each check and dropped at the end.
void TRulePreflight::Check()
{
    const TPreflightLists lists = ClientLists();
    std::shared_ptr<IPreflightLookup> lookup =
        FOnline ? NewQBOLookup(FOnline) : NewQBDLookup(lists.Chart, lists.DepositAccts, lists.Vendors, lists.Customers);
    FindPreflightProblems(FNeeds, *lookup, FProblems);
    // Runs second because it works on the problem list that the lookup has just filled.
    if (AddsWrongTypes())
        AddWrongTypeProblems(FProblems, FNeeds, D.Statement.Account, lists.Chart);
}

// Needed after every stored change, since FProblems still describes the state before it.
bool TRulePreflight::Recheck()
{
    D.Cards().BeginWork({QStringLiteral("Checking the names again"), QStringLiteral("Looking for every name and account your rules use"),
                   CardClient(D), CardAccount(D), CardWhere(D)});
    try {
        Check();
    } catch (const std::exception &e) {
        // The progress card is closed on the failing path as well; otherwise it would stay up
        // while the posting goes on.
        D.Cards().EndWork();
        Warn(QStringLiteral("PREFLIGHT"), QStringLiteral("second check skipped: ") + ErrorText(e),
             QStringLiteral("client ") + QString::number(FClientID));
        return false;
    }
    D.Cards().EndWork();
    return true;
}

// The stored rules come first: if that call raises, the needs in memory keep the old name and
// still agree with the rules.
bool TRulePreflight::Repoint(const TPreflightProblem &problem, const QString &name, const QString &how, bool quiet)
{
    try {
        const int rows = RepointRules(FClientID, problem, name);
        RepointNeeds(FNeeds, problem, name);
        LogRepoint(FClientID, problem, name, rows, how);
        return true;
    } catch (const std::exception &e) {
        Warn(QStringLiteral("PREFLIGHT"), QStringLiteral("could not re-point a rule to ") + name, ErrorText(e));
        if (!quiet)
            ReportRuleServiceFailure(QStringLiteral("while changing the rule"), QStringLiteral("The rule was not changed"),
                                     QString::fromUtf8(e.what()));
        return false;
    }
}

// Repairs differences of spelling without asking. It does not renew FProblems, so after a true
// answer the caller has to run Recheck.
bool TRulePreflight::SameNamePass()
{
    const TPreflightLists lists = ClientLists();
    bool repointed = false;
    const QList<TPreflightProblem> problems = FProblems;
    for (const TPreflightProblem &problem : problems) {
        // A wrong-type problem is not one of spelling, so another spelling cannot solve it.
        if (!CanFixInRule(problem) || problem.Kind == TPreflightKind::pkWrongType)
            continue;
        const QString key = NormalizeQBName(problem.Name);
        int count = 0;
        QString same;
        for (const QString &name : QuickBooksNamesFor(problem, lists))
            if (NormalizeQBName(name) == key || MatchesWithPlaceholders(problem.Name, name)) {
                ++count;
                same = name;
            }
        // Only a single match is taken. Two matching names give a count of 2 and the choice is
        // left to the person; a match identical to the rule's text would change nothing.
        if (count != 1 || same == problem.Name)
            continue;
        // Quiet, because nobody asked for this change. After a failure the problem simply stays on
        // the list for the card.
        if (!Repoint(problem, same, QStringLiteral("same name"), true))
            continue;
        DataActivityLine(QStringLiteral("The rule ") + problem.RuleWord + QStringLiteral(" now uses QuickBooks' spelling: ") + same
                    + QLatin1Char('.'));
        repointed = true;
    }
    return repointed;
}

TCandidateContext TRulePreflight::CandidateContext() const
{
    return {D.Statement.Account, FJournal, FCard, AccountTypeMap(ClientLists())};
}

// Answers exactly one entry per problem, in the order of FProblems, with an empty text where
// nothing fits. The card and UseSuggestion rely on the equal positions.
QStringList TRulePreflight::Suggestions() const
{
    const TPreflightLists lists = ClientLists();
    const TCandidateContext context = CandidateContext();
    QStringList suggestions;
    for (const TPreflightProblem &problem : FProblems) {
        QString best;
        double bestScore = 0;
        if (CanFixInRule(problem) && problem.Kind != TPreflightKind::pkWrongType)
            for (const QString &candidate : QuickBooksNamesFor(problem, lists)) {
                if (!IsUsableCandidate(problem, candidate, context))
                    continue;
                const double score = AccountNameSimilarity(problem.Name, candidate);
                // Strictly greater, so of two equally similar names the one listed first is kept.
                if (score > bestScore) {
                    bestScore = score;
                    best = candidate;
                }
            }
        // A best score of 0.54 gives no suggestion, one of exactly 0.55 does.
        suggestions << (bestScore >= kSuggestFrom ? best : QString());
    }
    return suggestions;
}

// One line for the log, for example: caption (rule 12 "ACME", 3 row(s)) | next caption. Problems
// from a firm default name the default in place of the rule.
QString TRulePreflight::ProblemList() const
{
    QStringList entries;
    for (const TPreflightProblem &problem : FProblems) {
        const QString caption = PreflightProblemCaption(problem);
        entries << (problem.RulePage < 0
                        ? caption + QStringLiteral(" (%1, %2 row(s))").arg(problem.DefaultWhich).arg(problem.Rows)
                        : caption + QStringLiteral(" (rule %1 \"%2\", %3 row(s))")
                                        .arg(problem.RuleID)
                                        .arg(problem.RuleWord)
                                        .arg(problem.Rows));
    }
    return entries.join(QStringLiteral(" | "));
}

TRulePreflight::TNext TRulePreflight::UseSuggestion(const TPreflightProblem &problem, const QString &suggestion)
{
    // There was no suggestion for this row, so the card is shown again.
    if (suggestion.isEmpty())
        return TNext::nLoop;
    if (!Repoint(problem, suggestion, QStringLiteral("suggested"), false))
        return TNext::nLoop;
    DataActivityLine(QStringLiteral("The rule ") + problem.RuleWord + QStringLiteral(" now uses ") + suggestion + QLatin1Char('.'));
    // When the second check cannot be made, the change is already stored and the posting goes on.
    return Recheck() ? TNext::nLoop : TNext::nGoOn;
}

// Creates the missing entry in QuickBooks. Online uses one hook for names and accounts alike;
// Desktop has one for each.
TRulePreflight::TNext TRulePreflight::Create(const TPreflightProblem &problem, int &creations)
{
    const TPostingHooks &hooks = PostingHooks();
    // Starts as refused, so a missing hook ends the send and never counts as a creation.
    TCreateResult result = TCreateResult::crRefused;
    if (FOnline) {
        if (hooks.CreateMissingAccountQBO)
            result = hooks.CreateMissingAccountQBO(*FOnline, problem, FClientName);
    } else if (IsNameKind(problem.Kind)) {
        if (hooks.CreateMissingNamesQBD && hooks.CreateMissingNamesQBD({problem}))
            result = TCreateResult::crCreated;
    } else if (hooks.CreateMissingAccountQBD) {
        result = hooks.CreateMissingAccountQBD(problem, FClientName);
    }
    // Nothing was created and nothing refused: the person gets the card back to choose something
    // else.
    if (result == TCreateResult::crNothing)
        return TNext::nLoop;
    if (result == TCreateResult::crRefused)
        return TNext::nStop;
    // Logged before Recheck, so the details still show the list that led to this creation.
    ServerLog(QStringLiteral("INFO"), QStringLiteral("PREFLIGHT"),
              QStringLiteral("created a missing name or account in QuickBooks: %1; client %2")
                  .arg(problem.Name.trimmed())
                  .arg(FClientID),
              ProblemList().left(3000));
    ++creations;
    if (!Recheck())
        return TNext::nGoOn;
    // With the limit at 6, the fifth creation returns to the loop and the sixth stops the send.
    return creations < kMaxCreations ? TNext::nLoop : TNext::nStop;
}

// Lets the person choose an existing QuickBooks name, then stores it in the rule as UseSuggestion
// does.
TRulePreflight::TNext TRulePreflight::Pick(const TPreflightProblem &problem)
{
    const bool account = !IsNameKind(problem.Kind);
    TNamePickArgs args;
    args.KindWord = account ? QStringLiteral("account")
                            : (ProblemIsCustomer(problem) ? QStringLiteral("customer") : QStringLiteral("vendor"));
    args.Missing = problem.Name;
    args.ClientName = FClientName;
    args.StatementAccount = D.Statement.Account;
    // Set only for rules of the deposit and debit pages, and only when the statement is neither a
    // card nor posted as a journal entry.
    args.RefuseARAP = !FJournal && !FCard
                      && (problem.RulePage == PreflightPageDeposit || problem.RulePage == PreflightPageDebit);
    args.MoneyIn = problem.MoneyIn;
    args.WrongType = problem.Kind == TPreflightKind::pkWrongType;
    const TPreflightLists lists = ClientLists();
    args.Candidates = QuickBooksNamesFor(problem, lists);
    // Vendors and customers have no account type, so the type map is passed for accounts alone.
    if (account) {
        args.Types = AccountTypeMap(lists);
        args.HasTypes = true;
    }
    QString picked;
    const auto &pick = PostingHooks().PickQuickBooksName;
    // A missing window, a cancelled choice and a blank name all lead back to the card with the
    // rule unchanged.
    if (!pick || !pick(args, picked) || picked.trimmed().isEmpty())
        return TNext::nLoop;
    if (!Repoint(problem, picked, QStringLiteral("picked"), false))
        return TNext::nLoop;
    DataActivityLine(QStringLiteral("The rule ") + problem.RuleWord + QStringLiteral(" now uses ") + picked + QLatin1Char('.'));
    return Recheck() ? TNext::nLoop : TNext::nGoOn;
}

// Opens the rule for editing and always ends the send: the needs in memory were collected from the
// old rule, so an edit only counts in a later send.
TRulePreflight::TNext TRulePreflight::EditRule(const TPreflightProblem &problem)
{
    if (problem.RulePage == PreflightPageAdvanced) {
        if (const auto &edit = PostingHooks().EditAdvancedRule)
            edit(FClientID, FClientName, problem.RuleID);
        else
            qInfo("Preflight: the advanced rule editor is not available here (not opened)");
    } else
        OpenRulesAtProblem(D, FClientID, problem.RulePage, problem.Name, problem.RuleID);
    return TNext::nStop;
}

// Runs in each round that shows the card, not just at the final stop. Three rounds leave three
// entries, and the milliseconds count from the start of Run, time spent in windows included.
void TRulePreflight::StopNotes() const
{
    Warn(QStringLiteral("PREFLIGHT"),
         QStringLiteral("posting stopped before anything was sent: %1 problem(s); client %2; %3 ms")
             .arg(FProblems.size())
             .arg(FClientID)
             .arg(FClock.elapsed()),
         ProblemList().left(3000));
    DataActivityLine(QString());
    for (const TPreflightProblem &problem : FProblems)
        DataActivityLine(PreflightProblemCaption(problem));
}

// Order matters: collect, check, drop the held-back creation, then loop over spelling repairs and
// the card. A check that cannot be made never blocks the posting; only an open problem does.
bool TRulePreflight::Run()
{
    const TRulePreflightHooks &hooks = RulePreflightHooks();
    // Cleared first, so that the text shown on the card later covers only names added during this
    // run.
    if (FOnline && hooks.ClearQBONamesAdded)
        hooks.ClearQBONamesAdded();
    ActLog(QStringLiteral("POSTING"), QStringLiteral("preflight"), FClientName,
           QString::fromUtf8(QJsonDocument(QJsonObject{{"client_id", FClientID}, {"client", FClientName}})
                                 .toJson(QJsonDocument::Compact)),
           QStringLiteral("info"), -1);
    if (!RulePreflightEnabled())
        return true;
    FClock.start();
    try {
        if (!Collect())
            return true;
        if (FNeeds.isEmpty()) {
            // Nothing needs checking, so the client may no longer create accounts by itself during
            // the posting. The same switch is set when the last problem is gone.
            if (FOnline)
                FOnline->AllowCreate = false;
            return true;
        }
        D.Cards().StepWork(QStringLiteral("Checking that QuickBooks has every name and account the rules use"), 0, 0);
        Check();
    } catch (const std::exception &e) {
        Warn(QStringLiteral("PREFLIGHT"), QStringLiteral("skipped: ") + ErrorText(e),
             QStringLiteral("client ") + QString::number(FClientID));
        try {
            // Makes up for the failed check by creating the held-back names. A second failure is
            // only logged, because the posting goes on either way.
            RunDeferredCreation(nullptr);
        } catch (const std::exception &again) {
            qWarning("Preflight: the rules window's name creation failed too (ignored): %s", again.what());
        }
        return true;
    }
    QBDTimeNote(QStringLiteral("PreflightRules client=%1 rows=%2 problems=%3 ms=%4")
                    .arg(FClientID)
                    .arg(FNeeds.size())
                    .arg(FProblems.size())
                    .arg(FClock.elapsed()));
    // The check succeeded, so missing entries are now settled on the card. Left in place, the
    // held-back Desktop creation would still be pending next to the person's choices.
    if (hooks.DropDeferredAutoCreate)
        hooks.DropDeferredAutoCreate();
    int creations = 0;
    for (;;) {
        // Spelling repairs come before every card, so the person sees only what could not be
        // settled alone. If the list cannot be renewed after a repair, the posting goes on.
        if (SameNamePass() && !Recheck())
            return true;
        if (FProblems.isEmpty()) {
            if (FOnline)
                FOnline->AllowCreate = false;
            return true;
        }
        StopNotes();
        const QStringList suggestions = Suggestions();
        const QString added = FOnline && hooks.QBONamesAddedText ? hooks.QBONamesAddedText() : QString();
        const TPostingHooks &dialogs = PostingHooks();
        const TPreflightChoice choice = dialogs.ShowPreflightCard
                                            ? dialogs.ShowPreflightCard(FClientName, FProblems, true, added, suggestions)
                                            : TPreflightChoice{};
        // The range test also protects the access by row below.
        if (choice.Action == TPreflightAction::paNotNow || choice.Row < 0 || choice.Row >= FProblems.size())
            return false;
        // A copy, because the fix may run Recheck, which rewrites FProblems while the problem is
        // still being referred to.
        const TPreflightProblem problem = FProblems.at(choice.Row);
        TNext next = TNext::nStop;
        switch (choice.Action) {
        case TPreflightAction::paUseSuggestion: next = UseSuggestion(problem, suggestions.value(choice.Row)); break;
        case TPreflightAction::paCreate: next = Create(problem, creations); break;
        case TPreflightAction::paPick: next = Pick(problem); break;
        case TPreflightAction::paEditRule: next = EditRule(problem); break;
        case TPreflightAction::paNotNow: next = TNext::nStop; break;
        }
        if (next == TNext::nGoOn)
            return true;
        if (next == TNext::nStop)
            return false;
    }
}

// --- the rule-problem card -----------------------------------------------------------------------

struct TRuleHit
{
    // The position in the page array of CollectRuleHits: 0 rules, 1 deposit rules, 2 debit rules.
    // It is passed on as the page to open, so that order must agree with the page constants.
    int Page = 0;
    qint64 ID = 0;
    QString Word;
    // The rule's word occurs in the refused line's description, which makes it the likely cause.
    bool Matches = false;
};

struct TRefusedLine
{
    QString Date, Desc, Amount;
};

// Finds the line by cursor position: the current row of the first work table that is neither empty
// nor at its end, deposits before checks before withdrawals. It depends on the posting leaving the
// cursor on the refused line.
TRefusedLine RefusedLine(const QString &className)
{
    static const QStringList kLineClasses = {QStringLiteral("EiqbDeposit"), QStringLiteral("EiqbCheck"),
                                             QStringLiteral("EiqbCCCharge"), QStringLiteral("EiqbCCCredit")};
    TRefusedLine line;
    // Other exception classes do not belong to a single line, so the card is then built without
    // one.
    if (!kLineClasses.contains(className, Qt::CaseInsensitive) || !DataModule1)
        return line;
    try {
        for (TMemTable *table : {DataModule1->Table_Client_Deposits, DataModule1->Table_Client_Checks,
                                 DataModule1->Table_Client_Withdraws}) {
            if (!table || !table->Active() || table->IsEmpty() || table->Eof())
                continue;
            const TWorkLineFields f(*table);
            line.Date = f.Date.AsString();
            line.Desc = f.Description.AsString().trimmed();
            // An amount that does not read stays blank; the date and the description are still
            // shown.
            if (const std::optional<Currency> amount = f.Total.TryAsCurrency())
                line.Amount = FormatLineAmount(*amount);
            else
                qInfo("Rule problem: the refused line's amount does not read: '%s'", qPrintable(f.Total.AsString()));
            break;
        }
    } catch (const std::exception &e) {
        // A work table without one of its fields.
        qInfo("Rule problem: the refused line was not read: %s", e.what());
        // Drops what was read before the error, so the card never shows half a line.
        line = {};
    }
    return line;
}

// Lists every rule that uses the refused name, in page order. ShowRuleProblemCard depends on the
// order when it picks the first one.
QList<TRuleHit> CollectRuleHits(const TQBRefProblem &problem, qint64 clientId, const QString &lineDesc)
{
    QList<TRuleHit> hits;
    if (!DataModule1)
        return hits;
    const bool account = problem.Kind == rrAccount;
    // The account of a rule, or its party: the vendor, on the deposit page the customer.
    TMemTable *const pages[] = {DataModule1->Table_Rules, DataModule1->Table_Deposit_Rules, DataModule1->Table_Debit_Rules};
    const QString desc = NormalizeMatchText(lineDesc);
    for (int page = 0; page < int(std::size(pages)); ++page) {
        TMemTable *table = pages[page];
        if (!table || !table->Active() || table->IsEmpty())
            continue;
        table->DisableControls();
        // Enables the controls again on every way out of this round, an exception included.
        const auto enable = qScopeGuard([table] { table->EnableControls(); });
        try {
            const TBookmark mark = table->GetBookmark();
            const TRuleFields rule(*table);
            const TField &field = account ? rule.Account : rule.Party;
            for (table->First(); !table->Eof(); table->Next()) {
                // Client 0 means unknown, and then the rules of all clients count.
                if (!SameTrimmed(field.AsString(), problem.Name) || (clientId != 0 && rule.ClientId.AsLargeInt() != clientId))
                    continue;
                TRuleHit hit;
                hit.Page = page;
                hit.ID = rule.Id.AsLargeInt();
                hit.Word = rule.Word.AsString().trimmed();
                const QString word = NormalizeMatchText(hit.Word);
                // The test for an empty word is needed because every text contains the empty text;
                // a rule without a word would otherwise match each line.
                hit.Matches = !word.isEmpty() && desc.contains(word);
                hits << hit;
            }
            if (!mark.IsNull() && table->BookmarkValid(mark))
                table->GotoBookmark(mark);
        } catch (const std::exception &e) {
            // An unreadable page costs only its own remaining rules; hits already found are kept
            // and the next page is still read.
            qInfo("Rule problem: the rules of page %d were not read: %s", page, e.what());
        }
    }
    return hits;
}

// Names the first default that fits. An account set as both income and expense default is reported
// as the income one.
QString DefaultUsing(const QString &name)
{
    const TPreflightDefaults d = FirmDefaults();
    if (SameTrimmed(d.Income, name))
        return QStringLiteral("default income account");
    if (SameTrimmed(d.Expense, name))
        return QStringLiteral("default expense account");
    if (SameTrimmed(d.Vendor, name))
        return QStringLiteral("default vendor");
    if (SameTrimmed(d.Customer, name))
        return QStringLiteral("default customer");
    return QString();
}

} // namespace

// A single set of hooks for the whole program, created on the first call.
TRulePreflightHooks &RulePreflightHooks()
{
    static TRulePreflightHooks hooks;
    return hooks;
}

// The check stays on unless the setting turns it off: no data module, a missing key and an
// unreadable file all answer true.
bool RulePreflightEnabled()
{
    if (!DataModule1)
        return true;
    try {
        return TIniFile(QDir(DataModule1->FDataDir).filePath(QStringLiteral("tavrel.ini")))
            .ReadBool(QStringLiteral("Posting"), QStringLiteral("RulePreflight"), true);
    } catch (const std::exception &e) {
        qWarning("tavrel.ini not read, the rule preflight stays on: %s", e.what());
        return true;
    }
}

// True without a data module, as there are no tables to check and the posting is not held up.
bool PreflightRules(TPostingSession &ASession, qint64 AClientID, const QString &AClientName, TQBOClient *AClient)
{
    if (!DataModule1)
        return true;
    TRulePreflight preflight(ASession, AClientID, AClientName, AClient);
    return preflight.Run();
}

// Ignores outer blanks and case; two blank texts count as the same.
bool SameTrimmed(const QString &A, const QString &B)
{
    return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

// False when the message is not about a refused name or account, so the caller still has to report
// the error. True once a card was shown, whatever the person answered.
bool ShowRuleProblemCard(TPostingSession &ASession, const QString &AClassName, const QString &AMessage, qint64 AClientID,
                         const QString &AClientName)
{
    TQBRefProblem problem;
    if (!ParseQBRefProblem(AMessage, problem))
        return false;
    const QString what = QBRefWhatWord(problem);
    const TRefusedLine line = RefusedLine(AClassName);
    QList<TRuleHit> hits;
    try {
        hits = CollectRuleHits(problem, AClientID, line.Desc);
    } catch (const std::exception &e) {
        qInfo("Rule problem: the rules were not read: %s", e.what());
    }
    // Points into hits, so that list must not change from here on. A rule whose word fits the line
    // is preferred, otherwise the first hit stands in.
    const TRuleHit *chosen = nullptr;
    for (const TRuleHit &hit : std::as_const(hits))
        if (hit.Matches) {
            chosen = &hit;
            break;
        }
    if (!chosen && !hits.isEmpty())
        chosen = &hits.first();
    // The firm's defaults are looked at only when no rule uses the name, so a rule always takes
    // precedence on the card.
    QString defaultWhat;
    if (!chosen) {
        try {
            defaultWhat = DefaultUsing(problem.Name);
        } catch (const std::exception &e) {
            qInfo("Rule problem: the firm's defaults were not read: %s", e.what());
        }
    }
    QString title, body;
    // The number passed is of the other rules with the same name: three hits give 2.
    DescribeQBRefProblem(problem, line.Date, line.Desc, line.Amount, chosen ? chosen->Word : QString(),
                         chosen ? int(hits.size()) - 1 : 0, defaultWhat, ASession.Run.PartWayAccepted, title, body);
    const QString rule = chosen ? QString::number(chosen->ID) + QLatin1Char(' ') + Quoted(chosen->Word)
                                : (defaultWhat.isEmpty() ? QStringLiteral("none") : defaultWhat);
    Warn(QStringLiteral("RULE_REF"),
         QStringLiteral("%1 %2 \"%3\" refused (%4); client %5; rule %6; %7 rule(s) use it; already in QuickBooks %8; "
                        "tx %9 %10 %11")
             .arg(problem.Kind == rrTooLong ? QStringLiteral("too long") : QStringLiteral("missing"), what, problem.Name,
                  problem.Where, QString::number(AClientID), rule, QString::number(hits.size()),
                  QString::number(ASession.Run.PartWayAccepted), line.Date)
             .arg(line.Desc.left(60), line.Amount),
         AClassName + QStringLiteral(": ") + AMessage);
    // Set before the card is shown, so the note is in the session whichever button is pressed.
    ASession.Run.StopNote = QStringLiteral("Posting stopped, QuickBooks refused the ") + what + QLatin1Char(' ')
                            + Quoted(problem.Name) + QStringLiteral(". The statement is still queued.");
    DataActivityLine(QStringLiteral("QuickBooks refused the ") + what + QLatin1Char(' ') + Quoted(problem.Name) + QLatin1Char('.'));
    const QString icon = QStringLiteral("TVFIND");
    // No rule is at fault here, so the card only informs and offers no rule to open.
    if (!chosen && !defaultWhat.isEmpty()) {
        PostingInform(ASession.Cards(), title, AClientName, body, QStringLiteral("Got it"), icon, problem.Name, QStringLiteral("rule_problem_default"));
        return true;
    }
    if (!chosen) {
        // Without a rule the page follows from the way of posting: the journal page for a journal
        // client, the deposit page when the place of refusal mentions a deposit, else the debit
        // page.
        const int page = ClientPostsJournal() ? PreflightPageJournal
                         : problem.Where.toUpper().contains(QLatin1String("DEPOSIT")) ? PreflightPageDeposit
                                                                                      : PreflightPageDebit;
        if (PostingAsk(ASession.Cards(), title, AClientName, body, QStringLiteral("Open the rules"), QStringLiteral("Later"), icon, problem.Name,
                    QStringLiteral("rule_problem_no_rule")))
            OpenRulesAtProblem(ASession, AClientID, page, problem.Name, 0);
        return true;
    }
    const int page = chosen->Page;
    const qint64 id = chosen->ID;
    if (PostingAsk(ASession.Cards(), title, AClientName, body, QStringLiteral("Fix this rule"), QStringLiteral("Later"), icon, problem.Name,
                QStringLiteral("rule_problem_rule")))
        OpenRulesAtProblem(ASession, AClientID, page, problem.Name, id);
    return true;
}

// Opens the rules window at a name and, if given, at one rule. Standard exceptions end here as a
// card, so callers need no handler of their own.
void OpenRulesAtProblem(TPostingSession &ASession, qint64 AClientID, int APage, const QString &ASearch, qint64 ARuleID)
{
    try {
        TDataModule1 *dm = DataModule1;
        if (!dm)
            return;
        // Puts the clients table on this client before the window opens; client 0 leaves the
        // current row alone.
        if (AClientID != 0 && dm->Table_Quickbooks->Active())
            dm->Table_Quickbooks->Locate(QStringLiteral("ID"), AClientID);
        const TRulePreflightHooks &hooks = RulePreflightHooks();
        const bool listsRead = ListsClientID() == QString::number(AClientID)
                               && dm->Table_ChartofAccounts->Active() && !dm->Table_ChartofAccounts->IsEmpty();
        // Lists not read and a missing window lead to the same card, which tells the person the
        // way by hand.
        if (!listsRead || !hooks.ShowRulesAtProblem) {
            if (listsRead)
                qInfo("Rules: the rules window is not available here; the person is told to open it from Clients");
            PostingInform(ASession.Cards(), QStringLiteral("Open the rules from Clients"),
                       QStringLiteral("Tavrel needs this client's lists from QuickBooks first"),
                       QStringLiteral("With this client's company file open in QuickBooks, go to Clients, choose the client, "
                                      "click Chart of Accounts Rules and type the name below in the search box."),
                       QStringLiteral("Got it"), QStringLiteral("TVFIND"), ASearch, QStringLiteral("rules_from_clients"));
            return;
        }
        // Rule 0 stands for no particular rule and is passed as an empty text, leaving only the
        // search.
        hooks.ShowRulesAtProblem(APage, ASearch, ARuleID != 0 ? QString::number(ARuleID) : QString());
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        Warn(QStringLiteral("RULE_REF"), QStringLiteral("Fix this rule did not open: ") + ErrorText(e), QString());
        // Tested on the plain message, without the class name that ErrorText puts in front for the
        // log.
        if (IsQBAccessDenied(message)) {
            ASession.Cards().ShowQBAccessDenied();
        } else if (IsQBNotReady(message)) {
            ASession.Cards().ShowQBNotReady(message);
        } else {
            PostingInform(ASession.Cards(), QStringLiteral("The rules did not open"), QString(),
                       QStringLiteral("Open them from Clients, Chart of Accounts Rules, and search for the name shown on the "
                                      "last card."),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"), QString(), QStringLiteral("rules_did_not_open"));
        }
    }
}
