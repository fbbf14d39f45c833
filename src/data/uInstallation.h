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

// This run noted in dataDir (posting/runs.txt, the last runs of this installation on this computer):
// its run id with this computer's boot id, its process id, the process's start time and the process
// table those are of (uProcessTable), so that a later run tells this one's claims from another
// claimant's once this process is gone. Once per data folder and process; false (with *error) when
// the note could not be written or those cannot be read, and then every claim of this run stays
// another run's to the next one.
bool NoteRunHere(const QString &dataDir, QString *error = nullptr);
// What dataDir's notes say of the run run: an earlier run of this installation in this boot of this
// computer and in this process table whose process is gone (Gone), one whose process still runs
// (Alive: a second program of this folder or its copy), or nothing sure (Unknown: no note, another
// boot of the system or another computer, whose notes a copied folder carries; another process
// table, a container's whose pids this one does not see; a note that names no table, or a process
// whose start time cannot be read).
enum class TRunHere { Unknown, Gone, Alive };
TRunHere EarlierRunHere(const QString &dataDir, const QString &run);
// Whether dataDir's notes have the run run in an earlier boot of this computer (a run before a
// restart of the system).
bool RunNotedInAnotherBoot(const QString &dataDir, const QString &run);

// This run is about to write the claim text on the row of key (the claim or a renewal of it). Noted
// with this run's note in the data folder this run was last noted in (NoteRunHere, which every
// claim goes through first), in a file of this run's own under posting/runs/, replaced whole at each
// write: for each row the last text and the one before it (which stays on the row while the last
// write has not landed). False when it could not be written: a crash then leaves a claim that a later
// run waits out as another claimant's.
bool NoteRunClaimWrite(const QString &key, const QString &text);
// Whether the run run, as dataDir's notes have it, last wrote text on the row of key (or wrote it
// just before that). An ended run here left its claim so; a claim of it renewed since was written by
// a program that runs elsewhere (a copy of this folder whose note went wrong).
bool RunLastWroteClaim(const QString &dataDir, const QString &run, const QString &key, const QString &text);
