// Keys typed at speed into a data-aware box on a real X server (the CTest entry ui_typed_keys_xvfb
// runs it under Xvfb): the first key starts the row's edit, whose question ("Edit this rule?") comes
// up as a real modal card, and the keys typed after it were all in the window system's queue before
// the card opened, aimed at the box's window, which the card now blocks. "Save changes" lets every
// one of them into the box, in order; "Leave it as is" lets none in.
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"
#include "ui/uDataBinding.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractNativeEventFilter>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "XKeyBurst.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedKeysXvfb, KeysTypedInABurstAsTheCardOpensReachTheBoxWholeOrNotAtAll)
{
    ASSERT_TRUE(Connection()) << "runs on a real X server";
    const struct
    {
        const char *Answer;
        const char *Text;
        bool Editing;
    } cases[] = {{"Save changes", "Sysco food supplies", true}, {"Leave it as is", "COMCAST", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Answer);
        TMemTable rules;
        rules.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        rules.CreateDataSet();
        rules.Append();
        rules.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("COMCAST"));
        rules.Post();
        // The data module's question about the edit, as a real card.
        rules.AfterEdit = [](TMemTable &table) {
            if (!AskCard(QStringLiteral("Edit this rule?"), {},
                         QStringLiteral("You're about to change an existing rule for this client."),
                         QStringLiteral("Save changes"), QStringLiteral("Leave it as is")))
                table.Cancel();
        };
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *name = new QLineEdit(&window);
        layout->addWidget(name);
        TDataBinding::BindLineEdit(name, rules, QStringLiteral("RULE_NAME"));
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        name->setFocus();
        name->selectAll();
        ASSERT_EQ(name->text(), QStringLiteral("COMCAST"));

        // The whole name and the mark go to the server before the program reads any of it.
        const xcb_window_t target = xcb_window_t(window.windowHandle()->winId());
        const xcb_atom_t mark = MarkAtom();
        ASSERT_TRUE(SendKeyBurst(target, c.Answer == QLatin1String("Save changes") ? "Sysco food supplies" : "Starbucks", mark));

        // Once every key is read and the card is up, the card is answered with the mouse.
        TMarkSeen seen(mark);
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QAbstractButton *button = CardButton(QString::fromLatin1(c.Answer));
            if (!seen.Seen || !button || answered)
                return;
            answered = true;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll.start(5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 20000));
        poll.stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(name->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(rules.State() == dsEdit, c.Editing);
        if (rules.State() == dsEdit)
            rules.Cancel();
    }
}

} // namespace
