// The kit's controls and routines that live on widgets: labels that keep their colour, the bar,
// the redraw freeze, flat edits, ink rows, picture files beside the program and big hints.
#include "ui/uAppFiles.h"
#include "ui/uBigHint.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uPalette.h"
#include "ui/uVectorMarks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

TEST(Controls, UiFontIsOneFamily)
{
    EXPECT_FALSE(UiFontFamily().isEmpty());
    EXPECT_EQ(UiFont(-13).family(), UiSemiboldFont(-12).family());
    EXPECT_EQ(UiFont(-13).pixelSize(), 13);
}

TEST(Controls, InkLabelKeepsTheColourSetInCode)
{
    TInkLabel label;
    label.SetFontColor(QColor(0x00, 0x2D, 0xA5));
    label.SetFontColor(QApplication::palette().color(QPalette::WindowText));   // a platform text colour
    EXPECT_EQ(label.FontColor(), QColor(0x00, 0x2D, 0xA5));
    label.SetFontColor(Qt::black);
    EXPECT_EQ(label.FontColor(), QColor(0x00, 0x2D, 0xA5));
    label.SetFontColor(QColor(0xFF, 0x00, 0x00));                              // any other colour is new ink
    EXPECT_EQ(label.FontColor(), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(label.Ink(), QColor(0xFF, 0x00, 0x00));
}

TEST(Controls, BrandBarClampsAndRepaintsOnlyOnChange)
{
    QWidget host;
    auto *bar = new TBrandBar(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    bar->SetPosition(1.7);
    EXPECT_EQ(bar->Position(), 1.0);
    bar->SetPosition(-0.2);
    EXPECT_EQ(bar->Position(), 0.0);
    bar->SetPosition(0.4);
    QApplication::processEvents();
    const int paints = bar->PaintCount();
    bar->SetPosition(0.4);
    QApplication::processEvents();
    EXPECT_EQ(bar->PaintCount(), paints);
}

TEST(Controls, FreezeFormRedrawNestsPerForm)
{
    QWidget a;
    QWidget b;
    a.show();
    b.show();
    FreezeFormRedraw(&a, true);
    FreezeFormRedraw(&a, true);
    FreezeFormRedraw(&b, true);            // a second form while one is held
    FreezeFormRedraw(&a, false);
    EXPECT_FALSE(a.updatesEnabled());      // still one level deep
    FreezeFormRedraw(&b, false);
    EXPECT_TRUE(b.updatesEnabled());
    FreezeFormRedraw(&a, false);
    EXPECT_TRUE(a.updatesEnabled());
    EXPECT_EQ(FrozenDepth(&a), 0);
    FreezeFormRedraw(&a, false);           // not held: nothing happens
    EXPECT_TRUE(a.updatesEnabled());
    QWidget hidden;
    FreezeFormRedraw(&hidden, true);       // a hidden form is not frozen
    EXPECT_EQ(FrozenDepth(&hidden), 0);
}

TEST(Controls, FlatEditLayoutAndHint)
{
    TFlatEdit edit;
    edit.show();
    edit.resize(20, 30);
    EXPECT_EQ(edit.Edit()->width(), 10);
    edit.resize(240, 10);
    EXPECT_EQ(edit.Edit()->y(), 1);        // a font taller than the box
    edit.resize(240, 30);
    edit.SetTextHint(QStringLiteral("Search accounts"));
    edit.Edit()->setFocus();
    EXPECT_TRUE(edit.Edit()->HintShowing());   // also while focused
    QTest::keyClick(edit.Edit(), Qt::Key_A);
    EXPECT_FALSE(edit.Edit()->HintShowing());
    QTest::keyClick(edit.Edit(), Qt::Key_Backspace);
    EXPECT_TRUE(edit.Edit()->HintShowing());
    int changes = 0;
    QObject::connect(&edit, &TFlatEdit::Changed, [&changes](TFlatEdit *) { ++changes; });
    edit.SetText(QStringLiteral("x"));
    EXPECT_EQ(changes, 1);
    edit.setEnabled(false);
    EXPECT_FALSE(edit.Active());
    EXPECT_EQ(edit.Edit()->palette().color(QPalette::Base), QColor(0xF0, 0xF2, 0xF4));
}

TEST(Controls, PictureFilesBesideTheProgramOnly)
{
    QTemporaryDir program;
    SetAppFolderOverride(program.path());
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::green);
    ASSERT_TRUE(logo.save(program.filePath(QStringLiteral("DKM.png"))));
    EXPECT_EQ(LocateAppFile(QStringLiteral("DKM.png")), program.filePath(QStringLiteral("DKM.png")));
    EXPECT_EQ(LocateAppFile(QStringLiteral("missing.png")), QString());
    EXPECT_EQ(LocateAppFile(QStringLiteral("../DKM.png")), QString());
    EXPECT_EQ(LoadAppPicture(QStringLiteral("DKM.png"), QStringLiteral("TVINFO")).size(), QSize(8, 8));

    // A damaged file falls back to the embedded picture.
    QFile broken(program.filePath(QStringLiteral("QB.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\nthis is not a picture");
    broken.close();
    EXPECT_EQ(LoadAppPicture(QStringLiteral("QB.png"), QStringLiteral("QBLOGO44")).size(), QSize(44, 44));
    SetAppFolderOverride({});
}

TEST(Controls, BigHintWrapsAt432)
{
    const QSize small = BigHintSize(QStringLiteral("Short hint"));
    EXPECT_LT(small.width(), 200);
    const QSize big = BigHintSize(QString(60, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    EXPECT_LE(big.width(), 460);
    EXPECT_GT(big.height(), small.height());
    EXPECT_TRUE(IsAlertHint(QStringLiteral("\u26A0 Check the total")));
    EXPECT_TRUE(IsAlertHint(QStringLiteral("\u2139 Imported")));
    EXPECT_FALSE(IsAlertHint(QStringLiteral("Plain hint")));
}

TEST(Controls, ButtonGlyphStaysSixPixelsFromTheEdge)
{
    EXPECT_EQ(ButtonGlyphLeft(120, 40), 27);
    EXPECT_EQ(ButtonGlyphLeft(120, 200), 6);
    EXPECT_DOUBLE_EQ(TextMarkOffset(QStringLiteral("10"), 100), 3.0);
    EXPECT_DOUBLE_EQ(TextMarkOffset(QStringLiteral("JD"), 100), -3.0);
}

TEST(Controls, ButtonGlyphGreysWithItsButton)
{
    QWidget host;
    host.resize(100, 60);
    auto *button = new TCardButton(&host);
    button->setGeometry(0, 0, 44, 34);
    button->SetColors(QColor(0xEE, 0xF2, 0xF6), QColor(0x20, 0x20, 0x20));
    button->SetDisabledColors(QColor(0xEE, 0xF2, 0xF6), QColor(0xA0, 0xA8, 0xB0));
    const TMarkBox *glyph = AddButtonGlyph(button, TGlyphKind::gkNew, QColor(0x20, 0x20, 0x20), true);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->geometry(), QRect(13, 8, 18, 18));
    EXPECT_TRUE(button->text().isEmpty());
    // The cross of the "new" glyph passes through the middle of its box.
    const QPoint middle = glyph->geometry().center();
    EXPECT_EQ(button->grab().toImage().pixelColor(middle), QColor(0x20, 0x20, 0x20));
    button->setEnabled(false);
    EXPECT_EQ(button->grab().toImage().pixelColor(middle), QColor(0xA0, 0xA8, 0xB0));
}

// The focus ring of the kit's buttons stands out from the fill, at 3 to 1 or more, all round the
// button, on every fill the kit paints its buttons with, at rest, under the mouse and pressed. (The
// half-transparent ring it replaced was hard to see on the dark blue default button.)
TEST(Controls, FocusRingStandsOutOnEveryButtonFill)
{
    QWidget host;
    host.resize(240, 64);
    auto *button = new TCardButton(&host);
    button->setGeometry(10, 10, 200, 44);
    button->setText(QStringLiteral("Send"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());

    const QColor fills[] = {CardColors::Brand, CardColors::SecondaryButton, CardColors::QuietButton,
                            CardColors::DetailsFill, CardColors::Danger};
    const struct
    {
        const char *Name;
        bool Hover;
        bool Down;
    } states[] = {{"at rest", false, false}, {"under the mouse", true, false}, {"pressed", false, true}};
    // The ring's pixels: two deep, three in from the edge, on each side's middle.
    const QPoint ring[] = {{2, 22}, {3, 22}, {197, 22}, {196, 22}, {100, 2}, {100, 3}, {100, 41}, {100, 40}};
    for (const QColor &fill : fills) {
        for (const auto &state : states) {
            SCOPED_TRACE(fill.name().toStdString() + " " + state.Name);
            button->SetColors(fill, CardColors::Text);
            QEvent leave(QEvent::Leave);
            QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
            if (state.Hover)
                QApplication::sendEvent(button, &enter);
            else
                QApplication::sendEvent(button, &leave);
            button->setDown(state.Down);
            const QImage picture = button->grab().toImage();
            const QColor inside = picture.pixelColor(12, 22);
            for (const QPoint &at : ring) {
                SCOPED_TRACE(at.x() * 100 + at.y());
                EXPECT_GE(ContrastRatio(picture.pixelColor(at), inside), 3.0) << picture.pixelColor(at).name().toStdString();
            }
            button->setDown(false);
        }
    }
}

// The capitals' ink rows: measured once per font name, size and style, the baseline where the H
// stands, and two labels of very different sizes lined up by the tops of their capitals.
TEST(Controls, InkRowsLineUpCapitalsOfTwoSizes)
{
    const QFont big = UiFont(-28, true);
    const int drawn = InkRowsDrawnForTests();
    const TInkRows rows = MeasureInkRows(big);
    EXPECT_GT(rows.Top, 0);
    EXPECT_EQ(InkBaseline(big), QFontMetrics(big).ascent());
    EXPECT_EQ(InkTop(UiFont(-28, true)), rows.Top);   // another font of the same key: from the cache
    EXPECT_EQ(InkRowsDrawnForTests(), drawn + 1);
    InkTop(UiFont(-28, false));
    EXPECT_EQ(InkRowsDrawnForTests(), drawn + 2);

    QWidget host;
    host.resize(400, 80);
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(white);
    host.setAutoFillBackground(true);
    const auto label = [&host](const QFont &font, const QString &text, int left) {
        auto *made = new QLabel(text, &host);
        made->setFont(font);
        made->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        made->setGeometry(left, 10, TextPixelWidth(font, text) + 4, FontLineHeight(font));
        return made;
    };
    QLabel *title = label(big, QStringLiteral("HELD"), 10);
    QLabel *note = label(UiFont(-11), QStringLiteral("HINT"), 200);
    AlignInkTop(title, note);
    const QImage picture = host.grab().toImage();
    const auto firstInk = [&picture](const QWidget *w) {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = w->x(); x < w->x() + w->width(); ++x)
                if (qGray(picture.pixel(x, y)) < 128)
                    return y;
        return -1;
    };
    EXPECT_GE(firstInk(title), 0);
    EXPECT_EQ(firstInk(note), firstInk(title));
    EXPECT_GT(note->y(), title->y());
}

// A group placed below the rest of a dialog keeps its own spacing; hidden controls take no room.
TEST(Controls, PlaceBelowContentMovesTheGroupUnderTheLowestControl)
{
    QWidget parent;
    auto *text = new QWidget(&parent);
    text->setGeometry(0, 10, 100, 30);
    auto *hidden = new QWidget(&parent);
    hidden->setGeometry(0, 300, 100, 30);
    hidden->hide();
    auto *ok = new QWidget(&parent);
    ok->setGeometry(200, 500, 80, 40);
    auto *cancel = new QWidget(&parent);
    cancel->setGeometry(100, 508, 80, 44);
    EXPECT_EQ(PlaceBelowContent(&parent, {}), 508 + 44 + 26);   // no group: below everything shown
    EXPECT_EQ(PlaceBelowContent(&parent, {ok, cancel}), 68 + 8 + 44 + 26);
    EXPECT_EQ(ok->y(), 40 + 28);
    EXPECT_EQ(cancel->y() - ok->y(), 8);
    EXPECT_EQ(ok->x(), 200);
}
