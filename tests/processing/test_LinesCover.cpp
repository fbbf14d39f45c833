// The lines cover over the Processing Center's lines grid: its size rules, the picture and its
// magenta check, and the cover's life with the grid's model detached and given back; pictures of
// the cover with the grid's picture, with drawn rows and with the quiet line.
#include "processing/uDashboard.h"
#include "processing/uLinesCover.h"

#include "Artifacts.h"

#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "ui/uCommunication.h"

#include <QDir>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(LinesCoverGeometry, RowsAndRowHeights)
{
    // The expected counts follow integer division. For the short grid, (20 - 26) / 25 is 0, plus 1
    // gives one row. 5000 pixels would give 250 rows before the cap of 60. An 8 pixel row counted
    // as 26 gives 80 / 26 + 1 = 4, where 8 itself would give 11.
    struct Case
    {
        int gridHeight, headH, rowH, rows;
    };
    const Case cases[] = {
        {226, 26, 25, 9},     // (226 - 26) / 25 + 1
        {20, 26, 25, 1},      // a header taller than the grid: one row
        {5000, 20, 20, 60},   // never more than 60
        {100, 20, 8, 4},      // a row below 12 pixels counts as 26
    };
    for (const Case &c : cases)
        EXPECT_EQ(CoverRowCount(c.gridHeight, c.headH, c.rowH), c.rows) << c.gridHeight << "/" << c.headH << "/" << c.rowH;

    // The arguments are the default height, the number of rows and row 1's own height. Row 1
    // counts only when there is more than one row and it is strictly above 8; the result then
    // still has to reach 12.
    EXPECT_EQ(CoverRowHeight(22, 5, 30), 30) << "row 1's height when there are rows and it is above 8";
    EXPECT_EQ(CoverRowHeight(22, 1, 30), 22) << "one row: the default height";
    EXPECT_EQ(CoverRowHeight(22, 5, 8), 22) << "row 1 at 8 pixels is not taken";
    EXPECT_EQ(CoverRowHeight(10, 0, 0), 26) << "below 12: 26";
}

TEST(LinesCoverPicture, MagentaSamplesAndSmallGrids)
{
    // Of the 2000 pixels at most 100 are looked at, so the result is a count of samples, not of
    // magenta pixels.
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    EXPECT_EQ(MagentaSamples(image), 0);
    image.setPixel(0, 0, 0xFFFF00FF);
    image.setPixel(49, 39, 0xFFFF00FF);
    EXPECT_EQ(MagentaSamples(image), 2) << "the corners are sample points";
    image.setPixel(1, 1, 0xFFFF00FF);
    EXPECT_EQ(MagentaSamples(image), 2) << "only the 10 x 10 sample points count";

    QWidget parent;
    parent.resize(300, 200);
    // Declared after its parent so that it is destroyed first and leaves the parent's child list;
    // the other way round the parent would delete an object on the stack.
    QTableView grid(&parent);
    grid.setGeometry(10, 10, 200, 19);
    parent.show();
    QImage picture;
    EXPECT_FALSE(TakeGridPicture(&grid, picture)) << "a grid 19 pixels high gets no picture";
    grid.setGeometry(10, 10, 200, 120);
    EXPECT_TRUE(TakeGridPicture(&grid, picture));
    EXPECT_EQ(picture.size(), QSize(200, 120));
    EXPECT_EQ(MagentaSamples(picture), 0);
}

class LinesCoverTest : public ::testing::Test
{
protected:
    // The locale is pinned and the global module pointer set before the window is built, and the
    // lines are in the table by then. The window is shown because only a showing grid is pictured.
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Data.path() + QLatin1Char('/');
        // TearDown does not remove this window, so it is created only when an earlier test has not
        // already done so.
        if (!fCommunication())
            CreateCommunicationWindow(false);
        // Thirty lines, from "PURCHASE 1 HARDWARE STORE" at -1.25 to "PURCHASE 30 HARDWARE STORE"
        // at -30.25.
        for (int i = 1; i <= 30; ++i)
            Line(QStringLiteral("PURCHASE %1 HARDWARE STORE").arg(i), QStringLiteral("-%1.25").arg(i));
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->resize(1000, 640);
        Window->show();
    }
    void TearDown() override
    {
        // The window goes first because it was built on the module, and the global pointer is
        // cleared before the module it points to is freed.
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
    }
    // The date goes in as text, so a test can store a two-digit year or a word that is no date at
    // all.
    void Line(const QString &desc, const QString &total, const QString &date = QStringLiteral("03/02/2024"))
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.Append();
        t.FieldByName("Send").SetAsBoolean(true);
        t.FieldByName("Date").SetAsString(date);
        t.FieldByName("Description").SetAsString(desc);
        t.FieldByName("Total").SetAsCurrency(Currency::FromText(total));
        t.Post();
    }
    QTableView &Grid() { return *Window->Grid_Client_Trans_Dashboard; }
    void Save(const QString &name)
    {
        const QString file = ArtifactPng(QStringLiteral("processing"), name);
        QDir().mkpath(QFileInfo(file).path());
        // The page is grabbed rather than the grid, since the cover is a widget under the grid's
        // parent and a grab of the grid alone would miss it. The margin is 6 pixels on each side.
        QWidget *page = Grid().parentWidget();
        page->grab(Grid().geometry().adjusted(-6, -6, 6, 6)).save(file);
    }

    // Members are destroyed in reverse order, so the folder outlives the module and the window
    // that use it.
    QTemporaryDir Data;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
};

