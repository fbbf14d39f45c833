// The keyboard on a real X server under a window manager (the CTest entry e2e_keyboard_xvfb runs
// Xvfb with openbox): keys typed as X delivers them, to the window that has the keyboard.
// The Processing Center's statement list: its menu ("Remove this statement...") opens for the
// current row with the Menu key and with Shift+F10, at that row, and its item acts on that row.
// The windows a key opens take the keys typed on at once, before they show: the send window from
// the dock (twice: the second time the first key replaces the last client), its file picker, the
// send's card, the quick rule panel (its first opening in the run, with QuickBooks answering
// slowly, and a later one) and the find bar; Return in the panel's account list saves the rule.
#include "ProgramJourney.h"
#include "StartDoneWatch.h"
#include "XKeyBurst.h"
#include "XWindows.h"

#include "processing/uDashboard.h"
#include "review_ui/uFindBar.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uSetAccountUi.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uMessageCard.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

using namespace journey;

namespace {

class KeyboardXvfb : public ProgramJourney
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry e2e_keyboard_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        ProgramJourney::SetUp();
    }
};

constexpr xcb_keysym_t kMenuKey = 0xff67;
constexpr xcb_keysym_t kF10 = 0xffc7;
constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr uint16_t kShift = 1;

TEST_F(KeyboardXvfb, TheStatementListsMenuOpensFromTheKeyboardForTheCurrentRow)
{
    QString removalFor;
    AnswerCard = [&removalFor](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("Pending transactions found"))
            return 2;   // "Keep my transactions"
        if (card.Title == QLatin1String("Remove this statement?")) {
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                removalFor += label->Caption() + QLatin1Char('\n');
            return CardResult::Cancel;   // "Keep"
        }
        return std::nullopt;
    };
    QTableView *grid = nullptr;
    QString rowClient;
    const auto menuShown = [] { return fDashboard && fDashboard->Popup_DeleteRequest->isVisible(); };
    const auto atTheCurrentRow = [&grid] {
        const QRect cell = grid->visualRect(grid->currentIndex());
        const QRect row(grid->viewport()->mapToGlobal(QPoint(0, cell.top())), QSize(grid->viewport()->width(), cell.height()));
        return row.contains(fDashboard->Popup_DeleteRequest->geometry().topLeft());
    };
    bool menuKeyAtRow = false, shiftF10AtRow = false;
    RunProgram({{QStringLiteral("the Processing Center with the statements"),
                 [] {
                     return fDashboard && fDashboard->isActiveWindow() && fDashboard->Grid_Total_Trans_Dashboard->model()
                            && fDashboard->Grid_Total_Trans_Dashboard->model()->rowCount() >= 2 && !QApplication::activeModalWidget();
                 },
                 [&grid, &rowClient] {
                     grid = fDashboard->Grid_Total_Trans_Dashboard;
                     grid->setFocus(Qt::TabFocusReason);
                     grid->selectRow(1);
                     grid->setCurrentIndex(grid->model()->index(1, 1));
                     rowClient = grid->model()->index(1, 1).data().toString().trimmed();
                     TypeKeyInX(kMenuKey);
                 }},
                {QStringLiteral("the menu from the Menu key"), menuShown,
                 [&] {
                     menuKeyAtRow = atTheCurrentRow();
                     TypeKeyInX(kEscape);
                 }},
                {QStringLiteral("the menu closed"), [&] { return !menuShown() && grid->hasFocus(); },
                 [] { TypeKeyInX(kF10, kShift); }},
                {QStringLiteral("the menu from Shift+F10"), menuShown,
                 [&] {
                     shiftF10AtRow = atTheCurrentRow();
                     TypeKeyInX(0xff54);   // Down: the menu's one item
                     TypeKeyInX(kReturn);
                 }},
                {QStringLiteral("the removal question"), [&removalFor] { return !removalFor.isEmpty(); },
                 [this] { EndProgram(); }}},
               240000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ncards: " << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(menuKeyAtRow) << "the Menu key's menu opens at the current row";
    EXPECT_TRUE(shiftF10AtRow) << "Shift+F10's menu opens at the current row";
    EXPECT_TRUE(removalFor.contains(rowClient)) << "the removal names the current row's client " << rowClient.toStdString()
                                                << ":\n" << removalFor.toStdString();
}

