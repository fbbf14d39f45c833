// Cards as the activity log records them: each card shown once, then answered by Enter, Esc, a
// click or the window's close box, each answer recorded once with how it was given.
#include "uCardActivityAdapter.h"
#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardTracking.h"
#include "uCardWidgets.h"
#include "uMessageCard.h"

#include "activity/uActivity.h"

#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Takes the queued records out, so a loop that shows several cards starts each case with an empty
// queue and can check fixed indexes. The queue's lock is held around the call to
// ActTakeQueueLocked. The count it returns in dropped is not checked here.
std::vector<TActRec> TakeQueue()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

// Text that is not a JSON object gives an empty object, and a missing member then reads as an
// empty string. A wrong record therefore shows up as a failed comparison, not as a crash.
QJsonObject Details(const TActRec &rec)
{
    return QJsonDocument::fromJson(rec.Details.toUtf8()).object();
}

// One way of answering a card and what the log then records of the answer.
struct TCase
{
    // Names the case in failure output. The second test also reads it: a name starting with "copy"
    // means the copy button was clicked once.
    const char *Name;
    // Runs from a zero timer inside the card's own event loop, with the open window as its
    // argument.
    std::function<void(QDialog *)> Answer;
    const char *Act;
    const char *Chosen;   // "chosen" for card_button, "taken" for card_closed
    const char *How;
    const char *Result;
};

// The answer hook, the adapter and the activity state outlive a single test, so the fixture sets
// them up and clears them around the test body.
class CardActivityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetActivityForTests();
        SetCardActivity(&CardActivityAdapter());
    }
    void TearDown() override
    {
        // The hook goes before the adapter and the final reset, so no scripted answer is left for
        // a card shown by a later test.
        SetCardAnswerHook({});
        SetCardActivity(nullptr);
        ResetActivityForTests();
    }
};

