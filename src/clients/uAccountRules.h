#pragma once

// The account settings window's decisions, without a window: the return-on-investment assumptions,
// the default account-type choices and the download folder shown.

#include <QString>
#include <QStringList>

// A typed figure: trimmed, a comma read as a point, parsed whatever the computer's number format;
// -1 when it does not parse.
double ParseRoiNumber(const QString &text);
// A stored figure as the edits show it ("0.##").
QString FormatRoiNumber(double value);

struct TRoiDecision
{
    bool Valid = false;  // false: both stored values go back into the edits
    bool Save = false;   // valid and at least one differs by 0.001 or more
    double Minutes = 0;
    double Rate = 0;
};

TRoiDecision DecideRoi(const QString &minutesText, const QString &rateText, double storedMinutes, double storedRate);

// The "Account type:" choices; the first entry, "Ask each time", stands for an empty type.
QStringList AccountTypeChoices(bool income);
// The entry a stored type selects: its own, or "Ask each time" for an empty or unknown one.
int AccountTypeChoiceIndex(bool income, const QString &stored);
// The type a chosen entry stores; empty for "Ask each time".
QString AccountTypeForChoice(bool income, int index);

// What the download folder edit shows: the stored folder, or the default when it is empty or blank.
QString DownloadFolderShown(const QString &stored, const QString &defaultFolder);
