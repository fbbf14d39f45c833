/*
 * Sorts a statement line into journal, money in or money out, and maps each side to its letter,
 * rule table, party columns and log word. RuleSideOfLine settles journals first and leaves the
 * rest to IsMoneyIn, which asks IsCheckDescription only about positive, unmarked bank lines.
 * Whatever is not money in counts as money out.
 */
#include "uRuleSide.h"

#include "uCheckWords.h"
#include "uMatchText.h"

namespace {

const QLatin1String DebitMark("(DB) ");

} // namespace

TRuleSide RuleSideOfLine(bool isJournal, bool isCard, const QString &description, Currency total)
{
    if (isJournal)
        return TRuleSide::rsJournal;
    return IsMoneyIn(isCard, description, total) ? TRuleSide::rsDeposit : TRuleSide::rsDebit;
}

bool IsMoneyIn(bool isCard, const QString &description, Currency total)
{
    // The mark is only looked for where it decides: most lines are settled by their sign.
    if (isCard)
        return total < Currency() || (total > Currency() && description.contains(DebitMark));
    // On a bank statement 25.00 is money in, but "(DB) " or a paper check turns it into money out.
    // The check test comes last because it is the costliest and can take the phrase list's lock.
    return total > Currency() && !description.contains(DebitMark) && !IsCheckDescription(description);
}

bool IsMoneyOut(bool isCard, const QString &description, Currency total)
{
    return !IsMoneyIn(isCard, description, total);
}

bool IsCheckDescription(const QString &description)
{
    // The first entry has a space on both sides, so "PAID CHECK 12" is refused while "CHECK 12" at
    // the start of the line passes.
    static const QLatin1String notChecks[] = {
        QLatin1String(" CHECK "), QLatin1String("CHECK CARD"), QLatin1String("ECHECK "),
        QLatin1String("CHECK REVERSAL"), QLatin1String("CHECK ORDER FEE REFUND"),
        QLatin1String("CHECK COPY FEE REFUND"), QLatin1String("CHECK OUT"),
        QLatin1String("CHECK DEPOSIT"), QLatin1String("CHECK ORDER"), QLatin1String("ATM"),
        QLatin1String("PAYCHECK"), QLatin1String("CHECK OR"), QLatin1String("CHECK RETURN"),
        QLatin1String("CHECK N"), QLatin1String("AUTOCHECK"), QLatin1String(":CHECK"),
        QLatin1String("E-CHECK "),
    };
    // The marks must go before the list is tried: "(CR) CHECK 1042" would otherwise contain "
    // CHECK " and be refused.
    QString t = UpperAZ(description);
    for (QLatin1String mark : {QLatin1String("(DB) "), QLatin1String("(CR) ")}) {
        const qsizetype at = t.indexOf(mark);
        if (at >= 0)
            t.remove(at, mark.size());
    }
    // Masked numbers need this: "CHECK***1042" becomes "CHECK 1042" and so passes the next test.
    t.replace(QLatin1String("***"), QLatin1String(" "));
    if (!t.contains(QLatin1String("CHECK ")))
        return false;
    for (QLatin1String notCheck : notChecks) {
        if (t.contains(notCheck))
            return false;
    }
    return !HasCheckWord(description);
}

QChar SideLetter(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal: return QLatin1Char('J');
    case TRuleSide::rsDeposit: return QLatin1Char('P');
    case TRuleSide::rsDebit: return QLatin1Char('D');
    }
    return QLatin1Char('D');
}

bool SideFromLetter(QChar letter, TRuleSide &side)
{
    switch (letter.unicode()) {
    case u'J':
    case u'j':
        side = TRuleSide::rsJournal;
        return true;
    case u'P':
    case u'p':
        side = TRuleSide::rsDeposit;
        return true;
    case u'D':
    case u'd':
        side = TRuleSide::rsDebit;
        return true;
    default:
        // The side is set even on failure, so a caller that ignores the result still works with a
        // defined value.
        side = TRuleSide::rsDebit;
        return false;
    }
}

QString SideRulesTable(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal: return QStringLiteral("TV_RULES");
    case TRuleSide::rsDeposit: return QStringLiteral("TV_DEPOSIT_RULES");
    case TRuleSide::rsDebit: return QStringLiteral("TV_DEBIT_RULES");
    }
    return {};
}

QString SidePartyField(TRuleSide side)
{
    return side == TRuleSide::rsDeposit ? QStringLiteral("CUSTOMER_ACCOUNT")
                                        : QStringLiteral("VENDOR_ACCOUNT");
}

QString SideEmptyPartyField(TRuleSide side)
{
    return side == TRuleSide::rsDeposit ? QStringLiteral("EMPTY_CUSTOMER_ACC")
                                        : QStringLiteral("EMPTY_VENDOR_ACC");
}

QString RuleSideLogWord(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal: return QStringLiteral("journal");
    case TRuleSide::rsDeposit: return QStringLiteral("credit");
    case TRuleSide::rsDebit: return QStringLiteral("debit");
    }
    return QStringLiteral("journal");
}
