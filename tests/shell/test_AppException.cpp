// The program's exception handler: the order of its branches, the throttles of its cards, what
// reaches it (event handlers, queued calls, the data module) and, against the stand-ins, the log
// row and card of a QuickBooks error raised by a click, of a stopped service and of a wrong key.
#include "shell/uAppException.h"
#include "app/uProgramWiring.h"
#include "services/uTavrelApplication.h"
#include "services/uThrowTrace.h"

#include "StandinProcess.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "data/uDataHooks.h"
#include "bridge/uServerLog.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardTracking.h"
#include "platform/uQBDiagnosis.h"

#include "Artifacts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

QString ArtifactPath(const QString &name)
{
    return ArtifactPng(QStringLiteral("errorcards"), name);
}

// Builds a description by hand, so classification and throttling can be tested without a throw.
// The flags and the HTTP status keep their defaults, and a case that needs one sets it afterwards.
TAppExceptionInfo Info(const QString &cls, const QString &message, const QString &address = {})
{
    TAppExceptionInfo info;
    info.Class = cls;
    info.Message = message;
    info.Address = address;
    return info;
}

// Records the keys of the cards shown (answered at once, after a picture of each new key).
class CardLog
{
public:
    CardLog()
    {
        // The hook holds this object's address, so the object must stay where it is while the hook
        // is set, and the destructor has to take the hook away.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            // Looked up before the key is appended below; the other way round, no card would count
            // as new. A card without a key is pictured under the name "card".
            if (!Keys.contains(card.Key))
                RenderWidgetToPng(card.Window, ArtifactPath(card.Key.isEmpty() ? QStringLiteral("card") : card.Key));
            Keys << card.Key;
            return 1;
        });
    }
    ~CardLog() { SetCardAnswerHook(nullptr); }
    QStringList Keys;
};

// Each case starts from a handler that has shown no card, an empty activity queue, no service to
// log to and no card tracking (a program start installs the Activity window's; the cases count the
// handler's own events), and leaves the handlers it wires and the tracking as it found them.
class AppExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The throttles, the activity queue and the bridge live outside the fixture. Without these
        // resets, a card shown in one test could silence the card the next test expects.
        ResetAppExceptionThrottles();
        ResetActivityForTests();
        ResetBridgeForTests();
        ResetServerLogForTests();
        SetQBDiagnosis(nullptr, nullptr);
        SetCardActivity(nullptr);
    }
    void TearDown() override
    {
        // WireShell and WireQuickBooks in some tests install handlers that outlive the test body,
        // so they are taken out here for tests, wired or not.
        SetApplicationExceptionHandler(nullptr);
        SetMainThreadErrorHandler(nullptr);
        SetCardActivity(CardTracking);
        ResetBridgeForTests();
        ResetServerLogForTests();
        ResetActivityForTests();
    }
    // The tests pass the throttle periods by advancing this clock, in milliseconds, so ten minutes
    // cost no waiting.
    TTestClockScope Clock;
    CardLog Cards;
    // Read while the fixture is constructed, which is before SetUp switches the tracking off.
    // Reading it any later would save the null and TearDown would restore nothing. The pointer is
    // borrowed, not owned.
    ICardActivity *const CardTracking = CardActivity();
};

// Kept out of line so that this throw has a code address of its own. The two functions throw the
// same class, and the describe test tells them apart by address.
[[noreturn]] __attribute__((noinline)) void ThrowFromFirstPlace()
{
    throw std::runtime_error("first place");
}

[[noreturn]] __attribute__((noinline)) void ThrowFromSecondPlace()
{
    throw std::runtime_error("second place");
}

// The activity events queued so far (taken from the queue), and their text for a failure message.
std::vector<TActRec> TakeEvents()
{
    std::vector<TActRec> events;
    int dropped = 0;
    // The lock is held across the take. Taking empties the queue, so a second call returns only
    // what was queued in between; the dropped count is required by the call and not used here.
    const std::lock_guard<std::mutex> lock(ActQueueLock());
    ActTakeQueueLocked(events, dropped);
    return events;
}