// Keys typed through X at once, to the window that has the keyboard now: the key that opens a
// window (a keysym with its modifiers), then what the user types on before the window shows.
void TypeAtOnceInX(xcb_keysym_t key, uint16_t state, const QList<QByteArray> &typed)
{
    const xcb_window_t focus = InputFocus();
    ASSERT_GT(focus, 1u) << "no window has the keyboard";
    ASSERT_TRUE(SendKeySym(focus, key, state));
    for (const QByteArray &part : typed) {
        // "<ctrl-a>", "<tab>" and "<return>" are those keys; the rest is typed as it reads.
        if (part == "<ctrl-a>")
            ASSERT_TRUE(SendKeyChord(focus, 'a', XCB_MOD_MASK_CONTROL));
        else if (part == "<tab>")
            ASSERT_TRUE(SendKeySym(focus, kKeysymTab));
        else if (part == "<return>")
            ASSERT_TRUE(SendKeySym(focus, kReturn));
        else
            ASSERT_TRUE(SendKeyText(focus, part)) << part.constData();
    }
    xcb_flush(Connection());
}

// One window opened by a key with keys typed on at once: where the user is first, the key and the
// keys, and the box they must end in with the text it must hold. The box is read once the window
// is up with the keyboard and the text is there, or two seconds later.
struct TOpening
{
    QString Name;
    std::function<bool()> Before;   // the user is where the key is typed
    std::function<void()> Prepare;  // run before the keys (QuickBooks made slow, say)
    xcb_keysym_t Key = 0;
    uint16_t State = 0;
    QList<QByteArray> Typed;
    std::function<QLineEdit *()> Box;   // the box once the window is up with the keyboard, else nullptr
    QString Expected;
};

class KeyboardXvfbWindows : public KeyboardXvfb
{
protected:
    void SetUp() override
    {
        startdone::Watch();
        KeyboardXvfb::SetUp();
    }
    void TearDown() override
    {
        startdone::Stop();
        KeyboardXvfb::TearDown();
    }

    static TQuickRulePanel *Panel() { return fReviewTransactions ? QuickRulePanelOf(*fReviewTransactions) : nullptr; }
    static QLineEdit *Word() { return Panel() ? Panel()->Edit_QuickRule_Word->Edit() : nullptr; }
    static bool PanelUp()
    {
        TQuickRulePanel *panel = Panel();
        return panel && panel->isVisible() && panel->FQRLoading->isHidden() && fReviewTransactions->isActiveWindow();
    }
    static QLineEdit *Focused(const QWidget *window)
    {
        auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return window && window->isVisible() && window->isActiveWindow() && edit && edit->window() == window ? edit : nullptr;
    }
    static bool GridOn(const QString &line)
    {
        QTableView *grid = fReviewTransactions->Grid_Quickbooks;
        const int row = RowWith(grid, line);
        if (row < 0)
            return false;
        if (grid->currentIndex().row() != row)
            grid->setCurrentIndex(grid->model()->index(row, DescriptionColumn()));
        if (!grid->hasFocus())
            grid->setFocus(Qt::OtherFocusReason);
        return grid->hasFocus() && InputFocus() == quint32(fReviewTransactions->winId());
    }
    static bool SendWindowGone() { return fSendFiles && !fSendFiles->isVisible(); }

    // The steps of one opening: the user types the key and the keys at once, then the box is read.
    std::vector<TStep> Steps(const TOpening &o)
    {
        auto readyAt = std::make_shared<QElapsedTimer>();
        auto held = std::make_shared<QString>();
        return {{QStringLiteral("before ") + o.Name, o.Before,
                 [o] {
                     if (o.Prepare)
                         o.Prepare();
                     TypeAtOnceInX(o.Key, o.State, o.Typed);
                 }},
                {o.Name,
                 [o, readyAt, held] {
                     QLineEdit *box = o.Box();
                     if (!box)
                         return false;
                     if (!readyAt->isValid())
                         readyAt->start();
                     *held = box->text();
                     return *held == o.Expected || readyAt->elapsed() > 2000;
                 },
                 [this, o, held] {
                     Landed << o.Name + QStringLiteral(": ") + *held;
                     // Keys lost: the user types the text again, and the road goes on.
                     if (QLineEdit *box = o.Box(); box && *held != o.Expected)
                         box->setText(o.Expected);
                 }}};
    }
    // What a key did, once it happened or two seconds went by: the outcome is noted, and when it did
    // not happen the user does it with the mouse so the road goes on.
    TStep Outcome(const QString &name, std::function<bool()> happened, std::function<void()> otherwise)
    {
        auto since = std::make_shared<QElapsedTimer>();
        return {name,
                [happened, since] {
                    if (!since->isValid())
                        since->start();
                    return happened() || since->elapsed() > 2000;
                },
                [this, name, happened, otherwise] {
                    const bool yes = happened();
                    Outcomes << name + (yes ? QStringLiteral(": yes") : QStringLiteral(": no"));
                    if (!yes)
                        otherwise();
                }};
    }
    QStringList Landed;     // each opening's name and what its box held
    QStringList Outcomes;   // what the other keys did
};

