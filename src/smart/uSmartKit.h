#pragma once

// The pieces the Smart windows are built from: the painted header band (title, subtitle and, when
// given, "CLIENT" over the client's name at the right), labels, links, buttons and pictures, a box
// its owner paints and whose mouse the owner follows, the dialog frame, and how a Smart dialog is put
// over the active window. GUI thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui/uPalette.h"

class QLabel;
class QMouseEvent;
class QPainter;
class TCardButton;
class TCardImage;
class QDialog;

inline constexpr int kSmartHeaderHeight = 62;

// The card keys under which the Smart windows show modally (ExecCard: tests answer them through the
// card hook, with the window built).
inline constexpr const char *kSmartWindowKey = "smart_categorize";
inline constexpr const char *kSmartTermsKey = "smart_terms";
inline constexpr const char *kIndustryPickKey = "industry_pick";
inline constexpr const char *kIndustriesKey = "industries";

namespace SmartColors {
inline const QColor Accent = CardColors::Brand;
inline const QColor Text = CardColors::Text;
inline const QColor Secondary = CardColors::Secondary;
inline const QColor Link{0x00, 0x5C, 0xC8};
inline const QColor Green{0x2E, 0x9D, 0x5B};
inline const QColor Orange{0xD0, 0x70, 0x10};
inline const QColor Red = CardColors::Danger;
inline const QColor Panel{0xF3, 0xF6, 0xFB};
inline const QColor Grey = CardColors::RestingBorder;
} // namespace SmartColors

class TSmartHeader : public QWidget
{
    Q_OBJECT
public:
    explicit TSmartHeader(QWidget *parent, const QString &clientName = {});
    void SetTexts(const QString &title, const QString &subtitle);
    QString Title() const { return FTitle; }
    QString Subtitle() const { return FSub; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FTitle;
    QString FSub;
    QString FClient;
};

// Sets a Smart dialog up: its caption, the UI font on the window colour, and the header band
// (width by 62, at the top) with its texts; the header is returned.
TSmartHeader *SetUpSmartDialog(QDialog *dialog, const QString &caption, int width, const QString &title,
                               const QString &subtitle, const QString &clientName = {});

// A transparent label in the UI font (pixel height, bold) and colour; word-wrapped when wrap.
QLabel *SmartLabel(QWidget *parent, const QString &text, int height, bool bold, const QColor &color, bool wrap = false);
// An underlined link label with the hand cursor; onClick runs on a click.
QLabel *SmartLink(QWidget *parent, const QString &text, std::function<void()> onClick, bool grey = false);
// A rounded card button: the accent one for the main action, else the light grey one.
TCardButton *SmartButton(QWidget *parent, const QString &caption, bool accent, std::function<void()> onClick);
// A picture of the program's art at the size.
TCardImage *SmartPicture(QWidget *parent, const QString &name, int size);

// Prepares a Smart dialog to show over the active window: the dialog becomes the pop-up child of a
// visible active window other than itself, then it is kept above a stay-on-top window.
void PopupOverActiveForm(QDialog *form);

// Registers the library's pictures (under :/tavrel/art/) once; every window of the library calls it
// before it shows one.
void InitSmartArt();

// A box its owner paints (antialiased) and whose mouse the owner follows; an unset callback does
// nothing.
class TSmartPaintBox : public QWidget
{
public:
    explicit TSmartPaintBox(QWidget *parent, std::function<void(QPainter &, const QRect &)> paint = {});

    std::function<void(QPainter &, const QRect &)> OnPaint;
    std::function<void(QMouseEvent *)> OnPress;
    std::function<void(QMouseEvent *)> OnMove;
    std::function<void()> OnLeave;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// A dialog frame with a title and a close box, the caption, a white background and the 13-pixel
// card font.
void PrepareSmartDialog(QDialog *dialog, const QString &caption);
