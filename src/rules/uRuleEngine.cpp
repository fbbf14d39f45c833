#include "uRuleEngine.h"

#include "uKeywordScan.h"
#include "uMatchText.h"
#include "uRuleDef.h"
#include "uRuleJson.h"
#include "uRuleSide.h"
#include "uRuleWording.h"

#include "platform/uMemTable.h"

#include <algorithm>
#include <limits>

namespace {

bool IsAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool BoundedBefore(const QString &d, qsizetype at) { return at == 0 || !IsAsciiAlnum(d[at - 1]); }

bool BoundedAfter(const QString &d, qsizetype end) { return end >= d.size() || !IsAsciiAlnum(d[end]); }

bool ContainsAtWordStart(const QString &d, const QString &w)
{
    for (qsizetype at = d.indexOf(w); at >= 0; at = d.indexOf(w, at + 1)) {
        if (BoundedBefore(d, at))
            return true;
    }
    return false;
}

bool ContainsWholeWord(const QString &d, const QString &w)
{
    for (qsizetype at = d.indexOf(w); at >= 0; at = d.indexOf(w, at + 1)) {
        if (BoundedBefore(d, at) && BoundedAfter(d, at + w.size()))
            return true;
    }
    return false;
}

QStringView TrimLeft(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

QStringView TrimRight(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// A text operator on one word; both texts are normalised.
bool TextOpPasses(TCondOp op, bool wordStart, const QString &w, const QString &d)
{
    switch (op) {
    case TCondOp::coContains: return wordStart ? ContainsAtWordStart(d, w) : d.contains(w);
    case TCondOp::coNotContains: return !d.contains(w);
    case TCondOp::coStarts: return TrimLeft(d).startsWith(w);
    case TCondOp::coEnds: return TrimRight(d).endsWith(w);
    case TCondOp::coEquals: return QStringView(d).trimmed() == w;
    case TCondOp::coWord: return ContainsWholeWord(d, w);
    default: return false;
    }
}

// A description condition's words through NormalizeMatchText: its text first, then its
// alternatives that trim to something. Empty for any other condition and for an empty text.
using TCondWords = std::vector<QString>;

TCondWords MatchWords(const TRuleCond &cond)
{
    TCondWords words;
    if (cond.Field != TCondField::cfDesc || cond.UText.isEmpty())
        return words;
    words.reserve(static_cast<size_t>(cond.Alts.size()) + 1);
    words.push_back(NormalizeMatchText(cond.UText));
    for (const QString &alt : cond.Alts) {
        const QString a = alt.trimmed();
        if (!a.isEmpty())
            words.push_back(NormalizeMatchText(a));
    }
    return words;
}

std::vector<TCondWords> CondsWords(const QList<TRuleCond> &conds)
{
    std::vector<TCondWords> words;
    words.reserve(static_cast<size_t>(conds.size()));
    for (const TRuleCond &cond : conds)
        words.push_back(MatchWords(cond));
    return words;
}

// "Does not contain" passes when none of the words occurs, every other operator when one passes.
bool DescCondPasses(const TRuleCond &cond, const TCondWords &words, const QString &d)
{
    if (cond.UText.isEmpty())
        return cond.Op == TCondOp::coNotContains;
    if (cond.Op == TCondOp::coNotContains)
        return std::none_of(words.begin(), words.end(), [&](const QString &w) { return d.contains(w); });
    return std::any_of(words.begin(), words.end(),
                       [&](const QString &w) { return TextOpPasses(cond.Op, cond.WordStart, w, d); });
}

// Every text operator but "does not contain" passes only when one of the condition's words occurs
// in the description (as a plain substring): those words, or nothing when the condition can pass
// without any of them.
const TCondWords *NeededWords(const TRuleCond &cond, const TCondWords &words)
{
    if (cond.Field != TCondField::cfDesc || words.empty())
        return nullptr;
    switch (cond.Op) {
    case TCondOp::coContains:
    case TCondOp::coStarts:
    case TCondOp::coEnds:
    case TCondOp::coEquals:
    case TCondOp::coWord: break;
    default: return nullptr;
    }
    if (std::any_of(words.begin(), words.end(), [](const QString &w) { return w.isEmpty(); }))
        return nullptr;
    return &words;
}

bool AmountCondPasses(const TRuleCond &cond, Currency total)
{
    const Currency a = RoundCentsHalfEven(total.Abs());
    switch (cond.Op) {
    case TCondOp::coEq: return a == cond.Num;
    case TCondOp::coGt: return a > cond.Num;
    case TCondOp::coGte: return a >= cond.Num;
    case TCondOp::coLt: return a < cond.Num;
    case TCondOp::coLte: return a <= cond.Num;
    case TCondOp::coBetween:
        return std::min(cond.Num, cond.Num2) <= a && a <= std::max(cond.Num, cond.Num2);
    default: return false;
    }
}

bool SameAccount(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool AdvancedBefore(const TAdvRule &a, const TAdvRule &b)
{
    return a.Priority != b.Priority ? a.Priority < b.Priority : a.ID < b.ID;
}

// Pauses the table's controls and puts its current row back afterwards, whatever happens.
class TTableWalk
{
public:
    explicit TTableWalk(TMemTable &table) : FTable(table), FMark(table.GetBookmark())
    {
        FTable.DisableControls();
    }
    ~TTableWalk()
    {
        try {
            if (!FMark.IsNull() && FTable.BookmarkValid(FMark))
                FTable.GotoBookmark(FMark);
        } catch (...) {
            // Not getting back to the row is no reason to fail the load.
        }
        FTable.EnableControls();
    }
    TTableWalk(const TTableWalk &) = delete;
    TTableWalk &operator=(const TTableWalk &) = delete;

private:
    TMemTable &FTable;
    TBookmark FMark;
};

bool HasRows(TMemTable *table) { return table && table->Active() && !table->IsEmpty(); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Conditions

namespace {

bool ReadyCondPasses(const TRuleCond &cond, const TCondWords &words, const TRuleTxn &txn, const QString &d)
{
    switch (cond.Field) {
    case TCondField::cfDesc:
        return DescCondPasses(cond, words, d);
    case TCondField::cfAmount:
        return AmountCondPasses(cond, txn.Total);
    case TCondField::cfDir:
        return IsMoneyOut(txn.IsCard, txn.Description, txn.Total) == cond.Flag;
    case TCondField::cfBank: {
        const QString b = UpperAZ(txn.BankAccount.trimmed());
        if (cond.Op == TCondOp::coContains)
            return !cond.UText.isEmpty() && b.contains(cond.UText);
        return b == cond.UText;
    }
    case TCondField::cfCheck:
        return IsCheckDescription(txn.Description) == cond.Flag;
    }
    return false;
}

// An empty list passes; all: every one (stops at the first failure); any: at least one.
bool ReadyCondsPass(const QList<TRuleCond> &conds, const std::vector<TCondWords> &words, bool all,
                    const TRuleTxn &txn, const QString &d)
{
    if (conds.isEmpty())
        return true;
    for (qsizetype i = 0; i < conds.size(); ++i) {
        const bool passes = ReadyCondPasses(conds[i], words[static_cast<size_t>(i)], txn, d);
        if (all && !passes)
            return false;
        if (!all && passes)
            return true;
    }
    return all;
}

} // namespace

bool CondPasses(const TRuleCond &ACond, const TRuleTxn &ATxn, const QString &ANormDesc)
{
    return ReadyCondPasses(ACond, MatchWords(ACond), ATxn, ANormDesc);
}

QString MatchEntity(const TRuleMatch &AMatch)
{
    return AMatch.EntityEmpty ? QString() : AMatch.Entity.trimmed();
}

int PriorityBefore(const QList<TAdvRule> &ARules, TRuleId ABeforeID, TRuleId AMovingID,
                   QList<TPrioChange> &AChanges)
{
    AChanges.clear();
    QList<TAdvRule> others;
    for (const TAdvRule &rule : ARules) {
        if (rule.ID != AMovingID)
            others << rule;
    }
    std::stable_sort(others.begin(), others.end(), AdvancedBefore);

    const auto before = std::find_if(others.begin(), others.end(),
                                     [&](const TAdvRule &r) { return r.ID == ABeforeID; });
    if (before == others.end()) {
        int highest = 0;
        for (const TAdvRule &rule : std::as_const(others))
            highest = std::max(highest, rule.Priority);
        return highest + 10;
    }

    struct TSlot
    {
        TRuleId ID;
        int Old;
        int New;
        bool Mover;
    };
    std::vector<TSlot> slotList;
    const TRuleId moverId = AMovingID < 1 ? std::numeric_limits<TRuleId>::max() : AMovingID;
    bool afterMover = false;
    for (const TAdvRule &rule : std::as_const(others)) {
        if (rule.ID == ABeforeID) {
            slotList.push_back({moverId, rule.Priority, rule.Priority, true});
            afterMover = true;
        }
        slotList.push_back({rule.ID, rule.Priority, afterMover ? rule.Priority + 10 : rule.Priority, false});
    }
    bool increasing = true;
    for (size_t i = 1; i < slotList.size() && increasing; ++i) {
        const TSlot &a = slotList[i - 1];
        const TSlot &b = slotList[i];
        increasing = a.New < b.New || (a.New == b.New && a.ID < b.ID);
    }
    if (!increasing) {
        int next = 10;
        for (TSlot &slot : slotList) {
            slot.New = next;
            next += 10;
        }
    }
    int moverPriority = 0;
    for (const TSlot &slot : slotList) {
        if (slot.Mover)
            moverPriority = slot.New;
        else if (slot.New != slot.Old)
            AChanges << TPrioChange{slot.ID, slot.New};
    }
    return moverPriority;
}

// ---------------------------------------------------------------------------------------------
// TRuleSet

// The advanced rules of one side as matching reads them, in the side's order: each condition's
// words normalised once, and a scan over the words the rules need. A rule whose when-conditions
// can only pass when one of its words occurs in the description (all: one such condition; any:
// every condition such) is tested only on lines where the scan finds one of them; the others are
// tested on every line. A rule that is not tested would have failed its when-conditions, so the
// matches are the same as testing every rule.
struct TRuleSet::TAdvReady
{
    struct TRule
    {
        std::vector<TCondWords> When;
        std::vector<TCondWords> If;
    };
    std::vector<TRule> Rules;
    std::vector<int> Always;        // rules tested on every line, ascending
    std::vector<int> WordRule;      // the rule of each word of the scan
    std::unique_ptr<TKeywordScan> Scan;

    explicit TAdvReady(const QList<TAdvRule> &rules)
    {
        Rules.reserve(static_cast<size_t>(rules.size()));
        QStringList words;
        for (int i = 0; i < rules.size(); ++i) {
            const TAdvRule &rule = rules[i];
            TRule ready{CondsWords(rule.WhenC), CondsWords(rule.IfC)};
            const std::vector<const TCondWords *> needed = Needed(rule, ready.When);
            if (needed.empty())
                Always.push_back(i);
            for (const TCondWords *list : needed) {
                for (const QString &w : *list) {
                    words << w;
                    WordRule.push_back(i);
                }
            }
            Rules.push_back(std::move(ready));
        }
        if (!words.isEmpty())
            Scan = std::make_unique<TKeywordScan>(words);
    }

    // The word lists of which one must occur for the when-conditions to pass; empty when they
    // can pass without any.
    static std::vector<const TCondWords *> Needed(const TAdvRule &rule, const std::vector<TCondWords> &when)
    {
        std::vector<const TCondWords *> needed;
        for (qsizetype i = 0; i < rule.WhenC.size(); ++i) {
            const TCondWords *words = NeededWords(rule.WhenC[i], when[static_cast<size_t>(i)]);
            if (rule.MatchAll && words)
                return {words};
            if (!rule.MatchAll && !words)
                return {};
            if (words)
                needed.push_back(words);
        }
        return rule.MatchAll ? std::vector<const TCondWords *>() : needed;
    }
};

TRuleSet::TRuleSet() = default;
TRuleSet::~TRuleSet() = default;

void TRuleSet::Clear()
{
    for (TRuleSide side : AllRuleSides) {
        FKw[SideIndex(side)].clear();
        FAdv[SideIndex(side)].clear();
        AdvancedChanged(side);
        KeywordsChanged(side);
    }
}

void TRuleSet::LoadKeyword(TRuleSide ASide, TMemTable *AMem)
{
    FKw[SideIndex(ASide)].clear();
    KeywordsChanged(ASide);
    if (!HasRows(AMem))
        return;
    TField &word = AMem->FieldByName(QStringLiteral("WORD"));
    TField &account = AMem->FieldByName(QStringLiteral("ACCOUNT"));
    TField *id = AMem->FindField(QStringLiteral("ID"));
    TField *party = AMem->FindField(SidePartyField(ASide));
    TField *noParty = AMem->FindField(SideEmptyPartyField(ASide));

    QList<TKwRule> rules;
    rules.reserve(AMem->RecordCount());
    {
        TTableWalk walk(*AMem);
        for (AMem->First(); !AMem->Eof(); AMem->Next()) {
            TKwRule rule;
            rule.ID = id ? id->AsLargeInt() : 0;
            rule.Word = word.AsString();
            rule.UWord = NormalizeMatchText(rule.Word);
            rule.Account = account.AsString();
            rule.Entity = party ? party->AsString() : QString();
            rule.EntityEmpty = noParty && noParty->AsBoolean();
            rules << rule;
        }
    }
    FKw[SideIndex(ASide)] = rules;
}

void TRuleSet::LoadAdvanced(TMemTable *AAdv, TRuleId AClientID)
{
    for (TRuleSide side : AllRuleSides) {
        FAdv[SideIndex(side)].clear();
        AdvancedChanged(side);
    }
    if (!HasRows(AAdv))
        return;
    TField &clientId = AAdv->FieldByName(QStringLiteral("CLIENT_ID"));
    TField &sideField = AAdv->FieldByName(QStringLiteral("SIDE"));
    TField &name = AAdv->FieldByName(QStringLiteral("NAME"));
    TField &keyword = AAdv->FieldByName(QStringLiteral("KEYWORD"));
    TField &priority = AAdv->FieldByName(QStringLiteral("PRIORITY"));
    TField &origin = AAdv->FieldByName(QStringLiteral("ORIGIN"));
    TField &def = AAdv->FieldByName(QStringLiteral("DEF"));
    TField *id = AAdv->FindField(QStringLiteral("ID"));
    TField *active = AAdv->FindField(QStringLiteral("ACTIVE"));

    std::array<QList<TAdvRule>, RuleSideCount> loaded;
    {
        TTableWalk walk(*AAdv);
        for (AAdv->First(); !AAdv->Eof(); AAdv->Next()) {
            if (AClientID >= 0 && clientId.AsLargeInt() != AClientID)
                continue;
            if (active && !active->IsNull() && !active->AsBoolean())
                continue;
            TAdvRule rule;
            rule.ID = id ? id->AsLargeInt() : 0;
            rule.ClientID = clientId.AsLargeInt();
            const QString sideText = sideField.AsString();
            if (sideText.isEmpty() || !SideFromLetter(sideText.front(), rule.Side))
                continue;
            rule.Name = name.AsString();
            rule.Keyword = keyword.AsString();
            rule.Priority = priority.IsNull() ? 100 : priority.AsInteger();
            rule.Active = true;
            const QString originText = origin.AsString();
            rule.Origin = originText.isEmpty() ? QLatin1Char('M') : originText.front();
            if (ParseRuleDef(def.AsString(), rule))
                loaded[SideIndex(rule.Side)] << rule;
        }
    }
    FAdv = loaded;
    for (TRuleSide side : AllRuleSides)
        SortAdvanced(side);
}

void TRuleSet::AddAdvanced(const TAdvRule &R)
{
    if (!R.Valid)
        return;
    FAdv[SideIndex(R.Side)] << R;
    SortAdvanced(R.Side);
}

bool TRuleSet::HasAdvanced() const
{
    return std::any_of(FAdv.begin(), FAdv.end(), [](const QList<TAdvRule> &l) { return !l.isEmpty(); });
}

bool TRuleSet::HasAdvanced(TRuleSide ASide) const
{
    return !FAdv[SideIndex(ASide)].isEmpty();
}

int TRuleSet::KeywordCount(TRuleSide ASide) const
{
    return static_cast<int>(FKw[SideIndex(ASide)].size());
}

const QList<TAdvRule> &TRuleSet::AdvancedRules(TRuleSide ASide) const
{
    return FAdv[SideIndex(ASide)];
}

std::vector<int> TRuleSet::AdvancedCandidates(TRuleSide ASide, const QString &ADesc) const
{
    const TAdvReady *ready = Ready(ASide);
    if (!ready)
        return {};
    if (!ready->Scan)
        return ready->Always;
    std::vector<int> cands = ready->Always;
    for (int w : ready->Scan->Find(ADesc))
        cands.push_back(ready->WordRule[static_cast<size_t>(w)]);
    std::sort(cands.begin(), cands.end());
    cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
    return cands;
}

int TRuleSet::DecidingAdvanced(TRuleSide ASide, const TRuleTxn &ATxn, const QString &ADesc,
                               bool &AUsedElse) const
{
    AUsedElse = false;
    const QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
    if (rules.isEmpty())
        return -1;
    const TAdvReady &ready = *Ready(ASide);
    for (int i : AdvancedCandidates(ASide, ADesc)) {
        const TAdvRule &rule = rules[i];
        const TAdvReady::TRule &words = ready.Rules[static_cast<size_t>(i)];
        if (!ReadyCondsPass(rule.WhenC, words.When, rule.MatchAll, ATxn, ADesc))
            continue;
        if (ReadyCondsPass(rule.IfC, words.If, rule.TestAll, ATxn, ADesc))
            return i;
        if (rule.ElseA.Present) {
            AUsedElse = true;
            return i;
        }
    }
    return -1;
}

bool TRuleSet::MatchAdvanced(TRuleSide ASide, const TRuleTxn &ATxn, TRuleMatch &AMatch) const
{
    AMatch = TRuleMatch();
    AMatch.Side = ASide;
    if (!HasAdvanced(ASide))
        return false;
    const QString d = NormalizeMatchText(ATxn.Description);
    bool usedElse = false;
    const int index = DecidingAdvanced(ASide, ATxn, d, usedElse);
    if (index < 0)
        return false;
    const TAdvRule &rule = FAdv[SideIndex(ASide)][index];
    const TRuleAction &action = usedElse ? rule.ElseA : rule.ThenA;
    AMatch.Kind = TRuleKind::rkAdvanced;
    AMatch.RuleID = rule.ID;
    AMatch.Account = action.Account;
    AMatch.Entity = action.Entity;
    AMatch.EntityEmpty = action.NoEntity || action.Entity.isEmpty();
    AMatch.Splits = action.Splits;
    AMatch.Word = rule.Keyword;
    AMatch.RuleName = rule.Name;
    AMatch.UsedElse = usedElse;
    if (rule.IfC.isEmpty())
        AMatch.Why = QStringLiteral("Advanced rule: ") + DescribeConds(rule.WhenC, rule.MatchAll);
    else if (!usedElse)
        AMatch.Why = QStringLiteral("Advanced rule: ") + DescribeConds(rule.IfC, rule.TestAll);
    else
        AMatch.Why = QStringLiteral("Advanced rule, otherwise: not (%1)")
                         .arg(DescribeConds(rule.IfC, rule.TestAll));
    return true;
}

std::vector<int> TRuleSet::KeywordCandidates(TRuleSide ASide, const QString &ADesc) const
{
    const QList<TKwRule> &rules = FKw[SideIndex(ASide)];
    if (rules.isEmpty())
        return {};
    std::shared_ptr<const TKeywordScan> &scan = FScan[SideIndex(ASide)];
    if (!scan) {
        // Trimmed forms: whenever a keyword occurs, its trimmed form does too, so the scan finds a
        // superset of the keywords that can take the line; each is then tested exactly.
        QStringList keys;
        keys.reserve(rules.size());
        for (const TKwRule &rule : rules)
            keys << rule.UWord.trimmed();
        scan = std::make_shared<const TKeywordScan>(keys);
    }
    return scan->Find(ADesc);
}

TRuleSet::TKeywordHit TRuleSet::BestKeywordHit(TRuleSide ASide, const QString &ADesc,
                                               const std::vector<int> &ACands) const
{
    const QList<TKwRule> &rules = FKw[SideIndex(ASide)];
    const TKeywordPick pick =
        PickKeyword(ADesc, ACands, [&rules](int i) -> const QString & { return rules[i].UWord; });
    return TKeywordHit{pick.Index, pick.Pos, pick.Inside};
}

void TRuleSet::FillKeywordMatch(TRuleSide ASide, const QString &ADesc, const std::vector<int> &ACands,
                                const TKeywordHit &AHit, TRuleMatch &AMatch) const
{
    const QList<TKwRule> &rules = FKw[SideIndex(ASide)];
    const TKwRule &rule = rules[AHit.Index];
    AMatch.Kind = TRuleKind::rkKeyword;
    AMatch.RuleID = rule.ID;
    AMatch.Account = rule.Account;
    AMatch.Entity = rule.Entity;
    AMatch.EntityEmpty = rule.EntityEmpty;
    AMatch.Word = rule.Word.trimmed();
    AMatch.Why = QStringLiteral("Keyword rule ") + UpperAZ(AMatch.Word);
    if (AHit.Inside) {
        AMatch.InsideWord = true;
        AMatch.InsideOf = WordAround(ADesc, ADesc.indexOf(rule.UWord) + 1);
    }
    for (int i : ACands) {
        if (i == AHit.Index || WordStartPos(rules[i].UWord, ADesc) == 0
            || SameAccount(rules[i].Account, rule.Account))
            continue;
        AMatch.RivalWord = rules[i].Word.trimmed();
        AMatch.RivalAccount = rules[i].Account;
        break;
    }
}

TRuleMatch TRuleSet::MatchKeyword(TRuleSide ASide, const QString &AUpperDesc) const
{
    TRuleMatch match;
    match.Side = ASide;
    const QString d = NormalizeMatchText(AUpperDesc);
    const std::vector<int> cands = KeywordCandidates(ASide, d);
    const TKeywordHit hit = BestKeywordHit(ASide, d, cands);
    if (hit.Index >= 0)
        FillKeywordMatch(ASide, d, cands, hit, match);
    return match;
}

TRuleMatch TRuleSet::Match(TRuleSide ASide, const TRuleTxn &ATxn) const
{
    TRuleMatch match;
    if (MatchAdvanced(ASide, ATxn, match))
        return match;
    // Descriptions are mostly upper case already: then the text is shared, not copied.
    const QString &desc = ATxn.Description;
    const bool lower = std::any_of(desc.cbegin(), desc.cend(), [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; });
    return MatchKeyword(ASide, lower ? UpperAZ(desc) : desc);
}

QList<TRuleFit> TRuleSet::AllFits(TRuleSide ASide, const TRuleTxn &ATxn) const
{
    const QString d = NormalizeMatchText(ATxn.Description);
    // The matcher's winner, found the way Match finds it.
    bool winnerUsedElse = false;
    const int advWinner = DecidingAdvanced(ASide, ATxn, d, winnerUsedElse);
    const std::vector<int> cands = KeywordCandidates(ASide, d);
    const int kwWinner = advWinner >= 0 ? -1 : BestKeywordHit(ASide, d, cands).Index;

    QList<TRuleFit> winners;
    QList<TRuleFit> others;
    const QList<TAdvRule> &advanced = FAdv[SideIndex(ASide)];
    for (int i : AdvancedCandidates(ASide, d)) {
        const TAdvRule &rule = advanced[i];
        const TAdvReady::TRule &words = Ready(ASide)->Rules[static_cast<size_t>(i)];
        if (!ReadyCondsPass(rule.WhenC, words.When, rule.MatchAll, ATxn, d))
            continue;
        TRuleFit fit;
        fit.Kind = TRuleKind::rkAdvanced;
        fit.RuleID = rule.ID;
        fit.Word = rule.Keyword;
        fit.RuleName = rule.Name;
        if (ReadyCondsPass(rule.IfC, words.If, rule.TestAll, ATxn, d)) {
            fit.Account = rule.ThenA.Account;
            fit.Entity = rule.ThenA.Entity;
            fit.Passes = true;
        } else if (rule.ElseA.Present) {
            fit.Account = rule.ElseA.Account;
            fit.Entity = rule.ElseA.Entity;
            fit.UsedElse = true;
            fit.Passes = true;
        }
        fit.Wins = i == advWinner;
        (fit.Wins ? winners : others) << fit;
    }

    const QList<TKwRule> &keywords = FKw[SideIndex(ASide)];
    const bool anyAtWordStart = std::any_of(cands.begin(), cands.end(), [&](int i) {
        return WordStartPos(keywords[i].UWord, d) > 0;
    });
    for (int i : cands) {
        const TKwRule &rule = keywords[i];
        const bool atWordStart = WordStartPos(rule.UWord, d) > 0;
        if (anyAtWordStart ? !atWordStart : !d.contains(rule.UWord))
            continue;
        TRuleFit fit;
        fit.Kind = TRuleKind::rkKeyword;
        fit.RuleID = rule.ID;
        fit.Word = rule.Word.trimmed();
        fit.Account = rule.Account;
        fit.Entity = rule.EntityEmpty ? QString() : rule.Entity;
        fit.Inside = !atWordStart;
        fit.Passes = true;
        fit.Wins = i == kwWinner;
        (fit.Wins ? winners : others) << fit;
    }
    return winners + others;
}

bool TRuleSet::Fits(TRuleSide ASide, TRuleKind AKind, TRuleId ARuleID, const TRuleTxn &ATxn) const
{
    const QString d = NormalizeMatchText(ATxn.Description);
    if (AKind == TRuleKind::rkAdvanced) {
        const QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
        for (int i = 0; i < rules.size(); ++i) {
            if (rules[i].ID == ARuleID)
                return ReadyCondsPass(rules[i].WhenC, Ready(ASide)->Rules[static_cast<size_t>(i)].When,
                                      rules[i].MatchAll, ATxn, d);
        }
        return false;
    }
    for (const TKwRule &rule : FKw[SideIndex(ASide)]) {
        if (rule.ID == ARuleID)
            return !IsBlankKeyword(rule.UWord) && WordStartPos(rule.UWord, d) > 0;
    }
    return false;
}

bool TRuleSet::KeywordRule(TRuleSide ASide, TRuleId AID, TKwRule &K) const
{
    for (const TKwRule &rule : FKw[SideIndex(ASide)]) {
        if (rule.ID == AID) {
            K = rule;
            return true;
        }
    }
    return false;
}

std::unique_ptr<TRuleSet> TRuleSet::Clone() const
{
    auto copy = std::make_unique<TRuleSet>();
    copy->FKw = FKw;
    copy->FAdv = FAdv;
    copy->FScan = FScan;
    copy->FAdvReady = FAdvReady;
    return copy;
}

void TRuleSet::RemoveKeywords(TRuleSide ASide, const QList<TRuleId> &AIDs)
{
    QList<TKwRule> &rules = FKw[SideIndex(ASide)];
    const qsizetype removed =
        rules.removeIf([&](const TKwRule &rule) { return AIDs.contains(rule.ID); });
    if (removed > 0)
        KeywordsChanged(ASide);
}

void TRuleSet::RemoveAdvanced(TRuleSide ASide, TRuleId AID)
{
    FAdv[SideIndex(ASide)].removeIf([&](const TAdvRule &rule) { return rule.ID == AID; });
    AdvancedChanged(ASide);
}

void TRuleSet::SetPriorities(TRuleSide ASide, const QList<TPrioChange> &AChanges)
{
    QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
    for (const TPrioChange &change : AChanges) {
        for (TAdvRule &rule : rules) {
            if (rule.ID == change.ID)
                rule.Priority = change.Priority;
        }
    }
    SortAdvanced(ASide);
}

QList<int> TRuleSet::ChangedLines(const TRuleSet &AOther, TRuleSide ASide, const QList<TRuleTxn> &ALines) const
{
    QList<int> changed;
    for (int i = 0; i < ALines.size(); ++i) {
        const TRuleMatch mine = Match(ASide, ALines[i]);
        const TRuleMatch theirs = AOther.Match(ASide, ALines[i]);
        if (!SameAccount(mine.Account, theirs.Account)
            || MatchEntity(mine).compare(MatchEntity(theirs), Qt::CaseInsensitive) != 0)
            changed << i;
    }
    return changed;
}

void TRuleSet::SortAdvanced(TRuleSide ASide)
{
    QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
    std::stable_sort(rules.begin(), rules.end(), AdvancedBefore);
    AdvancedChanged(ASide);
}

void TRuleSet::AdvancedChanged(TRuleSide ASide)
{
    FAdvReady[SideIndex(ASide)].reset();
}

const TRuleSet::TAdvReady *TRuleSet::Ready(TRuleSide ASide) const
{
    const QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
    std::shared_ptr<const TAdvReady> &ready = FAdvReady[SideIndex(ASide)];
    if (!ready && !rules.isEmpty())
        ready = std::make_shared<const TAdvReady>(rules);
    return ready.get();
}

void TRuleSet::KeywordsChanged(TRuleSide ASide)
{
    FScan[SideIndex(ASide)].reset();
}
