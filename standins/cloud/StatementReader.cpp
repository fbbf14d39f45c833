#include "StatementReader.h"

#include "platform/uCurrency.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <optional>

namespace cloud {

namespace {

// "1,234.50", "-4.50", "$12.00", "(3.00)" → the amount; nothing when it is none.
std::optional<Currency> moneyOf(QString text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        negative = true;
        text = text.mid(1, text.size() - 2);
    }
    text.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    if (text.startsWith(QLatin1Char('-'))) {
        negative = !negative;
        text = text.mid(1);
    }
    static const QRegularExpression plain(QStringLiteral("^\\d+(\\.\\d{1,4})?$"));
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    const auto value = Currency::TryParse(text);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

QStringList csvFields(const QString &line)
{
    QStringList out;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << cell.trimmed();
            cell.clear();
        } else {
            cell += c;
        }
    }
    out << cell.trimmed();
    return out;
}

int columnOf(const QStringList &header, const QStringList &spellings)
{
    for (int i = 0; i < header.size(); ++i) {
        if (spellings.contains(header.at(i).trimmed(), Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// The lines of the text, without empty ones.
QStringList textLines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (!line.trimmed().isEmpty())
            out << line.trimmed();
    }
    return out;
}

struct Totals
{
    Currency credits;
    Currency debits;   // positive
    int creditCount = 0;
    int debitCount = 0;
};

Totals totalsOf(const QList<StatementLine> &lines)
{
    Totals t;
    for (const StatementLine &line : lines) {
        const Currency amount = moneyOf(line.total).value_or(Currency());
        if (amount < Currency()) {
            t.debits += -amount;
            ++t.debitCount;
        } else {
            t.credits += amount;
            ++t.creditCount;
        }
    }
    return t;
}

// One account of a file holding several.
struct Section
{
    QString label;
    QString kind;       // "bank" or "card"
    std::optional<Currency> open, close, dep, deb;
    QList<int> lines;   // indexes into the statement's lines
};

int sectionOf(QList<Section> &sections, const QString &label, const QString &kind)
{
    for (int i = 0; i < sections.size(); ++i)
        if (sections.at(i).label == label)
            return i;
    sections.append({label, kind, {}, {}, {}, {}, {}});
    return int(sections.size() - 1);
}

// Several accounts: the note and the map; the whole statement validates when every account does.
void writeSections(const QList<Section> &sections, StatementRead &read)
{
    if (sections.size() < 2)
        return;
    QStringList labels;
    QJsonArray accounts, kinds, tx, summary;
    bool allProved = true;
    for (int a = 0; a < sections.size(); ++a) {
        const Section &s = sections.at(a);
        labels << s.label;
        accounts.append(s.label);
        kinds.append(s.kind);
        Currency in, out;
        for (int i : s.lines) {
            const StatementLine &line = read.lines.at(i);
            const Currency amount = moneyOf(line.total).value_or(Currency());
            (amount < Currency() ? out : in) += amount;
            const QDate d = QDate::fromString(line.date, QStringLiteral("MM/dd/yyyy"));
            tx.append(QJsonArray{a, d.toString(QStringLiteral("yyyy-MM-dd")), amount.ToFixed(2), line.description});
        }
        QJsonObject figures{{"a", a}};
        if (s.open)
            figures[QStringLiteral("open")] = s.open->ToFixed(2);
        if (s.close)
            figures[QStringLiteral("close")] = s.close->ToFixed(2);
        if (s.dep)
            figures[QStringLiteral("dep")] = s.dep->ToFixed(2);
        if (s.deb)
            figures[QStringLiteral("deb")] = s.deb->ToFixed(2);
        summary.append(figures);
        if (s.open && s.close)
            allProved = allProved && *s.open + in + out == *s.close;
        else
            allProved = false;
    }
    read.fields[QStringLiteral("ACCOUNTS_NOTE")] =
        QString::number(sections.size()) + QStringLiteral(" accounts: ") + labels.join(QStringLiteral("; "));
    read.fields[QStringLiteral("VALIDATION")] = allProved ? QStringLiteral("Passed") : QStringLiteral("Failed");
    read.accountsMap = QJsonDocument(QJsonObject{{"accounts", accounts}, {"kinds", kinds}, {"tx", tx}, {"summary", summary}})
                           .toJson(QJsonDocument::Compact);
}

void readCsv(const QByteArray &bytes, StatementRead &read)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList rows = textLines(text);
    if (rows.isEmpty()) {
        read.why = QStringLiteral("The file is empty.");
        return;
    }
    const QStringList header = csvFields(rows.first());
    const int date = columnOf(header, {QStringLiteral("Date"), QStringLiteral("Transaction Date"),
                                       QStringLiteral("Posting Date"), QStringLiteral("Posted Date")});
    const int amount = columnOf(header, {QStringLiteral("Amount"), QStringLiteral("Transaction Amount")});
    const int description = columnOf(header, {QStringLiteral("Description"), QStringLiteral("Memo"),
                                              QStringLiteral("Details"), QStringLiteral("Payee")});
    if (date < 0 || amount < 0 || description < 0) {
        read.why = QStringLiteral("The file has no Date, Amount and Description columns.");
        return;
    }
    const int account = columnOf(header, {QStringLiteral("Account")});
    QList<Section> sections;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (QString(rows.at(i)).remove(QLatin1Char(',')).trimmed().isEmpty())
            continue;   // a row of commas
        const QStringList cells = csvFields(rows.at(i));
        const int needed = std::max({date, amount, description, account});
        const auto money = cells.size() > needed ? moneyOf(cells.at(amount)) : std::nullopt;
        if (!money) {
            // A line whose money cannot be read is no line of 0.00: the file is not read.
            read.lines.clear();
            read.why = QStringLiteral("Line %1 of the file has no amount that can be read (\"%2\").")
                           .arg(i + 1)
                           .arg(cells.size() > amount ? cells.at(amount) : QString());
            return;
        }
        if (account >= 0) {
            const QString label = cells.at(account).trimmed();
            const QString kind = label.contains(QLatin1String("card"), Qt::CaseInsensitive) ? QStringLiteral("card") : QStringLiteral("bank");
            sections[sectionOf(sections, label, kind)].lines << int(read.lines.size());
        }
        read.lines.append({cells.at(date), cells.at(description), {}, {}, money->ToFixed(2)});
    }
    read.hasText = true;
    writeSections(sections, read);
}

