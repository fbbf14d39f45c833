/*
 * Works out which accounts and names the statement lines would post to, then reports those
 * QuickBooks lacks or holds as inactive. CollectPreflightNeeds walks the lines and records needs
 * from an advanced match, else from the best keyword rule, else from the defaults.
 * FindPreflightProblems takes that list, asks the lookup about each distinct name and merges equal
 * findings into one problem with a row count. Each need carries its source, a rule or a default,
 * and the small functions at the end use it to word the problem and decide which remedies fit. The
 * tables are walked in place, so their position is restored afterwards.
 */
#include "uPreflight.h"

#include "uRuleFields.h"
#include "uMatchText.h"
#include "uRuleSide.h"
#include "uRuleWalk.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <QHash>

#include <array>
#include <memory>

namespace {

// ProblemIsCustomer looks for the word "customer" in this text, so rewording it changes how a
// problem with a default is classed.
const QString kDefaultCustomer = QStringLiteral("default customer");
const QString kDefaultVendor = QStringLiteral("default vendor");
const QString kDefaultIncome = QStringLiteral("default income account");
const QString kDefaultExpense = QStringLiteral("default expense account");

// One row of a keyword rule table as the preflight sees it.
struct TRuleSnap
{
    TRuleId ID = 0;
    QString UWord;     // WORD upper-cased as stored, not trimmed
    QString Word;      // WORD trimmed
    QString Account;
    QString Name;      // the party column; empty when the table has none
    // When set, the rule leaves the party to the default name and the Name field is not used.
    bool Empty = false;
};

// A rule table read once per call, with its keyword index.
struct TRuleTableSnap
{
    QList<TRuleSnap> Rows;
    // Positions in the index are positions in Rows, so the rows must not be reordered or removed
    // once it is built.
    std::unique_ptr<TKwIndex> Index;
};

// What a line of a given table and statement posts to when no rule decides it, and which rules it
// takes.
struct TLineMode
{
    TRuleSide Side = TRuleSide::rsJournal;
    int Page = PreflightPageJournal;
    bool MoneyIn = false;
    QString DefaultName, DefaultNameWhich;
    QString DefaultAccount, DefaultAccountWhich;
};

// Holds a table's row and switches its bound controls off for the length of a scope, so walking
// the rows does not show on screen. The table must outlive the object.
class TKeepPosition
{
public:
    explicit TKeepPosition(TMemTable &table) : FTable(table), FMark(table.GetBookmark()) { FTable.DisableControls(); }
    ~TKeepPosition()
    {
        try {
            // The bookmark is null or no longer valid when there was no row to return to; the
            // table then stays where the walk ended.
            if (!FMark.IsNull() && FTable.BookmarkValid(FMark))
                FTable.GotoBookmark(FMark);
        } catch (const std::exception &e) {
            // An exception leaving a destructor would end the program, so it is logged here. The
            // controls are switched on again after that.
            qInfo("preflight: could not return to the table's row: %s", e.what());
        }
        FTable.EnableControls();
    }
    // A copy would restore the row and enable the controls a second time.
    TKeepPosition(const TKeepPosition &) = delete;
    TKeepPosition &operator=(const TKeepPosition &) = delete;

private:
    TMemTable &FTable;
    TBookmark FMark;
};

// A null, closed or empty table gives no rows but still an index, so callers can ask the index
// without checking for null.
TRuleTableSnap ReadRuleTable(TMemTable *table)
{
    TRuleTableSnap snap;
    if (table && table->Active() && !table->IsEmpty()) {
        // The fields are bound once and then give the values of whichever row the loop stands on.
        const TRuleFields f(*table);
        TKeepPosition keep(*table);
        for (table->First(); !table->Eof(); table->Next()) {
            TRuleSnap row;
            row.ID = f.Id.AsLargeInt();
            const QString stored = f.Word.AsString();
            row.UWord = UpperAZ(stored);
            row.Word = stored.trimmed();
            row.Account = f.Account.AsString();
            row.Name = f.Party.AsString();
            row.Empty = f.EmptyParty.AsBoolean();
            snap.Rows << row;
        }
    }
    QStringList words;
    words.reserve(snap.Rows.size());
    // The words go in the order of Rows, which is what lets a result of the index be used as a row
    // number.
    for (const TRuleSnap &row : std::as_const(snap.Rows))
        words << row.UWord;
    snap.Index = std::make_unique<TKwIndex>(words);
    return snap;
}

// Decides direction, defaults and rule table for one line. Deposits of a bank statement give money
// in, the default customer, the income account and the deposit rules. Deposits of a card give
// money out, the default vendor, the expense account and the debit rules.
TLineMode ModeOf(int lineKind, bool isJournal, bool isCard, bool depositSide, const TPreflightDefaults &d)
{
    TLineMode mode;
    const bool deposits = lineKind == PreflightDeposits;
    mode.MoneyIn = deposits != isCard;
    mode.DefaultName = mode.MoneyIn ? d.Customer : d.Vendor;
    mode.DefaultNameWhich = mode.MoneyIn ? kDefaultCustomer : kDefaultVendor;
    // Journal lines fall back to the expense account even when they are deposits.
    const bool income = !isJournal && deposits && !isCard;
    mode.DefaultAccount = income ? d.Income : d.Expense;
    mode.DefaultAccountWhich = income ? kDefaultIncome : kDefaultExpense;
    // Journal is tested first because it overrides both the kind of line and depositSide. Past it,
    // depositSide counts just for lines that are not deposits.
    if (isJournal) {
        mode.Side = TRuleSide::rsJournal;
        mode.Page = PreflightPageJournal;
    } else if (deposits ? !isCard : depositSide) {
        mode.Side = TRuleSide::rsDeposit;
        mode.Page = PreflightPageDeposit;
    } else {
        mode.Side = TRuleSide::rsDebit;
        mode.Page = PreflightPageDebit;
    }
    return mode;
}

TMemTable *RuleTableOf(TRuleSide side, const TPreflightRuleTables &rules)
{
    switch (side) {
    case TRuleSide::rsJournal: return rules.Journal;
    case TRuleSide::rsDeposit: return rules.Deposit;
    case TRuleSide::rsDebit: return rules.Debit;
    }
    // A null table is fine for the caller, as ReadRuleTable treats it as a table without rules.
    return nullptr;
}

// The line's own texts, shared by its needs.
TPreflightNeed LineNeed(TMemTable &lines, bool moneyIn)
{
    TPreflightNeed need;
    need.MoneyIn = moneyIn;
    // The date may be missing from the table and then stays empty, so it is looked up with
    // FindField and tested for null.
    if (TField *date = lines.FindField(QStringLiteral("Date")))
        need.TxDate = date->AsString();
    need.TxDesc = lines.FieldByName(QStringLiteral("Description")).AsString().trimmed();
    const TField &total = lines.FieldByName(QStringLiteral("Total"));
    // An amount that does not read leaves TxAmt empty. It is there for display, so the line is
    // still checked.
    if (const std::optional<Currency> amount = total.TryAsCurrency())
        need.TxAmt = FormatLineAmount(*amount);
    else
        qInfo("preflight: the amount of a line does not read: '%s'", qPrintable(total.AsString()));
    return need;
}

// DefaultEntityWhich is filled just when the default is used. FindPreflightProblems relies on that
// to tell a default name from one the rule gives.
void SetEntityOrDefault(TPreflightNeed &need, const QString &entity, bool empty, const TLineMode &mode)
{
    if (empty) {
        need.Entity = mode.DefaultName;
        need.DefaultEntityWhich = mode.DefaultNameWhich;
    } else {
        need.Entity = entity;
    }
}

// Adds one need for the matched rule and one more for each split account. The table must still
// stand on the matched line, because SplitAccounts reads from it.
void AddMatchNeeds(TMemTable &lines, const TPreflightNeed &base, const TPreflightMatch &match,
                   const TLineMode &mode, const TPreflightCallbacks &callbacks, QList<TPreflightNeed> &needs)
{
    TPreflightNeed need = base;
    need.Account = match.Account;
    need.RulePage = PreflightPageAdvanced;
    need.RuleID = match.RuleID;
    need.RuleWord = match.Word;
    SetEntityOrDefault(need, match.Entity, match.EntityEmpty, mode);
    needs << need;
    if (!callbacks.SplitAccounts)
        return;
    for (const QString &account : callbacks.SplitAccounts(lines)) {
        // A split starts from base and not from need, so its Entity stays empty and the party is
        // not checked again for every split.
        TPreflightNeed split = base;
        split.Account = account;
        split.RulePage = PreflightPageAdvanced;
        split.RuleID = match.RuleID;
        split.RuleWord = match.Word;
        needs << split;
    }
}

// The description must be upper-cased with UpperAZ, as the stored words are, or the index would
// miss words that differ in case.
TPreflightNeed KeywordOrDefaultNeed(const TPreflightNeed &base, const TRuleTableSnap &rules, const QString &upperDesc,
                                    const TLineMode &mode, bool isJournal)
{
    TPreflightNeed need = base;
    bool inside = false;
    const int best = rules.Index->Best(upperDesc, inside);
    // A negative result means that no keyword matches; 0 is a valid row.
    if (best >= 0) {
        const TRuleSnap &row = rules.Rows[best];
        need.Account = row.Account;
        need.RulePage = mode.Page;
        need.RuleID = row.ID;
        need.RuleWord = row.Word;
        SetEntityOrDefault(need, row.Name, row.Empty, mode);
        return need;
    }
    need.Account = mode.DefaultAccount;
    need.RulePage = PreflightPageDefaults;
    need.RuleID = 0;
    need.DefaultAccountWhich = mode.DefaultAccountWhich;
    // A journal line without a rule gets no party, so its empty Entity is passed over by CheckOne.
    if (!isJournal) {
        need.Entity = mode.DefaultName;
        need.DefaultEntityWhich = mode.DefaultNameWhich;
    }
    return need;
}

// --- problems -------------------------------------------------------------------------------------

struct TProblemSide
{
    TPreflightKind Missing;
    TPreflightKind Inactive;
};

// The problems found so far, by their kind and their name's key: where each is in the list.
using TProblemIndex = QHash<QString, qsizetype>;

// Keeps one problem per kind and name. The first line that needs it supplies date, description and
// amount; later ones raise Rows and may replace the source.
void AddProblem(QList<TPreflightProblem> &problems, TProblemIndex &index, TPreflightKind kind, const QString &name,
                const QString &key, const TPreflightNeed &need, bool fromDefault, const QString &defaultWhich)
{
    // The kind is part of the key, so "ACME" missing as an account and "ACME" missing as a name
    // remain two problems.
    const QString indexKey = QChar(static_cast<char16_t>(kind)) + key;
    if (const auto it = index.constFind(indexKey); it != index.constEnd()) {
        TPreflightProblem &p = problems[*it];
        ++p.Rows;
        if (p.RulePage < 0 && !fromDefault) {
            p.RulePage = need.RulePage;
            p.RuleID = need.RuleID;
            p.RuleWord = need.RuleWord;
            p.DefaultWhich.clear();
        }
        return;
    }
    TPreflightProblem p;
    p.Kind = kind;
    p.Name = name.trimmed();
    p.Rows = 1;
    p.MoneyIn = need.MoneyIn;
    p.TxDate = need.TxDate;
    p.TxDesc = need.TxDesc;
    p.TxAmt = need.TxAmt;
    // A matched rule that leaves its party empty comes here with its own page in the need. The
    // problem still points to the defaults, since that is where the name was taken from.
    if (fromDefault) {
        p.RulePage = PreflightPageDefaults;
        p.DefaultWhich = defaultWhich;
    } else {
        p.RulePage = need.RulePage;
        p.RuleID = need.RuleID;
        p.RuleWord = need.RuleWord;
    }
    // Must come before the append: the size at this moment is the position the new problem will
    // get.
    index.insert(indexKey, problems.size());
    problems << p;
}

// Asks for a name's state once per key and keeps the answer in cache, so a hundred lines with one
// account cost a single lookup. Empty names are skipped, and states other than missing and
// inactive report nothing.
template <typename AskFn>
void CheckOne(const QString &name, QHash<QString, TQBState> &cache, AskFn ask, const TProblemSide &kinds,
              const TPreflightNeed &need, bool fromDefault, const QString &defaultWhich,
              QList<TPreflightProblem> &problems, TProblemIndex &index)
{
    if (name.trimmed().isEmpty())
        return;
    const QString key = PreflightKey(name);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, ask(name));
    if (*it == TQBState::qsMissing)
        AddProblem(problems, index, kinds.Missing, name, key, need, fromDefault, defaultWhich);
    else if (*it == TQBState::qsInactive)
        AddProblem(problems, index, kinds.Inactive, name, key, need, fromDefault, defaultWhich);
}

} // namespace

