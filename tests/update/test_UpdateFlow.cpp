// The in-program update against tavrel-cloud: up to date; offer, download and the swap hook; the
// broken releases that never reach the hook; the retries of a failed optional download; a manual
// check during a send; the start-up's newer release, its steps in the Activity window; the
// mandatory offer's Exit; a refused swap; and the next start (the report,
// the blocked swap and its "Try again"). Every card is answered by the test hook and written as a
// PNG under build/artifacts/update/.
#include "Artifacts.h"
#include "UpdateCloud.h"
#include "WhenSeen.h"

#include "uUpdate.h"
#include "uUpdateApply.h"
#include "uUpdateFlow.h"
#include "uUpdateSettings.h"
#include "release/uReleaseSigning.h"

#include "activity/uActivity.h"
#include "activity/uActivitySession.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "services/uShutdown.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <map>

namespace {

// Runs the program's own update check, offer, download and restart against a test cloud, and
// compares the cards shown, the swap requests, the pending record and the timers with what is
// expected. The fixture turns the outside effects into data: a card is answered by its key, a swap
// start is recorded and answered with a prepared result, and quitting only raises a counter.
// CheckForUpdate works through its cards before it returns, so a test asserts right after the
// call. Its second argument is true for the automatic check and false for the manual one. Folders,
// hooks and shutdown state are process-wide, so SetUp points them at the test and TearDown takes
// them back.
constexpr char kCurrent[] = "2.26.12.100";

// The hooks set here capture the fixture itself, so they must be gone before it is destroyed. A
// test steers the flow through the members, which the hooks read at the moment of the call;
// changing them between two checks is enough, and nothing has to be installed again.
class UpdateFlow : public UpdateCloudSuite
{
protected:
    void SetUp() override
    {
        UpdateCloudSuite::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so this one has to look
        // for it and stop before it uses Cloud().
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Dir.isValid());
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        OverrideFolderForTests(TFolder::Cache, Dir.filePath(QStringLiteral("cache")));
        // Makes the test cloud's key the trusted one, so that the signatures of its releases
        // verify. A test that swaps the key must put this one back before it expects a good
        // release to pass.
        SetBuiltInReleaseKeyForTests(Cloud()->PublicKey);
        ResetShutdownForTests();
        ResetActivityForTests();
        ResetActivitySessionForTests();
        SetQuitApplicationForTests([this] { ++Quits; });
        // Stands in for the real swap: the request is kept for the assertions and the current
        // value of Swap is returned, so no installed file is touched.
        SetStartSwapHook([this](const TSwapRequest &request) {
            Swaps.push_back(request);
            return Swap;
        });
        // The order matters: the key is recorded, the picture is taken, then OnCard runs, and only
        // then is the answer looked up. OnCard may therefore still change Answers for the card it
        // sees, but what it does to the window is not in the picture. A key without an entry is
        // answered with 1, which accepts an offer.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key;
            if (Pictures)
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("update"), CardPictureName(Prefix, card.Title)));
            if (OnCard)
                OnCard(card);
            const auto answer = Answers.find(card.Key);
            return answer == Answers.end() ? 1 : answer->second;
        });
    }
    // The hooks that point into the fixture go first, and the folder overrides go last, so the
    // clean-up in between still works on the test's own folders and not on the user's.
    void TearDown() override
    {
        SetCardAnswerHook({});
        SetStartSwapHook({});
        SetSendRunningProbe({});
        SetCountOtherCopiesForTests({});
        ResetUpdateFlowForTests();
        ResetBuiltInReleaseKeyForTests();
        SetQuitApplicationForTests({});
        ResetShutdownForTests();
        ClearJustUpdatedVersion();
        FreeMainForm();
        ResetFolderOverrides();
    }

    // Counts only archives. Other files of the update folder, such as the swap-blocked.txt marker,
    // do not disturb a test that expects no release to be left.
    QStringList ReleaseFiles() const
    {
        return QDir(UpdateFolder()).entryList({QStringLiteral("*.tar")}, QDir::Files);
    }

    QTemporaryDir Dir;
    QStringList Cards;
    // Maps a card's key to the number of the button that is pressed. An entry stays for the whole
    // test, so a second check meets the same answer unless the test sets a new one.
    std::map<QString, int> Answers;
    std::function<void(const TCardShowing &)> OnCard;
    bool Pictures = false;
    QString Prefix;
    std::vector<TSwapRequest> Swaps;
    // The default is a swap that started. The test of the refused swap puts false in the first
    // field and varies the third, which tells whether administrator rights were asked for.
    TSwapStart Swap{true, 0, false};
    int Quits = 0;
};

