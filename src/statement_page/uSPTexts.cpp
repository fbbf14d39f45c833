/*
 * Supplies the scripts, decoding, wording and geometry of the statement page as functions that
 * keep no state between calls. Strings from outside pass through SPScriptText before they enter a
 * script, so they cannot end the JavaScript literal they sit in; PDF bytes go through base64
 * instead. A CSV file is first decoded by SPDecodeCsvBytes, because SPDataScriptCsv takes text.
 * Captions and notes are derived from paths and uids, and SPPlaceBeside computes the page's
 * rectangle from the review window's.
 */
#include "uSPTexts.h"

#include "intake/uCsvText.h"
#include "platform/uJsonText.h"
#include "ui/uCardText.h"

#include <QDate>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>

namespace {

const QString Dot = QStringLiteral("  \u00B7  ");

QString Trimmed(const QString &text)
{
    const QString t = text.trimmed();
    return t == QLatin1String("---") ? QString() : t;
}

} // namespace

QString SPScriptText(const QString &text)
{
    // JSON allows U+2028 and U+2029 raw inside a string, but older JavaScript engines read them as
    // line ends and reject the literal. They are replaced after quoting, or the added backslashes
    // would be escaped again.
    QString quoted = JsonQuote(text);
    quoted.replace(QChar(0x2028), QLatin1String("\\u2028"));
    quoted.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return quoted;
}

QString SPOpenScript(const QString &dataScriptName, bool csv)
{
    return QStringLiteral("tv.open(%1, %2);").arg(SPScriptText(dataScriptName),
                                                 SPScriptText(csv ? QStringLiteral("csv") : QStringLiteral("pdf")));
}

QString SPFollowScript(const QString &date, const QString &description, Currency amount)
{
    // All three values go into one arg call, so a description containing "%3" is not filled in
    // again.
    return QStringLiteral("tv.follow({\"amount\":%1,\"desc\":%2,\"date\":%3});")
        .arg(QString::fromLatin1(amount.ToJson()), SPScriptText(description), SPScriptText(date.trimmed()));
}

QString SPMessageScript(const QString &title, const QString &body)
{
    return QStringLiteral("tv.message(%1, %2);").arg(SPScriptText(title), SPScriptText(body));
}

QString SPClearScript() { return QStringLiteral("tv.clear();"); }

QByteArrayList SPDataScriptPdfPieces(const QByteArray &pdfBytes)
{
    // Base64 has no quotes, backslashes or line breaks here, so it needs no escaping. Each 3 bytes
    // become 4, which makes joining the pieces costly for a large file.
    return {QByteArrayLiteral("tv.data(\""), pdfBytes.toBase64(), QByteArrayLiteral("\");\n")};
}

QByteArray SPDataScriptPdf(const QByteArray &pdfBytes)
{
    return SPDataScriptPdfPieces(pdfBytes).join();
}

QByteArray SPDataScriptCsv(const QString &csvText)
{
    return QStringLiteral("tv.csv(%1);\n").arg(SPScriptText(csvText)).toUtf8();
}

QString SPDecodeCsvBytes(const QByteArray &bytes)
{
    int bomLength = 0;
    // Just the first 64 KiB decide the encoding, so a byte further on can still contradict it; the
    // full decode below finds that out.
    const QStringConverter::Encoding encoding = CsvEncodingOf(bytes.left(65536), bomLength);
    const QByteArray body = bytes.mid(bomLength);
    if (encoding != QStringConverter::Latin1) {
        // Stateless makes a sequence cut off at the end count as an error. The result must be a
        // QString, because the decoding runs on that conversion and hasError means nothing before
        // it.
        QStringDecoder decode(encoding, QStringConverter::Flag::Stateless);
        const QString text = decode(body);
        if (bomLength > 0 || !decode.hasError())
            return text;
    }
    // No mark and not UTF-8 throughout: the Windows code page the banks' files come in.
    QStringDecoder windows("windows-1252");
    // Whether this decoder exists depends on how Qt was built. Latin-1 accepts any byte and
    // differs just in 0x80 to 0x9F, where windows-1252 has the euro sign, for example.
    if (!windows.isValid())
        return QString::fromLatin1(body);
    return windows(body);
}

