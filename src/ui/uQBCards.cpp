/*
 * Turns trouble with QuickBooks Desktop into cards that tell the user what to do. After a failed
 * request, QBNotReadyCard diagnoses, logs, shows the window from BuildQBNotReadyCard and runs a
 * fix only if the fix button closed it. QBNotReadyTexts supplies sentence, steps and button
 * caption by verdict, and that caption also selects the fix, so texts and fixes must change
 * together. The other cards refuse, ask or compare on their own, and those returning a bool tell
 * the caller which way the user went.
 */
#include "uQBCards.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardText.h"
#include "uCardVariants.h"
#include "uCardWidgets.h"
#include "uMessageCard.h"

#include "activity/uActivity.h"
#include "ui/uBridgeToast.h"
#include "ui/uCommunication.h"
#include "bridge/uServerLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QtDebug>

namespace {

const QString Crlf = QStringLiteral("\r\n");
// QBNotReadyCard compares the Action text with this constant to pick the fix, so the caption is a
// key as well as a label.
const QString ReopenCaption = QStringLiteral("Reopen Tavrel");
// A non-empty Action other than ReopenCaption runs CloseHidden, so a third caption would need its
// own branch in QBNotReadyCard.
const QString CloseHiddenCaption = QStringLiteral("Close the hidden QuickBooks");

// --- texts by verdict ---

TQBNotReadyTexts ElevatedTexts(const TQBDiagResult &d)
{
    // A hidden copy has no window the user could close, so from Hidden = 1 on the first step is
    // the button. With 0 the user can close QuickBooks by hand.
    if (d.Hidden > 0)
        return {QStringLiteral("QuickBooks was opened as administrator and Tavrel was not, so Tavrel can't reach it."),
                QStringLiteral("1.  Click Close the hidden QuickBooks below.\r\n2.  Reopen QuickBooks from your desktop, "
                               "not as administrator.\r\n3.  Open this client's company file and try again."),
                CloseHiddenCaption, {}};
    // The empty third value is Action, which leaves the card with "Got it" alone. The fourth is
    // SupportCode, filled in later by QBNotReadyTexts.
    return {QStringLiteral("QuickBooks was opened as administrator and Tavrel was not, so Tavrel can't reach it."),
            QStringLiteral("1.  Close QuickBooks.\r\n2.  Open it again from your desktop, not with Run as "
                           "administrator.\r\n3.  Open this client's company file and try again."),
            {}, {}};
}

TQBNotReadyTexts HiddenCopyTexts(const TQBDiagResult &d)
{
    // With Visible = 0 the hidden copy is the only one, so the steps include opening QuickBooks.
    // With Visible = 1 the user already has one open, and it is enough to check its company file.
    if (d.Visible <= 0)
        return {QStringLiteral("QuickBooks is running in the background without a window, so Tavrel can't use it."),
                QStringLiteral("1.  Click Close the hidden QuickBooks below.\r\n2.  Open QuickBooks and this "
                               "client's company file.\r\n3.  Come back to Tavrel and try again."),
                CloseHiddenCaption, {}};
    return {QStringLiteral("A second QuickBooks is running in the background without a window, and Tavrel reaches "
                           "that one instead of yours."),
            QStringLiteral("1.  Click Close the hidden QuickBooks below.\r\n2.  Check that this client's company file "
                           "is open in QuickBooks.\r\n3.  Send the statement again."),
            CloseHiddenCaption, {}};
}

TQBNotReadyTexts FromErrorTexts(const QString &errorText)
{
    // Either sign is enough: the code "608:" or the wording. The text is lowered first because the
    // phrase searched for is in lower case.
    const bool busy = errorText.contains(QLatin1String("608:"))
        || errorText.toLower().contains(QLatin1String("cannot currently be accessed"));
    if (busy)
        return {QStringLiteral("QuickBooks Desktop is busy right now, so Tavrel can't reach it."),
                QStringLiteral("1.  In QuickBooks, close any open window or message.\r\n2.  Check that this "
                               "client's company file is open.\r\n3.  Come back to Tavrel and try again."),
                {}, {}};
    // An empty error text also ends here, since it holds neither sign of a busy QuickBooks.
    return {QStringLiteral("QuickBooks Desktop isn't open with a company file, so Tavrel can't reach it yet."),
            QStringLiteral("1.  Open QuickBooks Desktop.\r\n2.  Open this client's company file.\r\n3.  Come back to "
                           "Tavrel and try again."),
            {}, {}};
}

QString SupportCode(const QString &errorText)
{
    // Anchored to the start, so only a leading number counts: "608: busy" gives "608", while
    // "Error 608: busy" gives an empty string and the card shows no code line. Static, so the
    // pattern is built once.
    static const QRegularExpression code(QStringLiteral("^(\\d+):"));
    const auto match = code.match(errorText);
    return match.hasMatch() ? match.captured(1) : QString();
}

// --- logging around the card ---

void LogDiagnosis(const TQBDiagResult &d, const QString &errorText)
{
    const QString kind = QBDiagKindName(d.Kind);
    // Both logs get at most the first 120 characters of the error text.
    const QString head = errorText.left(120);
    // The server log carries the full diagnosis report; the activity entry below carries the
    // window counts and the account as separate details instead.
    ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_DIAG"), QStringLiteral("QuickBooks did not answer: ") + kind,
              head + QStringLiteral(" | ") + d.Report);
    ActLog(QStringLiteral("QUICKBOOKS"), QStringLiteral("diagnosis"), kind,
           ActDetails("kind", kind, "visible", d.Visible, "hidden", d.Hidden, "account", d.Account, "detail", head),
           QStringLiteral("info"), -1);
}

