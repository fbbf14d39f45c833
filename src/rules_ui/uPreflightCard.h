#pragma once

// The card that stops a send when the preflight found accounts or names QuickBooks lacks (or cannot
// use here): one row per problem with the fixes that fit it. The card only answers which fix the
// person chose for which problem; the Processing Center carries it out and checks again.
//
// The texts, the buttons of a row and the scroll box's size are plain functions; the card shows
// them. Main thread only.

#include "rules/uPreflight.h"

#include <QList>
#include <QString>
#include <QStringList>

QString PreflightCardTitle(const QList<TPreflightProblem> &AProblems);
// Lines joined by CR LF; an empty line between paragraphs.
QString PreflightCardIntro(const QList<TPreflightProblem> &AProblems, const QString &ANamesAddedText);

struct TPreflightRowTexts
{
    QString First;    // bold
    QString Second;   // may be empty
    QString Source;   // grey
};
TPreflightRowTexts PreflightRowTexts(const TPreflightProblem &AProblem, const QString &ASuggestion);

struct TPreflightButton
{
    QString Caption;
    TPreflightAction Action = TPreflightAction::paNotNow;
};
// The row's buttons in order; the first is the primary one.
QList<TPreflightButton> PreflightRowButtons(const TPreflightProblem &AProblem, const QString &ASuggestion,
                                            bool AAllowCreate);

// The scroll box of the rows: the rows' width and the box's width and visible height.
struct TPreflightBox
{
    int RowWidth = 804;
    int BoxWidth = 804;
    int BoxHeight = 0;
};
TPreflightBox PreflightBoxSize(int AProblemCount, int ARowsHeight, int AWorkAreaHeight, int AIntroBottom,
                               int AScrollBarWidth);

// The hook answer (TCardAnswerHook) that stands for a choice on this card.
int PreflightCardResult(const TPreflightChoice &AChoice);

// Shows the card modally (through ExecCard, key "preflight") and answers the choice. Suggestions[i]
// is an existing QuickBooks name close to problem i, or empty; the list may be shorter.
TPreflightChoice ShowPreflightCard(const QString &AClientName, const QList<TPreflightProblem> &AProblems,
                                   bool AAllowCreate, const QString &ANamesAddedText, const QStringList &ASuggestions);
