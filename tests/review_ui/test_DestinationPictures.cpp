// Pictures of the review header's destination account for a person to look at
// (build/artifacts/review_dest/): plain, linked with a caption cut to its room, changed, the new
// account pill, and the "NEW" caption of a header too narrow for the pill.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "platform/uLocale.h"
#include "review/uDestination.h"
#include "review_ui/uDestinationUi.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the review window over a small statement, puts hand-made destination headers into it and
// saves a PNG of the header panel for each form. The expectations cover only caption wording,
// tooltip and pill visibility; how the picture looks is left to a person. Each test adds its row,
// opens the window at a chosen width, then alternates ShowDestinationHeader with Shot, so one
// window carries its fields from form to form.
class DestinationPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return 2; });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        TLocaleService::Reset();
    }

    // The host and tables go in before FormShow, and the wait for exposure lets the first layout
    // happen before a caption is measured against its room. The caller owns the window, which
    // keeps a pointer to Host, so it must go before the fixture does; a local in the test body
    // does.
    std::unique_ptr<TfReviewTransactions> Open(int width)
    {
        auto w = std::make_unique<TfReviewTransactions>();
        w->SetHost(&Host);
        w->SetTables(Stmt.Tables());
        w->resize(width, 648);
        w->FormShow();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }

    void Shot(TfReviewTransactions &w, const QString &name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(w.Panel_WorkingOn, ArtifactPng(QStringLiteral("review_dest"), name)));
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
};

// The pill's tone follows create alone: Caution for a new account, otherwise Linked, even when
// linked is false, as the plain form has no pill to colour.
TDestHeader Header(const char *account, bool create, bool linked, const char *pill)
{
    TDestHeader h;
    h.Account = QString::fromLatin1(account);
    h.PillShown = create;
    h.Linked = linked;
    h.PillText = QString::fromLatin1(pill);
    h.PillTone = create ? TDestPillTone::Caution : TDestPillTone::Linked;
    return h;
}

TEST_F(DestinationPictures, HeaderForms)
{
    Stmt.AddRow(QStringLiteral("P-1"), false, "100.00", "100.00");
    auto w = Open(1018);

    ShowDestinationHeader(*w, Header("Checking 0042", false, false, ""));
    EXPECT_EQ(w->FWOAcctCap->text(), QStringLiteral("BANK ACCOUNT  \u00B7  CLICK TO CHANGE"));
    Shot(*w, QStringLiteral("plain"));

    // The name is far longer than the caption's room, so the caption must end in an ellipsis and
    // still close its quotation mark, while the tooltip must not be empty.
    w->FFileAcct = QStringLiteral("Chase Business Complete Checking Account 4410 Main Street Branch");
    w->FAliasHit = true;
    w->FLinkOrigin = QStringLiteral("by anna on 3/2/2026");
    TDestHeader linked = Header("Operating", false, true, "LINKED");
    linked.LinkIconShown = true;
    ShowDestinationHeader(*w, linked);
    EXPECT_TRUE(w->FWOAcctCap->text().startsWith(QStringLiteral("BANK ACCOUNT  \u00B7  LINKED FROM \u201C")));
    EXPECT_TRUE(w->FWOAcctCap->text().endsWith(QStringLiteral("\u2026\u201D"))) << w->FWOAcctCap->text().toStdString();
    EXPECT_FALSE(w->FWOAcctCap->toolTip().isEmpty());
    Shot(*w, QStringLiteral("linked_cut_caption"));

    // The window is the one just drawn as linked, so the alias flag and the file's account are set
    // again before the caption can say what the file says.
    w->FAliasHit = false;
    w->FFileAcct = QStringLiteral("Checking 0042");
    ShowDestinationHeader(*w, Header("Payroll", false, true, "CHANGED"));
    EXPECT_TRUE(w->FWOAcctCap->text().contains(QStringLiteral("THE FILE SAYS")));
    Shot(*w, QStringLiteral("changed"));

    ShowDestinationHeader(*w, Header("Payroll", true, true, "NEW IN QUICKBOOKS"));
    EXPECT_TRUE(w->FWOAcctNew->isVisible());
    Shot(*w, QStringLiteral("new_pill"));
}

TEST_F(DestinationPictures, NarrowHeaderNewCaption)
{
    Stmt.AddRow(QStringLiteral("P-1"), false, "100.00", "100.00");
    auto w = Open(900);
    // The pill text is the same as at width 1018, but here the window is 900 wide and the account
    // name longer: the pill gives way and the caption carries the news.
    ShowDestinationHeader(*w, Header("Reserve Savings Account Number Two", true, false, "NEW IN QUICKBOOKS"));
    EXPECT_FALSE(w->FWOAcctNew->isVisible());
    EXPECT_TRUE(w->FWOAcctCap->text().startsWith(QStringLiteral("NEW BANK ACCOUNT")));
    Shot(*w, QStringLiteral("narrow_new_caption"));
}

}   // namespace
