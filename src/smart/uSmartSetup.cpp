/*
 * Supplies the texts and the start rules of a setup page, without any window code. The line counts
 * from CountSmartLines feed the scope line, the first state of the blue option and
 * SmartStartState, which decides whether the job may start and, if not, which reason to show. The
 * last three functions handle the offer to check all of a client's rules instead of one
 * statement's.
 */
#include "uSmartSetup.h"

TSmartLineCounts CountSmartLines(const QList<TSmartRow> &rows)
{
    TSmartLineCounts c;
    // The conditional picks the counter itself, so each line adds one to exactly one of the two.
    for (const TSmartRow &row : rows)
        ++(row.White ? c.White : c.Blue);
    return c;
}

QString SmartSetupHeading(TSmartKind kind)
{
    return kind == skSecond ? QStringLiteral("A second opinion on this client's rules")
                            : QStringLiteral("Suggestions for the transactions with no rule yet");
}

QString SmartSetupIntro(TSmartKind kind)
{
    if (kind == skSecond)
        return QStringLiteral(
            "Tavrel looks at the transactions that already have a rule and shows each rule beside what your firm's "
            "memory, common practice or AI suggests, the ones that differ first. You decide on each one; nothing "
            "changes before you apply.");
    return QStringLiteral(
        "Tavrel groups the transactions by payee, checks your firm's own rules first, then how each payee is "
        "commonly categorized, and asks AI about the rest. You decide on every suggestion; nothing changes before "
        "you apply, and all of it can be undone.");
}

QString SmartScopeLine(TSmartKind kind, const TSmartLineCounts &counts, const QString &title)
{
    const int n = kind == skSecond ? counts.Blue : counts.White;
    const QString noun = n == 1 ? QStringLiteral("transaction") : QStringLiteral("transactions");
    const QString what = kind == skSecond ? QStringLiteral("%1 %2 with a rule") : QStringLiteral("%1 %2 with no rule yet");
    // The title is joined on after the arg calls, so a "%1" inside it stays as written.
    return what.arg(n).arg(noun) + QStringLiteral("  \u00B7  ") + title;
}

QString SmartIndustryText(const QString &industry)
{
    if (industry.isEmpty())
        return QStringLiteral("Industry:  not set yet (suggestions are better with one)");
    return QStringLiteral("Industry:  ") + industry;
}

TSmartBlueOption InitialSmartBlueOption(TSmartKind kind, const TSmartLineCounts &counts, bool rememberedSecondOpinion)
{
    TSmartBlueOption o;
    o.Enabled = counts.Blue > 0;
    // With no white lines the tick is what lets the job start: 0 white and 5 blue lines begin
    // ticked, and SmartStartState then accepts them. A second opinion leaves the option unticked,
    // as it sends blue lines anyway.
    if (kind == skSmart && counts.Blue > 0)
        o.Ticked = rememberedSecondOpinion || counts.White == 0;
    return o;
}

TSmartStartState SmartStartState(TSmartKind kind, const TSmartLineCounts &counts, bool blueEnabled, bool blueTicked,
                                 bool termsBoxShown, bool termsTicked)
{
    TSmartStartState s;
    // Whether there is work to do is settled before the terms, so the user is asked to agree only
    // when agreeing would enable the start.
    s.StartOK = kind == skSecond || counts.White > 0 || (blueEnabled && blueTicked && counts.Blue > 0);
    s.Enabled = s.StartOK && (!termsBoxShown || termsTicked);
    // Why stays empty when the start is enabled. If the job cannot start and there are no blue
    // lines, there are no white ones either, so the statement is empty. With 0 white and 7 blue
    // lines and no tick, the last message applies.
    if (s.StartOK && !s.Enabled)
        s.Why = QStringLiteral("Tick \"I agree to the Revaz Odizuzidud terms\" first.");
    else if (!s.StartOK && counts.Blue < 1)
        s.Why = QStringLiteral("This statement has no transactions to look at.");
    else if (!s.StartOK)
        s.Why = QStringLiteral("Every line of this statement already has a rule. Tick \"Also get a second opinion on "
                               "the rules this statement already uses\" to check them.");
    return s;
}

bool OffersAllRulesLink(const QString &title, int clientRuleCount)
{
    // A title that begins with "All rules" marks a run that already covers everything, so the link
    // would lead back to the same job.
    return clientRuleCount > 0 && !title.startsWith(QLatin1String("All rules"), Qt::CaseInsensitive);
}

QString AllRulesLinkText(int clientRuleCount)
{
    return QStringLiteral("Check all of this client's rules (%1), not only the ones this statement uses")
        .arg(clientRuleCount);
}

QString AllRulesTitle(const QString &clientName)
{
    // OffersAllRulesLink recognizes these titles by their first words, so the two texts have to
    // change together.
    return QStringLiteral("All rules \u00B7 ") + clientName;
}