// --- the fixes ---

void ReopenNotElevated()
{
    // Written before the attempt, because a successful reopen goes on to close this program. The
    // "ok" therefore says that the fix was started, not that it worked.
    ActLog(QStringLiteral("QUICKBOOKS"), QStringLiteral("fix"), QStringLiteral("reopen_not_elevated"),
           QString(), QStringLiteral("ok"), -1);
    bool reopened = false;
    // Without a hook, reopened stays false and the user gets the card with the manual steps.
    if (QBFixHooks().ReopenAsDesktopUser) {
        try {
            // A std::exception counts as a failed reopen: it is logged and the manual card
            // follows, so it does not reach the caller of the card.
            reopened = QBFixHooks().ReopenAsDesktopUser();
        } catch (const std::exception &e) {
            qWarning("Reopening as the desktop user failed: %s", e.what());
        }
    }
    // Another Tavrel has been started by now, so this one has to go. QCoreApplication::quit only
    // asks the event loop to end and comes back here, which is why the return is needed to skip
    // the failure card.
    if (reopened) {
        if (QBFixHooks().CloseProgram)
            QBFixHooks().CloseProgram();
        else
            QCoreApplication::quit();
        return;
    }
    // Reached when the hook is unset, returned false or threw.
    InformCard(QStringLiteral("Open Tavrel from your desktop"), QStringLiteral("Tavrel could not reopen by itself"),
               QStringLiteral("Close Tavrel, then open it again from your desktop, not with Run as administrator."
                              "\r\n\r\nThen send the statement again."),
               QStringLiteral("Got it"), QStringLiteral("TVINFO"), {}, QStringLiteral("qb_reopen_failed"));
}

// The diagnosis serves only the log here: its Report describes the state before the closing. What
// gets closed is up to RunEndHiddenQuickBooks, and the count it returns decides what the user
// sees.
void CloseHidden(const TQBDiagResult &d)
{
    const int closed = RunEndHiddenQuickBooks();
    ActLog(QStringLiteral("QUICKBOOKS"), QStringLiteral("fix"), QStringLiteral("close_hidden"),
           ActDetails("closed", closed), closed > 0 ? QStringLiteral("ok") : QStringLiteral("fail"), -1);
    ServerLog(QStringLiteral("INFO"), QStringLiteral("QB_DIAG"),
              QStringLiteral("hidden QuickBooks closed: %1").arg(closed), d.Report);
    // One closed copy is enough for the success toast. With 0 the user is told to restart the
    // computer, as nothing more can be done from here.
    if (closed > 0) {
        ShowBridgeToast(QStringLiteral("The hidden QuickBooks was closed. Try again now."));
        return;
    }
    InformCard(QStringLiteral("The hidden QuickBooks is still running"), QStringLiteral("Tavrel could not close it"),
               QStringLiteral("Restart this computer, then open QuickBooks and this client's company file, and try "
                              "again."),
               QStringLiteral("Got it"), QStringLiteral("TVINFO"), {}, QStringLiteral("qb_hidden_not_closed"));
}

