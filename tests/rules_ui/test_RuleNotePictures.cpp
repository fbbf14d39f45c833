// Pictures of the rule note for a person to look at, under artifacts/rules/: every kind in style A
// over a grid's foot, style A free at the foot of a window, and style B at a corner with an action.
#include "rules_ui/uRuleNote.h"

#include "Artifacts.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Shows a note, lets the test clock carry it past its fade in, and writes the window with the note
// on it as a PNG. Save does the stepping and the drawing, so a test shows a note and then calls
// Save before showing the next one, which takes its place. A note that is a child is caught with
// the window, and a floating one is painted on top. Few values are asserted; the pictures are the
// result.
class RuleNotePictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetRuleNotesForTests();
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(760, 420);
        FWindow->setStyleSheet(QStringLiteral("background: white;"));
        auto *layout = new QVBoxLayout(FWindow.get());
        FGrid = new QTableWidget(12, 4, FWindow.get());
        FGrid->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Description"),
                                          QStringLiteral("Amount"), QStringLiteral("Account")});
        for (int row = 0; row < 12; ++row) {
            // The day is padded to two digits, so the rows run from 03/01/2026 to 03/12/2026.
            FGrid->setItem(row, 0, new QTableWidgetItem(QStringLiteral("03/%1/2026").arg(row + 1, 2, 10, QLatin1Char('0'))));
            // The numbers grow with the row, from 11 to 418, so no two descriptions are alike.
            FGrid->setItem(row, 1, new QTableWidgetItem(QStringLiteral("AMAZON MKTP US*%1").arg(row * 37 + 11)));
            FGrid->setItem(row, 2, new QTableWidgetItem(QStringLiteral("-%1.99").arg(row * 13 + 4)));
            FGrid->setItem(row, 3, new QTableWidgetItem(QStringLiteral("Office Supplies")));
        }
        layout->addWidget(FGrid);
        FWindow->move(40, 40);
        FWindow->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The note is dropped before the window that may be its parent.
        ResetRuleNotesForTests();
        FWindow.reset();
    }
    // The window with the note drawn where it stands (a pop-up note is a window of its own).
    void Save(const QString &name)
    {
        TRuleToast *note = RuleNoteWidget();
        ASSERT_NE(note, nullptr);
        // 20 steps of 20 ms make 400 ms, past the 220 ms fade in and well before the hold ends, so
        // the note is drawn at full strength.
        for (int i = 0; i < 20; ++i) {
            FClock.Clock().Advance(20);
            note->Tick();
        }
        ASSERT_TRUE(note->Showing());
        // Grabbing the window includes its children, so a style A note over the grid needs no
        // further drawing.
        QImage picture = FWindow->grab().toImage();
        if (note->isWindow()) {
            QPainter p(&picture);
            // A floating note's position is in screen coordinates; taking off the window's origin
            // turns it into a place in the picture.
            const QPoint at = note->pos() - FWindow->mapToGlobal(QPoint(0, 0));
            // The mask is in the note's own coordinates, so it is moved by the same offset; it
            // keeps what lies outside the note's shape from being painted.
            p.setClipRegion(note->mask().translated(at));
            p.drawPixmap(at, note->grab());
        }
        const QString path = ArtifactPng(QStringLiteral("rules"), name);
        // Saving an image does not create folders, so the path is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture.save(path)) << qPrintable(path);
    }

    TTestClockScope FClock;
    std::unique_ptr<QWidget> FWindow;
    QTableWidget *FGrid = nullptr;
};

// The mark opens and closes the bold part, so it has to stand on both sides of the text.
QString Bold(const QString &text)
{
    return kNoteBoldMark + text + kNoteBoldMark;
}

