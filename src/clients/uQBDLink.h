#pragma once

// A client's QuickBooks Desktop company file on the clients hub: choosing it, the Configure button,
// the check that QuickBooks has the client's company open before its lists are read, and switching
// a QuickBooks Online client back to Desktop. Each works on the current row of the clients table.
// GUI thread.

#include <QString>

#include <functional>

class QWidget;

// The open dialog of "Select file...": answers the chosen file, empty when cancelled. The default
// shows the platform's file dialog; tests replace it (an empty function restores the default).
using TCompanyFilePicker = std::function<QString(QWidget *parent, const QString &firstFolder)>;
void SetCompanyFilePicker(TCompanyFilePicker picker);   // test seam

// The dialog's first folder: "To Be Processed" under the platform's default data root.
QString CompanyFileFirstFolder();

// "Select file..." (and any key in the read-only file boxes): picks the company file, stores its
// folder (with the trailing separator) and name on the row, fills an empty client name with the
// file name without extension in capitals, and posts. True when the row was saved with the file.
bool ChooseCompanyFile(QWidget *parent);

// The company file's folder and name as the row stores them.
void SplitCompanyFile(const QString &file, QString &folder, QString &name);

// "Configure": the detection loop, then the QuickBooks Desktop setup window, or the
// "QuickBooks file needed" card when the client has no folder yet.
void ConfigureDesktop();

// The company check after a successful detection.
enum class TCompanyCheck
{
    SameCompany,
    Stop,
    TryAgain,
};
// Asks QuickBooks which company file it has open (errors ignored: an empty answer is the same
// company) and compares it with the client's; a different file shows the "Wrong company file open"
// card, whose buttons give TryAgain or Stop. AOpenFile receives the open file in upper case.
TCompanyCheck CheckOpenCompany(QString *AOpenFile = nullptr);

// Whether the Desktop boxes and buttons work: not for a QuickBooks Online client while the firm's
// QuickBooks Online switch is on.
bool DesktopControlsEnabled(bool clientUsesQbo, bool qboSwitchOn);

// "Use QuickBooks Desktop instead" and the pop-up's "Switch this client to QuickBooks Desktop".
// True when the client now posts to QuickBooks Desktop.
bool SwitchToQBD(QWidget *parent);