// --- company files ---

struct TSplitPath
{
    // Without the separator at its end; empty when the path has none.
    QString Folder;
    QString Name;
};

TSplitPath SplitPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    // Both kinds of separator are accepted and the last one of either kind wins. For
    // "C:\Books\a.qbw" the backslash is found at 8 and the slash at -1, so cut is 8, the folder is
    // "C:\Books" and the name "a.qbw".
    const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('\\')), trimmed.lastIndexOf(QLatin1Char('/')));
    // No separator at all: the whole text is the name. A path that ends in a separator goes the
    // other way and gets an empty name.
    if (cut < 0)
        return {{}, trimmed};
    return {trimmed.left(cut), trimmed.mid(cut + 1)};
}

// The text goes into the markup as it is, so the caller must have escaped it already.
QString RedWhen(bool differs, const QString &html)
{
    return differs ? QStringLiteral("<font color=\"" TAVREL_HEX_MISMATCH "\">%1</font>").arg(html) : html;
}

} // namespace

// --- not detected, classifiers, refusal ---------------------------------------------------------

bool QBNotDetectedCard()
{
    // The confirming button is "Exit Tavrel", so the answer is turned round on return: true means
    // look again, which is what DetectQuickBooksLoop continues on.
    const bool exit = ConfirmCard(
        QStringLiteral("QuickBooks not detected"), QStringLiteral("Tavrel needs QuickBooks Desktop running"),
        QStringLiteral("Tavrel looked, but QuickBooks Desktop isn't running on this computer right now.\r\n\r\n"
                       "Please open QuickBooks Desktop, leave it running while Tavrel works, and try again."),
        QStringLiteral("Exit Tavrel"), QStringLiteral("Try again"), QStringLiteral("TVFIND"), {}, nullptr, {});
    return !exit;
}

void QBAccessDeniedCard()
{
    // The words "the place below" point to the menu path, which is passed as an argument of its
    // own further down. Change one with the other.
    InformCard(QStringLiteral("QuickBooks is blocking Tavrel"),
               QStringLiteral("QuickBooks does not allow Tavrel into this company file"),
               QStringLiteral("Nothing was changed.\r\n\r\nWhen QuickBooks asked whether Tavrel may use this company "
                              "file, the answer was No, and QuickBooks remembers it.\r\n\r\nTo allow it, open this "
                              "client's company file in QuickBooks signed in as Admin and go to the place below.\r\n\r\n"
                              "Select Tavrel, click Properties, tick \"Allow this application to read and modify this "
                              "company file\" and click OK.\r\n\r\nThen try again here, your statements are still in "
                              "the queue."),
               QStringLiteral("Got it"), QStringLiteral("TVLOCKED"),
               QStringLiteral("Edit   \u203A   Preferences   \u203A   Integrated Applications   \u203A   Company "
                              "Preferences"),
               {});
}

// --- the diagnosis card ---------------------------------------------------------------------------

QString QBAccountUserName(const QString &account)
{
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    return slash < 0 ? account : account.mid(slash + 1);
}

