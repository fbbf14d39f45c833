/*
 * Works out how a chosen rule can win a statement line it now loses, and turns that plan into card
 * texts, a service request and a log line; asking the user and sending are left to the caller.
 * PlanRuleFirst has to run first: it finds the current winner, reads or converts the chosen rule,
 * gives it a priority and tries the result on a copy of the rule set. The card, the request and
 * the log facts then read the filled TFirstPlan. A member set in TFirstSources replaces the
 * matching table read.
 */
#include "uRuleFirst.h"

#include "uAdvRuleSave.h"
#include "uMatchText.h"
#include "uRuleDef.h"
#include "uRuleEngine.h"
#include "uRuleSide.h"
#include "uRuleSpellings.h"
#include "platform/uCurrency.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"

#include <QJsonArray>

#include <memory>

namespace {

// Each mark is written both before and after the stretch it sets off in a marked PostsTo text.
const QChar kBold(0x0001);
const QChar kGrey(0x0002);

QString RightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// The keyword rule of a row through a second cursor over the side's table, filtered to the client.
bool ReadKeywordFromTable(TRuleSide side, qint64 clientId, qint64 rowId, TFirstKeyword &kw)
{
    TMemTable *table = SideKeywordTable(side);
    if (!table || !table->Active())
        return false;
    // The filter and the Locate below move only this cursor, so the shared table keeps its current
    // row.
    TMemTable rows;
    rows.CloneCursor(*table);
    rows.SetFilter(QStringLiteral("CLIENT_ID = %1").arg(clientId));
    rows.SetFiltered(true);
    // Leaves the cursor on the chosen row, from which CurrentRuleSpellings reads below. A row of
    // another client is filtered out and answers false.
    if (!rows.Locate(QStringLiteral("ID"), rowId))
        return false;
    kw.RuleName = rows.FieldByName(QStringLiteral("RULE_NAME")).AsString().trimmed();
    kw.Account = rows.FieldByName(QStringLiteral("ACCOUNT")).AsString().trimmed();
    const TField *empty = rows.FindField(SideEmptyPartyField(side));
    const TField *party = rows.FindField(SidePartyField(side));
    // A set no-party flag wins over a name still stored in the row; without a party column the
    // name is empty and the null field is not touched.
    kw.Party = (empty && empty->AsBoolean()) || !party ? QString() : party->AsString().trimmed();
    for (const TSpelling &s : CurrentRuleSpellings(rows)) {
        // A blank spelling is left out of both lists, which keeps Words and RowIDs parallel and
        // its row out of the removal.
        if (s.Word.trimmed().isEmpty())
            continue;
        kw.Words << s.Word.trimmed();
        kw.RowIDs << s.ID;
    }
    return !kw.Words.isEmpty();
}

// Builds the advanced rule that replaces a keyword rule and notes which keyword rows it makes
// superfluous. Nothing is stored here; FirstRequest later turns both into one add and its removes.
bool ChosenKeywordRule(const TFirstAsk &ask, const TFirstSources &sources, TFirstPlan &plan)
{
    TFirstKeyword kw;
    const auto read = sources.ReadKeyword ? sources.ReadKeyword : ReadKeywordFromTable;
    // When the read fails or gives no word, the rule set's own copy is used: one word, no rule
    // name, and the chosen row as the only one to remove.
    if (!read(ask.Side, ask.ClientID, ask.ChosenID, kw) || kw.Words.isEmpty()) {
        TKwRule own;
        if (!ask.Rules->KeywordRule(ask.Side, ask.ChosenID, own) || own.Word.trimmed().isEmpty())
            return false;
        kw = TFirstKeyword{QString(), own.Account.trimmed(), own.EntityEmpty ? QString() : own.Entity.trimmed(),
                           {own.Word.trimmed()}, {ask.ChosenID}};
    }
    plan.Converted = true;
    plan.Rule = NewFirstKeywordAdvRule(ask.Side, kw.Words, kw.RuleName, kw.Party, kw.Account);
    plan.Rule.ClientID = ask.ClientID;
    plan.Words = kw.Words;
    plan.RemoveIDs = kw.RowIDs;
    return plan.Rule.Valid;
}

// The first description-contains condition gives the words, and later ones are not looked at.
// Without such a condition the list holds the rule's keyword alone, which may be an empty string.
QStringList AdvancedWords(const TAdvRule &rule)
{
    for (const TRuleCond &cond : rule.WhenC)
        if (cond.Field == TCondField::cfDesc && cond.Op == TCondOp::coContains)
            return CondWords(cond);
    return {rule.Keyword.trimmed()};
}

void PlacePriority(const TFirstAsk &ask, const TFirstSources &sources, TFirstPlan &plan)
{
    if (plan.Done.OtherIsAdv) {
        // A converted rule is not saved yet, so it moves under ID 0; an advanced rule passes its
        // own ID. Changes receives the other rules that have to shift.
        plan.Rule.Priority = PriorityBefore(ask.Rules->AdvancedRules(ask.Side), plan.Other.RuleID,
                                            plan.Converted ? 0 : ask.ChosenID, plan.Changes);
        return;
    }
    // The winner is a keyword rule here, and advanced rules are checked before those, so no exact
    // place is needed. A converted rule takes the next priority; a rule already advanced keeps the
    // one it was read with.
    if (plan.Converted)
        plan.Rule.Priority = sources.NextPriority ? sources.NextPriority(ask.ClientID, ask.Side)
                                                  : NextAdvRulePriority(ask.ClientID, ask.Side);
}

// Applies the plan to a clone and compares it with the untouched rule set. Needs the priority,
// Changes, Words and Types to be filled already.
void Preview(const TFirstAsk &ask, TFirstPlan &plan)
{
    std::unique_ptr<TRuleSet> copy = ask.Rules->Clone();
    TAdvRule tried = plan.Rule;
    if (plan.Converted) {
        copy->RemoveKeywords(ask.Side, QList<TRuleId>(plan.RemoveIDs.begin(), plan.RemoveIDs.end()));
        // The converted rule gets its real ID only from the service, so the trial uses a fixed
        // one. It is set on the copy, not on plan.Rule.
        tried.ID = kFirstTempRuleID;
    } else {
        // Without this the clone would hold the rule twice, in its saved form and in its new one.
        copy->RemoveAdvanced(ask.Side, ask.ChosenID);
    }
    copy->SetPriorities(ask.Side, plan.Changes);
    tried.Active = true;
    copy->AddAdvanced(tried);
    // A line also counts as changed when only its name differs, so a bullet can show the account
    // the line already had.
    plan.ChangedLines = ask.Rules->ChangedLines(*copy, ask.Side, ask.Lines);
    plan.Done.Changed = int(plan.ChangedLines.size());
    for (int i = 0; i < plan.ChangedLines.size() && i < 3; ++i) {
        const TRuleTxn &line = ask.Lines.at(plan.ChangedLines.at(i));
        // The clone is asked, so the bullet names the account the line would get.
        const QString account = copy->Match(ask.Side, line).Account.trimmed();
        plan.Bullets << FirstBullet(line.Description, line.Total, account, FirstAccountType(plan.Types, account),
                                    plan.Words);
    }
}

// Gives, for example, "Posts to Meals  ·  Expense", or just "Posts to Meals" when the type is
// unknown. The separator belongs to the grey stretch.
QString PostsTo(const QString &account, const QString &type, bool marked)
{
    QString text = QStringLiteral("Posts to ");
    text += marked ? kBold + account + kBold : account;
    if (!type.isEmpty())
        text += marked ? kGrey + QStringLiteral("  ·  ") + type + kGrey : QStringLiteral("  ·  ") + type;
    return text;
}

} // namespace

