/*
 * Matches the lines of a bank or card statement against keyword and advanced rules, writes the
 * winning account into each line, and notes which results deserve a second look. RunRuleCheck
 * drives a full pass: it pulls rule changes, puts the clients cursor on the statement's client,
 * copies the rule tables into memory, builds the rule set, walks the lines and then counts them.
 * The client step must come before matching, and matching is skipped when that client cannot be
 * read. The rule set and notes stay in TRuleCheckState, so ApplyLineChoices can later rewrite
 * single lines from the same rule set without reading rules again. Scope guards keep the grid, the
 * data controls and the before-post handler quiet while lines are written, and RulesTrace records
 * failures that do not stop the pass.
 */
#include "uRuleCheck.h"

#include "uCallIfSet.h"

#include "data/uData.h"
#include "data/uTableFields.h"
#include "quickbooks/uAccountTypes.h"
#include "platform/uFolders.h"
#include "platform/uMemTable.h"
#include "platform/uErrors.h"
#include "rules/uMatchText.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDevice>
#include <QMutex>
#include <QTime>

#include <exception>
#include <typeinfo>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QChar WhySep(0x0001);

// Puts the kind of error before its text. A database error is recognised by dynamic_cast and gives
// its own Message(); other exceptions give what(), read as UTF-8.
QString ExceptionText(const std::exception &e)
{
    QString name = ErrorTypeName(e);
    if (const auto *db = dynamic_cast<const EDatabaseError *>(&e))
        return QStringLiteral("EDatabaseError: ") + db->Message();
    return name + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

// A missing table, a closed or empty one and an unknown field all give the same empty text as a
// blank value, so callers cannot tell these cases apart. Trimming lets a stored "1 " still equal
// the "1" that the credit card tests look for.
QString FieldText(TMemTable *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    const TField *f = table->FindField(QLatin1String(name));
    return f ? f->AsString().trimmed() : QString();
}

bool HasRows(TMemTable *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// Moves the clients cursor to the statement's client; errors dropped (the second read decides).
void MoveToStatementClient(TMemTable *clients, const QString &clientId)
{
    if (!clients || !clients->Active() || clientId.isEmpty())
        return;
    try {
        // The result of Locate is dropped, so a client that is not found raises nothing here.
        // SecondClientRead compares the ids afterwards and acts on a mismatch.
        clients->Locate(QStringLiteral("ID"), clientId);
    } catch (const std::exception &e) {
        RulesTrace(QStringLiteral("client move failed: ") + ExceptionText(e));
    }
}

// Steps 5: the three in-memory copies from the visible rows of the rule tables.
void RefillRuleCopies(TRuleCheckRun &run)
{
    // A failed relink is only traced, and the copies are then filled from whatever rows the source
    // tables show at that moment.
    try {
        CallIfSet(run.RelinkRuleTables);
    } catch (const std::exception &e) {
        RulesTrace(QStringLiteral("rule tables relink failed: ") + ExceptionText(e));
    }
    for (int i = 0; i < RuleSideCount; ++i) {
        TMemTable *mem = run.RulesMem[i];
        TMemTable *src = run.Rules[i];
        if (!mem)
            continue;
        if (!mem->Active())
            mem->Open();
        // Emptied before the source is looked at, so a source that is missing or closed leaves an
        // empty copy instead of rules from an earlier fill.
        mem->EmptyDataSet();
        if (src && src->Active()) {
            TBatchMove move;
            move.Source = src;
            move.Destination = mem;
            move.Execute();
        }
    }
}

void LogEvent(TRuleCheckRun &run, const QString &level, const QString &message, const QString &details)
{
    if (run.LogEvent)
        run.LogEvent(level, QStringLiteral("RULES_CHECK"), message, details);
}

QString Facts(TRuleCheckRun &run)
{
    return run.ClientFacts ? run.ClientFacts() : ClientCheckFacts(run.Queue, run.Clients);
}

// Step 9: the statement's client read once more when the cursor is not on it.
void SecondClientRead(TRuleCheckRun &run, TRuleCheckState &state, const QString &clientId)
{
    // Both tests are needed: CursorOnStatementClient also answers true when the queue is closed or
    // names no client, and that says nothing about whether the clients table has a row to work
    // with.
    if (HasRows(run.Clients) && CursorOnStatementClient(run.Queue, run.Clients))
        return;
    LogEvent(run, QStringLiteral("WARN"), QStringLiteral("statement client not read, reading it again"), Facts(run));
    try {
        ReopenClientsOnceMore(run.ReopenClients, run.Sleep);
        MoveToStatementClient(run.Clients, clientId);
        // The copies were filled while the cursor was not on this client, so they are filled again
        // after the move. An exception from any of the three calls is logged, and the test below
        // then decides by where the cursor really stands.
        RefillRuleCopies(run);
    } catch (const std::exception &e) {
        LogEvent(run, QStringLiteral("ERROR"), QStringLiteral("statement client read again failed"),
                 ExceptionText(e) + QStringLiteral(" | ") + Facts(run));
    }
    if (HasRows(run.Clients) && CursorOnStatementClient(run.Queue, run.Clients)) {
        LogEvent(run, QStringLiteral("INFO"), QStringLiteral("statement client read on the second try"), Facts(run));
        return;
    }
    // This flag stops MatchLines from running and later makes RunRuleCheck call StartNotice,
    // unless a quick save is under way.
    state.ClientMissing = true;
    LogEvent(run, QStringLiteral("ERROR"), QStringLiteral("statement client could not be read"), Facts(run));
}

void LoadKeywordSides(TRuleSet &set, TRuleCheckRun &run)
{
    set.LoadKeyword(TRuleSide::rsJournal, run.RulesMem[SideIndex(TRuleSide::rsJournal)]);
    set.LoadKeyword(TRuleSide::rsDeposit, run.RulesMem[SideIndex(TRuleSide::rsDeposit)]);
    set.LoadKeyword(TRuleSide::rsDebit, run.RulesMem[SideIndex(TRuleSide::rsDebit)]);
}

// Step 12.2 and 12.3: the rule set, with one more read of the advanced rules.
void BuildRuleSet(TRuleCheckRun &run, TRuleCheckState &state, qint64 clientId)
{
    if (!state.RuleSet)
        state.RuleSet = std::make_unique<TRuleSet>();
    TRuleSet &set = *state.RuleSet;
    set.Clear();
    LoadKeywordSides(set, run);
    // With no table and none offered, the keyword rules alone are a complete set. With no table
    // but advanced rules offered, the throw below turns the missing table into a failed read, so
    // it takes the same second try as a read that raised.
    if (!run.AdvRules && !run.AdvRulesOffered)
        return;
    try {
        if (!run.AdvRules)
            throw EDatabaseError(QStringLiteral("the advanced rules table did not open"));
        set.LoadAdvanced(run.AdvRules, clientId);
        return;
    } catch (const std::exception &e) {
        LogEvent(run, QStringLiteral("WARN"), QStringLiteral("advanced rules not read, reading them again"),
                 ExceptionText(e) + QStringLiteral(" | ") + Facts(run));
    }
    try {
        // LoadAdvanced may have stopped partway, so the set is emptied before the second try.
        // Clearing is followed by LoadKeywordSides each time, because the keyword rules have to be
        // loaded again into the emptied set.
        set.Clear();
        LoadKeywordSides(set, run);
        // The reloaded table replaces the one in run, even when it is null, which the next test
        // turns into a failure. Without a reload function the second try reads the same table
        // again.
        if (run.ReloadAdvRules)
            run.AdvRules = run.ReloadAdvRules();
        if (!run.AdvRules)
            throw EDatabaseError(QStringLiteral("the advanced rules table did not open"));
        set.LoadAdvanced(run.AdvRules, clientId);
    } catch (const std::exception &e) {
        // After two failures the pass goes on with keyword rules only. AdvFailed records that the
        // result is incomplete, and RunRuleCheck uses it for the notice.
        set.Clear();
        LoadKeywordSides(set, run);
        state.AdvFailed = true;
        LogEvent(run, QStringLiteral("ERROR"), QStringLiteral("advanced rules could not be read"),
                 ExceptionText(e) + QStringLiteral(" | ") + Facts(run));
    }
}

// Values that hold for the whole statement, read once before the line loop, together with the
// account types, which are read only when an advanced match first needs them.
struct TMatchContext
{
    bool Journal = false;
    bool IsCard = false;
    QString BankAccount;
    // Set after the first attempt, whether or not it worked. While HasTypes is still false, a
    // later advanced match tries the read again, but only the first failure is traced.
    bool TypesTried = false;
    bool HasTypes = false;
    QStringList Types;
};

void NoteLine(TRuleCheckRun &run, TRuleCheckState &state, TMatchContext &ctx, const QString &key,
              TRuleSide side, const TRuleTxn &txn, const TRuleMatch &match)
{
    TRuleCheckNotes &notes = state.Notes;
    if (match.Kind == TRuleKind::rkKeyword) {
        // A keyword found inside a longer word is not enough for a doubt; IsDoubtfulInsideMatch
        // must agree as well. A keyword match with neither this doubt nor a rival leaves no note
        // at all.
        const bool insideDoubt = match.InsideWord && IsDoubtfulInsideMatch(match.Word.trimmed(), match.InsideOf);
        const bool rival = !match.RivalWord.isEmpty();
        if (!insideDoubt && !rival)
            return;
        notes.Doubt.insert(key, RuleDoubtNote(match, insideDoubt));
        notes.Why.insert(key, RuleWhyCode(match));
        if (insideDoubt)
            notes.Inside.insert(key, true);
        // A rival means at least two rules compete, while CountPassingFits leaves out fits found
        // inside a word and may return less. A count of 1 is therefore stored as 2, and a count of
        // 3 stays 3.
        if (rival)
            notes.Multi.insert(key, qMax(2, CountPassingFits(*state.RuleSet, side, txn)));
        return;
    }
    if (match.Kind != TRuleKind::rkAdvanced)
        return;
    if (!ctx.HasTypes && run.AccountTypes) {
        try {
            ctx.Types = run.AccountTypes();
            ctx.HasTypes = true;
        } catch (const std::exception &e) {
            if (!ctx.TypesTried)
                RulesTrace(QStringLiteral("account types not read: ") + ExceptionText(e));
        }
        ctx.TypesTried = true;
    }
    int count = 0;
    const QString note = RuleChosenNote(*state.RuleSet, side, txn, count, ctx.HasTypes ? &ctx.Types : nullptr, match);
    // An advanced rule is noted only when another fitting rule posts to a different account and
    // more than one rule fits. Chosen and Calm are filled together, so they hold the same keys.
    if (note.isEmpty() || count <= 1)
        return;
    notes.Chosen.insert(key, note);
    notes.Calm.insert(key, count);
}

// Step 12: every line matched.
void MatchLines(TRuleCheckRun &run, TRuleCheckState &state, qint64 clientId)
{
    TMemTable &lines = *run.Lines;
    // Order must stay out of the sort while the loop writes it. If the lines were sorted by Order,
    // a posted line could move under the cursor and be skipped or visited twice.
    lines.SetIndexFieldNames(QStringLiteral("Date;Description"));
    BuildRuleSet(run, state, clientId);

    TMatchContext ctx;
    // A missing clients table or a missing General_Journal field counts as not journal, so the
    // side of each line is then chosen without it.
    const TField *journal = run.Clients ? run.Clients->FindField(QStringLiteral("General_Journal")) : nullptr;
    ctx.Journal = journal && journal->AsBoolean();
    ctx.IsCard = FieldText(run.Queue, "CREDITCARD") == QLatin1String("1");
    ctx.BankAccount = run.BankAccount ? run.BankAccount() : QString();

    // Cleared before the loop because notes are added only for lines that need one; a line that is
    // no longer in doubt would otherwise keep its old note.
    state.Notes.Clear();
    state.ChosenAcct.clear();

    const TLineFields f(lines);
    int n = 0;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (++n % 100 == 0)
            CallIfSet(run.KeepAlive);
        TRuleTxn txn;
        txn.Description = f.Description.AsString();
        txn.Total = f.Total.AsCurrency();
        txn.IsCard = ctx.IsCard;
        txn.BankAccount = ctx.BankAccount;
        const TRuleSide side = RuleSideOfLine(ctx.Journal, ctx.IsCard, txn.Description, txn.Total);
        const TRuleMatch match = state.RuleSet->Match(side, txn);
        WriteRuleMatch(lines, f, match);
        // Without a LineKey function the key is the line's position in this Date and Description
        // order, starting at 1.
        const QString key = run.LineKey ? run.LineKey(lines) : QString::number(n);
        QString chosen;
        // A stored choice overwrites the rule match written just above. The continue skips
        // NoteLine, so a line with a chosen account carries no doubt or rival note.
        if (run.FindChoice && run.FindChoice(txn.Description, txn.Total, chosen)) {
            WriteChosenAccount(lines, f, chosen);
            state.ChosenAcct.insert(key, chosen);
            continue;
        }
        NoteLine(run, state, ctx, key, side, txn, match);
    }
    if (!state.Notes.Doubt.isEmpty() && run.TimeNote)
        run.TimeNote(QStringLiteral("RT.Rules in doubt: %1 lines (%2 inside another word)")
                         .arg(state.Notes.Doubt.size())
                         .arg(state.Notes.Inside.size()));
}

// The lines in their default order and the count of lines using rules.
void FinishLinesOrder(TRuleCheckRun &run, TRuleCheckState &state)
{
    TMemTable &lines = *run.Lines;
    lines.SetIndexFieldNames(run.DefaultLineOrder ? run.DefaultLineOrder() : QStringLiteral("Order;Date;Description"));
    const QString filter = lines.Filter();
    try {
        // Order 4 is written for keyword matches, advanced matches and chosen accounts alike, so
        // lines with a chosen account are part of this count. If counting fails, UsingRules keeps
        // the value it had.
        lines.SetFilter(QStringLiteral("Order=4"));
        lines.SetFiltered(true);
        state.UsingRules = lines.RecordCount();
    } catch (const std::exception &e) {
        RulesTrace(QStringLiteral("lines using rules not counted: ") + ExceptionText(e));
    }
    lines.SetFiltered(false);
    lines.SetFilter(filter);
    // Sorting and filtering can leave the cursor anywhere, so it is put on the first line.
    lines.First();
}

// Steps 13 and 14: order, the count of lines using rules, the account types.
void FinishLines(TRuleCheckRun &run, TRuleCheckState &state)
{
    FinishLinesOrder(run, state);

    // Reset before the read, so a failed read leaves HasAccTypes false with an empty list. The
    // flag is what separates a failure from a list that was read and is empty.
    state.HasAccTypes = false;
    state.RowAccTypes.clear();
    if (run.AccountTypes) {
        try {
            state.RowAccTypes = run.AccountTypes();
            state.HasAccTypes = true;
        } catch (const std::exception &e) {
            RulesTrace(QStringLiteral("account types not read: ") + ExceptionText(e));
        }
    }
    state.AccTypeTried.clear();
}

// Detaches the lines table's before-post handler and the data controls; puts both back however
// the pass ends.
class TPassQuiet
{
public:
    // The handler is moved out and emptied, so the posts of the pass do not run it. The run must
    // outlive this object, and run.Lines must stay the same table until Restore.
    explicit TPassQuiet(TRuleCheckRun &run) : FRun(run)
    {
        if (FRun.Lines) {
            FBeforePost = std::move(FRun.Lines->BeforePost);
            FRun.Lines->BeforePost = nullptr;
            FRun.Lines->DisableControls();
        }
        if (FRun.RuleControls)
            FRun.RuleControls(false);
    }
    ~TPassQuiet() { Restore(); }
    // Runs early when the caller needs the controls back before the scope ends, otherwise from the
    // destructor, which also covers an exception. FDone matters because a second run would put
    // back a handler already moved away and call EnableControls once more than DisableControls.
    void Restore()
    {
        if (FDone)
            return;
        FDone = true;
        if (FRun.Lines) {
            FRun.Lines->BeforePost = std::move(FBeforePost);
            FRun.Lines->EnableControls();
        }
        if (FRun.RuleControls)
            FRun.RuleControls(true);
    }

private:
    TRuleCheckRun &FRun;
    TDataSetNotifyEvent FBeforePost;
    bool FDone = false;
};

// Holds the grid frozen for its lifetime. Thaw may be called early, and FThawed then keeps the
// destructor from calling ThawGrid a second time.
class TGridFrozen
{
public:
    explicit TGridFrozen(TRuleCheckRun &run) : FRun(run) { CallIfSet(FRun.FreezeGrid); }
    ~TGridFrozen() { Thaw(); }
    void Thaw()
    {
        if (FThawed)
            return;
        FThawed = true;
        CallIfSet(FRun.ThawGrid);
    }

private:
    TRuleCheckRun &FRun;
    bool FThawed = false;
};

void Progress(TRuleCheckRun &run, const QString &line)
{
    if (run.Progress)
        run.Progress(line);
}

// Step 3: rules other computers added or changed.
void PullOfficeChanges(TRuleCheckRun &run, const QString &clientId)
{
    // Done before pulling, outside the try block, so an exception from it passes on to the caller.
    CallIfSet(run.ResetAdvancedPosting);
    int changed = 0;
    // Both pulls share one try block. If PullNewRules brings 2 changes and PullRuleJournal then
    // raises, changed is still 2 and is reported.
    try {
        if (run.PullNewRules)
            changed += run.PullNewRules();
        if (run.Queue && run.Queue->Active() && run.PullRuleJournal) {
            bool ok = false;
            const qint64 id = clientId.toLongLong(&ok);
            // A client id that is not a whole number is passed as 0.
            changed += run.PullRuleJournal(ok ? id : 0);
        }
    } catch (const std::exception &e) {
        RulesTrace(QStringLiteral("office rule pull failed: ") + ExceptionText(e));
    }
    if (changed > 0)
        Progress(run, QStringLiteral("%1 rule(s) added or changed on other computers in the office.").arg(changed));
}

}   // namespace

