#pragma once

// This computer's workstation number, as the start-up flow, the users screen and the update read it.

#include <QString>

#include <optional>

// The workstation number: [Workstation] Number of tavrel.ini in the data folder, trimmed; when that
// is empty, the last line of workstation.txt in the folder given (not trimmed). Empty when neither.
QString ReadWorkstationNumber(const QString &dataFolder, const QString &currentFolder);

// The workstation as a number; nullopt when the text does not read as an integer (the user then
// stays unlinked).
std::optional<qint64> WorkstationNumber(const QString &text);