std::string EventsText(const std::vector<TActRec> &events)
{
    std::string text;
    for (const TActRec &e : events)
        text += (e.Cat + QLatin1Char(' ') + e.Act + QLatin1Char(' ') + e.Target + QLatin1Char(' ') + e.Details)
                    .toStdString() +
                "\n";
    return text;
}

// Takes a plain function pointer, so only functions and lambdas without captures fit. The
// exception is described inside the catch block, while it is still the current one. A thrower that
// returns normally yields an empty description, which fails the caller's checks.
TAppExceptionInfo Caught(void (*thrower)())
{
    try {
        thrower();
    } catch (...) {
        return DescribeException(std::current_exception());
    }
    return {};
}

} // namespace

TEST(AppExceptionOrder, FirstBranchThatAppliesWins)
{
    TAppExceptionInfo focus = Info(QStringLiteral("EInvalidOperation"),
                                   QStringLiteral("Cannot focus a disabled or invisible window"));
    focus.InvalidOperation = true;
    TAppExceptionInfo transport = Info(QStringLiteral("EBridgeTransport"), QStringLiteral("Couldn't connect"));
    transport.Transport = true;
    TAppExceptionInfo focusOther = focus;
    focusOther.InvalidOperation = false;   // the same text from another class is unexpected
    struct TCase
    {
        TAppExceptionInfo Info;
        TAppExceptionKind Kind;
    };
    // Each row pins a rule or an order. "610: and 611:" carries both codes and must come out as
    // access denied, so 611 is decided before 610. The lower-case class name
    // "enethttpclientexception" still counts as network, while "error receiving data", without the
    // capital and the code of the row above it, is unexpected.
    const TCase cases[] = {
        {Info(QStringLiteral("EiqbCompany"), QStringLiteral("611: access denied")), TAppExceptionKind::QBAccessDenied},
        {Info(QStringLiteral("EiqbCompany"), QStringLiteral("610: and 611:")), TAppExceptionKind::QBAccessDenied},
        {Info(QStringLiteral("EiqbCompany"), QStringLiteral("600: Could not start QuickBooks.")),
         TAppExceptionKind::QBNotReady},
        {focus, TAppExceptionKind::Focus},
        {focusOther, TAppExceptionKind::Unexpected},
        {transport, TAppExceptionKind::Network},
        {Info(QStringLiteral("enethttpclientexception"), QStringLiteral("x")), TAppExceptionKind::Network},
        {Info(QStringLiteral("EDKMTransport"), QStringLiteral("The statement could not be downloaded from Dokimo: x")),
         TAppExceptionKind::Network},
        {Info(QStringLiteral("Exception"), QStringLiteral("Error receiving data (12030)")), TAppExceptionKind::Network},
        {Info(QStringLiteral("Exception"), QStringLiteral("error receiving data")), TAppExceptionKind::Unexpected},
        {Info(QStringLiteral("EDatabaseError"), QStringLiteral("Field 'X' not found")), TAppExceptionKind::Unexpected},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(int(ClassifyException(c.Info)), int(c.Kind)) << c.Info.Message.toStdString();

    // Any one sign is enough: status 401 counts although the message says "Forbidden", and a text
    // counts without a status, in capitals too. The number in a text has to stand by itself:
    // "(401)" matches, "4010" does not.
    TAppExceptionInfo http = Info(QStringLiteral("EBridgeHTTP"), QStringLiteral("Forbidden"));
    http.HttpStatus = 401;
    EXPECT_TRUE(IsNotConnectedError(http));
    EXPECT_TRUE(IsNotConnectedError(Info(QStringLiteral("E"), QStringLiteral("HTTP/1.1 UNAUTHORIZED"))));
    EXPECT_TRUE(IsNotConnectedError(Info(QStringLiteral("E"), QStringLiteral("Invalid API key"))));
    EXPECT_TRUE(IsNotConnectedError(Info(QStringLiteral("E"), QStringLiteral("Server said (401)"))));
    EXPECT_FALSE(IsNotConnectedError(Info(QStringLiteral("E"), QStringLiteral("Server said 4010"))));
}

TEST(AppExceptionDescribe, ClassMessageAndTheThrowsOwnPlace)
{
    // The same function is caught twice and another one once: equal addresses for one place and
    // different ones for two are what lets the handler recognise a repeat by its address.
    const TAppExceptionInfo first = Caught(ThrowFromFirstPlace);
    const TAppExceptionInfo again = Caught(ThrowFromFirstPlace);
    const TAppExceptionInfo second = Caught(ThrowFromSecondPlace);
    EXPECT_EQ(first.Class, QStringLiteral("std::runtime_error"));
    EXPECT_EQ(first.Message, QStringLiteral("first place"));
    // Address checks mean something only if the throws were traced, so the test stops here if they
    // were not.
    ASSERT_TRUE(ThrowTracesNoted());
    ASSERT_TRUE(first.Address.startsWith(QLatin1Char('$'))) << first.Stack.toStdString();
    EXPECT_TRUE(first.Stack.startsWith(first.Address));
    EXPECT_EQ(first.Address, again.Address);
    EXPECT_NE(first.Address, second.Address) << first.Stack.toStdString() << " | " << second.Stack.toStdString();

    // These cases check what is carried over from each type: the abort and transport flags and the
    // HTTP status. The thrown int at the end has no message and no std::exception base, yet its
    // type name is still found.
    const TAppExceptionInfo abort = Caught([] { Abort(); });
    EXPECT_TRUE(abort.Abort);
    const TAppExceptionInfo transport = Caught([] { throw EBridgeTransport(7, QStringLiteral("Couldn't connect")); });
    EXPECT_TRUE(transport.Transport);
    EXPECT_EQ(transport.Class, QStringLiteral("EBridgeTransport"));
    const TAppExceptionInfo http = Caught([] { throw EBridgeHTTP(401, QStringLiteral("Unauthorized"), QStringLiteral("{}")); });
    EXPECT_EQ(http.HttpStatus, 401);
    const TAppExceptionInfo other = Caught([] { throw 42; });
    EXPECT_EQ(other.Class, QStringLiteral("int"));
}

TEST_F(AppExceptionTest, NetworkCardAtMostOnceInTenMinutes)
{
    TAppExceptionInfo lost = Info(QStringLiteral("EBridgeTransport"), QStringLiteral("Timeout was reached"));
    lost.Transport = true;
    // The three calls come at minutes 0, 1 and 2, and the clock stands at 3 after the loop. Only
    // the first call shows a card.
    for (int i = 0; i < 3; ++i) {
        HandleAppException(lost);
        Clock.Clock().Advance(60000);
    }
    EXPECT_EQ(Cards.Keys, QStringList{QStringLiteral("service_connection")});
    // Moves the clock from minute 3 to minute 11. The card of minute 0 is then more than ten
    // minutes old, but the last silent failure, at minute 2, only nine. A second card therefore
    // proves that the period runs from the card shown and is not renewed by the failures kept
    // quiet.
    Clock.Clock().Advance(11 * 60000 - 3 * 60000);
    HandleAppException(lost);
    EXPECT_EQ(Cards.Keys.size(), 2);
    // Every one of them was recorded.
    const std::vector<TActRec> events = TakeEvents();
    // Three calls in the loop and one after it: the throttle holds back the card, not the record.
    ASSERT_EQ(events.size(), 4U) << EventsText(events);
    EXPECT_EQ(events[0].Cat, QStringLiteral("ERROR"));
    EXPECT_EQ(events[0].Act, QStringLiteral("exception"));
    EXPECT_EQ(events[0].Target, QStringLiteral("EBridgeTransport"));
    EXPECT_EQ(events[0].Result, QStringLiteral("fail"));
}

TEST_F(AppExceptionTest, SameUnexpectedErrorStaysQuietUntilItPauses)
{
    const TAppExceptionInfo steady = Info(QStringLiteral("std::logic_error"), QStringLiteral("oops"), QStringLiteral("$1A2B"));
    // The repeats run from second 0 to second 19, longer than the 15 seconds that bring the card
    // back further down. One card in all means that each quiet repeat renews the wait, so a
    // steadily failing timer does not reopen it.
    for (int i = 0; i < 20; ++i) {
        HandleAppException(steady);
        Clock.Clock().Advance(1000);
    }
    EXPECT_EQ(Cards.Keys.size(), 1);
    // Same class and message at another address, at second 20: the address decides, so this is a
    // new error and gets its card at once.
    HandleAppException(Info(QStringLiteral("std::logic_error"), QStringLiteral("oops"), QStringLiteral("$3C4D")));
    EXPECT_EQ(Cards.Keys.size(), 2);
    Clock.Clock().Advance(1000);
    // Second 21, just two seconds after this error was last seen. It shows because only the latest
    // place is remembered, and that was the other address.
    HandleAppException(steady);   // another place came between: the card shows again
    EXPECT_EQ(Cards.Keys.size(), 3);
    // From second 21 to 36 nothing fails, and this pause is long enough for the same error to show
    // again.
    Clock.Clock().Advance(15000);
    HandleAppException(steady);
    EXPECT_EQ(Cards.Keys.size(), 4);
    // Without an address, class and message stand for the place.
    HandleAppException(Info(QStringLiteral("E"), QStringLiteral("a")));
    // The repeat of "a" stays quiet and "b" is new, so these three calls add two cards to the four
    // before.
    HandleAppException(Info(QStringLiteral("E"), QStringLiteral("a")));
    HandleAppException(Info(QStringLiteral("E"), QStringLiteral("b")));
    EXPECT_EQ(Cards.Keys.size(), 6);
    EXPECT_EQ(Cards.Keys.last(), QStringLiteral("unexpected_error"));
}

TEST_F(AppExceptionTest, CardsByKind)
{
    TAppExceptionInfo http = Info(QStringLiteral("EBridgeHTTP"), QStringLiteral("Forbidden"), QStringLiteral("$10"));
    http.HttpStatus = 401;
    HandleAppException(http);
    // Recognised by its text alone, with no status. Its address differs from the one above, so it
    // cannot pass for a repeat of that error.
    HandleAppException(Info(QStringLiteral("E"), QStringLiteral("Unauthorized"), QStringLiteral("$11")));
    TAppExceptionInfo focus = Info(QStringLiteral("EInvalidOperation"),
                                   QStringLiteral("Cannot focus a disabled or invisible window"));
    focus.InvalidOperation = true;
    HandleAppException(focus);
    HandleAppException(Info(QStringLiteral("EiqbCompany"), QStringLiteral("611: access denied")));
    HandleAppException(Info(QStringLiteral("EiqbCompany"), QStringLiteral("610: no file is open")));
    TAppExceptionInfo abort;
    abort.Abort = true;
    HandleAppException(abort);
    // Six calls, four cards: the focus error and the abort show none. The empty string is the
    // access-denied card, which is shown without a key.
    EXPECT_EQ(Cards.Keys, (QStringList{QStringLiteral("not_connected"), QStringLiteral("not_connected"), QString(),
                                       QStringLiteral("qb_not_ready")}));
    const std::vector<TActRec> events = TakeEvents();
    // Five exceptions recorded (EAbort is not one), plus the diagnosis of the not-ready card.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const TActRec &e) { return e.Cat == QLatin1String("ERROR"); }),
              5)
        << EventsText(events);
}

