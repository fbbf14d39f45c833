// What's new: reading the manifest and picking the entry, versions, dates and showing periods, the
// dismissal file, the base address, the window's rules for navigations and page messages, the
// activity details, the start-up check's waiter and the updated note on the test clock, and the
// manifest fetched from the cloud stand-in.
#include "services/uWhatsNew.h"

#include "ShellCloud.h"
#include "data/uInstallHooks.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "ui/uCardTestHook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Wraps the entries in the object the reader expects and returns compact JSON text, so the cases
// exercise the parsing too and not just the choice.
QString Manifest(const QJsonArray &entries)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"entries", entries}}).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(WhatsNewManifest, PickTheFirstEntryThatFits)
{
    const QString text = Manifest({QJsonObject{{"id", "a"}, {"url", "/a.html"}, {"min_version", "2.30"}},
                                   QJsonObject{{"id", "b"},
                                               {"url", QJsonObject{{"en", "/b.html"}, {"fr", "/fr/b.html"}}},
                                               {"min_version", "2.10"},
                                               {"title", QJsonObject{{"en", "News"}}},
                                               {"subtitle", QJsonValue::Null},
                                               {"show_days", 10},
                                               {"academy", "TRUE"},
                                               {"date", "2025-02-31"},
                                               {"summary", QJsonObject{{"en", QJsonArray{"one", "two"}}}}},
                                   QJsonObject{{"id", "c"}, {"url", "/c.html"}, {"min_version", "2.20"}}});
    // Entry a asks for 2.30 and is too new for 2.26.0.1. Entries b (2.10) and c (2.20) both fit,
    // and b wins because it stands first.
    const TWNEntry entry = PickWhatsNewEntry(text, QStringLiteral("2.26.0.1"));
    ASSERT_TRUE(entry.Valid);
    EXPECT_EQ(entry.Id, QStringLiteral("b")) << "the first that fits, not the newest";
    // A text field may be a plain string or an object by language. Here the "en" value is taken
    // from an object that also has "fr".
    EXPECT_EQ(entry.Url, QStringLiteral("/b.html"));
    EXPECT_EQ(entry.Title, QStringLiteral("News"));
    EXPECT_TRUE(entry.Subtitle.isEmpty());
    EXPECT_EQ(entry.ShowDays, 10);
    // The manifest gives the text "TRUE" and not a JSON boolean; both the type and the capitals
    // are accepted.
    EXPECT_TRUE(entry.Academy);
    EXPECT_EQ(entry.Date, QDate(2025, 2, 28));
    EXPECT_EQ(entry.Summary, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    struct Case
    {
        const char *Name;
        QString Text;
        const char *Id;   // nullptr: nothing chosen
    };
    // An entry needs an id, a url and a min_version to be chosen. The last case shows the
    // tolerance: the bare 3 is passed over, the id 7 is read as the text "7", and the version 2 is
    // not above 2.26.
    const Case cases[] = {
        {"not JSON", QStringLiteral("<html>"), nullptr},
        {"no entries", QStringLiteral(R"({"items":[]})"), nullptr},
        {"no min_version is never chosen", Manifest({QJsonObject{{"id", "x"}, {"url", "/x"}}}), nullptr},
        {"no id", Manifest({QJsonObject{{"url", "/x"}, {"min_version", "1"}}}), nullptr},
        {"no url", Manifest({QJsonObject{{"id", "x"}, {"min_version", "1"}}}), nullptr},
        {"a number as the version and a non-object skipped", Manifest({QJsonValue(3), QJsonObject{{"id", 7}, {"url", "/x"}, {"min_version", 2}}}), "7"},
    };
    for (const Case &c : cases) {
        const TWNEntry picked = PickWhatsNewEntry(c.Text, QStringLiteral("2.26"));
        EXPECT_EQ(picked.Valid, c.Id != nullptr) << c.Name;
        // When nothing may be chosen there is no id to compare, and building a string from the
        // null pointer would say nothing.
        if (c.Id) {
            EXPECT_EQ(picked.Id, QString::fromLatin1(c.Id)) << c.Name;
        }
    }
}

TEST(WhatsNewManifest, VersionsDatesShowDaysAndTheShowingPeriod)
{
    // Versions compare part by part as numbers, so 2.3 is below 2.26 because 3 is less than 26.
    // Missing parts count as 0, as does a part that is no number, blanks around the text are
    // ignored, and an empty version equals "0".
    const std::tuple<const char *, const char *, int> versions[] = {
        {"2.26", "2.26.0.0", 0}, {"2.3", "2.26", -1}, {"2.26.1", "2.26", 1}, {"2.x", "2.0", 0}, {" 3 ", "2.99", 1}, {"", "0", 0}};
    for (const auto &[a, b, order] : versions)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(a), QString::fromLatin1(b)), order) << a << " vs " << b;

    // Parts out of range are pulled back and not refused: month 13 becomes 12 and day 00 becomes
    // 1. Letters in a text of the right shape fall back to 2000, 1 and 1. Single-digit months and
    // days, or an empty text, give an invalid date, which later means no limit.
    const std::pair<const char *, QDate> dates[] = {
        {"2025-02-31", QDate(2025, 2, 28)},
        {"2024-02-31", QDate(2024, 2, 28)},   // held to 28, not to the month's length
        {"2025-01-31", QDate(2025, 1, 28)},   // also a real day past the 28th
        {"2025-04-28", QDate(2025, 4, 28)},
        {"2025-04-00", QDate(2025, 4, 1)},
        {"2025-13-05", QDate(2025, 12, 5)},
        {"abcd-xx-yy", QDate(2000, 1, 1)},
        {"2025-1-5", QDate()},
        {"", QDate()},
    };
    for (const auto &[text, date] : dates)
        EXPECT_EQ(WhatsNewDate(QString::fromLatin1(text)), date) << text;

    // A text that is not a whole number gives the default of 60 days. "10.5" is not rounded to 10.
    for (const char *days : {"ten", "10.5", ""}) {
        const TWNEntry e = PickWhatsNewEntry(Manifest({QJsonObject{{"id", "x"}, {"url", "/x"}, {"min_version", "1"}, {"show_days", days}}}),
                                             QStringLiteral("2"));
        EXPECT_EQ(e.ShowDays, 60) << days;
    }

    // The last day counts: 28 February 2025 plus 10 days is 10 March, so the entry still shows on
    // the 10th and no longer on the 11th.
    TWNEntry entry;
    entry.Date = QDate(2025, 2, 28);
    entry.ShowDays = 10;
    EXPECT_TRUE(WithinShowingPeriod(entry, QDate(2025, 3, 10)));
    EXPECT_FALSE(WithinShowingPeriod(entry, QDate(2025, 3, 11)));
    // The 31st counts as the 28th: ten days of showing end on 7 February.
    entry.Date = WhatsNewDate(QStringLiteral("2025-01-31"));
    EXPECT_TRUE(WithinShowingPeriod(entry, QDate(2025, 2, 7)));
    EXPECT_FALSE(WithinShowingPeriod(entry, QDate(2025, 2, 8)));
    // ShowDays is still 10 here, so it is the missing date alone that lifts the limit.
    entry.Date = QDate();
    EXPECT_TRUE(WithinShowingPeriod(entry, QDate(2031, 1, 1))) << "no date: not limited";
}

