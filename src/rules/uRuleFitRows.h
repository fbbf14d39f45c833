#pragma once

// The rules that fit one statement line, as the fits dialog shows them: one row per rule with the
// number of the statement's lines it fits, the state of each row (used, says something else, same
// account, only inside a word, its test fails), which rows offer "Use this rule first", the account
// texts and the dialog's summary texts. Pure functions; the dialog (rules_ui, TfRuleFits) paints them.

#include "uRuleTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

class TRuleSet;

struct TRuleFitRow
{
    TRuleFit Fit;
    int LinesHere = 0;   // lines of this statement of the same side that the rule fits
};

enum class TFitState { fsUsed, fsDifferent, fsSame, fsInside, fsTestFails };
enum class TRuleFitAction { rfaEdit, rfaFirst };

// The fits of the line as rows (the winner first), each with the count of ALines (of the side,
// checked with Fits) that its rule fits.
QList<TRuleFitRow> RuleFitRows(const TRuleSet &ARules, TRuleSide ASide, const TRuleTxn &ALine,
                               const QList<TRuleTxn> &ALines);

// The account of the last winning row; without a winner the first row's; empty without rows.
QString FitAccountInUse(const QList<TRuleFitRow> &ARows);
TFitState FitStateOf(const TRuleFitRow &ARow, const QString &AAccountInUse);
QList<TFitState> FitStates(const QList<TRuleFitRow> &ARows);
// Not winning, passing, not inside a word, with an account.
bool FitOffersFirst(const TRuleFitRow &ARow);

QString FitStateCaption(TFitState AState);
// The state's strong colour (text and stripe) and light colour (chip fill) as 0xRRGGBB.
quint32 FitStateStrong(TFitState AState);
quint32 FitStateLight(TFitState AState);

// "Online purchases (Expense), its otherwise account"; "its test does not pass here, so the line goes
// on" for a row that does not pass. ATypes: "NAME=type caption" lines of the client's chart.
QString FitAccountText(const TRuleFitRow &ARow, const QStringList &ATypes);
// An advanced rule's name when not blank, else the trimmed word.
QString FitRowName(const TRuleFitRow &ARow);
// "1 line here" / "%d lines here".
QString FitLinesText(int ALines);

// "One rule fits this line" / "%d rules fit this line".
QString FitsSummaryTitle(int ARows);
// The agreement chip: empty for fewer than two rows; "They all agree"; "1 says something else";
// "%d say something else".
QString FitsAgreementChip(const QList<TFitState> &AStates);
QString FitsHelpLine(const QList<TFitState> &AStates);
// Whether the summary band is the taller one (two rows or more and one of them says something else).
bool FitsTallBand(const QList<TFitState> &AStates);
