#pragma once

// The caption, money and list helpers of the suggestion screens, and the feature's options file
// (smart-options.ini: [Options] SecondOpinion=0|1). GUI-free.

#include "platform/uCurrency.h"

#include <QString>
#include <QStringList>

// "$1,234.50" with the program's separators, "-" in front for a negative amount.
QString FormatSignedMoney(Currency amount);
// FIRM "Your firm", SHARED "Common practice", AI "AI", START "Starter chart", RULE "Your rule" (any
// case); another source as it is.
QString SourceCaption(const QString &source);
// The same inside a sentence: "your firm", "starter chart", "common practice".
QString SourceCaptionInText(const QString &source);
// 'H' "High", 'M' "Medium", else "Low".
QString ConfidenceCaption(QChar letter);
// The text values of a JSON array text, in order; empty for a blank text, bad JSON or no array.
QStringList ParseStringArray(const QString &jsonText);

// smart-options.ini in the Tavrel folder of the roaming application-data folder (made when missing).
QString SmartOptionsPath();
// False when missing or on any error.
bool ReadSmartOption(const QString &name);
// Errors are ignored.
void WriteSmartOption(const QString &name, bool value);
inline constexpr const char *kSmartOptSecondOpinion = "SecondOpinion";
