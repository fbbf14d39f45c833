#pragma once

// This installation of the program: an id made once at random and kept in the data folder
// (installation.id), so that two computers tell each other apart on the service even when they
// carry one workstation number, one computer name or a copied settings folder. It names this
// computer's claims on the statements it posts and its presence beats. It is no secret and proves
// nothing: it only tells installations apart.
//
// Any thread.

#include <QString>

// The id of the installation whose data folder is dataDir: read from the file, or made and written
// there the first time. When the file cannot be written the id made still serves this run.
QString InstallationId(const QString &dataDir);
// This run of the program: an id made at random when the process first asks, never stored. Two
// programs started from copies of one data folder carry one installation id but two run ids, and so
// does this computer's program before and after a restart.
QString RunId();
