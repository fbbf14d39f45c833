/*
 * Drives the real status dialog through AskMonthStatus and checks what each way of closing it does
 * to the caller's note and status. Ask() installs a hook that finds the dialog when its card shows
 * and queues the test's action on the event loop, then collects the result after the dialog
 * closes. The last test builds dialogs directly and saves pictures of them and of the painted
 * chips, with a few pixel checks.
 */
#include "dashboards/uMonthStatus.h"
#include "dashboards/uMonthStatusDlg.h"

#include "Artifacts.h"

#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Runs the dialog with act run once it shows; answers what AskMonthStatus gave.
struct TAsked
{
    bool Result = false;
    QString Note;
    int Status = 0;
    bool HadClear = false;
};

// The hook returns no answer, so the dialog really opens and waits for input. The action is queued
// with a zero timer because the hook runs before the dialog is ready to be operated by it. Note
// and status start with the caller's values and are passed on for AskMonthStatus to change, which
// lets a test see that cancelling leaves them alone.
TAsked Ask(const QString &note, int status, const std::function<void(TStatusDlg &)> &act)
{
    TAsked asked{false, note, status, false};
    SetCardAnswerHook([&act, &asked](const TCardShowing &card) -> std::optional<int> {
        EXPECT_EQ(card.Key, "month_status");
        TStatusDlg *dlg = card.Window->findChild<TStatusDlg *>();
        EXPECT_NE(dlg, nullptr);
        // Taken while the card shows, since the dialog can't be asked once it has closed.
        asked.HadClear = dlg && dlg->ClearButton;
        // Both timers have the window as context, so neither fires after it is destroyed.
        QTimer::singleShot(0, card.Window, [dlg, &act] { act(*dlg); });
        // A step that fails to close the window fails the test instead of hanging it.
        QTimer::singleShot(5000, card.Window, [window = card.Window] { window->done(99); });
        return std::nullopt;
    });
    asked.Result = AskMonthStatus("Acme Bakery", "Operating Checking", "March 2025", asked.Note, asked.Status);
    // The hook holds references to locals of this call and must be removed before returning.
    SetCardAnswerHook({});
    return asked;
}

// The event is posted, so it is handled only after the action has returned to the event loop. The
// queue takes ownership of it, which is why it is created with new and not deleted here.
void Key(QWidget *target, int key)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

TEST(MonthStatusDialog, EnterSavesTheSelectedStatusAndTheTrimmedNote)
{
    const TAsked asked = Ask("old", 0, [](TStatusDlg &dlg) {
        // Rows count from 0 and have no entry for status 0, so row 2 stands for status 3.
        dlg.List->setCurrentRow(2);
        dlg.Note->setText("  asked twice  ");
        Key(dlg.Note, Qt::Key_Return);
    });
    EXPECT_TRUE(asked.Result);
    EXPECT_EQ(asked.Status, 3);
    EXPECT_EQ(asked.Note, "asked twice");
    EXPECT_FALSE(asked.HadClear);   // no status yet: nothing to clear
}

TEST(MonthStatusDialog, EscapeChangesNothingEvenAfterAnEdit)
{
    const TAsked asked = Ask("kept", 2, [](TStatusDlg &dlg) {
        EXPECT_EQ(dlg.Codes.value(dlg.List->currentRow()), 2);   // the current status is selected
        dlg.Note->setText("edited");
        // Row 0 would be status 1; the result must still be the 2 that was passed in.
        dlg.List->setCurrentRow(0);
        Key(dlg.List, Qt::Key_Escape);
    });
    EXPECT_FALSE(asked.Result);
    EXPECT_EQ(asked.Status, 2);
    EXPECT_EQ(asked.Note, "kept");
    EXPECT_TRUE(asked.HadClear);
}

TEST(MonthStatusDialog, DoubleClickSaves)
{
    const TAsked asked = Ask("", 0, [](TStatusDlg &dlg) {
        dlg.List->setCurrentRow(3);
        QListWidget *list = dlg.List;
        // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to
        // the list itself.
        const QRect item = list->visualItemRect(list->item(3));
        // A double click is the press, the release and the double-click press of one item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    });
    EXPECT_TRUE(asked.Result);
    EXPECT_EQ(asked.Status, 4);
}

TEST(MonthStatusDialog, ClearGivesStatusZeroWithTheNoteAsTyped)
{
    const TAsked asked = Ask("", 4, [](TStatusDlg &dlg) {
        // Clearing drops the status but keeps the note, with the outer blanks trimmed as on a
        // normal save.
        dlg.Note->setText(" client called ");
        // A failed assertion leaves only this action, not the test; the fallback timer in Ask()
        // then closes the window.
        ASSERT_TRUE(dlg.ClearButton);
        dlg.ClearButton->click();
    });
    EXPECT_TRUE(asked.Result);
    EXPECT_EQ(asked.Status, 0);
    EXPECT_EQ(asked.Note, "client called");
}

TEST(MonthStatusDialog, CancelButtonChangesNothing)
{
    const TAsked asked = Ask("n", 1, [](TStatusDlg &dlg) { dlg.CancelButton->click(); });
    EXPECT_FALSE(asked.Result);
    EXPECT_EQ(asked.Status, 1);
    EXPECT_EQ(asked.Note, "n");
}

TEST(MonthStatusDialogPictures, WithAndWithoutClearAndEachChip)
{
    for (const int status : {0, 3}) {
        // The dialog object lives with its window.
        auto *dlg = new TStatusDlg("Acme Bakery", "Operating Checking", "March 2025", status ? "asked on the 4th" : "",
                                   status);
        std::unique_ptr<TCardWindow> window(dlg->Window());
        window->show();
        EXPECT_EQ(window->width(), 760);
        EXPECT_EQ(dlg->ClearButton != nullptr, status != 0);
        EXPECT_TRUE(RenderWidgetToPng(window.get(), ArtifactPng("yearview", status ? "status_dialog_with_clear"
                                                                                   : "status_dialog")));
    }
    // Status 0 is painted too, although its chip text is empty.
    for (int status = 0; status <= 4; ++status) {
        QImage image(QSize(104, 44), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        const TStatusColours colours = MonthStatusColours(status);
        // The chip leaves a margin of 10 pixels on each side, so y = 10 is its top edge and x = 50
        // lies well away from the corners.
        const QRectF chip(10, 10, 84, 24);
        PaintStatusChip(painter, chip, colours.Fill, colours.Border);
        painter.setPen(colours.Ink);
        painter.drawText(chip, Qt::AlignCenter, MonthStatusChip(status));
        // Painting ends before the image is read and saved.
        painter.end();
        // Status 4 has a border: its edge differs from the white around it.
        if (status == 4) {
            EXPECT_NE(image.pixelColor(50, 10), QColor(Qt::white));
        }
        if (status == 2) {
            EXPECT_EQ(image.pixelColor(50, 20), QColor(0xD3, 0xD8, 0xDD));
        }
        const QString path = ArtifactPng("yearview", QStringLiteral("chip_%1").arg(status));
        // QImage::save doesn't create missing folders.
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path));
    }
}

} // namespace