TEST_F(AppExceptionTest, EventHandlersQueuedCallsAndTheDataModuleReachIt)
{
    WireShell();
    WireQuickBooks();
    // What notify does around a delivery: the handler gets the error, the event counts as unhandled.
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("in a click"); }));
    EXPECT_TRUE(DeliverGuarded([] { return true; }));
    // An abort also ends the delivery as unhandled but shows nothing, so the list below still
    // holds just the card of the first error.
    EXPECT_FALSE(DeliverGuarded([]() -> bool { Abort(); }));
    EXPECT_EQ(Cards.Keys, QStringList{QStringLiteral("unexpected_error")});

    Clock.Clock().Advance(20000);
    // The error is thrown only when the queue is drained on the next line. It has to end in the
    // main thread's error handler; if it left the drain, it would fail the test as an uncaught
    // exception.
    QueueOnMainThread(nullptr, [] { throw EDatabaseError(QStringLiteral("Queued call failed")); });
    DrainMainThreadQueueForTests();
    EXPECT_EQ(Cards.Keys.size(), 2);

    Clock.Clock().Advance(20000);
    // Checked before the call because the hook is there only once the wiring has set it. The error
    // is handed over as an exception pointer, so nothing is thrown on this path.
    ASSERT_TRUE(DataHooks().AppException);
    DataHooks().AppException(std::make_exception_ptr(EDatabaseError(QStringLiteral("Table failed to open"))));
    EXPECT_EQ(Cards.Keys.size(), 3);
}

