/*
 * Decides which ticked items can be saved, turns them into the rows of the apply request and words
 * the apply, done and undone pages. MarkLeftOutItems has to run before BuildApplyRules, which
 * filters on the notes it writes. An accepted item takes one of three forms: with an existing
 * keyword rule it changes that rule's account, with a split it becomes an advanced rule, and
 * otherwise it becomes a plain keyword rule. The page texts sort the items by the same tests, so a
 * change to one of these tests must be made in the others too.
 */
#include "uSmartApplyPlan.h"

#include "uSmartCaptions.h"
#include "uSmartChecks.h"
#include "uSmartItems.h"

#include "quickbooks/uAccountTypes.h"
#include "rules/uMatchText.h"
#include "rules/uRuleJson.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSide.h"
#include "ui/uResultCard.h"

#include <QSet>

#include <algorithm>
#include <climits>

namespace {

// Gives the position in TSideCatchers, in the order ExistingCatchers fills it. Any letter other
// than P or D falls to 0, so callers check ValidSmartSide first.
int SideIndexOf(QChar side)
{
    if (side == QLatin1Char('P'))
        return 1;
    return side == QLatin1Char('D') ? 2 : 0;
}

// The one test for what goes into the request. It reads Note, so its answer changes during an
// apply as items are marked or their account or name fails.
bool Applies(const TSmartItem &it)
{
    return it.Ticked() && it.Note.isEmpty() && ValidSmartSide(it.Side);
}

QString PartyWord(QChar side)
{
    return PartyKind(side) == QLatin1Char('C') ? QStringLiteral("customer") : QStringLiteral("vendor");
}

// The distinct new accounts of the accepted items, compared without case.
qsizetype NewAccountCount(const TSmartItems &items)
{
    // Uses the same trimmed upper-case key as the creation loop, so "Bank Fees" and "bank fees "
    // count as one account and one progress step.
    QSet<QString> seen;
    for (const TSmartItem &it : items.Items)
        if (it.Ticked() && it.FinIsNew && !it.FinAccount.trimmed().isEmpty())
            seen.insert(it.FinAccount.trimmed().toUpper());
    return seen.size();
}

// The distinct new names of the accepted items that do not change a rule, compared without case.
qsizetype NewNameCount(const TSmartItems &items)
{
    QSet<QString> seen;
    for (const TSmartItem &it : items.Items)
        if (it.Ticked() && it.FinEntityNew && !items.HasKeywordRule(it) && !it.FinEntity.trimmed().isEmpty())
            seen.insert(it.FinEntity.trimmed().toUpper());
    return seen.size();
}

// A plain rule uses the keyword both as its name and as the word it matches. The side decides
// which field holds the party, and the matching flag says outright that there is none when
// FinEntity is empty.
QJsonObject KeywordRuleRow(const TSmartItem &it, qint64 clientId, TRuleSide side)
{
    return QJsonObject{{QStringLiteral("CLIENT_ID"), clientId},
                       {QStringLiteral("RULE_NAME"), it.FinKeyword},
                       {QStringLiteral("WORD"), it.FinKeyword},
                       {QStringLiteral("ACCOUNT"), it.FinAccount.trimmed()},
                       {SidePartyField(side), it.FinEntity},
                       {SideEmptyPartyField(side), it.FinEntity.isEmpty()}};
}

// Builds the advanced rule twice over: the complete definition in DEF, and its main values as
// separate fields beside it. Both are filled from the same item values, so a change to one has to
// be carried to the other.
QJsonObject SplitRuleRow(const TSmartItem &it, qint64 clientId, TRuleSide side, int priority, const TApplyStamp &stamp)
{
    // A suggestion without a caption still needs a rule name, so the keyword stands in.
    const QString name = it.Caption.isEmpty() ? it.FinKeyword : it.Caption;
    TAdvRule rule = NewKeywordAdvRule(side, it.FinKeyword);
    rule.Name = name;
    // Only "lt", in any case, means below the limit; every other value, an empty one included,
    // means above. With "LT" and 500, amounts below 500 take SplitThen and the others SplitElse.
    const bool less = it.SplitOp.compare(QLatin1String("lt"), Qt::CaseInsensitive) == 0;
    rule.IfC.append(MakeRuleCond(TCondField::cfAmount, less ? TCondOp::coLt : TCondOp::coGt, QString(),
                                 it.SplitV.RoundTo(4)));
    // Both outcomes get the same party and differ only in the account. NoEntity marks an empty
    // party as intended.
    auto action = [&it](const QString &account) {
        TRuleAction a;
        a.Present = true;
        a.Account = account;
        a.Entity = it.FinEntity;
        a.NoEntity = it.FinEntity.isEmpty();
        return a;
    };
    rule.ThenA = action(it.SplitThen);
    rule.ElseA = action(it.SplitElse);
    return QJsonObject{{QStringLiteral("CLIENT_ID"), clientId},
                       {QStringLiteral("SIDE"), QString(it.Side)},
                       {QStringLiteral("NAME"), name},
                       {QStringLiteral("PRIORITY"), priority},
                       {QStringLiteral("ACTIVE"), true},
                       {QStringLiteral("KEYWORD"), it.FinKeyword},
                       {QStringLiteral("ACCOUNT"), it.SplitThen},
                       {QStringLiteral("ELSE_ACCOUNT"), it.SplitElse},
                       {QStringLiteral("DEF"), BuildRuleDef(rule)},
                       {QStringLiteral("ORIGIN"), QStringLiteral("S")},
                       {QStringLiteral("SRC_WORKSTATION"), stamp.Workstation},
                       {QStringLiteral("SRC_USER"), stamp.User},
                       {QStringLiteral("SRC_AT"), stamp.At}};
}

// An item without a known type gets no suffix at all, which avoids an empty pair of brackets after
// the account.
QString TypeSuffix(const TSmartItems &items, const TSmartItem &it)
{
    const QString type = items.ItemTypeCaption(it);
    return type.isEmpty() ? QString() : QStringLiteral("  (") + type + QLatin1Char(')');
}

} // namespace

