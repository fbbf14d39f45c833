#pragma once

// Keys typed on while the program is not ready for them, kept in order and handed out afterwards.
//
// Typing (the default): keys typed on while a question about the typing is up. The first key typed
// into a data-aware edit can put its row into edit state, and the data module may ask about that
// edit at once ("Edit this rule?") in a modal card: the user, typing at speed, has not seen it yet
// and types on. While a TTypedKeysHold lives, the typed keys (printable characters, Space among
// them, and Backspace and Delete) are taken out of the event stream, wherever they were aimed, and
// kept in order, so that Space does not press the card's focused button and no letter is lost. The
// first other key (Enter, Esc, Tab, an arrow, a shortcut with Ctrl or Alt) or a mouse press means
// the user now answers the card: from then on every key goes where it was aimed. Shift and the
// other modifier keys alone change nothing. The caller replays the kept keys into its edit when
// the edit went ahead, and drops them when it did not.
//
// On X11 the typing keys are taken from the window system's own events (platform/uXKeys), before
// Qt hands them to a window: a key the user typed before the card's window had the keyboard focus
// is aimed at the window the card blocks, and Qt would drop it.
//
// Every key: keys typed while a screen fills itself (it reads from QuickBooks, with the Activity
// window up meanwhile) or while a window a key asked for comes up (ui/uKeysForWindow). Every key
// the program reads is kept, Tab and shortcuts among them, wherever it was aimed (the Activity
// window, the screen itself, a window a modal one blocks), except those aimed at a modal card that
// came up after the hold began, which the user answers. On X11 they are read from the window
// system's events (the Qt key of Return, Tab, Esc, the arrows and the shortcuts as well), since Qt
// drops a key aimed at a window a modal one blocks. A mouse press does not end the keeping. Once
// the screen is ready the caller hands the keys to the control that has the focus then, one by one
// (ReplayToFocus), so that Tab moves on and the next keys go to the next box, as typed.
//
// Main thread only; one hold at a time is enough (a nested one keeps its own keys).

#include "platform/uXKeys.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QWidget;

struct TTypedKey
{
    int Key = 0;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
};

// Whether the key press types into a text box: a printable character without Ctrl, Alt or Meta,
// or Backspace or Delete.
bool IsTypedKey(const QKeyEvent &key);

enum class TKeysHeld
{
    Typing,   // the typing keys, until the user answers a question
    Every     // every key but those for a modal card, until taken
};

class TTypedKeysHold : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit TTypedKeysHold(TKeysHeld held = TKeysHeld::Typing);
    ~TTypedKeysHold() override;
    TTypedKeysHold(const TTypedKeysHold &) = delete;
    TTypedKeysHold &operator=(const TTypedKeysHold &) = delete;

    // Keeps the keys already typed that the program has not handed out yet, in order, before the
    // question opens (a modal card drops the keys aimed at the window it blocks). Other input
    // already queued goes: a key that types nothing, a click (they also end the keeping); no
    // shortcut runs. The program's posted work runs meanwhile, as it would under the card.
    void TakeQueuedInput();

    // Every key: the keys aimed at that window are kept too when it is a modal card that came up
    // after the hold began (the window the keys wait for).
    void KeepAimedAt(QWidget *window) { FKeepAimedAt = window; }

    // The kept keys in the order they were typed; the hold stops keeping.
    QList<TTypedKey> Take();

    // Sends the keys to the control as typed (a press and a release each).
    static void Replay(QWidget *control, const QList<TTypedKey> &keys);
    // Sends each key, as typed, to the control that has the focus in the window when the key's turn
    // comes (the open popup's first, as the keyboard's keys go): a Tab moves the focus on, and the
    // keys after it go to the next control.
    static void ReplayToFocus(QWidget *window, const QList<TTypedKey> &keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool Keep(QObject *watched, QEvent *event);
    bool KeepEvery(QObject *watched, QEvent *event);
    bool KeepEveryNative(const TNativeKey &key);
    bool ForCardToAnswer(const QObject *watched) const;

    QList<TTypedKey> FKeys;
    qsizetype FQtKept = 0;       // every key: how many of FKeys came as Qt's key events (they come first)
    QList<int> FPressed;         // kept presses whose release is still to come
    QList<int> FNativePressed;   // the same, as keycodes of the window system
    QList<TTypedKey> FReadMeanwhile;   // window system keys read while the queued input is taken
    TXKeyReader FReader;
    const TKeysHeld FHeld;
    const QPointer<QWidget> FModalBefore;   // the modal window up when the hold began (not a card to answer)
    QPointer<QWidget> FKeepAimedAt;
    bool FKeeping = true;
    bool FTakingQueued = false;
};