// --- against the stand-ins -------------------------------------------------------------------------

namespace {

// The firm is registered with the service under this pair and the bridge signs in with the same
// one, so the two must stay equal. The wrong-key test below replaces the key to get a 401.
const QString kPartner = QStringLiteral("7301");
const QString kKey = QStringLiteral("exception-firm-key-4be1");

QJsonDocument Control(const StandinProcess &standin, const QByteArray &verb, const QString &path,
                      const QByteArray &body = {})
{
    THttpClient client;
    THttpRequest request;
    request.Verb = verb;
    request.Url = standin.baseUrl() + path;
    request.Body = body;
    request.Headers = {{"Content-Type", "application/json"}};
    // A reply that is empty or not JSON becomes a null document, which reads as an empty array or
    // object in the callers.
    return QJsonDocument::fromJson(client.Send(request).Body);
}

class AppExceptionStandins : public AppExceptionTest
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
        Qbd = new StandinProcess(QStringLiteral("tavrel-qbd"));
        // The second process is started only if the first one came up, and the firm is registered
        // only if both did. Nothing is reported here; the running checks in SetUp fail with the
        // process's own error text.
        if (Cloud->start() && Qbd->start())
            Control(*Cloud, "POST", QStringLiteral("/__test/firms"),
                    QStringLiteral(R"({"partner":"%1","key":"%2","name":"Exception firm"})").arg(kPartner, kKey).toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        delete Qbd;
        Cloud = nullptr;
        Qbd = nullptr;
    }
    void SetUp() override
    {
        // The base resets come first and the addresses and key after them, since a reset following
        // them would leave the bridge without a service.
        AppExceptionTest::SetUp();
        ASSERT_TRUE(Cloud->isRunning()) << Cloud->errorText().toStdString();
        ASSERT_TRUE(Qbd->isRunning()) << Qbd->errorText().toStdString();
        ResetBridgeForTests();
        ResetServerLogForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        // Remembered before it is replaced on the next line, so that TearDown can put it back.
        DesktopBefore = QBDesktopAddress();
        SetQBDesktopAddress(Qbd->baseUrl());
        Control(*Cloud, "POST", QStringLiteral("/__test/reset"));
        WireShell();
        WireQuickBooks();
        Button = std::make_unique<QPushButton>(QStringLiteral("Read company"));
        // The slot runs inside click() on the same thread, so an error thrown by Get travels back
        // through click() to whoever called it. The button needs no window on screen for that.
        QObject::connect(Button.get(), &QPushButton::clicked, Button.get(), [] {
            TiqbCompany company;
            company.SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
            company.Get();
        });
    }
    void TearDown() override
    {
        Control(*Qbd, "POST", QStringLiteral("/__test/qbd/state"),
                R"({"running":true,"busy":false,"access_denied":false})");
        SetQBDesktopAddress(DesktopBefore);
        AppExceptionTest::TearDown();
    }

