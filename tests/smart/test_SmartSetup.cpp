// The gates, the setup page's decisions, the captions and the options file, without a window.

#include "smart/uSmartCaptions.h"
#include "smart/uSmartGates.h"
#include "smart/uSmartSetup.h"

#include "platform/uFolders.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SmartGates, DecideFromTheFeaturesAndTheUser)
{
    // The arguments come in the order loaded, unreachable, smart, turned off, which is how the
    // rows below have to be read.
    auto f = [](bool loaded, bool unreachable, bool smart, bool off) {
        TRulesFeatures r;
        r.Loaded = loaded;
        r.Unreachable = unreachable;
        r.Smart = smart;
        r.SmartOff = off;
        return r;
    };
    // The gate and SmartIsOn are checked apart because they can differ: with the service
    // unreachable the gate says so, while the feature still counts as on. Features that were not
    // loaded are not offered, even with Smart set. The last two rows differ only in Admin, which
    // chooses between the two off gates.
    struct Case
    {
        TRulesFeatures Features;
        bool Admin;
        TSmartGate Gate;
        bool On;
    } cases[] = {
        {f(true, true, true, false), false, TSmartGate::Unreachable, true},
        {f(false, false, true, false), false, TSmartGate::NotOffered, false},
        {f(true, false, false, false), true, TSmartGate::NotOffered, false},
        {f(true, false, true, false), false, TSmartGate::On, true},
        {f(true, false, true, true), true, TSmartGate::OffAdmin, false},
        {f(true, false, true, true), false, TSmartGate::OffUser, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SmartGateFor(c.Features, c.Admin), c.Gate);
        EXPECT_EQ(SmartIsOn(c.Features), c.On);
    }
    EXPECT_EQ(SmartOffUserBody("Dana Reyes"),
              "An admin of your firm turned it off (Dana Reyes). Ask an admin to open Revaz Odizuzidud and turn it on again.");
    // Without a name the brackets go too, together with the space before them.
    EXPECT_EQ(SmartOffUserBody(""), "An admin of your firm turned it off. Ask an admin to open Revaz Odizuzidud and turn it on again.");
    EXPECT_EQ(SmartOffAdminSubtitle(""), "Turned off by an admin");
}

TEST(SmartSetup, StartStateAndReasonFollowLinesOptionAndTerms)
{
    const QString tickTerms = "Tick \"I agree to the Revaz Odizuzidud terms\" first.";
    const QString noLines = "This statement has no transactions to look at.";
    const QString allRuled = "Every line of this statement already has a rule. Tick \"Also get a second opinion on the "
                             "rules this statement already uses\" to check them.";
    // StartOK and Enabled are separate answers. An unticked terms box leaves StartOK true and only
    // disables the button, while having no lines to look at makes both false. With TermsShown
    // false the tick is not asked for. Four ruled lines and no white one can start only with the
    // option ticked, and Why then names that option.
    struct Case
    {
        const char *What;
        TSmartKind Kind;
        int White, Blue;
        bool BlueTicked, TermsShown, TermsTicked;
        bool OK, Enabled;
        QString Why;
    } cases[] = {
        {"white lines, terms accepted here", skSmart, 3, 0, false, false, false, true, true, ""},
        {"terms box unticked", skSmart, 3, 0, false, true, false, true, false, tickTerms},
        {"terms box ticked", skSmart, 3, 0, false, true, true, true, true, ""},
        {"no lines at all", skSmart, 0, 0, false, false, false, false, false, noLines},
        {"every line ruled, option ticked", skSmart, 0, 4, true, false, false, true, true, ""},
        {"every line ruled, option unticked", skSmart, 0, 4, false, false, false, false, false, allRuled},
        {"a second opinion always has something", skSecond, 0, 0, false, false, false, true, true, ""},
    };
    for (const Case &c : cases) {
        // Whether the option is enabled is not a column of its own: it follows from there being at
        // least one blue line.
        const TSmartStartState s = SmartStartState(c.Kind, {c.White, c.Blue}, c.Blue > 0, c.BlueTicked, c.TermsShown, c.TermsTicked);
        EXPECT_EQ(s.StartOK, c.OK) << c.What;
        EXPECT_EQ(s.Enabled, c.Enabled) << c.What;
        EXPECT_EQ(s.Why, c.Why) << c.What;
    }
}

// A remembered tick counts only if there are blue lines, so 3 white and 0 blue stays unticked and
// disabled. With 3 and 2 the remembered value decides. With 0 and 2 the box starts ticked whatever
// was remembered, as nothing could be started otherwise. A second opinion run starts with it
// unticked.
TEST(SmartSetup, BlueOptionStartsTickedWhenRememberedOrWhenEveryLineHasARule)
{
    struct Case
    {
        TSmartKind Kind;
        int White, Blue;
        bool Remembered, Enabled, Ticked;
    } cases[] = {
        {skSmart, 3, 0, true, false, false}, {skSmart, 3, 2, false, true, false}, {skSmart, 3, 2, true, true, true},
        {skSmart, 0, 2, false, true, true},  {skSecond, 0, 2, true, true, false},
    };
    for (const Case &c : cases) {
        const TSmartBlueOption o = InitialSmartBlueOption(c.Kind, {c.White, c.Blue}, c.Remembered);
        EXPECT_EQ(o.Enabled, c.Enabled);
        EXPECT_EQ(o.Ticked, c.Ticked);
    }
}

