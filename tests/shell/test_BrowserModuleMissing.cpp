// The program without its browser windows' module: this test program links none of them and has no
// tavrel_web.so beside it, as an install whose module was lost. Each window with a page takes its
// road for a computer that cannot show the page, and nothing crashes.
#include "dashboards/uWebDashboardHooks.h"
#include "intake/uIntakeHooks.h"
#include "ui/browser/uBrowserModule.h"
#include "ui/uCardTestHook.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BrowserModuleMissing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        File = Dir.filePath(QStringLiteral("Checking 0042^Statement.pdf"));
        QFile file(File);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        SetOwnProgramOpener([this](const QString &file) {
            Opened << file;
            return OpenerAnswers;
        });
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return 1;
        });
    }
    void TearDown() override
    {
        SetOwnProgramOpener({});
        SetCardAnswerHook({});
        WebDashboardHooks().OpenNativeDashboard = {};
    }

    QTemporaryDir Dir;
    QString File;
    QStringList Opened;
    QStringList Cards;
    bool OpenerAnswers = true;
};

TEST_F(BrowserModuleMissing, ThePreviewHandsTheFileOverOrSaysItCouldNotAndTheNativeDashboardOpens)
{
    EXPECT_FALSE(BrowserPagesReady());
    EXPECT_FALSE(BrowserPagesReady());   // asked again: the same answer, without another try

    // The preview hands the file to its own program, as it does when it cannot show it.
    OpenFilePreview(File, nullptr);
    EXPECT_EQ(Opened, QStringList{File});
    EXPECT_TRUE(Cards.isEmpty());
    // The desktop cannot open it either: a card says so, with the file's folder.
    OpenerAnswers = false;
    OpenFilePreview(File, nullptr);
    EXPECT_EQ(Cards, QStringList{QStringLiteral("This computer cannot show the file inside Tavrel")});
    // A file that is gone: nothing opens, nothing is said.
    Opened.clear();
    OpenFilePreview(Dir.filePath(QStringLiteral("gone.pdf")), nullptr);
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_EQ(Cards.size(), 1);

    // The firm dashboard opens as the native one, for the client asked for.
    QList<qint64> native;
    WebDashboardHooks().OpenNativeDashboard = [&native](qint64 clientId) { native << clientId; };
    OpenFirmDashboard(7);
    EXPECT_EQ(native, QList<qint64>{7});
    // Without the module no dashboard is open and none has anything to end.
    EXPECT_FALSE(DashboardWeb().IsOpen);
    EXPECT_FALSE(DashboardWeb().End);
}

} // namespace
