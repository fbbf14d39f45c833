/*
 * Turns advanced rules into the texts, pixel layouts and change requests of the rules window, in
 * free functions that keep no state between calls. AdvCondText words one condition, AdvListText
 * joins those with the action into a row's line, and AdvSearchText folds that line with names,
 * accounts and parties into what AdvSearchMatches tests. Key and search text must both be
 * upper-cased, because the match itself is case-sensitive. The request builders only assemble JSON
 * and send nothing.
 */
#include "uRulesAdvancedLogic.h"

#include "platform/uLocale.h"
#include "rules/uMatchText.h"
#include "rules/uRuleDef.h"
#include "ui/uPalette.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kArrow = QStringLiteral("  \u2192  ");

// The sign is dropped, so -1200 and 1200 read the same; the direction of the money is a condition
// of its own (cfDir).
QString Money(Currency value) { return TLocaleService::FormatNumber(value.Abs(), 2); }

// The first word, up to two more after " / ", then " +N" for the rest; the upper-cased text when
// the condition has no words.
QString Words(const TRuleCond &cond)
{
    const QStringList words = CondWords(cond);
    if (words.isEmpty())
        return cond.Text.toUpper();
    QString out = words.first();
    // Five words A to E give "A / B / C +2". The first word is already in the text, so the loop
    // starts at 1.
    const qsizetype shown = std::min<qsizetype>(words.size(), 3);
    for (qsizetype i = 1; i < shown; ++i)
        out += QStringLiteral(" / ") + words.at(i);
    if (words.size() > 3)
        out += QStringLiteral(" +%1").arg(words.size() - 3);
    return out;
}

QString AccountText(const QString &account, const TAcctTypeCaptions &types)
{
    // The caption is looked up by the trimmed UpperAZ form of the name, while the account is shown
    // as written.
    const QString type = types.value(UpperAZ(account.trimmed()));
    return type.isEmpty() ? account : account + QStringLiteral(" (") + type + QLatin1Char(')');
}

QString ActionText(const TRuleAction &action, const TAcctTypeCaptions &types)
{
    QString out = AccountText(action.Account, types);
    for (const TSplitLine &split : action.Splits) {
        if (split.IsPct)
            out += QStringLiteral(", %1% to %2").arg(RulePercentText(split.Pct), AccountText(split.Account, types));
        else
            out += QStringLiteral(", ") + Money(split.Amt) + QStringLiteral(" to ") + AccountText(split.Account, types);
    }
    return out;
}

QString JoinConds(const QList<TRuleCond> &conds, bool all)
{
    QStringList texts;
    for (const TRuleCond &c : conds)
        texts << AdvCondText(c);
    return texts.join(all ? QStringLiteral(", ") : QStringLiteral(" or "));
}

void AddActionSearch(QStringList &parts, const TRuleAction &action)
{
    parts << action.Account << action.Entity;
}

void AddSplitsSearch(QStringList &parts, const TRuleAction &action)
{
    for (const TSplitLine &split : action.Splits)
        parts << split.Account << split.Entity;
}

} // namespace

QString AdvCondText(const TRuleCond &cond)
{
    switch (cond.Field) {
    case TCondField::cfDesc:
        switch (cond.Op) {
        case TCondOp::coNotContains:
            return QStringLiteral("without ") + Words(cond);
        case TCondOp::coStarts:
            return QStringLiteral("starting with ") + Words(cond);
        case TCondOp::coEnds:
            return QStringLiteral("ending with ") + Words(cond);
        case TCondOp::coEquals:
            return QStringLiteral("exactly ") + Words(cond);
        case TCondOp::coWord:
            return QStringLiteral("the word ") + Words(cond);
        default:
            return Words(cond);
        }
    case TCondField::cfAmount:
        switch (cond.Op) {
        case TCondOp::coEq:
            return QStringLiteral("amount exactly ") + Money(cond.Num);
        case TCondOp::coGt:
            return QStringLiteral("amount over ") + Money(cond.Num);
        case TCondOp::coGte:
            return QStringLiteral("amount ") + Money(cond.Num) + QStringLiteral(" or more");
        case TCondOp::coLt:
            return QStringLiteral("amount under ") + Money(cond.Num);
        case TCondOp::coLte:
            return QStringLiteral("amount ") + Money(cond.Num) + QStringLiteral(" or less");
        case TCondOp::coBetween: {
            // The signs go before the bounds are ordered: -500 and 100 read "amount between 100.00
            // and 500.00". Ordering the signed values would put 500.00 first.
            const Currency a = cond.Num.Abs();
            const Currency b = cond.Num2.Abs();
            return QStringLiteral("amount between ") + Money(std::min(a, b)) + QStringLiteral(" and ")
                   + Money(std::max(a, b));
        }
        default:
            return QStringLiteral("amount");
        }
    case TCondField::cfDir:
        return cond.Flag ? QStringLiteral("money out") : QStringLiteral("money in");
    case TCondField::cfBank:
        if (cond.Op == TCondOp::coContains)
            return QStringLiteral("statement account with ") + cond.Text.trimmed();
        return QStringLiteral("statement account ") + cond.Text.trimmed();
    case TCondField::cfCheck:
        return cond.Flag ? QStringLiteral("a check") : QStringLiteral("not a check");
    }
    return {};
}

