// Pictures of the posting's notes as the program shows them (the wired note hook: the rule note over
// the Processing Center's grid), under artifacts/processing/: a statement removed and a journal
// entry sent in parts. The texts are the ones the posting tests expect.
#include "shell/uProgramWiring.h"

#include "Artifacts.h"

#include "platform/uClock.h"
#include "processing/uReviewHandOff.h"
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

TEST(PostingNotePictures, RemovedAndSentInParts)
{
    WireQBDPosting();
    ASSERT_TRUE(PostingNoteHookSet());
    const struct
    {
        const char *File;
        const char *Title;
        const char *Line;
    } notes[] = {
        {"note_statement_removed", "Statement removed", "Nothing from it was sent to QuickBooks."},
        {"note_sent_in_parts", "Sent in 2 parts", "All 1,100 transactions are in QuickBooks."},
    };
    for (const auto &n : notes) {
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
        const QString path = ArtifactPng(QStringLiteral("processing"), QString::fromUtf8(n.File));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture.save(path)) << qPrintable(path);
    }
    ResetRuleNotesForTests();
    SetPostingNoteHook({});
    ReviewRestartCloseProgram = {};
}

} // namespace
