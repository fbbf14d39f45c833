// The keyword scan finds exactly the keys a plain search finds: overlapping keys, keys inside other
// keys, keys that end where another starts, many keys under one prefix (more than the short scan
// of a node's edges), non-ASCII characters, and an empty key that is never found.

#include "rules/uKeywordScan.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> PlainFind(const QStringList &keys, const QString &text)
{
    std::vector<int> found;
    for (int i = 0; i < keys.size(); ++i)
        if (!keys[i].isEmpty() && text.contains(keys[i]))
            found.push_back(i);
    return found;
}

TEST(KeywordScan, FindsWhatAPlainSearchFinds)
{
    QStringList keys = {QStringLiteral("SHELL"),       QStringLiteral("SHELL OIL"), QStringLiteral("HELL"),
                        QStringLiteral("OIL"),         QStringLiteral(" CAFE "),    QStringLiteral("CAFÉ"),
                        QStringLiteral("STRAßE"),      QStringLiteral("ÜBER"),      QString(),
                        QStringLiteral("A"),           QStringLiteral("AB"),        QStringLiteral("ABC"),
                        QStringLiteral("BCD"),         QStringLiteral("CDE"),       QStringLiteral("AMAZON MKTP"),
                        QStringLiteral("AMAZON.COM"),  QStringLiteral("#12")};
    // Twelve keys under one prefix: the node after "Q" has more edges than the short scan reads.
    for (char c = 'A'; c <= 'L'; ++c)
        keys << QStringLiteral("Q") + QLatin1Char(c);
    const TKeywordScan scan(keys);

    const QString texts[] = {
        QStringLiteral("SHELL OIL 5712 PORTLAND"), QStringLiteral("HELLO"),          QStringLiteral("MY CAFÉ ÜBERALL"),
        QStringLiteral(" CAFE  "),                 QStringLiteral("XABCDEX"),        QStringLiteral("AMAZON.COM*MK1"),
        QStringLiteral("QAQLQZ"),                  QStringLiteral("STRAßE 12 #12"), QString(),
        QStringLiteral("NOTHING HERE"),            QStringLiteral("QQQQ"),           QStringLiteral("AMAZON MKTPLACE"),
    };
    for (const QString &text : texts) {
        const std::vector<int> expected = PlainFind(keys, text);
        EXPECT_EQ(scan.Find(text), expected) << text.toStdString();
        EXPECT_EQ(scan.Occurs(text), !expected.empty()) << text.toStdString();
    }
}

TEST(KeywordScan, NoKeysFindNothing)
{
    const TKeywordScan none(QStringList{});
    EXPECT_TRUE(none.Find(QStringLiteral("ANY TEXT")).empty());
    EXPECT_FALSE(none.Occurs(QStringLiteral("ANY TEXT")));
    const TKeywordScan blank(QStringList{QString()});
    EXPECT_FALSE(blank.Occurs(QStringLiteral("ANY TEXT")));
}

} // namespace
