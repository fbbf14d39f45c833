// Validate Rules without QuickBooks: the walk of the rule tables against the lists (letter case,
// empty lists, a blank party once), the fixed names, the progress gate over 1,000 rules, the
// Desktop skip rules, the names kept back for QuickBooks Online and the texts of the added names.
#include "rules_screen/uRulesValidate.h"

#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Feeds small in-memory tables and plain values to the validation functions and compares the
// results exactly. List and Rules build the tables and hand over their ownership; the tests pass
// plain pointers to them in TValidateSources, so the tables have to outlive it.
// CollectMissingNames walks the rule tables and sorts the names their lists lack into expense,
// income, vendors and customers. The later tests take such names further: fixed names and
// defaults, the Desktop limits, the names kept back for a send, and the wording shown to the user.
std::unique_ptr<TMemTable> List(const QStringList &names)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("Account_Name"), ftString, 160);
    t->CreateDataSet();
    for (const QString &name : names) {
        t->Append();
        t->FieldByName(QStringLiteral("Account_Name")).SetAsString(name);
        t->Post();
    }
    return t;
}

// Rows of account|party.
std::unique_ptr<TMemTable> Rules(const char *partyField, const QStringList &rows)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    // The party column differs by table: VENDOR_ACCOUNT for journal and debit rules,
    // CUSTOMER_ACCOUNT for deposit rules.
    t->AddField(QString::fromLatin1(partyField), ftString, 80);
    t->CreateDataSet();
    for (const QString &row : rows) {
        const QStringList cells = row.split(QLatin1Char('|'));
        t->Append();
        // value() gives an empty string for a cell that is not there, so "Fuel|" and "Fuel" would
        // both load as the account Fuel with a blank party.
        t->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(cells.value(0));
        t->FieldByName(QString::fromLatin1(partyField)).SetAsString(cells.value(1));
        t->Post();
    }
    return t;
}

TEST(RulesValidate, MissingNamesByTable)
{
    // Against the chart of Rent and Meals, "rent" and "Meals" are found and "Fuel" is missing
    // twice but listed once. The debit rows then add "Bank Fees", while "RENT" is found again. The
    // result keeps the order of the walk, journal before debit.
    auto journal = Rules("VENDOR_ACCOUNT", {QStringLiteral("rent|Landlord"), QStringLiteral("Fuel|"),
                                            QStringLiteral("Meals|Cafe "), QStringLiteral("Fuel|")});
    auto debit = Rules("VENDOR_ACCOUNT", {QStringLiteral("Bank Fees|"), QStringLiteral("RENT|LANDLORD")});
    auto deposit = Rules("CUSTOMER_ACCOUNT", {QStringLiteral("Sales|Joe"), QStringLiteral("Interest|")});
    auto chart = List({QStringLiteral("Rent"), QStringLiteral("Meals")});
    auto depositAccounts = List({QStringLiteral("Sales")});
    auto vendors = List({QStringLiteral("Landlord"), QStringLiteral("Cafe")});
    auto customers = List({});   // empty: nothing counts as missing against it

    // Filled by position: the three rule tables, then the chart, the deposit accounts, the vendors
    // and the customers. The list builders all return the same type, so the compiler would not
    // notice two of them swapped.
    const TValidateSources sources{journal.get(), debit.get(), deposit.get(), chart.get(), depositAccounts.get(),
                                   vendors.get(), customers.get()};
    // Four journal, two debit and two deposit rows.
    EXPECT_EQ(ValidateRowCount(sources), 8);
    TMissingNames names;
    QList<int> seen;
    // The callback gets a running count over all three tables, one call per row, so it ends at 8
    // and does not start again with each table.
    CollectMissingNames(sources, names, [&](int n) { seen << n; });

    EXPECT_EQ(names.Expense.Items(), (QStringList{QStringLiteral("Fuel"), QStringLiteral("Bank Fees")}))
        << "letter case alone is not missing; each name once";
    // The blank party enters once; a party with a trailing blank is not the listed name.
    EXPECT_EQ(names.Vendors.Items(), (QStringList{QString(), QStringLiteral("Cafe ")}));
    // Deposit rules are checked against the deposit accounts and not the chart: Sales is absent
    // from the chart and still counts as found.
    EXPECT_EQ(names.Income.Items(), (QStringList{QStringLiteral("Interest")}));
    EXPECT_TRUE(names.Customers.IsEmpty());
    EXPECT_EQ(seen.size(), 8);
    EXPECT_EQ(seen.last(), 8);
}