TQBNotReadyTexts QBNotReadyTexts(const TQBDiagResult &d, const QString &errorText)
{
    TQBNotReadyTexts texts;
    // Each case assigns the whole struct. There is no default, so a new verdict without a case
    // would give a card with no sentence, no steps and no fix button.
    switch (d.Kind) {
    case TQBDiag::qdTavrelElevated:
        texts = {QStringLiteral("Tavrel is running as administrator and QuickBooks is not, so they can't talk to each "
                                "other."),
                 QStringLiteral("1.  Click Reopen Tavrel below. Tavrel opens again normally.\r\n2.  Check that this "
                                "client's company file is open in QuickBooks.\r\n3.  Send the statement again."),
                 ReopenCaption, {}};
        break;
    case TQBDiag::qdQBOtherAccount:
        texts = {QStringLiteral("QuickBooks is open as %1, another Windows account, so Tavrel can't reach it.")
                     .arg(QBAccountUserName(d.Account)),
                 QStringLiteral("1.  Close QuickBooks.\r\n2.  Open QuickBooks again from your desktop, with this "
                                "client's file.\r\n3.  Come back to Tavrel and try again."),
                 {}, {}};
        break;
    case TQBDiag::qdQBElevated:
        texts = ElevatedTexts(d);
        break;
    case TQBDiag::qdHiddenCopy:
        texts = HiddenCopyTexts(d);
        break;
    case TQBDiag::qdHiddenLocked:
        // No Action, because this verdict says the hidden copy can't be closed from here; the
        // steps lead to a restart instead of a button that would fail.
        texts = {QStringLiteral("QuickBooks is running in the background without a window, and Tavrel can't close it."),
                 QStringLiteral("1.  Save your work in other programs.\r\n2.  Restart this computer.\r\n3.  Open "
                                "QuickBooks and this client's company file, then try again."),
                 {}, {}};
        break;
    case TQBDiag::qdHung:
        texts = {QStringLiteral("QuickBooks Desktop is not responding right now, so Tavrel can't reach it."),
                 QStringLiteral("1.  Wait a moment, or close any message open in QuickBooks.\r\n2.  If it stays "
                                "frozen, close QuickBooks and open it again.\r\n3.  Come back to Tavrel and try again."),
                 {}, {}};
        break;
    case TQBDiag::qdNotRunning:
    case TQBDiag::qdOneVisible:
        // These two verdicts do not explain the failure by themselves, so the error text decides
        // between "busy" and "not open".
        texts = FromErrorTexts(errorText);
        break;
    }
    // Must come after the switch: the cases overwrite the struct with an empty SupportCode, so a
    // code set earlier would be lost.
    texts.SupportCode = SupportCode(errorText);
    return texts;
}

QDialog *BuildQBNotReadyCard(const TQBDiagResult &diagnosis, const QString &errorText)
{
    const TQBNotReadyTexts texts = QBNotReadyTexts(diagnosis, errorText);
    // Created without a parent and not shown here. The caller deletes it, as QBNotReadyCard does
    // after the card closes.
    auto *window = new TCardWindow(nullptr);
    window->setObjectName(QStringLiteral("QBNotReadyCard"));
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close box
    // named here remain. StaysOnTop keeps the card above other programs' windows, QuickBooks
    // included.
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    ParentToTopForm(window);
    const int CW = 700;
    const int CH = 364;
    window->setFixedSize(CW, CH);
    BuildCardHeader(window, CW, QStringLiteral("QuickBooks isn't ready"),
                    QStringLiteral("Tavrel could not talk to QuickBooks Desktop"));
    auto *panel = new QWidget(window);
    // Positions below are relative to this panel, which starts under the header. The right edge of
    // the content is 672, 28 short of the 700 width, to match the picture's left margin of 28.
    panel->setGeometry(0, CardHeaderHeight, CW, CH - CardHeaderHeight);
    window->SetBody(panel);

    auto *picture = new TCardImage(panel);
    picture->setGeometry(28, 49, 170, 170);
    picture->SetResource(QStringLiteral("TVSWITCH"), QSize(170, 170));
    // 224 + (700 - 252) = 672, the common right edge. The steps label starts 12 further in and is
    // 12 narrower, so it ends there too. A new CW moves all of them together.
    SetupCardLabel(new TCardLabel, panel, 224, 16, CW - 252, 40, texts.Sentence, -14, CardColors::Text, false, true, 0)
        ->setObjectName(QStringLiteral("CardSentence"));
    SetupCardLabel(new TCardLabel, panel, 224, 66, 200, 20, QStringLiteral("To fix it:"), -13, CardColors::Text, true,
                   false, 0);
    SetupCardLabel(new TCardLabel, panel, 236, 90, CW - 264, 60, CardPlainForDisplay(texts.Steps), -13,
                   CardColors::Text, false, true, 0)
        ->setObjectName(QStringLiteral("CardSteps"));
    if (!texts.SupportCode.isEmpty())
        SetupCardLabel(new TCardLabel, panel, 224, 162, CW - 252, 20,
                       QStringLiteral("Code for support: ") + texts.SupportCode, -11, CardColors::Secondary, false,
                       false, 0)
            ->setObjectName(QStringLiteral("CardSupportCode"));

    // Only the fix button answers Yes; "Not now" and "Got it" answer Ok. QBNotReadyCard relies on
    // that difference to run a fix only on request.
    if (!texts.Action.isEmpty()) {
        auto *action = SetupCardButton(new TCardButton, panel, CW - 278, 206, 250, 42, texts.Action, CardColors::Brand,
                                       Qt::white);
        action->SetModalResult(CardResult::Yes);
        action->setObjectName(QStringLiteral("CardActionButton"));
        // Spans 270 to 410, which leaves a gap of 12 before the action button at 422.
        auto *later = SetupCardButton(new TCardButton, panel, CW - 430, 206, 140, 42, QStringLiteral("Not now"),
                                      CardColors::SecondaryButton, CardColors::Text);
        later->SetModalResult(CardResult::Ok);
        later->setObjectName(QStringLiteral("CardLaterButton"));
        // The focus starts on the button that changes nothing, not on the one that closes or
        // reopens a program.
        later->setFocus(Qt::OtherFocusReason);
    } else {
        auto *gotIt = SetupCardButton(new TCardButton, panel, CW - 208, 206, 180, 42, QStringLiteral("Got it"),
                                      CardColors::Brand, Qt::white);
        gotIt->SetModalResult(CardResult::Ok);
        gotIt->setObjectName(QStringLiteral("CardGotItButton"));
        gotIt->setFocus(Qt::OtherFocusReason);
    }
    CenterFormIn(window, OwnerWorkArea(nullptr));
    new TFrontShowFix(window);
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);
    return window;
}

