// The QuickBooks name picker's decisions: candidates, groups and their order, the selection, the
// keys, the texts, and the account type dialog's choices.

#include "quickbooks/uAccountTypes.h"
#include "rules/uNamePick.h"

#include <gtest/gtest.h>

namespace {

// Checks the decisions of the name picker without opening a window. TNamePickArgs describes the
// request, NamePickCandidates turns it into items with a type and a validity, and FillNamePick
// groups those items into rows with headers and chooses the selected row for a search text.
// StepPickRow and ClickedPickRow then move the selection, and separate functions build the texts.
// AccountArgs returns a fresh small chart of accounts, so a test can change single fields without
// touching another test, and the same arguments go to both NamePickCandidates and FillNamePick.
TNamePickArgs AccountArgs(const QString &missing, bool moneyIn)
{
    TNamePickArgs args;
    args.KindWord = QStringLiteral("account");
    args.Missing = missing;
    args.ClientName = QStringLiteral("Blue Fern Cafe");
    args.MoneyIn = moneyIn;
    args.HasTypes = true;
    // The keys are upper case and the candidates are not; Office Supplies finds its type through
    // OFFICE SUPPLIES.
    args.Types = {{QStringLiteral("OFFICE SUPPLIES"), QStringLiteral("Expense")},
                  {QStringLiteral("CHECKING"), QStringLiteral("Bank")},
                  {QStringLiteral("OFFICE EXPENSE"), QStringLiteral("Expense")},
                  {QStringLiteral("SALES"), QStringLiteral("Income")},
                  {QStringLiteral("VENDORS OWED"), QStringLiteral("Accounts Payable")},
                  {QStringLiteral("CUSTOMERS OWE"), QStringLiteral("Accounts Receivable")}};
    // The payable and the receivable account have a type above but are no candidates here; the
    // test of refused accounts adds them itself.
    args.Candidates = {QStringLiteral("Office Supplies"), QStringLiteral("Checking"), QStringLiteral("Office Expense"),
                       QStringLiteral("Sales")};
    return args;
}

// The rows as "# HEADER" and names, to compare whole lists at once.
QStringList Rows(const TNamePickFill &fill)
{
    QStringList out;
    for (const TPickRow &row : fill.Rows)
        out << (row.Header ? QStringLiteral("# ") + row.Text : row.Text);
    return out;
}

TEST(NamePick, AccountsThatFitTheLineComeFirstAndBanksAreNeverSuggested)
{
    const TNamePickArgs args = AccountArgs(QStringLiteral("Office Supply"), false);
    const QList<TPickItem> items = NamePickCandidates(args);
    const TNamePickFill fill = FillNamePick(items, args, QString());
    const QStringList rows = Rows(fill);
    // Stops the test before rows[0] and rows[1] are read from a list that is too short.
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0], QStringLiteral("# SUGGESTED"));
    EXPECT_EQ(rows[1], QStringLiteral("Office Supplies"));
    // The place of this header depends on how many names were near enough to be suggested, so it
    // is searched for. A missing header gives -1, which the next check stops.
    const int fit = int(rows.indexOf(QStringLiteral("# ACCOUNTS THAT FIT THIS LINE (A TO Z)")));
    ASSERT_GT(fit, 1);
    // Runs not at all when Office Supplies is the only suggestion. Checking and Sales may not
    // appear here, as neither type fits money going out.
    for (int r = 2; r < fit; ++r)
        EXPECT_EQ(rows[r], QStringLiteral("Office Expense")) << "only expense accounts may be suggested";
    // A suggested account is listed again in its own group, so Office Supplies appears twice in
    // the whole list.
    EXPECT_EQ(rows.mid(fit),
              QStringList({QStringLiteral("# ACCOUNTS THAT FIT THIS LINE (A TO Z)"), QStringLiteral("Office Expense"),
                           QStringLiteral("Office Supplies"), QStringLiteral("# OTHER ACCOUNTS (A TO Z)"),
                           QStringLiteral("Checking"), QStringLiteral("Sales")}));
    // Row 0 is a header and cannot be selected, so the best suggestion is row 1.
    EXPECT_EQ(fill.Selected, 1);
    EXPECT_TRUE(fill.NoMatch.isEmpty());

    // Up on the first suggestion keeps it; Down on the last row keeps it.
    EXPECT_EQ(StepPickRow(fill.Rows, 1, -1), 1);
    EXPECT_EQ(StepPickRow(fill.Rows, int(fill.Rows.size()) - 1, 1), int(fill.Rows.size()) - 1);
    // With a second suggestion Down goes to row 2. Without one, row 2 is the next header and is
    // stepped over to 3.
    EXPECT_EQ(StepPickRow(fill.Rows, 1, 1), rows[2].startsWith(QLatin1Char('#')) ? 3 : 2);
    EXPECT_EQ(ClickedPickRow(fill.Rows, fit), fit + 1) << "a click on a header selects the row under it";
    EXPECT_EQ(ClickedPickRow(fill.Rows, 0), 1);
}

