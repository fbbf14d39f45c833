// The QuickBooks trouble cards: the classifiers, the diagnosis card's texts and fixes (Enter never
// runs a fix), the company-file routines and the wrong-account-type card, with a picture of every
// card for a person to look at.
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"
#include "ui/uQBCards.h"
#include "platform/uQBDiagnosis.h"

#include "activity/uActivity.h"
#include "ui/uBridgeToast.h"
#include "platform/uUniversalName.h"

#include "Artifacts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Puts each picture under the one "qbcards" group, so a test only has to pick a name that no other
// picture here uses.
QString ArtifactPath(const QString &name)
{
    return ArtifactPng(QStringLiteral("qbcards"), name);
}

// Builds a canned verdict, so a test decides what the diagnosis finds without looking at real
// processes. The defaults mean one visible QuickBooks and no hidden one; pass both counts where
// the texts depend on them, as Diag(qdHiddenCopy, 0, 1) does.
TQBDiagResult Diag(TQBDiag kind, int visible = 1, int hidden = 0, const QString &account = {})
{
    TQBDiagResult d;
    d.Kind = kind;
    d.Visible = visible;
    d.Hidden = hidden;
    d.Account = account;
    d.Report = QStringLiteral("qbw=1 test");
    return d;
}

// Every card shown is pictured, and answered by a key press or a click on a named button.
struct TShownCards
{
    // Titles and Keys grow together, one entry per card. They keep growing when the same object is
    // handed to AnswerCards again, so a test with two runs sees the cards of both.
    QStringList Titles;
    QStringList Keys;
};

// Installs a hook that records each card and then drives it with real input. The hook keeps a
// reference to shown, so shown must outlive the last card of the test. An empty prefix means no
// pictures.
void AnswerCards(TShownCards &shown, std::function<void(QDialog *)> act, const QString &picturePrefix = {})
{
    SetCardAnswerHook([&shown, act, picturePrefix](const TCardShowing &card) -> std::optional<int> {
        shown.Titles << card.Title;
        shown.Keys << card.Key;
        // The number is the count after this card was added. With a reused TShownCards it carries
        // on: if one card was shown earlier, the next picture ends in 2, not 1.
        if (!picturePrefix.isEmpty())
            RenderWidgetToPng(card.Window, ArtifactPath(picturePrefix + QString::number(shown.Titles.size())));
        QDialog *window = card.Window;
        // The input is queued rather than sent here, so it arrives once the card's own event loop
        // runs. Giving the window as context makes Qt drop the call if the dialog is destroyed
        // first.
        QTimer::singleShot(0, window, [window, act] { act(window); });
        // No value means the hook gives no answer of its own: the card's result comes from the key
        // or click, which is what these tests want to prove.
        return std::nullopt;
    });
}

void PressKey(QDialog *window, Qt::Key key)
{
    QTest::keyClick(window, key);
}

void ClickButton(QDialog *window, const char *name)
{
    auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (!button) {
        // Without the button nothing would ever close the card and the test would wait forever, so
        // the card is cancelled and the expectations that follow can report the difference.
        window->done(CardResult::Cancel);
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

// Empties the activity queue and returns what was in it, so a second call in the same test sees
// only the events logged since the first. The count of dropped events is ignored.
std::vector<TActRec> TakeActivity()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    // The queue may only be taken with its lock held; the guard keeps it until the function
    // returns.
    const std::lock_guard<std::mutex> lock(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

// Fixture for the tests that install hooks or read the activity log. Both are global to the
// program, so each test has to start from a known state and leave none of its own behind.
class QBCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetActivityForTests();
        QBFixHooks() = TQBFixHooks();
        // When set, this variable decides the verdict in place of the installed diagnosis, so a
        // value inherited from the shell would change what the tests see.
        qunsetenv("TAVREL_QA_QBDIAG");
    }
    // The hooks hold references to local variables of the test body, which are gone by now.
    // Clearing them keeps a later test from calling into dead variables.
    void TearDown() override
    {
        SetCardAnswerHook(nullptr);
        SetQBDiagnosis(nullptr, nullptr);
        QBFixHooks() = TQBFixHooks();
        SetMountTableForTests({});
    }
};

} // namespace