TEST_F(UpdateFlow, AManualCheckWithNothingNewerSaysSo)
{
    Pictures = true;
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_EQ(Cards, QStringList{QString::fromLatin1(kUpToDateKey)});
    // Emptied between the two checks, so that the card of the manual one cannot hide or imitate a
    // card of the automatic one.
    Cards.clear();
    CheckForUpdate(QString::fromLatin1(kCurrent), true);   // the automatic check shows nothing
    EXPECT_TRUE(Cards.isEmpty());
}

TEST_F(UpdateFlow, AnAcceptedOfferIsDownloadedVerifiedAndHandedToTheSwap)
{
    // The notes mix headings, bullets, plain text and a rule, and are long enough to overflow the
    // box at the window size set below. With short notes the scroll bar's maximum would be 0 and
    // the wheel check would prove nothing.
    const QJsonObject published = Cloud()->Publish(
        QStringLiteral("2.27.0.1"),
        {{"whats_new", "# Faster review\r\n* Rules learn from your picks\r\n(build 7)\r\n\r\nPlain words that wrap "
                       "over more than one line of the notes box, as release notes do.\r\n- One more\r\n- And more\r\n"
                       "- And more still\r\n- The last of them\r\n# Fixes\r\n- A fix\r\n- Another fix\r\n- A third fix\r\n"
                       "- Statements with many pages open faster\r\n- The Year view remembers the last client\r\n"
                       "=====\r\nThanks for working with Tavrel."}});
    // A precondition of the comparison with the pending record further down: two empty signatures
    // would be equal as well.
    ASSERT_FALSE(published.value("signature").toString().isEmpty());
    Pictures = true;
    Prefix = QStringLiteral("optional_");
    Answers[QStringLiteral("update_restart")] = 2;   // "Restart now"
    // Runs inside CheckForUpdate while the card is open, which is when the notes box can be
    // reached. The restart card passes through here too, hence the test of the key.
    OnCard = [this](const TCardShowing &card) {
        if (card.Key == QLatin1String(kUpdateOfferKey)) {
            // The wheel anywhere over the window scrolls the notes.
            QScrollArea *box = UpdateOfferNotesBox();
            // A failed assertion in here leaves only the lambda; the card is still answered and
            // the check goes on.
            ASSERT_NE(box, nullptr);
            card.Window->resize(720, 560);
            box->verticalScrollBar()->setValue(0);
            // The event goes to the card's window at its top left corner, not to the scroll area,
            // so it moves the notes only if the window passes it on. An angle of -120 is one notch
            // of a common mouse wheel, turned down.
            QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(card.Window, &wheel);
            ASSERT_GT(box->verticalScrollBar()->maximum(), 0);
            // One notch moves the notes by 40 pixels, or to the end if less is left: a maximum of
            // 300 gives 40, a maximum of 25 gives 25.
            EXPECT_EQ(box->verticalScrollBar()->value(), std::min(40, box->verticalScrollBar()->maximum()));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("update"), QStringLiteral("offer_scrolled")));
        }
    };
    CheckForUpdate(QString::fromLatin1(kCurrent), false);

    EXPECT_EQ(Cards, (QStringList{QString::fromLatin1(kUpdateOfferKey), QString::fromLatin1(kRestartCardKey)}));
    ASSERT_EQ(Swaps.size(), 1u);
    const TSwapRequest &swap = Swaps.front();
    EXPECT_EQ(swap.Archive, UpdateFolder() + QStringLiteral("tavrel-2.27.0.1.tar"));
    // Hashes the file on disk and not a value from the request, so it proves that the archive
    // handed over holds the published bytes.
    EXPECT_EQ(FileSha256(swap.Archive), published.value("sha256").toString());
    EXPECT_EQ(swap.ToVersion, QStringLiteral("2.27.0.1"));
    EXPECT_EQ(swap.Pid, QCoreApplication::applicationPid());
    // Masks out the two read rights of group and others and expects nothing to remain: other
    // accounts must not be able to read the folder in which the release waits.
    EXPECT_EQ(QFileInfo(UpdateFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The record has to be on disk when the swap is handed over, because the program is about to
    // close and the next start knows of the update only through it.
    const TPendingUpdate pending = ReadPendingUpdate();
    EXPECT_EQ(pending.To, QStringLiteral("2.27.0.1"));
    EXPECT_EQ(pending.From, QString::fromLatin1(kCurrent));
    EXPECT_EQ(pending.Sig, published.value("signature").toString());
    EXPECT_TRUE(ProgramClosing());
    EXPECT_EQ(ActExitReason(), QStringLiteral("update"));
    EXPECT_EQ(UpdatingWindow(), nullptr);
}

// Swaps is not emptied between the rounds: it must stay empty through the whole test, so a request
// from an earlier round would fail the later ones too.
TEST_F(UpdateFlow, BrokenReleasesNeverReachTheSwapAndLeaveNoFile)
{
    for (const char *broken : {"digest", "signature", "sha256", "name"}) {
        // The same version is published again with another part spoiled. The offer still appears,
        // since the damage shows only after the user has accepted and the file is checked.
        Cloud()->Publish(QStringLiteral("2.27.0.2"), {{"broken", broken}});
        Cards.clear();
        Answers[QStringLiteral("update_failed")] = 2;   // Later
        CheckForUpdate(QString::fromLatin1(kCurrent), false);
        EXPECT_EQ(Cards, (QStringList{QString::fromLatin1(kUpdateOfferKey), QStringLiteral("update_failed")})) << broken;
        EXPECT_TRUE(Swaps.empty()) << broken;
        EXPECT_TRUE(ReleaseFiles().isEmpty()) << broken;
        EXPECT_FALSE(ProgramClosing()) << broken;
    }
    // Without a trusted key even a good release is never opened.
    Cloud()->Publish(QStringLiteral("2.27.0.3"));
    SetBuiltInReleaseKeyForTests({});
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_TRUE(Swaps.empty());
    EXPECT_TRUE(ReleaseFiles().isEmpty());
    // The key is back before the cut download, which must fail because of its missing bytes and
    // not because no key is trusted.
    SetBuiltInReleaseKeyForTests(Cloud()->PublicKey);

    // A download cut off before its announced length fails the same way and leaves nothing to apply.
    Cloud()->Publish(QStringLiteral("2.27.0.2"));
    Cloud()->Control("/__test/update/download", {{"mode", "cut"}});
    Cards.clear();
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_EQ(Cards, (QStringList{QString::fromLatin1(kUpdateOfferKey), QStringLiteral("update_failed")}));
    EXPECT_TRUE(Swaps.empty());
    // The partly written file stays (the next attempt writes it anew); only a wrong digest deletes it.
    EXPECT_EQ(ReleaseFiles(), QStringList{QStringLiteral("tavrel-2.27.0.2.tar")});
    // The mode was switched in the cloud and not in the fixture, so the test sets it back itself.
    Cloud()->Control("/__test/update/download", {{"mode", "whole"}});
}

// Follows the waits after a failed download: 30 minutes after the first attempt, 60 after the
// first retry, 120 after the second, and none after the third. One attempt and three retries make
// the four requests counted at the end. The timers are fired by hand, so none of these waits
// really passes.
TEST_F(UpdateFlow, AFailedOptionalDownloadIsRetriedThreeTimesAndWaitsForABusyUser)
{
    CreateMainForm();
    Cloud()->Publish(QStringLiteral("2.27.0.4"));
    // Twenty scripted answers are more than the four downloads need, so no attempt can succeed
    // because the script ran out.
    Cloud()->Control("/__test/script", {{"path", "/download/*"}, {"count", 20}, {"status", 404}});
    Pictures = true;
    Answers[QStringLiteral("update_failed")] = 2;
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    EXPECT_EQ(Cards, (QStringList{QString::fromLatin1(kUpdateOfferKey), QStringLiteral("update_failed")}));
    Pictures = false;
    EXPECT_TRUE(UpdateTimersStateForTests().RetryEnabled);
    EXPECT_EQ(UpdateTimersStateForTests().RetryIntervalMs, 30 * 60000);

    // A retry that comes due while a modal window is open waits five minutes more.
    QDialog modal;
    modal.setModal(true);
    modal.show();
    // Lets Qt handle the pending events of show(), so that the dialog counts as open when the
    // retry fires; the same is done after hide() below.
    QApplication::processEvents();
    FireUpdateRetryForTests();
    EXPECT_EQ(UpdateTimersStateForTests().RetryIntervalMs, 5 * 60000);
    // Putting a retry off does not use it up. The count stays 0, and the next firing is still the
    // first retry, which then sets 60 minutes.
    EXPECT_EQ(UpdateTimersStateForTests().RetryCount, 0);
    modal.hide();
    QApplication::processEvents();

    for (const int minutes : {60, 120}) {
        FireUpdateRetryForTests();
        EXPECT_EQ(UpdateTimersStateForTests().RetryIntervalMs, minutes * 60000);
        EXPECT_TRUE(UpdateTimersStateForTests().RetryEnabled);
    }
    FireUpdateRetryForTests();
    EXPECT_EQ(UpdateTimersStateForTests().RetryCount, 3);
    EXPECT_FALSE(UpdateTimersStateForTests().RetryEnabled);   // no fourth
    EXPECT_TRUE(Swaps.empty());
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/download/tavrel-2.27.0.4.tar")), 4);
    // The ini file counts the first download along with the retries, so it says 4 while RetryCount
    // says 3.
    EXPECT_EQ(TIniFile(UpdateIniPath()).ReadInteger(QStringLiteral("Update"), QStringLiteral("Attempts")), 4);
}

TEST_F(UpdateFlow, AFailedManualCheckSaysSoAndAnAutomaticOneStaysQuiet)
{
    // Fifty answers keep the service failing for both checks, even if one check asks several
    // times.
    Cloud()->Control("/__test/script", {{"path", "/v1/update/check"}, {"count", 50}, {"status", 500},
                                       {"body", R"({"error":"release store offline"})"}});
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    EXPECT_TRUE(Cards.isEmpty());
    Pictures = true;
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_EQ(Cards, QStringList{QStringLiteral("update_check_unavailable")});
    EXPECT_FALSE(ProgramClosing());
}

TEST_F(UpdateFlow, TheNewerReleaseOfTheStartUpFlowRunsTheManualCheckAndGivesTheDockBack)
{
    CreateMainForm();
    // Switches the dock's work items off first, as the start-up flow does before an update.
    // Without this the two Enabled checks below would hold even if nothing gave the dock back.
    fTavrel->DisableWorkItems();
    UpdateToNewerRelease(QStringLiteral("2261201"));
    EXPECT_EQ(Cards, QStringList{QString::fromLatin1(kUpToDateKey)});
    EXPECT_TRUE(fTavrel->AdvSmoothDock1->Items()[size_t(DockSendFiles)].Enabled);
    EXPECT_TRUE(fTavrel->AdvSmoothDock1->Items()[size_t(DockProcessing)].Enabled);
}

// The newer release the start-up flow found: each step of its update stands alone in the Activity
// window, the last one "Tavrel updated!". The same update asked for from the menu leaves the window
// as it was.
TEST_F(UpdateFlow, TheNewerReleaseOfTheStartUpFlowShowsEachStepInTheActivityWindow)
{
    Cloud()->Publish(QStringLiteral("2.27.0.1"), {});
    // Removes an Activity window that an earlier test may have left, so that the one created next
    // is the one the update writes to. Deleting a null pointer does nothing.
    delete fCommunication();
    TfCommunication *activity = CreateCommunicationWindow(false);
    const auto lines = [activity] { return activity->MemoCommunication()->Lines(); };
    CommSetLines({QStringLiteral("Tavrel is ready.")});
    QStringList atOffer;
    QStringList atRestart;
    // Copies the window's lines while each card is open, because the next step replaces them. The
    // lambda refers to locals of this test, so no card may be shown after the test body ends;
    // TearDown clears the hook first.
    OnCard = [&](const TCardShowing &card) {
        if (card.Key == QLatin1String(kUpdateOfferKey))
            atOffer = lines();
        if (card.Key == QLatin1String(kRestartCardKey))
            atRestart = lines();
    };
    Answers[QStringLiteral("update_restart")] = 2;   // "Restart now"
    CreateMainForm();
    UpdateToNewerRelease(QStringLiteral("2270001"));
    ASSERT_EQ(Swaps.size(), 1u);
    EXPECT_EQ(atOffer, QStringList{QStringLiteral("Tavrel is ready.")}) << "nothing before the user says yes";
    EXPECT_EQ(atRestart, QStringList{QStringLiteral("Getting the new version ready...")});
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Tavrel updated!")});

    // The first update left the program marked as closing. The second check needs that state
    // cleared, or it would not start from a running program.
    ResetShutdownForTests();
    Swaps.clear();
    Cards.clear();
    CommSetLines({QStringLiteral("Tavrel is ready.")});
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    ASSERT_EQ(Swaps.size(), 1u);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Tavrel is ready.")});
    delete activity;
}

// Even the automatic check shows a mandatory offer. Answer 2 is its Exit, where on an optional
// failure card 2 means Later; the reason "update_declined" tells this end from the "update" of a
// swap.
TEST_F(UpdateFlow, ExitOnAMandatoryOfferEndsTheProgram)
{
    Cloud()->Publish(QStringLiteral("2.27.0.5"), {{"mandatory", true}, {"whats_new", "- Required for the new service"}});
    Pictures = true;
    Prefix = QStringLiteral("mandatory_");
    Answers[QString::fromLatin1(kUpdateOfferKey)] = 2;
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    EXPECT_EQ(Quits, 1);
    EXPECT_EQ(ActExitReason(), QStringLiteral("update_declined"));
    EXPECT_TRUE(Swaps.empty());
}

TEST_F(UpdateFlow, AManualCheckDuringASendOrWithoutAnAnswerWaitsForItsEndAndGivesUpAfterAnHour)
{
    TTestClockScope clock;
    bool sending = true;
    SetSendRunningProbe([&sending] { return sending; });
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(UpdateTimersStateForTests().WaitEnabled);
    EXPECT_EQ(BridgeToastText(), QStringLiteral("Sending now.\r\nTavrel checks for updates after the send."));
    // The wait timer fires while the send still runs: no card appears and the check goes on
    // waiting.
    FireManualWaitForTests();
    EXPECT_TRUE(Cards.isEmpty());
    sending = false;
    FireManualWaitForTests();
    EXPECT_EQ(Cards, QStringList{QString::fromLatin1(kUpToDateKey)});
    EXPECT_FALSE(UpdateTimersStateForTests().WaitEnabled);

    Cards.clear();
    sending = true;
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    // One millisecond more than an hour (60 x 60 x 1000 + 1), counted on the test clock from the
    // check just made.
    clock.Clock().Advance(3600001);
    FireManualWaitForTests();
    EXPECT_FALSE(UpdateTimersStateForTests().WaitEnabled);
    sending = false;
    // Fired once more after the send has ended, to show that the abandoned check does not come
    // back to life.
    FireManualWaitForTests();
    EXPECT_TRUE(Cards.isEmpty());

    // A probe that cannot answer counts as a send: the check waits rather than update mid-send.
    SetSendRunningProbe([]() -> bool { throw std::runtime_error("the Processing Center is gone"); });
    CheckForUpdate(QString::fromLatin1(kCurrent), false);
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(UpdateTimersStateForTests().WaitEnabled);
}

TEST_F(UpdateFlow, ARefusedSwapKeepsTheProgramRunningAndSaysWhy)
{
    Cloud()->Publish(QStringLiteral("2.27.0.6"));
    Pictures = true;
    QString shown;
    // Empties the text for each card, so after the check it holds the labels of the last card, the
    // one that explains the refusal.
    OnCard = [&shown](const TCardShowing &card) {
        shown.clear();
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            shown += label->Caption() + QLatin1Char('\n');
    };
    for (const bool rightsAsked : {true, false}) {
        Cards.clear();
        Prefix = rightsAsked ? QStringLiteral("rights_") : QStringLiteral("no_rights_");
        Swap = TSwapStart{false, 1223, rightsAsked};
        CheckForUpdate(QString::fromLatin1(kCurrent), false);
        // Looks at the last card only, since the offer comes before it in the same check.
        EXPECT_EQ(Cards.last(), rightsAsked ? QStringLiteral("update_not_approved") : QStringLiteral("update_not_started"));
        // What the card says happened is what happens on this computer.
        EXPECT_TRUE(shown.contains(rightsAsked ? QStringLiteral("The computer asked for an administrator to approve the update")
                                               : QStringLiteral("The update did not start")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Windows"))) << shown.toStdString();
        EXPECT_FALSE(ProgramClosing());
        EXPECT_EQ(Quits, 0);
        const TPendingUpdate pending = ReadPendingUpdate();
        // A refused swap must take its record back, because the next start acts on what it finds
        // there.
        EXPECT_TRUE(pending.To.isEmpty());
        EXPECT_TRUE(pending.From.isEmpty());
        EXPECT_EQ(UpdatingWindow(), nullptr);
    }
}

TEST_F(UpdateFlow, TheNextStartReportsTheUpdateOnceEvenAfterAFailedReport)
{
    // The running version given below equals the record's target, which is how a start recognises
    // that the swap worked. Archive, digest and signature stay empty, as the report does not need
    // them.
    WritePendingUpdate({QString::fromLatin1(kCurrent), QStringLiteral("2.27.0.7"), QString(), QString(), QString(), QString()});
    Cloud()->Control("/__test/script", {{"path", "/v1/update/report"}, {"count", 1}, {"status", 500}});
    CheckForUpdate(QStringLiteral("2.27.0.7"), true);
    EXPECT_EQ(JustUpdatedVersion(), QStringLiteral("2.27.0.7"));
    EXPECT_TRUE(Cloud()->Reports().isEmpty());
    // The report was answered with 500, so the record stays for the next start, although the user
    // has already been told of the new version.
    EXPECT_EQ(ReadPendingUpdate().To, QStringLiteral("2.27.0.7"));
    ClearJustUpdatedVersion();

    CheckForUpdate(QStringLiteral("2.27.0.7"), true);
    EXPECT_TRUE(JustUpdatedVersion().isEmpty());   // the note shows once
    const QJsonArray reports = Cloud()->Reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).toObject().value("from").toString(), QString::fromLatin1(kCurrent));
    EXPECT_EQ(reports.at(0).toObject().value("to").toString(), QStringLiteral("2.27.0.7"));
    EXPECT_TRUE(ReadPendingUpdate().To.isEmpty());
    // With the report delivered the record is gone, and a third start has nothing left to send.
    CheckForUpdate(QStringLiteral("2.27.0.7"), true);
    EXPECT_EQ(Cloud()->Reports().size(), 1);
}

TEST_F(UpdateFlow, ABlockedSwapIsExplainedAndTryAgainAppliesOnlyAnUnchangedFile)
{
    EXPECT_EQ(SwapBlockedSentence(0), QStringLiteral("It was open in another session on this computer when the update ran."));
    EXPECT_EQ(SwapBlockedSentence(1), QStringLiteral("It is still open in one other session on this computer."));
    EXPECT_EQ(SwapBlockedSentence(2), QStringLiteral("It is still open in 2 other sessions on this computer."));
    EXPECT_TRUE(SwapBlockedBody(1).startsWith(QStringLiteral(
        "The new version is downloaded and ready, but Tavrel can't be replaced while a copy of it is still running. "
        "It is still open in one other session on this computer.\r\n")));

    // A release downloaded before: its file, digest and signature as the apply step saved them.
    const QJsonObject published = Cloud()->Publish(QStringLiteral("2.27.0.8"));
    const QString saved = UpdateFolder() + QStringLiteral("tavrel-2.27.0.8.tar");
    ASSERT_TRUE(QFile::copy(Cloud()->Process->dataDir() + QStringLiteral("/releases/tavrel-2.27.0.8.tar"), saved));
    // Withdraws the release from the cloud, so the cards that follow come from the saved file and
    // the marker and not from a new offer.
    Cloud()->Control("/__test/update/unpublish", {});
    // Called before each check because a check removes the marker, as the first round below
    // proves. The digest and signature come from the published release, not from the saved file,
    // which is why a later change to that file can be noticed.
    const auto block = [&] {
        WritePendingUpdate({QString::fromLatin1(kCurrent), QStringLiteral("2.27.0.8"), saved,
                            published.value("sha256").toString(), published.value("signature").toString(), QString()});
        QFile marker(UpdateFolder() + QStringLiteral("swap-blocked.txt"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("blocked\n");
    };
    SetCountOtherCopiesForTests([] { return 2; });
    bool sentenceShown = false;
    // The sentence may stand in a plain label or in a panel's HTML, so both are searched; one hit
    // is enough, and it is kept for the rest of the test.
    OnCard = [&sentenceShown](const TCardShowing &card) {
        if (card.Key != QLatin1String("update_swap_blocked"))
            return;
        const QString sentence = SwapBlockedSentence(2);
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            sentenceShown = sentenceShown || label->Caption().contains(sentence);
        for (const TCardPanel *panel : card.Window->findChildren<TCardPanel *>())
            sentenceShown = sentenceShown || panel->Html().contains(sentence);
    };
    Pictures = true;

    block();
    Answers[QStringLiteral("update_swap_blocked")] = 2;   // Later
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    EXPECT_EQ(Cards, QStringList{QStringLiteral("update_swap_blocked")});
    EXPECT_TRUE(sentenceShown);
    EXPECT_TRUE(Swaps.empty());
    EXPECT_EQ(ReadPendingUpdate().To, QStringLiteral("2.27.0.8"));
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("swap-blocked.txt")));

    // Try again with a file that changed since: nothing is applied.
    Cards.clear();
    block();
    {
        // The inner block closes the file, which writes the added byte out before the check reads
        // it. One byte is enough to change the digest.
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
    }
    Answers[QStringLiteral("update_swap_blocked")] = 1;
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    EXPECT_EQ(Cards, (QStringList{QStringLiteral("update_swap_blocked"), QStringLiteral("update_saved_file_incomplete")}));
    EXPECT_TRUE(Swaps.empty());

    // Try again with the file as it was: the swap starts again.
    Cards.clear();
    // QFile::copy does not overwrite an existing file, so the changed one has to go first.
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(Cloud()->Process->dataDir() + QStringLiteral("/releases/tavrel-2.27.0.8.tar"), saved));
    block();
    Answers[QStringLiteral("update_restart")] = 1;
    CheckForUpdate(QString::fromLatin1(kCurrent), true);
    ASSERT_EQ(Swaps.size(), 1u);
    EXPECT_EQ(Swaps.front().Archive, saved);
    EXPECT_TRUE(ProgramClosing());
}

