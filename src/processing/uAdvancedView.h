#pragma once

// The Advanced View's model: where every statement of this workstation is, in four stages, as the
// panel (uAdvancedViewPanel) shows it. The panel knows nothing of the Processing Center: it reads
// everything through a TAVSource and asks the source to carry out the actions. The decisions of the
// panel (what a reload keeps, which stage shows first, which buttons, the support details, column
// widths, wrapping and the layout) are plain functions here, tested without a window. GUI-free.

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The stages, in the order of the tiles.
enum TAVStage : int { avUpload = 0, avServer = 1, avReady = 2, avOpen = 3 };
constexpr int kAVStageCount = 4;

enum TAVAction : int {
    aaOpenFolder,
    aaRemoveUpload,
    aaCopyUID,
    aaRemoveServer,
    aaLoad,
    aaCopyLines,
    aaOpenDataFolder,
    aaRefresh,
};

// One row of a stage's list and its details card.
struct TAVItem
{
    qint64 Key = 0;          // queue row id, task id or line number: the item's identity in its stage
    QStringList Cells;       // one per list column
    int Mark = 0;            // 0 plain, 1 good, 2 needs attention
    QString Title;
    QString Sub;
    QStringList Facts;       // "LABEL\tvalue", or "\x01" + a section heading; may be left to ItemFacts
    QString Path;            // the file (upload stage)
    QString UID;             // the statement's unique id
};

struct TAVSnapshot
{
    bool Valid = false;      // false while a send runs: the lists keep their last state
    std::array<int, kAVStageCount> Counts{};
    QList<TAVItem> Items;    // of the stage asked for
    QStringList OpenFacts;   // about the open statement
    QString Diag;            // one line for support
    QString DataFolder;
    bool Admin = false;
    // ItemsSignature of the items when the source keeps it with them (a cached list); empty: the
    // panel works it out.
    QString Sig;
};

// Where the panel reads from and what carries out its actions. Owned by the panel when created so;
// called on the GUI thread only. Snapshot and Act may raise: the panel guards every call (a failed
// snapshot keeps the last list, a failed action changes nothing).
class TAVSource
{
public:
    virtual ~TAVSource() = default;
    virtual TAVSnapshot Snapshot(TAVStage stage) = 0;
    // True when the list must change. A source that sets DoneTitle (and DoneText) during Act gets
    // them shown as a note.
    virtual bool Act(TAVStage stage, TAVAction action, const TAVItem &item) = 0;
    // The details of an item whose Facts the snapshot left empty: a source with long lists builds them
    // for the item shown only. The default has nothing to add.
    virtual QStringList ItemFacts(TAVStage stage, const TAVItem &item)
    {
        (void)stage;
        return item.Facts;
    }

    QString DoneTitle;
    QString DoneText;
};

// --- texts of the stages -----------------------------------------------------------------------------

QString StageTitle(TAVStage stage);
QString StageSubtitle(TAVStage stage, int count);
QStringList StageColumns(TAVStage stage);
// A positive width is fixed, a negative one a share of the room left.
QList<int> StageWidths(TAVStage stage);
// The heading and text of an empty list.
QString EmptyHeading(TAVStage stage);
QString EmptyText(TAVStage stage);
// Columns whose cells are right-aligned ("Lines", "Pages", "Amount") and those that show the mark.
bool RightAlignedColumn(const QString &title);
bool MarkColumn(const QString &title);

// "Label\tvalue" split; false for a section heading or a fact without a tab.
bool SplitFact(const QString &fact, QString &label, QString &value);
QString FactOf(const QString &label, const QString &value);
QString SectionFact(const QString &heading);
bool IsSectionFact(const QString &fact);

// --- reload --------------------------------------------------------------------------------------

// What the panel keeps between reloads.
struct TAVListState
{
    TAVStage Stage = avReady;
    TAVSnapshot Snap;
    QString Sig;             // signature of the listed items; empty forces a rebuild
    int Sel = -1;
    QSet<qint64> Pending;    // keys whose removal was asked for
    bool Loaded = false;
};

QString ItemsSignature(TAVStage stage, const QList<TAVItem> &items);

// Takes a snapshot into the state (steps 2 to 4 of a reload). True when the list must be rebuilt.
bool ApplySnapshot(TAVListState &state, const TAVSnapshot &snap);

// The stage to show when the tab comes up: the first of ready, being read, waiting to upload and
// open whose count is above 0, else ready.
TAVStage StageToShow(const TAVSnapshot &snap);

// --- action buttons ------------------------------------------------------------------------------

enum TAVLook : int { alPlain, alPrimary, alDanger };

struct TAVButton
{
    QString Caption;
    TAVAction Action = aaCopyUID;
    TAVLook Look = alPlain;
    bool Visible = true;
    bool Enabled = false;
};

struct TAVActionPlan
{
    QList<TAVButton> Buttons;   // at most three, in the stage's order
    bool AdminNote = false;     // the administrator note replaces the hidden remove button
};

QString AdminNoteText();
// The buttons of the stage for the state: selection, pending removal, valid snapshot, open lines.
TAVActionPlan PlanActions(const TAVListState &state);
// Whether the action only copies (allowed while a send runs).
bool CopyOnlyAction(TAVAction action);
// The first visible primary button (double-click runs it); -1 when none.
int FirstPrimaryButton(const TAVActionPlan &plan);

// --- support details -----------------------------------------------------------------------------

QString SupportDetails(const QDateTime &now, const TAVListState &state);
// Column titles and each item's cells, tab-separated, one row per line.
QString LinesForClipboard(const QStringList &columns, const QList<TAVItem> &items);

// --- column widths -------------------------------------------------------------------------------

// Widths of the stage's columns for a list clientWidth wide. headerWidth gives the pixel width of a
// title in the header font, cellWidth that of a cell text in the list font. Fixed columns fit their
// content (the first 501 items), kept between their table width and 190; the shares divide the rest
// (at least 40 each), the last shared column taking what is left, except that a shared column whose
// part would cut its texts takes their width while the others keep theirs; when the texts of the
// shared columns need more than the rest, it is divided in the proportion of their widths.
QList<int> FitColumnWidths(TAVStage stage, const QList<TAVItem> &items, int clientWidth,
                           const std::function<int(const QString &)> &headerWidth,
                           const std::function<int(const QString &)> &cellWidth);
constexpr int kAVFitItems = 501;

// --- wrapping ------------------------------------------------------------------------------------

// Words go on a line while they fit (the width at least 20); a word wider than the line is cut at the
// longest part that fits, after the last of , - . / \ _ when one lies in the last two thirds of that
// part. A text cut at maxLines (0: no limit) ends with "…" on its last line.
QStringList WrapText(const QString &text, int width, int maxLines, const std::function<int(const QString &)> &textWidth);

// --- layout --------------------------------------------------------------------------------------

struct TAVLayout
{
    QRect Copy, Refresh, Folder;
    std::array<QRect, kAVStageCount> Tiles;
    QRect Card, Bar, ListArea, Grid, Footer;
    bool Valid = false;      // false below 200 x 200: nothing is placed
};

TAVLayout LayoutFor(const QSize &client);
// The action buttons' rectangles in the bar: plain and primary from the left edge rightwards, danger
// from the right edge leftwards, each as wide as its caption (captionWidth) plus 44, 10 apart.
QList<QRect> PlaceActionButtons(const QRect &bar, const TAVActionPlan &plan,
                                const std::function<int(const QString &)> &captionWidth);