// The lookups of a list are kept between runs, and a change of the list is seen by the next run,
// also one made while its controls were detached.
TEST(RulesValidate, ListLookupsFollowTheirTable)
{
    auto journal = Rules("VENDOR_ACCOUNT", {QStringLiteral("Fuel|"), QStringLiteral("Rent|")});
    auto chart = List({QStringLiteral("Rent")});
    // Null rule tables and null lists are accepted; here only the journal's accounts are compared,
    // with the chart.
    const TValidateSources sources{journal.get(), nullptr, nullptr, chart.get(), nullptr, nullptr, nullptr};
    // Each run starts with empty results, so anything carried from one run to the next can only
    // come from the lookups kept for the list.
    const auto missing = [&] {
        TMissingNames names;
        CollectMissingNames(sources, names);
        return names.Expense.Items();
    };
    EXPECT_EQ(missing(), QStringList{QStringLiteral("Fuel")});
    // The same question with nothing changed between, so that an answer from the kept lookup is
    // compared with the first one.
    EXPECT_EQ(missing(), QStringList{QStringLiteral("Fuel")});
    chart->Append();
    // Upper case on purpose: the new entry has to cover the rule's "Fuel" as well.
    chart->FieldByName(QStringLiteral("Account_Name")).SetAsString(QStringLiteral("FUEL"));
    chart->Post();
    EXPECT_TRUE(missing().isEmpty());
    chart->DisableControls();
    // The cursor stands on the appended FUEL row, so it goes back to Rent first. Renaming that row
    // leaves Lease and FUEL, and the rule for Rent loses its match.
    chart->First();
    chart->Edit();
    chart->FieldByName(QStringLiteral("Account_Name")).SetAsString(QStringLiteral("Lease"));
    chart->Post();
    EXPECT_EQ(missing(), QStringList{QStringLiteral("Rent")}) << "detached: read afresh";
    chart->EnableControls();
    // With the controls attached again, the lookup from before the rename, which still had Rent,
    // must not come back into use.
    EXPECT_EQ(missing(), QStringList{QStringLiteral("Rent")});
    chart->EmptyDataSet();
    EXPECT_TRUE(missing().isEmpty()) << "an empty list reports nothing missing";
}

TEST(RulesValidate, EmptyChartStillOffersFixedNamesAndDefaults)
{
    // Both lists are empty, so neither Anything nor Someone is reported, and the names checked
    // further down come from AddFixedNames alone.
    auto journal = Rules("VENDOR_ACCOUNT", {QStringLiteral("Anything|Someone")});
    auto chart = List({});
    auto vendors = List({});
    TMissingNames names;
    CollectMissingNames(TValidateSources{journal.get(), nullptr, nullptr, chart.get(), nullptr, vendors.get(), nullptr},
                        names);
    EXPECT_TRUE(names.IsEmpty());
    // The defaults are given in the order customer, vendor, expense, income. In each list the
    // fixed name comes first and the firm's default after it.
    AddFixedNames(names, TFirmNameDefaults{QStringLiteral("customer not defined"), QStringLiteral("Acme"),
                                           QStringLiteral("Ask Accountant"), QStringLiteral("Other Income")});
    EXPECT_EQ(names.Customers.Items(), QStringList{QStringLiteral("Customer Not Defined")})
        << "a default equal to a fixed name, letter case aside, is not added twice";
    EXPECT_EQ(names.Vendors.Items(), (QStringList{QStringLiteral("Vendor Not Defined"), QStringLiteral("Acme")}));
    EXPECT_EQ(names.Expense.Items(), (QStringList{QStringLiteral("To Be Classified"), QStringLiteral("Ask Accountant")}));
    EXPECT_EQ(names.Income.Items(), (QStringList{QStringLiteral("Miscellaneous Income"), QStringLiteral("Other Income")}));
}

