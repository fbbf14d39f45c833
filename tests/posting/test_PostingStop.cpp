// Stopping a send, the automatic resume and the QuickBooks Online request ids: the one funnel
// AbortPosting and its cards, the resume's waits on the test clock, the review's confirmed
// accounts, and the request ids of twins and checks.
#include "app/uProgramWiring.h"
#include "PostingWiring.h"
#include "posting/uAutoResume.h"
#include "processing/uDashboard.h"
#include "posting/uGuardCheck.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDSend.h"
#include "posting/uSendLoop.h"

#include "Artifacts.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"
#include "ui/uWorkCardFace.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void Local(TTVBridgeTable *table)
{
    if (!table->Active())
        table->OpenForAppend();
}

struct TShownCard
{
    QString Title;
    QString Text;   // every label of the card
};

class PostingStopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        OverrideFolderForTests(TFolder::DefaultDataRoot, Data.filePath(QStringLiteral("root")));
        OverrideFolderForTests(TFolder::RoamingAppData, Data.filePath(QStringLiteral("roaming")));
        WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=1\r\n"));
        SetQBDTimingDir(Data.path());   // the timing notes stay in the test's folder
        // QuickBooks Desktop runs, whether or not the desktop's windows can be listed here.
        SetTopLevelWindowsForTests([] {
            return QList<TDesktopWindow>{{0x51, QStringLiteral("Acme.QBW - QuickBooks Desktop"), QStringLiteral("QBW"), true}};
        });
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Data.path() + QLatin1Char('/');
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QStringLiteral(
            R"([{"ID":7,"CLIENT_NAME":"Acme","QB_FILE_PATH":"","QB_FILE_NAME":"","GENERAL_JOURNAL":false}])"));
        Module->Table_Quickbooks->First();
        Local(Module->Table_Completed);
        Module->Table_Completed->LoadFromJson(QStringLiteral(
            R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,"ACCOUNT_NAME":"Checking","TRANSACTIONS_DATED_TO":"03/28/2024"}])"));
        Module->Table_Completed->First();
        if (!fCommunication())
            CreateCommunicationWindow(false);
        WirePostingForTests();
        fCommunication()->MemoCommunication()->SetLines({});
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            TShownCard shown{card.Title, QString()};
            for (QLabel *label : card.Window->findChildren<QLabel *>())
                shown.Text += label->text() + QLatin1Char('\n');
            Cards.append(shown);
            return 1;
        });
    }
    void TearDown() override
    {
        CancelResume();
        SetCardAnswerHook({});
        ResetWorkCardForTests();
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
        SetQBDTimingDir(QString());
        SetTopLevelWindowsForTests({});
        TLocaleService::Reset();
    }
    void WriteIni(const QString &text)
    {
        QFile f(Data.filePath(QStringLiteral("tavrel.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    void Lines(const QList<std::array<const char *, 3>> &lines, const QList<bool> &ticks = {})
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.EmptyDataSet();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(ticks.value(i, true));
            t.FieldByName(QStringLiteral("Date")).SetAsString(QLatin1String(lines[i][0]));
            t.FieldByName(QStringLiteral("Description")).SetAsString(QLatin1String(lines[i][1]));
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(lines[i][2])));
            t.Post();
        }
    }
    static std::exception_ptr Kit(const QString &message)
    {
        return std::make_exception_ptr(EiqbError(message.section(QLatin1Char(':'), 0, 0).toInt(), message));
    }
    QStringList Memo() const { return fCommunication()->MemoCommunication()->Lines(); }

    QTemporaryDir Data;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QList<TShownCard> Cards;
    TTestClockScope Clock;
};

} // namespace

