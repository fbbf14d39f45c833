#include "uRuleFile.h"

#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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

bool FlagMeansNotDefined(const QString &cell)
{
    const QString value = cell.trimmed().toLower();
    return value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("-1")
           || value == QLatin1String("yes");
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

// A client number that a spreadsheet saved as 1,234 without quotes spans two cells: join them.
void RepairSplitClientNumber(QStringList &record, int at, int columnCount)
{
    if (at < 0 || record.size() != columnCount + 1)
        return;
    const QString head = record.at(at).trimmed();
    const QString tail = record.at(at + 1).trimmed();
    if (head.size() < 1 || head.size() > 3 || !IsAllDigits(head) || tail.size() != 3 || !IsAllDigits(tail))
        return;
    record[at] = head + tail;
    record.removeAt(at + 1);
}

std::int64_t ClientNumberOf(const QString &cell)
{
    QString digits = cell.trimmed();
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const std::int64_t value = digits.toLongLong(&ok);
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

TRuleFileRecords SplitRuleFileText(const QString &text, int maxCells)
{
    TRuleFileRecords out;
    QString field;
    QStringList fields;
    int line = 1;
    int startLine = 1;
    bool inQuotes = false;
    bool atFieldStart = true;

    const auto endField = [&] {
        fields.append(field);
        field.clear();
        atFieldStart = true;
    };
    // False once the record grew past the limit.
    const auto endRecord = [&]() -> bool {
        endField();
        const bool blank = fields.size() == 1 && fields.first().isEmpty();
        if (!blank) {
            if (fields.size() > maxCells) {
                out.TooWideLine = startLine;
                return false;
            }
            out.Records.append(fields);
            out.StartLines.append(startLine);
        }
        fields.clear();
        startLine = line;
        return true;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (inQuotes) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    inQuotes = false;
                }
                continue;
            }
            if (ch == QLatin1Char('\n'))
                ++line;
            field += ch;
            continue;
        }
        if (ch == QLatin1Char('"') && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
            continue;
        }
        if (ch == QLatin1Char(',')) {
            endField();
            if (fields.size() > maxCells) {
                out.TooWideLine = startLine;
                break;
            }
            continue;
        }
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++line;
            if (!endRecord())
                break;
            continue;
        }
        field += ch;
        atFieldStart = false;
    }
    if (out.TooWideLine == 0 && (!field.isEmpty() || !fields.isEmpty()))
        endRecord();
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

bool IsAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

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
    // Read at most one byte past the limit, in case the file grew after the size was taken.
    const QByteArray bytes = file.read(kRuleFileMaxBytes + 1);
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

    const TRuleFileRecords split = SplitRuleFileText(text);
    if (split.TooWideLine != 0) {
        return Fail(error, QStringLiteral("Line %1 of the file has more than %2 cells, so it is not a rules file.")
                               .arg(split.TooWideLine)
                               .arg(kRuleFileMaxCells));
    }
    if (split.Records.isEmpty())
        return Fail(error, QStringLiteral("The file is empty."));

    const QStringList &names = split.Records.first();
    const TColumns c = ColumnsOf(names);
    if (c.Word < 0) {
        return Fail(error, QStringLiteral("This is not a rules file exported by Tavrel.") + kBreak2
                               + QStringLiteral("Its first line must name the columns the way the Export items "
                                                "write them, for example RULE_NAME, WORD and ACCOUNT."));
    }
    int party = -1;
    int flag = -1;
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

    const int columnCount = static_cast<int>(names.size());
    FRows.reserve(split.Records.size() - 1);
    for (qsizetype r = 1; r < split.Records.size(); ++r) {
        QStringList record = split.Records.at(r);
        const int line = split.StartLines.at(r);
        RepairSplitClientNumber(record, c.ClientId, columnCount);
        if (record.size() != columnCount) {
            return Fail(error, QStringLiteral("Line %1 of the file does not have the same columns as its first "
                                              "line, so the file cannot be read safely.")
                                       .arg(line)
                                   + kBreak2 + QStringLiteral("It may have been changed in another program."));
        }
        TRuleFileRow row;
        row.Line = line;
        row.ClientID = FHasClientID ? ClientNumberOf(record.at(c.ClientId)) : -1;
        row.RuleName = RuleFileCell(c.RuleName, record);
        row.Word = RuleFileCell(c.Word, record);
        row.Account = RuleFileCell(c.Account, record);
        row.Party = RuleFileCell(party, record);
        row.NotDefined = flag >= 0 && FlagMeansNotDefined(record.at(flag));
        FRows.append(row);
    }
    if (FRows.isEmpty())
        return Fail(error, QStringLiteral("The file has no rules in it."));
    return true;
}
