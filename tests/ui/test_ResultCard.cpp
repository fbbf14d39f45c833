// The result card: layout for a width, the list box, progress mode with its button mask, and the
// quoted-text fitting of the status line; pictures of its states for a person to look at.
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFormLayout.h"
#include "ui/uResultCard.h"

#include "Artifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include <climits>
#include <memory>

namespace {

QString ArtifactPath(const QString &name)
{
    return ArtifactPng(QStringLiteral("resultcard"), name);
}

// Each test gets a fresh form, page and card. Nothing shows the form, so the tests ask
// isVisibleTo(Page), which tells whether a widget would appear if the page did; isVisible() would
// be false throughout.
class ResultCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form = std::make_unique<QWidget>();
        // A child page paints no background of its own by default, so the form fills itself from
        // the Window colour and the saved pictures come out on white.
        Form->setAutoFillBackground(true);
        QPalette palette = Form->palette();
        palette.setColor(QPalette::Window, Qt::white);
        Form->setPalette(palette);
        Page = new QWidget(Form.get());
        Card = BuildResultCard(Form.get(), Page);
    }

    // The page owns the button. The order of the calls matters: the layout puts the first button
    // added at the right and later ones to its left.
    QWidget *AddButton(const QString &caption, bool blue = false)
    {
        auto *button = new TCardButton(Page);
        button->setText(caption);
        button->SetColors(blue ? QColor(0x00, 0x2D, 0xA5) : QColor(0xE8, 0xE8, 0xE8), blue ? Qt::white : Qt::black);
        Card.Buttons << button;
        return button;
    }

    // Lays the card out at the width and sizes the form to it, as a dialog does.
    int LayOut(int width)
    {
        // The height is only known once the card has been laid out for the width, so 10 is a
        // placeholder until the returned height replaces it.
        Page->resize(width, 10);
        const int height = LayOutResultCard(Card, width);
        Page->resize(width, height);
        Form->resize(width, height);
        return height;
    }

    // Call LayOut first: the form gets its size there, and the picture is taken of the form.
    void Save(const QString &name) { RenderWidgetToPng(Form.get(), ArtifactPath(name)); }

    // Sole owner of the widgets: Page and the buttons hang below the form as Qt children and go
    // with it, so the plain pointers here must not be deleted.
    std::unique_ptr<QWidget> Form;
    QWidget *Page = nullptr;
    TResultCard Card;
};

} // namespace

TEST_F(ResultCardTest, WithoutPictureTheTextStartsAt36AndTheBottomIsAtLeast52)
{
    // With no texts the bottom stays at its minimum of 52. The 78 below it holds the button row: 8
    // above, 44 for the buttons and 26 under them, kept even when there are no buttons.
    EXPECT_EQ(LayOut(600), 52 + 78);
    Card.Title->setText(QStringLiteral("Rules copied"));
    LayOut(600);
    EXPECT_EQ(Card.Title->geometry().topLeft(), QPoint(36, 38));
    EXPECT_EQ(Card.Title->width(), 600 - 36 - 36);
    EXPECT_FALSE(Card.Art->isVisibleTo(Page));
}

TEST_F(ResultCardTest, ColumnsAndButtonsFollowThePicture)
{
    Card.Art->resize(200, 180);
    Card.Art->SetResource(QStringLiteral("TVDONE"), QSize(200, 180));
    Card.Title->setText(QStringLiteral("12 rules copied to Acme"));
    Card.Body->setText(QStringLiteral("The rules now work for Acme's statements."));
    QWidget *done = AddButton(QStringLiteral("Done"), true);
    QWidget *again = AddButton(QStringLiteral("Copy more"));
    QWidget *undo = AddButton(QStringLiteral("Undo"));
    const int height = LayOut(760);
    // The picture column is 220 wide from x = 36, so a 200 wide picture is moved in by (220 - 200)
    // / 2 = 10. The texts start at 36 + 220 + 32 = 288.
    EXPECT_EQ(Card.Art->geometry(), QRect(36 + 10, 32, 200, 180));
    EXPECT_EQ(Card.Title->x(), 288);
    const int textWidth = 760 - 288 - 36;
    // Three buttons share the text width less two gaps of 14: textWidth is 436, so each gets (436
    // - 28) / 3 = 136.
    const int third = (textWidth - 2 * 14) / 3;
    const int bottom = 180 + 52;   // the picture is taller than the texts
    EXPECT_EQ(height, bottom + 78);
    EXPECT_EQ(done->geometry(), QRect(288 + textWidth - third, bottom + 8, third, 44));
    EXPECT_EQ(again->geometry(), QRect(288 + textWidth - 2 * third - 14, bottom + 8, third, 44));
    // The last one takes what the division left.
    EXPECT_EQ(undo->geometry(), QRect(288, bottom + 8, textWidth - 2 * (third + 14), 44));
    Save(QStringLiteral("picture-three-buttons"));

    // Hidden buttons take no place in the row. A single button left over gets half the text width,
    // as if there were two: (436 - 14) / 2 = 211, at x = 288 + 436 - 211 = 513.
    again->hide();
    undo->hide();
    LayOut(760);
    EXPECT_EQ(done->geometry(), QRect(288 + textWidth - (textWidth - 14) / 2, bottom + 8, (textWidth - 14) / 2, 44));
    Save(QStringLiteral("picture-one-button"));
    undo->show();
    LayOut(760);
    Save(QStringLiteral("picture-two-buttons"));
}