// Runs both classifiers over each text, because they are independent: a text can be one, the
// other, both or neither.
TEST(QBClassifiers, NotReadyAndAccessDenied)
{
    struct TCase
    {
        const char *Text;
        bool NotReady;
        bool Denied;
    };
    // The codes count in the middle of a text too, as in "Error 610: no file". The words "access
    // denied" alone are not enough: "QuickBooks: access denied" is neither, while "Access denied
    // by the user" is a denial, in either letter case.
    const TCase cases[] = {
        {"Error 610: no file", true, false},
        {"BeginSession failed", true, false},
        {"608: The QuickBooks company data file cannot currently be accessed", true, false},
        {"80040408: Could not start QuickBooks.", true, false},
        {"QBXMLRP2 could not be created", true, false},
        {"QuickBooks: access denied", false, false},
        {"Access denied by the user", false, true},
        {"access denied for this Integrated Application", false, true},
        {"611: anything", false, true},
        {"610: and 611: together", true, true},
        {"The request could not be processed", false, false},
    };
    for (const TCase &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(IsQBNotReady(text), c.NotReady) << c.Text;
        EXPECT_EQ(IsQBAccessDenied(text), c.Denied) << c.Text;
    }
}

TEST(QBNotReadyTexts, EachVerdictHasItsSentenceStepsAndFix)
{
    const QString noFile = QStringLiteral("610: no file is open");
    struct TCase
    {
        TQBDiagResult Diagnosis;
        QString Error;
        // Only the beginning is compared, enough to tell the verdicts apart while the rest of the
        // sentence stays free to change. Action is compared whole, and an empty one means that no
        // fix is offered.
        const char *SentenceStart;
        const char *Action;
    };
    // The verdict alone does not settle the texts. An elevated QuickBooks offers the closing fix
    // only with hidden copies (0 gives none, 2 gives it), a hidden copy reads differently with 0
    // or 1 visible, and qdOneVisible turns from "isn't open" to "busy" when the error is a 608.
    const TCase cases[] = {
        {Diag(TQBDiag::qdTavrelElevated), noFile, "Tavrel is running as administrator", "Reopen Tavrel"},
        {Diag(TQBDiag::qdQBOtherAccount, 1, 0, QStringLiteral("OFFICE\\amy")), noFile,
         "QuickBooks is open as amy, another Windows account, so", ""},
        {Diag(TQBDiag::qdQBElevated), noFile, "QuickBooks was opened as administrator", ""},
        {Diag(TQBDiag::qdQBElevated, 1, 2), noFile, "QuickBooks was opened as administrator",
         "Close the hidden QuickBooks"},
        {Diag(TQBDiag::qdHiddenCopy, 0, 1), noFile, "QuickBooks is running in the background without a window, so",
         "Close the hidden QuickBooks"},
        {Diag(TQBDiag::qdHiddenCopy, 1, 1), noFile, "A second QuickBooks", "Close the hidden QuickBooks"},
        {Diag(TQBDiag::qdHiddenLocked), noFile, "QuickBooks is running in the background without a window, and",
         ""},
        {Diag(TQBDiag::qdHung), noFile, "QuickBooks Desktop is not responding", ""},
        {Diag(TQBDiag::qdOneVisible), QStringLiteral("608: busy"), "QuickBooks Desktop is busy right now", ""},
        {Diag(TQBDiag::qdNotRunning), QStringLiteral("The file Cannot Currently Be Accessed"),
         "QuickBooks Desktop is busy right now", ""},
        {Diag(TQBDiag::qdOneVisible), noFile, "QuickBooks Desktop isn't open with a company file", ""},
    };
    for (const TCase &c : cases) {
        const TQBNotReadyTexts texts = QBNotReadyTexts(c.Diagnosis, c.Error);
        EXPECT_TRUE(texts.Sentence.startsWith(QString::fromUtf8(c.SentenceStart))) << texts.Sentence.toStdString();
        EXPECT_EQ(texts.Action, QString::fromUtf8(c.Action)) << c.SentenceStart;
        EXPECT_TRUE(texts.Steps.startsWith(QStringLiteral("1.  "))) << c.SentenceStart;
    }
    // One set of steps is compared in full, to pin the numbering, the two spaces after each number
    // and the \r\n line ends. The first step names the fix by the same words as its button.
    EXPECT_EQ(QBNotReadyTexts(Diag(TQBDiag::qdHiddenCopy, 0, 1), {}).Steps,
              QStringLiteral("1.  Click Close the hidden QuickBooks below.\r\n2.  Open QuickBooks and this client's "
                             "company file.\r\n3.  Come back to Tavrel and try again."));
    // A name without a domain comes back unchanged; the table above covers "OFFICE\amy", which the
    // sentence shows as amy.
    EXPECT_EQ(QBAccountUserName(QStringLiteral("amy")), QStringLiteral("amy"));
}