// Writes a note on each ticked new rule that could not take effect, either because its side is not
// valid or because another rule already catches its keyword. Items that change an existing rule
// are not tested, since their keyword stays as it is.
void MarkLeftOutItems(TSmartItems &items, const TSideCatchers &existing)
{
    // Notes of an earlier attempt are dropped first, so an item corrected since then gets a new
    // chance.
    for (TSmartItem &it : items.Items)
        it.Note.clear();
    for (int i = 0; i < items.Items.size(); ++i) {
        TSmartItem &it = items.Items[i];
        if (!it.Ticked() || items.HasKeywordRule(it))
            continue;
        if (!ValidSmartSide(it.Side)) {
            it.Note = QString::fromUtf8(kSmartSideNote);
            continue;
        }
        QString word;
        // The client's saved rules are asked first; the loop over earlier items runs only when
        // none of them catches the keyword.
        if (const auto &catcher = existing[SideIndexOf(it.Side)])
            word = catcher->Catching(it.FinKeyword);
        // Only items further up the list are compared, and only those that are themselves still to
        // be saved. If item 1 catches item 2, item 2 gets a note, and item 3 is then compared with
        // item 1 but not with item 2.
        for (int j = 0; word.isEmpty() && j < i; ++j) {
            const TSmartItem &earlier = items.Items[j];
            if (earlier.Ticked() && earlier.Side == it.Side && !items.HasKeywordRule(earlier) && earlier.Note.isEmpty() &&
                KeywordCaughtBy(it.FinKeyword, earlier.FinKeyword))
                word = earlier.FinKeyword.trimmed();
        }
        if (!word.isEmpty())
            it.Note = QStringLiteral("Not saved: the rule \"%1\" already starts these words, so it would take every one "
                                     "of these lines. Choose other words and apply again.")
                          .arg(word);
    }
}

// The 1 is the saving of the rules, so the count is never zero even when nothing has to be
// created.
int ApplyStepCount(const TSmartItems &items)
{
    return int(1 + NewAccountCount(items) + NewNameCount(items));
}

