/*
 * Measures, lays out and paints the card as a plain image, without touching a window. A state is
 * made first: the width follows from the texts, then the height from the layout at that width.
 * Painting is split in two: a face with everything that stays the same between frames is cached in
 * the painter, and each frame copies it and adds the step text and the bar. Measuring and drawing
 * use the same fonts, gaps and layout routine, so a change to a number on one side needs the same
 * change on the other.
 */
#include "uWorkCardFace.h"

#include "uArtFit.h"
#include "uCardPictures.h"
#include "uFonts.h"
#include "uPalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");
const QString kDot = QStringLiteral(" \u00B7 ");

const QColor kNoteText(0x58, 0x58, 0x58);
const QColor kCurrentStep(0xC9, 0xD9, 0xF0);

QFont ChipFont() { return UiSemiboldFont(11); }
QFont TitleFont() { return UiSemiboldFont(17); }
QFont StepFont() { return UiFont(13); }
QFont NoteHeadFont() { return UiSemiboldFont(13); }

// Empty text measures 0, which the callers take as "not there" when they add gaps.
int TextWidth(const QFont &font, const QString &text)
{
    return text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
}

// The box is 100000 high so that only the width limits the text; a width below 1 is raised to 1.
int WrappedHeight(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
}

// The height of a line of "Ag" in the step font (the font's own line height).
int LineHeight() { return QFontMetrics(StepFont()).height(); }