// Appends to ANeeds without clearing it, so a caller can gather several line tables into one list.
// A null, closed or empty table adds nothing.
void CollectPreflightNeeds(TMemTable *ALines, int ALineKind, bool AIsJournal, bool AIsCard,
                           const TPreflightDefaults &ADefaults, const TPreflightRuleTables &ARules,
                           const TPreflightCallbacks &ACallbacks, QList<TPreflightNeed> &ANeeds)
{
    if (!ALines || !ALines->Active() || ALines->IsEmpty())
        return;
    // A rule table is read when the first line falls through to its side, then reused for the rest
    // of the call. Sides that no line needs are not read.
    std::array<std::unique_ptr<TRuleTableSnap>, RuleSideCount> snaps;
    TKeepPosition keep(*ALines);
    for (ALines->First(); !ALines->Eof(); ALines->Next()) {
        const QString desc = ALines->FieldByName(QStringLiteral("Description")).AsString();
        const QString upperDesc = UpperAZ(desc);
        bool depositSide = false;
        // The callback is asked just where ModeOf uses its answer: lines that are neither deposits
        // nor journal.
        if (ALineKind != PreflightDeposits && !AIsJournal && ACallbacks.IsDepositSide)
            depositSide = ACallbacks.IsDepositSide(AIsCard, desc, ALines->FieldByName(QStringLiteral("Total")).AsCurrency());
        const TLineMode mode = ModeOf(ALineKind, AIsJournal, AIsCard, depositSide, ADefaults);
        const TPreflightNeed base = LineNeed(*ALines, mode.MoneyIn);
        TPreflightMatch match;
        // An advanced match comes before the keyword rules and the defaults, so such a line does
        // not reach them.
        if (ACallbacks.MatchLine && ACallbacks.MatchLine(*ALines, match)) {
            AddMatchNeeds(*ALines, base, match, mode, ACallbacks, ANeeds);
            continue;
        }
        std::unique_ptr<TRuleTableSnap> &snap = snaps[SideIndex(mode.Side)];
        if (!snap)
            snap = std::make_unique<TRuleTableSnap>(ReadRuleTable(RuleTableOf(mode.Side, ARules)));
        ANeeds << KeywordOrDefaultNeed(base, *snap, upperDesc, mode, AIsJournal);
    }
}

