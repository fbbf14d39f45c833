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

    void add(const StatementLine &line)
    {
        const Currency amount = moneyOf(line.total).value_or(Currency());
        if (amount < Currency()) {
            debits += -amount;
            ++debitCount;
        } else {
            credits += amount;
            ++creditCount;
        }
    }
};

Totals totalsOf(const QList<StatementLine> &lines)
{
    Totals t;
    for (const StatementLine &line : lines)
        t.add(line);
    return t;
}

// What a statement, or one account of it, prints of itself (debits as a magnitude).
struct Printed
{
    std::optional<Currency> open, close, dep, deb;
};

// The printed figures against the lines read: unchecked when nothing that can be compared was
// printed, failed when any printed figure disagrees with the lines.
enum class Check { Unchecked, Passed, Failed };

Check checkOf(const Printed &p, const Totals &t)
{
    bool compared = false;
    bool off = false;
    if (p.dep) {
        compared = true;
        off = off || *p.dep != t.credits;
    }
    if (p.deb) {
        compared = true;
        off = off || *p.deb != t.debits;
    }
    if (p.open && p.close) {
        compared = true;
        off = off || *p.open + t.credits - t.debits != *p.close;
    }
    return !compared ? Check::Unchecked : off ? Check::Failed : Check::Passed;
}

QString validationText(Check c)
{
    switch (c) {
    case Check::Passed:
        return QStringLiteral("Passed");
    case Check::Failed:
        return QStringLiteral("Failed");
    case Check::Unchecked:
        break;
    }
    return QStringLiteral("Unchecked");
}

// The validation summary as the service writes it, pieces separated by "; ": the deposits and the
// debits, each with the printed total after "Original" only when the statement prints one, and the
// balance when both balances are printed ("statement says" the printed closing when the lines do not
// bring the opening to it).
QString validationSummary(const Printed &p, const Totals &t)
{
    const auto money = [](Currency c) { return QStringLiteral("$") + c.ToFixed(2); };
    const auto side = [&](const QString &word, const std::optional<Currency> &printed, Currency read) {
        if (!printed)
            return QStringLiteral("%1: Extracted %2 (not printed)").arg(word, money(read));
        return QStringLiteral("%1: Original %2 / Extracted %3 (%4)")
            .arg(word, money(*printed), money(read), *printed == read ? QStringLiteral("matched") : QStringLiteral("mismatch"));
    };
    QStringList pieces{side(QStringLiteral("Deposits"), p.dep, t.credits), side(QStringLiteral("Debits"), p.deb, t.debits)};
    if (p.open && p.close) {
        const Currency end = *p.open + t.credits - t.debits;
        pieces << QStringLiteral("Balance: %1 + deposits - debits = %2 (%3)")
                      .arg(money(*p.open), money(end),
                           end == *p.close ? QStringLiteral("reconciles") : QStringLiteral("statement says ") + money(*p.close));
    }
    return pieces.join(QStringLiteral("; "));
}

// One account of a file holding several.
struct Section
{
    QString label;
    QString kind;       // "bank" or "card"
    Printed printed;
    QList<int> lines;   // indexes into the statement's lines
};

int sectionOf(QList<Section> &sections, const QString &label, const QString &kind)
{
    for (int i = 0; i < sections.size(); ++i)
        if (sections.at(i).label == label)
            return i;
    sections.append({label, kind, {}, {}});
    return int(sections.size() - 1);
}

// Several accounts: the note and the map; the whole statement validates when every account does.
// Returns the figures the file prints for all its accounts together: a total is printed when every
// account prints its own (the balances of different accounts add up to nothing).
Printed writeSections(const QList<Section> &sections, StatementRead &read)
{
    if (sections.size() < 2)
        return {};
    QStringList labels;
    QJsonArray accounts, kinds, tx, summary;
    bool allProved = true;
    Printed whole{{}, {}, Currency(), Currency()};
    for (int a = 0; a < sections.size(); ++a) {
        const Section &s = sections.at(a);
        labels << s.label;
        accounts.append(s.label);
        kinds.append(s.kind);
        Totals t;
        for (int i : s.lines) {
            const StatementLine &line = read.lines.at(i);
            t.add(line);
            const Currency amount = moneyOf(line.total).value_or(Currency());
            const QDate d = QDate::fromString(line.date, QStringLiteral("MM/dd/yyyy"));
            tx.append(QJsonArray{a, d.toString(QStringLiteral("yyyy-MM-dd")), amount.ToFixed(2), line.description});
        }
        const Printed &p = s.printed;
        QJsonObject figures{{"a", a}};
        if (p.open)
            figures[QStringLiteral("open")] = p.open->ToFixed(2);
        if (p.close)
            figures[QStringLiteral("close")] = p.close->ToFixed(2);
        if (p.dep)
            figures[QStringLiteral("dep")] = p.dep->ToFixed(2);
        if (p.deb)
            figures[QStringLiteral("deb")] = p.deb->ToFixed(2);
        summary.append(figures);
        // An account proves itself by its balances; printed totals that disagree fail it too.
        allProved = allProved && p.open && p.close && checkOf(p, t) == Check::Passed;
        for (auto side : {&Printed::dep, &Printed::deb})
            whole.*side = whole.*side && p.*side ? std::optional<Currency>(*(whole.*side) + *(p.*side)) : std::nullopt;
    }
    read.fields[QStringLiteral("ACCOUNTS_NOTE")] =
        QString::number(sections.size()) + QStringLiteral(" accounts: ") + labels.join(QStringLiteral("; "));
    read.fields[QStringLiteral("VALIDATION")] = allProved ? QStringLiteral("Passed") : QStringLiteral("Failed");
    read.accountsMap = QJsonDocument(QJsonObject{{"accounts", accounts}, {"kinds", kinds}, {"tx", tx}, {"summary", summary}})
                           .toJson(QJsonDocument::Compact);
    return whole;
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
    (void)writeSections(sections, read);   // a CSV file prints no totals of its own
}