// Builds the line from left to right. RENT with the if-test "amount over 500.00", the account Rent
// and no else action reads "RENT, amount over 500.00", the arrow, then "Rent, otherwise the other
// rules". Without an if-test the otherwise part is left out, whatever ElseA holds.
QString AdvListText(const TAdvRule &rule, const TAcctTypeCaptions &types)
{
    QString out = JoinConds(rule.WhenC, rule.MatchAll);
    const bool hasIf = !rule.IfC.isEmpty();
    if (hasIf)
        out += QStringLiteral(", ") + JoinConds(rule.IfC, rule.TestAll);
    out += kArrow + ActionText(rule.ThenA, types);
    if (hasIf) {
        if (rule.ElseA.Present)
            out += QStringLiteral(", otherwise ") + ActionText(rule.ElseA, types);
        else
            out += QStringLiteral(", otherwise the other rules");
    }
    return out;
}

QString AdvSearchText(const TAdvRule &rule, const QString &listText)
{
    QStringList parts{rule.Name, listText, rule.Keyword};
    // The condition words are added on their own because the list line shows at most three of them
    // and only counts the rest.
    for (const QList<TRuleCond> *conds : {&rule.WhenC, &rule.IfC})
        for (const TRuleCond &c : *conds)
            parts << CondUpperWords(c);
    AddActionSearch(parts, rule.ThenA);
    AddActionSearch(parts, rule.ElseA);
    AddSplitsSearch(parts, rule.ThenA);
    AddSplitsSearch(parts, rule.ElseA);
    return parts.join(QLatin1Char(' ')).toUpper();
}

QString AdvSearchKey(const QString &text) { return text.trimmed().toUpper(); }

bool AdvSearchMatches(const QString &key, const QString &searchText)
{
    const QStringList pieces = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The pieces may stand in any order and inside longer words. Doubled blanks leave no empty
    // piece, and with no pieces at all all_of is true, so an empty key matches every rule.
    return std::all_of(pieces.cbegin(), pieces.cend(),
                       [&](const QString &piece) { return searchText.contains(piece); });
}

QString AdvNameCell(const TAdvRule &rule)
{
    // The cell is rich text, so the name is escaped: an "&" or "<" typed in it must show as typed
    // and not act as markup.
    if (!rule.First)
        return rule.Name.toHtmlEscaped();
    return rule.Name.toHtmlEscaped() + QStringLiteral("  <font color=\"" TAVREL_HEX_POSITIVE "\" size=\"8\"><b>USED FIRST</b></font>");
}

// Measures the plain name, since the escaped form is longer than what is seen. The tag text must
// stay the same as in AdvNameCell.
QString AdvNameMeasured(const TAdvRule &rule)
{
    return rule.First ? rule.Name + QStringLiteral("  USED FIRST") : rule.Name;
}

int AdvNameColumnWidth(int widest)
{
    if (widest <= 0)
        return 4;
    // A widest name of 50 gives 74 and is raised to 90, 100 gives 124, and 300 gives 324 and is
    // cut to 280.
    return std::clamp(widest + 24, 90, 280);
}

QString AdvHeaderText(bool searching, int shown, int total)
{
    if (searching)
        return QStringLiteral("ADVANCED RULES (%1 OF %2)  \u00B7  FOUND BY THE SEARCH").arg(shown).arg(total);
    return QStringLiteral("ADVANCED RULES (%1)  \u00B7  CHECKED BEFORE THE KEYWORD RULES, TOP TO BOTTOM").arg(total);
}

QString AdvNumberCell(int place) { return QStringLiteral("  ") + QString::number(place); }

