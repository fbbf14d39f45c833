#pragma once

// The IT administrators' guide without a window: its line mark-up read into blocks, the one
// layout routine that both measures and paints the page, and the scrolling arithmetic. The tab of
// the account settings window (uITGuide) and the build tool that draws the PDF both use it.

#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

struct TITBlock
{
    QChar Kind;  // h title, 2 section, 3 sub-heading, s note, l bullet, c command, d definition, p paragraph
    QString Text;
    QString Term;  // a definition's left column; empty otherwise
};

using TITBlocks = QVector<TITBlock>;

// The guide's lines read into blocks; markers stand at the very start of a line followed by a space.
TITBlocks ParseITGuide(const QStringList &lines);
// The guide's UTF-8 text split into lines and parsed; the two-line fallback when it is empty.
TITBlocks ParseITGuideText(const QByteArray &utf8);
// The two lines shown when the guide cannot be read from this copy of the program.
QStringList ITGuideFallbackLines();

// Whether a definition's term is shown in the code font.
bool ITTermLooksLikeCode(const QString &term);

// Lays the blocks out at width w and, when painter is given, draws them (top of the document at
// y 0). Returns the document height. tops, when given, receives each block's top.
int LayoutITGuide(const TITBlocks &blocks, int w, QPainter *painter, QVector<int> *tops = nullptr);

// Scrolling: the wheel moves 60 pixels per whole notch of 120 (toward zero), up for a forward turn.
int ITWheelStep(int wheelDelta);
// The scroll offset kept within 0 .. max(0, docH - pageH).
int ClampITScroll(int y, int docH, int pageH);
