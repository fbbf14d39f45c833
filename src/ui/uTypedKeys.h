#pragma once

// Keys typed on while a question about the typing is up. The first key typed into a data-aware
// edit can put its row into edit state, and the data module may ask about that edit at once
// ("Edit this rule?") in a modal card: the user, typing at speed, has not seen it yet and types
// on. While a TTypedKeysHold lives, the typed keys (printable characters, Space among them, and
// Backspace and Delete) are taken out of the event stream, wherever they were aimed, and kept in
// order, so that Space does not press the card's focused button and no letter is lost. The first
// other key (Enter, Esc, Tab, an arrow, a shortcut with Ctrl or Alt) or a mouse press means the
// user now answers the card: from then on every key goes where it was aimed. Shift and the other
// modifier keys alone change nothing. The caller replays the kept keys into its edit when the
// edit went ahead, and drops them when it did not.
//
// Main thread only; one hold at a time is enough (a nested one keeps its own keys).

#include <QEvent>
#include <QList>
#include <QObject>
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

class TTypedKeysHold : public QObject
{
    Q_OBJECT

public:
    TTypedKeysHold();
    ~TTypedKeysHold() override;
    TTypedKeysHold(const TTypedKeysHold &) = delete;
    TTypedKeysHold &operator=(const TTypedKeysHold &) = delete;

    // The kept keys in the order they were typed; the hold stops keeping.
    QList<TTypedKey> Take();

    // Sends the keys to the control as typed (a press and a release each).
    static void Replay(QWidget *control, const QList<TTypedKey> &keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TTypedKey> FKeys;
    QList<int> FPressed;   // kept presses whose release is still to come
    bool FKeeping = true;
};
