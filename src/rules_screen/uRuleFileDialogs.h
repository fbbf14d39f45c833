#pragma once

// The save and open dialogs of the rules files. They are Qt's own (non-native) file dialogs, so
// they look the same everywhere and tests can reach them; tests install a chooser that answers
// without a window. GUI thread only.

#include <QString>

class QWidget;

class IRuleFileChooser
{
public:
    virtual ~IRuleFileChooser() = default;
    // "Export rules": the path to write, proposedName offered; empty when cancelled. The dialog
    // asks before overwriting and accepts only an existing folder.
    virtual QString AskExportFileName(QWidget *owner, const QString &proposedName) = 0;
    // "Import rules": an existing file; empty when cancelled.
    virtual QString AskImportFileName(QWidget *owner) = 0;
};

IRuleFileChooser &RuleFileChooser();
// Replaces the chooser (nullptr restores the dialogs). The caller keeps ownership.
void SetRuleFileChooser(IRuleFileChooser *chooser);   // test seam