// Starts from an empty result, unlike CollectPreflightNeeds. Problems come in the order of the
// needs, with a line's account before its name.
void FindPreflightProblems(const QList<TPreflightNeed> &ANeeds, IPreflightLookup &ALookup,
                           QList<TPreflightProblem> &AProblems)
{
    AProblems.clear();
    // Accounts and names have separate caches because the same text can be known as one and
    // missing as the other.
    QHash<QString, TQBState> accounts;
    QHash<QString, TQBState> names;
    const TProblemSide accountKinds{TPreflightKind::pkMissingAccount, TPreflightKind::pkInactiveAccount};
    const TProblemSide nameKinds{TPreflightKind::pkMissingName, TPreflightKind::pkInactiveName};
    TProblemIndex index;
    for (const TPreflightNeed &need : ANeeds) {
        // Account and name are judged apart: a negative page marks a default account, while a
        // default name is recognised by its DefaultEntityWhich, since a rule can set the account
        // and leave the party open.
        CheckOne(need.Account, accounts, [&](const QString &n) { return ALookup.AccountState(n); }, accountKinds,
                 need, need.RulePage < 0, need.DefaultAccountWhich, AProblems, index);
        CheckOne(need.Entity, names, [&](const QString &n) { return ALookup.NameState(n); }, nameKinds, need,
                 !need.DefaultEntityWhich.isEmpty(), need.DefaultEntityWhich, AProblems, index);
    }
}

