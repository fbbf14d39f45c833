#include "uListLoading.h"

#include "uQuickRulePanel.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"

#include "bridge/uMainThreadWait.h"
#include "ui/uWorkCard.h"

#include <QLabel>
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
    explicit TListLoadSteps(QObject *panel) : QObject(panel) { setObjectName(kStepsName); }
    int Step = 0;
};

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
    bar->setStyleSheet(QStringLiteral("background: #002DA5;"));
    bar->setGeometry(0, 0, 0, track.height());
    return *bar;
}

} // namespace

TListLoadFace ListLoadFace(int step, const QString &stage, int trackWidth)
{
    TListLoadFace face;
    face.Step = std::min(std::max(step, 0), kListLoadSteps);
    const int percent = int(std::lround(100.0 * face.Step / kListLoadSteps));
    face.Sub = QStringLiteral("Reading %1 from QuickBooks...  %2%").arg(stage).arg(percent);
    face.BarWidth = int(std::lround(double(std::max(trackWidth, 0)) * face.Step / kListLoadSteps));
    return face;
}

void ShowQuickRuleLoading(TfReviewTransactions &window, bool show)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel)
        return;
    if (show) {
        EnsureSteps(*panel).Step = 0;
        if (panel->FQRTrack)
            TrackBar(*panel->FQRTrack).resize(0, panel->FQRTrack->height());
        ShowQuickRuleBusy(window, QStringLiteral("Reading your QuickBooks lists"),
                          QStringLiteral("Accounts, vendors and customers for this client"));
    } else {
        HideQuickRuleBusy(window);
        ReviewGridOf(window).Repaint();
    }
    PumpPaintMessages();
}

void EndQuickRuleWork(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel || !panel->BusyShown)
        return;
    panel->BusyShown = false;
    EndWorkCard();
}

void QuickRuleLoadStep(TfReviewTransactions &window, const QString &stage)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel || !panel->FQRLoading || !panel->FQRLoading->isVisible())
        return;
    TListLoadSteps &steps = EnsureSteps(*panel);
    if (panel->BusyShown) {
        ++steps.Step;   // the busy card tells the user; the overlay only counts
        return;
    }
    QWidget *track = panel->FQRTrack;
    const TListLoadFace face = ListLoadFace(steps.Step + 1, stage, track ? track->width() : 0);
    steps.Step = face.Step;
    for (QWidget *part : {panel->FQRLoadLogo, static_cast<QWidget *>(panel->FQRLoadTitle),
                          static_cast<QWidget *>(panel->FQRLoadSub), track})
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
