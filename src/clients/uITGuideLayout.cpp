/*
 * Turns the guide's marked-up text into typed blocks and lays them out for a given width. Parsing
 * joins loose lines into paragraphs and reads a marker at the start of a line as the block's kind.
 * LayoutITGuide then walks the blocks with a running y and serves both for measuring and for
 * drawing: without a painter the same sums are made and nothing is drawn. Both passes must
 * therefore advance y alike, or the drawn page would not fit the height measured for it. The last
 * two functions hold the scrolling arithmetic.
 */
#include "uITGuideLayout.h"

#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The prefix includes its blank, so "# " does not match a line that starts with "## ". Kind is the
// letter that LayoutITGuide switches on.
struct TMarker
{
    const char *Prefix;
    char Kind;
};

// The order in which the markers are tried.
constexpr TMarker kMarkers[] = {{"# ", 'h'}, {"> ", 's'}, {"### ", '3'}, {"## ", '2'},
                                {"- ", 'l'}, {"$ ", 'c'}, {"= ", 'd'}};

const QColor kNavy(0x1B, 0x2A, 0x4A);
const QColor kTableRule(0xE6, 0xEA, 0xF2);

// Leading blanks stay, so an indented "- " is not taken for a marker and the line becomes
// paragraph text. A marker with nothing after it loses its blank here and is also read as text.
QString RightTrimmed(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

QFont CodeFont()
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(13);
    return f;
}

QFont TextFont(int px)
{
    return UiFont(px);
}

// Text wrapped between left and right, measured and, with a painter, drawn; returns its height.
int TextBlock(QPainter *painter, const QFont &font, const QColor &colour, int left, int right, int top,
              const QString &text)
{
    // The great height leaves wrapping to the width alone, and the width is kept at 1 or more when
    // the margins meet.
    const QRectF box(left, top, std::max(1, right - left), 100000);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Measuring and drawing use the same box and flags, so the height returned is the one the
    // drawn text takes, rounded up to whole pixels.
    const int height = int(std::ceil(QFontMetricsF(font).boundingRect(box, flags, text).height()));
    if (painter) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(box, flags, text);
    }
    return height;
}

void Rule(QPainter *painter, const QColor &colour, int left, int right, int y)
{
    if (painter)
        painter->fillRect(QRect(left, y, right - left, 1), colour);
}

bool NextIs(const TITBlocks &blocks, int i, QChar kind)
{
    return i + 1 < blocks.size() && blocks[i + 1].Kind == kind;
}

// A run of command lines: one box. Returns the index of the run's last block.
int CommandRun(const TITBlocks &blocks, int first, int w, QPainter *painter, int &y)
{
    int last = first;
    while (NextIs(blocks, last, QLatin1Char('c')))
        ++last;
    const QFont font = CodeFont();
    // The box must be drawn before the text that lies on it, so all lines are measured first. Two
    // lines of 16 px give inner = 36 and a box of 54, and y moves on by 64.
    int inner = 0;
    for (int i = first; i <= last; ++i)
        inner += TextBlock(nullptr, font, kNavy, 42, w - 38, 0, blocks[i].Text) + 2;
    const int boxH = 10 + inner + 8;
    if (painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(CardColors::HeadingRule);
        painter->setBrush(CardColors::HeadingFill);
        // The half-pixel offset centres the one-pixel outline on a pixel row, which keeps it sharp
        // under antialiasing.
        painter->drawRoundedRect(QRectF(26.5, y + 0.5, w - 53, boxH - 1), 8, 8);
        painter->fillRect(QRect(26, y + 2, 3, boxH - 4), CardColors::Brand);
        painter->restore();
    }
    int lineY = y + 9;
    for (int i = first; i <= last; ++i)
        lineY += TextBlock(painter, font, kNavy, 42, w - 38, lineY, blocks[i].Text) + 2;
    y += boxH + 10;
    return last;
}

void DefinitionRow(const TITBlock &block, int w, QPainter *painter, int &y)
{
    const bool code = ITTermLooksLikeCode(block.Term);
    const QFont termFont = code ? CodeFont() : UiSemiboldFont(14);
    const int termH = TextBlock(painter, termFont, code ? CardColors::Brand : kNavy, 26, 242, y + 7, block.Term);
    const int textH = TextBlock(painter, TextFont(14), CardColors::Text, 256, w - 26, y + 7, block.Text);
    // The taller of the two columns decides the row's height, with 7 px above and below it. A term
    // of 19 px beside a text of 38 px advances y by 52, and the rule takes the last of those pixel
    // rows.
    y += std::max(termH, textH) + 14;
    Rule(painter, kTableRule, 26, w - 26, y - 1);
}

}  // namespace

QStringList ITGuideFallbackLines()
{
    return {QStringLiteral("# Tavrel for IT administrators"),
            QStringLiteral("The guide could not be read from this copy of Tavrel.")};
}

