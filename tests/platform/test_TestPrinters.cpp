// The failure messages of every test program show Qt's texts as text: the printers come through
// GoogleTest's own hook (tests/support), so this file includes none of them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

// A null QString prints like an empty one. Valid text beyond ASCII stays as UTF-8, while bytes
// that are not text are escaped in hex. Expected texts are mostly raw literals, so their
// backslashes are the ones printed.
TEST(TestPrinters, QtTextsPrintAsTheirTextWithControlCharactersEscaped)
{
    const struct
    {
        const char *What;
        std::string Printed;
        std::string Expected;
    } cases[] = {
        {"a digit", testing::PrintToString(QStringLiteral("9")), R"("9")"},
        {"an empty text", testing::PrintToString(QString()), R"("")"},
        {"quotes, a backslash, a tab and a new line",
         testing::PrintToString(QStringLiteral("say \"hi\"\\\t\n")), R"("say \"hi\"\\\t\n")"},
        {"a trailing blank and a control character", testing::PrintToString(QStringLiteral("Fuel \x01 ")),
         R"("Fuel \x01 ")"},
        {"letters beyond ASCII and a character outside the first plane",
         testing::PrintToString(QString::fromUtf8("Café 1\xF0\x9F\x92\xB6")), "\"Caf\xC3\xA9 1\xF0\x9F\x92\xB6\""},
        {"bytes", testing::PrintToString(QByteArray("GET /x\r\n", 8)), R"("GET /x\r\n")"},
        {"bytes that are not text", testing::PrintToString(QByteArray("\x00\xFF" "a", 3)), R"("\x00\xFFa")"},
        {"an empty list", testing::PrintToString(QStringList()), "{}"},
        {"a list", testing::PrintToString(QStringList{QStringLiteral("Checking"), QStringLiteral("")}),
         R"({ "Checking", "" })"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Printed, c.Expected) << c.What;
}

// The message must show the values, not just the expressions that were compared.
TEST(TestPrinters, AFailedComparisonOfTextsNamesBothTexts)
{
    // Calls the comparison behind EXPECT_EQ directly, because a failing EXPECT_EQ would fail this
    // test too. It is internal to GoogleTest, so an upgrade may change it.
    const testing::AssertionResult result = testing::internal::EqHelper::Compare(
        "shown", "expected", QStringLiteral("Checking"), QStringLiteral("Savings"));
    ASSERT_FALSE(result);
    const std::string message = result.message();
    // The expressions are named shown and expected, so the quoted texts can come only from the
    // printed values.
    EXPECT_NE(message.find(R"("Checking")"), std::string::npos) << message;
    EXPECT_NE(message.find(R"("Savings")"), std::string::npos) << message;
}
