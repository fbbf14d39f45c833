/*
 * Covers the quick rule panel while the client's QuickBooks lists are read and shows how far the
 * reading has come. Showing the overlay sets a step count on the panel to 0 and opens the busy
 * card; each reported step raises the count, and paints the overlay only when the card is closed.
 * The panel's BusyShown flag decides between the two displays and keeps the card from being opened
 * twice. Reading for the rules window runs under the same overlay and then places the rule tables
 * on the line's rule.
 */
#include "uListLoading.h"

#include "uQuickRulePanel.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"
#include "uRuleCheckUi.h"
#include "uSetAccountUi.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"
#include "ui/uWaitCursor.h"
#include "ui/uWorkCard.h"
#include "ui/uPalette.h"

#include <QScopeGuard>

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kStepsName = QStringLiteral("FQRSteps");
const QString kBarName = QStringLiteral("FQRTrackBar");

// The step count of the overlay, kept beside the panel it belongs to.
class TListLoadSteps : public QObject
{
public:
    // The panel owns the object and deletes it with itself; the object name is how StepsOf finds
    // it again.
    explicit TListLoadSteps(QObject *panel) : QObject(panel) { setObjectName(kStepsName); }
    int Step = 0;
};

// Only looks, so it is nullptr until EnsureSteps has made the object.
TListLoadSteps *StepsOf(const TQuickRulePanel &panel)
{
    return panel.findChild<TListLoadSteps *>(kStepsName, Qt::FindDirectChildrenOnly);
}

TListLoadSteps &EnsureSteps(TQuickRulePanel &panel)
{
    if (TListLoadSteps *steps = StepsOf(panel))
        return *steps;
    return *new TListLoadSteps(&panel);
}

// The bar over the track: a child of the track, so it shows and hides with it.
QWidget &TrackBar(QWidget &track)
{
    if (auto *bar = track.findChild<QWidget *>(kBarName, Qt::FindDirectChildrenOnly))
        return *bar;
    auto *bar = new QWidget(&track);
    bar->setObjectName(kBarName);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_BRAND ";"));
    bar->setGeometry(0, 0, 0, track.height());
    return *bar;
}

// Each keyword-rule table of the client on its row of that ID (a blank ID moves nothing).
void StandRulesOn(const QString &ruleId)
{
    if (ruleId.trimmed().isEmpty() || !DataModule1)
        return;
    for (TMemTable *table : {static_cast<TMemTable *>(DataModule1->Table_Rules),
                             static_cast<TMemTable *>(DataModule1->Table_Deposit_Rules),
                             static_cast<TMemTable *>(DataModule1->Table_Debit_Rules)})
        if (table && table->Active())
            table->Locate(QStringLiteral("ID"), ruleId.trimmed(), loCaseInsensitive);
}

} // namespace

QList<QWidget *> OverlayParts(const TQuickRulePanel &panel)
{
    return {panel.FQRLoadLogo, panel.FQRLoadTitle, panel.FQRLoadSub, panel.FQRTrack};
}

void HideOverlayParts(const TQuickRulePanel &panel)
{
    for (QWidget *part : OverlayParts(panel))
        if (part)
            part->hide();
}

// Step 9 of 18 on a track of 200 pixels gives 50% and a bar of 100; step 5 gives 28% and 56. A
// step below 0 counts as 0, one above 18 as 18, and a negative width as 0.
TListLoadFace ListLoadFace(int step, const QString &stage, int trackWidth)
{
    TListLoadFace face;
    face.Step = std::min(std::max(step, 0), kListLoadSteps);
    const int percent = int(std::lround(100.0 * face.Step / kListLoadSteps));
    face.Sub = QStringLiteral("Reading %1 from QuickBooks...  %2%").arg(stage).arg(percent);
    face.BarWidth = int(std::lround(double(std::max(trackWidth, 0)) * face.Step / kListLoadSteps));
    return face;
}

// Each call with true needs a later call with false, which takes the card and the overlay away
// again.
void ShowQuickRuleLoading(TfReviewTransactions &window, bool show)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel)
        return;
    if (show) {
        HideOverlayParts(*panel);
        EnsureSteps(*panel).Step = 0;
        // The track was hidden just above, so a bar made now appears together with it. Qt keeps a
        // child added to a visible parent hidden until it is shown itself.
        if (panel->FQRTrack)
            TrackBar(*panel->FQRTrack).resize(0, panel->FQRTrack->height());
        panel->FQRLoading->show();
        panel->FQRLoading->raise();
        BeginQuickRuleWork(window, QStringLiteral("Reading your QuickBooks lists"),
                           QStringLiteral("Accounts, vendors and customers for this client"), true);
        panel->FQRLoading->repaint();
    } else {
        HideQuickRuleBusy(window);
        ReviewGridOf(window).Repaint();
    }
    PumpPaintMessages();
}

