// Cards as the activity log records them: each card shown once, then answered by Enter, Esc, a
// click or the window's close box, each answer recorded once with how it was given.
#include "uCardActivityAdapter.h"
#include "uCardTestHook.h"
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

std::vector<TActRec> TakeQueue()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

QJsonObject Details(const TActRec &rec)
{
    return QJsonDocument::fromJson(rec.Details.toUtf8()).object();
}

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
        SetCardAnswerHook({});
        SetCardActivity(nullptr);
        ResetActivityForTests();
    }
};

TEST_F(CardActivityTest, EachAnswerIsRecordedOnceWithHowItWasGiven)
{
    struct TCase
    {
        const char *Name;
        std::function<void(QDialog *)> Answer;
        const char *Act;
        const char *Chosen;   // "chosen" for card_button, "taken" for card_closed
        const char *How;
        const char *Result;
    };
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
        SetCardAnswerHook([answer](const TCardShowing &card) -> std::optional<int> {
            QDialog *window = card.Window;
            QTimer::singleShot(0, window, [window, answer] { answer(window); });
            return std::nullopt;
        });
        ShowCard(QStringLiteral("Send the statements?"), QString(), QStringLiteral("Three statements are ready."),
                 QStringLiteral("Not now"), QStringLiteral("Send now"), CardResult::Cancel, CardResult::Ok,
                 QColor(0x00, 0x2D, 0xA5), QStringLiteral("TVWARN"), QString(), nullptr, QString());

        const std::vector<TActRec> events = TakeQueue();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].Act, QStringLiteral("card_shown"));
        const QJsonObject shown = Details(events[0]);
        EXPECT_EQ(shown.value(QLatin1String("card")).toString(), QStringLiteral("send_the_statements"));
        EXPECT_EQ(shown.value(QLatin1String("offered")).toArray(),
                  (QJsonArray{QStringLiteral("Not now"), QStringLiteral("Send now")}));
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
        EXPECT_GE(answered.Ms, 0);
    }
}

TEST_F(CardActivityTest, NothingIsTrackedWhileActivityIsOff)
{
    ActSetEnabled(false);
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Ok; });
    ShowCard(QStringLiteral("Saved"), QString(), QStringLiteral("Done."), QString(), QStringLiteral("OK"), 0,
             CardResult::Ok, QColor(0x00, 0x2D, 0xA5), QStringLiteral("TVINFO"), QString(), nullptr, QString());
    EXPECT_TRUE(TakeQueue().empty());
}

} // namespace
