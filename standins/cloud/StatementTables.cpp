/*
 * Turns statement lines into the base64 table text and builds such lines from a JSON array. The
 * two sides meet in StatementLine, whose total stays text: the JSON reader writes it from a
 * Currency, and the table writer parses it back into one. Bad JSON is reported through an error
 * text, while the table writer throws. Nothing is kept between calls.
 */
#include "StatementTables.h"

#include "platform/uCurrency.h"
#include "platform/uTableStream.h"

#include <QJsonObject>

#include <stdexcept>

namespace cloud {

QString wrappedBase64(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    QString out;
    out.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        // The break goes before each chunk except the first, so the text never ends in one: 100
        // bytes give 136 characters, sent as 76, CR LF and 60, while 57 bytes give exactly 76 and
        // no break.
        if (i > 0)
            out += QLatin1String("\r\n");
        out += QString::fromLatin1(plain.mid(i, 76));
    }
    return out;
}

QString transactionsTableBlob(const QList<StatementLine> &lines, bool xml, int version)
{
    TTableStream table;
    table.Form = xml ? TTableStreamForm::Xml : TTableStreamForm::Binary;
    table.Version = static_cast<std::uint16_t>(version);
    // The rows below are filled by position, so a change to this order must be made there too.
    table.Columns = {{"Date", tsType::String, 20, 0},    {"Description", tsType::String, 255, 0},
                     {"Amount1", tsType::String, 20, 0}, {"Amount2", tsType::String, 20, 0},
                     {"Total", tsType::Currency, 0, 0}};
    const auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    for (const StatementLine &line : lines) {
        QVariant total;
        // A blank total stays a null value, which keeps "no amount" apart from an amount of zero.
        if (!line.total.trimmed().isEmpty()) {
            const std::optional<Currency> amount = Currency::TryParse(line.total);
            if (!amount)
                throw std::runtime_error("not an amount: " + line.total.toStdString());
            total = QVariant::fromValue(*amount);
        }
        table.Rows.append(QVariantList{text(line.date), text(line.description), text(line.amount1),
                                       text(line.amount2), total});
    }
    // Rethrown as the type used for a bad total, so one handler covers both.
    try {
        return wrappedBase64(WriteTableStream(table));
    } catch (const ETableStreamError &e) {
        throw std::runtime_error(e.Message().toStdString());
    }
}

// The first bad member ends the read and drops the lines gathered so far; an empty array gives an
// empty list, not nothing. error is written unchecked, so it must not be null.
std::optional<QList<StatementLine>> statementLinesFromJson(const QJsonArray &array, QString *error)
{
    QList<StatementLine> lines;
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            *error = QStringLiteral("every line must be an object");
            return std::nullopt;
        }
        const QJsonObject o = value.toObject();
        StatementLine line;
        const auto textOf = [&](const char *name, QString &out) {
            const QJsonValue v = o.value(QLatin1String(name));
            // A missing or null member counts as success and leaves the field empty.
            if (v.isUndefined() || v.isNull())
                return true;
            if (!v.isString()) {
                *error = QStringLiteral("line member %1 must be a text").arg(QLatin1String(name));
                return false;
            }
            out = v.toString();
            return true;
        };
        if (!textOf("Date", line.date) || !textOf("Description", line.description)
            || !textOf("Amount1", line.amount1) || !textOf("Amount2", line.amount2))
            return std::nullopt;
        const QJsonValue total = o.value(QStringLiteral("Total"));
        if (total.isDouble() || total.isString()) {
            const std::optional<Currency> amount = Currency::FromJson(total);
            if (!amount) {
                *error = QStringLiteral("line member Total must be an amount");
                return std::nullopt;
            }
            // The text comes from the parsed amount, not from the input, so numbers and texts end
            // up in the same form.
            line.total = amount->ToString();
        } else if (!total.isUndefined() && !total.isNull()) {
            *error = QStringLiteral("line member Total must be an amount");
            return std::nullopt;
        }
        lines.append(line);
    }
    return lines;
}

} // namespace cloud