// Both the lookup cache and the merging of problems use this key, so " Acme" and "ACME" count as
// one name. Blanks inside the name are kept.
QString PreflightKey(const QString &AName)
{
    return AName.trimmed().toUpper();
}

QString PreflightProblemCaption(const TPreflightProblem &AProblem)
{
    switch (AProblem.Kind) {
    case TPreflightKind::pkMissingAccount: return QStringLiteral("Account not in QuickBooks:  %1").arg(AProblem.Name);
    case TPreflightKind::pkInactiveAccount: return QStringLiteral("Account inactive in QuickBooks:  %1").arg(AProblem.Name);
    case TPreflightKind::pkMissingName: return QStringLiteral("Name not in QuickBooks:  %1").arg(AProblem.Name);
    case TPreflightKind::pkInactiveName: return QStringLiteral("Name inactive in QuickBooks:  %1").arg(AProblem.Name);
    case TPreflightKind::pkWrongType:
        return QStringLiteral("QuickBooks will not take this account on these lines:  %1").arg(AProblem.Name);
    }
    return AProblem.Name;
}

// A default is classed by its text, and the deposit and debit pages by themselves. Journal and
// advanced rules serve both directions, so there the line's MoneyIn decides.
bool ProblemIsCustomer(const TPreflightProblem &AProblem)
{
    if (AProblem.RulePage < 0)
        return AProblem.DefaultWhich.toUpper().contains(QLatin1String("CUSTOMER"));
    if (AProblem.RulePage == PreflightPageDeposit)
        return true;
    if (AProblem.RulePage == PreflightPageDebit)
        return false;
    return AProblem.MoneyIn;
}

