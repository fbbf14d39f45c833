/*
 * Turns the rules that fit one statement line into rows and derives their states, colours and
 * texts. RuleFitRows builds the rows from the rule set, and FitStates finds the account in use
 * among them and rates each row against it. Captions and colours follow from a single state, while
 * the chip, the help line and the band height read the whole list of states. That list therefore
 * has to come from FitStates over the full set of rows, because one row cannot tell whether it
 * disagrees.
 */
#include "uRuleFitRows.h"

#include "uRuleEngine.h"
#include "quickbooks/uAccountTypes.h"

#include <algorithm>

namespace {

int DifferentCount(const QList<TFitState> &AStates)
{
    return int(std::count(AStates.begin(), AStates.end(), TFitState::fsDifferent));
}

} // namespace

QList<TRuleFitRow> RuleFitRows(const TRuleSet &ARules, TRuleSide ASide, const TRuleTxn &ALine,
                               const QList<TRuleTxn> &ALines)
{
    const QList<TRuleFit> fits = ARules.AllFits(ASide, ALine);
    // counts is read below by the index of fits, so it has to hold one number for each fit, in the
    // same order.
    const QList<int> counts = ARules.FitCounts(ASide, fits, ALines);
    QList<TRuleFitRow> rows;
    for (qsizetype i = 0; i < fits.size(); ++i) {
        TRuleFitRow row{fits[i]};
        row.LinesHere = counts[i];
        rows.append(row);
    }
    return rows;
}

QString FitAccountInUse(const QList<TRuleFitRow> &ARows)
{
    QString inUse;
    // The flag is kept apart from the text because a winning rule may have an empty account;
    // testing inUse for emptiness would then fall back to the first row.
    bool won = false;
    for (const TRuleFitRow &row : ARows)
        if (row.Fit.Wins) {
            inUse = row.Fit.Account;
            won = true;
        }
    if (!won && !ARows.isEmpty())
        inUse = ARows.first().Fit.Account;
    return inUse;
}

// The order of the tests decides the state. A failing test outranks a match inside a word, and
// both come before the account comparison, so such rows never count as saying something else,
// whatever their account.
TFitState FitStateOf(const TRuleFitRow &ARow, const QString &AAccountInUse)
{
    if (ARow.Fit.Wins)
        return TFitState::fsUsed;
    if (!ARow.Fit.Passes)
        return TFitState::fsTestFails;
    if (ARow.Fit.Inside)
        return TFitState::fsInside;
    const QString inUse = AAccountInUse.trimmed();
    // With no account in use there is nothing to differ from. Otherwise " rent" and "Rent" are the
    // same, while a row with a blank account differs from a filled one.
    if (inUse.isEmpty() || ARow.Fit.Account.trimmed().compare(inUse, Qt::CaseInsensitive) == 0)
        return TFitState::fsSame;
    return TFitState::fsDifferent;
}

QList<TFitState> FitStates(const QList<TRuleFitRow> &ARows)
{
    const QString inUse = FitAccountInUse(ARows);
    QList<TFitState> states;
    for (const TRuleFitRow &row : ARows)
        states << FitStateOf(row, inUse);
    return states;
}

bool FitOffersFirst(const TRuleFitRow &ARow)
{
    // The account in use plays no part here, so a row in the state fsSame can offer the action
    // too.
    return !ARow.Fit.Wins && ARow.Fit.Passes && !ARow.Fit.Inside && !ARow.Fit.Account.trimmed().isEmpty();
}

QString FitStateCaption(TFitState AState)
{
    switch (AState) {
    case TFitState::fsUsed: return QStringLiteral("Used for this line");
    case TFitState::fsDifferent: return QStringLiteral("Says something else");
    case TFitState::fsSame: return QStringLiteral("Same account");
    case TFitState::fsInside: return QStringLiteral("Only inside a word");
    case TFitState::fsTestFails: return QStringLiteral("Its test does not pass");
    }
    return {};
}

quint32 FitStateStrong(TFitState AState)
{
    switch (AState) {
    case TFitState::fsUsed: return 0x1A7F37;
    case TFitState::fsDifferent: return 0xB06B00;
    case TFitState::fsSame:
    case TFitState::fsInside:
    case TFitState::fsTestFails: return 0x808080;
    }
    return 0;
}

quint32 FitStateLight(TFitState AState)
{
    switch (AState) {
    case TFitState::fsUsed: return 0xECF6EA;
    case TFitState::fsDifferent: return 0xFFF4E3;
    case TFitState::fsSame:
    case TFitState::fsInside:
    case TFitState::fsTestFails: return 0xF1F1F1;
    }
    return {};
}

QString FitAccountText(const TRuleFitRow &ARow, const QStringList &ATypes)
{
    if (!ARow.Fit.Passes)
        return QStringLiteral("its test does not pass here, so the line goes on");
    QString text = ARow.Fit.Account;
    // The lookup key is trimmed and upper-cased, but the text shows the account as the rule has
    // it. An empty type leaves out the parentheses.
    const QString type = ChartTypeOf(ATypes, ARow.Fit.Account.trimmed().toUpper());
    if (!type.isEmpty())
        text += QStringLiteral(" (") + type + QLatin1Char(')');
    if (ARow.Fit.UsedElse)
        text += QStringLiteral(", its otherwise account");
    return text;
}

QString FitRowName(const TRuleFitRow &ARow)
{
    if (ARow.Fit.Kind == TRuleKind::rkAdvanced && !ARow.Fit.RuleName.trimmed().isEmpty())
        return ARow.Fit.RuleName;
    return ARow.Fit.Word.trimmed();
}

QString FitLinesText(int ALines)
{
    return ALines == 1 ? QStringLiteral("1 line here") : QStringLiteral("%1 lines here").arg(ALines);
}

QString FitsSummaryTitle(int ARows)
{
    return ARows == 1 ? QStringLiteral("One rule fits this line") : QStringLiteral("%1 rules fit this line").arg(ARows);
}

QString FitsAgreementChip(const QList<TFitState> &AStates)
{
    if (AStates.size() < 2)
        return {};
    // Rows inside a word or with a failing test count as agreeing here. The states used, inside,
    // different give 1, and used, inside give 0 and so "They all agree".
    const int different = DifferentCount(AStates);
    if (different == 0)
        return QStringLiteral("They all agree");
    return different == 1 ? QStringLiteral("1 says something else")
                          : QStringLiteral("%1 say something else").arg(different);
}

QString FitsHelpLine(const QList<TFitState> &AStates)
{
    if (AStates.size() <= 1)
        return QStringLiteral("Double-click the rule, or click Edit, to change it.");
    if (DifferentCount(AStates) == 0)
        return QStringLiteral("Tavrel uses the rule at the top. The others post the same way: you can keep them, "
                              "or make them spellings of one rule.");
    return QStringLiteral("Tavrel uses the rule at the top. To use another rule for this line, click Use this rule "
                          "first on it.");
}

bool FitsTallBand(const QList<TFitState> &AStates)
{
    // FitStates cannot give a lone row fsDifferent, since that row's own account is then the one
    // in use; the size test matters for lists built in another way.
    return AStates.size() >= 2 && DifferentCount(AStates) > 0;
}
