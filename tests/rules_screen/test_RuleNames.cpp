// The rule names check against the client's lists in memory: QuickBooks' spelling taken without a
// question, an exact name beside a twin, two twins that make a name missing, the near and similar
// names, the card's buttons by what can be created, the answers (closed, picker cancelled, near
// name), another client's lists, and a check of 3,000 names that reads each kind's lists once.
#include "RulesFixture.h"

#include "rules_screen/uRuleNames.h"
#include "rules_ui/uRuleAskCard.h"

#include <QLabel>

namespace {

// Gives each test the client's lists and a card script that answers the cards and records their
// titles. An empty Titles therefore proves that no card was shown.
class RuleNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { UseBlueFernLists(Module); }
    // The pick hook outlives a test unless it is cleared, and one test sets a hook that holds a
    // reference to a local variable.
    void TearDown() override { SetRuleNamePickHook({}); }

    TClientsModule Module;
    TCardScript Cards;
};

TEST_F(RuleNamesTest, QuickBooksSpellingWithoutAQuestion)
{
    // The first name differs from the list's in case, spacing and a final period, yet counts as
    // the same name. The second is spelled exactly as in the list.
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("office  SUPPLIES."), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("Shell Oil"), TRuleNameKind::rnVendor);
    EXPECT_EQ(CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), names, false), rncNothingAsked);
    EXPECT_TRUE(Cards.Titles.isEmpty());
    // Resolving takes the name as typed, together with its kind, and gives the spelling to store.
    // An exact name comes back unchanged.
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("office  SUPPLIES."), TRuleNameKind::rnExpense), QStringLiteral("Office Supplies"));
    EXPECT_EQ(ResolveRuleName(names, QStringLiteral("Shell Oil"), TRuleNameKind::rnVendor), QStringLiteral("Shell Oil"));
}

TEST_F(RuleNamesTest, TwinsInTheList)
{
    AddNameToList(Module.Module().Table_Vendors, QStringLiteral("SHELL  OIL"));   // another row, same key
    TRuleNameList names;
    // Names are kept apart by kind, so the three entries stay separate although they differ only
    // in case and a period; names[2] is the rnEither one.
    AddRuleName(names, QStringLiteral("Shell Oil"), TRuleNameKind::rnVendor);
    AddRuleName(names, QStringLiteral("shell oil."), TRuleNameKind::rnCustomer);
    AddRuleName(names, QStringLiteral("shell oil"), TRuleNameKind::rnEither);
    MarkMissingNames(names);
    // An exact match settles the matter before the twin can make it doubtful, and Use stays empty
    // because there is no other spelling to take.
    EXPECT_FALSE(names[0].Missing) << "the exact name stands beside its twin";
    EXPECT_TRUE(names[0].Use.isEmpty());
    // Typed in lower case, the name equals neither "Shell Oil" nor "SHELL  OIL" but shares a key
    // with both. Taking either would be a guess, so the user has to decide.
    EXPECT_TRUE(names[2].Missing) << "two list names of the key and none exact: missing";
    TRuleNameLists lists;
    EXPECT_TRUE(NearRuleName(QStringLiteral("shell oil"), lists.Candidates(TRuleNameKind::rnEither)).isEmpty())
        << "two names within reach give no near name";
}