QString NoRuleYetText()
{
    return QStringLiteral(" \u2022 No rule yet");
}

bool IsCheckLine(const QString &desc)
{
    return IsCheckDescription(desc);
}

bool IsDepositSideLine(bool isCard, const QString &desc, Currency amount)
{
    if (amount == Currency())
        return false;
    return IsMoneyIn(isCard, desc, amount);
}

void WriteRuleMatch(TMemTable &lines, const TLineFields &fields, const TRuleMatch &match)
{
    lines.Edit();
    TField &order = fields.Order;
    TField &ruleId = fields.RuleId;
    TField &account = fields.Account;
    switch (match.Kind) {
    case TRuleKind::rkKeyword:
        order.SetAsInteger(4);
        ruleId.SetAsString(QString::number(match.RuleID));
        account.SetAsString(match.Account);
        break;
    case TRuleKind::rkAdvanced:
        order.SetAsInteger(4);
        // The minus sign keeps the two kinds of rule apart in one field: keyword rule 12 is stored
        // as "12" and advanced rule 12 as "-12". ShowsMatch compares against the same form, so the
        // two must change together.
        ruleId.SetAsString(QLatin1Char('-') + QString::number(match.RuleID));
        account.SetAsString(match.Account);
        break;
    case TRuleKind::rkNone:
        order.Clear();
        ruleId.Clear();
        account.SetAsString(NoRuleYetText());
        break;
    }
    lines.Post();
}