TEST_F(CardActivityTest, EachAnswerIsRecordedOnceWithHowItWasGiven)
{
    // Enter stands for the right button, which returns Ok, and Esc for the left one, which returns
    // Cancel. Both still count as a pressed button with result "ok"; the "how" member tells them
    // apart from a click.
    const TCase cases[] = {
        {"enter", [](QDialog *w) { QTest::keyClick(w, Qt::Key_Return); }, "card_button", "Send now", "enter", "ok"},
        {"esc", [](QDialog *w) { QTest::keyClick(w, Qt::Key_Escape); }, "card_button", "Not now", "esc", "ok"},
        {"click",
         [](QDialog *w) {
             QTest::mouseClick(w->findChild<QAbstractButton *>(QStringLiteral("CardLeftButton")), Qt::LeftButton);
         },
         "card_button", "Not now", "click", "ok"},
        // The close box answers Cancel, which the left button also returns: taken, but no choice.
        {"close box", [](QDialog *w) { w->close(); }, "card_closed", "Not now", "x", "cancel"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto answer = c.Answer;
        // Returning nullopt leaves the card to run and be answered through its window. The hook is
        // called before that, so it can do no more than schedule the answer.
        SetCardAnswerHook([answer](const TCardShowing &card) -> std::optional<int> {
            QDialog *window = card.Window;
            // A zero timer fires once the card's event loop runs, after this hook has returned.
            // With window as the context object, the call is dropped if the window is destroyed
            // first.
            QTimer::singleShot(0, window, [window, answer] { answer(window); });
            return std::nullopt;
        });
        ShowCard(QStringLiteral("Send the statements?"), QString(), QStringLiteral("Three statements are ready."),
                 QStringLiteral("Not now"), QStringLiteral("Send now"), CardResult::Cancel, CardResult::Ok,
                 QColor(0x00, 0x2D, 0xA5), QStringLiteral("TVWARN"), QString(), nullptr, QString());

        const std::vector<TActRec> events = TakeQueue();
        // ASSERT, not EXPECT, because the indexes below would run past the end of a shorter list.
        // It leaves the whole test, so the remaining cases do not run after a failure here.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].Act, QStringLiteral("card_shown"));
        const QJsonObject shown = Details(events[0]);
        // The card's key is expected to come from its title: "Send the statements?" becomes lower
        // case, with underscores for spaces and without the question mark.
        EXPECT_EQ(shown.value(QLatin1String("card")).toString(), QStringLiteral("send_the_statements"));
        EXPECT_EQ(shown.value(QLatin1String("offered")).toArray(),
                  (QJsonArray{QStringLiteral("Not now"), QStringLiteral("Send now")}));
        // ShowCard for this card also leaves an ERROR record between the shown and the answered
        // one, which is why the answer is at index 2.
        EXPECT_EQ(events[1].Cat, QStringLiteral("ERROR"));
        EXPECT_EQ(events[1].Result, QStringLiteral("fail"));

        const TActRec &answered = events[2];
        EXPECT_EQ(answered.Cat, QStringLiteral("CHOICE"));
        EXPECT_EQ(answered.Act, QLatin1String(c.Act));
        EXPECT_EQ(answered.Result, QLatin1String(c.Result));
        EXPECT_EQ(answered.Target, QStringLiteral("Send the statements?"));
        const QJsonObject d = Details(answered);
        const char *member = QLatin1String(c.Act) == QLatin1String("card_button") ? "chosen" : "taken";
        EXPECT_EQ(d.value(QLatin1String(member)).toString(), QLatin1String(c.Chosen));
        EXPECT_EQ(d.value(QLatin1String("how")).toString(), QLatin1String(c.How));
        // The time taken varies from run to run, so the check is just that it is not negative.
        EXPECT_GE(answered.Ms, 0);
    }
}

// A card with a button of each kind: one that ends the card by its modal result, one whose own
// handler ends it, and one whose own handler leaves it open (it copies the details).
TEST_F(CardActivityTest, AClickIsTheAnswerOnlyWhenItEndsTheCard)
{
    // Finds the button by the object name given to it further down, so those names must match the
    // ones used in the cases.
    const auto click = [](QDialog *w, const char *name) {
        QTest::mouseClick(w->findChild<QAbstractButton *>(QLatin1String(name)), Qt::LeftButton);
    };
    const TCase cases[] = {
        {"modal result", [&](QDialog *w) { click(w, "send"); }, "card_button", "Send now", "click", "ok"},
        {"own handler that ends the card", [&](QDialog *w) { click(w, "retry"); }, "card_button", "Try again", "click",
         "ok"},
        {"copy, then Esc",
         [&](QDialog *w) {
             click(w, "copy");
             QTest::keyClick(w, Qt::Key_Escape);
         },
         "card_button", "Not now", "esc", "ok"},
        {"copy, then the close box",
         [&](QDialog *w) {
             click(w, "copy");
             w->close();
         },
         "card_closed", "", "x", "cancel"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QDialog window;
        // Declared inside the loop, so the count checked at the end belongs to one case.
        int copies = 0;
        auto *send = SetupCardButton(new TCardButton, &window, 10, 10, 120, 40, QStringLiteral("Send now"),
                                     CardColors::Brand, Qt::white);
        send->SetModalResult(CardResult::Ok);
        send->setObjectName(QStringLiteral("send"));
        // Ends the dialog from its own handler with 7, a value that the mapping after exec() turns
        // back into "Try again".
        auto *retry = SetupCardButton(new TCardButton, &window, 140, 10, 120, 40, QStringLiteral("Try again"),
                                      CardColors::Brand, Qt::white, [&window] { window.done(7); });
        retry->setObjectName(QStringLiteral("retry"));
        auto *copy = SetupCardButton(new TCardButton, &window, 270, 10, 120, 40, QStringLiteral("Copy details"),
                                     CardColors::SecondaryButton, CardColors::Text, [&copies] { ++copies; });
        copy->setObjectName(QStringLiteral("copy"));
        // A plain QDialog answers Esc with reject(), which is 0. The Esc case needs
        // CardResult::Cancel to be mapped to "Not now", and this key handling supplies it.
        new TBrandDlgKeys(&window, TBrandDlgKeys::TMode::KeyDown);
        // The returned object stands for this showing of the card: the buttons are hooked to it
        // and ActCardClosed gets it at the end.
        QObject *card = ActCardShown(&window, QStringLiteral("retry_card"), QStringLiteral("The upload stopped"), {},
                                     {QStringLiteral("Not now"), QStringLiteral("Send now"), QStringLiteral("Try again")});
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(send), static_cast<QAbstractButton *>(retry),
                                        static_cast<QAbstractButton *>(copy)})
            ActHookCardButton(card, button);
        const auto answer = c.Answer;
        QTimer::singleShot(0, &window, [&window, answer] { answer(&window); });
        const int result = window.exec();
        // Esc answers Cancel, which this card returns as "Not now"; the close box returns nothing.
        const QString returned = result == CardResult::Ok       ? QStringLiteral("Send now")
                               : result == 7                    ? QStringLiteral("Try again")
                               : result == CardResult::Cancel   ? QStringLiteral("Not now")
                                                                : QString();
        // Called after exec() has returned, since the caption depends on the result. For the close
        // box the caption is empty, and the record is card_closed with how "x".
        ActCardClosed(card, returned);

        const std::vector<TActRec> events = TakeQueue();
        // This test calls the tracking functions directly instead of ShowCard, so there are two
        // records: shown, then answered. A click on copy must not add a third.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].Act, QString::fromLatin1(c.Act));
        EXPECT_EQ(events[1].Result, QString::fromLatin1(c.Result));
        const QJsonObject d = Details(events[1]);
        const char *member = QLatin1String(c.Act) == QLatin1String("card_button") ? "chosen" : "taken";
        EXPECT_EQ(d.value(QLatin1String(member)).toString(), QString::fromLatin1(c.Chosen));
        EXPECT_EQ(d.value(QLatin1String("how")).toString(), QString::fromLatin1(c.How));
        // The button kept its own behaviour.
        EXPECT_EQ(copies, QLatin1String(c.Name).startsWith(QLatin1String("copy")) ? 1 : 0);
    }
}

TEST_F(CardActivityTest, NothingIsTrackedWhileActivityIsOff)
{
    ActSetEnabled(false);
    // Returning a result answers the card at once, so no window has to be driven here.
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Ok; });
    ShowCard(QStringLiteral("Saved"), QString(), QStringLiteral("Done."), QString(), QStringLiteral("OK"), 0,
             CardResult::Ok, QColor(0x00, 0x2D, 0xA5), QStringLiteral("TVINFO"), QString(), nullptr, QString());
    // The card was shown and answered with the adapter still set, so an empty queue comes from
    // activity being switched off.
    EXPECT_TRUE(TakeQueue().empty());
}

} // namespace