// Shares the height designed for the keyword grid between the box and the grid below it. Example:
// top 100, height 430, five rules, rows of 46 with a line of 1, title 30, frame 2. Three list rows
// make a box of 119, so the grid starts at 227 with 303 left. Five whole rows need 268, and the
// spare 35 pays for one more list row: the box becomes 148 and the grid runs from 256 to 524,
// within the designed bottom of 530.
TAdvLayout LayoutAdvPage(const TAdvLayoutInput &in)
{
    TAdvLayout out;
    out.GridTop = in.DesignedTop;
    out.GridHeight = in.DesignedHeight;
    if (in.Shown <= 0)
        return out;
    out.BoxVisible = true;
    out.Rows = std::min(in.Shown, 3);
    out.BoxHeight = out.Rows * kAdvRowPitch + 32;
    const int designedBottom = in.DesignedTop + in.DesignedHeight;
    out.GridTop = in.DesignedTop + out.BoxHeight + 8;
    out.GridHeight = designedBottom - out.GridTop;
    if (in.RowHeight > 0) {
        const int frame = in.Frame < 0 ? 4 : in.Frame;
        const int pitch = in.RowHeight + in.LineWidth;
        const int available = out.GridHeight;
        // One grid row is kept even when the room is too small. The space below can then be
        // negative, and the max with 0 keeps it from taking list rows away.
        const int rows = std::max(1, (available - frame - in.TitleRowHeight - in.LineWidth) / pitch);
        out.GridHeight = frame + in.LineWidth + in.TitleRowHeight + pitch * rows;
        const int space = available - out.GridHeight;
        const int extra = std::min(in.Shown - out.Rows, std::max(0, space) / kAdvRowPitch);
        if (extra > 0) {
            out.Rows += extra;
            out.BoxHeight += extra * kAdvRowPitch;
            out.GridTop += extra * kAdvRowPitch;
        }
    }
    out.ListHeight = out.Rows * kAdvRowPitch + 3;
    return out;
}

TRuleSide AdvPageSide(int page)
{
    if (page == 1)
        return TRuleSide::rsDeposit;
    if (page == 2)
        return TRuleSide::rsDebit;
    return TRuleSide::rsJournal;
}

QString AdvSideFact(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal:
        return QStringLiteral("journal");
    case TRuleSide::rsDeposit:
        return QStringLiteral("credit");
    case TRuleSide::rsDebit:
        return QStringLiteral("debit");
    }
    return {};
}

QString AdvRuleTitle(const TAdvRule &rule)
{
    const QString name = rule.Name.trimmed();
    return name.isEmpty() ? rule.Keyword.trimmed() : name;
}

// Each rule gets the other's number: 7 and 3 become 3 and 7. On a tie that would change nothing,
// so one number is raised first: with both at 5, moving up gives the moved rule 5 and the
// neighbour 6, moving down gives it 6 and the neighbour 5.
TAdvReorder ReorderPriorities(int moved, int neighbour, bool up)
{
    if (moved == neighbour) {
        if (up)
            moved = neighbour + 1;
        else
            neighbour = moved + 1;
    }
    return {.Moved = neighbour, .Neighbour = moved};
}

QJsonObject AdvReorderRequest(const QString &session, qint64 clientId, qint64 movedId, int movedPriority,
                              qint64 neighbourId, int neighbourPriority)
{
    // A change carries PRIORITY and no other column. Both changes go in one request, because half
    // of a plain exchange would leave the two rules with the same priority.
    const auto change = [](qint64 id, int priority) {
        return QJsonObject{{QStringLiteral("table"), QStringLiteral("TV_ADV_RULES")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("row"), QJsonObject{{QStringLiteral("PRIORITY"), priority}}}};
    };
    return QJsonObject{{QStringLiteral("session"), session},
                       {QStringLiteral("kind"), QStringLiteral("MANUAL")},
                       {QStringLiteral("client_id"), clientId},
                       {QStringLiteral("title"), QStringLiteral("Advanced rules reordered")},
                       {QStringLiteral("change"), QJsonArray{change(movedId, movedPriority),
                                                             change(neighbourId, neighbourPriority)}}};
}

QJsonObject AdvDeleteRequest(const QString &session, qint64 clientId, qint64 ruleId)
{
    return QJsonObject{
        {QStringLiteral("session"), session},
        {QStringLiteral("kind"), QStringLiteral("MANUAL")},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("title"), QStringLiteral("Advanced rule deleted")},
        {QStringLiteral("remove"),
         QJsonArray{QJsonObject{{QStringLiteral("table"), QStringLiteral("TV_ADV_RULES")}, {QStringLiteral("id"), ruleId}}}}};
}

TCopyButtonPlace PlaceCopyButton(int refreshRight, int parentWidth, int nextLeft)
{
    TCopyButtonPlace place;
    place.Left = refreshRight + 10;
    // A control left of the button's start is ignored. With refreshRight 100 and a parent 400 wide
    // the button starts at 110, has 280 of room and is made 220 wide. A next control at 300 leaves
    // 180 and the short caption; one at 200 leaves 80, and Made stays false.
    const int end = nextLeft >= place.Left ? nextLeft - 10 : parentWidth - 10;
    const int room = end - place.Left;
    if (room < 90)
        return place;
    place.Made = true;
    place.Width = std::min(220, room);
    place.Caption = place.Width < 190 ? QStringLiteral("Copy rules") : QStringLiteral("Copy from a client");
    return place;
}
