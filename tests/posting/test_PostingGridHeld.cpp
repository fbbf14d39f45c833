// The review grid during a send line by line: it stays still while the lines are marked one by one
// (no redraw, no following the cursor for each mark) and is brought up to date once the pass ends,
// also when the user stops the send in the middle.
#include "GridWatch.h"
#include "QBOPostingFixture.h"

#include "posting/uSendLoop.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QList<TQBOTestLine> kFourLines = {{"03/02/2024", "PAYMENT ONE", "10.00"},
                                        {"03/03/2024", "PAYMENT TWO", "20.00"},
                                        {"03/04/2024", "FEE", "-3.00"},
                                        {"03/05/2024", "RENT", "-900.00"}};

TEST_F(QBOPostingTest, TheGridStaysStillWhileLinesAreMarkedAndCatchesUpAtTheEnd)
{
    Lines(kFourLines);
    TGridWatch grid(*Module->Table_Client_Transactions);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(4, grid.AtMarks.size());
    EXPECT_TRUE(grid.StillDuringMarks()) << grid.AtMarks.first() << " .. " << grid.AtMarks.last();
    EXPECT_TRUE(grid.UpdatedAfterMarks());
    EXPECT_FALSE(Module->Table_Client_Transactions->ControlsDisabled());
    EXPECT_EQ(0, Ticked());
}

TEST_F(QBOPostingTest, AStoppedSendStillBringsTheGridBack)
{
    Lines(kFourLines);
    TGridWatch grid(*Module->Table_Client_Transactions);
    QWidget stopWindow;
    View.StopWindow = &stopWindow;
    grid.OnMark = [&] {
        if (grid.AtMarks.size() == 2)
            QCoreApplication::postEvent(&stopWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    const bool stopped = StoppedByEsc(Posting(), [&] { Post(); });
    ASSERT_TRUE(stopped);
    ASSERT_GE(grid.AtMarks.size(), 2);
    EXPECT_LT(grid.AtMarks.size(), 4);
    EXPECT_TRUE(grid.StillDuringMarks());
    EXPECT_TRUE(grid.UpdatedAfterMarks());
    EXPECT_FALSE(Module->Table_Client_Transactions->ControlsDisabled());
    EXPECT_EQ(4 - grid.AtMarks.size(), Ticked());
}

} // namespace