void WriteChosenAccount(TMemTable &lines, const TLineFields &fields, const QString &account)
{
    lines.Edit();
    fields.Order.SetAsInteger(4);
    // Order 4 with an empty Rule_ID is what marks a chosen account; a matched rule leaves an id
    // here. ApplyLineChoices tests for exactly this pair.
    fields.RuleId.Clear();
    fields.Account.SetAsString(account);
    lines.Post();
}

// Both paragraphs can appear in one note. For the keyword ATM inside TREATMENT the first one reads
// "The rule ATM was found inside the word TREATMENT, so this line may not be for ATM."
QString RuleDoubtNote(const TRuleMatch &match, bool insideDoubtful)
{
    const QString word = match.Word.trimmed();
    QString s = QStringLiteral("\u26A0  Please check this account");
    if (match.InsideWord && insideDoubtful)
        s += CRLF + CRLF + QStringLiteral("The rule ") + word + QStringLiteral(" was found inside the word ") +
             match.InsideOf + QStringLiteral(",") + CRLF + QStringLiteral("so this line may not be for ") + word +
             QStringLiteral(".");
    if (!match.RivalWord.isEmpty())
        s += CRLF + CRLF + QStringLiteral("Two rules fit this line:") + CRLF + word + QStringLiteral("  gives  ") +
             match.Account + CRLF + match.RivalWord.trimmed() + QStringLiteral("  gives  ") + match.RivalAccount;
    s += CRLF + CRLF + QStringLiteral("Double-click the line to see every rule that fits it") + CRLF +
         QStringLiteral("and edit the one you want.");
    return s;
}

