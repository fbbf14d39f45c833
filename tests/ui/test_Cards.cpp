// The cards on the offscreen platform: the keys and buttons give the results each variant
// promises, the details box scrolls, the countdown counts only in front, the activity log hears
// what was offered and chosen, and every variant is drawn to a PNG for a person to look at.
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardPictures.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardTracking.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

// A name such as "ask" becomes cards/ask.png under TAVREL_ARTIFACT_DIR, or under artifacts in the
// current directory when that variable is unset. This only puts the path together; no folder is
// made here.
QString ArtifactPath(const QString &name)
{
    const QString root = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("artifacts")));
    return QDir(root).filePath(QStringLiteral("cards/") + name + QStringLiteral(".png"));
}

// Answers every card by running it modally and pressing a key (or clicking a named button) once
// it is up. The card is built, laid out and shown for real.
void AnswerWith(std::function<void(QDialog *)> act)
{
    // The hook stays installed until the next SetCardAnswerHook, so one call answers any number of
    // cards in a row. It outlives this function, which is why act is captured by value.
    SetCardAnswerHook([act](const TCardShowing &card) -> std::optional<int> {
        QDialog *window = card.Window;
        // The zero timer holds act back until an event loop runs, which is the card's own modal
        // loop. With the window as context, the timer is dropped if the window goes first.
        QTimer::singleShot(0, window, [window, act] { act(window); });
        // No value means the hook has not answered, so the result has to come from the running
        // card. A hook that returns a number answers at once, as several tests below do.
        return std::nullopt;
    });
}

void AnswerWithKey(Qt::Key key)
{
    // The key goes to the dialog itself, not to its focus widget, so a focused button does not get
    // it first. EnterPressesTheButtonWithTheFocusRing tests the other path.
    AnswerWith([key](QDialog *w) { QTest::keyClick(w, key); });
}

// The hook keeps the bare pointer and reads it when a card comes up, so objectName must live that
// long; string literals do.
void AnswerByClicking(const char *objectName)
{
    AnswerWith([objectName](QDialog *w) {
        auto *button = w->findChild<QAbstractButton *>(QString::fromLatin1(objectName));
        ASSERT_NE(button, nullptr) << objectName;
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

// What the activity log would have heard.
class TFakeActivity : public ICardActivity
{
public:
    struct TShown
    {
        QString Key, Title, Icon;
        QStringList Offered;
    };
    // Shown gets its entry when a card comes up and Closed when it ends, so for recorded cards
    // that have ended the same index in both means the same card.
    QList<TShown> Shown;
    QStringList Closed;
    QStringList Events;   // "CAT act target"

    QObject *CardShown(QWidget *window, const QString &key, const QString &title, const QString &icon,
                       const QStringList &offered) override
    {
        Shown.append({key, title, icon, offered});
        // The window owns this handle and deletes it along with itself, so the fake keeps no
        // pointer to it.
        return new QObject(window);
    }
    void HookCardButton(QObject *, QAbstractButton *) override {}
    void CardClosed(QObject *, const QString &chosen) override { Closed << chosen; }
    // The detail pairs, the extra text and the number are dropped, so that a test can compare an
    // event with one plain string.
    void Log(const QString &cat, const QString &act, const QString &target, const QList<QPair<QString, QVariant>> &,
             const QString &, qint64) override
    {
        Events << cat + QLatin1Char(' ') + act + QLatin1Char(' ') + target;
    }
};

// GoogleTest builds a new fixture for each test, so Activity and Opened start empty. The hooks and
// the ReadyCard settings are global and would leak into the next test, hence the resets in
// TearDown.
class CardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed work area keeps card sizes and positions from depending on the screen of the
        // machine that runs the tests.
        SetWorkAreaOverride(QRect(0, 0, 1280, 1000));
        // The cards get a plain pointer to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        SetCardActivity(&Activity);
        SetUrlOpener([this](const QString &url) { Opened << url; });
    }
    void TearDown() override
    {
        // Many hooks capture locals of the test body by reference. Those are gone by now, so a
        // card shown with an old hook would write to dead variables.
        SetCardAnswerHook({});
        SetCardActivity(nullptr);
        SetWorkAreaOverride(std::nullopt);
        SetUrlOpener({});
        SetExitPendingCheck({});
        SetCardForegroundCheck({});
        ReadyCardShowDest = false;
        ReadyCardDestIsQBO = false;
        ClearReadyCardDestination();
    }

    TFakeActivity Activity;
    QStringList Opened;
};

} // namespace

