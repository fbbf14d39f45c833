// Row storage: every field kind keeps its value through a load, an edit, a cancel, a post and a
// clone; texts read from the table stay the caller's own whatever happens to the table; texts that
// the table shares, appends behind stored rows or compacts after many edits keep their values.
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <memory>

namespace {

struct TKindCase
{
    const char *Name;
    TFieldType Type;
    QVariant Loaded;
    QVariant Edited;
};

std::vector<TKindCase> KindCases()
{
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 0, 0, 250), QTimeZone(-4 * 3600));
    return {
        {"S", ftString, QStringLiteral("Meals and Entertainment"), QStringLiteral("")},
        {"WS", ftWideString, QStringLiteral("Caf\u00e9 \u00c9toile"), QStringLiteral("\u65e5\u672c")},
        {"SI", ftSmallint, -32768, 32767},
        {"I", ftInteger, 2147483647, -5},
        {"W", ftWord, 65535, 0},
        {"LI", ftLargeint, QVariant::fromValue<qint64>(9007199254740993LL), QVariant::fromValue<qint64>(-1)},
        {"AI", ftAutoInc, 7, 9},
        {"B", ftBoolean, true, false},
        {"F", ftFloat, 0.1, -2.5e300},
        {"SG", ftSingle, 1.5, -0.25},
        {"C", ftCurrency, QVariant::fromValue(Currency::FromRaw(12345678)), QVariant::fromValue(Currency::FromRaw(-1))},
        {"BCD", ftBCD, QStringLiteral("922337203685477.5807"), QStringLiteral("0.0001")},
        {"FMT", ftFMTBcd, QStringLiteral("-0.5"), QStringLiteral("100")},
        {"D", ftDate, QDate(1899, 12, 30), QDate(2038, 1, 19)},
        {"T", ftTime, QTime(23, 59, 59, 999), QTime(0, 0)},
        {"DT", ftDateTime, at, at.addDays(400)},
        {"TS", ftTimeStamp, at.toUTC(), at.toLocalTime().addMSecs(1)},
        {"M", ftMemo, QString(70000, QLatin1Char('m')), QStringLiteral("line 1\r\nline 2")},
        {"WM", ftWideMemo, QStringLiteral("\U0001F600 memo"), QVariant()},
        {"BL", ftBlob, QByteArray("\0\1\2\xff", 4), QByteArray(100000, '\x7f')},
        {"G", ftGraphic, QByteArray("GIF89a"), QByteArray("\x89PNG")},
        {"BY", ftBytes, QByteArray("x"), QByteArray("yz")},
        {"VB", ftVarBytes, QByteArray(300, 'v'), QByteArray("")},
    };
}

// Values compare as the field gives them back (the same instant for date-times, exact money).
void ExpectValue(const TMemTable &t, const TKindCase &c, const QVariant &expected, const char *step)
{
    TField &f = t.FieldByName(QString::fromLatin1(c.Name));
    SCOPED_TRACE(std::string(step) + " " + c.Name);
    if (!expected.isValid()) {
        EXPECT_TRUE(f.IsNull());
        return;
    }
    ASSERT_FALSE(f.IsNull());
    TMemTable scratch;
    scratch.AddField("X", c.Type);
    scratch.CreateDataSet();
    scratch.Append();
    scratch.Fields(0).SetAsVariant(expected);
    EXPECT_EQ(f.AsVariant(), scratch.Fields(0).AsVariant());
    EXPECT_EQ(f.AsString(), scratch.Fields(0).AsString());
}

} // namespace