// Each kind of stop gets one explanation: its card (or none), the note for the end-of-send report,
// and an idle window.
TEST_F(PostingStopTest, EachStopGetsItsOneCard)
{
    struct TCase
    {
        const char *name;
        std::function<std::exception_ptr()> error;
        int tickedAtStart, tickedNow;    // a separate-lines send part way: lines taken = the difference
        const char *title;               // "" = no card
        QStringList bodyHas;
        QStringList bodyHasNot;
    };
    const QList<TCase> cases = {
        {"the user's stop keeps no card", [] { return std::make_exception_ptr(EAbort()); }, 0, 0, "", {}, {}},
        {"QuickBooks refused Tavrel (611)", [] { return Kit("611: The application is not allowed to access this company file"); },
         0, 0, "*", {}, {}},
        {"closing date, nothing recorded",
         [] { return Kit("3170: The transaction date is on or before the closing date"); }, 10, 10,
         "The books are closed for this date", {"on or before the closing date", "Set Date/Password"}, {"QuickBooks recorded"}},
        {"closing date after three lines",
         [] { return Kit("3170: The transaction date is on or before the closing date"); }, 10, 7,
         "The books are closed for this date", {"QuickBooks recorded 3 transactions of this statement before that, and they are not sent again."},
         {}},
        {"3 of 10 recorded", [] { return Kit("3000: The given object ID is invalid"); }, 10, 7, "Posting stopped",
         {"QuickBooks recorded 3 transactions of this statement before it stopped.", "They are unticked and are not sent again."}, {}},
        {"1 of 10 recorded", [] { return Kit("3000: The given object ID is invalid"); }, 10, 9, "Posting stopped",
         {"QuickBooks recorded 1 transaction of this statement", "It is unticked and is not sent again."}, {}},
        {"nothing recorded, one statement", [] { return Kit("3000: The given object ID is invalid"); }, 10, 10, "Posting stopped",
         {"QuickBooks did not receive these transactions.", "the statement stays in the queue"}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Cards.clear();
        QList<std::array<const char *, 3>> lines;
        QList<bool> ticks;
        for (int i = 0; i < c.tickedAtStart; ++i) {
            lines.append({"03/02/2024", "LINE", "-1.00"});
            ticks.append(i < c.tickedNow);
        }
        Lines(lines, ticks);
        Window->Posting.Run.ChargePending = c.tickedAtStart > 0;
        Window->Posting.Run.TickedAtStart = c.tickedAtStart;
        Window->Posting.Run.Busy = true;
        Window->Posting.Run.StopNote.clear();
        AbortPosting(Window->Posting, c.error());
        EXPECT_FALSE(Window->Posting.Run.Busy);
        EXPECT_FALSE(Window->Posting.Run.StopNote.isEmpty());
        if (QString::fromLatin1(c.title).isEmpty()) {
            EXPECT_TRUE(Cards.isEmpty());
            EXPECT_EQ(Window->Posting.Run.StopNote, "Posting stopped. The statement is still queued.");
            continue;
        }
        ASSERT_EQ(Cards.size(), 1);
        if (QString::fromLatin1(c.title) != QLatin1String("*")) {
            EXPECT_EQ(Cards[0].Title, QString::fromLatin1(c.title));
        }
        // The card's body is painted; its text is the one the card was given.
        EXPECT_EQ(Window->Posting.Run.PartWayAccepted, c.tickedAtStart - c.tickedNow);
        const QString body = Cards[0].Title == QLatin1String("The books are closed for this date")
                                 ? ClosingDateBody(Window->Posting.Run.PartWayAccepted)
                                 : StopCardTexts(Window->Posting.Run.PartWayAccepted, 1, false, true, QStringLiteral("tail")).Body;
        for (const QString &part : c.bodyHas)
            EXPECT_TRUE(body.contains(part)) << part.toStdString() << "\n" << body.toStdString();
        for (const QString &part : c.bodyHasNot)
            EXPECT_FALSE(body.contains(part)) << part.toStdString();
    }
}

// A note the send left is kept; the automatic resume's own stop shows nothing and leaves the memo.
TEST_F(PostingStopTest, ANoteIsKeptAndAResumeShowsNoCard)
{
    Window->Posting.Run.StopNote = QStringLiteral("Posting stopped by you between two lines.");
    AbortPosting(Window->Posting, std::make_exception_ptr(EAbort()));
    EXPECT_EQ(Window->Posting.Run.StopNote, "Posting stopped by you between two lines.");
    EXPECT_TRUE(Memo().contains("Posting stopped by you between two lines."));

    fCommunication()->MemoCommunication()->SetLines({});
    Window->Posting.AutoResume.Resuming = true;
    AbortPosting(Window->Posting, Kit("3000: anything"));
    Window->Posting.AutoResume.Resuming = false;
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(Memo().isEmpty());
}

// With the duplicate guard off QuickBooks Online's no-answer card promises nothing it cannot keep.
TEST(StopCardTexts, NoAnswerWordingFollowsTheGuard)
{
    const TStopCardTexts on = StopCardTexts(0, 1, true, true, QStringLiteral("tail"));
    EXPECT_TRUE(on.Body.contains("QuickBooks Online does not take the same entry twice."));
    const TStopCardTexts off = StopCardTexts(0, 1, true, false, QStringLiteral("tail"));
    EXPECT_FALSE(off.Body.contains("does not take the same entry twice"));
    EXPECT_FALSE(off.Body.contains("looks in QuickBooks Online before it sends"));
    EXPECT_TRUE(off.Body.contains("look in QuickBooks Online for the journal entry first"));
    EXPECT_EQ(StopCardTexts(0, 2, false, true, QStringLiteral("tail")).Subtitle, "The statements are still queued");
}

TEST(AutoResumeTexts, GoingOnAndWaits)
{
    EXPECT_EQ(GoingOnText(1), "Going on in 1 second");
    EXPECT_EQ(GoingOnText(0), "Going on in 0 seconds");
    EXPECT_EQ(GoingOnText(2), "Going on in 2 seconds");
    const auto busy = std::make_exception_ptr(EiqbError(822, QStringLiteral("822: QuickBooks is busy")));
    EXPECT_EQ(ResumeWaitMs(busy, 0), 5000);
    EXPECT_EQ(ResumeWaitMs(busy, 1), 15000);
    EXPECT_EQ(ResumeWaitMs(busy, 2), 30000);
    EXPECT_EQ(ResumeWaitMs(busy, 3), 0);
    EXPECT_EQ(ResumeWaitMs(std::make_exception_ptr(EPostingResume(QStringLiteral("x"))), 0), 1500);
    EXPECT_EQ(ResumeWaitMs(std::make_exception_ptr(EAbort()), 0), 0);
    EXPECT_EQ(ResumeWaitMs(std::make_exception_ptr(EiqbError(3000, QStringLiteral("3000: invalid"))), 0), 0);
    EXPECT_EQ(SeparateSendMinutes(1000), 8);
    EXPECT_TRUE(GuardUntickedStopText(2).endsWith("goes on with the rest by itself."));
    EXPECT_TRUE(GuardUntickedStopText(3).contains("Click Send to Cloud (Continue)"));
}

// Three passing errors in a row are resumed without a card; the fourth is explained.
TEST_F(PostingStopTest, ThreeResumesThenTheStopIsExplained)
{
    const auto busy = Kit("822: QuickBooks is busy");
    for (const int wait : {5000, 15000, 30000}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(TryAutoResume(Window->Posting, busy));
        EXPECT_TRUE(ResumeArmed());
        EXPECT_TRUE(Cards.isEmpty());
        CancelResume();
        EndResumeWork(Window->Posting);
    }
    EXPECT_EQ(Window->Posting.AutoResume.Try, 3);
    EXPECT_FALSE(TryAutoResume(Window->Posting, busy));
}

// A duplicate-guard stop waits 1.5 s; a busy posting or an open window holds the countdown.
TEST_F(PostingStopTest, AGuardStopWaitsBrieflyAndAnOpenWindowHoldsIt)
{
    ASSERT_TRUE(TryAutoResume(Window->Posting, std::make_exception_ptr(EPostingResume(QStringLiteral("some were in")))));
    bool windowOpen = true;
    AutoResumeHooks().WindowHoldsResume = [&windowOpen] { return windowOpen; };
    Clock.Clock().Advance(1600);
    ResumeTick(Window->Posting);
    EXPECT_TRUE(ResumeArmed()) << "held while the window is open";
    Window->Posting.Run.Busy = true;
    windowOpen = false;
    ResumeTick(Window->Posting);
    EXPECT_TRUE(ResumeArmed()) << "held while posting is busy";
    AutoResumeHooks().WindowHoldsResume = nullptr;
    CancelResume();
    EndResumeWork(Window->Posting);
}

// The review of a split statement's next part takes its confirmed account; the statement in flight
// of a resumed send takes its earlier account; another statement asks as usual.
TEST_F(PostingStopTest, TheReviewGetsConfirmedAccounts)
{
    ThisRunUIDs() = {QStringLiteral("U-41P2")};
    PartAccountByUID() = {QStringLiteral("U-41P2=Savings\t1"), QStringLiteral("U-41P3=Other")};
    QString account;
    bool create = false;
    EXPECT_TRUE(ResumeConfirmedFor(Window->Posting, QStringLiteral("U-41P2"), account, create));
    EXPECT_EQ(account, "Savings");
    EXPECT_TRUE(create);
    ResumeReviewDone(Window->Posting);
    EXPECT_EQ(PartAccountByUID(), QStringList{"U-41P3=Other"});
    EXPECT_FALSE(ResumeConfirmedFor(Window->Posting, QStringLiteral("U-41P3"), account, create)) << "not in this run";

    ThisRunUIDs().clear();
    PartAccountByUID().clear();
    Window->Posting.AutoResume.ResumedSend = true;
    Window->Posting.AutoResume.Uid = QStringLiteral("U-41");
    Window->Posting.AutoResume.Account = QStringLiteral("Checking");
    EXPECT_TRUE(ResumeConfirmedFor(Window->Posting, QStringLiteral("U-41"), account, create));
    EXPECT_EQ(account, "Checking");
    EXPECT_FALSE(ResumeConfirmedFor(Window->Posting, QStringLiteral("U-99"), account, create));
    EXPECT_TRUE(account.isEmpty());
}

// Request ids: stable, twins differ (the second counts the first as sent), a check ignores its
// description, the same with the guard off (its switch is for the guard's reads of QuickBooks
// Desktop), and none without the statement's unique id, with the sentence that says why.
TEST_F(PostingStopTest, RequestIdsOfTwinsAndChecks)
{
    Lines({{"03/02/2024", "COFFEE", "-4.50"}, {"03/02/2024", "COFFEE", "-4.50"}, {"03/03/2024", "CHECK 12", "-80"}});
    const QString first = QBORequestIdFor(Window->Posting, QStringLiteral("03/02/2024"), QStringLiteral("COFFEE"), QStringLiteral("-4.5"), false);
    ASSERT_EQ(first.size(), 36);
    EXPECT_EQ(first, QBORequestIdFor(Window->Posting, QStringLiteral("03/02/2024"), QStringLiteral("COFFEE"), QStringLiteral("-4.5"), false));
    TMemTable &t = *Module->Table_Client_Transactions;
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("Send")).SetAsBoolean(false);
    t.Post();
    const QString second = QBORequestIdFor(Window->Posting, QStringLiteral("03/02/2024"), QStringLiteral("COFFEE"), QStringLiteral("-4.5"), false);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, QBORequestIdOf(QStringLiteral("U-41"), QStringLiteral("03/02/24"), QStringLiteral("COFFEE"),
                                     QStringLiteral("-4.5"), false, 1));
    EXPECT_EQ(QBORequestIdFor(Window->Posting, QStringLiteral("03/03/2024"), QStringLiteral("CHECK 12"), QStringLiteral("-80"), true),
              QBORequestIdFor(Window->Posting, QStringLiteral("03/03/2024"), QStringLiteral("anything"), QStringLiteral("-80"), true));
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\n"));
    EXPECT_EQ(second, QBORequestIdFor(Window->Posting, QStringLiteral("03/02/2024"), QStringLiteral("COFFEE"), QStringLiteral("-4.5"), false));

    Module->Table_Completed->EmptyDataSet();
    Module->Table_Completed->LoadFromJson(QStringLiteral(
        R"([{"ID":41,"UNIQUE_ID":"  ","CLIENT_ID":7,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,"ACCOUNT_NAME":"Checking"}])"));
    Module->Table_Completed->First();
    QString why;
    EXPECT_TRUE(QBORequestIdFor(Window->Posting, QStringLiteral("03/02/2024"), QStringLiteral("COFFEE"), QStringLiteral("-4.5"), false,
                                nullptr, &why)
                    .isEmpty());
    EXPECT_EQ(why, QStringLiteral("Tavrel could not make the request id of this transaction (the statement has no id of its own in "
                                  "the queue), so it was not sent: without that id a resend could enter it in QuickBooks Online "
                                  "twice."));
}

