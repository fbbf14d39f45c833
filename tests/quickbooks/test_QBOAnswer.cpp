// The reading of a post's answer for the entity it made: the same verdict as reading the answer
// whole with Qt's JSON reader, on answers the strict reader takes and on those it refuses.
#include "quickbooks/uQBOAnswer.h"

#include <gtest/gtest.h>

namespace {

const char *Name(TQBOAnswerShows shows)
{
    switch (shows) {
    case TQBOAnswerShows::Entity:
        return "Entity";
    case TQBOAnswerShows::NoEntity:
        return "NoEntity";
    case TQBOAnswerShows::Unreadable:
        return "Unreadable";
    }
    return "?";
}

} // namespace

TEST(QBOAnswer, ShowsTheEntityAsReadingTheWholeAnswerWould)
{
    using S = TQBOAnswerShows;
    const struct
    {
        const char *Case;
        QByteArray Body;
        S Shows;
    } cases[] = {
        {"the deposit with its Id", R"({"Deposit":{"Id":"91","TotalAmt":120},"time":"2024-01-01"})", S::Entity},
        {"an Id that is a number", R"({"Deposit":{"Id":91}})", S::Entity},
        {"an Id that is true", R"({"Deposit":{"Id":true}})", S::Entity},
        {"an Id that is an empty object", R"({"Deposit":{"Id":{}}})", S::Entity},
        {"an Id of a NUL character", R"({"Deposit":{"Id":"\u0000"}})", S::Entity},
        {"no entity", R"({"time":"2024-01-01T10:00:00-08:00"})", S::NoEntity},
        {"an entity of another kind", R"({"Purchase":{"Id":"91"}})", S::NoEntity},
        {"the Id one level down", R"({"Deposit":{"Line":[{"Id":"1"}]}})", S::NoEntity},
        {"the member's name in another case", R"({"deposit":{"Id":"91"}})", S::NoEntity},
        {"a null Id", R"({"Deposit":{"Id":null}})", S::NoEntity},
        {"a blank Id", R"({"Deposit":{"Id":"  "}})", S::NoEntity},
        {"an Id of no-break spaces and a tab", "{\"Deposit\":{\"Id\":\"\\u00a0\xc2\xa0\\t\"}}", S::NoEntity},
        {"the entity is text", R"({"Deposit":"91"})", S::NoEntity},
        {"the entity is a list", R"({"Deposit":[{"Id":"91"}]})", S::NoEntity},
        // A member named twice: the last one counts.
        {"the entity again, without its Id", R"({"Deposit":{"Id":"91"},"Deposit":{"TotalAmt":1}})", S::NoEntity},
        {"the entity again, with its Id", R"({"Deposit":{},"Deposit":{"Id":"91"}})", S::Entity},
        {"the Id again, blank", R"({"Deposit":{"Id":"91","Id":""}})", S::NoEntity},
        // Texts the strict reader refuses and Qt's takes: read as Qt's reads them.
        {"a byte-order mark", "\xef\xbb\xbf{\"Deposit\":{\"Id\":\"91\"}}", S::Entity},
        {"a raw tab in a text", "{\"Deposit\":{\"Id\":\"91\",\"Memo\":\"a\tb\"}}", S::Entity},
        {"a lone surrogate", R"({"Deposit":{"Id":"91","Memo":"\ud800"}})", S::Entity},
        {"a number ending in a point", R"({"Deposit":{"Id":"91","TotalAmt":1.}})", S::Entity},
        {"a whole number past 64 bits", R"({"Deposit":{"Id":123456789012345678901234567890}})", S::Entity},
        {"a raw tab in a blank Id", "{\"Deposit\":{\"Id\":\" \t \"}}", S::NoEntity},
        // No JSON object.
        {"empty", "", S::Unreadable},
        {"a list", R"([{"Deposit":{"Id":"91"}}])", S::Unreadable},
        {"text after the object", R"({"Deposit":{"Id":"91"}} x)", S::Unreadable},
        {"cut short", R"({"Deposit":{"Id":"91")", S::Unreadable},
        {"a number past a double", R"({"Deposit":{"Id":"91","TotalAmt":1e400}})", S::Unreadable},
        {"a page", "<html><body>Service unavailable</body></html>", S::Unreadable},
        {"bytes that are no UTF-8", "{\"Deposit\":{\"Id\":\"9\xff\"}}", S::Unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        // A body with room past its end and one over bytes it does not own, as the reader is
        // handed either.
        QByteArray roomy = c.Body;
        roomy.reserve(c.Body.size() + 256);
        const QByteArray tight = QByteArray::fromRawData(c.Body.constData(), c.Body.size());
        EXPECT_STREQ(Name(QBOAnswerShows(roomy, QLatin1String("Deposit"))), Name(c.Shows));
        EXPECT_STREQ(Name(QBOAnswerShows(tight, QLatin1String("Deposit"))), Name(c.Shows));
    }
}
