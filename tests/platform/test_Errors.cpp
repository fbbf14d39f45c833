/*
 * Checks how errors become text, and how a broken check or a swallowed error is logged while the
 * program goes on. The text tests throw values of several types and read them either inside the
 * handler or later from a kept exception pointer. The logging tests route Qt's messages into one
 * shared list for the length of a scope and compare its lines. That list belongs to the whole
 * process, so it is emptied whenever a capture starts.
 */
#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

QStringList gLog;

// Keeps the text alone; the message type is dropped, so these tests say nothing about severity.
void Record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    gLog << message;
}

struct TLogCapture {
    // The member initialiser runs before the constructor's body, so the handler is in place first
    // and the log is emptied after it.
    QtMessageHandler Previous = qInstallMessageHandler(Record);
    TLogCapture() { gLog.clear(); }
    ~TLogCapture() { qInstallMessageHandler(Previous); }
};

// An odd value breaks the check, which logs and then runs its second argument: 8 gives 4, 7 gives
// -1.
int Halved(int value)
{
    TAVREL_CHECK(value % 2 == 0, return -1);
    return value / 2;
}

} // namespace

TEST(Errors, TheTextOfTheErrorBeingHandled)
{
    const auto textOf = [](auto &&raise) {
        try {
            raise();
        } catch (...) {
            // Read inside the handler, because the error stops being the current one once the
            // catch block is left.
            return CurrentErrorMessage();
        }
        return QString();
    };
    EXPECT_EQ(textOf([] { throw EDatabaseError(QStringLiteral("Zählerstand fehlt")); }), QStringLiteral("Zählerstand fehlt"));
    EXPECT_EQ(textOf([] { throw std::runtime_error("disk full"); }), QStringLiteral("disk full"));
    EXPECT_EQ(textOf([] { throw 42; }), QStringLiteral("an error of an unknown kind"));
    EXPECT_EQ(ErrorMessage(EInvalidOperation(QStringLiteral("hidden window"))), QStringLiteral("hidden window"));

    // An error kept for later reads the same, and no error reads as nothing.
    const auto kept = [](auto &&raise) {
        try {
            raise();
        } catch (...) {
            // The pointer keeps the error alive after the handler ends, so its text can be read
            // outside any catch block.
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    EXPECT_EQ(ErrorMessage(kept([] { throw EDatabaseError(QStringLiteral("699: Zählerstand")); })), QStringLiteral("699: Zählerstand"));
    EXPECT_EQ(ErrorMessage(kept([] { throw 42; })), QStringLiteral("an error of an unknown kind"));
    // A null pointer gives empty text, unlike CurrentErrorMessage, which gives "no error" when
    // nothing is being handled.
    EXPECT_EQ(ErrorMessage(std::exception_ptr()), QString());
}

TEST(Errors, ABrokenCheckIsLoggedAndRecovers)
{
    TLogCapture capture;
    EXPECT_EQ(Halved(8), 4);
    EXPECT_TRUE(gLog.isEmpty());

    EXPECT_EQ(Halved(7), -1);
    // Stops the test here on an empty log, since front() needs an element.
    ASSERT_EQ(gLog.size(), 1);
    EXPECT_TRUE(gLog.front().contains(QStringLiteral("test_Errors.cpp")));
    // The log quotes the condition as it is spelled in Halved, so rewording it there changes this
    // text too.
    EXPECT_TRUE(gLog.front().endsWith(QStringLiteral("the check \"value % 2 == 0\" failed"))) << gLog.front().toStdString();
}

// Called where nothing is being handled (a fallback path that is no catch block), the log names the
// broken check and the place, and the program goes on: a rethrow there would end it.
TEST(Errors, ASwallowedErrorWithNoErrorBeingHandledIsALineNotAnEnd)
{
    TLogCapture capture;
    LogSwallowed("uPostingGuard: the loaded task did not take the claim");
    ASSERT_EQ(gLog.size(), 2);
    EXPECT_TRUE(gLog.at(0).endsWith(QStringLiteral("the check \"std::current_exception()\" failed"))) << gLog.at(0).toStdString();
    EXPECT_EQ(QStringLiteral("uPostingGuard: the loaded task did not take the claim: nothing was caught (ignored)"), gLog.at(1));
    EXPECT_EQ(QStringLiteral("no error"), CurrentErrorMessage());

    gLog.clear();
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        LogSwallowed("uWorkState: save");
    }
    // With an error in hand the check holds, so one line is logged instead of two: the context,
    // the error's text and "(ignored)".
    EXPECT_EQ(QStringList{QStringLiteral("uWorkState: save: disk full (ignored)")}, gLog);
}