// The support code is read only from the very start of the error, unlike the classifiers, which
// also find a code further in. "Error 610: no file" therefore counts as not ready but yields no
// support code.
TEST(QBNotReadyTexts, SupportCodeOnlyForLeadingDigits)
{
    const TQBDiagResult d = Diag(TQBDiag::qdOneVisible);
    EXPECT_EQ(QBNotReadyTexts(d, QStringLiteral("80040408: Could not start QuickBooks.")).SupportCode,
              QStringLiteral("80040408"));
    EXPECT_TRUE(QBNotReadyTexts(d, QStringLiteral(": 610 no file")).SupportCode.isEmpty());
    EXPECT_TRUE(QBNotReadyTexts(d, QStringLiteral("Error 610: no file")).SupportCode.isEmpty());
}

TEST(CompanyFiles, SameCompanyFile)
{
    // Each row is source, mount point and file system type. Both ways of writing a source must
    // lead to a universal name: /mnt/share/Data/Acme.qbw becomes \\server\share\Data\Acme.qbw, and
    // /srv/qb/Acme.qbw becomes \\nas\qb\Acme.qbw.
    SetMountTableForTests({{QStringLiteral("//server/share"), QStringLiteral("/mnt/share"), QStringLiteral("cifs")},
                           {QStringLiteral("nas:/qb"), QStringLiteral("/srv/qb"), QStringLiteral("nfs")}});
    struct TCase
    {
        const char *A;
        const char *B;
        bool Same;
    };
    // Letter case, slash direction and outer spaces do not count, and two blank paths are the
    // same. Comparing only the last parts is meant for a local path against a network one; two
    // paths of the same sort must agree throughout, or a backup copy would pass for the client's
    // file.
    const TCase cases[] = {
        {"c:/data/acme.qbw", "C:\\DATA\\ACME.QBW", true},
        {"  C:\\Data\\Acme.qbw ", "C:\\Data\\Acme.qbw", true},
        {"", "  ", true},
        {"", "C:\\Acme.qbw", false},
        {"C:\\Data\\Acme.qbw", "\\\\server\\share\\Data\\Acme.qbw", true},    // last two parts, local vs network
        {"C:\\Acme.qbw", "D:\\Acme.qbw", false},                             // one comparable part only
        {"C:\\Data\\Acme.qbw", "E:\\Backup\\Data\\Acme.qbw", false},         // two local paths: a backup
        {"\\\\old\\qb\\Data\\Acme.qbw", "\\\\new\\qb\\Data\\Acme.qbw", false}, // two network paths
        {"/mnt/share/Data/Acme.qbw", "\\\\SERVER\\share\\data\\acme.qbw", true}, // the mount's universal name
        {"/srv/qb/Acme.qbw", "\\\\nas\\qb\\Acme.qbw", true},
        {"/srv/Data/Acme.qbw", "\\\\server\\share\\Data\\Acme.qbw", true},          // a local path of this computer
        {"/home/amy/Data/Acme.qbw", "\\\\server\\share\\Data\\Acme.qbw", false},    // three parts compared
        {"/home/amy/Data/Acme.qbw", "/home/bob/Data/Acme.qbw", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(SameCompanyFile(QString::fromUtf8(c.A), QString::fromUtf8(c.B)), c.Same) << c.A << " | " << c.B;
}

TEST(CompanyFiles, DiffHtmlMarksWhatDiffersInRed)
{
    // The first path is the open file, the second the needed one. Folders that differ only in
    // letter case stay unmarked, and red goes only to the open file's side. The characters &, <
    // and > must come out as numeric entities, or a file name could break the markup.
    EXPECT_EQ(CompanyFileDiffHtml(QStringLiteral("C:\\Data\\Acme & Co.qbw"), QStringLiteral("c:\\data\\Acme <2>.qbw")),
              QStringLiteral("<font color=\"#707070\">OPEN IN QUICKBOOKS</font><br>C:\\Data<br><b><font "
                             "color=\"#D32F2F\">Acme &#38; Co.qbw</font></b><br><br><font color=\"#707070\">TAVREL "
                             "NEEDS</font><br>c:\\data<br><b>Acme &#60;2&#62;.qbw</b>"));
    // With no extra text the message ends at "below."; extra text follows after one blank line,
    // with \r\n line ends.
    EXPECT_EQ(OpenClientFileText({}), QStringLiteral("Open this client's company file in QuickBooks, without closing "
                                                     "QuickBooks, then try again.\r\n\r\nWhat is different is in red "
                                                     "below."));
    EXPECT_TRUE(OpenClientFileText(QStringLiteral("Extra.")).endsWith(QStringLiteral("below.\r\n\r\nExtra.")));
}

// The user switches to QuickBooks' own window with "Wrong company file open" showing: the card is a
// child dialog of Tavrel's window (the owner, else the one in front), which it stays above, never a
// window kept on top of every program's; other cards keep staying on top.
TEST(CompanyFiles, WrongFileCardStaysAboveTavrelsWindowsOnly)
{
    QWidget tavrel(nullptr, Qt::Window);
    tavrel.resize(400, 300);
    // The window has to be on screen, because the pass without an owner relies on the card finding
    // it as the window in front.
    tavrel.show();
    QWidget *parentSeen = nullptr;
    // Both variables start at the value the test does not expect, so a card that never reaches the
    // hook fails instead of passing by default.
    bool onTop = true;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        // Compares top-level windows, since a card's parent may be a widget somewhere inside the
        // window.
        parentSeen = card.Window->parentWidget() ? card.Window->parentWidget()->window() : nullptr;
        onTop = card.Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        EXPECT_EQ(card.Window->windowType(), Qt::Dialog) << card.Title.toStdString();
        // Yes is the answer of "Stop for now", which is why the card function is expected to
        // return true below. Answering here also spares the test any real input.
        return CardResult::Yes;
    });
    // The first pass gives no owner, the second names the window; both must end with the same
    // parent.
    for (QWidget *owner : {static_cast<QWidget *>(nullptr), &tavrel}) {
        parentSeen = nullptr;
        onTop = true;
        EXPECT_TRUE(SendWrongCompanyFileCard(QStringLiteral("/srv/books/Other.qbw"), QStringLiteral("/srv/books/Acme.qbw"), true,
                                             owner, QStringLiteral("qbd_wrong_company_file")));
        EXPECT_EQ(parentSeen, &tavrel) << (owner ? "with an owner" : "without an owner");
        EXPECT_FALSE(onTop) << (owner ? "with an owner" : "without an owner");
    }
    // The loop leaves onTop false, so finding it true afterwards shows that the hook really saw
    // this card and its flag.
    ConfirmCard(QStringLiteral("Remove this statement?"), {}, QStringLiteral("Body."), QStringLiteral("Remove"),
                QStringLiteral("Keep"));
    EXPECT_TRUE(onTop) << "another card stays on top as before";
    // This test has no fixture to clear the hook, which refers to local variables here, so it must
    // go before they do.
    SetCardAnswerHook(nullptr);
}

