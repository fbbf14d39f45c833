/*
 * Wraps ShowCard in cards with fixed button roles, and turns the modal result into a bool or a
 * small number for most callers. An empty picture name is filled in from the card's kind or from
 * the words of its texts. CloudDownCard builds its own window and goes through ExecCard directly.
 * The exit checks and the address opener are program-wide functions that other code installs, and
 * each use looks them up afresh, so a later setter call takes effect at the next card.
 */
#include "uCardVariants.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardWidgets.h"
#include "uFonts.h"
#include "uMessageCard.h"

#include "platform/uErrors.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace {

std::function<bool()> &PendingCheck()
{
    // Built at first use, so a setter may run at any point of start-up. An empty function means
    // that no check is installed.
    static std::function<bool()> check;
    return check;
}

std::function<bool()> &CardPaymentCheck()
{
    static std::function<bool()> check;
    return check;
}

QString &StatusUrl()
{
    static QString url = QStringLiteral("https://status.tavrel.com/");
    return url;
}

std::function<void(const QString &)> &UrlOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}

// Matches are case-sensitive and may fall inside longer words, so callers lower-case the text
// first and list their words in lower case.
bool ContainsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

QString CardIconFor(const QString &title, const QString &subtitle, const QString &body)
{
    // The spaces keep the last word of one text from joining the first word of the next. The lists
    // below are tried in order and the first hit decides.
    const QString text = (title + QLatin1Char(' ') + subtitle + QLatin1Char(' ') + body).toLower();
    // A negated "complete" is a warning even though it holds the done word.
    if (ContainsAny(text, {"incomplete", "not complete", "not completed"}))
        return QStringLiteral("TVWARN");
    // This list must come before the warning words: "No duplicates found" matches "no duplicates"
    // here and gets TVDONE, while the warning list would catch it by "duplicate".
    if (ContainsAny(text, {"complete", "was added", "copied", "reversed", "now linked", "released",
                           "no duplicates", "all done", "all set"}))
        return QStringLiteral("TVDONE");
    // The space after "not" keeps words such as "note" from matching, and "n't" covers "can't" and
    // "couldn't".
    if (ContainsAny(text, {"not ", "n't", "error", "missing", "invalid", "needed", "failed", "timed out",
                           "already", "limit", "nothing", "cancelled", "wrong", "reconnect", "expired",
                           "problem", "required", "duplicate", "is off for", "select a client"}))
        return QStringLiteral("TVWARN");
    return QStringLiteral("TVINFO");
}

QString ConfirmIconFor(const QString &title, const QString &yesCaption)
{
    // Only the title and the yes caption are read, so a body that merely mentions deleting
    // something does not change the picture.
    const QString text = (title + QLatin1Char(' ') + yesCaption).toLower();
    if (ContainsAny(text, {"delete", "remove", "replace"}))
        return QStringLiteral("TVTRASH");
    return QStringLiteral("TVWARN");
}

void InformCard(const QString &title, const QString &subtitle, const QString &body, const QString &buttonCaption,
                const QString &picture, const QString &details, const QString &cardKey, QWidget *owner)
{
    const QString icon = picture.isEmpty() ? CardIconFor(title, subtitle, body) : picture;
    // The empty left caption and its result 0 stand for the button this card does not have; the
    // one button sits on the right.
    ShowCard(title, subtitle, body, {}, buttonCaption, 0, CardResult::Ok, CardColors::Text, icon, details, owner, cardKey);
}

void HeadsUpCard(const QString &text)
{
    InformCard(QStringLiteral("Heads up"), {}, text, QStringLiteral("Got it"));
}

// Agreement is the right button and cancel the left. Closing the card with a result other than Ok
// counts as a no.
bool AskCardOwned(const QString &title, const QString &subtitle, const QString &body, const QString &okCaption,
                  const QString &cancelCaption, const QString &picture, const QString &details, QWidget *owner,
                  const QString &cardKey)
{
    const QString icon = picture.isEmpty() ? QStringLiteral("TVQUESTION") : picture;
    return ShowCard(title, subtitle, body, cancelCaption, okCaption, CardResult::Cancel, CardResult::Ok, CardColors::Text,
                    icon, details, owner, cardKey)
        == CardResult::Ok;
}

