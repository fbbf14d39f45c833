// Pictures for a person to look at, in build/artifacts/accountknowledge/: the account wait card as
// its thread composes it, and posting's two give-up cards.
#include "Artifacts.h"
#include "app/uProgramWiring.h"

#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPostingCards.h"

#include "ui/uAcctWaitCard.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Saves three cards as PNG files and checks only what needs no eye: the wait card's frame exists
// at the card's size, and the give-up cards appear under the expected keys in order. The wait card
// is polled until it has composed frames; the other two are caught by an answer hook that saves
// the picture and answers for the user. ArtifactPath creates the folder first, because
// QImage::save creates none.
QString ArtifactPath(const QString &name)
{
    const QString path = ArtifactPng(QStringLiteral("accountknowledge"), name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

TEST(AccountKnowledgePictures, WaitCard)
{
    std::unique_ptr<TAcctWaitCard> card(TAcctWaitCard::Build(
        nullptr, {AcctWaitTitle(akCreditCard), QStringLiteral("QuickBooks is listing them. One moment."),
                  QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Desktop")}));
    card->ShowCard();
    QElapsedTimer timer;
    timer.start();
    // Three frames or five seconds, whichever comes first, so a card that composes nothing cannot
    // hang the test.
    while (card->Frames() < 3 && timer.elapsed() < 5000)
        QThread::msleep(10);
    const QImage frame = card->Frame();
    card->Finish();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), card->size());
    EXPECT_TRUE(frame.save(ArtifactPath(QStringLiteral("wait-card"))));
}

TEST(AccountKnowledgePictures, GiveUpCards)
{
    QStringList keys;
    SetCardAnswerHook([&keys](const TCardShowing &card) -> std::optional<int> {
        keys << card.Key;
        RenderWidgetToPng(card.Window, ArtifactPath(card.Key));
        return 1;
    });
    // Posting's give-up cards as the program shows them.
    WireQuickBooksCards();
    PartsAbortSummary(QStringLiteral("Blue Fern Cafe · Checking 0042"), 2, 5, 2048, 4800, 2, {});
    TxAbortSummary(QStringLiteral("Blue Fern Cafe · Checking 0042"), 40, 1040, 3, {});
    SetPostingCardHook({});
    SetAcctWaitCardHook({});
    // The hook refers to the local keys, so it must be gone before this test returns.
    SetCardAnswerHook({});
    EXPECT_EQ(keys, (QStringList{QStringLiteral("je_split_stopped"), QStringLiteral("resume_stopped")}));
}

} // namespace