TEST(WhatsNewManifest, DismissalFileNamesAndBaseAddresses)
{
    // The user name is trimmed and put in capitals, and characters such as the dot become
    // underscores while the hyphen stays. The two bytes of the u-umlaut are one character after
    // decoding and so give one underscore. An empty name becomes USER, so there is still a valid
    // file name.
    const std::pair<const char *, const char *> users[] = {
        {"j.doe", "WhatsNew-J_DOE.ini"}, {"  ana-1 ", "WhatsNew-ANA-1.ini"}, {"", "WhatsNew-USER.ini"},
        {"m\xc3\xbcller_x", "WhatsNew-M_LLER_X.ini"}};
    for (const auto &[user, file] : users)
        EXPECT_EQ(WhatsNewDismissFileName(QString::fromUtf8(user)), QString::fromLatin1(file)) << user;

    // The base is the scheme, the host and a port if there is one, without a closing slash. An
    // address without a scheme has no base, and the result is empty.
    const std::pair<const char *, const char *> bases[] = {
        {"https://www.tavrel.com/whats-new/manifest.json", "https://www.tavrel.com"},
        {"http://127.0.0.1:8831/whats-new/manifest.json", "http://127.0.0.1:8831"},
        {"https://news.tavrel.com", "https://news.tavrel.com"},
        {"www.tavrel.com/whats-new", ""}};
    for (const auto &[url, base] : bases)
        EXPECT_EQ(WhatsNewBase(QString::fromLatin1(url)), QString::fromLatin1(base)) << url;
    // The mark for the program is joined with a question mark, or with an ampersand when the
    // page's address already has a query.
    EXPECT_EQ(WhatsNewPageAddress(QStringLiteral("https://a.b"), QStringLiteral("/n.html")), QStringLiteral("https://a.b/n.html?app=1"));
    EXPECT_EQ(WhatsNewPageAddress(QStringLiteral("https://a.b"), QStringLiteral("/n.html?x=1")),
              QStringLiteral("https://a.b/n.html?x=1&app=1"));
}