    // A click whose work calls the kit: what escapes the handler takes notify's path.
    void ClickReadCompany()
    {
        // The result is ignored: the tests judge a click by the cards shown and the rows logged.
        DeliverGuarded([this] {
            Button->click();
            return true;
        });
    }

    QStringList LogCategories()
    {
        // Asked from the service itself, so a category listed here has really arrived there. Each
        // entry wraps the posted row in a "row" object.
        QStringList categories;
        for (const QJsonValue &row : Control(*Cloud, "GET", QStringLiteral("/__test/log")).array())
            categories << row.toObject().value(QStringLiteral("row")).toObject().value(QStringLiteral("category")).toString();
        return categories;
    }

    static StandinProcess *Cloud;
    static StandinProcess *Qbd;
    std::unique_ptr<QPushButton> Button;
    QString DesktopBefore;
};

StandinProcess *AppExceptionStandins::Cloud = nullptr;
StandinProcess *AppExceptionStandins::Qbd = nullptr;

} // namespace

TEST_F(AppExceptionStandins, QuickBooksErrorsFromAClickGetTheirCategoryAndCard)
{
    const struct
    {
        const char *State;
        const char *Category;
        const char *Card;
    } cases[] = {
        {R"({"running":false})", "QB_NOT_READY", "qb_not_ready"},
        {R"({"running":true,"busy":true})", "QB_NOT_READY", "qb_not_ready"},
        {R"({"running":true,"busy":false,"access_denied":true})", "QB_ACCESS_DENIED", ""},
    };
    // The states build on one another in the same process: the third one switches off the busy
    // flag set by the second, so that the denial is what the click meets. The clock is not
    // advanced between the cases, and yet both not-ready states must show their card.
    for (const auto &c : cases) {
        Control(*Qbd, "POST", QStringLiteral("/__test/qbd/state"), c.State);
        Cards.Keys.clear();
        ClickReadCompany();
        // A list holding one empty string is not an empty list: for access denied, this demands
        // exactly one card, shown without a key.
        EXPECT_EQ(Cards.Keys, QStringList{QString::fromUtf8(c.Card)}) << c.State;
        EXPECT_TRUE(LogCategories().contains(QString::fromUtf8(c.Category))) << c.State;
    }
}

