#pragma once

// The warning about the firm's workstations that run a program version without advanced rules, or
// without all the spellings of an advanced rule: which stations, how each is affected, the texts of
// the question, and the answers the user gave during this run (asked once per run and kind).
// The question itself is shown by the rules dialogs (uRuleCards). Main thread only.

#include "uRulesFeatures.h"
#include "uRuleTypes.h"

#include <QList>
#include <QString>

// The first version that uses every spelling of an advanced rule.
inline constexpr const char *kAdvSpellingsVersion = "2.26.10.54";

// A when- or if-condition of the rule has an alternative word.
bool AdvRuleHasSpellings(const TAdvRule &ARule);
// The user names of a workstation in Table_USers, joined by ", "; empty on any failure.
QString UsersOfWorkstation(const QString &AWorkstation);
// "Workstation WS3 (ANN, BOB):  Tavrel 2.26.10.30" ("older than 2.26.9" without a version).
QString OlderStationLine(const TStationVer &AStation, const QString &AUsers);

struct TOlderStationsQuestion
{
    bool Ask = false;    // false: save without asking
    QString Title;
    QString Subtitle;
    QString Body;
    QString Details;     // the station lines
};
// The general warning (stations without advanced rules); no question once confirmed this run.
TOlderStationsQuestion OlderStationsQuestion(const QList<TStationVer> &AStations);
// The warning for one rule; no question once confirmed (for spellings when it has some).
TOlderStationsQuestion OlderStationsQuestionForRule(const QList<TStationVer> &AStations, bool AHasSpellings);
// The stations each question is about (from the features last read).
QList<TStationVer> OlderStationsFor(bool AHasSpellings);

// The answers of this run.
void NoteOlderStationsAnswer(bool ASave, bool AForSpellings, bool AGeneral);
void ResetOlderStationsForTests();