void QBNotReadyCard(const QString &errorText)
{
    // One diagnosis feeds the log, the texts and the fix, so all three speak of the same state
    // even if QuickBooks changes while the card is open.
    const TQBDiagResult diagnosis = RunQBDiagnosis();
    LogDiagnosis(diagnosis, errorText);
    // Worked out here as well as in BuildQBNotReadyCard, because the window does not hand back its
    // Action. Both calls get the same inputs, so the caption compared below is the one on the
    // button.
    const TQBNotReadyTexts texts = QBNotReadyTexts(diagnosis, errorText);
    if (!errorText.isEmpty())
        CommAddLine(QStringLiteral("QuickBooks Desktop did not answer: ") + errorText);

    QuietFocusHelpers();
    // If the window is destroyed while the card is up, for instance along with a parent, the
    // pointer turns null and the delete below does nothing instead of deleting twice.
    QPointer<QDialog> window = BuildQBNotReadyCard(diagnosis, errorText);
    const int result = ExecCard(window, QStringLiteral("qb_not_ready"), QStringLiteral("QuickBooks isn't ready"));
    delete window.data();
    // The card is already gone at this point, so a toast or second card from the fix does not
    // compete with it. Any result but Yes ends here without a fix.
    if (result != CardResult::Yes || texts.Action.isEmpty())
        return;
    if (texts.Action == ReopenCaption)
        ReopenNotElevated();
    else
        CloseHidden(diagnosis);
}

// --- company files ----------------------------------------------------------------------------------

QString CompanyFileDiffHtml(const QString &openPath, const QString &neededPath)
{
    const TSplitPath open = SplitPath(openPath);
    const TSplitPath needed = SplitPath(neededPath);
    // Folder and name are compared apart and without regard to case, so only the part that differs
    // turns red. With "C:\Books\a.qbw" open and "C:\books\b.qbw" needed, the folder stays plain
    // and "a.qbw" is red.
    const bool folderDiffers = open.Folder.compare(needed.Folder, Qt::CaseInsensitive) != 0;
    const bool nameDiffers = open.Name.compare(needed.Name, Qt::CaseInsensitive) != 0;
    const QString grey = QStringLiteral("<font color=\"" TAVREL_HEX_SECONDARY "\">%1</font><br>");
    // Paths are escaped before any markup goes round them, so an "&" or "<" in a folder name shows
    // as typed. Red marks only the open file; the needed one stays plain as the reference.
    return grey.arg(QStringLiteral("OPEN IN QUICKBOOKS")) + RedWhen(folderDiffers, CardHtmlEscape(open.Folder))
        + QStringLiteral("<br><b>") + RedWhen(nameDiffers, CardHtmlEscape(open.Name)) + QStringLiteral("</b><br><br>")
        + grey.arg(QStringLiteral("TAVREL NEEDS")) + CardHtmlEscape(needed.Folder) + QStringLiteral("<br><b>")
        + CardHtmlEscape(needed.Name) + QStringLiteral("</b>");
}

