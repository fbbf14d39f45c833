#include "uTypedKeys.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

// Whether the object is a modal window that is up, or lies in one, other than the modal window that
// was up already when the hold began (the window the keys wait for, the review over the Processing
// Center, say).
bool InModalWindow(const QObject *watched, const QWidget *modalBefore)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == modalBefore)
        return false;
    if (watched == static_cast<const QObject *>(modal->windowHandle()))
        return true;
    for (const QObject *o = watched; o; o = o->parent()) {
        if (o == modal)
            return true;
    }
    return false;
}

// The window of the program that the window system knows by that id.
QWidget *WindowOfId(quint32 id)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->testAttribute(Qt::WA_WState_Created) && quint32(window->internalWinId()) == id)
            return window;
    return nullptr;
}

Qt::KeyboardModifiers ModifiersOf(const TNativeKey &key)
{
    Qt::KeyboardModifiers m;
    if (key.Shift)
        m |= Qt::ShiftModifier;
    if (key.Control)
        m |= Qt::ControlModifier;
    if (key.Alt)
        m |= Qt::AltModifier;
    if (key.Meta)
        m |= Qt::MetaModifier;
    return m;
}

void SendPressAndRelease(QPointer<QWidget> target, const TTypedKey &k)
{
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, k.Key, k.Modifiers, k.Text);
    QCoreApplication::sendEvent(target, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, k.Key, k.Modifiers, k.Text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

bool IsTypedKey(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

TTypedKeysHold::TTypedKeysHold(TKeysHeld held) : FHeld(held), FModalBefore(QApplication::activeModalWidget())
{
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

TTypedKeysHold::~TTypedKeysHold()
{
    qApp->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
}

QList<TTypedKey> TTypedKeysHold::Take()
{
    FKeeping = false;
    FQtKept = 0;
    return std::exchange(FKeys, {});
}

bool TTypedKeysHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType() && !watched->isWindowType())
        return false;
    const bool kept = FHeld == TKeysHeld::Every ? KeepEvery(watched, event) : Keep(watched, event);
    if (!FTakingQueued)
        return kept;
    // Input queued before the question: what is not kept goes, as it would once the card blocks
    // the window it was aimed at; no shortcut of that window runs either.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    return kept || event->isInputEvent() || event->type() == QEvent::ShortcutOverride;
}

bool TTypedKeysHold::ForCardToAnswer(const QObject *watched) const
{
    if (!InModalWindow(watched, FModalBefore))
        return false;
    if (!FKeepAimedAt)
        return true;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    const QWidget *window = widget ? widget->window() : nullptr;
    return window != FKeepAimedAt && watched != static_cast<const QObject *>(FKeepAimedAt->windowHandle());
}

bool TTypedKeysHold::KeepEvery(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!FKeeping || IsModifierKey(key->key()) || ForCardToAnswer(watched))
            return false;
        // On X11 a key Qt hands out here was read from the window system before the hold began
        // (every later one is kept as the window system's event): it comes before those.
        FKeys.insert(FQtKept++, {key->key(), key->modifiers(), key->text()});
        FPressed.append(key->key());
        return true;
    }
    case QEvent::ShortcutOverride: {
        // No shortcut runs while the keys wait: they come as key presses, to be kept.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!FKeeping || IsModifierKey(key->key()) || ForCardToAnswer(watched))
            return false;
        event->accept();
        return true;
    }
    case QEvent::KeyRelease:
        return FPressed.removeOne(static_cast<QKeyEvent *>(event)->key());
    default:
        return false;
    }
}

bool TTypedKeysHold::Keep(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (!FKeeping)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (IsTypedKey(*key)) {
            FKeys.append({key->key(), key->modifiers(), key->text()});
            FPressed.append(key->key());
            return true;
        }
        if (!IsModifierKey(key->key()))
            FKeeping = false;   // the user answers the card now
        return false;
    }
    case QEvent::ShortcutOverride:
        // A kept key is no shortcut of the card's either: it comes as a key press, to be kept.
        if (!FKeeping || !IsTypedKey(*static_cast<QKeyEvent *>(event)))
            return false;
        event->accept();
        return true;
    case QEvent::KeyRelease:
        return FPressed.removeOne(static_cast<QKeyEvent *>(event)->key());
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        FKeeping = false;
        return false;
    default:
        return false;
    }
}

void TTypedKeysHold::TakeQueuedInput()
{
    FTakingQueued = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    FTakingQueued = false;
    // The window system's keys read meanwhile came after those Qt had queued already.
    FKeys += std::exchange(FReadMeanwhile, {});
}

bool TTypedKeysHold::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    TNativeKey key;
    if (!FReader.Read(eventType, message, key))
        return false;
    if (FHeld == TKeysHeld::Every)
        return KeepEveryNative(key);
    if (!key.Press)
        return FNativePressed.removeOne(key.Code) || FTakingQueued;
    if (!FKeeping || key.Modifier)
        return FTakingQueued && !key.Modifier;
    if (key.Text.isEmpty()) {
        FKeeping = false;   // the user answers the card now
        return FTakingQueued;
    }
    (FTakingQueued ? FReadMeanwhile : FKeys).append({key.QtKey, key.Shift ? Qt::ShiftModifier : Qt::NoModifier, key.Text});
    FNativePressed.append(key.Code);
    return true;
}

// Every key of the window system is kept here, before Qt hands it out: one aimed at a window that a
// modal one blocks would be dropped. Qt's own key events kept then are the ones it had read before
// the hold began (they go first) or keys sent inside the program (a test's). A key aimed at a modal
// card that came up meanwhile goes to it.
bool TTypedKeysHold::KeepEveryNative(const TNativeKey &key)
{
    if (!key.Press)
        return FNativePressed.removeOne(key.Code);
    if (!FKeeping || key.Modifier || (key.QtKey == 0 && key.Text.isEmpty()))
        return false;
    if (QWidget *aimed = WindowOfId(key.Window); aimed && ForCardToAnswer(aimed))
        return false;
    FKeys.append({key.QtKey, ModifiersOf(key), key.Text});
    FNativePressed.append(key.Code);
    return true;
}

void TTypedKeysHold::Replay(QWidget *control, const QList<TTypedKey> &keys)
{
    QPointer<QWidget> target = control;
    for (const TTypedKey &k : keys) {
        if (!target)
            return;
        SendPressAndRelease(target, k);
    }
}

void TTypedKeysHold::ReplayToFocus(QWidget *window, const QList<TTypedKey> &keys)
{
    QPointer<QWidget> top = window;
    for (const TTypedKey &k : keys) {
        if (!top)
            return;
        QWidget *target = QApplication::activePopupWidget();
        if (target)
            target = target->focusWidget() ? target->focusWidget() : target;
        else
            target = top->focusWidget() ? top->focusWidget() : top.data();
        SendPressAndRelease(target, k);
    }
}
