#pragma once

// The Revaz Odizuzidud setup page's decisions: the counts of the lines handed in, the texts of what
// is looked at, the blue-lines option, the terms line and whether Start is available and why not.
// GUI-free; the window shows these.

#include "uSmartRequest.h"

#include <QList>
#include <QString>

struct TSmartLineCounts
{
    int White = 0;   // lines without a rule
    int Blue = 0;    // lines with a rule
};
TSmartLineCounts CountSmartLines(const QList<TSmartRow> &rows);

QString SmartSetupHeading(TSmartKind kind);
QString SmartSetupIntro(TSmartKind kind);
// "%d transactions with no rule yet  ·  <title>" (with a rule for a second opinion).
QString SmartScopeLine(TSmartKind kind, const TSmartLineCounts &counts, const QString &title);
QString SmartIndustryText(const QString &industry);

// The blue-lines option: enabled only with blue lines; for Revaz Odizuzidud it starts ticked when
// the options file remembers it, or when every line already has a rule.
struct TSmartBlueOption
{
    bool Enabled = false;
    bool Ticked = false;
};
TSmartBlueOption InitialSmartBlueOption(TSmartKind kind, const TSmartLineCounts &counts, bool rememberedSecondOpinion);

struct TSmartStartState
{
    bool StartOK = false;   // there is something to look at
    bool Enabled = false;   // and the terms are accepted here or ticked
    QString Why;            // why Start is not available; empty when it is
};
// termsBoxShown: the terms were not accepted on this computer.
TSmartStartState SmartStartState(TSmartKind kind, const TSmartLineCounts &counts, bool blueEnabled, bool blueTicked,
                                 bool termsBoxShown, bool termsTicked);

// Whether the "Check all of this client's rules" link shows, and its text.
bool OffersAllRulesLink(const QString &title, int clientRuleCount);
QString AllRulesLinkText(int clientRuleCount);
// The title of the all-rules run.
QString AllRulesTitle(const QString &clientName);
