// The portal inbox's model: rows of the statement list, account names, visible rows, counters,
// states and texts, and the names and summaries of an import.

#include "IntakeFixtures.h"

#include "intake/uDKMInbox.h"
#include "intake/uDKMMatch.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Only "c1" and "a1" have their own branch. Any other client becomes Alder & Co and any other
// account becomes the Visa credit card, so a new id in a test silently shares those names and
// types.
TDKMStatementRec Statement(const QString &client, const QString &account, int year, int month, const QString &id,
                           bool imported = false)
{
    TDKMStatementRec s;
    s.ClientId = client;
    s.ClientName = client == QLatin1String("c1") ? QStringLiteral("Smith Hardware") : QStringLiteral("Alder & Co");
    s.BankAccountId = account;
    s.AccountNickname = account == QLatin1String("a1") ? QStringLiteral("Checking") : QStringLiteral("Visa");
    s.AccountLast4 = QStringLiteral("1234");
    s.AccountType = account == QLatin1String("a1") ? QStringLiteral("checking") : QStringLiteral("credit_card");
    s.TaxYear = year;
    s.Month = month;
    s.AttachmentId = id;
    s.DownloadUrl = QStringLiteral("http://127.0.0.1/f/") + id;
    // BuildData reads the import state from this timestamp: a filled one gives a cell with
    // Imported set, an empty one gives a cell that still counts as new.
    s.ImportedAt = imported ? QStringLiteral("2025-01-01T00:00:00Z") : QString();
    return s;
}

TEST(DKMInbox, BuildDataMakesOneRowPerAccountYearSortedByClientAccountAndNewestYear)
{
    // The order of this list matters. x1 and x3 name the same client, account, year and month, and
    // the record further down the list wins the cell, so moving x3 above x1 would change the
    // result expected below.
    const std::vector<TDKMStatementRec> list = {
        Statement("c1", "a1", 2024, 3, "x1"),       Statement("c1", "a1", 2024, 4, "x2", true),
        Statement("c1", "a1", 2024, 3, "x3"),       // the same month again: the later one stays
        Statement("c1", "a1", 2025, 1, "x4"),       Statement("c2", "a2", 2024, 0, "x5"),   // month 0: skipped
        Statement("c2", "a2", 2024, 13, "x6"),      Statement("c2", "a2", 2024, 5, "x7"),
        Statement("c1", "a2", 2024, 6, "x8")};
    // The key is built from upper-case ids while the statements carry "c1" and "a2", so this
    // override is found only if the letter case of both ids is ignored.
    TPostsAsOverrides overrides{{PostsAsKey(QStringLiteral("C1"), QStringLiteral("A2")), QStringLiteral("Card of Smith")}};
    const std::vector<TDKMAcctYear> rows = BuildData(list, overrides);
    // This is an ASSERT because the lines below index rows 0 to 3; with fewer rows they would read
    // past the end of the vector.
    ASSERT_EQ(rows.size(), 4u);
    // Alder & Co first; then Smith: Checking 2025, Checking 2024, Visa 2024.
    EXPECT_EQ(rows[0].ClientId, QStringLiteral("c2"));
    EXPECT_EQ(rows[1].Year, 2025);
    EXPECT_EQ(rows[2].Year, 2024);
    EXPECT_EQ(rows[3].BankAccountId, QStringLiteral("a2"));
    // Months is indexed from 0 while the record's month counts from 1, so March is Months[2] and
    // the imported April statement x2 is Months[3].
    EXPECT_EQ(rows[2].Months[2].AttachmentId, QStringLiteral("x3"));
    EXPECT_FALSE(rows[2].Months[2].Imported);
    EXPECT_TRUE(rows[2].Months[3].Imported);
    EXPECT_FALSE(rows[2].Months[0].HasStatement());
    // There is no override for c1 with a1, so the name falls back to the nickname plus the last
    // four digits: "Checking" and "1234".
    EXPECT_EQ(rows[2].PostsAs, QStringLiteral("Checking 1234"));
    EXPECT_EQ(rows[3].PostsAs, QStringLiteral("Card of Smith"));   // the typed name, any case of the key
    // Counting over all rows shows that the months 0 and 13 did not land in some other cell. Eight
    // records less those two leave six, and x3 replacing x1 leaves five: one in row 0, one in row
    // 1, two in row 2 and one in row 3.
    int cells = 0;
    for (const TDKMAcctYear &r : rows)
        for (const TDKMCell &c : r.Months)
            cells += c.HasStatement() ? 1 : 0;
    EXPECT_EQ(cells, 5);
}

