#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class Currency;
class QDialog;
class QLineEdit;
class QTimer;
class QWidget;
class TCardButton;
class TCardLabel;

// Cards that ask for something: a one-line input with an optional length limit, the review's
// find card with a live count of matching lines, and "Ready to send?" with the autopilot countdown.
// Also the text that explains a keyword overlapping an existing rule. Main thread only.

// --- Input card ----------------------------------------------------------------------------------

// True when OK was chosen; value then holds the trimmed text (unchanged otherwise). A maximum
// length above 0 limits the box and shows the limit note (or "This box keeps up to %1 characters.").
bool InputCard(const QString &title, const QString &prompt, QString &value, int maxLength = 0,
               const QString &limitNote = {});

// Whether the input card's limit note shows: while the text is at least maxLength long, or, when
// the initial text was cut, while the text is still that cut text.
bool LimitNoteVisible(const QString &text, int maxLength, bool cut, const QString &initial);

class TBrandLimitNote : public QObject
{
    Q_OBJECT
public:
    TBrandLimitNote(QObject *owner, QLineEdit *edit, QWidget *note, int maxLength, bool cut, const QString &initial);
    void Changed();

private:
    QPointer<QLineEdit> Ed;
    QPointer<QWidget> Note;
    int MaxLen;
    bool Cut;
    QString Initial;
};

// --- Find card -----------------------------------------------------------------------------------

enum class TFindKind { fkDate, fkAmount, fkWords };

// Counts the statement lines that match the value (the review supplies it). May throw: a failing
// counter counts as no match.
using TFindCounter = std::function<int(const QString &value)>;

struct TFindState
{
    QString Message;
    QColor Color;
    int LastN = -1;   // -1 while the text is not a valid search yet
};

// The find card's value of the typed text: trimmed; for dates without any space.
QString FindCardValue(TFindKind kind, const QString &text);
// The amount the find card reads from its value ("$1,250.00", "1250"); empty when it is not a number.
std::optional<Currency> FindCardAmount(const QString &value);
// The message, its colour and the count for the text as the edit shows it (with the date mask's
// "_" blanks) and the value.
TFindState FindCardState(TFindKind kind, const QString &shownText, const QString &value, const TFindCounter &count);
// Whether the amount box takes a typed character.
bool FindAmountCharAllowed(QChar ch);

class TFindCardSink : public QObject
{
    Q_OBJECT
public:
    TFindCardSink(QObject *owner, TFindKind kind, QLineEdit *edit, TCardLabel *note, TCardButton *ok,
                  TFindCounter count);
    QString Value() const;
    void Changed();
    int LastN() const { return FLastN; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFindKind Kind;
    QPointer<QLineEdit> Ed;
    QPointer<TCardLabel> Note;
    QPointer<TCardButton> BOk;
    TFindCounter Count;
    int FLastN = -1;
};

// True when Find was chosen with at least one match; value then holds the card's value.
bool FindCard(TFindKind kind, const QString &title, const QString &prompt, const TFindCounter &counter,
              QString &value, QWidget *owner = nullptr);

// --- Ready to send -------------------------------------------------------------------------------

// The destination the ready-to-send card shows. The Processing Center sets the first two whenever it
// shows its "Posts to" chip; the review sets the two texts just before it asks. DestLink is the
// statement file's account name, optionally followed by the character with code 1 and a text that
// says when the link was made.
extern bool ReadyCardShowDest;
extern bool ReadyCardDestIsQBO;
extern QString ReadyCardDestAccount;
extern QString ReadyCardDestLink;
void ClearReadyCardDestination();   // for tests

// Whether a card window is the foreground window (the countdown runs only then). Tests replace it;
// an empty function restores the default (the application's active window).
// For tests.
void SetCardForegroundCheck(std::function<bool(const QWidget *)> check);
bool CardIsForeground(const QWidget *window);

// The autopilot countdown of the ready-to-send card: one tick a second while the card is in front;
// at 0 the card ends with the send result.
class TCountdownState : public QObject
{
    Q_OBJECT
public:
    TCountdownState(QDialog *form, TCardLabel *label, int seconds, int sendResult = 102);
    void Tick();
    int Seconds() const { return FSecs; }
    QTimer *Timer() const { return FTimer; }

private:
    int FSecs;
    QPointer<TCardLabel> FLabel;
    QPointer<QDialog> FForm;
    int FSendResult;
    QTimer *FTimer;
};

// "Sending to QuickBooks automatically in 5 seconds..." ("1 second..." for one).
QString CountdownText(int seconds);

// The note under the title: the caller's note, else the account-link explanation when the review set
// both destination texts, else empty (the card then shows its tip).
QString ReadyCardNoteText(const QString &note, const QString &destAccount, const QString &destLink);

// True = review the transactions, false = send them to QuickBooks now. A countdown of 1 second or
// more sends by itself when it runs out (counting only while the card is in front). reviewChosen,
// when given, tells whether the answer was the "Review transactions" button (not the card closed).
bool ReadyToSendCard(int countdownSeconds, const QString &logoFile, QWidget *owner, const QString &note = {},
                     bool *reviewChosen = nullptr);

// --- Keyword overlap -----------------------------------------------------------------------------

// The account name with its type, as the QuickBooks link knows it; set by the QuickBooks link.
// Until then (or when it fails) the trimmed name.
void SetAccountNameWithTypeHook(std::function<QString(const QString &)> hook);
QString AccountNameWithType(const QString &account);

QString KeywordOverlapText(const QString &word, const QString &otherWord, const QString &account,
                           const QString &partyLabel, const QString &party, const QString &tail);