TEST(WhatsNewManifest, DismissalsAreKeptPerAccountAndUntickingRemovesThem)
{
    QTemporaryDir dir;
    // The override keeps the test away from the dismissals of the account that runs it. It is
    // global, so it is taken back at the end.
    OverrideFolderForTests(TFolder::RoamingAppData, dir.path());
    EXPECT_FALSE(WhatsNewDismissed(QStringLiteral("n1")));
    SetWhatsNewDismissed(QStringLiteral("n1"), true);
    EXPECT_TRUE(WhatsNewDismissed(QStringLiteral("n1")));
    // The end of the name depends on the account running the test, so only the folder and the
    // start of the name are compared.
    EXPECT_TRUE(WhatsNewDismissFile().startsWith(dir.path() + QStringLiteral("/Tavrel/WhatsNew-")));
    SetWhatsNewDismissed(QStringLiteral("n1"), false);
    EXPECT_FALSE(WhatsNewDismissed(QStringLiteral("n1")));
    ResetFolderOverrides();
}

TEST(WhatsNewWindowRules, NavigationsMessagesAndLinks)
{
    const QString base = QStringLiteral("https://www.tavrel.com");
    const std::pair<const char *, TWNNavigation> navigations[] = {
        {"https://www.tavrel.com/whats-new/2-26.html?app=1", TWNNavigation::AllowOwnPage},
        {"HTTPS://WWW.TAVREL.COM/other", TWNNavigation::AllowOwnPage},
        {"https://www.tavrel.com.evil.example/x", TWNNavigation::OpenOutside},
        {"https://www.tavrel.com", TWNNavigation::OpenOutside},
        {"about:blank", TWNNavigation::Allow},
        {"data:text/html,hi", TWNNavigation::Allow},
        {"https://example.org/", TWNNavigation::OpenOutside},
        {"file:///etc/hostname", TWNNavigation::OpenOutside},
        {"", TWNNavigation::Ignore},
    };
    for (const auto &[address, verdict] : navigations)
        EXPECT_EQ(WhatsNewNavigationFor(QString::fromLatin1(address), base), verdict) << address;

    // OpenOutside above is just a verdict; this second rule decides whether an address may really
    // be opened. The file address is the example: it gets OpenOutside and is then refused here.
    // Web and mail addresses pass, whatever the case of the scheme.
    const std::tuple<const char *, bool> links[] = {
        {"https://example.org", true}, {"HTTP://example.org", true}, {"mailto:help@tavrel.com", true},
        {"file:///etc/hostname", false}, {"javascript:alert(1)", false}, {"ms-settings:", false}};
    for (const auto &[url, allowed] : links)
        EXPECT_EQ(IsExternalLinkAllowed(QString::fromLatin1(url)), allowed) << url;

    // Two things must hold: the message comes from the page itself and not from a frame in it, and
    // its origin equals the base. Case and a closing slash do not count.
    EXPECT_TRUE(WhatsNewMessageAllowed(true, QStringLiteral("https://www.tavrel.com"), base));
    EXPECT_TRUE(WhatsNewMessageAllowed(true, QStringLiteral("https://WWW.tavrel.com/"), base));
    EXPECT_FALSE(WhatsNewMessageAllowed(false, QStringLiteral("https://www.tavrel.com"), base)) << "a frame of the page";
    EXPECT_FALSE(WhatsNewMessageAllowed(true, QStringLiteral("https://example.org"), base));
    // Browsers report the word "null" as the origin of pages without one, such as data: pages.
    // Those may load in the window, but their messages are not taken.
    EXPECT_FALSE(WhatsNewMessageAllowed(true, QStringLiteral("null"), base));

    // One message can carry several requests at once. The number 1 counts as true for academy.
    const TWNMessage both = ParseWhatsNewMessage(QStringLiteral(R"({"ready":true,"open":"https://x.y","academy":1,"close":true,"esc":true})"));
    EXPECT_TRUE(both.Valid && both.Ready && both.Academy);
    EXPECT_EQ(both.Open, QStringLiteral("https://x.y"));
    EXPECT_EQ(both.Close, QStringLiteral("esc")) << "esc beats close";
    EXPECT_EQ(ParseWhatsNewMessage(QStringLiteral(R"({"close":true})")).Close, QStringLiteral("page"));
    // The message must be a JSON object. An array or a bare word is invalid as a whole, even when
    // it contains a known word.
    EXPECT_FALSE(ParseWhatsNewMessage(QStringLiteral(R"(["ready"])")).Valid);
    EXPECT_FALSE(ParseWhatsNewMessage(QStringLiteral("ready")).Valid);
}

TEST(WhatsNewWindowRules, SizesTheLoadingScreenAndEventDetails)
{
    EXPECT_EQ(WhatsNewScaled(74, 1.5), 111) << "the header at 144 DPI";
    // The window takes 80 percent of the width (1920 gives 1536) and 84 percent of the height
    // (1040 gives 873.6, cut to 873). Centring leaves 384 / 2 = 192 at the left and 167 / 2, cut
    // to 83, at the top.
    EXPECT_EQ(WhatsNewWindowRect(QRect(0, 0, 1920, 1040), 1.0), QRect(192, 83, 1536, 873));
    EXPECT_EQ(WhatsNewWindowRect(QRect(0, 0, 3840, 2160), 1.0).size(), QSize(1560, 1000)) << "held at most";
    EXPECT_EQ(WhatsNewWindowRect(QRect(0, 0, 1000, 700), 1.0).size(), QSize(900, 640)) << "held at least";
    EXPECT_EQ(WhatsNewWindowRect(QRect(0, 0, 800, 600), 1.0).size(), QSize(760, 560)) << "the lower bound wins";
    // The result equals 760 by 520 times 1.5. Both values lie below the given 1536 by 873, so the
    // window's present size does not hold them back here.
    EXPECT_EQ(WhatsNewMinimumSize(QSize(1536, 873), 1.5), QSize(1140, 780));

    // Each caption stands for 2400, and there are five. 9605 falls into the fifth, and 12000
    // starts the round again.
    EXPECT_EQ(WhatsNewLoadingCaption(0), QStringLiteral("Unwrapping what's new..."));
    EXPECT_EQ(WhatsNewLoadingCaption(2400 * 4 + 5), QStringLiteral("Almost there..."));
    EXPECT_EQ(WhatsNewLoadingCaption(2400 * 5), QStringLiteral("Unwrapping what's new..."));
    EXPECT_DOUBLE_EQ(WhatsNewCaptionInk(0), 0.0);
    // The ink rises evenly over the first 350, so 175 gives 0.5, and falls in the same way at the
    // end: 35 before the change gives 35 / 350 = 0.1. In between it is full.
    EXPECT_DOUBLE_EQ(WhatsNewCaptionInk(175), 0.5);
    EXPECT_DOUBLE_EQ(WhatsNewCaptionInk(1200), 1.0);
    EXPECT_DOUBLE_EQ(WhatsNewCaptionInk(2400 - 35), 0.1);
    // The segment begins a third of the track's width to the left of it, out of sight: 300 gives
    // -100. By 750 it has moved 200, to 100.
    EXPECT_EQ(WhatsNewSegmentStart(0, 300), -100);
    EXPECT_EQ(WhatsNewSegmentStart(750, 300), 100);

    TWNEntry entry;
    entry.Id = QStringLiteral("n1");
    entry.Title = QStringLiteral("News");
    // The details are compared as text, so the order of the fields and the absence of blanks are
    // part of what is checked.
    EXPECT_EQ(WhatsNewShownDetails(entry, true, false),
              QStringLiteral(R"({"entry":"n1","title":"News","auto":true,"dont_show_was":false})"));
    EXPECT_EQ(WhatsNewClosedDetails(entry, QStringLiteral("esc"), 4, true, false, true),
              QStringLiteral(R"({"entry":"n1","how":"esc","seconds":4,"dont_show":true,"dont_show_saved":true,"page_shown":false,"fallback":true})"));
    EXPECT_EQ(WhatsNewFallbackDetails(entry, true, true), QStringLiteral(R"({"entry":"n1","webview2":true,"page_loaded":true})"));
}

// --- the check on the test clock ---------------------------------------------------------------------------

namespace {

// Runs the start-up check without waiting: the cases call the ticks by hand, and the test clock
// fixes the day. What would be shown is collected as text in Shown and Notes.
class WhatsNewCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.path());
        ResetWhatsNewForTests();
        // Set after the reset and not before it, as in the last case below, which has to set it
        // again after its own reset.
        SetQuietMomentForTests([this] { return Quiet; });
        WhatsNewHooks() = TWhatsNewHooks{};
        WhatsNewHooks().ShowWindow = [this](const TWNEntry &entry, const QString &base, bool automatic) {
            Shown << entry.Id + QLatin1Char('|') + base + QLatin1Char('|') + (automatic ? "auto" : "menu");
        };
        // A null grid tells the note that it has no place to appear, so GridShown lets a case hold
        // the note back.
        WhatsNewHooks().ProcessingGridOnScreen = [this]() -> QWidget * { return GridShown ? &Grid : nullptr; };
        WhatsNewHooks().ShowNote = [this](QWidget *, const QString &title, const QString &line) { Notes << title + " / " + line; };
        InstallHooks() = TInstallHooks{};
        // The two hooks read and empty the same string, so a case can tell from Updated whether
        // the version was used up.
        InstallHooks().JustUpdatedVersion = [this] { return Updated; };
        InstallHooks().ClearJustUpdatedVersion = [this] { Updated.clear(); };
        // No date is set, so the showing period does not limit the entry unless a case gives it
        // one.
        Entry.Valid = true;
        Entry.Id = QStringLiteral("n1");
        Entry.Url = QStringLiteral("/n1.html");
    }
    void TearDown() override
    {
        ResetWhatsNewForTests();
        // The hooks capture this fixture and would otherwise outlive it in globals.
        WhatsNewHooks() = TWhatsNewHooks{};
        InstallHooks() = TInstallHooks{};
        ResetFolderOverrides();
    }

    TTestClockScope Clock;   // today is 2025-01-15
    QTemporaryDir Dir;
    bool Quiet = false;
    bool GridShown = false;
    QWidget Grid;
    QString Updated;
    QStringList Shown;
    QStringList Notes;
    TWNEntry Entry;
};

} // namespace