// Reads the demo layout from the text; false when the text holds none of it (no period, no balance
// and no transaction line: a letter, not a statement).
bool readPdfText(const QStringList &lines, StatementRead &read)
{
    static const QRegularExpression period(
        QStringLiteral("^Period:\\s*(\\d{1,2}/\\d{1,2}/\\d{2,4})\\s+to\\s+(\\d{1,2}/\\d{1,2}/\\d{2,4})$"));
    static const QRegularExpression line(
        QStringLiteral("^(\\d{2}/\\d{2}/(?:\\d{4}|\\d{2}))\\s+(.+?)\\s+(\\(?-?\\$?[\\d,]+\\.\\d{2}\\)?)(\\s+\\(?-?\\$?[\\d,]+\\.\\d{2}\\)?)?$"));
    static const QRegularExpression heading(QStringLiteral("^(.+\\s+ending\\s+\\d{4})$"), QRegularExpression::CaseInsensitiveOption);
    auto after = [](const QString &text, const QString &label) { return text.mid(label.size()).trimmed(); };
    QList<Section> sections;
    int current = -1;
    // A printed figure: the current account's when the file has account headings (debits as a
    // magnitude), else the statement's own field.
    const auto figure = [&](const QString &text, const QString &label, std::optional<Currency> Section::*member, const char *field) {
        const auto v = moneyOf(after(text, label));
        if (!v)
            return;
        if (current >= 0)
            sections[current].*member = member == &Section::deb ? v->Abs() : *v;
        else if (field)
            read.fields[QLatin1String(field)] = v->ToDouble();
    };
    bool layout = false;
    for (const QString &text : lines) {
        if (const auto h = heading.match(text); h.hasMatch() && !line.match(text).hasMatch()) {
            const QString label = h.captured(1).simplified();
            current = sectionOf(sections, label,
                                label.contains(QLatin1String("card"), Qt::CaseInsensitive) ? QStringLiteral("card") : QStringLiteral("bank"));
            continue;
        }
        if (text.startsWith(QLatin1String("Bank:"))) {
            read.fields[QStringLiteral("BANK")] = after(text, QStringLiteral("Bank:"));
        } else if (text.startsWith(QLatin1String("Account type:"))) {
            read.fields[QStringLiteral("ACCOUNT_TYPE")] = after(text, QStringLiteral("Account type:"));
        } else if (text.startsWith(QLatin1String("Account:"))) {
            read.fields[QStringLiteral("ACCOUNT_NUMBER")] = after(text, QStringLiteral("Account:"));
        } else if (const auto m = period.match(text); m.hasMatch()) {
            read.fields[QStringLiteral("STATEMENT_FROM")] = m.captured(1);
            read.fields[QStringLiteral("STATEMENT_TO")] = m.captured(2);
            layout = true;
        } else if (text.startsWith(QLatin1String("Opening balance:"))) {
            figure(text, QStringLiteral("Opening balance:"), &Section::open, "STARTING_BALANCE");
            layout = true;
        } else if (text.startsWith(QLatin1String("Closing balance:"))) {
            figure(text, QStringLiteral("Closing balance:"), &Section::close, "ENDING_BALANCE");
            layout = true;
        } else if (text.startsWith(QLatin1String("Deposits:"))) {
            figure(text, QStringLiteral("Deposits:"), &Section::dep, nullptr);
        } else if (text.startsWith(QLatin1String("Debits:"))) {
            figure(text, QStringLiteral("Debits:"), &Section::deb, nullptr);
        } else if (const auto m = line.match(text); m.hasMatch()) {
            const auto amount = moneyOf(m.captured(3));
            if (!amount)
                continue;
            if (current >= 0)
                sections[current].lines << int(read.lines.size());
            read.lines.append({m.captured(1), m.captured(2), {}, {}, amount->ToFixed(2)});
            layout = true;
        }
    }
    if (!layout)
        return false;
    writeSections(sections, read);
    return true;
}