TEST_F(KeyboardXvfbWindows, AWindowThatAKeyOpensTakesTheKeysTypedBeforeItShows)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QString file = CsvStatement(QStringLiteral("Checking.csv"),
                                      {QStringLiteral("03/05/2024,-4.50,ZEPHYR ROASTERS"), QStringLiteral("03/09/2024,-61.20,QUILLON PAPER"),
                                       QStringLiteral("03/12/2024,100.00,DEPOSIT")});
    const QStringList rulesBefore = KeywordRules(QStringLiteral("Blue Fern Cafe"));
    ShowCardsOf = {QStringLiteral("Send these statements?")};
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };

    const auto dockWithKeyboard = [] {
        TDesktopDock *dock = fTavrel ? fTavrel->AdvSmoothDock1 : nullptr;
        if (!startdone::Done() || !dock || !dock->isVisible() || QApplication::activeModalWidget() || (fSendFiles && fSendFiles->isVisible()))
            return false;
        if (InputFocus() != quint32(dock->window()->winId())) {
            GiveTheKeyboard(dock->window());
            return false;
        }
        if (!dock->hasFocus()) {
            dock->setFocus(Qt::TabFocusReason);
            return false;
        }
        return dock->accessibleDescription() == QLatin1String("Send Files");
    };
    const auto searchBox = [] { return Focused(fSendFiles); };
    const auto pickerBox = []() -> QLineEdit * {
        auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        return picker ? Focused(picker) : nullptr;
    };
    // The table: each opening in the order a user meets them.
    const std::vector<TOpening> openings = {
        {QStringLiteral("the send window from the dock"), dockWithKeyboard, {}, kReturn, 0, {"harbor light"}, searchBox,
         QStringLiteral("HARBOR LIGHT")},
        {QStringLiteral("the send window from the dock again"),
         [dockWithKeyboard] {
             if (fSendFiles->isVisible())
                 fSendFiles->close();
             return dockWithKeyboard();
         },
         {}, kReturn, 0, {"blue fern"}, searchBox, QStringLiteral("BLUE FERN")},
        {QStringLiteral("the file picker from Select Statement Files"),
         [] { return fSendFiles->ClientChosen() && QApplication::focusWidget() == fSendFiles->bSelect; }, {}, kReturn, 0,
         {file.toLatin1()}, pickerBox, file},
        {QStringLiteral("the first quick rule panel, QuickBooks answering slowly"), [] { return GridOn(QStringLiteral("ZEPHYR ROASTERS")); },
         [this] {
             ASSERT_FALSE(ListsForThisClient()) << "the first quick rule of the run reads the lists";
             // QuickBooks answers nothing for a while: the panel comes up late.
             THttpClient http;
             THttpRequest r;
             r.Verb = "POST";
             r.Url = Qbd.baseUrl() + QStringLiteral("/__test/qbd/hang");
             r.Headers = {{"Content-Type", "application/json"}};
             r.Body = QByteArrayLiteral("{\"ms\": 2500}");
             ASSERT_EQ(http.Send(r).Status, 200);
         },
         'u', XCB_MOD_MASK_CONTROL, {"<ctrl-a>", "ZEPHYR"}, [] { return PanelUp() ? Word() : nullptr; }, QStringLiteral("ZEPHYR")},
        {QStringLiteral("a later quick rule panel"), [] { return !Panel()->isVisible() && GridOn(QStringLiteral("QUILLON PAPER")); }, {}, 'u',
         XCB_MOD_MASK_CONTROL, {"<ctrl-a>", "QUILLON"}, [] { return PanelUp() ? Word() : nullptr; }, QStringLiteral("QUILLON")},
        {QStringLiteral("the find bar"), [] { return !Panel()->isVisible() && GridOn(QStringLiteral("DEPOSIT")); }, {}, 'f',
         XCB_MOD_MASK_CONTROL, {"deposit"},
         []() -> QLineEdit * {
             auto *bar = fReviewTransactions->findChild<TFindBar *>();
             return bar && bar->isVisible() && bar->Edit()->hasFocus() ? bar->Edit() : nullptr;
         },
         QStringLiteral("deposit")},
    };
    std::vector<TStep> steps;
    const auto add = [&steps](std::vector<TStep> more) {
        for (TStep &step : more)
            steps.push_back(std::move(step));
    };
    add(Steps(openings[0]));
    add(Steps(openings[1]));
    // Return takes the client found; the picker's name typed at once is the file, and Return opens it.
    steps.push_back({QStringLiteral("the client typed"), [] { return true; }, [] { TypeAtOnceInX(kReturn, 0, {}); }});
    add(Steps(openings[2]));
    steps.push_back({QStringLiteral("the file opened"), [] { return true; }, [] { TypeAtOnceInX(kReturn, 0, {}); }});
    // Continue and Return at once: the send's card takes the Return and the statement is queued.
    steps.push_back({QStringLiteral("the file in the send list"),
                     [] {
                         if (QApplication::activeModalWidget() || fSendFiles->ListedFiles().size() != 1 || !fSendFiles->isActiveWindow())
                             return false;
                         fSendFiles->bSend->setFocus(Qt::TabFocusReason);
                         return fSendFiles->bSend->hasFocus() && InputFocus() == quint32(fSendFiles->winId());
                     },
                     [] { TypeAtOnceInX(kReturn, 0, {"<return>"}); }});
    steps.push_back(Outcome(QStringLiteral("the send's card answered by the Return typed at once"),
                            [this] { return SendWindowGone() && Cards.contains(QStringLiteral("Send these statements?"))
                                            && !QApplication::activeModalWidget(); },
                            [] {
                                if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()))
                                    button->click();
                            }));
    steps.push_back({QStringLiteral("the statement queued"),
                     [] { return SendWindowGone() && Showing(fDashboard) && !QApplication::activeModalWidget(); },
                     [] { Click(fDashboard->bSend2Server2); }});
    steps.push_back({QStringLiteral("the review with the statement's lines"),
                     [] {
                         return fReviewTransactions && fReviewTransactions->isVisible() && fReviewTransactions->FLoadedThisOpen
                                && !fReviewTransactions->FOpenHeld && QApplication::activeModalWidget() == fReviewTransactions;
                     },
                     [] {}});
    add(Steps(openings[3]));
    // The account's name and Return in the account list: the list picks it, Return saves the rule.
    steps.push_back({QStringLiteral("the account typed"), [] { return true; },
                     [] { TypeAtOnceInX(kKeysymTab, 0, {"Office Supplies", "<return>", "<return>"}); }});
    steps.push_back(Outcome(QStringLiteral("the rule saved by Return in the account list"),
                            [] { return !Panel()->isVisible() && QApplication::activeModalWidget() == fReviewTransactions; },
                            [] { Click(Panel()->B_QuickRule_Save); }));
    steps.push_back({QStringLiteral("the rule saved"),
                     [] { return !Panel()->isVisible() && QApplication::activeModalWidget() == fReviewTransactions; }, [] {}});
    add(Steps(openings[4]));
    steps.push_back({QStringLiteral("the panel closed"), [] { return true; }, [] { QuickPanelClosed(*fReviewTransactions); }});
    add(Steps(openings[5]));
    RunProgram(steps, 300000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    QStringList expected;
    for (const TOpening &o : openings)
        expected << o.Name + QStringLiteral(": ") + o.Expected;
    EXPECT_EQ(Landed.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(Outcomes.join(QLatin1Char('\n')).toStdString(),
              "the send's card answered by the Return typed at once: yes\nthe rule saved by Return in the account list: yes");
    EXPECT_TRUE(KeywordRules(QStringLiteral("Blue Fern Cafe")).contains(QStringLiteral("ZEPHYR: Office Supplies")))
        << "Return in the account list saved the rule: " << KeywordRules(QStringLiteral("Blue Fern Cafe")).join(QLatin1Char(',')).toStdString()
        << " (before: " << rulesBefore.join(QLatin1Char(',')).toStdString() << ")";
}

} // namespace