// Sorts the applicable items into new rows and changed rows, in the order of the items. It appends
// to both arrays without clearing them, so the caller passes them empty.
void BuildApplyRules(const TSmartItems &items, qint64 clientId, const TApplyStamp &stamp, QJsonArray &add,
                     QJsonArray &change)
{
    int priority = 0;
    bool firstAdv = true;
    for (const TSmartItem &it : items.Items) {
        if (!Applies(it))
            continue;
        if (items.HasKeywordRule(it)) {
            // Only the account is sent. The rule's table and id come from the item, and its word
            // and party are not part of the change.
            change.append(QJsonObject{{QStringLiteral("table"), it.CurTable},
                                      {QStringLiteral("id"), it.CurRuleID},
                                      {QStringLiteral("row"), QJsonObject{{QStringLiteral("ACCOUNT"), it.FinAccount.trimmed()}}}});
            continue;
        }
        TRuleSide side = TRuleSide::rsDebit;
        SideFromLetter(it.Side, side);
        // The reference is built from the item's ID, so item 7 is sent as "i7".
        const QString ref = QStringLiteral("i") + QString::number(it.ID);
        if (it.HasSplit) {
            // The first split item fetches the starting priority, or takes 100 when the stamp has
            // no function for it; later ones add 10. A start of 130 gives 130, 140 and 150. Asking
            // again for each item could return the same number, as none of these rules is saved
            // yet.
            priority = firstAdv ? (stamp.FirstPriority ? stamp.FirstPriority(it.Side) : 100) : priority + 10;
            firstAdv = false;
            add.append(QJsonObject{{QStringLiteral("table"), QStringLiteral("TV_ADV_RULES")},
                                   {QStringLiteral("ref"), ref},
                                   {QStringLiteral("row"), SplitRuleRow(it, clientId, side, priority, stamp)}});
        } else {
            add.append(QJsonObject{{QStringLiteral("table"), SideRulesTable(side)},
                                   {QStringLiteral("ref"), ref},
                                   {QStringLiteral("row"), KeywordRuleRow(it, clientId, side)}});
        }
    }
}

// Puts the rows under one session id, the one UndoSmartSession later sends to take everything
// back. The accounts made in QuickBooks are listed beside the rules and not among them, because
// undoing the rules does not remove them.
QJsonObject BuildApplyRequest(const QString &session, const TSmartItems &items, qint64 clientId, const QString &title,
                              const QJsonArray &add, const QJsonArray &change, const QJsonArray &accountsCreated)
{
    const bool second = items.Kind == skSecond;
    return QJsonObject{{QStringLiteral("session"), session},
                       {QStringLiteral("kind"), second ? QStringLiteral("SECOND") : QStringLiteral("SMART")},
                       {QStringLiteral("client_id"), clientId},
                       {QStringLiteral("title"),
                        (second ? QStringLiteral("Second opinion: ") : QStringLiteral("Revaz Odizuzidud: ")) + title},
                       {QStringLiteral("add"), add},
                       {QStringLiteral("change"), change},
                       {QStringLiteral("accounts_created"), accountsCreated}};
}

// Serves three pages: the plan before applying (both flags false), the result (skipLeftOut true)
// and the undone list (both true). Before applying, the notes are not considered, so every ticked
// item is listed.
QString DescribeChanges(const TSmartItems &items, bool undo, bool skipLeftOut)
{
    QStringList lines;
    QStringList extra;
    for (const TSmartItem &it : items.Items) {
        if (!it.Ticked() || (skipLeftOut && !it.Note.isEmpty()))
            continue;
        const bool changes = items.HasKeywordRule(it);
        // The lines for new accounts and names are left out on undo, because those stay in
        // QuickBooks.
        if (!undo && it.FinIsNew)
            extra << QStringLiteral("New account in QuickBooks:  ") + it.FinAccount + QStringLiteral(" (") +
                         AccountTypeCaption(it.FinType) + QLatin1Char(')');
        if (!undo && !changes && it.FinEntityNew && !it.FinEntity.trimmed().isEmpty())
            extra << QStringLiteral("New ") + PartyWord(it.Side) + QStringLiteral(" in QuickBooks:  ") + it.FinEntity;
        if (changes) {
            lines << (undo ? it.Caption + QStringLiteral(":  back to ") + items.AccountWithType(it.CurAccount)
                           : it.Caption + QStringLiteral(":  ") + items.AccountWithType(it.CurAccount) +
                                 QStringLiteral("  →  ") + it.FinAccount + TypeSuffix(items, it));
            // A changed rule is complete with its old and new account; the text below is for new
            // rules.
            continue;
        }
        QString line = it.HasSplit ? it.Caption + QStringLiteral(":  ") + items.AccountWithType(it.SplitThen) +
                                         QStringLiteral(" over ") + FormatSignedMoney(it.SplitV) +
                                         QStringLiteral(", else ") + items.AccountWithType(it.SplitElse)
                                   : it.FinKeyword + QStringLiteral("  →  ") + it.FinAccount + TypeSuffix(items, it);
        if (undo)
            line += QStringLiteral(", removed");
        lines << line;
    }
    // Two items that share a new account write the same line, which is kept once. The sorted
    // extras follow the rule lines, which stay in the order of the items.
    extra.removeDuplicates();
    std::sort(extra.begin(), extra.end());
    lines += extra;
    // INT_MAX sets no limit in practice, so the list is not shortened.
    return JoinFirstLines(lines, INT_MAX);
}

