/*
 * Helpers around the review grid that share one set of hooks and otherwise keep no state. A
 * failure in a queued action ends in LogGridEvent, which passes it to the installed hook or else
 * to the debug output. RefreshGridKeepPlace notes focus, caret, scroll position and record,
 * re-syncs, then puts them back in a fixed order. The pill functions only turn counts and times
 * into texts or a yes or no.
 */
#include "uGridActions.h"

#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include <exception>

// One instance, built on the first call and returned by reference, so a hook set through it holds
// for later events.
TReviewGridHooks &ReviewGridHooks()
{
    static TReviewGridHooks hooks;
    return hooks;
}

void LogGridEvent(const QString &level, const QString &area, const QString &detail, const QString &text)
{
    if (ReviewGridHooks().LogReviewEvent) {
        ReviewGridHooks().LogReviewEvent(level, area, detail, text);
        return;
    }
    qDebug().noquote() << "review grid:" << level << area << detail << text;
}

void QueueGridAction(QObject *window, const QString &area, const QString &text, std::function<void()> action)
{
    QueueOnMainThread(window, [area, text, action = std::move(action)] {
        // Caught in here because the action runs after QueueGridAction has returned, beyond the
        // reach of its caller's handlers.
        try {
            action();
        } catch (const std::exception &e) {
            LogGridEvent(QStringLiteral("WARN"), area,
                         ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()), text);
        } catch (...) {
            // A non-standard exception carries no text; the area and the action's text still say what failed.
            LogGridEvent(QStringLiteral("WARN"), area, QStringLiteral("unknown exception"), text);
        }
    });
}

void RefreshGridKeepPlace(QTableView *grid, TMemTable *lines)
{
    if (!grid || !lines || !lines->Active())
        return;
    // A guarded pointer, in case the re-sync destroys the focused widget; edit is the same object
    // and is used again only after focused has been checked.
    QPointer<QWidget> focused = QApplication::focusWidget();
    auto *edit = qobject_cast<QLineEdit *>(focused.data());
    const int caret = edit ? edit->cursorPosition() : 0;
    const int selStart = edit ? edit->selectionStart() : -1;
    const int selLength = edit ? edit->selectedText().size() : 0;
    const int scroll = grid->verticalScrollBar()->value();
    const int recNo = lines->RecNo();
    try {
        lines->DisableControls();
        lines->EnableControls();
        if (recNo > 0 && lines->RecNo() != recNo)
            lines->SetRecNo(recNo);
        // Comes after the record move, so any scrolling that move causes is overridden.
        grid->verticalScrollBar()->setValue(scroll);
    } catch (const std::exception &e) {
        qWarning() << "review grid: re-sync failed:" << e.what();
    }
    // Reached after a failed re-sync too. Focus is given back only if it was lost; an edit that
    // kept it is left untouched.
    if (focused && !focused->hasFocus() && focused->isVisible() && focused->isEnabled()) {
        focused->setFocus();
        if (edit && selStart >= 0)
            edit->setSelection(selStart, selLength);
        else if (edit)
            edit->setCursorPosition(caret);
    }
    grid->viewport()->update();
}

QString NoAcctPillHint(int count, bool inView)
{
    if (inView)
        return QStringLiteral("Only the ticked lines without an account are shown. Click to see all lines again.");
    if (count == 1)
        return QStringLiteral("1 ticked line has no account yet. It goes to the default account unless you give it "
                              "one. Click to see only that line.");
    return QStringLiteral("%1 ticked lines have no account yet. They go to the default account unless you give them "
                          "one. Click to see only these lines.")
        .arg(count);
}

// Only the first two forms are measured; the third is the fallback even when it is too wide. For 3
// lines outside the view they are "3 without an account", "3 no account" and "3". Without a
// measure the first is used.
TNoAcctPillText NoAcctPillText(int count, bool inView, int room, const std::function<int(const TNoAcctPillText &)> &measure)
{
    const QString n = QString::number(count);
    const TNoAcctPillText inViewForms[] = {{QStringLiteral("Showing "), n, QStringLiteral(" without an account")},
                                           {QString(), n, QStringLiteral(" without an account")},
                                           {QString(), n, QStringLiteral(" shown")}};
    const TNoAcctPillText outForms[] = {{QString(), n, QStringLiteral(" without an account")},
                                        {QString(), n, QStringLiteral(" no account")},
                                        {QString(), n, QString()}};
    const TNoAcctPillText *forms = inView ? inViewForms : outForms;
    for (int i = 0; i < 2; ++i)
        if (!measure || measure(forms[i]) <= room)
            return forms[i];
    return forms[2];
}

// 1500 and 2000 give false, 2001 gives true; a negative time also shows the note.
bool ShowAllLinesNote(qint64 msSinceAccountSet) { return msSinceAccountSet < 0 || msSinceAccountSet > 2000; }
