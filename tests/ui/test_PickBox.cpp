// The pick box on the offscreen platform: keys and clicks on the box and in its pop-up, the reopen
// guard, TChoiceBox stepping, and pictures of the box and its list for a person to look at.
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uFlatEdit.h"
#include "ui/uPickBox.h"

#include "platform/uClock.h"

#include "Artifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

QString ArtifactPath(const QString &name)
{
    return ArtifactPng(QStringLiteral("pickbox"), name);
}

TPickEntry Entry(const QString &name, const QString &info = {}, const QString &mark = {}, bool off = false)
{
    TPickEntry entry;
    entry.Name = name;
    entry.Info = info;
    entry.Mark = mark;
    entry.Off = off;
    return entry;
}

// Each entry serves a test: Rent 10 stands before Rent 9 to show sorting by number, the vendor
// needs escaping, Checking is off, and the last name is too long for its row. The footer's "of 8"
// counts these entries.
QList<TPickEntry> Chart()
{
    return {Entry(QStringLiteral("Office Supplies"), QStringLiteral("Expense"), QStringLiteral("Suggested")),
            Entry(QStringLiteral("Rent or Lease"), QStringLiteral("Expense")),
            Entry(QStringLiteral("Rent 10"), QStringLiteral("Expense")),
            Entry(QStringLiteral("Rent 9"), QStringLiteral("Expense")),
            Entry(QStringLiteral("Smith & <Sons>"), QStringLiteral("Vendor")),
            Entry(QStringLiteral("Checking"), QStringLiteral("Bank"), {}, true),
            Entry(QStringLiteral("Utilities"), QStringLiteral("Expense")),
            Entry(QStringLiteral("Bank Service Charges and Fees on the Business Checking Account"),
                  QStringLiteral("Expense"))};
}

// Each test gets a shown form with one box over Chart. Keys meant for the closed box are sent to
// Box itself, and those meant for the open pop-up go through Type and PopupKey to the search edit.
class PickBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed work area keeps the pop-up's place and size independent of the screen the tests
        // run on.
        SetWorkAreaOverride(QRect(0, 0, 1280, 900));
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("PickForm"));
        Form->resize(460, 120);
        // The form owns the box, so this plain pointer is valid only until TearDown resets Form.
        Box = new TPickBox(Form.get());
        Box->move(20, 20);
        Box->SetItems(Chart());
        Box->SetTextHint(QStringLiteral("Choose an account"));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override
    {
        // The form goes first, so the box never lives under the real work area.
        Form.reset();
        SetWorkAreaOverride(std::nullopt);
    }

    QStringList ShownNames() const
    {
        QStringList names;
        // Values from 0 up are indexes of entries. Negative ones are special rows such as New and
        // Current, which have no entry name and are written as their number in angle brackets.
        for (int v : Box->Rows().Shown)
            names << (v >= 0 ? Box->EntryName(v) : QStringLiteral("<%1>").arg(v));
        return names;
    }
    // Keys go straight to the edit, so the result doesn't depend on which window has the focus.
    void Type(const QString &text) { QTest::keyClicks(Box->SearchBox()->Edit(), text); }
    void PopupKey(Qt::Key key) { QTest::keyClick(Box->SearchBox()->Edit(), key); }

    // The reopen guard is tested by advancing this clock, so no test has to sleep.
    TTestClockScope Clock;
    std::unique_ptr<QWidget> Form;
    TPickBox *Box = nullptr;
};

} // namespace