TEST_F(WhatsNewCheck, TheWaiterShowsTheEntryAtTheFirstQuietMomentOnce)
{
    WhatsNewCheckDelivered(Entry, QStringLiteral("https://www.tavrel.com"));
    EXPECT_TRUE(WhatsNewWaiterRunning());
    // Ticks in a busy program neither show the entry nor end the waiter.
    for (int i = 0; i < 5; ++i)
        WhatsNewWaiterTick();
    EXPECT_TRUE(Shown.isEmpty()) << "no quiet moment yet";
    Quiet = true;
    WhatsNewWaiterTick();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("n1|https://www.tavrel.com|auto")});
    EXPECT_FALSE(WhatsNewWaiterRunning());
    WhatsNewCheckOnStart();   // shown in this run: no second check
    EXPECT_EQ(Shown.size(), 1);
}

TEST_F(WhatsNewCheck, TenBusyMinutesGiveNoWindowButTheUpdatedNoteOnTheGrid)
{
    Updated = QStringLiteral("2.26.12.101");
    WhatsNewCheckDelivered(Entry, QStringLiteral("https://www.tavrel.com"));
    // The limit is exact: 300 busy ticks leave the waiter running and the 301st ends it. Ten
    // minutes in 300 ticks makes two seconds a tick.
    for (int i = 0; i < 300; ++i)
        WhatsNewWaiterTick();
    EXPECT_TRUE(WhatsNewWaiterRunning()) << "300 ticks: still waiting";
    WhatsNewWaiterTick();
    EXPECT_FALSE(WhatsNewWaiterRunning());
    EXPECT_TRUE(Shown.isEmpty());
    // Giving up on the window hands over to the updated note, so the user still learns of the new
    // version. ASSERT, because the ticks below mean nothing without a running note.
    ASSERT_TRUE(UpdatedNoteRunning());

    // Both conditions are met before the first tick, so the empty Notes after it is due to the
    // note's own delay and not to a missing grid.
    Quiet = true;
    GridShown = true;
    UpdatedNoteTick();
    EXPECT_TRUE(Notes.isEmpty()) << "not on the first tick";
    UpdatedNoteTick();
    EXPECT_EQ(Notes, QStringList{QStringLiteral("Tavrel is updated to 2.26.12.101 / The new version is ready to use.")});
    EXPECT_TRUE(Updated.isEmpty()) << "the version is cleared once shown";
    EXPECT_FALSE(UpdatedNoteRunning());
}