// Reads the demo layout from the text into read and the figures the statement prints into printed
// (for a file of several accounts, the totals of them all); false when the text holds none of it (no
// period, no balance and no transaction line: a letter, not a statement).
bool readPdfText(const QStringList &lines, StatementRead &read, Printed &printed)
{
    static const QRegularExpression period(
        QStringLiteral("^Period:\\s*(\\d{1,2}/\\d{1,2}/\\d{2,4})\\s+to\\s+(\\d{1,2}/\\d{1,2}/\\d{2,4})$"));
    static const QRegularExpression line(
        QStringLiteral("^(\\d{2}/\\d{2}/(?:\\d{4}|\\d{2}))\\s+(.+?)\\s+(\\(?-?\\$?[\\d,]+\\.\\d{2}\\)?)(\\s+\\(?-?\\$?[\\d,]+\\.\\d{2}\\)?)?$"));
    static const QRegularExpression heading(QStringLiteral("^(.+\\s+ending\\s+\\d{4})$"), QRegularExpression::CaseInsensitiveOption);
    auto after = [](const QString &text, const QString &label) { return text.mid(label.size()).trimmed(); };
    QList<Section> sections;
    int current = -1;
    Printed own;   // printed before any account heading
    // A printed figure (debits as a magnitude): the current account's when the file has account
    // headings, else the statement's own.
    const auto figure = [&](const QString &text, const QString &label, std::optional<Currency> Printed::*member) {
        const auto v = moneyOf(after(text, label));
        if (!v)
            return;
        Printed &to = current >= 0 ? sections[current].printed : own;
        to.*member = member == &Printed::deb ? v->Abs() : *v;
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
            figure(text, QStringLiteral("Opening balance:"), &Printed::open);
            layout = true;
        } else if (text.startsWith(QLatin1String("Closing balance:"))) {
            figure(text, QStringLiteral("Closing balance:"), &Printed::close);
            layout = true;
        } else if (text.startsWith(QLatin1String("Deposits:"))) {
            figure(text, QStringLiteral("Deposits:"), &Printed::dep);
        } else if (text.startsWith(QLatin1String("Debits:"))) {
            figure(text, QStringLiteral("Debits:"), &Printed::deb);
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
    // One account under its heading is the statement's own.
    if (sections.size() == 1)
        own = sections.first().printed;
    // The task keeps balances as decimals: one whose decimal leaves money's range raises here, as the
    // program would on reading it.
    if (own.open)
        read.fields[QStringLiteral("STARTING_BALANCE")] = Currency::FromDouble(own.open->ToDouble()).ToDouble();
    if (own.close)
        read.fields[QStringLiteral("ENDING_BALANCE")] = Currency::FromDouble(own.close->ToDouble()).ToDouble();
    printed = sections.size() > 1 ? writeSections(sections, read) : own;
    return true;
}

void readPdf(const QByteArray &bytes, StatementRead &read, Printed &printed)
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
    if (!readPdfText(lines, read, printed)) {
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

bool isCsvFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

StatementRead readOpenFile(const QString &path, QFile &file, const QElapsedTimer &clock)
{
    StatementRead read;
    const bool csv = isCsvFile(path);
    Printed printed;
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
            readPdf(bytes, read, printed);
    }

    if (!read.hasText) {
        noText(read, clock);
        return read;
    }
    const Totals t = totalsOf(read.lines);
    // The totals the statement prints, else those of the lines read (a CSV file prints none).
    read.fields[QStringLiteral("CREDITS_TOTAL")] = printed.dep.value_or(t.credits).ToDouble();
    read.fields[QStringLiteral("DEBITS_TOTAL")] = printed.deb.value_or(t.debits).ToDouble();
    read.fields[QStringLiteral("CREDITS")] = t.creditCount;
    read.fields[QStringLiteral("DEBITS")] = t.debitCount;
    read.fields[QStringLiteral("TRANSACTIONS")] = int(read.lines.size());
    read.fields[QStringLiteral("ENTRIES_FOUND")] = int(read.lines.size());
    if (!read.lines.isEmpty()) {
        read.fields[QStringLiteral("TRANSACTIONS_DATED_FROM")] = read.lines.first().date;
        read.fields[QStringLiteral("TRANSACTIONS_DATED_TO")] = read.lines.last().date;
    }
    // The check of the printed figures against the lines: a file of several accounts was proved
    // account by account.
    if (read.accountsMap.isEmpty())
        read.fields[QStringLiteral("VALIDATION")] = validationText(checkOf(printed, t));
    if (!csv)
        read.fields[QStringLiteral("VALIDATION_SUMMARY")] = validationSummary(printed, t);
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

StatementRead readFile(const QString &path)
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

} // namespace

StatementRead readStatementFile(const QString &path)
{
    StatementRead read = readFile(path);
    // Every PDF is read the newer way; a CSV file keeps the version its task was sent with.
    if (!isCsvFile(path))
        read.fields[QStringLiteral("VERSION")] = NewerReadingVersion;
    return read;
}

} // namespace cloud
