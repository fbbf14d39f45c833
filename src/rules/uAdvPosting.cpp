/*
 * Carries the decision for one bank line, made by a review choice or else by an advanced rule,
 * into the posting. PrepareAdvancedForLine has the line decided and places a temporary row in each
 * open keyword table; the split appliers then work from the match kept beside those rows, so they
 * act only between that call and the removal of the rows. One shared state holds the loaded rules,
 * the open pass, the last answer and the placed rows. Two generation numbers tell when an answer
 * kept for a pass is out of date.
 */
#include "uAdvPosting.h"

#include "uLineChoices.h"
#include "uMatchText.h"
#include "uRuleEngine.h"
#include "uRuleSide.h"
#include "uRuleWalk.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "bridge/uServerLog.h"
#include "platform/uControlsHeld.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uQBO.h"

#include <QJsonDocument>

#include <array>

namespace {

// Longest text that goes into a rule table. A longer account or name makes TooLongForRuleTables
// refuse the match, while the rule name and the WORD are simply cut.
constexpr int kRuleTextMax = 80;
const QString kReviewWord = QStringLiteral("chosen on the review");

// One keyword table's temporary row while it is in place.
struct TPlacedRow
{
    TMemTable *Table = nullptr;
    TBookmark Row;
    TWalkRowsMark Mark;    // the keyword walk's state before the temporary row came
    int CountAfter = 0;    // rows right after it was posted
};

// Everything kept between calls. Match counts only while RowsInPlace is true: RemoveTemporaryRows
// drops the flag but leaves the old match standing, so readers must look at the flag first.
struct TAdvPostingState
{
    std::optional<TAdvPostingTables> Tables;
    TAdvRulesTableSource AdvRulesSource;
    TAdvPostingLog Log;
    TRuleSet Rules;
    bool Loaded = false;
    // Means nothing while Loaded is false, as 0 is also the id CurrentClientId gives when there is
    // no client row.
    TRuleId LoadedClient = 0;
    TRuleMatch Match;
    bool RowsInPlace = false;
    // What an open TAdvancedLinesPass read once for all its lines.
    struct TPassRead
    {
        QString StatementID;
        TRuleId Client = 0;
        bool ClientIsJournal = false;
        // Whether anything can decide a line, while the choices and the rules held stay as they
        // were when it was asked.
        std::optional<bool> Decides;
        std::uint64_t ChoicesGeneration = 0;
        std::uint64_t RulesGeneration = 0;
    };
    std::optional<TPassRead> Pass;
    // Moves on with every change of the rules held or of where they come from.
    std::uint64_t RulesGeneration = 0;
    std::vector<TPlacedRow> Placed;
    // The last line MatchAdvancedForLine decided, for the preflight's split question that follows it
    // for the same line.
    struct TLastAsked
    {
        const TMemTable *Lines = nullptr;
        TRuleId Client = 0;
        int RecNo = 0;
        QString Description;
        Currency Total;
        bool IsCard = false;
        QString BankAccount;
        bool Decided = false;
        TRuleMatch Match;
    } Last;
};

// Built at the first call, so a setter that runs early during start-up already finds it.
TAdvPostingState &PostingState()
{
    static TAdvPostingState state;
    return state;
}

void Log(const QString &level, const QString &message, const QString &details = QString())
{
    const QString category = QStringLiteral("RULES");
    if (PostingState().Log)
        PostingState().Log(level, category, message, details);
    else
        ServerLog(level, category, message, details);
}

// Tables given through SetAdvPostingTables count as a whole: a null pointer among them is not
// filled in from the data module. Without a data module all the pointers stay null, and IsOpen and
// HasRows answer false for them.
TAdvPostingTables Tables()
{
    if (PostingState().Tables)
        return *PostingState().Tables;
    TAdvPostingTables t;
    if (!DataModule1)
        return t;
    t.JournalRules = DataModule1->Table_Rules_Mem;
    t.DepositRules = DataModule1->Table_Deposit_Rules_Mem;
    t.DebitRules = DataModule1->Table_Debit_Rules_Mem;
    t.Clients = DataModule1->Table_Quickbooks;
    t.Checks = DataModule1->Table_Client_Checks;
    t.Tasks = DataModule1->Table_Completed;
    return t;
}

std::array<TMemTable *, 3> RuleTables(const TAdvPostingTables &t)
{
    return {t.JournalRules, t.DepositRules, t.DebitRules};
}

bool IsOpen(TMemTable *table) { return table && table->Active(); }

bool HasRows(TMemTable *table) { return IsOpen(table) && !table->IsEmpty(); }

// The client of the current row of the clients table.
TRuleId CurrentClientId(const TAdvPostingTables &t)
{
    // 0 stands for no client, be it a closed table, an empty one or one without an ID field.
    if (!HasRows(t.Clients))
        return 0;
    TField *id = t.Clients->FindField(QStringLiteral("ID"));
    return id ? id->AsLargeInt() : 0;
}

bool CurrentClientIsJournal(const TAdvPostingTables &t)
{
    if (!HasRows(t.Clients))
        return false;
    TField *journal = t.Clients->FindField(QStringLiteral("GENERAL_JOURNAL"));
    return journal && journal->AsBoolean();
}

// The same three, from the open pass when there is one.
TRuleId ClientOf(const TAdvPostingTables &t)
{
    const auto &pass = PostingState().Pass;
    return pass ? pass->Client : CurrentClientId(t);
}

bool ClientIsJournalOf(const TAdvPostingTables &t)
{
    const auto &pass = PostingState().Pass;
    return pass ? pass->ClientIsJournal : CurrentClientIsJournal(t);
}

QString StatementOf(const TAdvPostingTables &t)
{
    const auto &pass = PostingState().Pass;
    return pass ? pass->StatementID : StatementIdOf(t.Tasks);
}

// Whether the statement has choices, without a copy of its id in a pass.
bool ChoicesHeldFor(const TAdvPostingTables &t)
{
    const auto &pass = PostingState().Pass;
    return pass ? LineChoicesHeld(pass->StatementID) : LineChoicesHeld(StatementIdOf(t.Tasks));
}

// The client is noted as loaded before the read, so one whose rules fail to load counts as having
// none. The warning then comes once rather than for each line, and a new try needs a reset or a
// change of client.
void LoadRulesOfClient(TRuleId clientId)
{
    TAdvPostingState &s = PostingState();
    ++s.RulesGeneration;
    s.Rules.Clear();
    s.Loaded = true;
    s.LoadedClient = clientId;
    try {
        TMemTable *table = s.AdvRulesSource ? s.AdvRulesSource() : nullptr;
        if (table)
            s.Rules.LoadAdvanced(table, clientId);
    } catch (const std::exception &e) {
        s.Rules.Clear();
        Log(QStringLiteral("WARN"), QStringLiteral("advanced rules not loaded at posting"), QString::fromUtf8(e.what()));
    }
}

// Dresses a review choice up as an advanced match with rule id 0, so that the steps after it need
// not tell the two apart. Splits is not touched here; MatchAdvancedForLine hands in a fresh match.
bool ChoiceDecides(TMemTable *lines, const TAdvPostingTables &t, const QString &desc, Currency total, TRuleMatch &match)
{
    TLineChoice choice;
    // The check flag comes from the table the line sits in, not from the card flag of the caller.
    if (!ChoiceForLine(desc, total, lines == t.Checks, StatementOf(t), choice))
        return false;
    match.Kind = TRuleKind::rkAdvanced;
    match.Word = kReviewWord;
    match.Account = choice.Account;
    match.Entity = choice.Entity;
    match.EntityEmpty = choice.EntityEmpty || choice.Entity.isEmpty();
    match.RuleID = 0;
    return true;
}

// --- temporary rows --------------------------------------------------------------------------------

QString PartyColumn(TMemTable &table)
{
    // The columns present tell a vendor table from a customer one. A table with neither gets the
    // customer name, and SetIfPresent then passes over it.
    return table.FindField(QStringLiteral("VENDOR_ACCOUNT")) ? QStringLiteral("VENDOR_ACCOUNT")
                                                             : QStringLiteral("CUSTOMER_ACCOUNT");
}

QString NoPartyColumn(const QString &partyColumn)
{
    return partyColumn == QLatin1String("VENDOR_ACCOUNT") ? QStringLiteral("EMPTY_VENDOR_ACC")
                                                          : QStringLiteral("EMPTY_CUSTOMER_ACC");
}

void SetIfPresent(TMemTable &table, const QString &field, const QVariant &value)
{
    if (TField *f = table.FindField(field))
        f->SetAsVariant(value);
}

// Adds the row through which the keyword walk meets the decision. The order matters: the walk mark
// is taken before the Append, the bookmark and the row count after the Post and before the filter,
// because RemoveFromTable compares against exactly these to see whether the table is still as it
// was left here.
void PlaceRow(TMemTable &table, TRuleId clientId, const TRuleMatch &match, const QString &upperDesc)
{
    const TControlsHeld held(table);
    TPlacedRow placed;
    placed.Table = &table;
    placed.Mark = WalkRowsMark(table);
    const QString party = PartyColumn(table);
    table.Append();
    table.FieldByName(QStringLiteral("ID")).SetAsInteger(TemporaryRuleRowId);
    SetIfPresent(table, QStringLiteral("CLIENT_ID"), QVariant::fromValue(clientId));
    SetIfPresent(table, QStringLiteral("RULE_NAME"), (QStringLiteral("Advanced: ") + match.Word).left(kRuleTextMax));
    // The keyword is the start of the line's own description, so the row fits this line: a
    // description of 95 characters gives a WORD of its first 80.
    table.FieldByName(QStringLiteral("WORD")).SetAsString(upperDesc.left(kRuleTextMax));
    table.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(match.Account);
    SetIfPresent(table, party, match.Entity.left(kRuleTextMax));
    SetIfPresent(table, NoPartyColumn(party), match.EntityEmpty || match.Entity.isEmpty());
    table.Post();
    placed.Row = table.GetBookmark();
    placed.CountAfter = table.RecordCount();
    // Noted before the filter is set. Should the filter fail, the row is already on record and
    // PrepareAdvancedForLine still removes it.
    PostingState().Placed.push_back(placed);
    table.SetFilter(TemporaryRuleFilter());
    table.SetFiltered(true);
    table.First();
}

// Deletes every row with the temporary id (a walk over the table).
void SweepTemporaryRows(TMemTable &table)
{
    // Asked again after each deletion, so several leftover rows go too; the loop ends when none is
    // found.
    while (table.Locate(QStringLiteral("ID"), TemporaryRuleRowId))
        table.Delete();
}

bool IsTemporaryRow(TMemTable &table)
{
    TField *id = table.FindField(QStringLiteral("ID"));
    return id && id->AsLargeInt() == TemporaryRuleRowId;
}

// True when exactly the row placed for this line was removed, so the rows are as before it.
bool RemoveFromTable(TMemTable &table, const TPlacedRow *placed)
{
    const TControlsHeld held(table);
    // Only the filter that PlaceRow set is lifted, known by its text. Any other filter on the
    // table stays.
    if (table.Filtered() && table.Filter() == TemporaryRuleFilter()) {
        table.SetFiltered(false);
        table.SetFilter(QString());
    }
    // The bookmark is used only when the table looks untouched since the row was posted. With 40
    // rows before it, CountAfter is 41; if the count is now 42, the shortcut is dropped and the
    // sweep by id runs instead.
    const bool ownRow = placed && table.RecordCount() == placed->CountAfter && table.BookmarkValid(placed->Row);
    if (ownRow) {
        table.GotoBookmark(placed->Row);
        // The id is checked once more at the bookmark, so this shortcut cannot delete one of the
        // client's real rules.
        if (IsTemporaryRow(table)) {
            table.Delete();
            return true;
        }
    }
    SweepTemporaryRows(table);
    return false;
}

// Visits every open rule table, not just those in Placed, so rows that are not on record are swept
// as well. A failure in one table is logged and the next one still gets its turn.
void RemoveTemporaryRows()
{
    TAdvPostingState &s = PostingState();
    std::vector<std::pair<TMemTable *, TWalkRowsMark>> restored;
    for (TMemTable *table : RuleTables(Tables())) {
        if (!IsOpen(table))
            continue;
        const TPlacedRow *placed = nullptr;
        for (const TPlacedRow &p : s.Placed) {
            if (p.Table == table)
                placed = &p;
        }
        try {
            // True comes back only when the placed row itself was deleted, so placed is not null
            // where its mark is read.
            if (RemoveFromTable(*table, placed))
                restored.emplace_back(table, placed->Mark);
        } catch (const std::exception &e) {
            Log(QStringLiteral("WARN"), QStringLiteral("temporary rule row not removed"),
                      table->objectName() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    s.Placed.clear();
    s.RowsInPlace = false;
    MarkWalkSnapsForCheck();
    // Only tables that lost exactly their placed row are reported as restored, with the mark from
    // before it. A swept table is left out, as other rows may have gone or come there.
    for (const auto &[table, mark] : restored)
        NoteWalkRowsRestored(*table, mark);
}

// Refuses the whole match instead of cutting it, since a shortened account or name could mean a
// different one. Exactly 80 characters still pass.
bool TooLongForRuleTables(const TRuleMatch &match)
{
    if (match.Account.size() <= kRuleTextMax && match.Entity.size() <= kRuleTextMax)
        return false;
    Log(QStringLiteral("WARN"), QStringLiteral("advanced rule not applied at posting: an account or name is longer than 80 characters"),
              match.Account);
    return true;
}

// Match and RowsInPlace are set last, once each open table has its row. They are also set when no
// rule table is open, so the splits of the match can still be applied then.
void PlaceRows(TMemTable *lines, const TRuleMatch &match)
{
    const TAdvPostingTables t = Tables();
    const TRuleId clientId = ClientOf(t);
    const QString upperDesc = UpperAZ(lines->FieldByName(QStringLiteral("Description")).AsString());
    for (TMemTable *table : RuleTables(t)) {
        if (IsOpen(table))
            PlaceRow(*table, clientId, match, upperDesc);
    }
    PostingState().Match = match;
    PostingState().RowsInPlace = true;
    MarkWalkSnapsForCheck();
}

// --- split lines -------------------------------------------------------------------------------------

struct TSingleLine
{
    QString Account, Amount, Memo, Entity;
};

TSingleLine ReadSingle(const TTxnLineAccess &lines)
{
    TSingleLine one;
    one.Account = lines.Account(0);
    one.Amount = lines.Amount(0);
    one.Memo = lines.Memo(0);
    if (lines.Entity)
        one.Entity = lines.Entity(0);
    return one;
}

void WriteLine(const TTxnLineAccess &lines, int i, const QString &account, const QString &amount,
               const QString &memo, const QString &entity)
{
    lines.SetAccount(i, account);
    lines.SetAmount(i, amount);
    lines.SetMemo(i, memo);
    if (lines.SetEntity)
        lines.SetEntity(i, entity);
}

// The count is set first so that each index written below exists. The amounts come from the
// postings, while the memo, and the name where a posting has a blank one, come from the single
// line.
void RewriteLines(const TTxnLineAccess &lines, const QList<TSplitPosting> &postings, const TSingleLine &one)
{
    lines.SetCount(static_cast<int>(postings.size()));
    for (int i = 0; i < postings.size(); ++i) {
        const TSplitPosting &p = postings[i];
        const QString entity = p.Entity.trimmed().isEmpty() ? one.Entity : p.Entity;
        WriteLine(lines, i, p.Account, SplitAmountText(p.Amount), one.Memo, entity);
    }
}

// Back to the single line the posting made; a failure here is logged with the first one.
QString RestoreSingle(const TTxnLineAccess &lines, const TSingleLine &one)
{
    try {
        // Cutting back to one line comes first, so a rewrite that stopped at the second of three
        // lines leaves no half-written ones behind.
        lines.SetCount(1);
        WriteLine(lines, 0, one.Account, one.Amount, one.Memo, one.Entity);
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("; the single line could not be put back: ") + QString::fromUtf8(e.what());
    }
}

// The functions refer to txn, so the result must not outlive it. Entity and SetEntity stay unset,
// which makes WriteLine drop the names of the split postings for these transactions.
TTxnLineAccess ExpenseLines(TiqbExpenseTxn &txn)
{
    TTxnLineAccess a;
    a.Count = [&txn] { return txn.ExpenseCount(); };
    a.SetCount = [&txn](int n) { txn.SetExpenseCount(n); };
    a.Account = [&txn](int i) { return txn.ExpenseAccountName(i); };
    a.Amount = [&txn](int i) { return txn.ExpenseAmount(i); };
    a.Memo = [&txn](int i) { return txn.ExpenseMemo(i); };
    a.SetAccount = [&txn](int i, const QString &v) { txn.SetExpenseAccountName(i, v); };
    a.SetAmount = [&txn](int i, const QString &v) { txn.SetExpenseAmount(i, v); };
    a.SetMemo = [&txn](int i, const QString &v) { txn.SetExpenseMemo(i, v); };
    return a;
}

// Deposit lines carry a name, so Entity and SetEntity are filled in here, and the split names
// reach the transaction. The functions refer to dep and must not outlive it.
TTxnLineAccess DepositLines(TiqbDeposit &dep)
{
    TTxnLineAccess a;
    a.Count = [&dep] { return dep.DepositLineCount(); };
    a.SetCount = [&dep](int n) { dep.SetDepositLineCount(n); };
    a.Account = [&dep](int i) { return dep.DepositLineAccountName(i); };
    a.Amount = [&dep](int i) { return dep.DepositLineAmount(i); };
    a.Memo = [&dep](int i) { return dep.DepositLineMemo(i); };
    a.Entity = [&dep](int i) { return dep.DepositLineEntityName(i); };
    a.SetAccount = [&dep](int i, const QString &v) { dep.SetDepositLineAccountName(i, v); };
    a.SetAmount = [&dep](int i, const QString &v) { dep.SetDepositLineAmount(i, v); };
    a.SetMemo = [&dep](int i, const QString &v) { dep.SetDepositLineMemo(i, v); };
    a.SetEntity = [&dep](int i, const QString &v) { dep.SetDepositLineEntityName(i, v); };
    return a;
}

QString ErrorText(const std::exception &e)
{
    if (const auto *kit = dynamic_cast<const EiqbError *>(&e))
        return kit->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// The review's choice or an advanced rule decides the line (the work of MatchAdvancedForLine), its
// description, total and client read once before.
static bool DecideLine(const TAdvPostingTables &ATables, TMemTable *ALines,
                       const TAdvPostingState::TLastAsked &ALine, TRuleMatch &AMatch);

// The generation moves on because other tables may change whether anything decides a line. Rules
// already loaded stay held until a reset or another client.
void SetAdvPostingTables(const std::optional<TAdvPostingTables> &ATables)
{
    PostingState().Tables = ATables;
    ++PostingState().RulesGeneration;
}

void SetAdvPostingLog(TAdvPostingLog ALog)
{
    PostingState().Log = std::move(ALog);
}

// The new source is asked at the next load; setting it does not read any rules by itself.
void SetPostingAdvRulesSource(TAdvRulesTableSource ASource)
{
    PostingState().AdvRulesSource = std::move(ASource);
    ++PostingState().RulesGeneration;
}

// Reads the line once, lets DecideLine judge it and keeps the question with its answer in Last for
// AdvSplitAccountsForLine. Last is emptied at the start, so an exception on the way leaves no
// older answer behind. A "no" is kept like a "yes", which spares the second question in both
// cases.
bool MatchAdvancedForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount, TRuleMatch &AMatch)
{
    AMatch = TRuleMatch();
    TAdvPostingState::TLastAsked &kept = PostingState().Last;
    kept = {};
    if (!HasRows(ALines))
        return false;
    const TAdvPostingTables tables = Tables();
    TAdvPostingState::TLastAsked line;
    line.Lines = ALines;
    line.Client = ClientOf(tables);
    line.RecNo = ALines->RecNo();
    line.Description = ALines->FieldByName(QStringLiteral("Description")).AsString();
    line.Total = ALines->FieldByName(QStringLiteral("Total")).AsCurrency();
    line.IsCard = AIsCard;
    line.BankAccount = ABankAccount;
    // Kept only once decided: a line whose decision failed is asked again.
    line.Decided = DecideLine(tables, ALines, line, AMatch);
    line.Match = AMatch;
    kept = std::move(line);
    return kept.Decided;
}

namespace {

// The answer of the MatchAdvancedForLine call just before, when it was asked about the same line.
std::optional<bool> LastAnswerFor(TMemTable *lines, bool isCard, const QString &bankAccount, TRuleMatch &match)
{
    // The line is known again by its content as well as its position: if the total in the same row
    // went from 10.00 to 12.00, the kept answer no longer counts. No value means ask again, while
    // false means it was asked and nothing decides.
    const TAdvPostingState::TLastAsked &last = PostingState().Last;
    if (!lines || last.Lines != lines || last.Client != ClientOf(Tables()) || last.RecNo != lines->RecNo()
        || last.IsCard != isCard
        || last.BankAccount != bankAccount
        || last.Description != lines->FieldByName(QStringLiteral("Description")).AsString()
        || last.Total != lines->FieldByName(QStringLiteral("Total")).AsCurrency())
        return std::nullopt;
    match = last.Match;
    return last.Decided;
}

} // namespace

static bool DecideLine(const TAdvPostingTables &ATables, TMemTable *ALines,
                       const TAdvPostingState::TLastAsked &ALine, TRuleMatch &AMatch)
{
    // The review's choice comes before the rules and ends the search, so it overrides a rule that
    // would fit the same line and does not need the rules loaded.
    if (ChoiceDecides(ALines, ATables, ALine.Description, ALine.Total, AMatch))
        return true;
    TAdvPostingState &s = PostingState();
    if (!s.Loaded || s.LoadedClient != ALine.Client)
        LoadRulesOfClient(ALine.Client);
    if (!s.Rules.HasAdvanced())
        return false;
    TRuleTxn txn;
    txn.Description = ALine.Description;
    txn.Total = ALine.Total;
    txn.IsCard = ALine.IsCard;
    txn.BankAccount = ALine.BankAccount;
    const TRuleSide side = RuleSideOfLine(ClientIsJournalOf(ATables), ALine.IsCard, txn.Description, txn.Total);
    AMatch = s.Rules.Match(side, txn);
    // Only an advanced match counts here. Any other kind is wiped below, so that a false return
    // never hands the caller an account from a rule that was not meant to decide.
    if (AMatch.Kind == TRuleKind::rkAdvanced)
        return true;
    AMatch = TRuleMatch();
    return false;
}

namespace {

// Whether anything can decide a line of the statement: the review's choices for it or an advanced
// rule of its client (each loaded when another statement's or client's are held).
bool AskWhetherAnythingDecides(const TAdvPostingTables &t)
{
    if (ChoicesHeldFor(t))
        return true;
    TAdvPostingState &s = PostingState();
    const TRuleId client = ClientOf(t);
    if (!s.Loaded || s.LoadedClient != client)
        LoadRulesOfClient(client);
    return s.Rules.HasAdvanced();
}

// The same, asked once a pass while the choices and rules held stay as they are.
bool AnythingDecides(const TAdvPostingTables &t)
{
    TAdvPostingState &s = PostingState();
    auto &pass = s.Pass;
    if (pass && pass->Decides && pass->ChoicesGeneration == LineChoicesGeneration()
        && pass->RulesGeneration == s.RulesGeneration)
        return *pass->Decides;
    const bool decides = AskWhetherAnythingDecides(t);
    if (pass) {
        pass->Decides = decides;
        // Both numbers are read after the question, which may itself load rules. If loading moves
        // RulesGeneration from 4 to 5, keeping the 4 would make the next line ask all over again.
        pass->ChoicesGeneration = LineChoicesGeneration();
        pass->RulesGeneration = s.RulesGeneration;
    }
    return decides;
}

} // namespace

// The rows of the line before go first, ahead of every return, so its account and splits cannot
// carry over to a line that nothing decides.
void PrepareAdvancedForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount)
{
    if (PostingState().RowsInPlace)
        RemoveTemporaryRows();
    if (!ALines)
        return;
    try {
        // The usual statement: nothing to decide, and no line read for it. The line asked before
        // is forgotten, as a line asked here would replace it.
        if (!AnythingDecides(Tables())) {
            if (PostingState().Last.Lines)
                PostingState().Last = {};
            return;
        }
        TRuleMatch match;
        // A match that is too long ends here as well: no rows are placed, and the line meets the
        // ordinary keyword rows as if no advanced rule had fitted.
        if (!MatchAdvancedForLine(ALines, AIsCard, ABankAccount, match) || TooLongForRuleTables(match))
            return;
        PlaceRows(ALines, match);
    } catch (const std::exception &e) {
        Log(QStringLiteral("WARN"), QStringLiteral("advanced rule not applied at posting"), QString::fromUtf8(e.what()));
        // Placed is looked at too, because RowsInPlace is still false when the second table fails
        // after the first took its row.
        if (PostingState().RowsInPlace || !PostingState().Placed.empty())
            RemoveTemporaryRows();
    }
}

// The values are gathered in a local and moved into the state at the end. A read that fails
// half-way therefore opens no pass, rather than one with a statement but no client.
TAdvancedLinesPass::TAdvancedLinesPass()
{
    const TAdvPostingTables t = Tables();
    TAdvPostingState::TPassRead read;
    try {
        read.StatementID = StatementIdOf(t.Tasks);
        read.Client = CurrentClientId(t);
        read.ClientIsJournal = CurrentClientIsJournal(t);
    } catch (const std::exception &e) {
        // Each line reads them for itself then, and meets the same failure where it always did.
        qInfo("advanced rules at posting: the statement and client not read for the pass: %s", e.what());
        return;
    }
    PostingState().Pass = std::move(read);
}

// There is a single slot for the pass, so an inner pass that ends would close the outer one with
// it.
TAdvancedLinesPass::~TAdvancedLinesPass()
{
    PostingState().Pass.reset();
}

// Starts the posting afresh but keeps what was set from outside: the tables, the rules source and
// the log. An open pass also stays, and its kept answer is out of date through the new generation.
void ResetAdvancedPosting()
{
    TAdvPostingState &s = PostingState();
    ++s.RulesGeneration;
    s.Last = {};
    s.Rules.Clear();
    s.Loaded = false;
    s.LoadedClient = 0;
    ClearKeywordSnaps();
    // Every temporary row goes, also one that an earlier run left behind.
    s.Placed.clear();
    // With Placed already empty there is no bookmark to go by, so each open table is swept by id.
    RemoveTemporaryRows();
    s.Match = TRuleMatch();
}

bool AdvancedRowsInPlace()
{
    return PostingState().RowsInPlace;
}

bool SplitsForPostingLine(const QString &ALineAccount, const QString &AAmountText, QList<TSplitPosting> &APostings)
{
    APostings.clear();
    const TAdvPostingState &s = PostingState();
    if (!s.RowsInPlace || s.Match.Splits.isEmpty())
        return false;
    // The split divides the amount of the rule's own account. A line on another account is left
    // whole, as splitting it would replace an account the rule did not give it. Outer blanks and
    // letter case do not count.
    if (ALineAccount.trimmed().compare(s.Match.Account.trimmed(), Qt::CaseInsensitive) != 0) {
        Log(QStringLiteral("WARN"), QStringLiteral("split not applied: the posting line has another account than the advanced rule"),
                  ALineAccount + QStringLiteral(" / ") + s.Match.Account);
        return false;
    }
    // Text that is no amount becomes zero, and zero has nothing to divide, so both leave the line
    // single.
    const Currency amount = Currency::TryParse(AAmountText.trimmed()).value_or(Currency());
    if (amount == Currency())
        return false;
    // The sign is dropped before dividing: -120.50 is split as 120.50.
    APostings = SplitAmounts(s.Match.Account, s.Match.Entity, s.Match.Splits, amount.Abs());
    return !APostings.isEmpty();
}

// The rewriting flag turns true just before the first write. An error while reading or working out
// the amounts thus leaves the transaction alone, and only a later one puts the single line back.
void ApplyAdvSplitsToLines(const TTxnLineAccess &ALines, const QString &AKind)
{
    TSingleLine one;
    bool rewriting = false;
    try {
        // The split replaces exactly one line; a transaction with none or several is left as it
        // is.
        if (ALines.Count() != 1)
            return;
        one = ReadSingle(ALines);
        QList<TSplitPosting> postings;
        if (!SplitsForPostingLine(one.Account, one.Amount, postings))
            return;
        rewriting = true;
        RewriteLines(ALines, postings, one);
    } catch (const std::exception &e) {
        const QString restored = rewriting ? RestoreSingle(ALines, one) : QString();
        Log(QStringLiteral("ERROR"), QStringLiteral("split lines not applied (%1): %2").arg(AKind, ErrorText(e) + restored));
    }
}

// Checks, card charges and card credits share the expense-line access; the kind text serves only
// the log entry.
void ApplyAdvSplitsToCheck(TiqbCheck &ACheck)
{
    ApplyAdvSplitsToLines(ExpenseLines(ACheck), QStringLiteral("check"));
}

void ApplyAdvSplitsToCardCharge(TiqbCCCharge &ACharge)
{
    ApplyAdvSplitsToLines(ExpenseLines(ACharge), QStringLiteral("card charge"));
}

void ApplyAdvSplitsToCardCredit(TiqbCCCredit &ACredit)
{
    ApplyAdvSplitsToLines(ExpenseLines(ACredit), QStringLiteral("card credit"));
}

void ApplyAdvSplitsToDeposit(TiqbDeposit &ADeposit)
{
    ApplyAdvSplitsToLines(DepositLines(ADeposit), QStringLiteral("deposit"));
}

bool AdvSplitPending()
{
    const TAdvPostingState &s = PostingState();
    return s.RowsInPlace && !s.Match.Splits.isEmpty();
}

// Unlike the desktop appliers this one raises when it fails, so that the caller does not send the
// unsplit lines.
void AdvSplitQBOLinesWith(QJsonArray &ALines, const TQBOAccountIdFunc &AAccountId)
{
    const TAdvPostingState &s = PostingState();
    if (!AdvSplitPending())
        return;
    // SplitQBOLines works on the array itself, so a copy is kept as text. The second try starts
    // from the same lines as the first, and the caller gets them back on failure. Only the array
    // is restored; what the account resolver did stays done.
    const QByteArray saved = QJsonDocument(ALines).toJson(QJsonDocument::Compact);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            SplitQBOLines(ALines, s.Match.Account, s.Match.Entity, AAccountId, s.Match.Splits);
            return;
        } catch (const ESplitAccountMissing &) {
            // Asking again gives the same answer: the caller says which account the line lacks.
            ALines = QJsonDocument::fromJson(saved).array();
            throw;
        } catch (const std::exception &e) {
            Log(QStringLiteral("ERROR"), QStringLiteral("split lines not applied (QuickBooks Online), try %1 of 2: %2")
                          .arg(attempt)
                          .arg(QString::fromUtf8(e.what())),
                      QStringLiteral("rule ") + s.Match.Word);
            ALines = QJsonDocument::fromJson(saved).array();
        }
    }
    // Reached only after two failed tries, with the lines already restored; success and a missing
    // account leave the loop earlier.
    throw EAdvSplitFailed(QStringLiteral("The rule %1 splits this transaction across accounts, and QuickBooks "
                                         "Online did not take the split twice. Tavrel stopped here rather "
                                         "than post the whole amount to one account. Tavrel kept a note of "
                                         "what happened for the Tavrel team.")
                              .arg(UpperAZ(s.Match.Word)));
}

void AdvSplitQBOLines(QJsonArray &ALines, TQBOClient &AClient, const QString &AAccountType)
{
    // Looking up a name may create the account, so this runs only once AdvSplitPending has said
    // yes.
    AdvSplitQBOLinesWith(ALines, [&AClient, &AAccountType](const QString &name) {
        return AClient.FindOrCreateAccount(name, AAccountType, QString());
    });
}

// Uses the answer kept by the MatchAdvancedForLine call before it when that was about the same
// line, and decides the line now otherwise. An account used by two split lines is listed twice. On
// a failure the half-filled list is emptied, so false also covers a line that could not be read.
bool AdvSplitAccountsForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount, QStringList &AAccounts)
{
    AAccounts.clear();
    try {
        TRuleMatch match;
        const std::optional<bool> asked = LastAnswerFor(ALines, AIsCard, ABankAccount, match);
        if (!(asked ? *asked : MatchAdvancedForLine(ALines, AIsCard, ABankAccount, match)))
            return false;
        for (const TSplitLine &split : std::as_const(match.Splits)) {
            const QString account = split.Account.trimmed();
            if (!account.isEmpty())
                AAccounts << account;
        }
    } catch (const std::exception &e) {
        qInfo("split accounts of the line not read: %s", e.what());
        AAccounts.clear();
    }
    return !AAccounts.isEmpty();
}