TEST_F(WhatsNewCheck, DismissedOutOfPeriodOrMissingEntriesArmTheNoteWhichGivesUpAfterTenMinutes)
{
    Updated = QStringLiteral("2.26.12.101");
    // A dismissed entry is turned down on delivery, before any waiter starts, and the note takes
    // its place. The base may be empty because no window opens in this case.
    SetWhatsNewDismissed(QStringLiteral("n1"), true);
    WhatsNewCheckDelivered(Entry, QString());
    EXPECT_FALSE(WhatsNewWaiterRunning());
    EXPECT_TRUE(UpdatedNoteRunning());
    // The note ticks more often than the waiter: one more than 600 ticks covers its ten minutes,
    // which makes one second a tick.
    for (int i = 0; i < 601; ++i)
        UpdatedNoteTick();
    EXPECT_FALSE(UpdatedNoteRunning()) << "no grid on screen for ten minutes";
    EXPECT_TRUE(Notes.isEmpty());

    SetWhatsNewDismissed(QStringLiteral("n1"), false);
    // 29 days lead from 1 November to the 30th and 31 more to 31 December, which uses up the 60.
    // The dismissal was taken back above, so it is the date that turns the entry down.
    Entry.Date = QDate(2024, 11, 1);
    Entry.ShowDays = 60;   // up to 31 December 2024; today is 15 January 2025
    WhatsNewCheckDelivered(Entry, QString());
    EXPECT_FALSE(WhatsNewWaiterRunning());
    EXPECT_TRUE(UpdatedNoteRunning());

    Updated.clear();
    // The note of the step before is still running. The reset clears it, so the last check sees
    // the effect of this delivery alone.
    ResetWhatsNewForTests();
    SetQuietMomentForTests([this] { return Quiet; });
    WhatsNewCheckDelivered(TWNEntry{}, QString());
    EXPECT_FALSE(UpdatedNoteRunning()) << "not updated: no note";
}

