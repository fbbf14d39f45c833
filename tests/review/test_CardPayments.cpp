// Card payments and refund suggestions: the recogniser's word lists, the payee word, the card
// account's four-digit suggestion, refunds suggested from rules and from purchases of the same payee,
// and a payment removed and brought back with the task row's totals (PDF and CSV statements).

#include "../rules/RuleTables.h"
#include "ReviewFixture.h"

#include "review/uCardPayments.h"
#include "review/uRuleCheck.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "rules/uCheckWords.h"
#include "rules/uRuleEngine.h"

#include <gtest/gtest.h>

namespace {

// Amounts go in as text through Currency::FromText, the same parser that later reads DEBITS_TOTAL
// back, so "320.00" in the task row and Money("320") compare as equal values.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// The sign decides together with the words. A negative amount is money out on a bank statement and
// money in on a card statement, and both can be a payment: PAYMENT - THANK YOU on a card is one at
// -500 and a charge at 500. An amount of zero is none, even with a bank's or issuer's words.
TEST(CardPayments, Recogniser)
{
    // The word lists outlive a single test, so each test that depends on them starts by resetting
    // them; otherwise the result could hang on the order of the tests.
    ResetCheckWordsForTests();
    const struct
    {
        const char *Desc;
        bool Card;
        const char *Amount;
        bool Payment;
    } cases[] = {
        {"CHASE CREDIT CARD PAYMENT THANK YOU", false, "-300", true},   // bank + card mark, THANK YOU blocks the card word
        {"AMEX EPAYMENT ACH PMT", false, "-120", true},                  // issuer
        {"AMEX EPAYMENT ACH PMT", false, "120", false},                  // money in on a bank statement
        {"PAYMENT - THANK YOU", true, "-500", true},                     // card statement, money in
        {"REFUND PAYMENT", true, "-20", false},
        {"PAYMENT - THANK YOU", true, "500", false},                     // a charge
        {"AUTO LOAN PAYMENT", false, "-250", false},
        {"ONLINE TRANSFER TO SAVINGS", false, "-100", false},            // no payment word
        {"VISA PAYMENT", false, "0", false},
        {"CAPITAL ONE MOBILE PYMT", false, "-75", true},
    };
    // EXPECT lets the remaining cases run after a failure. Two descriptions occur twice with
    // opposite signs, so the printed description has to be read together with the expected value
    // to find the row.
    for (const auto &c : cases)
        EXPECT_EQ(IsCardPaymentLine(QString::fromLatin1(c.Desc), c.Card, Money(c.Amount)), c.Payment) << c.Desc;
}

// Follows one description through the helpers: CardAccountSuggestion finds the digits and the
// account, and CardRuleWords then needs those same digits to know where to cut the text.
TEST(CardPayments, WordsAndSuggestion)
{
    // The result keeps one blank at each end and one between words, so a whole word can be
    // searched for with its blanks even at the start or end of the line.
    EXPECT_EQ(NormalisePayDesc(QStringLiteral("Payment - Thank you!")), QStringLiteral(" PAYMENT THANK YOU "));
    // A description with nothing but punctuation collapses to a single blank, not to an empty
    // string.
    EXPECT_EQ(NormalisePayDesc(QStringLiteral("--")), QStringLiteral(" "));
    // POS, PURCHASE and the number 1234 are passed over, which leaves STARBUCKS as the first word
    // that says who was paid. In the next case nothing is left after POS, 12 and AB, and the
    // result is empty.
    EXPECT_EQ(FirstPayeeWord(QStringLiteral("POS PURCHASE 1234 STARBUCKS #55")), QStringLiteral("STARBUCKS"));
    EXPECT_EQ(FirstPayeeWord(QStringLiteral("POS 12 AB")), QString());

    // The first list holds all the accounts, the second just the card accounts; Operating is in
    // the first alone and must not be offered for a card payment.
    const QStringList names{QStringLiteral("Amex 1008"), QStringLiteral("Operating"), QStringLiteral("Visa 4321")};
    const QStringList cards{QStringLiteral("Amex 1008"), QStringLiteral("Visa 4321")};
    // An output of CardAccountSuggestion, reused by the calls below, so each check of it belongs
    // to the call just before.
    QString digits;
    // Holds two groups of digits. The group 4321 ends the name Visa 4321, while the longer
    // reference 20260115 must not be taken for a card number.
    const QString desc = QStringLiteral("PAYMENT TO CARD 4321 REF 20260115");
    EXPECT_EQ(CardAccountSuggestion(desc, names, cards, digits), QStringLiteral("Visa 4321"));
    EXPECT_EQ(digits, QStringLiteral("4321"));
    // The words stop after the card's digits. Keeping REF 20260115 would tie a rule to this one
    // payment, since the reference differs next time.
    EXPECT_EQ(CardRuleWords(desc, digits), QStringLiteral("PAYMENT TO CARD 4321"));
    // No group names an account: the last group stays the digits, a sole card account is suggested.
    EXPECT_EQ(CardAccountSuggestion(QStringLiteral("CARD PMT 7777"), names, {QStringLiteral("Amex 1008")}, digits),
              QStringLiteral("Amex 1008"));
    EXPECT_EQ(digits, QStringLiteral("7777"));
    // Without digits there is nothing to match, and with two card accounts there is no sole one to
    // fall back on, so nothing is suggested.
    EXPECT_EQ(CardAccountSuggestion(QStringLiteral("CARD PMT"), names, cards, digits), QString());
    EXPECT_EQ(CardRuleWords(QStringLiteral(" CARD PMT "), QString()), QStringLiteral("CARD PMT"));
}

TEST(CardPayments, RefundSuggestions)
{
    // The pinned locale is shared state, undone by the Reset at the end. The checks in between are
    // all EXPECT, so a failed one does not skip that Reset.
    TLocaleService::PinForTests(TPinnedLocale::US);
    ResetCheckWordsForTests();
    TRuleSet rules;
    // A rule of the debit side, the side of purchases, although the line it must help is a refund.
    // The table stays owned here; the rule set gets a plain pointer to load from.
    const auto debit = KeywordTable(TRuleSide::rsDebit, {{3, QStringLiteral("HOME DEPOT"), QStringLiteral("Repairs")}});
    rules.LoadKeyword(TRuleSide::rsDebit, debit.get());
    const QString none = NoRuleYetText();
    // On this card statement k2 is the single purchase (12, already in Meals), and the negative
    // rows are money in. HOME DEPOT has a rule but no purchase, STARBUCKS a purchase but no rule,
    // so k1 and k3 each prove one source of suggestions.
    const QList<TPayRow> rows{
        {QStringLiteral("k1"), QStringLiteral("HOME DEPOT RETURN"), Money("-40"), none, true, {}},
        {QStringLiteral("k2"), QStringLiteral("STARBUCKS 55"), Money("12"), QStringLiteral("Meals"), false, {}},
        {QStringLiteral("k3"), QStringLiteral("STARBUCKS REFUND"), Money("-3"), none, true, {}},
        {QStringLiteral("k4"), QStringLiteral("PAYMENT THANK YOU"), Money("-500"), none, true, {}},
        {QStringLiteral("k5"), QStringLiteral("ACME CREDIT"), Money("-9"), none, true, {}},
        {QStringLiteral("k6"), QStringLiteral("STARBUCKS GIFT"), Money("-5"), none, true, {}},
    };
    const QSet<QString> cardPay = FindCardPayments(rows, true);
    EXPECT_EQ(cardPay, QSet<QString>{QStringLiteral("k4")});
    // k4 is kept out by the card payment set and k6 by the last set. k6 is built like k3, with the
    // same payee and no rule yet, so without that set it would be offered Meals too.
    const TRefundSuggestions s = FindRefundSuggestions(rows, &rules, true, false, QString(), cardPay,
                                                       {QStringLiteral("k6")});
    EXPECT_EQ(s.Suggest.value(QStringLiteral("k1")), QStringLiteral("Repairs"));
    EXPECT_EQ(s.Why.value(QStringLiteral("k1")), QStringLiteral("The rule HOME DEPOT sends the purchases there."));
    EXPECT_EQ(s.Suggest.value(QStringLiteral("k3")), QStringLiteral("Meals"));
    EXPECT_EQ(s.Why.value(QStringLiteral("k3")), QStringLiteral("A purchase from STARBUCKS in this statement goes there."));
    EXPECT_FALSE(s.Suggest.contains(QStringLiteral("k4"))) << "a card payment";
    EXPECT_FALSE(s.Suggest.contains(QStringLiteral("k5"))) << "nothing to go by";
    EXPECT_FALSE(s.Suggest.contains(QStringLiteral("k6"))) << "a chosen account";
    // A bank statement, or a journal client: no suggestions.
    EXPECT_TRUE(FindRefundSuggestions(rows, &rules, false, false, QString(), {}, {}).Suggest.isEmpty());
    EXPECT_TRUE(FindRefundSuggestions(rows, &rules, true, true, QString(), {}, {}).Suggest.isEmpty());
    // The rows normalised beforehand, as the review passes them, give the same marks and suggestions.
    QList<TPayRow> normalised = rows;
    NormalisePayRows(normalised);
    EXPECT_EQ(FindCardPayments(normalised, true), cardPay);
    EXPECT_EQ(FindRefundSuggestions(normalised, &rules, true, false, QString(), cardPay, {QStringLiteral("k6")}).Suggest,
              s.Suggest);
    TLocaleService::Reset();
}

// Two lines of money out, 20 and 300, which agree with the 320.00 and the count of 2 in the row
// that Task builds.
std::unique_ptr<TMemTable> Lines()
{
    std::unique_ptr<TMemTable> t = MakeLinesTable();
    for (const auto &[desc, total] : {std::pair{"SHELL", "-20"}, std::pair{"CHASE CARD PAYMENT", "-300"}}) {
        t->Append();
        t->FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("01/05"));
        t->FieldByName(QStringLiteral("Description")).SetAsString(QString::fromLatin1(desc));
        t->FieldByName(QStringLiteral("Total")).SetAsCurrency(Money(total));
        t->Post();
    }
    return t;
}