TEST_F(PickBoxTest, TypingOpensSearchesAndEnterPicks)
{
    QSignalSpy picked(Box, &TPickBox::Picked);
    Box->setFocus();
    // The letter that opens the box also becomes the first one of the search, so only "ent" is
    // typed afterwards.
    QTest::keyClicks(Box, QStringLiteral("r"));
    ASSERT_TRUE(Box->IsOpen());
    EXPECT_EQ(Box->SearchBox()->Text(), QStringLiteral("r"));
    Type(QStringLiteral("ent"));
    EXPECT_EQ(ShownNames().mid(0, 3),
              (QStringList{QStringLiteral("Rent 9"), QStringLiteral("Rent 10"), QStringLiteral("Rent or Lease")}));
    EXPECT_EQ(Box->FooterText(),
              QStringLiteral("3 of 8 match  \u00B7  Enter or a click picks  \u00B7  Esc closes, nothing changes"));
    // The selection starts on row 0, Rent 9, so one step down makes Enter pick Rent 10.
    PopupKey(Qt::Key_Down);
    PopupKey(Qt::Key_Return);
    EXPECT_FALSE(Box->IsOpen());
    EXPECT_EQ(Box->Value(), QStringLiteral("Rent 10"));
    EXPECT_FALSE(Box->ValueIsNew());
    EXPECT_EQ(picked.count(), 1);
    EXPECT_EQ(Box->accessibleName(), QStringLiteral("Rent 10"));
}

TEST_F(PickBoxTest, EscAndTabCloseWithoutChoosing)
{
    QSignalSpy picked(Box, &TPickBox::Picked);
    Box->SetValue(QStringLiteral("utilities"), false);
    EXPECT_EQ(Box->Value(), QStringLiteral("Utilities"));   // the list's own spelling
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab}) {
        // The search leaves a Rent row selected, so a key that picked on closing would change the
        // value. The second round also shows that DropDown opens right after a close, without
        // waiting for the reopen guard.
        Box->DropDown(QStringLiteral("rent"));
        ASSERT_TRUE(Box->IsOpen());
        PopupKey(key);
        EXPECT_FALSE(Box->IsOpen());
    }
    EXPECT_EQ(Box->Value(), QStringLiteral("Utilities"));
    EXPECT_EQ(picked.count(), 0);
}

TEST_F(PickBoxTest, NewNameIsTidiedAndTagged)
{
    Box->SetAllowNew(true);
    QSignalSpy picked(Box, &TPickBox::Picked);
    Box->DropDown();
    EXPECT_EQ(Box->SearchBox()->TextHint(), QStringLiteral("Type to search, or type a new name"));
    Type(QStringLiteral("bank of the west"));
    // Every word of the search has to match. The bank charges entry has "bank" but not "west", so
    // the new-name row stands alone.
    ASSERT_EQ(Box->Rows().Shown, QList<int>{PickRow::New});
    EXPECT_TRUE(Box->FooterText().contains(QStringLiteral("Enter adds it as new")));
    EXPECT_TRUE(Box->RowText(0).Html.contains(QStringLiteral("+ Add \"Bank of the West\" as a new name")));
    RenderWidgetToPng(Box->Popup(), ArtifactPath(QStringLiteral("open-new-name")));
    PopupKey(Qt::Key_Return);
    EXPECT_EQ(Box->Value(), QStringLiteral("Bank of the West"));
    EXPECT_TRUE(Box->ValueIsNew());
    EXPECT_EQ(picked.count(), 1);
    RenderWidgetToPng(Form.get(), ArtifactPath(QStringLiteral("closed-new-tag")));
    // Reopened without a search: the current new value is a row of its own and selected.
    Box->DropDown();
    // QList::value gives 0 for a row out of range, which is an entry's index and so can't pass for
    // Current.
    EXPECT_EQ(Box->Rows().Shown.value(Box->SelectedRow()), PickRow::Current);
    // Picking it again changes nothing: no event unless PickSame.
    Box->PickRow(Box->SelectedRow());
    EXPECT_EQ(picked.count(), 1);
    Box->SetPickSame(true);
    Box->DropDown();
    Box->PickRow(Box->SelectedRow());
    EXPECT_EQ(picked.count(), 2);
}

TEST_F(PickBoxTest, NoMatchWithoutNewNamesPicksNothing)
{
    Box->DropDown(QStringLiteral("zzz"));
    EXPECT_TRUE(Box->Rows().Shown.isEmpty());
    // The model has one row while Shown is empty, so a model row can't be taken as an index into
    // Shown without a check.
    EXPECT_EQ(Box->List()->model()->rowCount(), 1);   // the "Nothing matches" row
    RenderWidgetToPng(Box->Popup(), ArtifactPath(QStringLiteral("open-no-match")));
    // With nothing to pick, Enter leaves the list open so that the search can be corrected.
    PopupKey(Qt::Key_Return);
    EXPECT_TRUE(Box->IsOpen());
    EXPECT_TRUE(Box->Value().isEmpty());
}