// --- against the cloud stand-in ---------------------------------------------------------------------------

TEST(WhatsNewCloud, TheManifestFetchedAndTheMenuCardWithoutAnEntry)
{
    std::unique_ptr<StandinProcess> cloud(shellcloud::StartCloud());
    ASSERT_TRUE(cloud->isRunning()) << cloud->errorText().toStdString();
    // The address ends in a blank on purpose of the test: it must be trimmed, or the fetch and the
    // base compared below would go wrong.
    qputenv("TV_WHATSNEW_URL", (cloud->baseUrl() + QStringLiteral("/whats-new/manifest.json ")).toUtf8());
    const std::optional<QString> text = FetchWhatsNewManifest();
    ASSERT_TRUE(text.has_value());
    // The choice is made with the program's own file version, so the manifest served here must
    // hold an entry that this version may see.
    const TWNEntry entry = PickWhatsNewEntry(*text, AppFileVersion());
    EXPECT_TRUE(entry.Valid);
    EXPECT_EQ(entry.Url, QStringLiteral("/whats-new/2-26.html"));
    EXPECT_EQ(WhatsNewBase(WhatsNewManifestUrl()), cloud->baseUrl());

    QStringList shown;
    WhatsNewHooks() = TWhatsNewHooks{};
    WhatsNewHooks().ShowWindow = [&shown](const TWNEntry &e, const QString &, bool automatic) {
        shown << e.Id + (automatic ? " auto" : " menu");
    };
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        return 1;
    });
    // The menu shows the entry at once, without waiter or quiet moment, and passes automatic as
    // false.
    WhatsNewFromMenu();
    EXPECT_EQ(shown, QStringList{QStringLiteral("whats-new-2-26 menu")});

    shellcloud::Control(*cloud, "POST", QStringLiteral("/__test/whats-new"), R"({"status":404})");
    // A failed fetch gives no text at all, unlike the empty manifest below, which is fetched well
    // but holds nothing to choose.
    EXPECT_FALSE(FetchWhatsNewManifest().has_value());
    WhatsNewFromMenu();
    // One card in the list also proves that the first call from the menu, which found an entry,
    // put up none.
    EXPECT_EQ(cards, QStringList{QStringLiteral("Nothing new to show right now")});
    shellcloud::Control(*cloud, "POST", QStringLiteral("/__test/whats-new"), R"({"status":200,"manifest":"{\"entries\":[]}"})");
    EXPECT_FALSE(PickWhatsNewEntry(*FetchWhatsNewManifest(), AppFileVersion()).Valid);

    // The start-up check: fetched and picked on a worker, handed to the GUI thread, then the waiter.
    shellcloud::Control(*cloud, "POST", QStringLiteral("/__test/whats-new"), R"({"manifest":""})");
    // An entry has already been shown in this process, so the check's state is reset before the
    // start-up check is tried.
    ResetWhatsNewForTests();
    SetQuietMomentForTests([] { return true; });
    shown.clear();
    WhatsNewCheckOnStart();
    // qWaitFor runs the event loop while it waits. The worker's result reaches the GUI thread
    // through that loop, so a plain sleep here would never see the waiter start.
    ASSERT_TRUE(QTest::qWaitFor([] { return WhatsNewWaiterRunning(); }, 60000));
    WhatsNewWaiterTick();
    EXPECT_EQ(shown, QStringList{QStringLiteral("whats-new-2-26 auto")});

    // The hooks capture local variables by reference, so they must be emptied before this function
    // returns.
    ResetWhatsNewForTests();
    SetCardAnswerHook({});
    WhatsNewHooks() = TWhatsNewHooks{};
    // The environment belongs to the whole process, and later tests would otherwise ask a cloud
    // that is gone.
    qunsetenv("TV_WHATSNEW_URL");
}
