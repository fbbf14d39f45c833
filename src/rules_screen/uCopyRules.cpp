/*
 * Works out how one client's rules can be copied to another and builds the request for it, all on
 * a shared TCopyState. The source rules and the target's chart must be in that state before the
 * maps are built, since each source account gets one map that is matched against the chart. Picks
 * and suggestions then change the maps, and the grid, the preview and the request are derived from
 * them. Preview, name collection and request each walk the rules in order with their own running
 * keyword lists, so they agree only when given the same existing keywords.
 */
#include "uCopyRules.h"

#include "rules/uRuleDef.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleJson.h"
#include "rules/uRuleSide.h"

#include "quickbooks/uAccountTypes.h"

#include "platform/uMemTable.h"
#include "ui/uPalette.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

const QString kLineEnd = QStringLiteral("\n");

QString Str(const char *AText)
{
    return QString::fromUtf8(AText);
}

bool SameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool IsHow(const TAcctMap &AMap, const char *AHow)
{
    return AMap.How == QLatin1String(AHow);
}

// The map of an account: through the index BuildMaps made, checked, else by a walk.
int MapIndexOf(const TCopyState &AState, const QString &AAccount)
{
    const QString account = AAccount.trimmed();
    // The index holds positions in Maps, which go stale when the list is reordered or replaced. A
    // hit is therefore used only when it lies in range and its Src matches.
    const int i = AState.MapIndex.value(account.toUpper(), -1);
    if (i >= 0 && i < AState.Maps.size() && SameText(AState.Maps.at(i).Src, account))
        return i;
    return FindMap(AState.Maps, account);
}

// The pointer leads into AState.Maps and is good only until that list changes. It is null when the
// account has no map.
const TAcctMap *MapOf(const TCopyState &AState, const QString &AAccount)
{
    const int i = MapIndexOf(AState, AAccount);
    return i < 0 ? nullptr : &AState.Maps.at(i);
}

// The Dest of the account's map; empty when it has none.
QString Mapped(const TCopyState &AState, const QString &AAccount)
{
    const TAcctMap *map = MapOf(AState, AAccount);
    return map ? map->Dest : QString();
}

// Every account of an advanced rule other than its THEN account: the otherwise account (when the
// rule has that action), then the split lines of both actions.
QStringList OtherAdvAccounts(const TAdvRule &ARule)
{
    // The THEN account is not here because ReadSourceRules also stores it as the rule's Account,
    // which callers handle first. An account used in several places appears several times.
    QStringList accounts;
    if (ARule.ElseA.Present)
        accounts << ARule.ElseA.Account;
    for (const TSplitLine &split : ARule.ThenA.Splits)
        accounts << split.Account;
    for (const TSplitLine &split : ARule.ElseA.Splits)
        accounts << split.Account;
    return accounts;
}

// An advanced rule knows its side, while a keyword rule is told by the table it came from.
// BuildMaps uses this to guess Income or Expense for an account.
bool IsDepositRule(const TSrcRule &ARule)
{
    return ARule.IsAdv ? ARule.Adv.Side == TRuleSide::rsDeposit
                       : SameText(ARule.Table, Str(kTableDeposit));
}

QString TypeSuffix(const QString &AType)
{
    return AType.isEmpty() ? QString() : QStringLiteral("  (") + AccountTypeCaption(AType) + QLatin1Char(')');
}

// The first keyword of the list that overlaps the word; empty when none.
QString FirstOverlap(const QStringList &AList, const QString &AWord)
{
    for (const QString &existing : AList)
        if (KeywordsOverlap(existing, AWord))
            return existing;
    return {};
}

QString AdvLabel(const TSrcRule &ARule)
{
    return ARule.AdvName.isEmpty() ? ARule.Word : ARule.AdvName;
}

// The source rule's own account has a map that goes somewhere.
bool OwnAccountSet(const TCopyState &AState, const TSrcRule &ARule)
{
    const TAcctMap *map = MapOf(AState, ARule.Account);
    return map && !IsHow(*map, kHowLeaveOut) && !map->Dest.isEmpty();
}

// Walks the keyword rules the way the preview, the names and the copy do: a keyword overlapping its
// target table's running list, or too long, is refused with its reason; an accepted one joins the
// list.
QString KeywordRefusal(const TCopyState &AState, const TSrcRule &ARule, QHash<QString, QStringList> &ALists)
{
    // The reference goes into the caller's hash, and a table without an entry gets an empty list.
    // Because accepted words are added there, a later source rule that overlaps an earlier one is
    // refused as well, so each walk must start from a fresh copy.
    QStringList &list = ALists[TargetTable(AState, ARule)];
    const QString overlap = FirstOverlap(list, ARule.Word);
    if (!overlap.isEmpty())
        return QStringLiteral("this client already has ") + overlap;
    if (ARule.Word.length() > kMaxCopyKeyword)
        return QStringLiteral("keyword too long");
    // Only accepted keywords are added, so a refused one does not block those that come after it.
    list << ARule.Word;
    return {};
}

} // namespace

// --- small routines -----------------------------------------------------------------------------

