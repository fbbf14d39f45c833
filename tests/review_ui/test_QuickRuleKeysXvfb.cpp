// Keys typed while the quick rule panel opens for a QuickBooks Desktop client whose lists are not
// read yet, on a real X server under a window manager (the CTest entry review_ui_quick_rule_keys_xvfb):
// the panel reads the lists from tavrel-qbd with the Activity window up, and the keys the user types
// meanwhile go to the window that has the keyboard then, as a keyboard's do. Once the panel is ready
// they reach it in order: Ctrl+A and the keyword in the keyword box, Tab, the account's name in the
// account list.

#include <gtest/gtest.h>

#include "DesktopClientFixture.h"
#include "ReviewWindowFixture.h"

#include "XKeyBurst.h"
#include "XWindows.h"

#include "bridge/uMainThreadWait.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "platform/uDesktopWindows.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uRuleCheckUi.h"
#include "review_ui/uSetAccountUi.h"
#include "ui/uCommunication.h"
#include "ui/uFlatEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class QuickRuleKeysXvfb : public DesktopClientTest
{
protected:
    void SetUp() override
    {
        DesktopClientTest::SetUp();
        ASSERT_TRUE(Connection()) << "runs on a real X server";
        ASSERT_TRUE(WindowManagerRuns());
        AddAccount(QStringLiteral("Chase Checking"), atBank);
        AddAccount(QStringLiteral("Cost of Goods Sold"), atCostOfGoodsSold);
        AddAccount(QStringLiteral("Office"), atExpense);
        AddVendor(QStringLiteral("Sysco"));
        Module = DesktopClientModule(Qbd.Describe().value(QStringLiteral("main_file")).toString());
        WireReviewForTest();
        CreateCommunicationWindow(false);   // the Activity window, as the program makes it at its start
    }
    void TearDown() override
    {
        SetWaitPassObserverForTests({});
        Window.reset();
        UnwireReviewForTest();
        DesktopClientTest::TearDown();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
};

TEST_F(QuickRuleKeysXvfb, KeysTypedWhileThePanelConnectsReachItsBoxesInOrder)
{
    Stmt.Lines = MakeRuleLines({{"02/03/2026", "SYSCO FOODS 4471", "-95.00", ""}});
    Stmt.AddRow(QStringLiteral("QK-1"), false, "0.00", "95.00");
    Window = ShowReviewWindow(Host, Stmt, 1300, 820);
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ASSERT_FALSE(ListsForThisClient()) << "the first quick rule of the review reads the lists";
    const quint32 review = quint32(Window->winId());

    // The panel connects to QuickBooks with the Activity window up, which the desktop's window
    // manager gives the keyboard; the user types on: Ctrl+A and the keyword go where the keyboard is.
    bool typed = false;
    SetWaitPassObserverForTests([&](qint64) {
        TfCommunication *activity = fCommunication();
        if (typed || !activity || !activity->isVisible())
            return;
        if (InputFocus() != quint32(activity->winId())) {
            GiveTheKeyboard(activity);
            return;
        }
        typed = true;
        SendKeyChord(InputFocus(), 'a', XCB_MOD_MASK_CONTROL);
        SendKeyText(InputFocus(), "SYSCO FOODS");
        xcb_flush(Connection());
    });
    QuickRule1Click(*Window);
    SetWaitPassObserverForTests({});
    ASSERT_TRUE(typed) << "the keys were typed while the panel read the lists";
    TQuickRulePanel *panel = QuickRulePanelOf(*Window);
    ASSERT_TRUE(panel && panel->isVisible());
    QLineEdit *word = panel->Edit_QuickRule_Word->Edit();
    QComboBox *account = panel->Combo_QuickRule_Account;
    ASSERT_GE(account->findText(QStringLiteral("Cost of Goods Sold")), 0) << "the lists were read";

    // The panel is ready and the user goes on: Tab, then the account's name, where the keyboard is
    // once the review has it again.
    EXPECT_TRUE(QTest::qWaitFor([review] { return InputFocus() == review; }, 5000)) << "the review takes the keyboard back";
    SendKeySym(InputFocus(), kKeysymTab);
    SendKeyText(InputFocus(), "Cost of Goods Sold");
    xcb_flush(Connection());
    EXPECT_TRUE(QTest::qWaitFor([&] { return account->currentText() == QLatin1String("Cost of Goods Sold"); }, 5000))
        << "account: " << account->currentText().toStdString();
    EXPECT_EQ(word->text(), QStringLiteral("SYSCO FOODS")) << "Ctrl+A took the line's text, the keyword replaced it";
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace
