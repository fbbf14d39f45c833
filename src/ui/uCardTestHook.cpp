/*
 * Runs a finished card through the installed hook or, failing an answer, the dialog's own modal
 * loop, and saves widgets as pictures. One hook serves the whole program and is looked up at each
 * ExecCard call.
 */
#include "uCardTestHook.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace {

TCardAnswerHook &Hook()
{
    static TCardAnswerHook hook;
    return hook;
}

} // namespace

void SetCardAnswerHook(TCardAnswerHook hook)
{
    Hook() = std::move(hook);
}

int ExecCard(QDialog *window, const QString &key, const QString &title)
{
    if (Hook()) {
        // An answered card may never be shown, so its styles are applied here.
        window->ensurePolished();
        // Copy: the hook may replace itself while it runs.
        const TCardAnswerHook hook = Hook();
        if (const std::optional<int> answer = hook(TCardShowing{window, key, title})) {
            window->setResult(*answer);
            return *answer;
        }
    }
    return window->exec();
}

bool RenderWidgetToPng(QWidget *widget, const QString &path)
{
    if (!widget)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    widget->ensurePolished();
    const QPixmap picture = widget->grab();
    return !picture.isNull() && picture.save(path, "PNG");
}