// All the fields are text, the totals included, which is what lets the end of RemoveAndUndo put
// "n/a" in the count.
std::unique_ptr<TMemTable> Task(const char *csv)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("DEBITS_TOTAL"), ftString, 20);
    t->AddField(QStringLiteral("DEBITS"), ftString, 10);
    t->AddField(QStringLiteral("CSV"), ftString, 2);
    t->CreateDataSet();
    t->Append();
    t->FieldByName(QStringLiteral("DEBITS_TOTAL")).SetAsString(QStringLiteral("320.00"));   // the printed debits, as a magnitude
    t->FieldByName(QStringLiteral("DEBITS")).SetAsString(QStringLiteral("2"));
    t->FieldByName(QStringLiteral("CSV")).SetAsString(QString::fromLatin1(csv));
    t->Post();
    return t;
}

// Removing the 300 payment takes DEBITS_TOTAL from 320 to 20 for both kinds of statement. Only for
// a PDF does the count go from 2 to 1 and the adjustment to -300; for a CSV both stay as they
// were. Undo must bring back every value in either case.
TEST(CardPayments, RemoveAndUndo)
{
    for (const char *csv : {"0", "1"}) {
        const bool pdf = QLatin1String(csv) == QLatin1String("0");
        auto lines = Lines();
        auto task = Task(csv);
        Currency adj;
        // The removal gets no key and works on the current line, so the cursor must stand on the
        // payment first. ASSERT stops here if it is not found, before another line is removed.
        ASSERT_TRUE(lines->Locate(QStringLiteral("Description"), QStringLiteral("CHASE CARD PAYMENT")));
        const TCardPayRemoval r = CardPayRemoveLine(*lines, *task, adj);
        EXPECT_EQ(lines->RecordCount(), 1);
        EXPECT_EQ(Currency::FromText(task->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsString()), Money("20")) << csv;
        EXPECT_EQ(task->FieldByName(QStringLiteral("DEBITS")).AsString(), pdf ? QStringLiteral("1") : QStringLiteral("2"));
        EXPECT_EQ(adj, pdf ? Money("-300") : Currency());

        // Undo needs the removal record and the same adjustment variable: the record brings the
        // line back, and -300 in the adjustment returns to zero.
        CardPayUndoLine(*lines, *task, r, adj);
        EXPECT_EQ(lines->RecordCount(), 2);
        // Also moves the cursor to the restored line, which the check of Total below reads.
        EXPECT_TRUE(lines->Locate(QStringLiteral("Description"), QStringLiteral("CHASE CARD PAYMENT")));
        EXPECT_EQ(lines->FieldByName(QStringLiteral("Total")).AsCurrency(), Money("-300"));
        EXPECT_EQ(Currency::FromText(task->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsString()), Money("320"));
        EXPECT_EQ(task->FieldByName(QStringLiteral("DEBITS")).AsString(), QStringLiteral("2"));
        EXPECT_EQ(adj, Currency());
    }
    // The count never goes below 0, and a count that is no number stays as it is.
    auto task = Task("0");
    // One edit stays open until the Post at the end, so CardPayCountBy is tried on a row that is
    // already being edited.
    task->Edit();
    task->FieldByName(QStringLiteral("DEBITS")).SetAsString(QStringLiteral("0"));
    CardPayCountBy(*task, -1);
    EXPECT_EQ(task->FieldByName(QStringLiteral("DEBITS")).AsString(), QStringLiteral("0"));
    task->FieldByName(QStringLiteral("DEBITS")).SetAsString(QStringLiteral("n/a"));
    CardPayCountBy(*task, -1);
    EXPECT_EQ(task->FieldByName(QStringLiteral("DEBITS")).AsString(), QStringLiteral("n/a"));
    task->Post();
}

}   // namespace
