/*
 * Judges an investment account by words in the task row, finds sweep lines by their description,
 * and turns a cash comparison into the info box's verdict. Account and bank texts are lowercased
 * and descriptions uppercased before the tests, so the words must be written in that case.
 * UpdateVerdict works on state its caller has set: On and Base come first, then the comparison
 * result.
 */
#include "uInvestment.h"

#include "platform/uMemTable.h"

#include <initializer_list>

namespace {

bool ContainsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

QString TaskText(const TMemTable &completed, const char *name)
{
    const TField *field = completed.FindField(QLatin1String(name));
    return field ? field->AsString().trimmed().toLower() : QString();
}

} // namespace

bool IsInvestmentAccount(const TMemTable *completed)
{
    if (!completed || !completed->Active() || completed->IsEmpty())
        return false;
    const TField *version = completed->FindField(QStringLiteral("VERSION"));
    if (!version || version->IsNull() || version->AsInteger() < 2)
        return false;
    const QString type = TaskText(*completed, "ACCOUNT_TYPE");
    const QString bank = TaskText(*completed, "BANK");
    if (type.isEmpty())
        return false;
    // The refusing words are tested first, so they win: "credit portfolio" stops here although
    // "portfolio" would be accepted below.
    if (ContainsAny(type, {"checking", "savings", "credit", "card", "loan", "line of credit", "liquidity access",
                           "mortgage"}))
        return false;
    if (ContainsAny(type, {"brokerage", "portfolio", "active assets", "schwab one", "corestone", "securities account",
                           "advisor client", "advisory"}))
        return true;
    // "investment" alone is not enough: with an empty bank name the answer is false.
    return type.contains(QLatin1String("investment"))
        && ContainsAny(bank, {"securities", "wealth", "brokerage", "pactual", "advisor"});
}

bool IsSweepLine(const QString &description)
{
    const QString upper = description.toUpper();
    return upper.contains(QLatin1String("BANK DEPOSIT PROGRAM"))
        && (upper.contains(QLatin1String("AUTOMATIC INVESTMENT")) || upper.contains(QLatin1String("AUTOMATIC REDEMPTION")));
}

void TInvestState::UpdateVerdict(bool netMatches)
{
    if (!On || Base < 0)
        return;
    Cash = netMatches;
    if (Cash) {
        Verdict = 0;
        VerdictText = QStringLiteral("Matches the cash balance");
    } else if (Base == 1) {
        Verdict = 4;
        VerdictText = QStringLiteral("Investment account");
    } else {
        // Base 0: the bank's totals had matched, so a cash difference only brings back BaseText.
        Verdict = 0;
        VerdictText = BaseText;
    }
}