TITBlocks ParseITGuide(const QStringList &lines)
{
    TITBlocks blocks;
    QString paragraph;
    // Ends the paragraph being collected, if there is one. It runs at a blank line, before a
    // marker block and after the last line, so blocks keep the order of the text and the final
    // paragraph is not lost.
    const auto close = [&] {
        if (!paragraph.isEmpty())
            blocks.push_back({QLatin1Char('p'), paragraph, {}});
        paragraph.clear();
    };
    for (const QString &raw : lines) {
        const QString line = RightTrimmed(raw);
        if (line.trimmed().isEmpty()) {
            close();
            continue;
        }
        const TMarker *marker = std::find_if(std::begin(kMarkers), std::end(kMarkers), [&](const TMarker &m) {
            return line.startsWith(QLatin1String(m.Prefix));
        });
        if (marker == std::end(kMarkers)) {
            if (!paragraph.isEmpty())
                paragraph += QLatin1Char(' ');
            paragraph += line.trimmed();
            continue;
        }
        close();
        TITBlock block{QLatin1Char(marker->Kind), line.mid(int(qstrlen(marker->Prefix))), {}};
        if (block.Kind == QLatin1Char('d')) {
            // The separator is four characters long. "Port :: 443" splits at 4, giving the term
            // "Port" and the text "443". Without a separator the whole line becomes the term and
            // the text stays empty.
            const int split = int(block.Text.indexOf(QStringLiteral(" :: ")));
            block.Term = split < 0 ? block.Text : block.Text.left(split);
            block.Text = split < 0 ? QString() : block.Text.mid(split + 4);
        }
        blocks.push_back(block);
    }
    close();
    return blocks;
}

TITBlocks ParseITGuideText(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return ParseITGuide(ITGuideFallbackLines());
    // The pair \r\n is tried first; otherwise each Windows line end would count as two and add a
    // blank line, which would break up every paragraph.
    return ParseITGuide(QString::fromUtf8(utf8).split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))));
}

bool ITTermLooksLikeCode(const QString &term)
{
    // The pattern also matches an empty term, so that is set in the code font like a plain number.
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]*$"));
    return term.contains(QLatin1Char('\\')) || term.contains(QLatin1Char('/')) || term.contains(QLatin1Char('=')) ||
           term.contains(QLatin1String(".com")) || term.contains(QLatin1String(".exe")) ||
           term.startsWith(QLatin1Char('%')) || wholeNumber.match(term.trimmed()).hasMatch();
}

int LayoutITGuide(const TITBlocks &blocks, int w, QPainter *painter, QVector<int> *tops)
{
    int y = 18;
    const int right = w - 26;
    for (int i = 0; i < blocks.size(); ++i) {
        const TITBlock &b = blocks[i];
        const char kind = char(b.Kind.unicode());
        if (kind == '2')
            y += 18;
        else if (kind == '3')
            y += 8;
        else if (kind == 'd' && (i == 0 || blocks[i - 1].Kind != QLatin1Char('d'))) {
            // Each row draws only the rule below itself, so the first row of a run adds the one
            // above the table.
            Rule(painter, kTableRule, 26, right, y);
            y += 1;
        }
        // Recorded after the extra space above a heading, so the position is where the block
        // itself begins.
        if (tops)
            tops->push_back(y);
        switch (kind) {
        case 'h':
            y += TextBlock(painter, UiSemiboldFont(24), CardColors::Brand, 26, right, y, b.Text) + 4;
            break;
        case '2':
            y += TextBlock(painter, UiSemiboldFont(18), CardColors::Brand, 26, right, y, b.Text) + 5;
            Rule(painter, CardColors::HeadingRule, 26, right, y);
            y += 9;
            break;
        case '3':
            y += TextBlock(painter, UiSemiboldFont(15), kNavy, 26, right, y, b.Text) + 4;
            break;
        case 's':
            y += TextBlock(painter, TextFont(14), CardColors::Secondary, 26, right, y, b.Text) + 6;
            break;
        case 'l':
            if (painter) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(CardColors::Brand);
                painter->drawEllipse(QRectF(29, y + 8, 6, 6));
                painter->restore();
            }
            y += TextBlock(painter, TextFont(14), CardColors::Text, 44, right, y, b.Text) + 5;
            // Items inside a list stand 5 px apart; the last one adds 4 more to set off what
            // follows.
            if (!NextIs(blocks, i, QLatin1Char('l')))
                y += 4;
            break;
        case 'c': {
            const int boxTop = y;
            const int last = CommandRun(blocks, i, w, painter, y);
            // One entry is added for each further line of the run, so that the index in tops stays
            // the index in blocks.
            if (tops)
                for (int k = i + 1; k <= last; ++k)
                    tops->push_back(boxTop);   // the run's lines share their box
            // The loop's own increment then continues with the first block after the run.
            i = last;
            break;
        }
        case 'd':
            DefinitionRow(b, w, painter, y);
            if (!NextIs(blocks, i, QLatin1Char('d')))
                y += 10;
            break;
        default:
            y += TextBlock(painter, TextFont(14), CardColors::Text, 26, right, y, b.Text) + 8;
            break;
        }
    }
    return y + 24;
}

int ITWheelStep(int wheelDelta)
{
    // A delta of 120 gives -60, which moves up, and -240 gives 120, which moves down. The division
    // drops fractions, so a delta below 120 in size gives 0.
    return -(wheelDelta / 120) * 60;
}

int ClampITScroll(int y, int docH, int pageH)
{
    // With a document of 1000 and a page of 400 the position stays within 0 to 600. The inner max
    // keeps the upper bound from falling below 0 when the page is taller, as std::clamp requires.
    return std::clamp(y, 0, std::max(0, docH - pageH));
}
