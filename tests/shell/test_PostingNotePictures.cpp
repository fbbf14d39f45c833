// Pictures of the posting's notes as the program shows them (the wired note hook: the rule note over
// the Processing Center's grid), under artifacts/processing/: a statement removed and a journal
// entry sent in parts. The texts are the ones the posting tests expect.
#include "app/uProgramWiring.h"

#include "Artifacts.h"

#include "platform/uClock.h"
#include "posting/uReviewHandOff.h"
#include "processing/uStatementRemoval.h"
#include "rules_ui/uRuleNote.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TNotePicture
{
    const char *File;
    const char *Title;
    const char *Line;
};

// Each note shown by the wired hook over a grid and pictured under the folder.
void PictureNotes(const QString &folder, std::initializer_list<TNotePicture> notes)
{
    WireQBDPosting();
    ASSERT_TRUE(PostingNoteHookSet());
    for (const TNotePicture &n : notes) {
        ResetRuleNotesForTests();
        TTestClockScope clock;
        QWidget window;
        window.resize(760, 420);
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto *layout = new QVBoxLayout(&window);
        auto *grid = new QTableWidget(12, 4, &window);
        grid->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Amount"),
                                         QStringLiteral("Account")});
        layout->addWidget(grid);
        window.move(40, 40);
        window.show();
        QApplication::processEvents();

        ShowPostingNote(grid, QString::fromUtf8(n.Title), QString::fromUtf8(n.Line));
        TRuleToast *note = RuleNoteWidget();
        ASSERT_NE(note, nullptr) << n.File;
        for (int i = 0; i < 20; ++i) {
            clock.Clock().Advance(20);
            note->Tick();
        }
        ASSERT_TRUE(note->Showing()) << n.File;
        QImage picture = window.grab().toImage();
        if (note->isWindow()) {
            QPainter p(&picture);
            const QPoint at = note->pos() - window.mapToGlobal(QPoint(0, 0));
            p.setClipRegion(note->mask().translated(at));
            p.drawPixmap(at, note->grab());
        }
        const QString path = ArtifactPng(folder, QString::fromUtf8(n.File));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture.save(path)) << qPrintable(path);
    }
    ResetRuleNotesForTests();
    SetPostingNoteHook({});
    ReviewRestartCloseProgram = {};
}

TEST(PostingNotePictures, RemovedAndSentInParts)
{
    PictureNotes(QStringLiteral("processing"),
                 {{"note_statement_removed", "Statement removed", "Nothing from it was sent to QuickBooks."},
                  {"note_sent_in_parts", "Sent in 2 parts", "All 1,100 transactions are in QuickBooks."}});
}

// The Advanced View's notes, with the texts its tests expect.
TEST(PostingNotePictures, AdvancedViewNotes)
{
    PictureNotes(QStringLiteral("processing/advanced"),
                 {{"note_statement_removed", "Statement removed", "Checking 1234 left the queue. Nothing from it was sent to QuickBooks."},
                  {"note_removal_requested", "Removal requested", "The Tavrel service takes Checking 1234 out of the queue in a few moments."},
                  {"note_already_gone", "Already gone", "Checking 1234 is no longer in the queue."},
                  {"note_unique_id_copied", "Unique ID copied", "17-12-26--07-30-00-000--TESTER--DEMO--ID--A1B2C3D4E5F6G7H8J9K0"},
                  {"note_lines_copied", "Lines copied", "2 lines, ready to paste in a spreadsheet or a message."},
                  {"note_details_copied", "Details copied", "Paste them in your message to support."}});
}

} // namespace