TEST(NamePick, PreferredNameLeadsTheSuggestionsWhateverItsScore)
{
    TNamePickArgs args = AccountArgs(QStringLiteral("Office Supply"), false);
    // Found despite the blanks and the small letter. Sales is an Income account and does not fit
    // money going out, yet it comes before Office Supplies, the nearest name.
    args.Prefer = QStringLiteral(" sales ");
    const TNamePickFill fill = FillNamePick(NamePickCandidates(args), args, QString());
    const QStringList rows = Rows(fill);
    EXPECT_EQ(rows.mid(0, 3), QStringList({QStringLiteral("# SUGGESTED"), QStringLiteral("Sales"), QStringLiteral("Office Supplies")}));
}

TEST(NamePick, RefusedAccountsAreListedApartAndGreyed)
{
    TNamePickArgs args = AccountArgs(QStringLiteral("Catering"), true);
    // Refuses only the side that does not fit the way of the money: with money in, Accounts
    // Payable is refused and Accounts Receivable stays usable.
    args.RefuseARAP = true;
    // The account the statement belongs to is refused for its own lines. It is compared without
    // outer blanks or case, so Checking moves to the refused group.
    args.StatementAccount = QStringLiteral(" checking ");
    args.Candidates << QStringLiteral("Vendors Owed") << QStringLiteral("Customers Owe");
    const QList<TPickItem> items = NamePickCandidates(args);
    const TNamePickFill fill = FillNamePick(items, args, QString());
    const QStringList rows = Rows(fill);
    const int refused = int(rows.indexOf(QStringLiteral("# NOT FOR THIS LINE")));
    ASSERT_GE(refused, 0);
    // The refused group closes the list, itself sorted A to Z.
    EXPECT_EQ(rows.mid(refused + 1), QStringList({QStringLiteral("Checking"), QStringLiteral("Vendors Owed")}));
    EXPECT_TRUE(rows.mid(0, refused).contains(QStringLiteral("Customers Owe"))) << "receivable fits money in";
    // The note is the type of the account, followed by the refusal if the item is not valid.
    for (const TPickItem &item : items) {
        if (item.Name == QLatin1String("Vendors Owed")) {
            EXPECT_EQ(PickRowNote(item, args), QStringLiteral("Accounts Payable, not for this line"));
        } else if (item.Name == QLatin1String("Sales")) {
            EXPECT_EQ(PickRowNote(item, args), QStringLiteral("Income"));
        }
    }
    // Without a type only the refusal is left, and it then starts with a capital. LineWord takes
    // the place of the words this line.
    TPickItem untyped;
    untyped.Valid = false;
    args.LineWord = QStringLiteral("these deposits");
    EXPECT_EQ(PickRowNote(untyped, args), QStringLiteral("Not for these deposits"));
}