TEST_F(CardsTest, EveryNamedPictureIsEmbedded)
{
    for (const char *name : {"TVWARN", "TVINFO", "TVDONE", "TVTRASH", "TVQUESTION", "TVTWICE", "TVBYE", "TVBYEPENDING",
                             "TVLOCKED", "TVFIND", "TVACCOUNT", "TVACCTBANK", "TVDISCONNECT", "TVPAUSE", "QBLOGO44"}) {
        EXPECT_TRUE(CardPictureExists(QString::fromLatin1(name))) << name;
        // Being listed is not enough: the picture must also load and scale to a usable image at
        // 170 by 170.
        EXPECT_FALSE(CardPicture(QString::fromLatin1(name), {170, 170}).isNull()) << name;
    }
    EXPECT_FALSE(CardPictureExists(QStringLiteral("TVNOSUCH")));
    // TVINFO itself exists, so this shows that a name with a path in it is not resolved to the
    // picture behind it.
    EXPECT_FALSE(CardPictureExists(QStringLiteral("../TVINFO")));
}

TEST_F(CardsTest, EnterAndEscOnEveryVariant)
{
    // Enter on the card itself (no button under it) answers 1 and Esc 2 on every card built by
    // ShowCard, whatever the buttons carry.
    AnswerWithKey(Qt::Key_Return);
    EXPECT_TRUE(AskCard("Save?", {}, "Save it?", "Save", "Cancel"));
    EXPECT_FALSE(ConfirmCard("Delete client?", {}, "Gone for good.", "Delete", "Cancel"));  // 1 is not Yes (6)
    // ChoiceCard does not hand back the dialog's number. Enter's 1 comes out as 2, the value of
    // the third button, "Keep both"; Esc's 2 comes out as 0, the same as Cancel.
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 2);
    EXPECT_EQ(AlreadyOpenCard(), 1);
    EXPECT_TRUE(ConfirmExit());
    EXPECT_TRUE(CloudDownCard());

    AnswerWithKey(Qt::Key_Escape);
    EXPECT_FALSE(AskCard("Save?", {}, "Save it?", "Save", "Cancel"));
    EXPECT_FALSE(ConfirmCard("Delete client?", {}, "Gone for good.", "Delete", "Cancel"));
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 0);
    // AlreadyOpenCard, unlike the others here, passes the dialog's own number through: 1 for
    // Enter, 2 for Esc.
    EXPECT_EQ(AlreadyOpenCard(), 2);
    EXPECT_FALSE(ConfirmExit());
    EXPECT_FALSE(CloudDownCard());
}

