/*
 * Turns one suggestion item into what the board's grid shows for it: column headers and widths,
 * cell text or HTML, colours and the hint. The compare flag picks between two column layouts, one
 * for choosing accounts and one for setting suggestions against existing rules. Account wording
 * builds up in steps, from the suggestion to the final choice to the HTML cell, while the plain
 * columns come from one switch. The functions keep no state and take the items as const, so a cell
 * follows the item's current fields each time it is asked for.
 */
#include "uSmartCells.h"

#include "uSmartCaptions.h"
#include "uSmartChecks.h"
#include "uSmartItems.h"

#include "quickbooks/uAccountTypes.h"
#include "ui/uPalette.h"

namespace {

// Ready-made markup, so it must be appended after the cell text has been escaped, never before.
const QString kGreenAgrees = QStringLiteral("   <font color=\"" TAVREL_HEX_SUCCESS "\">✔ AI agrees</font>");

// A split still counts while no final account is set or the final one equals the split's first
// account. Any other final account replaces the split in the cells. The comparison is exact,
// including case.
bool SplitStands(const TSmartItem &it)
{
    return it.HasSplit && (it.FinAccount.isEmpty() || it.FinAccount == it.SplitThen);
}

// With SplitThen "Equipment" and SplitElse "Supplies" this reads "Equipment over", the formatted
// SplitV, then ", else Supplies".
QString SplitText(const TSmartItem &it)
{
    return it.SplitThen + QStringLiteral(" over ") + FormatSignedMoney(it.SplitV) + QStringLiteral(", else ") + it.SplitElse;
}

// The alternative as the cells name it: "new Name (Type)" or the account with its type.
QString AlternativeText(const TSmartItems &items, const TSmartItem &it, bool full)
{
    if (!it.AltNewName.isEmpty())
        return full ? QStringLiteral("new ") + it.AltNewName + QStringLiteral(" (") + AccountTypeCaption(it.AltNewType) +
                          QLatin1Char(')')
                    : QStringLiteral("new ") + it.AltNewName;
    return full ? items.AccountWithType(it.AltAccount) : it.AltAccount;
}

// Source words are lower case in the middle of a cell, but "AI" has to keep its capitals, so it is
// handled before the lowering.
QString AltSourceWord(const TSmartItem &it)
{
    if (it.AltSource.compare(QLatin1String("AI"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("AI");
    return SourceCaption(it.AltSource).toLower();
}

// A user's edit outranks the stored source. An item with no account, new name or split has no
// source to name and stays blank.
QString SourceColumn(const TSmartItems &items, const TSmartItem &it)
{
    if (items.ItemEdited(it))
        return QStringLiteral("You");
    if (!it.Account.isEmpty() || !it.NewName.isEmpty() || it.HasSplit)
        return SourceCaption(it.Source);
    return {};
}

} // namespace

// The three leading spaces match the indent that the cell builders put before their text. Columns
// without a case, such as column 0, get an empty header.
QString SmartColumnHeader(int column, bool compare)
{
    switch (column) {
    case 1:
        return QStringLiteral("Payee");
    case 2:
        return QStringLiteral("Transactions");
    case 3:
        return QStringLiteral("Total");
    case 4:
        return compare ? QStringLiteral("   Your rule now") : QStringLiteral("   Account");
    case 5:
        return compare ? QStringLiteral("   Suggested") : QStringLiteral("Type");
    case 6:
        return QStringLiteral("From");
    case 7:
        return QStringLiteral("Confidence");
    default:
        return {};
    }
}

// Column 4 has no case of its own and takes the default of 120.
int SmartColumnWidth(int column, bool compare)
{
    switch (column) {
    case 0:
        return 34;
    case 1:
        return compare ? 190 : 240;
    case 2:
        return 96;
    case 3:
        return compare ? 104 : 110;
    case 5:
        return compare ? 290 : 150;
    case 6:
        return 116;
    case 7:
        return 96;
    default:
        return 120;
    }
}

// Works character by character, so the ampersand of an inserted entity is not escaped a second
// time. Quotes are left alone, which suits text between tags but not attribute values.
QString SmartHtmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// The first match wins: split, new account, existing account, then "Not sure". A new account
// "Fuel" under "Auto" gives "New:  Auto:Fuel".
QString SuggestionText(const TSmartItems &items, const TSmartItem &it)
{
    QString s;
    if (it.HasSplit)
        s = SplitText(it);
    else if (!it.NewName.isEmpty())
        s = QStringLiteral("New:  ") + (it.NewParent.isEmpty() ? QString() : it.NewParent + QLatin1Char(':')) + it.NewName;
    else if (!it.Account.isEmpty())
        s = it.Account;
    else
        s = QStringLiteral("Not sure");
    // An item with a keyword rule is shown as a change, with the rule's present account before the
    // arrow.
    if (items.HasKeywordRule(it) && !it.CurAccount.isEmpty())
        s = items.AccountWithType(it.CurAccount) + QStringLiteral("  →  ") + s;
    return s;
}

// Falls back to the suggestion's wording until a final account departs from it. For a new final
// account the parent is left out, unlike in the suggestion text.
QString FinalAccountText(const TSmartItems &items, const TSmartItem &it)
{
    if (it.FinAccount.isEmpty() || SplitStands(it))
        return SuggestionText(items, it);
    QString s = (it.FinIsNew ? QStringLiteral("New:  ") : QString()) + it.FinAccount;
    if (items.HasKeywordRule(it) && !it.CurAccount.isEmpty())
        s = items.AccountWithType(it.CurAccount) + QStringLiteral("  →  ") + s;
    return s;
}

QString AccountCellHtml(const TSmartItems &items, const TSmartItem &it)
{
    // The condition looks at the final account and the split only. An item with a suggested
    // account but neither of these still asks the user to pick.
    const QString base = !it.FinAccount.isEmpty() || it.HasSplit ? QStringLiteral("   ") + FinalAccountText(items, it)
                                                                 : QStringLiteral("   Not sure, pick an account");
    const QString escaped = SmartHtmlEscape(base);
    // Once the user has edited the item, the AI's opinion is dropped from the cell.
    if (items.ItemEdited(it))
        return escaped;
    if (it.AltState == QLatin1Char('A'))
        return escaped + kGreenAgrees;
    if (it.HasAlternative()) {
        QString s = escaped + QStringLiteral("   <font color=\"" TAVREL_HEX_ASIDE_TEXT "\">or ") +
                    SmartHtmlEscape(SourceCaption(it.AltSource).toLower()) + QStringLiteral(": ") +
                    SmartHtmlEscape(AlternativeText(items, it, true)) + QStringLiteral("</font>");
        // Lowering the source caption also turns "AI" into "ai", and this puts the capitals back.
        // Escaped text holds no raw ">", so the seven characters searched for can only match right
        // after the font tag.
        const qsizetype at = s.indexOf(QLatin1String(">or ai:"));
        if (at >= 0)
            s.replace(at, 7, QStringLiteral(">or AI:"));
        return s;
    }
    return escaped;
}

// The width callback measures plain text. When it is empty, no fitting is done and the full
// alternative is shown.
QString SuggestedCellHtml(const TSmartItems &items, const TSmartItem &it, int colWidth,
                          const std::function<int(const QString &)> &width)
{
    if (items.IsCheckRuleItem(it))
        return QStringLiteral("   <font color=\"" TAVREL_HEX_WARNING "\"><b>⚠  Check this rule</b></font>");
    QString base;
    if (!SplitStands(it)) {
        if (it.FinAccount.isEmpty())
            base = QStringLiteral("Not sure");
        else if (SameTrimmedText(it.FinAccount, it.CurAccount))
            base = QStringLiteral("✔  Same as your rule");
        else if (it.FinIsNew)
            base = QStringLiteral("New:  ") + it.FinAccount + QStringLiteral(" (") + AccountTypeCaption(it.FinType) +
                   QLatin1Char(')');
        else
            base = items.AccountWithType(it.FinAccount);
    } else {
        base = SplitText(it);
    }
    // The plain base is kept beside its marked-up form because the fit test below must not measure
    // tags.
    base = QStringLiteral("   ") + base;
    const bool sameMark = !it.FinAccount.isEmpty() && !it.HasSplit && SameTrimmedText(it.FinAccount, it.CurAccount);
    const QString main = sameMark ? QStringLiteral("   <font color=\"" TAVREL_HEX_SUCCESS "\"><b>✔  Same as your rule</b></font>")
                                  : SmartHtmlEscape(base);
    if (items.ItemEdited(it))
        return main;
    if (it.AltState == QLatin1Char('A'))
        return main + kGreenAgrees;
    if (!it.HasAlternative())
        return main;
    const QString lead = QStringLiteral("   or ") + AltSourceWord(it) + QStringLiteral(": ");
    // Twelve units are held back from the column, so a width of 290 leaves 278 for the text.
    const int room = colWidth - 12;
    QString note = lead + AlternativeText(items, it, true);
    // The alternative shrinks in steps: with its type, then the name alone, then not at all, so
    // the main suggestion keeps its room.
    if (width && width(base + note) > room) {
        note = lead + AlternativeText(items, it, false);
        if (width(base + note) > room)
            return main;
    }
    return main + QStringLiteral("<font color=\"" TAVREL_HEX_ASIDE_TEXT "\">") + SmartHtmlEscape(note) + QStringLiteral("</font>");
}

// Drops the account type when the full text exceeds the column less 8, which is 112 for a width of
// 120. The shorter text is not measured again.
QString CurrentRuleCellText(const TSmartItems &items, const TSmartItem &it, int colWidth,
                            const std::function<int(const QString &)> &width)
{
    const QString full = QStringLiteral("   ") + items.AccountWithType(it.CurAccount);
    if (width && width(full) > colWidth - 8)
        return QStringLiteral("   ") + it.CurAccount;
    return full;
}

// Column 4, and column 5 when comparing, return nothing here because their text comes from the
// functions above.
QString SmartCellText(const TSmartItems &items, const TSmartItem &it, int column, bool compare)
{
    switch (column) {
    case 1:
        return it.Caption;
    case 2:
        return QString::number(it.NRows);
    case 3:
        return FormatSignedMoney(it.TotalAbs);
    case 5:
        return compare ? QString() : items.ItemTypeCaption(it);
    case 6:
        return SourceColumn(items, it);
    case 7:
        // When comparing, state N blanks the confidence unless the user has edited the item.
        if (compare && !items.ItemEdited(it) && items.CompareState(it) == QLatin1Char('N'))
            return {};
        return ConfidenceCaption(it.Confidence);
    default:
        return {};
    }
}

TSmartCellColors SmartCellColors(const TSmartItems &items, const TSmartItem &it, int column, int gridRow, bool compare)
{
    using namespace SmartBoardColors;
    TSmartCellColors c;
    // The ticked colour wins over the striping. Otherwise odd grid rows are white and even ones
    // take the alternate shade.
    c.Back = it.Ticked() ? Ticked : (gridRow % 2 == 1 ? QColor(Qt::white) : Alt);
    c.Text = Text;
    const bool hasFinal = !it.FinAccount.isEmpty() || it.HasSplit;
    switch (column) {
    case 1:
        c.Bold = true;
        break;
    case 2:
    case 3:
        c.Text = Grey;
        break;
    case 4:
        if (!compare && !hasFinal)
            c.Text = Amber;
        else if (!compare && it.FinIsNew)
            c.Text = Blue;
        break;
    case 5:
        c.Text = compare && it.FinIsNew && hasFinal ? Blue : Grey;
        break;
    case 6: {
        c.Bold = true;
        // An edited item keeps the normal text colour, since its cell says "You" and not the
        // stored source.
        if (items.ItemEdited(it))
            break;
        const QString src = it.Source.trimmed().toUpper();
        c.Text = src == QLatin1String("FIRM") ? Green : src == QLatin1String("SHARED") ? Shared : OtherSource;
        break;
    }
    case 7:
        // Any value other than H or M, an unset one included, is coloured like low confidence.
        c.Text = it.Confidence == QLatin1Char('L') || (it.Confidence != QLatin1Char('H') && it.Confidence != QLatin1Char('M'))
                     ? Amber
                 : it.Confidence == QLatin1Char('H') ? Green
                                                     : Text;
        break;
    default:
        break;
    }
    return c;
}

// Collects paragraphs and joins them with blank lines, so a part that does not apply leaves no
// gap.
QString SmartCellHint(const TSmartItems &items, const TSmartItem &it, int column)
{
    QStringList paras;
    const bool check = items.IsCheckRuleItem(it);
    const bool hasFinal = !it.FinAccount.isEmpty() || it.HasSplit;
    // The first 17 characters of the trimmed reason are cut off, so this depends on a lead of
    // exactly that length. A shorter reason leaves nothing.
    if (check)
        paras << QStringLiteral("⚠  Check this rule\r\n") + HintLineBreaks(it.Reason.trimmed().mid(17)) +
                     QStringLiteral("\r\n\r\nPick the right account in the panel on the right,\r\nor leave the rule as it "
                                    "is if it is right for this client.");
    else if (!hasFinal)
        paras << QStringLiteral("Not sure\r\n") + HintLineBreaks(it.Reason) +
                     QStringLiteral("\r\n\r\nPick the account in the panel on the right.");
    // The last two values go into one arg call, so a percent sign in either cannot be taken for a
    // placeholder.
    paras << it.Caption + QStringLiteral("\r\n") +
                 QStringLiteral("%1 %2, %3")
                     .arg(it.NRows)
                     .arg(SmartPlural(it.NRows, "transaction", "transactions"), FormatSignedMoney(it.TotalAbs));
    if (!it.CurAccount.isEmpty()) {
        QString s = QStringLiteral("Your rule now:  ") + items.AccountWithType(it.CurAccount);
        // The keyword is shown only for a rule with an ID; the existing word comes first and the
        // final keyword stands in when it is empty.
        if (it.CurRuleID != 0)
            s += QStringLiteral("\r\nKeyword:  ") + (it.ExistWord.isEmpty() ? it.FinKeyword : it.ExistWord);
        paras << s;
    }
    if (!check && hasFinal) {
        // This is the original suggestion, even after the user has chosen another account.
        QString s = QStringLiteral("Suggested:  ") + SuggestionText(items, it) + QStringLiteral("\r\n") +
                    QStringLiteral("From %1, %2 confidence")
                        .arg(SourceCaptionInText(it.Source), ConfidenceCaption(it.Confidence).toLower());
        if (!it.Reason.trimmed().isEmpty())
            s += QStringLiteral("\r\n") + it.Reason.trimmed();
        paras << s;
    }
    // Unlike the cells, the hint keeps the AI's opinion for edited items too.
    if (it.HasAlternative()) {
        QString s = QStringLiteral("AI suggests:  ") +
                    (it.AltNewName.isEmpty() ? it.AltAccount
                                             : QStringLiteral("a new account, ") +
                                                   (it.AltNewParent.isEmpty() ? QString() : it.AltNewParent + QLatin1Char(':')) +
                                                   it.AltNewName);
        if (!it.AltReason.trimmed().isEmpty())
            s += QStringLiteral("\r\n") + it.AltReason.trimmed();
        paras << s;
    } else if (it.AltState == QLatin1Char('A')) {
        paras << QStringLiteral("✔  AI agrees");
    }
    if (!it.Samples.isEmpty()) {
        QString s = QStringLiteral("Lines:");
        // At most three samples of 70 characters each keep the hint small.
        for (int i = 0; i < qMin(3, int(it.Samples.size())); ++i)
            s += QStringLiteral("\r\n  ") + it.Samples[i].left(70);
        paras << s;
    }
    // Problems appear only on columns 0, 4 and 5, and only when a final account is set that
    // changes something; a split without one is not tested.
    if ((column == 0 || column == 4 || column == 5) && !items.SameAsRule(it) && !check && !it.FinAccount.isEmpty()) {
        const QString problem = ItemProblem(items, it);
        if (!problem.isEmpty())
            paras << QStringLiteral("⚠  ") + HintLineBreaks(problem);
    }
    if (!it.Note.isEmpty())
        paras << HintLineBreaks(it.Note);
    return paras.join(QStringLiteral("\r\n\r\n"));
}
