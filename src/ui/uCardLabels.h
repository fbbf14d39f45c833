#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QPainter;

// Labels and the progress bar of the code-built dialogs.

// A label that keeps the colour set in code: when its text colour is reset to black or to one of
// the platform's text colours (a parent's or the style's palette arriving), the colour chosen in
// code comes back; a change to any other colour becomes the new kept colour.
class TInkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TInkLabel(QWidget *parent = nullptr);

    // Sets the text colour (the usual way in code).
    void SetFontColor(const QColor &color);
    QColor FontColor() const;
    QColor Ink() const { return FInk; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QColor FInk;   // invalid: no ink yet
};

// A small capitals heading: one pixel of extra spacing between letters.
class TCapsLabel : public TInkLabel
{
    Q_OBJECT
public:
    explicit TCapsLabel(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void ApplySpacing();
};

// A TCapsLabel for a bold caption of 12 pixels or less written all in capitals (it holds letters,
// all upper case), a TInkLabel otherwise. The caller sets the caption and font; the label is made
// on the parent.
QLabel *CreateLabelFor(QWidget *parent, const QString &caption, int fontHeight, bool bold);
bool WantsCapsLabel(const QString &caption, int fontHeight, bool bold);

// The thin rounded progress bar: a pill track and a blue fill that shows at least a full dot.
class TBrandBar : public QWidget
{
    Q_OBJECT
public:
    explicit TBrandBar(QWidget *parent = nullptr);

    double Position() const { return FPos; }
    // Clamped to 0..1; repaints only when the value changes.
    void SetPosition(double position);
    int PaintCount() const { return FPaints; }   // for tests

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double FPos = 0.0;
    int FPaints = 0;
};

// The drawn fill width of a bar: width x position rounded to the nearest integer (halves to even);
// 0 when that is 0, otherwise at least the bar's height (a round dot).
int BrandBarFillWidth(int width, int height, double position);

// Draws the text in bold 12-pixel capitals style with one pixel between letters so that it ends
// at the right edge; returns the width used (text width + length - 1).
int DrawCapsRight(QPainter &painter, int right, int top, const QString &text, const QColor &color);
