// The spelling strip in pending mode on a real widget: which chips fit a width (the last chip needs
// no room for a more chip), the "+N more" chip and the menu of every spelling behind it, Count,
// and the card of a word that is the rule's own keyword.
#include "rules_ui/uSpellingStrip.h"

#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numeric>

namespace {

const QStringList kWords = {QStringLiteral("WAL MART"), QStringLiteral("WALMRT"), QStringLiteral("WAL-MART 0042"),
                            QStringLiteral("WM SUPERCENTER"), QStringLiteral("WALMART.COM")};

// What lies under the strip's middle line from left to right, by its hint: each chip's word,
// "more" for the more chip, "add" for the add link; and how wide the more chip is.
struct TWalk
{
    QStringList Seen;
    int MoreWidth = 0;
};
TWalk Walk(const TSpellingStrip &strip)
{
    TWalk walk;
    const int y = strip.height() / 2;
    for (int x = 0; x < strip.width(); ++x) {
        const QString hint = strip.HintAt(QPoint(x, y));
        QString what;
        if (hint.startsWith(QLatin1String("Lines with \"")))
            what = hint.mid(12, hint.indexOf(QLatin1Char('"'), 12) - 12);
        else if (hint == QLatin1String("Every spelling of this rule"))
            what = QStringLiteral("more");
        else if (hint.startsWith(QLatin1String("Another way this payee is written")))
            what = QStringLiteral("add");
        else
            continue;   // a gap, or a chip's cross
        walk.MoreWidth += what == QLatin1String("more");
        if (walk.Seen.isEmpty() || walk.Seen.last() != what)
            walk.Seen << what;
    }
    return walk;
}

class SpellingStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Strip.SetWords(kWords);
        Strip.resize(2000, 28);
        Strip.show();   // a hidden widget gets its resize events only when shown
    }
    void TearDown() override { SetCardAnswerHook({}); }

    // The width that shows every chip by the strip's rule: the chips, 6 px between them, and the
    // add link's room; the last chip leaves none for a more chip.
    int WidthForAll() const
    {
        const QFontMetrics fm(Strip.font());
        int chips = 0;
        for (const QString &w : kWords)
            chips += fm.horizontalAdvance(w) + 30;
        return chips + 6 * int(kWords.size() - 1) + fm.horizontalAdvance(QStringLiteral("+ Add a spelling")) + 4;
    }
    int MoreChipWidth(int hidden) const
    {
        return QFontMetrics(Strip.font()).horizontalAdvance(QStringLiteral("+%1 more").arg(hidden)) + 20;
    }

    TSpellingStrip Strip;
};

TEST_F(SpellingStripTest, ChipsThatFitAreShownInOrderAndTheRestAreCountedOnTheMoreChip)
{
    const int all = WidthForAll();
    // Room for the more chip and the add link only.
    const int none = MoreChipWidth(5) + 6 + QFontMetrics(Strip.font()).horizontalAdvance(QStringLiteral("+ Add a spelling")) + 10;
    struct TCase
    {
        const char *Name;
        int Width;
    } cases[] = {
        {"wide", 2000}, {"just wide enough for all", all}, {"a pixel short", all - 1}, {"half", all / 2}, {"room for the more chip only", none},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Strip.resize(c.Width, 28);
        const TWalk walk = Walk(Strip);
        ASSERT_GE(walk.Seen.size(), 1);
        SCOPED_TRACE(walk.Seen.join(" | ").toStdString());
        EXPECT_EQ(walk.Seen.last(), QStringLiteral("add")) << walk.Seen.join(" | ").toStdString();
        const QStringList chips = walk.Seen.mid(0, walk.Seen.indexOf(QRegularExpression(QStringLiteral("^(more|add)$"))));
        EXPECT_EQ(chips, kWords.mid(0, chips.size())) << "a prefix, in order";
        const int hidden = int(kWords.size() - chips.size());
        EXPECT_EQ(walk.Seen.contains(QStringLiteral("more")), hidden > 0);
        if (hidden > 0) {
            EXPECT_EQ(walk.MoreWidth, MoreChipWidth(hidden)) << "the chip reads +" << hidden << " more";
        }
        if (c.Width >= all) {
            EXPECT_EQ(hidden, 0);
        }
        if (c.Width == all - 1) {
            EXPECT_GE(hidden, 1);
        }
    }
    EXPECT_EQ(Walk(Strip).Seen, (QStringList{QStringLiteral("more"), QStringLiteral("add")})) << "+5 more alone";
    EXPECT_EQ(Walk(Strip).MoreWidth, MoreChipWidth(5));
    Strip.resize(all, 28);
    EXPECT_EQ(Walk(Strip).Seen.size(), kWords.size() + 1) << "the layout follows the width back";
}

