// Rules files: the writer byte for byte against a file built by hand from the layout, the reader's
// tokenizer and column rules on small inline files, and the refusals of files that are not rules
// files (too large, a pipe, broken marked text, hundreds of cells).
#include "rules_screen/uRuleFile.h"

#include "platform/uMemTable.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kBreak2 = QStringLiteral("\r\n\r\n");

QString Utf8(const char *text) { return QString::fromUtf8(text); }

struct TLoaded
{
    bool Ok = false;
    QString Error;
    QList<TRuleFileRow> Rows;
    bool HasClientID = false;
    QString PartyField;
};

// What a load left: its answer, its error and the file's rows and columns.
template <typename TLoad>
TLoaded Loaded(TLoad load)
{
    TRuleFile file;
    TLoaded out;
    out.Ok = load(file, out.Error);
    out.Rows = file.Rows();
    out.HasClientID = file.HasClientID();
    out.PartyField = file.PartyField();
    return out;
}

TLoaded FromText(const QString &text)
{
    return Loaded([&](TRuleFile &file, QString &error) { return file.LoadFromText(text, error); });
}

class RuleFileDisk : public ::testing::Test
{
protected:
    QString Write(const QString &name, const QByteArray &bytes)
    {
        QFile file(FDir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static TLoaded Load(const QString &path)
    {
        return Loaded([&](TRuleFile &file, QString &error) { return file.Load(path, error); });
    }
    QTemporaryDir FDir;
};

// --- writer ---------------------------------------------------------------------------------------

TEST(RuleFileWriter, JournalFileIsTheLayoutByteForByte)
{
    // Built by hand from the layout: mark, quoted names, bare numbers and flags, CR LF after each
    // line, a quote inside a value doubled, an empty text as two quotes.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "\"CLIENT_ID\",\"RULE_NAME\",\"WORD\",\"ACCOUNT\",\"RULE_TYPE\",\"VENDOR_ACCOUNT\",\"EMPTY_VENDOR_ACC\"\r\n"
        "1234,\"Fuel\",\"SHELL, \"\"OIL\"\"\",\"Auto:Fuel\",\"GJ\",\"Shell\",false\r\n"
        "7,\"\",\"CAF\xC3\x89\",\"Meals\",\"\",\"\",true\r\n";
    const QList<TRuleFileRecord> records{
        {1234, QStringLiteral("Fuel"), QStringLiteral("SHELL, \"OIL\""), QStringLiteral("Auto:Fuel"),
         QStringLiteral("GJ"), QStringLiteral("Shell"), false},
        {7, QString(), Utf8("CAF\xC3\x89"), QStringLiteral("Meals"), QString(), QString(), true},
    };
    EXPECT_EQ(RuleFileBytes(TRuleFileKind::Journal, records), expected);
}

TEST(RuleFileWriter, ColumnsOfEachExport)
{
    const struct
    {
        TRuleFileKind Kind;
        const char *Columns;
    } cases[] = {
        {TRuleFileKind::Journal, "CLIENT_ID,RULE_NAME,WORD,ACCOUNT,RULE_TYPE,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC"},
        {TRuleFileKind::Master, "CLIENT_ID,RULE_NAME,WORD,ACCOUNT,RULE_TYPE,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC"},
        {TRuleFileKind::Deposit, "CLIENT_ID,RULE_NAME,WORD,ACCOUNT,CUSTOMER_ACCOUNT,EMPTY_CUSTOMER_ACC"},
        {TRuleFileKind::Debit, "CLIENT_ID,RULE_NAME,WORD,ACCOUNT,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RuleFileColumns(c.Kind).join(QLatin1Char(',')), QLatin1String(c.Columns));
}

// Every export reads back whole: the table's rows (search filter honoured), client numbers, party
// column by page, RULE_TYPE ignored.
TEST(RuleFileWriter, ExportReadsBackWithEveryRow)
{
    for (const TRuleFileKind kind : {TRuleFileKind::Journal, TRuleFileKind::Deposit, TRuleFileKind::Debit}) {
        const bool deposit = kind == TRuleFileKind::Deposit;
        const QString party = deposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
        const QString flag = deposit ? QStringLiteral("EMPTY_CUSTOMER_ACC") : QStringLiteral("EMPTY_VENDOR_ACC");
        TMemTable t;
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
        t.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        t.AddField(QStringLiteral("WORD"), ftString, 80);
        t.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
        t.AddField(QStringLiteral("RULE_TYPE"), ftString, 50);
        t.AddField(party, ftString, 80);
        t.AddField(flag, ftBoolean);
        t.CreateDataSet();
        const QStringList words{QStringLiteral("RENT"), QStringLiteral("A\r\nB"), QStringLiteral("X,\"Y\"")};
        for (int i = 0; i < words.size(); ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            t.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1234567);
            t.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("rule %1").arg(i));
            t.FieldByName(QStringLiteral("WORD")).SetAsString(words[i]);
            t.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Rent"));
            t.FieldByName(QStringLiteral("RULE_TYPE")).SetAsString(QStringLiteral("GJ"));
            t.FieldByName(party).SetAsString(i == 1 ? QString() : QStringLiteral("Landlord"));
            t.FieldByName(flag).SetAsBoolean(i == 1);
            t.Post();
        }
        t.SetRecNo(2);
        const QByteArray bytes = RuleFileBytes(kind, RuleFileRecordsOf(t, kind));
        EXPECT_EQ(t.RecNo(), 2) << "the export leaves the page's row where it was";

        TRuleFile file;
        QString text, error;
        ASSERT_TRUE(TRuleFile::DecodeBytes(bytes, text, error));
        ASSERT_TRUE(file.LoadFromText(text, error)) << error.toStdString();
        EXPECT_TRUE(file.HasClientID());
        EXPECT_EQ(file.PartyField(), party);
        ASSERT_EQ(file.Rows().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const TRuleFileRow &r = file.Rows()[i];
            EXPECT_EQ(r.ClientID, 1234567);
            EXPECT_EQ(r.Word, words[i]);
            EXPECT_EQ(r.RuleName, QStringLiteral("rule %1").arg(i));
            EXPECT_EQ(r.NotDefined, i == 1);
        }
        EXPECT_EQ(file.Rows()[2].Line, 5) << "the keyword with a line break spans lines 3 and 4";

        // The search filter narrows what the export writes.
        t.SetFilter(QStringLiteral("WORD = 'RENT'"));
        t.SetFiltered(true);
        EXPECT_EQ(RuleFileRecordsOf(t, kind).size(), 1);
    }
}

TEST(RuleFileWriter, ProposedNameStaysInTheChosenFolder)
{
    const struct
    {
        TRuleFileKind Kind;
        QString Client;
        QString Name;
    } cases[] = {
        {TRuleFileKind::Journal, QStringLiteral("Acme Ltd."), QStringLiteral("General Journal Rules (Acme Ltd.).TXT")},
        {TRuleFileKind::Master, QStringLiteral("ignored"), QStringLiteral("General Journal Rules (Master File).TXT")},
        {TRuleFileKind::Deposit, QStringLiteral("../../etc/x"), QStringLiteral("Deposit Rules (etcx).TXT")},
        {TRuleFileKind::Debit, QStringLiteral("A\\B/C\tD\nE"), QStringLiteral("Debit Rules (ABCDE).TXT")},
        {TRuleFileKind::Debit, QStringLiteral(" ..hidden"), QStringLiteral("Debit Rules (hidden).TXT")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RuleExportFileName(c.Kind, c.Client), c.Name) << c.Client.toStdString();
}

// --- tokenizer ------------------------------------------------------------------------------------

TEST(RuleFileSplit, RecordsAndTheirStartLines)
{
    const struct
    {
        const char *Text;
        const char *Records;   // records joined by "|", cells by "/"
        const char *Lines;     // start lines joined by ","
    } cases[] = {
        {"a,b\r\nc,d\r\n", "a/b|c/d", "1,2"},
        {"a,b\nc,d", "a/b|c/d", "1,2"},                             // LF only, no final line end
        {"a,b\rc,d\r", "a/b|c/d", "1,2"},                           // CR only
        {"a\r\n\r\n\r\nb\r\n", "a|b", "1,4"},                       // blank lines skipped yet counted
        {"\"x\ny\",1\r\nz,2\r\n", "x\ny/1|z/2", "1,3"},               // a quoted line break
        {"\"a \"\"q\"\", b\",c", "a \"q\", b/c", "1"},               // doubled quote and comma
        {" \"a\",b", " \"a\"/b", "1"},                              // blank before the quote
        {"\"ab\"cd,e", "abcd/e", "1"},                              // text after the closing quote
        {"a,\"\",", "a//", "1"},                                    // empty quoted and bare cells
        {"\"open", "open", "1"},                                    // unclosed quote at the end
        {"a,\"b\"", "a/b", "1"},                                    // closing quote is the last char
        {"\"a\"\"\"\"b\",\"\"\"\",x\r\n\"c\"\"\"d,e", "a\"\"b/\"/x|c\"d/e", "1,2"},   // cells moved over their quotes
        {"\"a\rb\"\"\",c\n\"\"\"\"", "a\rb\"/c|\"", "1,2"},             // a quoted CR is no line end
        // Long quoted cells, read eight characters a step: quotes, line feeds and a closing quote
        // past the first step, and an unclosed one that ends in the last few characters.
        {"\"one two three\nfour five six\n\",x\r\n\"a long cell with \"\"q\"\" in it\",y\r\nz",
         "one two three\nfour five six\n/x|a long cell with \"q\" in it/y|z", "1,4,5"},
        {"w\n\"an open cell, a comma\n then", "w|an open cell, a comma\n then", "1,2"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        const TRuleFileRecords split = SplitRuleFileText(QString::fromUtf8(c.Text));
        QStringList records, lines;
        for (const QStringList &r : split.Records)
            records << r.join(QLatin1Char('/'));
        for (int l : split.StartLines)
            lines << QString::number(l);
        EXPECT_EQ(records.join(QLatin1Char('|')), QString::fromUtf8(c.Records)) << c.Text;
        EXPECT_EQ(lines.join(QLatin1Char(',')), QString::fromUtf8(c.Lines)) << c.Text;
    }
}

TEST(RuleFileSplit, CellHelpers)
{
    const QStringList record{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(RuleFileCell(-1, record), QString());
    EXPECT_EQ(RuleFileCell(1, record), QStringLiteral("b"));
    EXPECT_EQ(RuleFileCell(2, record), QString());
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123")));
    for (const char *no : {"", "12a", " 1", "-1", "1,2", "\xD9\xA3"})
        EXPECT_FALSE(IsAllDigits(QString::fromUtf8(no))) << no;
}

// --- reader ---------------------------------------------------------------------------------------

TEST(RuleFileReader, RowsFromFilesEditedElsewhere)
{
    const QString head = QStringLiteral("CLIENT_ID,RULE_NAME,WORD,ACCOUNT,VENDOR_ACCOUNT,EMPTY_VENDOR_ACC\r\n");
    const struct
    {
        QString Text;
        std::int64_t ClientID;
        QString Word;
        QString Party;
        bool NotDefined;
        int Line;
    } cases[] = {
        // a spreadsheet saved 1,234 without quotes: one cell too many, joined again
        {head + QStringLiteral("1,234,n,RENT,Rent,Lord,no\r\n"), 1234, QStringLiteral("RENT"),
         QStringLiteral("Lord"), false, 2},
        // the same number quoted with its comma
        {head + QStringLiteral("\"1,234\",n,RENT,Rent,Lord,0\r\n"), 1234, QStringLiteral("RENT"),
         QStringLiteral("Lord"), false, 2},
        {head + QStringLiteral("x,n,\"A, \"\"B\"\"\",Rent, Lord ,Yes\r\n"), -1, QStringLiteral("A, \"B\""),
         QStringLiteral(" Lord "), true, 2},
        {head + QStringLiteral("\r\n\r\n5,n,W,Rent,,-1\r\n"), 5, QStringLiteral("W"), QString(), true, 4},
        {head + QStringLiteral("5,n,W,Rent,,TRUE"), 5, QStringLiteral("W"), QString(), true, 2},
        {head + QStringLiteral("5,n,W,Rent,,false"), 5, QStringLiteral("W"), QString(), false, 2},
        {head + QStringLiteral("5,n,W,Rent,,"), 5, QStringLiteral("W"), QString(), false, 2},
        {head + QStringLiteral("\"5\",n,\"two\nlines\",Rent,,1\r\n"), 5, QStringLiteral("two\nlines"), QString(), true,
         2},
    };
    for (const auto &c : cases) {
        const TLoaded got = FromText(c.Text);
        ASSERT_TRUE(got.Ok) << c.Text.toStdString() << got.Error.toStdString();
        ASSERT_EQ(got.Rows.size(), 1) << c.Text.toStdString();
        const TRuleFileRow &r = got.Rows.first();
        EXPECT_EQ(r.ClientID, c.ClientID) << c.Text.toStdString();
        EXPECT_EQ(r.Word, c.Word) << c.Text.toStdString();
        EXPECT_EQ(r.Party, c.Party) << c.Text.toStdString();
        EXPECT_EQ(r.NotDefined, c.NotDefined) << c.Text.toStdString();
        EXPECT_EQ(r.Line, c.Line) << c.Text.toStdString();
    }
}

// The rows' texts share one buffer with the text read: each ends in a '\0' as a string's text
// does, changing one changes no other, the caller's text stays as it was, and the rows outlive
// the reader.
TEST(RuleFileReader, RowsOwnTheirTexts)
{
    const QString original = QStringLiteral("RULE_NAME,WORD,ACCOUNT,VENDOR_ACCOUNT\r\n\"Gas \"\"Co\"\"\",SHELL,Fuel,Shell Oil\r\n"
                                            "Rent,LANDLORD,Rent,\r\n");
    const QString text = QString(original.constData(), original.size());
    QList<TRuleFileRow> rows;
    {
        TRuleFile file;
        QString error;
        ASSERT_TRUE(file.LoadFromText(text, error)) << error.toStdString();
        rows = file.Rows();
    }
    EXPECT_EQ(text, original);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].RuleName, QStringLiteral("Gas \"Co\""));
    for (const TRuleFileRow &row : rows)
        for (const QString *cell : {&row.RuleName, &row.Word, &row.Account, &row.Party})
            EXPECT_EQ(cell->utf16()[cell->size()], 0) << cell->toStdString();

    rows[0].Word += QStringLiteral(" STATION");
    rows[0].Account[0] = QLatin1Char('f');
    EXPECT_EQ(rows[0].Word, QStringLiteral("SHELL STATION"));
    EXPECT_EQ(rows[0].Account, QStringLiteral("fuel"));
    EXPECT_EQ(rows[0].Party, QStringLiteral("Shell Oil"));
    EXPECT_EQ(rows[1].RuleName, QStringLiteral("Rent"));
    EXPECT_EQ(rows[1].Word, QStringLiteral("LANDLORD"));

    // The last text left of the file grows where it stands.
    QString last = rows[1].Word;
    rows.clear();
    last += QStringLiteral(" LLC");
    EXPECT_EQ(last, QStringLiteral("LANDLORD LLC"));
    EXPECT_EQ(last.utf16()[last.size()], 0);
}

TEST(RuleFileReader, ColumnsInAnyOrderAndCase)
{
    const TLoaded got =
        FromText(QStringLiteral(" word ,Account,rule_name,Customer_Account,RULE_TYPE,WORD\r\nx,Sales,n,Joe,GJ,Y\r\n"));
    ASSERT_TRUE(got.Ok) << got.Error.toStdString();
    EXPECT_FALSE(got.HasClientID);
    EXPECT_EQ(got.PartyField, QStringLiteral("CUSTOMER_ACCOUNT"));
    const TRuleFileRow &r = got.Rows.first();
    EXPECT_EQ(r.Word, QStringLiteral("Y")) << "the last WORD column counts";
    EXPECT_EQ(r.Account, QStringLiteral("Sales"));
    EXPECT_EQ(r.RuleName, QStringLiteral("n"));
    EXPECT_EQ(r.Party, QStringLiteral("Joe"));
    EXPECT_EQ(r.ClientID, -1);
    EXPECT_FALSE(r.NotDefined) << "no flag column";

    // Both party columns: the vendor one wins.
    const TLoaded both = FromText(QStringLiteral("WORD,CUSTOMER_ACCOUNT,VENDOR_ACCOUNT\r\nw,c,v\r\n"));
    EXPECT_EQ(both.PartyField, QStringLiteral("VENDOR_ACCOUNT"));
    EXPECT_EQ(both.Rows.first().Party, QStringLiteral("v"));
    // Neither: no party.
    EXPECT_EQ(FromText(QStringLiteral("WORD\r\nw\r\n")).PartyField, QString());
}

TEST(RuleFileReader, ErrorsKeepNoRows)
{
    const QString notRules = QStringLiteral("This is not a rules file exported by Tavrel.") + kBreak2
                             + QStringLiteral("Its first line must name the columns the way the Export items write "
                                              "them, for example RULE_NAME, WORD and ACCOUNT.");
    const auto lineError = [](int line) {
        return QStringLiteral("Line %1 of the file does not have the same columns as its first line, so the file "
                              "cannot be read safely.")
                   .arg(line)
               + kBreak2 + QStringLiteral("It may have been changed in another program.");
    };
    QString wide = QStringLiteral("WORD\r\n");
    for (int i = 0; i < 300; ++i)
        wide += QStringLiteral("c,");
    wide += QStringLiteral("\r\n");
    const struct
    {
        QString Text;
        QString Error;
    } cases[] = {
        {QString(), QStringLiteral("The file is empty.")},
        {QStringLiteral("\r\n\r\n\n"), QStringLiteral("The file is empty.")},
        {QStringLiteral("RULE_NAME,ACCOUNT\r\nn,a\r\n"), notRules},
        {QStringLiteral("WORD,ACCOUNT\r\n"), QStringLiteral("The file has no rules in it.")},
        // a missing last cell on the row that starts on line 4, after a good row and a blank line
        {QStringLiteral("WORD,ACCOUNT\r\nw,a\r\n\r\nx\r\n"), lineError(4)},
        // the client-number repair needs exactly three digits after the comma
        {QStringLiteral("CLIENT_ID,WORD\r\n1,23,w\r\n"), lineError(2)},
        {wide, QStringLiteral("Line 2 of the file has more than 256 cells, so it is not a rules file.")},
    };
    for (const auto &c : cases) {
        const TLoaded got = FromText(c.Text);
        EXPECT_FALSE(got.Ok) << c.Text.toStdString();
        EXPECT_EQ(got.Error, c.Error) << c.Text.toStdString();
        EXPECT_TRUE(got.Rows.isEmpty()) << c.Text.toStdString();
    }
}

TEST_F(RuleFileDisk, EncodingsReadAlike)
{
    const QString text = Utf8("WORD,ACCOUNT\r\nCAF\xC3\x89,Meals \xE2\x82\xAC\r\n");
    QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf8-nomark", text.toUtf8()},                     // current editors: read as UTF-8
        {"utf16le", QByteArray(le(text))},
        {"utf16be", QByteArray(be(text))},
        {"ansi", QByteArray("WORD,ACCOUNT\r\nCAF\xC9,Meals \x80\r\n")},   // no mark, not UTF-8: Windows-1252
    };
    for (const auto &c : cases) {
        const TLoaded got = Load(Write(QString::fromLatin1(c.Name), c.Bytes));
        ASSERT_TRUE(got.Ok) << c.Name << got.Error.toStdString();
        EXPECT_EQ(got.Rows.first().Word, Utf8("CAF\xC3\x89")) << c.Name;
        EXPECT_EQ(got.Rows.first().Account, Utf8("Meals \xE2\x82\xAC")) << c.Name;
    }
}

TEST_F(RuleFileDisk, FilesThatAreNotRulesFilesAreRefused)
{
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        const char *ErrorStart;
    } cases[] = {
        {"empty", QByteArray(), "The file is empty."},
        {"bad-utf8", QByteArray("\xEF\xBB\xBFWORD\r\n\xC3(\r\n"), "The file says its text is UTF-8, but part"},
        {"odd-utf16", QByteArray("\xFF\xFEW\0O\0R\0D\0\n", 11), "The file says its text is UTF-16, but part"},
        {"lone-surrogate", QByteArray("\xFF\xFEW\0\x00\xD8\n\0", 8), "The file says its text is UTF-16, but part"},
        {"big", QByteArray(9 * 1024 * 1024, 'a'), "The file is larger than 8 MB"},
    };
    for (const auto &c : cases) {
        const TLoaded got = Load(Write(QString::fromLatin1(c.Name), c.Bytes));
        EXPECT_FALSE(got.Ok) << c.Name;
        EXPECT_TRUE(got.Error.startsWith(QString::fromUtf8(c.ErrorStart))) << c.Name << got.Error.toStdString();
        EXPECT_TRUE(got.Rows.isEmpty());
    }

    // A named pipe would block a reader for ever: refused without opening it.
    const QString fifo = FDir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TLoaded pipe = Load(fifo);
    EXPECT_FALSE(pipe.Ok);
    EXPECT_TRUE(pipe.Error.contains(QStringLiteral("is not an ordinary file"))) << pipe.Error.toStdString();

    const TLoaded missing = Load(FDir.filePath(QStringLiteral("none.txt")));
    EXPECT_FALSE(missing.Ok);
    EXPECT_TRUE(missing.Error.startsWith(QStringLiteral("Tavrel could not find the file")));

    // A folder is not a file either.
    EXPECT_FALSE(Load(FDir.path()).Ok);
}

} // namespace