TEST_F(RuleNotePictures, EveryKindInStyleAOverAGrid)
{
    // The line is kept in three pieces so that the middle one can be bold; Before may be empty, as
    // in the warning.
    struct TCase
    {
        const char *Name;
        TRuleNoteKind Kind;
        const char *Title;
        const char *Before;
        const char *Bold;
        const char *After;
    };
    const TCase cases[] = {
        {"note_a_done", TRuleNoteKind::nkDone, "Rule saved", "Lines with ", "AMAZON MKTP", " now post to Office Supplies."},
        {"note_a_removed", TRuleNoteKind::nkRemoved, "Rule deleted", "The rule ", "STAPLES", " is deleted."},
        {"note_a_info", TRuleNoteKind::nkInfo, "3 lines changed account", "They now post to ", "Meals and Entertainment", "."},
        {"note_a_warning", TRuleNoteKind::nkWarning, "Some lines are not categorised", "", "4 lines", " still need an account before sending."},
        {"note_a_error", TRuleNoteKind::nkError, "The rule was not saved", "Tavrel's server answered with an error, so ", "nothing", " was changed."},
    };
    for (const TCase &c : cases) {
        ShowRuleNote(FGrid, QString::fromUtf8(c.Title),
                     QString::fromUtf8(c.Before) + Bold(QString::fromUtf8(c.Bold)) + QString::fromUtf8(c.After), c.Kind);
        Save(QString::fromLatin1(c.Name));
    }
    // The action does nothing here, since the picture needs its link and not its effect.
    ShowRuleNoteAction(FGrid, QStringLiteral("Rule deleted"),
                       QStringLiteral("The rule ") + Bold(QStringLiteral("STAPLES")) + QStringLiteral(" is deleted."),
                       TRuleNoteKind::nkRemoved, QStringLiteral("Undo"), [] {});
    Save(QStringLiteral("note_a_action"));
}

TEST_F(RuleNotePictures, FreeStyleAAndStyleBWithAnAction)
{
    // The bar covers the whole window in screen coordinates, so the free note stands at the
    // window's foot.
    const QRect bar(FWindow->mapToGlobal(QPoint(0, 0)), FWindow->size());
    ShowRuleChangeNote(FWindow.get(), bar, bar, QStringLiteral("Statement removed"),
                       QStringLiteral("The statement ") + Bold(QStringLiteral("Chase 4471 March 2026"))
                           + QStringLiteral(" is removed from the list."),
                       true);
    Save(QStringLiteral("note_a_free"));

    // Style B from the settings (tavrel.ini [Rules] NoteStyle, any case, blanks around it).
    QTemporaryDir data;
    QFile ini(data.filePath(QStringLiteral("tavrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Rules]\r\nNoteStyle= b \r\n");
    // Closing writes the text out to the file before the configuration is read from it.
    ini.close();
    LoadBridgeConfig(data.path());
    // The note left from the first picture is dropped, and the next one is built under the new
    // setting.
    ResetRuleNotesForTests();
    EXPECT_EQ(RuleNoteStyle(), 'B');
    ShowRuleNoteAction(FGrid, QStringLiteral("Rule deleted"),
                       QStringLiteral("The rule ") + Bold(QStringLiteral("STAPLES")) + QStringLiteral(" is deleted."),
                       TRuleNoteKind::nkRemoved, QStringLiteral("Undo"), [] {});
    // The call did not ask for the floating style, so the B comes from the setting.
    EXPECT_EQ(RuleNoteWidget()->Style(), 'B');
    EXPECT_EQ(RuleNoteWidget()->Hold(), 9000);
    Save(QStringLiteral("note_b_action"));
    ShowRuleNote(FGrid, QStringLiteral("QuickBooks did not answer"),
                 QStringLiteral("Open QuickBooks with the company ") + Bold(QStringLiteral("Riverside Dental LLC"))
                     + QStringLiteral(" and try again."),
                 TRuleNoteKind::nkError, 12, 200, true);
    Save(QStringLiteral("note_b_error"));
    // Drops the configuration read from the temporary folder, so later tests do not start in style
    // B.
    ResetBridgeForTests();
}

} // namespace
