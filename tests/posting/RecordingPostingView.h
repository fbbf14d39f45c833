#pragma once

// A posting view that records what the posting tells it, for tests that drive a posting session
// with no window: the progress heading, total and done, the active step, the working line, the
// badge, every call by name, in order, and the cards asked. A card goes on to the card kit (where
// the card answer hook of a test answers it) unless Answer answers it first.
#include "processing/uDashboardCards.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TRecordingPostingView : public TPostingProgressView, public TKitPostingView, public TPostingWindowView
{
public:
    // One entry a card: "ask:<title>" or "inform:<title>", and the cards themselves.
    QStringList Cards;
    QList<TPostingCardText> CardTexts;
    // Answers a question (true: its OK button) or swallows a notice before the card kit shows it;
    // nullopt (or unset) lets the card kit show it.
    std::function<std::optional<bool>(const TPostingCardText &card)> Answer;
    QStringList WorkSteps;   // the working card's titles and steps, in order ("title:..." / "step:...")
    int WorkDepth = 0;       // Begin less End: 0 once every working card is closed

    QStringList Calls;   // one entry a call, "Name" or "Name:argument"
    QString Heading;
    int Total = 100;
    int Done = 0;
    QList<int> DoneValues;   // every value the bar was set to, in order
    bool ProgressShown = false;
    int Step = -1;
    QString WorkingOn;
    bool TimerOn = false;
    QStringList Notes;   // "title|line" of each note at the lines
    QObject *StopWindow = nullptr;   // where Esc stops the send (a test's own window), or none

    void SetProgressHeading(const QString &heading) override { Heading = heading; }
    void SetProgressTotal(int total) override { Total = total; }
    int ProgressTotal() const override { return Total; }
    void SetProgressDone(int done) override
    {
        Done = done;
        DoneValues << done;
    }
    int ProgressDone() const override { return Done; }
    void ShowProgress(bool shown) override
    {
        ProgressShown = shown;
        Calls << QStringLiteral("ShowProgress:%1").arg(shown);
    }
    void ShowProgressHeading() override { Calls << QStringLiteral("ShowProgressHeading"); }
    void SetActiveStep(int step) override
    {
        Step = step;
        Calls << QStringLiteral("SetActiveStep:%1").arg(step);
    }
    void SetWorkingOn(const QString &text) override { WorkingOn = text; }
    void ShowClientLine(const QString &client, const QString &account, bool creditCard) override
    {
        WorkingOn = QStringLiteral("%1 / %2%3").arg(client, account, creditCard ? QStringLiteral(" (card)") : QString());
    }
    void ShowWorkingOnStatement(const QString &base) override { WorkingOn = base; }
    void ShowPostsTo(bool show, bool qbo) override { Calls << QStringLiteral("ShowPostsTo:%1%2").arg(show).arg(qbo); }
    void ShowStopped() override { Calls << QStringLiteral("ShowStopped"); }
    void EnableSendControls() override { Calls << QStringLiteral("EnableSendControls"); }
    void SetDockItemsEnabled(bool enabled) override { Calls << QStringLiteral("SetDockItemsEnabled:%1").arg(enabled); }
    void ReleaseQuickBooks() override { Calls << QStringLiteral("ReleaseQuickBooks"); }
    void SetDataControls(bool enabled) override { Calls << QStringLiteral("SetDataControls:%1").arg(enabled); }
    void DisableLinesGrid() override { Calls << QStringLiteral("DisableLinesGrid"); }
    void OpenStatementLines() override { Calls << QStringLiteral("OpenStatementLines"); }
    void CoverShowFirstLines() override { Calls << QStringLiteral("CoverShowFirstLines"); }
    void KeepLinesAtStop() override { Calls << QStringLiteral("KeepLinesAtStop"); }
    void NoteAtLines(const QString &title, const QString &line) override { Notes << title + QLatin1Char('|') + line; }
    void ComeForward() override { Calls << QStringLiteral("ComeForward"); }
    void ShowWindow() override { Calls << QStringLiteral("ShowWindow"); }
    void ComeBackWhole() override { Calls << QStringLiteral("ComeBackWhole"); }
    bool AskPostingCard(const TPostingCardText &card) override
    {
        Cards << QStringLiteral("ask:") + card.Title;
        CardTexts << card;
        if (Answer)
            if (const std::optional<bool> answer = Answer(card))
                return *answer;
        return TKitPostingView::AskPostingCard(card);
    }
    void InformPostingCard(const TPostingCardText &card) override
    {
        Cards << QStringLiteral("inform:") + card.Title;
        CardTexts << card;
        if (Answer && Answer(card))
            return;
        TKitPostingView::InformPostingCard(card);
    }
    void BeginWork(const TPostingWorkTexts &texts) override
    {
        ++WorkDepth;
        WorkSteps << QStringLiteral("title:") + texts.Title << QStringLiteral("step:") + texts.Step;
        TKitPostingView::BeginWork(texts);
    }
    void StepWork(const QString &step, int done, int total) override
    {
        if (!step.isEmpty())
            WorkSteps << QStringLiteral("step:") + step;
        TKitPostingView::StepWork(step, done, total);
    }
    void SetWorkTitle(const QString &title) override
    {
        WorkSteps << QStringLiteral("title:") + title;
        TKitPostingView::SetWorkTitle(title);
    }
    void EndWork() override
    {
        --WorkDepth;
        TKitPostingView::EndWork();
    }
    std::unique_ptr<TStopControlsScope> HoldStopKey(std::function<void()> onStop) override
    {
        return StopKeyOver(StopWindow, std::move(onStop));
    }
    void KeepForWindowLife(QObject *timer) override
    {
        if (StopWindow)
            timer->setParent(StopWindow);
    }
    bool ModalOpen() const override { return false; }
    void SetWaitCursor(bool waiting) override { Calls << QStringLiteral("SetWaitCursor:%1").arg(waiting); }
    bool RefreshTimerOn() const override { return TimerOn; }
    void StartRefreshTimer() override { TimerOn = true; }
};
