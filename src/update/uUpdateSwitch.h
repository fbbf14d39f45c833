#pragma once

// The program's command-line switches. An argument is a switch when, trimmed, it begins with "-" or
// "/": every leading "-" and "/" is dropped, the name ends at the first "=" or ":", the trimmed rest
// is the value, and the name is compared in lower case. When a switch is given twice the first one
// counts. "update" makes the process the command-line updater.

#include <QString>
#include <QStringList>

struct TCommandSwitch
{
    bool IsSwitch = false;
    QString Name;    // trimmed, lower case
    QString Value;   // trimmed; empty when none was given
};

TCommandSwitch ParseSwitch(const QString &argument);

// The arguments the program was started with, without the program's own path. The main block sets
// them before anything else runs (the QApplication may not exist yet).
void SetProgramArguments(const QStringList &arguments);
QStringList ProgramArguments();

bool HasSwitch(const QString &lowerName, const QStringList &arguments);
bool HasSwitch(const QString &lowerName);
QString SwitchValue(const QString &lowerName, const QStringList &arguments);
QString SwitchValue(const QString &lowerName);

// True when any argument is the switch "update"; never raises.
bool HasUpdateSwitch(const QStringList &arguments);
bool HasUpdateSwitch();