TEST_F(RuleNamesTest, NearNamesNeedFiveCharactersAndOneCandidate)
{
    // An empty Near means that no name is suggested. "Acme Suply" lacks one letter and has one
    // candidate within reach. "Papers" reaches "Paper", but with "Papery" also in the list there
    // are two candidates and neither is offered.
    const QStringList one{QStringLiteral("Acme Supply"), QStringLiteral("Paper Co")};
    const struct
    {
        const char *Typed;
        QStringList Candidates;
        const char *Near;
    } cases[] = {
        {"Acme Suply", one, "Acme Supply"},
        {"Papr", {QStringLiteral("Paper")}, ""},   // a key of 4 characters
        {"Papers", {QStringLiteral("Paper")}, "Paper"},
        {"Papers", {QStringLiteral("Paper"), QStringLiteral("Papery")}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NearRuleName(QString::fromLatin1(c.Typed), c.Candidates), QString::fromLatin1(c.Near)) << c.Typed;
    EXPECT_TRUE(SimilarListName(QStringLiteral("Zebra"), {QStringLiteral("Office Supplies")}).isEmpty());
    // "Office Supplies " differs from the first candidate only by its trailing space, so the two
    // score alike and list order decides.
    EXPECT_EQ(SimilarListName(QStringLiteral("Office Supply"), {QStringLiteral("Office Supplies"), QStringLiteral("Office Supplies ")}),
              QStringLiteral("Office Supplies"))
        << "of equal scores the first stays";
}

TEST_F(RuleNamesTest, TheCardOffersWhatCanBeDone)
{
    // One set of lists serves all the cards of this test.
    TRuleNameLists lists;
    // Marking comes before the card is built, since the card is about the names found missing.
    // With nothing to ask, the result is empty, as the Sales case at the end shows.
    const auto cardFor = [&lists](std::initializer_list<std::pair<const char *, TRuleNameKind>> entries) {
        TRuleNameList names;
        for (const auto &[name, kind] : entries)
            AddRuleName(names, QString::fromLatin1(name), kind);
        MarkMissingNames(names, lists);
        return NamesCheckCard(QStringLiteral("Blue Fern Cafe"), names, lists);
    };
    auto card = cardFor({{"Postage", TRuleNameKind::rnExpense}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Title, QStringLiteral("QuickBooks does not have Postage yet"));
    EXPECT_EQ(card->Text, QStringLiteral("The rule uses the account Postage. QuickBooks for Blue Fern Cafe does not have it yet. "
                                         "Create it, or choose an account that QuickBooks has."));
    // No list name is near Postage, so creating it is the first button.
    EXPECT_EQ(card->Buttons, QStringList({QStringLiteral("Create it in QuickBooks"), QStringLiteral("Choose another account")}));
    EXPECT_TRUE(card->Note.startsWith(QStringLiteral("This makes a new Expense account in QuickBooks. Close this window")));

    card = cardFor({{"Utilitys", TRuleNameKind::rnExpense}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Title, QStringLiteral("Did you mean Utilities?"));
    // With a near name the order changes: using that name comes first and creating moves to the
    // end, so the first button no longer creates anything.
    EXPECT_EQ(card->Buttons, QStringList({QStringLiteral("Use Utilities"), QStringLiteral("Choose another account"),
                                          QStringLiteral("Create it in QuickBooks")}));

    card = cardFor({{"Someone Else", TRuleNameKind::rnEither}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Buttons, QStringList({QStringLiteral("Choose another vendor or customer")})) << "never created";
    EXPECT_TRUE(card->Text.endsWith(QStringLiteral(" Choose a vendor or customer that QuickBooks has.")));

    // Two names bring the plural title and one line of details each, in the order they were added.
    // Postage alone could be created, but the button would act on both names, so it is withheld.
    card = cardFor({{"Postage", TRuleNameKind::rnExpense}, {"Someone Else", TRuleNameKind::rnEither}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Title, QStringLiteral("QuickBooks does not have these names yet"));
    EXPECT_EQ(card->Buttons, QStringList({QStringLiteral("Choose others")})) << "one name that cannot be created removes creation";
    EXPECT_EQ(card->Details, QStringLiteral("Expense account:  Postage\r\nVendor or customer:  Someone Else"));

    // Both kinds can be created, so the button returns in its plural form.
    card = cardFor({{"Postage", TRuleNameKind::rnExpense}, {"New Vendor Inc", TRuleNameKind::rnVendor}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Buttons, QStringList({QStringLiteral("Create them in QuickBooks"), QStringLiteral("Choose others")}));
    EXPECT_FALSE(cardFor({{"Sales", TRuleNameKind::rnIncome}}));
}

TEST_F(RuleNamesTest, AnswersOfTheCard)
{
    // Runs the check on the caller's own list, which it changes: the answer has to be read from
    // Use and Create as well as from the returned value.
    const auto check = [](TRuleNameList &names) {
        return CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), names, false);
    };
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    Cards.Answer(QStringLiteral("QuickBooks does not have Postage yet"), {2});   // closed
    // Closing the card decides nothing: neither a replacement nor the wish to create is recorded.
    EXPECT_EQ(check(names), rncOther);
    EXPECT_TRUE(names[0].Use.isEmpty());
    EXPECT_FALSE(names[0].Create);

    Cards.Answer(QStringLiteral("QuickBooks does not have Postage yet"), {kRuleCardFirstResult});   // create
    EXPECT_EQ(check(names), rncCreate);
    EXPECT_TRUE(names[0].Create);

    // The same list goes through the next check, so the mark of the last answer is taken off
    // first.
    names[0].Create = false;
    QStringList asked;
    // Stands in for the picker and notes the kind word, the typed name and the length of the list
    // on offer. Returning an empty string means that the user cancelled.
    SetRuleNamePickHook([&asked](const QString &kindWord, const QString &typed, const QString &, const QStringList &list,
                                 const QHash<QString, QString> &, bool) {
        asked << kindWord + QLatin1Char('|') + typed + QLatin1Char('|') + QString::number(list.size());
        return QString();
    });
    Cards.Answer(QStringLiteral("QuickBooks does not have Postage yet"), {kRuleCardSecondResult});   // choose, picker cancelled
    // The result is rncPicked even though nothing was picked: it tells which way the user went,
    // not that a name came of it. A caller has to look at Use, which is still empty here.
    EXPECT_EQ(check(names), rncPicked);
    EXPECT_EQ(asked, QStringList({QStringLiteral("account|Postage|7")}));
    EXPECT_TRUE(names[0].Use.isEmpty());

    TRuleNameList near;
    AddRuleName(near, QStringLiteral("Utilitys"), TRuleNameKind::rnExpense);
    // The first button gives the same result value as creating did above, but on this card it
    // means using the near name. What a button result means depends on the card shown.
    Cards.Answer(QStringLiteral("Did you mean Utilities?"), {kRuleCardFirstResult});
    EXPECT_EQ(check(near), rncPicked);
    EXPECT_EQ(ResolveRuleName(near, QStringLiteral("Utilitys"), TRuleNameKind::rnExpense), QStringLiteral("Utilities"));
}

// The check asks on the rule card: its text, the names in the box headed "Not in QuickBooks", and
// the note under them in its own place; the card of what QuickBooks did not add likewise.
TEST_F(RuleNamesTest, TheCardsAreRuleCardsWithTheirNoteAndDetailsInTheirPlaces)
{
    // Holds copies of the texts taken while the card is showing, so the checks that follow need
    // none of its widgets.
    struct TSeen
    {
        QString Name;
        QStringList Labels;   // the card's texts, the box's first
        QStringList Box;
    };
    QList<TSeen> seen;
    Cards.OnCard = [&seen](const TCardShowing &card) {
        TSeen s{card.Window->objectName(), {}, {}};
        // The box is looked up by its object name. A card without one leaves Box empty, which the
        // single-name case relies on.
        if (QWidget *box = card.Window->findChild<QWidget *>(QStringLiteral("RuleCardBox")))
            for (const QLabel *label : box->findChildren<QLabel *>())
                s.Box << label->text();
        // findChildren also searches nested widgets, so Labels includes the texts inside the box
        // as well.
        for (const QLabel *label : card.Window->findChildren<QLabel *>())
            s.Labels << label->text();
        seen << s;
    };
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("New Vendor Inc"), TRuleNameKind::rnVendor);
    CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), names, false);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].Name, QStringLiteral("RuleCard"));
    // The box holds two labels, the heading, which is shown in capitals, and then all the names in
    // a single text.
    EXPECT_EQ(seen[0].Box, QStringList({QStringLiteral("NOT IN QUICKBOOKS"),
                                        QStringLiteral("Expense account:  Postage\r\nVendor:  New Vendor Inc")}));
    const QString note = QStringLiteral("This makes new names and accounts in QuickBooks. Close this window to decide later. "
                                        "Tavrel asks again when you send to QuickBooks.");
    EXPECT_TRUE(seen[0].Labels.contains(note)) << seen[0].Labels.join(" / ").toStdString();
    EXPECT_TRUE(seen[0].Labels.contains(QStringLiteral("QuickBooks for Blue Fern Cafe does not have the 2 names below. Create "
                                                       "them, or choose names that QuickBooks has.")))
        << "the text without the note or the names";

    // One name: no box, the note still apart.
    seen.clear();
    // The list still holds the two names of the first card; left in, they would bring the box
    // back.
    names.clear();
    AddRuleName(names, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), names, false);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].Name, QStringLiteral("RuleCard"));
    EXPECT_TRUE(seen[0].Box.isEmpty());
    EXPECT_TRUE(seen[0].Labels.contains(QStringLiteral("This makes a new Expense account in QuickBooks. Close this window to "
                                                       "decide later. Tavrel asks again when you send to QuickBooks.")))
        << seen[0].Labels.join(" / ").toStdString();
}

