#include "uRuleFile.h"

#include "uParagraphBreak.h"

#include "platform/uMemTable.h"
#include "platform/uNaturalOrder.h"
#include "platform/uTableStream.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// The cell without its blanks at either end; the usual cell, which starts and ends with a visible
// ASCII character, is answered as it stands without the out-of-line trim.
QStringView Trimmed(QStringView cell)
{
    const auto visible = [](char16_t ch) { return ch > u' ' && ch < u'\x7f'; };
    if (!cell.isEmpty() && visible(cell.front().unicode()) && visible(cell.back().unicode()))
        return cell;
    return cell.trimmed();
}

bool FlagMeansNotDefined(QStringView cell)
{
    static constexpr QLatin1String kYes[] = {QLatin1String("true"), QLatin1String("1"), QLatin1String("-1"), QLatin1String("yes")};
    const QStringView value = Trimmed(cell);
    for (const QLatin1String yes : kYes)
        if (value.size() == yes.size() && value.compare(yes, Qt::CaseInsensitive) == 0)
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
    const QStringView trimmed = Trimmed(cell);
    std::int64_t value = 0;
    if (trimmed.size() <= 18 && AllDigits(trimmed)) {   // the usual plain number, which cannot overflow
        for (const QChar ch : trimmed)
            value = value * 10 + (ch.unicode() - u'0');
        return value;
    }
    bool ok = false;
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
QString DecodeWithMark(QStringDecoder::Encoding encoding, QByteArrayView body, bool &ok)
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

// The cells of one record, as views into the text: room for the widest record the tokenizer
// lets through, set aside once, so a record costs no allocation and no resize.
class TCells
{
public:
    explicit TCells(int maxCells) : FCells(static_cast<std::size_t>(std::max(maxCells, 0)) + 2) {}
    qsizetype size() const { return FCount; }
    QStringView &operator[](qsizetype i) { return FCells[static_cast<std::size_t>(i)]; }
    QStringView operator[](qsizetype i) const { return FCells[static_cast<std::size_t>(i)]; }
    QStringView first() const { return FCells[0]; }
    const QStringView *begin() const { return FCells.data(); }
    const QStringView *end() const { return FCells.data() + FCount; }
    void append(QStringView cell) { FCells[static_cast<std::size_t>(FCount++)] = cell; }
    void remove(qsizetype i)
    {
        std::copy(FCells.begin() + i + 1, FCells.begin() + FCount, FCells.begin() + i);
        --FCount;
    }
    void clear() { FCount = 0; }

private:
    std::vector<QStringView> FCells;
    qsizetype FCount = 0;
};

// The first quote or line feed from p on, eight characters a step; the last few characters
// before stop (fewer than eight), or all of them without SSE2, are left to the caller's loop,
// which goes on where the step left off. A quoted cell's blanks and commas do not stop the step:
// only the characters that end the cell or count a line do.
inline char16_t *SkipToQuoteOrLineFeed(char16_t *p, const char16_t *stop)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    while (stop - p >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chars, quote), _mm_cmpeq_epi16(chars, lineFeed)));
        if (found != 0)
            return p + __builtin_ctz(static_cast<unsigned>(found)) / 2;
        p += 8;
    }
#else
    (void)stop;
#endif
    return p;
}

// The one tokenizer, over a text it may write to: calls onRecord(cells, start line) for every
// record that is not a blank line; onRecord answers false to stop. Answers the start line of a
// record over maxCells cells, else 0.
//
// A cell is unescaped where it stands: its characters only ever move left over its own quotes
// (the opening quote is skipped, a doubled quote becomes one, a closing quote drops out), and the
// character after it is overwritten with a '\0' once it has been read. So every cell is a view
// into the text that ends in a '\0', and a cell without quotes inside is never copied.
template <typename TOnRecord>
int TokenizeRuleFile(char16_t *const s, const qsizetype n, int maxCells, TOnRecord onRecord)
{
    TCells cells(maxCells);
    char16_t *const stop = s + n;
    int line = 1;
    int startLine = 1;
    char16_t *p = s;   // where reading goes on
    while (p < stop) {
        // One cell: [cell, w) once read.
        char16_t *cell = p;
        char16_t *w = p;
        if (*p == u'"') {
            // A quoted part: up to the closing quote; "" is one quote; line feeds inside count.
            cell = w = ++p;
            for (;;) {
                char16_t *q = SkipToQuoteOrLineFeed(p, stop);
                for (; q < stop; ++q) {
                    const char16_t ch = *q;
                    if (ch > u'"')   // most characters: past the quote and the line feed
                        continue;
                    if (ch == u'"')
                        break;
                    line += ch == u'\n';
                }
                if (w != p)
                    std::copy(p, q, w);
                w += q - p;
                if (q >= stop) {
                    p = stop;
                    break;
                }
                if (q + 1 < stop && q[1] == u'"') {
                    *w++ = u'"';
                    p = q + 2;
                    continue;
                }
                p = q + 1;
                break;
            }
        }
        // The rest of the cell (all of it when it does not start with a quote): up to the next
        // comma or line end; a quote here is an ordinary character.
        char16_t *q = p;
        for (; q < stop; ++q) {
            const char16_t ch = *q;
            if (ch > u',')   // most characters: past the comma and the line ends
                continue;
            if (ch == u',' || ch == u'\n' || ch == u'\r')
                break;
        }
        if (w != p)
            std::copy(p, q, w);
        w += q - p;
        p = q;
        const char16_t end = p < stop ? *p : u'\0';
        if (w < stop)
            *w = u'\0';
        cells.append(w > cell ? QStringView(cell, w - cell) : QStringView());

        if (end == u',') {
            ++p;
            if (cells.size() > maxCells)
                return startLine;
            if (p < stop)
                continue;
            cells.append(QStringView());   // the text ends after a comma: one more empty cell
        } else if (end != u'\0') {
            p += (end == u'\r' && p + 1 < stop && p[1] == u'\n') ? 2 : 1;
            ++line;
        }
        // The record ends here.
        const bool blank = cells.size() == 1 && cells.first().isEmpty();
        if (!blank && cells.size() > maxCells)
            return startLine;
        if (!blank && !onRecord(cells, startLine))
            return 0;
        cells.clear();
        startLine = line;
    }
    return 0;
}

