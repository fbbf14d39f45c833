// The firm's check phrases: reading the service's rows, the cache file and the refresh wait.

#include "rules/uCheckWords.h"

#include "platform/uClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Exercises the process-wide list of check phrases through a fixture that resets it before and
// after each test and gives each test its own temporary folder and a clock moved by hand. Rows
// arrive as JSON text from the cache file or from a source function, ParseCheckWords turns them
// into the list, and FindCheckWord and HasCheckWord search bank descriptions for its phrases. The
// list, the refresh wait and the one-time read of the cache outlive a single call, so the order of
// calls inside a test matters. The fixture shares its name with the function that returns the
// list, which is why the tests write ::CheckWords.
class CheckWords : public ::testing::Test
{
protected:
    void SetUp() override { ResetCheckWordsForTests(); }
    void TearDown() override { ResetCheckWordsForTests(); }

    // The name must equal the one the module appends to its data folder; HooksOfTheDataModule
    // compares the two paths.
    QString CachePath() const { return FDir.filePath(QStringLiteral("check_words.json")); }

    // A file that cannot be opened reads as an empty string, so a missing cache shows up as a
    // failed comparison.
    static QString ReadFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static void WriteFile(const QString &path, const QString &text)
    {
        QFile file(path);
        // A failed ASSERT_TRUE leaves only this helper, not the calling test. The file is closed
        // at the end of the scope, so the text is on disk before the next call reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Removed together with the fixture, so a cache written by one test cannot fill the list of
    // the next.
    QTemporaryDir FDir;
    TTestClockScope FClock;
};

TEST_F(CheckWords, ParseKeepsActiveRowsWithRealPhrases)
{
    // Field names match in any case, and a row without ACTIVE, or with null there, counts as
    // active. CHECK, checks and CK are switched on in three different ways and still dropped, so
    // it is the phrase itself that rules them out.
    const QString json = QStringLiteral(R"([
        {"PHRASE": "check image fee", "ACTIVE": true},
        {"phrase": "Returned Check Item"},
        {"PHRASE": "CHECK", "ACTIVE": 1},
        {"PHRASE": " checks ", "ACTIVE": "1"},
        {"PHRASE": "CK", "ACTIVE": "true"},
        {"PHRASE": "OLD PHRASE", "ACTIVE": 0},
        {"PHRASE": "OFF PHRASE", "ACTIVE": false},
        {"PHRASE": "NULL ACTIVE", "ACTIVE": null},
        {"PHRASE": "TEXT ACTIVE", "Active": "TRUE"},
        {"PHRASE": "NO", "ACTIVE": "no"},
        {"PHRASE": null},
        {"ACTIVE": true},
        "not a row",
        {"PHRASE": "   "}
    ])");
    ASSERT_TRUE(ParseCheckWords(json));
    // The kept phrases are upper-cased and stay in the order of their rows.
    EXPECT_EQ(::CheckWords(), QStringList({QStringLiteral("CHECK IMAGE FEE"),
                                           QStringLiteral("RETURNED CHECK ITEM"),
                                           QStringLiteral("NULL ACTIVE"),
                                           QStringLiteral("TEXT ACTIVE")}));
}

TEST_F(CheckWords, TextThatIsNoArrayChangesNothing)
{
    // A list set beforehand shows whether a refused text wrongly clears it. The first text below
    // is valid JSON but an object, and is refused like text that does not parse.
    SetCheckWords({QStringLiteral("CHECK IMAGE FEE")});
    EXPECT_FALSE(ParseCheckWords(QStringLiteral(R"({"error":"forbidden"})")));
    EXPECT_FALSE(ParseCheckWords(QStringLiteral("not json")));
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("CHECK IMAGE FEE")});
    // An empty array is a real answer: no phrases.
    EXPECT_TRUE(ParseCheckWords(QStringLiteral("[]")));
    EXPECT_TRUE(::CheckWords().isEmpty());
}

TEST_F(CheckWords, FindCheckWord)
{
    SetCheckWords({QStringLiteral("CHECK IMAGE FEE"), QStringLiteral("CHECK PRINTING")});
    struct TCase { const char *Desc; const char *Phrase; };
    const TCase cases[] = {
        {"CHECK IMAGE FEE 12/03", "CHECK IMAGE FEE"},
        {"check image fee 12/03", "CHECK IMAGE FEE"},
        {"CHECK  IMAGE   FEE", "CHECK IMAGE FEE"},          // blank runs collapse
        {"(DB) CHECK***IMAGE FEE", "CHECK IMAGE FEE"},     // marks removed, *** as a blank
        {"DELUXE CHECK PRINTING", "CHECK PRINTING"},
        {"CHECK 1042", ""},
    };
    for (const TCase &c : cases) {
        // New for each case: a phrase left from the case before would spoil the check that a
        // failed search gives an empty one.
        QString phrase;
        // An empty expected phrase stands for no match. CHECK 1042 is such a case: it holds the
        // word CHECK but neither stored phrase.
        const bool expected = *c.Phrase != '\0';
        EXPECT_EQ(FindCheckWord(QString::fromLatin1(c.Desc), phrase), expected) << c.Desc;
        EXPECT_EQ(phrase, QString::fromLatin1(c.Phrase)) << c.Desc;
        EXPECT_EQ(HasCheckWord(QString::fromLatin1(c.Desc)), expected) << c.Desc;
    }
}