// Behind the more chip every spelling is listed ("&" shown as it is typed), each with its own
// removal, which takes that spelling and no other, also after words were removed and added.
TEST_F(SpellingStripTest, TheMoreMenuListsEverySpellingAndRemovesTheOneChosen)
{
    Strip.SetWords({QStringLiteral("AT&T"), QStringLiteral("ATT WIRELESS"), QStringLiteral("ATT*BILL")});
    Strip.RemoveSpellingAt(0);
    ASSERT_TRUE(Strip.AddPendingWord(QStringLiteral("ATT MOBILITY")));
    ASSERT_TRUE(Strip.AddPendingWord(QStringLiteral("A T & T")));
    EXPECT_EQ(Strip.PendingWords(),
              (QStringList{QStringLiteral("ATT WIRELESS"), QStringLiteral("ATT*BILL"), QStringLiteral("ATT MOBILITY"),
                           QStringLiteral("A T & T")}));
    Strip.FillMoreMenu();
    QStringList listed;
    for (QAction *a : Strip.MoreMenu()->actions())
        listed << a->text();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("ATT WIRELESS"), QStringLiteral("ATT*BILL"), QStringLiteral("ATT MOBILITY"),
                                   QStringLiteral("A T && T")}));
    QSignalSpy changed(&Strip, &TSpellingStrip::Changed);
    QMenu *mobility = Strip.MoreMenu()->actions().at(2)->menu();
    ASSERT_TRUE(mobility);
    ASSERT_EQ(mobility->actions().size(), 1);
    EXPECT_EQ(mobility->actions().at(0)->text(), QStringLiteral("Remove this spelling"));
    mobility->actions().at(0)->trigger();
    EXPECT_EQ(Strip.PendingWords(),
              (QStringList{QStringLiteral("ATT WIRELESS"), QStringLiteral("ATT*BILL"), QStringLiteral("A T & T")}))
        << "that spelling, and only it";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Strip.Count(), 4);
}

TEST_F(SpellingStripTest, CountIsTheChipsAndTheRulesOwnKeyword)
{
    EXPECT_EQ(Strip.Count(), 6);
    Strip.SetWords({QStringLiteral("  WALMRT "), QString(), QStringLiteral(" "), QStringLiteral("WAL MART")});
    EXPECT_EQ(Strip.PendingWords(), (QStringList{QStringLiteral("WALMRT"), QStringLiteral("WAL MART")}));
    EXPECT_EQ(Strip.Count(), 3);
    ASSERT_TRUE(Strip.AddPendingWord(QStringLiteral("walmrt"))) << "a word already there is taken as it is";
    EXPECT_EQ(Strip.Count(), 3);
    Strip.SetWords({});
    EXPECT_EQ(Strip.Count(), 1) << "the keyword alone";
}

// A typed word that is the keyword itself (any letter case, accents included) is told on a card
// and not added; any other word is.
TEST_F(SpellingStripTest, TheRulesOwnKeywordIsRefusedWithItsCard)
{
    QLineEdit keyword(QStringLiteral("  Café Luna "));
    Strip.SetWords({});
    Strip.SetMainEdit(&keyword);
    QStringList titles;
    QStringList texts;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
        return 1;
    });
    QSignalSpy changed(&Strip, &TSpellingStrip::Changed);
    EXPECT_FALSE(Strip.AddPendingWord(QStringLiteral(" CAFÉ LUNA  ")));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Already the keyword")});
    EXPECT_TRUE(texts.contains(QStringLiteral("\"CAFÉ LUNA\""))) << texts.join(" / ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("This is the rule's keyword already. Type another way the payee is written.")));
    EXPECT_TRUE(Strip.PendingWords().isEmpty());
    EXPECT_EQ(changed.count(), 0);

    // The keyword read when the word is checked, not when the edit was handed over.
    keyword.setText(QStringLiteral("Luna Coffee"));
    EXPECT_TRUE(Strip.AddPendingWord(QStringLiteral("CAFÉ LUNA")));
    EXPECT_FALSE(Strip.AddPendingWord(QStringLiteral("luna coffee")));
    EXPECT_EQ(titles.size(), 2);
    EXPECT_EQ(Strip.PendingWords(), QStringList{QStringLiteral("CAFÉ LUNA")});
}

} // namespace