bool AskCard(const QString &title, const QString &subtitle, const QString &body, const QString &okCaption,
             const QString &cancelCaption, const QString &picture, const QString &details, const QString &cardKey)
{
    // Without an owner the card falls back to the top form; a caller inside a modal dialog should
    // use AskCardOwned with that dialog.
    return AskCardOwned(title, subtitle, body, okCaption, cancelCaption, picture, details, nullptr, cardKey);
}

// The button roles are the reverse of AskCardOwned: the action is on the left and cancel on the
// right. Only the Yes result confirms, so the caller may go ahead on true alone.
bool ConfirmCard(const QString &title, const QString &subtitle, const QString &body, const QString &yesCaption,
                 const QString &cancelCaption, const QString &picture, const QString &details, QWidget *owner,
                 const QString &cardKey)
{
    const QString icon = picture.isEmpty() ? ConfirmIconFor(title, yesCaption) : picture;
    return ShowCard(title, subtitle, body, yesCaption, cancelCaption, CardResult::Yes, CardResult::Cancel,
                    CardColors::Danger, icon, details, owner, cardKey)
        == CardResult::Yes;
}

int ChoiceCard(const QString &title, const QString &subtitle, const QString &body, const QString &yesCaption,
               const QString &cancelCaption, const QString &thirdCaption, const QString &picture,
               const QString &details, QWidget *owner, const QString &cardKey)
{
    const QString icon = picture.isEmpty() ? QStringLiteral("TVWARN") : picture;
    const int result = ShowCard(title, subtitle, body, yesCaption, cancelCaption, CardResult::Yes, CardResult::Cancel,
                                CardColors::Danger, icon, details, owner, cardKey, thirdCaption, CardResult::Ok);
    // The modal results are mapped to the numbers 1, 2 and 0, so callers must not compare the
    // answer with CardResult values. The third button reports Ok, which becomes 2; Cancel and
    // other results become 0.
    if (result == CardResult::Yes)
        return 1;
    if (result == CardResult::Ok)
        return 2;
    return 0;
}

// --- Cloud unreachable ---------------------------------------------------------------------------

QString StatusPageUrl()
{
    return StatusUrl();
}

void SetUrlOpener(std::function<void(const QString &)> opener)
{
    UrlOpener() = std::move(opener);
}