TEST_F(LinesCoverTest, CoverDetachesTheGridAndGivesItBackWithItsColumns)
{
    Grid().setEnabled(true);
    ASSERT_GT(Grid().model()->rowCount(), 0);
    // Taken before the freeze, to compare with what the grid has once the cover is removed.
    const int columns = Grid().model()->columnCount();
    const int firstWidth = Grid().columnWidth(0);

    LinesFreeze(*Window);
    TLinesShot *cover = LinesShot(*Window);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->geometry(), Grid().geometry());
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(Grid().model()->rowCount(), 0) << "the grid no longer follows the lines table";
    EXPECT_FALSE(cover->Bmp.isNull()) << "a showing grid is pictured";
    Save(QStringLiteral("lines_cover_picture"));

    LinesFreeze(*Window);
    EXPECT_EQ(Grid().parentWidget()->findChildren<TLinesShot *>().size(), 1) << "laid once";

    // The posting changes the lines; the cover then shows the first of them.
    Module->Table_Client_Transactions->First();
    Module->Table_Client_Transactions->Delete();
    CoverShowFirstLines(*Window);
    ASSERT_FALSE(cover->Rows.empty());
    EXPECT_TRUE(cover->Bmp.isNull());
    // The cover draws as many rows as fit, but no more than the 29 lines left after the delete.
    EXPECT_EQ(int(cover->Rows.size()), std::min(29, CoverRowCount(cover->height(), cover->HeadH, cover->RowH)));
    TMemTable &lines = *Module->Table_Client_Transactions;
    lines.First();
    EXPECT_TRUE(cover->Rows.front().contains(lines.FieldByName("Description").AsString())) << "the table's first line, as it is now";
    // The space after the 1 keeps "PURCHASE 10" to "PURCHASE 19" from matching.
    EXPECT_FALSE(cover->Rows.front().join(' ').contains(QStringLiteral("PURCHASE 1 "))) << "the deleted line is gone";
    Save(QStringLiteral("lines_cover_rows"));

    RemoveCover(*Window);
    EXPECT_EQ(LinesShot(*Window), nullptr);
    EXPECT_EQ(Grid().model()->columnCount(), columns);
    // The model given back follows the table again, so the delete made under the cover shows: 30 -
    // 1 = 29.
    EXPECT_EQ(Grid().model()->rowCount(), 29);
    EXPECT_EQ(Grid().columnWidth(0), firstWidth);
    RemoveCover(*Window);   // nothing to take away
}

// A statement read the advanced way keeps its dates as printed ("11/02/26"): the lines, in the
// grid and drawn on the cover, show them in the user's short date form, as the review does; the
// line keeps its text.
TEST_F(LinesCoverTest, DatesShowInTheShortDateFormInTheGridAndOnTheCover)
{
    // Drops the fixture's thirty lines, so the shown dates can be compared as a whole list.
    Module->Table_Client_Transactions->EmptyDataSet();
    Line(QStringLiteral("CITY PARKING"), QStringLiteral("-12.00"), QStringLiteral("11/02/26"));
    Line(QStringLiteral("NO DATE"), QStringLiteral("-1.00"), QStringLiteral("PENDING"));
    // Finds the column by its header text, so the test does not depend on the column order; -1
    // when there is none.
    const auto dateColumn = [this] {
        for (int c = 0; c < Grid().model()->columnCount(); ++c)
            if (Grid().model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Date"))
                return c;
        return -1;
    };
    const int date = dateColumn();
    ASSERT_GE(date, 0);
    QStringList shown;
    for (int r = 0; r < Grid().model()->rowCount(); ++r)
        shown << Grid().model()->index(r, date).data().toString();
    // Under the pinned US formats "11/02/26" reads as November 2, 2026. Text that is no date
    // passes through unchanged.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("11/2/2026"), QStringLiteral("PENDING")}));

    LinesFreeze(*Window);
    CoverShowFirstLines(*Window);
    const TLinesShot *cover = LinesShot(*Window);
    ASSERT_NE(cover, nullptr);
    // Looked up again in the cover's own titles, as its columns need not have the grid's
    // positions.
    const int drawn = int(cover->Titles.indexOf(QStringLiteral("Date")));
    ASSERT_GE(drawn, 0);
    // Fatal on a mismatch, because the two rows are indexed directly below.
    ASSERT_EQ(cover->Rows.size(), 2u);
    EXPECT_EQ(cover->Rows[0].value(drawn), QStringLiteral("11/2/2026"));
    EXPECT_EQ(cover->Rows[1].value(drawn), QStringLiteral("PENDING"));
    RemoveCover(*Window);
    Module->Table_Client_Transactions->First();
    EXPECT_EQ(Module->Table_Client_Transactions->FieldByName("Date").AsString(), QStringLiteral("11/02/26"));
}

TEST_F(LinesCoverTest, WithoutAPictureTheHeaderAndTheQuietLineCoverIt)
{
    Grid().hide();   // a grid that is not showing gets no picture
    LinesFreeze(*Window);
    TLinesShot *cover = LinesShot(*Window);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->Bmp.isNull());
    EXPECT_TRUE(cover->Rows.empty());
    Save(QStringLiteral("lines_cover_empty"));
    // The table in an edit: the cover stays as it was.
    Module->Table_Client_Transactions->Edit();
    CoverShowFirstLines(*Window);
    // The table still holds the thirty lines, so it is the open edit that keeps the rows from
    // being drawn.
    EXPECT_TRUE(cover->Rows.empty());
    // Ends the edit before the grid gets its model back.
    Module->Table_Client_Transactions->Cancel();
    RemoveCover(*Window);
}

}   // namespace