void readPdf(const QByteArray &bytes, StatementRead &read)
{
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || doc->is_locked()) {
        read.why = QStringLiteral("The file is not a PDF that opens.");
        return;
    }
    const int pages = doc->pages();
    read.fields[QStringLiteral("PDF_PAGES")] = pages;
    QStringList lines;
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        lines << textLines(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    }
    if (lines.isEmpty()) {
        read.why = QStringLiteral("The PDF has no text layer (a scan?), so there is no statement text to read.");
        return;
    }
    if (!readPdfText(lines, read)) {
        read.lines.clear();
        read.why = QStringLiteral("The PDF holds no bank statement: it has no period, no balance and no transaction line.");
        return;
    }
    read.hasText = true;
}

// The reading time as the service writes it: seconds as a plain number, to the hundredth, so a
// quick read says how quick (a whole-second count would call it 0).
QString readingTime(const QElapsedTimer &clock)
{
    return QString::number(double(qMax<qint64>(clock.elapsed(), 10)) / 1000.0, 'f', 2);
}

// The fields of a file without statement text: the summary says why.
void noText(StatementRead &read, const QElapsedTimer &clock)
{
    read.fields[QStringLiteral("SUMMARY")] = read.why;
    read.fields[QStringLiteral("VALIDATION")] = QStringLiteral("Unchecked");
    read.fields[QStringLiteral("PROCESSING_TIME")] = readingTime(clock);
}

StatementRead readOpenFile(const QString &path, QFile &file, const QElapsedTimer &clock)
{
    StatementRead read;
    const bool csv = QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    const qint64 size = file.size();
    read.fields[QStringLiteral("PDF_SIZE")] = QString::number(double(size) / (1024.0 * 1024.0), 'f', 2);
    if (size > (csv ? MaxCsvReadBytes : MaxPdfReadBytes)) {
        // Refused before a byte is read: a file this big would hold the reader for minutes.
        read.why = csv ? QStringLiteral("The file is bigger than the 100 MB a CSV file may have.")
                       : QStringLiteral("The file is bigger than the 50 MB a PDF statement may have.");
    } else {
        const QByteArray bytes = file.readAll();
        if (csv)
            readCsv(bytes, read);
        else
            readPdf(bytes, read);
    }

    if (!read.hasText) {
        noText(read, clock);
        return read;
    }
    const Totals t = totalsOf(read.lines);
    read.fields[QStringLiteral("CREDITS_TOTAL")] = t.credits.ToDouble();
    read.fields[QStringLiteral("DEBITS_TOTAL")] = t.debits.ToDouble();
    read.fields[QStringLiteral("CREDITS")] = t.creditCount;
    read.fields[QStringLiteral("DEBITS")] = t.debitCount;
    read.fields[QStringLiteral("TRANSACTIONS")] = int(read.lines.size());
    read.fields[QStringLiteral("ENTRIES_FOUND")] = int(read.lines.size());
    if (!read.lines.isEmpty()) {
        read.fields[QStringLiteral("TRANSACTIONS_DATED_FROM")] = read.lines.first().date;
        read.fields[QStringLiteral("TRANSACTIONS_DATED_TO")] = read.lines.last().date;
    }
    // The balance proof: opening + credits - debits = closing, when the statement prints both (a file
    // of several accounts was proved account by account).
    QString validation = read.fields.value(QStringLiteral("VALIDATION")).toString();
    if (validation.isEmpty())
        validation = QStringLiteral("Unchecked");
    if (read.accountsMap.isEmpty() && read.fields.contains(QStringLiteral("STARTING_BALANCE")) &&
        read.fields.contains(QStringLiteral("ENDING_BALANCE"))) {
        const Currency opening = Currency::FromDouble(read.fields.value(QStringLiteral("STARTING_BALANCE")).toDouble());
        const Currency closing = Currency::FromDouble(read.fields.value(QStringLiteral("ENDING_BALANCE")).toDouble());
        validation = opening + t.credits - t.debits == closing ? QStringLiteral("Passed") : QStringLiteral("Failed");
    }
    read.fields[QStringLiteral("VALIDATION")] = validation;
    read.fields[QStringLiteral("SUMMARY")] =
        QStringLiteral("%1 transactions read: %2 in (%3), %4 out (%5).")
            .arg(read.lines.size())
            .arg(t.creditCount)
            .arg(t.credits.ToFixed(2))
            .arg(t.debitCount)
            .arg(t.debits.ToFixed(2));
    read.fields[QStringLiteral("PROCESSING_TIME")] = readingTime(clock);
    return read;
}

} // namespace

StatementRead readStatementFile(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        StatementRead read;
        read.why = QStringLiteral("The file could not be opened.");
        return read;
    }
    try {
        return readOpenFile(path, file, clock);
    } catch (const ECurrencyError &) {
        // Amounts whose sums or balances leave money's range: no statement anyone can post.
        StatementRead read;
        read.why = QStringLiteral("The statement's amounts are too large to add up.");
        noText(read, clock);
        return read;
    }
}

} // namespace cloud