bool IsCsvStatementFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("csv") || suffix == QLatin1String("txt");
}

bool IsOpenableStatementFile(const QString &file)
{
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("csv") && suffix != QLatin1String("txt"))
        return false;
    return info.exists() && info.isFile();   // isFile follows links; false for folders, pipes and devices
}

QString StatementFileCaption(const QString &file)
{
    if (file.isEmpty())
        return {};
    // Backslashes become slashes so that a Windows path splits on other systems too.
    // "C:\In\A^May.pdf" gives "A^May.pdf", then "A^May", then "May". A dot in first place is kept,
    // so ".pdf" does not become empty.
    QString name = QFileInfo(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    const int caret = name.lastIndexOf(QLatin1Char('^'));
    return caret >= 0 ? name.mid(caret + 1) : name;
}

QString PageFileUrl(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString prefix;
    if (p.startsWith(QLatin1String("//"))) {
        prefix = QStringLiteral("file://");
        p = p.mid(2);
    } else {
        prefix = QStringLiteral("file:///");
        while (p.startsWith(QLatin1Char('/')))
            p = p.mid(1);
    }
    QString out = prefix;
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : p.toUtf8()) {
        // char may be signed, and a negative value would index outside hex. Escaping works on
        // UTF-8 bytes, so C3 A9 becomes %C3%A9.
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' ||
                           u == '.' || u == '/' || u == ':' || u == '_' || u == '~';
        if (plain) {
            out += QLatin1Char(c);
            continue;
        }
        out += QLatin1Char('%');
        out += QLatin1Char(hex[u >> 4]);
        out += QLatin1Char(hex[u & 15]);
    }
    return out;
}

// Reads day-month-year, hour-minute and sender: "05-03-24--14-30--Front desk" gives "Front desk on
// 03/05/2024 at 2:30 PM". When the date or time does not parse, the sender alone is returned.
QString SenderFromUid(const QString &uid)
{
    const QStringList parts = uid.split(QStringLiteral("--"));
    if (parts.size() <= 2)
        return {};
    QString sender = parts[2].trimmed();
    if (sender.isEmpty())
        return {};
    const QStringList day = parts[0].trimmed().split(QLatin1Char('-'));
    const QStringList time = parts[1].trimmed().split(QLatin1Char('-'));
    if (day.size() != 3 || time.size() < 2)
        return sender;
    // toInt answers 0 on failure, and 0 is a valid hour and minute, so success is tracked per
    // number.
    bool ok[5] = {};
    int year = day[2].toInt(&ok[2]);
    if (year < 100)
        year += 2000;
    const QDate date(year, day[1].toInt(&ok[1]), day[0].toInt(&ok[0]));
    const QTime at(time[0].toInt(&ok[3]), time[1].toInt(&ok[4]));
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || !date.isValid() || !at.isValid())
        return sender;
    return sender + QStringLiteral(" on ") + date.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral(" at ") +
           at.toString(QStringLiteral("h:mm AP"));
}

QString SPHeadFirstLine(const QString &file, const QString &title)
{
    QString first = StatementFileCaption(file);
    if (first.isEmpty())
        first = QStringLiteral("The statement page");
    return title.isEmpty() ? first : first + Dot + title;
}

QString SPHeadLineText(const QString &date, const QString &description, Currency amount)
{
    return date.trimmed() + Dot + description.trimmed() + Dot + FormatDollars(amount);
}