TEST_F(CheckWords, RefreshWaitsTwentySecondsUnlessForced)
{
    int calls = 0;
    const TCheckWordsSource source = [&] {
        ++calls;
        return QStringLiteral(R"([{"PHRASE":"CHECK IMAGE FEE"}])");
    };
    LoadCheckWords(CachePath(), source, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("CHECK IMAGE FEE")});
    EXPECT_EQ(ReadFile(CachePath()), source());   // the text exactly as received
    // The comparison above called source itself and raised the counter to 2, so it is set back
    // before the wait is measured.
    calls = 1;

    // One millisecond short of the wait: the plain load must not ask the service, while the forced
    // one does.
    FClock.Clock().Advance(19999);
    LoadCheckWords(CachePath(), source, false);
    EXPECT_EQ(calls, 1);
    LoadCheckWords(CachePath(), source, true);
    EXPECT_EQ(calls, 2);
    // Counted from the forced load, exactly 20000 ms have passed, and a plain load asks again.
    FClock.Clock().Advance(20000);
    LoadCheckWords(CachePath(), source, false);
    EXPECT_EQ(calls, 3);
}

TEST_F(CheckWords, FailedCallWaitsTooButAnErrorBodyDoesNot)
{
    SetCheckWords({QStringLiteral("KEPT PHRASE")});
    int calls = 0;
    // The return type is spelled out because a lambda that only throws would otherwise return void
    // and could not serve as a source of text.
    const TCheckWordsSource failing = [&]() -> QString {
        ++calls;
        throw std::runtime_error("cannot reach the service");
    };
    LoadCheckWords(CachePath(), failing, false);
    LoadCheckWords(CachePath(), failing, false);
    EXPECT_EQ(calls, 1);                                  // the wait applies to failures
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("KEPT PHRASE")});

    // Ends the wait that the failed call began; without the reset neither load below would reach
    // errorBody.
    ResetCheckWordsForTests();
    SetCheckWords({QStringLiteral("KEPT PHRASE")});
    calls = 0;
    const TCheckWordsSource errorBody = [&] {
        ++calls;
        return QStringLiteral(R"({"error":"bad key"})");
    };
    LoadCheckWords(CachePath(), errorBody, false);
    LoadCheckWords(CachePath(), errorBody, false);
    EXPECT_EQ(calls, 2);                                  // no wait after an unreadable answer
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("KEPT PHRASE")});
    EXPECT_FALSE(QFile::exists(CachePath()));            // and no cache written
}

TEST_F(CheckWords, CacheFillsTheListWithoutNetwork)
{
    WriteFile(CachePath(), QStringLiteral(R"([{"PHRASE":"CHECK IMAGE FEE","ACTIVE":1}])"));
    const TCheckWordsSource offline = []() -> QString { throw std::runtime_error("offline"); };
    // Forced, so no wait can hide the attempt. The source throws, which leaves the cache file as
    // the only place the phrase can come from.
    LoadCheckWords(CachePath(), offline, true);
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("CHECK IMAGE FEE")});
    // The cache is read once per process: a later refresh does not go back to it.
    WriteFile(CachePath(), QStringLiteral(R"([{"PHRASE":"OTHER PHRASE"}])"));
    LoadCheckWords(CachePath(), offline, true);
    EXPECT_EQ(::CheckWords(), QStringList{QStringLiteral("CHECK IMAGE FEE")});
}

TEST_F(CheckWords, HooksOfTheDataModule)
{
    // No data folder means no cache path. This relies on the reset in SetUp, since the folder is
    // process-wide.
    EXPECT_TRUE(CheckWordsCacheFile().isEmpty());
    SetCheckWordsDataDir(FDir.path());
    EXPECT_EQ(CheckWordsCacheFile(), CachePath());
    SetCheckWordsSource([] { return QStringLiteral(R"([{"PHRASE":"CHECK ORDER CHARGE"}])"); });
    // Takes neither a path nor a source: it works with the folder and the source set above, so
    // both must be set first.
    RefreshCheckWords(true);
    EXPECT_TRUE(HasCheckWord(QStringLiteral("CHECK ORDER CHARGE 55")));
    EXPECT_TRUE(QFile::exists(CachePath()));
}

} // namespace
