/*
 * Builds the content of a dialog in which the user picks a replacement for a name that QuickBooks
 * lacks or cannot use. NamePickCandidates rates and sorts the names once; FillNamePick then turns
 * that list into rows for the current search text. Rows refer to candidates by index, so both must
 * come from the same unchanged list. The row helpers move past headers, and the text functions
 * supply captions, using the caller's wording where it is given. The last two functions serve the
 * creation of a new account.
 */
#include "uNamePick.h"

#include "uAccountNameMatch.h"
#include "uPreflightNames.h"

#include "platform/uNaturalOrder.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uAcctNames.h"

#include <algorithm>

namespace {

constexpr double kSuggestScore = 0.55;
constexpr int kSuggestions = 3;
// Lies above the ranks 0 to 2 that TypeFitRank gives to fitting types, so "Rank < kNoFit" means
// "fits".
constexpr int kNoFit = 5;
const QString kTwoBreaks = QStringLiteral("\r\n\r\n");
const QString kAgain = QStringLiteral("Tavrel will change the rule and check the statement again.");

bool IsAccountKind(const TNamePickArgs &args)
{
    return args.KindWord.compare(QLatin1String("account"), Qt::CaseInsensitive) == 0;
}

// With WrongType, the name being replaced must not be chosen again. With RefuseARAP, money coming
// in rules out accounts payable and the statement's own account, and money going out rules out
// accounts receivable.
bool RefusedForTheLines(const TNamePickArgs &args, const QString &name, const QString &type)
{
    if (args.WrongType && SameAccountName(name, args.Missing))
        return true;
    if (!args.RefuseARAP)
        return false;
    const QString key = AccountTypeMatchKey(type);
    if (args.MoneyIn)
        return key == QLatin1String("ACCOUNTSPAYABLE") || SameAccountName(name, args.StatementAccount);
    return key == QLatin1String("ACCOUNTSRECEIVABLE");
}

// The type under the upper-cased name; the chart's own lists upper-case only A to Z.
QString TypeOf(const QHash<QString, QString> &types, const QString &trimmed)
{
    const auto full = types.constFind(trimmed.toUpper());
    if (full != types.constEnd())
        return *full;
    // For "Café" the first lookup asks for "CAFÉ" and this one for "CAFé", the form that A-to-Z
    // upper-casing leaves.
    QString ascii = trimmed;
    for (QChar &c : ascii)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return types.value(ascii);
}

void AddRows(TNamePickFill &fill, const QList<TPickItem> &items, const QList<int> &which)
{
    for (int i : which)
        fill.Rows.append(TPickRow{false, items[i].Name, i});
}

void AddSection(TNamePickFill &fill, const QList<TPickItem> &items, const QString &header, const QList<int> &which)
{
    // An empty section adds no header, so a header has at least one row directly below it.
    if (which.isEmpty())
        return;
    fill.Rows.append(TPickRow{true, header, -1});
    AddRows(fill, items, which);
}

// The valid candidates worth suggesting, best first, with the preferred name in front.
QList<int> Suggestions(const QList<TPickItem> &items, const TNamePickArgs &args)
{
    QList<int> out;
    // A name of the wrong type says nothing about the account wanted, so neither similar names nor
    // the preferred one are suggested.
    if (args.WrongType)
        return out;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].Valid && items[i].Suggest && items[i].Score >= kSuggestScore)
            out.append(i);
    // Stable, so equal scores keep the alphabetical order of the candidates.
    std::stable_sort(out.begin(), out.end(), [&items](int a, int b) { return items[a].Score > items[b].Score; });
    out = out.mid(0, kSuggestions);
    // The preferred name has to be valid, but needs neither the minimum score nor the Suggest
    // flag.
    if (!args.Prefer.trimmed().isEmpty()) {
        const auto preferred = std::find_if(items.cbegin(), items.cend(), [&args](const TPickItem &item) {
            return item.Valid && SameAccountName(item.Name, args.Prefer);
        });
        if (preferred != items.cend()) {
            const int index = int(preferred - items.cbegin());
            // Removed before it is put in front, so it does not appear twice. If three others were
            // suggested, the second cut drops the last of them.
            out.removeAll(index);
            out.prepend(index);
            out = out.mid(0, kSuggestions);
        }
    }
    return out;
}

} // namespace

// Lower ranks fit better. A type from the opposite direction does not fit: Income has rank 0 for
// money in and kNoFit for money out.
int TypeFitRank(const QString &type, bool moneyIn)
{
    const QString key = AccountTypeMatchKey(type);
    if (moneyIn) {
        if (key == QLatin1String("INCOME"))
            return 0;
        return key == QLatin1String("OTHERINCOME") ? 1 : kNoFit;
    }
    if (key == QLatin1String("EXPENSE"))
        return 0;
    if (key == QLatin1String("OTHEREXPENSE"))
        return 1;
    return key == QLatin1String("COSTOFGOODSSOLD") ? 2 : kNoFit;
}