TEST_F(RuleNamesTest, AnotherClientsListsAskNothing)
{
    // Postage is missing from client 41's lists and would normally bring up a card, so silence
    // here must come from the client numbers.
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    // The lists in memory belong to client 41 while 42 is asked about. The next case turns it
    // round: 41 is asked about and the lists are marked as client 7's. Checking against another
    // client's lists would report names as missing that the right client may have.
    EXPECT_EQ(CheckRuleNamesNow(42, QStringLiteral("Other"), QStringLiteral("import"), names, true), rncNothingAsked);
    ClientListsState().ListsClientID = QStringLiteral("7");
    EXPECT_EQ(CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("import"), names, true), rncNothingAsked);
    EXPECT_TRUE(MissingRuleNamesText(41, names).isEmpty());
    ClientListsState().ListsClientID = QStringLiteral("41");
    // With the number put back the same call reports Postage, which shows that the empty text
    // above came from the mismatch. It gives the names as text and shows no card.
    EXPECT_EQ(MissingRuleNamesText(41, names), QStringLiteral("Postage"));
    EXPECT_TRUE(Cards.Titles.isEmpty());
}

TEST_F(RuleNamesTest, ThreeThousandNamesReadEachKindsListsOnce)
{
    TDataModule1 &dm = Module.Module();
    // The numbers are padded to five digits, so the list runs from "Vendor 00000" to "Vendor
    // 02999".
    for (int i = 0; i < 3000; ++i)
        AddNameToList(dm.Table_Vendors, QStringLiteral("Vendor %1").arg(i, 5, 10, QLatin1Char('0')));
    TRuleNameList names;
    // Lower case and a double space keep each name from matching exactly, so all 3,000 have to be
    // found by their key.
    for (int i = 0; i < 3000; ++i)
        names.append(TRuleName{QStringLiteral("vendor  %1").arg(i, 5, 10, QLatin1Char('0')), TRuleNameKind::rnVendor, {}, false, false});
    TRuleNameLists lists;
    MarkMissingNames(names, lists);
    // Counts how often the lists were read, which must depend on the kinds asked about and not on
    // the names: one kind, one read.
    EXPECT_EQ(lists.Reads(), 1);
    // ASSERT ends the test at the first missing name instead of reporting thousands, and as_const
    // keeps the loop from detaching the Qt list.
    for (const TRuleName &n : std::as_const(names))
        ASSERT_FALSE(n.Missing) << qPrintable(n.Name);
    // The last name, typed as "vendor  02999", takes the list's spelling.
    EXPECT_EQ(names.last().Use, QStringLiteral("Vendor 02999"));
}

} // namespace