TEST(MemTableStore, EveryFieldKindKeepsItsValueThroughLoadEditCancelPostAndClone)
{
    const std::vector<TKindCase> cases = KindCases();
    TMemTable t;
    for (const TKindCase &c : cases)
        t.AddField(QString::fromLatin1(c.Name), c.Type);
    t.CreateDataSet();
    {
        TMemTableLoader loader(t);
        loader.BeginRow();
        for (int i = 0; i < static_cast<int>(cases.size()); ++i)
            loader.SetVariant(i, cases[static_cast<size_t>(i)].Loaded);
        loader.EndRow();
        loader.BeginRow();   // a row of nulls (the auto-increment field numbers itself)
        loader.EndRow();
        ASSERT_EQ(loader.Commit(), 2);
    }
    t.First();
    for (const TKindCase &c : cases)
        ExpectValue(t, c, c.Loaded, "loaded");
    t.Next();
    for (const TKindCase &c : cases)
        if (c.Type != ftAutoInc)
            ExpectValue(t, c, QVariant(), "null row");
    EXPECT_EQ(t.FieldByName("AI").AsInteger(), 8);   // after the 7 loaded

    TMemTable clone;
    clone.CloneCursor(t);
    t.First();
    t.Edit();
    for (const TKindCase &c : cases)
        t.FieldByName(QString::fromLatin1(c.Name)).SetAsVariant(c.Edited);
    for (const TKindCase &c : cases) {
        ExpectValue(t, c, c.Edited, "editing");
        EXPECT_EQ(t.FieldByName(QString::fromLatin1(c.Name)).OldValue(),
                  clone.FieldByName(QString::fromLatin1(c.Name)).AsVariant()) << c.Name;   // the stored one
    }
    t.Cancel();
    for (const TKindCase &c : cases)
        ExpectValue(t, c, c.Loaded, "cancelled");

    t.Edit();
    for (const TKindCase &c : cases)
        t.FieldByName(QString::fromLatin1(c.Name)).SetAsVariant(c.Edited);
    t.Post();
    clone.First();
    for (const TKindCase &c : cases) {
        ExpectValue(t, c, c.Edited, "posted");
        ExpectValue(clone, c, c.Edited, "clone");
    }
    EXPECT_FALSE(t.FieldByName("S").IsNull());   // an empty text is a value, not a null
    EXPECT_EQ(t.FieldByName("S").AsString(), QString());

    t.Edit();
    for (const TKindCase &c : cases)
        t.FieldByName(QString::fromLatin1(c.Name)).Clear();
    t.Post();
    clone.First();
    for (const TKindCase &c : cases)
        ExpectValue(clone, c, QVariant(), "cleared");
}

TEST(MemTableStore, TextsReadFromTheTableStayTheCallersOwn)
{
    QString text;
    QVariant value;
    QVariant looked;
    {
        auto t = std::make_unique<TMemTable>();
        t->AddField("ID", ftInteger);
        t->AddField("NAME", ftString, 80);
        t->CreateDataSet();
        TMemTableLoader loader(*t);
        for (int i = 0; i < 3; ++i) {
            loader.BeginRow();
            loader.SetInteger(0, i);
            loader.SetTextUtf8(1, QByteArrayView("Vendor \xc3\xa9t\xc3\xa9"));
            loader.EndRow();
        }
        loader.Commit();
        text = t->FieldByName("NAME").AsString();
        value = t->FieldByName("NAME").AsVariant();
        looked = t->Lookup("ID", 1, "NAME");
        t->EmptyDataSet();
        t->Close();
    }
    const QString expected = QStringLiteral("Vendor \u00e9t\u00e9");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(value.toString(), expected);
    EXPECT_EQ(looked.toString(), expected);
}

TEST(MemTableStore, Utf8TextsReadAsQStringReadsThem)
{
    TMemTable t;
    t.AddField("NAME", ftString);
    t.AddField("N", ftInteger);
    t.CreateDataSet();
    // Lengths around the sixteen- and eight-byte steps of the ASCII path, with a byte beyond ASCII
    // in each step and in the tail.
    const QByteArray texts[] = {"plain", "caf\xc3\xa9", "bad \xff byte", "", "\xf0\x9f\x98\x80",
                                "exactly8", "sixteen ascii ch", "twenty-four ascii chars!",
                                "a longer text of forty-one ascii letters.", "abc\xc3\xa9 sixteen more.",
                                "eleven byte\xc3\xa9 then more", "sixteen ascii ch + \xc3\xa9ight",
                                "twenty-four ascii chars!\xc3\xa9nd"};
    TMemTableLoader loader(t);
    for (const QByteArray &utf8 : texts) {
        loader.BeginRow();
        loader.SetTextUtf8(0, utf8);
        loader.SetTextUtf8(1, "42");   // a text for a number converts as the setter converts it
        loader.EndRow();
    }
    loader.Commit();
    t.First();
    for (const QByteArray &utf8 : texts) {
        EXPECT_FALSE(t.FieldByName("NAME").IsNull());
        EXPECT_EQ(t.FieldByName("NAME").AsString(), QString::fromUtf8(utf8));
        EXPECT_EQ(t.FieldByName("N").AsInteger(), 42);
        t.Next();
    }
}