QString FormatLineAmount(Currency AAmount)
{
    // Rounding comes before the sign test, so -0.004 becomes 0 and is shown without a minus.
    const Currency cents = AAmount.RoundTo(2);
    const QString text = QLatin1Char('$') + TLocaleService::FormatNumber(cents.Abs(), 2);
    // U+2011 is a hyphen that does not break, which keeps the sign and the amount on one line. It
    // stands before the dollar sign.
    return cents < Currency() ? QChar(0x2011) + text : text;
}

bool IsMissingPreflightKind(TPreflightKind AKind)
{
    return AKind == TPreflightKind::pkMissingAccount || AKind == TPreflightKind::pkMissingName;
}

bool CanFixInRule(const TPreflightProblem &AProblem)
{
    // The keyword pages are tested as a range, so their numbers must stay together from the
    // journal page to the debit page. Inactive names are not offered this way.
    const bool keywordPage = AProblem.RulePage >= PreflightPageJournal && AProblem.RulePage <= PreflightPageDebit;
    return keywordPage && (IsMissingPreflightKind(AProblem.Kind) || AProblem.Kind == TPreflightKind::pkWrongType);
}

bool CanCreateInQuickBooks(const TPreflightProblem &AProblem)
{
    const QString name = AProblem.Name.trimmed();
    if (name.isEmpty())
        return false;
    // The limit of 31 characters applies to the last part of an account path. "Office:Supplies" is
    // measured as "Supplies", 8 characters; without a colon lastIndexOf gives -1 and the whole
    // name is measured.
    if (AProblem.Kind == TPreflightKind::pkMissingAccount)
        return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1).trimmed().size() < 32;
    // Names have no path here, so the whole trimmed text counts, up to 41 characters.
    if (AProblem.Kind == TPreflightKind::pkMissingName)
        return name.size() < 42 && !name.contains(QLatin1Char('?'));
    return false;
}
