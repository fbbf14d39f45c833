/*
 * Turns the outcome of a save or delete in the rule editor into the finished card. AdvRuleDoneCard
 * derives a few flags from the outcome, picks one case in an ordered if chain and lets SetCase
 * store that case's texts. It then adds chips, the plain wording of the rule and the log facts,
 * which reuse the change word SetCase stored. The Describe functions build the wording from the
 * conditions up to the whole rule. Nothing is kept between calls, so a card depends on its outcome
 * alone.
 */
#include "uAdvRuleDone.h"

#include "uRuleDef.h"
#include "uRuleSide.h"
#include "uRuleWording.h"

namespace {

// Paragraphs on the card are parted by kTwoBreaks, which leaves a blank line; kBreak starts a new
// line directly below.
const QString kBreak = QStringLiteral("\r\n");
const QString kTwoBreaks = QStringLiteral("\r\n\r\n");
// Shown for a delete, a grown rule and a shrunk rule; the plain save and update cases pass an
// empty note instead.
const QString kUndoNote = QStringLiteral("To undo this, open the Rules window. Click History, then click Undo.");

// The words of the first description "contains" condition.
QStringList RuleSpellings(const TAdvRule &ARule)
{
    // The search stops at the first match, so spellings in a later condition are not merged in. An
    // empty result tells AdvRuleDoneCard to fall back to the rule's Keyword.
    for (const TRuleCond &cond : ARule.WhenC)
        if (cond.Field == TCondField::cfDesc && cond.Op == TCondOp::coContains)
            return CondWords(cond);
    return {};
}

// A side that is not a deposit, journal included, gets "Vendor". The lower-case form also serves
// as a key in the facts line, so a new caption changes the log too.
QString PartyCaption(TRuleSide ASide)
{
    return ASide == TRuleSide::rsDeposit ? QStringLiteral("Customer") : QStringLiteral("Vendor");
}

// NoEntity wins over a leftover Entity text. The empty result makes the party chip disappear,
// while the facts line still writes its key with nothing after it.
QString PartyOf(const TAdvRule &ARule)
{
    return ARule.ThenA.NoEntity ? QString() : ARule.ThenA.Entity.trimmed();
}

// Swaps one occurrence and leaves later ones alone, so a phrase repeated further on in the user's
// own words is kept. Without a match the text comes back unchanged.
QString ReplaceFirst(QString AText, const QString &AFrom, const QString &ATo)
{
    const qsizetype at = AText.indexOf(AFrom);
    if (at >= 0)
        AText.replace(at, AFrom.size(), ATo);
    return AText;
}

// Explains why a keyword rule became an advanced one. A rule that still has the keyword shape has
// no extra condition to blame, so the cause is either its First flag or a similar keyword in
// another rule. First is tested before the clash; a rule without the keyword shape gets the "added
// a condition" text.
QString GrownBody(const TAdvRuleOutcome &AOutcome, const QString &AWord, int ASpellings)
{
    const TAdvRule &rule = AOutcome.Rule;
    QString body;
    if (rule.First && IsKeywordShape(rule))
        body = QStringLiteral("You asked Tavrel to use the rule ") + AWord + QStringLiteral(" first.") + kBreak
               + QStringLiteral("So it is now an advanced rule.") + kBreak
               + QStringLiteral("Tavrel checks advanced rules before the keyword rules.");
    else if (IsKeywordShape(rule))
        body = QStringLiteral("Another keyword rule of ") + AOutcome.ClientName + QStringLiteral(" has a keyword like ") + AWord
               + QStringLiteral(".") + kTwoBreaks + QStringLiteral("So the rule ") + AWord
               + QStringLiteral(" is now an advanced rule. Tavrel checks advanced rules first.");
    else
        body = QStringLiteral("You added a condition to the rule ") + AWord + QStringLiteral(".") + kTwoBreaks
               + QStringLiteral("So it is now an advanced rule. Tavrel checks advanced rules first.");
    // The count includes the main word, so two spellings mean one besides AWord.
    if (ASpellings > 1)
        body += QStringLiteral(" Its other spellings are in the advanced rule too.");
    return body;
}

// Explains the way back to keyword rows. Losing the First flag since the editor opened is tested
// before the other texts, because only that case needs the warning about older rules taking
// precedence.
QString ShrunkBody(const TAdvRuleOutcome &AOutcome, const QString &AWord, int ASpellings)
{
    if (AOutcome.Seed.First && !AOutcome.Rule.First)
        return QStringLiteral("The rule ") + AWord + QStringLiteral(" is not used first any more.") + kBreak
               + QStringLiteral("So it is a keyword rule again.") + kBreak
               + QStringLiteral("When a line also fits an older keyword rule, Tavrel uses the older rule.");
    const QString account = AOutcome.Rule.ThenA.Account.trimmed();
    // Zero spellings, when the word came from the rule's Keyword, take the singular text as well.
    if (ASpellings < 2)
        return QStringLiteral("The rule ") + AWord + QStringLiteral(" now has only a keyword and no condition. So it is a keyword rule again.")
               + kTwoBreaks + QStringLiteral("Lines with ") + AWord + QStringLiteral(" now go to ") + account + QStringLiteral(".");
    return QStringLiteral("The rule ") + AWord + QStringLiteral(" now has only keywords and no condition. So it is a keyword rule again.")
           + kTwoBreaks + QStringLiteral("Lines with these keywords now go to ") + account + QStringLiteral(".");
}

// Fills the part of the card that differs per case. Chips, box and facts are left for
// AdvRuleDoneCard, which must call this first because the facts read ChangeWord.
void SetCase(TAdvRuleDoneCard &ACard, const QString &ATitle, const QString &ABody, const QString &ANote, const QString &AIcon,
             const QString &AEvent, const QString &AChange)
{
    ACard.Title = ATitle;
    ACard.Body = ABody;
    ACard.Note = ANote;
    ACard.Icon = AIcon;
    ACard.EventText = AEvent;
    ACard.ChangeWord = AChange;
}

} // namespace