TEST(RulesValidate, ProgressChangesAtMostEvery150MsAndAlwaysAtTheEnd)
{
    // 1,000 rules checked at one rule per millisecond.
    TValidateProgressGate gate;
    QStringList shown;
    // The clock passed in runs from 1001 to 2000. Changes 150 ms apart can fall at 1001, 1151,
    // 1301, 1451, 1601, 1751 and 1901, and the last rule adds one at 2000, which makes eight at
    // most.
    for (int n = 1; n <= 1000; ++n)
        if (gate.Due(n, 1000, 1000 + n))
            shown << ValidateProgressLine(n, 1000);
    EXPECT_LE(shown.size(), 8);
    EXPECT_GE(shown.size(), 6);
    // The final count is shown even when the line before it is less than 150 ms old, so the
    // display does not stop short of the total.
    EXPECT_EQ(shown.last(), QStringLiteral("Validating Rules...  (1000 of 1000)"));
    EXPECT_EQ(ValidateProgressLine(0, 12), QStringLiteral("Validating Rules...  (0 of 12)"));
}

TEST(RulesValidate, DesktopSkipsLongNamesAndQuestionMarks)
{
    // The length is counted after trimming: the second name has 45 characters with its blanks but
    // 41 without them, and passes. At 42 a name is refused, and a question mark rules it out at
    // any length.
    const struct
    {
        QString Name;
        bool Creatable;
    } cases[] = {
        {QString(41, QLatin1Char('a')), true},
        {QStringLiteral("  ") + QString(41, QLatin1Char('a')) + QStringLiteral("  "), true},
        {QString(42, QLatin1Char('a')), false},
        {QStringLiteral("Who?"), false},
        {QString(), true},   // QuickBooks refuses it; the refusal is ignored
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopCreatable(c.Name), c.Creatable) << c.Name.toStdString();
}

TEST(RulesValidate, KeptBackNamesForTheSend)
{
    TMissingNames names;
    // The blanks are trimmed on the way to the pending names, giving "V|Acme". "ACME" then matches
    // that entry and is dropped, and the blank vendor gives no entry at all.
    names.Vendors.Add(QStringLiteral(" Acme "));
    names.Vendors.Add(QString());
    names.Vendors.Add(QStringLiteral("ACME"));   // kept once: the pending names ignore letter case
    names.Customers.Add(QStringLiteral("Joe"));
    names.Expense.Add(QStringLiteral("Fuel"));   // accounts wait for the check before sending
    TQBONameState state;
    // Left over from an earlier check: KeepBackQBONames replaces the pending names and does not
    // add to them, so this one is gone afterwards.
    state.Pending.Add(QStringLiteral("V|Old"));
    KeepBackQBONames(state, names, 42);
    EXPECT_EQ(state.PendingClient, 42);
    EXPECT_EQ(state.Pending.Items(), (QStringList{QStringLiteral("V|Acme"), QStringLiteral("C|Joe")}));
    // The name goes into the key in upper case, so another spelling of it that differs only in
    // case gives the same key.
    EXPECT_EQ(TriedQBONameKey(QStringLiteral("9130"), QLatin1Char('V'), QStringLiteral("Acme")),
              QStringLiteral("9130|V|ACME"));
}

TEST(RulesValidate, AddedNamesText)
{
    // The prefixes have the same form as the pending names, V for a vendor and C for a customer.
    const auto v = [](const QString &n) { return QStringLiteral("V|") + n; };
    const auto c = [](const QString &n) { return QStringLiteral("C|") + n; };
    const struct
    {
        QStringList Added;
        QString Text;
    } cases[] = {
        {{}, QString()},
        {{v(QStringLiteral("Acme"))},
         QStringLiteral("Tavrel added the vendor Acme to QuickBooks Online, because a rule names it.")},
        {{v(QStringLiteral("A")), v(QStringLiteral("B"))},
         QStringLiteral("Tavrel added the vendors A and B to QuickBooks Online, because the rules name them.")},
        {{c(QStringLiteral("A")), c(QStringLiteral("B")), c(QStringLiteral("C")), c(QStringLiteral("D"))},
         QStringLiteral("Tavrel added the customers A, B, C and 1 more to QuickBooks Online, because the rules name "
                        "them.")},
        {{c(QStringLiteral("Joe")), v(QStringLiteral("Acme"))},
         QStringLiteral("Tavrel added the vendor Acme and the customer Joe to QuickBooks Online, because the rules "
                        "name them.")},
    };
    // "A rule names it" appears only when there is one name in total. Vendors are named before
    // customers even if a customer was added first, and beyond three names of a kind the rest are
    // counted: four customers give "A, B, C and 1 more".
    for (const auto &t : cases)
        EXPECT_EQ(QBONamesAddedText(t.Added), t.Text);

    const QStringList five{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                           QStringLiteral("E")};
    EXPECT_EQ(NamesPhrase(five, QStringLiteral("vendor"), QStringLiteral("vendors")),
              QStringLiteral("the vendors A, B, C and 2 more"));
    // Exactly three names are still written out in full; the count starts with the fourth.
    EXPECT_EQ(NamesPhrase(five.mid(0, 3), QStringLiteral("vendor"), QStringLiteral("vendors")),
              QStringLiteral("the vendors A, B and C"));
}