TEST(SmartSetup, TextsOfWhatIsLookedAt)
{
    // From the same counts, a smart run reports the white lines and a second opinion the blue
    // ones: 1 and 5 here. The 1 also checks the singular.
    EXPECT_EQ(SmartScopeLine(skSmart, {1, 5}, "Visa 4411, May 2026"),
              QStringLiteral("1 transaction with no rule yet  \u00B7  Visa 4411, May 2026"));
    EXPECT_EQ(SmartScopeLine(skSecond, {1, 5}, "T"), QStringLiteral("5 transactions with a rule  \u00B7  T"));
    EXPECT_EQ(SmartIndustryText(""), "Industry:  not set yet (suggestions are better with one)");
    EXPECT_EQ(SmartIndustryText("Bakery"), "Industry:  Bakery");
    EXPECT_TRUE(OffersAllRulesLink("Visa 4411, May 2026", 3));
    EXPECT_FALSE(OffersAllRulesLink(AllRulesTitle("Harbor Bakery Inc"), 3)) << "never offered again on an all-rules run";
    // The all-rules title is recognised whatever its case, so a run over all rules is not offered
    // the link to itself.
    EXPECT_FALSE(OffersAllRulesLink("all RULES of something", 3));
    EXPECT_FALSE(OffersAllRulesLink("Visa", 0));
    // A row is blue unless it is marked white, so the two default rows count as blue.
    TSmartRow white;
    white.White = true;
    const TSmartLineCounts counts = CountSmartLines({white, TSmartRow(), TSmartRow()});
    EXPECT_EQ(counts.White, 1);
    EXPECT_EQ(counts.Blue, 2);
}

TEST(SmartCaptions, MoneySourcesConfidenceAndStringArrays)
{
    // The minus sign goes before the dollar sign, and cents are filled up to two digits.
    EXPECT_EQ(FormatSignedMoney(Currency::FromText(u"-1234.5")), "-$1,234.50");
    EXPECT_EQ(FormatSignedMoney(Currency::FromText(u"89")), "$89.00");
    // Sources are matched whatever their case, as "shared" and "Start" show. The form used inside
    // a sentence is in small letters, except for AI and NEW, which stay as they are.
    const struct
    {
        const char *Source, *Caption, *InText;
    } sources[] = {{"FIRM", "Your firm", "your firm"},         {"shared", "Common practice", "common practice"},
                   {"AI", "AI", "AI"},                         {"Start", "Starter chart", "starter chart"},
                   {"RULE", "Your rule", "your rule"},         {"NEW", "NEW", "NEW"}};
    for (const auto &s : sources) {
        EXPECT_EQ(SourceCaption(s.Source), s.Caption);
        EXPECT_EQ(SourceCaptionInText(s.Source), s.InText);
    }
    EXPECT_EQ(ConfidenceCaption('H'), "High");
    EXPECT_EQ(ConfidenceCaption('M'), "Medium");
    // Confidence letters, unlike sources, depend on case: a small h reads as Low.
    EXPECT_EQ(ConfidenceCaption('h'), "Low");
    // Blank text, an object and an array cut off before its end each give an empty list, so a
    // caller has no parse error to handle.
    EXPECT_EQ(ParseStringArray("  "), QStringList());
    EXPECT_EQ(ParseStringArray("[\"a\", \"b\"]"), (QStringList{"a", "b"}));
    EXPECT_EQ(ParseStringArray("{\"a\": 1}"), QStringList());
    EXPECT_EQ(ParseStringArray("[\"a\""), QStringList());
}

TEST(SmartCaptions, OptionsFileReadsFalseUntilWritten)
{
    QTemporaryDir home;
    // Has to come before the first use of the options, or the test would read and write the real
    // settings of whoever runs it.
    OverrideFolderForTests(TFolder::RoamingAppData, home.path());
    EXPECT_TRUE(SmartOptionsPath().startsWith(home.path() + "/Tavrel/")) << SmartOptionsPath().toStdString();
    // Nothing has been written yet, so this covers reading without a stored value. The false at
    // the end is a different case: it replaces a stored true.
    EXPECT_FALSE(ReadSmartOption(kSmartOptSecondOpinion));
    WriteSmartOption(kSmartOptSecondOpinion, true);
    EXPECT_TRUE(ReadSmartOption(kSmartOptSecondOpinion));
    QFile file(SmartOptionsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[Options]"));
    // Closed before the next write, so the test's own handle can't get in its way.
    file.close();
    WriteSmartOption(kSmartOptSecondOpinion, false);
    EXPECT_FALSE(ReadSmartOption(kSmartOptSecondOpinion));
    // The override outlives the test body, while the temporary folder is deleted with it; left in
    // place, later tests would be sent to a folder that is gone.
    ResetFolderOverrides();
}
