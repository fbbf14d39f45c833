// The QuickBooks prompt guard over tables of windows: what it lowers, what it brings forward, what
// it logs and when it restores; and the bracket's nesting.
#include "quickbooks/uQBPromptGuard.h"

#include "qbd/uQBRequestProcessor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kOwn = 100;
constexpr qint64 kQuickBooks = 200;
constexpr qint64 kOther = 300;

// A desktop held as a list, top first; changes are recorded and applied to the list.
class TFakeDesktop : public IGuardDesktop
{
public:
    // Index 0 is the topmost window. Tests remove entries between passes to play a window closing,
    // so the index given to removeAt() depends on the order set up in that test.
    QList<TXWindow> List;
    QStringList Calls;
    // Counts every ImageName call, which lets the cache test tell a fresh lookup from a remembered
    // answer.
    int NameLookups = 0;

    QList<TXWindow> Windows() override { return List; }
    // A window missing from the list answers false, the same as a hidden one, so removing an entry
    // is enough to play a closed window.
    bool Visible(quint64 window) override
    {
        const TXWindow *w = Find(window);
        return w && w->Visible;
    }
    // The call is recorded even when the window is no longer in the list, so a restore attempted
    // on a closed window would show up in Calls.
    void SetTopMost(quint64 window, bool topMost) override
    {
        Calls << QStringLiteral("%1 %2").arg(topMost ? "top" : "notop").arg(window);
        if (TXWindow *w = Find(window))
            w->TopMost = topMost;
    }
    // Only recorded: the list keeps its order, so on the next pass a prompt brought forward still
    // stands below the card in List.
    void BringToFront(quint64 window) override { Calls << QStringLiteral("front %1").arg(window); }
    QString ImageName(qint64 pid) override
    {
        ++NameLookups;
        if (pid == kQuickBooks)
            return QStringLiteral("QBW32.EXE");
        if (pid == kOwn)
            return QStringLiteral("tavrel");
        return QStringLiteral("firefox");
    }
    // The pointer goes into List and is good only until the list next changes. The loop takes the
    // list for writing, so a copy handed out earlier by Windows() keeps its old flags.
    TXWindow *Find(quint64 window)
    {
        for (TXWindow &w : List)
            if (w.Window == window)
                return &w;
        return nullptr;
    }
};

// The defaults give a visible, unowned window that is not top-most; each test names only what
// matters to it.
TXWindow Win(quint64 id, qint64 pid, QRect rect, bool topMost = false, quint64 owner = 0,
             const QString &cls = QStringLiteral("Qt"), const QString &title = QStringLiteral("window"))
{
    TXWindow w;
    w.Window = id;
    w.Pid = pid;
    w.Rect = rect;
    w.TopMost = topMost;
    w.Owner = owner;
    w.Class = cls;
    w.Title = title;
    w.Visible = true;
    return w;
}

const QRect kCardRect(100, 100, 400, 300);
// The card spans x 100-499 and y 100-399, the dialog x 300-599 and y 200-399, so they share 200 by
// 200 pixels.
const QRect kDialogRect(300, 200, 300, 200);   // half under the card

TXWindow Card()
{
    return Win(1, kOwn, kCardRect, true);
}
TXWindow Approval()
{
    // #32770 is the class Windows gives its standard dialogs. The window has no owner, so class
    // and title are what mark it as a prompt.
    return Win(2, kQuickBooks, kDialogRect, false, 0, QStringLiteral("#32770"),
               QStringLiteral("QuickBooks - Application Certificate"));
}
TXWindow CompanyWindow()
{
    // This rectangle holds the whole card, so overlap alone cannot keep the main window from being
    // raised; its class, its title and its lack of an owner are all a pass has to tell it by.
    return Win(3, kQuickBooks, QRect(0, 0, 1000, 800), false, 0, QStringLiteral("QBW"),
               QStringLiteral("acme.qbw - QuickBooks Desktop"));
}