bool SendWrongCompanyFileCard(const QString &openPath, const QString &neededPath, bool oneStatement, QWidget *owner,
                              const QString &cardKey)
{
    const QString extra = oneStatement
                              ? QStringLiteral("You can also stop for now, the statement stays safely in the queue.")
                              : QStringLiteral("You can also stop for now, the statements stay safely in the queue.");
    // The user goes to QuickBooks' window with the card open: it stays above Tavrel's windows only.
    const TCardOverOwnWindowsOnly overTavrel;
    // "Try again" is the blue main button; only it tries again. Esc or the close box stop, as
    // "Stop for now" does: a key that brought the same card back at once would hold the user there.
    const int result = ShowCard(QStringLiteral("Wrong company file open"), QStringLiteral("QuickBooks has a different company file open"),
                                OpenClientFileText(extra), QStringLiteral("Stop for now"), QStringLiteral("Try again"),
                                CardResult::Yes, CardResult::Ok, CardColors::Danger, QStringLiteral("TVSWITCH"),
                                CompanyFileDiffHtml(openPath, neededPath), owner, cardKey);
    // True means stop, the reverse of QBNotDetectedCard, where true means try again. Testing for
    // anything but Ok makes every other way of closing the card count as a stop.
    return result != CardResult::Ok;
}

QString OpenClientFileText(const QString &extra)
{
    // The last sentence relies on the card showing CompanyFileDiffHtml under this text.
    QString text = QStringLiteral("Open this client's company file in QuickBooks, without closing QuickBooks, then "
                                  "try again.\r\n\r\nWhat is different is in red below.");
    // The blank line belongs to the extra text, so an empty extra leaves no gap at the end.
    if (!extra.isEmpty())
        text += QStringLiteral("\r\n\r\n") + extra;
    return text;
}

// --- wrong account type -----------------------------------------------------------------------------

QString WrongAccountTypeAdvice(const QString &where, const QString &accountType)
{
    // These are the two types a statement can post to. If the account is one of them, sending the
    // statement again as that type solves the mismatch; for other types the advice is a different
    // account or a changed type.
    const bool bankOrCard = accountType.compare(QLatin1String("Bank"), Qt::CaseInsensitive) == 0
        || accountType.compare(QLatin1String("Credit Card"), Qt::CaseInsensitive) == 0;
    if (bankOrCard)
        return QStringLiteral("Nothing was posted.\r\n\r\nRemove this statement from the queue and send it again as "
                              "%1: the file is still on this computer, so Tavrel lines it up for you.\r\n\r\nOr keep "
                              "it, rename the account in %2, and send again.")
            .arg(accountType, where);
    return QStringLiteral("Nothing was posted.\r\n\r\nA statement can only post to a bank or a credit card account."
                          "\r\n\r\nRemove this statement and send it again against a different account, or keep it "
                          "and change the account's type in %1.")
        .arg(where);
}

bool WrongAccountTypeCard(const QString &where, const QString &account, const QString &sentAs,
                          const QString &accountType)
{
    const QString picture = accountType == QLatin1String("Bank") ? QStringLiteral("TVACCTBANK")
                                                                 : QStringLiteral("TVACCOUNT");
    // The values go in with a single arg call, so a "%1" inside an account type or the advice is
    // not taken for a placeholder. The account itself is not in the sentence, which says "the
    // account below" and relies on the last line of the card.
    return AskCard(QStringLiteral("Wrong account type"),
                   QStringLiteral("This statement does not match the account in %1").arg(where),
                   QStringLiteral("You sent this statement as a %1, but %2 has the account below as type %3.\r\n\r\n%4")
                       .arg(sentAs, where, accountType, WrongAccountTypeAdvice(where, accountType)),
                   QStringLiteral("Remove and send again"), QStringLiteral("Keep it for now"), picture,
                   account + QStringLiteral("   \u00B7   ") + accountType, {});
}