// The send's "Wrong company file open": only "Try again" tries again; Esc, the close box and
// "Stop for now" stop (Esc once brought the same card back at once).
TEST_F(QBCardsTest, OnlyTryAgainOnTheSendsWrongFileCardTriesAgain)
{
    // Each way of answering goes through a real key, click or close rather than a returned result,
    // so the wiring from the input to the answer is tested too.
    const struct
    {
        const char *how;
        std::function<void(QDialog *)> act;
        bool stops;
    } cases[] = {
        {"Esc", [](QDialog *w) { PressKey(w, Qt::Key_Escape); }, true},
        {"the close box", [](QDialog *w) { w->close(); }, true},
        {"Stop for now", [](QDialog *w) { ClickButton(w, "CardLeftButton"); }, true},
        {"Try again", [](QDialog *w) { ClickButton(w, "CardRightButton"); }, false},
        {"Enter on the main button", [](QDialog *w) { PressKey(w, Qt::Key_Return); }, false},
    };
    for (const auto &c : cases) {
        TShownCards shown;
        AnswerCards(shown, c.act);
        // The return value is true for stopping, not for trying again, so it is compared with
        // stops directly.
        EXPECT_EQ(SendWrongCompanyFileCard(QStringLiteral("/srv/books/Other.qbw"), QStringLiteral("/srv/books/Acme.qbw"), false),
                  c.stops)
            << c.how;
        // A fresh record for each case with exactly one title shows that the card did not come
        // back after it was answered.
        EXPECT_EQ(shown.Titles, QStringList{QStringLiteral("Wrong company file open")}) << c.how;
    }
    SetCardAnswerHook(nullptr);
}