// The guard does nothing while it is off, for a QuickBooks Online client, or for a finished send
// without saved ticks.
TEST_F(PostingStopTest, TheGuardChecksOnlyAnUnfinishedSend)
{
    Lines({{"03/02/2024", "COFFEE", "-4.50"}});
    EXPECT_EQ(GuardReconcile(Window->Posting, false), 0) << "no marker, no saved ticks";
    const auto marker = [this](const QString &text) {
        const QString path = PostingMarkerFile(Module->FDataDir, QStringLiteral("U-41"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    marker(QStringLiteral("RAZODE1|started=2024-03-05T14:22:01|user=anna|done=2024-03-05T14:30:00"));
    EXPECT_EQ(GuardReconcile(Window->Posting, false), 0) << "a finished send";
    marker(QStringLiteral("RAZODE1|started=2024-03-05T14:22:01|user=anna"));
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=0\r\n"));
    EXPECT_EQ(GuardReconcile(Window->Posting, false), 0) << "the guard is off";
    WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=1\r\n"));
    // A started send and no QuickBooks company file that is the client's: the check cannot be made.
    EXPECT_EQ(GuardReconcile(Window->Posting, false), 2);
    EXPECT_EQ(Window->Posting.Guard.BlockedUid, "U-41");
    EXPECT_EQ(Window->Posting.Guard.Fails, 1);
    EXPECT_TRUE(Module->Table_Client_Transactions->FieldByName(QStringLiteral("Send")).AsBoolean()) << "the ticks stay";
}

TEST(LastStretch, ErrorsAreSortedByWhatIsIn)
{
    EXPECT_EQ(SortLastStretchError(true, false, 2, true, 0, 0), lsPartsInRaise);
    EXPECT_EQ(SortLastStretchError(true, false, 0, true, 1, 0), lsTransientRaise);
    EXPECT_EQ(SortLastStretchError(true, false, 0, true, 3, 0), lsNothingInStop);
    EXPECT_EQ(SortLastStretchError(true, false, 0, true, 3, 4), lsTransientRaise);
    EXPECT_EQ(SortLastStretchError(true, false, 0, false, 0, 0), lsNothingInStop);
    EXPECT_EQ(SortLastStretchError(true, true, 0, false, 0, 0), lsDoneAnyway);
    EXPECT_EQ(SortLastStretchError(false, false, 0, false, 0, 0), lsDoneAnyway);
}

// The countdown on the test clock: 5, 15 and 30 s after passing errors, 1.5 s after a guard stop. It
// counts on the working card, waits while a modal card is open, and then starts Continue as a
// resume run; the fourth passing stop in a row is explained instead.
TEST_F(PostingStopTest, TheCountdownGoesOnOnTimeUnlessAModalCardIsOpen)
{
    const auto busy = Kit("822: The connection to QuickBooks was closed.");
    const auto guard = std::make_exception_ptr(EPostingResume(QStringLiteral("some were in")));
    const struct
    {
        std::exception_ptr Error;
        int WaitMs;
    } rounds[] = {{guard, 1500}, {busy, 5000}, {busy, 15000}, {busy, 30000}};
    // Only the test moves the clock: the window's task watch (which pauses on it) is stopped.
    Window->StopTasksWatch();
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.WaitMs);
        if (r.WaitMs == 5000)
            Window->Posting.AutoResume.Try = 0;   // a new chain: the guard's stop counted as a try of its own
        Cards.clear();
        Window->Posting.AutoResume.ResumedSend = false;
        ASSERT_TRUE(TryAutoResume(Window->Posting, r.Error));
        EXPECT_TRUE(Cards.isEmpty()) << "a resumed stop shows no card";
        Clock.Clock().Advance(r.WaitMs - 1);
        ResumeTick(Window->Posting);
        EXPECT_TRUE(ResumeArmed());
        EXPECT_EQ(WorkCardProbe().Done, r.WaitMs - 1);
        EXPECT_EQ(WorkCardProbe().Total, r.WaitMs);

        QDialog modal;
        modal.setModal(true);
        modal.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &modal);
        Clock.Clock().Advance(1);
        ResumeTick(Window->Posting);
        EXPECT_TRUE(ResumeArmed()) << "held by the modal card";
        EXPECT_FALSE(Window->Posting.AutoResume.ResumedSend);
        modal.hide();

        ResumeTick(Window->Posting);
        EXPECT_FALSE(ResumeArmed());
        EXPECT_TRUE(Window->Posting.AutoResume.ResumedSend) << "Continue ran as a resume run";
    }
    EXPECT_EQ(Window->Posting.AutoResume.Try, 3);
    Cards.clear();
    EXPECT_FALSE(TryAutoResume(Window->Posting, busy));
    AbortPosting(Window->Posting, busy);
    ASSERT_EQ(Cards.size(), 1);
    EXPECT_EQ(Cards[0].Title, "Posting stopped");
}

