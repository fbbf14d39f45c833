#include "data/uStatementTable.h"

#include "data/uWorkState.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <array>
#include <limits>
#include <vector>

EStatementUnreadable::EStatementUnreadable(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

QString StatementWithoutTransactionsText()
{
    return QStringLiteral("This statement arrived from the Tavrel cloud without its transactions. "
                          "Send to Cloud (Continue) sends it to be read again.");
}

// ---------------------------------------------------------------------------------------------
// Dates

namespace {

enum class TDatePart { Day, Month, Year };

// The order of day, month and year in the short date format (by each letter's first place).
std::array<TDatePart, 3> DateOrder(const QString &format)
{
    const qsizetype d = format.indexOf(QLatin1Char('d'), 0, Qt::CaseInsensitive);
    const qsizetype m = format.indexOf(QLatin1Char('m'), 0, Qt::CaseInsensitive);
    const qsizetype y = format.indexOf(QLatin1Char('y'), 0, Qt::CaseInsensitive);
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        return {TDatePart::Year, TDatePart::Month, TDatePart::Day};
    if (d >= 0 && (m < 0 || d < m))
        return {TDatePart::Day, TDatePart::Month, TDatePart::Year};
    return {TDatePart::Month, TDatePart::Day, TDatePart::Year};
}

bool ScanNumber(QStringView text, qsizetype &pos, int &value, int &digits)
{
    value = 0;
    digits = 0;
    while (pos < text.size() && digits < 4 && text[pos].isDigit() && text[pos].unicode() < 128) {
        value = value * 10 + (text[pos].unicode() - '0');
        ++digits;
        ++pos;
    }
    return digits > 0;
}

bool ScanChar(QStringView text, qsizetype &pos, QChar ch)
{
    if (pos < text.size() && text[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

void ScanBlanks(QStringView text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == QLatin1Char(' '))
        ++pos;
}

// A two-digit year within 50 years of this year.
int WindowYear(int year)
{
    // The UTC year: no time-zone look-up per date, and a day's difference cannot matter here.
    const int century = TClock::NowUtc().date().year() - 50;
    year += century / 100 * 100;
    if (year < century)
        year += 100;
    return year;
}

} // namespace

bool TryParseShortDate(QStringView text, QDate &date)
{
    const TLocaleFormats formats = TLocaleService::Formats();
    const QChar sep = formats.DateSeparator;
    qsizetype pos = 0;
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    ScanBlanks(text, pos);
    if (!ScanNumber(text, pos, n1, l1) || !ScanChar(text, pos, sep) || !ScanNumber(text, pos, n2, l2))
        return false;
    const auto order = DateOrder(formats.ShortDateFormat);
    int y = 0, m = 0, d = 0;
    if (ScanChar(text, pos, sep)) {
        if (!ScanNumber(text, pos, n3, l3))
            return false;
        const int values[3] = {n1, n2, n3};
        const int lengths[3] = {l1, l2, l3};
        int yearLength = 0;
        for (int i = 0; i < 3; ++i) {
            switch (order[size_t(i)]) {
            case TDatePart::Day: d = values[i]; break;
            case TDatePart::Month: m = values[i]; break;
            case TDatePart::Year:
                y = values[i];
                yearLength = lengths[i];
                break;
            }
        }
        if (yearLength <= 2)
            y = WindowYear(y);
    } else {
        y = TClock::Today().year();
        if (order[0] == TDatePart::Day) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    ScanChar(text, pos, sep);
    ScanBlanks(text, pos);
    if (pos != text.size())
        return false;
    const QDate result(y, m, d);
    if (!result.isValid() || y < 1)
        return false;
    date = result;
    return true;
}

QString NormalizeTxDate(const QString &dateText)
{
    QDate date;
    if (!dateText.contains(QLatin1Char('/')) || !TryParseShortDate(dateText, date))
        return dateText;
    // MM<sep>dd<sep>yy, written digit by digit (QDate::toString parses its format every call).
    const QChar sep = TLocaleService::DateSeparator();
    const auto two = [](int n, QChar *out) {
        out[0] = QLatin1Char(char('0' + n / 10 % 10));
        out[1] = QLatin1Char(char('0' + n % 10));
    };
    QString text(8, Qt::Uninitialized);
    QChar *out = text.data();
    two(date.month(), out);
    out[2] = sep;
    two(date.day(), out + 3);
    out[5] = sep;
    two(date.year() % 100, out + 6);
    return text;
}

bool StatementDateReadable(const QString &text)
{
    try {
        ParseStatementDate(text);
        return true;
    } catch (const EStatementUnreadable &) {
        return false;
    }
}

QDate ParseStatementDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDate date;
    if (TryParseShortDate(trimmed, date))
        return date;

    int groups[3] = {0, 0, 0};
    int count = 0;
    qsizetype pos = 0;
    while (count < 3) {
        int value = 0, digits = 0;
        if (!ScanNumber(trimmed, pos, value, digits))
            break;
        groups[count++] = value;
        if (count < 3 && !ScanChar(trimmed, pos, QLatin1Char('/')))
            break;
    }
    if (count == 3) {
        int year = groups[2];
        if (year < 100)
            year += 2000;
        const QDate fallback(year, groups[0], groups[1]);
        if (fallback.isValid())
            return fallback;
    }
    throw EStatementUnreadable(QStringLiteral("A transaction on this statement has a date Tavrel cannot read: \"")
                               + trimmed
                               + QStringLiteral("\". Open the statement in Review Transactions, correct that date, "
                                                "then click Send to Cloud (Continue)."));
}

bool ExpandStatementDate(const QString &text, QString &newText)
{
    newText = text;
    QDate date;
    if (!text.contains(QLatin1Char('/')) || !TryParseShortDate(text.trimmed(), date))
        return false;
    const QString pattern = TLocaleService::FullDateFormat();
    if (pattern.isEmpty())
        return false;
    const QString expanded = date.toString(pattern);
    QDate back;
    if (expanded == text || !TryParseShortDate(expanded, back) || back != date)
        return false;
    newText = expanded;
    return true;
}

QString StatementDateText(const QDate &date)
{
    return TLocaleService::FormatFullDate(date);
}

QString StatementDateShown(const QString &text)
{
    if (!text.contains(QLatin1Char('/')))
        return text;
    // A grid asks for every cell it paints, and a statement repeats its dates: each text is read
    // once for the short date format in use (per thread, a few thousand texts at most).
    thread_local QString cachedFormat;
    thread_local QHash<QString, QString> cached;
    const QString format = TLocaleService::ShortDateFormat();
    if (format != cachedFormat || cached.size() > 4096) {
        cached.clear();
        cachedFormat = format;
    }
    if (const auto known = cached.constFind(text); known != cached.constEnd())
        return *known;
    QDate date;
    const QString shown = TryParseShortDate(QStringView(text).trimmed(), date) ? TLocaleService::FormatDate(date) : text;
    cached.insert(text, shown);
    return shown;
}

// ---------------------------------------------------------------------------------------------
// Money

QString TotalKeyText(Currency total)
{
    QString text = total.ToString();
    // The general number format keeps 15 significant digits.
    int significant = 0;
    bool leading = true;
    for (const QChar c : std::as_const(text)) {
        if (!c.isDigit())
            continue;
        if (leading && c == QLatin1Char('0'))
            continue;
        leading = false;
        ++significant;
    }
    if (significant > 15) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        const int decimals = dot < 0 ? 0 : int(text.size() - dot - 1);
        text = total.RoundTo(std::max(0, decimals - (significant - 15))).ToString();
    }
    const QChar decimal = TLocaleService::DecimalSeparator();
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

QString TotalKeyText(const TField &total)
{
    if (total.IsNull())
        return QString();
    return TotalKeyText(total.AsCurrency());
}

QString TotalDisplayText(Currency total)
{
    const QString amount = TLocaleService::FormatNumber(total.Abs(), 2);
    return (total.RoundTo(2).Sign() < 0 ? QStringLiteral("-$") : QStringLiteral("$")) + amount;
}

QString TotalEditText(Currency total)
{
    QString text = total.ToFixed(2);
    const QChar decimal = TLocaleService::DecimalSeparator();
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

std::optional<Currency> ParseMoneyText(QStringView text)
{
    QString t = text.trimmed().toString();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')) && t.size() >= 2) {
        negative = true;
        t = t.mid(1, t.size() - 2);
    }
    t.remove(QLatin1Char('$'));
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    const QChar decimal = TLocaleService::DecimalSeparator();
    if (decimal == QLatin1Char('.')) {
        t.remove(QLatin1Char(','));
    } else {
        t.remove(TLocaleService::ThousandSeparator());
        t.replace(decimal, QLatin1Char('.'));
    }
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return std::nullopt;
    std::optional<Currency> value;
    try {
        value = Currency::TryParse(t);
    } catch (const ECurrencyError &) {
        return std::nullopt;
    }
    if (value && negative)
        value = -value->Abs();
    return value;
}

void SetTotalFromText(TField &total, const QString &text)
{
    if (text.trimmed().isEmpty()) {
        total.Clear();
        return;
    }
    if (const std::optional<Currency> value = ParseMoneyText(text)) {
        total.SetAsCurrency(*value);
        return;
    }
    total.SetAsString(text);
}

// ---------------------------------------------------------------------------------------------
// Keys

QString StatementLineKey(const QString &date, const QString &description, const QString &totalText)
{
    QString key;
    key.reserve(date.size() + description.size() + totalText.size() + 2);
    key += date;
    key += QLatin1Char('|');
    key += description;
    key += QLatin1Char('|');
    key += totalText;
    return key;
}

QString CurrentLineKey(const TMemTable &lines) { return TLineKeyReader(lines).Now(); }

QString LineKeyAsRead(const TMemTable &lines) { return TLineKeyReader(lines).AsRead(); }

TLineKeyReader::TLineKeyReader(const TMemTable &lines)
    : FDate(lines.FindField(QStringLiteral("Date"))), FDesc(lines.FindField(QStringLiteral("Description"))),
      FTotal(lines.FindField(QStringLiteral("Total"))), FAsRead(lines.FindField(QLatin1String(kKeyAsReadField)))
{
}

QString TLineKeyReader::Now() const
{
    return StatementLineKey(NormalizeTxDate(FDate ? FDate->AsString() : QString()),
                            FDesc ? FDesc->AsString() : QString(), FTotal ? TotalKeyText(*FTotal) : QString());
}

QString TLineKeyReader::AsRead() const
{
    const QString read = FAsRead ? FAsRead->AsString() : QString();
    return read.isEmpty() ? Now() : read;
}

QString TLineKeyReader::AsRead(const QString &now) const
{
    const QString read = FAsRead ? FAsRead->AsString() : QString();
    return read.isEmpty() ? now : read;
}

namespace {

// A line's date, description or amount changes: the first change of an edit of a line that kept
// its key as read so far notes the key from the values before the edit (the row as stored).
void NoteKeyAsRead(TField &changed)
{
    TMemTable &lines = changed.DataSet();
    if (lines.State() != dsEdit)
        return;   // a new line was never read
    TField *asRead = lines.FindField(QLatin1String(kKeyAsReadField));
    if (!asRead || !asRead->AsString().isEmpty())
        return;
    const TField *date = lines.FindField(QStringLiteral("Date"));
    const TField *desc = lines.FindField(QStringLiteral("Description"));
    const TField *total = lines.FindField(QStringLiteral("Total"));
    const QVariant amount = total ? total->OldValue() : QVariant();
    const bool money = amount.isValid() && !amount.isNull() && amount.metaType() == QMetaType::fromType<Currency>();
    asRead->SetAsString(StatementLineKey(NormalizeTxDate(date ? date->OldValue().toString() : QString()),
                                         desc ? desc->OldValue().toString() : QString(),
                                         money ? TotalKeyText(amount.value<Currency>()) : QString()));
}

} // namespace

void KeepLineKeysAsRead(TMemTable &lines)
{
    if (!lines.FindField(QLatin1String(kKeyAsReadField)))
        return;
    for (const char *name : {"Date", "Description", "Total"})
        if (TField *field = lines.FindField(QLatin1String(name)))
            field->OnChange = NoteKeyAsRead;
}

void ForgetLineKeysAsRead(TMemTable &lines)
{
    TField *asRead = lines.FindField(QLatin1String(kKeyAsReadField));
    if (!asRead || !lines.Active())
        return;
    std::vector<TBookmark> rows;
    for (lines.First(); !lines.Eof(); lines.Next())
        if (!asRead->AsString().isEmpty())
            rows.push_back(lines.GetBookmark());
    for (const TBookmark &row : rows) {
        lines.GotoBookmark(row);
        lines.Edit();
        asRead->Clear();
        lines.Post();
    }
}

// ---------------------------------------------------------------------------------------------
// Probes

namespace {

std::optional<TTableStream> ReadTableQuiet(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        return ReadTableStream(bytes);
    } catch (const ETableStreamError &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> BlobOf(const TField *field)
{
    if (!field || field->IsNull() || !field->IsBlob())
        return std::nullopt;
    return field->AsBytes();
}

const QDate kEarliest(2005, 1, 1);

// Row dates that count for the range: the trimmed Date parses and is not before 2005.
template <typename Visit>
bool VisitRowDates(const TField *field, Visit visit)
{
    const std::optional<QByteArray> bytes = BlobOf(field);
    if (!bytes)
        return false;
    const std::optional<TTableStream> table = ReadTableQuiet(*bytes);
    if (!table)
        return false;
    const int column = table->ColumnIndex(u"Date");
    if (column < 0)
        return false;
    for (const QVariantList &row : table->Rows) {
        TAVREL_CHECK(column < row.size(), return false);   // a read stream has every column on every row
        QDate date;
        if (TryParseShortDate(row.at(column).toString().trimmed(), date) && date >= kEarliest)
            visit(date);
    }
    return true;
}

} // namespace

bool StatementBytesReadable(const QByteArray &bytes) { return ReadTableQuiet(bytes).has_value(); }

int StatementBytesRowCount(const QByteArray &bytes)
{
    const std::optional<TTableStream> table = ReadTableQuiet(bytes);
    return table ? int(std::min<qsizetype>(table->Rows.size(), std::numeric_limits<int>::max())) : -1;
}

bool StatementTableReadable(const TField *field)
{
    const std::optional<QByteArray> bytes = BlobOf(field);
    return bytes && StatementBytesReadable(*bytes);
}

int StatementTableRowCount(const TField *field)
{
    const std::optional<QByteArray> bytes = BlobOf(field);
    return bytes ? StatementBytesRowCount(*bytes) : -1;
}

bool StatementTableRange(const TField *field, QDateTime &from, QDateTime &to)
{
    QDate first, last;
    const bool read = VisitRowDates(field, [&](const QDate &date) {
        if (!first.isValid() || date < first)
            first = date;
        if (!last.isValid() || date > last)
            last = date;
    });
    if (!read || !first.isValid()) {
        from = QDateTime();
        to = QDateTime();
        return false;
    }
    from = QDateTime(first, QTime(0, 0));
    to = QDateTime(last, QTime(0, 0));
    return true;
}

QDateTime StatementTableLastDate(const TField *field)
{
    QDate last;
    VisitRowDates(field, [&](const QDate &date) { last = date; });
    return last.isValid() ? QDateTime(last, QTime(0, 0)) : QDateTime();
}

// ---------------------------------------------------------------------------------------------
// The lines table

void DefineStatementLines(TMemTable &lines)
{
    lines.AddField(QStringLiteral("Send"), ftBoolean).DefaultValue = true;
    lines.AddField(QStringLiteral("Date"), ftString, 20);
    lines.AddField(QStringLiteral("Description"), ftString, 255);
    lines.AddField(QStringLiteral("Amount1"), ftString, 20);
    lines.AddField(QStringLiteral("Amount2"), ftString, 20);
    lines.AddField(QStringLiteral("Total"), ftCurrency);
    lines.AddField(QStringLiteral("Order"), ftInteger);
    lines.AddField(QStringLiteral("Account"), ftString, 140);
    lines.AddField(QStringLiteral("CreditDebit"), ftString, 20);
    lines.AddField(QStringLiteral("Rule_ID"), ftString, 20);
    lines.AddField(QStringLiteral("AcctIx"), ftInteger);
    lines.AddField(QLatin1String(kKeyAsReadField), ftString).Visible = false;
    lines.AddAggregateField(QStringLiteral("Total_Combined"), QStringLiteral("SUM(Total)"));
    lines.SetIndexFieldNames(QStringLiteral("Date;Description"));
    lines.SetFilter(QStringLiteral("Order=4"));
}

bool EnsureAcctIxField(TMemTable &lines)
{
    const QString name = QStringLiteral("AcctIx");
    const bool defined = lines.FieldDefs().IndexOf(name) >= 0;
    if (defined && (!lines.Active() || lines.FindField(name)))
        return true;
    const bool wasOpen = lines.Active();
    bool added = false;
    try {
        lines.Close();
        if (!defined) {
            lines.AddField(name, ftInteger);
            added = true;
        }
        lines.Open();
        return true;
    } catch (...) {
        // Put the definitions back as they were and reopen when the table was open.
        try {
            if (added) {
                std::vector<TFieldDef> keep;
                for (const TFieldDef &def : lines.FieldDefs()) {
                    if (def.Name.compare(name, Qt::CaseInsensitive) != 0)
                        keep.push_back(def);
                }
                lines.FieldDefs().Clear();
                for (const TFieldDef &def : keep)
                    lines.FieldDefs().Add(def.Name, def.DataType) = def;
            }
        } catch (...) {
            LogSwallowed("uStatementTable: EnsureAcctIxField");
        }
        try {
            if (wasOpen)
                lines.Open();
        } catch (...) {
            LogSwallowed("uStatementTable: EnsureAcctIxField");
        }
        return false;
    }
}

namespace {

// What a load makes of one date text: whether the line rule reads it as a date, and the longer
// form the lines are written with (ExpandStatementDate). A statement repeats its dates, so each
// distinct text is read once a load.
struct TDateReading
{
    bool Readable = false;
    bool Expands = false;
    QString Expanded;
};

class TLoadDates
{
public:
    const TDateReading &Of(QStringView date)
    {
        // Looked up without a copy of the text; a text read the first time is kept.
        const auto known = FSeen.constFind(QString::fromRawData(date.data(), date.size()));
        if (known != FSeen.constEnd())
            return *known;
        const QString text = date.toString();
        TDateReading reading;
        QDate parsed;
        reading.Readable = text.contains(QLatin1Char('/')) && TryParseShortDate(text, parsed);
        reading.Expands = ExpandStatementDate(text, reading.Expanded);
        return *FSeen.insert(text, reading);
    }

private:
    QHash<QString, TDateReading> FSeen;
};

// The line rule reads and writes a line through one of these: the lines' current row (a post) or
// the row a load stages.
class TPostedLine
{
public:
    explicit TPostedLine(TMemTable &lines)
        : FOrder(lines.FindField(QStringLiteral("Order"))), FTotal(lines.FindField(QStringLiteral("Total"))),
          FCreditDebit(lines.FindField(QStringLiteral("CreditDebit"))),
          FDesc(lines.FindField(QStringLiteral("Description"))), FDate(lines.FindField(QStringLiteral("Date")))
    {
    }
    bool HasOrder() const { return FOrder; }
    bool OrderIsNull() const { return FOrder->IsNull(); }
    int Order() const { return FOrder->AsInteger(); }
    void SetOrder(int order) const { FOrder->SetAsInteger(order); }
    QString Description() const { return FDesc ? FDesc->AsString() : QString(); }
    bool HasTotal() const { return FTotal; }
    std::optional<Currency> Total() const { return FTotal->IsNull() ? std::nullopt : FTotal->TryAsCurrency(); }
    bool HasCreditDebit() const { return FCreditDebit; }
    void SetCreditDebit(const QString &mark) const { FCreditDebit->SetAsString(mark); }
    bool HasDate() const { return FDate; }
    QString DateText() const { return FDate->AsString(); }
    void SetDateText(const QString &text) const { FDate->SetAsString(text); }

private:
    TField *FOrder, *FTotal, *FCreditDebit, *FDesc, *FDate;
};

class TStagedLine
{
public:
    TStagedLine(TMemTable &lines, TMemTableLoader &loader)
        : FLoader(loader), FOrder(IndexOf(lines, "Order")), FTotal(IndexOf(lines, "Total")),
          FCreditDebit(IndexOf(lines, "CreditDebit")), FDesc(IndexOf(lines, "Description")), FDate(IndexOf(lines, "Date"))
    {
    }
    bool HasOrder() const { return FOrder >= 0; }
    bool OrderIsNull() const { return FLoader.IsNull(FOrder); }
    int Order() const { return int(FLoader.Number(FOrder).value_or(0)); }
    void SetOrder(int order) const { FLoader.SetInteger(FOrder, order); }
    QStringView Description() const { return FDesc >= 0 ? FLoader.TextView(FDesc) : QStringView(); }
    bool HasTotal() const { return FTotal >= 0; }
    std::optional<Currency> Total() const
    {
        const std::optional<qint64> raw = FLoader.Number(FTotal);
        return raw ? std::optional<Currency>(Currency::FromRaw(*raw)) : std::nullopt;
    }
    bool HasCreditDebit() const { return FCreditDebit >= 0; }
    QStringView CreditDebit() const { return FLoader.TextView(FCreditDebit); }
    void SetCreditDebit(const QString &mark) const { FLoader.SetText(FCreditDebit, mark); }
    bool HasDate() const { return FDate >= 0; }
    int DateField() const { return FDate; }
    QStringView DateText() const { return FLoader.TextView(FDate); }
    void SetDateText(const QString &text) const { FLoader.SetText(FDate, text); }

private:
    static int IndexOf(TMemTable &lines, const char *name)
    {
        const TField *field = lines.FindField(QLatin1String(name));
        return field && field->FieldKind() == fkData ? field->Index() : -1;
    }
    TMemTableLoader &FLoader;
    int FOrder, FTotal, FCreditDebit, FDesc, FDate;
};

// The line rule on one line. With loadDate (a load) the date text is left alone, the load writing
// it itself, and whether it reads is the load's reading; without it (a post) the date is read here
// and written in its long form.
template <typename TLine>
void LineRule(const TLine &line, const std::function<void()> &askToCheckSign, const TDateReading *loadDate)
{
    const auto description = line.Description();

    if (description.contains(QLatin1String("ONLINE PAYMENT - THANK YOU"))) {
        if (line.HasOrder())
            line.SetOrder(-1);
        // Nothing is logged: an unreadable total counts as 0, and a line per statement line would bury the log.
        const Currency amount = line.HasTotal() ? line.Total().value_or(Currency()) : Currency();
        if (amount.Sign() < 0 && askToCheckSign)
            askToCheckSign();
    }
    if (line.HasOrder() && (line.OrderIsNull() || line.Order() == 1 || line.Order() == 2))
        line.SetOrder(3);
    if (line.HasTotal() && line.HasCreditDebit())
        if (const std::optional<Currency> total = line.Total())
            line.SetCreditDebit(total->Sign() < 0 ? QStringLiteral("D") : QStringLiteral("C"));
    if (line.HasOrder() && description.isEmpty())
        line.SetOrder(2);
    if (!line.HasDate())
        return;
    if (loadDate) {
        if (!loadDate->Readable && line.HasOrder())
            line.SetOrder(1);
        return;
    }
    const auto text = line.DateText();
    QDate parsed;
    if (!text.contains(QLatin1Char('/')) || !TryParseShortDate(text, parsed)) {
        if (line.HasOrder())
            line.SetOrder(1);
    } else {
        line.SetDateText(StatementDateText(parsed));
    }
}

} // namespace

void ApplyLinePostRule(TMemTable &lines, const std::function<void()> &askToCheckSign)
{
    LineRule(TPostedLine(lines), askToCheckSign, nullptr);
}

void InstallLinePostRule(TStatementContext &context)
{
    if (!context.Lines)
        return;
    context.Lines->BeforePost = [hook = context.AskToCheckSignAmex](TMemTable &lines) {
        ApplyLinePostRule(lines, hook);
    };
}

void ApplyWorkDatePostRule(TMemTable &table)
{
    TField *date = table.FindField(QStringLiteral("Date"));
    if (!date)
        return;
    date->SetAsString(StatementDateText(ParseStatementDate(date->AsString())));
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Screen updates held and the post rule off while the lines are rebuilt; both come back, and the
// first line becomes current, also when an error ends the load.
class TLoadHold
{
public:
    explicit TLoadHold(TMemTable &lines) : FLines(lines), FRule(std::move(lines.BeforePost))
    {
        FLines.BeforePost = nullptr;
        FLines.DisableControls();
    }
    ~TLoadHold()
    {
        try {
            if (FLines.State() == dsEdit || FLines.State() == dsInsert)
                FLines.Cancel();
            if (FLines.Active())
                FLines.First();
        } catch (...) {
            LogSwallowed("uStatementTable: ~TLoadHold");
        }
        FLines.BeforePost = std::move(FRule);
        FLines.EnableControls();
    }
    TLoadHold(const TLoadHold &) = delete;
    TLoadHold &operator=(const TLoadHold &) = delete;

private:
    TMemTable &FLines;
    TDataSetNotifyEvent FRule;
};

bool IsZeroOrNull(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().IsZero();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return true;
        const std::optional<Currency> money = Currency::TryParse(text);
        return money && money->IsZero();
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && d == 0.0;
}

// Whether the load writes the lines' dates in their long form: a statement read for a task, other
// than one of the second version (whose dates come long).
bool RewritesDates(const TStatementContext &context)
{
    if (!context.Completed || !context.Completed->Active() || context.Completed->IsEmpty())
        return false;
    const TField *version = context.Completed->FindField(QStringLiteral("VERSION"));
    return !version || version->IsNull() || version->AsInteger() != 2;
}

} // namespace

void LoadTransactionsFromBytes(TStatementContext &context, const QByteArray &bytes, bool keepSend)
{
    if (!context.Lines)
        throw EStatementUnreadable(StatementWithoutTransactionsText());
    // From this load on, every line the user or the program changes passes the line rule, which
    // tells this load's caller about a card payment with a negative total.
    InstallLinePostRule(context);
    TWorkState work(context);
    const QString statePath = work.GetTransactionStateFile();
    TMemTable &lines = *context.Lines;
    {
        TLoadHold hold(lines);

        std::optional<TTableStream> table;
        try {
            if (!bytes.isEmpty())
                table = ReadTableStream(bytes);
        } catch (const ETableStreamError &) {
        }
        if (!table)
            throw EStatementUnreadable(StatementWithoutTransactionsText());

        lines.Close();
        lines.Open();
        lines.EmptyDataSet();
        KeepLineKeysAsRead(lines);

        // The lines are staged in the reading's order and put into the table at once, sorted once
        // there, rather than each appended, posted and put in its place.
        TMemTableLoader loader(lines);
        loader.ReserveRows(table->Rows.size());
        // Which line field each column of the reading fills; -1 for columns the lines lack.
        std::vector<int> target(size_t(table->Columns.size()), -1);
        for (qsizetype c = 0; c < table->Columns.size(); ++c) {
            const TField *field = lines.FindField(table->Columns.at(c).Name);
            if (field && field->FieldKind() == fkData)
                target[size_t(c)] = field->Index();
        }
        const int dateColumn = table->ColumnIndex(u"Date");
        const int totalColumn = table->ColumnIndex(u"Total");
        const bool streamHasSend = table->ColumnIndex(u"Send") >= 0;
        const TField *send = lines.FindField(QStringLiteral("Send"));
        const int sendField = send && send->FieldKind() == fkData ? send->Index() : -1;
        const TStagedLine line(lines, loader);
        // A failure to write a date fails the load: lines left with the reading's short dates
        // would post with them.
        const bool rewriteDates = line.HasDate() && RewritesDates(context);
        TLoadDates dates;

        for (const QVariantList &row : std::as_const(table->Rows)) {
            if (dateColumn >= 0 && row.at(dateColumn).toString().trimmed().isEmpty()
                && (totalColumn < 0 || IsZeroOrNull(row.at(totalColumn))))
                continue;   // a filler row of the reading
            loader.BeginRow();
            // The date as read and what the line rule and the load make of it; a date read as text
            // is stored once, in the form the line keeps.
            const TDateReading *date = nullptr;
            for (size_t c = 0; c < target.size(); ++c) {
                const QVariant &value = row.at(qsizetype(c));
                if (target[c] < 0 || !value.isValid() || value.isNull())
                    continue;
                const bool isDate = target[c] == line.DateField();
                if (isDate && value.metaType().id() == QMetaType::QString) {
                    const QString &text = *static_cast<const QString *>(value.constData());
                    date = &dates.Of(text);
                    loader.SetText(target[c], rewriteDates && date->Expands ? date->Expanded : text);
                    continue;
                }
                if (isDate)
                    date = nullptr;
                try {
                    loader.SetVariant(target[c], value);
                } catch (const EDatabaseError &) {
                    // a value of the wrong kind stays empty; the line itself is kept
                }
            }
            if (sendField >= 0 && (!keepSend || !streamHasSend))
                loader.SetBoolean(sendField, true);
            if (line.HasCreditDebit() && line.HasTotal() && line.CreditDebit().trimmed().isEmpty())
                if (const std::optional<Currency> total = line.Total())
                    line.SetCreditDebit(total->Sign() < 0 ? QStringLiteral("D") : QStringLiteral("C"));
            const bool dateWritten = date;
            if (!date && line.HasDate())
                date = &dates.Of(line.DateText());
            // A line that arrives without a kind gets it from the line rule now, as if posted.
            if (line.HasOrder() && line.OrderIsNull())
                LineRule(line, context.AskToCheckSignAmex, date);
            if (rewriteDates && !dateWritten && date->Expands)
                line.SetDateText(date->Expanded);
            loader.EndRow();
        }
        loader.Commit();

        // The grid shows Total through TotalDisplayText and reads typed text through
        // SetTotalFromText; the table itself keeps the exact amount.
        work.ApplyStateFile(statePath);
        if (!keepSend)
            work.ApplyPartTicks();
    }
    // The service's figures as read come back with the lines as read. Lines kept as the review left
    // them (a send that stopped) keep the debits that go with them, and the figures wait for the
    // statement's next load as read.
    if (!keepSend)
        work.RestoreDebitsAsRead();
}