// Loads that follow stored rows, deletes, and enough edits to make the table compact its texts:
// every row keeps its own text, shared or not, in both cursors. Texts loaded from UTF-8 are kept as
// their bytes until first read, so the same steps run over texts loaded both ways, with some rows
// read between the loads and some never read until the end (compacted, sorted and located while
// still bytes), and a load after every loaded text was read.
TEST(MemTableStore, TextsSurviveAppendedLoadsDeletesAndCompaction)
{
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "loaded from UTF-8" : "loaded as QString");
        TMemTable t;
        t.AddField("ID", ftInteger);
        t.AddField("ACCOUNT", ftString);   // repeats down the column: shared
        t.AddField("WORD", ftString);      // different in every row
        t.CreateDataSet();
        const auto account = [](int id) { return QStringLiteral("Expenses:Caf\u00e9 %1").arg(id % 7); };
        const auto word = [](int id, int round) { return QStringLiteral("word %1 round %2 ").arg(id).arg(round).repeated(8); };
        const auto load = [&](int from, int to) {
            TMemTableLoader loader(t);
            for (int id = from; id < to; ++id) {
                loader.BeginRow();
                loader.SetInteger(0, id);
                if (utf8) {
                    loader.SetTextUtf8(1, account(id).toUtf8());
                    loader.SetTextUtf8(2, word(id, 0).toUtf8());
                } else {
                    loader.SetText(1, account(id));
                    loader.SetText(2, word(id, 0));
                }
                loader.EndRow();
            }
            loader.Commit();
        };
        load(0, 1000);
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) {   // every fourth row read before the next load
            if (n++ % 4 == 0) {
                ASSERT_EQ(t.FieldByName("WORD").AsString(), word(t.FieldByName("ID").AsInteger(), 0));
            }
        }
        load(1000, 2000);   // behind the stored rows
        TMemTable clone;
        clone.CloneCursor(t);
        clone.SetIndexFieldNames("ID");
        ASSERT_TRUE(clone.Locate("ID", 1500));
        const QString heldBefore = clone.FieldByName("WORD").AsString();

        t.SetIndexFieldNames("ID");
        std::vector<int> rounds(2000, 0);
        for (int round = 1; round <= 6; ++round) {
            for (int id = round % 2; id < 2000; id += 3) {
                ASSERT_TRUE(t.Locate("ID", id));
                t.Edit();
                t.FieldByName("WORD").SetAsString(word(id, round));
                t.FieldByName("ACCOUNT").SetAsString(account(id + round));
                t.Post();
                rounds[static_cast<size_t>(id)] = round;
            }
        }
        for (int id = 0; id < 2000; id += 10) {
            ASSERT_TRUE(t.Locate("ID", id));
            t.Delete();
        }
        // Rows never edited still hold their loaded texts: sorted and located before any is read.
        t.SetIndexFieldNames("ACCOUNT;ID");
        QString previous;
        for (t.First(); !t.Eof(); t.Next()) {
            const QString current = t.FieldByName("ACCOUNT").AsString();
            ASSERT_LE(previous.compare(current, Qt::CaseInsensitive), 0);
            previous = current;
        }
        ASSERT_TRUE(t.Locate("ACCOUNT", QStringLiteral("expenses:caf\u00c9 3"), loCaseInsensitive));
        EXPECT_EQ(t.FieldByName("ACCOUNT").AsString(), QStringLiteral("Expenses:Caf\u00e9 3"));
        t.Prior();
        EXPECT_EQ(t.FieldByName("ACCOUNT").AsString(), QStringLiteral("Expenses:Caf\u00e9 2"));
        t.SetIndexFieldNames("WORD");
        ASSERT_TRUE(t.Locate("WORD", QStringLiteral("WORD 1502 ROUND 0"), loCaseInsensitive | loPartialKey));
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1502);

        EXPECT_EQ(heldBefore, word(1500, 0));
        EXPECT_EQ(clone.RecordCount(), 1800);
        for (clone.First(); !clone.Eof(); clone.Next()) {
            const int id = clone.FieldByName("ID").AsInteger();
            const int round = rounds[static_cast<size_t>(id)];
            ASSERT_EQ(clone.FieldByName("WORD").AsString(), word(id, round)) << id;
            ASSERT_EQ(clone.FieldByName("ACCOUNT").AsString(), account(id + round)) << id;
        }
        // Every text has been read now; one more load follows them.
        load(2000, 2100);
        EXPECT_EQ(clone.RecordCount(), 1900);
        for (clone.First(); !clone.Eof(); clone.Next()) {
            const int id = clone.FieldByName("ID").AsInteger();
            const int round = id < 2000 ? rounds[static_cast<size_t>(id)] : 0;
            ASSERT_EQ(clone.FieldByName("WORD").AsString(), word(id, round)) << id;
            ASSERT_EQ(clone.FieldByName("ACCOUNT").AsString(), account(id + round)) << id;
        }
    }
}