TEST_F(PickBoxTest, ClickPicksARowAndTheClosingClickDoesNotReopen)
{
    QSignalSpy picked(Box, &TPickBox::Picked);
    QTest::mouseClick(Box, Qt::LeftButton);
    ASSERT_TRUE(Box->IsOpen());
    RenderWidgetToPng(Box->Popup(), ArtifactPath(QStringLiteral("open-marked-and-off")));
    QTableView *list = Box->List();
    // visualRect answers in the viewport's coordinates, so the click is sent to the viewport and
    // not to the view.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(Box->IsOpen());
    EXPECT_EQ(picked.count(), 1);
    const QString picked1 = Box->Value();
    EXPECT_FALSE(picked1.isEmpty());

    // The pop-up closes by losing the focus to another window: a click that arrives on the box
    // within 250 ms is that same click and must not reopen it.
    Box->DropDown();
    Box->Popup()->hide();
    // The first click comes 100 ms after the close and is swallowed. The next comes at 300 ms and
    // opens the box, though only 200 ms after the swallowed click: the guard counts from the
    // close, and an ignored click doesn't restart it.
    Clock.Clock().Advance(100);
    QTest::mouseClick(Box, Qt::LeftButton);
    EXPECT_FALSE(Box->IsOpen());
    Clock.Clock().Advance(200);
    QTest::mouseClick(Box, Qt::LeftButton);
    EXPECT_TRUE(Box->IsOpen());
    QTest::mouseClick(Box, Qt::LeftButton);   // a click on the open box closes it
    EXPECT_FALSE(Box->IsOpen());
}

TEST_F(PickBoxTest, PopupKeysMoveTheSelectionWithinTheRows)
{
    Box->DropDown();
    const int rows = int(Box->Rows().Shown.size());
    // With no search all eight entries are shown. Page Down goes from row 0 to 7, Up to 6, and
    // Page Up stops at 0 instead of passing the top.
    PopupKey(Qt::Key_PageDown);
    EXPECT_EQ(Box->SelectedRow(), rows - 1);
    PopupKey(Qt::Key_Up);
    EXPECT_EQ(Box->SelectedRow(), rows - 2);
    PopupKey(Qt::Key_PageUp);
    EXPECT_EQ(Box->SelectedRow(), 0);
    // Up on the first row stays there and doesn't wrap round to the last.
    PopupKey(Qt::Key_Up);
    EXPECT_EQ(Box->SelectedRow(), 0);
    Box->CloseUp();
}

TEST_F(PickBoxTest, BoxKeysAndDisabling)
{
    // These keys open the list with an empty search, unlike a letter. Space in particular must not
    // end up as typed text.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Down, Qt::Key_F4}) {
        QTest::keyClick(Box, key);
        EXPECT_TRUE(Box->IsOpen()) << key;
        EXPECT_TRUE(Box->SearchBox()->Text().isEmpty());
        Box->CloseUp();
        // The step puts more than the guard's 250 ms between this close and the next key.
        Clock.Clock().Advance(1000);
    }
    Box->DropDown();
    // Disabling closes a list that is open, and from then on neither DropDown nor a key opens it.
    Box->setEnabled(false);
    EXPECT_FALSE(Box->IsOpen());
    Box->DropDown();
    EXPECT_FALSE(Box->IsOpen());
    QTest::keyClick(Box, Qt::Key_Return);
    EXPECT_FALSE(Box->IsOpen());
}