bool IsKeywordShape(const TAdvRule &ARule)
{
    // The size test comes first so that first() below never runs on an empty list. The First flag
    // and the entity are not looked at: a rule marked First can still have this shape, and
    // GrownBody depends on that. Adding an amount condition makes the size 2 and the answer false.
    if (ARule.WhenC.size() != 1 || !ARule.IfC.isEmpty() || ARule.ElseA.Present || !ARule.ThenA.Splits.isEmpty()
        || ARule.ThenA.Account.trimmed().isEmpty())
        return false;
    const TRuleCond &cond = ARule.WhenC.first();
    return cond.Field == TCondField::cfDesc && cond.Op == TCondOp::coContains && cond.WordStart
           && !CondUpperWords(cond).isEmpty();
}

// Rewords each condition for the card and joins them with "and" or "or". An empty list gives an
// empty text.
QString DescribeCondsForCard(const QList<TRuleCond> &AConds, bool AAll)
{
    QStringList texts;
    for (const TRuleCond &cond : AConds) {
        QString text = DescribeCond(cond);
        // Each swap shortens one opening phrase: "the description contains none of X" becomes "the
        // description has none of X". The phrases must match DescribeCond's wording to the letter,
        // or the text passes through unchanged.
        text = ReplaceFirst(text, QStringLiteral("the description has a word starting with "), QStringLiteral("the description has "));
        text = ReplaceFirst(text, QStringLiteral("the description contains none of "), QStringLiteral("the description has none of "));
        text = ReplaceFirst(text, QStringLiteral("the description contains "), QStringLiteral("the description has "));
        text = ReplaceFirst(text, QStringLiteral("the description does not contain "), QStringLiteral("the description does not have "));
        texts.append(text);
    }
    return texts.join(AAll ? QStringLiteral(" and ") : QStringLiteral(" or "));
}

// Returns full sentences with their closing periods, so DescribeRuleForCard can put " If not, "
// straight after. Each split adds a sentence of its own.
QString DescribeActionForCard(const TRuleAction &AAction, TRuleSide ASide)
{
    QString text = QStringLiteral("Tavrel posts the line to ") + AAction.Account.trimmed();
    if (!AAction.NoEntity && !AAction.Entity.trimmed().isEmpty())
        text += QStringLiteral(" with the ") + (ASide == TRuleSide::rsDeposit ? QStringLiteral("customer") : QStringLiteral("vendor"))
                + QLatin1Char(' ') + AAction.Entity.trimmed();
    text += QLatin1Char('.');
    for (const TSplitLine &split : AAction.Splits) {
        // Both values go into one arg call, so a "%" inside an account name is not taken for a
        // placeholder. The "%" after %1 has no digit behind it and prints as it is.
        if (split.IsPct)
            text += QStringLiteral(" Tavrel puts %1% of the amount in %2.").arg(RulePercentText(split.Pct), split.Account.trimmed());
        else
            text += QStringLiteral(" Tavrel puts ") + MoneyText(split.Amt) + QStringLiteral(" of the amount in ")
                    + split.Account.trimmed() + QStringLiteral(".");
    }
    return text;
}

