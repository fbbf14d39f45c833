/*
 * Works out where the tags and pills of a grid cell lie and what its hints say, without painting
 * anything. The rectangles come from the cell and the width of the text, and the hints from the
 * cell's inputs and the maps of the grid. DataCellHint is the entry for a data cell and tries the
 * possible hints from the most urgent to the plainest.
 */
#include "uGridHints.h"

#include "uRowColours.h"

#include "review/uReviewRows.h"

namespace {

constexpr int kTagHeight = 18;

// From left to right (exclusive, as the cell's edges are counted), vertically centred in the cell.
QRect CentredRect(const QRect &cell, int left, int right)
{
    // In a cell 30 high with its top at 100, the tag starts at 100 + 12 / 2 = 106.
    const int top = cell.top() + (cell.height() - kTagHeight) / 2;
    return QRect(left, top, right - left, kTagHeight);
}

// The account hint: the account with its QuickBooks type, behind the rule's reason when it has one.
QString AccountHint(const THintInputs &in, const TReviewGridMaps &maps)
{
    QString account = in.Account.trimmed();
    // The placeholder for no rule counts as no account, so no type is looked up for it.
    if (account.compare(QString::fromUtf16(kNoRuleYet).trimmed(), Qt::CaseInsensitive) == 0)
        account.clear();
    QString text = account;
    const QString type = maps.AccountTypeOf && !account.isEmpty() ? maps.AccountTypeOf(account) : QString();
    if (!account.isEmpty() && !type.isEmpty())
        text = account + QStringLiteral("  (") + type + QLatin1Char(')');
    // A doubt about the rule wins over the reason it was chosen.
    QString why = maps.RuleDoubt.value(in.Key);
    if (why.isEmpty())
        why = maps.RuleChosen.value(in.Key);
    if (!why.isEmpty())
        text = why + QStringLiteral("\r\n\r\nPosts to:  ") + text;
    return text;
}

} // namespace

QRect RightTagRect(const QRect &cell, int textWidth)
{
    // QRect::right() is one less than the true edge, hence the + 1. In a cell from 0 to 200 a text
    // 60 wide gives 119 to 195: 16 for padding, and 5 free at the edge.
    return CentredRect(cell, cell.right() + 1 - textWidth - 21, cell.right() + 1 - 5);
}

QRect CheckTagRect(const QRect &cell) { return CentredRect(cell, cell.right() + 1 - 27, cell.right() + 1 - 5); }

QString StatementPillText(const QString &cellText)
{
    if (cellText.toUpper().contains(QStringLiteral("ORIGINAL DATE")))
        return QStringLiteral("See the check");
    return QStringLiteral("See on statement");
}

QRect StatementPillRect(const QRect &cell, int textWidth, int extraRight)
{
    const int right = cell.right() + 1;
    // extraRight keeps room for another tag at the right. In a cell from 0 to 400, a text of 100
    // and 20 extra give 243 to 375. In a cell 270 wide the left would be 113, under the 120 kept
    // for the description, so the result is an empty rectangle and no pill fits.
    const int left = right - textWidth - extraRight - 37;
    if (left < cell.left() + 120)
        return {};
    return CentredRect(cell, left, right - extraRight - 5);
}

QString RulesTagText(int count) { return QStringLiteral("%1 rules").arg(count); }

QString RowNoteText(bool ticked, bool inQB, const QString &gapWhy)
{
    if (!ticked && inQB)
        return QStringLiteral("Already in QuickBooks. This line went to QuickBooks before the sending stopped. It stays "
                              "unticked, so it is not sent again.");
    if (!ticked)
        return {};
    // These reasons are compared letter for letter, so they must stay the same as where GapWhy is
    // set; an unknown one gives no note.
    if (gapWhy == QLatin1String("may be extra or counted twice"))
        return QStringLiteral("This line may explain the difference with the bank. Its amount is the same as the "
                              "difference, so it may be extra or counted twice.");
    if (gapWhy == QLatin1String("may have the wrong sign"))
        return QStringLiteral("This line may explain the difference with the bank. If it had the other sign, the list "
                              "would match the bank. It may be money in shown as money out, or money out shown as "
                              "money in.");
    if (gapWhy == QLatin1String("possible duplicate"))
        return QStringLiteral("This line has the same date, amount and description as another line. It may be a "
                              "duplicate.");
    return {};
}

TMultiNoteText MultiNoteText(const std::vector<int> &counts)
{
    const int n = int(counts.size());
    // The count all the lines share, or 0 once two differ: 3 and 3 give "3 rules", while 2 and 3
    // give plain "rules".
    int common = n > 0 ? counts.front() : 0;
    for (int c : counts)
        if (c != common)
            common = 0;
    const QString tag = common < 2 ? QStringLiteral("rules") : RulesTagText(common);
    if (n == 1)
        return {QStringLiteral("1 line"),
                QStringLiteral(" fits more than one rule. Click its %1 tag to choose which rule Tavrel uses.").arg(tag)};
    return {QStringLiteral("%1 lines").arg(n),
            QStringLiteral(" fit more than one rule. Click the %1 tag to choose which rule Tavrel uses.").arg(tag)};
}

// The first hint that applies wins: the row's note, the pill's hint, the account, the statement
// account on the tick cell, then a long description. An empty note or pill hint lets the search go
// on, but an account hint is returned even when empty.
QString DataCellHint(const THintInputs &in, const TReviewGridMaps &maps)
{
    if (in.InQBAny || in.GapAny) {
        const QString note = RowNoteText(in.Ticked, in.InQB, in.GapWhy);
        if (!note.isEmpty())
            return note;
    }
    // With no pills in the grid, the callback is not asked at all.
    const bool pills = !maps.Suggest.isEmpty() || !maps.Chosen.isEmpty() || !maps.CardPay.isEmpty();
    if ((in.AccountCol || in.DescriptionCol) && pills && maps.RowPillHint) {
        const QString hint = maps.RowPillHint(in.Key, in.AccountCol);
        if (!hint.isEmpty())
            return hint;
    }
    if (in.AccountCol && (!maps.RowAccTypes.isEmpty() || !maps.RuleDoubt.isEmpty() || !maps.RuleChosen.isEmpty()))
        return AccountHint(in, maps);
    if (in.TickCol && in.SeveralAccounts)
        return in.AcctLabel.isEmpty() ? QStringLiteral("Account not known for this line") : in.AcctLabel;
    // Only a description over the limit is repeated as a hint.
    if (in.DescriptionCol && in.Description.size() > kDescriptionHintOver)
        return in.Description;
    return {};
}

QString BalanceHeaderHint(bool hasOpeningBalance)
{
    QString text = QStringLiteral("The starting balance on the statement plus the ticked lines, added in date order. An "
                                  "unticked line does not change it. Compare it with the daily balances on the "
                                  "statement to find the day where they stop agreeing.");
    if (!hasOpeningBalance)
        text += QStringLiteral(" This statement shows no starting balance, so the column starts at $0.00.");
    return text;
}