TEST(WrongAccountType, AdviceAndPicture)
{
    // The advice depends on whether a statement can be sent as the given type. For "credit card"
    // it says to send the file again as that; for "Expense" it says to change the account's type
    // in QuickBooks.
    EXPECT_TRUE(WrongAccountTypeAdvice(QStringLiteral("QuickBooks Online"), QStringLiteral("credit card"))
                    .contains(QStringLiteral("send it again as credit card: the file is still on this computer")));
    EXPECT_TRUE(WrongAccountTypeAdvice(QStringLiteral("QuickBooks Online"), QStringLiteral("Expense"))
                    .contains(QStringLiteral("change the account's type in QuickBooks Online.")));
    QStringList shown;
    QString picture;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        shown << card.Title;
        const auto *image = card.Window->findChild<TCardImage *>();
        // A card without an image gives an empty name, so a missing picture fails the comparison
        // below instead of keeping the name from the card before.
        picture = image ? image->ResourceName() : QString();
        RenderWidgetToPng(card.Window, ArtifactPath(QStringLiteral("wrong-account-type-%1").arg(shown.size())));
        return CardResult::Ok;
    });
    EXPECT_TRUE(WrongAccountTypeCard(QStringLiteral("QuickBooks Desktop"), QStringLiteral("Visa 4411"),
                                     QStringLiteral("Bank Statement"), QStringLiteral("credit card")));
    EXPECT_EQ(picture, QStringLiteral("TVACCOUNT"));
    // Same routine with the types the other way round: the picture follows the last argument,
    // TVACCOUNT for "credit card" and TVACCTBANK for "Bank".
    WrongAccountTypeCard(QStringLiteral("QuickBooks Desktop"), QStringLiteral("Checking"),
                         QStringLiteral("Credit Card Statement"), QStringLiteral("Bank"));
    EXPECT_EQ(picture, QStringLiteral("TVACCTBANK"));
    SetCardAnswerHook(nullptr);
}

TEST_F(QBCardsTest, EnterOrEscOnTheDiagnosisCardRunsNoFix)
{
    int ended = 0;
    // The first function fills in the verdict, the second closes hidden copies and returns how
    // many it closed. Here the second only counts its calls, and the verdict is one whose card
    // does offer that fix.
    SetQBDiagnosis([](TQBDiagResult &d) { d = Diag(TQBDiag::qdHiddenCopy, 0, 1); },
                   [&ended] { return ++ended; });
    TShownCards shown;
    // Enter matters most here: a user who presses it without reading must not end a running
    // QuickBooks.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        AnswerCards(shown, [key](QDialog *w) { PressKey(w, key); });
        QBNotReadyCard(QStringLiteral("610: no file is open"));
    }
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(shown.Titles, (QStringList{QStringLiteral("QuickBooks isn't ready"), QStringLiteral("QuickBooks isn't ready")}));
    // The diagnosis is logged each time; no card-tracking event for the diagnosis card.
    const std::vector<TActRec> events = TakeActivity();
    // One event for each of the two cards. A fix would add an event of its own, so the exact count
    // also proves that none ran.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].Cat, QStringLiteral("QUICKBOOKS"));
    EXPECT_EQ(events[0].Act, QStringLiteral("diagnosis"));
    EXPECT_EQ(events[0].Target, QStringLiteral("hidden_copy"));
    EXPECT_TRUE(events[0].Details.contains(QStringLiteral("\"hidden\":1")));
}

