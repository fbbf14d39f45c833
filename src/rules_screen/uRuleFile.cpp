#include "uRuleFile.h"

#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>

namespace {

const QString kBreak2 = QStringLiteral("\r\n\r\n");

// The column names the reader knows; others (RULE_TYPE among them) are ignored.
const QString kClientId = QStringLiteral("CLIENT_ID");
const QString kRuleName = QStringLiteral("RULE_NAME");
const QString kWord = QStringLiteral("WORD");
const QString kAccount = QStringLiteral("ACCOUNT");
const QString kRuleType = QStringLiteral("RULE_TYPE");
const QString kVendor = QStringLiteral("VENDOR_ACCOUNT");
const QString kCustomer = QStringLiteral("CUSTOMER_ACCOUNT");
const QString kVendorFlag = QStringLiteral("EMPTY_VENDOR_ACC");
const QString kCustomerFlag = QStringLiteral("EMPTY_CUSTOMER_ACC");

bool IsDeposit(TRuleFileKind kind) { return kind == TRuleFileKind::Deposit; }
bool HasRuleType(TRuleFileKind kind) { return kind == TRuleFileKind::Journal || kind == TRuleFileKind::Master; }

const QString &PartyColumn(TRuleFileKind kind) { return IsDeposit(kind) ? kCustomer : kVendor; }
const QString &FlagColumn(TRuleFileKind kind) { return IsDeposit(kind) ? kCustomerFlag : kVendorFlag; }

void AppendQuoted(QString &out, const QString &value)
{
    out += QLatin1Char('"');
    for (const QChar ch : value) {
        if (ch == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += ch;
    }
    out += QLatin1Char('"');
}

QString FieldText(TMemTable &table, const QString &name)
{
    TField *field = table.FindField(name);
    return field ? field->AsString() : QString();
}

// Upper-cases ASCII letters only, as the column names are compared.
QString AsciiUpper(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            ch = QChar(ch.unicode() - 'a' + 'A');
    }
    return out;
}

bool FlagMeansNotDefined(QStringView cell)
{
    const QStringView value = cell.trimmed();
    for (const char *yes : {"true", "1", "-1", "yes"})
        if (value.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The positions of the known columns in the first record; the last one counts when a name repeats.
struct TColumns
{
    int ClientId = -1;
    int RuleName = -1;
    int Word = -1;
    int Account = -1;
    int Vendor = -1;
    int Customer = -1;
    int VendorFlag = -1;
    int CustomerFlag = -1;
};

TColumns ColumnsOf(const QStringList &names)
{
    TColumns c;
    for (int i = 0; i < names.size(); ++i) {
        const QString name = AsciiUpper(names.at(i).trimmed());
        if (name == kClientId)
            c.ClientId = i;
        else if (name == kRuleName)
            c.RuleName = i;
        else if (name == kWord)
            c.Word = i;
        else if (name == kAccount)
            c.Account = i;
        else if (name == kVendor)
            c.Vendor = i;
        else if (name == kCustomer)
            c.Customer = i;
        else if (name == kVendorFlag)
            c.VendorFlag = i;
        else if (name == kCustomerFlag)
            c.CustomerFlag = i;
    }
    return c;
}

bool AllDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    });
}

std::int64_t ClientNumberOf(QStringView cell)
{
    const QStringView trimmed = cell.trimmed();
    bool ok = false;
    std::int64_t value = 0;
    if (trimmed.contains(QLatin1Char(','))) {
        QString digits = trimmed.toString();
        digits.remove(QLatin1Char(','));
        value = digits.toLongLong(&ok);
    } else {
        value = trimmed.toLongLong(&ok);
    }
    return ok ? value : -1;
}

// Decodes the whole text; ok is false when a byte sequence does not decode, a UTF-16 text has an
// odd byte or a surrogate without its pair (which Qt's decoder lets through).
QString DecodeWithMark(QStringDecoder::Encoding encoding, const QByteArray &body, bool &ok)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    ok = !decoder.hasError();
    const bool utf16 = encoding == QStringDecoder::Utf16LE || encoding == QStringDecoder::Utf16BE;
    if (utf16 && (body.size() % 2 != 0 || !QStringView(text).isValidUtf16()))
        ok = false;
    return text;
}

} // namespace

// --- writing --------------------------------------------------------------------------------------

QStringList RuleFileColumns(TRuleFileKind kind)
{
    QStringList columns{kClientId, kRuleName, kWord, kAccount};
    if (HasRuleType(kind))
        columns << kRuleType;
    columns << PartyColumn(kind) << FlagColumn(kind);
    return columns;
}

