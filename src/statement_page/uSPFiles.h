#pragma once
// The statement page's files: the page folder with the page and pdf.js, the data scripts that carry
// one statement each, and the per-user settings (the window's width, the files picked per statement).
//
// The page folder is the user's own (owner-only); when it cannot be made so, a private temporary
// folder stands in for this run. Data scripts are made new and owner-only: an existing file of the
// same name is never written through. GUI thread, except SPWriteDataScript (any thread).

#include <QString>

// The page folder, made on first use: <local data>/Tavrel/statementpage, or a private temporary
// folder of this run when that cannot be made owner-only. "" when neither can be made.
QString SPPageFolder();
// Writes the page and its scripts into the folder: a script is rewritten unless it is there with
// exactly its resource's size; the page itself always. False (with the reason) when one failed.
bool SPPrepareAssetFolder(const QString &folder, QString *error = nullptr);
// Deletes the data scripts "sp-*.js" older than an hour in the folder; answers how many went.
int SPSweepOldDataScripts(const QString &folder);
// The next data script's path: <folder>/sp-<pid>-<counter>.js.
QString SPDataScriptPath(const QString &folder, int counter);

// Reads the statement file and writes its data script (created new, owner-only); false with the
// reason when the file is too big, cannot be read, or the script cannot be written (nothing is left
// behind then). Runs on any thread.
inline constexpr qint64 kSPMaxFileBytes = 50LL * 1024 * 1024;
bool SPWriteDataScript(const QString &statementFile, const QString &scriptPath, QString *error = nullptr);

// StatementPage.ini in the user's roaming folder ([Page] Width, [Files] <uid>). Errors are logged and
// the defaults apply.
QString StatementPageIniFile();
int SPIniWidth();
void SPWriteIniWidth(int width);
QString SPRememberedFile(const QString &uid);
void SPRememberFile(const QString &uid, const QString &file);

// Tests: forget the page folder chosen for this run.
void SPResetPageFolderForTests();