TEST(NamePick, WrongTypeListsTheRefusedAccountApartWithoutSuggestions)
{
    TNamePickArgs args = AccountArgs(QStringLiteral("Office Supplies"), false);
    // Says that the account named in Missing does exist but has a type that cannot be used. It is
    // then refused in spite of its exact name, and no suggestions are made.
    args.WrongType = true;
    const TNamePickFill fill = FillNamePick(NamePickCandidates(args), args, QString());
    const QStringList rows = Rows(fill);
    EXPECT_FALSE(rows.contains(QStringLiteral("# SUGGESTED")));
    EXPECT_EQ(rows.mid(rows.indexOf(QStringLiteral("# NOT FOR THIS LINE"))),
              QStringList({QStringLiteral("# NOT FOR THIS LINE"), QStringLiteral("Office Supplies")}));
    // Without suggestions no row is selected in advance, so the user has to choose one.
    EXPECT_EQ(fill.Selected, -1);
    EXPECT_TRUE(NamePickBody(args).startsWith(QStringLiteral("QuickBooks cannot use Office Supplies for these bank lines.")));
}

TEST(NamePick, SearchGroupsExactThenStartingThenContaining)
{
    TNamePickArgs args;
    args.KindWord = QStringLiteral("vendor");
    args.ClientName = QStringLiteral("Blue Fern Cafe");
    args.Missing = QStringLiteral("Landlord");
    args.Candidates = {QStringLiteral("Current Rentals"), QStringLiteral("Rent 2"), QStringLiteral("rent"),
                       QStringLiteral("Rentals Inc"), QStringLiteral("Harbor Supply"), QStringLiteral("  ")};
    const QList<TPickItem> items = NamePickCandidates(args);
    EXPECT_EQ(items.size(), 5) << "a blank name is no candidate";
    // The search ignores outer blanks and case. One name equals rent, two start with it, Current
    // Rentals only contains it, and Harbor Supply drops out.
    const TNamePickFill fill = FillNamePick(items, args, QStringLiteral(" rent "));
    EXPECT_EQ(Rows(fill), QStringList({QStringLiteral("rent"), QStringLiteral("Rent 2"), QStringLiteral("Rentals Inc"),
                                       QStringLiteral("Current Rentals")}));
    // Search results have no headers, so row 0 is a name and can be selected.
    EXPECT_EQ(fill.Selected, 0);

    const TNamePickFill none = FillNamePick(items, args, QStringLiteral("zzz"));
    EXPECT_TRUE(none.Rows.isEmpty());
    EXPECT_EQ(none.Selected, -1);
    EXPECT_EQ(none.NoMatch, QStringLiteral("    No vendor matches \u201Czzz\u201D. Try fewer letters, or another word."));

    // An empty search shows the full list again. These arguments carry no types, and all the names
    // stand in one group whose header is the plural of KindWord.
    const TNamePickFill all = FillNamePick(items, args, QString());
    EXPECT_EQ(Rows(all).first(), QStringLiteral("# ALL VENDORS (A TO Z)")) << "nothing near Landlord: no suggestions";
    EXPECT_EQ(all.Selected, -1);
}

