/*
 * Asks the user for the path of a rules file to write or to read, through one chooser that can be
 * swapped at run time. RuleFileChooser returns the installed chooser or, when none is set, a
 * shared one that builds a new modal Qt dialog for each question.
 */
#include "uRuleFileDialogs.h"

#include "ui/uFileDialogFit.h"

#include <QFileDialog>

namespace {

const QString kFilter = QStringLiteral("Rule files (*.txt)");

class TDialogChooser final : public IRuleFileChooser
{
public:
    QString AskExportFileName(QWidget *owner, const QString &proposedName) override
    {
        QFileDialog dialog(owner, QStringLiteral("Export rules"), proposedName, kFilter);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);   // the folder must exist: the dialog refuses others
        // Added only when the typed name has no suffix: "rules" becomes "rules.TXT", while a name
        // with a suffix keeps it.
        dialog.setDefaultSuffix(QStringLiteral("TXT"));
        FitFileNames(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first();
    }

    QString AskImportFileName(QWidget *owner) override
    {
        QFileDialog dialog(owner, QStringLiteral("Import rules"), QString(), kFilter);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        FitFileNames(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first();
    }
};

TDialogChooser &DialogChooser()
{
    static TDialogChooser chooser;
    return chooser;
}

// Not owned, so an installed chooser must outlive its use here or be reset with nullptr first.
IRuleFileChooser *gChooser = nullptr;

} // namespace

IRuleFileChooser &RuleFileChooser() { return gChooser ? *gChooser : DialogChooser(); }

void SetRuleFileChooser(IRuleFileChooser *chooser) { gChooser = chooser; }