TEST(QBPromptGuard, LowersTheCoveringCardRaisesThePromptAndRestoresAfterIt)
{
    TFakeDesktop desk;
    desk.List = {Card(), Approval(), CompanyWindow()};
    QStringList logged;
    TGuardPass pass(kOwn, [&logged](const QString &line) { logged << line; });

    EXPECT_TRUE(pass.Run(desk));
    // The order matters here: the card gives up top-most first, then the prompt is made top-most
    // and brought to the front.
    EXPECT_EQ(desk.Calls, (QStringList{QStringLiteral("notop 1"), QStringLiteral("top 2"), QStringLiteral("front 2")}));
    EXPECT_EQ(logged, QStringList{QStringLiteral(
                          "a QuickBooks window was under Tavrel, brought forward: QuickBooks - Application Certificate")});

    // The prompt is still there: nothing is done again and nothing logged twice.
    desk.Calls.clear();
    // True means a prompt is still being held forward, not that this pass changed something.
    EXPECT_TRUE(pass.Run(desk));
    EXPECT_TRUE(desk.Calls.isEmpty());
    EXPECT_EQ(logged.size(), 1);

    // The prompt closes: the card is top-most again on the next pass.
    desk.List.removeAt(1);
    // Only the card and the company window are left. The single call that follows restores the
    // card; the closed prompt gets none.
    EXPECT_FALSE(pass.Run(desk));
    EXPECT_EQ(desk.Calls, QStringList{QStringLiteral("top 1")});
    EXPECT_TRUE(pass.Lowered().isEmpty());
    EXPECT_TRUE(pass.Acted().isEmpty());
}

TEST(QBPromptGuard, LeavesAloneWhatIsNotACoveredPrompt)
{
    struct TCase
    {
        const char *Why;
        QList<TXWindow> List;
    };
    // Owned by window 3, which is not in the lists that use it. In those cases the card's own
    // state is what should keep the guard still.
    TXWindow owned = Win(4, kQuickBooks, kDialogRect, false, 3);
    // One pixel short of the 40 limit. It covers the dialog's left edge from x 300 to 338, so the
    // width and not a missing overlap is what the case tries.
    TXWindow smallCard = Win(1, kOwn, QRect(300, 200, 39, 300), true);
    TXWindow minimised = Card();
    minimised.Minimised = true;
    TXWindow hidden = Card();
    hidden.Visible = false;
    TXWindow notTopMost = Card();
    notTopMost.TopMost = false;
    // Each list is top first. In the second case the prompt starts at 600, 500, beyond the card's
    // last column 499 and last row 399.
    const QList<TCase> cases = {
        {"the prompt lies above the card", {Approval(), Card()}},
        {"the prompt does not overlap the card", {Card(), Win(2, kQuickBooks, QRect(600, 500, 200, 200), false, 0,
                                                              QStringLiteral("#32770"))}},
        {"QuickBooks' main window under a card", {Card(), CompanyWindow()}},
        {"another program's dialog", {Card(), Win(2, kOther, kDialogRect, false, 0, QStringLiteral("#32770"))}},
        {"a card narrower than 40 pixels", {smallCard, owned}},
        {"a minimised card", {minimised, owned}},
        {"an invisible card", {hidden, owned}},
        {"a card that is not top-most", {notTopMost, owned}},
    };
    // Every case gets a new desktop and a new pass, so nothing lowered or remembered in one can
    // affect the next.
    for (const TCase &c : cases) {
        TFakeDesktop desk;
        desk.List = c.List;
        int logged = 0;
        TGuardPass pass(kOwn, [&logged](const QString &) { ++logged; });
        EXPECT_FALSE(pass.Run(desk)) << c.Why;
        EXPECT_TRUE(desk.Calls.isEmpty()) << c.Why << ": " << desk.Calls.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(logged, 0) << c.Why;
    }
}

TEST(QBPromptGuard, OwnedAndTitledPromptsCountAndEachIsLoggedOnce)
{
    TFakeDesktop desk;
    TXWindow owned = Win(4, kQuickBooks, kDialogRect, false, 3, QStringLiteral("QBW"), QStringLiteral("Integrated Application"));
    // Same class as the main window and no owner, so only the title can mark this one as a prompt.
    // It lies wholly under both cards.
    TXWindow access = Win(5, kQuickBooks, QRect(150, 150, 100, 100), false, 0, QStringLiteral("QBW"),
                          QStringLiteral("Access Confirmation"));
    TXWindow second = Win(6, kOwn, QRect(120, 120, 200, 200), true);
    desk.List = {Card(), second, owned, access, CompanyWindow()};
    QStringList logged;
    TGuardPass pass(kOwn, [&logged](const QString &line) { logged << line; });
    EXPECT_TRUE(pass.Run(desk));
    // Two prompts lie under the two cards, yet each card is listed once, in the order of the
    // desktop.
    EXPECT_EQ(pass.Lowered(), (QList<quint64>{1, 6}));
    EXPECT_EQ(pass.Acted(), (QList<quint64>{4, 5}));
    EXPECT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged.at(1).endsWith(QLatin1String("Access Confirmation")));

    // One prompt closes: the other still holds the card down.
    desk.List.removeAt(2);
    desk.Calls.clear();
    EXPECT_TRUE(pass.Run(desk));
    EXPECT_TRUE(desk.Calls.isEmpty());
    // A window closed while lowered is skipped at restore.
    desk.List.removeAt(1);
    desk.List.removeAt(1);
    EXPECT_FALSE(pass.Run(desk));
    EXPECT_EQ(desk.Calls, QStringList{QStringLiteral("top 1")});
}

