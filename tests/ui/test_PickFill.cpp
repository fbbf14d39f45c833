// What the pick box's list shows for a search: groups and order, the new-name row, the selection,
// the footer, row texts that are marked, escaped and fitted, and where the pop-up goes. Measured
// with a fixed-width "font" (normal 7 px a character, bold 8 px) so the numbers are exact.
#include "ui/uPickBox.h"
#include "ui/uPickFill.h"

#include <gtest/gtest.h>

namespace {

int FixedWidth(const QString &text, bool bold)
{
    return int(text.size()) * (bold ? 8 : 7);
}

TPickEntry Entry(const char *name, const char *info = "", const char *mark = "", bool off = false, int rank = 0,
                 bool isNew = false)
{
    TPickEntry entry;
    entry.Name = QString::fromUtf8(name);
    entry.Info = QString::fromUtf8(info);
    entry.Mark = QString::fromUtf8(mark);
    entry.Off = off;
    entry.Rank = rank;
    entry.IsNew = isNew;
    return entry;
}

TPickCatalog Catalog(const QList<TPickEntry> &entries)
{
    TPickCatalog catalog;
    catalog.SetItems(entries, FixedWidth);
    return catalog;
}

QStringList ShownNames(const TPickCatalog &catalog, const TPickFill &fill)
{
    QStringList names;
    for (int v : fill.Shown)
        names << (v >= 0 ? catalog.EntryName(v) : QStringLiteral("<%1>").arg(v));
    return names;
}

TPickFill FillFor(const TPickCatalog &catalog, const QString &query, bool allowNew = false,
                  const QString &value = {}, bool valueIsNew = false, const QString &noneText = {})
{
    TPickFillInput input;
    input.Query = query;
    input.AllowNew = allowNew;
    input.Value = value;
    input.ValueIsNew = valueIsNew;
    input.NoneText = noneText;
    return FillPickRows(catalog, input);
}

} // namespace

TEST(PickFill, WordsMatchAnywhereInNameOrInfoInAnyOrder)
{
    const TPickCatalog catalog = Catalog({Entry("Rent", "Expense"), Entry("Office Rent", "Expense"),
                                          Entry("Office Supplies", "Cost of Goods Sold")});
    EXPECT_EQ(ShownNames(catalog, FillFor(catalog, QStringLiteral("expense office"))),
              QStringList{QStringLiteral("Office Rent")});
    EXPECT_EQ(ShownNames(catalog, FillFor(catalog, QStringLiteral("GOODS"))),
              QStringList{QStringLiteral("Office Supplies")});
}

TEST(PickFill, GroupsAndRank)
{
    const TPickCatalog catalog = Catalog({
        Entry("Office Rent"),                    // other group: "rent" inside
        Entry("Rent 10"),                        // prefix group
        Entry("Rent 9"),                         // prefix group, 9 before 10
        Entry("Rental Car", "", "", true),       // off: last
        Entry("Zed Rent", "", "Suggested"),      // marked: first, entry order kept
        Entry("Apt Rent", "", "Best"),
        Entry("Rent Deposit", "", "", false, -1),  // lower rank first in its group
    });
    EXPECT_EQ(ShownNames(catalog, FillFor(catalog, QStringLiteral("rent"))),
              (QStringList{QStringLiteral("Zed Rent"), QStringLiteral("Apt Rent"), QStringLiteral("Rent Deposit"),
                           QStringLiteral("Rent 9"), QStringLiteral("Rent 10"), QStringLiteral("Office Rent"),
                           QStringLiteral("Rental Car")}));
    // Without a search nothing is a prefix: marked, then the rest by rank and name, then off.
    EXPECT_EQ(ShownNames(catalog, FillFor(catalog, {})),
              (QStringList{QStringLiteral("Zed Rent"), QStringLiteral("Apt Rent"), QStringLiteral("Rent Deposit"),
                           QStringLiteral("Office Rent"), QStringLiteral("Rent 9"), QStringLiteral("Rent 10"),
                           QStringLiteral("Rental Car")}));
}

TEST(PickFill, ExactHitLeadsAndNeedsNoNewRow)
{
    const TPickCatalog catalog = Catalog({Entry("Rent Deposit"), Entry("Rent", "", "Fits"), Entry("RENT 2"),
                                          Entry("rent")});
    const TPickFill fill = FillFor(catalog, QStringLiteral("Rent"), true);
    EXPECT_TRUE(fill.ExactHit);
    EXPECT_EQ(ShownNames(catalog, fill),
              (QStringList{QStringLiteral("Rent"), QStringLiteral("rent"), QStringLiteral("RENT 2"),
                           QStringLiteral("Rent Deposit")}));
    // The preselected row is the first entry row that is neither new nor off: the marked one.
    EXPECT_EQ(fill.Selected, 0);
}