TEST_F(ResultCardTest, APictureLoadedIntoTheCardIsPlacedAtItsOwnSize)
{
    // The cards load their pictures into the square the card was built with; a wide one is then
    // centred in its column by its own width and the bottom follows its own height.
    Card.Art->SetResource(QStringLiteral("TVDONE"), QSize(160, 96));
    Card.Title->setText(QStringLiteral("Rules copied"));
    const int height = LayOut(760);
    // No resize of Art comes before this, unlike in the test above, so the 160 x 96 can only come
    // from SetResource.
    EXPECT_EQ(Card.Art->geometry(), QRect(36 + (220 - 160) / 2, 32, 160, 96));
    EXPECT_EQ(height, 96 + 52 + 78);
}

TEST_F(ResultCardTest, ListBoxShowsOnlyWithLinesAndScrollsPast210)
{
    // Text made of blanks and line breaks counts as no lines. The table still has one row then, so
    // the row count does not tell whether the box shows.
    SetResultCardList(Card, QStringLiteral("Not copied"), QStringLiteral(" \r\n\r\n"));
    EXPECT_FALSE(Card.Box->isVisibleTo(Page));
    EXPECT_EQ(Card.List->rowCount(), 1);

    Card.Title->setText(QStringLiteral("Some rules were not copied"));
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("Rule %1: the account \"Office Supplies %1\" is not in Acme's QuickBooks").arg(i);
    // 25 rules and the closing line make 26 rows; the line break at the very end adds no empty
    // row.
    SetResultCardList(Card, QStringLiteral("Not copied"),
                      lines.mid(0, 25).join(QStringLiteral("\r\n")) + QStringLiteral("\r\nand 5 more\r\n"));
    EXPECT_EQ(Card.ListHead->text(), QStringLiteral("NOT COPIED"));
    EXPECT_EQ(Card.List->rowCount(), 26);
    EXPECT_EQ(Card.List->item(25, 0)->text(), QStringLiteral("and 5 more"));
    AddButton(QStringLiteral("Close"), true);
    LayOut(640);
    ASSERT_TRUE(Card.Box->isVisibleTo(Page));
    // At 21 pixels a row, 26 rows would need 546, so the list stops at 210 and scrolls. The box is
    // 48 taller than its list.
    EXPECT_EQ(Card.List->height(), 210);
    EXPECT_EQ(Card.Box->height(), 210 + 48);
    const int scrollBar = Card.List->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The column gives up the width of the scroll bar, so no text lies beneath it.
    EXPECT_EQ(Card.List->columnWidth(0), Card.List->width() - scrollBar);
    Save(QStringLiteral("long-list"));

    // A second call replaces the earlier lines. Two rows stay under 210, so the list is exactly as
    // tall as they are and the column gets the full width back.
    SetResultCardList(Card, QStringLiteral("Copied"), QStringLiteral("Rent\r\nUtilities"));
    LayOut(640);
    EXPECT_EQ(Card.List->height(), Card.List->rowHeight(0) + Card.List->rowHeight(1));
    EXPECT_GE(Card.List->rowHeight(0), 21);
    EXPECT_EQ(Card.List->columnWidth(0), Card.List->width());
}