TEST(NamePick, TextsAndRanks)
{
    TNamePickArgs args = AccountArgs(QStringLiteral("Office Supply"), false);
    EXPECT_EQ(NamePickTitle(args), QStringLiteral("Choose an account"));
    EXPECT_EQ(NamePickBody(args), QStringLiteral("QuickBooks does not have the account Office Supply. Choose the account that this "
                                                 "rule should use.\r\n\r\nTavrel will change the rule and check the statement again."));
    EXPECT_EQ(NamePickSearchCue(args), QStringLiteral("Type to search the accounts of Blue Fern Cafe"));
    EXPECT_EQ(NamePickUseCaption(args), QStringLiteral("Use this account"));
    // The article follows the word: an account, but a vendor.
    args.KindWord = QStringLiteral("vendor");
    EXPECT_EQ(NamePickTitle(args), QStringLiteral("Choose a vendor"));
    // A title or a caption given in the arguments replaces the one built from KindWord.
    args.Title = QStringLiteral("Pick one");
    args.UseCaption = QStringLiteral("Use it");
    EXPECT_EQ(NamePickTitle(args), QStringLiteral("Pick one"));
    EXPECT_EQ(NamePickUseCaption(args), QStringLiteral("Use it"));

    // The chart's lists upper-case only A to Z; either form of the key finds the type.
    TNamePickArgs cafe = AccountArgs(QString(), false);
    // The first key has only A to Z in upper case and keeps its small accented letter; the second
    // is upper-cased throughout. The outer blanks of the first candidate must not hinder the
    // search either.
    cafe.Types = {{QStringLiteral("CAF\u00E9 SUPPLIES"), QStringLiteral("Expense")}, {QStringLiteral("CR\u00CAPES"), QStringLiteral("Income")}};
    cafe.Candidates = {QStringLiteral(" Caf\u00E9 Supplies "), QStringLiteral("cr\u00EApes")};
    const QList<TPickItem> typed = NamePickCandidates(cafe);
    ASSERT_EQ(typed.size(), 2);
    EXPECT_EQ(typed[0].Typ, QStringLiteral("Expense"));
    EXPECT_EQ(typed[1].Typ, QStringLiteral("Income"));

    // Each entry is split at its first equals sign, so A=B=C gives the name A and the type B=C. An
    // entry without the sign, or with nothing before it, is dropped: four entries give two.
    const QHash<QString, QString> map = TypeMapOf({QStringLiteral("SALES=Income"), QStringLiteral("no type"), QStringLiteral("=Bank"),
                                                   QStringLiteral("A=B=C")});
    EXPECT_EQ(map, (QHash<QString, QString>{{QStringLiteral("SALES"), QStringLiteral("Income")}, {QStringLiteral("A"), QStringLiteral("B=C")}}));

    struct TCase { const char *Type; bool In; int Rank; };
    // A lower rank fits better, and 5 means that the type does not fit the way of the money or is
    // empty. Case and blanks in the type do not count: income ranks 0 for money in, and
    // OtherExpense is read as Other Expense. Cost of Goods Sold has rank 2 for money out and 5 for
    // money in.
    const TCase cases[] = {{"Cost of Goods Sold", false, 2}, {"Cost of Goods Sold", true, 5}, {"", false, 5}, {"", true, 5},
                           {"income", true, 0},              {"Other Income", true, 1},       {"OtherExpense", false, 1},
                           {"Expense", true, 5}};
    for (const TCase &c : cases)
        EXPECT_EQ(TypeFitRank(QString::fromLatin1(c.Type), c.In), c.Rank) << c.Type << " " << c.In;
}

TEST(NamePick, NewAccountTypesFollowTheLinesWay)
{
    const QList<TAccountTypeChoice> in = NewAccountTypeChoices(true);
    const QList<TAccountTypeChoice> out = NewAccountTypeChoices(false);
    // Both ways offer ten types. A shorter list ends the test here, before an index such as out[9]
    // is read.
    ASSERT_EQ(in.size(), 10);
    ASSERT_EQ(out.size(), 10);
    // The way of the money decides which type leads: Income for money in, Expense for money out.
    EXPECT_EQ(in[0].Type, QStringLiteral("Income"));
    EXPECT_EQ(in[2].Type, QStringLiteral("Expense"));
    EXPECT_EQ(out[0].Type, QStringLiteral("Expense"));
    EXPECT_EQ(out[2].Hint, QStringLiteral("Costs of what the business sells"));
    EXPECT_EQ(out[9].Type, QStringLiteral("Equity"));
    // The last argument, false, means money out, so the text names Expense, the same type that
    // leads the list in out[0].
    EXPECT_EQ(NewAccountTypeBody(QStringLiteral("Postage"), QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Online"), false),
              QStringLiteral("QuickBooks Online does not have the account Postage for Blue Fern Cafe.\r\n\r\nTavrel can create it now. "
                             "Choose its type. Money goes out on these lines, so Expense is chosen.\r\n\r\nThen click Create the account."));
}

} // namespace