QList<TRuleFileRecord> RuleFileRecordsOf(TMemTable &table, TRuleFileKind kind)
{
    QList<TRuleFileRecord> records;
    if (!table.Active())
        return records;
    const TBookmark place = table.GetBookmark();
    table.DisableControls();
    records.reserve(table.RecordCount());
    for (table.First(); !table.Eof(); table.Next()) {
        TRuleFileRecord r;
        TField *client = table.FindField(kClientId);
        r.ClientID = client && !client->IsNull() ? client->AsLargeInt() : 0;
        r.RuleName = FieldText(table, kRuleName);
        r.Word = FieldText(table, kWord);
        r.Account = FieldText(table, kAccount);
        r.RuleType = FieldText(table, kRuleType);
        r.Party = FieldText(table, PartyColumn(kind));
        TField *flag = table.FindField(FlagColumn(kind));
        r.NotDefined = flag && !flag->IsNull() && flag->AsBoolean();
        records.append(r);
    }
    if (table.BookmarkValid(place))
        table.GotoBookmark(place);
    table.EnableControls();
    return records;
}

QByteArray RuleFileBytes(TRuleFileKind kind, const QList<TRuleFileRecord> &records)
{
    const QStringList columns = RuleFileColumns(kind);
    QString text;
    text.reserve(64 + records.size() * 96);
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        AppendQuoted(text, columns.at(i));
    }
    text += QLatin1String("\r\n");
    for (const TRuleFileRecord &r : records) {
        text += QString::number(r.ClientID);
        text += QLatin1Char(',');
        AppendQuoted(text, r.RuleName);
        text += QLatin1Char(',');
        AppendQuoted(text, r.Word);
        text += QLatin1Char(',');
        AppendQuoted(text, r.Account);
        text += QLatin1Char(',');
        if (HasRuleType(kind)) {
            AppendQuoted(text, r.RuleType);
            text += QLatin1Char(',');
        }
        AppendQuoted(text, r.Party);
        text += QLatin1Char(',');
        text += r.NotDefined ? QLatin1String("true") : QLatin1String("false");
        text += QLatin1String("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString RuleExportFileName(TRuleFileKind kind, const QString &clientName)
{
    QString client;
    client.reserve(clientName.size());
    for (const QChar ch : clientName) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
            continue;
        if (ch == QLatin1Char('.') && client.trimmed().isEmpty())
            continue;   // leading dots (and blanks before them) would make a hidden or parent name
        client += ch;
    }
    client = client.trimmed();
    switch (kind) {
    case TRuleFileKind::Journal:
        return QStringLiteral("General Journal Rules (%1).TXT").arg(client);
    case TRuleFileKind::Master:
        return QStringLiteral("General Journal Rules (Master File).TXT");
    case TRuleFileKind::Deposit:
        return QStringLiteral("Deposit Rules (%1).TXT").arg(client);
    case TRuleFileKind::Debit:
        return QStringLiteral("Debit Rules (%1).TXT").arg(client);
    }
    return {};
}

// --- reading --------------------------------------------------------------------------------------

namespace {

// The cells of one record, as views into the text or into the record's own scratch strings (a
// cell with a doubled quote or with text after its closing quote is not one piece of the text).
using TCells = QVarLengthArray<QStringView, 16>;

// The one tokenizer: calls onRecord(cells, start line) for every record that is not a blank line;
// onRecord answers false to stop. Answers the start line of a record over maxCells cells, else 0.
// Contiguous runs of a field are taken as views; only a field broken by quote characters is built.
template <typename TOnRecord>
int TokenizeRuleFile(QStringView text, int maxCells, TOnRecord onRecord)
{
    const char16_t *const s = text.utf16();
    const qsizetype n = text.size();
    TCells cells;
    QList<QString> scratch;   // built cells of the current record
    QString built;
    qsizetype runStart = -1;
    qsizetype runEnd = -1;
    bool broken = false;
    int line = 1;
    int startLine = 1;
    bool atFieldStart = true;

    const auto append = [&](qsizetype from, qsizetype to) {   // [from, to) belongs to the field
        if (runStart < 0) {
            runStart = from;
            runEnd = to;
            return;
        }
        if (from == runEnd) {
            runEnd = to;
            return;
        }
        built.append(QStringView(s + runStart, runEnd - runStart));
        broken = true;
        runStart = from;
        runEnd = to;
    };
    const auto endField = [&] {
        if (!broken) {
            cells.append(runStart < 0 ? QStringView() : QStringView(s + runStart, runEnd - runStart));
        } else {
            built.append(QStringView(s + runStart, runEnd - runStart));
            scratch.append(built);
            cells.append(QStringView(scratch.last()));
            built.clear();
            broken = false;
        }
        runStart = runEnd = -1;
        atFieldStart = true;
    };
    int tooWide = 0;
    // 1: go on, 0: stopped by onRecord, -1: too many cells (tooWide holds its start line).
    const auto endRecord = [&]() -> int {
        endField();
        const bool blank = cells.size() == 1 && cells.first().isEmpty();
        int go = 1;
        if (!blank && cells.size() > maxCells) {
            tooWide = startLine;
            go = -1;
        } else if (!blank) {
            go = onRecord(cells, startLine) ? 1 : 0;
        }
        cells.clear();
        scratch.clear();
        startLine = line;
        return go;
    };

    qsizetype i = 0;
    while (i < n) {
        const char16_t ch = s[i];
        if (ch == u'"' && atFieldStart) {
            // A quoted part: up to the closing quote; "" is one quote; line feeds inside count.
            atFieldStart = false;
            ++i;
            for (;;) {
                const qsizetype quote = text.indexOf(QChar(u'"'), i);
                const qsizetype stop = quote < 0 ? n : quote;
                line += static_cast<int>(std::count(s + i, s + stop, u'\n'));
                if (stop > i)
                    append(i, stop);
                if (quote < 0) {
                    i = n;
                    break;
                }
                if (quote + 1 < n && s[quote + 1] == u'"') {
                    append(quote, quote + 1);
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                break;
            }
            continue;
        }
        if (ch == u',') {
            endField();
            if (cells.size() > maxCells)
                return startLine;
            ++i;
            continue;
        }
        if (ch == u'\n' || ch == u'\r') {
            i += (ch == u'\r' && i + 1 < n && s[i + 1] == u'\n') ? 2 : 1;
            ++line;
            const int go = endRecord();
            if (go <= 0)
                return tooWide;
            continue;
        }
        // An ordinary run: up to the next comma, line end or quote.
        qsizetype k = i + 1;
        while (k < n && s[k] != u',' && s[k] != u'\n' && s[k] != u'\r' && s[k] != u'"')
            ++k;
        if (k < n && s[k] == u'"')
            ++k;   // a quote inside a field is an ordinary character
        append(i, k);
        atFieldStart = false;
        i = k;
    }
    if (runStart >= 0 || !cells.isEmpty())
        endRecord();
    return tooWide;
}

} // namespace

TRuleFileRecords SplitRuleFileText(const QString &text, int maxCells)
{
    TRuleFileRecords out;
    out.TooWideLine = TokenizeRuleFile(text, maxCells, [&](const TCells &cells, int startLine) {
        QStringList record;
        record.reserve(cells.size());
        for (const QStringView cell : cells)
            record.append(cell.toString());
        out.Records.append(record);
        out.StartLines.append(startLine);
        return true;
    });
    if (out.TooWideLine != 0) {
        out.Records.clear();
        out.StartLines.clear();
    }
    return out;
}

QString RuleFileCell(int index, const QStringList &record)
{
    if (index < 0 || index >= record.size())
        return {};
    return record.at(index);
}

bool IsAllDigits(const QString &text) { return AllDigits(text); }

bool TRuleFile::Fail(QString &error, const QString &text)
{
    FRows.clear();
    error = text;
    return false;
}

bool TRuleFile::DecodeBytes(const QByteArray &bytes, QString &text, QString &error)
{
    error.clear();
    bool ok = true;
    const auto marked = [&](QStringDecoder::Encoding encoding, int markLength, const char *name) {
        text = DecodeWithMark(encoding, bytes.sliced(markLength), ok);
        if (!ok) {
            text.clear();
            error = QStringLiteral("The file says its text is %1, but part of it is not, so it cannot be read "
                                   "safely.")
                        .arg(QLatin1String(name));
        }
        return ok;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return marked(QStringDecoder::Utf8, 3, "UTF-8");
    if (bytes.startsWith("\xFF\xFE"))
        return marked(QStringDecoder::Utf16LE, 2, "UTF-16");
    if (bytes.startsWith("\xFE\xFF"))
        return marked(QStringDecoder::Utf16BE, 2, "UTF-16");
    // No mark: valid UTF-8 is read as UTF-8 (current editors write it), anything else as the
    // Windows code page.
    text = DecodeWithMark(QStringDecoder::Utf8, bytes, ok);
    if (!ok)
        text = AnsiToString(bytes);
    return true;
}

bool TRuleFile::Load(const QString &fileName, QString &error)
{
    FRows.clear();
    FHasClientID = false;
    FPartyField.clear();
    error.clear();
    const QFileInfo info(fileName);
    if (!info.exists())
        return Fail(error, QStringLiteral("Tavrel could not find the file %1.").arg(fileName));
    // Only a regular file is read: a pipe or a device would never end or never answer.
    if (!info.isFile())
        return Fail(error, QStringLiteral("%1 is not an ordinary file, so Tavrel does not read rules from it.")
                               .arg(fileName));
    if (info.size() > kRuleFileMaxBytes)
        return Fail(error, QStringLiteral("The file is larger than %1 MB, far larger than a rules file can be.")
                               .arg(kRuleFileMaxBytes / (1024 * 1024)));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error,
                    QStringLiteral("Tavrel could not open the file %1: %2").arg(fileName, file.errorString()));
    // The size was checked above; a file that grew since is caught below.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Fail(error,
                    QStringLiteral("Tavrel could not read the file %1: %2").arg(fileName, file.errorString()));
    if (bytes.size() > kRuleFileMaxBytes)
        return Fail(error, QStringLiteral("The file is larger than %1 MB, far larger than a rules file can be.")
                               .arg(kRuleFileMaxBytes / (1024 * 1024)));
    if (bytes.isEmpty())
        return Fail(error, QStringLiteral("The file is empty."));
    QString text;
    if (!DecodeBytes(bytes, text, error))
        return Fail(error, error);
    return LoadFromText(text, error);
}

bool TRuleFile::LoadFromText(const QString &text, QString &error)
{
    FRows.clear();
    FHasClientID = false;
    FPartyField.clear();
    error.clear();

    bool first = true;
    TColumns c;
    qsizetype columnCount = 0;
    int party = -1;
    int flag = -1;
    int badLine = 0;
    QString joined;   // a repaired client number
    FRows.reserve(text.size() / 48 + 1);   // about one row per 48 characters in the export's files
    const int tooWide = TokenizeRuleFile(text, kRuleFileMaxCells, [&](TCells &cells, int line) {
        if (first) {
            first = false;
            QStringList names;
            for (const QStringView cell : cells)
                names.append(cell.toString());
            c = ColumnsOf(names);
            columnCount = cells.size();
            if (c.Word < 0)
                return false;
            if (c.Vendor >= 0) {
                party = c.Vendor;
                flag = c.VendorFlag;
                FPartyField = kVendor;
            } else if (c.Customer >= 0) {
                party = c.Customer;
                flag = c.CustomerFlag;
                FPartyField = kCustomer;
            }
            FHasClientID = c.ClientId >= 0;
            return true;
        }
        // A client number that a spreadsheet saved as 1,234 without quotes spans two cells.
        const int b = c.ClientId;
        if (b >= 0 && cells.size() == columnCount + 1) {
            const QStringView head = cells[b].trimmed();
            const QStringView tail = cells[b + 1].trimmed();
            if (head.size() >= 1 && head.size() <= 3 && AllDigits(head) && tail.size() == 3 && AllDigits(tail)) {
                joined = head.toString() + tail.toString();
                cells[b] = QStringView(joined);
                cells.remove(b + 1);
            }
        }
        if (cells.size() != columnCount) {
            badLine = line;
            return false;
        }
        const auto cell = [&](int index) { return index < 0 ? QString() : cells[index].toString(); };
        TRuleFileRow row;
        row.Line = line;
        row.ClientID = FHasClientID ? ClientNumberOf(cells[b]) : -1;
        row.RuleName = cell(c.RuleName);
        row.Word = cell(c.Word);
        row.Account = cell(c.Account);
        row.Party = cell(party);
        row.NotDefined = flag >= 0 && FlagMeansNotDefined(cells[flag]);
        FRows.append(row);
        return true;
    });

    if (tooWide != 0) {
        return Fail(error, QStringLiteral("Line %1 of the file has more than %2 cells, so it is not a rules file.")
                               .arg(tooWide)
                               .arg(kRuleFileMaxCells));
    }
    if (first)
        return Fail(error, QStringLiteral("The file is empty."));
    if (c.Word < 0) {
        return Fail(error, QStringLiteral("This is not a rules file exported by Tavrel.") + kBreak2
                               + QStringLiteral("Its first line must name the columns the way the Export items "
                                                "write them, for example RULE_NAME, WORD and ACCOUNT."));
    }
    if (badLine != 0) {
        return Fail(error, QStringLiteral("Line %1 of the file does not have the same columns as its first "
                                          "line, so the file cannot be read safely.")
                                   .arg(badLine)
                               + kBreak2 + QStringLiteral("It may have been changed in another program."));
    }
    if (FRows.isEmpty())
        return Fail(error, QStringLiteral("The file has no rules in it."));
    return true;
}