TEST(RulesValidate, OnlineCheckTexts)
{
    EXPECT_EQ(IgnoredEntryLines(QStringLiteral("Vendor: \"A\"  (no Id returned)")),
              QStringList{QStringLiteral("  \u2022 Vendor: \"A\"  (no Id returned)")});
    // A part in square brackets moves to a line of its own, indented and without a bullet, while
    // the round brackets above stay on the entry's line.
    EXPECT_EQ(IgnoredEntryLines(QStringLiteral("Expense: \"X\"  [code 6000]")),
              (QStringList{QStringLiteral("  \u2022 Expense: \"X\""), QStringLiteral("    [code 6000]")}));
    EXPECT_EQ(QBOMessageMember(QStringLiteral("{\"Fault\":{\"Error\":[{\"Message\":\"Duplicate Name Exists "
                                              "Error\",\"Detail\":\"x\"}]}}")),
              QStringLiteral("Duplicate Name Exists Error"));
    // Text that is not JSON gives an empty string and no error.
    EXPECT_EQ(QBOMessageMember(QStringLiteral("timeout")), QString());
}

TEST(RulesValidate, OverlappingKeywordsOfAPage)
{
    // The keywords are trimmed and compared without regard to case, and equal words count as a
    // pair. Pairs follow the order of their first word: CAR, rent, CAR WASH. The blank keyword has
    // to be passed over, since an empty text is contained in every other.
    const TKeywordOverlaps found = FindKeywordOverlaps(
        DuplicateCheckLabel(2), {QStringLiteral(" CAR "), QStringLiteral("rent"), QStringLiteral("CAR WASH"), QString(),
                                 QStringLiteral("wash"), QStringLiteral("Rent")});
    EXPECT_EQ(found.Pairs, (QStringList{QStringLiteral("Debit: \"CAR\" conflicts with \"CAR WASH\""),
                                        QStringLiteral("Debit: \"rent\" conflicts with \"Rent\""),
                                        QStringLiteral("Debit: \"CAR WASH\" conflicts with \"wash\"")}));
    // The first word of the first pair, already trimmed, so that the window can go to its rule.
    EXPECT_EQ(found.FirstWord, QStringLiteral("CAR"));
    EXPECT_TRUE(FindKeywordOverlaps(DuplicateCheckLabel(0), {QStringLiteral("GAS"), QStringLiteral("FUEL")}).Pairs.isEmpty());
    EXPECT_EQ(DuplicateCheckLabel(1), QStringLiteral("Deposit"));
    EXPECT_EQ(OverlapsSubtitle(1), QStringLiteral("One pair to look at"));
    EXPECT_EQ(OverlapsSubtitle(3), QStringLiteral("3 pairs to look at"));
    // The pairs go in as finished lines between two fixed paragraphs, with CR LF line ends
    // throughout.
    EXPECT_EQ(OverlapsText({QStringLiteral("GJ: \"A\" conflicts with \"AB\"")}),
              QStringLiteral("One keyword sits inside another, so one rule can catch the other's transactions:\r\n\r\n"
                             "GJ: \"A\" conflicts with \"AB\"\r\n\r\nChange or delete one rule of each pair. Tavrel "
                             "takes you to the first one."));
}

} // namespace