TEST_F(QBCardsTest, ClosingTheHiddenCopyToastsOrExplains)
{
    // The closing hook reads this by reference, so one installed hook first reports two copies
    // closed and later none.
    int toClose = 2;
    SetQBDiagnosis([](TQBDiagResult &d) { d = Diag(TQBDiag::qdHiddenCopy, 1, 2); }, [&toClose] { return toClose; });
    TShownCards shown;
    AnswerCards(shown, [](QDialog *w) { ClickButton(w, "CardActionButton"); });
    QBNotReadyCard(QStringLiteral("610: no file is open"));
    // Success is told by a toast, so the diagnosis card stays the only card of this run.
    EXPECT_EQ(shown.Titles.size(), 1);
    EXPECT_TRUE(BridgeToastShowing());
    EXPECT_EQ(BridgeToastText(), QStringLiteral("The hidden QuickBooks was closed. Try again now."));
    std::vector<TActRec> events = TakeActivity();
    // The order is fixed: the diagnosis is logged first, when the card is prepared, and the fix
    // second, after the click.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1].Act, QStringLiteral("fix"));
    EXPECT_EQ(events[1].Target, QStringLiteral("close_hidden"));
    EXPECT_EQ(events[1].Result, QStringLiteral("ok"));
    EXPECT_TRUE(events[1].Details.contains(QStringLiteral("\"closed\":2")));

    // Closing nothing counts as a failure: the user gets a second card that explains it, and the
    // fix is logged as "fail".
    toClose = 0;
    // One action has to serve both cards of this run. The diagnosis card has the fix button and is
    // clicked; the explaining card has none and is answered with Enter.
    AnswerCards(shown, [](QDialog *w) {
        if (w->findChild<QAbstractButton *>(QStringLiteral("CardActionButton")))
            ClickButton(w, "CardActionButton");
        else
            PressKey(w, Qt::Key_Return);
    }, QStringLiteral("hidden-not-closed-"));
    QBNotReadyCard(QStringLiteral("610: no file is open"));
    // Keys still holds the card of the first run, so mid(1) leaves the two cards of this one.
    EXPECT_EQ(shown.Keys.mid(1), (QStringList{QStringLiteral("qb_not_ready"), QStringLiteral("qb_hidden_not_closed")}));
    events = TakeActivity();
    // At least two, not exactly two, because only the diagnosis and the fix are of interest and
    // the run shows a further card.
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events[1].Result, QStringLiteral("fail"));
}

TEST_F(QBCardsTest, ReopenFixClosesTheProgramOrTellsTheUser)
{
    // No closing function is installed, as the fix for an elevated Tavrel goes through QBFixHooks
    // instead.
    SetQBDiagnosis([](TQBDiagResult &d) { d = Diag(TQBDiag::qdTavrelElevated); }, nullptr);
    bool reopened = false;
    int closed = 0;
    QBFixHooks().ReopenAsDesktopUser = [&reopened] { return reopened; };
    QBFixHooks().CloseProgram = [&closed] { ++closed; };
    TShownCards shown;
    AnswerCards(shown, [](QDialog *w) {
        if (w->findChild<QAbstractButton *>(QStringLiteral("CardActionButton")))
            ClickButton(w, "CardActionButton");
        else
            PressKey(w, Qt::Key_Return);
    }, QStringLiteral("reopen-"));
    QBNotReadyCard(QStringLiteral("610: no file is open"));
    // A failed reopening must leave the program running, or the user would be left with no Tavrel
    // at all.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(shown.Keys, (QStringList{QStringLiteral("qb_not_ready"), QStringLiteral("qb_reopen_failed")}));

    reopened = true;
    QBNotReadyCard(QStringLiteral("610: no file is open"));
    EXPECT_EQ(closed, 1);
    // Two cards from the failed run and one from this one: after a successful reopening no further
    // card appears.
    EXPECT_EQ(shown.Keys.size(), 3);
    const std::vector<TActRec> events = TakeActivity();
    const auto fixes = std::count_if(events.begin(), events.end(), [](const TActRec &e) {
        return e.Act == QLatin1String("fix") && e.Target == QLatin1String("reopen_not_elevated");
    });
    // Both attempts are logged as a fix, the failed one as well as the one that worked.
    EXPECT_EQ(fixes, 2);
}