TEST_F(ResultCardTest, ProgressHidesTheVisibleButtonsAndBringsBackOnlyThose)
{
    Card.Title->setText(QStringLiteral("Copying rules"));
    QWidget *done = AddButton(QStringLiteral("Done"), true);
    QWidget *hidden = AddButton(QStringLiteral("Details"));
    QWidget *cancel = AddButton(QStringLiteral("Cancel"));
    Card.Buttons.insert(1, nullptr);   // a slot without a button is skipped
    // Hidden before progress starts, so the card must remember it as hidden and leave it so at the
    // end.
    hidden->hide();
    LayOut(600);

    ShowResultCardProgress(Card, QStringLiteral("Copying \"Office Supplies\""), 3, 12);
    EXPECT_TRUE(ResultCardInProgress(Card));
    EXPECT_FALSE(done->isVisibleTo(Page));
    EXPECT_FALSE(cancel->isVisibleTo(Page));
    EXPECT_EQ(Card.Count->text(), QStringLiteral("3 of 12"));
    EXPECT_DOUBLE_EQ(Card.Bar->Position(), 0.25);
    EXPECT_EQ(Card.Status->FontColor(), QColor(0x00, 0x2D, 0xA5));
    // The title starts at 38 and has 10 below it. Progress uses the same 78 under this bottom that
    // the buttons had, so the card keeps its height when it switches.
    const int bottom = std::max(52, 38 + Card.Title->height() + 10);
    EXPECT_EQ(LayOutResultCard(Card, 600), bottom + 78);
    EXPECT_EQ(Card.Bar->geometry(), QRect(36, bottom + 40, 600 - 72, 10));
    EXPECT_EQ(Card.Count->geometry(), QRect(36 + 600 - 72 - 120, bottom + 12, 120, 18));
    Save(QStringLiteral("progress"));

    // These repeated calls come while the buttons are already hidden. The set to bring back must
    // stay the one from the first call, or Done and Cancel would not return.
    ShowResultCardProgress(Card, QStringLiteral("Almost"), 20, 12);
    EXPECT_EQ(Card.Count->text(), QStringLiteral("12 of 12"));
    // A total of 1 shows no count, and a total of 0 puts the bar at 0 instead of dividing by it.
    ShowResultCardProgress(Card, QStringLiteral("One"), 0, 1);
    EXPECT_TRUE(Card.Count->text().isEmpty());
    ShowResultCardProgress(Card, QStringLiteral("Nothing"), 5, 0);
    EXPECT_DOUBLE_EQ(Card.Bar->Position(), 0.0);

    EndResultCardProgress(Card);
    EXPECT_FALSE(ResultCardInProgress(Card));
    EXPECT_TRUE(done->isVisibleTo(Page));
    EXPECT_TRUE(cancel->isVisibleTo(Page));
    EXPECT_FALSE(hidden->isVisibleTo(Page));
    EXPECT_TRUE(Card.Status->text().isEmpty());
}

TEST_F(ResultCardTest, ALongProgressStatusIsOneLineEndingInAnEllipsis)
{
    Card.Title->setText(QStringLiteral("Copying rules"));
    AddButton(QStringLiteral("Done"), true);
    LayOut(520);
    const QString longName = QStringLiteral("Utilities and Office Supplies for the Second Warehouse");
    const struct
    {
        QString Status;
        QString Kept;   // what stays at the start
    } cases[] = {
        // No quotes: the end gives way.
        {QStringLiteral("Saving the rules of every client of the firm into the rules table on the service, one "
                        "at a time"),
         QStringLiteral("Saving the rules of")},
        // A name that cannot shrink enough: it keeps its three letters and the line still ends in one.
        {QStringLiteral("Creating the account \"%1\" in QuickBooks for the second time, after the first "
                        "one was refused by QuickBooks")
             .arg(longName),
         QStringLiteral("Creating the account \"Uti")},
    };
    for (const auto &c : cases) {
        ShowResultCardProgress(Card, c.Status, 3, 12);
        const QString shown = Card.Status->text();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
        // Only the start is compared, since the exact place of the cut depends on the font of the
        // machine.
        EXPECT_TRUE(shown.startsWith(c.Kept)) << qPrintable(shown);
        // The status may run up to 20 pixels before the text of the count, not before its 120 wide
        // label. The + 1 is there because QRect::right() is the last pixel inside the rectangle.
        const int room = Card.Count->geometry().right() + 1 - Card.Status->x()
            - (QFontMetrics(Card.Count->font()).horizontalAdvance(Card.Count->text()) + 20);
        EXPECT_LE(QFontMetrics(Card.Status->font()).horizontalAdvance(shown), room) << qPrintable(shown);
        EXPECT_LE(Card.Status->geometry().right(), Card.Count->geometry().right());
        // Laid out again, as a dialog does after each step: still one line that ends in "…".
        LayOut(520);
        EXPECT_TRUE(Card.Status->text().endsWith(QChar(0x2026))) << qPrintable(Card.Status->text());
        EXPECT_LE(QFontMetrics(Card.Status->font()).horizontalAdvance(Card.Status->text()), Card.Status->width());
    }
    Save(QStringLiteral("progress_long_status"));
    // A status that fits is shown whole.
    ShowResultCardProgress(Card, QStringLiteral("Saving the rules"), 11, 12);
    // The long status before it leaves no trace: neither its ellipsis nor its cut carries over.
    EXPECT_EQ(Card.Status->text(), QStringLiteral("Saving the rules"));
}