QString RuleWhyCode(const TRuleMatch &match)
{
    // A rival wins over the inside-word case, so a match with both gives only the "R" form and its
    // inside word is not recorded. "R" has five parts with the account third, "I" has four with
    // the account last; a reader must look at the first part before taking the others.
    if (!match.RivalWord.isEmpty())
        return QStringList{QStringLiteral("R"), match.Word.trimmed(), match.Account, match.RivalWord.trimmed(),
                           match.RivalAccount}
            .join(WhySep);
    return QStringList{QStringLiteral("I"), match.Word.trimmed(), match.InsideOf, match.Account}.join(WhySep);
}

// Of four fits where one does not pass and another was found inside a word, the result is 2.
int CountPassingFits(const TRuleSet &rules, TRuleSide side, const TRuleTxn &txn)
{
    int n = 0;
    for (const TRuleFit &fit : rules.AllFits(side, txn)) {
        if (fit.Passes && !fit.Inside)
            ++n;
    }
    return n;
}

QString RuleChosenNote(const TRuleSet &rules, TRuleSide side, const TRuleTxn &txn, int &count,
                       const QStringList *typeList, const TRuleMatch &match)
{
    // Stays 0 on each early return, so the caller can rely on count and text agreeing: an empty
    // note comes with 0.
    count = 0;
    if (match.Kind != TRuleKind::rkAdvanced)
        return {};
    const QString matchAcct = match.Account.trimmed();
    int fits = 0;
    int others = 0;
    QString listed;
    for (const TRuleFit &fit : rules.AllFits(side, txn)) {
        if (!fit.Passes || fit.Inside)
            continue;
        ++fits;
        // Rules that post to the same account, ignoring case and outer spaces, still count in fits
        // but are not listed, since picking them would not change the account.
        if (fit.Wins || fit.Account.trimmed().compare(matchAcct, Qt::CaseInsensitive) == 0)
            continue;
        // Counting goes on after the third so the remainder can be told. With six passing fits,
        // namely the winner, one with the same account and four with other accounts, others is 4:
        // three are listed, then "1 more rules also fit.", and count becomes 6.
        if (++others > 3)
            continue;
        // An advanced rule is shown by its name when it has one; keyword rules and unnamed
        // advanced rules are shown by their word.
        const QString name = fit.Kind == TRuleKind::rkAdvanced && !fit.RuleName.trimmed().isEmpty()
                                 ? fit.RuleName.trimmed()
                                 : fit.Word.trimmed();
        const QString acct = fit.Account.trimmed();
        listed += CRLF + name + QStringLiteral(" also fits:  ") + acct;
        const QString type = typeList ? ChartTypeOf(*typeList, acct.toUpper()) : QString();
        if (!type.isEmpty())
            listed += QStringLiteral(" \u00B7 ") + type;
        listed += QLatin1Char('.');
    }
    if (others == 0)
        return {};
    if (others > 3)
        listed += CRLF + QStringLiteral("%1 more rules also fit.").arg(others - 3);

    QString name = match.Word.trimmed();
    const TAdvRule *rule = nullptr;
    // The match carries only the rule's id, so the rule is looked up for its name and its First
    // flag. If it is not found, the matched word serves as the name.
    for (const TAdvRule &r : rules.AdvancedRules(side)) {
        if (r.ID == match.RuleID) {
            rule = &r;
            break;
        }
    }
    if (rule && !rule->Name.trimmed().isEmpty())
        name = rule->Name.trimmed();
    QString start = QStringLiteral("\u2714  Tavrel uses ") + name + QStringLiteral(" for this line.");
    // For a rule marked First, the keyword match is worked out again to see what it would have
    // given. The opening changes to "used before" only when that account differs, because
    // otherwise the order made no difference to the line.
    if (rule && rule->First) {
        const TRuleMatch plain = rules.MatchKeyword(side, UpperAZ(txn.Description));
        if (plain.Kind == TRuleKind::rkKeyword && plain.Account.trimmed().compare(matchAcct, Qt::CaseInsensitive) != 0)
            start = QStringLiteral("\u2714  Chosen rule:  ") + name + QStringLiteral(", used before ") +
                    plain.Word.trimmed() + QStringLiteral(".");
    }
    count = fits;
    return start + listed + CRLF + QStringLiteral("Click %1 rules to change.").arg(fits);
}

