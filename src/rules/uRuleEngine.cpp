#include "uRuleEngine.h"

#include "uKeywordScan.h"
#include "uMatchText.h"
#include "uRuleDef.h"
#include "uRuleJson.h"
#include "uRuleSide.h"
#include "uRuleWording.h"

#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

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
    return QStringView(a).trimmed().compare(QStringView(b).trimmed(), Qt::CaseInsensitive) == 0;
}

// Numbers accounts so that two have the same number exactly when SameAccount finds them the same:
// an account's key is what that compares, the account trimmed and each of its characters case
// folded (a surrogate pair as its one character, in place of its second half).
class TAccountClasses
{
public:
    int Of(const QString &account)
    {
        const auto known = FExact.constFind(account);
        if (known != FExact.cend())
            return *known;
        std::u32string key;
        const QStringView trimmed = QStringView(account).trimmed();
        key.reserve(static_cast<size_t>(trimmed.size()));
        char32_t last = 0;
        for (const QChar c : trimmed) {
            const char32_t unit = c.unicode();
            const char32_t ucs4 = QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)
                                      ? QChar::surrogateToUcs4(static_cast<char16_t>(last), static_cast<char16_t>(unit))
                                      : unit;
            last = unit;
            key.push_back(QChar::toCaseFolded(ucs4));
        }
        const int number = FFolded.try_emplace(std::move(key), static_cast<int>(FFolded.size())).first->second;
        FExact.insert(account, number);
        return number;
    }

private:
    QHash<QString, int> FExact;
    std::unordered_map<std::u32string, int> FFolded;
};

// Asks for memory that is about to be read (a hint: it changes nothing).
void WarmUp(const void *at, size_t size)
{
    const char *const first = static_cast<const char *>(at);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(first + offset);
    __builtin_prefetch(first + size - 1);
}

