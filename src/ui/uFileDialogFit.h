#pragma once

// Fits a file dialog that Qt draws itself (where the desktop offers no dialog of its own) to the
// files it lists: the name column as wide as the longest name in the folder it shows, and the
// dialog as wide as its columns then need, within the screen it is on. It fits again each time
// another folder has been read. The files' times show in the form of the program's own times. A
// dialog of the desktop is left as the desktop draws it.
//
// Main thread; call before the dialog shows.

class QFileDialog;

void FitFileNames(QFileDialog &dialog);
