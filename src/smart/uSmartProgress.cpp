/*
 * Turns the answers of a polled session into what a progress page shows. ApplySmartPoll does the
 * main work: it updates the TSmartPollState that the caller keeps between polls and returns the
 * action to take next. A WORKING answer's stage text becomes a step number through a table of
 * prefixes, and the same numbers index the captions and pictures. Progress never falls, so a lower
 * answer that comes late does not pull the page back.
 */
#include "uSmartProgress.h"

#include <algorithm>

namespace {

// Indexed by step, in the same order as kPictures and the Step numbers in kPrefixes; a change to
// one needs the others changed too.
const char *const kCaptions[kSmartStepCount] = {
    "Grouping the transactions by payee", "Checking your firm's own rules",
    "Checking common practice for each payee", "Asking AI about the rest", "Checking every answer against the chart"};

const char *const kPictures[kSmartStepCount] = {"TVSTAGEGROUP", "TVSTAGEFIRM", "TVSTAGESHARED", "TVSTAGEAI",
                                                "TVSTAGECHECK"};

struct TStagePrefix
{
    const char *Prefix;
    int Step;
};

// "Checking every" and "Checking what" are tried before their shorter neighbours would matter:
// every prefix is distinct, so the order only reads as the steps do.
const TStagePrefix kPrefixes[] = {{"Grouping", 0},       {"Looking up", 0},         {"Matching", 0},
                                  {"Reading", 0},        {"Checking your firm", 1}, {"Checking what", 2},
                                  {"Asking", 3},         {"Checking every", 4},     {"Saving", 4}};

int ClampStep(int step)
{
    // A state's StageIdx can be -1 or 5, both outside the arrays; they become 0 and 4 here.
    return std::clamp(step, 0, kSmartStepCount - 1);
}

// Takes a number or a numeric text: 42.9 and " 42 " both give 42, while "42.5" and a missing value
// give 0. A 0 does no harm, since ApplySmartPoll keeps the larger value.
int ProgressOf(const QJsonObject &session)
{
    const QJsonValue value = session.value(QStringLiteral("PROGRESS"));
    if (value.isDouble())
        return int(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

} // namespace

QString SmartStepCaption(int step)
{
    return QString::fromLatin1(kCaptions[ClampStep(step)]);
}

QString SmartStepPicture(int step)
{
    return QString::fromLatin1(kPictures[ClampStep(step)]);
}

int SmartStageStep(const QString &stage, int current)
{
    for (const TStagePrefix &p : kPrefixes)
        if (stage.startsWith(QLatin1String(p.Prefix), Qt::CaseInsensitive))
            return p.Step;
    return current < 0 ? 0 : current;
}

QString SmartFailedBody(const QString &error)
{
    const QString reason = error.isEmpty() ? QStringLiteral("Something went wrong on Tavrel's server.") : error;
    return reason + QStringLiteral("\r\n\r\nNothing was changed. You can try again now or later.");
}

TSmartPollStep ApplySmartPoll(TSmartPollState &state, const std::optional<QJsonObject> &answer)
{
    if (!answer) {
        ++state.Fails;
        // Failures 1 and 2 leave the text alone, 3 to 8 set the reconnecting text, and the 8th
        // also asks the user. The count then restarts, so waiting on allows eight more failures
        // before the next question.
        if (state.Fails >= kSmartReconnectAfter)
            state.WorkText = QString::fromLatin1(kSmartReconnectText);
        if (state.Fails < kSmartAskAfter)
            return {};
        state.Fails = 0;
        return {TSmartPollAction::AskUser, {}};
    }
    state.Fails = 0;
    const QString status = answer->value(QStringLiteral("STATUS")).toString().toUpper();
    const QString stage = answer->value(QStringLiteral("STAGE")).toString();
    state.LastStatus = status;
    state.Progress = std::max(state.Progress, ProgressOf(*answer));
    if (status == QLatin1String("QUEUED")) {
        // The one place where the step goes back; Progress keeps its value.
        state.StageIdx = -1;
        state.WorkText = QString::fromLatin1(kSmartQueuedText);
        return {};
    }
    if (status == QLatin1String("WORKING")) {
        // At step 3 a "Grouping" text keeps the step at 3, though the text itself is still shown.
        state.StageIdx = std::max(state.StageIdx, SmartStageStep(stage, state.StageIdx));
        state.WorkText = stage;
        return {};
    }
    if (status == QLatin1String("READY")) {
        state.Progress = 100;
        state.StageIdx = kSmartStepCount;
        state.WorkText = QStringLiteral("Ready");
        return {TSmartPollAction::Ready, {}};
    }
    if (status == QLatin1String("FAILED"))
        return {TSmartPollAction::Failed, SmartFailedBody(answer->value(QStringLiteral("ERROR")).toString())};
    if (status == QLatin1String("CANCELLED") || status == QLatin1String("APPLIED") || status == QLatin1String("UNDONE"))
        return {TSmartPollAction::Closed, {}};
    // An unknown or missing status just polls again, leaving the step and the text as they were.
    return {};
}

double EaseSmartBar(double shown, int target)
{
    // Moving by a fraction alone would never arrive, hence the jump at the end. Towards 50, a bar
    // at 0 goes to 6, then to 11.28.
    if (shown > target || target - shown <= 0.2)
        return target;
    return shown + (target - shown) * 0.12;
}

QString SmartElapsedLine(int progress, qint64 elapsedSeconds)
{
    // Minutes do not roll over into hours: 125 seconds read 2:05 and 3725 read 62:05.
    return QStringLiteral("%1% done  \u00B7  %2:%3")
        .arg(progress)
        .arg(elapsedSeconds / 60)
        .arg(elapsedSeconds % 60, 2, 10, QLatin1Char('0'));
}