TEST(PickFill, NewNameRowAndTidying)
{
    const TPickCatalog catalog = Catalog({Entry("Office Supplies")});
    const TPickFill fill = FillFor(catalog, QStringLiteral("  bank of   the west  "), true);
    EXPECT_EQ(fill.Shown, QList<int>{PickRow::New});
    EXPECT_EQ(fill.EntryRows, 0);
    EXPECT_EQ(PickFooter(fill, 1, true),
              QStringLiteral("No match  \u00B7  Enter adds it as new  \u00B7  Esc closes, nothing changes"));

    struct TCase
    {
        const char *Typed;
        const char *Tidy;
    };
    const TCase cases[] = {
        {"  bank of   the west  ", "Bank of the West"},
        {"the rent and a fee", "The Rent and a Fee"},
        {"a to z", "A to Z"},
        {"McDonald's", "McDonald's"},           // any capital: only trimmed
        {"  ÄRZTE gmbh ", "ÄRZTE gmbh"},       // no capital A to Z: words capitalised (Ä is one already)
        {"", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TidyNewName(QString::fromUtf8(c.Typed)), QString::fromUtf8(c.Tidy)) << c.Typed;
}

TEST(PickFill, NoneAndCurrentRowsWithoutSearch)
{
    const TPickCatalog catalog = Catalog({Entry("Alpha"), Entry("Beta", "", "Fits")});
    const TPickFill fill = FillFor(catalog, {}, true, QStringLiteral("Gamma"), true, QStringLiteral("(none)"));
    EXPECT_EQ(fill.Shown, (QList<int>{PickRow::None, PickRow::Current, 1, 0}));
    EXPECT_EQ(fill.Selected, 1);   // the current new value
    EXPECT_EQ(PickFooter(fill, 2, true),
              QStringLiteral("2 to pick from  \u00B7  Enter or a click picks  \u00B7  Esc closes, nothing changes"));

    // A listed value is selected unless it is marked; the last such row wins.
    const TPickFill listed = FillFor(catalog, {}, false, QStringLiteral("alpha"));
    EXPECT_EQ(listed.Selected, 1);
    EXPECT_EQ(FillFor(catalog, {}, false, QStringLiteral("beta")).Selected, 0);
}

TEST(PickFill, SelectionSkipsNewAndOffEntriesWhileSearching)
{
    const TPickCatalog catalog = Catalog({Entry("Rent A", "", "", true), Entry("Rent B", "", "", false, 0, true),
                                          Entry("Rent C")});
    const TPickFill fill = FillFor(catalog, QStringLiteral("rent"));
    EXPECT_EQ(ShownNames(catalog, fill)[fill.Selected], QStringLiteral("Rent C"));
    EXPECT_EQ(PickFooter(fill, 3, false),
              QStringLiteral("3 of 3 match  \u00B7  Enter or a click picks  \u00B7  Esc closes, nothing changes"));
    const TPickFill none = FillFor(catalog, QStringLiteral("zzz"));
    EXPECT_TRUE(none.Shown.isEmpty());
    EXPECT_EQ(none.Selected, 0);
    EXPECT_EQ(PickNothingHtml(QStringLiteral(" zzz ")),
              QStringLiteral("<font color=\"#707070\">Nothing matches \"zzz\"</font>"));
}

TEST(PickFill, RowTextsAreEscapedMarkedAndFitted)
{
    const TPickCatalog catalog = Catalog({Entry("Smith & <Sons> Rent", "Vendor"), Entry("Old", "Bank", "", true),
                                          Entry("Visa", "Credit Card", "Recommended")});
    TPickRowContext context;
    context.Query = QStringLiteral("rent");
    context.NewFormat = QStringLiteral("+ Add \"%s\" as a new name");
    context.NewTag = QStringLiteral("new");
    const TPickRowText wide = PickRowText(catalog, context, 0, 1000, FixedWidth);
    EXPECT_EQ(wide.Html, QStringLiteral("Smith &amp; &lt;Sons&gt; <b>Rent</b>"));
    EXPECT_TRUE(wide.Full.isEmpty());

    // In 70 px nine characters fit with the ellipsis; the full name becomes the row's tooltip.
    const TPickRowText narrow = PickRowText(catalog, context, 0, 70, FixedWidth);
    EXPECT_EQ(narrow.Html, QStringLiteral("Smith &amp; &lt;\u2026"));
    // Trailing blanks of the kept part are dropped.
    EXPECT_EQ(PickRowText(catalog, context, 0, 63, FixedWidth).Html, QStringLiteral("Smith &amp;\u2026"));
    EXPECT_EQ(narrow.Full, QStringLiteral("Smith & <Sons> Rent"));

    EXPECT_EQ(PickRowText(catalog, context, 1, 1000, FixedWidth).Html,
              QStringLiteral("<font color=\"#A0A0A0\">Old&nbsp;&nbsp;\u00B7&nbsp;&nbsp;not for this line</font>"));
    EXPECT_EQ(PickInfoHtml(catalog, context, 2),
              QStringLiteral("<font color=\"#707070\">Credit Card</font>&nbsp;&nbsp;&nbsp;"
                             "<b><font color=\"#002DA5\">Recommended</font></b>"));
    EXPECT_EQ(PickInfoHtml(catalog, context, PickRow::Current),
              QStringLiteral("<b><font color=\"#002DA5\">new, current</font></b>"));
}

TEST(PickFill, NewNameLabelShortensTheNameInsideTheFormat)
{
    const QString format = QStringLiteral("+ Add \"%s\" as a new name");
    const QString name = QStringLiteral("A Very Long Vendor Name Indeed");
    bool cut = false;
    EXPECT_EQ(FitNewNameLabel(format, name, 2000, FixedWidth, &cut), QStringLiteral("+ Add \"A Very Long Vendor Name Indeed\" as a new name"));
    EXPECT_FALSE(cut);
    const QString fitted = FitNewNameLabel(format, name, 7 * 34, FixedWidth, &cut);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("+ Add \"A Very")));
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("\u2026\" as a new name")));
    EXPECT_LE(FixedWidth(fitted, false), 7 * 34);
    // Too narrow even for a three-letter name: the plain label is cut at its end.
    const QString tiny = FitNewNameLabel(format, name, 70, FixedWidth, &cut);
    EXPECT_TRUE(tiny.endsWith(QStringLiteral("\u2026")));
    EXPECT_LE(FixedWidth(tiny, false), 70);
}