QString FirstAccountType(const QStringList &types, const QString &account)
{
    return ChartTypeOf(types, account.trimmed().toUpper());
}

TFirstPlanResult PlanRuleFirst(const TFirstAsk &ask, TFirstPlan &plan, const TFirstSources &sources)
{
    // Clears what an earlier call left. After Nothing or Unreadable the plan may be partly filled,
    // so it is fit for use only after Ready.
    plan = TFirstPlan();
    if (!ask.Rules || ask.ChosenID <= 0)
        return TFirstPlanResult::Nothing;
    plan.Other = ask.Rules->Match(ask.Side, ask.Line);
    // Kind and ID are compared together, because keyword and advanced rules live in different
    // tables and the same number can occur in both.
    if (plan.Other.Kind == TRuleKind::rkNone
        || (plan.Other.Kind == ask.ChosenKind && plan.Other.RuleID == ask.ChosenID))
        return TFirstPlanResult::Nothing;
    plan.Done.OtherIsAdv = plan.Other.Kind == TRuleKind::rkAdvanced;
    // An advanced winner is shown by its name; a nameless one, like a keyword rule, by the word of
    // the match in capitals.
    plan.Done.OtherWord = plan.Done.OtherIsAdv && !plan.Other.RuleName.trimmed().isEmpty()
        ? plan.Other.RuleName.trimmed()
        : plan.Other.Word.trimmed().toUpper();
    plan.Done.OtherAccount = plan.Other.Account.trimmed();

    if (ask.ChosenKind == TRuleKind::rkKeyword) {
        if (!ChosenKeywordRule(ask, sources, plan))
            return TFirstPlanResult::Nothing;
    } else {
        const auto read = sources.ReadAdvanced ? sources.ReadAdvanced : ReadAdvRule;
        if (!read(ask.ChosenID, plan.Rule))
            return TFirstPlanResult::Unreadable;
        // Marks the plan's copy only; the stored rule changes when the request is carried out.
        plan.Rule.First = true;
        plan.Words = AdvancedWords(plan.Rule);
    }
    plan.Done.Word = plan.Converted || plan.Rule.Name.trimmed().isEmpty() ? plan.Words.value(0)
                                                                          : plan.Rule.Name.trimmed();
    plan.Done.Account = plan.Rule.ThenA.Account.trimmed();
    // Read before Preview, which writes the types into its bullets. A failed read costs only the
    // captions, not the plan.
    try {
        plan.Types = sources.AccountTypes ? sources.AccountTypes() : ChartAccountTypeList();
    } catch (const std::exception &) {
        plan.Types.clear();   // the card shows accounts without their types
    }
    // Has to come before Preview, which tries exactly this priority and these changes.
    PlacePriority(ask, sources, plan);
    Preview(ask, plan);
    return TFirstPlanResult::Ready;
}