TEST(DKMInbox, AccountNames)
{
    struct Case
    {
        QString nickname, last4, expected;
    };
    // The digits are added only when they are not blank and the nickname does not already contain
    // them. Characters such as / : * ? and control characters are removed, not replaced by a
    // space, so "Tab\there" closes up to "Tabhere". The ^ has to go too, because StatementFilePath
    // puts one between the account name and the month. A name with nothing left becomes "Account".
    const Case cases[] = {
        {QStringLiteral("Checking 1234"), QStringLiteral("1234"), QStringLiteral("Checking 1234")},
        {QStringLiteral("Ops: main"), QStringLiteral("55"), QStringLiteral("Ops main 55")},
        {QStringLiteral("  Savings "), QStringLiteral(" "), QStringLiteral("Savings")},
        {QStringLiteral("a/b\\c*d?e\"f<g>h|i^j"), QString(), QStringLiteral("abcdefghij")},
        {QStringLiteral(":::"), QString(), QStringLiteral("Account")},
        {QStringLiteral("Tab\there"), QString(), QStringLiteral("Tabhere")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultPostsAs(c.nickname, c.last4), c.expected) << c.nickname.toStdString();
    // CleanPostsAs applies the same character rules and the same "Account" fallback, but it has no
    // digits to append.
    EXPECT_EQ(CleanPostsAs(QStringLiteral("Main: checking")), QStringLiteral("Main checking"));
    EXPECT_EQ(CleanPostsAs(QString()), QStringLiteral("Account"));
}

TEST(DKMInbox, HtmlToPlainText)
{
    struct Case
    {
        QString html, text;
    };
    // <br> and a bare <p> turn into line breaks in either letter case, and other tags vanish.
    // Breaks and blanks at both ends are trimmed, which is why the first <p> leaves no empty line.
    // A bracket nested inside a tag belongs to that tag, so "<a <b>>x</a>" leaves no stray ">"
    // before the x.
    const Case cases[] = {
        {QStringLiteral("<b>Ann</b> isn't linked.<br><br>Click it."), QStringLiteral("Ann isn't linked.\n\nClick it.")},
        {QStringLiteral("<p>One<P>Two"), QStringLiteral("One\nTwo")},
        {QStringLiteral("<p class=\"x\">No break"), QStringLiteral("No break")},
        {QStringLiteral("A &amp; B&nbsp;C"), QStringLiteral("A & B C")},
        {QStringLiteral("<a <b>>x</a>"), QStringLiteral("x")},
        {QStringLiteral("  <br>edge<BR>  "), QStringLiteral("edge")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.html.toStdString();
}

TEST(DKMInbox, FilterAndSortOfTheVisibleRows)
{
    // Names, years, account names and January cells are chosen so that each sorted column gives a
    // different order of the four clients; a mix-up of columns therefore shows in the joined ids.
    std::vector<TDKMAcctYear> data(4);
    const char *names[] = {"Alder Smithy", "Bell", "smith & sons", "Cobalt"};
    const int years[] = {2024, 2023, 2025, 2024};
    for (int i = 0; i < 4; ++i) {
        data[std::size_t(i)].ClientId = QStringLiteral("c%1").arg(i);
        data[std::size_t(i)].ClientName = QString::fromLatin1(names[i]);
        data[std::size_t(i)].Year = years[i];
        // The numbers run backwards, from "Acct 3" for c0 to "Acct 0" for c3, so sorting by this
        // name reverses the order of the input.
        data[std::size_t(i)].PostsAs = QStringLiteral("Acct %1").arg(3 - i);
    }
    // January: c0 new, c1 imported, c2 none, c3 new.
    data[0].Months[0].AttachmentId = QStringLiteral("a");
    data[1].Months[0].AttachmentId = QStringLiteral("b");
    data[1].Months[0].Imported = true;
    data[3].Months[0].AttachmentId = QStringLiteral("d");
    // An empty result means the client is not linked. Only c3 has a linked name here.
    const TLinkedNameOf linked = [](const QString &id) { return id == QLatin1String("c3") ? QStringLiteral("Zed") : QString(); };
    // Runs VisibleRows and joins the client ids, so one string comparison checks both which rows
    // remain and their order. Column -1 means unsorted; 0 to 3 are client, link, account name and
    // year, and the months start at 4.
    const auto order = [&](const QString &search, int col, bool asc) {
        QStringList ids;
        for (const TGridRow &r : VisibleRows(data, search, col, asc, linked))
            ids << r.ClientId;
        return ids.join(QLatin1Char(','));
    };
    // The search text is trimmed, ignores case and may match inside a word: " SMITH " finds both
    // "Alder Smithy" and "smith & sons".
    EXPECT_EQ(order(QStringLiteral(" SMITH "), -1, true), QStringLiteral("c0,c2"));
    EXPECT_EQ(order(QString(), -1, true), QStringLiteral("c0,c1,c2,c3"));
    EXPECT_EQ(order(QString(), 0, false), QStringLiteral("c2,c3,c1,c0"));
    EXPECT_EQ(order(QString(), 1, true), QStringLiteral("c3,c0,c1,c2"));   // unlinked last, in order
    EXPECT_EQ(order(QString(), 2, true), QStringLiteral("c3,c2,c1,c0"));
    // c0 and c3 share the year 2024 and keep their input order, so the sort has to be stable.
    EXPECT_EQ(order(QString(), 3, true), QStringLiteral("c1,c0,c3,c2"));
    EXPECT_EQ(order(QString(), 4, true), QStringLiteral("c0,c3,c1,c2"));   // new, imported, none

    // NextSort changes both variables in place. Repeated clicks on one column go from ascending to
    // descending to unsorted, where col is -1 again.
    int col = -1;
    bool asc = true;
    NextSort(4, col, asc);
    EXPECT_EQ(col, 4);
    EXPECT_TRUE(asc);
    NextSort(4, col, asc);
    EXPECT_FALSE(asc);
    NextSort(4, col, asc);
    EXPECT_EQ(col, -1);
    // The first two arguments are the column being drawn and the column being sorted, and the flag
    // picks the up or down mark. Column 5 is February because January is column 4.
    EXPECT_EQ(ColumnCaption(0, 0, true), QStringLiteral("▲ Client"));
    EXPECT_EQ(ColumnCaption(3, 3, false), QStringLiteral("▼ Year"));
    EXPECT_EQ(ColumnCaption(5, 5, true), QStringLiteral("Feb"));   // months carry no mark
}

TEST(DKMInbox, CountersAndCellTexts)
{
    // Rows 0 and 1 belong to one client, so the counters of clients and the counters of statements
    // give different results when they mix up rows and clients.
    std::vector<TDKMAcctYear> data(3);
    data[0].ClientId = data[1].ClientId = QStringLiteral("linked");
    data[2].ClientId = QStringLiteral("loose");
    data[0].Months[0].AttachmentId = QStringLiteral("1");
    data[0].Months[1].AttachmentId = QStringLiteral("2");
    data[0].Months[1].Imported = true;
    data[1].Months[5].AttachmentId = QStringLiteral("3");
    data[1].Months[5].Sel = true;
    data[2].Months[0].AttachmentId = QStringLiteral("4");
    const TLinkedNameOf linked = [](const QString &id) { return id == QLatin1String("linked") ? QStringLiteral("Ann") : QString(); };
    // Cells 1 and 3 count. Cell 2 is already imported, and cell 4 belongs to a client without a
    // link.
    EXPECT_EQ(NewLinkedCount(data, linked), 2);
    // Clients are counted once however many rows they have, and unlinked ones are included:
    // "linked" and "loose" make 2.
    EXPECT_EQ(ClientsWithNewCount(data), 2);
    EXPECT_EQ(SelectedCount(data), 1);
    EXPECT_EQ(UnlinkedClientCount(data, linked), 1);
    // One mark per cell state: new, imported, new and selected, and no text at all where there is
    // no statement.
    EXPECT_EQ(MonthCellText(data[0].Months[0]), QStringLiteral("○"));
    EXPECT_EQ(MonthCellText(data[0].Months[1]), QStringLiteral("✓"));
    EXPECT_EQ(MonthCellText(data[1].Months[5]), QStringLiteral("●"));
    EXPECT_EQ(MonthCellText(data[1].Months[0]), QString());
    // The first argument is the linked name and the second a suggested one. The hint to click
    // appears only when both are empty.
    EXPECT_EQ(LinkCellText(QStringLiteral("Ann"), QString()), QStringLiteral("◆  Ann"));
    EXPECT_EQ(LinkCellText(QString(), QStringLiteral("Bo")), QStringLiteral("◇  » Bo"));
    EXPECT_EQ(LinkCellText(QString(), QString()), QStringLiteral("◇  (click to link)"));
    data[2].PostsAs = QStringLiteral("Visa 1");
    data[2].AcctType = QStringLiteral("Credit Card");
    EXPECT_EQ(PostsAsCellText(data[2]), QStringLiteral("Visa 1   · card"));
    // Zero gives the plain caption without a number, and one needs the singular.
    EXPECT_EQ(ImportButtonText(0), QStringLiteral("Import statements"));
    EXPECT_EQ(ImportButtonText(1), QStringLiteral("Import 1 statement"));
    EXPECT_EQ(ImportButtonText(12), QStringLiteral("Import 12 statements"));
}

TEST(DKMInbox, StatesAndTheirTexts)
{
    // The order of the checks decides. A missing key wins even though three rows exist. After
    // that, without a successful check, the error text separates a failed refresh from an inbox
    // never checked.
    EXPECT_EQ(ComputeState(false, true, QString(), 3), TInboxState::isNoKey);
    EXPECT_EQ(ComputeState(true, false, QString(), 0), TInboxState::isNeverChecked);
    EXPECT_EQ(ComputeState(true, false, QStringLiteral("x"), 0), TInboxState::isRefreshError);
    // Once the second flag is set, the error text no longer leads to the error state, and only the
    // row count chooses between empty and grid.
    EXPECT_EQ(ComputeState(true, true, QStringLiteral("x"), 0), TInboxState::isEmpty);
    EXPECT_EQ(ComputeState(true, true, QString(), 2), TInboxState::isGrid);

    const TStatePanelTexts error = StatePanelTexts(TInboxState::isRefreshError, QStringLiteral("Dokimo rejected the access key (it may be invalid or revoked)."));
    EXPECT_EQ(error.Title, QStringLiteral("Couldn't reach Dokimo"));
    // The caller's error text is appended on a line of its own after the fixed explanation, so the
    // test looks only at the end of the body.
    EXPECT_TRUE(error.Body.endsWith(QStringLiteral("Corvane support.\nDokimo rejected the access key (it may be invalid or revoked).")));
    EXPECT_EQ(error.Action, QStringLiteral("Try again"));
    EXPECT_TRUE(error.Secondary);
    EXPECT_EQ(StatePanelTexts(TInboxState::isNoKey, {}).Action, QStringLiteral("How to turn it on..."));
    EXPECT_EQ(StatePanelTexts(TInboxState::isNeverChecked, {}).Title, QStringLiteral("Ready when you are"));
    EXPECT_EQ(StatePanelTexts(TInboxState::isEmpty, {}).Action, QStringLiteral("Check again"));

    EXPECT_EQ(SubtitleText(TInboxState::isNoKey, 0, 0, 0), QStringLiteral("Almost ready, one step left."));
    // In the grid state the first number is the new statements and the second the clients they
    // come from, each with its own singular and plural.
    EXPECT_EQ(SubtitleText(TInboxState::isGrid, 1, 1, 0), QStringLiteral("1 new statement from 1 client."));
    EXPECT_EQ(SubtitleText(TInboxState::isGrid, 5, 2, 1), QStringLiteral("5 new statements from 2 clients."));
    // No statements to announce but a non-zero client count means the new ones cannot be imported
    // until a link is made. With all the counts at zero the text says everything is done.
    EXPECT_EQ(SubtitleText(TInboxState::isGrid, 0, 1, 1), QStringLiteral("New statements are waiting, link the clients below."));
    EXPECT_EQ(SubtitleText(TInboxState::isGrid, 0, 0, 0), QStringLiteral("You're all caught up."));

    // The second argument is the clients matched by name, the third the unlinked ones. Matches
    // come first: with 2 matched out of 3 unlinked, the banner offers the matches and does not
    // mention the third client.
    EXPECT_EQ(BannerText(TInboxState::isGrid, 2, 3), QStringLiteral("2 clients match your Tavrel clients by name."));
    EXPECT_EQ(BannerButtonText(TInboxState::isGrid, 2), QStringLiteral("Link 2 matched"));
    EXPECT_EQ(BannerText(TInboxState::isGrid, 0, 1), QStringLiteral("1 client isn't linked yet, click its \"(click to link)\" cell."));
    EXPECT_EQ(BannerText(TInboxState::isGrid, 0, 4), QStringLiteral("4 clients aren't linked yet, click their \"(click to link)\" cells."));
    EXPECT_TRUE(BannerText(TInboxState::isGrid, 0, 0).isEmpty());
    // Outside the grid state the banner stays empty, even when the counts are not zero.
    EXPECT_TRUE(BannerText(TInboxState::isEmpty, 2, 2).isEmpty());
}

TEST(DKMInbox, ImportFileNamesAndFolders)
{
    // This set stands in for the disk. The lambda holds it by reference, so each path added below
    // is seen by the next StatementFilePath call.
    QSet<QString> taken;
    const auto exists = [&taken](const QString &path) { return taken.contains(path); };
    // The month counts from 1 here, so 3 is March, unlike the index into Months.
    const QString first = StatementFilePath(QStringLiteral("/in"), QStringLiteral("Checking 1234"), 3, 2024, exists);
    EXPECT_EQ(first, QStringLiteral("/in/Checking 1234^March-2024.pdf"));
    taken << first;
    const QString second = StatementFilePath(QStringLiteral("/in"), QStringLiteral("Checking 1234"), 3, 2024, exists);
    EXPECT_EQ(second, QStringLiteral("/in/Checking 1234^March-2024 (2).pdf"));
    taken << second;
    // With the plain name and "(2)" both taken, the number goes up until exists returns false.
    EXPECT_EQ(StatementFilePath(QStringLiteral("/in"), QStringLiteral("Checking 1234"), 3, 2024, exists),
              QStringLiteral("/in/Checking 1234^March-2024 (3).pdf"));
    // The account name is cleaned on its way into the path, so the colon of "Ops: main" never
    // reaches the file name.
    EXPECT_EQ(StatementFilePath(QStringLiteral("/in"), QStringLiteral("Ops: main"), 12, 2025, exists),
              QStringLiteral("/in/Ops main^December-2025.pdf"));

    struct Case
    {
        QString user, folder;
    };
    // The name is cleaned and upper-cased into a single folder, so "a/b" gives "AB" and not two
    // levels. The test for "." and ".." has to come after the cleaning: "..:" becomes ".." once
    // the colon is gone, and used as a folder that would point to the parent directory.
    const Case users[] = {{QStringLiteral("jdoe"), QStringLiteral("JDOE")}, {QStringLiteral("  "), QStringLiteral("user")},
                          {QStringLiteral(".."), QStringLiteral("user")},  {QStringLiteral("."), QStringLiteral("user")},
                          {QStringLiteral("a/b"), QStringLiteral("AB")},   {QStringLiteral("/"), QStringLiteral("user")},
                          {QStringLiteral("..:"), QStringLiteral("user")}};
    for (const Case &c : users)
        EXPECT_EQ(UserSubfolderName(c.user), c.folder) << c.user.toStdString();
    // The portal's "imported by" is the user as named, only upper-cased.
    const Case importers[] = {{QStringLiteral("jdoe"), QStringLiteral("JDOE")},
                              {QStringLiteral(" a/b:c "), QStringLiteral("A/B:C")},
                              {QStringLiteral(".."), QStringLiteral("..")},
                              {QStringLiteral("  "), QStringLiteral("user")}};
    for (const Case &c : importers)
        EXPECT_EQ(ImportedByName(c.user), c.folder) << c.user.toStdString();
}

TEST(DKMInbox, ImportSummaries)
{
    // The three numbers are the statements queued, the downloads that failed and the statements
    // that could not be marked as imported.
    EXPECT_EQ(ImportSuccessText({2, 0, 0}), QStringLiteral("2 statements queued, ready to send."));
    // When nothing went wrong the card has no title, and the one-line success text carries the
    // message instead.
    EXPECT_TRUE(ImportSummaryCard({2, 0, 0}).Title.isEmpty());
    const TImportCard some = ImportSummaryCard({1, 2, 1});
    EXPECT_EQ(some.Title, QStringLiteral("Imported with a few exceptions"));
    // The body is HTML, so it goes through HtmlToPlainText before the comparison. A fault in that
    // function would therefore fail this test too.
    EXPECT_EQ(HtmlToPlainText(some.Body),
              QStringLiteral("1 statement was queued.\n\n2 could not be downloaded and stayed selected so you can retry.\n"
                             "1 could not be marked imported in Dokimo and may appear again next time you check."));
    const TImportCard none = ImportSummaryCard({0, 3, 0});
    EXPECT_EQ(none.Title, QStringLiteral("Nothing imported"));
    EXPECT_EQ(HtmlToPlainText(none.Body), QStringLiteral("Nothing was imported.\n\nThe downloads did not finish, the links may have "
                                                         "expired.\n\nClick Check for statements, then import again."));
    // With no failed downloads the sentences about expired links and trying again are left out,
    // although nothing was imported either.
    EXPECT_EQ(HtmlToPlainText(ImportSummaryCard({0, 0, 0}).Body), QStringLiteral("Nothing was imported."));
    EXPECT_TRUE(ImportSuccessText({0, 1, 0}).isEmpty());
}

// --- names ---------------------------------------------------------------------------------------

TEST(DKMMatch, NamesNormaliseToOneKey)
{
    struct Case
    {
        QString a, b;
        bool same;
    };
    // Case, punctuation and company endings do not count, and "&" equals "and". The é is dropped,
    // not turned into e, so "Café" matches "Caf" here. Extra words and spelling differences keep
    // the keys apart; judging those is left to ClientNamesMatch.
    const Case cases[] = {
        {QStringLiteral("Smith & Sons, LLC"), QStringLiteral("SMITH AND SONS INC."), true},
        {QStringLiteral("Acme Co"), QStringLiteral("Acme Company"), true},
        {QStringLiteral("Café Luna"), QStringLiteral("Caf Luna"), true},
        {QStringLiteral("LLC"), QStringLiteral("llc"), true},
        {QStringLiteral("Johnson Plumbing"), QStringLiteral("Johnson Plumbing & Heating"), false},
        {QStringLiteral("Jonson Plumbing Co"), QStringLiteral("Johnson Plumbing"), false},
        {QStringLiteral("North Star"), QStringLiteral("South Park"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeClientName(c.a) == NormalizeClientName(c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
    // A name made only of a company ending keeps it, as stripping it would leave an empty key.
    EXPECT_EQ(NormalizeClientName(QStringLiteral("LLC")), QStringLiteral("llc"));
    // The dots act as word breaks, so "L.L.C." becomes three single letters that are not
    // recognised as an ending and stay in the key.
    EXPECT_EQ(NormalizeClientName(QStringLiteral("  Smith  &  Sons, L.L.C. ")), QStringLiteral("smith and sons l l c"));
    // Endings are taken off repeatedly from the right: first "inc", then "co". It stops at
    // "holdings", which is not on the list of endings.
    EXPECT_EQ(StripCompanySuffixes(QStringLiteral("acme holdings co inc")), QStringLiteral("acme holdings"));
}

TEST(DKMMatch, NamesMatchSameSimilarOrNot)
{
    struct Case
    {
        const char *a, *b;
        TClientNamesMatch match;
    };
    // Equal keys are the same name. Otherwise names are similar when all words of the shorter
    // occur in the longer, or when 1 minus the edits divided by the longer length is at least
    // 0.85. "Johnson Plumbing" and "Johnson Heating" differ by 5 edits over 16 characters, about
    // 0.69, so they fail both tests. An empty key matches nothing, not even another empty key.
    const Case cases[] = {
        {"Smith & Sons, LLC", "SMITH AND SONS INC.", cnmSame},
        {"Acme Co", "Acme Company", cnmSame},
        {"LLC", "llc", cnmSame},                                          // the one word stays
        {"Johnson Plumbing", "Johnson Plumbing & Heating", cnmSimilar},   // every word of the shorter
        {"Johnson Plumbing & Heating", "Johnson Plumbing", cnmSimilar},   // either way round
        {"Jonson Plumbing Co", "Johnson Plumbing", cnmSimilar},           // 1 edit over 16 characters
        {"Blue Fern", "Fern Blue", cnmSimilar},                           // equal lengths: A's words
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqxyz", cnmSimilar},     // 3 edits over 20: 0.85 exactly
        {"abcdefghijklmnopqrst", "abcdefghijklmnopwxyz", cnmNone},        // 4 edits over 20
        {"Johnson Plumbing", "Johnson Heating", cnmNone},
        {"North Star", "South Park", cnmNone},
        {"...", "---", cnmNone},                                          // both empty after normalising
        {"", "Acme", cnmNone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClientNamesMatch(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.match) << c.a << " / " << c.b;
}

TEST(DKMMatch, EditDistanceAndWordsOfOneNameInAnother)
{
    // Two letters are replaced (k by s, e by i) and a g is added, which makes 3. In the next pair
    // the f is removed and an n is added, which makes 2.
    EXPECT_EQ(Levenshtein(QStringLiteral("kitten"), QStringLiteral("sitting")), 3);
    EXPECT_EQ(Levenshtein(QStringLiteral("flaw"), QStringLiteral("lawn")), 2);
    // Against an empty string the distance is the length of the other one, whichever side is
    // empty.
    EXPECT_EQ(Levenshtein(QString(), QStringLiteral("abc")), 3);
    EXPECT_EQ(Levenshtein(QStringLiteral("abc"), QString()), 3);
    // Letter case counts as an edit here, so names need normalising before their distance says
    // anything about spelling.
    EXPECT_EQ(Levenshtein(QStringLiteral("Acme"), QStringLiteral("acme")), 1);

    // Words are compared without regard to case, order or the number of blanks between them.
    EXPECT_TRUE(AllWordsIn(QStringLiteral("Acme Tools"), QStringLiteral("tools  ACME ltd")));
    // Each word is only looked up, not counted, so a repeated word is satisfied by a single
    // occurrence.
    EXPECT_TRUE(AllWordsIn(QStringLiteral("acme acme"), QStringLiteral("acme")));
    EXPECT_FALSE(AllWordsIn(QStringLiteral("Acme Tool"), QStringLiteral("Acme Tools")));   // whole words only
    // A text without words gives false; if it gave true, a blank name would be found in every
    // other name.
    EXPECT_FALSE(AllWordsIn(QStringLiteral("   "), QStringLiteral("Acme")));
}

TEST(DKMMatch, SuggestionsTakeEachFirmClientOnceAndOnlyForEqualNames)
{
    // p1 and p2 normalise to the same key, so the order of this list decides who gets firm client
    // 8: p1 takes it and p2 is left without a suggestion. p3 is merely similar to client 7, which
    // is not enough for a suggestion.
    const std::vector<TDKMNamed> portal = {{QStringLiteral("p1"), QStringLiteral("Harbor Bakery")},
                                           {QStringLiteral("p2"), QStringLiteral("Harbor Bakery LLC")},
                                           {QStringLiteral("p3"), QStringLiteral("Johnson Plumbing & Heating")},
                                           {QStringLiteral("p4"), QStringLiteral("Acme Co")}};
    const std::vector<TDKMCandidate> firm = {{7, QStringLiteral("Johnson Plumbing")},
                                             {8, QStringLiteral("harbor bakery")},
                                             {9, QStringLiteral("ACME COMPANY")},
                                             {10, QStringLiteral("Acme")}};
    const std::vector<TDKMSuggestion> s = SuggestLinks(portal, firm);
    // The result follows the order of the portal list and holds no entry for clients without a
    // match, so p4 comes directly after p1.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].PortalClientId, QStringLiteral("p1"));
    EXPECT_EQ(s[0].ClientId, 8);
    EXPECT_EQ(s[1].PortalClientId, QStringLiteral("p4"));
    EXPECT_EQ(s[1].ClientId, 9);   // the first of the equal names, in table order
}

} // namespace
