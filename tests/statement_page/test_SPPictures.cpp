// The statement page's notes as a person sees them (offscreen): the file gone from its folder, the
// statement sent from another computer, and no browser. The pictures go to artifacts/statement_page/.
#include "SPFixtures.h"

#include "platform/uFolders.h"
#include "statement_page/uSPFiles.h"
#include "statement_page/web/uStatementPage.h"
#include "ui/uCardTestHook.h"

#include "Artifacts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One page object goes through the cases in turn: ShowFor settles the state, Follow fills in the
// current line, the picture is taken while the page still shows, and HideNow ends the round.
TEST(SPPictures, TheNoteStates)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::RoamingAppData, dir.filePath(QStringLiteral("roaming")));
    OverrideFolderForTests(TFolder::LocalAppData, dir.filePath(QStringLiteral("local")));
    // The browser is off for all the cases, yet two of them expect spsMissing: a missing file is
    // reported ahead of a missing browser. Only the case whose file exists gets as far as
    // spsNoBrowser.
    SetSPBrowserUsableForTests(false);
    const QString pdf = WriteBytes(dir.filePath(QStringLiteral("Chase 1234^March 2026.pdf")),
                                   SPMakePdf({TPdfPage{612, 792, {Text(72, 100, "x")}, {}}}));
    struct Case
    {
        const char *png;
        QString file, sentFrom, uid;
        TSPState state;
    };
    // The two missing cases differ in what is known: the first has the path the statement was sent
    // from, the second only an id that names BOB.
    const Case cases[] = {
        {"missing_moved", {}, QStringLiteral("/home/ana/Statements/Chase 1234^March 2026.pdf"), QStringLiteral("u1"), TSPState::spsMissing},
        {"missing_other_computer", {}, {}, QStringLiteral("15-01-26--14-05-09-123--BOB--77--ID--X"), TSPState::spsMissing},
        {"no_browser", pdf, pdf, QStringLiteral("u3"), TSPState::spsNoBrowser},
    };
    TfStatementPage page(nullptr);
    page.resize(600, 700);
    for (const Case &c : cases) {
        page.ShowFor(c.uid, c.file, c.sentFrom, QStringLiteral("Harbor Dental  \u00B7  Checking 1234"));
        page.Follow(QStringLiteral("03/04/2026"), QStringLiteral("CHECK 1419"), Currency::FromText(u"-300.00"));
        EXPECT_EQ(page.State(), c.state) << c.png;
        EXPECT_TRUE(RenderWidgetToPng(&page, ArtifactPng(QStringLiteral("statement_page"), QString::fromLatin1(c.png))));
        page.HideNow();
    }
    // These settings outlive the test, so they are put back for the tests that run after it.
    SetSPBrowserUsableForTests(std::nullopt);
    ResetFolderOverrides();
    SPResetPageFolderForTests();
}

} // namespace