// Keeps the result within 64 characters while leaving the rule's word visible: either the start of
// the text, or its start and the part from the word on.
QString FirstShortDescription(const QString &description, const QStringList &words)
{
    const QString desc = description.trimmed();
    if (desc.size() <= 64)
        return desc;
    const QString norm = NormalizeMatchText(desc);
    qsizetype p = 0;
    for (const QString &word : words) {
        // Positions count from 1, and 0 means not found. The earliest hit among the words wins; it
        // is found in the normalised text but used on desc, so both must have their characters at
        // the same places.
        const qsizetype at = WordStartPos(NormalizeMatchText(word.trimmed()), norm);
        if (at > 0 && (p == 0 || at < p))
            p = at;
    }
    // Covers a word that was not found (0) and one that starts early enough to show in the first
    // 61 characters; with the dots that makes 64.
    if (p < 28)
        return RightTrimmed(desc.left(61)) + QStringLiteral("...");
    // In an 80-character text with the word at position 40 the tail has 41 characters, so it
    // becomes 34 plus three dots, 37 in all.
    QString tail = desc.mid(p - 1);
    if (tail.size() > 37)
        tail = RightTrimmed(tail.left(34)) + QStringLiteral("...");
    QString head = desc.left(23);
    const qsizetype blank = head.lastIndexOf(QLatin1Char(' '));
    // Cuts at the last blank unless that leaves fewer than 8 characters. Either way the head has
    // at most 22, and 22 + 5 for the dots between + 37 for the tail is the limit of 64.
    head = blank >= 8 ? head.left(blank) : desc.left(22);
    return RightTrimmed(head) + QStringLiteral(" ... ") + tail;
}

QString FirstBullet(const QString &description, Currency total, const QString &account, const QString &type,
                    const QStringList &words)
{
    QString text = QStringLiteral("•  ") + FirstShortDescription(description, words) + QStringLiteral("\r\n     ")
        + FormatMoney(total) + QStringLiteral("   →  ") + account.trimmed();
    if (!type.isEmpty())
        text += QStringLiteral("  ·  ") + type;
    return text;
}

QString FirstKeepCaption(const QString &otherWord)
{
    // The fixed words take 11 characters, so a rule word of up to 23 still appears on the button.
    const QString caption = QStringLiteral("Keep ") + otherWord + QStringLiteral(" first");
    return caption.size() > 34 ? QStringLiteral("Keep it as it is") : caption;
}

