// The review's account read waits on a worker: a quick read shows no card; a slow one shows the wait
// card over its owner after a quarter of a second, which moves, refuses to close and ignores Esc
// (input stays held), and goes when the read returns.
#include "test_ClientRowFixture.h"
#include "test_QBDFixture.h"

#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPostingCards.h"
#include "app/uProgramWiring.h"

#include "platform/uClock.h"
#include "ui/uAcctWaitCard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

class AcctWaitCardTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        Client.DesktopClient(Qbd.Describe().value(QStringLiteral("main_file")).toString());
        AddAccount(QStringLiteral("Checking"), atBank);
        // The wait card as the program shows it.
        WireQuickBooksCards();
    }
    void TearDown() override
    {
        SetWaitPassObserverForTests({});
        SetAcctWaitCardHook({});
        SetPostingCardHook({});
        QBDTest::TearDown();
    }

    TClientRowModule Client;
};

TEST_F(AcctWaitCardTest, AQuickReadShowsNoCard)
{
    TTestClockScope clock;   // the read takes no time on the program's clock
    bool cardSeen = false;
    SetWaitPassObserverForTests([&cardSeen](qint64) { cardSeen = cardSeen || ShowingAcctWaitCard(); });
    QStringList list;
    QString err;
    ASSERT_TRUE(ReadDestinationAccounts(akBank, list, err, nullptr)) << err.toStdString();
    EXPECT_EQ(list, QStringList{QStringLiteral("Checking")});
    EXPECT_FALSE(cardSeen);
}

TEST_F(AcctWaitCardTest, ASlowReadShowsTheCardUntilItReturns)
{
    ASSERT_EQ(200, Qbd.Script({{"path", "/qbxmlrp/request"}, {"count", 1}, {"delay_ms", 1200}}));
    QWidget owner;
    owner.setGeometry(60, 50, 680, 480);
    owner.show();

    TTestClockScope clockScope;
    TTestClock &clock = clockScope.Clock();
    QPointer<TAcctWaitCard> seen;
    qint64 shownAfter = -1;
    bool closeRefused = false;
    bool centred = false;
    int phase = 0;
    SetWaitPassObserverForTests([&](qint64 elapsed) {
        clock.Advance(50);
        TAcctWaitCard *card = ShowingAcctWaitCard();
        if (!card)
            return;
        if (!seen) {
            seen = card;
            shownAfter = elapsed;
            closeRefused = !card->close() && card->isVisible();
            centred = (card->geometry().center() - owner.geometry().center()).manhattanLength() <= 2;
            if (!centred)
                ADD_FAILURE() << "card at " << card->x() << "," << card->y() << " " << card->width() << "x" << card->height();
            QCoreApplication::postEvent(card, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
        phase = card->Phase();
    });
    QStringList list;
    QString err;
    ASSERT_TRUE(ReadDestinationAccounts(akCreditCard, list, err, &owner)) << err.toStdString();
    SetWaitPassObserverForTests({});

    EXPECT_TRUE(list.isEmpty());
    ASSERT_GE(shownAfter, 250);
    EXPECT_LT(shownAfter, 400);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(centred);
    EXPECT_GE(phase, 20);   // the bar moved while the GUI thread waited
    // It went by itself when the read returned; the held Esc finds nobody to act on.
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(ShowingAcctWaitCard(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.isVisible());
}

} // namespace