TEST(QBPromptGuard, ProcessAnswersAreCachedAndTheCacheIsBounded)
{
    TFakeDesktop desk;
    // 520 windows with 520 different process ids, more than the cache may keep.
    for (int i = 0; i < 520; ++i)
        desk.List << Win(1000 + quint64(i), 5000 + i, QRect(0, 0, 50, 50));
    TGuardPass pass(kOwn, {});
    pass.Run(desk);
    EXPECT_EQ(desk.NameLookups, 520);
    EXPECT_LE(pass.CachedProcesses(), 501);
    desk.NameLookups = 0;
    desk.List.resize(10);
    pass.Run(desk);
    pass.Run(desk);
    // Ten windows over two passes would cost 20 lookups without a cache. Ten are allowed because
    // the first pass may have to ask again for entries dropped earlier; the second must then find
    // them all.
    EXPECT_LE(desk.NameLookups, 10);
}

TEST(QBPromptGuard, NestedBracketsRestoreAtTheOutermostClose)
{
    // The factory below wraps this same pointer in a unique_ptr, so it may run only once, and the
    // test may read desk only while the guard keeps that object.
    auto *desk = new TFakeDesktop;
    const qint64 own = QCoreApplication::applicationPid();
    // Only window 1 is both top-most and of this process. Windows 2 and 3 each miss one of the two
    // conditions and must not be touched.
    desk->List = {Win(1, own, kCardRect, true), Win(2, own, kCardRect, false), Win(3, kOther, kCardRect, true)};
    SetPromptGuardDesktopForTests([desk] { return std::unique_ptr<IGuardDesktop>(desk); });

    EXPECT_FALSE(PromptGuardInForce());
    LowerOwnTopmost();
    LowerOwnTopmost();
    EXPECT_TRUE(PromptGuardInForce());
    // Still one call after two opens: the second only deepens the nesting.
    EXPECT_EQ(desk->Calls, QStringList{QStringLiteral("notop 1")});
    RestoreOwnTopmost();
    EXPECT_EQ(desk->Calls.size(), 1);
    EXPECT_TRUE(PromptGuardInForce());
    RestoreOwnTopmost();
    EXPECT_EQ(desk->Calls.last(), QStringLiteral("top 1"));
    EXPECT_FALSE(PromptGuardInForce());
    RestoreOwnTopmost();   // at depth 0: nothing
    EXPECT_EQ(PromptGuardBracketDepth(), 0);
    EXPECT_EQ(desk->Calls.size(), 2);

    // A window closed while lowered is skipped.
    LowerOwnTopmost();
    // Lowering again made the third call. Hidden now, the window gets no "top 1", so the count
    // stays at 3.
    desk->List[0].Visible = false;
    RestoreOwnTopmost();
    EXPECT_EQ(desk->Calls.size(), 3);
    SetPromptGuardDesktopForTests({});
}

// The guard thread's desktop: the fake desktop behind a lock, telling each pass.
class TThreadDesktop : public IGuardDesktop
{
public:
    // The test keeps its own reference to the fake, so it can change the list while the guard runs
    // and read it afterwards.
    explicit TThreadDesktop(std::shared_ptr<TFakeDesktop> fake) : FFake(std::move(fake)) {}
    // Static, because the guard makes the desktop through the factory and the test never holds the
    // object itself.
    static std::mutex Lock;
    static std::condition_variable Passed;
    // Counts calls of Windows(), taken as one for each pass. Nothing sets it back to 0, so a check
    // for 0 holds only before the first pass in the process.
    static int Passes;   // under Lock

    QList<TXWindow> Windows() override
    {
        std::lock_guard<std::mutex> guard(Lock);
        ++Passes;
        Passed.notify_all();
        return FFake->Windows();
    }
    bool Visible(quint64 window) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        return FFake->Visible(window);
    }
    void SetTopMost(quint64 window, bool topMost) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        FFake->SetTopMost(window, topMost);
    }
    void BringToFront(quint64 window) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        FFake->BringToFront(window);
    }
    // Takes no lock, as the answer does not depend on the window list.
    QString ImageName(qint64 pid) override { return FFake->ImageName(pid); }

    // Waits for the guard's pass after the next one begins (so that a pass sees a change made before).
    static bool TwoMorePasses()
    {
        std::unique_lock<std::mutex> lock(Lock);
        // If Passes is 7, pass 7 may have read the list before the change. Pass 8 begins after it,
        // and the start of pass 9 shows that pass 8 is over. False comes back after 20 seconds
        // without them.
        const int until = Passes + 2;
        return Passed.wait_for(lock, std::chrono::seconds(20), [until] { return Passes >= until; });
    }

