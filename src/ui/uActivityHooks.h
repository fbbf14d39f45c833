#pragma once

// Screen, click and card tracking for the activity log, without the screens reporting anything:
// one application-wide event filter notices which window became active (NAV screen_open and
// screen_close), clicks on controls, tabs and menu items (CLICK, at the level "full" only), the
// session's input idle for five minutes (SESSION idle and active) and the program being minimized
// and restored. Message cards report themselves through the card calls below (CHOICE card_shown,
// card_button, card_closed).
//
// Nothing here may disturb the program: every handler swallows its failures and no event is ever
// consumed. Main thread only; the current screen name is written under the activity queue lock
// because ActLog reads it from any thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAction;
class QEvent;
class TProgramTimer;

// Screen names by form class (case-insensitive); "" for a class without an entry.
QString ActKnownScreenName(const QString &className);
// The screen name of a form: the table above; for a plain form (TForm, or Qt's own QWidget, QDialog
// and QMainWindow) its caption, "Dialog" when that is empty or "Tavrel"; otherwise the class name
// without its leading "Tf" or "T", split at capitals.
QString ActScreenNameOf(const QString &className, const QString &caption);
QString ActScreenName(const QWidget *form);
// A space before every capital A-Z that follows a character other than a space or a capital.
QString SplitCamelCase(const QString &text);
// A control's caption as the log shows it: its caption or text, else its tool tip up to "|" or a
// line break; "&&" becomes "&", single "&" go, line breaks become spaces; trimmed, at most 80.
QString ActControlCaption(const QObject *control);
QString ActCleanCaption(const QString &text);
// The id of a card: the given id trimmed, else the title in lower-case words joined by single "_",
// at most 40 characters; "card" when nothing is left.
QString ActCardId(const QString &cardId, const QString &title);

class THooks : public QObject
{
    Q_OBJECT

public:
    THooks();
    ~THooks() override;

    // The active window changed (also called by the application's focus-window signal).
    void ScreenChanged(QWidget *form);
    // Logs screen_close for every open screen that is gone; the current screen falls back to the
    // last open one.
    void SweepClosedScreens();
    // The 5-second timer's work: idle seconds, SESSION idle and active, and the sweep. The idle time
    // is the desktop session's (SessionIdleMs: input to any program) where the desktop tells it,
    // else the time since the program's own last key, mouse or wheel input.
    void IdleTick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void ActiveWindowChanged();
    void MenuTriggered(QAction *action);

private:
    struct TOpenScreen
    {
        QPointer<QWidget> Form;
        QString Name;
        qint64 T0 = 0;
    };

    void TabClick(QWidget *widget, QEvent *event);
    void ControlClick(QWidget *widget, bool dbl);
    void WindowStateChanged();
    qint64 IdleMs(qint64 now) const;
    int IndexOfOpen(const QWidget *form) const;

    TProgramTimer *FTimer = nullptr;
    std::vector<TOpenScreen> FOpen;
    QPointer<QWidget> FCur;
    bool FIdle = false;
    qint64 FIdleSince = 0;
    qint64 FLastInput = 0;
    bool FMinimized = false;
    int FLastMouseType = 0;
    quint64 FLastMouseTime = 0;
    QPointer<QObject> FLastMouseTarget;
};

// Creates the hooks once (the main window calls it when it is created); a failure leaves them
// absent. ActHooksStop stops the timer and frees them (at session end: the wiring makes it the
// activity session's StopTracking).
void ActInstallHooks();
void ActHooksStop();
THooks *ActHooks();   // for tests

// --- Cards ------------------------------------------------------------------------------------

// What the activity log keeps of one card while it shows: owned by the card window (or by nobody
// for a card without a window, freed when it closes).
class TActCard : public QObject
{
    Q_OBJECT

public:
    TActCard(QWidget *window, const QString &id, const QString &title, const QStringList &offered);

    QString Id() const { return FId; }
    QString Title() const { return FTitle; }
    QStringList Offered() const { return FOffered; }
    QString Clicked() const { return FClicked; }
    QString Key() const { return FKey; }
    qint64 T0() const { return FT0; }
    QWidget *Window() const { return FWindow; }
    void SetClicked(const QString &caption) { FClicked = caption; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> FWindow;
    QString FId;
    QString FTitle;
    QStringList FOffered;
    qint64 FT0 = 0;
    QString FClicked;
    QString FKey;   // "enter", "esc" or "space": the last answer key
};

// A card is about to show: logs CHOICE card_shown (and ERROR card for the icons TVWARN and
// TVLOCKED) and answers its tracking object, or nullptr when activity is off or anything failed.
TActCard *ActTrackCardShown(QWidget *window, const QString &cardId, const QString &title, const QString &icon,
                            const QStringList &offered);
// Records the caption of the button when a click on it ends the card (its modal result or its own
// handler closed the card window); a click that leaves the card open is no answer. The button keeps
// its own behaviour.
void ActTrackCardButton(TActCard *card, QObject *button);
// The card closed; result is the offered caption it returned, or empty. Logs card_button when a
// button was clicked or an answer key gave a caption, else card_closed with the result "cancel".
void ActTrackCardClosed(TActCard *card, const QString &result);
// The card id of a card window that is showing, or "" for any other window.
QString ActCardIdOfWindow(const QWidget *window);