// A blank part or "---" is dropped with its separator, so client "---" and account "Checking" give
// just "Checking".
QString SPTitleOf(const QString &client, const QString &account)
{
    QStringList parts;
    for (const QString &part : {Trimmed(client), Trimmed(account)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(Dot);
}

TSPNote SPNoteFor(TSPState state, const QString &uid, const QString &sentFrom)
{
    switch (state) {
    case TSPState::spsMissing: {
        // A known sending path leads to a note naming that folder; without one the note speaks of
        // another computer.
        if (!sentFrom.isEmpty()) {
            const QFileInfo info(QString(sentFrom).replace(QLatin1Char('\\'), QLatin1Char('/')));
            return {QStringLiteral("The statement file is not on this computer any more"),
                    QStringLiteral("Tavrel shows the page from the file that was sent. The file below was sent from "
                                   "this folder, and it is not there now:"),
                    info.fileName() + QLatin1Char('\n') + info.path() +
                        QStringLiteral("\n\nIf the file was moved or renamed, click Find the file and pick it. "
                                       "Tavrel remembers it for this statement.")};
        }
        QString text = QStringLiteral("Tavrel shows the page from the file that was sent, and this statement's file "
                                      "is on the computer it was sent from.");
        const QString sender = SenderFromUid(uid);
        if (!sender.isEmpty())
            text += QStringLiteral(" It was sent by ") + sender + QLatin1Char('.');
        return {QStringLiteral("This statement was sent from another computer"), text,
                QStringLiteral("If you have the file here too, click Find the file and pick it. Tavrel remembers it "
                               "for this statement.")};
    }
    case TSPState::spsNoBrowser:
        return {QStringLiteral("This computer cannot show statement pages inside Tavrel"),
                QStringLiteral("Click Open the file to see the statement in its own program."), {}};
    case TSPState::spsOther:
        return {QStringLiteral("The statement page is not available"),
                QStringLiteral("Click a line in the list after the statement opens."), {}};
    case TSPState::spsNone:
    case TSPState::spsPage:
        return {};
    }
    return {};
}

QRect SPPlaceBeside(const TSPPlaceInput &in)
{
    const QRect &work = in.WorkArea;
    const QRect &review = in.Review;
    // The width is capped at half the work area, but kSPMinWidth wins on a narrow screen. The
    // height follows the review window, from 560 up to the work area's height, which it never
    // exceeds.
    int width = std::max(kSPMinWidth, std::min(in.IniWidth, work.width() / 2));
    const int height = std::max(std::min(work.height(), 560), std::min(review.height(), work.height()));
    int top = review.top();
    // QRect::bottom() is top + height - 1, hence the + 1. In a work area from 0 to 1040, a height
    // of 700 at top 400 would end at 1100, so top becomes 340.
    if (top + height > work.bottom() + 1)
        top = work.bottom() + 1 - height;
    top = std::max(top, work.top());

    const auto clampInto = [&work](QRect r) {
        // The outer max has the last word, so a window larger than the work area starts at its
        // left and top edges.
        r.moveLeft(std::max(work.left(), std::min(r.left(), work.right() + 1 - r.width())));
        r.moveTop(std::max(work.top(), std::min(r.top(), work.bottom() + 1 - r.height())));
        return r;
    };
    // A place chosen by the user beats the search for free space. Offset counts from the review
    // window's corner, so the page moves along with it.
    if (in.UserPlaced) {
        const QSize size = in.UserSize.isValid() ? in.UserSize : QSize(width, height);
        return clampInto(QRect(review.topLeft() + in.Offset, size));
    }
    // The right side is tried first, then the left; the width shrinks to the free space but not
    // below kSPMinWidth.
    const int freeRight = work.right() - review.right() - kSPGap;
    if (freeRight >= kSPMinWidth) {
        width = std::min(width, freeRight);
        return QRect(review.right() + 1 + kSPGap, top, width, height);
    }
    const int freeLeft = review.left() - work.left() - kSPGap;
    if (freeLeft >= kSPMinWidth) {
        width = std::min(width, freeLeft);
        return QRect(review.left() - kSPGap - width, top, width, height);
    }
    // Neither side has room, so the page sits at the work area's right edge and may cover part of
    // the review window.
    return QRect(work.right() + 1 - width, top, width, height);
}