TEST_F(ResultCardTest, ButtonMaskHoldsAnyNumberOfButtons)
{
    // Every third button is visible, 14 of them from 0 to 39. Those past index 31 would be lost if
    // the mask were a 32-bit number.
    for (int i = 0; i < 40; ++i)
        AddButton(QStringLiteral("B%1").arg(i))->setVisible(i % 3 == 0);
    LayOut(3000);
    ShowResultCardProgress(Card, QStringLiteral("Working"), 1, 2);
    EndResultCardProgress(Card);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Card.Buttons[i]->isVisibleTo(Page), i % 3 == 0) << i;
}

TEST(ResultCardText, JoinFirstLinesKeepsTheFirstLinesAndCountsTheRest)
{
    const QStringList three = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const struct {
        QStringList lines;
        // How many lines are kept; the "and N more" line comes on top of them. It appears only
        // when something was left out, so a maximum of 3 for three lines adds nothing, and an
        // empty list gives an empty string.
        int maximum;
        QString joined;
    } cases[] = {
        {three, INT_MAX, QStringLiteral("a\nb\nc")},
        {three, 3, QStringLiteral("a\nb\nc")},
        {three, 2, QStringLiteral("a\nb\nand 1 more")},
        {three, 0, QStringLiteral("and 3 more")},
        {{}, INT_MAX, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JoinFirstLines(c.lines, c.maximum), c.joined) << c.maximum;
}

TEST(ResultCardText, FitQuotedTextShortensTheQuotedName)
{
    // Ten pixels a character in place of a real font, so the expected cuts are the same on each
    // machine. The text below has 47 characters and is 470 wide.
    const auto width = [](const QString &text) { return int(text.size()) * 10; };
    const QString text = QStringLiteral("Copying \"Office Supplies and Equipment\" to Acme");
    EXPECT_EQ(FitQuotedTextBy(text, 2000, width), text);
    // A width of 0 returns the text unchanged instead of cutting the name to its minimum.
    EXPECT_EQ(FitQuotedTextBy(text, 0, width), text);
    // Without quotes there is no name to shorten, so the text comes back whole although it is 340
    // wide against 50.
    EXPECT_EQ(FitQuotedTextBy(QStringLiteral("No quotes at all in this long text"), 50, width),
              QStringLiteral("No quotes at all in this long text"));
    // 30 characters: 9 before the name, 9 after it, the ellipsis, so 11 of the name (blank trimmed).
    EXPECT_EQ(FitQuotedTextBy(text, 300, width), QStringLiteral("Copying \"Office Supp\u2026\" to Acme"));
    // Still too wide: the name keeps three characters and the ellipsis; the label cuts the rest.
    EXPECT_EQ(FitQuotedTextBy(text, 100, width), QStringLiteral("Copying \"Off\u2026\" to Acme"));
    // A name already at three characters still gets the ellipsis, so the result can be longer than
    // what went in: 290 wide against 280.
    EXPECT_EQ(FitQuotedTextBy(QStringLiteral("A \"abc\" that is far too long"), 50, width),
              QStringLiteral("A \"abc\u2026\" that is far too long"));
}