// Asks for the shared block of a text, which a copy of it writes.
void WarmUp(const QString &text)
{
    // (Qt gives the block only through the string's non-const accessor; nothing is changed.)
    if (const auto *block = const_cast<QString &>(text).data_ptr().d_ptr())
        __builtin_prefetch(block);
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
            LogSwallowed("uRuleEngine: back to the row");   // not getting back is no reason to fail the load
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

// The one scan of a side: its keywords trimmed (keys 0 .. KeywordCount - 1, in row order), then
// the words its advanced rules needed when it was made. Made once after a load, with what a keyword
// match names of each keyword, so that no match trims or upper-cases a keyword again, nor reads its
// row. Rules removed
// or changed later keep it: the set maps its keyword keys to the rules left (see FKeyRule), and an
// advanced rule whose words it lacks is tested on every line (see TAdvReady).
struct TRuleSet::TSideScan
{
    int KeywordCount = 0;
    QStringList Keys;      // the scan's keys: each keyword normalised and trimmed, then the words
    QStringList Words;     // each keyword normalised (UWord): with spaces around it, it is tested
                           // on its own
    QHash<QString, int> AdvKeys;   // the key of each advanced rules' word
    // What the pick and the rival check of a line ask of each keyword key, in one small list so
    // that a line's many keys found cost no read of their strings or rows: its shape, and the
    // class of its rule's account (equal for accounts that are the same trimmed and case-blind, as
    // SameAccount compares them).
    struct TKeyFacts
    {
        TKeyShape Shape;
        int Account = 0;
    };
    std::vector<TKeyFacts> Facts;
    // What a match names of each keyword, side by side: a statement's lines each name another
    // keyword of thousands, and the match reads one record of it rather than its row and two lists.
    struct TKeyMatch
    {
        QString Word;           // as stored, trimmed
        mutable QString Why;    // "Keyword rule " and the word upper-cased, made when a match first
                                // names it (a load of many keywords need not make them all); main
                                // thread only, as the rule set
        QString Account;
        QString Entity;
        TRuleId ID = 0;
        bool EntityEmpty = false;
    };
    std::vector<TKeyMatch> Matches;
    std::unique_ptr<TKeywordScan> Scan;

    TSideScan(const QList<TKwRule> &keywords, const QStringList &advWords)
        : KeywordCount(static_cast<int>(keywords.size()))
    {
        Keys.reserve(keywords.size() + advWords.size());
        Words.reserve(keywords.size());
        Facts.reserve(static_cast<size_t>(keywords.size()));
        Matches.reserve(static_cast<size_t>(keywords.size()));
        TAccountClasses classes;
        for (const TKwRule &rule : keywords) {
            // Whenever a keyword occurs, its trimmed form does too; one with spaces around it is
            // then tested exactly.
            Keys << rule.UWord.trimmed();
            Words << rule.UWord;
            Facts.push_back({{Keys.back().size(), Keys.back().size() != rule.UWord.size()}, classes.Of(rule.Account)});
            Matches.push_back({rule.Word.trimmed(), QString(), rule.Account, rule.Entity, rule.ID, rule.EntityEmpty});
        }
        for (const QString &word : advWords) {
            AdvKeys.insert(word, static_cast<int>(Keys.size()));
            Keys << word;
        }
        Scan = std::make_unique<TKeywordScan>(Keys);
    }
};

// The advanced rules of one side as matching reads them, in the side's order: each condition's
// words normalised once, and the words the rules need. A rule whose when-conditions can only pass
// when one of its words occurs in the description (all: one such condition; any: every condition
// such) is tested only on lines where the side's scan finds one of them; the others, and those
// with a word the scan was made without, are tested on every line. A rule that is not tested would
// have failed its when-conditions, so the matches are the same as testing every rule.
struct TRuleSet::TAdvReady
{
    struct TRule
    {
        std::vector<TCondWords> When;
        std::vector<TCondWords> If;
        // The reason a match gives, by its then and its otherwise action: made when a match first
        // names the rule. Main thread only, as the rule set.
        mutable std::array<QString, 2> Why;
    };
    std::vector<TRule> Rules;
    std::vector<int> Always;                   // rules tested on every line, ascending
    int Unscanned = 0;                         // of them, those with a word the scan lacks
    std::vector<std::vector<int>> WordRules;   // for each advanced key of the scan, the rules
                                               // (ascending) that need its word

    TAdvReady(const QList<TAdvRule> &rules, const TSideScan *scan)
    {
        Rules.reserve(static_cast<size_t>(rules.size()));
        if (scan)
            WordRules.resize(static_cast<size_t>(scan->Keys.size() - scan->KeywordCount));
        for (int i = 0; i < rules.size(); ++i) {
            TRule ready{CondsWords(rules[i].WhenC), CondsWords(rules[i].IfC), {}};
            const std::vector<const TCondWords *> needed = Needed(rules[i], ready.When);
            std::vector<int> keys;
            bool scanned = scan != nullptr;
            for (const TCondWords *list : needed) {
                for (const QString &w : *list) {
                    const int key = scanned ? scan->AdvKeys.value(w, -1) : -1;
                    scanned = key >= 0;
                    keys.push_back(key);
                }
            }
            if (needed.empty() || !scanned) {
                Always.push_back(i);
                Unscanned += !needed.empty();
            } else {
                for (const int key : keys) {
                    std::vector<int> &of = WordRules[static_cast<size_t>(key - scan->KeywordCount)];
                    if (of.empty() || of.back() != i)
                        of.push_back(i);
                }
            }
            Rules.push_back(std::move(ready));
        }
    }

    // The words the rules need, sorted, each once: those a new scan is made with.
    static QStringList ScanWords(const QList<TAdvRule> &rules)
    {
        std::vector<QString> words;
        for (const TAdvRule &rule : rules) {
            const std::vector<TCondWords> when = CondsWords(rule.WhenC);
            for (const TCondWords *list : Needed(rule, when))
                words.insert(words.end(), list->begin(), list->end());
        }
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        return QStringList(words.begin(), words.end());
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

// One line as the matcher reads it: its description normalised once and the places of every key
// of the side's scan in it (keywords first, ascending; of removed keywords none).
struct TRuleSet::TLineScan
{
    QString Desc;
    const TSideScan *Side = nullptr;
    const std::vector<int> *KeyRule = nullptr;   // keyword key -> rule (null: the same index)
    std::vector<TKeyPlace> Found;
    size_t KeywordsFound = 0;   // Found[0 .. KeywordsFound) are keywords, the rest advanced words

    // The list of places is one a line before took and gave back when it was done, so that a
    // statement's lines make it once rather than once a line.
    TLineScan()
    {
        if (!Spare().empty()) {
            Found = std::move(Spare().back());
            Spare().pop_back();
        }
    }
    ~TLineScan()
    {
        if (Found.capacity() > 0 && Spare().size() < 4) {
            Found.clear();
            Spare().push_back(std::move(Found));
        }
    }
    TLineScan(TLineScan &&) = default;
    TLineScan &operator=(TLineScan &&) = delete;
    TLineScan(const TLineScan &) = delete;
    TLineScan &operator=(const TLineScan &) = delete;

    int RuleOf(int key) const { return KeyRule ? (*KeyRule)[static_cast<size_t>(key)] : key; }

private:
    static std::vector<std::vector<TKeyPlace>> &Spare()
    {
        thread_local std::vector<std::vector<TKeyPlace>> spare;
        return spare;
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
    // Many rules post to the same few accounts and names: each text is kept once, which every match
    // that names it then copies from memory it has read before.
    QSet<QString> texts;
    const auto shared = [&texts](QString text) { return *texts.insert(std::move(text)); };
    {
        TTableWalk walk(*AMem);
        for (AMem->First(); !AMem->Eof(); AMem->Next()) {
            TKwRule rule;
            rule.ID = id ? id->AsLargeInt() : 0;
            rule.Word = word.AsString();
            rule.UWord = NormalizeMatchText(rule.Word);
            rule.Account = shared(account.AsString());
            rule.Entity = party ? shared(party->AsString()) : QString();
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

TRuleSet::TLineScan TRuleSet::ScanLine(TRuleSide ASide, const QString &ADescription) const
{
    TLineScan line;
    line.Desc = NormalizeMatchText(ADescription);
    // The advanced rules made ready first: that may make the scan again, which the line then uses.
    Ready(ASide);
    line.Side = SideScan(ASide);
    if (!line.Side)
        return line;
    line.Side->Scan->FindPlaces(line.Desc, line.Found);
    const int keywords = line.Side->KeywordCount;
    line.KeyRule = FKeyRule[SideIndex(ASide)].get();
    if (line.KeyRule) {
        // The keywords removed since the scan was made are not there.
        std::erase_if(line.Found, [&line, keywords](const TKeyPlace &p) { return p.Key < keywords && line.RuleOf(p.Key) < 0; });
    }
    line.KeywordsFound = static_cast<size_t>(
        std::partition_point(line.Found.begin(), line.Found.end(), [keywords](const TKeyPlace &p) { return p.Key < keywords; })
        - line.Found.begin());
    return line;
}

std::vector<int> TRuleSet::AdvancedCandidates(TRuleSide ASide, const TLineScan &ALine) const
{
    const TAdvReady *ready = Ready(ASide);
    if (!ready)
        return {};
    std::vector<int> cands = ready->Always;
    if (ALine.Found.size() == ALine.KeywordsFound)
        return cands;
    for (size_t i = ALine.KeywordsFound; i < ALine.Found.size(); ++i) {
        const std::vector<int> &rules = ready->WordRules[static_cast<size_t>(ALine.Found[i].Key - ALine.Side->KeywordCount)];
        cands.insert(cands.end(), rules.begin(), rules.end());
    }
    std::sort(cands.begin(), cands.end());
    cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
    return cands;
}

int TRuleSet::DecidingAdvanced(TRuleSide ASide, const TRuleTxn &ATxn, const TLineScan &ALine, bool &AUsedElse) const
{
    AUsedElse = false;
    const QList<TAdvRule> &rules = FAdv[SideIndex(ASide)];
    if (rules.isEmpty())
        return -1;
    const TAdvReady &ready = *Ready(ASide);
    for (int i : AdvancedCandidates(ASide, ALine)) {
        const TAdvRule &rule = rules[i];
        const TAdvReady::TRule &words = ready.Rules[static_cast<size_t>(i)];
        if (!ReadyCondsPass(rule.WhenC, words.When, rule.MatchAll, ATxn, ALine.Desc))
            continue;
        if (ReadyCondsPass(rule.IfC, words.If, rule.TestAll, ATxn, ALine.Desc))
            return i;
        if (rule.ElseA.Present) {
            AUsedElse = true;
            return i;
        }
    }
    return -1;
}

bool TRuleSet::AdvancedMatch(TRuleSide ASide, const TRuleTxn &ATxn, const TLineScan &ALine, TRuleMatch &AMatch) const
{
    if (!HasAdvanced(ASide))
        return false;
    bool usedElse = false;
    const int index = DecidingAdvanced(ASide, ATxn, ALine, usedElse);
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
    QString &why = Ready(ASide)->Rules[static_cast<size_t>(index)].Why[usedElse ? 1 : 0];
    if (why.isEmpty()) {
        if (rule.IfC.isEmpty())
            why = QStringLiteral("Advanced rule: ") + DescribeConds(rule.WhenC, rule.MatchAll);
        else if (!usedElse)
            why = QStringLiteral("Advanced rule: ") + DescribeConds(rule.IfC, rule.TestAll);
        else
            why = QStringLiteral("Advanced rule, otherwise: not (%1)").arg(DescribeConds(rule.IfC, rule.TestAll));
    }
    AMatch.Why = why;
    return true;
}

void TRuleSet::KeywordMatch(TRuleSide, const TLineScan &ALine, TRuleMatch &AMatch) const
{
    if (!ALine.Side || ALine.KeywordsFound == 0)
        return;
    const TSideScan &scan = *ALine.Side;
    const QString &d = ALine.Desc;
    const std::span<const TKeyPlace> found(ALine.Found.data(), ALine.KeywordsFound);
    const auto wordAt = [&scan](int key) -> const QString & { return scan.Words[key]; };
    const TKeywordPick pick = PickKeyword(
        d, found, wordAt, [&scan](int key) -> const QString & { return scan.Keys[key]; },
        [&scan](int key) -> const TKeyShape & { return scan.Facts[static_cast<size_t>(key)].Shape; });
    if (pick.Index < 0)
        return;
    // A keyword removed since the scan was made is not found, so the record is that of a rule the
    // side still holds. The first other keyword at a word start that posts elsewhere is its rival.
    const TSideScan::TKeyMatch &rule = scan.Matches[static_cast<size_t>(pick.Index)];
    WarmUp(&rule, sizeof rule);
    const int account = scan.Facts[static_cast<size_t>(pick.Index)].Account;
    const TSideScan::TKeyMatch *rival = nullptr;
    for (const TKeyPlace &place : found) {
        const TSideScan::TKeyFacts &facts = scan.Facts[static_cast<size_t>(place.Key)];
        if (facts.Account != account && WordStartOfPlace(place, facts.Shape, wordAt, d) > 0) {
            rival = &scan.Matches[static_cast<size_t>(place.Key)];
            WarmUp(rival, sizeof *rival);
            break;
        }
    }
    // The records and then their texts asked for all at once: each copy of a text that a line
    // names marks it shared, and those marks wait for one another.
    for (const QString *text : std::initializer_list<const QString *>{&rule.Word, &rule.Why, &rule.Account, &rule.Entity})
        WarmUp(*text);
    if (rival) {
        WarmUp(rival->Word);
        WarmUp(rival->Account);
    }
    AMatch.Kind = TRuleKind::rkKeyword;
    AMatch.RuleID = rule.ID;
    AMatch.Account = rule.Account;
    AMatch.Entity = rule.Entity;
    AMatch.EntityEmpty = rule.EntityEmpty;
    AMatch.Word = rule.Word;
    if (rule.Why.isEmpty())
        rule.Why = QStringLiteral("Keyword rule ") + UpperAZ(rule.Word);
    AMatch.Why = rule.Why;
    if (pick.Inside) {
        AMatch.InsideWord = true;
        AMatch.InsideOf = WordAround(d, pick.At);
    }
    if (rival) {
        AMatch.RivalWord = rival->Word;
        AMatch.RivalAccount = rival->Account;
    }
}

TRuleMatch TRuleSet::MatchKeyword(TRuleSide ASide, const QString &AUpperDesc) const
{
    TRuleMatch match;
    match.Side = ASide;
    if (!FKw[SideIndex(ASide)].isEmpty())
        KeywordMatch(ASide, ScanLine(ASide, AUpperDesc), match);
    return match;
}

TRuleMatch TRuleSet::Match(TRuleSide ASide, const TRuleTxn &ATxn) const
{
    // One normalisation and one scan serve both kinds of rule.
    TRuleMatch match;
    match.Side = ASide;
    const TLineScan line = ScanLine(ASide, ATxn.Description);
    if (!AdvancedMatch(ASide, ATxn, line, match))
        KeywordMatch(ASide, line, match);
    return match;
}

QList<TRuleFit> TRuleSet::AllFits(TRuleSide ASide, const TRuleTxn &ATxn) const
{
    const TLineScan line = ScanLine(ASide, ATxn.Description);
    const QString &d = line.Desc;
    // The matcher's winner, found the way Match finds it.
    bool winnerUsedElse = false;
    const int advWinner = DecidingAdvanced(ASide, ATxn, line, winnerUsedElse);
    const QList<TKwRule> &keywords = FKw[SideIndex(ASide)];
    const std::span<const TKeyPlace> found(line.Found.data(), line.KeywordsFound);
    const auto wordAt = [&line](int key) -> const QString & { return line.Side->Words[key]; };
    const auto keyAt = [&line](int key) -> const QString & { return line.Side->Keys[key]; };
    const int kwWinner = advWinner >= 0 ? -1 : PickKeyword(d, found, wordAt, keyAt).Index;

    QList<TRuleFit> winners;
    QList<TRuleFit> others;
    const QList<TAdvRule> &advanced = FAdv[SideIndex(ASide)];
    for (int i : AdvancedCandidates(ASide, line)) {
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

    const auto atWordStartOf = [&](const TKeyPlace &place) {
        return WordStartOfPlace(place, wordAt(place.Key), keyAt(place.Key), d) > 0;
    };
    const bool anyAtWordStart = std::any_of(found.begin(), found.end(), atWordStartOf);
    for (const TKeyPlace &place : found) {
        const int key = place.Key;
        const TKwRule &rule = keywords[line.RuleOf(key)];
        const bool atWordStart = atWordStartOf(place);
        const bool padded = rule.UWord.size() != keyAt(key).size();
        if (anyAtWordStart ? !atWordStart : (padded && !d.contains(rule.UWord)))
            continue;
        TRuleFit fit;
        fit.Kind = TRuleKind::rkKeyword;
        fit.RuleID = rule.ID;
        fit.Word = line.Side->Matches[static_cast<size_t>(key)].Word;
        fit.Account = rule.Account;
        fit.Entity = rule.EntityEmpty ? QString() : rule.Entity;
        fit.Inside = !atWordStart;
        fit.Passes = true;
        fit.Wins = key == kwWinner;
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

QList<int> TRuleSet::FitCounts(TRuleSide ASide, const QList<TRuleFit> &AFits, const QList<TRuleTxn> &ALines) const
{
    // Each fit's rule found once, then each line normalised once for all of them.
    struct TAsk
    {
        const TAdvRule *Adv = nullptr;
        const TAdvReady::TRule *Words = nullptr;
        const TKwRule *Keyword = nullptr;
    };
    std::vector<TAsk> asks(static_cast<size_t>(AFits.size()));
    const QList<TAdvRule> &advanced = FAdv[SideIndex(ASide)];
    const QList<TKwRule> &keywords = FKw[SideIndex(ASide)];
    for (qsizetype f = 0; f < AFits.size(); ++f) {
        TAsk &ask = asks[static_cast<size_t>(f)];
        if (AFits[f].Kind == TRuleKind::rkAdvanced) {
            for (int i = 0; i < advanced.size() && !ask.Adv; ++i) {
                if (advanced[i].ID == AFits[f].RuleID) {
                    ask.Adv = &advanced[i];
                    ask.Words = &Ready(ASide)->Rules[static_cast<size_t>(i)];
                }
            }
        } else {
            for (const TKwRule &rule : keywords) {
                if (rule.ID == AFits[f].RuleID) {
                    if (!IsBlankKeyword(rule.UWord))
                        ask.Keyword = &rule;
                    break;
                }
            }
        }
    }
    QList<int> counts(AFits.size(), 0);
    for (const TRuleTxn &line : ALines) {
        const QString d = NormalizeMatchText(line.Description);
        for (size_t f = 0; f < asks.size(); ++f) {
            const TAsk &ask = asks[f];
            const bool fits = ask.Adv ? ReadyCondsPass(ask.Adv->WhenC, ask.Words->When, ask.Adv->MatchAll, line, d)
                                      : ask.Keyword && WordStartPos(ask.Keyword->UWord, d) > 0;
            counts[static_cast<qsizetype>(f)] += fits;
        }
    }
    return counts;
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
    copy->FKeyRule = FKeyRule;
    copy->FAdvReady = FAdvReady;
    return copy;
}

void TRuleSet::RemoveKeywords(TRuleSide ASide, const QList<TRuleId> &AIDs)
{
    QList<TKwRule> &rules = FKw[SideIndex(ASide)];
    // The rule each row will have after the removal (-1: removed), for the scan to keep.
    std::vector<int> after(static_cast<size_t>(rules.size()), -1);
    int kept = 0;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (!AIDs.contains(rules[i].ID))
            after[static_cast<size_t>(i)] = kept++;
    }
    if (kept == rules.size())
        return;
    rules.removeIf([&](const TKwRule &rule) { return AIDs.contains(rule.ID); });
    // A removal keeps the side's scan (a copy to try a change on would otherwise make it again):
    // its keys now go to the rows left.
    std::shared_ptr<const std::vector<int>> &keyRule = FKeyRule[SideIndex(ASide)];
    if (FScan[SideIndex(ASide)]) {
        std::vector<int> map(static_cast<size_t>(FScan[SideIndex(ASide)]->KeywordCount));
        for (size_t key = 0; key < map.size(); ++key) {
            const int row = keyRule ? (*keyRule)[key] : static_cast<int>(key);
            map[key] = row < 0 ? -1 : after[static_cast<size_t>(row)];
        }
        keyRule = std::make_shared<const std::vector<int>>(std::move(map));
    } else {
        keyRule.reset();
    }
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
    if (!ready && !rules.isEmpty()) {
        ready = std::make_shared<const TAdvReady>(rules, SideScan(ASide));
        // Rules added since the scan was made are tested on every line; once there are more than
        // a few, the scan is made again with their words.
        constexpr int kUnscannedLimit = 8;
        if (ready->Unscanned > kUnscannedLimit) {
            FScan[SideIndex(ASide)].reset();
            FKeyRule[SideIndex(ASide)].reset();
            ready = std::make_shared<const TAdvReady>(rules, SideScan(ASide));
        }
    }
    return ready.get();
}

void TRuleSet::KeywordsChanged(TRuleSide ASide)
{
    FScan[SideIndex(ASide)].reset();
    FKeyRule[SideIndex(ASide)].reset();
    // The advanced rules' keys are the scan's.
    FAdvReady[SideIndex(ASide)].reset();
}

const TRuleSet::TSideScan *TRuleSet::SideScan(TRuleSide ASide) const
{
    const int side = SideIndex(ASide);
    std::shared_ptr<const TSideScan> &scan = FScan[side];
    if (!scan && (!FKw[side].isEmpty() || !FAdv[side].isEmpty())) {
        FAdvReady[side].reset();
        FKeyRule[side].reset();
        scan = std::make_shared<const TSideScan>(FKw[side], TAdvReady::ScanWords(FAdv[side]));
    }
    return scan.get();
}