QList<TPickItem> NamePickCandidates(const TNamePickArgs &args)
{
    QList<TPickItem> items;
    const bool accounts = IsAccountKind(args);
    for (const QString &name : args.Candidates) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            continue;
        TPickItem item;
        // The name is kept as given, blanks included; the trimmed form serves only for the lookup
        // and the search key.
        item.Name = name;
        if (args.HasTypes)
            item.Typ = TypeOf(args.Types, trimmed);
        item.Valid = !RefusedForTheLines(args, name, item.Typ);
        // Names that are not accounts have no posting rule to meet, so each may be suggested.
        item.Suggest = !accounts || IsPostableAccount(name, item.Typ, args.StatementAccount);
        // Without types all names get rank 0, which makes FillNamePick show one list instead of
        // two.
        item.Rank = args.HasTypes ? TypeFitRank(item.Typ, args.MoneyIn) : 0;
        item.Score = args.WrongType ? 0 : AccountNameSimilarity(args.Missing, name);
        // Upper-cased once here, so that a search need not do it again for each name.
        item.NameKey = trimmed.toUpper();
        item.TypKey = item.Typ.toUpper();
        items.append(item);
    }
    // Sorting happens before any index is handed out; FillNamePick relies on this order for its "A
    // to Z" sections.
    std::stable_sort(items.begin(), items.end(),
                     [](const TPickItem &a, const TPickItem &b) { return NaturalCompareNames(a.Name, b.Name) < 0; });
    return items;
}

// A search gives a flat list ordered by how well the name matches; an empty search gives sections.
// Both end with the refused names under their own header.
TNamePickFill FillNamePick(const QList<TPickItem> &items, const TNamePickArgs &args, const QString &search)
{
    TNamePickFill fill;
    const QString text = search.trimmed().toUpper();
    const QString lineWord = NamePickLineWord(args).toUpper();
    QList<int> refused;
    if (!text.isEmpty()) {
        QList<int> equal, starting, rest;
        for (int i = 0; i < items.size(); ++i) {
            const TPickItem &item = items[i];
            // An item whose key was not filled in is upper-cased on the spot.
            const QString name = item.NameKey.isEmpty() ? item.Name.trimmed().toUpper() : item.NameKey;
            // The type is searched too, so "expense" also lists accounts of that type whose names
            // lack the word.
            if (!name.contains(text) && !(item.TypKey.isEmpty() ? item.Typ.toUpper() : item.TypKey).contains(text))
                continue;
            if (!items[i].Valid)
                refused.append(i);
            else if (name == text)
                equal.append(i);
            else if (name.startsWith(text))
                starting.append(i);
            else
                rest.append(i);
        }
        AddRows(fill, items, equal + starting + rest);
    } else {
        AddSection(fill, items, QStringLiteral("SUGGESTED"), Suggestions(items, args));
        QList<int> fitting, other, all;
        for (int i = 0; i < items.size(); ++i) {
            if (!items[i].Valid) {
                refused.append(i);
                continue;
            }
            all.append(i);
            (items[i].Rank < kNoFit ? fitting : other).append(i);
        }
        // Counts refused items as well, because it is compared with the size of the whole list.
        // With 4 of 10 items fitting, the list splits in two; with 10 of 10, or no valid one
        // fitting, a single section is shown.
        const int fitCount = int(std::count_if(items.cbegin(), items.cend(), [](const TPickItem &item) { return item.Rank < kNoFit; }));
        if (!fitting.isEmpty() && fitCount < items.size()) {
            AddSection(fill, items, QStringLiteral("ACCOUNTS THAT FIT %1 (A TO Z)").arg(lineWord), fitting);
            AddSection(fill, items, QStringLiteral("OTHER ACCOUNTS (A TO Z)"), other);
        } else {
            AddSection(fill, items, QStringLiteral("ALL %1S (A TO Z)").arg(args.KindWord.toUpper()), all);
        }
    }
    AddSection(fill, items, QStringLiteral("NOT FOR %1").arg(lineWord), refused);

    // Also reached when there are no candidates at all.
    if (fill.Rows.isEmpty()) {
        fill.NoMatch = QStringLiteral("    No %1 matches \u201C%2\u201D. Try fewer letters, or another word.")
                           .arg(args.KindWord, search.trimmed());
        return fill;
    }
    const TPickRow &first = fill.Rows.first();
    if (first.Header && first.Text == QLatin1String("SUGGESTED") && fill.Rows.size() > 1) {
        // Row 0 is the header, so row 1 is the best suggestion.
        fill.Selected = 1;
    } else if (!text.isEmpty() && !first.Header) {
        // The first match stands in when none may be suggested. The loop ends at the first header,
        // so a refused name is not preselected.
        fill.Selected = 0;
        for (int r = 0; r < fill.Rows.size() && !fill.Rows[r].Header; ++r)
            if (items[fill.Rows[r].Item].Suggest) {
                fill.Selected = r;
                break;
            }
    }
    return fill;
}

