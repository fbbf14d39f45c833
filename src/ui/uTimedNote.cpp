/*
 * Shows a small self-closing text window and remembers it so that the next one can replace it.
 * ShowTimedNote closes the current note, creates and places a new one and shows it; the note's own
 * timer closes it later, and closing also deletes it.
 */
#include "uTimedNote.h"

#include "uFonts.h"

#include "platform/uMainThread.h"
#include "uPalette.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

constexpr int NoteMargin = 22;
constexpr int NoteFontHeight = -15;

class TTimedNote : public QWidget
{
public:
    TTimedNote(const QString &text, int closeAfterMs)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FText(text)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(text);
        // The same font as in paintEvent, or the text would not fit. Text 200 wide and 18 high
        // gives a window of 244 by 62.
        const QFontMetrics metrics(UiFont(NoteFontHeight));
        resize(metrics.horizontalAdvance(text) + 2 * NoteMargin, metrics.height() + 2 * NoteMargin);
        FClose = new TProgramTimer(this);
        FClose->SetSingleShot(true);
        FClose->OnTimer = [this] { close(); };
        FClose->Start(closeAfterMs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(CardColors::HintFrame, 1.0));
        // Half a pixel inwards puts the one-pixel line exactly on the outermost pixels.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(CardColors::Text);
        p.setFont(UiFont(NoteFontHeight));
        p.drawText(rect(), Qt::AlignCenter, FText);
    }

private:
    QString FText;
    TProgramTimer *FClose = nullptr;
};

// The QPointer becomes null when the note deletes itself, so it never dangles.
QPointer<TTimedNote> &Current()
{
    static QPointer<TTimedNote> note;
    return note;
}

} // namespace

void ShowTimedNote(const QString &text, const QRect &centreOn, int closeAfterMs)
{
    if (Current())
        Current()->close();
    auto *note = new TTimedNote(text, closeAfterMs);
    QRect place = centreOn;
    if (place.isEmpty())
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            place = screen->availableGeometry();
    QRect frame = note->geometry();
    frame.moveCenter(place.center());
    // Placed before it is shown, so it does not appear elsewhere first.
    note->move(frame.topLeft());
    Current() = note;
    note->show();
}

QWidget *VisibleTimedNote()
{
    TTimedNote *note = Current();
    // A closed note exists until its deferred deletion runs, hence the visibility check.
    return note && note->isVisible() ? note : nullptr;
}