TEST_F(AppExceptionStandins, StoppedServiceGivesNetworkAndOneCardAWrongKeyTheNotConnectedCard)
{
    // A wrong firm key: the service answers 401.
    SetBridgeApiKey(QStringLiteral("not-this-firm"));
    DeliverGuarded([] {
        BridgeGet(QStringLiteral("/v1/integrations"));
        return true;
    });
    EXPECT_EQ(Cards.Keys, QStringList{QStringLiteral("not_connected")});

    // The service stopped: nothing listens on its address any more.
    SetBridgeApiKey(kKey);
    // A named object, so it lasts to the end of the test. The cloud process itself keeps running;
    // only the bridge is pointed away from it, which leaves its log readable at the end.
    const RefusingAddress stopped;
    SetBridgeBaseURL(stopped.baseUrl());
    Cards.Keys.clear();
    // Failures at minutes 0, 1 and 2 fall within one ten-minute period, hence a single card for
    // three errors.
    for (int i = 0; i < 3; ++i) {
        DeliverGuarded([] {
            BridgeGet(QStringLiteral("/v1/integrations"));
            return true;
        });
        Clock.Clock().Advance(60000);
    }
    EXPECT_EQ(Cards.Keys, QStringList{QStringLiteral("service_connection")});
    // The NETWORK rows reach the service once it answers again (here: straight to its log).
    SetBridgeBaseURL(Cloud->baseUrl());
    // Minute 3 on the test clock, so the connection card is still held back; what counts here is
    // the row in the service's log.
    HandleAppException(std::make_exception_ptr(EBridgeTransport(7, QStringLiteral("Couldn't connect to server"))));
    EXPECT_TRUE(LogCategories().contains(QStringLiteral("NETWORK")));
}