void OpenStatusPage()
{
    const QString url = StatusPageUrl();
    // An installed opener replaces the desktop call completely and receives the address as a plain
    // string.
    if (UrlOpener()) {
        UrlOpener()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

bool CloudDownCard(const QString &what)
{
    QuietFocusHelpers();
    // The pointer turns null if the window is destroyed while the card is open, for instance along
    // with a parent. The delete at the end then does nothing instead of freeing the window twice.
    QPointer<TCardWindow> window = new TCardWindow(nullptr);
    window->setObjectName(QStringLiteral("CloudDownCard"));
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    new TFrontShowFix(window);
    ParentToTopForm(window);
    const int CW = 700;
    const int CH = 420;
    window->setFixedSize(CW, CH);
    const QString title = QStringLiteral("Can't reach the Tavrel cloud");
    BuildCardHeader(window, CW, title, QStringLiteral("Your connection, or one of our services, is having a moment."));
    auto *panel = new QWidget(window);
    // The panel takes the area below the header, and the positions that follow are relative to the
    // panel, not to the window.
    panel->setGeometry(0, CardHeaderHeight, CW, CH - CardHeaderHeight);
    window->SetBody(panel);

    auto *picture = new TCardImage(panel);
    picture->setGeometry(20, 20, 270, 232);
    LoadPngResource(picture, QStringLiteral("TVDISCONNECT"));

    QString text = QStringLiteral("Tavrel couldn't talk to the server just now");
    // The words continue the sentence and the period is added after them: "while saving" gives
    // "just now while saving." Pass them without a leading space or a closing period.
    if (!what.isEmpty())
        text += QLatin1Char(' ') + what;
    text += QStringLiteral(".\r\n\r\nMost of the time this is a brief internet hiccup and trying again fixes it.\r\n\r\n"
                           "If it keeps happening, the status page shows live whether one of our services is down, "
                           "and any incident already being worked on.");
    SetupCardLabel(new TCardLabel, panel, 312, 26, 364, 236, text, -14, CardColors::Text, false, true, 0)
        ->setObjectName(QStringLiteral("CardText"));

    // This button gets a click handler and no modal result, unlike the two after it, which carry
    // the card's answer.
    auto *status = SetupCardButton(new TCardButton, panel, 20, 264, 270, 44, QStringLiteral("Check service status"),
                                   CardColors::SecondaryButton, CardColors::Text, [] { OpenStatusPage(); });
    status->setObjectName(QStringLiteral("StatusButton"));
    // The two right-hand buttons are placed from the card's right edge. With a width of 700,
    // Cancel runs from 384 to 504 and "Try again" from 516 to 676, which leaves a gap of 12 and
    // ends level with the text above (312 + 364 = 676).
    auto *cancel = SetupCardButton(new TCardButton, panel, CW - 316, 264, 120, 44, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, CardColors::Text);
    cancel->SetModalResult(CardResult::Cancel);
    auto *retry = SetupCardButton(new TCardButton, panel, CW - 184, 264, 160, 44, QStringLiteral("Try again"),
                                  CardColors::Brand, Qt::white);
    retry->SetModalResult(CardResult::Ok);
    retry->setObjectName(QStringLiteral("CardRightButton"));
    retry->setFocus(Qt::OtherFocusReason);
    CenterFormIn(window, OwnerWorkArea(nullptr));
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);

    const int result = ExecCard(window, QStringLiteral("cloud_down"), title);
    delete window.data();
    return result == CardResult::Ok;
}

// --- Exit and already open -----------------------------------------------------------------------

void SetExitPendingCheck(std::function<bool()> check)
{
    // Installing an empty function removes the check, and ConfirmExit then words its card as if
    // something were pending.
    PendingCheck() = std::move(check);
}

void SetExitCardPaymentCheck(std::function<bool()> check)
{
    CardPaymentCheck() = std::move(check);
}

QString CardPaymentComesBackText()
{
    return QStringLiteral("The card payment you removed with Ctrl+Y comes back too, and the debits total goes back to what "
                          "it was.");
}

bool ConfirmExit()
{
    // Starting from true means the card says "Everything is sent" only after a check has run and
    // returned false.
    bool pending = true;
    if (PendingCheck()) {
        try {
            // The first pair of parentheses fetches the stored function and the second calls it.
            pending = PendingCheck()();
        } catch (...) {
            LogSwallowed("uCardVariants: ConfirmExit");   // unknown counts as pending: the exit asks
            pending = true;
        }
    }
    bool cardPayment = false;
    // Asked only when something is pending, since the payment sentence is added to the pending
    // text alone. If the check throws, the assignment does not happen and the value stays false.
    if (pending && CardPaymentCheck()) {
        try {
            cardPayment = CardPaymentCheck()();
        } catch (...) {
            LogSwallowed("uCardVariants: ConfirmExit card payment");   // the card then says nothing of it
        }
    }
    const QString subtitle = pending ? QStringLiteral("Anything pending stays saved") : QStringLiteral("Everything is sent");
    // The pending text may gain the payment sentence as a paragraph of its own; the other text
    // never does.
    const QString body = pending ? QStringLiteral("Close Tavrel now?\r\n\r\nWhatever is still pending will be waiting for "
                                                  "you the next time it opens.")
                                       + (cardPayment ? QStringLiteral("\r\n\r\n") + CardPaymentComesBackText() : QString())
                                 : QStringLiteral("Close Tavrel now?\r\n\r\nNothing is waiting, and Tavrel will be ready "
                                                  "when you come back.");
    // "Stay" has the focus: Esc pressed by habit and then Enter leaves the program running.
    return ShowCard(QStringLiteral("Exit Tavrel?"), subtitle, body, QStringLiteral("Stay"), QStringLiteral("Exit Tavrel"),
                    CardResult::Cancel, CardResult::Ok, CardColors::Text,
                    pending ? QStringLiteral("TVBYEPENDING") : QStringLiteral("TVBYE"), {}, nullptr,
                    QStringLiteral("exit_confirm"), {}, 0, true)
        == CardResult::Ok;
}

// There is a single button, so the result is passed on unmapped. The card key is left empty, so a
// test hook has to recognise this card by its title.
int AlreadyOpenCard()
{
    return ShowCard(QStringLiteral("Tavrel is already open"),
                    QStringLiteral("Your user is already running Tavrel on this computer"),
                    QStringLiteral("To keep your statements and QuickBooks connection safe, each user runs one Tavrel "
                                   "per computer (colleagues on this computer each get their own).\r\n\r\nThis window "
                                   "closes now, and if your open Tavrel is in this session, it comes to the front."),
                    {}, QStringLiteral("Take me to Tavrel"), 0, CardResult::Ok, CardColors::Text, QStringLiteral("TVTWICE"), {},
                    nullptr, {});
}