QString EscapeHtml(const QString &AText)
{
    QString text = AText;
    // The ampersand has to go first; otherwise the "&lt;" made on the next line would turn into
    // "&amp;lt;".
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

// Only exactly 1 takes the singular, so zero reads as "0 rules".
QString CountText(int ACount, const QString &ASingular, const QString &APlural)
{
    return QString::number(ACount) + QLatin1Char(' ') + (ACount == 1 ? ASingular : APlural);
}

// Any name that is neither the journal nor the deposit table counts as debit, including an empty
// one.
TRuleSide SideOfTable(const QString &ATable)
{
    if (SameText(ATable, Str(kTableJournal)))
        return TRuleSide::rsJournal;
    if (SameText(ATable, Str(kTableDeposit)))
        return TRuleSide::rsDeposit;
    return TRuleSide::rsDebit;
}

TRuleNameKind NameKindOfSide(TRuleSide ASide)
{
    // Journal rules can name a customer or a vendor, so they leave the switch and get the kind
    // that accepts either.
    switch (ASide) {
    case TRuleSide::rsDeposit: return TRuleNameKind::rnCustomer;
    case TRuleSide::rsDebit: return TRuleNameKind::rnVendor;
    case TRuleSide::rsJournal: break;
    }
    return TRuleNameKind::rnEither;
}

// "Office Supplies & Misc." becomes OFFICESUPPLIESMISC, so names that differ only in case, spaces
// or punctuation compare equal. A name without A to Z or digits becomes empty, and SetCopyChart
// does not store such keys.
QString SquashName(const QString &AText)
{
    QString squashed;
    for (const QChar c : AText.toUpper())
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            squashed += c;
    return squashed;
}

// "Utilities:Phone" gives "Phone", and a name without a colon is returned whole. Only the last
// colon counts, so deeper levels also give the last part.
QString LeafName(const QString &AText)
{
    const int colon = AText.lastIndexOf(QLatin1Char(':'));
    return (colon < 0 ? AText : AText.mid(colon + 1)).trimmed();
}

// --- clients and rules from the tables ------------------------------------------------------------

QHash<qint64, int> CountClientRules(const QList<TMemTable *> &ATables)
{
    // Counts from all the tables are added up per client. Tables that are null or closed are
    // passed over, so the total covers only what is open.
    QHash<qint64, int> counts;
    for (TMemTable *table : ATables) {
        if (!table || !table->Active())
            continue;
        TMemTable walk;
        walk.CloneCursor(*table);
        // The field belongs to the cloned cursor and shows whichever record that cursor is on.
        // That is why it is fetched once before the loop and read anew on each step.
        const TField &client = walk.FieldByName(QStringLiteral("CLIENT_ID"));
        for (walk.First(); !walk.Eof(); walk.Next())
            ++counts[client.AsLargeInt()];
    }
    return counts;
}

// The target client itself is left out, and so is any client without a counted rule. Clients whose
// names are equal apart from case keep their table order, because the sort is stable.
QList<TCopyClient> CopyableClients(TMemTable &AClients, const QHash<qint64, int> &ACounts, qint64 AClientID)
{
    QList<TCopyClient> clients;
    if (!AClients.Active())
        return clients;
    TMemTable walk;
    walk.CloneCursor(AClients);
    const TField &id = walk.FieldByName(QStringLiteral("ID"));
    const TField &name = walk.FieldByName(QStringLiteral("CLIENT_NAME"));
    for (walk.First(); !walk.Eof(); walk.Next()) {
        const qint64 client = id.AsLargeInt();
        if (client != AClientID && ACounts.value(client) > 0)
            clients.append(TCopyClient{client, name.AsString().trimmed()});
    }
    std::stable_sort(clients.begin(), clients.end(), [](const TCopyClient &a, const TCopyClient &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return clients;
}

// Positions in AClients are returned, not clients, so a row of the filtered list can be traced
// back to its entry. A blank search shows everyone.
QList<int> FilterClients(const QList<TCopyClient> &AClients, const QString &ASearch)
{
    const QString filter = ASearch.trimmed().toUpper();
    QList<int> shown;
    for (int i = 0; i < AClients.size(); ++i)
        if (filter.isEmpty() || AClients.at(i).Name.toUpper().contains(filter))
            shown.append(i);
    return shown;
}

QString PickNoteText(const QString &ASrcName, int ACount, const QString &AClientName)
{
    return QStringLiteral("%1 has %2. Vendors and customers are copied as they are; each account is matched to "
                          "%3's chart on the next step.")
        .arg(ASrcName, CountText(ACount, QStringLiteral("keyword rule"), QStringLiteral("keyword rules")), AClientName);
}

// A null or closed table gives an empty list, the same as a client without keywords, so the result
// cannot tell the two apart.
QStringList ClientKeywords(TMemTable *ATable, qint64 AClientID)
{
    QStringList words;
    if (!ATable || !ATable->Active())
        return words;
    TMemTable walk;
    walk.CloneCursor(*ATable);
    const TField &client = walk.FieldByName(QStringLiteral("CLIENT_ID"));
    const TField &word = walk.FieldByName(QStringLiteral("WORD"));
    for (walk.First(); !walk.Eof(); walk.Next())
        if (client.AsLargeInt() == AClientID) {
            const QString text = word.AsString().trimmed();
            if (!text.isEmpty())
                words << text;
        }
    return words;
}

QHash<QString, QStringList> ClientKeywordsOfTables(TMemTable *AJournal, TMemTable *ADeposit, TMemTable *ADebit,
                                                   qint64 AClientID)
{
    // The keys must be the names that TargetTable returns, because the overlap tests look the
    // lists up by that name.
    return {{Str(kTableJournal), ClientKeywords(AJournal, AClientID)},
            {Str(kTableDeposit), ClientKeywords(ADeposit, AClientID)},
            {Str(kTableDebit), ClientKeywords(ADebit, AClientID)}};
}

void ReadSourceRules(TCopyState &AState, TMemTable *AJournal, TMemTable *ADeposit, TMemTable *ADebit, TMemTable *AAdv)
{
    // AState.SrcID has to be set before this call. Keyword rules are added first, table by table,
    // and advanced rules after them; the preview and the request keep this order.
    AState.Rules.clear();
    AState.SrcJournal = false;
    const std::pair<TMemTable *, TRuleSide> tables[] = {
        {AJournal, TRuleSide::rsJournal}, {ADeposit, TRuleSide::rsDeposit}, {ADebit, TRuleSide::rsDebit}};
    for (const auto &[table, side] : tables) {
        if (!table || !table->Active())
            continue;
        TMemTable walk;
        walk.CloneCursor(*table);
        const TRuleFields f(walk);
        for (walk.First(); !walk.Eof(); walk.Next()) {
            if (f.ClientId.AsLargeInt() != AState.SrcID)
                continue;
            TSrcRule rule;
            rule.Table = SideRulesTable(side);
            rule.ID = f.Id.AsLargeInt();
            rule.Word = f.Word.AsString().trimmed();
            rule.RuleName = f.RuleName.AsString().trimmed();
            rule.Account = f.Account.AsString().trimmed();
            rule.Entity = f.Party.AsString().trimmed();
            // A null flag counts as false, so the party of such a record is used.
            rule.EntityEmpty = !f.EmptyParty.IsNull() && f.EmptyParty.AsBoolean();
            // Rules without a keyword or an account are dropped before SrcJournal is set, so that
            // flag means that at least one usable journal rule was read.
            if (rule.Word.isEmpty() || rule.Account.isEmpty())
                continue;
            AState.Rules.append(rule);
            if (side == TRuleSide::rsJournal)
                AState.SrcJournal = true;
        }
    }
    if (!AAdv || !AAdv->Active())
        return;
    TMemTable walk;
    walk.CloneCursor(*AAdv);
    const TField &client = walk.FieldByName(QStringLiteral("CLIENT_ID"));
    for (walk.First(); !walk.Eof(); walk.Next()) {
        if (client.AsLargeInt() != AState.SrcID)
            continue;
        TRuleSide side;
        // The added letter makes a blank SIDE read as D and ensures that at(0) has something to
        // read. A filled SIDE is not affected: J becomes JD, and only the first letter is used.
        const QString letters = walk.FieldByName(QStringLiteral("SIDE")).AsString().trimmed() + QLatin1Char('D');
        if (!SideFromLetter(letters.at(0), side))
            continue;
        const TField &active = walk.FieldByName(QStringLiteral("ACTIVE"));
        TSrcRule rule;
        rule.IsAdv = true;
        rule.Table = Str(kTableAdv);
        rule.ID = walk.FieldByName(QStringLiteral("ID")).AsLargeInt();
        rule.AdvName = walk.FieldByName(QStringLiteral("NAME")).AsString();
        // The rule starts from its side and keyword, and the DEF text is then parsed into the same
        // object. The row's own id, name and active flag are set in between.
        rule.Adv = NewKeywordAdvRule(side, walk.FieldByName(QStringLiteral("KEYWORD")).AsString());
        rule.Adv.ID = rule.ID;
        rule.Adv.ClientID = AState.SrcID;
        rule.Adv.Name = rule.AdvName;
        // A null ACTIVE counts as active; only an explicit false switches the rule off.
        rule.Adv.Active = active.IsNull() || active.AsBoolean();
        // A definition that does not parse is dropped without a message, like an inactive rule, so
        // neither shows up in the counts of the later pages.
        if (!ParseRuleDef(walk.FieldByName(QStringLiteral("DEF")).AsString(), rule.Adv) || !rule.Adv.Active)
            continue;
        // Keyword and account are taken after the parse, so they are those of the finished rule.
        // An empty account is not dropped here as it is for keyword rules: it gets no map, and
        // RuleLeftOut then holds the rule back.
        rule.Word = rule.Adv.Keyword;
        rule.Account = rule.Adv.ThenA.Account;
        AState.Rules.append(rule);
    }
}

// --- the chart and the matching -------------------------------------------------------------------

void SetCopyChart(TCopyState &AState, const QList<TChartAcct> &AChart)
{
    // The full chart is kept as given, inactive accounts included, because BuildCopyMapJob sends
    // them with their flag. The lookups below hold active accounts only, so an inactive one cannot
    // become a match.
    AState.Chart = AChart;
    AState.ChartNames.clear();
    AState.ChartTypes.clear();
    AState.ChartKeys.clear();
    AState.ChartSquashed.clear();
    AState.ChartLeaves.clear();
    for (const TChartAcct &account : AChart) {
        if (!account.Active)
            continue;
        const QString key = account.Name.trimmed().toUpper();
        // Of two names that are equal apart from case and outer spaces, the first one is kept and
        // its spelling is the one shown.
        if (!AState.ChartKeys.contains(key)) {
            AState.ChartKeys.insert(key, account.Name);
            AState.ChartNames << account.Name;
        }
        // This key is not trimmed, unlike the one above. Lookups go through a map's Dest, which
        // for a chart account is the chart's own spelling with its spaces.
        AState.ChartTypes.insert(account.Name.toUpper(), account.AType);
    }
    std::stable_sort(AState.ChartNames.begin(), AState.ChartNames.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // This runs after the sort, so when two names squash to the same key the alphabetically first
    // one wins. Leaves keep every name instead, which lets MatchAccount see when a leaf is
    // ambiguous.
    for (const QString &name : AState.ChartNames) {
        const QString squashed = SquashName(name);
        if (!squashed.isEmpty() && !AState.ChartSquashed.contains(squashed))
            AState.ChartSquashed.insert(squashed, name);
        const QString leaf = SquashName(LeafName(name));
        if (!leaf.isEmpty())
            AState.ChartLeaves[leaf].append(name);
    }
}

// Gives the chart's own spelling for a name typed in any case, or an empty string when no active
// account has it. Callers use the empty result as the test for a missing account.
QString ChartName(const TCopyState &AState, const QString &AName)
{
    return AState.ChartKeys.value(AName.trimmed().toUpper());
}

// Tries the tests from strict to loose and stops at the first hit: the same name, the same letters
// and digits, then the same last part. ADest is filled only on a hit, and the return value says
// which test it was.
QString MatchAccount(const TCopyState &AState, const QString &ASrc, QString &ADest)
{
    ADest = ChartName(AState, ASrc);
    if (!ADest.isEmpty())
        return Str(kHowSame);
    ADest = AState.ChartSquashed.value(SquashName(ASrc));
    if (!ADest.isEmpty())
        return Str(kHowSimilar);
    const QStringList leaves = AState.ChartLeaves.value(SquashName(LeafName(ASrc)));
    // A last part counts only when one account has it. "Utilities:Phone" goes to "Office:Phone" if
    // that is the only Phone in the chart; with a second one the user has to choose.
    if (leaves.size() == 1) {
        ADest = leaves.first();
        return Str(kHowSimilar);
    }
    ADest.clear();
    return Str(kHowChoose);
}

// The search ignores case and the outer spaces of ASrc, and gives -1 when nothing matches. The Src
// values are compared as they stand, which works because BuildMaps stores them trimmed.
int FindMap(const QList<TAcctMap> &AMaps, const QString &ASrc)
{
    const QString src = ASrc.trimmed();
    for (int i = 0; i < AMaps.size(); ++i)
        if (SameText(AMaps.at(i).Src, src))
            return i;
    return -1;
}

void BuildMaps(TCopyState &AState)
{
    // Existing maps are thrown away, and with them every pick and suggestion. Rules and chart must
    // both be in place, because each account is matched as soon as it is first met.
    AState.Maps.clear();
    AState.MapIndex.clear();
    const auto addMap = [&AState](const QString &AAccount, bool AIncome) {
        const QString account = AAccount.trimmed();
        if (account.isEmpty())
            return;
        const QString key = account.toUpper();
        // The index also serves as the test for accounts already met. Its positions hold during
        // this pass because maps are only appended until the sort.
        if (const auto found = AState.MapIndex.constFind(key); found != AState.MapIndex.constEnd()) {
            ++AState.Maps[*found].NRules;
            return;
        }
        AState.MapIndex.insert(key, int(AState.Maps.size()));
        TAcctMap map;
        map.Src = account;
        map.NRules = 1;
        map.How = MatchAccount(AState, account, map.Dest);
        // The guess comes from the first rule that names the account; later uses only raise the
        // count. If a deposit rule comes first the guess is Income, even when debit rules use the
        // account too.
        map.GuessType = AIncome ? QStringLiteral("Income") : QStringLiteral("Expense");
        map.NewType = map.GuessType;
        AState.Maps.append(map);
    };
    for (const TSrcRule &rule : AState.Rules) {
        addMap(rule.Account, IsDepositRule(rule));
        if (rule.IsAdv)
            for (const QString &account : OtherAdvAccounts(rule.Adv))
                addMap(account, rule.Adv.Side == TRuleSide::rsDeposit);
    }
    // Accounts without a destination come first, since they need a choice, then those with more
    // uses, then by name. Leaving out the last comparison would let equal counts stand in reading
    // order.
    std::stable_sort(AState.Maps.begin(), AState.Maps.end(), [](const TAcctMap &a, const TAcctMap &b) {
        if (a.Dest.isEmpty() != b.Dest.isEmpty())
            return a.Dest.isEmpty();
        if (a.NRules != b.NRules)
            return a.NRules > b.NRules;
        return a.Src.compare(b.Src, Qt::CaseInsensitive) < 0;
    });
    // The sort has moved the maps, so the positions noted while building no longer hold and the
    // index is made again.
    AState.MapIndex.clear();
    for (int i = 0; i < AState.Maps.size(); ++i)
        AState.MapIndex.insert(AState.Maps.at(i).Src.toUpper(), i);
}

// A map that is left out also has an empty Dest, but there the user has decided, so it does not
// count as open.
bool MapUnset(const TAcctMap &AMap)
{
    return AMap.Dest.isEmpty() && !IsHow(AMap, kHowLeaveOut);
}

int CountUnsetMaps(const QList<TAcctMap> &AMaps)
{
    return int(std::count_if(AMaps.begin(), AMaps.end(), MapUnset));
}

// --- what becomes of each rule --------------------------------------------------------------------

bool RuleFits(const TCopyState &AState, const TSrcRule &ARule)
{
    // A keyword rule can always be put into another table, which TargetTable picks. An advanced
    // rule keeps its side, so journal rules fit only a journal client and the others only a client
    // without journal rules.
    if (!ARule.IsAdv)
        return true;
    return (ARule.Adv.Side == TRuleSide::rsJournal) == AState.IsJournal;
}

bool AccountLeftOut(const TCopyState &AState, const QString &AAccount)
{
    // An account without any map counts as left out too, so a rule is not copied with an account
    // that nothing was decided for.
    const TAcctMap *map = MapOf(AState, AAccount);
    return !map || IsHow(*map, kHowLeaveOut);
}

bool RuleLeftOut(const TCopyState &AState, const TSrcRule &ARule)
{
    if (AccountLeftOut(AState, ARule.Account))
        return true;
    if (!ARule.IsAdv)
        return false;
    // One account that is left out holds back the whole advanced rule, even if it is used in a
    // single split: the rule is copied complete or not at all.
    const QStringList others = OtherAdvAccounts(ARule.Adv);
    return std::any_of(others.begin(), others.end(),
                       [&AState](const QString &account) { return AccountLeftOut(AState, account); });
}

QString DestTypeOf(const TCopyState &AState, const TAcctMap &AMap)
{
    // An account still to be created is not in the chart, so its type comes from the map. For the
    // rest the chart decides, and without a destination the type is empty.
    if (IsHow(AMap, kHowCreate))
        return AMap.NewType;
    return AMap.Dest.isEmpty() ? QString() : AState.ChartTypes.value(AMap.Dest.toUpper());
}

QString DestTypeOfAccount(const TCopyState &AState, const QString &AAccount)
{
    const TAcctMap *map = MapOf(AState, AAccount);
    return map ? DestTypeOf(AState, *map) : QString();
}

QString TargetTable(const TCopyState &AState, const TSrcRule &ARule)
{
    // For a journal client every keyword rule goes to the journal table. Otherwise deposit and
    // debit rules stay on their side, and only journal rules need the account type below.
    if (AState.IsJournal)
        return Str(kTableJournal);
    if (!SameText(ARule.Table, Str(kTableJournal)))
        return SideRulesTable(SideOfTable(ARule.Table));
    // A journal rule follows the type of its new account: income types go to deposit, and
    // everything else goes to debit, an unknown type included. The target can therefore change
    // when the user picks another account.
    const QString key = AccountTypeKey(DestTypeOfAccount(AState, ARule.Account));
    if (key == QLatin1String("Income") || key == QLatin1String("OtherIncome"))
        return Str(kTableDeposit);
    return Str(kTableDebit);
}

QString KindNote(const TCopyState &AState, const TSrcRule &ARule, bool AAdvanced)
{
    // AAdvanced chooses between a text that names the kind of advanced rule and a short one about
    // the client. The preview asks for the first and the detail rows for the second.
    if (AState.IsJournal) {
        if (!AAdvanced)
            return QStringLiteral("this client uses journal rules");
        return QStringLiteral("advanced %1 rules do not become journal rules")
            .arg(ARule.Adv.Side == TRuleSide::rsDeposit ? QStringLiteral("deposit") : QStringLiteral("debit"));
    }
    return AAdvanced ? QStringLiteral("advanced journal rules do not become deposit or debit rules")
                     : QStringLiteral("this client uses deposit and debit rules");
}

QString CopyNote(const TCopyState &AState, const TSrcRule &ARule)
{
    // The first reason that applies is the one shown, so a rule that does not fit is not also
    // reported for an account that is left out.
    if (ARule.IsAdv && !RuleFits(AState, ARule))
        return QStringLiteral("Not copied: ") + KindNote(AState, ARule, false);
    if (RuleLeftOut(AState, ARule))
        return ARule.IsAdv ? QStringLiteral("Not copied: an account it uses is left out")
                           : QStringLiteral("Not copied: its account is left out");
    // Advanced rules are not tested for keyword length or overlap; past this point only keyword
    // rules remain.
    if (ARule.IsAdv)
        return {};
    if (ARule.Word.length() > kMaxCopyKeyword)
        return QStringLiteral("Not copied: keyword too long");
    // The rule is held against the client's existing keywords only, not against other rules of
    // this copy. The preview does both, so a rule without a note here can still be refused there.
    const QString overlap = FirstOverlap(AState.Existing.value(TargetTable(AState, ARule)), ARule.Word);
    if (!overlap.isEmpty())
        return QStringLiteral("Not copied: this client already has \"") + overlap + QLatin1Char('"');
    return {};
}

bool RuleUsesAccount(const TSrcRule &ARule, const QString &ASrc)
{
    // Names are compared trimmed and without case, as in the map lookup, so a map finds the same
    // rules that led to it.
    const QString src = ASrc.trimmed();
    if (SameText(ARule.Account.trimmed(), src))
        return true;
    if (!ARule.IsAdv)
        return false;
    const QStringList others = OtherAdvAccounts(ARule.Adv);
    return std::any_of(others.begin(), others.end(),
                       [&src](const QString &account) { return SameText(account.trimmed(), src); });
}

// --- the match page -------------------------------------------------------------------------------

namespace {

QString RuleLabel(const TSrcRule &ARule)
{
    return ARule.IsAdv ? AdvLabel(ARule) : ARule.Word;
}

QString DetailKindText(const TCopyState &AState, const TSrcRule &ARule, const QString &ASrc)
{
    const TRuleSide side = ARule.IsAdv ? ARule.Adv.Side : SideOfTable(ARule.Table);
    QString kind;
    switch (side) {
    case TRuleSide::rsDeposit: kind = QStringLiteral("Money in"); break;
    case TRuleSide::rsDebit: kind = QStringLiteral("Money out"); break;
    case TRuleSide::rsJournal:
        // A journal keyword rule that goes to a client without journal rules says where it will
        // land, such as "Journal, money in here". Advanced rules do not change sides, so they just
        // say "Journal".
        if (AState.IsJournal || ARule.IsAdv)
            kind = QStringLiteral("Journal");
        else if (TargetTable(AState, ARule) == QLatin1String(kTableDeposit))
            kind = QStringLiteral("Journal, money in here");
        else
            kind = QStringLiteral("Journal, money out here");
        break;
    }
    if (!ARule.IsAdv)
        return kind;
    kind += QStringLiteral(", advanced");
    // This tells how the rule uses the account when it is not the THEN account: as the otherwise
    // account, or else in a split. A debit rule with the account in a split reads "Money out,
    // advanced, split".
    if (!SameText(ARule.Account.trimmed(), ASrc.trimmed())) {
        if (ARule.Adv.ElseA.Present && SameText(ARule.Adv.ElseA.Account.trimmed(), ASrc.trimmed()))
            kind += QStringLiteral(", otherwise");
        else
            kind += QStringLiteral(", split");
    }
    return kind;
}

QString DetailHowText(const TAcctMap &AMap)
{
    if (IsHow(AMap, kHowSame))
        return QStringLiteral("This client's chart has an account with the same name.");
    if (IsHow(AMap, kHowSimilar))
        return QStringLiteral("This client's chart has an account with a similar name.");
    if (IsHow(AMap, kHowSuggested))
        return QStringLiteral("Suggested: ") + AMap.Reason;
    if (IsHow(AMap, kHowChoose))
        return QStringLiteral("Used by %1. Pick the account it goes to in this client's chart, create it, or leave "
                              "its rules out.")
            .arg(CountText(AMap.NRules, QStringLiteral("rule"), QStringLiteral("rules")));
    if (IsHow(AMap, kHowLeaveOut))
        return AMap.NRules == 1
                   ? QStringLiteral("Its rule is left out. Pick an account to copy it.")
                   : QStringLiteral("Its %1 rules are left out. Pick an account to copy them.").arg(AMap.NRules);
    // Reached for maps without a text of their own above, such as an account to be created or one
    // the user picked. It reads "1 rule uses it." or "3 rules use it."
    return CountText(AMap.NRules, QStringLiteral("rule uses"), QStringLiteral("rules use")) + QStringLiteral(" it.");
}

} // namespace

TMapGridView FillMapGrid(const TCopyState &AState, int AMapRow, bool AAIOffered)
{
    TMapGridView view;
    int unset = 0, create = 0, leftOut = 0;
    // The rules that use each account, in their order, from one walk over the rules.
    QHash<QString, QList<int>> users;
    for (int r = 0; r < AState.Rules.size(); ++r) {
        const TSrcRule &rule = AState.Rules.at(r);
        QStringList accounts{rule.Account};
        if (rule.IsAdv)
            accounts << OtherAdvAccounts(rule.Adv);
        // Each account is noted once per rule, so a rule that has the same account in two splits
        // is listed only once among its users.
        QStringList keys;
        for (const QString &account : accounts) {
            const QString key = account.trimmed().toUpper();
            if (!keys.contains(key))
                keys << key;
        }
        for (const QString &key : keys)
            users[key].append(r);
    }
    for (const TAcctMap &map : AState.Maps) {
        QStringList usedBy;
        const QList<int> uses = users.value(map.Src.trimmed().toUpper());
        // Only the first three users are named: with five, the text is "A, B, C and 2 more".
        for (int r = 0; r < uses.size() && r < 3; ++r)
            usedBy << RuleLabel(AState.Rules.at(uses.at(r)));
        QString usedText = usedBy.join(QStringLiteral(", "));
        if (uses.size() > 3)
            usedText += QStringLiteral(" and %1 more").arg(uses.size() - 3);
        TMapGridRow row;
        // Account names and rule labels are free text put into markup, so both are escaped; a name
        // like "R&D <old>" would otherwise be read as tags.
        row.Html = QStringLiteral("<b>") + EscapeHtml(map.Src) + QStringLiteral("</b>   <font color=\"" TAVREL_HEX_ASIDE_TEXT "\">") +
                   EscapeHtml(usedText) + QStringLiteral("</font>");
        row.Rules = QString::number(map.NRules);
        if (IsHow(map, kHowLeaveOut))
            row.Dest = QStringLiteral("   Its rules are left out");
        else if (IsHow(map, kHowCreate))
            row.Dest = QStringLiteral("   New:  ") + map.Dest;
        else if (!map.Dest.isEmpty())
            row.Dest = QStringLiteral("   ") + map.Dest;
        else
            row.Dest = QStringLiteral("   Choose an account");
        // A type is shown for an account to be created and for one whose type the chart knows.
        // Rows that are unset or left out stay blank.
        if (IsHow(map, kHowCreate))
            row.Type = AccountTypeCaption(map.NewType);
        else if (!IsHow(map, kHowLeaveOut) && !map.Dest.isEmpty() && AState.ChartTypes.contains(map.Dest.toUpper()))
            row.Type = AccountTypeCaption(AState.ChartTypes.value(map.Dest.toUpper()));
        row.How = map.How;
        view.Rows.append(row);
        // The three counters exclude each other, and what remains are the maps that go to an
        // existing account. Of 10 maps with 2 unset, 1 to create and 1 left out, the summary says
        // 6 of 10.
        if (MapUnset(map))
            ++unset;
        else if (IsHow(map, kHowCreate))
            ++create;
        else if (IsHow(map, kHowLeaveOut))
            ++leftOut;
    }
    const int n = int(AState.Maps.size());
    // The two numbers are filled in first and the names together in one call, so a
    // placeholder-like text inside a name is not replaced.
    view.Summary = QStringLiteral("%1 of %2 accounts used by %3's rules go to an account in %4's chart")
                       .arg(n - unset - create - leftOut)
                       .arg(n)
                       .arg(AState.SrcName, AState.ClientName);
    if (create > 0)
        view.Summary += QStringLiteral(", %1 will be created").arg(create);
    if (leftOut > 0)
        view.Summary += QStringLiteral(", %1 left out").arg(leftOut);
    view.Summary += QStringLiteral(". ");
    view.Summary += unset > 0
                        ? QStringLiteral("Choose where the other %1 go, or leave their rules out.").arg(unset)
                        : QStringLiteral("Check them, then click Next.");
    // Every account needs a decision before going on, and leaving it out is one. Suggestions are
    // shown only while something is still open for them to fill.
    view.NextEnabled = unset == 0;
    view.SuggestVisible = AAIOffered && unset > 0;
    // The selected row is kept within the list: of 5 rows, row 7 becomes 4 and -1 becomes 0.
    // Without rows it is -1.
    view.SelectRow = n == 0 ? -1 : std::min(std::max(AMapRow, 0), n - 1);
    return view;
}

const QStringList &NewAccountTypeCaptions()
{
    static const QStringList captions{"Expense",      "Cost of Goods Sold",  "Other Expense",
                                      "Income",       "Other Income",        "Fixed Asset",
                                      "Other Current Asset", "Other Current Liability", "Long Term Liability",
                                      "Equity"};
    return captions;
}

std::optional<TMapDetail> MapDetail(const TCopyState &AState, int AIndex)
{
    if (AIndex < 0 || AIndex >= AState.Maps.size())
        return std::nullopt;
    const TAcctMap &map = AState.Maps.at(AIndex);
    TMapDetail detail;
    detail.Src = map.Src;
    detail.HowText = DetailHowText(map);
    // Creating the source account is offered as the first entry, but only when the chart has no
    // account of that name.
    if (ChartName(AState, map.Src).isEmpty())
        detail.Entries.append(TPickEntry{map.Src, QStringLiteral("new account"), QStringLiteral("create it"), true});
    // The ranking follows the guessed type, not the type chosen for a new account, so changing
    // that choice does not reorder the list.
    const bool income = map.GuessType == QLatin1String("Income");
    for (const QString &name : AState.ChartNames) {
        TPickEntry entry;
        entry.Name = name;
        const QString type = AState.ChartTypes.value(name.toUpper());
        entry.Info = type.isEmpty() ? QString() : AccountTypeCaption(type);
        // The key is made from a copy, since remove works in place and the caption in Info must
        // keep its spaces.
        const QString key = QString(entry.Info).remove(QLatin1Char(' ')).toUpper();
        if (income) {
            entry.Off = key == QLatin1String("ACCOUNTSPAYABLE");
            entry.Rank = key == QLatin1String("INCOME") || key == QLatin1String("OTHERINCOME") ? 0 : 1;
        } else {
            entry.Off = key == QLatin1String("ACCOUNTSRECEIVABLE");
            entry.Rank = key == QLatin1String("EXPENSE") || key == QLatin1String("OTHEREXPENSE") ||
                                 key == QLatin1String("COSTOFGOODSSOLD")
                             ? 0
                             : 1;
        }
        detail.Entries.append(entry);
    }
    // For a map that is left out, DestValue and DestNew keep their defaults, and DestNone alone
    // tells the state.
    detail.DestNone = IsHow(map, kHowLeaveOut);
    if (!detail.DestNone) {
        detail.DestValue = map.Dest;
        detail.DestNew = IsHow(map, kHowCreate);
    }
    detail.TypeVisible = IsHow(map, kHowCreate);
    detail.TypeValue = AccountTypeCaption(map.NewType);
    for (const TSrcRule &rule : AState.Rules) {
        if (!RuleUsesAccount(rule, map.Src))
            continue;
        TDetailRule row;
        row.Keyword = RuleLabel(rule);
        row.Kind = DetailKindText(AState, rule, map.Src);
        // A keyword rule marked as having an empty party shows none, even if a name is still
        // stored with it.
        row.Party = rule.IsAdv ? rule.Adv.ThenA.Entity : (rule.EntityEmpty ? QString() : rule.Entity);
        row.Note = CopyNote(AState, rule);
        detail.Rules.append(row);
    }
    detail.RulesHeading =
        detail.Rules.size() == 1 ? QStringLiteral("ITS RULE") : QStringLiteral("ITS %1 RULES").arg(detail.Rules.size());
    return detail;
}

bool DestPicked(TCopyState &AState, int AMapRow, bool AFromType, const QString &AValue)
{
    if (AMapRow < 0 || AMapRow >= AState.Maps.size())
        return false;
    TAcctMap &map = AState.Maps[AMapRow];
    // AValue is a type caption here, not an account. Only the type of a new account changes;
    // destination and state stay as they are.
    if (AFromType) {
        map.NewType = AccountTypeKey(AValue);
        return true;
    }
    const QString value = AValue.trimmed();
    // Clearing the box means the same as choosing to leave the rules out, so an empty value is a
    // decision and does not put the map back to unset.
    if (value.isEmpty() || value == QLatin1String(kLeaveRulesOut)) {
        map.How = Str(kHowLeaveOut);
        map.Dest.clear();
        return true;
    }
    const QString chart = ChartName(AState, value);
    // A name the chart does not have means a new account, spelled as typed. The chart test comes
    // first, so typing an existing name in another case picks that account instead of creating a
    // second one.
    if (chart.isEmpty()) {
        map.How = Str(kHowCreate);
        map.Dest = value;
        // The type chosen earlier is kept if it is a known one; otherwise the new account would
        // have no type, so Expense is set.
        if (AccountTypeKey(map.NewType).isEmpty())
            map.NewType = QStringLiteral("Expense");
        return true;
    }
    map.Dest = chart;
    // Picking the account that has the source's name counts as the same match that BuildMaps would
    // find; any other account is marked as the user's own choice.
    map.How = SameText(chart, map.Src) ? Str(kHowSame) : Str(kHowYours);
    return true;
}

// --- preview --------------------------------------------------------------------------------------

TCopyPreview BuildPreview(const TCopyState &AState, const QHash<QString, QStringList> &AExisting,
                          const QString &AMissingNames)
{
    TCopyPreview preview;
    // Accepted keywords are added to this copy, so the caller's lists stay as they were and can be
    // used for the names and the request.
    QHash<QString, QStringList> lists = AExisting;
    for (const TSrcRule &rule : AState.Rules) {
        QString reason;
        // The keyword test comes last because it has a side effect: a rule dropped for another
        // reason must not put its word into the running list and block a later rule.
        if (rule.IsAdv && !RuleFits(AState, rule))
            reason = KindNote(AState, rule, true);
        else if (RuleLeftOut(AState, rule))
            reason = rule.IsAdv ? QStringLiteral("an account it uses is left out") : QStringLiteral("account left out");
        else if (!rule.IsAdv)
            reason = KeywordRefusal(AState, rule, lists);
        if (!reason.isEmpty()) {
            // The counter goes on past eight while the text stops there. With 11 rules left out,
            // eight are listed, followed by "and 3 more".
            if (++preview.LeftOut <= 8)
                preview.LeftOutText += kLineEnd +
                                       (rule.IsAdv ? QStringLiteral("Advanced rule for ") + rule.Word : rule.Word) +
                                       QStringLiteral(":  ") + reason;
            continue;
        }
        if (rule.IsAdv) {
            preview.Lines << QStringLiteral("Advanced rule:  ") + AdvLabel(rule);
            ++preview.Advanced;
        } else {
            preview.Lines << rule.Word + QStringLiteral("  \u2192  ") + Mapped(AState, rule.Account) +
                                 TypeSuffix(DestTypeOfAccount(AState, rule.Account));
            ++preview.Keyword;
        }
    }
    if (preview.LeftOut > 8)
        preview.LeftOutText += kLineEnd + QStringLiteral("and %1 more").arg(preview.LeftOut - 8);
    for (const TAcctMap &map : AState.Maps)
        if (IsHow(map, kHowCreate)) {
            preview.Lines << NewAccountLine(map.Dest, map.NewType);
            ++preview.NewAccounts;
        }

    QString body;
    // Each bullet ends its line. Counts of zero get no bullet, so the body can also be empty, and
    // the last line end is cut off afterwards.
    const auto bullet = [&body](const QString &text) { body += QStringLiteral("\u2022") + text + kLineEnd; };
    if (preview.Keyword > 0)
        bullet(QStringLiteral("  %1 copied to %2")
                   .arg(CountText(preview.Keyword, QStringLiteral("keyword rule"), QStringLiteral("keyword rules")),
                        AState.ClientName));
    if (preview.Advanced > 0)
        bullet(QStringLiteral("  %1, after the ones %2 already has")
                   .arg(CountText(preview.Advanced, QStringLiteral("advanced rule"), QStringLiteral("advanced rules")),
                        AState.ClientName));
    if (preview.NewAccounts > 0)
        bullet(QStringLiteral("  %1 created in QuickBooks first")
                   .arg(CountText(preview.NewAccounts, QStringLiteral("new account"), QStringLiteral("new accounts"))));
    if (preview.LeftOut > 0)
        bullet(QStringLiteral("  %1 left out, listed below")
                   .arg(CountText(preview.LeftOut, QStringLiteral("rule"), QStringLiteral("rules"))));
    while (body.endsWith(kLineEnd))
        body.chop(kLineEnd.size());
    preview.Body = body;

    const QString twoEnds = kLineEnd + kLineEnd;
    if (preview.LeftOut > 0)
        preview.Note += QStringLiteral("Left out:") + preview.LeftOutText + twoEnds;
    // The note about journal rules appears only when the kinds differ. SrcJournal is true as soon
    // as one usable journal rule was read, which need not be one that is copied.
    if (!AState.IsJournal && AState.SrcJournal)
        preview.Note += QStringLiteral("Journal rules become deposit rules when their account is income, debit rules "
                                       "otherwise.") +
                        twoEnds;
    if (AState.IsJournal && !AState.SrcJournal)
        preview.Note += QStringLiteral("Deposit and debit keyword rules become journal rules.") + twoEnds;
    if (!AMissingNames.isEmpty())
        preview.Note += AState.ClientName + QStringLiteral("'s QuickBooks does not have these names yet: ") +
                        AMissingNames + QLatin1Char('.') + twoEnds +
                        QStringLiteral("When you click Copy, Tavrel asks what to do.") + twoEnds;
    preview.Note += QStringLiteral("All of it is one session in the client's rule history: Undo takes it back.");

    // New accounts are not counted here, so a copy that would only create accounts cannot be
    // started.
    const int rules = preview.Keyword + preview.Advanced;
    preview.CopyEnabled = rules > 0;
    preview.CopyCaption = rules == 1 ? QStringLiteral("Copy 1 rule") : QStringLiteral("Copy %1 rules").arg(rules);
    return preview;
}

void CollectCopyNames(const TCopyState &AState, const QHash<QString, QStringList> &AExisting, TRuleNameList &ANames)
{
    ANames.clear();
    // The same walk as in the preview, so a party is asked about only when its rule passes the
    // keyword test. Names of refused rules do not appear.
    QHash<QString, QStringList> lists = AExisting;
    for (const TSrcRule &rule : AState.Rules) {
        if (!OwnAccountSet(AState, rule))
            continue;
        if (rule.IsAdv) {
            // Advanced rules can name a party in both actions, and each is added unless that
            // action is marked as having none. The otherwise party counts only when the action is
            // present.
            if (!RuleFits(AState, rule) || RuleLeftOut(AState, rule))
                continue;
            const TRuleNameKind kind = NameKindOfSide(rule.Adv.Side);
            if (!rule.Adv.ThenA.NoEntity)
                AddRuleName(ANames, rule.Adv.ThenA.Entity, kind);
            if (rule.Adv.ElseA.Present && !rule.Adv.ElseA.NoEntity)
                AddRuleName(ANames, rule.Adv.ElseA.Entity, kind);
            continue;
        }
        // This call also adds the word to the running list, so it has to run exactly once for each
        // rule.
        if (!KeywordRefusal(AState, rule, lists).isEmpty())
            continue;
        // The kind follows the table the rule goes to, not the one it came from: a journal rule
        // that becomes a deposit rule asks for a customer.
        if (!rule.EntityEmpty)
            AddRuleName(ANames, rule.Entity, NameKindOfSide(SideOfTable(TargetTable(AState, rule))));
    }
}

bool CopiesAdvancedRules(const TCopyState &AState)
{
    return std::any_of(AState.Rules.begin(), AState.Rules.end(), [&AState](const TSrcRule &rule) {
        return rule.IsAdv && RuleFits(AState, rule) && !RuleLeftOut(AState, rule);
    });
}

// --- the copy -------------------------------------------------------------------------------------

QString NewAccountLine(const QString &AName, const QString &AType)
{
    return QStringLiteral("New account in QuickBooks:  ") + AName + QStringLiteral("  (") + AccountTypeCaption(AType) +
           QLatin1Char(')');
}

TCopyRequest BuildCopyRequest(const TCopyState &AState, QHash<QString, QStringList> AExisting, const TRuleNameList &ANames,
                              const QStringList &AFailedSrc, const QJsonArray &AAccountsCreated,
                              const TFirstPriority &AFirstPriority, const TCopyStamp &AStamp)
{
    TCopyRequest copy;
    QJsonArray add;
    // AExisting is passed by value, so the running keyword lists of this walk start fresh and end
    // with it.
    QHash<int, int> nextPriority;   // side -> the priority of its next copied advanced rule
    for (const TSrcRule &rule : AState.Rules) {
        if (!OwnAccountSet(AState, rule))
            continue;
        const TAcctMap &own = *MapOf(AState, rule.Account);
        // Rules posting to an account that could not be created are passed over before the keyword
        // test, so their words do not block others.
        if (AFailedSrc.contains(own.Src, Qt::CaseInsensitive))
            continue;
        if (rule.IsAdv) {
            if (!RuleFits(AState, rule) || RuleLeftOut(AState, rule))
                continue;
            // A copy is changed, so the source rule keeps its own accounts and names and the
            // request can be built again.
            TAdvRule adv = rule.Adv;
            const TRuleNameKind kind = NameKindOfSide(adv.Side);
            // Both actions go through the same steps: the account and each split account are
            // replaced by their destinations, and the party by the name chosen for it, unless the
            // action has none.
            const auto mapAction = [&](TRuleAction &action) {
                action.Account = Mapped(AState, action.Account);
                for (TSplitLine &split : action.Splits)
                    split.Account = Mapped(AState, split.Account);
                if (!action.NoEntity)
                    action.Entity = ResolveRuleName(ANames, action.Entity, kind);
            };
            mapAction(adv.ThenA);
            if (adv.ElseA.Present)
                mapAction(adv.ElseA);
            // A rule that would end up without an account in an action it uses is not sent.
            if (adv.ThenA.Account.isEmpty() || (adv.ElseA.Present && adv.ElseA.Account.isEmpty()))
                continue;
            const int side = SideIndex(adv.Side);
            // The first priority is asked for once per side and then counted on in steps of 10:
            // starting at 50, three rules get 50, 60 and 70. Without the callback a side starts at
            // 10.
            if (!nextPriority.contains(side))
                nextPriority.insert(side, AFirstPriority ? AFirstPriority(adv.Side) : 10);
            const int priority = nextPriority.value(side);
            nextPriority[side] = priority + 10;
            adv.Priority = priority;
            // The definition is built from the changed copy, after its priority was set, so DEF
            // agrees with the columns beside it. ELSE_ACCOUNT is a JSON null, not an empty text,
            // when there is no otherwise action.
            add.append(QJsonObject{
                {"table", Str(kTableAdv)},
                {"row", QJsonObject{{"CLIENT_ID", AState.ClientID},
                                    {"SIDE", QString(SideLetter(adv.Side))},
                                    {"NAME", rule.AdvName},
                                    {"PRIORITY", priority},
                                    {"ACTIVE", true},
                                    {"KEYWORD", adv.Keyword},
                                    {"ACCOUNT", adv.ThenA.Account},
                                    {"ELSE_ACCOUNT", adv.ElseA.Present ? QJsonValue(adv.ElseA.Account) : QJsonValue()},
                                    {"DEF", BuildRuleDef(adv)},
                                    {"ORIGIN", QStringLiteral("C")},
                                    {"SRC_WORKSTATION", AStamp.Workstation},
                                    {"SRC_USER", AStamp.User},
                                    {"SRC_AT", AStamp.At}}}});
            copy.Lines << QStringLiteral("Advanced rule:  ") + AdvLabel(rule);
            ++copy.Advanced;
            continue;
        }
        if (!KeywordRefusal(AState, rule, AExisting).isEmpty())
            continue;
        // The target table decides the side, and the side decides both the kind of party and the
        // column names used below, so these come in this order.
        const QString target = TargetTable(AState, rule);
        const TRuleSide side = SideOfTable(target);
        const QString party =
            rule.EntityEmpty ? QString() : ResolveRuleName(ANames, rule.Entity, NameKindOfSide(side));
        // A rule without a name of its own takes its keyword as RULE_NAME.
        QJsonObject row{{"CLIENT_ID", AState.ClientID},
                        {"RULE_NAME", rule.RuleName.isEmpty() ? rule.Word : rule.RuleName},
                        {"WORD", rule.Word},
                        {"ACCOUNT", own.Dest}};
        row.insert(SidePartyField(side), party);
        // The flag is also set when no party is stored, so the copied rule states openly that it
        // has none.
        row.insert(SideEmptyPartyField(side), rule.EntityEmpty || rule.Entity.isEmpty());
        add.append(QJsonObject{{"table", target}, {"row", row}});
        QString line = rule.Word + QStringLiteral("  \u2192  ") + own.Dest + TypeSuffix(DestTypeOf(AState, own));
        if (!rule.EntityEmpty && !rule.Entity.trimmed().isEmpty())
            line += QStringLiteral(",  ") +
                    (side == TRuleSide::rsDeposit ? QStringLiteral("customer ") : QStringLiteral("vendor ")) + party;
        copy.Lines << line;
        ++copy.Keyword;
    }
    // Everything goes out as one request under one session id. The created accounts travel with
    // it, beside the rows that use them.
    copy.Request = QJsonObject{{"session", AState.Session},
                               {"kind", QStringLiteral("COPY")},
                               {"client_id", AState.ClientID},
                               {"title", QStringLiteral("Copied from ") + AState.SrcName},
                               {"add", add},
                               {"accounts_created", AAccountsCreated}};
    return copy;
}

QString CopySummaryText(int ACopied, int ACreated, const QString &ASource, const QString &AClient)
{
    QString text = QStringLiteral("Tavrel copied %1 from %2 to %3.")
                       .arg(CountText(ACopied, QStringLiteral("rule"), QStringLiteral("rules")), ASource, AClient);
    if (ACreated > 0)
        text += QStringLiteral(" Tavrel also added %1 to QuickBooks.")
                    .arg(CountText(ACreated, QStringLiteral("account"), QStringLiteral("accounts")));
    return text + QStringLiteral(" Please check the rules in the Rules window before you send the next statement of ") +
           AClient + QLatin1Char('.');
}

QString CopyDoneNote(const QStringList &AFailedSrc)
{
    QString note;
    // The names listed are the source accounts, since those are what the failed list holds.
    if (!AFailedSrc.isEmpty())
        note = QStringLiteral("QuickBooks did not add the account ") + AFailedSrc.join(QStringLiteral(", ")) +
               QStringLiteral(". So Tavrel did not copy the rules for it. ");
    return note + QStringLiteral("To undo this, click Undo the copy. You can also undo it later: open the Rules window, "
                                 "then click History.");
}

QString UndoneBodyText(int AUndone, const QString &AClient, int ACreated)
{
    QString text = QStringLiteral("%1 taken back: %2's rules are as they were before the copy.")
                       .arg(CountText(AUndone, QStringLiteral("rule was"), QStringLiteral("rules were")), AClient);
    if (ACreated > 0)
        text += QStringLiteral(" The accounts created in QuickBooks stay there.");
    return text;
}

QString CopyLogFacts(const TCopyState &AState, int AKeyword, int AAdvanced, int ACreated, const QStringList &AFailedSrc,
                     qint64 AMs)
{
    // All nine values go in through one call, which takes only strings, so the numbers are
    // converted first. Filling them in one by one would let a "%5" in a client name be replaced by
    // a later value.
    return QStringLiteral("client=%1 %2; from=%3; kind=copy; session=%4; keyword_rules=%5; advanced_rules=%6; "
                          "accounts_created=%7; accounts_failed=%8; where=copy_rules; ms=%9")
        .arg(QString::number(AState.ClientID), AState.ClientName, AState.SrcName, AState.Session,
             QString::number(AKeyword), QString::number(AAdvanced), QString::number(ACreated),
             AFailedSrc.join(QStringLiteral(", ")), QString::number(AMs));
}

QString UndoLogFacts(const TCopyState &AState, int AUndone)
{
    return QStringLiteral("client=%1 %2; from=%3; kind=copy; session=%4; undone=%5; where=copy_rules")
        .arg(QString::number(AState.ClientID), AState.ClientName, AState.SrcName, AState.Session,
             QString::number(AUndone));
}

// --- suggestions ----------------------------------------------------------------------------------

QJsonObject BuildCopyMapJob(const TCopyState &AState, const QString &AIndustry, bool AQBO)
{
    QJsonArray chart;
    // The whole chart is sent, inactive accounts included, each with its flag.
    for (const TChartAcct &account : AState.Chart)
        chart.append(QJsonObject{{"name", account.Name}, {"type", account.AType}, {"active", account.Active}});
    QJsonArray accounts;
    // Only accounts still waiting for a choice are sent, each with its guessed type. Those
    // matched, created or left out are not asked about.
    for (const TAcctMap &map : AState.Maps)
        if (map.Dest.isEmpty() && IsHow(map, kHowChoose))
            accounts.append(QJsonObject{{"name", map.Src}, {"type", map.GuessType}});
    return QJsonObject{{"kind", QStringLiteral("COPYMAP")},
                       {"client_id", AState.ClientID},
                       {"title", QStringLiteral("Copy rules from ") + AState.SrcName},
                       {"industry", AIndustry},
                       {"qb", AQBO ? QStringLiteral("QBO") : QStringLiteral("QBD")},
                       {"options", QJsonObject{{"new_accounts", true}}},
                       {"chart", chart},
                       {"accounts", accounts}};
}

int ApplySuggestions(TCopyState &AState, const QJsonValue &AItems)
{
    int count = 0;
    // Anything but an array counts as no suggestions and leaves every map as it is.
    if (!AItems.isArray())
        return count;
    for (const QJsonValue &value : AItems.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        const int i = MapIndexOf(AState, JsonStr(item, QStringLiteral("GROUP_KEY")));
        // Suggestions for an unknown account are passed over. A map that already has a destination
        // keeps it, so an account picked while the job ran is not overwritten.
        if (i < 0 || !AState.Maps.at(i).Dest.isEmpty())
            continue;
        TAcctMap &map = AState.Maps[i];
        const QString chart = ChartName(AState, JsonStr(item, QStringLiteral("ACCOUNT")));
        const QString newName = JsonStr(item, QStringLiteral("NEW_NAME")).trimmed();
        // An account the chart already has goes before a new name, even when the item carries
        // both. An item with neither changes nothing and is not counted.
        if (!chart.isEmpty()) {
            map.Dest = chart;
            map.How = Str(kHowSuggested);
        } else if (newName.isEmpty()) {
            continue;
        } else {
            const QString parent = JsonStr(item, QStringLiteral("NEW_PARENT")).trimmed();
            // A parent is put in front with a colon: Utilities and Phone give "Utilities:Phone". A
            // type that is not recognised falls back to the guess from the rules.
            map.Dest = parent.isEmpty() ? newName : parent + QLatin1Char(':') + newName;
            const QString type = AccountTypeKey(JsonStr(item, QStringLiteral("NEW_TYPE")));
            map.NewType = type.isEmpty() ? map.GuessType : type;
            map.How = Str(kHowCreate);
        }
        map.Reason = JsonStr(item, QStringLiteral("REASON"));
        ++count;
    }
    return count;
}

TPollOutcome ReadCopyMapPoll(TCopyState &AState, int &APollFails, const std::optional<QJsonObject> &AAnswer)
{
    TPollOutcome outcome;
    if (!AAnswer) {
        // No answer counts as one lost poll. The first two leave the shown text alone, and from
        // the third on it says that it is reconnecting.
        ++APollFails;
        outcome.KeepText = APollFails < 3;
        if (!outcome.KeepText) {
            outcome.Text = Str(kReconnectingText);
            outcome.Colour = QStringLiteral(TAVREL_HEX_SECONDARY);
        }
        // Restart and AskRetry are opposites: polling goes on by itself until kMaxLostPolls is
        // reached, then the user is asked.
        outcome.Restart = APollFails < kMaxLostPolls;
        outcome.AskRetry = APollFails >= kMaxLostPolls;
        return outcome;
    }
    // Any answer sets the counter back, so only polls lost in a row add up to the limit.
    APollFails = 0;
    const QString status = JsonStr(*AAnswer, QStringLiteral("STATUS")).toUpper();
    if (status == QLatin1String("QUEUED")) {
        outcome.Restart = true;
        outcome.KeepText = true;
        return outcome;
    }
    if (status == QLatin1String("WORKING")) {
        outcome.Restart = true;
        outcome.Text = JsonStr(*AAnswer, QStringLiteral("STAGE")) + QStringLiteral("...");
        outcome.Colour = QStringLiteral(TAVREL_HEX_SECONDARY);
        return outcome;
    }
    // Every other status ends the polling. Only READY brings suggestions; an unknown or missing
    // status is treated as a failed job, with the server's error text if there is one.
    outcome.Ended = true;
    if (status != QLatin1String("READY")) {
        const QString error = JsonStr(*AAnswer, QStringLiteral("ERROR"));
        outcome.Text = (error.isEmpty() ? QStringLiteral("The suggestions did not finish.") : error) +
                       QStringLiteral(" You can choose the accounts below.");
        outcome.Colour = QStringLiteral(TAVREL_HEX_DANGER);
        return outcome;
    }
    // The suggestions are applied before the text is made, because the text gives the number of
    // maps that really changed, not the number of items received.
    outcome.Applied = ApplySuggestions(AState, AAnswer->value(QStringLiteral("items")));
    outcome.Text = QStringLiteral("\u2714  %1. Check them: each can be changed.")
                       .arg(CountText(outcome.Applied, QStringLiteral("suggestion"), QStringLiteral("suggestions")));
    outcome.Colour = QStringLiteral(TAVREL_HEX_SUCCESS);
    return outcome;
}

TPollOutcome LostPollsAnswered(int &APollFails, bool AKeepTrying)
{
    TPollOutcome outcome;
    if (AKeepTrying) {
        // The counter starts again at zero, so the user is not asked again until the full number
        // of polls has been lost once more.
        APollFails = 0;
        outcome.Restart = true;
        outcome.KeepText = true;
        return outcome;
    }
    outcome.Ended = true;
    outcome.Text = Str(kSuggestStoppedText);
    outcome.Colour = QStringLiteral(TAVREL_HEX_SECONDARY);
    return outcome;
}

QPair<int, int> CopyBarSegment(double APhase, int AWidth)
{
    // The result is the left and right edge of a moving block 60 wide, clipped to the bar. With a
    // width of 200, phase 0.25 gives 0 to 40, phase 1 gives 100 to 160, and phase 1.5 gives 180 to
    // 200. The extra 60 in the modulus lets the block slide out fully before it starts again.
    const int x = int(std::lround(APhase * 160)) % (AWidth + 60);
    if (x <= 0)
        return {0, 0};
    return {std::max(0, x - 60), std::min(AWidth, x)};
}

// --- the smart categorization's say ---------------------------------------------------------------

TCopySmartHooks &CopySmartHooks()
{
    // One object serves the whole program and is made on first use. It is returned by reference so
    // that the hooks can be set through this function and read through it later.
    static TCopySmartHooks hooks;
    return hooks;
}

bool CopySuggestionsOffered()
{
    const TCopySmartHooks &hooks = CopySmartHooks();
    // Both hooks must be set, but only SmartCategorizeOn is called; the other is just tested for
    // being there. With no hooks set, suggestions are not offered.
    return hooks.SmartCategorizeOn && hooks.CanRunSmartCategorize && hooks.SmartCategorizeOn();
}