TEST_F(QBCardsTest, FailingOrMissingDiagnosisLeavesOneVisible)
{
    // With nothing installed the answers are the harmless ones: a single visible QuickBooks and no
    // copy closed.
    EXPECT_EQ(RunQBDiagnosis().Kind, TQBDiag::qdOneVisible);
    EXPECT_EQ(RunEndHiddenQuickBooks(), 0);
    // The kind is set before the throw on purpose. A half-filled result must be thrown away, so
    // the verdict has to be qdOneVisible and not qdHung.
    SetQBDiagnosis([](TQBDiagResult &d) {
        d.Kind = TQBDiag::qdHung;
        throw std::runtime_error("snapshot failed");
    }, [] () -> int { throw std::runtime_error("no rights"); });
    EXPECT_EQ(RunQBDiagnosis().Kind, TQBDiag::qdOneVisible);
    EXPECT_EQ(RunEndHiddenQuickBooks(), 0);
    // The sample from the environment wins over the installed diagnosis, which would still throw
    // here, and its value may be in capitals.
    qputenv("TAVREL_QA_QBDIAG", "HUNG");
    const TQBDiagResult qa = RunQBDiagnosis();
    EXPECT_EQ(qa.Kind, TQBDiag::qdHung);
    EXPECT_EQ(qa.Visible, 1);
    EXPECT_EQ(qa.Hidden, 1);
    EXPECT_EQ(qa.Report, QStringLiteral("QA sample"));
    EXPECT_TRUE(qa.Account.contains(QLatin1Char('\\'))) << qPrintable(qa.Account);   // domain\user
    // An unknown value, or a kind's ordinal, is the usual single visible QuickBooks.
    for (const char *value : {"frozen", "6"}) {
        qputenv("TAVREL_QA_QBDIAG", value);
        EXPECT_EQ(RunQBDiagnosis().Kind, TQBDiag::qdOneVisible) << value;
    }
    // TearDown does not clear this variable, and tests without the fixture would still see it.
    qunsetenv("TAVREL_QA_QBDIAG");
    EXPECT_EQ(QBDiagKindName(TQBDiag::qdQBOtherAccount), QStringLiteral("qb_other_account"));
}

TEST_F(QBCardsTest, PicturesOfEveryCard)
{
    // One row for each look of the card, so some verdicts appear twice: with and without hidden
    // copies, or as the only copy and as a second one.
    const struct
    {
        const char *Name;
        TQBDiagResult Diagnosis;
        const char *Error;
    } cards[] = {
        {"diag-tavrel-elevated", Diag(TQBDiag::qdTavrelElevated), "610: no file is open"},
        {"diag-qb-other-account", Diag(TQBDiag::qdQBOtherAccount, 1, 0, QStringLiteral("OFFICE\\amy")), "600: x"},
        {"diag-qb-elevated", Diag(TQBDiag::qdQBElevated), "600: Could not start QuickBooks."},
        {"diag-qb-elevated-hidden", Diag(TQBDiag::qdQBElevated, 1, 1), "600: Could not start QuickBooks."},
        {"diag-hidden-copy", Diag(TQBDiag::qdHiddenCopy, 0, 1), "BeginSession failed"},
        {"diag-hidden-second", Diag(TQBDiag::qdHiddenCopy, 1, 1), "80040408: Could not start QuickBooks."},
        {"diag-hidden-locked", Diag(TQBDiag::qdHiddenLocked), "610: no file is open"},
        {"diag-hung", Diag(TQBDiag::qdHung), "608: cannot currently be accessed"},
        {"diag-busy", Diag(TQBDiag::qdOneVisible), "608: The company data file cannot currently be accessed"},
        {"diag-no-file", Diag(TQBDiag::qdNotRunning, 0, 0), "610: If no file is open in QuickBooks, a file must be specified."},
    };
    for (const auto &card : cards) {
        // These cards are built and drawn without being run, so no hook or answer is needed; the
        // test owns each dialog and deletes it after its picture.
        std::unique_ptr<QDialog> window(BuildQBNotReadyCard(card.Diagnosis, QString::fromUtf8(card.Error)));
        EXPECT_TRUE(RenderWidgetToPng(window.get(), ArtifactPath(QString::fromUtf8(card.Name)))) << card.Name;
    }
    TShownCards shown;
    // The remaining cards are shown by their own routines, so they need the hook to answer them
    // and to take pictures card-1 and card-2.
    AnswerCards(shown, [](QDialog *w) { PressKey(w, Qt::Key_Escape); }, QStringLiteral("card-"));
    EXPECT_TRUE(QBNotDetectedCard());          // Esc: "Try again"
    QBAccessDeniedCard();
    EXPECT_EQ(shown.Titles, (QStringList{QStringLiteral("QuickBooks not detected"),
                                         QStringLiteral("QuickBooks is blocking Tavrel")}));
    // Without a prefix the hook takes no picture, as this card already has one.
    AnswerCards(shown, [](QDialog *w) { ClickButton(w, "CardLeftButton"); });
    EXPECT_FALSE(QBNotDetectedCard());         // "Exit Tavrel"
}