void BeginQuickRuleWork(TfReviewTransactions &window, const QString &title, const QString &note, bool showWhere)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel)
        return;
    // Calls are not counted: a second one only changes the texts, and a single EndQuickRuleWork
    // closes the card.
    if (panel->BusyShown) {
        SetWorkCardTitle(title);
        StepWorkCard(note, 0, 0);
        return;
    }
    panel->BusyShown = true;
    const QString where = showWhere && window.FWOQBTagBox ? window.FWOQBTagBox->accessibleName() : QString();
    BeginWorkCard({title, note, window.WorkingOnClient(), window.WorkingOnAccount(), where});
    // The card is laid over the panel in screen coordinates, which mean something only while the
    // panel is visible.
    if (panel->isVisible())
        SetWorkCardRect(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()));
    ShowWorkCardNow();
}

void EndQuickRuleWork(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    // The flag makes a second call do nothing, so a card opened elsewhere is not closed from here.
    if (!panel || !panel->BusyShown)
        return;
    panel->BusyShown = false;
    EndWorkCard();
}

// Steps reported while the overlay is hidden are dropped. With the card open the count still
// rises, so if the card closes after 6 steps the overlay carries on at step 7, 39%, and not from
// the start.
void QuickRuleLoadStep(TfReviewTransactions &window, const QString &stage)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel || !panel->FQRLoading || panel->FQRLoading->isHidden())
        return;
    TListLoadSteps &steps = EnsureSteps(*panel);
    if (panel->BusyShown) {
        ++steps.Step;   // the busy card tells the user; the overlay only counts
        return;
    }
    QWidget *track = panel->FQRTrack;
    const TListLoadFace face = ListLoadFace(steps.Step + 1, stage, track ? track->width() : 0);
    steps.Step = face.Step;
    for (QWidget *part : OverlayParts(*panel))
        if (part)
            part->show();
    if (panel->FQRLoadSub)
        panel->FQRLoadSub->setText(face.Sub);
    if (track)
        TrackBar(*track).setGeometry(0, 0, face.BarWidth, track->height());
    panel->FQRLoading->repaint();
    PumpPaintMessages();
}

int QuickRuleLoadSteps(const TfReviewTransactions &window)
{
    const TQuickRulePanel *panel = QuickRulePanelOf(window);
    const TListLoadSteps *steps = panel ? StepsOf(*panel) : nullptr;
    return steps ? steps->Step : 0;
}

// Search_Rule is set before any early return, and is empty when there is no current line or no
// rule field. Without the data module nothing is read and the window may still open.
bool ReadListsForRulesWindow(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    const TField *rule = lines && lines->Active() && !lines->IsEmpty() ? lines->FindField(QStringLiteral("Rule_ID")) : nullptr;
    window.Search_Rule = rule ? rule->AsString().trimmed() : QString();
    if (!DataModule1)
        return true;
    const bool online = ClientFlag("USE_QBO");
    // Checked before the overlay goes up, so a refusal leaves the panel untouched.
    if (online && DataModule1->WarnIfClientQBOStranded(false))
        return false;
    // The order of the tests matters: an online client and lists of another client are read
    // without asking, and only the last case brings up the card. Its first button answers true,
    // which means no reading.
    const bool readLists =
        online || !ListsForThisClient()
        || !AskCard(QStringLiteral("Use the lists Tavrel already has?"),
                    QStringLiteral("This client's QuickBooks lists were read earlier"),
                    QStringLiteral("The Chart of Accounts, vendors and customers are already loaded.\r\n\r\nReading the "
                                   "QuickBooks file again takes a while, so do that only if the file has changed since it "
                                   "was last read."),
                    QStringLiteral("Use what Tavrel has"), QStringLiteral("Read QuickBooks again"));
    if (readLists) {
        BuildQuickRuleChrome(window);
        window.DockQuickRulePanel();
        ShowQuickRuleLoading(window, true);
        // Runs at the end of the block, also on an exception. The wait cursor is declared later
        // and so is gone before the overlay is taken away.
        const auto back = qScopeGuard([&window] {
            ShowQuickRuleLoading(window, false);
            QuickPanelClosed(window);
        });
        TWaitCursor wait;
        ReadReviewLists(&window);
    }
    // After the read: reading the lists opens the rule tables again.
    StandRulesOn(window.Search_Rule);
    return true;
}
