/*
 * Turns the cards' small HTML subset into plain text and back, and measures both forms for the
 * layouts. Rich text is measured by laying it out in a QTextDocument. DrawnHeight and SmoothHeight
 * first strip the tags and unify the line breaks, then ask the font metrics. Nothing is kept
 * between calls, so each result depends on the arguments and the font from UiFont.
 */
#include "uCardText.h"

#include "uFonts.h"

#include "platform/uCurrency.h"
#include "uPalette.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextDocument>

#include <cmath>

QString CardDarkInk(const QString &html)
{
    return QStringLiteral("<font color=\"" TAVREL_HEX_DETAILS_INK "\">") + html + QStringLiteral("</font>");
}

QString StripTags(const QString &text)
{
    QString out;
    out.reserve(text.size());
    int depth = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('<')) {
            ++depth;
            // With nesting, "a<b<c>d>e" reaches depth 2 and is back at 0 only after the second
            // ">", so "ae" remains.
            continue;
        }
        if (ch == QLatin1Char('>')) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth == 0)
            out.append(ch);
    }
    return out;
}

QString CardFactHtml(const QString &label, const QString &value, const QString &rest)
{
    // Upper-casing comes before the escape, so it touches only the label's own characters.
    return QStringLiteral("<font color=\"" TAVREL_HEX_SECONDARY "\">") + CardHtmlEscape(label.toUpper())
        + QStringLiteral("</font><br><b>") + CardHtmlEscape(value) + QStringLiteral("</b>")
        + CardHtmlEscape(rest);
}

QString FormatDollars(Currency amount)
{
    return FormatMoney(amount);
}

QString CardRichToPlain(const QString &rich)
{
    QString plain = rich;
    // Line breaks are converted before StripTags, which would drop "<br>" like any other tag. The
    // references are decoded after it, so that a "<" written as "&#60;" is not taken for the start
    // of a tag.
    plain.replace(QLatin1String("<br>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    plain = StripTags(plain);
    plain.replace(QLatin1String("&#38;"), QLatin1String("&"));
    plain.replace(QLatin1String("&#60;"), QLatin1String("<"));
    plain.replace(QLatin1String("&#62;"), QLatin1String(">"));
    plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    return plain;
}

bool ContainsNoCase(const QString &text, const QString &needle)
{
    return text.contains(needle, Qt::CaseInsensitive);
}

namespace {

void PrepareDocument(QTextDocument &doc, const QString &html, int fontHeight)
{
    doc.setDefaultFont(UiFont(fontHeight));
    // The document's default margin would otherwise add to the measured size.
    doc.setDocumentMargin(0);
    doc.setHtml(html);
}

} // namespace

int HtmlTextHeight(const QString &html, int fontHeight, int width)
{
    if (html.isEmpty() || width <= 2)
        return 0;
    QTextDocument doc;
    PrepareDocument(doc, html, fontHeight);
    doc.setTextWidth(width - 2);
    return static_cast<int>(std::ceil(doc.size().height()));
}

int HtmlTextWidth(const QString &html, int fontHeight)
{
    if (html.isEmpty())
        return 0;
    QTextDocument doc;
    PrepareDocument(doc, html, fontHeight);
    doc.setTextWidth(4000);
    // The ideal width is what the text really uses, not the 4000 pixels it was offered.
    return static_cast<int>(std::ceil(doc.idealWidth()));
}

QString CardPlainForDisplay(const QString &text)
{
    QString out = text;
    // The pair goes first; otherwise "\r\n" would end up as two line breaks.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

int DrawnHeight(const QString &text, int fontHeight, bool bold, int width)
{
    const QFontMetrics metrics(UiFont(fontHeight, bold));
    const QString plain = CardPlainForDisplay(StripTags(text));
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                           Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, plain);
    // An empty text still measures one line, as the platform's measurement does.
    const int measured = plain.isEmpty() ? metrics.height() : box.height();
    // A measured height of 20 gives 20 * 1.2 = 24, plus 4, so 28.
    return static_cast<int>(std::lround(measured * 1.2)) + 4;
}

int SmoothHeight(const QString &text, int fontHeight, bool bold, int width)
{
    const QString plain = CardPlainForDisplay(StripTags(text));
    if (plain.isEmpty())
        return 0;
    const QFontMetricsF metrics(UiFont(fontHeight, bold));
    const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(1, width - 1), 100000),
                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, plain);
    return static_cast<int>(std::ceil(box.height()));
}

int CardTextWidth(const QString &text, int fontHeight, bool bold)
{
    if (text.isEmpty())
        return 0;
    // The text is measured as given, tags included.
    const QFontMetricsF metrics(UiFont(fontHeight, bold));
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
}

QString CountText(qsizetype n, const QString &singular, const QString &plural)
{
    // Only exactly 1 takes the singular; 0 gives "0 statements".
    return n == 1 ? QStringLiteral("1 ") + singular : QString::number(n) + QLatin1Char(' ') + plural;
}
