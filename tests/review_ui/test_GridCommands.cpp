// The grid menu's commands through their cards (answered by the card hook): a new year that does
// not fit changes nothing and says which line; the Excel export writes the chosen file; the delete
// asks first; commands whose window part is missing stay hidden in the menu.
#include "uGridCommands.h"
#include "uLineMenu.h"

#include "ReviewFixture.h"

#include "platform/uLocale.h"
#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class GridCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override
    {
        SetCardAnswerHook({});
        TLocaleService::Reset();
    }

    // Answers every card: types into an input card's box, and records the titles.
    void Answer(const QString &typed, int result)
    {
        SetCardAnswerHook([this, typed, result](const TCardShowing &showing) -> std::optional<int> {
            Titles << showing.Title;
            if (QLineEdit *edit = showing.Window->findChild<QLineEdit *>()) {
                edit->setText(typed);
                return CardResult::Ok;
            }
            return result;
        });
    }

    QStringList Titles;
};

TEST_F(GridCommandsTest, AYearThatDoesNotFitChangesNothing)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2024", "FIRST", "-1"}, {"02/29/2024", "LEAP", "-2"}});
    TGridCommandContext ctx;
    ctx.Model = f.Model.get();
    const TLineMenuCommands commands = GridCommands(ctx);
    Answer(QStringLiteral("2023"), CardResult::Ok);
    commands.value(QStringLiteral("C5Click"))();
    ASSERT_EQ(Titles.size(), 2);
    EXPECT_EQ(Titles.at(1), QStringLiteral("The dates were not changed"));
    f.Lines->Last();
    EXPECT_EQ(f.Lines->FieldByName(QStringLiteral("Date")).AsString(), QStringLiteral("02/29/2024"));

    Titles.clear();
    Answer(QStringLiteral("2028"), CardResult::Ok);
    commands.value(QStringLiteral("C5Click"))();
    EXPECT_EQ(Titles.size(), 1);
    f.Lines->First();
    EXPECT_EQ(f.Lines->FieldByName(QStringLiteral("Date")).AsString(), QStringLiteral("01/05/2028"));
}

TEST_F(GridCommandsTest, DeleteAsksAndExportWritesTheChosenFile)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2024", "FIRST", "-1"}, {"01/06/2024", "SECOND", "-2"}});
    QTemporaryDir dir;
    TGridCommandContext ctx;
    ctx.Model = f.Model.get();
    ctx.ClientName = [] { return QStringLiteral("Harbor/Dental"); };
    ctx.Destination = [] { return QStringLiteral("Checking"); };
    QString suggested;
    ctx.AskExportFile = [&](const QString &name) {
        suggested = name;
        return dir.filePath(QStringLiteral("lines.xlsx"));
    };
    ctx.ExportColumns = [] {
        return std::vector<TExportColumn>{{QStringLiteral("Description"), QStringLiteral("Description"), 200, {}}};
    };
    const TLineMenuCommands commands = GridCommands(ctx);

    Answer({}, CardResult::Cancel);   // "Keep it"
    commands.value(QStringLiteral("D1Click"))();
    EXPECT_EQ(f.Lines->RecordCount(), 2);
    Answer({}, CardResult::Yes);
    commands.value(QStringLiteral("D1Click"))();
    EXPECT_EQ(f.Lines->RecordCount(), 1);

    Titles.clear();
    Answer({}, CardResult::Ok);
    commands.value(QStringLiteral("ExcelClick"))();
    EXPECT_EQ(suggested, QStringLiteral("HarborDental \u00B7 Transactions.xlsx"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("lines.xlsx"))));
    EXPECT_EQ(Titles, QStringList{QStringLiteral("Export complete")});

    // Without a recalculation, a card payment removal, the window's sign flip or its close for the
    // deletion of every pending statement, their items hide.
    QMenu menu;
    BuildLineMenu(menu, commands);
    EXPECT_TRUE(LineMenuAction(menu, QStringLiteral("C5Click"))->isVisible());
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("C1Click"))->isVisible());
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("CreditCardPaymentClick"))->isVisible());
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("I2Click"))->isVisible());
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("DeleteAllClick"))->isVisible());
}

} // namespace

#include "uTickClick.h"

namespace {

TEST_F(GridCommandsTest, TheTickQuestionIsAskedOncePerLine)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2024", "SENT BEFORE", "-1", false}, {"01/06/2024", "OTHER", "-2", false}});
    f.Model->RebuildRows();
    QString opened = QStringLiteral("\n") + f.Model->Rows.Keys[0] + QStringLiteral("\n");
    f.Lines->First();
    Answer({}, CardResult::Cancel);   // "Leave it unticked": nothing changes
    EXPECT_FALSE(ToggleCurrentTick(*f.Model, opened, nullptr));
    EXPECT_FALSE(f.Lines->FieldByName(QStringLiteral("Send")).AsBoolean());
    EXPECT_EQ(Titles.size(), 1);
    Answer({}, CardResult::Yes);      // "Tick it"
    EXPECT_TRUE(ToggleCurrentTick(*f.Model, opened, nullptr));
    EXPECT_TRUE(f.Lines->FieldByName(QStringLiteral("Send")).AsBoolean());
    EXPECT_TRUE(f.Model->Rows.Ticks[0]);
    EXPECT_TRUE(ToggleCurrentTick(*f.Model, opened, nullptr));   // from here it toggles freely
    EXPECT_TRUE(ToggleCurrentTick(*f.Model, opened, nullptr));
    EXPECT_EQ(Titles.size(), 2);
    f.Lines->Next();
    EXPECT_TRUE(ToggleCurrentTick(*f.Model, opened, nullptr));   // a line not unticked at the opening: no question
    EXPECT_EQ(Titles.size(), 2);
}

} // namespace