TEST(PickFill, ColumnsBlanksAndNames)
{
    const TPickCatalog catalog = Catalog({Entry("  "), Entry("Cash", "Bank"), Entry(""),
                                          Entry("Visa", "Card", "Top")});
    ASSERT_EQ(catalog.Count(), 2);
    EXPECT_EQ(catalog.IndexOfName(QStringLiteral("  visa ")), 1);
    EXPECT_EQ(catalog.IndexOfName(QStringLiteral("Vis")), -1);
    EXPECT_EQ(catalog.EntryName(5), QString());
    // Card (4 x 7) + Top bold (3 x 8) + three spaces (21) = 73; + 28, within half the grid.
    EXPECT_EQ(catalog.InfoWidth(), 73);
    EXPECT_EQ(PickInfoColumnWidth(catalog, false, 0, 400), 101);
    EXPECT_EQ(PickInfoColumnWidth(catalog, false, 0, 150), 75);
    EXPECT_EQ(PickInfoColumnWidth(catalog, true, 200, 1000), 228);
    EXPECT_EQ(PickInfoColumnWidth(Catalog({Entry("Cash")}), false, 0, 400), 0);
}

TEST(PickFill, ScrollHeightStepping)
{
    EXPECT_EQ(PickTopRow(3, 11), 0);
    EXPECT_EQ(PickTopRow(40, 11), 35);
    EXPECT_EQ(PickPopupHeightBelow(0), 64 + 4 * 26);
    EXPECT_EQ(PickPopupHeightBelow(50), 64 + 11 * 26);
    EXPECT_EQ(PickStepIndex(-1, 1, 3), 0);
    EXPECT_EQ(PickStepIndex(2, 1, 3), 2);
    EXPECT_EQ(PickStepIndex(0, -1, 3), 0);
    EXPECT_EQ(PickStepIndex(0, 1, 0), -1);
}

TEST(PickFill, PopupGoesBelowWhenThereIsRoomElseAbove)
{
    const QRect area(0, 0, 1000, 800);
    // Searchable: below needs 64 + 11 rows of room whatever the rows.
    TPickPopupPlace place = PlacePickPopup(QRect(100, 100, 300, 28), area, true, 3, false, false, 0);
    EXPECT_TRUE(place.Below);
    EXPECT_EQ(place.Rect, QRect(100, 128, 380, 64 + 4 * 26));
    place = PlacePickPopup(QRect(100, 500, 300, 28), area, true, 3, true, true, 0);
    EXPECT_FALSE(place.Below);
    EXPECT_EQ(place.Rect, QRect(100, 500 - (64 + 5 * 26), 380, 64 + 5 * 26));
    // Pulled left to stay on the monitor; a choice list is as tall as its rows.
    place = PlacePickPopup(QRect(900, 100, 90, 26), area, false, 3, false, false, 200);
    EXPECT_EQ(place.Rect, QRect(800, 126, 200, 4 + 3 * 26));
}