// The working card through one statement's send and the automatic resume, as the posting words it
// (pictures under build/artifacts/processing).
TEST(SendWorkCardPictures, TheSendAndTheResume)
{
    const auto save = [](const char *name, const TWorkCardTexts &texts, const QString &note, int done, int total) {
        const TWorkCardFaceState state = WorkCardFaceFor(texts, note, done, total, 40);
        QImage image(state.Width, state.Height, QImage::Format_RGB32);
        TWorkCardPainter painter;
        painter.PaintFrame(state, image);
        EXPECT_TRUE(image.save(ArtifactPng("processing", QString::fromLatin1(name))));
    };
    const QString client = QStringLiteral("Acme Bakery"), account = QStringLiteral("Checking 1234"),
                  where = QStringLiteral("QuickBooks Desktop");
    const auto texts = [&](const QString &title, const QString &step) { return TWorkCardTexts{title, step, client, account, where}; };
    // Sending one statement.
    save("work_card_send_company_file", texts("Getting the review ready", "Checking that QuickBooks has this client's company file open"), {}, 0, 0);
    save("work_card_send_lists", texts("Getting ready to send", "Reading your accounts and names from QuickBooks"), {}, 0, 0);
    save("work_card_send_guard", texts("Getting ready to send", "Checking QuickBooks for transactions it already has"), {}, 0, 0);
    save("work_card_send_lines_start", texts("Sending the transactions", "0 of 1,200 transactions are in QuickBooks"),
         OneAtATimeNotice(1200, SeparateSendMinutes(1200), 0), 0, 1200);
    save("work_card_send_lines_half", texts("Sending the transactions", "600 of 1,200 transactions are in QuickBooks"),
         OneAtATimeNotice(1200, SeparateSendMinutes(1200), 0), 600, 1200);
    // The automatic resume.
    save("work_card_resume_waiting", texts("Waiting for QuickBooks", GoingOnText(15)), QBStallNotice(0, 0, 3, 10), 0, 15000);
    save("work_card_resume_guard", texts("Waiting for QuickBooks", GoingOnText(2)),
         QStringLiteral("Some transactions of this statement were already in QuickBooks.\r\nTavrel unticked them so they are "
                        "never sent twice, and goes on with the rest."),
         0, 1500);
    save("work_card_resume_held", texts("Waiting for QuickBooks", "Going on when the open window is closed"),
         QBStallNotice(0, 0, 3, 10), 5000, 5000);
    save("work_card_resume_going_on", texts("Going on with the send", "Checking that QuickBooks is ready"), {}, 0, 0);
    save("work_card_resume_after_remove", TWorkCardTexts{"Going on with the send", GoingOnText(2), {}, {}, where},
         QStringLiteral("The statement was removed from the queue.\r\nNothing from it was sent.\r\nTavrel goes on with the other "
                        "statements."),
         0, 1500);
}