// Keys as the keyboard sends them: to the card's focused control. Tab moves the focus ring along
// the buttons; Enter then presses the button that shows it, whichever result it carries.
TEST_F(CardsTest, EnterPressesTheButtonWithTheFocusRing)
{
    QString ringOn;
    // Returns nothing itself: it installs the hook, and the next card shown does the tabbing.
    // ringOn is therefore filled only after that card has run.
    const auto tabsThenEnter = [&ringOn](int tabs) {
        AnswerWith([&ringOn, tabs](QDialog *w) {
            // The focus widget is asked for anew on each round, because the Tab before has moved
            // it.
            for (int i = 0; i < tabs; ++i)
                QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
            // The caption is read before Enter, while the card is still open. If the focus is not
            // on a button the cast gives null, ringOn becomes empty and the caption check fails.
            auto *focused = qobject_cast<QAbstractButton *>(w->focusWidget());
            ringOn = focused ? focused->text() : QString();
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        });
    };
    const auto deleteCard = [] {
        return ConfirmCard("Delete pending transactions?", "This cancels the current statement and closes Tavrel",
                           "Every pending transaction in the queue will be deleted.", "Delete everything",
                           "Keep working");
    };
    // With no Tab the ring is on the button that keeps the data, so a hasty Enter deletes nothing.
    // One Tab moves it to "Delete everything", whose result makes ConfirmCard return true.
    tabsThenEnter(0);
    EXPECT_FALSE(deleteCard());
    EXPECT_EQ(ringOn, QStringLiteral("Keep working"));
    tabsThenEnter(1);
    EXPECT_TRUE(deleteCard()) << "Enter ran the other button while the ring was on " << ringOn.toStdString();
    EXPECT_EQ(ringOn, QStringLiteral("Delete everything"));

    tabsThenEnter(1);
    EXPECT_FALSE(AskCard("Save?", {}, "Save it?", "Save", "Cancel"));
    EXPECT_EQ(ringOn, QStringLiteral("Cancel"));
    // The card opens with the focus on "Keep both", as ThreeButtonCardLooksAsPromised checks, so
    // it takes two Tabs to reach Cancel, and Enter there gives Cancel's 0.
    tabsThenEnter(2);
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 0);
    EXPECT_EQ(ringOn, QStringLiteral("Cancel"));

    // The exit card opens on "Stay": Esc pressed on a window and then Enter keeps the program, with
    // something pending and without; Tab reaches "Exit Tavrel".
    for (const bool pending : {true, false}) {
        SetExitPendingCheck([pending] { return pending; });
        // Enter sent to the card itself makes ConfirmExit true in EnterAndEscOnEveryVariant. Here
        // it goes to the focused "Stay" and must give false, so where the key is sent decides the
        // answer.
        tabsThenEnter(0);
        EXPECT_FALSE(ConfirmExit()) << "pending " << pending;
        EXPECT_EQ(ringOn, QStringLiteral("Stay"));
        tabsThenEnter(1);
        EXPECT_TRUE(ConfirmExit()) << "pending " << pending;
        EXPECT_EQ(ringOn, QStringLiteral("Exit Tavrel"));
    }
}

TEST_F(CardsTest, ButtonsGiveTheirResults)
{
    AnswerByClicking("CardLeftButton");
    EXPECT_TRUE(ConfirmCard("Delete client?", {}, "Gone for good.", "Delete", "Cancel"));
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 1);
    // On an AskCard the left button is the one that declines, so the same click that confirms a
    // ConfirmCard gives false here.
    EXPECT_FALSE(AskCard("Save?", {}, "Save it?", "Save", "Cancel"));
    AnswerByClicking("CardRightButton");
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 0);
    // Together with the two clicks above this fixes ChoiceCard's values: left 1, right 0, third 2.
    AnswerByClicking("CardThirdButton");
    EXPECT_EQ(ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both"), 2);
}

TEST_F(CardsTest, ActivityHearsOfferedAndChosen)
{
    AnswerByClicking("CardLeftButton");
    ConfirmCard("Delete client?", {}, "Gone.", "Delete", "Cancel", {}, {}, nullptr, "client_delete");
    AnswerWithKey(Qt::Key_Return);
    ConfirmCard("Delete client?", {}, "Gone.", "Delete", "Cancel", {}, {}, nullptr, "client_delete");
    // ASSERT rather than EXPECT, because the lines below index into the list and would read past
    // its end if a card had not been recorded.
    ASSERT_EQ(Activity.Shown.size(), 2);
    EXPECT_EQ(Activity.Shown[0].Key, QStringLiteral("client_delete"));
    // The call names no picture, so the trash can is ConfirmCard's own default.
    EXPECT_EQ(Activity.Shown[0].Icon, QStringLiteral("TVTRASH"));
    EXPECT_EQ(Activity.Shown[0].Offered, (QStringList{"Delete", "Cancel"}));
    // Enter gives 1, which no button of a confirmation carries: nothing was chosen.
    EXPECT_EQ(Activity.Closed, (QStringList{"Delete", QString()}));
}