// The test conditions follow the when conditions after "and", each group with its own joining
// word. The otherwise action is worded only if there is a test: without one, "If not" would have
// nothing to refer to.
QString DescribeRuleForCard(const TAdvRule &ARule)
{
    QString text = QStringLiteral("When ") + DescribeCondsForCard(ARule.WhenC, ARule.MatchAll);
    if (ARule.IfC.isEmpty())
        return text + QStringLiteral(", ") + DescribeActionForCard(ARule.ThenA, ARule.Side);
    text += QStringLiteral(" and ") + DescribeCondsForCard(ARule.IfC, ARule.TestAll) + QStringLiteral(", ")
            + DescribeActionForCard(ARule.ThenA, ARule.Side);
    if (ARule.ElseA.Present)
        return text + QStringLiteral(" If not, ") + DescribeActionForCard(ARule.ElseA, ARule.Side);
    return text + QStringLiteral(" If not, Tavrel uses the other rules.");
}

TAdvRuleDoneCard AdvRuleDoneCard(const TAdvRuleOutcome &AOutcome)
{
    const TAdvRule &rule = AOutcome.Rule;
    const bool saved = AOutcome.Done == 1;
    // A conversion starts from a keyword table and has no advanced ID yet. Saved as advanced it
    // counts as grown: table set, AdvID 0, AsKeyword false. An outcome with AdvID 7 and AsKeyword
    // true counts as shrunk.
    const bool converting = !AOutcome.ConvertTable.isEmpty() && AOutcome.AdvID == 0;
    const bool grown = saved && converting && !AOutcome.AsKeyword;
    const bool shrunk = saved && AOutcome.AdvID > 0 && AOutcome.AsKeyword;
    const QStringList spellings = RuleSpellings(rule);
    // The Keyword field is the fallback for rules without a description "contains" condition, for
    // example one that tests only the amount.
    const QString word = spellings.isEmpty() ? rule.Keyword.trimmed() : spellings.first().trimmed();
    const QString client = AOutcome.ClientName;
    const QString party = PartyOf(rule);

    TAdvRuleDoneCard card;
    // The order of the tests matters. A converted rule saved as keyword rows also has an AdvID
    // below 1, so it must be caught before the new keyword rule case, or the card would say
    // "saved" instead of "changed". The last branch is left with existing advanced rules that
    // stayed advanced.
    if (AOutcome.Done == 2)
        SetCase(card, QStringLiteral("Rule deleted"),
                QStringLiteral("Your advanced rule ") + word + QStringLiteral(" is deleted for ") + client
                    + QStringLiteral(". Tavrel does not use it now.") + kTwoBreaks
                    + QStringLiteral("Its lines now get a keyword rule, or the default account."),
                kUndoNote, QStringLiteral("TVTRASH"), QStringLiteral("advanced rule removed"), QStringLiteral("delete"));
    else if (grown)
        SetCase(card, QStringLiteral("Rule changed"), GrownBody(AOutcome, word, int(spellings.size())), kUndoNote,
                QStringLiteral("TVDONE"), QStringLiteral("rule became an advanced rule"), QStringLiteral("grow"));
    else if (shrunk)
        SetCase(card, QStringLiteral("Rule changed"), ShrunkBody(AOutcome, word, int(spellings.size())), kUndoNote,
                QStringLiteral("TVDONE"), QStringLiteral("rule went back to keyword rules"), QStringLiteral("shrink"));
    else if (converting && AOutcome.AsKeyword)
        SetCase(card, QStringLiteral("Rule changed"),
                QStringLiteral("Your rule ") + word + QStringLiteral(" is changed for ") + client + QStringLiteral(".") + kTwoBreaks
                    + QStringLiteral("Tavrel uses it on the next statements."),
                {}, QStringLiteral("TVDONE"), QStringLiteral("rule updated"), QStringLiteral("update"));
    else if (AOutcome.AdvID < 1 && AOutcome.AsKeyword)
        SetCase(card, QStringLiteral("Rule saved"),
                QStringLiteral("Your rule ") + word + QStringLiteral(" is saved for ") + client + QStringLiteral(".") + kTwoBreaks
                    + QStringLiteral("It has only a keyword and no condition, so it is a keyword rule.") + kTwoBreaks
                    + QStringLiteral("Tavrel uses it on the next statements."),
                {}, QStringLiteral("TVDONE"), QStringLiteral("rule saved"), QStringLiteral("new"));
    else if (AOutcome.AdvID < 1)
        SetCase(card, QStringLiteral("Advanced rule saved"),
                QStringLiteral("Your advanced rule ") + word + QStringLiteral(" is saved for ") + client + QStringLiteral(".")
                    + kTwoBreaks + QStringLiteral("Tavrel uses it on the next statements.") + kTwoBreaks
                    + QStringLiteral("Advanced rules are checked before keyword rules."),
                {}, QStringLiteral("TVDONE"), QStringLiteral("advanced rule saved"), QStringLiteral("new"));
    else
        SetCase(card, QStringLiteral("Rule changed"),
                QStringLiteral("Your advanced rule ") + word + QStringLiteral(" is changed for ") + client + QStringLiteral(".")
                    + kTwoBreaks + QStringLiteral("Tavrel uses it on the next statements.") + kTwoBreaks
                    + QStringLiteral("Advanced rules are checked before keyword rules."),
                {}, QStringLiteral("TVDONE"), QStringLiteral("advanced rule updated"), QStringLiteral("update"));

    // Empty values add no chip, so callers need not check for a missing account or party.
    auto chip = [&card](const QString &caption, const QString &value) {
        if (!value.isEmpty())
            card.Chips.append(caption + QLatin1Char('|') + value);
    };
    chip(QStringLiteral("Keyword"), word);
    // The first spelling is already the Keyword chip. SHELL, SHEL and SHLL give "Keyword|SHELL"
    // and "Also spelled|SHEL, SHLL".
    if (spellings.size() > 1)
        chip(QStringLiteral("Also spelled"), spellings.mid(1).join(QStringLiteral(", ")));
    chip(QStringLiteral("Account"), rule.ThenA.Account.trimmed());
    if (rule.ElseA.Present)
        chip(QStringLiteral("Otherwise"), rule.ElseA.Account.trimmed());
    chip(PartyCaption(rule.Side), party);
    chip(QStringLiteral("Client"), client);

    // A deleted rule does nothing any more, so its box heading and text stay empty.
    if (saved) {
        card.BoxHeading = QStringLiteral("What the rule does");
        card.BoxText = DescribeRuleForCard(rule);
    }

    // IDs 4 and 9 give "rows=4,9"; without converted rows the key stays with an empty value.
    QStringList rows;
    for (qint64 id : AOutcome.ConvertIDs)
        rows.append(QString::number(id));
    // Joined piece by piece: a client or rule name may hold "%" and must stay as typed.
    card.Facts = QStringLiteral("client=") + QString::number(AOutcome.ClientID) + QLatin1Char(' ') + client
                 + QStringLiteral("; side=") + RuleSideLogWord(rule.Side) + QStringLiteral("; kind=")
                 + (AOutcome.AsKeyword ? QStringLiteral("keyword") : QStringLiteral("advanced")) + QStringLiteral("; ")
                 + card.ChangeWord + QStringLiteral("; rule=") + QString::number(AOutcome.AdvID) + QStringLiteral("; rows=")
                 + rows.join(QLatin1Char(',')) + QStringLiteral("; keyword=") + word + QStringLiteral("; spellings=")
                 + spellings.join(QLatin1Char(',')) + QStringLiteral("; account=") + rule.ThenA.Account.trimmed()
                 + QStringLiteral("; ") + PartyCaption(rule.Side).toLower() + QLatin1Char('=') + party
                 + QStringLiteral("; changed=") + card.ChangeWord + QStringLiteral("; where=editor; ms=")
                 + QString::number(AOutcome.Ms);
    return card;
}