private:
    std::shared_ptr<TFakeDesktop> FFake;
};
std::mutex TThreadDesktop::Lock;
std::condition_variable TThreadDesktop::Passed;
int TThreadDesktop::Passes = 0;

// A QuickBooks session that opens and closes as asked.
class TFakeSession : public IQBRequestProcessor
{
public:
    // The fake reports nothing to a session count, so the number QBSessionsOpen() gives is kept
    // outside it.
    void OpenConnection(const QString &) override { FOpen = true; }
    void CloseConnection() noexcept override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    QByteArray ProcessRequest(const QByteArray &) override { return {}; }
    QString CurrentCompanyFileName() override { return {}; }

private:
    bool FOpen = false;
};

bool GuardSleeps()
{
    // Polls for at most 2000 times 10 ms, about 20 seconds, then asks once more so that a change
    // during the last sleep still counts.
    for (int i = 0; i < 2000 && PromptGuardWatching(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !PromptGuardWatching();
}

// The guard looks at the desktop only while a QuickBooks session opens or is open, and after the
// session until the prompt it brought forward is gone.
TEST(QBPromptGuard, ThreadLooksOnlyWhileASessionCanRaiseAPrompt)
{
    auto fake = std::make_shared<TFakeDesktop>();
    const qint64 own = QCoreApplication::applicationPid();
    fake->List = {Win(1, own, kCardRect, true)};
    // Both factories are set before the guard starts, so its thread meets the fake desktop from
    // its first look.
    SetPromptGuardDesktopForTests([fake] { return std::make_unique<TThreadDesktop>(fake); });
    SetQBRequestProcessorFactory([] { return std::make_unique<TFakeSession>(); });

    StartPromptGuard();
    ASSERT_TRUE(GuardSleeps());
    {
        std::lock_guard<std::mutex> guard(TThreadDesktop::Lock);
        EXPECT_EQ(TThreadDesktop::Passes, 0);   // not even the first look
    }

    std::unique_ptr<IQBRequestProcessor> session = NewQBRequestProcessor();
    // Making a processor does not count as a session; only opening it does.
    EXPECT_EQ(QBSessionsOpen(), 0);
    session->OpenConnection(QStringLiteral("Tavrel"));
    EXPECT_EQ(QBSessionsOpen(), 1);
    ASSERT_TRUE(TThreadDesktop::TwoMorePasses());
    EXPECT_TRUE(PromptGuardWatching());

    // A prompt comes up under the card: lowered, and still watched after the session closed.
    {
        // The guard thread may be reading the list now, so each change to it is made under the
        // lock.
        std::lock_guard<std::mutex> guard(TThreadDesktop::Lock);
        fake->List.append(Win(2, kQuickBooks, kDialogRect, false, 0, QStringLiteral("#32770"), QStringLiteral("Access")));
    }
    ASSERT_TRUE(TThreadDesktop::TwoMorePasses());
    EXPECT_TRUE(PromptGuardInForce());
    session->CloseConnection();
    EXPECT_EQ(QBSessionsOpen(), 0);
    // With the session closed, further passes can come only from the prompt that is still held
    // forward.
    ASSERT_TRUE(TThreadDesktop::TwoMorePasses());
    EXPECT_TRUE(PromptGuardWatching());

    // The prompt goes: the card is top-most again and the thread sleeps.
    {
        std::lock_guard<std::mutex> guard(TThreadDesktop::Lock);
        fake->List.removeLast();
    }
    // Waiting for sleep comes first: by then the restore must be done, and the two checks after it
    // do not race the thread.
    EXPECT_TRUE(GuardSleeps());
    EXPECT_FALSE(PromptGuardInForce());
    {
        std::lock_guard<std::mutex> guard(TThreadDesktop::Lock);
        EXPECT_TRUE(fake->List[0].TopMost);
    }

    // A processor freed with its session open counts no more.
    session->OpenConnection(QStringLiteral("Tavrel"));
    session.reset();
    EXPECT_EQ(QBSessionsOpen(), 0);
    EXPECT_TRUE(GuardSleeps());

    // The thread is stopped before the factories are taken away, so it cannot ask for a desktop
    // halfway through.
    StopPromptGuard();
    SetQBRequestProcessorFactory({});
    SetPromptGuardDesktopForTests({});
}

} // namespace
