// The review grid during a QuickBooks Desktop send line by line: still while the lines are marked,
// brought up to date once the pass ends.
#include "GridWatch.h"
#include "QBDPostingFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qbdposting;

TEST_F(QBDPostingTest, TheGridStaysStillWhileLinesAreMarkedAndCatchesUpAtTheEnd)
{
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"},
           {"03/03/2024", "CHECK 1234", "-50.00"},
           {"03/05/2024", "MONTHLY FEE", "-5.00"}});
    TGridWatch grid(*Module->Table_Client_Transactions);
    Post();
    EXPECT_EQ(3, Qbd.Transactions().size());
    EXPECT_EQ(3, grid.AtMarks.size());
    EXPECT_TRUE(grid.StillDuringMarks()) << grid.AtMarks.first() << " .. " << grid.AtMarks.last();
    EXPECT_TRUE(grid.UpdatedAfterMarks());
    EXPECT_FALSE(Module->Table_Client_Transactions->ControlsDisabled());
    EXPECT_EQ(0, Ticked());
}

} // namespace