TFirstCardText FirstCardText(const TFirstAsk &ask, const TFirstPlan &plan)
{
    const TFirstDone &d = plan.Done;
    TFirstCardText card;
    // Both cards end their question with this sentence, which tells the user that the other rule
    // stays in use for lines the chosen one does not fit.
    const QString keepGoing = (d.OtherIsAdv ? QStringLiteral("Lines that fit only ") : QStringLiteral("Lines with only "))
        + d.OtherWord + QStringLiteral(" keep going to ") + d.OtherAccount + QLatin1Char('.');
    if (ask.Entry == TFirstEntry::feRuleFits) {
        card.Title = QStringLiteral("Use ") + d.Word + QStringLiteral(" first?");
        card.Body = QStringLiteral("When a line fits both rules, Tavrel will use this one.\r\n\r\n");
        if (d.OtherIsAdv)
            card.Body += QStringLiteral("Tavrel will check it just before the advanced rule ") + d.OtherWord
                + QStringLiteral(".\r\n\r\n");
        card.Body += keepGoing;
        card.Buttons = {QStringLiteral("Use it first"), QStringLiteral("Cancel")};
        card.Key = QStringLiteral("rule_first_confirm");
    } else {
        card.Title = QStringLiteral("Your rule is saved");
        card.Body = QStringLiteral("But this line still goes to ") + d.OtherWord + QStringLiteral(" (") + d.OtherAccount
            + QStringLiteral(").\r\n\r\n");
        card.Body += d.OtherIsAdv ? d.OtherWord + QStringLiteral(" is an advanced rule that also fits this line, and "
                                                                 "Tavrel checks advanced rules first.")
                                  : d.OtherWord + QStringLiteral(" is an older rule that also fits this line.");
        card.Body += QStringLiteral("\r\n\r\nDo you want Tavrel to use your new rule first?\r\n\r\n") + keepGoing;
        // The accepting button comes first in both cards, the declining one second.
        card.Buttons = {QStringLiteral("Use my new rule first"), FirstKeepCaption(d.OtherWord)};
        card.Key = QStringLiteral("rule_first_new_rule");
    }
    // A chip is four parts divided by "|": label, main text, second line and style. A chip without
    // a second line keeps the empty part, as in "Client|name||plain".
    card.Chips << QStringLiteral("If you choose it|") + d.Word + QLatin1Char('|')
            + PostsTo(d.Account, FirstAccountType(plan.Types, d.Account), true) + QStringLiteral("|hi");
    card.Chips << QStringLiteral("Used now for this line|") + d.OtherWord + QLatin1Char('|')
            + PostsTo(d.OtherAccount, FirstAccountType(plan.Types, d.OtherAccount), false) + QStringLiteral("|mute");
    // The first word is left out, so a rule with a single word gets no such chip.
    if (plan.Words.size() > 1)
        card.Chips << QStringLiteral("Also spelled|") + plan.Words.mid(1).join(QStringLiteral(", ")) + QStringLiteral("||plain");
    if (!ask.ClientName.isEmpty())
        card.Chips << QStringLiteral("Client|") + ask.ClientName + QStringLiteral("||plain");
    const QString undo = QStringLiteral("To undo this later, open the Rules window, click History, then click Undo.");
    // Changed counts all changed lines, while Bullets holds at most three: with 5 changes the box
    // shows three bullets and "and 2 more".
    if (d.Changed > 0) {
        card.BoxCaption = QStringLiteral("Lines of this statement that change (%1)").arg(d.Changed);
        QStringList box = plan.Bullets;
        if (d.Changed > 3)
            box << QStringLiteral("and %1 more").arg(d.Changed - 3);
        card.BoxText = box.join(QStringLiteral("\r\n"));
        card.Note = undo;
    } else {
        // BoxCaption stays empty in this case, which means the card has no box.
        card.Note = QStringLiteral("No line of this statement changes its account now.\r\n\r\nTavrel uses the rule this "
                                   "way on the next statements.\r\n\r\n")
            + undo;
    }
    return card;
}