// The restart card as a user meets it: Space ends it at once, the close box ends it with "close",
// and left alone it counts down to "auto".
TEST_F(UpdateFlow, TheRestartCardEndsByKeyByCloseOrByItself)
{
    TTestClockScope clock;
    const struct
    {
        const char *How;
        std::function<void(QWidget *)> Act;
    } cases[] = {
        {"key",
         [](QWidget *window) {
             QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
             QApplication::sendEvent(window, &space);
         }},
        {"close", [](QWidget *window) { window->close(); }},
        {"auto", [&clock](QWidget *) { clock.Clock().Advance(10001); }},
    };
    for (const auto &c : cases) {
        int shot = 0;
        // Returns no answer, so the card runs its own loop and has to be ended from within. The
        // lambda refers to the loop's variables, which is fine because ShowRestartCard returns
        // before the round ends.
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            QWidget *window = card.Window;
            // In the card's own run: the first showing of the key case pictures the card at 10
            // seconds, moves the clock on and waits until the card's next tick says 3 seconds.
            QTimer::singleShot(0, window, [&, window] {
                const auto act = [&, window] {
                    if (QLatin1String(c.How) == QLatin1String("key"))
                        RenderWidgetToPng(window, ArtifactPng(QStringLiteral("update"), QStringLiteral("restart_card_3")));
                    c.Act(window);
                };
                TRestartCard *running = RunningRestartCard();
                // Only the first showing of the "key" case takes the detour with the two pictures;
                // another showing, or another case, acts at once.
                const bool first = shot++ == 0;
                if (!running || !first || QLatin1String(c.How) != QLatin1String("key")) {
                    act();
                    return;
                }
                RenderWidgetToPng(window, ArtifactPng(QStringLiteral("update"), QStringLiteral("restart_card_10")));
                // 10 s less 7.1 s leaves 2.9 s, which the card shows as 3. The caption changes
                // only with the card's next tick, so the key press waits for that text instead of
                // following straight away.
                clock.Clock().Advance(7100);
                TCardLabel *line = running->Line;
                new TWhenSeen(line, [line](const QEvent &) { return line->Caption() == TRestartCard::SecondsLine(3); }, act);
            });
            return std::nullopt;
        });
        // The restart card needs the updating window beneath it, and ending the card must also
        // take that window down, whichever way it ended.
        BuildUpdatingWindow()->show();
        EXPECT_EQ(ShowRestartCard(QStringLiteral("2.27.0.9")), QString::fromLatin1(c.How));
        EXPECT_EQ(UpdatingWindow(), nullptr);
    }
}

