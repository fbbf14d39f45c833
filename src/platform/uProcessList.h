#pragma once

#include <QString>

// Processes of this computer, read from /proc.

// The file name of the program a process runs (its executable's name, without the folder), or an
// empty text when the process does not exist or may not be read. Any thread may call it.
QString ProcessImageName(qint64 pid);