// --- the rules trace ----------------------------------------------------------------------------------

namespace {

// Guards the folder and the rotation size, and keeps two trace calls from mixing their rotation
// and writing.
QMutex TraceLock;
QString TraceFolder;
qint64 TraceRotate = 5 * 1024 * 1024;

}   // namespace

QString RulesTraceFile()
{
    QMutexLocker lock(&TraceLock);
    const QString folder = TraceFolder.isEmpty() ? LocalAppDataDir() + QStringLiteral("/Tavrel/Logs") : TraceFolder;
    return folder + QStringLiteral("/rules_trace.log");
}

void SetRulesTraceFolderForTests(const QString &folder, qint64 rotateBytes)
{
    QMutexLocker lock(&TraceLock);
    TraceFolder = folder;
    TraceRotate = rotateBytes > 0 ? rotateBytes : 5 * 1024 * 1024;
}

void RulesTrace(const QString &text)
{
    // The path is fetched before the lock is taken, because RulesTraceFile takes the same lock and
    // a QMutex is not recursive: calling it with the lock held would block forever.
    const QString path = RulesTraceFile();
    QMutexLocker lock(&TraceLock);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return;
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The size is tested before writing, so the file can pass the limit by one entry and is
    // rotated at the next call.
    if (info.exists() && info.size() >= TraceRotate) {
        const QString old = info.absolutePath() + QStringLiteral("/rules_trace.1.log");
        // QFile::rename does not overwrite an existing file, so the older log has to go first.
        // Only one older log is kept.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    QFile f(path);
    // Asked before opening, since opening for append creates the file. It is also true right after
    // a rotation, so the new file gets its owner-only permissions too.
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    if (fresh)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write((QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + text +
             QLatin1Char('\n'))
                .toUtf8());
}

// --- state ------------------------------------------------------------------------------------------------

void TRuleCheckNotes::Clear()
{
    Doubt.clear();
    Inside.clear();
    Why.clear();
    Multi.clear();
    Chosen.clear();
    Calm.clear();
}

TRuleCheckState::TRuleCheckState() = default;
// Defined here, where TRuleSet is a complete type; the header only declares it, and the unique_ptr
// member needs the full type to destroy it.
TRuleCheckState::~TRuleCheckState() = default;

namespace {
std::unique_ptr<TRuleCheckState> TheState;
}

TRuleCheckState &ReviewRuleState()
{
    // Created at the first call and kept from then on. A reference taken earlier is no longer
    // valid after ResetReviewRuleStateForTests.
    if (!TheState)
        TheState = std::make_unique<TRuleCheckState>();
    return *TheState;
}

void ResetReviewRuleStateForTests()
{
    TheState.reset();
}

// --- the statement's client -------------------------------------------------------------------------------

void ReopenClientsOnceMore(const std::function<void()> &reopen, const std::function<void(int ms)> &sleep)
{
    if (!reopen)
        return;
    try {
        // Only a std::exception leads to the second try; anything else thrown passes on at once.
        reopen();
    } catch (const std::exception &) {
        if (sleep)
            sleep(kClientsReopenRetryMs);
        reopen();
    }
}

bool CursorOnStatementClient(TMemTable *queue, TMemTable *clients)
{
    try {
        if (!queue || !queue->Active())
            return true;
        const QString want = FieldText(queue, "CLIENT_ID");
        if (want.isEmpty())
            return true;
        // The ids are compared as trimmed text, not as numbers, so "12" and "012" count as
        // different clients.
        return HasRows(clients) && FieldText(clients, "ID") == want;
    } catch (const std::exception &) {
        return false;   // an unreadable cursor is not on the client
    }
}

QString ClientCheckFacts(TMemTable *queue, TMemTable *clients)
{
    QString s;
    // The text grows piece by piece, so when a read raises, the parts already gathered stay and
    // the error is added behind them.
    try {
        if (queue && queue->Active())
            s += QStringLiteral("statement_client=") + FieldText(queue, "CLIENT_ID");
        if (clients && clients->Active())
            s += QStringLiteral(" cursor_client=") + FieldText(clients, "ID") + QLatin1Char(' ') +
                 FieldText(clients, "Client_Name") + QStringLiteral(" clients=") +
                 QString::number(clients->RecordCount());
    } catch (const std::exception &e) {
        s += QStringLiteral(" (") + ExceptionText(e) + QLatin1Char(')');
    }
    return s;
}

// --- the pass -------------------------------------------------------------------------------------------------

void RunRuleCheck(TRuleCheckRun &run, TRuleCheckState &state)
{
    // Both flags are cleared first because they decide on the notice at the end; a failure from an
    // earlier pass would otherwise raise it again.
    state.ClientMissing = false;
    state.AdvFailed = false;
    TGridFrozen frozen(run);
    if (!run.ReviewVisible)
        CallIfSet(run.ShowActivityWindow);
    Progress(run, QString());
    Progress(run, QStringLiteral("Reading Rules..."));

    const QString clientId = FieldText(run.Queue, "CLIENT_ID");
    PullOfficeChanges(run, clientId);
    // The move comes before RefillRuleCopies because the copies take the rows visible for the
    // current client. The trace is written before the move, while the old id can still be read.
    if (HasRows(run.Clients) && !clientId.isEmpty() && FieldText(run.Clients, "ID") != clientId) {
        RulesTrace(QStringLiteral("client was ") + FieldText(run.Clients, "ID") + QStringLiteral(", moved to ") + clientId);
        MoveToStatementClient(run.Clients, clientId);
    }
    RefillRuleCopies(run);

    const bool isCard = FieldText(run.Queue, "CREDITCARD") == QLatin1String("1");
    if (run.SetCreditCard)
        run.SetCreditCard(isCard ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (run.HeaderCaption)
        run.HeaderCaption(isCard);

    state.UsingRules = 0;
    {
        TPassQuiet quiet(run);
        try {
            if (run.Clients && !run.Clients->Active())
                run.Clients->Open();
        } catch (const std::exception &e) {
            RulesTrace(QStringLiteral("clients table not opened: ") + ExceptionText(e));
        }
        MoveToStatementClient(run.Clients, clientId);
        SecondClientRead(run, state, clientId);
        if (!HasRows(run.Clients))
            Progress(run, QStringLiteral("This client could not be read, so no rules were applied."));
        const auto rows = [](TMemTable *t) { return t && t->Active() ? t->RecordCount() : 0; };
        RulesTrace(QStringLiteral("check: clients=%1 queueClient=%2 rules=%3 debit=%4 deposit=%5 gj=%6 trans=%7")
                       .arg(rows(run.Clients))
                       .arg(clientId)
                       .arg(rows(run.RulesMem[SideIndex(TRuleSide::rsJournal)]))
                       .arg(rows(run.RulesMem[SideIndex(TRuleSide::rsDebit)]))
                       .arg(rows(run.RulesMem[SideIndex(TRuleSide::rsDeposit)]))
                       .arg(FieldText(run.Clients, "General_Journal"))
                       .arg(rows(run.Lines)));
        // When this is false the lines keep the accounts they already had. FinishLines still runs
        // on an open table, so the order and the count stay up to date.
        const bool canMatch = run.Lines && run.Lines->Active() && HasRows(run.Clients) && !state.ClientMissing;
        if (canMatch)
            MatchLines(run, state, FieldText(run.Clients, "ID").toLongLong());
        // Put back before FinishLines, so sorting, counting and the return to the first line
        // happen with the controls and the handler attached again.
        quiet.Restore();
        if (run.Lines && run.Lines->Active())
            FinishLines(run, state);
    }
    Progress(run, QStringLiteral("Rules Applied."));
    CallIfSet(run.AfterMatch);
    RulesTrace(QStringLiteral("  matched=%1 of %2").arg(state.UsingRules).arg(run.Lines && run.Lines->Active() ? run.Lines->RecordCount() : 0));
    // The grid is thawed by hand because RemapRows follows while the guard is still in scope.
    frozen.Thaw();
    CallIfSet(run.RemapRows);
    if (run.InQuickSave)
        return;
    CallIfSet(run.FlushLog);
    if (state.ClientMissing || state.AdvFailed)
        CallIfSet(run.StartNotice);
}

namespace {

// Tests whether the line already holds exactly what WriteRuleMatch would write, so an unchanged
// line needs no edit and post. Any change to the values written there must be made here too.
bool ShowsMatch(const TLineFields &f, const TRuleMatch &m)
{
    const QString order = f.Order.AsString();
    const QString ruleId = f.RuleId.AsString();
    const QString account = f.Account.AsString();
    switch (m.Kind) {
    case TRuleKind::rkKeyword:
        return order == QLatin1String("4") && ruleId == QString::number(m.RuleID) && account == m.Account;
    case TRuleKind::rkAdvanced:
        return order == QLatin1String("4") && ruleId == QLatin1Char('-') + QString::number(m.RuleID) && account == m.Account;
    case TRuleKind::rkNone:
        return order.isEmpty() && ruleId.isEmpty() && account == NoRuleYetText();
    }
    return false;
}

}   // namespace

void ApplyLineChoices(TRuleCheckRun &run, TRuleCheckState &state)
{
    TMemTable *lines = run.Lines;
    // A line that is being edited or inserted takes the table out of browse state, and walking the
    // table then would disturb that edit. The return comes before ChosenAcct is cleared, so the
    // stored choices stay as they were.
    if (!lines || !lines->Active() || lines->IsEmpty() || lines->State() != TDataSetState::dsBrowse)
        return;
    state.ChosenAcct.clear();
    {
        TGridFrozen frozen(run);
        TPassQuiet quiet(run);
        lines->SetIndexFieldNames(QStringLiteral("Date;Description"));
        const TField *journal = run.Clients ? run.Clients->FindField(QStringLiteral("General_Journal")) : nullptr;
        const bool isJournal = journal && HasRows(run.Clients) && journal->AsBoolean();
        const bool isCard = FieldText(run.Queue, "CREDITCARD") == QLatin1String("1");
        const QString bank = run.BankAccount ? run.BankAccount() : QString();
        const TLineFields f(*lines);
        for (lines->First(); !lines->Eof(); lines->Next()) {
            const QString key = run.LineKey ? run.LineKey(*lines) : QString();
            QString chosen;
            if (run.FindChoice && run.FindChoice(f.Description.AsString(), f.Total.AsCurrency(), chosen)) {
                const bool shown = f.Order.AsString() == QLatin1String("4") && f.RuleId.AsString().isEmpty() &&
                                   f.Account.AsString() == chosen;
                if (!shown)
                    WriteChosenAccount(*lines, f, chosen);
                state.ChosenAcct.insert(key, chosen);
                continue;
            }
            // Before the first rule set is built there is nothing to match with, so only lines
            // with a stored choice are handled.
            if (!state.RuleSet)
                continue;
            TRuleTxn txn;
            txn.Description = f.Description.AsString();
            txn.Total = f.Total.AsCurrency();
            txn.IsCard = isCard;
            txn.BankAccount = bank;
            // This is how an undo works: once FindChoice no longer gives an account, the line is
            // matched again and gets its rule's account back, or the "No rule yet" text.
            const TRuleMatch m = state.RuleSet->Match(RuleSideOfLine(isJournal, isCard, txn.Description, txn.Total), txn);
            if (!ShowsMatch(f, m))
                WriteRuleMatch(*lines, f, m);
        }
        // FinishLinesOrder needs the controls back, as in the full pass. The block then ends and
        // thaws the grid before AfterMatch is called.
        quiet.Restore();
        FinishLinesOrder(run, state);
    }
    CallIfSet(run.AfterMatch);
}