// The updating window and the closing restart card, for a person to look at.
TEST_F(UpdateFlow, PicturesOfTheUpdatingWindowAndTheClosingCard)
{
    TUpdatingWindow *window = BuildUpdatingWindow();
    window->SetStatus(QStringLiteral("Downloading Tavrel...  12.4 MB"));
    window->SetPercent(42);
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(window, ArtifactPng(QStringLiteral("update"), QStringLiteral("updating_window"))));
    // An answer from the hook ends the card without the countdown and counts as "auto", so the
    // closing text can be pictured without waiting.
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return 1; });
    TRestartCard card(window, QStringLiteral("2.27.1.0"));
    card.Run();
    EXPECT_EQ(card.How(), QStringLiteral("auto"));
    EXPECT_EQ(card.Line->Caption(), QStringLiteral("Tavrel is closing now."));
    EXPECT_TRUE(RenderWidgetToPng(window, ArtifactPng(QStringLiteral("update"), QStringLiteral("restart_card_closing"))));
    // The wording has a singular: 1 gives "1 second", 3 gives "3 seconds".
    EXPECT_EQ(TRestartCard::SecondsLine(1), QStringLiteral("Tavrel will close and open again in 1 second."));
    EXPECT_EQ(TRestartCard::SecondsLine(3), QStringLiteral("Tavrel will close and open again in 3 seconds."));
}

} // namespace