// The Processing Center's hidden send button runs the send loop with the busy flag up, puts the
// flag and the refresh timer back however the loop ends, and hands a raised error to the one stop
// card.
TEST_F(PostingStopTest, TheSendButtonRunsTheLoopGuarded)
{
    ASSERT_NE(Window->bQuickbooks, nullptr);
    EXPECT_TRUE(Window->bQuickbooks->isHidden());
    QList<bool> busyAtCard;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        TShownCard shown{card.Title, QString()};
        for (QLabel *label : card.Window->findChildren<QLabel *>())
            shown.Text += label->text() + QLatin1Char('\n');
        Cards.append(shown);
        busyAtCard.append(Window->Posting.Run.Busy);
        return 1;
    });
    struct TCase
    {
        const char *name;
        QString workstation;
        const char *cardTitle;
        bool busyAtCard;   // the stop card shows once the flag is back
    };
    const TCase cases[] = {
        // U-41 has no row in the send queue: the loop ends with its own card.
        {"the loop ends by itself", QString(), "Task not found in the send queue", true},
        // A workstation the table's filter cannot read makes the loop raise.
        {"the loop raises", QStringLiteral("O'Neil"), "Posting stopped", false},
    };
    Local(Module->Table_Send2Server_NoFilter);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Cards.clear();
        busyAtCard.clear();
        Module->Workstation = c.workstation;
        Window->Posting.Run.Busy = false;
        Window->Timer_UpdateDatabase->Start();
        Window->bQuickbooks->click();
        ASSERT_EQ(Cards.size(), 1);
        EXPECT_EQ(Cards[0].Title, QString::fromLatin1(c.cardTitle)) << Cards[0].Text.toStdString();
        EXPECT_EQ(busyAtCard, QList<bool>{c.busyAtCard});
        EXPECT_FALSE(Window->Posting.Run.Busy);
        EXPECT_TRUE(Window->Timer_UpdateDatabase->Enabled());
    }
}

// The run's decisions a posting hands back are the Processing Center's: its session has each of
// them; a session without them keeps the statement where it is.
TEST_F(PostingStopTest, TheRunsDecisionsAreHandedBackToTheProcessingCenter)
{
    const TPostingRunHandOffs &handOffs = Window->Posting.HandOffs;
    EXPECT_TRUE(handOffs.ContinueAgain && handOffs.PrefetchAccountsMap && handOffs.ResendAsOtherKind
                && handOffs.RemoveStatementInReview);

    TPostingSession alone(Module.get());
    alone.ContinueAgain();
    alone.PrefetchAccountsMap(QStringLiteral("U-1"));
    EXPECT_FALSE(alone.ResendAsOtherKind(true));
    EXPECT_FALSE(alone.RemoveStatementInReview(QStringLiteral("U-1")));
    QStringList asked;
    alone.HandOffs.ResendAsOtherKind = [&asked](bool asCard) {
        asked << (asCard ? QStringLiteral("card") : QStringLiteral("bank"));
        return true;
    };
    EXPECT_TRUE(alone.ResendAsOtherKind(false));
    EXPECT_EQ(asked, QStringList{QStringLiteral("bank")});
}