QString RightTrimmed(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

// 33 is what DrawChip puts around the text: 22 before it (9 margin, 7 dot, 6 gap) and 11 after it.
// A result of 0 means no chip, and the layout then reserves no room for one.
int ChipWidth(const QString &where)
{
    return where.isEmpty() ? 0 : TextWidth(ChipFont(), where) + 33;
}

// The uncut line, used only to measure the width the card would like. It builds the same
// upper-case text and separator that LayoutWorkCard and DrawEyebrow arrive at.
QString EyebrowText(const TWorkCardTexts &texts)
{
    const QString client = texts.Client.trimmed().toUpper();
    const QString account = texts.Account.trimmed().toUpper();
    if (account.isEmpty())
        return client;
    return client.isEmpty() ? account : client + kDot + account;
}

// Splits at CR LF, CR or LF alike and drops empty lines, so a note made only of line breaks has no
// lines and a height of 0.
QStringList NoteLines(const QString &note)
{
    QString text = note;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Adds up the wrapped lines with 6 pixels between them, the first in the heading font. Three lines
// of 18 give 54 + 12 = 66. DrawNote steps down by the same fonts, width and gap, so the two must
// change together or the note runs into the step text.
int NoteHeight(const QString &note, int width)
{
    const QStringList lines = NoteLines(note);
    int height = 0;
    for (int i = 0; i < lines.size(); ++i)
        height += WrappedHeight(i == 0 ? NoteHeadFont() : StepFont(), lines.at(i), width) + (i > 0 ? 6 : 0);
    return height;
}

// Between one and two lines: an empty step still holds its line, so the card does not shrink when
// the text goes, and a long one is cut by DrawWrappedElided instead of growing the card further.
int StepHeight(const QString &step, int width)
{
    const int line = LineHeight();
    return std::clamp(WrappedHeight(StepFont(), step, width), line, 2 * line);
}

// Word-wraps text into the box and ends the last line that fits with an ellipsis when more follows.
void DrawWrappedElided(QPainter &painter, const QRect &box, const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const QFontMetrics metrics(font);
    QList<QPair<QString, int>> lines;
    layout.beginLayout();
    int y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // The test uses the ascent, not the full line height, so a line whose letters fit is kept
        // even if its lower edge passes the box. The first line is kept in any case, so some text
        // is drawn even in a very low box.
        if (y + metrics.ascent() > box.height() && !lines.isEmpty()) {   // not even its letters fit
            QString &last = lines.last().first;
            last = metrics.elidedText(last + text.mid(line.textStart()), Qt::ElideRight, box.width());
            break;
        }
        lines.append({text.mid(line.textStart(), line.textLength()).trimmed(), y});
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    painter.setFont(font);
    for (const auto &line : lines)
        painter.drawText(QRect(box.left(), box.top() + line.second, box.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.first);
}

// The left arc runs from bottom to top, the right one from top to bottom, and closing the path
// draws the lower edge. The ends are half circles only when the width is at least the height.
void FillPill(QPainter &painter, qreal x, qreal y, qreal width, qreal height, const QColor &colour)
{
    if (width <= 0 || height <= 0)
        return;
    const qreal diameter = std::min(height, width);
    QPainterPath path;
    path.moveTo(x + diameter / 2, y + height);
    path.arcTo(QRectF(x, y, diameter, diameter), 270, -180);
    path.arcTo(QRectF(x + width - diameter, y, diameter, diameter), 90, -180);
    path.closeSubpath();
    painter.fillPath(path, colour);
}

// Names what the cached face depends on. The step text, progress and phase are left out because
// PaintFrame draws them anew; only the height of the step counts, since it moves the rest of the
// layout. Anything new that BuildFace draws from the state must be added here, or an old face
// stays on screen.
QString FaceKey(const TWorkCardFaceState &state)
{
    // A separator keeps neighbouring texts apart: without it "AB" and "C" would give the same key
    // as "A" and "BC".
    const QChar sep(0x0001);
    const int textWidth = state.Width - WorkCardSize::TextMargin;
    return QStringLiteral("%1|%2|%3|%4").arg(state.Width).arg(state.Height)
               .arg(StepHeight(state.Texts.Step, textWidth)).arg(state.HasPicture && !WorkCardPicture().isNull() ? 1 : 0)
           + sep + state.Texts.Title + sep + state.Texts.Client + sep + state.Texts.Account + sep + state.Texts.Where
           + sep + state.Note;
}

// An empty client means there is no account either, because LayoutWorkCard moves a lone account
// into the client's place. The account starts where the measured client ends, so both must use the
// same font.
void DrawEyebrow(QPainter &painter, const TCardLay &lay, int width)
{
    if (lay.Client.isEmpty())
        return;
    const QFont font = WorkCardEyebrowFont();
    painter.setFont(font);
    const QRect line(WorkCardSize::TextLeft, lay.EyeY, width - 24 - WorkCardSize::TextLeft, 18);
    painter.setPen(CardColors::Brand);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lay.Client);
    if (lay.Account.isEmpty())
        return;
    painter.setPen(CardColors::Secondary);
    painter.drawText(line.adjusted(TextWidth(font, lay.Client), 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kDot + lay.Account);
}

void DrawChip(QPainter &painter, const TCardLay &lay, const QString &where, int width)
{
    if (lay.ChipW <= 0)
        return;
    // The chip ends 24 pixels from the right edge. It shares its line with the eyebrow, and
    // LayoutWorkCard has already shortened that text to leave the chip's width and 16 more free.
    const int x = width - lay.ChipW - 24;
    FillPill(painter, x, lay.EyeY - 1, lay.ChipW, 20, CardColors::ReadyChipFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CardColors::OnlineGreen);
    painter.drawEllipse(QRectF(x + 9, lay.EyeY + 5.5, 7, 7));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(ChipFont());
    painter.setPen(CardColors::ReadyChipText);
    painter.drawText(QRect(x + 22, lay.EyeY - 1, width - 24 - (x + 22), 20),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, where);
}

void DrawNote(QPainter &painter, const TCardLay &lay, const QString &note, int width)
{
    if (lay.NoteH <= 0)
        return;
    const int textWidth = width - WorkCardSize::TextMargin;
    const QStringList lines = NoteLines(note);
    int y = lay.NoteY;
    for (int i = 0; i < lines.size(); ++i) {
        const QFont font = i == 0 ? NoteHeadFont() : StepFont();
        const int height = WrappedHeight(font, lines.at(i), textWidth);
        painter.setFont(font);
        painter.setPen(i == 0 ? CardColors::Text : kNoteText);
        painter.drawText(QRect(WorkCardSize::TextLeft, y, textWidth, height), Qt::TextWordWrap, lines.at(i));
        y += height + 6;
    }
}

void DrawBar(QPainter &painter, const TWorkCardFaceState &state, const TCardLay &lay)
{
    const int length = state.Width - WorkCardSize::TextMargin;
    const int x = WorkCardSize::TextLeft;
    // With no total a piece a third as long as the track travels through it, entering at the left
    // and leaving at the right. For a length of 300 the cycle is 400 phases: phase 50 covers 0 to
    // 50, phase 250 covers 150 to 250, and phase 350 covers 250 to 300.
    if (state.Total <= 0) {
        const int third = length / 3;
        const int p = state.Phase % (third + length);
        const int start = std::max(0, p - third);
        const int end = std::min(length, p);
        if (end - start > 0)
            FillPill(painter, x + start, lay.BarY, std::max(end - start, 6), 6, CardColors::Brand);
        return;
    }
    // Up to 20 steps, the step now running shows as a pale stretch beyond the finished part. With
    // 1 of 4 done on a length of 400, pale reaches 200 and the brand colour then covers the first
    // 100, so this must be drawn first.
    if (state.Total <= 20 && state.Done >= 0 && state.Done < state.Total)
        FillPill(painter, x, lay.BarY, std::round(double(length) * (state.Done + 1) / state.Total), 6, kCurrentStep);
    // Clamping makes a negative count an empty bar and one above the total a full bar. A fill of 1
    // to 5 becomes 6, the bar's height, so that a small start has round ends; 0 stays empty.
    int fill = int(std::round(double(length) * std::clamp(state.Done, 0, state.Total) / state.Total));
    if (fill >= 1 && fill <= 5)
        fill = 6;
    FillPill(painter, x, lay.BarY, fill, 6, CardColors::Brand);
}

} // namespace

// Shown as a note, the first line becomes the heading and the others are body lines, as NoteLines
// splits the text at the line breaks.
QString WorkCardHangText()
{
    return QStringLiteral("QuickBooks has not answered for a while.\r\n"
                          "It may be waiting for you.\r\n"
                          "Look for a QuickBooks window with a message, a login or a backup question.\r\n"
                          "It can be behind other windows or on the taskbar.\r\n"
                          "Answer it in QuickBooks, and Tavrel carries on by itself.");
}

// The extra letter spacing changes the width, so the eyebrow must be measured and drawn with this
// font and not with the plain semibold one.
QFont WorkCardEyebrowFont()
{
    QFont font = UiSemiboldFont(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// Loaded and fitted at the first call, under call_once, so calls from several threads get the same
// finished picture. If fitting gives nothing the unfitted picture is used; if loading gives
// nothing the result stays null for the whole run and the face is drawn without a picture.
QImage WorkCardPicture()
{
    static std::once_flag once;
    static QImage picture;
    std::call_once(once, [] {
        const QImage loaded = CardPictureImage(QStringLiteral("TVWAIT"));
        const QImage fitted = FitPictureToBox(loaded, WorkCardSize::PictureBox, WorkCardSize::PictureBox);
        picture = fitted.isNull() ? loaded : fitted;
    });
    return picture;
}

// The widest of title, eyebrow with chip, and step decides, within the limits; longer texts are
// wrapped or cut later. A note does not widen the content, it only raises the minimum, and its
// lines wrap. Both minimums must stay at or below MaxWidth, as std::clamp requires.
int MeasureWorkCard(const TWorkCardTexts &texts, const QString &note)
{
    const int chip = ChipWidth(texts.Where);
    int eyebrow = TextWidth(WorkCardEyebrowFont(), EyebrowText(texts));
    if (chip > 0)
        eyebrow += chip + (eyebrow > 0 ? 16 : 0);
    const int content = std::max({TextWidth(TitleFont(), texts.Title), eyebrow, TextWidth(StepFont(), texts.Step)});
    const int minimum = note.isEmpty() ? WorkCardSize::MinWidth : WorkCardSize::NoteWidth;
    return std::clamp(content + WorkCardSize::TextMargin, minimum, WorkCardSize::MaxWidth);
}

TCardLay LayoutWorkCard(const TWorkCardTexts &texts, const QString &note, int width)
{
    TCardLay lay;
    const QFont eyebrow = WorkCardEyebrowFont();
    const int textWidth = width - WorkCardSize::TextMargin;
    lay.ChipW = ChipWidth(texts.Where);
    lay.Client = texts.Client.trimmed().toUpper();
    lay.Account = texts.Account.trimmed().toUpper();
    // An account without a client takes the client's place, so the code below and DrawEyebrow need
    // to handle only a missing account.
    if (lay.Client.isEmpty())
        std::swap(lay.Client, lay.Account);
    const int room = textWidth - (lay.ChipW > 0 ? lay.ChipW + 16 : 0);
    if (!lay.Account.isEmpty()) {
        const int lead = TextWidth(eyebrow, lay.Client + kDot);
        // The account gives way before the client. With a room of 200 and a lead of 150, the 50
        // left are under 70 and the account is dropped; with a lead of 120 it is shortened to 80.
        // The client is cut only once the account is gone, and then has the whole room.
        if (lead + TextWidth(eyebrow, lay.Account) > room) {
            if (room - lead < 70)
                lay.Account.clear();
            else
                lay.Account = FitKeepingNumber(lay.Account, room - lead, eyebrow);
        }
    }
    if (lay.Account.isEmpty())
        lay.Client = FitEllipsis(lay.Client, room, eyebrow);
    lay.HasEye = !lay.Client.isEmpty() || lay.ChipW > 0;
    lay.NoteH = note.isEmpty() ? 0 : NoteHeight(note, textWidth);
    lay.SubH = StepHeight(texts.Step, textWidth);
    // The distance from EyeY to the lower edge of the bar, which the offsets below must add up to.
    // With an eyebrow, no note and a step of 18 it is 46 + 18 + 25 = 89, the same as 22 + 30 + 18
    // + 13 + 6. The 40 added next leave at least 20 above and below.
    const int content = (lay.HasEye ? 46 : 24) + (lay.NoteH > 0 ? lay.NoteH + 12 : 0) + lay.SubH + 25;
    lay.H = std::max(WorkCardSize::MinHeight, content + 40);
    lay.EyeY = (lay.H - content) / 2;
    lay.TitleY = lay.HasEye ? lay.EyeY + 22 : lay.EyeY;
    lay.NoteY = lay.TitleY + 30;
    lay.SubY = lay.NoteH > 0 ? lay.TitleY + lay.NoteH + 42 : lay.TitleY + 30;
    lay.BarY = lay.SubY + lay.SubH + 13;
    return lay;
}

// The width must come first, because the note and step wrap at it and so decide the height.
TWorkCardFaceState WorkCardFaceFor(const TWorkCardTexts &texts, const QString &note, int done, int total, int phase)
{
    TWorkCardFaceState state;
    state.Texts = texts;
    state.Note = note;
    state.Done = done;
    state.Total = total;
    state.Phase = phase;
    state.Width = MeasureWorkCard(texts, note);
    state.Height = LayoutWorkCard(texts, note, state.Width).H;
    return state;
}

QString FitEllipsis(const QString &text, int width, const QFont &font)
{
    if (TextWidth(font, text) <= width)
        return text;
    qsizetype lo = 0;
    qsizetype hi = text.size();
    while (lo < hi) {   // the longest prefix whose trimmed form with the ellipsis fits
        // Rounding up is needed for the loop to end: with lo 4 and hi 5, rounding down would give
        // 4 again and lo would never move.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (TextWidth(font, RightTrimmed(text.left(mid)) + kEllipsis) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    qsizetype cut = lo;
    // A cut inside a word goes back to the space before it, unless that would lose half the prefix
    // or more. "Northwind Trading Company" cut at 20 goes back to 17 and gives "Northwind Trading"
    // with the ellipsis; cut at 5 there is no space, so "North" stays.
    const bool insideWord = cut < text.size() && text.at(cut) != QLatin1Char(' ');
    const qsizetype lastSpace = text.left(cut).lastIndexOf(QLatin1Char(' '));
    if (insideWord && lastSpace > cut / 2)
        cut = lastSpace;
    return RightTrimmed(text.left(cut)) + kEllipsis;
}

// Keeps a last word of up to 8 characters that has a digit and shortens what stands before it, so
// "Operating Account 4471" can become "Operating… 4471" and accounts stay distinguishable. Other
// texts are cut at the end.
QString FitKeepingNumber(const QString &text, int width, const QFont &font)
{
    if (TextWidth(font, text) <= width)
        return text;
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    const QString word = space > 0 ? text.mid(space + 1) : QString();
    const bool keepWord = space > 0 && word.size() <= 8
                          && std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
    if (!keepWord)
        return FitEllipsis(text, width, font);
    QString head = FitEllipsis(text.left(space), width - TextWidth(font, QStringLiteral(" ") + word), font);
    if (!head.endsWith(kEllipsis))
        head += kEllipsis;
    return head + QLatin1Char(' ') + word;
}

// Draws the part that lasts over many frames and leaves its layout in FLay, from which PaintFrame
// takes the places of the step text and the bar.
void TWorkCardPainter::BuildFace(const TWorkCardFaceState &state)
{
    ++FFaceBuilds;
    const int width = state.Width;
    const int height = state.Height;
    FFace = QImage(width, height, QImage::Format_RGB32);
    FFace.fill(Qt::white);
    QPainter painter(&FFace);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(CardColors::Outline);
    painter.setBrush(Qt::white);
    // The half-pixel inset puts the one-pixel outline on whole pixels instead of blurring it
    // across two.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 12, 12);
    painter.setBrush(Qt::NoBrush);

    FLay = LayoutWorkCard(state.Texts, state.Note, width);
    // A state higher than its content needs gets the content centred: at height 180 with a layout
    // of 140, each position moves down by 20. The heights in the layout stay as they are.
    if (FLay.H < height) {
        const int shift = (height - FLay.H) / 2;
        FLay.EyeY += shift;
        FLay.TitleY += shift;
        FLay.NoteY += shift;
        FLay.SubY += shift;
        FLay.BarY += shift;
    }
    const QImage picture = state.HasPicture ? WorkCardPicture() : QImage();
    if (!picture.isNull())
        painter.drawImage(22 + (WorkCardSize::PictureBox - picture.width()) / 2, (height - picture.height()) / 2, picture);
    DrawChip(painter, FLay, state.Texts.Where, width);
    // The empty track belongs to the face; DrawBar paints only the filled part over it.
    FillPill(painter, WorkCardSize::TextLeft, FLay.BarY, width - WorkCardSize::TextMargin, 6, CardColors::Track);
    DrawEyebrow(painter, FLay, width);
    painter.setFont(TitleFont());
    painter.setPen(CardColors::Text);
    const QRect title(WorkCardSize::TextLeft, FLay.TitleY, width - WorkCardSize::TextMargin, 24);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(TitleFont()).elidedText(state.Texts.Title, Qt::ElideRight, title.width()));
    DrawNote(painter, FLay, state.Note, width);
}

// Rebuilds the face only when its key changes, so a moving bar costs one image copy, the step text
// and the bar. The cached members change without a lock, so a painter must not be used by two
// threads at once.
void TWorkCardPainter::PaintFrame(const TWorkCardFaceState &state, QImage &target)
{
    const QString key = FaceKey(state);
    if (FFace.isNull() || key != FFaceKey) {
        BuildFace(state);
        FFaceKey = key;
    }
    // A target of the right size and format is used again from frame to frame. The opaque face
    // then covers all of it, which wipes the previous step text and bar.
    if (target.size() != FFace.size() || target.format() != QImage::Format_RGB32)
        target = QImage(FFace.size(), QImage::Format_RGB32);
    QPainter painter(&target);
    painter.drawImage(0, 0, FFace);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(CardColors::Secondary);
    DrawWrappedElided(painter, QRect(WorkCardSize::TextLeft, FLay.SubY, state.Width - WorkCardSize::TextMargin, FLay.SubH),
                      StepFont(), state.Texts.Step);
    DrawBar(painter, state, FLay);
}