// A converted rule gives one "add" and a "remove" for each keyword row; an advanced rule gives a
// "change" of its own row. Other rules that make room are added to "change" in both cases, so the
// whole move travels as one session.
QJsonObject FirstRequest(const TFirstAsk &ask, const TFirstPlan &plan, const QString &session,
                         const QString &workstation, const QString &user, const QString &stamp)
{
    QJsonObject request{{"session", session},
                        {"kind", "MANUAL"},
                        {"client_id", ask.ClientID},
                        {"title", QStringLiteral("Rule used first: ") + plan.Done.Word}};
    const QString def = BuildRuleDef(plan.Rule);
    if (plan.Converted) {
        const QJsonObject row{{"CLIENT_ID", ask.ClientID},
                              {"SIDE", QString(SideLetter(ask.Side))},
                              {"NAME", plan.Rule.Name},
                              {"PRIORITY", plan.Rule.Priority},
                              {"ACTIVE", true},
                              {"KEYWORD", plan.Rule.Keyword},
                              {"ACCOUNT", plan.Rule.ThenA.Account},
                              {"ELSE_ACCOUNT", QJsonValue(QJsonValue::Null)},
                              {"DEF", def},
                              {"ORIGIN", "Q"},
                              {"SRC_WORKSTATION", workstation},
                              {"SRC_USER", user},
                              {"SRC_AT", stamp}};
        request.insert(QStringLiteral("add"), QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"row", row}}});
        QJsonArray remove;
        for (qint64 id : plan.RemoveIDs)
            remove.append(QJsonObject{{"table", SideRulesTable(ask.Side)}, {"id", id}});
        request.insert(QStringLiteral("remove"), remove);
    }
    QJsonArray change;
    // The kept rule sends just its priority and definition; its other columns are not part of the
    // request.
    if (!plan.Converted)
        change.append(QJsonObject{{"table", "TV_ADV_RULES"},
                                  {"id", ask.ChosenID},
                                  {"row", QJsonObject{{"PRIORITY", plan.Rule.Priority}, {"DEF", def}}}});
    for (const TPrioChange &c : plan.Changes)
        change.append(QJsonObject{{"table", "TV_ADV_RULES"}, {"id", qint64(c.ID)}, {"row", QJsonObject{{"PRIORITY", c.Priority}}}});
    // A converted rule that moved no other rule has nothing to change, and the key is then left
    // out.
    if (!change.isEmpty())
        request.insert(QStringLiteral("change"), change);
    return request;
}

// Answers 0 when the service lists no added advanced rule, so the caller can tell that no ID came
// back.
qint64 FirstAddedID(const QJsonObject &answer)
{
    qint64 id = 0;
    for (const QJsonValue &item : answer.value(QStringLiteral("added")).toArray()) {
        const QJsonObject o = item.toObject();
        if (!item.isObject() || o.value(QStringLiteral("table")).toString().compare(QStringLiteral("TV_ADV_RULES"),
                                                                                  Qt::CaseInsensitive) != 0)
            continue;
        qint64 found = o.value(QStringLiteral("id")).toInteger();
        // An element with "id" 0 and a row holding "ID" 57 gives 57.
        if (found == 0 && o.value(QStringLiteral("row")).isObject())
            found = o.value(QStringLiteral("row")).toObject().value(QStringLiteral("ID")).toInteger();
        // The loop does not stop at a hit, which is what makes the last matching element count.
        id = found;
    }
    return id;
}

// PlanRuleFirst leaves Done.AdvID at 0, so the caller has to fill it before logging for "rule=" to
// name the rule. The kind is always advanced because both paths end in an advanced rule; "from="
// tells what it was before, and "rows=" is empty unless a keyword rule was converted.
QString FirstLogFacts(const TFirstAsk &ask, const TFirstPlan &plan, qint64 ms)
{
    QStringList rows;
    for (qint64 id : plan.RemoveIDs)
        rows << QString::number(id);
    // Joined piece by piece: a name holding "%" must not be read as a place holder.
    return QStringLiteral("client=") + QString::number(ask.ClientID) + QLatin1Char(' ') + ask.ClientName
        + QStringLiteral("; side=") + RuleSideLogWord(ask.Side) + QStringLiteral("; kind=advanced; first; rule=")
        + QString::number(plan.Done.AdvID) + QStringLiteral("; from=")
        + (plan.Converted ? QStringLiteral("keyword ") : QStringLiteral("advanced ")) + QString::number(ask.ChosenID)
        + QStringLiteral("; rows=") + rows.join(QLatin1Char(',')) + QStringLiteral("; keyword=") + plan.Done.Word
        + QStringLiteral("; spellings=") + plan.Words.join(QLatin1Char(',')) + QStringLiteral("; account=")
        + plan.Done.Account + QStringLiteral("; other=")
        + (plan.Done.OtherIsAdv ? QStringLiteral("advanced ") : QStringLiteral("keyword "))
        + QString::number(plan.Other.RuleID) + QLatin1Char(' ') + plan.Done.OtherWord + QStringLiteral("; other_account=")
        + plan.Done.OtherAccount + QStringLiteral("; priority=") + QString::number(plan.Rule.Priority)
        + QStringLiteral("; moved=") + QString::number(plan.Changes.size()) + QStringLiteral("; lines_changed=")
        + QString::number(plan.Done.Changed) + QStringLiteral("; changed=first; where=")
        + (ask.Entry == TFirstEntry::feQuickRule ? QStringLiteral("quick_rule") : QStringLiteral("rule_fits"))
        + QStringLiteral("; ms=") + QString::number(ms);
}