TEST_F(CardsTest, ThreeButtonCardLooksAsPromised)
{
    // The card is already built and laid out when the hook gets it, so its look can be checked
    // right here. Returning 2 then answers it without a key or a click.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        QWidget *w = card.Window;
        EXPECT_EQ(w->width(), 760);
        auto *right = w->findChild<TCardButton *>(QStringLiteral("CardRightButton"));
        auto *third = w->findChild<TCardButton *>(QStringLiteral("CardThirdButton"));
        EXPECT_EQ(right->Color(), CardColors::SecondaryButton);
        EXPECT_EQ(third->Color(), CardColors::Brand);
        // The focus and the brand colour sit on the same button, so the one that stands out is
        // also the one Enter presses.
        EXPECT_EQ(w->focusWidget(), third);
        return 2;
    });
    ChoiceCard("Rules exist", {}, "Replace them?", "Replace", "Cancel", "Keep both");
}

TEST_F(CardsTest, CloudDownStatusButtonKeepsTheCardOpen)
{
    AnswerWith([](QDialog *w) {
        // The click must open the status page and leave the card up. A card that closed on it
        // would fail the visibility check on the next line.
        QTest::mouseClick(w->findChild<QAbstractButton *>(QStringLiteral("StatusButton")), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        w->close();   // the window's close box
    });
    EXPECT_FALSE(CloudDownCard(QStringLiteral("to load the clients")));
    // The fixture's opener collects addresses instead of starting a browser. Comparing the whole
    // list also proves that the page was opened exactly once.
    EXPECT_EQ(Opened, QStringList{StatusPageUrl()});
    EXPECT_TRUE(Activity.Shown.isEmpty());   // not recorded in the activity log
}

TEST_F(CardsTest, ConfirmExitWordingFollowsThePendingHook)
{
    QString subtitle;
    SetCardAnswerHook([&subtitle](const TCardShowing &card) -> std::optional<int> {
        subtitle = card.Window->findChild<TCardLabel *>(QStringLiteral("CardSubtitle"))->Caption();
        return 2;   // "Stay"
    });
    SetExitPendingCheck([] { return false; });
    EXPECT_FALSE(ConfirmExit());
    EXPECT_EQ(subtitle, QStringLiteral("Everything is sent"));
    EXPECT_EQ(Activity.Shown.last().Icon, QStringLiteral("TVBYE"));
    // A check that throws must not stop the exit card. ConfirmExit swallows the exception and
    // falls back to the wording and picture for pending work, the cautious choice when the state
    // is unknown.
    SetExitPendingCheck([]() -> bool { throw std::runtime_error("screens gone"); });
    ConfirmExit();
    EXPECT_EQ(subtitle, QStringLiteral("Anything pending stays saved"));
    EXPECT_EQ(Activity.Shown.last().Icon, QStringLiteral("TVBYEPENDING"));
}

TEST_F(CardsTest, HeadsUpIsANoteWithOneButtonAndThePictureItsWordsCallFor)
{
    // Filled while the card is open and checked after HeadsUpCard has returned, when the widgets
    // can no longer be relied on. Each run assigns all the fields, so nothing carries over from
    // the case before.
    struct TSeen
    {
        QString Title, Body, Button, Picture;
        bool Left = false;
    } seen;
    AnswerWith([&seen](QDialog *w) {
        seen.Title = w->findChild<TCardLabel *>(QStringLiteral("CardTitle"))->Caption();
        seen.Body = w->findChild<TCardLabel *>(QStringLiteral("CardText"))->Caption();
        seen.Button = w->findChild<TCardButton *>(QStringLiteral("CardRightButton"))->text();
        seen.Left = w->findChild<TCardButton *>(QStringLiteral("CardLeftButton")) != nullptr;
        seen.Picture = w->findChild<TCardImage *>(QStringLiteral("CardPicture"))->ResourceName();
        QTest::keyClick(w, Qt::Key_Return);
    });
    // The text is all that HeadsUpCard is given, so the picture has to come from its wording. The
    // last row has neither a warning nor a success in it and gets the plain information picture.
    const struct
    {
        const char *Text;
        const char *Picture;
    } cases[] = {
        {"The statement for March is already in the queue.", "TVWARN"},
        {"Every line of this statement was copied.", "TVDONE"},
        {"Tavrel checks for new statements every morning.", "TVINFO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        HeadsUpCard(QString::fromUtf8(c.Text));
        EXPECT_EQ(seen.Title, QStringLiteral("Heads up"));
        EXPECT_EQ(seen.Body, QString::fromUtf8(c.Text));
        EXPECT_EQ(seen.Button, QStringLiteral("Got it"));
        EXPECT_FALSE(seen.Left);
        EXPECT_EQ(seen.Picture, QString::fromLatin1(c.Picture));
    }
}

TEST_F(CardsTest, UnknownPictureFallsBackInsteadOfFailing)
{
    QString shown;
    SetCardAnswerHook([&shown](const TCardShowing &card) -> std::optional<int> {
        // ResourceName tells which picture the widget really uses, not which was asked for, so the
        // fallback can be seen here.
        shown = card.Window->findChild<TCardImage *>(QStringLiteral("CardPicture"))->ResourceName();
        return 1;
    });
    EXPECT_EQ(ShowCard("T", {}, "B", {}, "OK", 0, 1, Qt::black, "TVNOSUCH", {}, nullptr, {}), 1);
    EXPECT_EQ(shown, QStringLiteral("TVINFO"));
}

// The work area ends above the dock: only a band across its lower half comes off it.
TEST(WorkArea, EndsAboveTheDock)
{
    const QRect area(0, 0, 1600, 1000);
    // A band counts when it overlaps the area in the lower half, and the area then ends at the
    // band's top: a band from y 840 leaves a height of 840. The second band runs to 1060, past the
    // area's 1000, and still cuts at its top, 900. The last one starts at x 1700, beyond the
    // area's 1600, so nothing is cut.
    const struct
    {
        const char *Name;
        QRect Band, Area;
    } cases[] = {{"dock at the foot", QRect(300, 840, 1000, 160), QRect(0, 0, 1600, 840)},
                 {"dock reaching below the area", QRect(300, 900, 1000, 160), QRect(0, 0, 1600, 900)},
                 {"bar at the top", QRect(0, 0, 1600, 60), area},
                 {"no dock", QRect(), area},
                 {"dock on another screen", QRect(1700, 840, 1000, 160), area}};
    for (const auto &c : cases)
        EXPECT_EQ(WorkAreaWithoutBand(area, c.Band), c.Area) << c.Name;
}

// A tall card (an error with a long list of details) stays clear of the dock along the screen's
// foot; it once reached over it.
TEST_F(CardsTest, ATallCardLeavesTheDockInSight)
{
    // Fits the fixture's work area of 1280 by 1000: the dock fills its last 140 pixels, from y 860
    // to the foot.
    const QRect dock(340, 860, 600, 140);
    SetWorkAreaBandHook([dock] { return dock; });
    // TearDown does not reset this hook, so the guard does. It also runs when the ASSERT below
    // leaves the test early, and it keeps the dock out of later tests.
    const auto unhook = qScopeGuard([] { SetWorkAreaBandHook({}); });
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << QStringLiteral("Line %1 was not sent").arg(i);
    QRect frame;
    AnswerWith([&frame](QDialog *w) {
        // Taken before done() closes the card, and with the window frame included, since a frame
        // could reach over the dock too.
        frame = w->frameGeometry();
        w->done(1);
    });
    ShowCard("The send stopped", {}, "QuickBooks refused these lines:", {}, "OK", 0, 1, Qt::black, "TVWARN",
             lines.join(QStringLiteral("\r\n")), nullptr, {});
    // A frame that was never set is an invalid rectangle, which intersects nothing. Without this
    // check the next line would pass even if no card had come up.
    ASSERT_TRUE(frame.isValid());
    EXPECT_FALSE(frame.intersects(dock)) << "the card reaches over the dock: " << frame.y() << " + " << frame.height();
}

TEST_F(CardsTest, DetailsBoxScrollsSixtyPixelsPerNotch)
{
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << QStringLiteral("Line %1 of the details").arg(i);
    // Lower than the fixture's 1000, so that 80 lines cannot fit and the box has something to
    // scroll.
    SetWorkAreaOverride(QRect(0, 0, 1280, 640));
    // No scroll bar here starts at -1, so a card that never ran cannot be mistaken for one that
    // stayed at the top.
    int before = -1;
    int after = -1;
    int maximum = 0;
    int boxHeight = 0;
    AnswerWith([&](QDialog *w) {
        auto *scroll = w->findChild<QScrollArea *>(QStringLiteral("CardDetailsScroll"));
        ASSERT_NE(scroll, nullptr);
        boxHeight = w->findChild<QWidget *>(QStringLiteral("CardDetails"))->height();
        QScrollBar *bar = scroll->verticalScrollBar();
        maximum = bar->maximum();
        before = bar->value();
        // One notch down, over the card's text rather than the box: the card scrolls the box.
        QWidget *text = w->findChild<QWidget *>(QStringLiteral("CardText"));
        // Qt gives wheel turns in eighths of a degree, and 120 is one notch of a common mouse; the
        // minus sign turns it towards the user, which scrolls down. The pixel delta stays empty,
        // so the angle alone decides the distance.
        QWheelEvent wheel(QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the bar's new value can be read
        // straight away.
        QApplication::sendEvent(text, &wheel);
        after = bar->value();
        w->done(1);
    });
    ShowCard("Import finished", "With notes", "These lines were skipped:", {}, "OK", 0, 1, Qt::black, "TVINFO",
             lines.join(QStringLiteral("\r\n")), nullptr, {});
    EXPECT_GE(boxHeight, 140);
    EXPECT_GT(maximum, 0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 60);
}

TEST_F(CardsTest, InputCardCutsKeepsAndTrims)
{
    // Sixteen characters against a limit of 10: the box opens with "Hello Worl" and the limit note
    // showing. One Backspace leaves nine, "Hello Wor", and the note goes away.
    QString value = QStringLiteral("Hello World Wide");
    // Both flags start at the opposite of what is expected, so they fail the test if the card
    // never runs.
    bool noteAtStart = false;
    bool noteAfterDelete = true;
    AnswerWith([&](QDialog *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("CardEdit"));
        auto *note = w->findChild<QWidget *>(QStringLiteral("CardLimitNote"));
        EXPECT_EQ(edit->text(), QStringLiteral("Hello Worl"));
        noteAtStart = note->isVisible();
        // Puts the cursor at the end and drops any selection, so that Backspace takes exactly one
        // character.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        noteAfterDelete = note->isVisible();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(InputCard("Rule name", "Name the rule:", value, 10));
    EXPECT_TRUE(noteAtStart);
    EXPECT_FALSE(noteAfterDelete);
    EXPECT_EQ(value, QStringLiteral("Hello Wor"));

    AnswerWith([](QDialog *w) {
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("CardEdit")), QStringLiteral("changed"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    value = QStringLiteral("kept");
    // InputCard writes to value only when it is accepted: the typed text is thrown away on Esc and
    // the caller's string stays as it was.
    EXPECT_FALSE(InputCard("Rule name", "Name the rule:", value));
    EXPECT_EQ(value, QStringLiteral("kept"));
}

TEST_F(CardsTest, FindCardAsksAgainUntilSomethingMatches)
{
    int shows = 0;
    QString findNote;
    bool findEnabled = true;
    // Called once for each showing, so shows tells the first round from the second. The first
    // enters a date without a match, the second one with three.
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        ++shows;
        auto *edit = card.Window->findChild<QLineEdit *>(QStringLiteral("CardEdit"));
        auto *find = card.Window->findChild<QAbstractButton *>(QStringLiteral("CardFindButton"));
        if (shows == 1) {
            edit->setText(QStringLiteral("0701"));   // the mask puts the slash in
            findNote = card.Window->findChild<TCardLabel *>(QStringLiteral("CardFindNote"))->Caption();
            findEnabled = find->isEnabled();
            // The Find button is disabled at this point, yet the answer 1 still reaches FindCard,
            // which therefore has to check the match count itself before it accepts.
            return 1;   // Enter with no match: shown again
        }
        edit->setText(QStringLiteral("0630"));
        return 1;
    });
    QString value;
    // The callback gives the number of matching lines. It sees the text with the slash already in
    // it, so it compares with "06/30" and not with the typed "0630".
    const bool found = FindCard(TFindKind::fkDate, "Find by date", "Month and day:",
                                [](const QString &v) { return v == QStringLiteral("06/30") ? 3 : 0; }, value);
    EXPECT_TRUE(found);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(value, QStringLiteral("06/30"));
    EXPECT_EQ(findNote, QStringLiteral("No line on 07/01 in this statement."));
    EXPECT_FALSE(findEnabled);
}

TEST_F(CardsTest, FindCardRefusesLettersInAmounts)
{
    AnswerWith([](QDialog *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("CardEdit"));
        // Only the letter is refused. The digits and the comma around it go in, so "12a,5" ends up
        // as "12,5".
        QTest::keyClicks(edit, QStringLiteral("12a,5"));
        EXPECT_EQ(edit->text(), QStringLiteral("12,5"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The callback reports a match for whatever it is given, so the false here can only come from
    // Esc.
    QString value;
    EXPECT_FALSE(FindCard(TFindKind::fkAmount, "Find by amount", "Amount:", [](const QString &) { return 1; }, value));
}

TEST_F(CardsTest, CountdownCountsOnlyInFront)
{
    // The label is a child of the window and is declared after it, so it is destroyed first. In
    // the other order the window would delete a label that lives on the stack.
    TCardWindow window;
    TCardLabel label(&window);
    TCountdownState state(&window, &label, 2);
    bool front = false;
    // front is captured by reference, so changing it below changes what the next Tick is told.
    // Tick is called by hand, and no real seconds have to pass.
    SetCardForegroundCheck([&front](const QWidget *) { return front; });
    state.Tick();
    EXPECT_EQ(state.Seconds(), 2);   // behind another window: paused
    front = true;
    state.Tick();
    EXPECT_EQ(state.Seconds(), 1);
    EXPECT_EQ(label.Caption(), QStringLiteral("Sending to QuickBooks automatically in 1 second..."));
    // The step to zero also ends the card: the countdown closes the window with 102, its result
    // for sending.
    state.Tick();
    EXPECT_EQ(state.Seconds(), 0);
    EXPECT_EQ(window.result(), 102);
}

TEST_F(CardsTest, ReadyToSendAutopilotSendsAndIsLogged)
{
    SetCardForegroundCheck([](const QWidget *) { return true; });
    // With no answer from the hook and no key pressed, the card runs for real until its 1-second
    // countdown ends it.
    SetCardAnswerHook([](const TCardShowing &) { return std::optional<int>(); });   // nobody answers
    EXPECT_FALSE(ReadyToSendCard(1, {}, nullptr));                                   // false = send
    EXPECT_TRUE(Activity.Events.contains(QStringLiteral("CHOICE autopilot Sent by the autopilot countdown")));
    // The countdown is logged as if the button had been pressed, so the close entry carries the
    // caption of the send button.
    EXPECT_EQ(Activity.Closed.last(), QStringLiteral("Send to QuickBooks"));
}

TEST_F(CardsTest, ReadyToSendWaitsWhileBehindAndKeysAnswerByHand)
{
    // The 1-second countdown asks twice whether the card is in front, and is told no both times:
    // past its time, the card is still open; then Enter goes to the focused "Review transactions".
    int asked = 0;
    bool stillOpen = false;
    SetCardForegroundCheck([&asked, &stillOpen](const QWidget *card) {
        // Exactly 2, not 2 or more: further ticks may ask again before the key arrives, and they
        // must not queue a second Enter.
        if (++asked == 2) {
            auto *w = const_cast<QWidget *>(card->window());
            stillOpen = w->isVisible();
            // Queued rather than sent at once, so that the card does not close while the countdown
            // is still inside this check.
            QTimer::singleShot(0, w, [w] { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); });
        }
        return false;
    });
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return std::nullopt; });
    EXPECT_TRUE(ReadyToSendCard(1, {}, nullptr));
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(stillOpen);

    // A countdown of 0 means there is none, so the click alone makes the card return false, which
    // is send. Esc below, with 5 seconds on the clock, returns true like "Review transactions".
    AnswerByClicking("CardSendButton");
    EXPECT_FALSE(ReadyToSendCard(0, {}, nullptr));
    AnswerWithKey(Qt::Key_Escape);
    EXPECT_TRUE(ReadyToSendCard(5, {}, nullptr));
    for (const QString &e : Activity.Events)
        EXPECT_FALSE(e.contains(QStringLiteral("autopilot"))) << e.toStdString();
}

TEST_F(CardsTest, ReadyToSendHeightWithoutCountdown)
{
    QList<int> heights;
    SetCardAnswerHook([&heights](const TCardShowing &card) -> std::optional<int> {
        heights << card.Window->height();
        EXPECT_TRUE(card.Window->findChild<TCardLabel *>(QStringLiteral("CardStatus"))->Caption().isEmpty());
        return 101;
    });
    ReadyToSendCard(0, {}, nullptr);
    ReadyCardShowDest = true;
    ReadyToSendCard(0, {}, nullptr);
    // Showing the destination makes the card 20 pixels taller: 292 without it, 312 with it.
    EXPECT_EQ(heights, (QList<int>{292, 312}));
}

TEST_F(CardsTest, PictureOfEveryVariant)
{
    // Writes each card as it looks under the build folder (artifacts/cards/) for a person to check.
    QString name;
    SetCardAnswerHook([&name](const TCardShowing &card) -> std::optional<int> {
        // The hook runs before the card is on screen. It has to be shown and its pending events
        // handled first, so that the picture has the final layout.
        card.Window->show();
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPath(name)));
        return 2;
    });
    // Sets the file name for the next card. It must be called before each one, or that card
    // overwrites the picture of the one before.
    auto as = [&name](const char *n) { name = QString::fromLatin1(n); };

    as("inform_done");
    InformCard("Rules copied", "12 rules are now in Harbor Dental", "All 12 rules were copied to Harbor Dental.\r\n\r\n"
               "They apply to the next statement you review.", "Got it");
    as("inform_warn_details");
    InformCard("Some lines were skipped", {}, "<b>3 lines</b> could not be read from the file. The rest was imported.",
               "OK", {}, "<font color=\"#262626\">06/02  COFFEE HOUSE  $4.50<br>06/07  FUEL STOP  $38.10<br>"
               "06/12  HARDWARE &#38; CO  $112.00</font>");
    as("ask");
    AskCard("Send the statement?", "Harbor Dental · June 2025", "Send the reviewed statement to QuickBooks now?",
            "Send", "Not yet");
    as("confirm_delete");
    ConfirmCard("Delete client?", "Harbor Dental", "The client, its rules and its statement history are removed. "
                "This cannot be undone.", "Delete", "Cancel");
    as("choice");
    ChoiceCard("Rules already exist", "Harbor Dental has 40 rules", "Replace them with the copied rules, or keep both "
               "sets?", "Replace", "Cancel", "Keep both");
    as("cloud_down");
    CloudDownCard(QStringLiteral("to load your clients"));
    as("exit_pending");
    // No pending check is installed yet, so this is the card as it looks by default; the check set
    // below gives the other wording.
    ConfirmExit();
    as("exit_done");
    SetExitPendingCheck([] { return false; });
    ConfirmExit();
    as("already_open");
    AlreadyOpenCard();
    as("input");
    // At 42 characters this is over the limit of 30 passed below, so the picture shows the text
    // cut to "Office supplies and postage fo".
    QString value = QStringLiteral("Office supplies and postage for the branch");
    InputCard("Name the rule", "The name shows in the rule list and in reports.", value, 30);
    as("find");
    FindCard(TFindKind::fkWords, "Find lines", "Type words from the description:", [](const QString &) { return 4; },
             value = QStringLiteral("coffee"));
    as("ready");
    ReadyToSendCard(10, {}, nullptr);
    as("ready_dest");
    ReadyCardShowDest = true;
    ReadyCardDestIsQBO = true;
    ReadyCardDestAccount = QStringLiteral("Chase Checking 4411");
    // The link text is made of two parts divided by the character with code 1.
    ReadyCardDestLink = QStringLiteral("CHASE 4411") + QChar(1) + QStringLiteral("on 3/4/2025");
    ReadyToSendCard(0, {}, nullptr);
    SUCCEED();
}
