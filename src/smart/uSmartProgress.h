#pragma once

// How the Revaz Odizuzidud work page follows a session on the service: the five steps, which step a
// stage text means, what one poll answer (or a failed poll) does to the page, and the progress
// bar's easing. GUI-free; the window (uSmartCategorize) only shows what these answer.

#include <QJsonObject>
#include <QString>

#include <optional>

inline constexpr int kSmartStepCount = 5;
inline constexpr int kSmartPollMs = 1500;
// From this many failed polls in a row the page says it is reconnecting; at the last one the user
// chooses between waiting on and giving up.
inline constexpr int kSmartReconnectAfter = 3;
inline constexpr int kSmartAskAfter = 8;

// The caption and picture of a step; the index is clamped to 0..4.
QString SmartStepCaption(int step);
QString SmartStepPicture(int step);

// The step a WORKING stage text stands for (its beginning, in any letter case); an unknown text
// keeps current, or gives step 0 when there is none yet (current -1).
int SmartStageStep(const QString &stage, int current);

inline constexpr const char *kSmartQueuedText = "Waiting for a free place in the queue";
inline constexpr const char *kSmartReconnectText = "Reconnecting to Tavrel's server...";

// What the window does after a poll.
enum class TSmartPollAction
{
    PollAgain,   // restart the poll timer (the page may have moved)
    Ready,       // read the items and show the board
    Failed,      // the "could not finish" message page (Body holds its text)
    Closed,      // the "This session is closed" page
    AskUser      // eight failures: ReportServerFailure decides between waiting on and giving up
};

struct TSmartPollState
{
    int Fails = 0;          // consecutive failed polls
    int Progress = 0;       // 0..100, never lower than before
    int StageIdx = -1;      // -1 none, 0..4, 5 ready
    QString LastStatus;     // upper case
    QString WorkText;       // the work page's bold text
};

struct TSmartPollStep
{
    TSmartPollAction Action = TSmartPollAction::PollAgain;
    QString Body;           // for Failed
};

// Applies one poll: answer is the session object, or nothing when the read failed.
TSmartPollStep ApplySmartPoll(TSmartPollState &state, const std::optional<QJsonObject> &answer);

// The body of the "could not finish" page for the session's ERROR text.
QString SmartFailedBody(const QString &error);

// The progress bar's next shown percentage: it takes the target when above it or within 0.2 of
// it, else moves 0.12 of the way.
double EaseSmartBar(double shown, int target);
// "%d%% done  ·  %d:%.2d".
QString SmartElapsedLine(int progress, qint64 elapsedSeconds);