TEST_F(PickBoxTest, ACutRowShowsItsFullNameAsTooltip)
{
    Box->DropDown(QStringLiteral("bank service"));
    ASSERT_EQ(Box->Rows().Shown.size(), 1);
    const QModelIndex row = Box->List()->model()->index(0, 0);
    // The cut text still ends in the ellipsis, although the matched words before it carry bold
    // tags.
    EXPECT_TRUE(Box->RowText(0).Html.endsWith(QStringLiteral("\u2026")));
    EXPECT_EQ(Box->List()->model()->data(row, Qt::ToolTipRole).toString(),
              QStringLiteral("Bank Service Charges and Fees on the Business Checking Account"));
    // DropDown is called here with the list still open, and row 0 then belongs to the new search.
    // A name that fits gives an invalid value, so there is no tooltip at all.
    Box->DropDown(QStringLiteral("utilities"));
    EXPECT_FALSE(Box->List()->model()->data(Box->List()->model()->index(0, 0), Qt::ToolTipRole).isValid());
    Box->CloseUp();
}

TEST_F(PickBoxTest, AmpersandAndLessThanShowLiterally)
{
    Box->DropDown(QStringLiteral("sons"));
    ASSERT_EQ(ShownNames(), QStringList{QStringLiteral("Smith & <Sons>")});
    // The name's own signs are escaped while the bold tags of the match stay real tags. Escaping
    // the finished text would break the tags. The value picked below is the plain name.
    EXPECT_EQ(Box->RowText(0).Html, QStringLiteral("Smith &amp; &lt;<b>Sons</b>&gt;"));
    PopupKey(Qt::Key_Return);
    EXPECT_EQ(Box->Value(), QStringLiteral("Smith & <Sons>"));
}

TEST_F(PickBoxTest, ClosedBoxPictures)
{
    RenderWidgetToPng(Form.get(), ArtifactPath(QStringLiteral("closed-hint")));
    Box->SetValue(QStringLiteral("Bank Service Charges and Fees on the Business Checking Account"), false);
    // CutValue is noted while painting, so a grab has to come between setting a value and reading
    // it. The later grab clears what this one noted.
    Box->grab();   // paints, and notes the cut value
    EXPECT_EQ(Box->CutValue(), QStringLiteral("Bank Service Charges and Fees on the Business Checking Account"));
    RenderWidgetToPng(Form.get(), ArtifactPath(QStringLiteral("closed-value-cut")));
    Box->SetInfoInBox(true);
    Box->SetValue(QStringLiteral("Utilities"), false);
    Box->grab();
    EXPECT_TRUE(Box->CutValue().isEmpty());
    RenderWidgetToPng(Form.get(), ArtifactPath(QStringLiteral("closed-info")));
    Box->setEnabled(false);
    RenderWidgetToPng(Form.get(), ArtifactPath(QStringLiteral("closed-disabled")));
}

TEST(ChoiceBox, StepsThroughItsChoices)
{
    QWidget form;
    auto *box = new TChoiceBox(&form);
    box->SetItems({QStringLiteral("Bank"), QStringLiteral("Credit Card"), QStringLiteral("Other")});
    QSignalSpy changed(box, &TChoiceBox::Changed);
    // Nothing is chosen at first, and Down from -1 lands on the first choice. Two more steps reach
    // index 2, making three changes.
    EXPECT_EQ(box->ItemIndex(), -1);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->Text(), QStringLiteral("Bank"));
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->ItemIndex(), 2);
    QTest::keyClick(box, Qt::Key_Down);   // the last: nothing changes
    EXPECT_EQ(changed.count(), 3);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->Text(), QStringLiteral("Credit Card"));
    EXPECT_EQ(changed.count(), 4);

    // Setting the index or the items never fires the change.
    box->SetItemIndex(0);
    EXPECT_EQ(box->Text(), QStringLiteral("Bank"));
    // An index past the end clears the choice and isn't clamped to the last one.
    box->SetItemIndex(7);
    EXPECT_EQ(box->ItemIndex(), -1);
    box->SetItemIndex(1);
    // The choice is kept by its text and not its place: "Credit Card" at index 1 is found again as
    // "credit card" at 0. When the text is gone, the index falls to -1.
    box->SetItems({QStringLiteral("credit card"), QStringLiteral("Loan")});
    EXPECT_EQ(box->ItemIndex(), 0);   // still among them, ignoring case
    box->SetItems({QStringLiteral("Loan")});
    EXPECT_EQ(box->ItemIndex(), -1);
    // The count is still the 4 made by keys, after five calls that set the index or the items.
    EXPECT_EQ(changed.count(), 4);
}