// The text for the tokenizer to write to: its own copy when the text was shared.
char16_t *Writable(QString &text) { return reinterpret_cast<char16_t *>(text.data()); }

// The texts of a row as strings that share the tokenized text's buffer: no copy, and one
// reference to the buffer for each non-empty text, all of a row's added at once (a reference is
// an atomic step, and a row holds several). Each cell ends in a '\0' there (see
// TokenizeRuleFile), as a string's text always does; changing a string copies it first, as for
// any shared string.
void ShareRowTexts(QString &text, TRuleFileRow &row, QStringView ruleName, QStringView word, QStringView account,
                   QStringView party)
{
    QString *const out[] = {&row.RuleName, &row.Word, &row.Account, &row.Party};
    const QStringView cells[] = {ruleName, word, account, party};
    QString::DataPointer &shared = text.data_ptr();
    int references = 0;
    for (const QStringView cell : cells)
        references += !cell.isEmpty();
    if (references > 0 && shared.d_ptr())
        shared.d_ptr()->ref_.fetchAndAddRelaxed(references);
    for (int i = 0; i < 4; ++i) {
        if (cells[i].isEmpty() || !shared.d_ptr())
            *out[i] = cells[i].toString();
        else
            *out[i] = QString(QString::DataPointer(shared.d_ptr(), const_cast<char16_t *>(cells[i].utf16()),
                                                   cells[i].size()));
    }
}

} // namespace

TRuleFileRecords SplitRuleFileText(const QString &text, int maxCells)
{
    TRuleFileRecords out;
    QString buffer = text;
    out.TooWideLine = TokenizeRuleFile(Writable(buffer), buffer.size(), maxCells, [&](const TCells &cells, int startLine) {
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
        text = DecodeWithMark(encoding, QByteArrayView(bytes).sliced(markLength), ok);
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
    return LoadFromText(std::move(text), error);
}

bool TRuleFile::LoadFromText(const QString &text, QString &error) { return LoadFromText(QString(text), error); }

bool TRuleFile::LoadFromText(QString &&text, QString &error)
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
    // The rows' texts are the cells themselves, in the text's buffer (ShareRowTexts).
    char16_t *const buffer = Writable(text);
    FRows.reserve(text.size() / 32 + 1);   // the export's rows are longer; more rows grow the list
    const int tooWide = TokenizeRuleFile(buffer, text.size(), kRuleFileMaxCells, [&](TCells &cells, int line) {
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
        const auto cell = [&](int index) { return index < 0 ? QStringView() : cells[index]; };
        TRuleFileRow &row = FRows.emplaceBack();   // filled where it stands, not moved in
        row.Line = line;
        row.ClientID = FHasClientID ? ClientNumberOf(cells[b]) : -1;
        ShareRowTexts(text, row, cell(c.RuleName), cell(c.Word), cell(c.Account), cell(party));
        row.NotDefined = flag >= 0 && FlagMeansNotDefined(cells[flag]);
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
        return Fail(error, QStringLiteral("This is not a rules file exported by Tavrel.") + kTwoBreaks
                               + QStringLiteral("Its first line must name the columns the way the Export items "
                                                "write them, for example RULE_NAME, WORD and ACCOUNT."));
    }
    if (badLine != 0) {
        return Fail(error, QStringLiteral("Line %1 of the file does not have the same columns as its first "
                                          "line, so the file cannot be read safely.")
                                   .arg(badLine)
                               + kTwoBreaks + QStringLiteral("It may have been changed in another program."));
    }
    if (FRows.isEmpty())
        return Fail(error, QStringLiteral("The file has no rules in it."));
    return true;
}