// Counts each item in exactly one of five groups. Ticked items are changed, split or fresh;
// unticked ones are staying when they have a rule and without when they have none.
TApplyPageText ApplyPageText(const TSmartItems &items, const QString &clientName)
{
    int changed = 0, split = 0, fresh = 0, staying = 0, without = 0;
    QStringList accounts;
    QStringList names;
    QSet<QString> nameKeys;
    QSet<QString> accountKeys;
    for (const TSmartItem &it : items.Items) {
        const bool changes = items.HasKeywordRule(it);
        if (!it.Ticked()) {
            (changes ? staying : without) += 1;
            continue;
        }
        if (changes)
            ++changed;
        else if (it.HasSplit)
            ++split;
        else
            ++fresh;
        // Keys are trimmed and upper-case, so several items using the same new account raise the
        // count by one, in step with the single creation during the apply.
        if (it.FinIsNew && !accountKeys.contains(it.FinAccount.trimmed().toUpper())) {
            accountKeys.insert(it.FinAccount.trimmed().toUpper());
            accounts << it.FinAccount + QStringLiteral("  (") + AccountTypeCaption(it.FinType) + QLatin1Char(')');
        }
        const QString entity = it.FinEntity.trimmed();
        if (it.FinEntityNew && !changes && !entity.isEmpty() && !nameKeys.contains(entity.toUpper())) {
            nameKeys.insert(entity.toUpper());
            names << entity;
        }
    }
    std::sort(accounts.begin(), accounts.end());
    QString body;
    // A group with no items gets no line, so the text never says "0 new rules".
    auto line = [&body](int n, const QString &text) {
        if (n > 0)
            body += QStringLiteral("•") + text + QStringLiteral("\r\n");
    };
    // The client's name goes in with the last arg call, so a percent sign followed by a digit in
    // it is not taken for a place marker.
    line(fresh, QStringLiteral("  %1 new %2 for %3").arg(fresh).arg(SmartPlural(fresh, "rule", "rules"), clientName));
    line(split, QStringLiteral("  %1 advanced %2 that split the amount").arg(split).arg(SmartPlural(split, "rule", "rules")));
    line(changed, QStringLiteral("  %1 existing %2 changed to the account you chose")
                      .arg(changed)
                      .arg(SmartPlural(changed, "rule", "rules")));
    line(accounts.size(), QStringLiteral("  %1 new %2 created in QuickBooks first")
                              .arg(accounts.size())
                              .arg(SmartPlural(accounts.size(), "account", "accounts")));
    line(names.size(), QStringLiteral("  %1 new %2 added to QuickBooks first")
                           .arg(names.size())
                           .arg(SmartPlural(names.size(), "vendor or customer", "vendors or customers")));
    line(without, QStringLiteral("  %1 %2 without a rule: %3")
                      .arg(without)
                      .arg(SmartPlural(without, "payee", "payees"),
                           SmartPlural(without, "its transactions stay as they are", "their transactions stay as they are")));
    line(staying, QStringLiteral("  %1 of your rules %2")
                      .arg(staying)
                      .arg(SmartPlural(staying, "stays as it is", "stay as they are")));
    // Each line ends with a line break; the last one is cut off so the card does not get an empty
    // line at the bottom.
    while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')) || body.endsWith(QLatin1Char(' ')))
        body.chop(1);
    TApplyPageText out;
    out.Body = body;
    out.Note = QStringLiteral("All of it is one session in the client's rule history: Undo puts the rules back exactly "
                              "as they were") +
               (accounts.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (accounts created in QuickBooks stay there)."));
    // One ticked item is enough. Keywords are checked against other rules only when applying, so
    // an enabled button can still end with nothing saved.
    out.CanApply = fresh + split + changed > 0;
    return out;
}

// The first title speaks of new rules, so it needs at least one added; an apply that only changed
// rules gets the second.
QString DoneTitle(int added)
{
    return added > 0 ? QStringLiteral("Done. The statement uses the new rules") : QStringLiteral("Your rules are updated");
}

// Names only the counts above zero. With 3 added, 1 changed and 2 accounts made it reads "3 rules
// added, 1 rule changed and 2 accounts created in QuickBooks for" and the client's name.
QString DoneBody(int added, int changed, int namesMade, int accountsMade, const QString &clientName)
{
    QStringList parts;
    if (added > 0)
        parts << QStringLiteral("%1 %2 added").arg(added).arg(SmartPlural(added, "rule", "rules"));
    if (changed > 0)
        parts << QStringLiteral("%1 %2 changed").arg(changed).arg(SmartPlural(changed, "rule", "rules"));
    if (namesMade > 0)
        parts << QStringLiteral("%1 %2 added to QuickBooks").arg(namesMade).arg(SmartPlural(namesMade, "name", "names"));
    if (accountsMade > 0)
        parts << QStringLiteral("%1 %2 created in QuickBooks").arg(accountsMade).arg(SmartPlural(accountsMade, "account", "accounts"));
    QString joined;
    for (int i = 0; i < parts.size(); ++i) {
        // The last part is joined with "and", those before it with a comma; a single part gets
        // neither.
        if (i > 0)
            joined += i == parts.size() - 1 ? QStringLiteral(" and ") : QStringLiteral(", ");
        joined += parts[i];
    }
    return joined + QStringLiteral(" for ") + clientName +
           QStringLiteral(".\r\n\r\nThe statement is checked again with them when this window closes.");
}

// Goes by the note alone, without looking at the tick, which works because notes are set on ticked
// items only and cleared from all items at the start of an apply. Without notes the text is empty,
// heading included.
QString LeftOutText(const TSmartItems &items)
{
    QString s;
    for (const TSmartItem &it : items.Items)
        if (!it.Note.isEmpty())
            s += QStringLiteral("\r\n") + it.Caption + QStringLiteral(":  ") + it.Note;
    return s.isEmpty() ? QString() : QStringLiteral("Left out:") + s;
}

// The count comes from the service's answer and not from the items, so it can be lower than the
// number of rules applied when some were skipped.
QString UndoneBody(int undone, bool accountsCreated)
{
    QString s = QStringLiteral("%1 %2 put back.\r\n\r\nThe statement is checked again when this window closes.")
                    .arg(undone)
                    .arg(SmartPlural(undone, "change was", "changes were"));
    if (accountsCreated)
        s += QStringLiteral("\r\n\r\nThe accounts created in QuickBooks stay there.");
    return s;
}

// Lists the rules the service left alone on undo. An answer without a "skipped" array reads as an
// empty one and gives an empty text, which leaves the status line blank.
QString UndoneSkippedText(const QJsonObject &answer)
{
    const QJsonArray skipped = answer.value(QLatin1String("skipped")).toArray();
    if (skipped.isEmpty())
        return {};
    QStringList words;
    for (const QJsonValue &v : skipped)
        if (v.isObject())
            words << JsonValueText(v.toObject().value(QLatin1String("word")));
    const int n = skipped.size();
    return QStringLiteral("%1 left as %2, changed again after the session: %3")
        .arg(n)
        .arg(SmartPlural(n, "it is", "they are"), words.join(QStringLiteral(", ")));
}