// The step must not be 0, or the loop would stay on a header. When no selectable row lies that
// way, the start is returned, which callers read as "no move".
int StepPickRow(const QList<TPickRow> &rows, int from, int step)
{
    for (int r = from + step; r >= 0 && r < rows.size(); r += step)
        if (!rows[r].Header)
            return r;
    return from;
}

int ClickedPickRow(const QList<TPickRow> &rows, int row)
{
    if (row < 0 || row >= rows.size())
        return -1;
    if (!rows[row].Header)
        return row;
    // A click on a header picks the first name below it; -1 means there is none.
    const int below = StepPickRow(rows, row, 1);
    return below == row ? -1 : below;
}

QString NamePickLineWord(const TNamePickArgs &args)
{
    return args.LineWord.isEmpty() ? QStringLiteral("this line") : args.LineWord;
}

QString NamePickTitle(const TNamePickArgs &args)
{
    if (!args.Title.isEmpty())
        return args.Title;
    const QChar first = args.KindWord.isEmpty() ? QChar() : args.KindWord.at(0).toUpper();
    // "account" gives "Choose an account" and "vendor" gives "Choose a vendor".
    const bool vowel = QStringLiteral("AEIOU").contains(first) && !first.isNull();
    return (vowel ? QStringLiteral("Choose an ") : QStringLiteral("Choose a ")) + args.KindWord;
}

QString NamePickBody(const TNamePickArgs &args)
{
    if (!args.Body.isEmpty())
        return args.Body;
    if (args.WrongType)
        return QStringLiteral("QuickBooks cannot use %1 for these bank lines. Choose another account.").arg(args.Missing)
               + kTwoBreaks + kAgain;
    // Both values go into one arg call, so a "%1" inside a name is not itself replaced.
    return QStringLiteral("QuickBooks does not have the %1 %2. Choose the %1 that this rule should use.").arg(args.KindWord, args.Missing)
           + kTwoBreaks + kAgain;
}

QString NamePickSearchCue(const TNamePickArgs &args)
{
    // The plural is formed by adding "s", so KindWord has to be a word for which that works.
    return QStringLiteral("Type to search the %1s of %2").arg(args.KindWord, args.ClientName);
}

QString NamePickUseCaption(const TNamePickArgs &args)
{
    return args.UseCaption.isEmpty() ? QStringLiteral("Use this ") + args.KindWord : args.UseCaption;
}

QString PickRowNote(const TPickItem &item, const TNamePickArgs &args)
{
    if (item.Valid)
        return item.Typ;
    const QString lineWord = NamePickLineWord(args);
    // With the line word "deposits", a refused item of type Accounts Payable reads "Accounts
    // Payable, not for deposits".
    return item.Typ.isEmpty() ? QStringLiteral("Not for ") + lineWord : item.Typ + QStringLiteral(", not for ") + lineWord;
}

// Both directions offer the same types; only the order of the income and the cost groups changes.
// The first entry is the one that NewAccountTypeBody describes as chosen, so the two must stay in
// step.
QList<TAccountTypeChoice> NewAccountTypeChoices(bool income)
{
    const TAccountTypeChoice in[] = {{QStringLiteral("Income"), QStringLiteral("Sales and money the business earns")},
                                     {QStringLiteral("Other Income"), QStringLiteral("Interest and money outside sales")}};
    const TAccountTypeChoice out[] = {{QStringLiteral("Expense"), QStringLiteral("Everyday costs of the business")},
                                      {QStringLiteral("Other Expense"), QStringLiteral("Costs outside the normal business")},
                                      {QStringLiteral("Cost of Goods Sold"), QStringLiteral("Costs of what the business sells")}};
    QList<TAccountTypeChoice> choices;
    if (income) {
        choices << in[0] << in[1] << out[0] << out[1] << out[2];
    } else {
        choices << out[0] << out[1] << out[2] << in[0] << in[1];
    }
    choices << TAccountTypeChoice{QStringLiteral("Other Current Asset"), QStringLiteral("Money owed to the business soon")}
            << TAccountTypeChoice{QStringLiteral("Fixed Asset"), QStringLiteral("Equipment, vehicles, buildings")}
            << TAccountTypeChoice{QStringLiteral("Other Current Liability"), QStringLiteral("Money the business owes soon")}
            << TAccountTypeChoice{QStringLiteral("Long Term Liability"), QStringLiteral("Loans paid over more than a year")}
            << TAccountTypeChoice{QStringLiteral("Equity"), QStringLiteral("Money the owners put in or take out")};
    return choices;
}

QString NewAccountTypeBody(const QString &name, const QString &clientName, const QString &product, bool income)
{
    // The client name, account name and product are filled in by one call, so percent signs in
    // them stay as they are.
    return QStringLiteral("%1 does not have the account %2 for %3.").arg(product, name, clientName) + kTwoBreaks
           + QStringLiteral("Tavrel can create it now. Choose its type. ")
           + (income ? QStringLiteral("Money comes in on these lines, so Income is chosen.")
                     : QStringLiteral("Money goes out on these lines, so Expense is chosen."))
           + kTwoBreaks + QStringLiteral("Then click Create the account.");
}
