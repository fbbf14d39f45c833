#pragma once

// TDashAVSource: how the Advanced View sees the Processing Center. Each stage is read from a clone
// cursor of the data module's view with the same filter, so the window's grids never move: the send
// queue (waiting to upload), the tasks being read, the read tasks of this workstation, and the open
// statement's lines (cached under their signature). The actions ask the user where needed and run
// the window's own commands: the removal path with its reason, the lines loader, the refresh.
// The item builders below read one row each and never raise (a missing or odd field gives an empty
// text or 0). GUI thread only.

#include "uAdvancedView.h"

#include <functional>

class TMemTable;
class TfDashboard;

// --- items of one row ------------------------------------------------------------------------------

// A send-queue row; clients (may be null) names a row without CLIENT_NAME.
TAVItem UploadItem(const TMemTable &row, TMemTable *clients);
// For tests: a task row, being read (ready false) or read and waiting to be sent (ready true).
TAVItem TaskItem(const TMemTable &row, bool ready);
// The check column of a read task and its mark.
QString CheckText(const QString &validation);
int CheckMark(const QString &validation);

// The open statement's lines with their facts.
struct TAVOpenLines
{
    QList<TAVItem> Items;
    int Ticked = 0;
    QString In, Out;   // money in and out as dollars
};
// Every line of the table in its order (read through a clone: the table does not move).
TAVOpenLines OpenLinesOf(TMemTable &lines);
// STATEMENT (the ready task of linesUid, or the note that it left the queue), POSTS TO (unless empty,
// "---", "XXXX" or "Chart of Account" is in it), LINES and MONEY.
QStringList OpenFactsOf(const TAVOpenLines &open, const QString &linesUid, const QString &statement,
                        bool statementQueued, const QString &destination);

// --- the source ---------------------------------------------------------------------------------------

class TDashAVSource : public TAVSource
{
public:
    explicit TDashAVSource(TfDashboard &dash);

    TAVSnapshot Snapshot(TAVStage stage) override;
    bool Act(TAVStage stage, TAVAction action, const TAVItem &item) override;
    // The read and being-read lists leave out each task's facts; they are read here for the one shown.
    QStringList ItemFacts(TAVStage stage, const TAVItem &item) override;

    // Whether the user is an administrator of the firm; the default reads the main window's
    // UserIsAdmin (false while there is none). Tests set it.
    std::function<bool()> IsAdmin;

private:
    QList<TAVItem> StageItems(TAVStage stage);
    bool OpenStage(TAVSnapshot &snap);
    QString Diag(const QString &dataFolder) const;
    bool OpenFolder(const TAVItem &item);
    bool RemoveUpload(const TAVItem &item);
    bool RemoveServer(TAVStage stage, const TAVItem &item);
    bool Load(const TAVItem &item);
    bool Refresh();

    TfDashboard &FDash;
    QString FOpenSig;
    QList<TAVItem> FOpenItems;
    QStringList FOpenFacts;
    QString FOpenItemsSig;   // ItemsSignature of FOpenItems
};
